// What the table engine's own files share about SQLite: identifier quoting, the mapping of
// SQLite's result codes to the engine's errors, and an owning statement handle. Nothing outside
// the engine includes this header, so SQLite's specifics stay behind the table interface.
#pragma once

#include <QString>

struct sqlite3;
struct sqlite3_stmt;

namespace tbsqlite {

// An identifier from the catalog, quoted for SQL.
inline QString Quoted(const QString &identifier) { return '"' + identifier + '"'; }

// True for the result codes of a lock held by another connection.
bool IsBusy(int rc);

// Raises the engine's error for a failed SQLite call on file: ETitanEngineError 84 when another
// process holds the lock, EDatabaseError with SQLite's message and the file otherwise.
[[noreturn]] void Raise(sqlite3 *db, int rc, const QString &what, const QString &file);

// A prepared statement, finalized when the handle goes.
struct Stmt {
  sqlite3_stmt *P = nullptr;
  Stmt() = default;
  explicit Stmt(sqlite3_stmt *p) : P(p) {}
  Stmt(const Stmt &) = delete;
  Stmt &operator=(const Stmt &) = delete;
  ~Stmt();
};

// Prepares sql on db (persistent when it will be stepped many times); raises as Raise does.
void Prepare(sqlite3 *db, const QString &sql, Stmt &into, const QString &what, const QString &file,
             bool persistent = false);

}  // namespace tbsqlite
