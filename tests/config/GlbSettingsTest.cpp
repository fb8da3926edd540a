// Reading VORA.INI and its companions into the settings, and the restart date write-back.
#include "ConfigTestSupport.h"

#include "util/Zothrtns.h"

using configtest::ConfigTest;
using testsupport::WriteAll;

namespace {

// One integer key: its section and key, the raw text written, the global it must reach, and the
// value expected after reading.
struct TIntCase {
  const char *Section;
  const char *Key;
  const char *Value;
  int *Variable;
  int Expected;
};

// gtest calls this to print a failing parameter as key=value instead of its raw bytes.
void PrintTo(const TIntCase &c, std::ostream *os) { *os << c.Key << "=" << c.Value; }

// Each case gets the ConfigTest fixture's fresh folders and hook, plus one TIntCase.
class IntLimits : public ConfigTest, public ::testing::WithParamInterface<TIntCase> {};

TEST_P(IntLimits, ValueTakesItsLimit) {
  const TIntCase &c = GetParam();
  // VORA.INI holds only this one key, so every other setting is read as missing.
  WriteVora(QString("[%1]\n%2=%3\n").arg(c.Section, c.Key, c.Value).toUtf8());
  ReadIniToGlb();
  EXPECT_EQ(*c.Variable, c.Expected) << c.Key << "=" << c.Value;
}

// The expectations cover several patterns. IdlTime 0 or -5 becomes 2 while 1 and 7 are kept.
// EmpSyncIdlTime 9 becomes 15 while 10 is kept. MaxLogFilesToKeep 0 becomes 100. Non-numeric "abc"
// ends at the same 3 as 0. A negative grace time becomes 0.
INSTANTIATE_TEST_SUITE_P(
    Settings, IntLimits,
    ::testing::Values(TIntCase{"Global", "IdlTime", "0", &GlbQelActyHandlerIdlTime, 2},
                      TIntCase{"Global", "IdlTime", "1", &GlbQelActyHandlerIdlTime, 1},
                      TIntCase{"Global", "IdlTime", "-5", &GlbQelActyHandlerIdlTime, 2},
                      TIntCase{"Global", "IdlTime", "7", &GlbQelActyHandlerIdlTime, 7},
                      TIntCase{"Global", "MoxaWebIdlTime", "0", &GlbMoxaWebHandlerIdlTime, 2},
                      TIntCase{"Global", "EmpSyncIdlTime", "9", &GlbEmpSyncIdlTime, 15},
                      TIntCase{"Global", "EmpSyncIdlTime", "10", &GlbEmpSyncIdlTime, 10},
                      TIntCase{"Setup", "MaxLogFilesToKeep", "0", &GlbMaxLogFilesToKeep, 100},
                      TIntCase{"Setup", "MaxLogFilesToKeep", "1", &GlbMaxLogFilesToKeep, 1},
                      TIntCase{"Setup", "MaximumLogKiloBytes", "5", &GlbMaximumLogKiloBytes, 10},
                      TIntCase{"Setup", "MaximumLogKiloBytes", "500", &GlbMaximumLogKiloBytes, 500},
                      TIntCase{"Setup", "AvHnMemLogRestartLimit", "0", &GlbAvHnMemLogRestartLimit, 3},
                      TIntCase{"Setup", "AvHnMemLogRestartLimit", "abc", &GlbAvHnMemLogRestartLimit, 3},
                      TIntCase{"Call Processing", "SendNotInsUpToTime", "0", &GlbSendNotInsUpToTime, 120},
                      TIntCase{"Call Processing", "SendNotOutsUpToTime", "-1", &GlbSendNotOutsUpToTime, 120},
                      TIntCase{"Call Processing", "AutoCheckOutEarlyBeforeStartTime", "25",
                               &GlbOutsEarlyBeforeEndTime, 25},
                      TIntCase{"Call Processing", "AutoCheckinLateAfterGraceTime", "-4",
                               &GlbInsLateAfterGraceTime, 0}),
    [](const ::testing::TestParamInfo<TIntCase> &info) {
      // The key plus the case index makes each name unique, since one key appears in several
      // cases. Keys contain no spaces, unlike section names.
      return std::string(info.param.Key) + "_" + std::to_string(info.index);
    });

// A negative tolerance or grace time would move its window by days: each is taken as 0 and named
// for the start's log line; the rounding intervals and up-to times keep their own rules.
TEST_F(ConfigTest, NegativeToleranceAndGraceMinutesAreTakenAsZeroAndNamed) {
  // Three negative tolerance or grace keys, one positive, one zero, and a negative rounding
  // interval.
  WriteVora("[Call Processing]\n"
            "AutoCheckinEarlyBeforeStartTime=-5\nAutoCheckinLateAfterstartTime=7\n"
            "AutoCheckOutLateAfterGraceTime=-1\nSendNotInsGraceTime=-30\nSendNotOutsGraceTime=0\n"
            "GlbInsSchEarlyRoundedToTime=-15\n");
  ReadIniToGlb();
  EXPECT_EQ(GlbInsEarlyBeforeStartTime, 0);
  EXPECT_EQ(GlbInsLateAfterstartTime, 7);
  EXPECT_EQ(GlbOutsLateAfterGraceTime, 0);
  EXPECT_EQ(GlbSendNotInsGraceTime, 0);
  EXPECT_EQ(GlbSendNotOutsGraceTime, 0);
  EXPECT_EQ(GlbInsSchEarlyRoundedToTime, -15);  // left to the rounding, which logs it
  // Only the negative ones are listed, as key=original text. The order here differs from the file
  // order, so the list follows the reader's order, not the file's.
  EXPECT_EQ(GlbNegativeMinuteSettings,
            (QStringList{"AutoCheckinEarlyBeforeStartTime=-5", "SendNotInsGraceTime=-30",
                         "AutoCheckOutLateAfterGraceTime=-1"}));
  // A later reading without negatives empties the list, so it describes only the latest reading.
  WriteVora("[Call Processing]\nAutoCheckinEarlyBeforeStartTime=5\n");
  ReadIniToGlb();
  EXPECT_TRUE(GlbNegativeMinuteSettings.isEmpty());
}

TEST_F(ConfigTest, BooleanIsTrueOnlyForOne) {
  // "True", "Y", "2" and empty text all read as false; only "1" is true.
  const std::pair<const char *, bool> cases[] = {{"True", false}, {"Y", false}, {"2", false}, {"1", true}, {"", false}};
  for (const auto &[text, expected] : cases) {
    WriteVora(QString("[Setup]\nAvHnMemLogging=%1\n").arg(text).toUtf8());
    ReadIniToGlb();
    EXPECT_EQ(GlbAvHnMemLogging, expected) << text;
  }
}

// The call-in wake is on unless turned off with 0: a missing key keeps the behaviour installations get.
TEST_F(ConfigTest, CallInWakeIsOffOnlyForZero) {
  // Zero is accepted with surrounding spaces. Empty text and other words keep the call-in wake on.
  const std::pair<const char *, bool> cases[] = {{"0", false}, {" 0 ", false}, {"1", true}, {"", true}, {"no", true}};
  for (const auto &[text, expected] : cases) {
    WriteVora(QString("[Global]\nWakeOnCallIn=%1\n").arg(text).toUtf8());
    ReadIniToGlb();
    EXPECT_EQ(GlbWakeOnCallIn, expected) << text;
  }
  // The key absent altogether also leaves it on.
  WriteVora("[Global]\nIdlTime=3\n");
  ReadIniToGlb();
  EXPECT_TRUE(GlbWakeOnCallIn);
}

TEST_F(ConfigTest, RestartDateTexts) {
  // Slashes and a month of 13 give ZeroDate. "x" separators are accepted, and the case with a
  // letter inside the year is expected to give the same date.
  const std::pair<const char *, TDateTime> cases[] = {{"2018/4/1", ZeroDate},
                                                      {"2018x04x01", EncodeDate(2018, 4, 1)},
                                                      {"2018.13.01", ZeroDate},
                                                      {"20a8.04.01", EncodeDate(2018, 4, 1)}};
  for (const auto &[text, expected] : cases) {
    WriteVora(QString("[Setup]\nQelActyHandlerReStartLastDate=%1\n").arg(text).toUtf8());
    ReadIniToGlb();
    EXPECT_EQ(GlbQelActyHandlerReStartLastDate, expected) << text;
  }
}

// An existing folder is kept exactly as written, with or without its final '/', and raises no
// message.
TEST_F(ConfigTest, ExistingLogFolderIsUsedUnchanged) {
  const QString logs = Prog.File("MyLogs");
  QDir().mkpath(logs);
  for (const QString &value : {logs, logs + "/"}) {
    WriteVora(("[Global]\nLogFilePath=" + value + "\n").toUtf8());
    ReadIniToGlb();
    EXPECT_EQ(GlbLogFilePath, value);
  }
  EXPECT_TRUE(Hook.Messages.isEmpty());
}

TEST_F(ConfigTest, MissingLogFolderFallsBackToProgramLogs) {
  // Both a folder that does not exist and an empty value fall back to Logs/ in the program folder,
  // create that folder, and show one message quoting the value.
  for (const QString &value : {Prog.File("Nowhere"), QString()}) {
    // The hook lives for the whole test, so its messages are cleared before each round.
    Hook.Messages.clear();
    WriteVora(("[Global]\nLogFilePath=" + value + "\n").toUtf8());
    ReadIniToGlb();
    EXPECT_EQ(GlbLogFilePath, Prog.File("Logs/"));
    EXPECT_TRUE(QFileInfo(Prog.File("Logs")).isDir());
    ASSERT_EQ(Hook.Messages.size(), 1);
    EXPECT_EQ(Hook.Messages[0], "Log File directory (" + value +
                                    ") does not exist, will use the default log file directory.");
  }
}

// No settings files are written. The stale values show that the reader overwrites every variable
// with its default instead of keeping the old value.
TEST_F(ConfigTest, MissingFilesGiveDefaults) {
  GlbAvHnMemLogging = true;
  FirstCompanyDBPath = "stale";
  VersionNo = "stale";
  ReadIniToGlb();
  EXPECT_EQ(GlbQelActyHandlerIdlTime, 2);
  EXPECT_EQ(GlbMaximumLogKiloBytes, 10);
  EXPECT_EQ(GlbMaxLogFilesToKeep, 100);
  EXPECT_EQ(GlbAvHnMemLogRestartLimit, 3);
  EXPECT_FALSE(GlbAvHnMemLogging);
  EXPECT_EQ(GlbQelActyHandlerReStartTime, 0.0);
  EXPECT_EQ(GlbQelActyHandlerReStartLastDate, ZeroDate);
  EXPECT_TRUE(FirstCompanyDBPath.isEmpty());
  EXPECT_TRUE(VersionNo.isEmpty());
  // These three come from the QEL data folder's files, none of which exist here.
  EXPECT_FALSE(GlbTestMode);
  EXPECT_EQ(GlbTestSiteId, 0);
  EXPECT_TRUE(GlbEnableSendSMS);
}

TEST_F(ConfigTest, GarbledFileGivesDefaults) {
  // The length argument is needed because the text starts with a NUL, where the char-pointer
  // constructor alone would stop.
  WriteVora(QByteArray("\x00\xff\xfe[[Global\nIdlTime\n=\n\x01\x02", 18));
  ReadIniToGlb();
  EXPECT_EQ(GlbQelActyHandlerIdlTime, 2);
}

TEST_F(ConfigTest, ReadsEveryKindFromItsSection) {
  // One key of each kind from each section. IDHandle is padded with spaces, which the reading
  // trims.
  WriteVora("[Global]\nIDHandle= KIVUSER \n[Setup]\nQelActyHandlerReStartTime=02:30\n"
            "AutoChangeLogWhenOverLoad=1\n[Qel Integration]\nNotIntegrated=1\n"
            "[Call Processing]\nGlbOutsSchLateRoundedToTime=15\nOtherDispatchReview=1\n"
            "[Database Setup]\nIsAltDatabaseEnabled=1\nFirstCompanyDBPath=/q/\n"
            "[URL]\nIP=10.0.0.1\n[User]\nUserName=joe\nRember=1\n");
  ASSERT_TRUE(WriteAll(Prog.File("version.ini"), "[Version]\nVersionNo=7.1\nUpdateNo=12\n"));
  ReadIniToGlb();
  EXPECT_EQ(GlbIDHandle, "KIVUSER");
  EXPECT_DOUBLE_EQ(GlbQelActyHandlerReStartTime, EncodeTime(2, 30, 0, 0));
  EXPECT_TRUE(GlbAutoChangeLogWhenOverLoad);
  EXPECT_TRUE(GlbNotIntegratedWithQELMode);
  EXPECT_EQ(GlbOutsSchLateRoundedToTime, 15);
  EXPECT_TRUE(GlbOtherDispatchReview);
  EXPECT_TRUE(GlbIsAltDatabaseEnabled);
  EXPECT_EQ(FirstCompanyDBPath, "/q/");
  EXPECT_EQ(VersionNo, "7.1");
  EXPECT_EQ(UpdVersionNo, "12");
  EXPECT_EQ(GLbUrlWeb, "10.0.0.1");
  EXPECT_EQ(GlbUserName, "joe");
  EXPECT_TRUE(GlbRemember);
}

TEST_F(ConfigTest, QelDataFolderFilesAreReadOnlyWhenPresent) {
  // FirstCompanyDBPath is pointed at this folder; QELSYS.INI and VoraTestSetup.ini are looked for
  // there.
  testsupport::TempFolder qel;
  QString dir = qel.Path();
  dir.chop(1);  // a delimiter is added for these two files
  WriteVora(("[Database Setup]\nFirstCompanyDBPath=" + dir + "\n[URL]\nIP=1.2.3.4\n").toUtf8());
  ReadIniToGlb();
  // Neither file exists yet, so their values stay empty and test mode stays off.
  EXPECT_TRUE(GlbLastUpdateTime.isEmpty());
  EXPECT_FALSE(GlbTestMode);

  // Only the MOXA= section whose suffix matches the [URL] IP is read; the "other" section's
  // UpdateTime must not win.
  ASSERT_TRUE(WriteAll(qel.File("QELSYS.INI"), "[MOXA=1.2.3.4]\nUpdateTime=now\nLastLandLineCallId=5\n"
                                                "LastGpsPatrolId=6\n[MOXA=other]\nUpdateTime=wrong\n"));
  ASSERT_TRUE(WriteAll(qel.File("VoraTestSetup.ini"), "[TestData]\nTestSiteId=44\n"));
  ReadIniToGlb();
  EXPECT_EQ(GlbLastUpdateTime, "now");
  EXPECT_EQ(GlbLandLineCallId, "5");
  EXPECT_EQ(GlbGpsPatrolId, "6");
  EXPECT_TRUE(GlbTestMode);
  EXPECT_EQ(GlbTestSiteId, 44);

  // A site id that is not a number reads as 0, but the file's presence still turns test mode on.
  ASSERT_TRUE(WriteAll(qel.File("VoraTestSetup.ini"), "[TestData]\nTestSiteId=x\n"));
  ReadIniToGlb();
  EXPECT_TRUE(GlbTestMode);
  EXPECT_EQ(GlbTestSiteId, 0);
}

// A folder written without its final '/' names the same folder, not a prefix of file names.
// (The log folder is used as written: the logger adds the delimiter.)
TEST_F(ConfigTest, FolderSettingsAreReadAsFolders) {
  // A path without its final '/', and one with spaces around it and a final '/', must both give
  // the same folder.
  for (const char *qel : {"/srv/qel", " /srv/qel/ "}) {
    WriteVora(QString("[Database Setup]\nFirstCompanyDBPath=%1\nSecondCompanyDBPath=/srv/second\n").arg(qel).toUtf8());
    ReadIniToGlb();
    EXPECT_EQ(FirstCompanyDBPath, "/srv/qel/");
    EXPECT_EQ(SecondCompanyDBPath, "/srv/second/");
  }
  // A folder that is not set stays empty: it names no folder, not the root.
  WriteVora("[Database Setup]\nFirstCompanyDBPath=\n");
  ReadIniToGlb();
  EXPECT_TRUE(FirstCompanyDBPath.isEmpty());
  EXPECT_TRUE(SecondCompanyDBPath.isEmpty());
}

TEST_F(ConfigTest, RestartDateIsWrittenBackAlone) {
  // Other keys in [Setup] and [Global] are there to show the write-back leaves them untouched.
  WriteVora("[Global]\nIdlTime=5\n[Setup]\nQelActyHandlerReStartLastDate=2017.01.02\nOther=x\n");
  GlbQelActyHandlerReStartLastDate = EncodeDate(2018, 4, 1);
  ASSERT_TRUE(WriteQelActyHandlerReStartLastDateToIni());
  EXPECT_EQ(GetIniStr(MainIniName, "Setup", "QelActyHandlerReStartLastDate"), "2018.04.01");
  EXPECT_EQ(GetIniStr(MainIniName, "Setup", "Other"), "x");
  EXPECT_EQ(GetIniInt(MainIniName, "Global", "IdlTime"), 5);
  ReadIniToGlb();
  EXPECT_EQ(GlbQelActyHandlerReStartLastDate, EncodeDate(2018, 4, 1));
}

// An installation whose settings the program may not write keeps the restart date in a file of
// its own; VORA.INI is read, never written.
TEST_F(ConfigTest, RestartDateLivesInTheStateFileWhenOneIsNamed) {
  // Once ReStartStateFile names this file, the restart date is read from and written to it instead
  // of VORA.INI.
  const QString state = Prog.File("state/ReStart.INI");
  QDir().mkpath(Prog.File("state"));
  const QByteArray vora = "[Setup]\nReStartStateFile=" + state.toUtf8() + "\nQelActyHandlerReStartLastDate=2017.01.02\n";
  WriteVora(vora);
  ReadIniToGlb();
  EXPECT_EQ(GlbQelActyHandlerReStartLastDate, ZeroDate);  // the state file holds none yet
  GlbQelActyHandlerReStartLastDate = EncodeDate(2018, 4, 1);
  ASSERT_TRUE(WriteQelActyHandlerReStartLastDateToIni());
  EXPECT_EQ(GetIniStr(state, "Setup", "QelActyHandlerReStartLastDate"), "2018.04.01");
  // VORA.INI is compared byte for byte, so even a rewrite with the same values would fail.
  EXPECT_EQ(testsupport::ReadAll(MainIniName), vora);
  ReadIniToGlb();
  EXPECT_EQ(GlbQelActyHandlerReStartLastDate, EncodeDate(2018, 4, 1));
  // The fixture's TearDown does not reset this global, so the test clears it before the next test
  // runs.
  GlbReStartStateFile.clear();
}

// No VORA.INI is written by this test; the write must still create the section and key.
TEST_F(ConfigTest, RestartDateKeyIsCreatedWhenMissing) {
  GlbQelActyHandlerReStartLastDate = EncodeDate(2020, 12, 31);
  ASSERT_TRUE(WriteQelActyHandlerReStartLastDateToIni());
  EXPECT_EQ(GetIniStr(MainIniName, "Setup", "QelActyHandlerReStartLastDate"), "2020.12.31");
}

}  // namespace
