/*
 * Writes the hours CSV in up to two passes over the schedule week files between the request's
 * dates. The first pass streams each week's shifts in ByEmpDay order and folds them into one
 * running TGuardWeek. It writes that guard's line when the EmpId changes. The optional second pass
 * loads the call-ins of the span and writes one line per shift, with the shift's first check-in
 * and last check-out. Both passes share one TReportNames cache.
 */
#include "reports/HoursReport.h"

#include "reports/ReportNames.h"
#include "reports/ReportSource.h"

#include "db/TableCatalog.h"
#include "engine/TbEngine.h"

namespace {

// Running totals for one guard in one week; reset to {} after each line is written.
struct TGuardWeek {
  qint32 EmpId = 0;
  int Shifts = 0, ChangedByHand = 0;
  double Scheduled = 0, Pay = 0, Billing = 0, Moved = 0;
};

void WriteGuardLine(const TGuardWeek &g, TDateTime week, TReportNames &names, QTextStream &out) {
  const TReportGuardName n = names.Guard(g.EmpId);
  out << CsvLine({QString::number(g.EmpId), n.Last, n.First, IsoDate(week), QString::number(g.Shifts),
                  Hours6(g.Scheduled), Hours6(g.Pay), Hours6(g.Billing), Hours6(g.Moved), QString::number(g.ChangedByHand)});
}

}  // namespace

void WriteHoursReport(const THoursReportRequest &r, QTextStream &out) {
  const int startDow = ReportStartDayOfWeek(r.QelDir);
  const TDateTime firstWeek = ReportWeekStart(r.From, startDow), lastWeek = ReportWeekStart(r.To, startDow);
  QStringList files;
  for (TDateTime w = firstWeek; w <= lastWeek; w += 7)
    files << ReportWeekFile(r.QelDir, w);
  // The report fails only when every week file is missing, naming the first week's file before any
  // line is written; a missing week among others is skipped below.
  bool any = false;
  for (const QString &f : files)
    any = any || TbTableExists(f);
  if (!any)
    ReportRequireWeekFile(files.first());

  TReportNames names(r.QelDir);
  // Whole weeks are read, so shifts in the edge weeks that start before From's day or after To's
  // day are dropped here.
  const auto inSpan = [&](const TReportShift &s) { return DateOf(s.Start) >= DateOf(r.From) && DateOf(s.Start) <= DateOf(r.To); };
  out << CsvLine({"EmpNo", "LastName", "FirstName", "WeekStart", "Shifts", "ScheduledHrs", "PayHrs", "BillingHrs",
                  "HrsMovedByCallIns", "ShiftsChangedByHand"});
  for (TDateTime week = firstWeek; week <= lastWeek; week += 7) {
    const QString file = ReportWeekFile(r.QelDir, week);
    if (!TbTableExists(file))
      continue;
    // In EmpId order: one guard's shifts follow one another, so a guard's line is written as soon
    // as the next guard's first shift is read and memory stays flat however large the week.
    TGuardWeek g;
    ReportForEachShift(file, ScheduleCurrentIx::ByEmpDay, [&](const TReportShift &s) {
      if (!inSpan(s))
        return;
      // Shifts > 0 tells whether a guard is already being collected; the first shift of a week
      // just takes its EmpId at 198.
      if (g.Shifts > 0 && s.EmpId != g.EmpId) {
        WriteGuardLine(g, week, names, out);
        g = {};
      }
      g.EmpId = s.EmpId;
      ++g.Shifts;
      g.Scheduled += s.ScheduledHours();
      g.Pay += s.PayHrs;
      g.Billing += s.BillingHrs;
      // Only shifts a call-in changed count here: e.g. 8.5 pay hours on a shift whose times give 8
      // hours add 0.5.
      if (s.ChangedByCallIn)
        g.Moved += s.PayHrs - s.ScheduledHours();
      g.ChangedByHand += s.ChangedByHand ? 1 : 0;
    });
    if (g.Shifts > 0)
      WriteGuardLine(g, week, names, out);
  }
  if (!r.Shifts)
    return;
  // The shift lines in a second pass over the same files, so that neither part is held in memory.
  TReportCallIns calls;
  // The span reaches the day after the last week, so calls made after midnight on the last week's
  // final night are read too.
  calls.Load(r.QelDir, firstWeek, lastWeek + 7);
  out << "\r\n"
      << CsvLine({"EmpNo", "LastName", "FirstName", "Date", "SchId", "Site", "Post", "ScheduledStart", "ScheduledEnd",
                  "CheckIn", "CheckOut", "PayHrs", "BillingHrs", "ChangedByCallIn", "ChangedByHand"});
  for (TDateTime week = firstWeek; week <= lastWeek; week += 7) {
    const QString file = ReportWeekFile(r.QelDir, week);
    if (!TbTableExists(file))
      continue;
    ReportForEachShift(file, ScheduleCurrentIx::ByEmpDay, [&](const TReportShift &s) {
      if (!inSpan(s))
        return;
      const TReportGuardName n = names.Guard(s.EmpId);
      // The shift's week start and SchId pick its calls; c is null when no call-in was matched to
      // the shift, and its times print empty.
      const TReportShiftCalls *c = calls.Of(week, s.SchId);
      out << CsvLine({QString::number(s.EmpId), n.Last, n.First, IsoDate(s.Start), QString::number(s.SchId),
                      names.Site(s.SitId), names.Post(s.SitId, s.PostNo), IsoDateTime(s.Start), IsoDateTime(s.End),
                      c ? IsoDateTime(c->In) : QString(), c ? IsoDateTime(c->Out) : QString(), Hours6(s.PayHrs),
                      Hours6(s.BillingHrs), s.ChangedByCallIn ? "Y" : "N", s.ChangedByHand ? "Y" : "N"});
    });
  }
}
