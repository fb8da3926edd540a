/*
 * Starts other programs from command lines and keeps the registry of the ones it started. Each
 * start hands the original line to the child through kCommandLineEnv, so the child's
 * GetCommandLine can report it, while the line actually started first goes through
 * StartableCommandLine. ProgramExecutorRtn can then poll the message bus until the child shows a
 * window. TzChainedList pairs the UTrim key of each full program name with an owned process
 * record. ExecuteRtn first looks for a running registered copy and brings it forward; only then
 * does it start and register a new one, and every lookup drops entries whose process has ended.
 */
#include "util/ZexeRtns.h"

#include "platform/EventLoop.h"
#include "platform/ProcessLauncher.h"
#include "platform/UiHook.h"
#include "util/Zstrrtns.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>

// Resetting it runs ~TzChainedList, which frees the list and every process record it owns.
std::unique_ptr<TzChainedList> ChainedPrograms;

namespace {

bool IsBlank(QChar c) { return c == ' ' || c == '\t'; }

// Waits until the process has put a window on the message bus (it is ready for input), at most
// waitMs, processing messages meanwhile. False when the time passes or the process ends first.
bool WaitForProcessReady(qint64 pid, int waitMs) {
  QElapsedTimer timer;
  timer.start();
  for (;;) {
    // Each pass takes a fresh snapshot of all top-level windows, and a window of the pid counts
    // whatever its class.
    for (const TBusWindowInfo &w : EnumWindows())
      if (w.Pid == pid)
        return true;
    // Tested after the scan, so a window seen just before the process ended or the time ran out
    // still counts as ready.
    if (!IsProcessRunning(pid) || timer.elapsed() >= waitMs)
      return false;
    ProcessMessages();
    // Sleeps 20 ms, or less near the deadline: with waitMs 600000 and 599990 elapsed it sleeps
    // min(20, 11) = 11 ms, so the next pass lands just past the deadline.
    QThread::msleep(quint32(std::min<qint64>(20, waitMs - timer.elapsed() + 1)));
  }
}

// This process's arguments as the kernel holds them (argv[0] first).
QStringList OwnArguments() {
  QFile f(QStringLiteral("/proc/self/cmdline"));
  // An unreadable file gives no arguments, so GetCommandLine then compares the inherited line
  // against an empty list.
  if (!f.open(QIODevice::ReadOnly))
    return {};
  QByteArray content = f.readAll();
  // The kernel ends every argument with NUL; chopping the last one keeps the split from adding an
  // empty argument: "prog\0-x\0" gives ["prog", "-x"].
  if (content.endsWith('\0'))
    content.chop(1);
  QStringList args;
  for (const QByteArray &part : content.split('\0'))
    args << QFile::decodeName(part);
  return args;
}

QString OwnExecutablePath() {
  // The resolved executable; when the link cannot be read, argv[0] is made absolute against the
  // current folder.
  const QString target = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
  return target.isEmpty() ? QFileInfo(OwnArguments().value(0)).absoluteFilePath() : target;
}

}  // namespace

void RaiseChainError(int errorNo, const QString &text) {
  QString reason;
  switch (errorNo) {
  // Only these four numbers get a named reason; every other one is reported as unknown.
  case 0:
    reason = "Out of memory or system resources";
    break;
  case 2:
    reason = "File not found";
    break;
  case 3:
    reason = "Path not found";
    break;
  case 11:
    reason = "Corrupt or invalid exe file";
    break;
  default:
    reason = "Unknown error";
    break;
  }
  throw EChainError("Program Chaining Error :" + QString("\r") + text + "\r" + reason + "\r" + "Error no: " +
                    QString::number(errorNo));
}

QString ResolveUnquotedProgramPath(const QString &commandLine) {
  qsizetype start = 0;
  while (start < commandLine.size() && IsBlank(commandLine[start]))
    ++start;
  // After leading blanks are skipped, an empty, all-blank or quote-led line is returned as it is.
  if (start >= commandLine.size() || commandLine[start] == '"')
    return commandLine;
  qsizetype firstBlank = start;
  while (firstBlank < commandLine.size() && !IsBlank(commandLine[firstBlank]))
    ++firstBlank;
  // A single word, or a first word that names a file, needs no search.
  if (firstBlank >= commandLine.size() || QFileInfo(commandLine.mid(start, firstBlank - start)).isFile())
    return commandLine;
  // Longest prefix first: a shorter one ("/opt/my" of "/opt/my vora/prog") is never preferred to
  // the program the whole path names.
  for (qsizetype pos = commandLine.size() - 1; pos > firstBlank; --pos) {
    // A candidate ends only where a run of blanks begins, and it never includes that blank.
    if (!IsBlank(commandLine[pos]) || IsBlank(commandLine[pos - 1]))
      continue;
    const QString candidate = commandLine.mid(start, pos - start);
    if (candidate.contains('"'))
      continue;
    if (QFileInfo(candidate).isFile())
      return commandLine.left(start) + '"' + candidate + '"' + commandLine.mid(pos);
  }
  return commandLine;
}

