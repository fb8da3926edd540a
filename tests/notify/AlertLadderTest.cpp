// Missed call-in alerts followed to resolution: the ladder over post, site, client and default
// recipients with the clock moved on, acknowledgement by reply (the replies that count and those
// that do not), the all clear, and a step repeated after it failed half way texting nobody twice.
#include "common/DataModuleFixture.h"
#include "common/RecordingSender.h"
#include "db/KivRecCodes.h"
#include "notify/AckReply.h"
#include "notify/AlertLadder.h"
#include "notify/AlertStore.h"
#include "status/StatusSnapshotBuilder.h"

#include <QDir>
#include <QTimeZone>
#include <QFileInfo>

#include <stdexcept>

using namespace dmtest;

namespace {

const TDateTime kMonday = EncodeDate(2024, 3, 4);  // TNotifyTest's week starts Sunday 3 March
const TDateTime kTuesday = EncodeDate(2024, 3, 5);

class AlertLadderTest : public TNotifyTest {
protected:
  void SetUp() override {
    TNotifyTest::SetUp();
    for (auto *flag : {&GlbSendNotCalledinAdmin, &GlbSendNotCalledinEmp, &GlbAckByReply, &GlbSendAllClear})
      Saved.Keep(*flag), *flag = true;
    for (auto *value : {&GlbSendNotInsGraceTime, &GlbSendNotInsUpToTime, &GlbEscalateAfterMinutes, &GlbReplyPollSeconds})
      Saved.Keep(*value);
    GlbSendNotInsGraceTime = 15;
    GlbSendNotInsUpToTime = 120;
    GlbEscalateAfterMinutes = 2;
    GlbReplyPollSeconds = 15;
    WeekFile = Week(EncodeDate(2024, 3, 3));
    AddRow("SiteMaster", {{"SitId", 20}, {"Name", "Harbour"}});
    AddRow("PostMaster", {{"PstId", 30}, {"SitId", 20}, {"PostNo", 1}, {"Name", "Gate"}});
  }
  void TearDown() override {
    Scan.reset();
    Ladder.reset();
    Notifier.reset();
    TNotifyTest::TearDown();
  }

  // The objects as the program makes them, with the settings as they are now.
  void Make() {
    Scan.reset();
    Ladder.reset();
    Notifier = std::make_unique<TKivNotifier>(Dm, TNotifierSettings::FromGlobals(), Sender);
    Notifier->OnSmsOutboxStep = [this](const char *step) {
      if (FailAt == step) {
        FailAt.clear();
        throw std::runtime_error("stopped at " + std::string(step));
      }
    };
    Ladder = std::make_unique<TAlertLadder>(Dm, *Notifier, Sender, TAlertSettings::FromGlobals());
    Scan = std::make_unique<TNoCallInScan>(Dm, *Notifier, TNoCallInSettings::FromGlobals());
    Scan->SetAlertLadder(Ladder.get());
  }
  void Pass(int hour, int minute) {
    Clock = kTuesday + EncodeTime(hour, minute, 0, 0);
    if (!Scan)
      Make();
    Scan->CheckSchForNoCallIn();
  }
  // The texts sent since the last call, as "number: text".
  QStringList Sent() {
    QStringList out;
    for (size_t i = Seen; i < Sender.Sent.size(); ++i)
      out << Sender.Sent[i].first + ": " + Sender.Sent[i].second;
    Seen = Sender.Sent.size();
    return out;
  }
  TAlert AlertOf(qint32 schId) {
    for (const TAlert &a : AlertsOfState(Dm.tblAlerts, AlertState::Open) + AlertsOfState(Dm.tblAlerts, AlertState::Acknowledged) +
                               AlertsOfState(Dm.tblAlerts, AlertState::Resolved) + AlertsOfState(Dm.tblAlerts, AlertState::UpToPassed))
      if (a.Subject.section('/', 1, 1).toInt() == schId)
        return a;
    return {};
  }
  static TSmsReply Reply(const QString &sid, const QString &from, const QString &body) {
    return {sid, from, body, QDateTime(QDate(2024, 3, 5), QTime(10, 16), QTimeZone::utc())};
  }
  // Shift n starts at 10:00 on post 30, site 20, client 10; its guard "G n" has mobile "555" + n.
  void AddShiftAtTen(qint32 schId) {
    AddGuardShift(WeekFile, schId, kTuesday + EncodeTime(10, 0, 0, 0), kTuesday + EncodeTime(18, 0, 0, 0));
  }
  // Shift n checked in, as the call-in processing leaves it.
  void CheckIn(qint32 schId) {
    TtbTable sch;
    OpenOn(sch, {}, WeekFile);
    sch.SetIndexName(ScheduleCurrentIx::BySchId);
    ASSERT_TRUE(sch.FindKey({schId}));
    sch.Edit();
    sch.FieldByName("CheckInStatus").SetAsString("C");
    sch.Post();
  }
  QString Level1(qint32 schId) {
    return "QEL G " + QString::number(schId) + "/Tel: 555" + QString::number(schId) +
           "/Not Checked In/Harbour/Gate/" + DateTimeToStr(kTuesday + EncodeTime(10, 0, 0, 0));
  }
  QString Guard1(qint32 schId) {
    return "QEL G " + QString::number(schId) + "/You have NOT Checked In/Harbour/Gate/" +
           DateTimeToStr(kTuesday + EncodeTime(10, 0, 0, 0));
  }

