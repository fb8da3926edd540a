// What a table cursor needs of the database beneath it: the few places where the SQL of the two
// backends differs, and running prepared statements on one connection. The cursor (TbCursor.cpp)
// builds every statement from the catalog through this interface; a backend adds nothing of its
// own to the cursor's semantics. Nothing outside the engine includes this header.
#pragma once

#include "engine/TbTableDef.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <memory>

namespace tbengine {

using Row = QVector<QVariant>;

// An identifier (from the catalog, or a week folder's name as a schema), quoted for SQL: both
// dialects quote alike, an embedded quote doubled.
inline QString QuotedName(const QString &identifier) { return '"' + QString(identifier).replace('"', "\"\"") + '"'; }

// A text or a blob exactly as stored, where the field reads it otherwise (a text that is not UTF-8,
// a blob, a text in a numeric column).
struct StoredBytes {
  bool Blob = false;
  QByteArray Bytes;
};

// The type of a statement parameter: a field's, or the row id's (an Integer).
using ParamTypes = QVector<TtbFieldType>;

// What a write statement did.
struct WriteResult {
  qint64 Changes = 0;  // rows changed
  qint64 RowId = 0;    // an insert's new row id
  bool HasRow = false; // the insert handed back the stored record too (Row, by def's fields)
  Row Stored;
};

enum class TxKind {
  Write,  // taken at once: raises error 84 when another process holds the lock past the time-out
  Read,   // a snapshot for a walk; nothing is written in it
};

class Backend {
public:
  virtual ~Backend() = default;

  // --- opening ---
  // Opens the table of def at its place and checks it against the catalog (raising EDatabaseError
  // for a missing table, a missing column or one of another type); returns the definition in use.
  // Without def (a table file of unknown name) the backend takes the first table it holds, when
  // the catalog knows it. busyTimeoutMs bounds every wait for another process's lock.
  virtual const TtbTableDef *Open(const TtbTableDef *def, int busyTimeoutMs) = 0;
  // Where the table lives, for messages: a file path, or server and table (never a password).
  virtual QString Where() const = 0;
  // The AutoInc key never hands out a number again, not even that of a deleted last record.
  virtual bool AutoIncNeverReused() const { return true; }

  // --- the SQL dialect ---
  // The open table's name as statements name it.
  virtual QString TableName() const = 0;
  // Statement parameter n (from 1).
  virtual QString Param(int n) const = 0;
  // The column that identifies a row for the cursor.
  virtual QString RowIdColumn() const = 0;
  // A key field as the index orders it, and a parameter compared with it.
  virtual QString KeyColumn(const TtbFieldDef &f) const = 0;
  virtual QString KeyParam(const TtbFieldDef &f, int n) const = 0;
  // The key field equals parameter n; isNull says the value bound will be null.
  virtual QString KeyMatches(const TtbFieldDef &f, int n, bool isNull) const = 0;
  // The key field as an ORDER BY term in index order (NULL first).
  virtual QString OrderTerm(const TtbFieldDef &f) const = 0;
  // Whether KeyMatches differs with the null-ness of the value (then each pattern of nulls in a
  // key needs a statement of its own).
  virtual bool MatchDependsOnNull() const = 0;
  // Appended to the read of the record that a Post or Delete compares: it locks the row until
  // the write transaction ends.
  virtual QString LockRowClause() const = 0;
  // Appended to a subquery in FROM (PostgreSQL wants a name; SQLite's plans read best without).
  virtual QString SubqueryAlias(const QString &name) const = 0;
  // Appended to an INSERT: hands back the new row id (and, where it saves a round trip, the
  // stored record: row id, then def's fields).
  virtual QString ReturningRowId() const = 0;

  // An edit written by one statement that also compares the stored record with the one read
  // (instead of a locked read and an UPDATE in a transaction): its SQL, parameters 1..n the new
  // values, n + 1 the row id, n + 2.. the values read; it hands back the stored record (row id,
  // then def's fields), or no row when the stored record differs or is gone. Empty when the
  // backend has none.
  virtual QString ConditionalUpdateSql() const { return {}; }

  // --- statements ---
  // Prepares sql and returns its handle; what names the operation for an error.
  virtual int Prepare(const QString &sql, const ParamTypes &types, const char *what) = 0;
  // Runs a query; true with the first row (column 0 the row id, then def's fields) when it has one.
  // storedAs (when given) receives, for each field whose stored value the row holds converted (a
  // value another program stored in a form the field's type does not take), that value as stored,
  // for binding back; the other entries stay invalid.
  virtual bool QueryRow(int stmt, const QVariantList &params, qint64 &rowId, Row &row, const char *what,
                        Row *storedAs = nullptr) = 0;
  // Runs a write statement.
  virtual WriteResult Execute(int stmt, const QVariantList &params, const char *what) = 0;
  // The number of records the table holds now.
  virtual qint64 RecordCount() = 0;
  virtual QString StatementText(int stmt) const = 0;
  // How the database runs the statement, whatever values it is given (diagnostics).
  virtual QString Plan(int stmt) = 0;
  virtual int StatementCount() const = 0;

  // --- transactions ---
  virtual void Begin(TxKind kind) = 0;
  virtual void Commit() = 0;
  // Never raises: it runs on error paths.
  virtual void Rollback() = 0;
};

// The backend for a table at location: a file path (SQLite), or a server connection (PostgreSQL)
// when pgConnection is not empty, with the schema that holds the table.
std::unique_ptr<Backend> MakeSqliteBackend(const QString &file);
std::unique_ptr<Backend> MakePgBackend(const QString &connection, const QString &schema);

}  // namespace tbengine

Q_DECLARE_METATYPE(tbengine::StoredBytes)
