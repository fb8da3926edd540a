// What the two loggers share: the indent types, the on-screen line list and label interfaces, the
// logger error, the settings both loggers carry, and the line layout of the log file format
// (stamps, tags, wrapping at column 150, the 27-space continuations, the title text, the rollover
// blocks and the file-name pieces).
#pragma once

#include "util/KivExceptions.h"
#include "util/Ztimrtns.h"

#include <QString>

#include <utility>

// Spaces per indent level: 2 to the power (ordinal + 1).
enum TLineIndent { liTwo, liFour, liEight, liSixteen };
// Indent level of a message; the program always logs at ilRoot.
enum TLineIndentLevel { ilRoot, ilOne, ilTwo, ilThree, ilFour, liFive };

// Largest accepted size limit (kilobytes) and file count; a value beyond them means "no limit".
constexpr int n_MaxFileSize = 10240;
constexpr int n_MaxFileCount = 512;

// A list of lines shown on screen (the window adapts a memo to it). Not owned by the loggers.
class TzLogLines {
public:
  virtual ~TzLogLines() = default;
  // Appends the text; a text holding CR LF becomes several lines.
  virtual void Append(const QString &text) = 0;
  virtual int LineCount() const = 0;
  // Deletes the first n lines (all of them when there are fewer).
  virtual void DeleteFirstLines(int n) = 0;
};

// A text label whose caption shows a file name (the window adapts a label to it). Not owned.
class TzLogLabel {
public:
  virtual ~TzLogLabel() = default;
  virtual void SetCaption(const QString &text) = 0;
};

// The error the loggers raise: Format("%s.%s Error:\r\n%s", class name, method, message).
class TzLoggerError : public Exception {
public:
  TzLoggerError(const QString &className, const QString &method, const QString &message)
      : Exception(className + "." + method + " Error:\r\n" + message) {}
};

// The settings a logger applies to its files. Each logger owns one; its file series read it.
struct TzLogSettings {
  bool FStampLinesWithDataAndTime = true;
  int FMaxFilesToKeep = 100;  // 0: no count limit
  TLineIndent FLineIndent = liFour;
  QString FFileNamePrefix;
  QString FFilePath;  // always ends with '/'
  int FMaxAllowableFileSize = 1024;  // kilobytes; 0: no size limit
  bool FStampLinesTimeOnly = false;
  bool FFileUpdateInBatches = false;
  int FFileUpdateBatchSize = 10;
  TLineIndentLevel FLineIndentLevel = ilRoot;
  bool FStartFileWithTitles = true;
  bool FCanContinueToNewFile = true;
  QString FUserNameToUseInTitle = "N/A";
  QString FProgramNameToUseInTitle;
  QString FProgramVersion;
  bool FUseCurrentFileNaming = true;
  QString FCurrentFileNamingStr = "_Current";

  // A size or count limit is active.
  bool LimitActive() const { return FMaxAllowableFileSize > 0 || FMaxFilesToKeep > 0; }
  // The marker as it goes into new names: empty when current-file naming is off.
  QString Marker() const { return FUseCurrentFileNaming ? FCurrentFileNamingStr : QString(); }
};

