// Creating table files from the catalog and checking opened files against it.
#include "engine/sqlite/TbSchema.h"

#include "engine/TbEngine.h"
#include "engine/sqlite/TbSqlite.h"
#include "platform/FileSystemKind.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sqlite3.h>

using tbsqlite::Quoted;

namespace {

// The column declaration of a field. Date is a day number, Time a fraction of a day; the AutoInc
// key is the rowid itself, numbered by SQLite and never reused.
QString ColumnType(const TtbFieldDef &f) {
  switch (f.Type) {
    case TtbFieldType::AutoInc: return "INTEGER PRIMARY KEY AUTOINCREMENT";
    case TtbFieldType::Integer:
    case TtbFieldType::Smallint:
    case TtbFieldType::Date: return "INTEGER";
    case TtbFieldType::Time:
    case TtbFieldType::Float: return "REAL";
    case TtbFieldType::String: return f.NoCase() ? "TEXT COLLATE NOCASE" : "TEXT";
  }
  return {};
}

// What a field's column must be, in words for the error message.
QString Expected(const TtbFieldDef &f) {
  switch (f.Type) {
    case TtbFieldType::AutoInc: return "INTEGER PRIMARY KEY (an AutoInc key)";
    case TtbFieldType::Integer:
    case TtbFieldType::Smallint: return "INTEGER";
    case TtbFieldType::Date: return "INTEGER (a day number)";
    case TtbFieldType::Time: return "REAL (a fraction of a day)";
    case TtbFieldType::Float: return "REAL";
    case TtbFieldType::String: return f.NoCase() ? "TEXT COLLATE NOCASE" : "TEXT (BINARY collation)";
  }
  return {};
}

enum class Affinity { Integer, Text, Blob, Real, Numeric };

// SQLite's rules for the affinity of a declared column type.
Affinity AffinityOf(const QString &declared) {
  const QString t = declared.toUpper();
  if (t.contains("INT"))
    return Affinity::Integer;
  if (t.contains("CHAR") || t.contains("CLOB") || t.contains("TEXT"))
    return Affinity::Text;
  if (t.contains("BLOB") || t.isEmpty())
    return Affinity::Blob;
  if (t.contains("REAL") || t.contains("FLOA") || t.contains("DOUB"))
    return Affinity::Real;
  return Affinity::Numeric;
}

Affinity WantedAffinity(const TtbFieldDef &f) {
  switch (f.Type) {
    case TtbFieldType::Time:
    case TtbFieldType::Float: return Affinity::Real;
    case TtbFieldType::String: return Affinity::Text;
    default: return Affinity::Integer;
  }
}

QString WantedCollation(const TtbFieldDef &f) { return f.NoCase() ? "NOCASE" : "BINARY"; }

// Rows of a pragma table-valued function with one text argument, as lists of column texts.
QVector<QStringList> PragmaRows(sqlite3 *db, const QString &sql, const QString &arg, const QString &file) {
  tbsqlite::Stmt stmt;
  tbsqlite::Prepare(db, sql, stmt, "Checking the table", file);
  const QByteArray utf8 = arg.toUtf8();
  sqlite3_bind_text(stmt.P, 1, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
  QVector<QStringList> rows;
  int rc;
  while ((rc = sqlite3_step(stmt.P)) == SQLITE_ROW) {
    QStringList row;
    for (int i = 0; i < sqlite3_column_count(stmt.P); ++i)
      row << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt.P, i)));
    rows << row;
  }
  if (rc != SQLITE_DONE)
    tbsqlite::Raise(db, rc, "Checking the table", file);
  return rows;
}

// True when one of the table's indexes orders by the key fields (in key order, ascending, with
// the collation of their columns), so that every step on the catalog index can seek in it.
bool HasUsableIndex(sqlite3 *db, const TtbTableDef &def, const TtbIndexDef &ix, const QString &file) {
  // index_list: seq, name, unique, origin, partial
  for (const QStringList &index : PragmaRows(db, "SELECT name, partial FROM pragma_index_list(?1)", def.TableName, file)) {
    if (index[1] != "0")
      continue;
    // index_xinfo: the key columns in order, each with its sort order and collation
    const QVector<QStringList> columns =
        PragmaRows(db, "SELECT name, desc, coll FROM pragma_index_xinfo(?1) WHERE key = 1 ORDER BY seqno", index[0], file);
    if (columns.size() < ix.Fields.size())
      continue;
    bool fits = true;
    for (int i = 0; fits && i < ix.Fields.size(); ++i) {
      const TtbFieldDef &f = def.Fields[def.FieldIndex(ix.Fields[i])];
      fits = columns[i][0].compare(f.Name, Qt::CaseInsensitive) == 0 && columns[i][1] == "0" &&
             columns[i][2].compare(WantedCollation(f), Qt::CaseInsensitive) == 0;
    }
    if (fits)
      return true;
  }
  return false;
}

