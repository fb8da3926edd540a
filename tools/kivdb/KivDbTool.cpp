// kivdb: the command line, creating the table files and adding call-ins.
#include "KivDbTool.h"

#include "db/KivRecCodes.h"
#include "db/KivDb_.h"
#include "db/TableCatalog.h"
#include "platform/ProgramDir.h"
#include "status/StatusAccess.h"
#include "util/Zothrtns.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Checks only for '/': a directory ending in a backslash still gets a '/' appended.
QString WithSlash(const QString &dir) { return dir.endsWith('/') ? dir : dir + '/'; }

// mkpath also makes missing parent folders and succeeds when the folder already exists, so only a
// real failure throws.
void MakeDir(const QString &dir) {
  if (!QDir().mkpath(dir))
    throw KivDbError(QString("cannot create the folder %1").arg(dir));
}

// Prints one "kept" or "created" line per table file. An existing table is left as it is, apart
// from the change notice.
void CreateIfMissing(const TtbTableDef &def, const QString &path, QTextStream &out) {
  if (TbTableExists(path)) {
    TbMakeChangeNotice(def, path);  // a server table made before the program waited on it
    out << "kept     " << path << '\n';
    return;
  }
  TbCreateTableAt(def, path);
  out << "created  " << path << '\n';
}

using UsageError = KivDbUsageError;

// The next argument after a --option, or a usage error.
QString OptionValue(const QStringList &args, int &i) {
  // Same contract as Value in the report command: it advances i past the value, or throws a usage
  // error when the option is the last argument.
  if (i + 1 >= args.size())
    throw UsageError(QString("%1 needs a value").arg(args[i]));
  return args[++i];
}

// Surrounding spaces are trimmed first, so " 42 " gives 42, while "4x" throws a usage error naming
// what, such as EMPID or the option.
qint32 ToInt(const QString &text, const QString &what) {
  bool ok = false;
  const int v = text.trimmed().toInt(&ok);
  if (!ok)
    throw UsageError(QString("%1 must be a whole number, not \"%2\"").arg(what, text));
  return v;
}

}  // namespace

// KivDbMain prints this on help to standard output, and with a usage error or with no arguments to
// standard error.
QString KivDbUsage() {
  return QStringLiteral(
      "Usage:\n"
      "  kivdb setup [SETTINGS]\n"
      "      A new installation's first step, run as the program's user: read the folders (and servers)\n"
      "      from SETTINGS (default: VORA.INI beside kivdb), make what the program needs there and does\n"
      "      not find (kivdb init, and VORASys.ini with branch 0 in the local data folder), and check\n"
      "      QEL's qelsys.ini, printing each line it needs. Exit 1 when\n"
      "      qelsys.ini needs a change (kivdb never writes QEL's file).\n"
      "  kivdb init LOCALDIR QELDIR\n"
      "      Create every missing table file of the local (LOCALDIR) and QEL (QELDIR) databases and the\n"
      "      weekly schedule files of the previous, current and next week.\n"
      "  kivdb outbox LOCALDIR\n"
      "      Count the text messages in the outbox LOCALDIR/KivOutbx.dat by state, also in an outbox of\n"
      "      an earlier version. Exit 1 while any is pending.\n"
      "  kivdb demo LOCALDIR QELDIR\n"
      "      The same, plus qelsys.ini (when missing) and a small demo data set around today.\n"
      "  kivdb add-callin LOCALDIR EMPID CALLTYPE [--at \"YYYY-MM-DD HH:MM\"] [--caller NUMBER]\n"
      "                   [--client ID] [--site ID] [--site-code CODE] [--post-id ID] [--post NO]\n"
      "      Add a waiting call-in to LocalKIVMaster as the phone call handler does (call type 1 check in,\n"
      "      2 check out, 10/11 site check in/out; the time defaults to now).\n"
      "  kivdb export TABLE [--db DIR]\n"
      "      Write the table as CSV to standard output. TABLE is a table name (its file is looked for in\n"
      "      DIR, default the current folder) or the path of a table file such as a weekly SchCurr.Dat.\n"
      "  kivdb import TABLE FILE [--db DIR] [--encoding utf8|latin1]\n"
      "      Add the records of the CSV FILE (first line: field names) to the table, all or none. The file\n"
      "      is read as UTF-8 unless --encoding latin1 is given.\n"
      "  kivdb report week [--week YYYYMMDD] [--site ID] [--format csv|html] [--db QELDIR]\n"
      "      The week per site (the week holding the date, default today): shifts, check-ins on time, early\n"
      "      and late, missed ones, call-ins refused or left for review, texts; a line per shift with an\n"
      "      exception. CSV (default) or one HTML page that prints on A4.\n"
      "  kivdb report hours [--week YYYYMMDD | --from DATE --to DATE] [--format csv] [--shifts] [--db QELDIR]\n"
      "      Hours per guard and week as payroll imports read them (CSV); --shifts adds a line per shift\n"
      "      with its check-in and check-out times.\n"
      "  kivdb status-secret token|password\n"
      "      Print the status page's VORA.INI line for a new access token (and the token, once), or for a\n"
      "      password read from standard input (one line). The settings keep only these stored forms.\n"
      "\n"
      "Before the command, --server DIR=CONNECTION (repeatable) keeps the tables of the folder DIR, and of\n"
      "its week folders, on a PostgreSQL server (a postgresql:// URI or libpq connection string, no\n"
      "password: libpq reads it from ~/.pgpass or PGPASSWORD); the folder keeps the other files.\n");
}

