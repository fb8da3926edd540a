// The decision to alert one due shift. Several handlers, each on its own machine with its own
// outbox, walk the same weekly schedule file and find the same shift due in the same second, and a
// guard's call-in may be waiting in this handler's local call-in master, or be processed by another
// program, while the walk reads. So the walk's read decides nothing:
//
// - a shift whose guard has a call-in waiting here that may belong to it is left for the next pass:
//   the call-in scan runs first in every pass, and the shift is alerted only if it stays unchecked;
// - its messages are stored awaiting the mark, with the change stamp (ChangedBy = this handler's
//   IDHandle, ChangedDt, ChangedTime to the millisecond) the mark is to carry;
// - under the schedule file's write lock (a write transaction: BEGIN IMMEDIATE on SQLite, the
//   table's writer lock on the server) the shift is re-read, and only when it is still neither
//   checked nor marked is "X" posted with that stamp and committed; only then are the messages sent.
//   A handler that finds it checked or marked sets its messages aside, never sending them.
//
// A run that ends between storing and settling leaves the messages awaiting; the next scan settles
// them by what the shift shows: this handler's stamp means its mark committed (send), a check or
// another mark means not (set aside), neither means the walk decides again.
#include "notify/NoCallInScan.h"

#include "db/KivDb_.h"
#include "db/KivRecCodes.h"
#include "db/TableCatalog.h"
#include "db/UKivCtyp.h"
#include "engine/TbGuards.h"
#include "notify/AlertLadder.h"
#include "notify/KivNotifier.h"
#include "notify/SmsOutbox.h"
#include "util/Zstrrtns.h"

#include <QDir>
#include <QFileInfo>

namespace {

const char *StatusField(bool isCheckin) { return isCheckin ? "CheckInStatus" : "CheckOutStatus"; }
const char *MarkField(bool isCheckin) { return isCheckin ? "KivCheckedIn" : "KivCheckedOut"; }

// Whether the shift under the cursor is still to be alerted: not checked, not marked.
bool StillUnchecked(TtbTable &t, bool isCheckin) {
  return UTrimEq(t.FieldByName(StatusField(isCheckin)).AsString(), SchCheckStatus::NotChecked) &&
         !UTrimEq(t.FieldByName(MarkField(isCheckin)).AsString(), SchKivChecked::MissedHandled);
}

// The monitored start (check-in) or end of the shift under the cursor, in dispatch time.
TDateTime MonitoredEdge(TtbTable &t, bool isCheckin) {
  const char *date = isCheckin ? "MonStartDate" : "MonEndDate";
  const char *time = isCheckin ? "MonStartTime" : "MonEndTime";
  return t.FieldByName(date).AsDateTime() + t.FieldByName(time).AsDateTime();
}

QString StampOf(TtbTable &t) {
  return TNoCallInScan::ScheduleMarkStamp(t.FieldByName("ChangedBy").AsString(), t.FieldByName("ChangedDt").AsDateTime(),
                                      t.FieldByName("ChangedTime").AsDateTime());
}

}  // namespace

QString TNoCallInScan::ScheduleMarkStamp(const QString &By, TDateTime ChangedDt, TDateTime ChangedTime) {
  return By.trimmed() + "/" + FormatDateTime("yyyymmdd", ChangedDt) + FormatDateTime("hhnnsszzz", ChangedTime);
}

