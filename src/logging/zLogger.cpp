/*
 * Keeps three file series, one each for normal, error and warning lines, and a list of message
 * types that each carry a description and a counter. Every log call goes through LogMsgRtn: it
 * chooses the current file of the kind anew, turns the text into "<description>: text" (counting
 * it when asked), and hands the line to the series to stamp, indent and write. Error and warning
 * calls write to the normal file and to their own kind's file. Whenever a series chooses a file,
 * the optional labels are refreshed with every kind's full file name.
 */
#include "logging/zLogger.h"

#include "logging/Zfilrtns.h"
#include "platform/EventLoop.h"

namespace {

const QString ClassName = QStringLiteral("TzLogger");
// The title block: a rule, the title text and one empty line.
const QString TitleFrame = QString(43, QChar('_')) + "\r\n%1\r\n";
// The series are created in this order, so index 0 writes the "_Normal" files, index 1 the
// "_Error" files and index 2 the "_Warning" files.
const QString KindSuffixes[3] = {QStringLiteral("_Normal"), QStringLiteral("_Error"), QStringLiteral("_Warning")};

// LogMsgRtn compares msgType against these two values. "PlTs" writes the text without type
// formatting but stamped. "Pl" writes it neither formatted nor stamped.
const QString PlainStamped = QStringLiteral("PlTs");
const QString Plain = QStringLiteral("Pl");

}  // namespace

TFileSet::TFileSet(const TzLogSettings &settings, const QString &className, const QString &titleFrame) {
  for (const QString &suffix : KindSuffixes)
    FFileSetList.push_back(std::make_unique<TzLogFileSeries>(settings, className, suffix, titleFrame));
}

// Any index outside 0 to 2 raises TzFileSetError instead of reaching the vector.
TzLogFileSeries &TFileSet::getFileSetRec(int index) {
  if (index < 0 || index >= int(FFileSetList.size()))
    throw TzFileSetError("(TFileSet) Error:\rIndex out of bounds :" + QString::number(index) +
                         "\rin rtn: GetFileSetRec");
  return *FFileSetList[size_t(index)];
}

// The series keep a reference to FS and read it only when they choose or write files, so the
// program name and folder set below still reach them.
TzLogger::TzLogger() : TzLogProperties(ClassName), FFileSet(FS, ClassName, TitleFrame) {
  FS.FProgramNameToUseInTitle = zlog::ExecutableFilePath();
  FS.FFilePath = zlog::DefaultLogFolder();
  ValidatePath();
  for (int k = fKNormal; k <= fKWarning; ++k)
    Series(TFileKind(k)).AfterFileChosen = [this] { UpdateAllFileNameLabels(); };
  AddDefMsgTypes();
}

TzLogger::~TzLogger() {
  for (int k = fKNormal; k <= fKWarning; ++k) {
    Series(TFileKind(k)).CloseLogFile();
    Series(TFileKind(k)).View = nullptr;
    FLabels[k] = nullptr;
  }
}

void TzLogger::SetFilePath(const QString &path) {
  // An unchanged folder keeps the open files as they are. A new folder closes every kind and
  // clears its names and flags, so the next line scans and titles the files in the new folder.
  if (!TakeFilePath(path))
    return;
  for (int k = fKNormal; k <= fKWarning; ++k) {
    Series(TFileKind(k)).CloseLogFile();
    Series(TFileKind(k)).Rec().InitVars();
  }
}

QString TzLogger::GetFullFileName(TFileKind kind) { return Series(kind).GetFullFileName(); }

void TzLogger::UpdateAllFileNameLabels() {
  // Choosing another kind's file below refreshes the labels again; that inner refresh is left
  // out, and a kind whose choice fails is not tried again in this refresh (its label goes blank).
  if (FRefreshingLabels)
    return;
  FRefreshingLabels = true;
  for (int k = fKNormal; k <= fKWarning; ++k) {
    TzLogFileSeries &series = Series(TFileKind(k));
    try {
      if (series.Rec().FCurrFileName.isEmpty())
        series.GetNextFileName();
    } catch (const std::exception &) {
      // this kind stays without a file until its own next line
    }
    if (FLabels[k] != nullptr) {
      const QString &name = series.Rec().FCurrFileName;
      // A kind that has no current file shows an empty caption, not the bare folder.
      FLabels[k]->SetCaption(name.isEmpty() ? QString() : FS.FFilePath + name);
      ProcessMessages();
    }
  }
  FRefreshingLabels = false;
  ProcessMessages();
}

// --- the type list ---

void TzLogger::AddDefMsgTypes() {
  ClearMsgTypes();
  AddMsgType("E", "Error");
  AddMsgType("W", "Warning");
  AddMsgType("P", "Processed");
}

void TzLogger::ClearMsgTypes() { FMsgTypes.clear(); }

const TMsgType *TzLogger::FindMsgType(const QString &abbr) const {
  const QString key = abbr.trimmed();
  for (const auto &[name, type] : FMsgTypes)
    if (QString::compare(name, key, Qt::CaseInsensitive) == 0)
      return type.get();
  return nullptr;
}

