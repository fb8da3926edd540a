// The table cursor: opening a table file, index-ordered navigation and the record changes.
#include "engine/TbEngine.h"

#include "engine/sqlite/TbSchema.h"
#include "engine/sqlite/TbSqlite.h"
#include "engine/sqlite/TbValues.h"

#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

using tbsqlite::Quoted;
using tbvalues::BindValue;
using tbvalues::ToStored;

struct TtbTable::IndexCache {
  std::unordered_map<int, std::unique_ptr<Stmt>> Stmts;
};

namespace {

// The statements of the cursor's steps. Each one seeks on the current index: the key fields before
// the compared ones are matched with IS (so a NULL key value is matched too), and ORDER BY follows
// the index, rowid last, as SQLite keeps it.
enum StmtKind {
  kFirst,      // the first record (in range)
  kSameKey,    // k1 IS ? AND .. AND kn IS ? AND rowid > ?: the rest of a run of equal keys
  kEqual,      // k1 IS ? AND .. AND km IS ?: FindKey
  kAfter,      // k1 IS ? .. AND (k(e+1), .., kt) > (?, .., ?): past a key with no NULL among the compared
  kAtOrAfter,  // (k1, .., kt) >= (?, .., ?): FindNearest on a key without NULLs
  kNotNull,    // k1 IS ? .. AND k(e+1) IS NOT NULL: past a NULL key value (NULL sorts first)
  kNextOfKey,  // kSameKey, else kAfter on the whole key: Next from a key without NULLs
};

// "k" or (k1,k2,...) for key fields from..to-1; the same for numbered parameters.
QString Tuple(const QStringList &keys, int from, int to) {
  QStringList q;
  for (int i = from; i < to; ++i)
    q << Quoted(keys[i]);
  return to - from == 1 ? q.first() : '(' + q.join(',') + ')';
}
QString Params(int first, int n) {
  QStringList q;
  for (int i = 0; i < n; ++i)
    q << QString("?%1").arg(first + i);
  return n == 1 ? q.first() : '(' + q.join(',') + ')';
}

// Stored values compared exactly: any difference, letter case and the last bit of a number
// included, means another process changed the record.
bool SameValue(const QVariant &a, const QVariant &b) {
  if (a.isNull() || b.isNull())
    return a.isNull() == b.isNull();
  if (a.typeId() != b.typeId())
    return false;
  switch (a.typeId()) {
    case QMetaType::Double: {
      const double x = a.toDouble(), y = b.toDouble();
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case QMetaType::QString: return a.toString() == b.toString();
    default: return a.toLongLong() == b.toLongLong();
  }
}

}  // namespace

TtbTable::TtbTable() = default;

TtbTable::~TtbTable() {
  Close();
  if (FDatabase)
    std::erase(FDatabase->FTables, this);
}

void TtbTable::SetDatabase(TtbDatabase *database) {
  if (Active())
    throw EDatabaseError("Cannot change the database of an open table");
  if (FDatabase)
    std::erase(FDatabase->FTables, this);
  FDatabase = database;
  if (FDatabase)
    FDatabase->FTables.push_back(this);
}

QString TtbTable::DatabaseName() const { return FDatabase ? FDatabase->DatabaseName() : FDatabaseName; }

void TtbTable::SetDatabaseName(const QString &directory) {
  SetDatabase(nullptr);
  FDatabaseName = directory;
}

void TtbTable::SetTableName(const QString &name) {
  if (Active())
    throw EDatabaseError(QString("Cannot change the table name of the open table %1").arg(FTableName));
  FTableName = name;
}

QString TtbTable::FileName() const {
  if (FTableName.contains('/'))
    return FTableName.trimmed();
  const TtbTableDef *def = TbFindTableDef(FTableName);
  const QString dir = FDatabase ? FDatabase->AliasName() : FDatabaseName;
  const QString file = def ? def->FileName : FTableName.trimmed();
  return dir.isEmpty() || dir.endsWith('/') ? dir + file : dir + '/' + file;
}

void TtbTable::Raise(int rc, const QString &what) const { tbsqlite::Raise(FDb, rc, what, FOpenFile); }

// ---------------------------------------------------------------------------------------------
// Opening and closing

void TtbTable::Open() {
  if (Active())
    return;
  const bool isFile = FTableName.contains('/');
  FDef = isFile ? TbFindTableDefByFile(FTableName) : TbFindTableDef(FTableName);
  if (!isFile && !FDef)
    throw EDatabaseError(QString("Unknown table \"%1\"").arg(FTableName));
  if (FDatabase && !isFile)
    FDatabase->SetConnected(true);
  FOpenFile = FileName();
  if (!QFileInfo(FOpenFile).isFile())
    throw EDatabaseError(QString("Table file not found: %1").arg(FOpenFile));
  // Read-write even for a read-only table object (SQLite falls back to reading a write-protected
  // file): a missing index may have to be created. ReadOnly is enforced by the engine.
  int rc = sqlite3_open_v2(FOpenFile.toUtf8().constData(), &FDb, SQLITE_OPEN_READWRITE, nullptr);
  try {
    if (rc != SQLITE_OK)
      Raise(rc, "Opening the table");
    sqlite3_extended_result_codes(FDb, 0);
    sqlite3_busy_timeout(FDb, BusyTimeoutMs);
    // Which table the file holds: the catalog's, or for a file of unknown name the first table.
    Stmt tables;
    tbsqlite::Prepare(FDb, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY rowid",
                      tables, "Opening the table", FOpenFile);
    QStringList names;
    while ((rc = sqlite3_step(tables.P)) == SQLITE_ROW)
      names << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(tables.P, 0)));
    if (rc != SQLITE_DONE)
      Raise(rc, "Opening the table");
    if (!FDef && !names.isEmpty())
      FDef = TbFindTableDef(names.first());
    if (!FDef || !names.contains(FDef->TableName, Qt::CaseInsensitive))
      throw EDatabaseError(QString("The file %1 does not hold the table %2")
                               .arg(FOpenFile, FDef ? FDef->TableName : QStringLiteral("of a known kind")));
    FAutoIncNeverReused = TbCheckSchema(FDb, *FDef, FOpenFile).AutoIncNeverReused;
    // A Post must survive power loss once it returns: the call-in write-back deletes the local
    // record after the network one is posted, and a lost network commit would lose the call-in.
    Exec("PRAGMA synchronous=FULL");
    FIndex = FIndexName.trimmed().isEmpty() ? &FDef->Indexes.first() : FDef->FindIndex(FIndexName);
    if (!FIndex)
      throw EDatabaseError(QString("Index \"%1\" not found in table %2").arg(FIndexName, FDef->TableName));
    FIndexIsRowId = TbIndexIsRowId(*FDef, *FIndex);
    FRec = Row(FDef->Fields.size());
    FState = dsBrowse;
    First();
  } catch (...) {
    Close();
    throw;
  }
}