// Servers are named SERVER1, SERVER2, ... by how many are already in the vector. The alias is the
// folder with a trailing '/', and the folder is created so its other files have somewhere to go.
// The vector owns each database, and the caller keeps it for as long as tables are used.
void KivDbAddServer(const QString &dir, const QString &connection, std::vector<std::unique_ptr<TtbDatabase>> &servers) {
  auto db = std::make_unique<TtbDatabase>(nullptr, QString("SERVER%1").arg(servers.size() + 1));
  db->SetAliasName(WithSlash(dir));
  db->SetConnection(connection);
  QDir().mkpath(db->AliasName());
  db->SetConnected(true);  // the server is reachable and the setting holds no password
  servers.push_back(std::move(db));
}

// Leading --server DIR=CONNECTION options: a database object per folder, kept for the run, through
// which the engine finds the server of every table in that folder. Returns the rest of the args.
static QStringList TakeServers(const QStringList &args, std::vector<std::unique_ptr<TtbDatabase>> &servers) {
  // Only leading pairs are taken. A lone "--server" as the last argument stops the loop and
  // becomes an unknown command. The value is split at its first '=': "/data=host=db" gives folder
  // "/data" and connection "host=db", while "=x" or "dir=" is refused.
  QStringList rest = args;
  while (rest.size() >= 2 && rest[0] == "--server") {
    const QString value = rest[1];
    const qsizetype eq = value.indexOf('=');
    if (eq <= 0 || eq == value.size() - 1)
      throw UsageError("--server wants DIR=CONNECTION");
    KivDbAddServer(value.left(eq), value.mid(eq + 1), servers);
    rest = rest.mid(2);
  }
  return rest;
}

