// The data module's databases and table objects: connecting, opening with the exact texts, the
// weekly schedule files, closing idle tables, the look-ups and the stamps.
#include "db/KivDb_.h"
#include "db/TableCatalog.h"

#include "common/TestSupport.h"
#include "config/KivGlb.h"

#include "platform/FileSystemKind.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QDir>

using testsupport::TempFolder;

namespace {

// A data module with a local and a QEL folder holding every table of the catalog, a fixed clock
// and a recorder on the report channel.
class KivDbTest : public ::testing::Test {
protected:
  // Every catalog table except ScheduleCurrent gets an empty file here: in Local when its database
  // is KIV, in Qel otherwise. Schedule files live one per week in dated folders, so MakeWeek
  // creates them when a test needs one.
  void SetUp() override {
    for (const TtbTableDef &def : TableCatalog()) {
      if (def.TableName == "ScheduleCurrent")
        continue;
      TbCreateTableFile(def, (def.DatabaseName == "KIV" ? Local : Qel).File(def.FileName));
    }
    // The folders are set before any open, because OpenDatabases and the Open* methods build their
    // paths from GlbLocalDataDir and QELDataDir.
    GlbLocalDataDir = Local.Path();
    Dm.SysVars.QELDataDir = Qel.Path();
    // A value of 1 makes Sunday the first day of a schedule week. The next test bears this out:
    // the week of Wednesday 2024-01-10 starts on Sunday 2024-01-07.
    Dm.SysVars.Pvar_SchStartDow1 = 1;
    // The closure reads the Clock member on every call, so a test moves time just by assigning to
    // Clock.
    SetClock([this] { return Clock; });
    // Every report is kept in arrival order, so tests can compare exact kinds and texts, and their
    // sequence.
    Dm.OnGeneralMsg = [this](TGeneralMsgTypes kind, const QString &text) { Reports.emplace_back(kind, text); };
  }
  // The clock closure captures this fixture, so it is cleared before the fixture is destroyed.
  void TearDown() override { SetClock({}); }

  // Creates the weekly schedule file of the week starting on day and returns its path.
  QString MakeWeek(TDateTime day) {
    // The path comes from the data module itself, so the file lands where OpenSchCurr looks for
    // it. For example, 2024-01-07 gives Qel + "20240107.SCH/SchCurr.Dat".
    const QString path = Dm.TDateTimeToSchFullFileName(day);
    // The week's .SCH folder does not exist yet, and the table file cannot be created inside a
    // missing folder.
    QDir().mkpath(QFileInfo(path).path());
    TbCreateTableFile(*FindTableDef("ScheduleCurrent"), path);
    return path;
  }

