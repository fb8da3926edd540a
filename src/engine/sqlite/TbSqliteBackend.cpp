// The SQLite backend: one table file per table object, its statements and transactions.
#include "engine/TbBackend.h"

#include "engine/TbEngine.h"
#include "engine/sqlite/TbSchema.h"
#include "engine/sqlite/TbSqlite.h"
#include "platform/FileSystemKind.h"

#include <QFileInfo>
#include <QUtf8StringView>

#include <sqlite3.h>

#include <vector>

namespace tbengine {

namespace {

void BindValue(sqlite3_stmt *stmt, int pos, const QVariant &v) {
  if (!v.isValid() || v.isNull()) {
    sqlite3_bind_null(stmt, pos);
  } else if (v.typeId() == QMetaType::QString) {
    const QByteArray utf8 = v.toString().toUtf8();
    sqlite3_bind_text(stmt, pos, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
  } else if (v.typeId() == QMetaType::Double) {
    sqlite3_bind_double(stmt, pos, v.toDouble());
  } else if (v.metaType() == QMetaType::fromType<StoredBytes>()) {
    const StoredBytes stored = v.value<StoredBytes>();
    const int n = static_cast<int>(stored.Bytes.size());
    if (stored.Blob)
      sqlite3_bind_blob(stmt, pos, stored.Bytes.constData(), n, SQLITE_TRANSIENT);
    else
      sqlite3_bind_text(stmt, pos, stored.Bytes.constData(), n, SQLITE_TRANSIENT);
  } else {
    sqlite3_bind_int64(stmt, pos, v.toLongLong());
  }
}

class SqliteBackend final : public Backend {
public:
  explicit SqliteBackend(QString file) : FFile(std::move(file)) {}
  ~SqliteBackend() override {
    FStmts.clear();
    if (FDb)
      sqlite3_close_v2(FDb);
  }

  const TtbTableDef *Open(const TtbTableDef *def, int busyTimeoutMs) override {
    if (!QFileInfo(FFile).isFile())
      throw EDatabaseError(QString("Table file not found: %1").arg(FFile));
    // Read-write even for a read-only table object (SQLite falls back to reading a write-protected
    // file): a missing index may have to be created. ReadOnly is enforced by the engine.
    int rc = sqlite3_open_v2(FFile.toUtf8().constData(), &FDb, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK)
      Raise(rc, "Opening the table");
    sqlite3_extended_result_codes(FDb, 0);
    sqlite3_busy_timeout(FDb, busyTimeoutMs);
    // Which table the file holds: the catalog's, or for a file of unknown name the first table.
    tbsqlite::Stmt tables;
    tbsqlite::Prepare(FDb, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY rowid",
                      tables, "Opening the table", FFile);
    QStringList names;
    while ((rc = sqlite3_step(tables.P)) == SQLITE_ROW)
      names << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(tables.P, 0)));
    if (rc != SQLITE_DONE)
      Raise(rc, "Opening the table");
    if (!def && !names.isEmpty())
      def = TbFindTableDef(names.first());
    if (!def || !names.contains(def->TableName, Qt::CaseInsensitive))
      throw EDatabaseError(QString("The file %1 does not hold the table %2")
                               .arg(FFile, def ? def->TableName : QStringLiteral("of a known kind")));
    FDef = def;
    FAutoIncNeverReused = TbCheckSchema(FDb, *def, FFile).AutoIncNeverReused;
    // A Post must survive power loss once it returns: the call-in write-back deletes the local
    // record after the network one is posted, and a lost network commit would lose the call-in.
    Exec("PRAGMA synchronous=FULL");
    // A write-ahead log works only among the processes of one machine: a file that machines share
    // over the network keeps a rollback journal (the first opener turns the log off; while another
    // connection has the file open it stays as it is until a later open).
    if (IsOnNetworkFileSystem(QFileInfo(FFile).absolutePath()) && JournalMode() == "wal")
      sqlite3_exec(FDb, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    return def;
  }

  QString Where() const override { return FFile; }
  bool AutoIncNeverReused() const override { return FAutoIncNeverReused; }

  QString TableName() const override { return QuotedName(FDef->TableName); }
  QString Param(int n) const override { return QString("?%1").arg(n); }
  QString RowIdColumn() const override { return "rowid"; }
  // NOCASE is the column's collation: the plain column compares without case.
  QString KeyColumn(const TtbFieldDef &f) const override { return QuotedName(f.Name); }
  QString KeyParam(const TtbFieldDef &, int n) const override { return Param(n); }
  QString KeyMatches(const TtbFieldDef &f, int n, bool) const override {
    return QString("%1 IS %2").arg(KeyColumn(f), Param(n));
  }
  QString OrderTerm(const TtbFieldDef &f) const override { return KeyColumn(f); }
  bool MatchDependsOnNull() const override { return false; }
  // BEGIN IMMEDIATE already holds the file's write lock.
  QString LockRowClause() const override { return {}; }
  QString SubqueryAlias(const QString &) const override { return {}; }
  QString ReturningRowId() const override { return {}; }

  int Prepare(const QString &sql, const ParamTypes &, const char *what) override {
    auto stmt = std::make_unique<tbsqlite::Stmt>();
    tbsqlite::Prepare(FDb, sql, *stmt, what, FFile, true);
    FStmts.push_back(std::move(stmt));
    return static_cast<int>(FStmts.size()) - 1;
  }

  bool QueryRow(int stmt, const QVariantList &params, qint64 &rowId, Row &row, const char *what,
                Row *storedAs) override {
    sqlite3_stmt *p = Bound(stmt, params);
    const int rc = sqlite3_step(p);
    if (rc == SQLITE_ROW) {
      rowId = sqlite3_column_int64(p, 0);
      row = ReadRow(p, storedAs);
    }
    sqlite3_reset(p);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
      Raise(rc, what);
    return rc == SQLITE_ROW;
  }

  WriteResult Execute(int stmt, const QVariantList &params, const char *what) override {
    sqlite3_stmt *p = Bound(stmt, params);
    const int rc = sqlite3_step(p);
    sqlite3_reset(p);
    if (rc != SQLITE_DONE)
      Raise(rc, what);
    WriteResult written;
    written.Changes = sqlite3_changes(FDb);
    written.RowId = sqlite3_last_insert_rowid(FDb);
    return written;
  }

  qint64 RecordCount() override {
    tbsqlite::Stmt count;
    tbsqlite::Prepare(FDb, "SELECT count(*) FROM " + TableName(), count, "Counting the records", FFile);
    const int rc = sqlite3_step(count.P);
    if (rc != SQLITE_ROW)
      Raise(rc, "Counting the records");
    return sqlite3_column_int64(count.P, 0);
  }

  QString StatementText(int stmt) const override { return QString::fromUtf8(sqlite3_sql(FStmts[stmt]->P)); }
  // EXPLAIN QUERY PLAN's lines.
  QString Plan(int stmt) override {
    tbsqlite::Stmt plan;
    tbsqlite::Prepare(FDb, "EXPLAIN QUERY PLAN " + StatementText(stmt), plan, "Explaining a statement", FFile);
    QStringList lines;
    while (sqlite3_step(plan.P) == SQLITE_ROW)
      lines << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(plan.P, 3)));
    return lines.join('\n');
  }
  int StatementCount() const override { return static_cast<int>(FStmts.size()); }

