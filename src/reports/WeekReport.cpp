/*
 * Builds one schedule week's report, one line per post, and writes it as CSV or HTML.
 * BuildWeekReport first loads the week's call-ins and counts the unauthorised and open ones per
 * post. It then streams the week file in SchId order, sorting each shift's check-in and check-out
 * into counters and exception entries. Last, it adds the posts' text-message counts. Posts are
 * keyed by client, site and post number in a QMap, so report.Posts comes out in that order, and
 * both writers rely on it.
 */
#include "reports/WeekReport.h"

#include "reports/ReportNames.h"
#include "reports/ReportSource.h"

#include "db/UKivPRst.h"
#include "db/TableCatalog.h"
#include "engine/TbEngine.h"
#include "util/Zstrrtns.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace {

using TPostKey = std::tuple<qint32, qint32, qint32>;  // client, site, post number

// The texts of the week to the posts' own recipients (Type "P", Kivid the post's PstId), by the
// day their record was written. The message log has no index by date, so it is read in ID order.
void CountTexts(const QString &qelDir, TDateTime weekStart, const QHash<qint32, TPostKey> &postOfPstId,
                QMap<TPostKey, TWeekPostLine> &posts) {
  TtbTable t;
  t.ReadOnly = true;
  t.SetDatabaseName(IncludeTrailingPathDelimiter(qelDir));
  t.SetTableName("CellPhoneMsgLog");
  // Without the message log the text counts stay zero.
  if (!TbTableExists(t.FileName()))
    return;
  t.Open();
  t.HoldSharedReads();
  for (t.First(); !t.Eof(); t.Next()) {
    const TDateTime day = t.FieldByName("ChangedDate").AsDateTime();
    if (day < weekStart || day > weekStart + 6 || !ReportCodeIs(t.FieldByName("Type").AsString(), "P"))
      continue;
    const auto it = postOfPstId.constFind(static_cast<qint32>(t.FieldByName("Kivid").AsInteger()));
    // posts.contains is tested first because posts[] would add an empty line. A PstId seen in no
    // kept shift adds nothing.
    if (it == postOfPstId.constEnd() || !posts.contains(*it))
      continue;
    TWeekPostLine &p = posts[*it];
    (ReportCodeIs(t.FieldByName("SendStatus").AsString(), "S") ? p.TextsSent : p.TextsFailed) += 1;
  }
}

}  // namespace

