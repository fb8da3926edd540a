// The status page's report routes, behind the same access check as the page:
//
//   /report/week?week=YYYYMMDD&site=ID   the week per site as one HTML page (reports/WeekReport.h)
//   /report/week.csv?week=...&site=...   the same as CSV
//   /report/hours.csv?week=YYYYMMDD      hours per guard (reports/HoursReport.h); &shifts=1 adds
//                                        the shift lines
//
// `week` (any day of the week; default today) and `site` (default every site) are checked before
// anything is read: a bad value is 400. A week without a schedule file is 404. They read QEL's
// tables on the connection thread, each request with table objects of its own (SQLite files only:
// a database connection on a PostgreSQL server belongs to the loop's thread).
#pragma once

#include "util/Ztimrtns.h"

#include <QByteArray>
#include <QMap>
#include <QString>

struct TStatusReportAnswer {
  int Status = 200;
  QByteArray Body;
  QByteArray ContentType = "text/plain; charset=utf-8";
};

// Whether the path is one of the report routes.
bool IsStatusReportPath(const QString &path);
// The answer to a report route for the QEL folder qelDir (empty: reports are not served, 404).
TStatusReportAnswer StatusReport(const QString &qelDir, const QString &path, const QMap<QString, QString> &query,
                                 TDateTime now);
