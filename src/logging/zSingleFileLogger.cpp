/*
 * Writes one message stream into one TzLogFileSeries. LogMsg, LogPLainMsg and LogProcessMsg all
 * pass through LogMsgRtn, which gets the file name from the series, decides stamping, tagging and
 * counting, then hands the line to WriteLogLine. The constructor hooks AfterFileChosen so the
 * label follows each file the series chooses. LogMsgCounts temporarily clears the stamp settings
 * in FS and restores them.
 */
#include "logging/zSingleFileLogger.h"

#include "logging/Zfilrtns.h"
#include "platform/EventLoop.h"

namespace {

const QString ClassName = QStringLiteral("TzSingleFileLogger");
const QString Rule(43, QChar('_'));
// The title and the counts block: a rule above and below, no empty line after.
const QString Framed = Rule + "\r\n%1\r\n" + Rule;

}  // namespace

// The base class, which holds FS, is built before FSeries, so FS exists when the series receives
// it.
TzSingleFileLogger::TzSingleFileLogger() : TzLogProperties(ClassName), FSeries(FS, ClassName, "_", Framed) {
  FS.FProgramNameToUseInTitle = zlog::ExecutableFilePath();
  FS.FFilePath = zlog::DefaultLogFolder();
  ValidatePath();
  // Captures this; copying is deleted, so the hook never refers to a copy.
  FSeries.AfterFileChosen = [this] { UpdateFileNameLabel(); };
  SetMsgType("P", "Processed");
}

TzSingleFileLogger::~TzSingleFileLogger() {
  FSeries.CloseLogFile();
  FSeries.View = nullptr;
  FFileNameLabel = nullptr;
}

void TzSingleFileLogger::SetFilePath(const QString &path) {
  // Returns early when TakeFilePath returns false; otherwise the open file is closed and the
  // series record is reset.
  if (!TakeFilePath(path))
    return;
  FSeries.CloseLogFile();
  FSeries.Rec().InitVars();
}

void TzSingleFileLogger::SetFileNameSuffix(const QString &suffix) {
  FFileNameSuffix = suffix;
  // Example: "MemoryInfo" is kept as given, and the series receives "_MemoryInfo".
  FSeries.SetSuffix("_" + suffix);
}

void TzSingleFileLogger::SetMsgType(const QString &abbr, const QString &descr) {
  if (abbr.trimmed().isEmpty())
    return;
  if (descr.trimmed().isEmpty())
    throw TzLoggerError(ClassName, "SetMsgType", "Blank Message Type description not allowed");
  // Changing the type restarts its count.
  FMsgCount = 0;
  FAbbr = abbr.trimmed();
  FDescr = descr;
}

void TzSingleFileLogger::UpdateFileNameLabel() {
  if (FFileNameLabel == nullptr)
    return;
  FFileNameLabel->SetCaption(FS.FFilePath + FSeries.Rec().FCurrFileName);
  // Lets pending window messages run so the new caption can show.
  ProcessMessages();
}

void TzSingleFileLogger::LogMsgRtn(const QString &msgType, const QString &msg,
                                   const QString &msgTypeOverride, TLineIndentLevel level) {
  FS.FLineIndentLevel = level;
  // Chosen before the text is built, so a file error raises before anything is counted.
  const QString fullName = FS.FFilePath + FSeries.GetNextFileName();

  QString text = msg;
  bool stamped = true;
  // "Pl" is plain and unstamped, "PlTs" is plain and stamped. Any other value is one type: LogMsg
  // passes "" (untagged, uncounted) and LogProcessMsg passes FAbbr (tagged, counted).
  if (msgType == QLatin1String("Pl"))
    stamped = false;
  else if (msgType != QLatin1String("PlTs")) {
    // One type: only whether the abbreviation is blank matters.
    const bool count = msgTypeOverride.isEmpty();
    const QString abbr = count ? msgType : msgTypeOverride;
    if (!abbr.trimmed().isEmpty()) {
      if (count)
        ++FMsgCount;
      text = "<" + FDescr + ">: " + msg;
    }
  }
  FSeries.WriteLogLine(fullName, text, stamped, level);
}

void TzSingleFileLogger::LogMsg(const QString &msg, TLineIndentLevel level) { LogMsgRtn("", msg, "", level); }

void TzSingleFileLogger::LogPLainMsg(const QString &msg, TLineIndentLevel level, bool timeStamped) {
  LogMsgRtn(timeStamped ? "PlTs" : "Pl", msg, "", level);
}

void TzSingleFileLogger::LogProcessMsg(const QString &msg, TLineIndentLevel level) {
  LogMsgRtn(FAbbr, msg, "", level);
}

void TzSingleFileLogger::LogMsgCounts() {
  // "    %s %s": the count right-aligned in 9 characters (a longer number in full), the type.
  const QString counter = QString::number(FMsgCount).rightJustified(9, QChar(' '));
  // trimmed drops the final CR LF, so Framed's own line breaks close the block. Example: a count
  // of 42 gives "Record Counts: \r\n           42 Processed".
  const QString body = ("Record Counts: \r\n" + QStringLiteral("    %1 %2").arg(counter, FDescr) + "\r\n").trimmed();
  const bool dateAndTime = FS.FStampLinesWithDataAndTime;
  const bool timeOnly = FS.FStampLinesTimeOnly;
  FS.FStampLinesWithDataAndTime = false;
  FS.FStampLinesTimeOnly = false;
  // The stamp flags are restored on both paths, so a failed write does not leave later lines
  // unstamped.
  try {
    LogPLainMsg(Framed.arg(body), ilRoot, false);
  } catch (...) {
    FS.FStampLinesWithDataAndTime = dateAndTime;
    FS.FStampLinesTimeOnly = timeOnly;
    throw;
  }
  FS.FStampLinesWithDataAndTime = dateAndTime;
  FS.FStampLinesTimeOnly = timeOnly;
}
