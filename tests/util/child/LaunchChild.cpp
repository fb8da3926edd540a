// The child program of the launching and restart tests. The first argument says what to do; every
// mode appends its report lines to the file named by KIV_CHILD_OUT.
//
//   window CLASS DELAY_MS LIFE_MS   after DELAY_MS puts a window of CLASS on the bus, reports
//                                   "activated" each time it is brought to the front, ends after
//                                   LIFE_MS (or when the file named by KIV_CHILD_STOP exists)
//   cmdline ...                     reports "cmdline<TAB>" + GetCommandLine() and each argument
//                                   as "arg<TAB>" + the argument
//   restart ...                     on its first run (empty report file) reports "first<TAB>pid"
//                                   and its arguments, starts the restarter as the program does
//                                   and ends; on a later run reports "again<TAB>pid<TAB>ppid"
//                                   and its arguments
#include "platform/MessageBus.h"
#include "platform/ProcessLauncher.h"
#include "platform/ProgramDir.h"
#include "util/RestartCmd.h"
#include "util/ZexeRtns.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <unistd.h>

namespace {

void Report(const QString &line) {
  QFile out(qEnvironmentVariable("KIV_CHILD_OUT"));
  if (out.open(QIODevice::Append))
    out.write((line + "\n").toUtf8());
}

void ReportArgs(const QStringList &args) {
  for (const QString &a : args)
    Report("arg\t" + a);
}

int Window(QCoreApplication &app, const QStringList &args) {
  if (args.size() < 4)
    return 2;
  const QString className = args[1];
  std::unique_ptr<TBusWindow> window;
  QTimer::singleShot(args[2].toInt(), [&] {
    window = std::make_unique<TBusWindow>(className, "Launch child");
    window->SetActivateHandler([] { Report("activated"); });
  });
  QTimer::singleShot(args[3].toInt(), &app, &QCoreApplication::quit);
  QTimer stopCheck;
  QObject::connect(&stopCheck, &QTimer::timeout, [&] {
    if (QFileInfo::exists(qEnvironmentVariable("KIV_CHILD_STOP")))
      app.quit();
  });
  stopCheck.start(20);
  return app.exec();
}

int Restart(const QStringList &args) {
  QFile out(qEnvironmentVariable("KIV_CHILD_OUT"));
  const bool first = !out.exists() || out.size() == 0;
  if (!first) {
    Report(QStringLiteral("again\t%1\t%2").arg(getpid()).arg(getppid()));
    ReportArgs(args);
    return 0;
  }
  Report(QStringLiteral("first\t%1").arg(getpid()));
  ReportArgs(args);
  const QString exe = QFileInfo("/proc/self/exe").symLinkTarget();
  const QString line = BuildRestarterCommandLine(GetProgramDir(), exe, GetCommandLine(), "Launch child");
  Report("restarter\t" + line);
  try {
    LaunchPgm1(line);
  } catch (const EChainError &e) {
    Report("error\t" + e.Message());
    return 1;
  }
  // Stay a little, so that the restarter really has to wait for this process to end.
  usleep(300 * 1000);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  const QString mode = args.value(0);
  if (mode == "window")
    return Window(app, args);
  if (mode == "cmdline") {
    Report("cmdline\t" + GetCommandLine());
    ReportArgs(args);
    return 0;
  }
  if (mode == "restart")
    return Restart(args);
  return 2;
}
