// The main window of the QEL Devozudi Zozodiz, TKIVActyHandlerMainForm: its tabs, tool bar and
// menu, the display and log operations, the report channel's receiving end, the start of
// processing, the close and end of the run, and the activity loop that runs pass after pass.
//
// Everything runs on the one GUI thread. The loop runs nested inside the handler of the private
// message 1125 and processes pending messages at every display call, abort test and idle second,
// so Cancel, the console's requests and critical errors reach a running pass only through the
// loop's stop flags (TActivityLoop), the data module's Aborted and the loop state.
//
// The loop (TActivityLoop in ActivityLoop.h: the state TLoopState with its table of transitions, the
// stop flags, what waits) is the one place that
// says whether a loop is queued or on the stack and what is to happen when it unwinds. Every entry
// point that can start, stop, restart or close checks it first, because each of them may run
// nested inside a pass: Start waits for the loop to end, a second restart is ignored, and the
// tables are closed only once no activity can be using them.
//
// Where the operations live: QELAvMn.cpp (creation, activation, StartProcess, buttons, close,
// destruction, the session's end), QELAvMn_Ui.cpp (the widgets), QELAvMn_Display.cpp (display,
// statistics, report channel, critical error), QELAvMn_Logs.cpp (the loggers, the log operations,
// the memory check and the memory captures), QELAvMn_Loop.cpp (the activity loop, cancel, stop and
// abort), QELAvMn_Restart.cpp (the restart checks and the restart), QELAvMn_Messages.cpp (single
// instance, the product's window messages, the console's and the service's end requests, the
// restore of the window), QELAvMn_Status.cpp (the status page).
#pragma once

#include "app/ActivityLoop.h"
#include "db/GeneralMsg.h"
#include "util/Ztimrtns.h"

#include <QEvent>
#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QAction;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QTabWidget;
class QToolButton;
class TBusWindow;
class TClickLabel;
class TFileWake;
class TKivDb_Dm;
struct TKivSubsystems;
class TMemoryInfo;
class TzLogLabel;
class TzLogLines;
class TzLogger;
class TzSingleFileLogger;
struct TWindowMessage;

// The private loop messages, posted to the window's own event queue (both parameters 0).
constexpr QEvent::Type WM_PERFORM_ACTIVITIES = QEvent::Type(1125);  // WM_USER+101
constexpr QEvent::Type WM_DO_CANCEL_ACTIVITIES = QEvent::Type(1126);  // WM_USER+102

// The operations one pass runs. By default they call the data module and the window's own checks;
// tests put their own in place to raise, report or cancel at a chosen moment.
struct TActivityOperations {
  // Given whether "SyncEmp" was asked for on the command line.
  std::function<void(bool)> SynchronizeEmpFilesActivity;
  std::function<void()> AutoUpdateQelFromLocalKivDb;
  std::function<void()> CheckSchForNoCallIn;
  // What the last no-call-in scan learned for the idle wait: the first minute a shift comes due (0:
  // none known) and the week files it read, whose change makes that moment stale.
  std::function<TDateTime()> NoCallInNextDue;
  std::function<QStringList()> NoCallInWeekFiles;
  std::function<void()> CloseUnusedNonLocalTablesActivity;
  std::function<void()> CheckandDoRestartIfNeeded;
  std::function<void()> CheckandDoMemoryActions;
  // Whether a call-in still waits once the auto-update has run (a change of the call-in file
  // noted during the pass is then not the program's own write-back).
  std::function<bool()> CallInWaiting;
};

class QSocketNotifier;
class TInstanceLock;
class TStatusPage;
class TtbChangeListener;
class TActiveRole;

class TKIVActyHandlerMainForm : public QMainWindow {
  Q_OBJECT

public:
  // Creates the window and runs FormCreate. The data module must not be touched here: it is
  // created after the window and first used on the first activation.
  explicit TKIVActyHandlerMainForm(QWidget *parent = nullptr);
  // The subsystems' objects on the data module, made at their first use (the data module exists
  // from the first activation on).
  TKivSubsystems &Subsystems();
  // Frees them: the program's entry does so before the data module goes, which they work on.
  void ReleaseSubsystems();
  // FormDestroy: the last memory capture, the error counts and the end line, the closing
  // announcement.
  ~TKIVActyHandlerMainForm() override;
  TKIVActyHandlerMainForm(const TKIVActyHandlerMainForm &) = delete;
  TKIVActyHandlerMainForm &operator=(const TKIVActyHandlerMainForm &) = delete;