QString StartableCommandLine(const QString &commandLine) {
  const QString line = ResolveUnquotedProgramPath(commandLine);
  QStringList args;
  // A line that splits only once a quote is added is started with that quote: "\"/opt/a b/prog -x"
  // becomes "\"/opt/a b/prog -x\"". Any other line passes unchanged, even one that still fails to
  // split.
  if (!SplitCommandLine(line, args) && SplitCommandLine(line + '"', args))
    return line + '"';
  return line;
}

bool ProgramExecutorRtn(const QString &commandLine, TProcessRec &rec, int waitTimeMs, bool waitToLoad) {
  rec = TProcessRec{};
  int error = 0;
  qint64 pid = 0;
  // The started program finds the line it was started with, as GetCommandLine reports it, in its
  // own environment; ours stays untouched.
  pid = StartProcess(StartableCommandLine(commandLine), &error, {{kCommandLineEnv, commandLine.toUtf8()}});
  // A pid of 0 means the start failed; RaiseChainError throws, so rec stays cleared and nothing
  // below runs.
  if (pid == 0)
    RaiseChainError(error, "Command Line: " + commandLine);
  ProcessMessages();
  if (waitToLoad) {
    // 0 selects the default of 600000 ms, ten minutes.
    const int waitMs = waitTimeMs == 0 ? kDefaultLoadWaitMs : waitTimeMs;
    if (!WaitForProcessReady(pid, waitMs))
      ShowMessage("Time out waiting for " + commandLine + " to load");
  }
  rec.ProcessID = quint32(pid);
  rec.ThreadID = quint32(pid);
  return true;
}

bool ProgramExecutor(const QString &commandLine, TProcessRec &rec) {
  return ProgramExecutorRtn(commandLine, rec, 0, false);
}

bool LaunchPgm1(const QString &commandLine) {
  // The record only receives the ids and is dropped on return.
  const auto rec = std::make_unique<TProcessRec>();
  return ProgramExecutorRtn(commandLine, *rec, 0, false);
}

// A process id of 0 is never reported as running.
bool IsProcessIDExecuting(quint32 processId) { return processId != 0 && IsProcessRunning(qint64(processId)); }

THandle GetProcessTopWindowHandle(const TProcessRec &rec, const QString &formClassName) {
  if (!IsProcessIDExecuting(rec.ProcessID))
    return 0;
  tEnumPassedVars search;
  search.ProcessID = rec.ProcessID;
  search.ThreadID = rec.ThreadID;
  search.FormClassName = formClassName.trimmed();
  search.WinHandle = FindProcessWindow(qint64(search.ProcessID), search.FormClassName);
  return search.WinHandle;
}

bool GotoExecutingProcess(const TProcessRec &rec, const QString &formClassName) {
  const THandle window = GetProcessTopWindowHandle(rec, formClassName);
  if (window == 0)
    return false;
  GotoWindow(window);
  return true;
}