QString CreateIndexSql(const TtbTableDef &def, const TtbIndexDef &ix) {
  QStringList keys;
  for (const QString &k : ix.Fields)
    keys << Quoted(k);
  return QString("CREATE INDEX %1 ON %2 (%3)").arg(Quoted(TbIndexName(def, ix)), Quoted(def.TableName), keys.join(','));
}

void Exec(sqlite3 *db, const QString &sql, const QString &what, const QString &file) {
  const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK)
    tbsqlite::Raise(db, rc, what, file);
}

}  // namespace


TtbSchemaInfo TbCheckSchema(sqlite3 *db, const TtbTableDef &def, const QString &file) {
  TtbSchemaInfo info;
  const QByteArray table = def.TableName.toUtf8();
  for (const TtbFieldDef &f : def.Fields) {
    const char *declared = nullptr, *collation = nullptr;
    int notNull = 0, primaryKey = 0, autoIncrement = 0;
    const int rc = sqlite3_table_column_metadata(db, "main", table.constData(), f.Name.toUtf8().constData(), &declared,
                                                 &collation, &notNull, &primaryKey, &autoIncrement);
    if (rc != SQLITE_OK) {
      if (tbsqlite::IsBusy(rc))
        tbsqlite::Raise(db, rc, "Checking the table", file);
      throw EDatabaseError(QString("The table %1 in %2 has no field %3").arg(def.TableName, file, f.Name));
    }
    const QString type = declared ? QString::fromUtf8(declared) : QString();
    const QString coll = collation ? QString::fromUtf8(collation) : QStringLiteral("BINARY");
    bool fits = AffinityOf(type) == WantedAffinity(f) && coll.compare(WantedCollation(f), Qt::CaseInsensitive) == 0;
    // Only a column declared exactly INTEGER PRIMARY KEY is the rowid, which the engine numbers.
    if (f.Type == TtbFieldType::AutoInc)
      fits = fits && primaryKey && type.compare("INTEGER", Qt::CaseInsensitive) == 0;
    if (!fits)
      throw EDatabaseError(QString("The file %1 does not fit the table %2: field %3 is declared \"%4\"%5%6, expected %7")
                               .arg(file, def.TableName, f.Name, type,
                                    coll.compare("BINARY", Qt::CaseInsensitive) ? " COLLATE " + coll : QString(),
                                    f.Type == TtbFieldType::AutoInc && !primaryKey ? " (not the primary key)" : QString(),
                                    Expected(f)));
    if (f.Type == TtbFieldType::AutoInc)
      info.AutoIncNeverReused = autoIncrement != 0;
  }
  for (const TtbIndexDef &ix : def.Indexes) {
    if (TbIndexIsRowId(def, ix) || HasUsableIndex(db, def, ix, file))
      continue;
    // A file made by hand without the index would turn every step into a full scan.
    Exec(db, CreateIndexSql(def, ix), QString("Creating the missing index \"%1\"").arg(ix.FullName), file);
  }
  return info;
}

void TbCreateTableFile(const TtbTableDef &def, const QString &path) {
  if (QFileInfo::exists(path))
    throw EDatabaseError(QString("Cannot create %1: the file exists already").arg(path));
  QStringList columns;
  for (const TtbFieldDef &f : def.Fields)
    columns << Quoted(f.Name) + ' ' + ColumnType(f);
  // A folder that machines share over the network keeps a rollback journal: the write-ahead log
  // works only among the processes of one machine.
  const bool shared = IsOnNetworkFileSystem(QFileInfo(path).absolutePath());
  QStringList sql{shared ? "PRAGMA journal_mode=DELETE" : "PRAGMA journal_mode=WAL", "BEGIN",
                  QString("CREATE TABLE %1 (%2)").arg(Quoted(def.TableName), columns.join(", "))};
  for (const TtbIndexDef &ix : def.Indexes)
    if (!TbIndexIsRowId(def, ix))
      sql << CreateIndexSql(def, ix);
  sql << "COMMIT";
  sqlite3 *db = nullptr;
  int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  QString error;
  for (int i = 0; rc == SQLITE_OK && i < sql.size(); ++i)
    rc = sqlite3_exec(db, sql[i].toUtf8().constData(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK)
    error = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
  sqlite3_close_v2(db);
  if (rc != SQLITE_OK) {
    QFile::remove(path);
    throw EDatabaseError(QString("Cannot create %1: %2").arg(path, error));
  }
}