  // True when the program runs without a display (no platform window is ever shown and no dialog
  // may block the loop).
  static bool IsHeadless();
  // Headless runs also write the normal log's lines to stderr (set by the program's entry).
  static bool EchoLogToStderr;

  // --- form events ---
  // The first activation: binds the report channel, takes the command line and starts processing.
  // Later calls do nothing. The program calls it when the window is first activated, and headless
  // once the message loop runs.
  void FormActivate();
  // The close check: true when the window may close (only while Exit is enabled); then the layout
  // is saved, the tables are closed and the report channel is unbound.
  bool FormCloseQuery();

  // --- buttons and menu ---
  void StartBtnClick();
  void CancelBtnClick();
  void btnRestartClick();
  void ExitBtnClick();
  void About1Click();
  void LogNameLabelClick();
  void ErrorLogNameLabelClick();

  // --- start of processing ---
  // Reads the QEL system variables, resets the data module, opens the databases and posts the
  // loop message; stops early (without raising) at the first step that fails.
  void StartProcess();

  // --- display and logging (none raises: a line the log files cannot take is reported on stderr
  // and dropped; the log operations in QELAvMn_Logs.cpp, the display ones in QELAvMn_Display.cpp) ---
  void LogMsg(const QString &s);
  void LogFailMsg(const QString &s);
  void LogMsgWithDesc(const QString &s);
  void LogFailMsgWithDesc(const QString &s);
  void LogAllMsg(const QString &s);
  void DisplayCurrentActivity(const QString &s);
  void DisplayActivityTime(const QString &s);
  void DisplayStatus(const QString &s);
  void DisplayStatusAndLog(const QString &s);
  void DisplayStatusAndLogWaitNextActy();
  void DisplayStatistics();
  void DoCriticalError(const QString &s);
  // The receiving end of the data module's report channel: dispatches by kind; an unknown kind
  // (tgmsgUnknown or any value outside the enumeration) does nothing.
  void OnGeneralMsgEvent(TGeneralMsgTypes kind, const QString &s);

  // --- the activity loop ---
  void PerformActivities();
  bool PerformActivitiesOnePass();
  void AutoUpdateSchedules();
  void CheckSchForNoCallIn();
  void CloseTablesActivity();
  // Waits NSecs seconds in steps of at most one second, waking on input, showing the progress in
  // WaitToEndMsgPanel; ends early when the stop check holds.
  void IdleForSecs(qint32 NSecs);
  bool EndActivites();
  void CancelActivities();
  void DoCancelActivities();
  void StopActivities(bool Immediately);
  // The window's abort test: processes pending messages, latches the data module's Aborted flag.
  bool AbortOperation();
  void SetToAbort();
  void ClearAbortedFlag();

  // --- restart (QELAvMn_Restart.cpp) ---
  void CheckandDoRestartIfNeeded();
  // Logs the restart line, enables Exit, stores today as the last restart date, stops the
  // activities, starts the restarter and closes the window. Raises EChainError (the window stays
  // open, the date already written) when the restarter cannot be started.
  void DoRestart(const QString &ARestartReason);
  // The restarter's command line: the program directory and "DEvUdaVaruvazur.exe", the quoted
  // program path with the process's command line, the quoted title and the quoted reason.
  QString RestarterCommandLine() const;
  // Today becomes the last restart date, stored in the settings file; false (and an error line)
  // when it cannot be stored.
  bool StoreRestartDate();
  // --- the memory check and the memory-log wrappers (QELAvMn_Logs.cpp) ---
  // Restarts for memory use, or logs the periodic capture report when it is due.
  void CheckandDoMemoryActions();
  // True when AvHnMemLogging is on and the memory log and statistics exist; every wrapper below
  // does nothing (false, empty) otherwise.
  bool CanLogMemInfo() const;
  void LogMemInfo(const QString &s);
  void LogMemInfoStart();
  void LogMemInfoCaptureStr();
  void LogMemInfoBeginCapture(const QString &name);
  void LogMemInfoEndCapture(const QString &name);
  bool LogMemInfoShouldRestart();
  bool LogMemInfoShouldLogCapture();
  QString LogMemInfoCaptureLoggingIntervalhrsStr() const;

