// The no-call-in scan across the midnight that starts a schedule week: the last shifts of the
// previous week's file end, or become due, in the new week and are still messaged once; later in
// the week the previous week's file is left alone.
#include "common/DataModuleFixture.h"
#include "db/TableCatalog.h"

#include "util/Zothrtns.h"

#include <QDir>

using namespace dmtest;

namespace {

// Weeks start on Sunday: the previous week is 3 to 9 March 2024, the new one starts on 10 March.
const TDateTime kPrevWeek = EncodeDate(2024, 3, 3);
const TDateTime kSat = EncodeDate(2024, 3, 9);
const TDateTime kSun = EncodeDate(2024, 3, 10);

TDateTime At(TDateTime day, int hour, int minute) { return day + EncodeTime(hour, minute, 0, 0); }

class NoCallInWeekBoundaryTest : public TNotifyTest {
protected:
  void SetUp() override {
    TNotifyTest::SetUp();
    PrevFile = Week(kPrevWeek);
    NewFile = Week(kSun);
    AddRow("SiteMaster", {{"SitId", 20}, {"Name", "Harbour"}});
    GlbSendNotCalledinEmp = GlbSendNotCalledOutEmp = true;
    GlbSendNotInsGraceTime = GlbSendNotOutsGraceTime = 15;
    GlbSendNotInsUpToTime = GlbSendNotOutsUpToTime = 120;
    GlbTestMode = false;
  }

  static QString FolderOf(const QString &file) { return QFileInfo(file).path() + "/"; }

  void ScanAt(TDateTime now) {
    Clock = now;
    Scan().CheckSchForNoCallIn();
  }

  QString PrevFile, NewFile;
};

}  // namespace

TEST_F(NoCallInWeekBoundaryTest, NightShiftsOfTheLastEveningAreMessagedInTheNewWeek) {
  AddGuardShift(PrevFile, 1, At(kSat, 22, 0), At(kSun, 6, 0), {{"CheckInStatus", "C"}});  // checked in, never out
  AddGuardShift(PrevFile, 2, At(kSat, 23, 50), At(kSun, 7, 50));     // check-in due at 00:05 Sunday
  AddGuardShift(NewFile, 3, At(kSun, 0, 0), At(kSun, 8, 0));          // the new week's own

  ScanAt(At(kSat, 23, 0));  // still the previous week: nothing due
  EXPECT_TRUE(Messaged().empty());

  ScanAt(At(kSun, 0, 20));
  EXPECT_EQ(Messaged(), (std::vector<qint32>{2, 3}));  // the previous week's first

  ScanAt(At(kSun, 6, 20));
  EXPECT_EQ(Messaged(), (std::vector<qint32>{2, 3, 1}));  // the missed check-out of the night shift
  ScanAt(At(kSun, 6, 21));
  EXPECT_EQ(Messaged().size(), 3u);  // each once

  // Both weeks keep their own last-checked values.
  EXPECT_EQ(GetIniStr(FolderOf(PrevFile) + "VoraSetup.ini", "Vora", "LastCheckedNotCheckedoutDateTime"),
            "2024-03-10 06:00:00.000");
  EXPECT_EQ(GetIniStr(FolderOf(NewFile) + "VoraSetup.ini", "Vora", "LastCheckedNotCheckedinDateTime"),
            "2024-03-10 00:00:00.000");
}

// Past the first days of the week no shift of the previous week can still be messaged: its file is
// not opened (its stored values are not even written back).
TEST_F(NoCallInWeekBoundaryTest, LaterInTheWeekThePreviousWeekIsNotOpened) {
  AddGuardShift(PrevFile, 1, At(kSat, 22, 0), At(kSun, 6, 0), {{"CheckInStatus", "C"}});
  ScanAt(At(kSun + 2, 2, 1));  // Tuesday 02:01: two days and the 120 minutes up-to time are over
  EXPECT_TRUE(Messaged().empty());
  EXPECT_FALSE(QFile::exists(FolderOf(PrevFile) + "VoraSetup.ini"));
  EXPECT_TRUE(QFile::exists(FolderOf(NewFile) + "VoraSetup.ini"));

  // Without a previous week's file at all, the first days scan the new week quietly.
  QFile::remove(PrevFile);
  ScanAt(At(kSun, 9, 0));
  EXPECT_TRUE(Texts(tgmsgLogFailMsg).isEmpty()) << Texts(tgmsgLogFailMsg).join("\n").toStdString();
}