void TzLogger::AddMsgType(const QString &abbr, const QString &descr) {
  // A blank abbreviation is skipped silently. A blank description, or an abbreviation already
  // listed (trimmed, compared without regard to case), raises TzLoggerError.
  if (abbr.trimmed().isEmpty())
    return;
  if (descr.trimmed().isEmpty())
    throw TzLoggerError(ClassName, "AddMsgType", "Blank Message Type description not allowed");
  if (FindMsgType(abbr) != nullptr)
    throw TzLoggerError(ClassName, "AddMsgType", "Message Type already exists: " + abbr + " -- " + descr);
  auto type = std::make_unique<TMsgType>();
  type->FAbbr = abbr.trimmed();
  type->FDescr = descr;
  FMsgTypes.emplace_back(type->FAbbr, std::move(type));
}

TMsgType &TzLogger::GetMsgType(const QString &abbr) {
  const TMsgType *type = FindMsgType(abbr);
  if (type == nullptr)
    throw TzLoggerError(ClassName, "GetMsgType", "Message Type abbreviation not found: " + abbr);
  // The entry belongs to FMsgTypes as a non-const object, so its counter can be changed through
  // this reference.
  return const_cast<TMsgType &>(*type);
}

int TzLogger::MsgCount(const QString &abbr) const {
  const TMsgType *type = FindMsgType(abbr);
  return type == nullptr ? 0 : type->MsgCount();
}

int TzLogger::GrandTotal() const {
  int total = 0;
  for (const auto &entry : FMsgTypes)
    total += entry.second->MsgCount();
  return total;
}

QString TzLogger::FormatAndCountMsgByType(const QString &abbr, const QString &msg, bool incCount) {
  // Example: ("E", "disk full") gives "<Error>: disk full". A blank abbreviation returns msg
  // unchanged, and an unknown one raises through GetMsgType.
  if (abbr.trimmed().isEmpty())
    return msg;
  TMsgType &type = GetMsgType(abbr);
  if (incCount)
    type.IncCount();
  return "<" + type.Descr() + ">: " + msg;
}

// --- logging ---

void TzLogger::LogMsgRtn(TFileKind kind, const QString &msgType, const QString &msg,
                         TLineIndentLevel level, const QString &msgTypeOverride) {
  // Stored so that LineIndentLevel() reports the level of the last line logged.
  FS.FLineIndentLevel = level;
  TzLogFileSeries &series = Series(kind);
  // The file is chosen again for every line, so a file past its size limit rolls over before this
  // line goes in. A failure here raises out of the call, and the line is not written.
  const QString fullName = FS.FFilePath + series.GetNextFileName();

  QString text;
  bool stamped = true;
  if (msgType == PlainStamped)
    text = msg;
  else if (msgType == Plain) {
    text = msg;
    stamped = false;
  } else if (!msgTypeOverride.isEmpty())
    text = FormatAndCountMsgByType(msgTypeOverride, msg, false);
  else
    text = FormatAndCountMsgByType(msgType, msg, true);
  series.WriteLogLine(fullName, text, stamped, level);
}

void TzLogger::LogMsg(const QString &msg, TLineIndentLevel level) { LogMsgRtn(fKNormal, "", msg, level, ""); }

void TzLogger::LogNormalMsg(const QString &msg, TLineIndentLevel level) { LogMsg(msg, level); }

void TzLogger::LogErrorMsg(const QString &msg, TLineIndentLevel level) {
  // The normal file gets the described line through the override, which does not count it; the
  // error file's call counts it. So each error adds one to MsgCount("E"), and warnings do the same
  // for "W".
  LogMsgRtn(fKNormal, "E", msg, level, "E");
  LogMsgRtn(fKError, "E", msg, level, "");
}

void TzLogger::LogWarningMsg(const QString &msg, TLineIndentLevel level) {
  LogMsgRtn(fKNormal, "W", msg, level, "W");
  LogMsgRtn(fKWarning, "W", msg, level, "");
}

void TzLogger::LogProcessMsg(const QString &msg, TLineIndentLevel level) {
  LogMsgRtn(fKNormal, "P", msg, level, "");
}

void TzLogger::LogNormalPLainMsg(const QString &msg, TLineIndentLevel level, bool timeStamped) {
  LogMsgRtn(fKNormal, timeStamped ? PlainStamped : Plain, msg, level, "");
}

void TzLogger::LogErrorPLainMsg(const QString &msg, TLineIndentLevel level, bool timeStamped) {
  LogMsgRtn(fKError, timeStamped ? PlainStamped : Plain, msg, level, "");
}

void TzLogger::LogWarningPLainMsg(const QString &msg, TLineIndentLevel level, bool timeStamped) {
  LogMsgRtn(fKWarning, timeStamped ? PlainStamped : Plain, msg, level, "");
}

void TzLogger::LogAllPlainMsg(const QString &msg, TLineIndentLevel level, bool timeStamped) {
  LogNormalPLainMsg(msg, level, timeStamped);
  LogErrorPLainMsg(msg, level, timeStamped);
  LogWarningPLainMsg(msg, level, timeStamped);
}

void TzLogger::LogMsgAllErrWrnCounts() {
  // Only the "E" and "W" counters are reported, as one stamped plain line in each of the three
  // files.
  LogAllPlainMsg("Line Types Logged : Error Lines: " + QString::number(MsgCount("E")) +
                     " Warning Lines: " + QString::number(MsgCount("W")),
                 ilRoot, true);
}
