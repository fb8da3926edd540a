// The main window's life: creation, first activation, the start of processing, the buttons and
// menu, the close check, destruction and the end of the session.
#include "app/QELAvMn.h"

#include "app/AboutBox.h"
#include "app/ActiveRole.h"
#include "app/ClickLabel.h"
#include "app/KivSubsystems.h"
#include "util/gui/ZothrtnsForm.h"
#include "config/KivGlb.h"
#include "db/KivDb_.h"
#include "engine/TbEngine.h"
#include "logging/zLogger.h"
#include "logging/zMemoryInfo.h"
#include "logging/zSingleFileLogger.h"
#include "platform/FileWake.h"
#include "platform/MessageBus.h"
#include "platform/UiHook.h"
#include "service/ServiceLink.h"
#include "status/StatusPage.h"
#include "util/KivExceptions.h"
#include "util/Zstrrtns.h"
#include "util/Ztimrtns.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QTabWidget>

TKIVActyHandlerMainForm *KIVActyHandlerMainForm = nullptr;

TKIVActyHandlerMainForm::TKIVActyHandlerMainForm(QWidget *parent) : QMainWindow(parent) {
  BuildUi();
  DefaultOperations();
  // A change of the loop's state its table does not allow is a fault of the program: one line in
  // the error log, and the loop keeps its state.
  Loop.OnRefused = [this](const QString &line) { LogFailMsg(line); };
  const QStringList args = QCoreApplication::arguments();
  CommandLineArgs = args.mid(1);
  FormCreate();
}

TKIVActyHandlerMainForm::~TKIVActyHandlerMainForm() {
  // FormDestroy. The log lines below process pending messages: a loop message still queued for
  // this window must not start a pass inside its destruction.
  Loop.Apply(TLoopEvent::Ending);
  QCoreApplication::removePostedEvents(this);
  LogMemInfoCaptureStr();
  if (FLogger) {
    GuardedLog([this] { FLogger->LogMsgAllErrWrnCounts(); });
    LogAllMsg(QString("QEL Devozudi Zozodiz Ended") +
              (FPgmWillEndAsExpected ? " as Expected" : " **** UnExpectedly ****"));
    FLogger.reset();
  }
  FMemInfoLogger.reset();
  FMemInfo.reset();
  AnnounceCloseActyHandler();
  if (KIVActyHandlerMainForm == this)
    KIVActyHandlerMainForm = nullptr;
}

bool TKIVActyHandlerMainForm::IsHeadless() {
  const QString platform = QGuiApplication::platformName();
  return platform == "offscreen" || platform == "minimal" || platform.isEmpty();
}

TKivDb_Dm *TKIVActyHandlerMainForm::Dm() const { return KivDb_Dm; }

TKivSubsystems &TKIVActyHandlerMainForm::Subsystems() {
  if (!FSubsystems)
    FSubsystems = std::make_unique<TKivSubsystems>(*Dm());
  return *FSubsystems;
}

void TKIVActyHandlerMainForm::ReleaseSubsystems() { FSubsystems.reset(); }

void TKIVActyHandlerMainForm::DefaultOperations() {
  Operations.SynchronizeEmpFilesActivity = [this](bool force) { Subsystems().EmpSync.SynchronizeEmpFilesActivity(force); };
  Operations.AutoUpdateQelFromLocalKivDb = [this] { Subsystems().CallIns.AutoUpdateQelFromLocalKivDb(); };
  Operations.CheckSchForNoCallIn = [this] { Subsystems().NoCallIn.CheckSchForNoCallIn(); };
  Operations.NoCallInNextDue = [this] { return Subsystems().NoCallIn.NoCallInNextDue(); };
  Operations.NoCallInWeekFiles = [this] { return Subsystems().NoCallIn.NoCallInWeekFiles(); };
  Operations.CloseUnusedNonLocalTablesActivity = [this] { Dm()->CloseUnusedNonLocalTablesActivity(); };
  Operations.CheckandDoRestartIfNeeded = [this] { CheckandDoRestartIfNeeded(); };
  Operations.CheckandDoMemoryActions = [this] { CheckandDoMemoryActions(); };
  Operations.CallInWaiting = [this] { return Subsystems().CallIns.CallInWaiting(); };
}

