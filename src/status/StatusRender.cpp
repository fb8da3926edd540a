// The status page, status.json and the health verdict, from a snapshot alone.
#include "status/StatusRender.h"

#include <QDateTime>

#include <array>
#include <cstdio>
#include <map>
#include <string>

namespace {

// One row per shift state: `Key` for data attributes and JSON, `Text` for badges, `Tone` as the
// badge's CSS class.
struct TStateInfo {
  TShiftState State;
  const char *Key;
  const char *Text;
  const char *Tone;  // the badge's colour class
};
// The order here is the order of the count badges on the page. The 12 must match the number of
// entries.
constexpr std::array<TStateInfo, 12> kStates{{
    {TShiftState::NotYetDue, "not-yet-due", "Not yet due", "t-quiet"},
    {TShiftState::NotCheckedIn, "not-checked-in", "Not checked in", "t-warn"},
    {TShiftState::WaitingForReview, "waiting-for-review", "Waiting for review", "t-warn"},
    {TShiftState::CheckedInEarly, "checked-in-early", "Checked in early", "t-info"},
    {TShiftState::CheckedInOnTime, "checked-in-on-time", "Checked in on time", "t-good"},
    {TShiftState::CheckedInLate, "checked-in-late", "Checked in late", "t-warn"},
    {TShiftState::CheckedIn, "checked-in", "Checked in", "t-good"},
    {TShiftState::MissedCheckIn, "missed-check-in", "Missed, alerted", "t-bad"},
    {TShiftState::MissedCheckInNotAlerted, "missed-check-in-not-alerted", "Missed, not alerted", "t-bad"},
    {TShiftState::CheckedOut, "checked-out", "Checked out", "t-quiet"},
    {TShiftState::MissedCheckOut, "missed-check-out", "Missed check-out, alerted", "t-bad"},
    {TShiftState::MissedCheckOutNotAlerted, "missed-check-out-not-alerted", "Missed check-out, not alerted", "t-bad"},
}};

// A linear search over twelve entries. A state not in the table falls back to the first entry,
// "not-yet-due".
const TStateInfo &Info(TShiftState state) {
  for (const TStateInfo &info : kStates)
    if (info.State == state)
      return info;
  return kStates[0];
}

bool HasMinutes(const TStatusShift &s) {
  // Minutes show only for early or late check-ins with a positive count. CheckedInLate with 12
  // gives "(12 min)"; with 0 it gets no suffix, and JSON gets null.
  return (s.State == TShiftState::CheckedInEarly || s.State == TShiftState::CheckedInLate) && s.Minutes > 0;
}

// The state with its minutes: "Checked in late (12 min)".
QString StateLine(const TStatusShift &s) {
  QString text = ShiftStateText(s.State);
  if (HasMinutes(s))
    text += QStringLiteral(" (") + QString::number(s.Minutes) + QStringLiteral(" min)");
  return text;
}

// Times as text, by plain arithmetic: thousands of rows make Qt's time-zone-aware date-times
// the page's main cost.
QString TimeText(TDateTime value, const char *format) {
  // Zeroed first, so unset parts print as 0.
  int year = 0, month = 0, day = 0, hour = 0, min = 0, sec = 0, msec = 0;
  DecodeDate(value, year, month, day);
  DecodeTime(value, hour, min, sec, msec);
  // Indexed by (month + 11) % 12: month 1 gives 0 ("Jan"), 12 gives 11 ("Dec"), and a month of 0
  // gives "Dec" instead of reading outside the array.
  static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // 40 bytes hold the longest form, ISO with a four-digit year (19 characters). snprintf truncates
  // rather than overflows.
  char text[40];
  // Only the first character of `format` chooses the form: "iso", "date" or anything else for
  // time.
  if (format[0] == 'i')  // ISO: yyyy-MM-ddTHH:mm:ss
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour, min, sec);
  else if (format[0] == 'd')  // d MMM HH:mm
    std::snprintf(text, sizeof text, "%d %s %02d:%02d", day, months[(month + 11) % 12], hour, min);
  else  // HH:mm
    std::snprintf(text, sizeof text, "%02d:%02d", hour, min);
  return QString::fromLatin1(text);
}

