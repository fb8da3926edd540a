// The second process of the window-message and restart tests: a main window with its data module
// on the installation the test prepared (KIV_APP_QELDATA: the QEL data folder with qelsys.ini;
// KIV_APP_LOCALDATA: the local data folder; KIV_BUS_DIR: the test's message bus). The normal log's
// lines go to stderr. Reports go to the file named by KIV_CHILD_OUT.
//
//   second    a copy started while the test's window runs: reports "quit<TAB>0|1" after its first
//             activation, then presses Exit
//   restart   first run (empty report file): reports "first", its arguments and its restarter line,
//             starts processing and presses ReStart while the loop idles; a later run (the restart)
//             reports "again<TAB>pid" and its arguments
//   race      one of several copies started together: reports "processing<TAB>pid" or
//             "second<TAB>pid" after its first activation; a processing copy goes on until the
//             report file has KIV_RACE_COPIES lines, then cancels and ends
//   idle      activates and runs until something ends it (KIV_CHILD_TIMEOUT_MS, default 30 s:
//             then it ends with exit code 9)
//   claim     a copy caught between its single-instance claim and its caption: holds the claim,
//             puts a window with the design caption on the bus, reports "claimed" and runs until
//             its stdin closes
// Copied under the restarter's file name it is a stand-in restarter: it reports "restarter<TAB>pid"
// with its arguments and ends.
// KIV_APP_LOGS, when set, is the log folder.
#include "app/QELAvMn.h"
#include "app/QELAvMn_Messages.h"
#include "config/KivGlb.h"
#include "db/KivDb_.h"
#include "platform/UiHook.h"
#include "util/RestartCmd.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>

namespace {

void Report(const QString &line) {
  QFile out(qEnvironmentVariable("KIV_CHILD_OUT"));
  if (out.open(QIODevice::Append))
    out.write((line + "\n").toUtf8());
}

int ReportLines() {
  QFile out(qEnvironmentVariable("KIV_CHILD_OUT"));
  return out.open(QIODevice::ReadOnly) ? int(out.readAll().count('\n')) : 0;
}

// Holds the claim and a window under the design caption until stdin closes.
int Claim(QApplication &app) {
  TInstanceLock lock(kActyHandlerInstanceName);
  TBusWindow window(kActyHandlerClassName, "KIVActyHandlerMainForm");
  if (lock.State() != TInstanceLock::Held || !window.IsValid())
    return 3;
  Report("claimed");
  QSocketNotifier input(0, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buffer[64];
    if (read(0, buffer, sizeof(buffer)) <= 0)
      app.quit();
  });
  QTimer::singleShot(30000, &app, [&] { app.quit(); });
  return app.exec();
}

}  // namespace

int main(int argc, char **argv) {
  if (QFileInfo(QString::fromLocal8Bit(argv[0])).fileName() == kRestarterFileName) {
    Report(QStringLiteral("restarter\t%1").arg(getpid()));
    return 0;
  }
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  const QStringList args = app.arguments().mid(1);
  const QString mode = args.value(0);
  if (mode == "restart") {
    QFile out(qEnvironmentVariable("KIV_CHILD_OUT"));
    if (out.exists() && out.size() > 0) {
      Report(QStringLiteral("again\t%1").arg(getpid()));
      for (const QString &a : args)
        Report("arg\t" + a);
      return 0;
    }
  }

  if (mode == "claim")
    return Claim(app);

  RegisterProductMessages();
  FirstCompanyDBPath = qEnvironmentVariable("KIV_APP_QELDATA");
  GlbLocalDataDir = qEnvironmentVariable("KIV_APP_LOCALDATA");
  MainIniName = qEnvironmentVariable("KIV_APP_INI");
  GlbExePath = qEnvironmentVariable("KIV_APP_EXEPATH");
  GlbQelActyHandlerIdlTime = 1;
  GlbQelActyHandlerReStartLastDate = Date();
  GlbLogFilePath = qEnvironmentVariable("KIV_APP_LOGS");
  TKIVActyHandlerMainForm::EchoLogToStderr = true;

  TKivDb_Dm dm;
  KivDb_Dm = &dm;
  auto form = std::make_unique<TKIVActyHandlerMainForm>();
  KIVActyHandlerMainForm = form.get();
  form->CommandLineArgs = args;

  QTimer::singleShot(0, [&] {
    form->FormActivate();
    if (mode == "idle") {
      bool ok = false;
      const int limit = qEnvironmentVariable("KIV_CHILD_TIMEOUT_MS").toInt(&ok);
      QTimer::singleShot(ok ? limit : 30000, &app, [&] { app.exit(9); });
      return;
    }
    if (mode == "race") {
      const bool processing = form->Loop.State() == TLoopState::Running;
      Report(QStringLiteral("%1\t%2").arg(processing ? "processing" : "second").arg(getpid()));
      if (!processing)
        return;  // headless, a second copy ends by itself
      const int copies = qEnvironmentVariable("KIV_RACE_COPIES").toInt();
      auto *poll = new QTimer(&app);
      QObject::connect(poll, &QTimer::timeout, &app, [&, poll, copies] {
        if (ReportLines() < copies)
          return;
        poll->stop();
        form->CancelBtnClick();
        app.exit(0);
      });
      poll->start(50);
      QTimer::singleShot(60000, &app, [&] { app.exit(9); });
      return;
    }
    if (mode == "second") {
      Report(QStringLiteral("quit\t%1").arg(GlbQuitProgram ? 1 : 0));
      form->ExitBtnClick();
      return;
    }
    Report(QStringLiteral("first\t%1").arg(getpid()));
    for (const QString &a : args)
      Report("arg\t" + a);
    Report("restarter\t" + form->RestarterCommandLine());
    // ReStart pressed while the loop waits between passes.
    QTimer::singleShot(300, [&] { form->btnRestartClick(); });
  });
  const int rc = app.exec();
  form.reset();
  KivDb_Dm = nullptr;
  return rc;
}