QString QuoteCommandLineArg(const QString &arg) {
  // Backslashes alone do not force quoting; only emptiness, a blank, a tab or a quote does.
  const bool needsQuotes =
      arg.isEmpty() || std::any_of(arg.begin(), arg.end(), [](QChar c) { return IsBlank(c) || c == '"'; });
  if (!needsQuotes)
    return arg;
  QString out = "\"";
  int backslashes = 0;
  for (const QChar c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled and the quote escaped; elsewhere they stay.
    out += QString(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    out += c;
    backslashes = 0;
  }
  out += QString(backslashes * 2, '\\');  // before the closing quote
  out += '"';
  return out;
}

QString BuildCommandLine(const QString &program, const QStringList &args) {
  // The program is always quoted, even without blanks, and its text is not escaped.
  QString line = '"' + program + '"';
  for (const QString &arg : args)
    line += ' ' + QuoteCommandLineArg(arg);
  return line;
}

QString GetCommandLine() {
  const QStringList own = OwnArguments();
  // argv[0] is left out, so only the arguments are compared with the inherited line's.
  const QStringList ownArgs = own.mid(1);
  if (qEnvironmentVariableIsSet(kCommandLineEnv)) {
    const QString given = qEnvironmentVariable(kCommandLineEnv);
    QStringList split;
    // Only a line that was really this process's: an inherited one of another start is ignored.
    if (SplitCommandLine(StartableCommandLine(given), split) && split.mid(1) == ownArgs)
      return given;
  }
  // Reached when no line was inherited or the inherited one belongs to another start.
  return BuildCommandLine(OwnExecutablePath(), ownArgs);
}

// ---- TzChainedList ------------------------------------------------------------------------------

TzChainedList::TzChainedList() : FChainedPrograms(std::make_unique<std::vector<TEntry>>()) {}

TzChainedList::~TzChainedList() { Destroy(); }

void TzChainedList::Destroy() { FChainedPrograms.reset(); }

void TzChainedList::Clear() {
  // Unlike the other operations, Clear does nothing on a destroyed list.
  if (FChainedPrograms)
    FChainedPrograms->clear();
}

void TzChainedList::ErrorOnNilList(const char *routine) const {
  if (!FChainedPrograms)
    throw EChainedListError("(ChainedList) Error  :" + QString("\r") + "Attempt to use a Chained List when not allocated" +
                            "\r" + "in rtn: " + QString::fromLatin1(routine));
}

bool TzChainedList::Execute2(const QString &fullFileName, const QString &parameters) {
  // With no slash, lastIndexOf gives -1, so the folder is empty and the whole name is the program:
  // "/opt/app/prog" gives "/opt/app/" and "prog".
  const qsizetype slash = fullFileName.lastIndexOf('/');
  return Execute1(fullFileName.left(slash + 1), fullFileName.mid(slash + 1), parameters);
}

bool TzChainedList::Execute1(const QString &directory, const QString &programName, const QString &parameters) {
  return ExecuteRtn(directory, programName, 0, false, parameters);
}

bool TzChainedList::ExecuteWait1(const QString &directory, const QString &programName, int waitTimeMs,
                                 const QString &parameters) {
  return ExecuteRtn(directory, programName, waitTimeMs, true, parameters);
}

bool TzChainedList::ExecuteRtn(const QString &directory, const QString &programName, int waitTimeMs, bool waitToLoad,
                               const QString &parameters) {
  ErrorOnNilList("ExecuteRtn");
  const QString fullName = directory + programName;
  TProcessRec running;
  // A copy is reused only when it runs and shows a window of class kChainedAppClassName; a running
  // copy without one is started again.
  if (GetExecutingProcess(fullName, running) && GotoExecutingProcess(running, kChainedAppClassName))
    return true;
  auto rec = std::make_unique<TProcessRec>();
  // The line is folder, name, a blank and the parameters, so empty parameters leave a trailing
  // blank.
  if (!ProgramExecutorRtn(fullName + " " + parameters, *rec, waitTimeMs, waitToLoad))
    return false;
  // The key is built the same way as in GetExecutingProcess, so a later lookup finds this entry.
  const QString key = UTrim(fullName);
  auto found = std::find_if(FChainedPrograms->begin(), FChainedPrograms->end(),
                            [&](const TEntry &e) { return e.first == key; });
  if (found != FChainedPrograms->end())
    found->second = std::move(rec);  // a copy that no longer shows a window is replaced
  else
    FChainedPrograms->emplace_back(key, std::move(rec));
  return true;
}

bool TzChainedList::GetExecutingProcess(const QString &fullName, TProcessRec &rec) {
  ErrorOnNilList("GetExecutingProcess");
  const QString key = UTrim(fullName);
  for (size_t i = 0; i < FChainedPrograms->size(); ++i) {
    if ((*FChainedPrograms)[i].first != key)
      continue;
    // The ids are copied before the liveness test, so rec holds them even when false is returned.
    rec = *(*FChainedPrograms)[i].second;
    if (IsProcessIDExecuting(rec.ProcessID))
      return true;
    // Only the first matching entry is examined; ExecuteRtn replaces entries by key, so a key
    // occurs at most once.
    Delete(int(i));
    return false;
  }
  return false;
}

bool TzChainedList::GetProcessWinHandle(const TProcessRec &rec, THandle &handle, const QString &className) {
  ErrorOnNilList("GetProcessWinHandle");
  handle = GetProcessTopWindowHandle(rec, className);
  return handle != 0;
}

bool TzChainedList::GetPgmWinHandle(const QString &fullName, THandle &handle, const QString &className) {
  handle = 0;
  TProcessRec rec;
  return GetExecutingProcess(fullName, rec) && GetProcessWinHandle(rec, handle, className);
}

void TzChainedList::Delete(int index) {
  ErrorOnNilList("Delete");
  if (index >= 0 && size_t(index) < FChainedPrograms->size())
    FChainedPrograms->erase(FChainedPrograms->begin() + index);
}

int TzChainedList::Count() {
  ErrorOnNilList("Count");
  return int(FChainedPrograms->size());
}

void TzChainedList::Refresh() {
  ErrorOnNilList("Refresh");
  // Removes every ended entry in one pass, without the index shifting that repeated Delete calls
  // would cause.
  std::erase_if(*FChainedPrograms, [](const TEntry &e) { return !IsProcessIDExecuting(e.second->ProcessID); });
}

void TzChainedList::BringChainedToTop() {
  ErrorOnNilList("BringChainedToTop");
  Refresh();
  // Walking from the last entry to the first leaves the first-registered program's window at the
  // front.
  for (auto it = FChainedPrograms->rbegin(); it != FChainedPrograms->rend(); ++it)
    GotoExecutingProcess(*it->second, kChainedAppClassName);
}

QStringList TzChainedList::Names() {
  QStringList names;
  // A destroyed list yields an empty result instead of raising.
  if (FChainedPrograms)
    for (const TEntry &e : *FChainedPrograms)
      names << e.first;
  return names;
}
