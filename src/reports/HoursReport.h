// Hours per guard: what payroll and billing run on. One CSV line per guard and schedule week with
// the hours the schedule holds after the call-in updates; with Shifts, one line per shift with its
// actual check-in and check-out times as well.
//
// The CSV is what spreadsheets and payroll imports read: RFC 4180 (CR LF, quoted where needed),
// UTF-8, a header line, "." as the decimal mark, ISO dates, hours to six decimals.
//
// Fields of a guard line, in order:
//   EmpNo, LastName, FirstName, WeekStart (the schedule week's first day), Shifts,
//   ScheduledHrs (the hours the shifts' times give, start to end less lunch),
//   PayHrs, BillingHrs (as the schedule holds them: what payroll and billing import),
//   HrsMovedByCallIns (pay hours less scheduled hours over the shifts a call-in changed),
//   ShiftsChangedByHand (shifts marked as checked or changed by hand in QEL)
// Fields of a shift line (with Shifts), after a blank line and a header of their own:
//   EmpNo, LastName, FirstName, Date, SchId, Site, Post, ScheduledStart, ScheduledEnd (site's time),
//   CheckIn, CheckOut (the calls, dispatch office's time; empty when none), PayHrs, BillingHrs,
//   ChangedByCallIn, ChangedByHand
#pragma once

#include "reports/ReportCommon.h"

#include <QTextStream>

struct THoursReportRequest {
  QString QelDir;
  TDateTime From = 0, To = 0;  // the shifts starting on these days (whole weeks are read)
  bool Shifts = false;
};

// Writes the report to out. Raises EReportError when none of the weeks has a schedule file, the
// engine's errors when a table cannot be read. A week without a file within a span of several is
// skipped.
void WriteHoursReport(const THoursReportRequest &request, QTextStream &out);
