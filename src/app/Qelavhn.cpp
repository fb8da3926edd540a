// The program's entry: the program-wide initialisation, then the main window, the data module and
// the About box in this order, then the message loop until the main window closes.
//
// Without a display (or with QT_QPA_PLATFORM=offscreen) the program runs headless: the window
// exists but is never shown, messages go to the log and stderr, and no dialog blocks the loop.
#include "app/AboutBox.h"
#include "app/QELAvMn.h"
#include "app/QtUiHook.h"
#include "app/StartupLog.h"
#include "config/KivGlb.h"
#include "config/KivPvar.h"
#include "db/KivDb_.h"
#include "platform/ShutdownSignals.h"
#include "platform/UiHook.h"
#include "service/ServiceLink.h"
#include "util/KivExceptions.h"
#include "util/ZexeRtns.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QTimer>

#include <csignal>
#include <cstdlib>
#include <memory>

namespace {

// Chooses the offscreen platform when no display is reachable and none was asked for.
void ChooseHeadlessWhenNoDisplay() {
  if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
    return;
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

// The end of the session (the query-end and end-session messages of the original platform):
// the signals SIGTERM, SIGINT and SIGHUP, which the shut-down stand-in turns into a Qt signal on
// the GUI thread, and Qt's session manager asking to commit. Under the service manager SIGTERM is
// its stop request, which lets the running activity finish.
void ConnectShutdownSignals(QGuiApplication &app, TKIVActyHandlerMainForm *form) {
  if (TShutdownSignals *shutdown = TShutdownSignals::Instance())
    QObject::connect(shutdown, &TShutdownSignals::SessionEnding, form, [form](int signalNumber) {
      if (signalNumber == SIGTERM && TServiceLink::UnderServiceManager())
        form->EndForServiceStop();
      else
        form->EndForSystemShutdown();
    });
  QObject::connect(&app, &QGuiApplication::commitDataRequest, form, [form](QSessionManager &) {
    form->EndForSystemShutdown();
  });
}

}  // namespace

int main(int argc, char **argv) {
  ChooseHeadlessWhenNoDisplay();
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);  // the main window's close ends the program, nothing else

  // The message boxes of the start-up already need the hook.
  const bool headless = TKIVActyHandlerMainForm::IsHeadless();
  TQtUiHook qtHook;
  if (!headless)
    SetUiHook(&qtHook);

  // The registry of the programs this one starts, for the life of the program; part of the
  // program-wide initialisation, which creates it before the settings are read.
  ChainedPrograms = std::make_unique<TzChainedList>();

  // Program-wide initialisation, before any window exists: messages, language, settings, project
  // variables. What it shows is kept: a start-up failure has shown its message and is written to
  // the log files; the program ends without its window.
  TStartupLog startupLog(UiHook());
  SetUiHook(&startupLog);
  bool started = false;
  try {
    started = KivProgramInitialization(app.arguments().mid(1), app.applicationFilePath());
  } catch (const std::exception &e) {
    ShowMessage(ExceptionMessage(e));
  }
  SetUiHook(headless ? nullptr : &qtHook);
  if (!started) {
    startupLog.WriteFailure();
    SetUiHook(nullptr);
    return 1;
  }
  TKIVActyHandlerMainForm::EchoLogToStderr = headless;

  // The three objects, in this order; freed in the reverse order after the loop ends.
  auto form = std::make_unique<TKIVActyHandlerMainForm>();
  KIVActyHandlerMainForm = form.get();
  // What the initialisation reported (a replaced log folder, a created Temp folder) joins the log.
  for (const QString &line : startupLog.Lines())
    form->LogMsg(line);
  SetHeadlessMessageSink([](const QString &text) {
    if (KIVActyHandlerMainForm != nullptr)
      KIVActyHandlerMainForm->LogMsg(text);
  });
  auto dataModule = std::make_unique<TKivDb_Dm>();
  KivDb_Dm = dataModule.get();
  auto aboutBox = std::make_unique<TAboutBox>(form.get());
  AboutBox = aboutBox.get();
  ConnectShutdownSignals(app, form.get());
  // The start-up has succeeded unless the single-instance check found another copy.
  if (!GlbQuitProgram)
    ServiceLink().Ready();

  if (!headless)
    form->show();
  // The first activation; headless there is no activation, so the loop's start comes from here.
  QMetaObject::invokeMethod(form.get(), &TKIVActyHandlerMainForm::FormActivate, Qt::QueuedConnection);

  const int rc = app.exec();

  SetHeadlessMessageSink(nullptr);
  AboutBox = nullptr;
  aboutBox.reset();
  form->ReleaseSubsystems();
  KivDb_Dm = nullptr;
  dataModule.reset();
  form.reset();  // FormDestroy: the end line
  ProjectVar.reset();
  ChainedPrograms.reset();
  SetUiHook(nullptr);
  return rc;
}
