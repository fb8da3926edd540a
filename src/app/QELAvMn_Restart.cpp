// The scheduled self-restart and the restart itself: the program starts the restarter
// ("DEvUdaVaruvazur.exe" in the program directory) with its own command line, its title and the
// reason, and closes; the restarter starts it again once it has ended.
// The memory check and the memory-log wrappers are in QELAvMn_Logs.cpp.
#include "app/QELAvMn.h"

#include "config/KivGlb.h"
#include "config/KivPvar.h"
#include "platform/EventLoop.h"
#include "platform/ProgramDir.h"
#include "service/ServiceLink.h"
#include "util/RestartCmd.h"
#include "util/ZexeRtns.h"
#include "util/Zstrrtns.h"
#include "util/Ztimrtns.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>

namespace {
// A time of day in whole milliseconds (00:00:00.000 to 23:59:59.999), so that equal clock times
// compare equal whatever the rounding of the day fraction.
qint64 TimeOfDayMs(TDateTime t) { return qRound64(TimeOf(t) * 86400000.0); }
}  // namespace

void TKIVActyHandlerMainForm::CheckandDoRestartIfNeeded() {
  // Both strictly later: the day after the last restart, and past the time of day.
  if (!(DateOf(Date()) > DateOf(GlbQelActyHandlerReStartLastDate) &&
        TimeOfDayMs(Now()) > TimeOfDayMs(GlbQelActyHandlerReStartTime)))
    return;
  // The restarted copy reads the date back from the file: were it not stored, every new copy would
  // restart again after its first pass. Today counts as done in this run either way, so a date that
  // cannot be stored is reported once a day and the restart waits for a day it can be stored.
  if (!StoreRestartDate())
    return;
  DoRestart("at scheduled time");
}

bool TKIVActyHandlerMainForm::StoreRestartDate() {
  GlbQelActyHandlerReStartLastDate = Date();
  if (WriteQelActyHandlerReStartLastDateToIni())
    return true;
  LogFailMsg("The restart date cannot be stored in \"" + MainIniName +
             "\": the scheduled restart is skipped until it can be stored");
  return false;
}

QString TKIVActyHandlerMainForm::RestarterCommandLine() const {
  QString programDir = ProjectVar ? ProjectVar->ExePath : GlbExePath;
  if (programDir.isEmpty())
    programDir = GetProgramDir();
  return BuildRestarterCommandLine(IncludeTrailingPathDelimiter(programDir), QCoreApplication::applicationFilePath(),
                                   GetCommandLine(), LblTitle->text());
}

void TKIVActyHandlerMainForm::DoRestart(const QString &ARestartReason) {
  // The log line below processes pending messages, so a second ReStart click, or a ReStart during
  // a scheduled or memory restart, runs nested in it: one restart at a time, and none once the
  // program is ending.
  const TLoopState before = Loop.State();
  if (Loop.Apply(TLoopEvent::Restart) != TLoopChange::Changed)
    return;
  LogAllMsg(">>> Restarting program " + ARestartReason + " to " + kRestartPurpose);
  // The close at the end must pass the close check.
  ExitAct->setEnabled(true);
  // A restart for any reason counts as the day's scheduled restart. A date that cannot be stored
  // is reported; this restart goes on, and the new copy's scheduled check finds the old date and
  // reports it in its turn instead of restarting.
  StoreRestartDate();
  // Under the service manager a copy the restarter started would run outside the service: the
  // program ends with the status the unit restarts on instead.
  const bool byServiceManager = TServiceLink::UnderServiceManager();
  const QString commandLine = byServiceManager ? QString() : RestarterCommandLine();
  FPgmWillEndAsExpected = true;
  StopActivities(true);
  ProcessMessages();
  try {
    if (byServiceManager)
      FExitStatus = TServiceLink::RestartExitStatus;
    else
      LaunchPgm1(commandLine);
  } catch (...) {
    // The restarter cannot be started: the window stays open, stopped. A console end request that
    // came meanwhile still ends the program.
    if (Loop.State() == TLoopState::Closing) {
      close();
    } else {
      const bool loopPending = before == TLoopState::Running || before == TLoopState::Stopping;
      Loop.Apply(loopPending ? TLoopEvent::RestarterFailedLoopPending : TLoopEvent::RestarterFailedNoLoop);
    }
    throw;
  }
  Loop.Apply(TLoopEvent::RestarterStarted);
  close();
}