// A time of `day` as "HH:mm", another day's with its date; an empty text for none.
QString ShownTime(TDateTime value, TDateTime day) {
  // A zero TDateTime means no time: an empty cell here, and null in JSON through
  // TJsonObject::Time.
  if (value == 0)
    return {};
  // A shift ending after midnight shows, for example, "2 Mar 06:30" instead of a bare "06:30" that
  // would read as this morning.
  return TimeText(value, DateOf(value) == day ? "time" : "date");
}

// Waiting, and any value without a case, falls out of the switch to "waiting".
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

// Unknown, and any value without a case, falls out of the switch to "unknown".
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
// Written as UTF-8 bytes straight away: a day of thousands of rows makes megabytes of page.
class TPage {
public:
  // Reserving up front avoids repeated regrowth of a buffer that can reach megabytes.
  explicit TPage(size_t reserve = 0) { FHtml.reserve(reserve); }
  void Raw(const char *html) { FHtml += html; }
  // Converted to UTF-8 and not escaped; here it carries the refresh number.
  void Raw(const QString &html) { FHtml += html.toStdString(); }
  // Escapes byte by byte over UTF-8. Bytes of multi-byte characters are all 0x80 or more, so they
  // never match these ASCII cases and pass through unchanged. Escaping both quote kinds makes the
  // output fit attribute values as well as element text.
  void Text(const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    for (char c : utf8) {
      switch (c) {
      case '&':
        FHtml += "&amp;";
        break;
      case '<':
        FHtml += "&lt;";
        break;
      case '>':
        FHtml += "&gt;";
        break;
      case '"':
        FHtml += "&quot;";
        break;
      case '\'':
        FHtml += "&#39;";
        break;
      default:
        FHtml += c;
      }
    }
  }
  // <td data-label="Label">text</td>
  void Cell(const char *label, const QString &text) {
    // The label is written raw into the attribute; only the cell text is escaped.
    Raw("<td data-label=\"");
    Raw(label);
    Raw("\">");
    Text(text);
    Raw("</td>");
  }
  // The opening tag of a row whose data attribute carries its kind: `opening` ends in the
  // attribute's opening quote, as in <tr class="text" data-send=".
  void Row(const char *opening, const char *key) {
    Raw(opening);
    Raw(key);
    Raw("\">");
  }
  // A card of today's rows: its heading, then "None yet." and false when it has none, else the
  // table opened with its head (the caller writes the rows and CloseCardTable).
  bool OpenCardTable(const char *heading, const char *tableHead, bool none) {
    Raw("<h2>");
    Raw(heading);
    Raw("</h2><div class=\"card\">");
    // The empty case closes the card's div itself. The caller must then skip its rows and
    // CloseCardTable.
    if (none) {
      Raw("<p class=\"empty\">None yet.</p></div>");
      return false;
    }
    Raw(tableHead);
    return true;
  }
  void CloseCardTable() { Raw("</tbody></table></div>"); }
  void Badge(const char *tone, const QString &text) {
    Raw("<span class=\"badge ");
    Raw(tone);
    Raw("\">");
    Text(text);
    Raw("</span>");
  }
  // Copies the finished page out as one byte array.
  QByteArray Utf8() const { return QByteArray::fromStdString(FHtml); }

private:
  std::string FHtml;
};

