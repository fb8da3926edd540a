// The activity loop: pass after pass of the employee synchronization, the call-in auto-update, the
// no-call-in scan, the closing of idle tables, the restart and memory checks and the idle wait, with
// the loop's check after every step; and the cancel, stop and abort mechanics that end it.
//
// The loop runs inside the handler of its own message, and every display, log line, abort test
// and idle second processes pending messages: a click or a console request runs nested inside a
// pass, on top of an activity that may hold a record half written. Such entry points therefore
// act through the loop (TActivityLoop in QELAvMn.h) and leave what would disturb the pass to
// LoopUnwound, which runs once the loop is off the stack: closing the tables, a Start that came
// while the loop was ending, and the close of a program that is to end.
#include "app/QELAvMn.h"

#include "config/KivGlb.h"
#include "db/KivDb_.h"
#include "platform/EventLoop.h"
#include "platform/FileWake.h"
#include "platform/TickCounter.h"
#include "platform/UiHook.h"
#include "service/ServiceLink.h"
#include "util/KivExceptions.h"
#include "util/Ztimrtns.h"
#include "util/zInter.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>

#include <algorithm>
#include <cmath>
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

// Why the wait ended early, as the idle panel shows it.
QString WakeText(qint64 elapsedSecs, qint32 nSecs, const char *reason) {
  return QString::asprintf("Waiting ended after %s of %s seconds: %s", QByteArray::number(elapsedSecs).constData(),
                           QByteArray::number(nSecs).constData(), reason);
}

// A due shift or a schedule change ends a wait only after this much of it, so passes start at
// most once a second.
constexpr qint64 MinEarlyWaitMs = 1000;

// Milliseconds from now until the clock reaches moment (a TDateTime), at least 1.
qint64 MsUntil(TDateTime moment) {
  return std::max<qint64>(1, qint64(std::ceil((moment - Now()) * 24 * 60 * 60 * 1000)));
}

}  // namespace

bool TKIVActyHandlerMainForm::StopCheck() { return Loop.CancelRequested || AbortOperation(); }

bool TKIVActyHandlerMainForm::LoopMustEnd() {
  // The flags first: AbortOperation also latches the data module's flag.
  if (StopCheck())
    return true;
  const TLoopState state = Loop.State();
  return state == TLoopState::Stopping || state == TLoopState::Restarting || state == TLoopState::Closing;
}

void TKIVActyHandlerMainForm::RunLoopMessage() {
  // One loop at a time, and only one that was asked for: a loop message handled nested inside a
  // running pass, or left over once the loop has ended, does nothing.
  if (Loop.OnStack || Loop.State() == TLoopState::Idle)
    return;
  Loop.OnStack = true;
  try {
    PerformActivities();
  } catch (...) {
    Loop.OnStack = false;
    LoopUnwound();
    throw;
  }
  Loop.OnStack = false;
  LoopUnwound();
}

void TKIVActyHandlerMainForm::LoopUnwound() {
  if (Loop.CloseTablesWhenEnds) {
    Loop.CloseTablesWhenEnds = false;
    if (TKivDb_Dm *dm = Dm())
      dm->CloseAllOpenDBTable();
  }
  Loop.Apply(TLoopEvent::LoopUnwound);
  if (Loop.State() == TLoopState::Closing) {
    if (!Loop.CloseAccepted)
      close();  // EndActivites has enabled Exit: the close check passes now
    return;
  }
  if (Loop.State() == TLoopState::Idle && Loop.StartWhenEnds) {
    Loop.StartWhenEnds = false;
    StartProcess();
  }
}

void TKIVActyHandlerMainForm::CloseTablesWhenSafe() {
  if (Loop.OnStack) {
    Loop.CloseTablesWhenEnds = true;
    return;
  }
  if (TKivDb_Dm *dm = Dm())
    dm->CloseAllOpenDBTable();
}