TWeekReport BuildWeekReport(const TWeekReportRequest &r) {
  TWeekReport report;
  report.WeekStart = ReportWeekStart(r.Day, ReportStartDayOfWeek(r.QelDir));
  report.SiteFilter = r.SitId;
  report.MadeAt = r.Now;
  const QString file = ReportWeekFile(r.QelDir, report.WeekStart);
  ReportRequireWeekFile(file);
  TReportNames names(r.QelDir);
  QMap<TPostKey, TWeekPostLine> posts;
  // Gets or creates a post's line; an empty Site marks a new one, whose key fields and names are
  // then filled.
  auto post = [&](qint32 cln, qint32 sit, qint32 no) -> TWeekPostLine & {
    TWeekPostLine &p = posts[{cln, sit, no}];
    if (p.Site.isEmpty()) {
      p.ClnId = cln;
      p.SitId = sit;
      p.PostNo = no;
      p.Site = names.Site(sit);
      p.Post = names.Post(sit, no);
    }
    return p;
  };

  // The call-ins of the week, and of the next day for the shifts of the week's last night: by
  // shift for the shift lines, and each one of the week for the post's counts.
  TReportCallIns calls;
  // Load covers eight days so shift lines can find calls after midnight of the last night, but the
  // post counts take only calls dated within the seven days.
  calls.Load(r.QelDir, report.WeekStart, report.WeekStart + 7, [&](const TReportCall &c) {
    if ((r.SitId != 0 && c.SitId != r.SitId) || DateOf(c.LocalAt) > report.WeekStart + 6)
      return;
    // One call-in can count both as unauthorised and as left for review.
    if (c.Result == tkcrNotUpdSchFromNonAuthNum)
      ++post(c.ClnId, c.SitId, c.PostNo).Unauthorised;
    if (c.Open) {
      TWeekPostLine &p = post(c.ClnId, c.SitId, c.PostNo);
      ++p.Review;
      ++p.ReviewByResult[c.Result];
    }
  });

  QHash<qint32, TPostKey> postOfPstId;
  ReportForEachShift(file, ScheduleCurrentIx::BySchId, [&](const TReportShift &s) {
    if (r.SitId != 0 && s.SitId != r.SitId)
      return;
    TWeekPostLine &p = post(s.ClnId, s.SitId, s.PostNo);
    // Records which post each PstId belongs to, so CountTexts can map message recipients back to
    // post lines.
    postOfPstId.insert(s.PstId, {s.ClnId, s.SitId, s.PostNo});
    ++p.Shifts;
    const TReportShiftCalls *c = calls.Of(report.WeekStart, s.SchId);
    TWeekException e;
    // A matched check-in call decides early, late or on time. Without one, a check-in status
    // counts as in-no-call. Otherwise a shift whose monitored start has passed r.Now counts as not
    // in.
    if (c && c->In != 0) {
      switch (c->InResult) {
        case tkcrEarlyOn: ++p.Early; break;
        case tkcrLateOn: {
          // Whole milliseconds apart: the difference of two day counts carries float noise.
          const double minutes = std::max(0.0, std::round((c->In - s.MonStart) * 86400000.0) / 60000.0);
          // Example: a check-in at 07:12:30 on a 07:00 start is 750000 ms, 12.5 minutes; a call
          // before the start counts as 0.
          ++p.Late;
          p.LateSumMin += minutes;
          p.LateMaxMin = std::max(p.LateMaxMin, minutes);
          e.Flags |= wxLate;
          e.LateMinutes = float(minutes);
          break;
        }
        // Every matched result other than early and late counts as on time.
        default: ++p.OnTime;
      }
    } else if (s.CheckedIn) {
      ++p.InNoCall;
    } else if (s.MonStart <= r.Now) {
      ++p.NotIn;
      p.NotInAlerted += s.InAlerted ? 1 : 0;
      e.Flags |= s.InAlerted ? wxNotInAlerted : wxNotInNotAlerted;
    }
    // Missed check-out is tested apart from the check-in branch: it needs a check-in status and a
    // monitored end already past r.Now.
    if (s.CheckedIn && !s.CheckedOut && s.MonEnd <= r.Now) {
      ++p.MissedOut;
      e.Flags |= s.OutAlerted ? wxMissedOutAlerted : wxMissedOutNotAlerted;
    }
    if (c && c->Unauthorised)
      e.Flags |= wxUnauthorised;
    if (c && c->Review)
      e.Flags |= wxReview;
    // Only a shift with at least one flag gets an exception entry, timed by its monitored start
    // and end.
    if (e.Flags != 0) {
      e.Start = s.MonStart;
      e.End = s.MonEnd;
      e.SchId = s.SchId;
      e.EmpId = s.EmpId;
      e.Guard = names.GuardLabel(s.EmpId);
      p.Exceptions << e;
    }
  });
  CountTexts(r.QelDir, report.WeekStart, postOfPstId, posts);

  // Each post's exceptions are sorted by start, then SchId, because the file was read in SchId
  // order.
  for (TWeekPostLine &p : posts) {
    std::sort(p.Exceptions.begin(), p.Exceptions.end(),
              [](const TWeekException &a, const TWeekException &b) { return std::tie(a.Start, a.SchId) < std::tie(b.Start, b.SchId); });
    report.Posts << std::move(p);
  }
  return report;
}