void TtbTable::Close() {
  if ((FInTransaction || FReadOpen) && FDb)
    sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
  FInTransaction = false;
  FReadOpen = false;
  FHoldReads = false;
  FCaches.clear();
  FByRowId.reset();
  FInsert.reset();
  FUpdate.reset();
  FDelete.reset();
  if (FDb)
    sqlite3_close_v2(FDb);
  FDb = nullptr;
  FState = dsInactive;
  FOnRecord = false;
  FEof = true;
  FRanged = false;
  FRangeStart.clear();
  FRangeEnd.clear();
  FBuf.clear();
}

void TtbTable::StartTransaction() {
  CheckBrowse("StartTransaction");
  if (FInTransaction)
    throw EDatabaseError(QString("A transaction is already running on %1").arg(FOpenFile));
  LeaveReadSnapshot();
  Exec("BEGIN IMMEDIATE");
  FInTransaction = true;
}

void TtbTable::Commit() {
  CheckBrowse("Commit");
  if (!FInTransaction)
    return;
  Exec("COMMIT");
  FInTransaction = false;
}

void TtbTable::Rollback() {
  if (!FInTransaction)
    return;
  Cancel();
  sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
  FInTransaction = false;
  if (FOnRecord && !ReadByRowId(FRowId))
    First();
}

// ---------------------------------------------------------------------------------------------
// Shared reads

