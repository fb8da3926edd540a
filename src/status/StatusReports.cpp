/*
 * Turns a report request into a status, a body and a content type without letting an exception
 * escape. The path and the query keys are checked first, then the week and site values, and only
 * then is a table read. The hours CSV covers the seven days from the week start of the requested
 * day. The two week routes share one built report and differ only in the writer. Report errors
 * while reading become 404 and any other exception 503, with fixed texts.
 */
#include "status/StatusReports.h"

#include "reports/HoursReport.h"
#include "reports/WeekReport.h"

#include <QTextStream>

bool IsStatusReportPath(const QString &path) {
  return path == "/report/week" || path == "/report/week.csv" || path == "/report/hours.csv";
}

TStatusReportAnswer StatusReport(const QString &qelDir, const QString &path, const QMap<QString, QString> &query,
                                 TDateTime now) {
  TStatusReportAnswer a;
  if (qelDir.isEmpty() || !IsStatusReportPath(path)) {
    a.Status = 404;
    a.Body = "Reports are made with kivdb report where QEL's tables are on a server.\n";
    return a;
  }
  for (auto it = query.begin(); it != query.end(); ++it) {
    if (it.key() != "week" && it.key() != "site" && it.key() != "shifts") {
      a.Status = 400;
      a.Body = "Unknown parameter.\n";
      return a;
    }
  }
  TDateTime day = DateOf(now);
  qint32 site = 0;
  try {
    if (query.contains("week"))
      day = ReportParseDate(query.value("week").left(16));
    if (query.contains("site")) {
      bool ok = false;
      site = query.value("site").left(12).toInt(&ok);
      if (!ok || site <= 0)
        throw EReportError("site must be a site number");
    }
  } catch (const EReportError &e) {
    a.Status = 400;
    a.Body = e.Message().toUtf8() + '\n';
    return a;
  }
  QString text;
  QTextStream out(&text);
  try {
    if (path == "/report/hours.csv") {
      THoursReportRequest r;
      r.QelDir = qelDir;
      r.From = ReportWeekStart(day, ReportStartDayOfWeek(qelDir));
      r.To = r.From + 6;
      // Only the exact value "1" adds the shift lines; any other value, or none, leaves them out.
      r.Shifts = query.value("shifts") == "1";
      WriteHoursReport(r, out);
      a.ContentType = "text/csv; charset=utf-8";
    } else {
      const TWeekReport report = BuildWeekReport({qelDir, day, site, now});
      if (path == "/report/week") {
        WriteWeekReportHtml(report, out);
        a.ContentType = "text/html; charset=utf-8";
      } else {
        WriteWeekReportCsv(report, out);
        a.ContentType = "text/csv; charset=utf-8";
      }
    }
  } catch (const EReportError &) {
    a.Status = 404;
    a.Body = "There is no schedule for that week.\n";  // the file's path stays on the server
    return a;
  } catch (const std::exception &) {
    // A table held by another program or unreadable: this request fails, never the server, and the
    // engine's words (which name files) stay on the server.
    a.Status = 503;
    a.Body = "The report could not be read now; try again.\n";
    return a;
  }
  out.flush();
  a.Body = text.toUtf8();
  return a;
}
