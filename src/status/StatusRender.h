// The status page's three answers, made from a snapshot alone: the HTML page, status.json and
// the health verdict. Every text that comes from the tables is escaped here: HTML-escaped in the
// page (a guard named "<script>" shows as text), JSON-escaped in status.json.
#pragma once

#include "status/StatusSnapshot.h"

#include <QByteArray>
#include <QString>

// "&", "<", ">", '"' and "'" as character references.
QString HtmlEscape(const QString &text);

// The page: today's shifts grouped by site and post, the call-ins, the texts and the program's
// state; refreshes itself every RefreshSecs seconds; no script, its style inline. UTF-8.
QByteArray RenderStatusHtml(const TStatusSnapshot &snapshot, int refreshSecs);
// The same facts as JSON (UTF-8, compact). Times as "yyyy-MM-ddTHH:mm:ss" (the program's local
// time) or null.
QByteArray RenderStatusJson(const TStatusSnapshot &snapshot);

// The health of the loop at `nowTick` (the monotonic tick counter) by the last snapshot (null: none
// published yet): healthy while a loop runs, has ended a pass within StatusStuckGraceMinutes past
// its own idle time, not failed its last pass, and left no call-in
// waiting for StatusCallInWaitMinutes; otherwise why not ("stopped", "stuck", "degraded").
struct TStatusHealth {
  bool Healthy = false;
  QString Reason;  // "ok", or what is wrong
};
// How long past the idle time a pass may take before the loop counts as stuck.
constexpr int StatusStuckGraceMinutes = 10;
// A pass that failed is what the watchdog counts too: no ping follows it.
constexpr int StatusFailedPassesLimit = 1;
constexpr int StatusCallInWaitMinutes = 10;
TStatusHealth StatusHealth(const TStatusSnapshot *snapshot, quint32 nowTick);
