// The status page, status.json and the health verdict, from a snapshot alone.
#include "status/StatusRender.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <map>

namespace {

struct TStateInfo {
  TShiftState State;
  const char *Key;
  const char *Text;
  const char *Tone;  // the badge's colour class
};
constexpr std::array<TStateInfo, 10> kStates{{
    {TShiftState::NotYetDue, "not-yet-due", "Not yet due", "t-quiet"},
    {TShiftState::NotCheckedIn, "not-checked-in", "Not checked in", "t-warn"},
    {TShiftState::WaitingForReview, "waiting-for-review", "Waiting for review", "t-warn"},
    {TShiftState::CheckedInEarly, "checked-in-early", "Checked in early", "t-info"},
    {TShiftState::CheckedInOnTime, "checked-in-on-time", "Checked in on time", "t-good"},
    {TShiftState::CheckedInLate, "checked-in-late", "Checked in late", "t-warn"},
    {TShiftState::CheckedIn, "checked-in", "Checked in", "t-good"},
    {TShiftState::MissedCheckIn, "missed-check-in", "Missed, alerted", "t-bad"},
    {TShiftState::CheckedOut, "checked-out", "Checked out", "t-quiet"},
    {TShiftState::MissedCheckOut, "missed-check-out", "Missed check-out, alerted", "t-bad"},
}};

const TStateInfo &Info(TShiftState state) {
  for (const TStateInfo &info : kStates)
    if (info.State == state)
      return info;
  return kStates[0];
}

bool HasMinutes(const TStatusShift &s) {
  return (s.State == TShiftState::CheckedInEarly || s.State == TShiftState::CheckedInLate) && s.Minutes > 0;
}

// The state with its minutes: "Checked in late (12 min)".
QString StateLine(const TStatusShift &s) {
  QString text = ShiftStateText(s.State);
  if (HasMinutes(s))
    text += QStringLiteral(" (") + QString::number(s.Minutes) + QStringLiteral(" min)");
  return text;
}

// A time of `day` as "HH:mm", another day's with its date; an empty text for none.
QString ShownTime(TDateTime value, TDateTime day) {
  if (value == 0)
    return {};
  const QDateTime t = TDateTimeToQDateTime(value);
  return DateOf(value) == day ? t.toString(QStringLiteral("HH:mm")) : t.toString(QStringLiteral("d MMM HH:mm"));
}

QJsonValue JsonTime(TDateTime value) {
  if (value == 0)
    return QJsonValue::Null;
  return TDateTimeToQDateTime(value).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

const char *SendKey(TStatusText::TSend send) {
  switch (send) {
  case TStatusText::TSend::Sent:
    return "sent";
  case TStatusText::TSend::Failed:
    return "failed";
  case TStatusText::TSend::Waiting:
    break;
  }
  return "waiting";
}

const char *AuthKey(TStatusCallIn::TAuth auth) {
  switch (auth) {
  case TStatusCallIn::TAuth::Authorised:
    return "authorised";
  case TStatusCallIn::TAuth::NotAuthorised:
    return "not-authorised";
  case TStatusCallIn::TAuth::Unknown:
    break;
  }
  return "unknown";
}

// The page's style: one column of cards; on a narrow screen each table row becomes a small card
// of labelled lines.
const char kStyle[] = R"(
*{box-sizing:border-box}
body{margin:0;font:15px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,sans-serif;background:#eef1f5;color:#1c2330}
header{background:#1f3a5f;color:#fff;padding:14px 20px}
header h1{margin:0 0 6px;font-size:20px;font-weight:600}
.facts{display:flex;flex-wrap:wrap;gap:6px 22px;font-size:14px}
.facts b{font-weight:600;opacity:.8;margin-right:4px}
.alert{background:#9b1c1c;color:#fff;padding:8px 20px;font-weight:600}
main{max-width:1280px;margin:0 auto;padding:12px 16px 40px}
h2{font-size:17px;margin:22px 0 8px}
.card{background:#fff;border-radius:8px;box-shadow:0 1px 3px rgba(0,0,0,.12);margin:10px 0;padding:10px 14px;overflow-x:auto}
.card h3{margin:2px 0 6px;font-size:16px}
.card h4{margin:10px 0 4px;font-size:14px;color:#4a5568}
.counts{display:flex;flex-wrap:wrap;gap:8px;margin:8px 0}
table{width:100%;border-collapse:collapse}
th,td{text-align:left;padding:5px 8px;border-bottom:1px solid #e5e8ec;vertical-align:top}
th{font-size:12px;text-transform:uppercase;letter-spacing:.03em;color:#5a6472}
.badge{display:inline-block;padding:1px 9px;border-radius:11px;font-size:13px;font-weight:600;white-space:nowrap}
.t-quiet{background:#e6e9ee;color:#3d4756}.t-good{background:#d5f2dd;color:#17622f}
.t-info{background:#d8e8fb;color:#174a86}.t-warn{background:#ffe6bf;color:#7a4300}
.t-bad{background:#ffd5d5;color:#971b1b}
.muted{color:#6b7583}.empty{color:#6b7583;font-style:italic}
@media (max-width:700px){
 body{font-size:14px} header{padding:12px 14px} main{padding:8px 8px 30px}
 table,tbody,tr,td{display:block;width:100%} thead{display:none}
 tr{border-bottom:1px solid #e5e8ec;padding:6px 0} td{border:0;padding:2px 4px;display:flex;gap:10px}
 td::before{content:attr(data-label);flex:0 0 34%;color:#5a6472;font-size:12px;text-transform:uppercase}
 td:empty{display:none}
}
)";

// Builds the page as a sequence of pieces; every piece from the tables goes through Text().
class TPage {
public:
  void Raw(const char *html) { FHtml += QLatin1String(html); }
  void Raw(const QString &html) { FHtml += html; }
  void Text(const QString &text) { FHtml += HtmlEscape(text); }
  // <td data-label="Label">text</td>
  void Cell(const char *label, const QString &text) {
    Raw("<td data-label=\"");
    Raw(label);
    Raw("\">");
    Text(text);
    Raw("</td>");
  }
  void Badge(const char *tone, const QString &text) {
    Raw("<span class=\"badge ");
    Raw(tone);
    Raw("\">");
    Text(text);
    Raw("</span>");
  }
  QByteArray Utf8() const { return FHtml.toUtf8(); }

private:
  QString FHtml;
};

void ProgramHeader(TPage &p, const TStatusSnapshot &s) {
  const TStatusProgram &g = s.Program;
  p.Raw("<header><h1>Call-in status");
  if (!g.Computer.isEmpty()) {
    p.Raw(" &middot; ");
    p.Text(g.Computer);
  }
  p.Raw("</h1><div class=\"facts\">");
  const auto fact = [&](const char *id, const char *label, const QString &value) {
    p.Raw("<span id=\"");
    p.Raw(id);
    p.Raw("\"><b>");
    p.Raw(label);
    p.Raw("</b>");
    p.Text(value.isEmpty() ? QStringLiteral("-") : value);
    p.Raw("</span>");
  };
  fact("day", "Day", TDateTimeToQDateTime(s.Day).toString(QStringLiteral("ddd d MMM yyyy")));
  fact("loop-state", "Loop", g.LoopState);
  fact("last-pass", "Last pass", ShownTime(g.LastPass, s.Day));
  fact("next-pass", "Next pass", ShownTime(g.NextPass, s.Day));
  fact("built-at", "Updated", ShownTime(s.BuiltAt, s.Day));
  p.Raw("</div></header>");
  if (g.CriticalError)
    p.Raw("<div class=\"alert\" id=\"critical\">Processing stopped by a critical error</div>");
}

void ShiftCounts(TPage &p, const TStatusSnapshot &s) {
  std::map<int, int> counts;
  for (const TStatusShift &shift : s.Shifts)
    ++counts[int(shift.State)];
  p.Raw("<div class=\"counts\" id=\"counts\">");
  for (const TStateInfo &info : kStates) {
    const auto it = counts.find(int(info.State));
    if (it != counts.end())
      p.Badge(info.Tone, QString::number(it->second) + QLatin1Char(' ') + QLatin1String(info.Text));
  }
  p.Raw("</div>");
}

void ShiftTables(TPage &p, const TStatusSnapshot &s) {
  p.Raw("<h2>Shifts today</h2>");
  if (s.Shifts.empty()) {
    p.Raw("<div class=\"card empty\">No shift starts or ends today.</div>");
    return;
  }
  ShiftCounts(p, s);
  QString site, post;
  bool open = false;
  for (const TStatusShift &shift : s.Shifts) {
    const bool newSite = !open || shift.Site != site;
    if (newSite || shift.Post != post) {
      if (open)
        p.Raw(newSite ? "</tbody></table></section>" : "</tbody></table>");
      if (newSite) {
        p.Raw("<section class=\"card site\"><h3>");
        p.Text(shift.Site);
        p.Raw("</h3>");
      }
      p.Raw("<h4>");
      p.Text(shift.Post);
      p.Raw("</h4><table><thead><tr><th>Start</th><th>End</th><th>Guard</th><th>State</th><th>Call-in</th>"
            "<th>Call-out</th></tr></thead><tbody>");
      site = shift.Site;
      post = shift.Post;
      open = true;
    }
    const TStateInfo &info = Info(shift.State);
    p.Raw("<tr class=\"shift\" data-state=\"");
    p.Raw(info.Key);
    p.Raw("\">");
    p.Cell("Start", ShownTime(shift.Start, s.Day));
    p.Cell("End", ShownTime(shift.End, s.Day));
    p.Cell("Guard", shift.Guard);
    p.Raw("<td data-label=\"State\">");
    p.Badge(info.Tone, StateLine(shift));
    p.Raw("</td>");
    p.Cell("Call-in", ShownTime(shift.CallIn, s.Day));
    p.Cell("Call-out", ShownTime(shift.CallOut, s.Day));
    p.Raw("</tr>");
  }
  p.Raw("</tbody></table></section>");
}

void CallInTable(TPage &p, const TStatusSnapshot &s) {
  p.Raw("<h2>Call-ins processed today</h2><div class=\"card\">");
  if (s.CallIns.empty()) {
    p.Raw("<p class=\"empty\">None yet.</p></div>");
    return;
  }
  p.Raw("<table id=\"callins\"><thead><tr><th>Time</th><th>Guard</th><th>Call</th><th>Site / post</th>"
        "<th>Caller</th><th>Result</th></tr></thead><tbody>");
  for (const TStatusCallIn &c : s.CallIns) {
    p.Raw("<tr class=\"callin\" data-auth=\"");
    p.Raw(AuthKey(c.Auth));
    p.Raw("\">");
    p.Cell("Time", ShownTime(c.At, s.Day));
    p.Cell("Guard", c.Guard);
    p.Cell("Call", c.CallType);
    p.Cell("Site / post", c.Site.isEmpty() ? QString() : c.Site + QStringLiteral(" / ") + c.Post);
    p.Raw("<td data-label=\"Caller\">");
    p.Text(c.Caller);
    if (c.Auth == TStatusCallIn::TAuth::NotAuthorised) {
      p.Raw(" ");
      p.Badge("t-bad", QStringLiteral("Not authorised"));
    }
    p.Raw("</td><td data-label=\"Result\">");
    p.Text(c.ResultText);
    if (c.ForReview) {
      p.Raw(" ");
      p.Badge("t-warn", QStringLiteral("For review"));
    }
    p.Raw("</td></tr>");
  }
  p.Raw("</tbody></table></div>");
}

void TextTable(TPage &p, const TStatusSnapshot &s) {
  p.Raw("<h2>Texts today</h2><div class=\"card\">");
  if (s.Texts.empty()) {
    p.Raw("<p class=\"empty\">None yet.</p></div>");
    return;
  }
  p.Raw("<table id=\"texts\"><thead><tr><th>Time</th><th>About</th><th>Kind</th><th>To</th><th>Number</th>"
        "<th>Sent</th></tr></thead><tbody>");
  for (const TStatusText &x : s.Texts) {
    p.Raw("<tr class=\"text\" data-send=\"");
    p.Raw(SendKey(x.Send));
    p.Raw("\">");
    p.Cell("Time", ShownTime(x.At, s.Day));
    p.Cell("About", x.About);
    p.Cell("Kind", x.Kind);
    p.Cell("To", x.To);
    p.Cell("Number", x.Number);
    p.Raw("<td data-label=\"Sent\">");
    switch (x.Send) {
    case TStatusText::TSend::Sent:
      p.Badge("t-good", QStringLiteral("Sent"));
      break;
    case TStatusText::TSend::Failed:
      p.Badge("t-bad", QStringLiteral("Failed"));
      break;
    case TStatusText::TSend::Waiting:
      p.Badge("t-warn", QStringLiteral("Waiting"));
      break;
    }
    if (!x.Detail.isEmpty()) {
      p.Raw(" <span class=\"muted\">");
      p.Text(x.Detail);
      p.Raw("</span>");
    }
    p.Raw("</td></tr>");
  }
  p.Raw("</tbody></table></div>");
}

void ProgramFooter(TPage &p, const TStatusSnapshot &s) {
  p.Raw("<h2>Program</h2><div class=\"card\"><p id=\"last-error\"><b>Last error:</b> ");
  p.Text(s.Program.LastError.isEmpty() ? QStringLiteral("none") : s.Program.LastError);
  p.Raw("</p>");
  for (const QString &problem : s.Problems) {
    p.Raw("<p class=\"problem\">Not shown: ");
    p.Text(problem);
    p.Raw("</p>");
  }
  p.Raw("</div>");
}

}  // namespace

QString ShiftStateText(TShiftState state) { return QLatin1String(Info(state).Text); }
QString ShiftStateKey(TShiftState state) { return QLatin1String(Info(state).Key); }

QString HtmlEscape(const QString &text) {
  QString out;
  out.reserve(text.size() + text.size() / 8);
  for (QChar c : text) {
    switch (c.unicode()) {
    case '&':
      out += QLatin1String("&amp;");
      break;
    case '<':
      out += QLatin1String("&lt;");
      break;
    case '>':
      out += QLatin1String("&gt;");
      break;
    case '"':
      out += QLatin1String("&quot;");
      break;
    case '\'':
      out += QLatin1String("&#39;");
      break;
    default:
      out += c;
    }
  }
  return out;
}

QByteArray RenderStatusHtml(const TStatusSnapshot &snapshot, int refreshSecs) {
  TPage p;
  p.Raw("<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
        "<meta http-equiv=\"refresh\" content=\"");
  p.Raw(QString::number(refreshSecs));
  p.Raw("\"><title>Call-in status</title><style>");
  p.Raw(kStyle);
  p.Raw("</style></head><body>");
  ProgramHeader(p, snapshot);
  p.Raw("<main>");
  ShiftTables(p, snapshot);
  CallInTable(p, snapshot);
  TextTable(p, snapshot);
  ProgramFooter(p, snapshot);
  p.Raw("</main></body></html>\n");
  return p.Utf8();
}

QByteArray RenderStatusJson(const TStatusSnapshot &s) {
  QJsonObject program{{"loopState", s.Program.LoopState},
                      {"loopRunning", s.Program.LoopRunning},
                      {"criticalError", s.Program.CriticalError},
                      {"lastPass", JsonTime(s.Program.LastPass)},
                      {"nextPass", JsonTime(s.Program.NextPass)},
                      {"idleMinutes", s.Program.IdleMinutes},
                      {"lastError", s.Program.LastError},
                      {"computer", s.Program.Computer}};
  QJsonArray shifts;
  for (const TStatusShift &x : s.Shifts)
    shifts.append(QJsonObject{{"week", x.Week},
                              {"schId", x.SchId},
                              {"siteId", x.SitId},
                              {"site", x.Site},
                              {"postNo", x.PostNo},
                              {"post", x.Post},
                              {"empId", x.EmpId},
                              {"guard", x.Guard},
                              {"start", JsonTime(x.Start)},
                              {"end", JsonTime(x.End)},
                              {"state", ShiftStateKey(x.State)},
                              {"stateText", StateLine(x)},
                              {"minutes", HasMinutes(x) ? QJsonValue(x.Minutes) : QJsonValue::Null},
                              {"callIn", JsonTime(x.CallIn)},
                              {"callOut", JsonTime(x.CallOut)}});
  QJsonArray callIns;
  for (const TStatusCallIn &c : s.CallIns)
    callIns.append(QJsonObject{{"at", JsonTime(c.At)},
                               {"kivId", c.KivId},
                               {"empId", c.EmpId},
                               {"guard", c.Guard},
                               {"callType", c.CallType},
                               {"site", c.Site},
                               {"post", c.Post},
                               {"caller", c.Caller},
                               {"callerAuth", QLatin1String(AuthKey(c.Auth))},
                               {"result", c.Result},
                               {"resultText", c.ResultText},
                               {"forReview", c.ForReview}});
  QJsonArray texts;
  for (const TStatusText &x : s.Texts)
    texts.append(QJsonObject{{"at", JsonTime(x.At)},
                             {"to", x.To},
                             {"number", x.Number},
                             {"kind", x.Kind},
                             {"about", x.About},
                             {"send", QLatin1String(SendKey(x.Send))},
                             {"detail", x.Detail}});
  QJsonArray problems;
  for (const QString &problem : s.Problems)
    problems.append(problem);
  const QJsonObject root{{"day", TDateTimeToQDateTime(s.Day).toString(QStringLiteral("yyyy-MM-dd"))},
                         {"builtAt", JsonTime(s.BuiltAt)},
                         {"program", program},
                         {"shifts", shifts},
                         {"callIns", callIns},
                         {"texts", texts},
                         {"problems", problems}};
  return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

TStatusHealth StatusHealth(const TStatusSnapshot *snapshot, TDateTime now) {
  if (snapshot == nullptr)
    return {false, QStringLiteral("starting: no pass yet")};
  const TStatusProgram &g = snapshot->Program;
  if (g.CriticalError)
    return {false, QStringLiteral("stopped by a critical error: ") + g.LastError};
  if (!g.LoopRunning)
    return {false, QStringLiteral("stopped: the loop is ") + g.LoopState};
  const double silentMinutes = (now - snapshot->BuiltAt) * 24 * 60;
  if (silentMinutes > g.IdleMinutes + StatusStuckGraceMinutes)
    return {false, QStringLiteral("stuck: no pass has ended for ") + QString::number(qint64(silentMinutes)) +
                       QStringLiteral(" minutes")};
  return {true, QStringLiteral("ok")};
}