// Each set flag adds its phrase in a fixed order, joined by "; "; with no flags the text is empty.
QString WeekExceptionText(const TWeekException &e) {
  QStringList parts;
  if (e.Flags & wxLate)
    parts << QString("Late %1 min").arg(Minutes1(e.LateMinutes));
  if (e.Flags & wxNotInAlerted)
    parts << QString("Not checked in (alerted)");
  if (e.Flags & wxNotInNotAlerted)
    parts << QString("Not checked in (not alerted)");
  if (e.Flags & wxMissedOutAlerted)
    parts << QString("Missed check-out (alerted)");
  if (e.Flags & wxMissedOutNotAlerted)
    parts << QString("Missed check-out (not alerted)");
  if (e.Flags & wxUnauthorised)
    parts << QString("Call-in from a number not authorised");
  if (e.Flags & wxReview)
    parts << QString("Left for review");
  return parts.join("; ");
}

namespace {

// Lists each result code of the post's open calls with its text from TuKivProcessResult and its
// count.
QString ReviewText(const TWeekPostLine &p) {
  static const TuKivProcessResult results;
  QStringList parts;
  for (auto it = p.ReviewByResult.constBegin(); it != p.ReviewByResult.constEnd(); ++it)
    parts << QString("%1 %2: %3").arg(it.key()).arg(results.GetText(it.key())).arg(it.value());
  return parts.join("; ");
}

// Must stay in PostHeader's order: the HTML writer finds a field by the index of its header name.
QStringList PostFields(const TWeekPostLine &p) {
  return {QString::number(p.ClnId), QString::number(p.SitId), p.Site, QString::number(p.PostNo), p.Post,
          QString::number(p.Shifts), QString::number(p.OnTime), QString::number(p.Early), QString::number(p.Late),
          Minutes1(p.LateAvgMin()), Minutes1(p.LateMaxMin), QString::number(p.InNoCall), QString::number(p.NotIn),
          QString::number(p.NotInAlerted), QString::number(p.NotIn - p.NotInAlerted), QString::number(p.MissedOut),
          QString::number(p.Unauthorised), QString::number(p.Review), ReviewText(p), QString::number(p.TextsSent),
          QString::number(p.TextsFailed)};
}

const QStringList PostHeader = {"ClientId", "SiteId", "Site", "PostNo", "Post", "Shifts", "OnTime", "Early", "Late",
                                "LateAvgMin", "LateMaxMin", "CheckedInNoCall", "NotCheckedIn", "NotInAlerted",
                                "NotInNotAlerted", "MissedCheckOut", "Unauthorised", "LeftForReview", "ReviewByResult",
                                "TextsSent", "TextsFailed"};

}  // namespace

// Two CSV tables in one stream: post lines, then a blank line and one line per exception, both in
// report.Posts order.
void WriteWeekReportCsv(const TWeekReport &report, QTextStream &out) {
  out << CsvLine(QStringList{"WeekStart"} + PostHeader);
  for (const TWeekPostLine &p : report.Posts)
    out << CsvLine(QStringList{IsoDate(report.WeekStart)} + PostFields(p));
  out << "\r\n"
      << CsvLine({"WeekStart", "ClientId", "SiteId", "Site", "PostNo", "Post", "SchId", "Start", "End", "EmpNo", "Guard",
                  "Exception"});
  for (const TWeekPostLine &p : report.Posts)
    for (const TWeekException &e : p.Exceptions)
      out << CsvLine({IsoDate(report.WeekStart), QString::number(p.ClnId), QString::number(p.SitId), p.Site,
                      QString::number(p.PostNo), p.Post, QString::number(e.SchId), IsoDateTime(e.Start),
                      IsoDateTime(e.End), QString::number(e.EmpId), e.Guard, WeekExceptionText(e)});
}