  // The window's loggers and memory statistics (owned; null after destruction began).
  TzLogger *Logger() const { return FLogger.get(); }
  TzSingleFileLogger *MemInfoLogger() const { return FMemInfoLogger.get(); }
  TMemoryInfo *MemInfo() const { return FMemInfo.get(); }

  // --- the product's window messages (QELAvMn_Messages.cpp) ---
  // The application-wide hook: sees every message that reaches a window of this program before it
  // is dispatched; acts only once StartProcess has set StartAppMessageHandeling: the restore, and
  // the console's end requests (stop now or after the current activity, then close). Never marks
  // a message handled.
  void HandleAppMessage(const TWindowMessage &message, bool &handled);
  // The main window's handle on the message bus; 0 when it is not on the bus.
  quint32 BusHandle() const;

  // --- the status page (QELAvMn_Status.cpp) ---
  // When the picture is published: at the start of processing, after a pass's activities (the
  // tables are read again), or at a critical error (only the program's state changes: it may come
  // nested inside an activity).
  // A change between active and standby publishes the program's state alone, as a critical error does.
  enum class TStatusMoment { Starting, PassEnded, CriticalError, RoleChanged };
  // Starts the page's server on the first call when VORA.INI gives it a port; then publishes.
  void PublishStatus(TStatusMoment moment);
  // The page's address; empty when it is off.
  QString StatusPageUrl() const;
  // The pass's health: an activity that failed marks the pass; at its end the passes failed in a
  // row are counted. The watchdog is pinged only while the last pass did its work and the current
  // one has not failed, so a loop whose passes keep failing is ended by the watchdog.
  void NotePassEnded();
  // Whether a call-in is still waiting after the call-ins' activity, and since when; run before the
  // call-in wake settles, which takes this look-up's own file notices as the program's.
  void NoteCallInWaiting();
  bool WatchdogMayPing() const { return FPassesFailed == 0 && !FPassFailed; }
  // The service manager's status line: the loop's state and counts, never a name.
  QString ServiceStatusLine() const;
  // The loop's state as shown: "standby" while the loop runs on a copy that does not hold the local
  // database's active lock (QELAvMn_Standby.cpp).
  QString LoopRoleText() const;
  // Whether this copy stands by (its local data on the server, another copy holding their lock).
  bool Standby() const { return FStandby; }

  // --- shut-down of the session (SIGTERM, SIGINT, SIGHUP, the session's end) ---
  void WMQueryEndSession();
  void WMEndSession(bool sessionEnding);
  void LogSystemShutdown();
  // The system ends the program: logs the shut-down line once, stops the loop and closes the
  // window without the close check (the system does not wait for a run to end).
  void EndForSystemShutdown();
  // The service manager stops the program (SIGTERM under it): ends it as the console's end
  // request does, after the running activity, with the expected end line.
  void EndForServiceStop();

  // The command-line arguments FormActivate reads (without the program name). Defaults to the
  // application's arguments.
  QStringList CommandLineArgs;
  // The operations the pass runs (see TActivityOperations).
  TActivityOperations Operations;

  // The activity loop (see TActivityLoop), readable by tests and the other parts of the program;
  // its state changes only through Loop.Apply, its flags only by the window's own operations (and by
  // tests that stop a pass at a chosen moment).
  TActivityLoop Loop;

  // --- the run's state besides the loop, readable by tests ---
  bool FPgmWillEndAsExpected = false;      // the end line reads " as Expected": the run ends by request
  bool FAlreadyLoggedShutDownMsg = false;  // the system's shut-down line is written once a run
  bool ForceSynchronizeEmpFiles = false;   // "SyncEmp" on the command line: one forced synchronization
  bool StartAppMessageHandeling = false;   // processing has started: the console's messages are acted on