  void Begin(TxKind kind) override { Exec(kind == TxKind::Write ? "BEGIN IMMEDIATE" : "BEGIN"); }
  void Commit() override { Exec("COMMIT"); }
  void Rollback() override {
    if (FDb)
      sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
  }

private:
  [[noreturn]] void Raise(int rc, const QString &what) const { tbsqlite::Raise(FDb, rc, what, FFile); }

  void Exec(const char *sql) {
    const int rc = sqlite3_exec(FDb, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
      Raise(rc, QString::fromLatin1(sql));
  }

  // The file's journal mode in lower case ("wal", "delete", ...); empty when it cannot be read.
  QString JournalMode() {
    tbsqlite::Stmt mode;
    tbsqlite::Prepare(FDb, "PRAGMA journal_mode", mode, "Reading the journal mode", FFile);
    if (sqlite3_step(mode.P) != SQLITE_ROW)
      return {};
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(mode.P, 0))).toLower();
  }

  sqlite3_stmt *Bound(int stmt, const QVariantList &params) {
    sqlite3_stmt *p = FStmts[stmt]->P;
    sqlite3_reset(p);
    sqlite3_clear_bindings(p);
    for (int i = 0; i < params.size(); ++i)
      BindValue(p, i + 1, params[i]);
    return p;
  }

  // The fields by the catalog's types, whatever storage class another program left in a column;
  // storedAs receives the values the row holds converted, as stored.
  Row ReadRow(sqlite3_stmt *stmt, Row *storedAs) const {
    const int n = static_cast<int>(FDef->Fields.size());
    Row row(n);
    if (storedAs)
      *storedAs = Row();
    for (int i = 0; i < n; ++i) {
      const int col = i + 1;
      const int storage = sqlite3_column_type(stmt, col);
      if (storage == SQLITE_NULL)
        continue;
      bool exact = true;
      switch (FDef->Fields[i].Type) {
        case TtbFieldType::String: {
          const char *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, col));
          const int bytes = sqlite3_column_bytes(stmt, col);
          row[i] = QString::fromUtf8(text, bytes);
          exact = storage == SQLITE_TEXT && QUtf8StringView(text, bytes).isValidUtf8();
          break;
        }
        case TtbFieldType::Time:
        case TtbFieldType::Float:
          row[i] = sqlite3_column_double(stmt, col);
          exact = storage == SQLITE_FLOAT || storage == SQLITE_INTEGER;
          break;
        default:
          row[i] = static_cast<qint64>(sqlite3_column_int64(stmt, col));
          exact = storage == SQLITE_INTEGER;
      }
      if (!exact && storedAs) {
        if (storedAs->isEmpty())
          storedAs->resize(n);
        (*storedAs)[i] = StoredValue(stmt, col, storage);
      }
    }
    return row;
  }

  // A column's value in its own storage class (after sqlite3_column_text or _int64 converted it
  // for the row: the conversion leaves the stored value itself as it was).
  static QVariant StoredValue(sqlite3_stmt *stmt, int col, int storage) {
    if (storage == SQLITE_FLOAT)
      return sqlite3_column_double(stmt, col);
    if (storage == SQLITE_INTEGER)
      return static_cast<qint64>(sqlite3_column_int64(stmt, col));
    StoredBytes stored;
    stored.Blob = storage == SQLITE_BLOB;
    const char *data = static_cast<const char *>(stored.Blob ? sqlite3_column_blob(stmt, col)
                                                             : static_cast<const void *>(sqlite3_column_text(stmt, col)));
    stored.Bytes = QByteArray(data, sqlite3_column_bytes(stmt, col));
    return QVariant::fromValue(stored);
  }

  QString FFile;
  sqlite3 *FDb = nullptr;
  const TtbTableDef *FDef = nullptr;
  bool FAutoIncNeverReused = true;
  std::vector<std::unique_ptr<tbsqlite::Stmt>> FStmts;
};

}  // namespace

std::unique_ptr<Backend> MakeSqliteBackend(const QString &file) { return std::make_unique<SqliteBackend>(file); }

}  // namespace tbengine