void TKIVActyHandlerMainForm::PerformActivities() {
  const auto finish = [this] {
    Loop.ActivityInProgress = false;
    DisplayStatistics();
    EndActivites();
  };
  // Watched before the first look-up of the run: a call-in stored between that look-up and the
  // first wait would otherwise wait the whole idle time.
  CallInWake();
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
  // A step with a capture name is measured in the memory log under it; Then runs once the capture
  // has ended. The loop's check follows every step.
  struct TPassStep {
    const char *Capture;
    std::function<void()> Run;
    std::function<void()> Then = {};
  };
  const auto runStep = [this](const TPassStep &step) {
    if (step.Capture)
      LogMemInfoBeginCapture(step.Capture);
    step.Run();
    if (step.Capture)
      LogMemInfoEndCapture(step.Capture);
    if (step.Then)
      step.Then();
    return !LoopMustEnd();
  };
  const TPassStep steps[] = {
      // The employee files, kept in step ahead of the call-ins (every 15 minutes; forced once when
      // "SyncEmp" was given).
      {nullptr, [this] {
         RunActivity("SynchronizeEmpFiles", [this] { Operations.SynchronizeEmpFilesActivity(ForceSynchronizeEmpFiles); });
       }},
      {"AutoUpdateSchedules", [this] { AutoUpdateSchedules(); },
       [this] {
         NoteCallInWaiting();
         SettleCallInWake();
       }},
      {"CheckSchForNoCallIn", [this] { CheckSchForNoCallIn(); }},
      {"CloseTablesActivity", [this] { CloseTablesActivity(); }},
      {nullptr, [this] { Operations.CheckandDoRestartIfNeeded(); }},
      {nullptr, [this] { Operations.CheckandDoMemoryActions(); }},
  };
  try {
    if (LoopMustEnd())
      return false;
    if (!ClaimActiveRole()) {
      StandbyWait();
      return !LoopMustEnd();
    }
    for (const TPassStep &step : steps) {
      if (!runStep(step))
        return false;
      if (LostActiveRole())
        return true;  // the next pass stands by
    }

    NotePassEnded();
    PublishStatus(TStatusMoment::PassEnded);
    TakeHeldBackRetryDue();

    // IdlTime * 60 computed in 64 bits and kept within the 32-bit seconds IdleForSecs takes.
    const qint64 idleSecs = qint64(GlbQelActyHandlerIdlTime) * 60;
    const qint32 idle = qint32(std::min<qint64>(idleSecs, std::numeric_limits<qint32>::max()));
    if (!runStep({"IdleForSecs", [this, idle] { IdleForSecs(idle); }}))
      return false;
    if (WatchdogMayPing())
      ServiceLink().Progress();  // a completed pass that did its work
    return true;
  } catch (const std::exception &e) {
    LogFailMsgWithDesc("Exception Error in PerformActivitiesOnePass : " + ExceptionMessage(e));
    FPassFailed = true;
    NotePassEnded();
    return true;
  }
}