void TKIVActyHandlerMainForm::FormCreate() {
  SetSysDateFormat();
  qApp->setProperty("HelpFile", "KIV.HLP");
  setProperty("HelpContext", 109);
  CreateLoggers();
  SetStartVars();
  if (GlbQuitProgram)
    return;
  PageControl1->setCurrentWidget(TabSheet1);
  LogAllMsg("");
  LogAllMsg("QEL Devozudi Zozodiz Started");
  LogUnregisteredMessages();
  if (!GlbNegativeMinuteSettings.isEmpty())
    LogFailMsg("Negative minutes in VORA.INI [Call Processing] taken as 0: " + GlbNegativeMinuteSettings.join(", "));
  AnnounceOpenActyHandler();
}

void TKIVActyHandlerMainForm::LogUnregisteredMessages() {
  for (const QString &name : GlbFailedMessageRegistrations)
    LogFailMsg("The window message \"" + name +
               "\" could not be registered: the product's other programs cannot reach this program with it");
}

void TKIVActyHandlerMainForm::SetStartVars() {
  if (FindOtherActyHandler()) {
    FSecondCopy = true;
    BringOtherActyHandlerToTop();
    GlbQuitProgram = true;
    return;
  }
  // The single-instance check looks for this caption, so it is set only after the check.
  setWindowTitle(KivActyHandlerFormCaption);
  AnnounceOpenConnection();
  ActyTimeLb->clear();
  WaitToEndMsgPanel->clear();
  Loop.CancelRequested = false;
  FPgmWillEndAsExpected = false;
  FAlreadyLoggedShutDownMsg = false;
  Loop.ActivityInProgress = false;
  InStatusMsgLb->clear();
  InstallAppMessageHook();
}

void TKIVActyHandlerMainForm::EndSecondCopy() {
  // Unattended, nobody would ever close an idle second copy: it says why it stops and ends.
  LogMsg("Another copy of the QEL Devozudi Zozodiz is running for this user: this copy does not process "
         "and ends");
  Loop.Apply(TLoopEvent::Ending);
  close();
}

void TKIVActyHandlerMainForm::FormActivate() {
  if (FActivated || Dm() == nullptr)
    return;
  FActivated = true;
  Dm()->OnGeneralMsg = [this](TGeneralMsgTypes kind, const QString &s) { OnGeneralMsgEvent(kind, s); };
  ActyTimeLb->clear();
  CancelAct->setEnabled(false);
  ClearAbortedFlag();
  DisplayStatistics();
  DisplayCurrentActivity("");
  setWindowIconText("VORA QEL Devozudi Zozodiz");  // the application's task-bar text
  ForceSynchronizeEmpFiles = !CommandLineArgs.isEmpty() && UTrimEq(CommandLineArgs.first(), "SyncEmp");
  LogMemInfoStart();
  StartProcess();
  if (FSecondCopy && IsHeadless())
    EndSecondCopy();
}

void TKIVActyHandlerMainForm::StartProcess() {
  TKivDb_Dm *dm = Dm();
  if (dm == nullptr)
    return;
  switch (Loop.State()) {
  case TLoopState::Idle:
    break;
  case TLoopState::Running:
  case TLoopState::Stopping:
    // The loop is still on its way out (Cancel enables Start at once): starting now would close the
    // tables under the activity, clear the stop flags of the pass and run a second loop inside the
    // first. The start waits until the loop has ended.
    Loop.StartWhenEnds = true;
    DisplayStatus("Start requested: processing starts again as soon as the current activity has ended");
    return;
  case TLoopState::Restarting:
  case TLoopState::Closing:
    return;  // the program is ending
  }
  if (!dm->ReadInCompanyIniVars())
    GlbQuitProgram = true;
  else
    Subsystems().CallIns.InzTimeZoneCalc();
  if (GlbQuitProgram)
    return;
  if (GlbNotIntegratedWithQELMode) {
    DisplayStatusAndLog("You are running VORA with \"QEL Integrated Mode\" disabled. When you have set all the "
                        "options, please enable QEL Integrated Mode to connects with QEL.");
    return;
  }
  dm->InzVars();
  Subsystems().InzActivityVars();
  StartAppMessageHandeling = true;
  if (!dm->OpenDatabases())
    return;
  Subsystems().StartSender();
  // A start after a cancel or a critical error runs passes again: the stop flags and the failure
  // shown go with the stop that set them.
  ClearAbortedFlag();
  Loop.CancelRequested = false;
  FailMsgPanel->clear();
  FPgmWillEndAsExpected = false;
  CancelAct->setEnabled(true);
  ExitAct->setEnabled(false);
  StartAct->setEnabled(false);
  if (isVisible())
    showMinimized();
  // The databases' opening processes messages: when a start, a restart or an end ran nested in it,
  // the loop is theirs and this start goes no further (a second start is refused and logged).
  if (Loop.Apply(TLoopEvent::Start) != TLoopChange::Changed)
    return;
  PublishStatus(TStatusMoment::Starting);
  PostLoopMessage(WM_PERFORM_ACTIVITIES);
}

