// The table cursor: opening a table, index-ordered navigation and the record changes, built on
// the backend beneath (engine/TbBackend.h).
#include "engine/TbEngine.h"

#include "engine/TbBackend.h"
#include "engine/TbValues.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>

using tbengine::ParamTypes;
using tbvalues::ToStored;

namespace {

// The statements of the cursor's steps. Each one seeks on the current index: the key fields before
// the compared ones are matched exactly (a NULL key value too), and ORDER BY follows the index,
// the row id last, as the index keeps it.
enum StmtKind {
  kFirst,      // the first record (in range)
  kSameKey,    // k1 IS ? AND .. AND kn IS ? AND rowid > ?: the rest of a run of equal keys
  kEqual,      // k1 IS ? AND .. AND km IS ?: FindKey
  kAfter,      // k1 IS ? .. AND (k(e+1), .., kt) > (?, .., ?): past a key with no NULL among the compared
  kAtOrAfter,  // (k1, .., kt) >= (?, .., ?): FindNearest on a key without NULLs
  kNotNull,    // k1 IS ? .. AND k(e+1) IS NOT NULL: past a NULL key value (NULL sorts first)
  kNextOfKey,  // kSameKey, else kAfter on the whole key: Next from a key without NULLs
};

// "x" or (x1,x2,...).
QString Tuple(const QStringList &items) { return items.size() == 1 ? items.first() : '(' + items.join(',') + ')'; }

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

// ---------------------------------------------------------------------------------------------
// Opening and closing

// A table is on a PostgreSQL server when its database, or the database whose directory holds its
// folder, names one; else it is a SQLite file.
std::unique_ptr<tbengine::Backend> TtbTable::MakeBackend() const {
  const QString file = FileName();
  // A table named by a path is in the schema of its folder, also when it is bound to the
  // database that holds the folder (the weekly schedules are).
  QString schema = QStringLiteral("public");
  const QString server = FDatabase && !FDatabase->Connection().isEmpty() && !FTableName.contains('/')
                             ? FDatabase->Connection()
                             : TbServerConnectionFor(QFileInfo(file).path(), schema);
  if (server.isEmpty())
    return tbengine::MakeSqliteBackend(file);
  return tbengine::MakePgBackend(server, schema);
}

void TtbTable::Open() {
  if (Active())
    return;
  const bool isFile = FTableName.contains('/');
  const TtbTableDef *def = isFile ? TbFindTableDefByFile(FTableName) : TbFindTableDef(FTableName);
  if (!isFile && !def)
    throw EDatabaseError(QString("Unknown table \"%1\"").arg(FTableName));
  if (FDatabase && !isFile)
    FDatabase->SetConnected(true);
  FOpenFile = FileName();
  FBackend = MakeBackend();
  try {
    FDef = FBackend->Open(def, BusyTimeoutMs);
    FOpenFile = FBackend->Where();
    FIndex = FIndexName.trimmed().isEmpty() ? &FDef->Indexes.first() : FDef->FindIndex(FIndexName);
    if (!FIndex)
      throw EDatabaseError(QString("Index \"%1\" not found in table %2").arg(FIndexName, FDef->TableName));
    FIndexIsRowId = TbIndexIsRowId(*FDef, *FIndex);
    FRec = Row(FDef->Fields.size());
    FRecStoredAs.clear();
    FState = dsBrowse;
    First();
  } catch (...) {
    Close();
    throw;
  }
}

void TtbTable::Close() {
  if ((FInTransaction || FReadOpen) && FBackend)
    FBackend->Rollback();
  FInTransaction = false;
  FReadOpen = false;
  FHoldReads = false;
  FSteps.clear();
  FByRowId = FLockedByRowId = FInsert = FUpdate = FDelete = -1;
  FBackend.reset();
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
  TbCheckWrite();
  LeaveReadSnapshot();
  FBackend->Begin(tbengine::TxKind::Write);
  FInTransaction = true;
}

void TtbTable::Commit() {
  CheckBrowse("Commit");
  if (!FInTransaction)
    return;
  TbCheckWrite();  // a refused commit leaves the transaction to the caller's rollback
  FBackend->Commit();
  FInTransaction = false;
}

void TtbTable::Rollback() {
  if (!FInTransaction)
    return;
  Cancel();
  FBackend->Rollback();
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
  FBackend->Begin(tbengine::TxKind::Read);
  FReadOpen = true;
  FReadsInSnapshot = 0;
}

// A read transaction has nothing to write: ending it cannot fail in a way worth reporting.
void TtbTable::LeaveReadSnapshot() {
  if (!FReadOpen)
    return;
  FReadOpen = false;
  FBackend->Rollback();
}

void TtbTable::CheckActive() const {
  if (!FBackend)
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

// A statement prepared once per open table: slot holds its handle.
int TtbTable::Statement(int &slot, const std::function<QString()> &sql, const char *what) {
  if (slot < 0)
    slot = FBackend->Prepare(sql(), {}, what);
  return slot;
}

const TtbFieldDef &TtbTable::KeyField(int i) const { return FDef->Fields[FDef->FieldIndex(FIndex->Fields[i])]; }

// Parameters: 1.. the exactly matched key values (eqCount), then the compared key values (up to key
// field upTo), the row id for kSameKey at upTo + 1, and the range's start and end values from
// rangeParam on. nullMask has bit i set when key value i is null. types receives each parameter's
// type.
QString TtbTable::StepSql(int kind, int eqCount, int upTo, int rangeParam, unsigned nullMask,
                          ParamTypes &types) const {
  const tbengine::Backend &b = *FBackend;
  auto typeAt = [&](int n, TtbFieldType type) {
    if (types.size() < n)
      types.resize(n, TtbFieldType::Integer);
    types[n - 1] = type;
  };
  auto keys = [&](int from, int to) {
    QStringList q;
    for (int i = from; i < to; ++i)
      q << b.KeyColumn(KeyField(i));
    return Tuple(q);
  };
  auto params = [&](int first, int from, int to) {
    QStringList q;
    for (int i = from; i < to; ++i) {
      q << b.KeyParam(KeyField(i), first + i - from);
      typeAt(first + i - from, KeyField(i).Type);
    }
    return Tuple(q);
  };
  QStringList cols{b.RowIdColumn()};
  for (const TtbFieldDef &f : FDef->Fields)
    cols << tbengine::QuotedName(f.Name);
  QStringList where;
  for (int i = 0; i < eqCount; ++i) {
    where << b.KeyMatches(KeyField(i), i + 1, (nullMask >> i) & 1);
    typeAt(i + 1, KeyField(i).Type);
  }
  switch (kind) {
    case kSameKey:
      where << QString("%1 > %2").arg(b.RowIdColumn(), b.Param(upTo + 1));
      typeAt(upTo + 1, TtbFieldType::Integer);
      break;
    case kAfter:
    case kAtOrAfter:
      where << QString("%1 %2 %3").arg(keys(eqCount, upTo), kind == kAfter ? ">" : ">=",
                                       params(eqCount + 1, eqCount, upTo));
      break;
    case kNotNull:
      where << QString("%1 IS NOT NULL").arg(b.KeyColumn(KeyField(eqCount)));
      break;
    default:
      break;
  }
  const int startLen = FRanged ? static_cast<int>(FRangeStart.size()) : 0;
  const int endLen = FRanged ? static_cast<int>(FRangeEnd.size()) : 0;
  if (startLen > 0)
    where << QString("%1 >= %2").arg(keys(0, startLen), params(rangeParam, 0, startLen));
  if (endLen > 0)
    where << QString("%1 <= %2").arg(keys(0, endLen), params(rangeParam + startLen, 0, endLen));
  QStringList order;
  for (int i = 0; i < FIndex->Fields.size(); ++i)
    order << b.OrderTerm(KeyField(i));
  order << b.RowIdColumn();
  return QString("SELECT %1 FROM %2 %3 ORDER BY %4 LIMIT 1")
      .arg(cols.join(','), b.TableName(), where.isEmpty() ? QString() : "WHERE " + where.join(" AND "),
           order.join(','));
}

int TtbTable::Prepared(int kind, int eqCount, int upTo, unsigned nullMask) {
  const int startLen = FRanged ? static_cast<int>(FRangeStart.size()) : 0;
  const int endLen = FRanged ? static_cast<int>(FRangeEnd.size()) : 0;
  if (!FBackend->MatchDependsOnNull())
    nullMask = 0;
  nullMask &= (1u << eqCount) - 1;
  const quint64 cacheKey =
      ((((((quint64(FIndex->Number) * 32 + kind) * 32 + eqCount) * 32 + upTo) * 32 + startLen) * 32 + endLen) << 32) |
      nullMask;
  auto found = FSteps.find(cacheKey);
  if (found != FSteps.end())
    return found->second;
  QString sql;
  ParamTypes types;
  if (kind == kNextOfKey) {
    // The rest of the run and the first record past it in one statement: UNION ALL runs its
    // branches in order and LIMIT 1 stops after the first row, so the second seek runs only at
    // the end of a run. It saves a statement round trip on every step over distinct keys.
    sql = QString("SELECT * FROM (%1)%2 UNION ALL SELECT * FROM (%3)%4 LIMIT 1")
              .arg(StepSql(kSameKey, upTo, upTo, upTo + 2, nullMask, types), FBackend->SubqueryAlias("run"),
                   StepSql(kAfter, 0, upTo, upTo + 2, nullMask, types), FBackend->SubqueryAlias("past"));
  } else {
    sql = StepSql(kind, eqCount, upTo, upTo + (kind == kSameKey ? 2 : 1), nullMask, types);
  }
  const int stmt = FBackend->Prepare(sql, types, "Reading the table");
  FSteps[cacheKey] = stmt;
  return stmt;
}

QStringList TtbTable::StatementTexts() const {
  QStringList texts;
  if (FBackend)
    for (int i = 0; i < FBackend->StatementCount(); ++i)
      texts << FBackend->StatementText(i);
  return texts;
}

QStringList TtbTable::StatementPlans() const {
  QStringList plans;
  if (FBackend)
    for (int i = 0; i < FBackend->StatementCount(); ++i)
      plans << FBackend->Plan(i);
  return plans;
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

void TtbTable::AddRange(QVariantList &params) const {
  if (FRanged)
    params << FRangeStart << FRangeEnd;
}

QVariantList TtbTable::KeyOf(const Row &row) const {
  QVariantList key;
  for (const QString &k : FIndex->Fields)
    key << row[FDef->FieldIndex(k)];
  return key;
}

// The current record's key as the file stores it. Another program may have stored a key value in
// a form its field reads converted (a text in a Date column reads as 0): a seek past the converted
// value would find the record again, for ever, or pass over the records between the two.
QVariantList TtbTable::PositionKey() const {
  QVariantList key = KeyOf(FRec);
  if (FRecStoredAs.isEmpty())
    return key;
  for (int i = 0; i < key.size(); ++i) {
    const QVariant &stored = FRecStoredAs[FDef->FieldIndex(FIndex->Fields[i])];
    if (stored.isValid())
      key[i] = stored;
  }
  return key;
}

bool TtbTable::StepInto(int stmt, const QVariantList &params) {
  qint64 rowId = 0;
  Row row;
  if (!FBackend->QueryRow(stmt, params, rowId, row, "Reading the table", &FRecStoredAs))
    return false;
  FRowId = rowId;
  FRec = std::move(row);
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
  unsigned nullMask = 0;
  for (int i = 0; i < m; ++i)
    nullMask |= key[i].isNull() ? 1u << i : 0;
  auto step = [&](int kind, int eqCount, int upTo, bool withRowId) {
    const int stmt = Prepared(kind, eqCount, upTo, nullMask);
    QVariantList params = key.mid(0, upTo);
    if (withRowId)
      params << afterRowId;
    AddRange(params);
    return StepInto(stmt, params);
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
  Row row, storedAs;
  if (!ReadStored(FByRowId, QString(), rowId, row, &storedAs))
    return false;
  FRecStoredAs = std::move(storedAs);
  FRec = std::move(row);
  FRowId = rowId;
  FOnRecord = true;
  FEof = false;
  return true;
}

// The record stored under rowId now, without moving the cursor; lockClause may lock it.
bool TtbTable::ReadStored(int &slot, const QString &lockClause, qint64 rowId, Row &row, Row *storedAs) {
  if (slot < 0) {
    QStringList cols{FBackend->RowIdColumn()};
    for (const TtbFieldDef &f : FDef->Fields)
      cols << tbengine::QuotedName(f.Name);
    const QString sql = QString("SELECT %1 FROM %2 WHERE %3 = %4%5")
                            .arg(cols.join(','), FBackend->TableName(), FBackend->RowIdColumn(), FBackend->Param(1),
                                 lockClause);
    slot = FBackend->Prepare(sql, {TtbFieldType::Integer}, "Reading the table");
  }
  qint64 storedId = 0;
  return FBackend->QueryRow(slot, {rowId}, storedId, row, "Reading the table", storedAs);
}

// The cursor has left the records: nothing of the last one may show through the fields.
void TtbTable::ClearRecord() {
  FRec = Row(FDef->Fields.size());
  FRecStoredAs.clear();
  FRowId = 0;
  FOnRecord = false;
  FEof = true;
}

// ---------------------------------------------------------------------------------------------
// Navigation

void TtbTable::First() {
  CheckBrowse("First");
  BeforeRead();
  QVariantList params;
  AddRange(params);
  if (!StepInto(Prepared(kFirst, 0, 0, 0), params))
    ClearRecord();
}

void TtbTable::Next() {
  CheckBrowse("Next");
  if (!FOnRecord || FEof) {
    FEof = true;
    return;
  }
  if (!SeekAfter(PositionKey(), FRowId))
    FEof = true;
}

bool TtbTable::FindKey(const QVariantList &values) {
  CheckBrowse("FindKey");
  const QVariantList key = KeyValues(values, "FindKey");
  const int n = static_cast<int>(key.size());
  unsigned nullMask = 0;
  for (int i = 0; i < n; ++i)
    nullMask |= key[i].isNull() ? 1u << i : 0;
  BeforeRead();
  QVariantList params = key;
  AddRange(params);
  return StepInto(Prepared(kEqual, n, n, nullMask), params);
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
  QVariantList params;
  AddRange(params);
  qint64 rowId = 0;
  Row row;
  return !FBackend->QueryRow(Prepared(kFirst, 0, 0, 0), params, rowId, row, "Reading the table");
}

qint64 TtbTable::RecordCount() {
  CheckActive();
  BeforeRead();
  return FBackend->RecordCount();
}

void TtbTable::Refresh() {
  CheckBrowse("Refresh");
  if (!FOnRecord) {
    First();
    return;
  }
  const bool wasEof = FEof;
  const QVariantList key = PositionKey();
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

// Runs write inside the open transaction, or inside one of its own taken at once (so that the
// record compared is the one written), rolled back on any error.
template <typename Write>
void TtbTable::InWriteTransaction(Write write) {
  if (FInTransaction) {
    write();
    return;
  }
  LeaveReadSnapshot();
  FBackend->Begin(tbengine::TxKind::Write);
  try {
    write();
    TbCheckWrite();
    FBackend->Commit();
  } catch (...) {
    FBackend->Rollback();
    throw;
  }
}

// Inside the write transaction: raises error 84 when the stored record is gone or differs from
// the one the cursor read, as a record lock held by another program would.
void TtbTable::CheckUnchanged(const char *what) {
  Row stored;
  if (!ReadStored(FLockedByRowId, FBackend->LockRowClause(), FRowId, stored))
    throw ETitanEngineError(QString("%1 failed on %2: the record was deleted by another user").arg(what, FOpenFile),
                            tbErrRecordLocked);
  for (int i = 0; i < stored.size(); ++i)
    if (!SameValue(stored[i], FRec[i]))
      throw ETitanEngineError(
          QString("%1 failed on %2: the record was changed by another user since it was read (field %3)")
              .arg(what, FOpenFile, FDef->Fields[i].Name),
          tbErrRecordLocked);
}

bool TtbTable::WriteBuffer(bool inserting) {
  const int n = static_cast<int>(FDef->Fields.size());
  const int autoInc = FDef->AutoIncField();
  const bool numbering = inserting && autoInc >= 0 && (FBuf[autoInc].isNull() || FBuf[autoInc].toLongLong() == 0);
  if (numbering && !FBackend->AutoIncNeverReused())
    throw EDatabaseError(QString("Cannot number a new record in %1: its key field %2 is not declared AUTOINCREMENT "
                                 "(the file was made by an older kivdb), so the number of a deleted record could be "
                                 "handed out again; rebuild the file (kivdb export, init, import)")
                             .arg(FOpenFile, FDef->Fields[autoInc].Name));
  const tbengine::Backend &b = *FBackend;
  const char *what = inserting ? "Inserting a record" : "Updating a record";
  const int stmt = Statement(inserting ? FInsert : FUpdate, [&] {
    QStringList names, params, sets;
    for (int i = 0; i < n; ++i) {
      names << tbengine::QuotedName(FDef->Fields[i].Name);
      params << b.Param(i + 1);
      sets << QString("%1 = %2").arg(names.last(), params.last());
    }
    return inserting ? QString("INSERT INTO %1 (%2) VALUES (%3)%4")
                           .arg(b.TableName(), names.join(','), params.join(','), b.ReturningRowId())
                     : QString("UPDATE %1 SET %2 WHERE %3 = %4")
                           .arg(b.TableName(), sets.join(','), b.RowIdColumn(), b.Param(n + 1));
  }, what);
  QVariantList values;
  for (int i = 0; i < n; ++i) {
    QVariant v = FBuf[i];
    if (i == autoInc && (v.isNull() || v.toLongLong() == 0))
      v = inserting ? QVariant() : FRec[i];  // the engine numbers a new record; an edit keeps its number
    values << v;
  }
  if (!inserting)
    values << FRowId;
  const tbengine::WriteResult written = FBackend->Execute(stmt, values, what);
  if (inserting) {
    FRowId = written.RowId;
    if (written.HasRow) {
      FRec = written.Stored;
      FOnRecord = true;
      FEof = false;
    }
    return written.HasRow;
  } else {
    if (written.Changes != 1)
      throw ETitanEngineError(QString("%1 failed on %2: the record was deleted by another user").arg(what, FOpenFile),
                              tbErrRecordLocked);
    if (autoInc >= 0 && !FBuf[autoInc].isNull() && FBuf[autoInc].toLongLong() != 0)
      FRowId = FBuf[autoInc].toLongLong();
  }
  return false;
}

void TtbTable::Post() {
  CheckActive();
  if (FState != dsEdit && FState != dsInsert)
    throw EDatabaseError(QString("Table %1 is not in edit or insert mode").arg(FDef->TableName));
  if (BeforePost)
    BeforePost(*this);
  TbCheckWrite();
  const bool inserting = FState == dsInsert;
  bool read = false;
  if (!inserting && !FBackend->ConditionalUpdateSql().isEmpty()) {
    // One statement compares and writes: atomic by itself, inside a transaction or not.
    LeaveReadSnapshot();
    const char *what = "Updating a record";
    const int stmt = Statement(FUpdate, [&] { return FBackend->ConditionalUpdateSql(); }, what);
    const int autoInc = FDef->AutoIncField();
    QVariantList values;
    for (int i = 0; i < FBuf.size(); ++i)
      values << (i == autoInc && (FBuf[i].isNull() || FBuf[i].toLongLong() == 0) ? FRec[i] : FBuf[i]);
    values << FRowId;
    for (const QVariant &v : FRec)
      values << v;
    const tbengine::WriteResult written = FBackend->Execute(stmt, values, what);
    if (!written.HasRow)
      throw ETitanEngineError(QString("%1 failed on %2: the record was changed or deleted by another user since it "
                                      "was read").arg(what, FOpenFile),
                              tbErrRecordLocked);
    FRowId = written.RowId;
    FRec = written.Stored;
    FRecStoredAs.clear();
    FOnRecord = true;
    FEof = false;
    read = true;
  } else if (inserting && !FInTransaction) {
    // A lone INSERT is atomic and durable by itself: a transaction around it would only cost a
    // server two more round trips.
    LeaveReadSnapshot();
    read = WriteBuffer(true);
  } else {
    InWriteTransaction([&] {
      if (!inserting)
        CheckUnchanged("Updating a record");
      read = WriteBuffer(inserting);
    });
  }
  FState = dsBrowse;
  FBuf.clear();
  if (!read && !ReadByRowId(FRowId))
    ClearRecord();
}

void TtbTable::Delete() {
  CheckBrowse("Delete");
  CheckWritable("delete a record");
  if (!FOnRecord)
    throw EDatabaseError(QString("Cannot delete: table %1 has no current record").arg(FDef->TableName));
  TbCheckWrite();
  const QVariantList key = PositionKey();
  const qint64 rowId = FRowId;
  const tbengine::Backend &b = *FBackend;
  const int stmt = Statement(FDelete, [&] {
    return QString("DELETE FROM %1 WHERE %2 = %3").arg(b.TableName(), b.RowIdColumn(), b.Param(1));
  }, "Deleting a record");
  InWriteTransaction([&] {
    CheckUnchanged("Deleting a record");
    FBackend->Execute(stmt, {rowId}, "Deleting a record");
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