bool TNoCallInScan::GuardCallInWaiting(bool IsCheckin) {
  const TDateTime edge = MonitoredEdge(Db.SchCurr1, IsCheckin);
  TDateTime from = 0, to = 0;
  Settings.Tolerances.CallWindow(IsCheckin, edge, from, to);
  if (!Db.OpenKivMstL())
    return true;  // nothing can be said: better late than about a guard who called
  const qint32 empId = static_cast<qint32>(Db.SchCurr1.FieldByName("EmpId").AsInteger());
  // The call-in scan's cursor: it selects its index and seeks afresh each time, but a range would
  // stay.
  struct TRangeOff {
    TtbTable &T;
    ~TRangeOff() { T.CancelRange(); }
  } rangeOff{Db.KivMstL};
  Db.KivMstL.SetIndexName(LocalKIVMasterIx::WaitingOfGuard);
  Db.KivMstL.SetRange({KivActivityState::Waiting, empId, DateOf(from)}, {KivActivityState::Waiting, empId, DateOf(to)});
  for (; !Db.KivMstL.Eof(); Db.KivMstL.Next()) {
    const int type = static_cast<int>(Db.KivMstL.FieldByName("CallType").AsInteger());
    const bool sameKind = IsCheckin ? IsCheckInCallType(type) : IsCheckOutCallType(type);
    const TDateTime at =
        Db.KivMstL.FieldByName("LocalCalledInDate").AsDateTime() + Db.KivMstL.FieldByName("LocalCalledInTime").AsDateTime();
    if (sameKind && IsDtMinsGE(at, from) && IsDtMinsLE(at, to))
      return true;
  }
  return false;
}

TNoCallInScan::TDueShift TNoCallInScan::DealWithDueShift(bool IsCheckin, TtbTable &Mark, int &HeldInARow) {
  const qint32 schId = static_cast<qint32>(Db.SchCurr1.FieldByName("SchId").AsInteger());
  const QString shiftText = "Shift [SchId: " + QString::number(schId) + "] of " +
                            QFileInfo(Db.SchCurr1.TableName()).dir().dirName() + (IsCheckin ? ", check-in" : ", check-out");
  const QString heldKey = Db.SchCurr1.TableName() + "/" + QString::number(schId) + (IsCheckin ? "/in" : "/out");
  const auto holdBack = [&](const QString &why) {
    FHeldThisScan = true;
    if (!FHeldShifts.contains(heldKey)) {
      FHeldShifts.insert(heldKey);
      Db.LogMsg(shiftText + ": alert held back, " + why);
    }
    return TDueShift::HeldBack;
  };
  if (GuardCallInWaiting(IsCheckin))
    return holdBack("a call-in of its guard is waiting to be processed");
  if (HeldInARow >= kMaxMarksHeldInARow)
    return holdBack("the schedule file is held by another program");

  // The change stamp the mark will carry, recorded with the messages before it is posted.
  int h = 0, n = 0, sec = 0, ms = 0;
  const TDateTime at = Now();
  DecodeTime(at, h, n, sec, ms);
  const QString by = Settings.IDHandle.left(7);
  const TDateTime stampDate = DateOf(at);
  const TDateTime stampTime = EncodeTime(h, n, sec, ms);
  const QString stamp = ScheduleMarkStamp(by, stampDate, stampTime);
  const qint32 kind = IsCheckin ? knNotCheckedIn : knNotCheckedOut;
  // In test mode only the test site's guards and administrators are messaged; every due shift is
  // marked all the same.
  QString subject;
  if (!Settings.TestMode || Db.SchCurr1.FieldByName("SitId").AsInteger() == Settings.TestSiteId)
    subject = QueueMessageNoCalledin(IsCheckin, stamp);

  bool marked = false;
  try {
    if (!Mark.Active() || Mark.TableName() != Db.SchCurr1.TableName()) {
      Mark.Close();
      Mark.SetDatabase(Db.SchCurr1.Database());
      Mark.SetTableName(Db.SchCurr1.TableName());
      Mark.BusyTimeoutMs = Db.SchCurr1.BusyTimeoutMs;
      Mark.Open();
    }
    Mark.SetIndexName(ScheduleCurrentIx::BySchId);
    Mark.CancelRange();
    // The write lock first, then the shift as stored now: a guard's check-in or another handler's
    // mark committed before it is seen, and none can come between the look and the mark.
    TtbTransaction transaction(Mark);
    const TtbPendingRecordGuard pending(Mark);
    if (Mark.FindKey({schId})) {
      Mark.Edit();
      if (StillUnchecked(Mark, IsCheckin)) {
        Mark.FieldByName(MarkField(IsCheckin)).SetAsString(SchKivChecked::MissedHandled);
        Mark.FieldByName("ChangedBy").SetAsString(by);
        Mark.FieldByName("ChangedDt").SetAsDateTime(stampDate);
        Mark.FieldByName("ChangedTime").SetAsDateTime(stampTime);
        Mark.Post();
        transaction.Commit();
        marked = true;
      }
    }
  } catch (const std::exception &E) {
    if (!Db.IsExceptionAllowableTitanError(E))
      throw;
    ++HeldInARow;
    // Its messages wait, awaiting the mark, for the next pass to decide again.
    return holdBack("the schedule is held by another program: " + ExceptionMessage(E));
  }
  HeldInARow = 0;
  if (FHeldShifts.remove(heldKey))
    Db.LogMsg(shiftText + ": no longer held back");
  Notifier.SmsOutboxStep("marked");
  if (!subject.isEmpty()) {
    Notifier.SettleAwaitingMark(subject, kind, marked);
    if (FLadder && FLadder->On()) {
      try {
        FLadder->Settle(subject, kind, marked);
      } catch (const std::exception &E) {
        // The alert stays awaiting; the next scan settles it by what its messages show.
        Db.LogFailMsg("Exception Error in the alert of " + subject + " : " + ExceptionMessage(E));
      }
    }
  }
  if (!marked) {
    Db.LogMsg(shiftText + ": checked or alerted meanwhile, its alert not sent by this handler");
    return TDueShift::Superseded;
  }
  Notifier.SendPendingSmsOutbox(false);
  return TDueShift::Marked;
}

