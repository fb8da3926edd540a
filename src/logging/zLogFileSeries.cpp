#include "logging/zLogFileSeries.h"

#include "platform/EventLoop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <climits>

namespace {

bool NameLess(const QString &a, const QString &b) {
  return QString::compare(a, b, Qt::CaseInsensitive) < 0;
}

// Lines the on-screen list keeps at most, and how many go at once when it overflows.
constexpr int MaxViewLines = 300;
constexpr int ViewLinesDropped = 100;
// How long a new name waits for the clock to reach the next second: 150 waits of 10 ms. A clock
// that does not move by then (or went back) gets the following free second instead.
constexpr int NameClockWaits = 150;
constexpr int NameClockWaitMs = 10;
constexpr int MaxNameSecondsAhead = 3600;

}  // namespace

void TFileSetRec::InitVars() {
  FTitleLogged = false;
  FFileOpened = false;
  FFileSize = 0;
  FPendingSize = 0;
  FPendingCnt = 0;
  FCurrFileName.clear();
  FFileNames.clear();
}

TzLogFileSeries::TzLogFileSeries(const TzLogSettings &settings, QString className, QString suffix,
                                 QString titleFrame)
    : FSettings(settings), FClassName(std::move(className)), FSuffix(std::move(suffix)),
      FTitleFrame(std::move(titleFrame)) {}

TzLogFileSeries::~TzLogFileSeries() { CloseLogFile(); }

QString TzLogFileSeries::TitleBlock() const { return FTitleFrame.arg(zlog::TitleText(FSettings)); }

QString TzLogFileSeries::GetNextFileName() {
  QString name;
  try {
    if (FSettings.LimitActive())
      name = GetControlledFileName();
    else if (!FRec.FFileNames.isEmpty())
      name = FRec.FFileNames.last();
    else
      name = CreateNewFile(QString());
  } catch (...) {
    FRec.FCurrFileName.clear();
    throw;
  }
  FRec.FCurrFileName = name;
  if (AfterFileChosen)
    AfterFileChosen();
  return name;
}

QString TzLogFileSeries::GetFullFileName() {
  if (FRec.FCurrFileName.isEmpty())
    GetNextFileName();
  return FSettings.FFilePath + FRec.FCurrFileName;
}

QString TzLogFileSeries::GetControlledFileName() {
  if (FRec.FFileNames.isEmpty())
    GetAllFileNames();
  if (FRec.FFileNames.isEmpty())
    return CreateNewFile(QString());
  if (FSettings.FUseCurrentFileNaming && !FRec.FFileNames.last().contains(FSettings.FCurrentFileNamingStr))
    CreateNewFile(QString());
  const int maxFiles = FSettings.FMaxFilesToKeep;
  if (maxFiles > 0 && FRec.FFileNames.size() > maxFiles) {
    DeleteRedundantFiles(maxFiles);
    const QString last = FRec.FFileNames.last();
    if (MaxAllowableFileSizeExceeded(last)) {
      DeleteRedundantFiles(maxFiles - 1);
      return CreateNewFile(last);
    }
    return last;
  }
  const QString last = FRec.FFileNames.last();
  if (MaxAllowableFileSizeExceeded(last))
    return CreateNewFile(last);
  return last;
}

bool TzLogFileSeries::MaxAllowableFileSizeExceeded(const QString &name) {
  if (FSettings.FMaxAllowableFileSize == 0)
    return false;
  const QString fullName = FSettings.FFilePath + name;
  const QFileInfo info(fullName);
  const qint64 size = info.size();  // one lookup gives both the size and the existence
  if (!info.exists()) {
    // The current file vanished. Forget it, so that the next call starts a new file instead of
    // failing the same way for as long as the program runs.
    FRec.FFileNames.removeAll(name);
    throw TzLoggerError(FClassName, "MaxAllowableFileSizeExceeded", "Log file not found: " + fullName);
  }
  FRec.FFileSize = int(std::min<qint64>(size, INT_MAX));
  FLastFoundName = fullName;
  return size >= qint64(FSettings.FMaxAllowableFileSize) * 1024;
}

QString TzLogFileSeries::NewFileName() const {
  const QString path = FSettings.FFilePath;
  auto build = [this](TDateTime when) {
    return FSettings.FFileNamePrefix + FSettings.Marker() + "_" + zlog::FileNameTimePart(when) +
           FSuffix + ".Log";
  };
  QString name = build(Now());
  for (int wait = 0; wait < NameClockWaits && QFileInfo::exists(path + name); ++wait) {
    delayMilSecs(NameClockWaitMs);
    name = build(Now());
  }
  // The clock stood still: take the next second that is free.
  const TDateTime base = Now();
  for (int ahead = 1; ahead <= MaxNameSecondsAhead && QFileInfo::exists(path + name); ++ahead)
    name = build(base + ahead / 86400.0);
  return name;
}