namespace {
// Steps per snapshot: enough to make the transaction's cost vanish, few enough (a few
// milliseconds) that the snapshot never holds up a checkpoint or a writer.
constexpr int kReadsPerSnapshot = 500;
}  // namespace

void TtbTable::HoldSharedReads() {
  CheckActive();
  FHoldReads = true;
}

void TtbTable::EndSharedReads() {
  LeaveReadSnapshot();
  FHoldReads = false;
}

// Before a step: inside the held snapshot, opened or renewed as needed.
void TtbTable::BeforeRead() {
  if (!FHoldReads || FInTransaction)
    return;
  if (FReadOpen && ++FReadsInSnapshot < kReadsPerSnapshot)
    return;
  LeaveReadSnapshot();
  Exec("BEGIN");  // deferred: the snapshot is taken by the step's read
  FReadOpen = true;
  FReadsInSnapshot = 0;
}

// A read transaction has nothing to write: ending it cannot fail in a way worth reporting.
void TtbTable::LeaveReadSnapshot() {
  if (!FReadOpen)
    return;
  FReadOpen = false;
  sqlite3_exec(FDb, "COMMIT", nullptr, nullptr, nullptr);
}

void TtbTable::CheckActive() const {
  if (!FDb)
    throw EDatabaseError(QString("Cannot perform this operation on a closed table (%1)").arg(FTableName));
}

void TtbTable::CheckBrowse(const char *operation) {
  CheckActive();
  if (FState != dsBrowse)
    throw EDatabaseError(QString("%1 is not possible while %2 is being edited").arg(operation, FDef->TableName));
}

void TtbTable::CheckWritable(const char *operation) const {
  if (ReadOnly)
    throw EDatabaseError(QString("Cannot %1 in the read-only table %2").arg(operation, FDef->TableName));
}

void TtbTable::SetIndexName(const QString &name) {
  if (!Active()) {
    FIndexName = name;
    return;
  }
  CheckBrowse("Changing the index");
  const TtbIndexDef *ix = name.trimmed().isEmpty() ? &FDef->Indexes.first() : FDef->FindIndex(name);
  if (!ix)
    throw EDatabaseError(QString("Index \"%1\" not found in table %2").arg(name, FDef->TableName));
  FIndexName = name;
  if (ix == FIndex)
    return;
  FIndex = ix;
  FIndexIsRowId = TbIndexIsRowId(*FDef, *FIndex);
  FRanged = false;
  FRangeStart.clear();
  FRangeEnd.clear();
}

// ---------------------------------------------------------------------------------------------
// The step statements

TtbTable::IndexCache &TtbTable::Cache() {
  auto &slot = FCaches[FIndex->Number];
  if (!slot)
    slot = std::make_unique<IndexCache>();
  return *slot;
}

sqlite3_stmt *TtbTable::Statement(std::unique_ptr<Stmt> &slot, const QString &sql, const char *what) {
  if (!slot) {
    auto stmt = std::make_unique<Stmt>();
    tbsqlite::Prepare(FDb, sql, *stmt, what, FOpenFile, true);
    slot = std::move(stmt);
  }
  sqlite3_reset(slot->P);
  sqlite3_clear_bindings(slot->P);
  return slot->P;
}

