/*
 * Helpers shared by the reports: finding a schedule week and its file, parsing a date option, and
 * turning values into CSV fields, escaped HTML, ISO dates and rounded numbers.
 */
#include "reports/ReportCommon.h"

#include "engine/TbEngine.h"
#include "util/Zothrtns.h"
#include "util/Zstrrtns.h"

#include <QDate>

#include <cmath>

int ReportStartDayOfWeek(const QString &qelDir) {
  const int dow = GetIniInt(IncludeTrailingPathDelimiter(qelDir) + "qelsys.ini", "SCHEDULE", "StartDayOfWeek");
  return dow >= 1 && dow <= 7 ? dow : 1;
}

TDateTime ReportWeekStart(TDateTime day, int startDayOfWeek) {
  const TDateTime date = DateOf(RoundToMillisecond(day));
  // dos is the date's 1-based place in the week. With weeks starting Monday (2), a Sunday (1)
  // gives 0, which wraps to 7, so the week starts six days earlier.
  int dos = DayOfWeek(date) - startDayOfWeek + 1;
  if (dos < 1)
    dos += 7;
  return date - dos + 1;
}

QString ReportWeekFile(const QString &qelDir, TDateTime weekStart) {
  return IncludeTrailingPathDelimiter(qelDir) + FormatDateTime("yyyymmdd", weekStart) + ".SCH/SchCurr.Dat";
}

void ReportRequireWeekFile(const QString &file) {
  if (!TbTableExists(file))
    throw EReportError(QString("there is no schedule for that week: %1 does not exist").arg(file));
}

TDateTime ReportParseDate(const QString &text) {
  const QString t = text.trimmed();
  // The compact form is tried first; text valid in neither form raises an error that quotes at
  // most its first 40 characters.
  QDate d = QDate::fromString(t, "yyyyMMdd");
  if (!d.isValid())
    d = QDate::fromString(t, Qt::ISODate);
  if (!d.isValid())
    throw EReportError(QString("\"%1\" is not a date (YYYYMMDD or YYYY-MM-DD)").arg(t.left(40)));
  return EncodeDate(d.year(), d.month(), d.day());
}

QString CsvField(const QString &text) {
  // A leading =, +, - or @ would make a spreadsheet run the text as a formula; quoting alone does
  // not stop that, so such a text gets a leading apostrophe (a number is never one of them here).
  QString t = text;
  if (!t.isEmpty() && QStringLiteral("=+-@").contains(t[0])) {
    bool number = false;
    // A signed number such as -3.5 parses as a double and is left as it is, while -foo becomes
    // '-foo.
    t.toDouble(&number);
    if (!number)
      t.prepend('\'');
  }
  // t != text is true exactly when an apostrophe was added, so such a field is always quoted as
  // well.
  if (t.contains(',') || t.contains('"') || t.contains('\n') || t.contains('\r') || t != text)
    return '"' + t.replace('"', "\"\"") + '"';
  return t;
}

QString CsvLine(const QStringList &fields) {
  QStringList out;
  out.reserve(fields.size());
  for (const QString &f : fields)
    out << CsvField(f);
  return out.join(',') + "\r\n";
}

QString ReportHtmlEscape(const QString &text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    switch (c.unicode()) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

QString IsoDate(TDateTime dt) { return FormatDateTime("yyyy-mm-dd", dt); }

QString IsoDateTime(TDateTime dt) {
  // A zero TDateTime means no value and prints as empty.
  if (dt == 0)
    return {};
  int h = 0, m = 0, s = 0, ms = 0;
  DecodeTime(dt, h, m, s, ms);
  // Seconds are shown whenever seconds or milliseconds are non-zero, e.g. 07:05:30 against 07:05.
  return FormatDateTime(s || ms ? "yyyy-mm-dd hh:nn:ss" : "yyyy-mm-dd hh:nn", RoundToMillisecond(dt));
}

QString Hours6(double hours) {
  const double r = std::round(hours * 1e6) / 1e6;
  // r == 0 turns a rounded -0 into 0. Trailing zeros and a bare point are then dropped: 2.500000
  // becomes 2.5 and 8.000000 becomes 8.
  QString t = QString::number(r == 0 ? 0.0 : r, 'f', 6);
  while (t.endsWith('0'))
    t.chop(1);
  if (t.endsWith('.'))
    t.chop(1);
  return t;
}

QString Minutes1(double minutes) { return QString::number(std::round(minutes * 10) / 10, 'f', 1); }

bool ReportCodeIs(const QString &value, const char *code) { return UTrimEq(value, QString::fromLatin1(code)); }