// The settings properties both loggers share. The setters with bounds store 0 (no limit) for a
// value below 0 or above n_MaxFileSize kilobytes / n_MaxFileCount files.
class TzLogProperties {
public:
  const QString &FilePath() const { return FS.FFilePath; }
  const QString &FileNamePrefix() const { return FS.FFileNamePrefix; }
  void SetFileNamePrefix(const QString &prefix) { FS.FFileNamePrefix = prefix; }
  int MaxAllowableFileSize() const { return FS.FMaxAllowableFileSize; }
  void SetMaxAllowableFileSize(int kiloBytes);
  int MaxFilesToKeep() const { return FS.FMaxFilesToKeep; }
  void SetMaxFilesToKeep(int count);
  bool UseCurrentFileNaming() const { return FS.FUseCurrentFileNaming; }
  // True also sets the marker to "_Current"; false empties it.
  void SetUseCurrentFileNaming(bool on);
  const QString &CurrentFileNamingStr() const { return FS.FCurrentFileNamingStr; }
  void SetFCurrentFileNamingStr(const QString &marker) { FS.FCurrentFileNamingStr = marker; }
  bool CanContinueToNewFile() const { return FS.FCanContinueToNewFile; }
  void SetCanContinueToNewFile(bool on) { FS.FCanContinueToNewFile = on; }
  bool StartFileWithTitles() const { return FS.FStartFileWithTitles; }
  void SetStartFileWithTitles(bool on) { FS.FStartFileWithTitles = on; }
  bool StampLinesWithDataAndTime() const { return FS.FStampLinesWithDataAndTime; }
  void SetStampLinesWithDataAndTime(bool on) { FS.FStampLinesWithDataAndTime = on; }
  bool StampLinesTimeOnly() const { return FS.FStampLinesTimeOnly; }
  void SetStampLinesTimeOnly(bool on) { FS.FStampLinesTimeOnly = on; }
  bool FileUpdateInBatches() const { return FS.FFileUpdateInBatches; }
  void SetFileUpdateInBatches(bool on) { FS.FFileUpdateInBatches = on; }
  int FileUpdateBatchSize() const { return FS.FFileUpdateBatchSize; }
  void SetFileUpdateBatchSize(int lines) { FS.FFileUpdateBatchSize = lines; }
  TLineIndent LineIndent() const { return FS.FLineIndent; }
  void SetLineIndent(TLineIndent indent) { FS.FLineIndent = indent; }
  TLineIndentLevel LineIndentLevel() const { return FS.FLineIndentLevel; }
  const QString &UserNameToUseInTitle() const { return FS.FUserNameToUseInTitle; }
  void SetUserNameToUseInTitle(const QString &s) { FS.FUserNameToUseInTitle = s; }
  const QString &ProgramNameToUseInTitle() const { return FS.FProgramNameToUseInTitle; }
  void SetProgramNameToUseInTitle(const QString &s) { FS.FProgramNameToUseInTitle = s; }
  const QString &ProgramVersion() const { return FS.FProgramVersion; }
  void SetProgramVersion(const QString &s) { FS.FProgramVersion = s; }

protected:
  // className names the logger in its errors.
  explicit TzLogProperties(QString className) : FClassName(std::move(className)) {}
  // Creates the log folder when missing (a folder that cannot be made shows as lines lost
  // later); raises TzLoggerError "<class>.ValidatePath" when the attempt itself fails.
  void ValidatePath();
  // Takes the folder (trimmed, '/' added) and validates it; false when it is the folder in use.
  bool TakeFilePath(const QString &path);

  const QString FClassName;
  TzLogSettings FS;
};

namespace zlog {

// The line break of the log files.
inline const QString CRLF = QStringLiteral("\r\n");

// The full path of the running program, and the default log folder: the program directory
// + "Logs/".
QString ExecutableFilePath();
QString DefaultLogFolder();

// The path trimmed, with '/' added when missing.
QString NormalizedFolder(const QString &path);

// The local computer's name (at most 15 characters), or "Unknown".
QString GetPCName();

// "[DDD DDMMMYYYY HH:MM:SS]" and "[HH:MM:SS]" of the time.
QString DateTimeStamp(TDateTime dt);
QString TimeOnlyStamp(TDateTime dt);

// The session title text (start time, computer, user, program, version), without its frame.
QString TitleText(const TzLogSettings &settings);

// Word-wraps each line of the text at column 150 (CR LF breaks): a line longer than 150
// characters is broken after the last tab, space, comma, hyphen, full stop or colon, never inside
// quotes; break characters at the start of a continuation are dropped; a line without a break
// character stays whole. Lone CR or LF characters count as line breaks.
QString WrapLogText(const QString &text);

// The full line layout after stamping: wrapping, blank-line removal, the 27-space continuation
// indent and the level indent in front.
QString LineIndentedMsg(const QString &text, TLineIndent indent, TLineIndentLevel level);

// The name part built from the time: "YYMMDDHHMMSS_DDD_DDMMMYYYY".
QString FileNameTimePart(TDateTime dt);

// The name with every occurrence of the marker removed; unchanged for a blank marker.
QString WithoutMarker(const QString &name, const QString &marker);
// The name with the marker shown in parentheses; unchanged for a blank marker.
QString WithMarkerInParens(const QString &name, const QString &marker);

// The five lines opening a file continued from its predecessor, and closing the predecessor.
QString OpeningRolloverBlock(const QString &previousName);
QString ClosingRolloverBlock(const QString &nextName);

}  // namespace zlog