// Parameters: ?1.. the IS-matched key values (eqCount), then the compared key values (up to key
// field upTo), the rowid for kSameKey at ?(upTo + 1), and the range's start and end values from
// ?rangeParam on.
QString TtbTable::StepSql(int kind, int eqCount, int upTo, int rangeParam) const {
  const QStringList &keys = FIndex->Fields;
  QStringList cols{"rowid"};
  for (const TtbFieldDef &f : FDef->Fields)
    cols << Quoted(f.Name);
  QStringList where;
  for (int i = 0; i < eqCount; ++i)
    where << QString("%1 IS ?%2").arg(Quoted(keys[i])).arg(i + 1);
  switch (kind) {
    case kSameKey:
      where << QString("rowid > ?%1").arg(upTo + 1);
      break;
    case kAfter:
    case kAtOrAfter:
      where << QString("%1 %2 %3").arg(Tuple(keys, eqCount, upTo), kind == kAfter ? ">" : ">=",
                                       Params(eqCount + 1, upTo - eqCount));
      break;
    case kNotNull:
      where << QString("%1 IS NOT NULL").arg(Quoted(keys[eqCount]));
      break;
    default:
      break;
  }
  const int startLen = FRanged ? static_cast<int>(FRangeStart.size()) : 0;
  const int endLen = FRanged ? static_cast<int>(FRangeEnd.size()) : 0;
  if (startLen > 0)
    where << QString("%1 >= %2").arg(Tuple(keys, 0, startLen), Params(rangeParam, startLen));
  if (endLen > 0)
    where << QString("%1 <= %2").arg(Tuple(keys, 0, endLen), Params(rangeParam + startLen, endLen));
  QStringList order;
  for (const QString &k : keys)
    order << Quoted(k);
  order << "rowid";
  return QString("SELECT %1 FROM %2 %3 ORDER BY %4 LIMIT 1")
      .arg(cols.join(','), Quoted(FDef->TableName), where.isEmpty() ? QString() : "WHERE " + where.join(" AND "),
           order.join(','));
}

sqlite3_stmt *TtbTable::Prepared(int kind, int eqCount, int upTo) {
  const int startLen = FRanged ? static_cast<int>(FRangeStart.size()) : 0;
  const int endLen = FRanged ? static_cast<int>(FRangeEnd.size()) : 0;
  const int cacheKey = (((kind * 32 + eqCount) * 32 + upTo) * 32 + startLen) * 32 + endLen;
  auto &slot = Cache().Stmts[cacheKey];
  if (slot)
    return Statement(slot, {}, nullptr);
  QString sql;
  if (kind == kNextOfKey) {
    // The rest of the run and the first record past it in one statement: UNION ALL runs its
    // branches in order and LIMIT 1 stops after the first row, so the second seek runs only at
    // the end of a run. It saves a statement round trip on every step over distinct keys.
    sql = QString("SELECT * FROM (%1) UNION ALL SELECT * FROM (%2) LIMIT 1")
              .arg(StepSql(kSameKey, upTo, upTo, upTo + 2), StepSql(kAfter, 0, upTo, upTo + 2));
  } else {
    sql = StepSql(kind, eqCount, upTo, upTo + (kind == kSameKey ? 2 : 1));
  }
  return Statement(slot, sql, "Reading the table");
}

QStringList TtbTable::StatementTexts() const {
  QStringList texts;
  auto add = [&](const std::unique_ptr<Stmt> &s) {
    if (s && s->P)
      texts << QString::fromUtf8(sqlite3_sql(s->P));
  };
  for (const auto &[number, cache] : FCaches)
    for (const auto &[key, stmt] : cache->Stmts)
      add(stmt);
  for (const auto *s : {&FByRowId, &FInsert, &FUpdate, &FDelete})
    add(*s);
  return texts;
}

QVariant TtbTable::KeyValue(int fieldIndex, const QVariant &value) const {
  const TtbFieldDef &f = FDef->Fields[fieldIndex];
  if (f.Type == TtbFieldType::String)
    return value.isNull() ? QVariant() : QVariant(value.toString());
  return ToStored(f, value);
}

QVariantList TtbTable::KeyValues(const QVariantList &values, const char *operation) const {
  const int n = static_cast<int>(values.size());
  if (n < 1 || n > FIndex->Fields.size())
    throw EDatabaseError(QString("%1 on %2 needs 1 to %3 values").arg(operation, FIndex->FullName).arg(FIndex->Fields.size()));
  QVariantList key;
  for (int i = 0; i < n; ++i)
    key << KeyValue(FDef->FieldIndex(FIndex->Fields[i]), values[i]);
  return key;
}

void TtbTable::BindKey(sqlite3_stmt *stmt, int &pos, const QVariantList &values, int from, int to) const {
  for (int i = from; i < to; ++i)
    BindValue(stmt, pos++, values[i]);
}

void TtbTable::BindRange(sqlite3_stmt *stmt, int &pos) const {
  if (!FRanged)
    return;
  BindKey(stmt, pos, FRangeStart, 0, static_cast<int>(FRangeStart.size()));
  BindKey(stmt, pos, FRangeEnd, 0, static_cast<int>(FRangeEnd.size()));
}