  using Report = std::pair<TGeneralMsgTypes, QString>;
  TempFolder Local, Qel;
  // Wednesday 2024-01-10 at 09:30. Every stamp and last-use time in these tests is this value or a
  // step from it.
  TDateTime Clock = EncodeDate(2024, 1, 10) + EncodeTime(9, 30, 0, 0);
  std::vector<Report> Reports;
  // Members are destroyed in reverse order, so Dm goes first, before the Reports its handler
  // writes to and the folders its tables use.
  TKivDb_Dm Dm;
};

// With Sunday as day 1, Wednesday is day 4. A moment at wed + 0.7 (16:48) still belongs to the
// week of Sunday 7 January. With Monday as day 1, that Sunday is day 7, Monday the 8th is day 1,
// and the Sunday falls in the week that began on Monday 1 January.
TEST_F(KivDbTest, DayOfScheduleWeekAndWeeklyFileNames) {
  const TDateTime wed = EncodeDate(2024, 1, 10);
  EXPECT_EQ(Dm.TDateTimeToDOS(wed), 4);
  EXPECT_EQ(Dm.TDateTimeToSchWeekStart(wed + 0.7), EncodeDate(2024, 1, 7));
  EXPECT_EQ(Dm.TDateTimeToSchDir(EncodeDate(2024, 1, 7)), "20240107.SCH");
  EXPECT_EQ(Dm.TDateTimeToSchFullFileName(EncodeDate(2024, 1, 7)), Qel.Path() + "20240107.SCH/SchCurr.Dat");
  Dm.SysVars.Pvar_SchStartDow1 = 2;  // Monday
  EXPECT_EQ(Dm.TDateTimeToDOS(EncodeDate(2024, 1, 7)), 7);  // a Sunday
  EXPECT_EQ(Dm.TDateTimeToDOS(EncodeDate(2024, 1, 8)), 1);
  EXPECT_EQ(Dm.TDateTimeToSchWeekStart(EncodeDate(2024, 1, 7)), EncodeDate(2024, 1, 1));
  // Weekday numbers count from Sunday as 1. With Monday starting the week, Sunday becomes day 7
  // and each later weekday moves down one: 2 becomes 1, and 7 becomes 6.
  const std::vector<std::pair<int, int>> dowToDos = {{1, 7}, {2, 1}, {3, 2}, {7, 6}};
  for (auto [dow, dos] : dowToDos)
    EXPECT_EQ(Dm.DOWtoDOS(dow), dos) << dow;
}

// The week of a moment, near the midnights that begin and end a week: the date and the weekday
// are read alike (to the nearest millisecond), so no moment lands in a week that does not hold it.
TEST_F(KivDbTest, WeekStartOfMomentsAroundTheWeeksMidnights) {
  // TDateTime counts in days, so a whole date is its midnight and one millisecond is 1/86400000 of
  // a day.
  const TDateTime sat = EncodeDate(2024, 1, 13), sun = EncodeDate(2024, 1, 14);  // Sunday starts a week
  const TDateTime ms = 1.0 / 86400000;
  struct Case {
    const char *name;
    TDateTime value;
    TDateTime weekStart;
  };
  // Moments are rounded to the nearest millisecond before the week is chosen. sun - 0.4 ms rounds
  // up to Sunday 00:00, in the new week. sun - 0.6 ms rounds to Saturday 23:59:59.999, in the week
  // starting sun - 7. sun + 1 - 1e-10 rounds to Monday 00:00, which is still in the week starting
  // sun.
  const std::vector<Case> cases = {
      {"Sunday 00:00", sun, sun},
      {"Saturday 23:59:59.999", sun - ms, sun - 7},
      {"a hair before Sunday 00:00 (midnight at millisecond resolution)", sun - 1e-12, sun},
      {"less than half a millisecond before", sun - 0.4 * ms, sun},
      {"more than half a millisecond before", sun - 0.6 * ms, sun - 7},
      {"Saturday noon", sat + 0.5, sun - 7},
      {"Sunday 23:59:59.9999 (next Monday's midnight)", sun + 1 - 1e-10, sun},
      {"a hair before the next week's Sunday", sun + 7 - 1e-12, sun + 7},
  };
  // SCOPED_TRACE puts the case's name on any failure inside the loop.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Dm.TDateTimeToSchWeekStart(c.value), c.weekStart);
  }
  // With Monday as day 1, a hair before Monday midnight rounds to Monday and starts the week sun +
  // 1. One whole millisecond earlier is still Sunday, which belongs to the week that began Monday
  // sun - 6.
  Dm.SysVars.Pvar_SchStartDow1 = 2;  // Monday starts a week
  EXPECT_EQ(Dm.TDateTimeToSchWeekStart(sun + 1 - 1e-12), sun + 1);
  EXPECT_EQ(Dm.TDateTimeToSchWeekStart(sun + 1 - ms), sun - 6);
}

// When both connect, the last report is the notice of the KIV connect.
TEST_F(KivDbTest, OpenDatabasesConnectsBothOrSaysWhichFailed) {
  EXPECT_TRUE(Dm.OpenDatabases());
  EXPECT_TRUE(Dm.QEL.Connected());
  EXPECT_TRUE(Dm.KIV.Connected());
  EXPECT_EQ(Reports.back(), Report(tgmsgDisplayCurrentActivity, "Connecting to KIV Local Database"));

  Reports.clear();
  // With the QEL folder missing there are exactly three reports: the second is the exception log
  // and the third the critical error, and KIV is left unconnected. The critical texts are exact,
  // with no space after the colon.
  Dm.SysVars.QELDataDir = Qel.Path() + "missing/";
  EXPECT_FALSE(Dm.OpenDatabases());
  ASSERT_EQ(Reports.size(), 3u);
  EXPECT_EQ(Reports[1].first, tgmsgLogFailMsg);
  EXPECT_TRUE(Reports[1].second.startsWith("Exception Error in OpenDatabases (QEL Connect) : "));
  EXPECT_EQ(Reports[2], Report(tgmsgDoCriticalError, "Unable to open QEL database at location :" + Dm.SysVars.QELDataDir));
  EXPECT_FALSE(Dm.KIV.Connected());

  Reports.clear();
  Dm.SysVars.QELDataDir = Qel.Path();
  // With QEL back and the KIV folder missing, the KIV exception log is second to last and the
  // critical error naming GlbLocalDataDir is last.
  GlbLocalDataDir = Local.Path() + "missing/";
  EXPECT_FALSE(Dm.OpenDatabases());
  EXPECT_TRUE(Reports[Reports.size() - 2].second.startsWith("Exception Error in OpenDatabases (KIV Connect): "));
  EXPECT_EQ(Reports.back(), Report(tgmsgDoCriticalError, "Unable to open KIV database at location :" + GlbLocalDataDir));
}

