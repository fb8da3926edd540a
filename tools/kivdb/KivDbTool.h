// kivdb: what an administrator uses in place of the QEL and phone-call programs. It creates the
// table files of both databases and the weekly schedule files, fills a demo data set, adds call-ins
// as the phone call handler does, and moves tables to and from CSV.
//
// Every command raises KivDbError (or a database error) with a clear message on failure; the
// entry KivDbMain turns that into a message on the error stream and a non-zero exit code.
#pragma once

#include "util/KivExceptions.h"
#include "util/Ztimrtns.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <memory>
#include <vector>

struct TtbTableDef;
class TtbDatabase;

class KivDbError : public Exception {
public:
  using Exception::Exception;
};

// Wrong use of the command line: the message is followed by the usage text (exit code 2).
class KivDbUsageError : public KivDbError {
public:
  using KivDbError::KivDbError;
};

// Keeps the tables of the folder dir (and of its week folders) on the PostgreSQL server named by
// connection for as long as `servers` holds the database object added to it.
void KivDbAddServer(const QString &dir, const QString &connection, std::vector<std::unique_ptr<TtbDatabase>> &servers);
// Runs one command line (without the program name). 0 on success, 1 on a failure, 2 on wrong use.
int KivDbMain(const QStringList &args, QTextStream &out, QTextStream &err);
// The status page's stored form of a new access token ("token"; the token is printed too) or of a
// password read as one line from `in` ("password"). Raises KivDbError for an empty password.
void KivDbStatusSecret(const QString &kind, QTextStream &in, QTextStream &out);
// "report week|hours OPTIONS" (the arguments after "report"): the report on out. Raises
// KivDbUsageError for wrong use, EReportError or the engine's errors when it cannot be made.
void KivDbReport(const QStringList &args, QTextStream &out);
// The usage text.
QString KivDbUsage();

// Creates the folders, every missing table file of both databases and, with `weeks`, the weekly
// schedule files of the previous, current and next week (existing files are kept). Each line it
// prints is "created  PATH" or "kept     PATH" of a table file (scripts read them). The schedule week starts on the StartDayOfWeek of QELDIR/qelsys.ini
// (Sunday when it has none). Reports each file on out.
void KivDbInit(const QString &localDir, const QString &qelDir, QTextStream &out, bool weeks = true);
// Writes VORASys.ini with branch 0 into the local data folder when it has none; true when written.
bool KivDbWriteSystemVarsIfMissing(const QString &localDir, QTextStream &out);
// Checks QEL's qelsys.ini in qelDir as the program will read it and prints each key that is fine and
// each that needs a change with the line to write (the token only as set or not). Never writes the
// file. Returns the number of changes needed (a missing file counts as one).
int KivDbCheckQelSys(const QString &qelDir, QTextStream &out);
// A new installation's first step, from its settings file (VORA.INI): makes what the program needs
// and does not find in the folders it names (KivDbInit, on the servers the settings name, and
// VORASys.ini) and checks qelsys.ini. Returns 0 when the program finds all it needs, 1 when qelsys.ini needs a change.
// Raises KivDbError when the settings name no folder or the QEL folder does not exist.
int KivDbSetup(const QString &settingsFile, QTextStream &out);
// The text messages in the outbox of localDir (KivOutbx.dat) by state, read from the file as stored,
// so that an outbox of an earlier version is read too. Returns the number still pending.
int KivDbOutboxReport(const QString &localDir, QTextStream &out);
// Writes qelsys.ini when missing, runs KivDbInit and fills the demo data set around today. Raises
// KivDbError, changing nothing, when one of the tables it fills holds records already.
void KivDbDemo(const QString &localDir, const QString &qelDir, QTextStream &out);

// A call-in as the phone call handler stores it: ActivityState "C", waiting for the handler.
struct TKivDbCallIn {
  qint32 EmpId = 0;
  qint32 CallType = 1;
  TDateTime CalledAt = 0;  // local call date and time
  QString CallerId;
  qint32 ClnId = 0, SitId = 0, PstId = 0, PostNo = 0;
  QString SiteCode;
};
// Adds the call-in to LocalKIVMaster in localDir; the names come from LocalEmployeeMaster there.
// Returns the new KivId. Raises KivDbError when the employee is unknown.
qint64 KivDbAddCallIn(const QString &localDir, const TKivDbCallIn &callIn);

// The table named by a catalog name (in dir) or by a table file path.
struct TKivDbTableRef {
  QString TableName;  // what TtbTable::SetTableName gets
  QString Directory;  // what TtbTable::SetDatabaseName gets (empty for a file path)
};
TKivDbTableRef KivDbResolveTable(const QString &table, const QString &dir);
// Writes the table as CSV: a header of field names, then one line per record in the order of the
// first index. Text values are quoted; a null value is an empty unquoted field. Dates are ISO
// dates, times "hh:mm:ss" with ".zzz" only when there are milliseconds (rounded to the
// millisecond), hours fields (…Hrs) rounded to six decimals and other numbers in their shortest
// exact form: what the program stores (times to the millisecond) imports back unchanged.
void KivDbExport(const TKivDbTableRef &table, QTextStream &out);
// How the bytes of a CSV file are read.
enum class TKivDbEncoding { Utf8, Latin1 };
// Adds the records of the CSV file's bytes (times as "hh:mm:ss[.zzz]" or as a day fraction; header of field names, any subset and order, each at
// most once) in one transaction, every value exactly as written or not at all: bytes that are not
// UTF-8 (unless Latin-1 is asked for), control characters, numbers that are not plain whole or
// finite numbers and stray quotes are refused. A refusal raises KivDbError naming the row, its
// line and the field, with the value cut to 40 characters, and nothing is added. Returns the number
// of records added.
int KivDbImport(const TKivDbTableRef &table, const QByteArray &csvBytes, TKivDbEncoding encoding = TKivDbEncoding::Utf8);