void TKIVActyHandlerMainForm::PostLoopMessage(QEvent::Type type) {
  QCoreApplication::postEvent(this, new QEvent(type));
}

// --- buttons and menu ---

void TKIVActyHandlerMainForm::StartBtnClick() { StartProcess(); }

void TKIVActyHandlerMainForm::btnRestartClick() {
  // The application's default error display: a restarter that cannot be started is reported in a
  // message box and the window stays usable.
  try {
    DoRestart("by User request");
  } catch (const std::exception &e) {
    ShowMessage(ExceptionMessage(e));
  }
}

void TKIVActyHandlerMainForm::ExitBtnClick() { close(); }

void TKIVActyHandlerMainForm::About1Click() {
  if (AboutBox != nullptr)
    AboutBox->ShowModal();
}

void TKIVActyHandlerMainForm::LogNameLabelClick() { ShowLogFile(false, "Normal Log"); }

void TKIVActyHandlerMainForm::ErrorLogNameLabelClick() { ShowLogFile(true, "Error Log"); }

// --- close and end ---

bool TKIVActyHandlerMainForm::FormCloseQuery() {
  if (!ExitAct->isEnabled() && !Loop.EndingForShutdown)
    return false;
  RegSaveCompStatus(this, RegPath, objectName() + ": ");
  // A restart or a system shut-down may close the window from inside a pass.
  CloseTablesWhenSafe();
  if (TKivDb_Dm *dm = Dm())
    dm->OnGeneralMsg = nullptr;
  return true;
}

void TKIVActyHandlerMainForm::closeEvent(QCloseEvent *e) {
  if (!FormCloseQuery()) {
    e->ignore();
    return;
  }
  e->accept();
  Loop.Apply(TLoopEvent::Ending);
  Loop.CloseAccepted = true;
  ServiceLink().Stopping();
  // The main window's close ends the application once the loop (if one runs) has unwound.
  QCoreApplication::exit(FExitStatus);
}

void TKIVActyHandlerMainForm::changeEvent(QEvent *e) {
  QMainWindow::changeEvent(e);
  if (e->type() == QEvent::ActivationChange && isActiveWindow() && !FActivated)
    QMetaObject::invokeMethod(this, &TKIVActyHandlerMainForm::FormActivate, Qt::QueuedConnection);
}

bool TKIVActyHandlerMainForm::event(QEvent *e) {
  if (e->type() == WM_PERFORM_ACTIVITIES) {
    RunLoopMessage();
    return true;
  }
  if (e->type() == WM_DO_CANCEL_ACTIVITIES) {
    DoCancelActivities();
    return true;
  }
  return QMainWindow::event(e);
}

// --- the end of the session ---

void TKIVActyHandlerMainForm::LogSystemShutdown() {
  if (FAlreadyLoggedShutDownMsg)
    return;
  FAlreadyLoggedShutDownMsg = true;
  LogAllMsg("***** Windows System Ended the program (Shutdow,Reboot, TAsk Manager + other non VORA proram ... "
            "program will stop running");
}

void TKIVActyHandlerMainForm::WMQueryEndSession() { LogSystemShutdown(); }

void TKIVActyHandlerMainForm::WMEndSession(bool sessionEnding) {
  if (sessionEnding)
    LogSystemShutdown();
}

void TKIVActyHandlerMainForm::EndForSystemShutdown() {
  // Before the log lines: a pass still queued that starts inside them ends at once.
  Loop.Apply(TLoopEvent::Ending);
  WMQueryEndSession();
  WMEndSession(true);
  // The system does not wait for a run to end: stop the loop and close without the Exit check.
  // FPgmWillEndAsExpected stays as it is, so a run ended this way closes with the unexpected line.
  SetToAbort();
  Loop.CancelRequested = true;
  Loop.EndingForShutdown = true;
  close();
}