// A QEL folder on a network file system is named at every start: machines share QEL's data
// through the server, not through a folder.
TEST_F(KivDbTest, AQelFolderOnANetworkFileSystemIsWarnedAbout) {
  for (const bool network : {false, true}) {
    // The unary + turns each captureless lambda into a plain function pointer, so both arms of the
    // conditional have one type.
    SetNetworkFileSystemTest(network ? +[](const QString &) { return true; } : +[](const QString &) { return false; });
    Reports.clear();
    // Opening still succeeds on a network folder. The warning is logged only when the hook answers
    // true.
    EXPECT_TRUE(Dm.OpenDatabases());
    const auto warning = std::find_if(Reports.begin(), Reports.end(), [](const Report &r) {
      return r.first == tgmsgLogFailMsg && r.second.startsWith("Warning: the QEL data folder ");
    });
    EXPECT_EQ(warning != Reports.end(), network);
  }
  // Removes the hook so no later test inherits its answer.
  SetNetworkFileSystemTest(nullptr);
}

// The first open stamps the table's last use with the clock. A second open a day later changes
// nothing. CloseAllOpenDBTable closes the table and zeroes its stamp.
TEST_F(KivDbTest, FixedTablesOpenOnceAndStampTheirLastUse) {
  ASSERT_TRUE(Dm.OpenDatabases());
  ASSERT_TRUE(Dm.OpenKivMstL());
  EXPECT_EQ(Dm.LastUsedOf(Dm.KivMstL), Clock);
  // TDateTime counts days, so this moves the clock one whole day on.
  Clock += 1.0;
  EXPECT_TRUE(Dm.OpenKivMstL());  // already open: nothing changes
  EXPECT_EQ(Dm.LastUsedOf(Dm.KivMstL), Clock - 1.0);
  EXPECT_TRUE(Dm.OpenKivMast());
  EXPECT_TRUE(Dm.OpenEmpMast());
  EXPECT_TRUE(Dm.OpenKivEmpL());
  EXPECT_TRUE(Dm.EmpMast.ReadOnly);
  // KivMstL is left on index 7, reported by its full catalog name.
  EXPECT_EQ(Dm.KivMstL.IndexName(), " 7 - ActivityState+ActivityDate+ActivityTime");
  Dm.CloseAllOpenDBTable();
  EXPECT_FALSE(Dm.KivMstL.Active());
  EXPECT_EQ(Dm.LastUsedOf(Dm.KivMstL), 0);
}