QVariantList TtbTable::KeyOf(const Row &row) const {
  QVariantList key;
  for (const QString &k : FIndex->Fields)
    key << row[FDef->FieldIndex(k)];
  return key;
}

TtbTable::Row TtbTable::ReadRow(sqlite3_stmt *stmt) const {
  const int n = static_cast<int>(FDef->Fields.size());
  Row row(n);
  for (int i = 0; i < n; ++i) {
    const int col = i + 1;
    if (sqlite3_column_type(stmt, col) == SQLITE_NULL)
      continue;
    switch (FDef->Fields[i].Type) {
      case TtbFieldType::String: {
        const char *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, col));
        row[i] = QString::fromUtf8(text, sqlite3_column_bytes(stmt, col));
        break;
      }
      case TtbFieldType::Time:
      case TtbFieldType::Float:
        row[i] = sqlite3_column_double(stmt, col);
        break;
      default:
        row[i] = static_cast<qint64>(sqlite3_column_int64(stmt, col));
    }
  }
  return row;
}

bool TtbTable::StepInto(sqlite3_stmt *stmt) {
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_DONE) {
    sqlite3_reset(stmt);
    return false;
  }
  if (rc != SQLITE_ROW) {
    sqlite3_reset(stmt);
    Raise(rc, "Reading the table");
  }
  FRowId = sqlite3_column_int64(stmt, 0);
  FRec = ReadRow(stmt);
  sqlite3_reset(stmt);
  FOnRecord = true;
  FEof = false;
  return true;
}

// The first record at or after (inclusive) or strictly after the key values, which may be fewer
// than the index has; with afterRowId >= 0 the records of the same key with a higher rowid come
// first. Every query is a seek: a NULL key value cannot be compared with > or row values, so the
// key is split at its NULLs and the levels are tried from the last key field back to the first.
bool TtbTable::Seek(const QVariantList &key, qint64 afterRowId, bool inclusive) {
  const int m = static_cast<int>(key.size());
  const bool hasNull = std::any_of(key.begin(), key.end(), [](const QVariant &v) { return v.isNull(); });
  BeforeRead();
  auto step = [&](int kind, int eqCount, int upTo, bool withRowId) {
    sqlite3_stmt *stmt = Prepared(kind, eqCount, upTo);
    int pos = 1;
    BindKey(stmt, pos, key, 0, upTo);
    if (withRowId)
      sqlite3_bind_int64(stmt, pos++, afterRowId);
    BindRange(stmt, pos);
    return StepInto(stmt);
  };
  if (afterRowId >= 0 && !FIndexIsRowId && !hasNull)
    return step(kNextOfKey, m, m, true);
  if (afterRowId >= 0 && !FIndexIsRowId && step(kSameKey, m, m, true))
    return true;
  if (inclusive && !hasNull)
    return step(kAtOrAfter, 0, m, false);
  if (inclusive && step(kEqual, m, m, false))
    return true;
  for (int level = m; level >= 1;) {
    if (key[level - 1].isNull()) {
      if (step(kNotNull, level - 1, level - 1, false))
        return true;
      --level;
      continue;
    }
    // The key fields after the last NULL before this level compare as one row value.
    int eq = level - 1;
    while (eq > 0 && !key[eq - 1].isNull())
      --eq;
    if (step(kAfter, eq, level, false))
      return true;
    level = eq;
  }
  return false;
}

bool TtbTable::ReadByRowId(qint64 rowId) {
  Row row;
  if (!ReadStored(rowId, row))
    return false;
  FRec = std::move(row);
  FRowId = rowId;
  FOnRecord = true;
  FEof = false;
  return true;
}

