/*
 * Text helpers for the loggers: wrapping and indenting messages into lines that end in CR LF,
 * stamps and the session title, file name pieces, and the rollover banners. TzLogProperties
 * setters range-check sizes and counts, and keep the log folder normalized and created.
 * LineIndentedMsg builds on WrapLogText, which wraps each line separately with WrapOneLine.
 */
#include "logging/zLogCommon.h"

#include "logging/Zfilrtns.h"

#include "platform/ComputerName.h"
#include "platform/ProgramDir.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace zlog {

namespace {

constexpr int WrapColumn = 150;
// Put before every line after the first in an indented message, whatever the level.
const QString ContinuationIndent(27, QChar(' '));

bool IsBreakChar(QChar c) {
  return c == QChar('\t') || c == QChar(' ') || c == QChar(',') || c == QChar('-') ||
         c == QChar('.') || c == QChar(':');
}

bool IsQuoteChar(QChar c) { return c == QChar('\'') || c == QChar('"'); }

// Wraps one line that holds no line break.
void WrapOneLine(const QString &line, QStringList &out) {
  // Scans for the last break character outside quotes. A quote opens at ' or " and closes only at
  // the same character. Example: 160 characters with a single space at index 99 are cut at i=149,
  // giving 100 characters ending in the space and then the remaining 60. With no usable break, or
  // a quote still open, the rest stays as one long line.
  const int n = int(line.size());
  int start = 0;
  while (n - start > WrapColumn) {
    int lastBreak = -1;
    int cut = -1;
    QChar quote;
    for (int i = start; i < n; ++i) {
      const QChar c = line[i];
      if (IsBreakChar(c)) {
        if (quote.isNull())
          lastBreak = i;
      } else if (IsQuoteChar(c)) {
        if (c == quote)
          quote = QChar();
        else if (quote.isNull())
          quote = c;
      }
      // The line holds 150 characters or more: break after the last break character seen
      // outside quotes, once no quote is open. A break character in the first column does not
      // count (it would leave an empty line).
      if (quote.isNull() && i - start + 1 >= WrapColumn && lastBreak > start) {
        cut = lastBreak;
        break;
      }
    }
    if (cut < 0)
      break;
    out << line.mid(start, cut - start + 1);
    start = cut + 1;
    // Break characters that follow the cut are dropped, so the next piece does not start with one.
    while (start < n && IsBreakChar(line[start]))
      ++start;
  }
  // An empty input line still yields one empty entry, so WrapLogText keeps blank lines.
  if (start < n || out.isEmpty())
    out << line.mid(start);
}

// Short one-line texts pass the layout unchanged.
bool NeedsLayout(const QString &text) {
  // A line of exactly 150 characters passes unchanged.
  return text.size() > WrapColumn || text.contains(QChar('\r')) || text.contains(QChar('\n'));
}

}  // namespace

QString ExecutableFilePath() {
  if (QCoreApplication::instance() != nullptr)
    return QCoreApplication::applicationFilePath();
  // Without an application object, the path comes from the Linux /proc link to the running
  // executable.
  return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absoluteFilePath();
}

QString DefaultLogFolder() {
  return GetProgramDir() + QStringLiteral("Logs/");
}

QString NormalizedFolder(const QString &path) {
  // Trimming and adding a trailing slash make "logs" and " logs/ " compare equal in TakeFilePath.
  QString p = path.trimmed();
  if (!p.endsWith(QChar('/')))
    p += QChar('/');
  return p;
}

QString GetPCName() {
  const QString name = GetComputerName().left(15);
  return name.isEmpty() ? QStringLiteral("Unknown") : name;
}

QString DateTimeStamp(TDateTime dt) {
  return "[" + FormatDateTime(QStringLiteral("ddd ddmmmyyyy hh:nn:ss"), dt) + "]";
}

QString TimeOnlyStamp(TDateTime dt) {
  return "[" + FormatDateTime(QStringLiteral("hh:nn:ss"), dt) + "]";
}

QString TitleText(const TzLogSettings &settings) {
  return QStringLiteral("Log Session Start Information:\r\n"
                        "    Start Time:  %1\r\n"
                        "    Computer:    %2\r\n"
                        "    User:        %3\r\n"
                        "    Program:     %4\r\n"
                        "    Pgm Version: %5")
      .arg(FormatDateTime(QStringLiteral("ddd, ddmmmyyyy, hh:nn:ss AM/PM"), Now()), GetPCName(),
           settings.FUserNameToUseInTitle, settings.FProgramNameToUseInTitle,
           settings.FProgramVersion);
}