void ProgramHeader(TPage &p, const TStatusSnapshot &s) {
  const TStatusProgram &g = s.Program;
  p.Raw("<header><h1>Call-in status");
  if (!g.Computer.isEmpty()) {
    p.Raw(" &middot; ");
    p.Text(g.Computer);
  }
  p.Raw("</h1><div class=\"facts\">");
  // An empty value shows as "-". The span's id names each fact in the markup.
  const auto fact = [&](const char *id, const char *label, const QString &value) {
    p.Raw("<span id=\"");
    p.Raw(id);
    p.Raw("\"><b>");
    p.Raw(label);
    p.Raw("</b>");
    p.Text(value.isEmpty() ? QStringLiteral("-") : value);
    p.Raw("</span>");
  };
  // The day goes through Qt's date formatting, which happens only once per page.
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
  // Counts are keyed by the state's integer value. Badges then follow kStates' order, and states
  // with no shifts get no badge. Three late shifts give "3 Checked in late".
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

// Grouping follows the order of s.Shifts. Rows of one site and post must be adjacent, or the site
// shows again in a further card.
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
    // `!open` makes the first row start a site, whatever `site` holds.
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
    p.Row("<tr class=\"shift\" data-state=\"", info.Key);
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
  // Reached only when there is at least one shift, so a section and table are always open here.
  p.Raw("</tbody></table></section>");
}

void CallInTable(TPage &p, const TStatusSnapshot &s) {
  if (!p.OpenCardTable("Call-ins processed today",
                       "<table id=\"callins\"><thead><tr><th>Time</th><th>Guard</th><th>Call</th>"
                       "<th>Site / post</th><th>Caller</th><th>Result</th></tr></thead><tbody>",
                       s.CallIns.empty()))
    return;
  for (const TStatusCallIn &c : s.CallIns) {
    p.Row("<tr class=\"callin\" data-auth=\"", AuthKey(c.Auth));
    p.Cell("Time", ShownTime(c.At, s.Day));
    p.Cell("Guard", c.Guard);
    p.Cell("Call", c.CallType);
    // The "site / post" text appears only when the call-in has a site.
    p.Cell("Site / post", c.Site.isEmpty() ? QString() : c.Site + QStringLiteral(" / ") + c.Post);
    p.Raw("<td data-label=\"Caller\">");
    p.Text(c.Caller);
    // The caller's text is followed by a red badge only when the caller was not authorised.
    if (c.Auth == TStatusCallIn::TAuth::NotAuthorised) {
      p.Raw(" ");
      p.Badge("t-bad", QStringLiteral("Not authorised"));
    }
    p.Raw("</td><td data-label=\"Result\">");
    p.Text(c.ResultText);
    // A result flagged for review gets a warning badge after its text.
    if (c.ForReview) {
      p.Raw(" ");
      p.Badge("t-warn", QStringLiteral("For review"));
    }
    p.Raw("</td></tr>");
  }
  p.CloseCardTable();
}