// The record stored under rowId now, without moving the cursor.
bool TtbTable::ReadStored(qint64 rowId, Row &row) {
  QString sql;
  if (!FByRowId) {
    QStringList cols{"rowid"};
    for (const TtbFieldDef &f : FDef->Fields)
      cols << Quoted(f.Name);
    sql = QString("SELECT %1 FROM %2 WHERE rowid = ?1").arg(cols.join(','), Quoted(FDef->TableName));
  }
  sqlite3_stmt *stmt = Statement(FByRowId, sql, "Reading the table");
  sqlite3_bind_int64(stmt, 1, rowId);
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW)
    row = ReadRow(stmt);
  sqlite3_reset(stmt);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE)
    Raise(rc, "Reading the table");
  return rc == SQLITE_ROW;
}

// The cursor has left the records: nothing of the last one may show through the fields.
void TtbTable::ClearRecord() {
  FRec = Row(FDef->Fields.size());
  FRowId = 0;
  FOnRecord = false;
  FEof = true;
}

// ---------------------------------------------------------------------------------------------
// Navigation

void TtbTable::First() {
  CheckBrowse("First");
  BeforeRead();
  sqlite3_stmt *stmt = Prepared(kFirst, 0, 0);
  int pos = 1;
  BindRange(stmt, pos);
  if (!StepInto(stmt))
    ClearRecord();
}

void TtbTable::Next() {
  CheckBrowse("Next");
  if (!FOnRecord || FEof) {
    FEof = true;
    return;
  }
  if (!SeekAfter(KeyOf(FRec), FRowId))
    FEof = true;
}

bool TtbTable::FindKey(const QVariantList &values) {
  CheckBrowse("FindKey");
  const QVariantList key = KeyValues(values, "FindKey");
  const int n = static_cast<int>(key.size());
  BeforeRead();
  sqlite3_stmt *stmt = Prepared(kEqual, n, n);
  int pos = 1;
  BindKey(stmt, pos, key, 0, n);
  BindRange(stmt, pos);
  return StepInto(stmt);
}

bool TtbTable::FindNearest(const QVariantList &values) {
  CheckBrowse("FindNearest");
  if (Seek(KeyValues(values, "FindNearest"), -1, true))
    return true;
  FEof = true;
  return false;
}

void TtbTable::SetRange(const QVariantList &start, const QVariantList &end) {
  CheckBrowse("SetRange");
  const int keys = static_cast<int>(FIndex->Fields.size());
  if (start.size() > keys || end.size() > keys)
    throw EDatabaseError(QString("SetRange on %1 takes at most %2 values").arg(FIndex->FullName).arg(keys));
  FRangeStart.clear();
  FRangeEnd.clear();
  for (int i = 0; i < start.size(); ++i)
    FRangeStart << KeyValue(FDef->FieldIndex(FIndex->Fields[i]), start[i]);
  for (int i = 0; i < end.size(); ++i)
    FRangeEnd << KeyValue(FDef->FieldIndex(FIndex->Fields[i]), end[i]);
  FRanged = !FRangeStart.isEmpty() || !FRangeEnd.isEmpty();
  First();
}

void TtbTable::CancelRange() {
  CheckActive();
  FRanged = false;
  FRangeStart.clear();
  FRangeEnd.clear();
}

bool TtbTable::IsEmpty() {
  CheckActive();
  BeforeRead();
  sqlite3_stmt *stmt = Prepared(kFirst, 0, 0);
  int pos = 1;
  BindRange(stmt, pos);
  const int rc = sqlite3_step(stmt);
  sqlite3_reset(stmt);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE)
    Raise(rc, "Reading the table");
  return rc == SQLITE_DONE;
}

qint64 TtbTable::RecordCount() {
  CheckActive();
  BeforeRead();
  tbsqlite::Stmt stmt;
  tbsqlite::Prepare(FDb, "SELECT count(*) FROM " + Quoted(FDef->TableName), stmt, "Counting the records", FOpenFile);
  const int rc = sqlite3_step(stmt.P);
  if (rc != SQLITE_ROW)
    Raise(rc, "Counting the records");
  return sqlite3_column_int64(stmt.P, 0);
}

void TtbTable::Refresh() {
  CheckBrowse("Refresh");
  if (!FOnRecord) {
    First();
    return;
  }
  const bool wasEof = FEof;
  const QVariantList key = KeyOf(FRec);
  const qint64 rowId = FRowId;
  LeaveReadSnapshot();
  if (ReadByRowId(rowId)) {
    FEof = wasEof;
    return;
  }
  if (!SeekAfter(key, rowId))
    ClearRecord();
}

