// TzLogger: the program's log writer. Every logged message goes to the normal log; errors also to
// the error log and warnings to the warning log. Each kind rotates through its own series of files
// in one log folder (see zLogFileSeries.h for naming, rollover and trimming); lines are stamped,
// tagged with their message type, counted per type, wrapped at column 150 and mirrored to an
// optional on-screen line list per kind; an optional label per kind shows the current file.
//
// Errors are raised as TzLoggerError ("TzLogger.<method> Error:\r\n<detail>"): a vanished current
// file while a size limit is active, a new file that cannot be created, a failed rename, an
// undefined message type. Failed writes are retried and then dropped without an error. Callers
// that must never raise (the window's log operations) catch them.
//
// Single-threaded; writing a line processes pending window messages.
#pragma once

#include "logging/zLogCommon.h"
#include "logging/zLogFileSeries.h"

#include <QString>

#include <memory>
#include <utility>
#include <vector>

// Which file of the three a line goes to.
enum TFileKind { fKNormal, fKError, fKWarning };

// One message type: its abbreviation, description and the lines counted for it.
class TMsgType {
public:
  TMsgType() = default;
  void IncCount() { ++FMsgCount; }
  void ClearCount() { FMsgCount = 0; }
  const QString &Abbr() const { return FAbbr; }
  const QString &Descr() const { return FDescr; }
  int MsgCount() const { return FMsgCount; }

private:
  friend class TzLogger;
  int FMsgCount = 0;
  QString FDescr;
  QString FAbbr;
};

// A file kind index out of range: "(TFileSet) Error:\rIndex out of bounds :<i>\rin rtn: GetFileSetRec".
class TzFileSetError : public Exception {
public:
  using Exception::Exception;
};

// The three file series, in TFileKind order.
class TFileSet {
public:
  TFileSet(const TzLogSettings &settings, const QString &className, const QString &titleFrame);
  // The series of the kind; raises TzFileSetError for an index outside 0..2.
  TzLogFileSeries &getFileSetRec(int index);

private:
  std::vector<std::unique_ptr<TzLogFileSeries>> FFileSetList;
};

class TzLogger : public TzLogProperties {
public:
  // Defaults: folder of the executable + "Logs/" (created when missing), 1024 KB, 100 files,
  // marker "_Current", titles, date-and-time stamps, the types E/W/P.
  TzLogger();
  // Closes batch-open files; views and labels are forgotten, not freed.
  ~TzLogger();
  TzLogger(const TzLogger &) = delete;
  TzLogger &operator=(const TzLogger &) = delete;

  // --- properties ---
  // Trimmed, '/' added; a changed folder is created when missing, batch-open files are closed
  // and every kind chooses its file (and writes a title) again.
  void SetFilePath(const QString &path);

  // On-screen line lists and file-name labels (not owned; null: none).
  void SetNormalLogView(TzLogLines *view) { Series(fKNormal).View = view; }
  void SetErrorLogView(TzLogLines *view) { Series(fKError).View = view; }
  void SetWarningLogView(TzLogLines *view) { Series(fKWarning).View = view; }
  void SetNormalFileNameLabel(TzLogLabel *label) { FLabels[fKNormal] = label; }
  void SetErrorFileNameLabel(TzLogLabel *label) { FLabels[fKError] = label; }
  void SetWarningFileNameLabel(TzLogLabel *label) { FLabels[fKWarning] = label; }

  // Folder + current file of the kind; the file is chosen first when there is none yet (which may
  // create it, and may raise TzLoggerError).
  QString NormalFullFileName() { return GetFullFileName(fKNormal); }
  QString ErrorFullFileName() { return GetFullFileName(fKError); }
  QString WarningFullFileName() { return GetFullFileName(fKWarning); }

  // Lines counted for the type; 0 for a blank or undefined abbreviation.
  int MsgCount(const QString &abbr) const;
  // All types' counts together.
  int GrandTotal() const;

  // --- logging (each raises TzLoggerError as described above) ---
  // Normal file, untagged, not counted, stamped.
  void LogMsg(const QString &msg, TLineIndentLevel level = ilRoot);
  void LogNormalMsg(const QString &msg, TLineIndentLevel level = ilRoot);
  // "<Error>: msg" to the normal file (not counted) and to the error file (counted once).
  void LogErrorMsg(const QString &msg, TLineIndentLevel level = ilRoot);
  // "<Warning>: msg" to the normal file (not counted) and to the warning file (counted once).
  void LogWarningMsg(const QString &msg, TLineIndentLevel level = ilRoot);
  // "<Processed>: msg" to the normal file, counted.
  void LogProcessMsg(const QString &msg, TLineIndentLevel level = ilRoot);
  // Plain lines (no tag, not counted), stamped only when timeStamped.
  void LogNormalPLainMsg(const QString &msg, TLineIndentLevel level, bool timeStamped);
  void LogErrorPLainMsg(const QString &msg, TLineIndentLevel level, bool timeStamped);
  void LogWarningPLainMsg(const QString &msg, TLineIndentLevel level, bool timeStamped);
  // The plain line into the normal, the error and the warning file, in that order.
  void LogAllPlainMsg(const QString &msg, TLineIndentLevel level, bool timeStamped);
  // "Line Types Logged : Error Lines: <E> Warning Lines: <W>", plain and stamped, to all three.
  void LogMsgAllErrWrnCounts();

  // --- the type list ---
  // A blank abbreviation is ignored; a blank description or an abbreviation already present
  // raises TzLoggerError.
  void AddMsgType(const QString &abbr, const QString &descr);
  // Raises TzLoggerError for an undefined abbreviation.
  TMsgType &GetMsgType(const QString &abbr);
  void ClearMsgTypes();

private:
  void AddDefMsgTypes();
  TzLogFileSeries &Series(TFileKind kind) { return FFileSet.getFileSetRec(int(kind)); }
  QString GetFullFileName(TFileKind kind);
  void UpdateAllFileNameLabels();
  QString FormatAndCountMsgByType(const QString &abbr, const QString &msg, bool incCount);
  void LogMsgRtn(TFileKind kind, const QString &msgType, const QString &msg, TLineIndentLevel level,
                 const QString &msgTypeOverride);
  const TMsgType *FindMsgType(const QString &abbr) const;

  TFileSet FFileSet;
  TzLogLabel *FLabels[3] = {nullptr, nullptr, nullptr};
  std::vector<std::pair<QString, std::unique_ptr<TMsgType>>> FMsgTypes;
  bool FRefreshingLabels = false;
};