void TextTable(TPage &p, const TStatusSnapshot &s) {
  if (!p.OpenCardTable("Texts today",
                       "<table id=\"texts\"><thead><tr><th>Time</th><th>About</th><th>Kind</th><th>To</th>"
                       "<th>Number</th><th>Sent</th></tr></thead><tbody>",
                       s.Texts.empty()))
    return;
  for (const TStatusText &x : s.Texts) {
    p.Row("<tr class=\"text\" data-send=\"", SendKey(x.Send));
    p.Cell("Time", ShownTime(x.At, s.Day));
    p.Cell("About", x.About);
    p.Cell("Kind", x.Kind);
    p.Cell("To", x.To);
    p.Cell("Number", x.Number);
    p.Raw("<td data-label=\"Sent\">");
    // The badge's tone follows the send state; the data-send key on the row carries the same state
    // for the markup.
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
  p.CloseCardTable();
}

void AlertTable(TPage &p, const TStatusSnapshot &s) {
  // With no alerts, not even the heading is written, unlike the other tables' "None yet." card.
  if (s.Alerts.empty())
    return;  // alerts are not followed, or none today
  // `none` is false because of the check above, so the table is always opened.
  if (!p.OpenCardTable("Alerts today",
                       "<table id=\"alerts\"><thead><tr><th>Time</th><th>Guard</th><th>Site / post</th>"
                       "<th>Alert</th></tr></thead><tbody>",
                       false))
    return;
  for (const TStatusAlert &a : s.Alerts) {
    // The alert's State text, as UTF-8, becomes the row's data-state value.
    p.Row("<tr class=\"alert\" data-state=\"", a.State.toUtf8().constData());
    p.Cell("Time", ShownTime(a.At, s.Day));
    p.Cell("Guard", a.Guard);
    p.Cell("Site / post", a.Site + QStringLiteral(" / ") + a.Post);
    p.Cell("Alert", a.Life);
    p.Raw("</tr>");
  }
  p.CloseCardTable();
}

void ProgramFooter(TPage &p, const TStatusSnapshot &s) {
  p.Raw("<h2>Program</h2><div class=\"card\"><p id=\"last-error\"><b>Last error:</b> ");
  // An empty last error shows as "none".
  p.Text(s.Program.LastError.isEmpty() ? QStringLiteral("none") : s.Program.LastError);
  p.Raw("</p>");
  // Each problem becomes its own "Not shown:" line in the program card.
  for (const QString &problem : s.Problems) {
    p.Raw("<p class=\"problem\">Not shown: ");
    p.Text(problem);
    p.Raw("</p>");
  }
  p.Raw("</div>");
}

// A JSON string: quotes, backslashes and control characters escaped; the rest as UTF-8.
void JsonString(std::string &out, const QString &text) {
  out += '"';
  for (char c : text.toUtf8()) {
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      // The cast to unsigned char keeps bytes of 0x80 and above, which are negative as a signed
      // char, out of this branch.
      if (static_cast<unsigned char>(c) < 0x20) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
        out += escaped;
      } else {
        out += c;
      }
    }
  }
  out += '"';
}

// One JSON object written into `out`: opened here, closed when it goes out of scope.
class TJsonObject {
public:
  // The constructor writes '{' and the destructor writes '}'. Nesting therefore follows scope: an
  // inner object must be destroyed before the outer one writes its next key.
  explicit TJsonObject(std::string &out) : FOut(out) { FOut += '{'; }
  ~TJsonObject() { FOut += '}'; }
  TJsonObject(const TJsonObject &) = delete;
  TJsonObject &operator=(const TJsonObject &) = delete;
  // Writes the key; its value is to follow in the text returned.
  std::string &Key(const char *key) {
    // Every key after the first is preceded by a comma.
    if (!FFirst)
      FOut += ',';
    FFirst = false;
    FOut += '"';
    FOut += key;
    FOut += "\":";
    // Returns the shared buffer, so the value is appended right after the colon: Int("level", 2)
    // writes "level":2.
    return FOut;
  }
  void Str(const char *key, const QString &value) { JsonString(Key(key), value); }
  void Int(const char *key, qint64 value) { Key(key) += std::to_string(value); }
  void Bool(const char *key, bool value) { Key(key) += value ? "true" : "false"; }
  void Null(const char *key) { Key(key) += "null"; }
  void Time(const char *key, TDateTime value) {
    // A zero time becomes null; otherwise it is written in the "iso" form, which has no zone.
    if (value == 0)
      Null(key);
    else
      JsonString(Key(key), TimeText(value, "iso"));
  }

private:
  std::string &FOut;
  bool FFirst = true;
};

// A JSON array of objects, one per item, each written by `write`.
template <typename Item, typename Write>
void JsonArray(std::string &out, const std::vector<Item> &items, Write write) {
  out += '[';
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0)
      out += ',';
    // The object lives for one iteration, so its '}' is written before the next ',' or the closing
    // ']'.
    TJsonObject o(out);
    write(o, items[i]);
  }
  out += ']';
}

}  // namespace