// ---------------------------------------------------------------------------------------------
// Changes

void TtbTable::Edit() {
  CheckActive();
  if (FState != dsBrowse)
    return;
  CheckWritable("edit a record");
  if (!FOnRecord)
    throw EDatabaseError(QString("Cannot edit: table %1 has no current record").arg(FDef->TableName));
  // Another process may have changed the record since the cursor read it: edit what is stored.
  LeaveReadSnapshot();
  const bool wasEof = FEof;
  if (!ReadByRowId(FRowId))
    throw ETitanEngineError(
        QString("Editing a record failed on %1: the record was deleted by another user").arg(FOpenFile), tbErrRecordLocked);
  FEof = wasEof;
  FBuf = FRec;
  FState = dsEdit;
}

void TtbTable::Insert() {
  CheckActive();
  CheckWritable("insert a record");
  if (FState != dsBrowse)
    throw EDatabaseError(QString("Insert is not possible while %1 is being edited: post or cancel the edit first")
                             .arg(FDef->TableName));
  FBuf = Row(FDef->Fields.size());
  FState = dsInsert;
}

void TtbTable::Cancel() {
  if (FState == dsEdit || FState == dsInsert)
    FState = dsBrowse;
  FBuf.clear();
}

void TtbTable::Exec(const char *sql) {
  const int rc = sqlite3_exec(FDb, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK)
    Raise(rc, QString::fromLatin1(sql));
}

