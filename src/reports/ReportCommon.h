// What every report shares: the schedule week of a date and its file, the text forms the reports
// write (RFC 4180 CSV, escaped HTML, ISO dates, hours to six decimals) and the one-letter codes
// of the schedule they read.
//
// The reports read QEL's tables through the engine only (a folder of SQLite files or the
// PostgreSQL server a TtbDatabase names for it) and write nothing.
#pragma once

#include "util/KivExceptions.h"
#include "util/Ztimrtns.h"

#include <QString>
#include <QStringList>

// A report that cannot be made (no such week file, a bad option): the message says what to do.
class EReportError : public Exception {
public:
  using Exception::Exception;
};

// qelsys.ini [SCHEDULE] StartDayOfWeek of the QEL folder (1 Sunday .. 7 Saturday); Sunday when the
// file or key is missing or out of range, as the program reads it.
int ReportStartDayOfWeek(const QString &qelDir);
// The first day of the schedule week that holds `day`.
TDateTime ReportWeekStart(TDateTime day, int startDayOfWeek);
// The week's schedule file: QELDIR/YYYYMMDD.SCH/SchCurr.Dat of the week's first day.
QString ReportWeekFile(const QString &qelDir, TDateTime weekStart);
// Raises EReportError naming the file when the week has no schedule file.
void ReportRequireWeekFile(const QString &file);
// A date given as YYYYMMDD or YYYY-MM-DD; raises EReportError otherwise.
TDateTime ReportParseDate(const QString &text);

// One CSV field as RFC 4180 writes it: quoted (quotes doubled) when it holds a comma, a quote or
// a line break, or begins with a character a spreadsheet would take for a formula.
QString CsvField(const QString &text);
// A CSV line of the fields, ended by CR LF.
QString CsvLine(const QStringList &fields);
// The text with &, <, >, " and ' written as entities.
QString ReportHtmlEscape(const QString &text);

QString IsoDate(TDateTime dt);       // "2024-01-10"
QString IsoDateTime(TDateTime dt);   // "2024-01-10 07:05" (seconds when there are any); empty for 0
QString Hours6(double hours);        // rounded to six decimals, "." as the decimal mark, no trailing zeros
QString Minutes1(double minutes);    // one decimal

// One-letter codes compared trimmed and without regard to case.
bool ReportCodeIs(const QString &value, const char *code);