void TNoCallInScan::SettleAwaitingMarks() {
  for (const qint64 id : SmsOutboxAwaitingMark(Db.tblSmsOutbox)) {
    if (Db.AbortOperation())
      return;
    TSmsOutboxMessage m;
    QString weekFolder;
    qint32 schId = 0;
    try {
      // Settled with an earlier record of its shift, or not a shift's.
      if (!SmsOutboxRead(Db.tblSmsOutbox, id, m) || m.State != SmsOutbox::AwaitingMark ||
          !SmsOutboxShiftOfSubject(m.Subject, weekFolder, schId))
        continue;
      const bool isCheckin = m.CallType == knNotCheckedIn;
      const QString path = Db.SysVars.QELDataDir + weekFolder + "/" + SchCurrFileName;
      QString state;  // empty: still open
      if (TbTableExists(path)) {
        TtbTable sch;
        sch.ReadOnly = true;
        sch.SetTableName(path);
        sch.SetIndexName(ScheduleCurrentIx::BySchId);
        sch.Open();
        // The same shift: a rebuilt week file may give its number to another.
        const bool same = sch.FindKey({schId}) &&
                          SmsOutboxShiftSubject(weekFolder, schId, static_cast<qint32>(sch.FieldByName("EmpId").AsInteger()),
                                                MonitoredEdge(sch, true), MonitoredEdge(sch, false)) == m.Subject;
        if (same && !StillUnchecked(sch, isCheckin)) {
          const bool mine = UTrimEq(sch.FieldByName(MarkField(isCheckin)).AsString(), SchKivChecked::MissedHandled) &&
                            StampOf(sch) == m.MarkStamp;
          state = mine ? SmsOutbox::Pending : SmsOutbox::Superseded;
        }
      }
      if (!state.isEmpty()) {
        Notifier.SettleAwaitingMark(m.Subject, m.CallType, state == SmsOutbox::Pending);
        if (FLadder && FLadder->On() && FLadder->OpenAlertTables())
          FLadder->Settle(m.Subject, m.CallType, state == SmsOutbox::Pending);
        if (state == SmsOutbox::Superseded)
          Db.LogMsg("Shift [SchId: " + QString::number(schId) + "] of " + weekFolder +
                 ": checked or alerted by another handler, its stored alert not sent by this handler");
      } else if (SmsOutboxStoredTooLongAgo(m, Now(), NowUtc())) {
        Notifier.SetSmsMessageAsideUnsent(id, m);
      }
    } catch (const std::exception &E) {
      // Left awaiting: the next scan looks again.
      Db.LogFailMsg("Exception Error in SettleAwaitingMarks : " + ExceptionMessage(E));
    }
  }
}