  // --- controls (owned by the window through Qt's parent ownership) ---
  QLabel *LblTitle = nullptr;
  QAction *StartAct = nullptr;   // the Start button and the File menu's Start
  QAction *CancelAct = nullptr;  // the Cancel button and the File menu's Cancel
  QAction *RestartAct = nullptr;
  QAction *ExitAct = nullptr;    // the Exit button and the File menu's Exit
  QAction *AboutAct = nullptr;
  QToolButton *StartBtn = nullptr;
  QToolButton *CancelBtn = nullptr;
  QToolButton *btnRestart = nullptr;
  QToolButton *ExitBtn = nullptr;
  QTabWidget *PageControl1 = nullptr;
  QWidget *TabSheet1 = nullptr;
  QWidget *TabSheet2 = nullptr;
  QWidget *TabSheet3 = nullptr;
  QWidget *TabSheet4 = nullptr;
  QLabel *ActivityLb = nullptr;
  QLabel *InStatusMsgLb = nullptr;
  QLabel *WaitToEndMsgPanel = nullptr;
  QLabel *FailMsgPanel = nullptr;
  QLabel *ReadTimesLb = nullptr;
  QLabel *SuccTimesLb = nullptr;
  QLabel *FailTimesLb = nullptr;
  QLabel *ActyTimeLb = nullptr;
  TClickLabel *LogNameLabel = nullptr;
  TClickLabel *ErrorLogNameLabel = nullptr;
  QPlainTextEdit *MsgLogList = nullptr;
  QPlainTextEdit *ErrorLogList = nullptr;

protected:
  bool event(QEvent *e) override;
  void closeEvent(QCloseEvent *e) override;
  void changeEvent(QEvent *e) override;

private:
  void FormCreate();
  void SetStartVars();
  void BuildUi();
  void DefaultOperations();
  // The data module (the program-wide KivDb_Dm); nullptr before it exists.
  TKivDb_Dm *Dm() const;
  // The description of the call-in being processed, for the log lines "with description".
  QString CurrentCallInDesc();
  // The stop check of the flags: CancelRequested, or AbortOperation.
  bool StopCheck();
  // The loop's own check between steps: the stop check, or a loop state that wants the loop ended.
  bool LoopMustEnd();
  // The handler of the loop message: runs the loop unless one is on the stack already (or none is
  // wanted), then does what waited for the loop to unwind (LoopUnwound).
  void RunLoopMessage();
  void LoopUnwound();
  // Closes every table now, or once the loop has unwound when a pass is on the stack (an activity
  // may be in the middle of a record).
  void CloseTablesWhenSafe();
  // Ends the program as soon as the loop has unwound (at once when no loop is queued or running).
  void CloseWhenLoopEnds();
  void RunActivity(const QString &name, const std::function<void()> &operation);
  void PostLoopMessage(QEvent::Type type);
  // Opens the log viewer on the normal or the error log; refused while a run is active.
  void ShowLogFile(bool errorLog, const QString &heading);
  // Creates and configures the loggers and the memory statistics (FormCreate steps 3 to 7).
  void CreateLoggers();
  // Runs one logger call; an error it raises is reported on stderr and the line is dropped.
  void GuardedLog(const std::function<void()> &write) const;
  // Restores the minimised application and brings the window to the front.
  void RestoreApplication();

  // --- the product's window messages and the single-instance check (QELAvMn_Messages.cpp) ---
  bool FindOtherActyHandler();
  void BringOtherActyHandlerToTop();
  void AnnounceOpenConnection();
  void AnnounceOpenActyHandler();
  void AnnounceCloseActyHandler();
  void InstallAppMessageHook();
  void PostRestoreToOwnWindow();
  // Puts the window on the bus (once) under its present caption.
  void EnsureBusWindow();
  // A headless second copy: logs why it does not process and ends.
  void EndSecondCopy();
  // Logs every window message whose registration failed at start-up.
  void LogUnregisteredMessages();
  // Whether the console's end requests are acted on: once processing has started, and also after a
  // first activation that stopped before it (a critical error), so such a copy can still be ended.
  bool AnswersEndRequests() const;
  TBusWindow *FBusWindow = nullptr;  // owned by the window (a Qt child)
  // The claim of being the one copy that processes, held for the window's life.
  std::unique_ptr<TKivSubsystems> FSubsystems;
  std::unique_ptr<TInstanceLock> FInstanceLock;
  bool FSecondCopy = false;  // another copy holds the claim: this one never processes (no loop ever)

