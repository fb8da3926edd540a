// kivdb outbox: the outbox's messages by state, read from the file with plain SQL. The program (and
// kivdb export) refuses an outbox of an earlier version; this reads only the State field, which
// every version has, so that an operator can see when the old file holds nothing pending.
#include "KivDbTool.h"

#include "notify/SmsOutbox.h"
#include "util/Zstrrtns.h"

#include <QFileInfo>
#include <QMap>

#include <sqlite3.h>

namespace {

// The statement and the connection, closed on every path.
struct TSqliteReader {
  sqlite3 *Db = nullptr;
  sqlite3_stmt *Stmt = nullptr;
  ~TSqliteReader() {
    sqlite3_finalize(Stmt);
    sqlite3_close(Db);
  }
  QString Error() const { return QString::fromUtf8(sqlite3_errmsg(Db)); }
};

}  // namespace

int KivDbOutboxReport(const QString &localDir, QTextStream &out) {
  const QString path = IncludeTrailingPathDelimiter(localDir) + "KivOutbx.dat";
  if (!QFileInfo(path).isFile())
    throw KivDbError(QString("there is no outbox file %1").arg(path));
  TSqliteReader r;
  // Read-only: the running program may hold the file; a read waits for its writer a little.
  if (sqlite3_open_v2(path.toUtf8().constData(), &r.Db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    throw KivDbError(QString("cannot open %1: %2").arg(path, r.Error()));
  sqlite3_busy_timeout(r.Db, 5000);
  if (sqlite3_prepare_v2(r.Db, "SELECT State, count(*) FROM KivSmsOutbox GROUP BY upper(State)", -1, &r.Stmt, nullptr) !=
      SQLITE_OK)
    throw KivDbError(QString("%1 is not an outbox: %2").arg(path, r.Error()));
  QMap<QString, qint64> byState;
  int rc;
  while ((rc = sqlite3_step(r.Stmt)) == SQLITE_ROW)
    byState[QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(r.Stmt, 0))).toUpper()] +=
        sqlite3_column_int64(r.Stmt, 1);
  if (rc != SQLITE_DONE)
    throw KivDbError(QString("cannot read %1: %2").arg(path, r.Error()));

  const qint64 sent = byState.take(SmsOutbox::Sent), expired = byState.take(SmsOutbox::Expired);
  qint64 pending = 0;
  for (qint64 n : byState)  // Pending, Answered, ErrorLogDue, and any state an earlier version knew
    pending += n;
  out << path << ": " << pending << " pending (not yet sent or not yet logged), " << sent << " sent, " << expired
      << " expired\n";
  return static_cast<int>(qMin<qint64>(pending, 1 << 30));
}
