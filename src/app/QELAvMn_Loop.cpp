// The activity loop: pass after pass of the call-in auto-update, the no-call-in scan, the closing
// of idle tables, the restart and memory checks and the idle wait, with a stop check between every
// two steps; and the cancel, stop and abort mechanics that end it.
#include "app/QELAvMn.h"

#include "config/KivGlb.h"
#include "db/KivDb_.h"
#include "platform/EventLoop.h"
#include "platform/TickCounter.h"
#include "platform/UiHook.h"
#include "util/KivExceptions.h"
#include "util/zInter.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>

#include <algorithm>
#include <limits>

namespace {

// The idle wait counts milliseconds in 64 bits, so no idle time overflows. The tick counter is 32
// bits and the wait restarts its count when the counter wraps; a wait longer than the counter's
// span (about 49.7 days) could then never end, so the wait is capped at 49 days.
constexpr qint64 MaxIdleMs = qint64(49) * 24 * 60 * 60 * 1000;

QString IdleText(qint64 elapsedSecs, qint32 nSecs) {
  return QString::asprintf("%s of %s seconds elapsed so far waiting for next scheduled activity",
                           QByteArray::number(elapsedSecs).constData(), QByteArray::number(nSecs).constData());
}

}  // namespace

bool TKIVActyHandlerMainForm::StopCheck() { return CancelRequested || AbortOperation(); }