QString TzLogFileSeries::CreateNewFile(const QString &predecessor) {
  // A batch-open handle must not write on into the file being superseded.
  CloseLogFile();
  const QString name = NewFileName();
  const QString fullName = FSettings.FFilePath + name;
  InitializeNewFileContents(fullName, predecessor);
  if (!QFileInfo::exists(fullName))
    throw TzLoggerError(FClassName, "CreateNewFile", "Log file not found: " + fullName);
  AddFileName(name);
  RenameOldCurrentFile();
  return name;
}

void TzLogFileSeries::InitializeNewFileContents(const QString &fullName, const QString &predecessor) {
  const bool continued = FSettings.FCanContinueToNewFile && !predecessor.trimmed().isEmpty();
  {
    TTextFile file;
    if (AssignFileRetry(file, fullName) && RewriteFileRetry(file)) {
      if (continued)
        WritelnRetry(file, zlog::OpeningRolloverBlock(zlog::WithoutMarker(predecessor, FSettings.Marker())));
      if (FSettings.FStartFileWithTitles) {
        WritelnRetry(file, TitleBlock());
        FRec.FTitleLogged = true;
      }
    }
    CloseFileRetry(file);
  }
  const QString predecessorFull = FSettings.FFilePath + predecessor;
  if (continued && QFileInfo::exists(predecessorFull)) {
    // Any failure here is ignored: the new file is what matters.
    TTextFile old;
    if (AssignFileRetry(old, predecessorFull) && AppendFileRetry(old)) {
      const QString newName = QFileInfo(fullName).fileName();
      WritelnRetry(old, zlog::ClosingRolloverBlock(zlog::WithMarkerInParens(newName, FSettings.Marker())));
    }
    CloseFileRetry(old);
  }
}

void TzLogFileSeries::RenameOldCurrentFile() {
  if (!FSettings.FUseCurrentFileNaming || FRec.FFileNames.size() <= 1)
    return;
  const QString old = FRec.FFileNames.at(FRec.FFileNames.size() - 2);
  const QString &marker = FSettings.FCurrentFileNamingStr;
  if (marker.trimmed().isEmpty() || !old.contains(marker))
    return;
  RenameOrRaise(old, "RenameOldCurrentFile");
  FRec.FFileNames.removeAt(FRec.FFileNames.size() - 2);
  InsertSorted(zlog::WithoutMarker(old, marker));
  CleanupCurrentFileNames();
}

void TzLogFileSeries::RenameOrRaise(const QString &name, const QString &method) {
  const QString from = FSettings.FFilePath + name;
  const QString to = FSettings.FFilePath + zlog::WithoutMarker(name, FSettings.FCurrentFileNamingStr);
  if (!QFile::rename(from, to))
    throw TzLoggerError(FClassName, method, " unable to rename file from : " + from + " to :" + to);
}

void TzLogFileSeries::CleanupCurrentFileNames() {
  const QString &marker = FSettings.FCurrentFileNamingStr;
  if (!FSettings.LimitActive() || !FSettings.FUseCurrentFileNaming || marker.trimmed().isEmpty())
    return;
  const QStringList marked = ListFolder(FSettings.FFileNamePrefix + marker + "_*" + FSuffix + ".Log");
  if (marked.size() < 2)
    return;
  // Only the newest marked file stays marked.
  for (int i = 0; i < marked.size() - 1; ++i)
    if (marked.at(i).contains(marker))
      RenameOrRaise(marked.at(i), "CleanupCurrentFileNames");
  GetAllFileNames();
}

QStringList TzLogFileSeries::ListFolder(const QString &pattern) const {
  QStringList names = QDir(FSettings.FFilePath).entryList(QStringList{pattern}, QDir::Files | QDir::Hidden);
  std::sort(names.begin(), names.end(), NameLess);
  return names;
}

void TzLogFileSeries::GetAllFileNames() {
  if (!FSettings.LimitActive())
    return;
  FRec.FFileNames.clear();
  const QStringList names = ListFolder(FSettings.FFileNamePrefix + "_*" + FSuffix + ".Log");
  for (const QString &name : names)
    AddFileName(name);
}

void TzLogFileSeries::InsertSorted(const QString &name) {
  QStringList &names = FRec.FFileNames;
  const auto at = std::lower_bound(names.begin(), names.end(), name, NameLess);
  if (at != names.end() && QString::compare(*at, name, Qt::CaseInsensitive) == 0)
    return;  // already listed
  names.insert(at, name);
}

