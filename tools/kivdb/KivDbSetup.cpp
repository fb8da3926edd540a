// kivdb setup: what a new installation needs beside the settings, made where missing, and QEL's
// system variables checked (never written: the file is QEL's).
#include "KivDbTool.h"

#include "engine/TbEngine.h"
#include "util/Zothrtns.h"
#include "util/Zstrrtns.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// One key of qelsys.ini that needs a change: where it goes, what to write, and why.
struct TQelSysFix {
  // Section is the qelsys.ini section, Line the key=value to write there, and Why the reason
  // printed in parentheses after it.
  QString Section, Line, Why;
};

// dow is 1 to 7 as QEL counts it (1 Sunday ... 7 Saturday), so dow 1 reads names[0]; callers check
// the range first, since any other value indexes outside the table.
QString DayName(int dow) {
  static const char *const names[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  return QLatin1String(names[dow - 1]);
}

}  // namespace

// Returns true only when it made the file. NewOnly makes the open fail if a file appears after the
// isFile check, so an existing VORASys.ini is never overwritten; the file gets CRLF lines.
bool KivDbWriteSystemVarsIfMissing(const QString &localDir, QTextStream &out) {
  const QString path = FindFileIgnoringCase(IncludeTrailingPathDelimiter(localDir) + "VORASys.ini");
  if (QFileInfo(path).isFile()) {
    out << "kept     " << path << '\n';
    return false;
  }
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write("[Branches]\r\nBrnID=0\r\n") < 0 || !file.flush())
    throw KivDbError(QString("cannot write %1: %2").arg(path, file.errorString()));
  out << "created  " << path << " (branch 0: [Branches] BrnID=0; another branch writes its own id there)\n";
  return true;
}

// Each check adds a line either to fine or to fixes; all ok lines print before all write lines.
// Returns the number of fixes, or 1 when the file is missing, so 0 means QEL's settings are
// complete.
int KivDbCheckQelSys(const QString &qelDir, QTextStream &out) {
  const QString named = IncludeTrailingPathDelimiter(qelDir) + "qelsys.ini";
  const QString file = FindFileIgnoringCase(named);
  if (!QFileInfo(file).isFile()) {
    out << "missing  " << named << ": QEL keeps its system variables there; is FirstCompanyDBPath QEL's data folder?\n"
        << "         The program needs at least (kivdb does not write QEL's file):\n"
        << "           [SCHEDULE]\n           StartDayOfWeek=1   (1 Sunday ... 7 Saturday: QEL's first day of the week)\n"
        << "           [KivModule]\n           Enabled=1\n"
        << "           [KIV]   (the messaging account)\n           SID=...\n           Token=...\n           AuthTelNo=...\n";
    return 1;
  }
  const TIniReadingSequence reading;
  QList<TQelSysFix> fixes;
  QStringList fine;
  // A value as stored, for the reasons below; the token is never shown.
  auto stored = [&](const char *section, const char *key) { return GetIniStr(file, section, key); };
  // Describes a stored value for a reason text, cut to 40 characters. It is used only for the
  // Enabled, StartDayOfWeek and DispatchTimeZone keys, so the token's value never reaches the
  // output.
  auto holds = [&](const char *section, const char *key) {
    const QString v = stored(section, key);
    return v.isEmpty() ? QStringLiteral("it is missing") : QString("it holds \"%1\"").arg(v.left(40));
  };

  if (GetIniBoolean(file, "KivModule", "Enabled"))
    fine << "[KivModule] Enabled=1";
  else
    fixes.append({"KivModule", "Enabled=1", holds("KivModule", "Enabled") + ": processing stops with \"KIV Not enabled\""});

  // Any value outside 1..7 becomes a fix; inside it, the ok line also names the day, as in 2
  // giving Monday.
  const int dow = GetIniInt(file, "SCHEDULE", "StartDayOfWeek");
  if (dow >= 1 && dow <= 7)
    fine << QString("[SCHEDULE] StartDayOfWeek=%1 (QEL's week starts on %2)").arg(dow).arg(DayName(dow));
  else
    fixes.append({"SCHEDULE", "StartDayOfWeek=N",
                  holds("SCHEDULE", "StartDayOfWeek") + ": N is QEL's first day of the week, 1 Sunday ... 7 Saturday"});

  // With time zones off, nothing more is needed. With them on, a DispatchTimeZone of 0 is a fix
  // and any other value is reported as ok.
  if (!GetIniBoolean(file, "TimeZones", "Enabled"))
    fine << "[TimeZones] Enabled is off: every time is the dispatch office's";
  else if (GetIniInt(file, "TimeZones", "DispatchTimeZone") == 0)
    fixes.append({"TimeZones", "DispatchTimeZone=N",
                  "time zones are on and " + holds("TimeZones", "DispatchTimeZone") +
                      ": N is the dispatch office's TznID in TimeZoneMaster"});
  else
    fine << QString("[TimeZones] Enabled=1, DispatchTimeZone=%1").arg(GetIniInt(file, "TimeZones", "DispatchTimeZone"));

  // The messaging account: without it every text fails. The token is a secret: only whether it is set.
  if (stored("KIV", "SID").isEmpty())
    fixes.append({"KIV", "SID=<the messaging account's SID>", "it is missing: no text can be sent"});
  else
    fine << "[KIV] SID=" + stored("KIV", "SID");
  // Only whether the token is set is printed, never its value.
  if (stored("KIV", "Token").isEmpty())
    fixes.append({"KIV", "Token=<the messaging account's auth token>", "it is not set: no text can be sent"});
  else
    fine << "[KIV] Token is set (not shown)";
  if (stored("KIV", "AuthTelNo").isEmpty())
    fixes.append({"KIV", "AuthTelNo=<the account's sending number, such as +15551234567>", "it is missing: no text can be sent"});
  else
    fine << "[KIV] AuthTelNo=" + stored("KIV", "AuthTelNo");
  // SMSServiceUrl is never a fix: either way it only reports where texts go.
  fine << (stored("KIV", "SMSServiceUrl").isEmpty() ? QStringLiteral("[KIV] SMSServiceUrl is not set: texts go to https://api.twilio.com")
                                                    : QStringLiteral("[KIV] SMSServiceUrl is set: texts go to that relay"));

  out << "checked  " << file << '\n';
  for (const QString &line : fine)
    out << "  ok     " << line << '\n';
  for (const TQelSysFix &fix : fixes)
    out << "  write  [" << fix.Section << "] " << fix.Line << "   (" << fix.Why << ")\n";
  if (!fixes.isEmpty())
    out << "QEL's qelsys.ini needs the lines marked \"write\", each in its section; kivdb does not change QEL's "
           "file. Run kivdb setup again afterwards.\n";
  return static_cast<int>(fixes.size());
}