  QString WeekFile;
  TRecordingSender Sender;
  std::unique_ptr<TKivNotifier> Notifier;
  std::unique_ptr<TAlertLadder> Ladder;
  std::unique_ptr<TNoCallInScan> Scan;
  std::string FailAt;
  size_t Seen = 0;
};

TEST_F(AlertLadderTest, ClimbsFromPostToSiteClientAndDefaultsThenEndsAtTheUpToTime) {
  AddRecipient("P", 30, "5553001");
  AddRecipient("S", 20, "5552001");
  AddRecipient("C", 10, "5551001");
  AddRecipient("D", 0, "5550001");
  AddShiftAtTen(1);
  Pass(10, 15);
  const QString code = AlertOf(1).Code;
  ASSERT_TRUE(AckReply::IsCode(code));
  EXPECT_EQ(Sent(), QStringList({"5553001: " + Level1(1) + "/Reply OK " + code, "5551: " + Guard1(1) + "/Reply OK " + code}));
  Pass(10, 16);
  EXPECT_EQ(Sent(), QStringList());  // not due yet
  const struct {
    int Minute;
    QString Number;
    int Level;
  } levels[] = {{17, "5552001", 2}, {19, "5551001", 3}, {21, "5550001", 4}};
  for (const auto &l : levels) {
    Pass(10, l.Minute);
    const QString suffix = "/Level " + QString::number(l.Level) + "/Reply OK " + code;
    EXPECT_EQ(Sent(), QStringList({l.Number + ": " + Level1(1) + suffix, "5551: " + Guard1(1) + suffix})) << l.Level;
    EXPECT_EQ(AlertOf(1).Level, l.Level);
  }
  Pass(10, 23);
  EXPECT_EQ(Sent(), QStringList());  // nobody wider: open until the up-to time
  EXPECT_EQ(AlertOf(1).State, AlertState::Open);
  EXPECT_EQ(Ladder->NextDue(), kTuesday + EncodeTime(12, 0, 0, 0));
  Pass(12, 0);
  EXPECT_EQ(AlertOf(1).State, AlertState::UpToPassed);
  EXPECT_EQ(AlertOf(1).Life(), "Missed, level 4 at 10:21, unanswered");
}

TEST_F(AlertLadderTest, SiteWithDefaultsGoesToTheClientNextAndALevelStoppedHalfWayIsNotDoubled) {
  AddRecipient("S", 20, "5552001");
  AddRow("KivSendToTelNo", {{"Type", "Y"}, {"KivID", 20}, {"SendToTelNo", "11"}, {"Status", "Active"}});
  AddRecipient("D", 0, "5550001");
  AddRecipient("C", 10, "5551001");
  AddShiftAtTen(1);
  Pass(10, 15);
  EXPECT_EQ(Sent().size(), 3);  // site, defaults, guard
  EXPECT_EQ(AlertOf(1).Kinds, "SD");
  FailAt = "queued";  // level 2 stored, then the step stops before it is recorded
  Pass(10, 17);
  EXPECT_EQ(AlertOf(1).Level, 1);
  Pass(10, 17);
  const QStringList level2 = Sent();
  ASSERT_EQ(level2.size(), 2) << level2.join("\n").toStdString();
  EXPECT_TRUE(level2[0].startsWith("5551001: ")) << level2[0].toStdString();
  EXPECT_EQ(AlertOf(1).Level, 2);
}

TEST_F(AlertLadderTest, AnOkWithTheCodeStopsTheLadderAndTellsTheOthersWhoTookIt) {
  AddRecipient("P", 30, "5553001");
  AddRecipient("S", 20, "5552001");
  AddShiftAtTen(1);
  Pass(10, 15);
  const QString code = AlertOf(1).Code;
  Sent();
  Sender.Replies = {Reply("SM1", "+15553001", "  ok \t" + code.toLower() + " ")};
  Pass(10, 16);
  EXPECT_EQ(Sent(), QStringList({"5551: QEL G 1/You have NOT Checked In/Harbour/Gate/Taken by F5553001 L5553001"}));
  const TAlert alert = AlertOf(1);
  EXPECT_EQ(alert.State, AlertState::Acknowledged);
  EXPECT_EQ(alert.Life(), "Missed, level 1 at 10:15, taken by F5553001 L5553001 10:16");
  const TStatusSnapshotPtr status = TStatusSnapshotBuilder().Build(Dm, {});
  ASSERT_EQ(status->Alerts.size(), 1u);
  EXPECT_EQ(status->Alerts[0].Life, alert.Life());
  EXPECT_EQ(status->Alerts[0].At, kTuesday + EncodeTime(10, 0, 0, 0));
  Pass(10, 17);  // no level 2, and the reply is not handled again
  Pass(10, 30);
  EXPECT_EQ(Sent(), QStringList());
  EXPECT_EQ(Sender.ListCalls, 1);  // no open alert: no more reading
}

TEST_F(AlertLadderTest, RepliesThatDoNotCountChangeNothing) {
  AddRecipient("P", 30, "5553001");
  AddShiftAtTen(1);
  AddShiftAtTen(2);
  Pass(10, 15);
  Sent();
  const QString code1 = AlertOf(1).Code, code2 = AlertOf(2).Code;
  const QString wrong = code1 == "ABCD" || code2 == "ABCD" ? "EFGH" : "ABCD";
  Sender.Replies = {
      Reply("SM1", "+15559999", "OK " + code1),                // not a number texted
      Reply("SM2", "+15553001", "OK " + wrong),                // unknown code
      Reply("SM3", "+15553001", "OK"),                         // two open alerts for that number
      Reply("SM4", "+15553001", "OK " + code1 + "\nmore"),     // more than the acknowledgement
      Reply("SM5", "+15553001", QString(TSmsReply::MaxBodyChars, QChar(0x7))),
      Reply("SM6", "+15553001", "Yes " + code1),
  };
  Pass(10, 16);
  EXPECT_EQ(AlertOf(1).State, AlertState::Open);
  EXPECT_EQ(AlertOf(2).State, AlertState::Open);
  EXPECT_EQ(Sent(), QStringList());
  const QStringList log = Texts(tgmsgLogMsg);
  EXPECT_EQ(log.filter("changes nothing").size(), 6) << log.join("\n").toStdString();
  EXPECT_EQ(log.filter(QChar(0x7)).size(), 0);  // control characters never reach the log
  // The guard of shift 2 answers "OK" alone: exactly one open alert was texted to that number.
  Sender.Replies.push_back(Reply("SM7", "+15552", "OK"));
  Clock += 20.0 / 86400;  // the next reading is due
  Scan->CheckSchForNoCallIn();
  EXPECT_EQ(AlertOf(2).State, AlertState::Acknowledged);
  EXPECT_EQ(AlertOf(2).AckName, "G 2");
}

TEST_F(AlertLadderTest, AFailingListRequestIsLoggedOnceAndRetriedAtTheNextPoll) {
  AddRecipient("P", 30, "5553001");
  AddShiftAtTen(1);
  Pass(10, 15);
  Sender.ListOk = false;
  Pass(10, 16);
  Clock += 20.0 / 86400;
  Scan->CheckSchForNoCallIn();
  EXPECT_EQ(Sender.ListCalls, 2);
  EXPECT_EQ(Texts(tgmsgLogFailMsg).filter("could not be read").size(), 1);
  Sender.ListOk = true;
  Sender.Replies = {Reply("SM1", "+15553001", "OK " + AlertOf(1).Code)};
  Clock += 20.0 / 86400;
  Scan->CheckSchForNoCallIn();
  EXPECT_EQ(AlertOf(1).State, AlertState::Acknowledged);
}

TEST_F(AlertLadderTest, AReplyStoppedBeforeItsRecordIsFinishedOnceWhenReadAgain) {
  AddRecipient("P", 30, "5553001");
  AddRecipient("S", 20, "5552001");
  AddShiftAtTen(1);
  Pass(10, 15);
  Sent();
  Sender.Replies = {Reply("SM1", "+15553001", "OK")};
  FailAt = "queued";  // the acknowledgement recorded, its "taken by" texts stored, then stopped
  Pass(10, 16);
  EXPECT_EQ(AlertOf(1).State, AlertState::Acknowledged);
  Clock += 20.0 / 86400;
  Scan->CheckSchForNoCallIn();  // no open alert: not read again; handled when handed in again
  Ladder->HandleReplies(Sender.Replies);
  Ladder->HandleReplies(Sender.Replies);
  EXPECT_EQ(Sent(), QStringList({"5551: QEL G 1/You have NOT Checked In/Harbour/Gate/Taken by F5553001 L5553001"}));
}

TEST_F(AlertLadderTest, TheGuardsCallInEndsTheAlertWithOneAllClear) {
  AddRecipient("P", 30, "5553001");
  AddShiftAtTen(1);
  Pass(10, 15);
  Sent();
  CheckIn(1);
  const QString weekFolder = QFileInfo(WeekFile).dir().dirName();
  for (int attempt = 0; attempt < 2; ++attempt)  // a call-in resumed after a kill tells nobody twice
    Ladder->CallInChecked(weekFolder, 1, 1001, true, kTuesday + EncodeTime(10, 21, 0, 0), "7/1001/20240305102100000");
  const QString clear = "QEL G 1/Checked In 10:21/Harbour/Gate/" + DateTimeToStr(kTuesday + EncodeTime(10, 0, 0, 0));
  EXPECT_EQ(Sent(), QStringList({"5553001: " + clear, "5551: " + clear}));
  EXPECT_EQ(AlertOf(1).Life(), "Missed, checked in 10:21, all clear sent");
  Pass(10, 17);
  EXPECT_EQ(Sent(), QStringList());
}

TEST_F(AlertLadderTest, AShiftFoundCheckedBeforeItsCallInToldTheAlertStillGetsTheAllClear) {
  AddRecipient("P", 30, "5553001");
  AddShiftAtTen(1);
  Pass(10, 15);
  Sent();
  CheckIn(1);
  Pass(10, 17);  // the level is due: the shift is found checked, no call-in known yet
  EXPECT_EQ(AlertOf(1).State, AlertState::Resolved);
  EXPECT_EQ(Sent(), QStringList());
  // The call-in that checked it, resumed after a kill, tells the ladder.
  Ladder->CallInChecked(QFileInfo(WeekFile).dir().dirName(), 1, 1001, true, kTuesday + EncodeTime(10, 16, 0, 0),
                        "7/1001/20240305101600000");
  const QString clear = "QEL G 1/Checked In 10:16/Harbour/Gate/" + DateTimeToStr(kTuesday + EncodeTime(10, 0, 0, 0));
  EXPECT_EQ(Sent(), QStringList({"5553001: " + clear, "5551: " + clear}));
  EXPECT_EQ(AlertOf(1).Life(), "Missed, checked in 10:16, all clear sent");
}

TEST_F(AlertLadderTest, OffByDefaultTheAlertIsTheSameAndNothingIsRecorded) {
  GlbAckByReply = GlbSendAllClear = false;
  GlbEscalateAfterMinutes = 0;
  AddRecipient("P", 30, "5553001");
  AddRecipient("S", 20, "5552001");
  AddShiftAtTen(1);
  Make();
  EXPECT_FALSE(Ladder->On());
  Scan->SetAlertLadder(nullptr);  // as the program leaves it
  Pass(10, 15);
  EXPECT_EQ(Sent(), QStringList({"5553001: " + Level1(1), "5551: " + Guard1(1)}));
  Pass(10, 30);
  EXPECT_EQ(Sent(), QStringList());
  EXPECT_FALSE(Dm.tblAlerts.Active());
}

}  // namespace
