// Reading and checking QEL's system variables (qelsys.ini) at the start of processing.
#include "ConfigTestSupport.h"

#include "autoupdate/SchRtns.h"
#include "autoupdate/ZTznCalc.h"
#include "common/TimeZoneMasterFixture.h"
#include "db/KivDb_.h"
#include "util/zInter.h"

using testsupport::WriteAll;

namespace {

// Each test works on a temporary QEL folder and a fresh data module. It collects every critical
// error that ReadInCompanyIniVars raises.
class QelSysVars : public configtest::ConfigTest {
protected:
  void SetUp() override {
    ConfigTest::SetUp();
    // Loads the resource strings, so messages pass through the translation lookup tested at the
    // end.
    LanguageIniName = Prog.File("Language.INI");
    LoadResStr();
    // The folder path ends with its delimiter. Other tests chop it off to show how the file name
    // is then built.
    FirstCompanyDBPath = Qel.Path();
    GlbIsAltDatabaseEnabled = false;
    // Only critical errors are recorded; messages of any other kind are ignored.
    Dm.OnGeneralMsg = [this](TGeneralMsgTypes kind, const QString &text) {
      if (kind == tgmsgDoCriticalError)
        Critical.append(text);
    };
    // The zone master holds zone 5, which the calculator accepts, and zone 8, whose
    // daylight-saving region is "2". DispatchZoneNotAccepted uses zone 8, and zone 6, which the
    // table lacks.
    testsupport::WriteTimeZoneMaster(Qel.Path(), {{5, "-", 5, 0, "Y"}, {8, "-", 6, 0, "2"}});
  }
  void WriteSys(const QByteArray &content) { ASSERT_TRUE(WriteAll(Qel.File("qelsys.ini"), content)); }
  QString File() const { return Qel.File("qelsys.ini"); }

  // A file that passes every check and sets all eleven values.
  static constexpr const char *kGood =
      "[SCHEDULE]\nStartDayOfWeek=2\nTimeInclusiveHrsCalc=1\n[KivModule]\nEnabled=1\n"
      "[TimeZones]\nEnabled=1\nDispatchTimeZone=5\nDaylightSavingRegion=1\n[Branches]\nEnabled=1\n"
      "[KIV]\nSID=AC123\nToken=tok\nAuthTelNo=+15550001\n";

