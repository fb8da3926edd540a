// One rotating series of log files: the files of one kind of the multi-file logger, or the one
// series of the single-file logger. It chooses the current file (continuing the newest marked
// file, creating a new one, rolling over at the size limit with the cross-reference blocks),
// removes the marker from superseded names, trims the oldest files beyond the count limit, and
// writes lines immediately (open, append, close) or in batches, mirroring them to an optional
// on-screen line list.
//
// File names are "<prefix><marker>_<YYMMDDHHMMSS>_<DDD_DDMMMYYYY><suffix>.Log" in the logger's
// folder; the series' suffix includes its leading underscore ("_Normal", "_MemoryInfo").
#pragma once

#include "logging/Zfilrtns.h"
#include "logging/zLogCommon.h"

#include <QRegularExpression>
#include <QStringList>
#include <functional>

// The per-series state.
struct TFileSetRec {
  bool FTitleLogged = false;  // the title block was written into the current file this run
  bool FFileOpened = false;   // the file is open for appending
  int FFileSize = 0;          // bytes of the current file at the last lookup
  int FPendingSize = 0;       // characters written since opening, +2 per line (batch mode)
  int FPendingCnt = 0;        // lines written since opening (batch mode)
  QString FCurrFileName;      // current file, without folder; empty until chosen
  QStringList FFileNames;     // the series' file names, sorted without regard to case

  // Both flags false, the numbers 0, no current name, no names.
  void InitVars();
};

class TzLogFileSeries {
public:
  // settings: the owning logger's settings (must outlive the series); className names the
  // logger in its errors; titleFrame holds "%1" where the title text goes.
  TzLogFileSeries(const TzLogSettings &settings, QString className, QString suffix,
                  QString titleFrame);
  // Closes a batch-open file.
  ~TzLogFileSeries();
  TzLogFileSeries(const TzLogFileSeries &) = delete;
  TzLogFileSeries &operator=(const TzLogFileSeries &) = delete;

  TFileSetRec &Rec() { return FRec; }
  const TFileSetRec &Rec() const { return FRec; }
  const QString &Suffix() const { return FSuffix; }
  void SetSuffix(const QString &suffix) { FSuffix = suffix; }

  // The on-screen line list (not owned, may be null).
  TzLogLines *View = nullptr;
  // Runs after every successful choice of the current file (the labels' refresh).
  std::function<void()> AfterFileChosen;

  // Chooses the current file (continued, created, or rolled over) and returns its name without
  // folder. On failure raises TzLoggerError, leaves the current name empty, and forgets a
  // current file that has vanished so that a later call starts a new one.
  QString GetNextFileName();
  // Folder + current name; the name is chosen first when there is none yet (may raise).
  QString GetFullFileName();

  // The framed title block with the current time.
  QString TitleBlock() const;

  // Stamps the text as the settings say (when stamped), indents it for the level, writes the
  // title first into a file that has none yet, then writes the line immediately or in batches.
  void WriteLogLine(const QString &fullName, QString text, bool stamped, TLineIndentLevel level);
  // Open, write the line, close (even when writing fails). Failures lose the line silently.
  void DoImmediateFileUpdate(const QString &fullName, const QString &text);
  // Keeps the file open and closes it every batch-size lines or near the size limit.
  void DoBatchDelayedFileUpdate(const QString &fullName, const QString &text);
  // Closes a batch-open file; nothing when none is open.
  void CloseLogFile();
  // Appends the text to the on-screen list, keeping it at 300 lines or fewer.
  void UpdateLogView(const QString &text);

private:
  QString GetControlledFileName();
  bool MaxAllowableFileSizeExceeded(const QString &name);
  QString CreateNewFile(const QString &predecessor);
  // A new name that sorts after every listed name and names no existing file.
  QString NewFileName() const;
  // The shape of the series' generated names (marker optional); captures the "YYMMDDHHMMSS" key
  // and the four-digit year.
  QRegularExpression NameShape() const;
  // The "YYMMDDHHMMSS" key of a generated name; empty for any other name.
  static QString TimeKey(const QRegularExpression &shape, const QString &name);
  // The time a key stands for (0 when it is no valid date and time).
  static TDateTime KeyTime(const QString &key, const QString &year);
  void InitializeNewFileContents(const QString &fullName, const QString &predecessor);
  // Removes the marker from the file newName superseded, then from every other marked file.
  void RenameOldCurrentFile(const QString &newName, const QString &predecessor);
  void CleanupCurrentFileNames(const QString &current);
  void GetAllFileNames();
  void AddFileName(const QString &name);
  void DeleteRedundantFiles(int keep);
  QStringList ListFolder(const QString &pattern) const;
  void RenameOrRaise(const QString &name, const QString &method);
  void OpenLogFile(const QString &fullName);
  void WriteAFileKindLine(const QString &text);
  void InsertSorted(const QString &name);

  const TzLogSettings &FSettings;
  const QString FClassName;
  QString FSuffix;
  const QString FTitleFrame;
  TFileSetRec FRec;
  TTextFile FLogFile;
  QString FLastFoundName;  // full name the last size check found, until the next open
};
