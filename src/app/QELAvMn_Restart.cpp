// The scheduled self-restart and the restart itself: the program starts the restarter
// ("DEvUdaVaruvazur.exe" in the program directory) with its own command line, its title and the
// reason, and closes; the restarter starts it again once it has ended.
// The memory check and the memory-log wrappers are in QELAvMn_Logs.cpp.
#include "app/QELAvMn.h"

#include "config/KivGlb.h"
#include "config/KivPvar.h"
#include "platform/EventLoop.h"
#include "platform/ProgramDir.h"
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
  if (DateOf(Date()) > DateOf(GlbQelActyHandlerReStartLastDate) &&
      TimeOfDayMs(Now()) > TimeOfDayMs(GlbQelActyHandlerReStartTime))
    DoRestart("at scheduled time");
}

QString TKIVActyHandlerMainForm::RestarterCommandLine() const {
  QString programDir = ProjectVar ? ProjectVar->ExePath : GlbExePath;
  if (programDir.isEmpty())
    programDir = GetProgramDir();
  return BuildRestarterCommandLine(IncludeTrailingPathDelimiter(programDir), QCoreApplication::applicationFilePath(),
                                   GetCommandLine(), LblTitle->text());
}

void TKIVActyHandlerMainForm::DoRestart(const QString &ARestartReason) {
  LogAllMsg(">>> Restarting program " + ARestartReason + " to " + kRestartPurpose);
  // The close at the end must pass the close check.
  ExitAct->setEnabled(true);
  // A restart for any reason counts as the day's scheduled restart.
  GlbQelActyHandlerReStartLastDate = Date();
  WriteQelActyHandlerReStartLastDateToIni();
  const QString commandLine = RestarterCommandLine();
  FPgmWillEndAsExpected = true;
  StopActivities(true);
  ProcessMessages();
  // A restarter that cannot be started raises EChainError here: the window stays open.
  LaunchPgm1(commandLine);
  close();
}
