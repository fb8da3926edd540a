#include "logging/zLogFileSeries.h"

#include "platform/EventLoop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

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
  // The current file is known by its name from here on: the one continued, or the one just made.
  QString current = FRec.FFileNames.last();
  if (FSettings.FUseCurrentFileNaming && !current.contains(FSettings.FCurrentFileNamingStr))
    current = CreateNewFile(QString());
  const int maxFiles = FSettings.FMaxFilesToKeep;
  if (maxFiles > 0 && FRec.FFileNames.size() > maxFiles) {
    DeleteRedundantFiles(maxFiles);
    if (MaxAllowableFileSizeExceeded(current)) {
      DeleteRedundantFiles(maxFiles - 1);
      return CreateNewFile(current);
    }
    return current;
  }
  if (MaxAllowableFileSizeExceeded(current))
    return CreateNewFile(current);
  return current;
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

QRegularExpression TzLogFileSeries::NameShape() const {
  const QString &marker = FSettings.FCurrentFileNamingStr;
  const QString optionalMarker =
      marker.isEmpty() ? QString() : "(?:" + QRegularExpression::escape(marker) + ")?";
  return QRegularExpression("^" + QRegularExpression::escape(FSettings.FFileNamePrefix) + optionalMarker +
                                "_(\\d{12})_[A-Za-z]{3}_\\d{2}[A-Za-z]{3}(\\d{4})" +
                                QRegularExpression::escape(FSuffix) + "\\.Log$",
                            QRegularExpression::CaseInsensitiveOption);
}

QString TzLogFileSeries::TimeKey(const QRegularExpression &shape, const QString &name) {
  const QRegularExpressionMatch m = shape.match(name);
  return m.hasMatch() ? m.captured(1) : QString();
}

QString TzLogFileSeries::NewFileName() const {
  const QString path = FSettings.FFilePath;
  const QRegularExpression shape = NameShape();
  // The newest listed name: a new name must sort after it, or the series would take the new file
  // for an old one (and the old current file for the newest) after the clock went back.
  QString newestKey;
  TDateTime newestTime = 0;
  for (const QString &listed : FRec.FFileNames) {
    const QRegularExpressionMatch m = shape.match(listed);
    if (m.hasMatch() && m.captured(1) > newestKey) {
      newestKey = m.captured(1);
      newestTime = KeyTime(newestKey, m.captured(2));
    }
  }
  auto build = [this](TDateTime when) {
    return FSettings.FFileNamePrefix + FSettings.Marker() + "_" + zlog::FileNameTimePart(when) +
           FSuffix + ".Log";
  };
  auto usable = [&](const QString &name) {
    return !QFileInfo::exists(path + name) && TimeKey(shape, name) > newestKey;
  };
  QString name = build(Now());
  // A name of this very second is taken: wait for the clock's next second. A clock that went back
  // is not waited for.
  for (int wait = 0; wait < NameClockWaits && !usable(name) && !(TimeKey(shape, name) < newestKey); ++wait) {
    delayMilSecs(NameClockWaitMs);
    name = build(Now());
  }
  if (usable(name))
    return name;
  // The clock stood still or went back: the first free second after both it and the newest name.
  const TDateTime base = std::max(Now(), newestTime);
  for (int ahead = 1; ahead <= MaxNameSecondsAhead && !usable(name); ++ahead)
    name = build(base + ahead / 86400.0);
  return name;
}

TDateTime TzLogFileSeries::KeyTime(const QString &key, const QString &year) {
  // "YYMMDDHHMMSS"; the century comes from the four-digit year later in the name.
  TDateTime date = 0, time = 0;
  if (!TryEncodeDate(year.toInt(), key.mid(2, 2).toInt(), key.mid(4, 2).toInt(), date) ||
      !TryEncodeTime(key.mid(6, 2).toInt(), key.mid(8, 2).toInt(), key.mid(10, 2).toInt(), 0, time))
    return 0;
  return date + time;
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
  RenameOldCurrentFile(name, predecessor);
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

void TzLogFileSeries::RenameOldCurrentFile(const QString &newName, const QString &predecessor) {
  if (!FSettings.FUseCurrentFileNaming || FRec.FFileNames.size() <= 1)
    return;
  const QString &marker = FSettings.FCurrentFileNamingStr;
  if (marker.trimmed().isEmpty())
    return;
  // The file superseded is the predecessor itself, never a neighbour in the sorted list: after
  // the clock went back the two need not be next to each other.
  const qsizetype at = FRec.FFileNames.indexOf(predecessor, 0);
  if (!predecessor.isEmpty() && predecessor.contains(marker) && at >= 0 &&
      QString::compare(predecessor, newName, Qt::CaseInsensitive) != 0) {
    RenameOrRaise(predecessor, "RenameOldCurrentFile");
    FRec.FFileNames.removeAt(at);
    InsertSorted(zlog::WithoutMarker(predecessor, marker));
  }
  CleanupCurrentFileNames(newName);
}

void TzLogFileSeries::RenameOrRaise(const QString &name, const QString &method) {
  const QString from = FSettings.FFilePath + name;
  const QString to = FSettings.FFilePath + zlog::WithoutMarker(name, FSettings.FCurrentFileNamingStr);
  if (!QFile::rename(from, to))
    throw TzLoggerError(FClassName, method, " unable to rename file from : " + from + " to :" + to);
}

void TzLogFileSeries::CleanupCurrentFileNames(const QString &current) {
  const QString &marker = FSettings.FCurrentFileNamingStr;
  if (!FSettings.LimitActive() || !FSettings.FUseCurrentFileNaming || marker.trimmed().isEmpty())
    return;
  const QStringList marked = ListFolder(FSettings.FFileNamePrefix + marker + "_*" + FSuffix + ".Log");
  if (marked.size() < 2)
    return;
  // Only the current file stays marked.
  for (const QString &name : marked)
    if (name.contains(marker) && QString::compare(name, current, Qt::CaseInsensitive) != 0)
      RenameOrRaise(name, "CleanupCurrentFileNames");
  GetAllFileNames();
}

QStringList TzLogFileSeries::ListFolder(const QString &pattern) const {
  QStringList names = QDir(FSettings.FFilePath).entryList(QStringList{pattern}, QDir::Files | QDir::Hidden);
  // A file that merely matches the pattern (a copy, a note) is not one of ours: it is neither
  // continued, nor renamed, nor counted, nor deleted.
  const QRegularExpression shape = NameShape();
  names.removeIf([&shape](const QString &name) { return !shape.match(name).hasMatch(); });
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
