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
#include "app/QELAvMn.h"
#include "config/KivGlb.h"
#include "db/KivDb_.h"
#include "platform/UiHook.h"

#include <QApplication>
#include <QFile>
#include <QTimer>

#include <unistd.h>

namespace {

void Report(const QString &line) {
  QFile out(qEnvironmentVariable("KIV_CHILD_OUT"));
  if (out.open(QIODevice::Append))
    out.write((line + "\n").toUtf8());
}

}  // namespace

int main(int argc, char **argv) {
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

  RegisterProductMessages();
  FirstCompanyDBPath = qEnvironmentVariable("KIV_APP_QELDATA");
  GlbLocalDataDir = qEnvironmentVariable("KIV_APP_LOCALDATA");
  MainIniName = qEnvironmentVariable("KIV_APP_INI");
  GlbExePath = qEnvironmentVariable("KIV_APP_EXEPATH");
  GlbQelActyHandlerIdlTime = 1;
  GlbQelActyHandlerReStartLastDate = Date();
  TKIVActyHandlerMainForm::EchoLogToStderr = true;

  TKivDb_Dm dm;
  KivDb_Dm = &dm;
  auto form = std::make_unique<TKIVActyHandlerMainForm>();
  KIVActyHandlerMainForm = form.get();
  form->CommandLineArgs = args;

  QTimer::singleShot(0, [&] {
    form->FormActivate();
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