// Order: validate the settings, attach the named servers, check qelsys.ini, make the tables, then
// VORASys.ini. The exit code is 0 only when qelsys.ini needs no change; missing local or QEL
// settings throw instead.
int KivDbSetup(const QString &settingsFile, QTextStream &out) {
  const QString ini = FindFileIgnoringCase(settingsFile);
  if (!QFileInfo(ini).isFile())
    throw KivDbError(QString("the settings file %1 does not exist").arg(settingsFile));
  const TIniReadingSequence reading;
  const QString local = GetIniFolder(ini, "DATA", "path");
  const QString qel = GetIniFolder(ini, "Database Setup", "FirstCompanyDBPath");
  if (local.isEmpty())
    throw KivDbError(QString("%1 names no local data folder: [DATA] path").arg(ini));
  if (qel.isEmpty())
    throw KivDbError(QString("%1 names no QEL data folder: [Database Setup] FirstCompanyDBPath").arg(ini));
  // An existing QEL folder is pointed at, never made: a mistyped path would otherwise become an
  // empty QEL database.
  if (!QFileInfo(qel).isDir())
    throw KivDbError(QString("the QEL data folder %1 does not exist (FirstCompanyDBPath in %2)").arg(qel, ini));
  out << "settings " << ini << ": local data in " << local << ", QEL data in " << qel << '\n';

  // The tables go where the program will look for them: on the servers the settings name, if any.
  std::vector<std::unique_ptr<TtbDatabase>> servers;
  // The servers are attached before KivDbInit runs, so the tables of a folder with a connection
  // are made on its server. An empty or blank connection leaves that folder on plain files.
  for (const auto &[dir, connection] : {std::pair{qel, GetIniStr(ini, "Database Setup", "FirstCompanyDBConnection")},
                                        std::pair{local, GetIniStr(ini, "DATA", "Connection")}})
    if (!connection.trimmed().isEmpty())
      KivDbAddServer(dir, connection.trimmed(), servers);

  const int fixes = KivDbCheckQelSys(qel, out);
  // StartDayOfWeek is read again here because KivDbCheckQelSys returns only a count. A value
  // outside 1..7 holds back the weekly files.
  const int dow = GetIniInt(FindFileIgnoringCase(qel + "qelsys.ini"), "SCHEDULE", "StartDayOfWeek");
  // The week files are named by the week's first day: made only once QEL's first day is known.
  KivDbInit(local, qel, out, dow >= 1 && dow <= 7);
  if (dow < 1 || dow > 7)
    out << "The weekly schedule files are made once StartDayOfWeek is set (QEL makes them too).\n";
  // Runs after KivDbInit, which has already made the local folder.
  KivDbWriteSystemVarsIfMissing(local, out);
  if (fixes == 0)
    out << "Ready: the program finds what it needs.\n";
  // A missing qelsys.ini also counts as one fix, so it exits 1 too.
  return fixes == 0 ? 0 : 1;
}
