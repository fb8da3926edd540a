// Every key of the settings tables reaches its own variable: one table of (file, section, key,
// type, variable) written out from the settings description, a distinct value per key, and each
// Boolean switched on alone, so that a misspelt key or two swapped variables fail.
#include "ConfigTestSupport.h"

#include "util/Zothrtns.h"

#include <QDir>
#include <QMap>

#include <functional>

#include <variant>
#include <vector>

using configtest::ConfigTest;
using testsupport::WriteAll;

namespace {

// Which of the five value forms a row takes. It decides both the text Written produces and the
// comparison Expect makes. kBool rows are left out of the first test and switched on one at a time
// by the second.
enum TKind { kStr, kInt, kBool, kTime, kDate };

// One row of the table: the file name inside the program folder, the section and key exactly as
// the INI text spells them, the value form, and a pointer to the global the reader must fill. The
// variant alternative must agree with Kind, because Expect reads it with std::get, which throws
// std::bad_variant_access on a mismatch. kTime and kDate both hold a TDateTime pointer.
struct TSettingKey {
  // Only VORA.INI and Version.INI occur here. WriteFiles writes just those two names, so a row
  // naming any other file would never reach disk.
  const char *File;
  const char *Section;
  const char *Key;
  TKind Kind;
  std::variant<QString *, int *, bool *, TDateTime *> Variable;
};

// Built once on the first call, as a function-local static, and returned by reference. Index i
// therefore means the same row in Written, Expect and both tests. A row's position also fixes its
// distinct value. The first test asserts the row count, so adding a row means changing that count
// too.
const std::vector<TSettingKey> &SettingKeys() {
  static const std::vector<TSettingKey> keys = {
    {"VORA.INI", "Global", "IniFileName", kStr, &GlbIniFileName},
    {"VORA.INI", "Global", "TraceViewFileName", kStr, &GlbTraceViewFileName},
    {"VORA.INI", "Global", "IDHandle", kStr, &GlbIDHandle},
    {"VORA.INI", "Global", "IdlTime", kInt, &GlbQelActyHandlerIdlTime},
    {"VORA.INI", "Global", "MoxaWebIdlTime", kInt, &GlbMoxaWebHandlerIdlTime},
    {"VORA.INI", "Global", "EmpSyncIdlTime", kInt, &GlbEmpSyncIdlTime},
    {"VORA.INI", "Global", "LogFilePath", kStr, &GlbLogFilePath},
    {"VORA.INI", "Setup", "MaximumLogKiloBytes", kInt, &GlbMaximumLogKiloBytes},
    {"VORA.INI", "Setup", "AutoChangeLogWhenOverLoad", kBool, &GlbAutoChangeLogWhenOverLoad},
    {"VORA.INI", "Setup", "MaxLogFilesToKeep", kInt, &GlbMaxLogFilesToKeep},
    {"VORA.INI", "Setup", "MoxaWebHandlerReStart", kBool, &GlbMoxaWebHandlerReStart},
    {"VORA.INI", "Setup", "MoxaWebHandlerReStartTime", kTime, &GlbMoxaWebHandlerReStartTime},
    {"VORA.INI", "Setup", "QelActyHandlerReStart", kBool, &GlbQelActyHandlerReStart},
    {"VORA.INI", "Setup", "QelActyHandlerReStartTime", kTime, &GlbQelActyHandlerReStartTime},
    {"VORA.INI", "Setup", "EmpSyncReStart", kBool, &GlbEmpSyncReStart},
    {"VORA.INI", "Setup", "EmpSyncReStartTime", kTime, &GlbEmpSyncReStartTime},
    {"VORA.INI", "Setup", "AutoUpdatesEnabled", kBool, &GlbAutoUpdatesEnabled},
    {"VORA.INI", "Setup", "CanAutoUpdateStartTime", kTime, &GlbCanAutoUpdateStartTime},
    {"VORA.INI", "Setup", "CanAutoUpdateEndTime", kTime, &GlbCanAutoUpdateEndTime},
    {"VORA.INI", "Setup", "CheckForUpdatesPeriod", kTime, &GlbfCheckForUpdatesPeriod},
    {"VORA.INI", "Setup", "MoxaHnMemLogging", kBool, &GlbMoxaHnMemLogging},
    {"VORA.INI", "Setup", "AvHnMemLogging", kBool, &GlbAvHnMemLogging},
    {"VORA.INI", "Setup", "EsHnMemLogging", kBool, &GlbEsHnMemLogging},
    {"VORA.INI", "Setup", "MoxaHnMemLogRestartLimit", kInt, &GlbMoxaHnMemLogRestartLimit},
    {"VORA.INI", "Setup", "AvHnMemLogRestartLimit", kInt, &GlbAvHnMemLogRestartLimit},
    {"VORA.INI", "Setup", "EsHnMemLogRestartLimit", kInt, &GlbEsHnMemLogRestartLimit},
    {"VORA.INI", "Setup", "MoxaWebHandlerReStartLastDate", kDate, &GlbMoxaWebHandlerReStartLastDate},
    {"VORA.INI", "Setup", "QelActyHandlerReStartLastDate", kDate, &GlbQelActyHandlerReStartLastDate},
    {"VORA.INI", "Setup", "EmpSyncReStartLastDate", kDate, &GlbEmpSyncReStartLastDate},
    {"VORA.INI", "Setup", "AutoRunHandlersEnabled", kBool, &GlbAutoRunHandlersEnabled},
    {"VORA.INI", "Setup", "AutoUpdateClientData", kBool, &GlbAutoUpdateClientData},
    {"VORA.INI", "Qel Integration", "NotIntegrated", kBool, &GlbNotIntegratedWithQELMode},
    {"VORA.INI", "Call Processing", "AutoCheckinEarlyBeforeStartTime", kInt, &GlbInsEarlyBeforeStartTime},
    {"VORA.INI", "Call Processing", "AutoCheckinLateAfterstartTime", kInt, &GlbInsLateAfterstartTime},
    {"VORA.INI", "Call Processing", "AutoCheckinEarlyBeforeGraceTime", kInt, &GlbInsEarlyBeforeGraceTime},
    {"VORA.INI", "Call Processing", "AutoCheckinLateAfterGraceTime", kInt, &GlbInsLateAfterGraceTime},
    {"VORA.INI", "Call Processing", "AutoCheckInOnTimeEnable", kBool, &GlbInsSchOnTimeEnabled},
    {"VORA.INI", "Call Processing", "AutoCheckInEarlyEnable", kBool, &GlbInsSchEarlyEnabled},
    {"VORA.INI", "Call Processing", "AutoCheckInLateEnable", kBool, &GlbInsSchLateEnabled},
    {"VORA.INI", "Call Processing", "GlbInsSchEarlyUpdPayEnabled", kBool, &GlbInsSchEarlyUpdPayEnabled},
    {"VORA.INI", "Call Processing", "GlbInsSchEarlyUpdOnlyEnabled", kBool, &GlbInsSchEarlyUpdOnlyEnabled},
    {"VORA.INI", "Call Processing", "GlbInsSchEarlyRoundedEnabled", kBool, &GlbInsSchEarlyRoundedEnabled},
    {"VORA.INI", "Call Processing", "GlbInsSchEarlyUpdTimeEnabled", kBool, &GlbInsSchEarlyUpdTimeEnabled},
    {"VORA.INI", "Call Processing", "GlbInsSchEarlyUpdBillEnabled", kBool, &GlbInsSchEarlyUpdBillEnabled},
    {"VORA.INI", "Call Processing", "GlbInsSchEarlyRoundedToTime", kInt, &GlbInsSchEarlyRoundedToTime},
    {"VORA.INI", "Call Processing", "GlbInsSchLateUpdPayEnabled", kBool, &GlbInsSchLateUpdPayEnabled},
    {"VORA.INI", "Call Processing", "GlbInsSchLateUpdOnlyEnabled", kBool, &GlbInsSchLateUpdOnlyEnabled},
    {"VORA.INI", "Call Processing", "GlbInsSchLateRoundedEnabled", kBool, &GlbInsSchLateRoundedEnabled},
    {"VORA.INI", "Call Processing", "GlbInsSchLateUpdTimeEnabled", kBool, &GlbInsSchLateUpdTimeEnabled},
    {"VORA.INI", "Call Processing", "GlbInsSchLateUpdBillEnabled", kBool, &GlbInsSchLateUpdBillEnabled},
    {"VORA.INI", "Call Processing", "GlbInsSchLateRoundedToTime", kInt, &GlbInsSchLateRoundedToTime},
    {"VORA.INI", "Call Processing", "CheckinSendMessageSchduleEarlyEnabled", kBool, &GlbInsSndTxtEarlyEnabled},
    {"VORA.INI", "Call Processing", "CheckinSendMessageSchduleLateEnabled", kBool, &GlbInsSndTxtLateEnabled},
    {"VORA.INI", "Call Processing", "SendNotCalledinAdmin", kBool, &GlbSendNotCalledinAdmin},
    {"VORA.INI", "Call Processing", "SendNotCalledinEmp", kBool, &GlbSendNotCalledinEmp},
    {"VORA.INI", "Call Processing", "SendNotInsGraceTime", kInt, &GlbSendNotInsGraceTime},
    {"VORA.INI", "Call Processing", "SendNotInsUpToTime", kInt, &GlbSendNotInsUpToTime},
    {"VORA.INI", "Call Processing", "AutoCheckOutEarlyBeforeStartTime", kInt, &GlbOutsEarlyBeforeEndTime},
    {"VORA.INI", "Call Processing", "AutoCheckOutLateAfterstartTime", kInt, &GlbOutsLateAfterEndTime},
    {"VORA.INI", "Call Processing", "AutoCheckOutEarlyBeforeGraceTime", kInt, &GlbOutsEarlyBeforeGraceTime},
    {"VORA.INI", "Call Processing", "AutoCheckOutLateAfterGraceTime", kInt, &GlbOutsLateAfterGraceTime},
    {"VORA.INI", "Call Processing", "AutoCheckOutOnTimeEnable", kBool, &GlbOutsSchOnTimeEnabled},
    {"VORA.INI", "Call Processing", "AutoCheckOutEarlyEnable", kBool, &GlbOutsSchEarlyEnabled},
    {"VORA.INI", "Call Processing", "AutoCheckOutLateEnable", kBool, &GlbOutsSchLateEnabled},
    {"VORA.INI", "Call Processing", "GlbOutsSchEarlyUpdPayEnabled", kBool, &GlbOutsSchEarlyUpdPayEnabled},
    {"VORA.INI", "Call Processing", "GlbOutsSchEarlyUpdOnlyEnabled", kBool, &GlbOutsSchEarlyUpdOnlyEnabled},
    {"VORA.INI", "Call Processing", "GlbOutsSchEarlyRoundedEnabled", kBool, &GlbOutsSchEarlyRoundedEnabled},
    {"VORA.INI", "Call Processing", "GlbOutsSchEarlyUpdTimeEnabled", kBool, &GlbOutsSchEarlyUpdTimeEnabled},
    {"VORA.INI", "Call Processing", "GlbOutsSchEarlyUpdBillEnabled", kBool, &GlbOutsSchEarlyUpdBillEnabled},
    {"VORA.INI", "Call Processing", "GlbOutsSchEarlyRoundedToTime", kInt, &GlbOutsSchEarlyRoundedToTime},
    {"VORA.INI", "Call Processing", "GlbOutsSchLateUpdPayEnabled", kBool, &GlbOutsSchLateUpdPayEnabled},
    {"VORA.INI", "Call Processing", "GlbOutsSchLateUpdOnlyEnabled", kBool, &GlbOutsSchLateUpdOnlyEnabled},
    {"VORA.INI", "Call Processing", "GlbOutsSchLateRoundedEnabled", kBool, &GlbOutsSchLateRoundedEnabled},
    {"VORA.INI", "Call Processing", "GlbOutsSchLateUpdTimeEnabled", kBool, &GlbOutsSchLateUpdTimeEnabled},
    {"VORA.INI", "Call Processing", "GlbOutsSchLateUpdBillEnabled", kBool, &GlbOutsSchLateUpdBillEnabled},
    {"VORA.INI", "Call Processing", "GlbOutsSchLateRoundedToTime", kInt, &GlbOutsSchLateRoundedToTime},
    {"VORA.INI", "Call Processing", "CheckOutSendMessageSchduleEarlyEnabled", kBool, &GlbOutssndTxtEarlyEnabled},
    {"VORA.INI", "Call Processing", "CheckOutSendMessageSchduleLateEnabled", kBool, &GlbOutsSndTxtLateEnabled},
    {"VORA.INI", "Call Processing", "SendNotCalledOutAdmin", kBool, &GlbSendNotCalledOutAdmin},
    {"VORA.INI", "Call Processing", "SendNotCalledOutEmp", kBool, &GlbSendNotCalledOutEmp},
    {"VORA.INI", "Call Processing", "SendNotOutsGraceTime", kInt, &GlbSendNotOutsGraceTime},
    {"VORA.INI", "Call Processing", "SendNotOutsUpToTime", kInt, &GlbSendNotOutsUpToTime},
    {"VORA.INI", "Call Processing", "NotUpdSchNonAutNum", kBool, &GlbNotUpdSchNonAutNum},
    {"VORA.INI", "Call Processing", "SndMsgNonAutNum", kBool, &GlbSndMsgNonAutNum},
    {"VORA.INI", "Call Processing", "CheckInAutoDispatchReview", kBool, &GlbCheckinAutoDispatchReview},
    {"VORA.INI", "Call Processing", "CheckInManualDispatchReview", kBool, &GlbCheckinManualDispatchReview},
    {"VORA.INI", "Call Processing", "CheckOutAutoDispatchReview", kBool, &GlbCheckOutAutoDispatchReview},
    {"VORA.INI", "Call Processing", "CheckOutManualDispatchReview", kBool, &GlbCheckOutManualDispatchReview},
    {"VORA.INI", "Call Processing", "PatrolManualDispatchReview", kBool, &GlbPatrolManualDispatchReview},
    {"VORA.INI", "Call Processing", "OtherDispatchReview", kBool, &GlbOtherDispatchReview},
    {"VORA.INI", "Database Setup", "IsAltDatabaseEnabled", kBool, &GlbIsAltDatabaseEnabled},
    {"VORA.INI", "Database Setup", "FirstCompanyDBPath", kStr, &FirstCompanyDBPath},
    {"VORA.INI", "Database Setup", "SecondCompanyDBPath", kStr, &SecondCompanyDBPath},
    {"Version.INI", "Version", "VersionNo", kStr, &VersionNo},
    {"Version.INI", "Version", "UpdateNo", kStr, &UpdVersionNo},
    {"VORA.INI", "URL", "IP", kStr, &GLbUrlWeb},
    {"VORA.INI", "User", "UserName", kStr, &GlbUserName},
    {"VORA.INI", "User", "pwd", kStr, &GlbPassword},
    {"VORA.INI", "User", "Rember", kBool, &GlbRemember},
    {"VORA.INI", "User", "TencyName", kStr, &GlbTencyName},
  };
  return keys;
}

// Adds to ConfigTest the value each row is given and the check that its variable holds it. Both
// are derived from the row index alone, so writing and checking share no stored state.
class SettingsTable : public ConfigTest {
protected:
  // The distinct value of key i as written and as the variable must hold it.
  QString Written(size_t i) {
    const TSettingKey &k = SettingKeys()[i];
    // The row index is kept as an int for QString::arg and for the arithmetic below.
    const int n = int(i);
    switch (k.Kind) {
    case kStr:
      // Written has a side effect for this key: it creates the folder on every call, including the
      // calls made from Expect.
      if (QString(k.Key) == "LogFilePath") {  // must name an existing folder to be kept
        QDir().mkpath(Prog.File("logs-of-the-test"));
        return Prog.File("logs-of-the-test");
      }
      // Index plus key name, for example index 2 gives "value-2-IDHandle". No two string rows
      // share a value, so two swapped variables show up as a failure.
      return QString("value-%1-%2").arg(n).arg(k.Key);
    case kInt:
      // Index 3 (IdlTime) gives 1003, and the index makes each integer distinct.
      return QString::number(1000 + n);  // above every lower limit
    case kBool:
      // Every switch is written as 1, the only text the reader takes as true (see
      // BooleanIsTrueOnlyForOne). Which switch is on is chosen by which rows are written, not by
      // the value.
      return "1";
    case kTime:
      // Hours are 1 + n / 60 and minutes are n % 60, both zero-padded. Index 11
      // (MoxaWebHandlerReStartTime) gives "01:11". Hours start at 1, so no row is written as
      // 00:00, which would match the zero a missing key leaves.
      return QString("%1:%2").arg(1 + n / 60, 2, 10, QChar('0')).arg(n % 60, 2, 10, QChar('0'));
    case kDate:
      // The year, 2000 + index, alone makes each date distinct. The month cycles through 1..12 and
      // the day through 1..28, so every combination is a real calendar day. The parts are joined
      // with dots, in the same form the reader parses.
      return QString("%1.%2.%3").arg(2000 + n).arg(1 + n % 12, 2, 10, QChar('0')).arg(1 + n % 28, 2, 10, QChar('0'));
    }
    // Not reached for any of the five kinds; it only gives the function a return on every path.
    return {};
  }
  void Expect(size_t i) {
    const TSettingKey &k = SettingKeys()[i];
    const int n = int(i);
    // Names section/key in every failure message below, since the values alone do not say which
    // row failed.
    SCOPED_TRACE(std::string(k.Section) + "/" + k.Key);
    switch (k.Kind) {
    case kStr: {
      // A folder is read with its final '/'.
      const bool folder = QString(k.Key).endsWith("DBPath");
      // Only FirstCompanyDBPath and SecondCompanyDBPath end in "DBPath". The reader adds a '/' to
      // those two, while LogFilePath must come back exactly as written.
      EXPECT_EQ(*std::get<QString *>(k.Variable), Written(i) + (folder ? "/" : ""));
      break;
    }
    case kInt:
      // The check compares against 1000 + n directly rather than parsing Written, so a reader that
      // misparses the text cannot agree with itself.
      EXPECT_EQ(*std::get<int *>(k.Variable), 1000 + n);
      break;
    case kBool:
      // Only the true side is checked here. The second test checks that every other switch stays
      // false.
      EXPECT_TRUE(*std::get<bool *>(k.Variable));
      break;
    case kTime:
      // The time is compared with floating tolerance. Index 11 must equal EncodeTime(1, 11, 0, 0).
      EXPECT_DOUBLE_EQ(*std::get<TDateTime *>(k.Variable), EncodeTime(1 + n / 60, n % 60, 0, 0));
      break;
    case kDate:
      // Dates use an exact comparison against EncodeDate of the same year, month and day that
      // Written encoded.
      EXPECT_EQ(*std::get<TDateTime *>(k.Variable), EncodeDate(2000 + n, 1 + n % 12, 1 + n % 28));
      break;
    }
  }
  // Writes the keys (those `take` accepts) into VORA.INI and Version.INI, section by section.
  void WriteFiles(const std::function<bool(size_t)> &take) {
    // Maps file, then section, to its accumulated "key=value\r\n" lines. QMap orders sections by
    // name, so the written files list sections in a different order from the table, and the reader
    // must not depend on section order.
    QMap<QString, QMap<QString, QString>> files;
    for (size_t i = 0; i < SettingKeys().size(); ++i) {
      const TSettingKey &k = SettingKeys()[i];
      // Rows that are not taken are absent from the files, so their variables get whatever the
      // reader gives for a missing key.
      if (take(i))
        files[k.File][k.Section] += QString("%1=%2\r\n").arg(k.Key, Written(i));
    }
    // Both files are rewritten on every call, even when empty. This replaces the previous round's
    // content, which the loop in the second test depends on.
    for (const QString &file : {QString("VORA.INI"), QString("Version.INI")}) {
      QString text;
      for (auto s = files[file].constBegin(); s != files[file].constEnd(); ++s)
        text += "[" + s.key() + "]\r\n" + s.value();
      // ASSERT_TRUE in a void helper returns only from the helper, not from the calling test.
      ASSERT_TRUE(WriteAll(Prog.File(file), text.toUtf8()));
    }
  }
};

// Writes every string, integer, time and date row at once, leaves the switches out, and checks
// both the values and how often the files are loaded.
TEST_F(SettingsTable, EveryValueReachesItsOwnVariableFromOneReadingOfEachFile) {
  // Guards the table size, so a row added or removed must be acknowledged here.
  ASSERT_EQ(SettingKeys().size(), 100u);
  WriteFiles([](size_t i) { return SettingKeys()[i].Kind != kBool; });
  // Taken as a difference, so loads done earlier in the process do not count.
  const int loads = IniFileLoadCount();
  ReadIniToGlb();
  EXPECT_EQ(IniFileLoadCount() - loads, 2);  // VORA.INI and Version.INI, once each
  for (size_t i = 0; i < SettingKeys().size(); ++i) {
    if (SettingKeys()[i].Kind != kBool)
      Expect(i);
  }
  // No message box is expected. This also shows the LogFilePath folder was accepted, since a
  // missing folder raises one (see MissingLogFolderFallsBackToProgramLogs).
  EXPECT_TRUE(Hook.Messages.isEmpty());
}

// Each round writes a single switch and nothing else, then reads every switch back.
TEST_F(SettingsTable, EachSwitchTurnsOnItsOwnVariableAlone) {
  for (size_t on = 0; on < SettingKeys().size(); ++on) {
    if (SettingKeys()[on].Kind != kBool)
      continue;
    SCOPED_TRACE(SettingKeys()[on].Key);
    // The previous round's switch is gone from the files. A variable still true from that round
    // must therefore be reset by the reader for the check to pass.
    WriteFiles([on](size_t i) { return i == on; });
    ReadIniToGlb();
    for (size_t i = 0; i < SettingKeys().size(); ++i) {
      if (SettingKeys()[i].Kind == kBool) {
        // Every switch is compared in every round, so a key read into the wrong variable fails for
        // two rows.
        EXPECT_EQ(*std::get<bool *>(SettingKeys()[i].Variable), i == on) << SettingKeys()[i].Key;
      }
    }
  }
}

}  // namespace