// Each fixed table, missing and unreadable: the exact texts, false, and the table left closed.
TEST_F(KivDbTest, FixedTableFailuresGiveTheirTexts) {
  ASSERT_TRUE(Dm.OpenDatabases());
  // missing is the critical text for an absent file, and broken the one for an unreadable file.
  // opName is the method name in the exception log. missingLog is a log line sent before the
  // critical error; only KivMast has one.
  struct Case {
    std::function<bool()> open;
    TtbTable *table;
    QString path, missing, broken, opName, missingLog;
  };
  const QString q = Qel.Path(), l = Local.Path();
  const std::vector<Case> cases = {
      {[&] { return Dm.OpenKivMast(); }, &Dm.KivMast, q + "KivMast.dat",
       "File does not exists: Unable to open Kiv Master file at location :" + q + "KivMast.dat",
       "Unable to open Kiv Master file at location :\r\n" + q + "KivMast.dat", "OpenKivMast",
       "KIV Mast File not found: \r\n" + q + "KivMast.dat"},
      {[&] { return Dm.OpenEmpMast(); }, &Dm.EmpMast, q + "EmpMast.dat",
       "Unable to open Employee Master file at location\r\n :" + q + "EmpMast.dat",
       "Unable to open Employee Master file at location\r\n :" + q + "EmpMast.dat", "OpenEmpMast", ""},
      {[&] { return Dm.OpenKivMstL(); }, &Dm.KivMstL, l + "KivMstL.dat",
       "Unable to open Local Kiv Master file at location :\r\n" + l + "KivMstL.dat",
       "Unable to open Local Kiv Master file at location :\r\n" + l + "KivMstL.dat", "OpenKivMstL", ""},
      {[&] { return Dm.OpenKivEmpL(); }, &Dm.KivEmpL, l + "KivEmpL.dat",
       "Unable to open Local Kiv Employee file at location :\r\n" + l + "KivEmpL.dat",
       "Unable to open Local Kiv Employee file at location :\r\n" + l + "KivEmpL.dat", "OpenKIVEmpL", ""},
  };
  for (const Case &c : cases) {
    // With the file removed, the first open in each case meets a missing file.
    QFile::remove(c.path);
    Reports.clear();
    EXPECT_FALSE(c.open());
    std::vector<Report> want;
    if (!c.missingLog.isEmpty())
      want.emplace_back(tgmsgLogFailMsg, c.missingLog);
    want.emplace_back(tgmsgDoCriticalError, c.missing);
    EXPECT_EQ(Reports, want) << c.opName.toStdString();

    // The 2048 bytes exist but are not a table, so the open fails inside the engine. It gives an
    // exception log naming the path, then the critical error.
    testsupport::WriteAll(c.path, QByteArray(2048, 'z'));  // not a database
    Reports.clear();
    EXPECT_FALSE(c.open());
    ASSERT_EQ(Reports.size(), 2u);
    EXPECT_TRUE(Reports[0].second.startsWith("Exception Error in " + c.opName + " : ")) << Reports[0].second.toStdString();
    EXPECT_TRUE(Reports[0].second.contains(c.path));
    EXPECT_EQ(Reports[1], Report(tgmsgDoCriticalError, c.broken));
    EXPECT_FALSE(c.table->Active());
  }
  // A failed open leaves its stamp at zero, so the four stamps add up to 0.
  EXPECT_EQ(Dm.LastUsedOf(Dm.KivMast) + Dm.LastUsedOf(Dm.EmpMast) + Dm.LastUsedOf(Dm.KivMstL) + Dm.LastUsedOf(Dm.KivEmpL), 0);
}

TEST_F(KivDbTest, OpenSchCurrKeepsTheSameFileInAnyCaseAndLogsAMissingOne) {
  ASSERT_TRUE(Dm.OpenDatabases());
  const QString week = MakeWeek(EncodeDate(2024, 1, 7));
  // OpenSchCurr takes the table, the file path and that table's last-use stamp, which it sets on a
  // successful open.
  ASSERT_TRUE(Dm.OpenSchCurr(Dm.SchCurr, week, Dm.LastUsedOf(Dm.SchCurr)));
  const TDateTime opened = Dm.LastUsedOf(Dm.SchCurr);
  EXPECT_EQ(opened, Clock);
  Clock += 0.5;
  // The same file written in other letter case and with blanks: no reopening.
  const QString other = "  " + week.left(week.size() - 11) + "schcurr.dat ";
  EXPECT_TRUE(Dm.OpenSchCurr(Dm.SchCurr, other, Dm.LastUsedOf(Dm.SchCurr)));
  EXPECT_EQ(Dm.LastUsedOf(Dm.SchCurr), opened);
  EXPECT_EQ(Dm.SchCurr.TableName(), week);

  // The week of 14 January has no file. A single log line names the path, and the table takes the
  // new name but stays closed with its stamp zeroed.
  const QString missing = Dm.TDateTimeToSchFullFileName(EncodeDate(2024, 1, 14));
  Reports.clear();
  EXPECT_FALSE(Dm.OpenSchCurr(Dm.SchCurr, missing, Dm.LastUsedOf(Dm.SchCurr)));
  ASSERT_EQ(Reports.size(), 1u);
  EXPECT_EQ(Reports[0].first, tgmsgLogFailMsg);
  EXPECT_TRUE(Reports[0].second.startsWith("Schedule File not found: \r\n" + missing + "\r\n"));
  EXPECT_EQ(Dm.SchCurr.TableName(), missing);
  EXPECT_FALSE(Dm.SchCurr.Active());
  EXPECT_EQ(Dm.LastUsedOf(Dm.SchCurr), 0);

  // The text overwrites the week's file, so opening it into SchCurr1 raises inside the engine.
  // That is reported by one "Exception Error in OpenSchCurr" line and nothing more.
  testsupport::WriteAll(week, "not a schedule");
  Reports.clear();
  EXPECT_FALSE(Dm.OpenSchCurr(Dm.SchCurr1, week, Dm.LastUsedOf(Dm.SchCurr1)));
  ASSERT_EQ(Reports.size(), 1u);
  EXPECT_TRUE(Reports[0].second.startsWith("Exception Error in OpenSchCurr : "));
}

