// SQLite helpers shared by the table engine's files.
#include "engine/sqlite/TbSqlite.h"

#include "engine/TbEngine.h"

#include <sqlite3.h>

namespace tbsqlite {

// Masking keeps only the primary result code, so extended codes count too: SQLITE_BUSY_SNAPSHOT is
// 517, and 517 & 0xff = 5, which is SQLITE_BUSY.
bool IsBusy(int rc) { return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED; }

void Raise(sqlite3 *db, int rc, const QString &what, const QString &file) {
  // Without a connection there is no per-connection message, so the generic text for the code is
  // used.
  const QString detail = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
  const QString text = QString("%1 failed on %2: %3").arg(what, file, detail);
  if (IsBusy(rc))
    throw ETitanEngineError(text, tbErrRecordLocked);
  throw EDatabaseError(text);
}

Stmt::~Stmt() { sqlite3_finalize(P); }

void Prepare(sqlite3 *db, const QString &sql, Stmt &into, const QString &what, const QString &file, bool persistent) {
  // A handle may be prepared again; the old statement is finalized first, and finalizing null does
  // nothing.
  sqlite3_finalize(into.P);
  into.P = nullptr;
  const int rc = sqlite3_prepare_v3(db, sql.toUtf8().constData(), -1, persistent ? SQLITE_PREPARE_PERSISTENT : 0,
                                    &into.P, nullptr);
  if (rc != SQLITE_OK) {
    // Leaves the handle null before raising, so its destructor finalizes nothing.
    sqlite3_finalize(into.P);
    into.P = nullptr;
    Raise(db, rc, what, file);
  }
}

}  // namespace tbsqlite