// Both go through Info, so an unknown state gives the first entry's text or key.
QString ShiftStateText(TShiftState state) { return QLatin1String(Info(state).Text); }
QString ShiftStateKey(TShiftState state) { return QLatin1String(Info(state).Key); }

QString HtmlEscape(const QString &text) {
  // Reuses TPage's escaping, then turns the UTF-8 back into a QString.
  TPage p;
  p.Text(text);
  return QString::fromUtf8(p.Utf8());
}

QByteArray RenderStatusHtml(const TStatusSnapshot &snapshot, int refreshSecs) {
  // Reserves 8 KB plus 800 bytes per shift, call-in and text row: 1000 rows reserve 808,192 bytes.
  TPage p(8192 + 800 * (snapshot.Shifts.size() + snapshot.CallIns.size() + snapshot.Texts.size()));
  // The refresh meta tag makes the browser reload the page every `refreshSecs` seconds.
  p.Raw("<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
        "<meta http-equiv=\"refresh\" content=\"");
  p.Raw(QString::number(refreshSecs));
  p.Raw("\"><title>Call-in status</title><style>");
  p.Raw(kStyle);
  p.Raw("</style></head><body>");
  // The sections follow in this order: header, shifts, call-ins, texts, alerts, then the program
  // footer.
  ProgramHeader(p, snapshot);
  p.Raw("<main>");
  ShiftTables(p, snapshot);
  CallInTable(p, snapshot);
  TextTable(p, snapshot);
  AlertTable(p, snapshot);
  ProgramFooter(p, snapshot);
  p.Raw("</main></body></html>\n");
  return p.Utf8();
}

QByteArray RenderStatusJson(const TStatusSnapshot &s) {
  std::string out;
  // Reserves 4 KB plus 400 bytes per shift, call-in and text row.
  out.reserve(4096 + 400 * (s.Shifts.size() + s.CallIns.size() + s.Texts.size()));
  {
    TJsonObject root(out);
    root.Str("day", TDateTimeToQDateTime(s.Day).toString(QStringLiteral("yyyy-MM-dd")));
    root.Time("builtAt", s.BuiltAt);
    {
      // `program` is a nested object; its own scope closes it before the next root key.
      TJsonObject g(root.Key("program"));
      g.Str("loopState", s.Program.LoopState);
      g.Bool("loopRunning", s.Program.LoopRunning);
      g.Bool("criticalError", s.Program.CriticalError);
      g.Time("lastPass", s.Program.LastPass);
      g.Time("nextPass", s.Program.NextPass);
      g.Int("idleMinutes", s.Program.IdleMinutes);
      g.Str("lastError", s.Program.LastError);
      g.Str("computer", s.Program.Computer);
    }
    JsonArray(root.Key("shifts"), s.Shifts, [](TJsonObject &o, const TStatusShift &x) {
      o.Str("site", x.Site);
      o.Str("post", x.Post);
      o.Str("guard", x.Guard);
      o.Time("start", x.Start);
      o.Time("end", x.End);
      o.Str("state", ShiftStateKey(x.State));
      o.Str("stateText", StateLine(x));
      // Minutes appear as a number only when the HTML would show them, and as null otherwise.
      if (HasMinutes(x))
        o.Int("minutes", x.Minutes);
      else
        o.Null("minutes");
      o.Time("callIn", x.CallIn);
      o.Time("callOut", x.CallOut);
    });
    JsonArray(root.Key("callIns"), s.CallIns, [](TJsonObject &o, const TStatusCallIn &c) {
      o.Time("at", c.At);
      o.Str("guard", c.Guard);
      o.Str("callType", c.CallType);
      o.Str("site", c.Site);
      o.Str("post", c.Post);
      o.Str("caller", c.Caller);
      o.Str("callerAuth", QLatin1String(AuthKey(c.Auth)));
      o.Str("resultText", c.ResultText);
      o.Bool("forReview", c.ForReview);
    });
    JsonArray(root.Key("texts"), s.Texts, [](TJsonObject &o, const TStatusText &x) {
      o.Time("at", x.At);
      o.Str("to", x.To);
      o.Str("number", x.Number);
      o.Str("kind", x.Kind);
      o.Str("about", x.About);
      o.Str("send", QLatin1String(SendKey(x.Send)));
      o.Str("detail", x.Detail);
    });
    JsonArray(root.Key("alerts"), s.Alerts, [](TJsonObject &o, const TStatusAlert &a) {
      o.Time("at", a.At);
      o.Str("guard", a.Guard);
      o.Str("site", a.Site);
      o.Str("post", a.Post);
      o.Str("kind", a.Kind);
      o.Str("state", a.State);
      o.Int("level", a.Level);
      o.Time("levelAt", a.LevelAt);
      o.Str("acknowledgedBy", a.AckBy);
      o.Time("acknowledgedAt", a.AckAt);
      o.Time("callAt", a.CallAt);
      o.Bool("allClearSent", a.AllClearSent);
      o.Str("life", a.Life);
    });
    // Problems are plain strings, not objects, so this array is written here instead of by
    // JsonArray.
    std::string &problems = root.Key("problems");
    problems += '[';
    for (size_t i = 0; i < s.Problems.size(); ++i) {
      if (i > 0)
        problems += ',';
      JsonString(problems, s.Problems[i]);
    }
    problems += ']';
  }
  return QByteArray::fromStdString(out);
}