  std::unique_ptr<TzLogger> FLogger;
  std::unique_ptr<TzSingleFileLogger> FMemInfoLogger;
  std::unique_ptr<TMemoryInfo> FMemInfo;
  // The memos and labels as the loggers see them.
  std::unique_ptr<TzLogLines> FNormalLogView, FErrorLogView;
  std::unique_ptr<TzLogLabel> FNormalLogLabel, FErrorLogLabel;

  bool FActivated = false;  // the first activation has run: later ones do nothing (not the loop's)

  int FExitStatus = 0;                  // the program's exit status once the window has closed
  qint64 FShownIdleSecs = -1;
  // The watch on the local call-in file that ends the idle wait early; null until the first wait.
  TFileWake *CallInWake();
  std::unique_ptr<TFileWake> FCallInWake;
  bool FCallInWakeTried = false;
  // Forgets the change the pass's own write-back made to the call-in file, unless a call-in waits.
  void SettleCallInWake();
  // After the no-call-in scan: the moment its next shift comes due (a TDateTime, 0: none known)
  // and the watch on the week files it read, whose change ends the wait so that the next scan
  // computes the moment again.
  void TakeNoCallInDue();
  double FNoCallInDue = 0;
  // After the pass: the moment by which work a fault of the moment held back (a call-in, a shift,
  // a message log) is to be tried again (a TDateTime, 0: none); the wait ends then.
  void TakeHeldBackRetryDue();
  double FHeldBackRetryDue = 0;
  // A change of the call-in file whose look-up found nothing is looked at once more at the first
  // step of the wait at least this long after: the write-ahead log is written before its commit is
  // visible to a reader.
  static constexpr quint32 CallInRecheckMs = 250;
  quint32 FCallInRecheckTick = 0;
  bool FCallInRecheckPending = false;
  // Whether a call-in waits, for a wake (false when that cannot be said: logged).
  bool CallInWaitsForWake();
  // With the local call-in table on a server there is no file to watch: the server's notices of
  // that table end the wait (QELAvMn_ServerWake.cpp), or, without them, a look every few seconds.
  void StartServerCallInWake();
  // True when a call-in arrived on the server since the last look; shortens stepMs to the next
  // look while looking every few seconds.
  bool TakeServerCallInWake(qint64 &stepMs);
  std::unique_ptr<TtbChangeListener> FCallInListener;
  std::unique_ptr<QSocketNotifier> FCallInNotifier;
  bool FServerWakeTried = false;
  bool FServerWakeFailing = false;  // a lost server is logged once, and its return
  quint32 FLastServerLookTick = 0;
  static constexpr quint32 ServerLookMs = 5000;
  // The standby (QELAvMn_Standby.cpp). Before a pass: whether this copy may process (true when the
  // local data are in files); it takes the local database's active lock, or stands by.
  bool ClaimActiveRole();
  // After each step of a pass: true when the lock was found lost (this copy now stands by).
  bool LostActiveRole();
  void SetStandby(bool standby);
  // The standby's wait before it tries for the lock again, with the loop's checks.
  void StandbyWait();
  std::unique_ptr<TActiveRole> FActiveRole;  // made at the first pass when the local data are on the server
  bool FStandby = false;
  bool FRoleKnown = false;  // a claim has been made
  bool FActiveRoleFailing = false;  // a server that cannot be reached is logged once, and its return
  quint32 FStandbySinceTick = 0;
  static constexpr quint32 StandbyRetryMs = 2000;
  std::unique_ptr<TFileWake> FScheduleWake;
  QStringList FScheduleWakeFiles;
  QStringList FScheduleWakeFailed;  // what could not be watched, as logged last

  // --- the status page ---
  std::unique_ptr<TStatusPage> FStatusPage;  // null while off
  bool FStatusPageTried = false;             // its settings were read
  double FStatusLastPass = 0;  // when the last pass's activities ended (a TDateTime)
  bool FPassFailed = false;    // an activity of the current pass failed
  int FPassesFailed = 0;       // passes in a row that failed
  bool FCallInWaiting = false;  // a call-in was waiting when the last pass ended
  quint32 FCallInWaitingSince = 0;  // since when (the tick counter)
};

// The program-wide objects, created by the program's entry in this order.
extern TKIVActyHandlerMainForm *KIVActyHandlerMainForm;