void WriteWeekReportHtml(const TWeekReport &report, QTextStream &out) {
  const QString title = QString("Week of %1").arg(IsoDate(report.WeekStart));
  out << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>" << ReportHtmlEscape(title)
      << "</title>\n<style>\n"
         "body{font:11px/1.35 sans-serif;margin:16px;color:#111}\n"
         "h1{font-size:18px;margin:0 0 4px}h2{font-size:14px;margin:18px 0 4px}\n"
         "table{border-collapse:collapse;width:100%}th,td{border:1px solid #bbb;padding:2px 4px;text-align:right}\n"
         "th{background:#eee}td.t,th.t{text-align:left}tr.exc td{background:#fff6e0;text-align:left;font-size:10px}\n"
         "p.note{color:#555}\n"
         "@page{size:A4 landscape;margin:10mm}\n"
         "@media print{body{margin:0}h2{break-after:avoid}tr{break-inside:avoid}th{background:#ddd!important;"
         "-webkit-print-color-adjust:exact;print-color-adjust:exact}}\n"
         "</style></head><body>\n";
  out << "<h1>" << ReportHtmlEscape(title) << " to " << ReportHtmlEscape(IsoDate(report.WeekStart + 6)) << "</h1>\n"
      << "<p class=\"note\">Times in the dispatch office's time. Made " << ReportHtmlEscape(IsoDateTime(report.MadeAt))
      << ".</p>\n";
  // An empty week still gets a complete page, with a note that mentions the site when a site
  // filter is set.
  if (report.Posts.isEmpty())
    out << "<p id=\"empty\">No shifts scheduled this week" << (report.SiteFilter ? " at this site" : "") << ".</p>\n";
  // Shown and Headings pair up by position, 15 each. Together with the Post cell they make 16
  // columns, matching the colspans below (15, and 4 + 4 + 7).
  static const char *const Shown[] = {"Shifts", "OnTime", "Early", "Late", "LateAvgMin", "LateMaxMin", "CheckedInNoCall",
                                      "NotCheckedIn", "NotInAlerted", "NotInNotAlerted", "MissedCheckOut", "Unauthorised",
                                      "LeftForReview", "TextsSent", "TextsFailed"};
  static const char *const Headings[] = {"Shifts", "On time", "Early", "Late", "Avg min late", "Max min late", "In, no call",
                                         "Not in", "Alerted", "Not alerted", "Missed out", "Unauth.", "For review",
                                         "Texts sent", "Texts failed"};
  // -1 means no table is open yet. A new heading and table start whenever the client or site
  // changes, which holds together because posts arrive sorted by client and site.
  qint32 site = -1, client = -1;
  for (const TWeekPostLine &p : report.Posts) {
    if (p.SitId != site || p.ClnId != client) {
      if (site != -1)
        out << "</table>\n";
      site = p.SitId;
      client = p.ClnId;
      out << "<h2>Client " << p.ClnId << " &ndash; " << ReportHtmlEscape(p.Site) << " (site " << p.SitId << ")</h2>\n"
          << "<table data-site=\"" << p.SitId << "\"><tr><th class=\"t\">Post</th>";
      for (const char *h : Headings)
        out << "<th>" << h << "</th>";
      out << "</tr>\n";
    }
    const QStringList f = PostFields(p);
    out << "<tr class=\"post\" data-post=\"" << p.PostNo << "\"><td class=\"t\">" << p.PostNo << " "
        << ReportHtmlEscape(p.Post) << "</td>";
    for (const char *k : Shown)
      out << "<td data-k=\"" << k << "\">" << ReportHtmlEscape(f[PostHeader.indexOf(k)]) << "</td>";
    out << "</tr>\n";
    // A post with open calls gets one extra row listing them by result.
    if (p.Review)
      out << "<tr class=\"exc\"><td></td><td colspan=\"15\">For review by result: " << ReportHtmlEscape(ReviewText(p))
          << "</td></tr>\n";
    for (const TWeekException &e : p.Exceptions)
      out << "<tr class=\"exc\" data-sch=\"" << e.SchId << "\"><td></td><td colspan=\"4\">"
          << ReportHtmlEscape(IsoDateTime(e.Start)) << " &ndash; " << ReportHtmlEscape(IsoDateTime(e.End)) << "</td><td colspan=\"4\">"
          << e.EmpId << " " << ReportHtmlEscape(e.Guard) << "</td><td colspan=\"7\">" << ReportHtmlEscape(WeekExceptionText(e))
          << "</td></tr>\n";
  }
  // Closes the last table when any post was written.
  if (site != -1)
    out << "</table>\n";
  out << "</body></html>\n";
}