// Runs write inside the open transaction, or inside one of its own taken at once (BEGIN IMMEDIATE,
// so that the record compared is the one written), rolled back on any error.
template <typename Write>
void TtbTable::InWriteTransaction(Write write) {
  if (FInTransaction) {
    write();
    return;
  }
  LeaveReadSnapshot();
  Exec("BEGIN IMMEDIATE");
  try {
    write();
    Exec("COMMIT");
  } catch (...) {
    sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

// Inside the write transaction: raises error 84 when the stored record is gone or differs from
// the one the cursor read, as a record lock held by another program would.
void TtbTable::CheckUnchanged(const char *what) {
  Row stored;
  if (!ReadStored(FRowId, stored))
    throw ETitanEngineError(QString("%1 failed on %2: the record was deleted by another user").arg(what, FOpenFile),
                            tbErrRecordLocked);
  for (int i = 0; i < stored.size(); ++i)
    if (!SameValue(stored[i], FRec[i]))
      throw ETitanEngineError(
          QString("%1 failed on %2: the record was changed by another user since it was read (field %3)")
              .arg(what, FOpenFile, FDef->Fields[i].Name),
          tbErrRecordLocked);
}

void TtbTable::WriteBuffer(bool inserting) {
  const int n = static_cast<int>(FDef->Fields.size());
  const int autoInc = FDef->AutoIncField();
  const bool numbering = inserting && autoInc >= 0 && (FBuf[autoInc].isNull() || FBuf[autoInc].toLongLong() == 0);
  if (numbering && !FAutoIncNeverReused)
    throw EDatabaseError(QString("Cannot number a new record in %1: its key field %2 is not declared AUTOINCREMENT "
                                 "(the file was made by an older kivdb), so the number of a deleted record could be "
                                 "handed out again; rebuild the file (kivdb export, init, import)")
                             .arg(FOpenFile, FDef->Fields[autoInc].Name));
  std::unique_ptr<Stmt> &slot = inserting ? FInsert : FUpdate;
  QString sql;
  if (!slot) {
    QStringList names, params, sets;
    for (int i = 0; i < n; ++i) {
      names << Quoted(FDef->Fields[i].Name);
      params << QString("?%1").arg(i + 1);
      sets << QString("%1 = ?%2").arg(Quoted(FDef->Fields[i].Name)).arg(i + 1);
    }
    const QString table = Quoted(FDef->TableName);
    sql = inserting ? QString("INSERT INTO %1 (%2) VALUES (%3)").arg(table, names.join(','), params.join(','))
                    : QString("UPDATE %1 SET %2 WHERE rowid = ?%3").arg(table, sets.join(',')).arg(n + 1);
  }
  const char *what = inserting ? "Inserting a record" : "Updating a record";
  sqlite3_stmt *stmt = Statement(slot, sql, what);
  for (int i = 0; i < n; ++i) {
    QVariant v = FBuf[i];
    if (i == autoInc && (v.isNull() || v.toLongLong() == 0))
      v = inserting ? QVariant() : FRec[i];  // the engine numbers a new record; an edit keeps its number
    BindValue(stmt, i + 1, v);
  }
  if (!inserting)
    sqlite3_bind_int64(stmt, n + 1, FRowId);
  const int rc = sqlite3_step(stmt);
  sqlite3_reset(stmt);
  if (rc != SQLITE_DONE)
    Raise(rc, what);
  if (inserting) {
    FRowId = sqlite3_last_insert_rowid(FDb);
  } else {
    if (sqlite3_changes(FDb) != 1)
      throw ETitanEngineError(QString("%1 failed on %2: the record was deleted by another user").arg(what, FOpenFile),
                              tbErrRecordLocked);
    if (autoInc >= 0 && !FBuf[autoInc].isNull() && FBuf[autoInc].toLongLong() != 0)
      FRowId = FBuf[autoInc].toLongLong();
  }
}

void TtbTable::Post() {
  CheckActive();
  if (FState != dsEdit && FState != dsInsert)
    throw EDatabaseError(QString("Table %1 is not in edit or insert mode").arg(FDef->TableName));
  if (BeforePost)
    BeforePost(*this);
  const bool inserting = FState == dsInsert;
  InWriteTransaction([&] {
    if (!inserting)
      CheckUnchanged("Updating a record");
    WriteBuffer(inserting);
  });
  FState = dsBrowse;
  FBuf.clear();
  if (!ReadByRowId(FRowId))
    ClearRecord();
}

void TtbTable::Delete() {
  CheckBrowse("Delete");
  CheckWritable("delete a record");
  if (!FOnRecord)
    throw EDatabaseError(QString("Cannot delete: table %1 has no current record").arg(FDef->TableName));
  const QVariantList key = KeyOf(FRec);
  const qint64 rowId = FRowId;
  sqlite3_stmt *stmt =
      Statement(FDelete, FDelete ? QString() : QString("DELETE FROM %1 WHERE rowid = ?1").arg(Quoted(FDef->TableName)),
                "Deleting a record");
  InWriteTransaction([&] {
    CheckUnchanged("Deleting a record");
    sqlite3_bind_int64(stmt, 1, rowId);
    const int rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    if (rc != SQLITE_DONE)
      Raise(rc, "Deleting a record");
  });
  if (!SeekAfter(key, rowId))
    ClearRecord();
}

// ---------------------------------------------------------------------------------------------
// Fields of the current record

const QVariant &TtbTable::Current(int index) const {
  static const QVariant null;
  const Row &row = (FState == dsEdit || FState == dsInsert) ? FBuf : FRec;
  return index < row.size() ? row[index] : null;
}

void TtbTable::Store(int index, QVariant value) {
  if (FState != dsEdit && FState != dsInsert)
    throw EDatabaseError(QString("Table %1 is not in edit or insert mode").arg(FDef ? FDef->TableName : FTableName));
  FBuf[index] = std::move(value);
}

int TtbTable::FieldCount() const { return FDef ? static_cast<int>(FDef->Fields.size()) : 0; }

TtbField TtbTable::Fields(int index) {
  if (!FDef || index < 0 || index >= FDef->Fields.size())
    throw EDatabaseError(QString("Field index %1 out of range").arg(index));
  return TtbField(this, index);
}

TtbField TtbTable::FindField(const QString &name, bool &found) {
  const int i = FDef ? FDef->FieldIndex(name) : -1;
  found = i >= 0;
  return TtbField(this, std::max(i, 0));
}

TtbField TtbTable::FieldByName(const QString &name) {
  bool found = false;
  TtbField f = FindField(name, found);
  if (!found)
    throw EDatabaseError(QString("Field '%1' not found in %2").arg(name, FDef ? FDef->TableName : FTableName));
  return f;
}