void TKIVActyHandlerMainForm::RunActivity(const QString &name, const std::function<void()> &operation) {
  const auto tail = [this] {
    if (WatchdogMayPing())
      ServiceLink().Progress();  // the activity has done its work: the loop moves on
    Loop.ActivityInProgress = false;
    DisplayStatistics();
    DisplayCurrentActivity("");
    DisplayStatusAndLogWaitNextActy();
  };
  Loop.ActivityInProgress = true;
  try {
    operation();
  } catch (const std::exception &e) {
    FPassFailed = true;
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
  TakeNoCallInDue();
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
  TFileWake *wake = CallInWake();
  TFileWake *scheduleWake = GlbWakeOnCallIn && FScheduleWake && FScheduleWake->Watching() ? FScheduleWake.get() : nullptr;
  const TDateTime due = GlbWakeOnCallIn ? FNoCallInDue : 0;
  const TDateTime retryDue = FHeldBackRetryDue;
  qint64 elapsed = 0;
  while (!LoopMustEnd()) {
    // A call-in ends the wait, at most one pass start a second however often the file changes.
    if (wake && wake->TakeWake()) {
      FCallInRecheckPending = false;
      WaitToEndMsgPanel->setText(WakeText(FShownIdleSecs, NSecs, "a call-in arrived"));
      return;
    }
    qint64 stepMs = 1000;
    const auto shorten = [&stepMs](qint64 ms) {
      if (ms > 0 && ms < stepMs)
        stepMs = ms;
    };
    if (GlbWakeOnCallIn && !GlbLocalDataConnection.isEmpty() && TakeServerCallInWake(stepMs)) {
      WaitToEndMsgPanel->setText(WakeText(FShownIdleSecs, NSecs, "a call-in arrived"));
      return;
    }
    // Looked at again at the first step of the wait that comes after the moment (the steps keep
    // their length: the look is rarely needed, and the wait then still ends within a second).
    if (FCallInRecheckPending && qint32(FCallInRecheckTick - GetTickCount()) <= 0) {
      FCallInRecheckPending = false;
      if (CallInWaitsForWake()) {
        WaitToEndMsgPanel->setText(WakeText(FShownIdleSecs, NSecs, "a call-in arrived"));
        return;
      }
    }
    if (elapsed >= MinEarlyWaitMs && retryDue > 0 && !(Now() < retryDue)) {
      FHeldBackRetryDue = 0;  // taken: the next pass notes what it still holds back
      WaitToEndMsgPanel->setText(WakeText(FShownIdleSecs, NSecs, "work held back is tried again"));
      return;
    }
    if (elapsed >= MinEarlyWaitMs) {
      // Minutes compared as the scan compares them: the shift is due for it from this minute on.
      if (due > 0 && !IsDtMinsLT(Now(), due)) {
        FNoCallInDue = 0;  // taken: the next scan computes the next moment
        WaitToEndMsgPanel->setText(WakeText(FShownIdleSecs, NSecs, "a shift came due"));
        return;
      }
      if (scheduleWake && scheduleWake->TakeWake()) {
        WaitToEndMsgPanel->setText(WakeText(FShownIdleSecs, NSecs, "a schedule changed"));
        return;
      }
    }
    if (wake)
      shorten(wake->MsUntilWake());
    const qint64 earlyAllowedInMs = MinEarlyWaitMs - elapsed;
    if (scheduleWake && scheduleWake->ChangePending())
      shorten(std::max(scheduleWake->MsUntilWake(), earlyAllowedInMs));
    if (due > 0)
      shorten(std::max(MsUntil(due), earlyAllowedInMs));
    if (retryDue > 0)
      shorten(std::max(MsUntil(retryDue), earlyAllowedInMs));
    WaitForInputOrTimeout(int(stepMs));
    const quint32 now = GetTickCount();
    if (now < start)
      start = now;  // the counter wrapped: count again from here
    elapsed = qint64(now - start);
    if (WatchdogMayPing())
      ServiceLink().Progress();  // an idle tick after a pass that did its work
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

TFileWake *TKIVActyHandlerMainForm::CallInWake() {
  if (!GlbWakeOnCallIn)
    return nullptr;
  if (!GlbLocalDataConnection.isEmpty()) {
    StartServerCallInWake();  // no file holds the call-ins
    return nullptr;
  }
  if (!FCallInWakeTried) {
    FCallInWakeTried = true;
    FCallInWake = std::make_unique<TFileWake>(1000);
    const QStringList failed = FCallInWake->Watch(GlbLocalDataDir + "KivMstL.dat");
    if (!failed.isEmpty())
      LogFailMsg("Cannot watch " + failed.join(", ") +
                 (FCallInWake->Watching() ? QString(": a change there may not end the idle wait")
                                          : QString(": the idle wait is not shortened when a call-in arrives")));
  }
  return FCallInWake->Watching() ? FCallInWake.get() : nullptr;
}

void TKIVActyHandlerMainForm::SettleCallInWake() {
  if (!GlbWakeOnCallIn || !FCallInWake || !Operations.CallInWaiting)
    return;
  // Each round delivers the notifications of what was written so far, then looks for a waiting
  // call-in: a change noted before a look-up that finds none was the program's own (its write-back,
  // or the look-up opening the file); a call-in stored after the last look-up notifies after it and
  // still wakes. A few rounds at most; what changes later wakes as usual.
  for (int round = 0; round < 3; ++round) {
    ProcessMessages();
    if (!FCallInWake->ChangePending())
      return;
    try {
      if (Operations.CallInWaiting())
        return;
    } catch (const std::exception &e) {
      // Nothing can be said: the change stays a wake.
      LogFailMsgWithDesc("Exception Error in CallInWaiting : " + ExceptionMessage(e));
      return;
    }
    FCallInWake->Clear();
    // The change may be a call-in whose commit is not visible yet: looked at once more shortly.
    FCallInRecheckPending = true;
    FCallInRecheckTick = GetTickCount() + CallInRecheckMs;
  }
}

bool TKIVActyHandlerMainForm::CallInWaitsForWake() {
  if (!Operations.CallInWaiting)
    return false;
  try {
    return Operations.CallInWaiting();
  } catch (const std::exception &e) {
    LogFailMsgWithDesc("Exception Error in CallInWaiting : " + ExceptionMessage(e));
    return false;
  }
}

void TKIVActyHandlerMainForm::TakeHeldBackRetryDue() {
  FHeldBackRetryDue = 0;
  if (TKivDb_Dm *dm = Dm()) {
    FHeldBackRetryDue = dm->HeldBackRetryDue;
    dm->HeldBackRetryDue = 0;
  }
}

void TKIVActyHandlerMainForm::TakeNoCallInDue() {
  FNoCallInDue = 0;
  if (!GlbWakeOnCallIn || !Dm())
    return;
  FNoCallInDue = Operations.NoCallInNextDue();
  const QStringList files = Operations.NoCallInWeekFiles();
  if (files.isEmpty()) {
    // No shift is watched for (or the scan ended early): nothing to compute again.
    FScheduleWake.reset();
    FScheduleWakeFiles.clear();
    FScheduleWakeFailed.clear();
    return;
  }
  if (!FScheduleWake)
    FScheduleWake = std::make_unique<TFileWake>(1000);
  // Watched again when the weeks change, and while something could not be watched (a week folder
  // that appears at the week change).
  if (files != FScheduleWakeFiles || !FScheduleWakeFailed.isEmpty()) {
    FScheduleWakeFiles = files;
    const QStringList failed = FScheduleWake->Watch(files);
    if (!failed.isEmpty() && failed != FScheduleWakeFailed)
      LogFailMsg("Cannot watch " + failed.join(", ") + ": a schedule change there does not end the idle wait");
    FScheduleWakeFailed = failed;
  }
  // What the pass itself wrote to the schedules (its marks, its call-ins) is no change to wake for.
  ProcessMessages();
  FScheduleWake->Clear();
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
  // Before the log line, which processes pending messages: a pass still queued that starts inside
  // it must find the loop stopping, or it would run until the next cancel.
  Loop.Apply(TLoopEvent::Stop);
  FPgmWillEndAsExpected = true;
  LogAllMsg(">>> User Cancelled the program (pressed local Cancel Button)... program will stop running");
  CancelActivities();
}

void TKIVActyHandlerMainForm::CancelActivities() {
  if (TKivDb_Dm *dm = Dm())
    dm->Aborted = true;
  Loop.ActivityInProgress = false;
  StartAct->setEnabled(true);
  CancelAct->setEnabled(false);
  ExitAct->setEnabled(true);
  WaitToEndMsgPanel->clear();
}

void TKIVActyHandlerMainForm::DoCancelActivities() { CancelActivities(); }

void TKIVActyHandlerMainForm::StopActivities(bool Immediately) {
  if (StopCheck())
    return;  // a stop is already under way
  Loop.Apply(TLoopEvent::Stop);
  if (Immediately)
    SetToAbort();
  else if (Loop.ActivityInProgress)
    WaitToEndMsgPanel->setText(_zS("Waiting For Activity To End Before Stopping"));
  Loop.CancelRequested = true;
  Loop.ActivityInProgress = false;
  ProcessMessages();
  // The activity left to finish may be in the middle of a record: its tables stay open until the
  // loop has unwound.
  CloseTablesWhenSafe();
  PostLoopMessage(WM_DO_CANCEL_ACTIVITIES);
}

bool TKIVActyHandlerMainForm::AbortOperation() {
  ProcessMessages();
  if (TKivDb_Dm *dm = Dm(); dm != nullptr && dm->Aborted)
    Loop.Aborted = true;  // a latch: stays set until ClearAbortedFlag
  const bool result = Loop.Aborted;
  ProcessMessages();
  return result;
}

void TKIVActyHandlerMainForm::SetToAbort() {
  Loop.Aborted = true;
  if (TKivDb_Dm *dm = Dm())
    dm->Aborted = true;
}

void TKIVActyHandlerMainForm::ClearAbortedFlag() {
  Loop.Aborted = false;
  if (TKivDb_Dm *dm = Dm())
    dm->Aborted = false;
}