TEST_F(KivDbTest, CloseActivityRunsEvery1500MinutesAndClosesIdleScheduleTables) {
  ASSERT_TRUE(Dm.OpenDatabases());
  Dm.InzVars();
  const QString week = MakeWeek(EncodeDate(2024, 1, 7));
  // Both tables open the same week's file, both stamped with the start time.
  ASSERT_TRUE(Dm.OpenSchCurr(Dm.SchCurr, week, Dm.LastUsedOf(Dm.SchCurr)));
  ASSERT_TRUE(Dm.OpenSchCurr(Dm.SchCurr1, week, Dm.LastUsedOf(Dm.SchCurr1)));
  const TDateTime start = Clock;
  Reports.clear();
  // This is one minute short of the 1500-minute limit, so neither a close nor a report happens.
  Clock = IncMinute(start, 1499);
  Dm.CloseUnusedNonLocalTablesActivity();
  EXPECT_TRUE(Reports.empty());
  EXPECT_TRUE(Dm.SchCurr.Active());
  Clock = IncMinute(start, 1500);
  Dm.CloseUnusedNonLocalTablesActivity();
  EXPECT_FALSE(Dm.SchCurr.Active());
  // SchCurr1 shares SchCurr's file: never closed by the activity.
  EXPECT_TRUE(Dm.SchCurr1.Active());
  // One run sends the activity text, one status line naming the closed file, then an empty
  // activity text.
  const std::vector<Report> want = {{tgmsgDisplayCurrentActivity, "Closing Unused Databases"},
                                    {tgmsgDisplayStatusAndLog, "Current Schedule: " + week + " Closed"},
                                    {tgmsgDisplayCurrentActivity, ""}};
  EXPECT_EQ(Reports, want);
  // It counts again from this run: 1499 minutes later it closes nothing.
  ASSERT_TRUE(Dm.OpenSchCurr(Dm.SchCurr, week, Dm.LastUsedOf(Dm.SchCurr)));
  // 1499 minutes after the closing run: the reopened table is not yet idle long enough.
  Clock = IncMinute(Clock, 1499);
  Reports.clear();
  Dm.CloseUnusedNonLocalTablesActivity();
  EXPECT_TRUE(Reports.empty());
  EXPECT_TRUE(Dm.SchCurr.Active());
}

// CloseTableIfNotBeingUsed returns true only when it closes the table. At 1499 idle minutes it
// keeps both table and stamp. At exactly 1500 it closes and zeroes the stamp, so the limit is
// inclusive.
TEST_F(KivDbTest, CloseTableIfNotBeingUsedAtTheLimit) {
  ASSERT_TRUE(Dm.OpenDatabases());
  const QString week = MakeWeek(EncodeDate(2024, 1, 7));
  ASSERT_TRUE(Dm.OpenSchCurr(Dm.SchCurr1, week, Dm.LastUsedOf(Dm.SchCurr1)));
  const TDateTime opened = Dm.LastUsedOf(Dm.SchCurr1);
  Clock = IncMinute(opened, 1499);
  EXPECT_FALSE(Dm.CloseTableIfNotBeingUsed(Dm.SchCurr1, Dm.LastUsedOf(Dm.SchCurr1), 1500));
  EXPECT_EQ(Dm.LastUsedOf(Dm.SchCurr1), opened);
  Clock = IncMinute(opened, 1500);
  EXPECT_TRUE(Dm.CloseTableIfNotBeingUsed(Dm.SchCurr1, Dm.LastUsedOf(Dm.SchCurr1), 1500));
  EXPECT_EQ(Dm.LastUsedOf(Dm.SchCurr1), 0);
  // SchCurr1 is already closed. With a stamp of 123 and a limit of 0, the call reports no close
  // but still zeroes the stamp.
  TDateTime lastUsed = 123;
  EXPECT_FALSE(Dm.CloseTableIfNotBeingUsed(Dm.SchCurr1, lastUsed, 0));
  EXPECT_EQ(lastUsed, 0);
}