// Exit codes: 0 success, 1 failure or pending work, 2 usage error. servers is declared outside the
// try so the server databases live until the command returns. The table catalog is registered
// before any command looks up a table definition.
int KivDbMain(const QStringList &allArgs, QTextStream &out, QTextStream &err) {
  RegisterTableCatalog();
  std::vector<std::unique_ptr<TtbDatabase>> servers;
  try {
    const QStringList args = TakeServers(allArgs, servers);
    // With no arguments this is a usage error (standard error, exit 2). An explicit help request
    // prints to standard output and exits 0.
    if (args.isEmpty() || args[0] == "-h" || args[0] == "--help" || args[0] == "help") {
      (args.isEmpty() ? err : out) << KivDbUsage();
      return args.isEmpty() ? 2 : 0;
    }
    const QString command = args[0];
    if (command == "init" || command == "demo") {
      if (args.size() != 3)
        throw UsageError(QString("%1 takes LOCALDIR and QELDIR").arg(command));
      if (command == "init")
        KivDbInit(args[1], args[2], out);
      else
        KivDbDemo(args[1], args[2], out);
      return 0;
    }
    if (command == "setup") {
      if (args.size() > 2)
        throw UsageError("setup takes at most the settings file");
      // Without an argument, setup reads VORA.INI in the program's own folder.
      return KivDbSetup(args.size() == 2 ? args[1] : GetProgramDir() + "VORA.INI", out);
    }
    if (command == "outbox") {
      if (args.size() != 2)
        throw UsageError("outbox takes LOCALDIR");
      // Any pending message gives exit 1. KivDbOutboxReport caps its count, so the int never
      // overflows.
      return KivDbOutboxReport(args[1], out) == 0 ? 0 : 1;
    }
    if (command == "add-callin") {
      if (args.size() < 4)
        throw UsageError("add-callin takes LOCALDIR EMPID CALLTYPE");
      TKivDbCallIn c;
      c.EmpId = ToInt(args[2], "EMPID");
      c.CallType = ToInt(args[3], "CALLTYPE");
      // Now is only the default: a later --at replaces it.
      c.CalledAt = Now();
      for (int i = 4; i < args.size(); ++i) {
        const QString &o = args[i];
        if (o == "--at") {
          const QString v = OptionValue(args, i);
          // The format must match exactly, with a space, 24-hour time and no seconds; anything
          // else is a usage error quoting the value.
          const QDateTime at = QDateTime::fromString(v, "yyyy-MM-dd HH:mm");
          if (!at.isValid())
            throw UsageError(QString("--at wants \"YYYY-MM-DD HH:MM\", not \"%1\"").arg(v));
          c.CalledAt = QDateTimeToTDateTime(at);
        } else if (o == "--caller") {
          c.CallerId = OptionValue(args, i);
        } else if (o == "--client") {
          c.ClnId = ToInt(OptionValue(args, i), o);
        } else if (o == "--site") {
          c.SitId = ToInt(OptionValue(args, i), o);
        } else if (o == "--site-code") {
          c.SiteCode = OptionValue(args, i);
        } else if (o == "--post-id") {
          c.PstId = ToInt(OptionValue(args, i), o);
        } else if (o == "--post") {
          c.PostNo = ToInt(OptionValue(args, i), o);
        } else {
          throw UsageError(QString("unknown option %1").arg(o));
        }
      }
      const qint64 kivId = KivDbAddCallIn(args[1], c);  // nothing reaches out when it fails
      out << "added call-in " << kivId << '\n';
      return 0;
    }
    if (command == "export" || command == "import") {
      QStringList plain;
      QString dir;
      TKivDbEncoding encoding = TKivDbEncoding::Utf8;
      // --db and --encoding may stand anywhere among the other arguments. Outside import,
      // "--encoding" is not an option: it lands in plain, and the count check below fails.
      for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--db") {
          dir = OptionValue(args, i);
        } else if (args[i] == "--encoding" && command == "import") {
          const QString name = OptionValue(args, i).toLower();
          if (name == "latin1" || name == "latin-1" || name == "iso-8859-1")
            encoding = TKivDbEncoding::Latin1;
          else if (name == "utf8" || name == "utf-8")
            encoding = TKivDbEncoding::Utf8;
          else
            throw UsageError(QString("--encoding takes utf8 or latin1, not \"%1\"").arg(name.left(40)));
        } else {
          plain << args[i];
        }
      }
      // Export needs exactly TABLE, import needs TABLE and FILE; extra words are refused, not
      // ignored.
      if (plain.size() != (command == "export" ? 1 : 2))
        throw UsageError(command == "export" ? "export takes TABLE" : "import takes TABLE and FILE");
      const TKivDbTableRef ref = KivDbResolveTable(plain[0], dir);
      if (command == "export") {
        KivDbExport(ref, out);
        return 0;
      }
      QFile file(plain[1]);
      if (!file.open(QIODevice::ReadOnly))
        throw KivDbError(QString("cannot read %1: %2").arg(plain[1], file.errorString()));
      // The whole CSV file is read into memory before the import sees it.
      const int n = KivDbImport(ref, file.readAll(), encoding);
      out << "imported " << n << " record(s)\n";
      return 0;
    }
    if (command == "report") {
      KivDbReport(args.mid(1), out);
      return 0;
    }
    if (command == "status-secret") {
      if (args.size() != 2 || (args[1] != "token" && args[1] != "password"))
        throw UsageError("status-secret takes token or password");
      QTextStream in(stdin);
      KivDbStatusSecret(args[1], in, out);
      return 0;
    }
    throw UsageError(QString("unknown command \"%1\"").arg(command));
  } catch (const UsageError &e) {
    err << "kivdb: " << e.Message() << "\n\n" << KivDbUsage();
    return 2;
  } catch (const std::exception &e) {
    err << "kivdb: " << ExceptionMessage(e) << '\n';
    return 1;
  }
}

