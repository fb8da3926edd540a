// The week per site: what a supervisor reads on Monday. For each client, site and post of a
// schedule week, in the dispatch office's time (the schedule's monitoring times and the call-ins'
// local times): shifts scheduled; checked in on time, early and late (count, average and longest
// minutes late); checked in with no call-in on record (by hand in QEL); not checked in (alerted by the no-call-in scan or not);
// missed check-outs; call-ins refused for a number that is not authorised; call-ins left for
// review (by process result); texts sent and failed to the post's recipients. Under each post a
// line per shift with an exception (late, not checked in, missed check-out, unauthorised, left for
// review).
//
// Built in one pass over the week file and one index range of PhoneCallInMaster and a pass over
// CellPhoneMsgLog; what it holds grows with the posts and the exceptions, not with the shifts.
#pragma once

#include "reports/ReportCommon.h"

#include <QMap>
#include <QTextStream>
#include <QVector>

// What is wrong with a shift (bits of TWeekException::Flags).
enum TWeekExceptionFlag : quint8 {
  wxLate = 1,
  wxNotInAlerted = 2,
  wxNotInNotAlerted = 4,
  wxMissedOutAlerted = 8,
  wxMissedOutNotAlerted = 16,
  wxUnauthorised = 32,
  wxReview = 64,
};

// A shift with an exception, kept small: a week may hold tens of thousands.
struct TWeekException {
  TDateTime Start = 0, End = 0;  // dispatch office's time
  qint32 SchId = 0, EmpId = 0;
  QString Guard;                 // "Last, First", shared with the guard's other exceptions
  quint8 Flags = 0;              // TWeekExceptionFlag bits
  float LateMinutes = 0;
};
// "Late 12.0 min; Missed check-out (alerted)".
QString WeekExceptionText(const TWeekException &e);

struct TWeekPostLine {
  qint32 ClnId = 0, SitId = 0, PostNo = 0;
  QString Site, Post;
  int Shifts = 0, OnTime = 0, Early = 0, Late = 0, InNoCall = 0;
  double LateSumMin = 0, LateMaxMin = 0;
  int NotIn = 0, NotInAlerted = 0, MissedOut = 0, Unauthorised = 0, Review = 0;
  QMap<int, int> ReviewByResult;  // process result -> call-ins left for review
  int TextsSent = 0, TextsFailed = 0;
  QVector<TWeekException> Exceptions;
  double LateAvgMin() const { return Late ? LateSumMin / Late : 0; }
};

struct TWeekReport {
  TDateTime WeekStart = 0;
  qint32 SiteFilter = 0;            // 0: every site
  TDateTime MadeAt = 0;
  QVector<TWeekPostLine> Posts;     // by client, site, post
};

struct TWeekReportRequest {
  QString QelDir;
  TDateTime Day = 0;    // any day of the week
  qint32 SitId = 0;     // 0: every site
  TDateTime Now = 0;    // what "has started" and "has ended" are judged by
};

// Raises EReportError when the week has no schedule file, the engine's errors when a table cannot
// be read.
TWeekReport BuildWeekReport(const TWeekReportRequest &request);
// CSV (RFC 4180, UTF-8, header line): a line per post; then a blank line and the exception lines
// under a header of their own.
void WriteWeekReportCsv(const TWeekReport &report, QTextStream &out);
// One HTML page that needs nothing from outside (style inline, no script), prints on A4, every
// text escaped.
void WriteWeekReportHtml(const TWeekReport &report, QTextStream &out);