TEST_F(KivDbTest, SiteAndPostNamesOrUnknow) {
  ASSERT_TRUE(Dm.OpenDatabases());
  // The post table is written directly and closed again, so the look-ups do not depend on it being
  // left open.
  Dm.tblPstMast.Open();
  Dm.tblPstMast.Insert();
  Dm.tblPstMast.FieldByName("SitId").SetAsInteger(5);
  Dm.tblPstMast.FieldByName("PostNo").SetAsInteger(2);
  Dm.tblPstMast.FieldByName("Name").SetAsString("Front Gate");
  Dm.tblPstMast.Post();
  Dm.tblPstMast.Close();
  // The look-up matches on both site and post. A post or a site with no record gives the literal
  // text "Unknow".
  EXPECT_EQ(Dm.GetPostName(5, 2), "Front Gate");
  EXPECT_EQ(Dm.GetPostName(5, 3), "Unknow");
  EXPECT_EQ(Dm.GetSiteName(5), "Unknow");
}

TEST_F(KivDbTest, StampsCutTheHandleAndLeaveCallDateEmpty) {
  ASSERT_TRUE(Dm.OpenDatabases());
  // ChangedBy takes only the first seven characters of the handle: "HANDLER-0001" is stored as
  // "HANDLER".
  GlbIDHandle = "HANDLER-0001";
  struct Case {
    TtbTable *table;
    const char *dateField;
  };
  // The date stamp field is spelled differently in each table, exactly as the catalog names it.
  for (Case c : {Case{&Dm.tblCellPhnMsgLog, "ChangedDate"}, Case{&Dm.tblKivErrorMsglog, "ChangedDaTe"},
                 Case{&Dm.KivEmpL, "ChangedDt"}}) {
    c.table->Open();
    c.table->Insert();
    if (c.table == &Dm.tblKivErrorMsglog)
      c.table->FieldByName("EventSubCode").SetAsString(QString(150, 'r'));
    c.table->Post();
    EXPECT_EQ(c.table->FieldByName("ChangedBy").AsString(), "HANDLER");
    EXPECT_EQ(c.table->FieldByName(c.dateField).AsDateTime(), EncodeDate(2024, 1, 10));
    // The time is compared with a tolerance because it is stored as a fraction of a day.
    EXPECT_NEAR(c.table->FieldByName("ChangedTime").AsDateTime(), EncodeTime(9, 30, 0, 0), 1e-9);
  }
  EXPECT_EQ(Dm.tblKivErrorMsglog.FieldByName("EventSubCode").AsString().size(), 100);
  // The stamps fill only the change fields: the cell-phone log's call date and time stay null.
  EXPECT_TRUE(Dm.tblCellPhnMsgLog.FieldByName("CallDate").IsNull());
  EXPECT_TRUE(Dm.tblCellPhnMsgLog.FieldByName("CallTime").IsNull());
  // Clears the handle so no later test's stamps carry it.
  GlbIDHandle.clear();
}

// Only ETitanEngineError carries a number; any other exception gives 0. Of the two engine numbers,
// only 84 is allowable, and an exception from outside the database classes is never allowable.
TEST(KivDbErrors, OnlyEngineErrorsCarryTheirNumber) {
  EXPECT_EQ(TKivDb_Dm::GetTitanExceptionErrorNo(ETitanEngineError("locked", 84)), 84);
  EXPECT_TRUE(TKivDb_Dm::IsExceptionAllowableTitanError(ETitanEngineError("locked", 84)));
  EXPECT_FALSE(TKivDb_Dm::IsExceptionAllowableTitanError(ETitanEngineError("other", 3)));
  EXPECT_EQ(TKivDb_Dm::GetTitanExceptionErrorNo(EDatabaseError("x")), 0);
  EXPECT_FALSE(TKivDb_Dm::IsExceptionAllowableTitanError(std::runtime_error("x")));
}

}  // namespace