// ScheduleCurrent is skipped in the loop because it is a per-week file, made below. Tables of the
// "KIV" database go to the local folder and all others to the QEL folder. With weeks false, only
// the fixed table files are made.
void KivDbInit(const QString &localDir, const QString &qelDir, QTextStream &out, bool weeks) {
  const QString local = WithSlash(localDir), qel = WithSlash(qelDir);
  MakeDir(local);
  MakeDir(qel);
  for (const TtbTableDef &def : TableCatalog()) {
    if (def.TableName == "ScheduleCurrent")
      continue;
    CreateIfMissing(def, (def.DatabaseName == "KIV" ? local : qel) + def.FileName, out);
  }
  if (!weeks)
    return;
  TKivDb_Dm dm;
  dm.SysVars.QELDataDir = qel;
  const int startDow = GetIniInt(qel + "qelsys.ini", "SCHEDULE", "StartDayOfWeek");
  // An unset or out-of-range StartDayOfWeek falls back to 1, so the week files then start on
  // Sunday.
  dm.SysVars.Pvar_SchStartDow1 = static_cast<qint16>(startDow >= 1 && startDow <= 7 ? startDow : 1);
  const TDateTime thisWeek = dm.TDateTimeToSchWeekStart(Date());
  // w = -1, 0, 1 gives the previous, current and next week, 7 days apart from this week's first
  // day.
  for (int w = -1; w <= 1; ++w) {
    const QString path = dm.TDateTimeToSchFullFileName(thisWeek + 7 * w);
    // Each week's file lives in its own folder, made before the table is created there.
    MakeDir(QFileInfo(path).path());
    CreateIfMissing(*FindTableDef("ScheduleCurrent"), path, out);
  }
}

// Throws, before the call-in table is opened, if the employee is missing from LocalEmployeeMaster.
// The employee's first and last names are copied into the call-in. The KivId set to 0 is read back
// after Post as the new call-in's id.
qint64 KivDbAddCallIn(const QString &localDir, const TKivDbCallIn &c) {
  const QString local = WithSlash(localDir);
  TtbTable emp;
  emp.SetDatabaseName(local);
  emp.SetTableName("LocalEmployeeMaster");
  emp.Open();
  if (!emp.FindKey({c.EmpId}))
    throw KivDbError(QString("employee %1 is not in %2").arg(c.EmpId).arg(emp.FileName()));
  TtbTable kiv;
  kiv.SetDatabaseName(local);
  kiv.SetTableName("LocalKIVMaster");
  kiv.Open();
  // Insert starts the new record; the fields below are set on it before Post.
  kiv.Insert();
  auto set = [&kiv](const char *field, const QVariant &v) { kiv.FieldByName(field).SetValue(v); };
  const TDateTime now = Now();
  set("KivId", 0);
  set("Status", KivCallInStatus::Open);
  set("ProcessedType", KivProcessedType::Manual);
  set("OriginalProcessType", KivProcessedType::Manual);
  set("AutoProcessResult", 1);  // unprocessed
  set("ActivityState", KivActivityState::Waiting);
  // The handler stores a call as it comes in: the activity time is the call's time.
  set("ActivityDate", DateOf(c.CalledAt));
  set("ActivityTime", TimeOfMs(c.CalledAt));
  set("ClnId", c.ClnId);
  set("SitID", c.SitId);
  set("SiteCode", c.SiteCode);
  set("PstId", c.PstId);
  set("PostNo", c.PostNo);
  set("EmpId", c.EmpId);
  set("EmpFirstName", emp.FieldByName("FirstName").AsString());
  set("EmpLastName", emp.FieldByName("LastName").AsString());
  set("LocalCalledInDate", DateOf(c.CalledAt));
  set("LocalCalledInTime", TimeOfMs(c.CalledAt));
  set("ActualCalledInDate", DateOf(c.CalledAt));
  set("ActualCalledInTime", TimeOfMs(c.CalledAt));
  set("CallType", c.CallType);
  set("CallerID", c.CallerId);
  set("CompanyId", 1);
  set("KIVCallHandlerID", "KIVDB");
  set("MessageAttached", "N");
  set("MessageRead", "N");
  set("ChangedBy", "KIVDB");
  set("ChangedDt", DateOf(now));
  set("ChangedTime", TimeOfMs(now));
  // Post writes the record. KivId is read back only afterwards, in place of the 0 set above.
  kiv.Post();
  return kiv.FieldByName("KivId").AsInteger();
}

// For "token", a new token is printed once next to its digest, and only the digest belongs in
// VORA.INI. Otherwise one line is read as the password; an empty line throws instead of storing
// the digest of an empty password.
void KivDbStatusSecret(const QString &kind, QTextStream &in, QTextStream &out) {
  if (kind == "token") {
    const QString token = NewStatusToken();
    out << "Access token (give it to the status page's users; it is not kept anywhere): " << token << '\n'
        << "In VORA.INI, section [KIV]:\nStatusPageTokenHash=" << StatusTokenDigest(token) << '\n';
    return;
  }
  const QString password = in.readLine();
  if (password.isEmpty())
    throw KivDbError("no password on standard input");
  out << "In VORA.INI, section [KIV] (with StatusPageUser=NAME):\nStatusPagePasswordHash="
      << StatusPasswordDigest(password) << '\n';
}