void TKIVActyHandlerMainForm::PerformActivities() {
  const auto finish = [this] {
    ActivityInProgress = false;
    DisplayStatistics();
    EndActivites();
  };
  try {
    while (PerformActivitiesOnePass()) {
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

bool TKIVActyHandlerMainForm::PerformActivitiesOnePass() {
  try {
    if (StopCheck())
      return false;

    // The employee files, kept in step ahead of the call-ins (every 15 minutes; forced once when
    // "SyncEmp" was given).
    RunActivity("SynchronizeEmpFiles", [this] { Operations.SynchronizeEmpFilesActivity(ForceSynchronizeEmpFiles); });
    if (StopCheck())
      return false;

    LogMemInfoBeginCapture("AutoUpdateSchedules");
    AutoUpdateSchedules();
    LogMemInfoEndCapture("AutoUpdateSchedules");
    if (StopCheck())
      return false;

    LogMemInfoBeginCapture("CheckSchForNoCallIn");
    CheckSchForNoCallIn();
    LogMemInfoEndCapture("CheckSchForNoCallIn");
    if (StopCheck())
      return false;

    LogMemInfoBeginCapture("CloseTablesActivity");
    CloseTablesActivity();
    LogMemInfoEndCapture("CloseTablesActivity");
    if (StopCheck())
      return false;

    Operations.CheckandDoRestartIfNeeded();
    if (StopCheck())
      return false;

    Operations.CheckandDoMemoryActions();
    if (StopCheck())
      return false;

    // IdlTime * 60 computed in 64 bits and kept within the 32-bit seconds IdleForSecs takes.
    const qint64 idleSecs = qint64(GlbQelActyHandlerIdlTime) * 60;
    LogMemInfoBeginCapture("IdleForSecs");
    IdleForSecs(qint32(std::min<qint64>(idleSecs, std::numeric_limits<qint32>::max())));
    LogMemInfoEndCapture("IdleForSecs");
    if (StopCheck())
      return false;
    return true;
  } catch (const std::exception &e) {
    LogFailMsgWithDesc("Exception Error in PerformActivitiesOnePass : " + ExceptionMessage(e));
    return true;
  }
}

void TKIVActyHandlerMainForm::RunActivity(const QString &name, const std::function<void()> &operation) {
  const auto tail = [this] {
    ActivityInProgress = false;
    DisplayStatistics();
    DisplayCurrentActivity("");
    DisplayStatusAndLogWaitNextActy();
  };
  ActivityInProgress = true;
  try {
    operation();
  } catch (const std::exception &e) {
    LogFailMsgWithDesc("Exception Error in " + name + " : " + ExceptionMessage(e));
  } catch (...) {
    tail();
    throw;
  }
  tail();
}

void TKIVActyHandlerMainForm::AutoUpdateSchedules() {
  RunActivity("AutoUpdateSchedules", Operations.AutoUpdateQelFromLocalKivDb);
}

void TKIVActyHandlerMainForm::CheckSchForNoCallIn() {
  RunActivity("CheckSchForNoCallIn", Operations.CheckSchForNoCallIn);
}

void TKIVActyHandlerMainForm::CloseTablesActivity() {
  RunActivity("CloseTablesActivity", Operations.CloseUnusedNonLocalTablesActivity);
}

void TKIVActyHandlerMainForm::IdleForSecs(qint32 NSecs) {
  if (NSecs < 1)
    return;
  WaitToEndMsgPanel->setText(IdleText(0, NSecs));
  FShownIdleSecs = 0;
  quint32 start = GetTickCount();
  const qint64 limit = std::min<qint64>(qint64(NSecs) * 1000, MaxIdleMs);
  while (!StopCheck()) {
    WaitForInputOrTimeout(1000);
    const quint32 now = GetTickCount();
    if (now < start)
      start = now;  // the counter wrapped: count again from here
    const qint64 elapsed = qint64(now - start);
    if (elapsed > limit) {
      WaitToEndMsgPanel->clear();
      return;
    }
    const qint64 elapsedSecs = elapsed / 1000;
    if (elapsedSecs != FShownIdleSecs) {
      FShownIdleSecs = elapsedSecs;
      WaitToEndMsgPanel->setText(IdleText(elapsedSecs, NSecs));
    }
    ProcessMessages();
  }
  // Stopped: the panel keeps its last text (the cancel paths empty it themselves).
}

bool TKIVActyHandlerMainForm::EndActivites() {
  DisplayCurrentActivity("");
  WaitToEndMsgPanel->clear();
  CancelAct->setEnabled(false);
  ExitAct->setEnabled(true);
  StartAct->setEnabled(true);
  DisplayStatusAndLog("End of Process");
  if (ForceSynchronizeEmpFiles) {
    ForceSynchronizeEmpFiles = false;
    ShowMessage("You must relaunch the Devozudi Zozodiz if you wish to Force the Synchronization of the Employee "
                "Files Again");
  }
  return true;
}

void TKIVActyHandlerMainForm::CancelBtnClick() {
  // Logging processes pending messages: a pass still queued must not start inside the cancel's own
  // log line (it would run until the next cancel). Cancelled before it began, it never runs.
  QCoreApplication::removePostedEvents(this, WM_PERFORM_ACTIVITIES);
  FPgmWillEndAsExpected = true;
  LogAllMsg(">>> User Cancelled the program (pressed local Cancel Button)... program will stop running");
  CancelActivities();
}

void TKIVActyHandlerMainForm::CancelActivities() {
  if (TKivDb_Dm *dm = Dm())
    dm->Aborted = true;
  ActivityInProgress = false;
  StartAct->setEnabled(true);
  CancelAct->setEnabled(false);
  ExitAct->setEnabled(true);
  WaitToEndMsgPanel->clear();
}

void TKIVActyHandlerMainForm::DoCancelActivities() { CancelActivities(); }

void TKIVActyHandlerMainForm::StopActivities(bool Immediately) {
  if (StopCheck())
    return;  // a stop is already under way
  if (Immediately)
    SetToAbort();
  else if (ActivityInProgress)
    WaitToEndMsgPanel->setText(_zS("Waiting For Activity To End Before Stopping"));
  CancelRequested = true;
  ActivityInProgress = false;
  ProcessMessages();
  if (TKivDb_Dm *dm = Dm())
    dm->CloseAllOpenDBTable();
  PostLoopMessage(WM_DO_CANCEL_ACTIVITIES);
}

bool TKIVActyHandlerMainForm::AbortOperation() {
  ProcessMessages();
  if (TKivDb_Dm *dm = Dm(); dm != nullptr && dm->Aborted)
    Aborted = true;  // a latch: stays set until ClearAbortedFlag
  const bool result = Aborted;
  ProcessMessages();
  return result;
}

void TKIVActyHandlerMainForm::SetToAbort() {
  Aborted = true;
  if (TKivDb_Dm *dm = Dm())
    dm->Aborted = true;
}

void TKIVActyHandlerMainForm::ClearAbortedFlag() {
  Aborted = false;
  if (TKivDb_Dm *dm = Dm())
    dm->Aborted = false;
}