  testsupport::TempFolder Qel;
  TKivDb_Dm Dm;
  QStringList Critical;
};

TEST_F(QelSysVars, TheMessagingServiceAddressSitsBesideTheAccount) {
  WriteSys(kGood);
  // Without the key the default address is used. A given address is trimmed of surrounding spaces.
  ASSERT_TRUE(Dm.ReadInCompanyIniVars());
  EXPECT_EQ(Dm.SysVars.SMSServiceUrl, "https://api.twilio.com");
  WriteSys(QByteArray(kGood) + "SMSServiceUrl= http://127.0.0.1:8080/relay \n");
  ASSERT_TRUE(Dm.ReadInCompanyIniVars());
  EXPECT_EQ(Dm.SysVars.SMSServiceUrl, "http://127.0.0.1:8080/relay");
}

TEST_F(QelSysVars, ReadsTheElevenValues) {
  WriteSys(kGood);
  ASSERT_TRUE(Dm.ReadInCompanyIniVars());
  EXPECT_TRUE(Critical.isEmpty());
  EXPECT_EQ(Dm.SysVars.QELDataDir, Qel.Path());
  EXPECT_EQ(Dm.SysVars.Pvar_SchStartDow1, 2);
  EXPECT_TRUE(Dm.SysVars.Pvar_KIVEnabled1);
  EXPECT_TRUE(Dm.SysVars.Pvar_TimeZonesEnabled1);
  EXPECT_EQ(Dm.SysVars.Pvar_DispatchTimeZone1, 5);
  EXPECT_EQ(Dm.SysVars.Pvar_DaylightSavingRegion1, 1);
  EXPECT_TRUE(Dm.SysVars.Pvar_BranchesEnabled1);
  EXPECT_TRUE(Dm.SysVars.PVar_TimeInclusiveHrsCalc1);
  EXPECT_EQ(Dm.SysVars.Pvar_SID, "AC123");
  EXPECT_EQ(Dm.SysVars.Pvar_Token, "tok");
  EXPECT_EQ(Dm.SysVars.Pvar_AuthTelNo, "+15550001");
  // Reading also builds a time-zone calculator from the values just read. It hands the schedule
  // routines their start day and hours flag.
  ASSERT_TRUE(Dm.TimeZoneCalc1);
  EXPECT_TRUE(Dm.TimeZoneCalc1->TimeZonesEnabled());
  EXPECT_EQ(Dm.TimeZoneCalc1->DbPath(), Qel.Path());
  EXPECT_EQ(Dm.TimeZoneCalc1->DispatchTimeZone(), 5);
  EXPECT_EQ(Dm.TimeZoneCalc1->SysDaylightSavingRegion(), 1);
  EXPECT_EQ(SchRtnsSchStartDow(), 2);
  EXPECT_TRUE(SchRtnsTimeInclusiveHrsCalc());
}

TEST_F(QelSysVars, CalculatorIsReplacedAtEveryReading) {
  WriteSys(kGood);
  ASSERT_TRUE(Dm.ReadInCompanyIniVars());
  // The second file has no [TimeZones] section. The new calculator therefore reports zones
  // disabled, proving the first one was replaced.
  WriteSys("[SCHEDULE]\nStartDayOfWeek=1\n[KivModule]\nEnabled=1\n");
  ASSERT_TRUE(Dm.ReadInCompanyIniVars());
  ASSERT_TRUE(Dm.TimeZoneCalc1);
  EXPECT_FALSE(Dm.TimeZoneCalc1->TimeZonesEnabled());
  EXPECT_EQ(SchRtnsSchStartDow(), 1);
}

TEST_F(QelSysVars, MissingDirectory) {
  // A missing folder is reported on its own, before any file name is tried.
  FirstCompanyDBPath = Qel.File("gone/");
  EXPECT_FALSE(Dm.ReadInCompanyIniVars());
  ASSERT_EQ(Critical.size(), 1);
  EXPECT_EQ(Critical[0], "QEL Database Data Directory: \"" + Qel.File("gone/") + "\" does not exist.");
}

TEST_F(QelSysVars, MissingFile) {
  EXPECT_FALSE(Dm.ReadInCompanyIniVars());
  ASSERT_EQ(Critical.size(), 1);
  EXPECT_EQ(Critical[0], "QEL System Variables file: \"" + File() + "\" does not exist.");
}

TEST_F(QelSysVars, DirectoryWithoutTrailingDelimiterNamesTheWrongFile) {
  WriteSys(kGood);
  QString dir = Qel.Path();
  dir.chop(1);
  FirstCompanyDBPath = dir;
  // The folder and file name are joined as they stand. Without the trailing delimiter, "dir" +
  // "qelsys.ini" names a file beside the folder, not inside it.
  EXPECT_FALSE(Dm.ReadInCompanyIniVars());
  ASSERT_EQ(Critical.size(), 1);
  EXPECT_EQ(Critical[0], "QEL System Variables file: \"" + dir + "qelsys.ini\" does not exist.");
}

TEST_F(QelSysVars, QelFolderSettingWithoutItsSlashFindsTheFile) {
  WriteSys(kGood);
  QString dir = Qel.Path();
  dir.chop(1);
  WriteVora(("[Database Setup]\nFirstCompanyDBPath=" + dir + "\n").toUtf8());
  // Going through VORA.INI and ReadIniToGlb, the folder gets its delimiter, and QELDataDir ends
  // with it.
  ReadIniToGlb();
  EXPECT_TRUE(Dm.ReadInCompanyIniVars());
  EXPECT_TRUE(Critical.isEmpty()) << Critical.join("|").toStdString();
  EXPECT_EQ(Dm.SysVars.QELDataDir, Qel.Path());
}

TEST_F(QelSysVars, FileNameIsFoundInAnyLetterCase) {
  // An upper-case file name on disk is still found.
  ASSERT_TRUE(WriteAll(Qel.File("QELSYS.INI"), kGood));
  EXPECT_TRUE(Dm.ReadInCompanyIniVars());
  EXPECT_EQ(Dm.SysVars.Pvar_SID, "AC123");
}

TEST_F(QelSysVars, ChecksInOrderReportOnlyTheFirstFailure) {
  struct TCase {
    QByteArray Content;
    bool AltDatabase;
    QString Expected;  // empty: accepted
  };
  const QString in = "in QEL System Variables file : ";
  // The checks run in order: KIV enabled, start day non-zero, then dispatch zone non-zero when
  // zones are enabled. Only "1" enables the module, since "True" is rejected. An empty file fails
  // the first check. The alternate-database case fails with its own message, which carries no file
  // name.
  const TCase cases[] = {
      {"[SCHEDULE]\nStartDayOfWeek=0\n[KivModule]\nEnabled=0\n", false, "KIV Not enabled" + in},
      {"[SCHEDULE]\nStartDayOfWeek=0\n[KivModule]\nEnabled=True\n", false, "KIV Not enabled" + in},
      {"[SCHEDULE]\nStartDayOfWeek=0\n[KivModule]\nEnabled=1\n", false, "Schedule Start Day is Zero" + in},
      {"[SCHEDULE]\nStartDayOfWeek=1\n[KivModule]\nEnabled=1\n[TimeZones]\nEnabled=1\nDispatchTimeZone=0\n",
       false, "Time Zones Enabled and Dispatch Time Zone is Zero" + in},
      {"[SCHEDULE]\nStartDayOfWeek=1\n[KivModule]\nEnabled=1\n[TimeZones]\nEnabled=0\nDispatchTimeZone=0\n",
       false, ""},
      {"[SCHEDULE]\nStartDayOfWeek=1\n[KivModule]\nEnabled=1\n", true, "Alternate Company not supported .. for now"},
      {"", false, "KIV Not enabled" + in},
  };
  for (const TCase &c : cases) {
    Critical.clear();
    WriteSys(c.Content);
    GlbIsAltDatabaseEnabled = c.AltDatabase;
    const bool ok = Dm.ReadInCompanyIniVars();
    // Expected texts ending in ": " are completed with the file path, as the module appends it.
    // Others are compared as written.
    const QString expected = c.Expected.endsWith(": ") ? c.Expected + File() : c.Expected;
    if (expected.isEmpty()) {
      EXPECT_TRUE(ok) << c.Content.constData();
      EXPECT_TRUE(Critical.isEmpty());
    } else {
      EXPECT_FALSE(ok) << c.Content.constData();
      ASSERT_EQ(Critical.size(), 1) << c.Content.constData();
      EXPECT_EQ(Critical[0], expected);
    }
  }
}

TEST_F(QelSysVars, DaylightSavingRegionText) {
  // The text is trimmed and read as a whole integer. Anything that is not entirely a number, such
  // as "1x", gives 0, while "-2" is kept.
  const std::pair<const char *, int> cases[] = {{"", 0}, {"abc", 0}, {"1x", 0}, {" 3 ", 3}, {"-2", -2}};
  for (const auto &[text, expected] : cases) {
    WriteSys(QByteArray("[SCHEDULE]\nStartDayOfWeek=1\n[KivModule]\nEnabled=1\n[TimeZones]\nDaylightSavingRegion=") +
             text + "\n");
    ASSERT_TRUE(Dm.ReadInCompanyIniVars());
    EXPECT_EQ(Dm.SysVars.Pvar_DaylightSavingRegion1, expected) << text;
  }
}

// A dispatch zone the calculator does not accept stops the loop by a critical error, but
// processing counts as started.
TEST_F(QelSysVars, DispatchZoneNotAccepted) {
  const QByteArray head = "[SCHEDULE]\nStartDayOfWeek=1\n[KivModule]\nEnabled=1\n[TimeZones]\n";
  // Zone 6 is missing from the zone master, and zone 8 carries an invalid region. Each is
  // reported, yet the reading still returns true and sets the start day. With zones disabled the
  // zone is not checked.
  const std::pair<QByteArray, QString> cases[] = {
      {"Enabled=1\nDispatchTimeZone=6\n", "DispatchTimeZone variable in QelSys.inifile : 6 is not a valid TimeZone Id"},
      {"Enabled=1\nDispatchTimeZone=8\n",
       "DispatchTimeZone variable in QelSys.ini file : 8 points to an a timezone record containing  an invalid "
       "Daylight Saving Region :2"},
      {"Enabled=0\nDispatchTimeZone=6\n", ""},
  };
  for (const auto &[zones, expected] : cases) {
    Critical.clear();
    WriteSys(head + zones);
    EXPECT_TRUE(Dm.ReadInCompanyIniVars()) << zones.constData();
    EXPECT_EQ(Critical, expected.isEmpty() ? QStringList() : QStringList{expected}) << zones.constData();
    EXPECT_EQ(SchRtnsSchStartDow(), 1);
  }
}

TEST_F(QelSysVars, MissingZoneTableIsACriticalError) {
  ASSERT_TRUE(QFile::remove(Qel.File("TznMast.dat")));
  WriteSys(kGood);
  // A missing zone table raises a critical error naming the file, but the reading still succeeds.
  EXPECT_TRUE(Dm.ReadInCompanyIniVars());
  ASSERT_EQ(Critical.size(), 1);
  EXPECT_TRUE(Critical[0].contains(Qel.File("TznMast.dat"))) << Critical[0].toStdString();
}

TEST_F(QelSysVars, MessagesAreTranslated) {
  // The translation file maps "source~|~translation", one pair per line. Both fragments are
  // translated separately and joined with " : " before the file path.
  ASSERT_TRUE(WriteAll(Prog.File("xx.lng"), "KIV Not enabled~|~KIV aus \nin QEL System Variables file~|~in Datei\n"));
  SetRecStrFile(Prog.File("xx.lng"));
  WriteSys("[KivModule]\nEnabled=0\n");
  EXPECT_FALSE(Dm.ReadInCompanyIniVars());
  ASSERT_EQ(Critical.size(), 1);
  EXPECT_EQ(Critical[0], "KIV aus in Datei : " + File());
  // Clears the translation file so later tests see untranslated text.
  SetRecStrFile(QString());
}

}  // namespace