TStatusHealth StatusHealth(const TStatusSnapshot *snapshot, quint32 nowTick) {
  // With no snapshot published, the verdict is unhealthy with the "starting" reason.
  if (snapshot == nullptr)
    return {false, QStringLiteral("starting: no pass yet")};
  const TStatusProgram &g = snapshot->Program;
  // Checks run in a fixed order and the first that matches decides. A critical error outranks a
  // stopped loop, and both outrank standby.
  if (g.CriticalError)
    return {false, QStringLiteral("stopped by a critical error: ") + g.LastError};
  if (!g.LoopRunning)
    return {false, QStringLiteral("stopped: the loop is ") + g.LoopState};
  // Waiting for the other copy to go is this copy's work: healthy, and said so.
  if (g.Standby)
    return {true, QStringLiteral("standby")};
  // Tick differences are wrap-safe in 32 bits.
  const qint64 silentMinutes = qint64(quint32(nowTick - snapshot->BuiltTick)) / 60000;
  // Ticks are milliseconds. The subtraction wraps: with BuiltTick 4294962296 and nowTick 5000 it
  // gives 10000 ms, so 0 minutes. The page counts as stuck once no build is newer than IdleMinutes
  // plus the grace.
  if (silentMinutes >= g.IdleMinutes + StatusStuckGraceMinutes)
    return {false, QStringLiteral("stuck: no pass has ended for ") + QString::number(silentMinutes) + QStringLiteral(" minutes")};
  // The singular wording applies only when FailedPasses is exactly 1.
  if (g.FailedPasses >= StatusFailedPassesLimit)
    return {false, (g.FailedPasses == 1 ? QStringLiteral("degraded: the last pass failed: ")
                                        : QStringLiteral("degraded: the last %1 passes failed: ").arg(g.FailedPasses)) +
                       g.LastError};
  if (g.CallInWaiting) {
    // The wait is measured the same wrap-safe way, from the tick at which the call-in started
    // waiting.
    const qint64 waitedMinutes = qint64(quint32(nowTick - g.CallInWaitingSinceTick)) / 60000;
    if (waitedMinutes >= StatusCallInWaitMinutes)
      return {false, QStringLiteral("degraded: a call-in has waited ") + QString::number(waitedMinutes) +
                         QStringLiteral(" minutes")};
  }
  // Healthy only when no check above returned first.
  return {true, QStringLiteral("ok")};
}
