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

class TtbTableDef;

class KivDbError : public Exception {
public:
  using Exception::Exception;
};

// Runs one command line (without the program name). 0 on success, 1 on a failure, 2 on wrong use.
int KivDbMain(const QStringList &args, QTextStream &out, QTextStream &err);
// The status page's stored form of a new access token ("token"; the token is printed too) or of a
// password read as one line from `in` ("password"). Raises KivDbError for an empty password.
void KivDbStatusSecret(const QString &kind, QTextStream &in, QTextStream &out);
// The usage text.
QString KivDbUsage();

// Creates the folders, every missing table file of both databases and the weekly schedule files of
// the previous, current and next week (existing files are kept). The schedule week starts on the
// StartDayOfWeek of QELDIR/qelsys.ini (Sunday when it has none). Reports each file on out.
void KivDbInit(const QString &localDir, const QString &qelDir, QTextStream &out);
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
// first index. Text values are quoted; a null value is an empty unquoted field. Numbers are written
// in their shortest exact form and times as "hh:mm:ss[.zzz]" where that is exact (else as the day
// fraction), so that an import gives back the very same records.
void KivDbExport(const TKivDbTableRef &table, QTextStream &out);
// How the bytes of a CSV file are read.
enum class TKivDbEncoding { Utf8, Latin1 };
// Adds the records of the CSV file's bytes (header of field names, any subset and order, each at
// most once) in one transaction, every value exactly as written or not at all: bytes that are not
// UTF-8 (unless Latin-1 is asked for), control characters, numbers that are not plain whole or
// finite numbers and stray quotes are refused. A refusal raises KivDbError naming the row, its
// line and the field, with the value cut to 40 characters, and nothing is added. Returns the number
// of records added.
int KivDbImport(const TKivDbTableRef &table, const QByteArray &csvBytes, TKivDbEncoding encoding = TKivDbEncoding::Utf8);
