// Program launching and chaining: start another program from a command line and report a failed
// start in one fixed wording, optionally wait until the started program is ready for input, find
// a running program's window, and keep a registry (TzChainedList) of the programs this process
// started so that a second request for the same program brings it to the front instead.
//
// Everything runs on the GUI thread. The process-state queries are snapshots: a program may end
// right after it was found running.
#pragma once

#include "platform/MessageBus.h"
#include "util/KivExceptions.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>
#include <utility>
#include <vector>

// A started program; 0 and 0 when nothing was started. ThreadID holds the process id again: a
// Linux process's first thread has the process's id.
struct TProcessRec {
  quint32 ProcessID = 0;
  quint32 ThreadID = 0;
};

// One search of the top-level windows for a program's window.
struct tEnumPassedVars {
  quint32 ProcessID = 0;
  THandle WinHandle = 0;
  QString FormClassName;
  quint32 ThreadID = 0;
};

// A program cannot be started.
class EChainError : public Exception {
public:
  using Exception::Exception;
};

// The chained-program registry was used without its list.
class EChainedListError : public Exception {
public:
  using Exception::Exception;
};

// The exit code of a process that has not ended.
constexpr quint32 STILL_ACTIVE = 259;
// How long ProgramExecutorRtn waits for the program to load when no wait time is given.
constexpr int kDefaultLoadWaitMs = 600000;
// The class name of the window that brings a program of the product to the front.
inline const QString kChainedAppClassName = QStringLiteral("TApplication");
// The environment variable through which a started program finds the command line it was started
// with (what GetCommandLine reports for it).
inline const char kCommandLineEnv[] = "KIV_COMMAND_LINE";

// Raises EChainError with "Program Chaining Error :", the text, the reason chosen by the number
// (0 "Out of memory or system resources", 2 "File not found", 3 "Path not found", 11 "Corrupt or
// invalid exe file", any other "Unknown error") and "Error no: " with the number, each on its own
// line (single carriage returns).
[[noreturn]] void RaiseChainError(int errorNo, const QString &text);

// Starts the command line unchanged (the first word or quoted path names the program; an unquoted
// path with blanks is found as Windows finds it, and an open quote runs to the end of the line:
// StartableCommandLine), without a shell, with this process's
// environment and current folder. The record is cleared first and receives the new process's ids.
// On a failed start raises EChainError ("Command Line: " and the command line). When waitToLoad,
// waits until the program is ready for input (it has put a window on the message bus), at most
// waitTimeMs milliseconds (kDefaultLoadWaitMs when 0), processing messages; past that the message
// "Time out waiting for <command line> to load" is shown and the program is left running. Returns
// true when started.
bool ProgramExecutorRtn(const QString &commandLine, TProcessRec &rec, int waitTimeMs, bool waitToLoad);
// ProgramExecutorRtn without waiting.
bool ProgramExecutor(const QString &commandLine, TProcessRec &rec);
// Starts the command line without waiting; true when started, EChainError otherwise.
bool LaunchPgm1(const QString &commandLine);

// The line as it is handed to the process starter: the program found as below, and a quote left
// open closed at the end of the line, as a Windows program's runtime reads its arguments (an open
// quote runs to the end). The line itself is never refused for its quoting.
QString StartableCommandLine(const QString &commandLine);
// The program a command line names, for a line that does not start with a quote and whose first
// word names no existing file: the longest blank-containing prefix (without quotes) that names an
// existing regular file, as Windows resolves an unquoted path with blanks. The line is returned
// with that prefix quoted; any other line is returned unchanged.
QString ResolveUnquotedProgramPath(const QString &commandLine);

// True when the process exists and has not ended (its exit code would still be STILL_ACTIVE).
bool IsProcessIDExecuting(quint32 processId);
// When the process still runs: its first top-level window whose class name equals formClassName
// (trimmed, any letter case); 0 otherwise.
THandle GetProcessTopWindowHandle(const TProcessRec &rec, const QString &formClassName);
// Brings that window to the front (GotoWindow of MessageBus.h: restore when minimised or hidden,
// raise, make it the foreground window, process pending messages); false when none is found.
bool GotoExecutingProcess(const TProcessRec &rec, const QString &formClassName);

// The command line of the running process as the system reports it: the line it was started with
// through the launching layer (kCommandLineEnv, when it splits into this process's arguments),
// otherwise a line rebuilt from the arguments: the program's path in quotes, then each argument,
// quoted (Windows rules) when it is empty or holds blanks or quotes.
QString GetCommandLine();
// The line rebuilt from a program path and its arguments, as above.
QString BuildCommandLine(const QString &program, const QStringList &args);
// One argument quoted by the Windows rules when it needs to be (empty, blank, tab or quote inside).
QString QuoteCommandLineArg(const QString &arg);

// The registry of the programs this process started. The list exists from construction until
// Destroy (or destruction); every operation but Clear and Destroy raises EChainedListError without
// it.
class TzChainedList {
public:
  TzChainedList();
  ~TzChainedList();
  TzChainedList(const TzChainedList &) = delete;
  TzChainedList &operator=(const TzChainedList &) = delete;

  // Frees every process record and the list itself; later operations raise EChainedListError.
  void Destroy();
  // Frees every process record and empties the list.
  void Clear();

  // Splits the full file name into folder and name and calls Execute1.
  bool Execute2(const QString &fullFileName, const QString &parameters);
  // ExecuteRtn without waiting.
  bool Execute1(const QString &directory, const QString &programName, const QString &parameters);
  // ExecuteRtn waiting until the program is ready for input.
  bool ExecuteWait1(const QString &directory, const QString &programName, int waitTimeMs, const QString &parameters);
  // A registered program that still runs and whose application window can be brought to the front
  // is brought there (true). Otherwise starts directory + name + " " + parameters with
  // ProgramExecutorRtn and registers it (trimmed, upper case) with its process record; true on
  // success. A failed start raises EChainError.
  bool ExecuteRtn(const QString &directory, const QString &programName, int waitTimeMs, bool waitToLoad,
                  const QString &parameters);
  // Looks the name up (trimmed, upper case); when found copies the ids into rec and returns whether
  // the process still runs. A registered program that has ended is removed.
  bool GetExecutingProcess(const QString &fullName, TProcessRec &rec);
  // The window of class className of the process; false (handle 0) when none.
  bool GetProcessWinHandle(const TProcessRec &rec, THandle &handle, const QString &className);
  // The window of a registered, running program.
  bool GetPgmWinHandle(const QString &fullName, THandle &handle, const QString &className);
  // Removes one entry (an index out of range does nothing).
  void Delete(int index);
  int Count();
  // Removes every entry whose process has ended.
  void Refresh();
  // Refresh, then brings the application window of every registered program to the front, from
  // the last registered to the first.
  void BringChainedToTop();
  // The registered names, in registration order (for display and tests).
  QStringList Names();

private:
  using TEntry = std::pair<QString, std::unique_ptr<TProcessRec>>;
  // Raises EChainedListError naming the routine when the list does not exist.
  void ErrorOnNilList(const char *routine) const;
  std::unique_ptr<std::vector<TEntry>> FChainedPrograms;
};

// The registry of the running program: created by the program-wide initialisation, freed at the
// end of the program; empty outside that time.
extern std::unique_ptr<TzChainedList> ChainedPrograms;
