// kivdb report: the week per site and the hours per guard on standard output.
#include "KivDbTool.h"

#include "reports/HoursReport.h"
#include "reports/WeekReport.h"

namespace {

// Returns the argument after the option at i and moves i onto it, so the loop in KivDbReport skips
// the value; with no argument left (args ["week", "--db"], i = 1: 2 >= 2) it throws a usage error
// naming the option.
QString Value(const QStringList &args, int &i) {
  if (i + 1 >= args.size())
    throw KivDbUsageError(QString("%1 needs a value").arg(args[i]));
  return args[++i];
}

// Turns a report date parse error into a usage error, so KivDbMain prints the message with the
// usage text and exits 2.
TDateTime Date8(const QString &text) {
  try {
    return ReportParseDate(text);
  } catch (const EReportError &e) {
    throw KivDbUsageError(e.Message());
  }
}

}  // namespace

// Options are matched with the report kind in the test, so --site given to hours, or --from given
// to week, falls through to "unknown option".
void KivDbReport(const QStringList &args, QTextStream &out) {
  if (args.isEmpty() || (args[0] != "week" && args[0] != "hours"))
    throw KivDbUsageError("report takes week or hours");
  const bool week = args[0] == "week";
  QString qelDir = "./", format = "csv";
  // from and to stay 0 when not given; 0 serves below as "no range asked for".
  TDateTime day = Date(), from = 0, to = 0;
  qint32 site = 0;
  bool shifts = false;
  for (int i = 1; i < args.size(); ++i) {
    const QString &o = args[i];
    if (o == "--db") {
      qelDir = Value(args, i);
    } else if (o == "--week") {
      day = Date8(Value(args, i));
    } else if (o == "--format") {
      format = Value(args, i).toLower();
    } else if (week && o == "--site") {
      bool ok = false;
      site = Value(args, i).toInt(&ok);
      if (!ok || site <= 0)
        throw KivDbUsageError("--site wants a site number");
    } else if (!week && o == "--from") {
      from = Date8(Value(args, i));
    } else if (!week && o == "--to") {
      to = Date8(Value(args, i));
    } else if (!week && o == "--shifts") {
      shifts = true;
    } else {
      throw KivDbUsageError(QString("unknown option %1").arg(o.left(40)));
    }
  }
  // HTML exists only for the week report; hours accepts csv alone.
  if (format != "csv" && !(week && format == "html"))
    throw KivDbUsageError(week ? "--format takes csv or html" : "--format takes csv");
  if (week) {
    const TWeekReport report = BuildWeekReport({qelDir, day, site, Now()});
    if (format == "html")
      WriteWeekReportHtml(report, out);
    else
      WriteWeekReportCsv(report, out);
    return;
  }
  // Exactly one of the two given is refused: the test is true when one is 0 and the other is not.
  if ((from == 0) != (to == 0))
    throw KivDbUsageError("--from and --to go together");
  THoursReportRequest r;
  r.QelDir = qelDir;
  r.Shifts = shifts;
  if (from != 0) {
    if (to < from)
      throw KivDbUsageError("--to is before --from");
    r.From = from;
    r.To = to;
  } else {
    // Without a range, the hours cover the week holding day, from QEL's first day of the week to
    // six days after it.
    r.From = ReportWeekStart(day, ReportStartDayOfWeek(qelDir));
    r.To = r.From + 6;
  }
  WriteHoursReport(r, out);
}