void TzLogFileSeries::AddFileName(const QString &name) {
  InsertSorted(name);
  if (FRec.FFileNames.size() > FSettings.FMaxFilesToKeep)
    DeleteRedundantFiles(FSettings.FMaxFilesToKeep - 1);
}

void TzLogFileSeries::DeleteRedundantFiles(int keep) {
  if (keep < 0)
    return;
  // The newest name (the current file) always stays, also with a count limit of 1.
  keep = std::max(keep, 1);
  QStringList &names = FRec.FFileNames;
  if (names.size() <= keep)
    return;
  const qsizetype drop = names.size() - keep;
  for (qsizetype i = 0; i < drop; ++i)
    QFile::remove(FSettings.FFilePath + names.at(i));  // a file that stays is found by the next scan
  names.erase(names.begin(), names.begin() + drop);
}

void TzLogFileSeries::OpenLogFile(const QString &fullName) {
  if (FRec.FFileOpened) {
    if (FLogFile.FileName() == fullName)
      return;
    CloseLogFile();
  }
  bool opened = AssignFileRetry(FLogFile, fullName);
  // The size check of this line has just found the file; otherwise look it up.
  const bool exists = fullName == FLastFoundName || QFileInfo::exists(fullName);
  FLastFoundName.clear();
  if (opened)
    opened = exists ? AppendFileRetry(FLogFile) : RewriteFileRetry(FLogFile);
  FRec.FPendingCnt = 0;
  FRec.FPendingSize = 0;
  // A file that cannot be opened takes no lines: they are lost without ten more write attempts.
  FRec.FFileOpened = opened;
}

void TzLogFileSeries::CloseLogFile() {
  if (!FRec.FFileOpened)
    return;
  CloseFileRetry(FLogFile);
  FRec.FPendingCnt = 0;
  FRec.FPendingSize = 0;
  FRec.FFileSize = 0;
  FRec.FFileOpened = false;
}

void TzLogFileSeries::WriteAFileKindLine(const QString &text) {
  if (!FRec.FFileOpened)
    return;
  WritelnRetry(FLogFile, text);
  UpdateLogView(text);
  if (!FSettings.FFileUpdateInBatches)
    return;
  ++FRec.FPendingCnt;
  if (FSettings.FMaxAllowableFileSize > 0) {
    FRec.FPendingSize = int(std::min<qint64>(qint64(FRec.FPendingSize) + text.size() + 2, INT_MAX));
    // Close at once so that the next size check sees the real size.
    if (qint64(FRec.FFileSize) + FRec.FPendingSize >= qint64(FSettings.FMaxAllowableFileSize) * 1024)
      CloseLogFile();
  }
}

void TzLogFileSeries::DoImmediateFileUpdate(const QString &fullName, const QString &text) {
  OpenLogFile(fullName);
  WriteAFileKindLine(text);
  CloseLogFile();
}

void TzLogFileSeries::DoBatchDelayedFileUpdate(const QString &fullName, const QString &text) {
  OpenLogFile(fullName);
  WriteAFileKindLine(text);
  if (FRec.FPendingCnt >= FSettings.FFileUpdateBatchSize)
    CloseLogFile();
}

void TzLogFileSeries::UpdateLogView(const QString &text) {
  if (View == nullptr)
    return;
  View->Append(text);
  for (int count = View->LineCount(); count > MaxViewLines;) {
    View->DeleteFirstLines(ViewLinesDropped);
    const int left = View->LineCount();
    if (left >= count)
      break;  // a list that does not shrink must not hold the logger up
    count = left;
  }
  ProcessMessages();
}

void TzLogFileSeries::WriteLogLine(const QString &fullName, QString text, bool stamped,
                                   TLineIndentLevel level) {
  if (stamped) {
    if (FSettings.FStampLinesWithDataAndTime)
      text = zlog::DateTimeStamp(Now()) + " " + text;
    else if (FSettings.FStampLinesTimeOnly)
      text = zlog::TimeOnlyStamp(Now()) + " " + text;
  }
  text = zlog::LineIndentedMsg(text, FSettings.FLineIndent, level);
  if (FSettings.FStartFileWithTitles && !FRec.FTitleLogged) {
    DoImmediateFileUpdate(fullName, TitleBlock());
    FRec.FTitleLogged = true;
  }
  if (FSettings.FFileUpdateInBatches)
    DoBatchDelayedFileUpdate(fullName, text);
  else
    DoImmediateFileUpdate(fullName, text);
}
