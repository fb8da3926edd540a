// TzSingleFileLogger: one stream of messages into one rotating series of log files, named
// "<prefix><marker>_<YYMMDDHHMMSS>_<DDD_DDMMMYYYY>_<suffix>.Log". The program uses it for the
// memory log (prefix "AvHn", suffix "MemoryInfo"). Naming, rollover, trimming, stamping and
// wrapping are those of TzLogger; it differs in having one message type ("P", "Processed"), a
// title framed by a rule above and below, one optional label, and a counts block.
//
// Errors are raised as TzLoggerError with the class name "TzSingleFileLogger"; failed writes are
// retried and then dropped without an error. Single-threaded.
#pragma once

#include "logging/zLogCommon.h"
#include "logging/zLogFileSeries.h"

class TzSingleFileLogger : public TzLogProperties {
public:
  // Defaults as TzLogger's, no suffix, no view, no label, type "P" / "Processed".
  TzSingleFileLogger();
  // Closes a batch-open file; the view and label are forgotten, not freed.
  ~TzSingleFileLogger();
  TzSingleFileLogger(const TzSingleFileLogger &) = delete;
  TzSingleFileLogger &operator=(const TzSingleFileLogger &) = delete;

  // --- properties (setters behave as TzLogger's) ---
  void SetFilePath(const QString &path);
  const QString &FileNameSuffix() const { return FFileNameSuffix; }
  void SetFileNameSuffix(const QString &suffix);
  void SetLogView(TzLogLines *view) { FSeries.View = view; }
  void SetFileNameLabel(TzLogLabel *label) { FFileNameLabel = label; }

  // Folder + current file; the file is chosen first when there is none yet (may raise).
  QString FullFileName() { return FSeries.GetFullFileName(); }
  int MsgCount() const { return FMsgCount; }

  // --- logging (each may raise TzLoggerError) ---
  // Untagged, not counted, stamped.
  void LogMsg(const QString &msg, TLineIndentLevel level = ilRoot);
  // Plain: untagged, not counted, stamped only when timeStamped.
  void LogPLainMsg(const QString &msg, TLineIndentLevel level, bool timeStamped);
  // "<Processed>: msg", counted.
  void LogProcessMsg(const QString &msg, TLineIndentLevel level = ilRoot);
  // The counts block, unstamped; the stamp settings are restored afterwards, also on error.
  void LogMsgCounts();

private:
  void SetMsgType(const QString &abbr, const QString &descr);
  void UpdateFileNameLabel();
  void LogMsgRtn(const QString &msgType, const QString &msg, const QString &msgTypeOverride,
                 TLineIndentLevel level);

  int FMsgCount = 0;
  QString FDescr;
  QString FAbbr;
  QString FFileNameSuffix;
  TzLogLabel *FFileNameLabel = nullptr;
  TzLogFileSeries FSeries;
};