QString WrapLogText(const QString &text) {
  if (!NeedsLayout(text))
    return text;  // the usual short one-line message
  // Every line break form becomes CR LF first, so that the file holds CR LF line ends only.
  QString t = text;
  t.replace(CRLF, QStringLiteral("\n"));
  t.replace(QChar('\r'), QChar('\n'));
  QStringList out;
  const QStringList lines = t.split(QChar('\n'));
  for (const QString &line : lines) {
    QStringList wrapped;
    WrapOneLine(line, wrapped);
    out << wrapped;
  }
  return out.join(CRLF);
}

QString LineIndentedMsg(const QString &text, TLineIndent indent, TLineIndentLevel level) {
  if (level == ilRoot && !NeedsLayout(text))
    return text;
  QString t = WrapLogText(text);
  // Blank lines disappear: repeat until no double break is left (each pass shortens the text).
  const QString doubleBreak = CRLF + CRLF;
  while (t.contains(doubleBreak))
    t.replace(doubleBreak, CRLF);
  t.replace(CRLF, CRLF + ContinuationIndent);
  // The level indent goes only before the first line, and continuation lines get the fixed 27
  // spaces. With int(indent) 1 and int(level) 2, the first line gets 8 spaces.
  const int unit = 2 << int(indent);  // 2, 4, 8, 16
  return QString(int(level) * unit, QChar(' ')) + t;
}

QString FileNameTimePart(TDateTime dt) {
  return FormatDateTime(QStringLiteral("yymmdd"), dt) + FormatDateTime(QStringLiteral("hhnnss"), dt) +
         "_" + FormatDateTime(QStringLiteral("ddd_ddmmmyyyy"), dt);
}

// A marker of only whitespace leaves the name alone. Otherwise every occurrence is removed:
// "App_Current.log" with "_Current" gives "App.log".
QString WithoutMarker(const QString &name, const QString &marker) {
  if (marker.trimmed().isEmpty())
    return name;
  return QString(name).remove(marker);
}

QString WithMarkerInParens(const QString &name, const QString &marker) {
  if (marker.trimmed().isEmpty())
    return name;
  // Every occurrence gets parentheses: "App_Current.log" becomes "App(_Current).log".
  return QString(name).replace(marker, "(" + marker + ")");
}

QString OpeningRolloverBlock(const QString &previousName) {
  return QStringList{
      QStringLiteral(" "),
      QStringLiteral("**** Logging continued from previous file due to: Maximum File Size limit reached ****"),
      QStringLiteral("     Previous File Name: %1 ").arg(previousName),
      QString(86, QChar('*')),
      QStringLiteral(" ")}
      .join(CRLF);
}

QString ClosingRolloverBlock(const QString &nextName) {
  return QStringList{
      QStringLiteral(" "),
      QStringLiteral("**** Logging will Continue in a new file - Maximum File Size limit reached for this file****"),
      QStringLiteral("     Next File Name: %1 ").arg(nextName),
      QString(92, QChar('*')),
      QStringLiteral(" ")}
      .join(CRLF);
}

}  // namespace zlog

void TzLogProperties::SetMaxAllowableFileSize(int kiloBytes) {
  // Out-of-range values store 0 rather than being clamped to the limit.
  FS.FMaxAllowableFileSize = (kiloBytes < 0 || kiloBytes > n_MaxFileSize) ? 0 : kiloBytes;
}

void TzLogProperties::SetMaxFilesToKeep(int count) {
  FS.FMaxFilesToKeep = (count < 0 || count > n_MaxFileCount) ? 0 : count;
}

void TzLogProperties::SetUseCurrentFileNaming(bool on) {
  FS.FUseCurrentFileNaming = on;
  FS.FCurrentFileNamingStr = on ? QStringLiteral("_Current") : QString();
}

void TzLogProperties::ValidatePath() {
  try {
    if (!DirExists(FS.FFilePath))
      MkMultiDir(FS.FFilePath);  // a folder that cannot be made shows as lines lost later
  } catch (const std::exception &) {
    throw TzLoggerError(FClassName, "ValidatePath", "Invalid log file path: " + FS.FFilePath);
  }
}

// Returns false and does nothing when the normalized folder is already the current one. Otherwise
// it stores the folder, creates it and returns true.
bool TzLogProperties::TakeFilePath(const QString &path) {
  const QString folder = zlog::NormalizedFolder(path);
  if (folder == FS.FFilePath)
    return false;
  FS.FFilePath = folder;
  ValidatePath();
  return true;
}
