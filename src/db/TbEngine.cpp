// The table engine over SQLite: session, databases and the table cursor.
#include "db/TbEngine.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QTime>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

// ---------------------------------------------------------------------------------------------
// Session and databases

TbSession::TbSession(QString sessionName) : FSessionName(std::move(sessionName)) {}

// Detaches each database so that a database outliving the session does not reach back into it from
// its own destructor.
TbSession::~TbSession() {
  for (TtbDatabase *db : FDatabases)
    db->FSession = nullptr;
}

// Only sets a flag; no file opens here, since each table opens its own SQLite connection.
void TbSession::Open() { FActive = true; }

// Disconnecting a database closes every table attached to it, which also rolls back any
// transaction they hold.
void TbSession::Close() {
  for (TtbDatabase *db : FDatabases)
    db->SetConnected(false);
  FActive = false;
}

// The argument is trimmed but the stored names are not, so " Main " finds a database named "main"
// but not one named "main ".
TtbDatabase *TbSession::FindDatabase(const QString &databaseName) const {
  for (TtbDatabase *db : FDatabases)
    if (db->DatabaseName().compare(databaseName.trimmed(), Qt::CaseInsensitive) == 0)
      return db;
  return nullptr;
}

// Registers itself with its session, if there is one, so that session Close and FindDatabase reach
// it; the destructor undoes this.
TtbDatabase::TtbDatabase(TbSession *session, QString databaseName)
    : FSession(session), FDatabaseName(std::move(databaseName)) {
  if (FSession)
    FSession->FDatabases.push_back(this);
}

// Closes the tables first and then detaches them, so a table destroyed later does not erase itself
// from a list that is gone.
TtbDatabase::~TtbDatabase() {
  SetConnected(false);
  for (TtbTable *t : FTables)
    t->FDatabase = nullptr;
  if (FSession)
    std::erase(FSession->FDatabases, this);
}

// Tables read the directory when they build their file names, so it may only change while
// disconnected.
void TtbDatabase::SetAliasName(const QString &dir) {
  if (FConnected)
    throw EDatabaseError(QString("Cannot change the directory of database %1 while it is connected").arg(FDatabaseName));
  FAliasName = dir;
}

// Disconnecting closes each attached table even when the database is already disconnected.
// Connecting only checks that the directory exists and sets the flag; a second connect does
// nothing.
void TtbDatabase::SetConnected(bool value) {
  if (!value) {
    for (TtbTable *t : FTables)
      t->Close();
    FConnected = false;
    return;
  }
  if (FConnected)
    return;
  if (FAliasName.trimmed().isEmpty() || !QFileInfo(FAliasName).isDir())
    throw EDatabaseError(QString("Cannot connect database %1: the directory \"%2\" does not exist")
                             .arg(FDatabaseName, FAliasName));
  FConnected = true;
}

// ---------------------------------------------------------------------------------------------
// Value conversions shared by the field handles and the cursor

namespace {

// Day 0 of the stored day numbers, the TDateTime epoch: day 1 is 1899-12-31 and day -1 is
// 1899-12-29.
const QDate kDayZero(1899, 12, 30);

// Double quotes keep field and table names usable as SQL identifiers whatever their spelling.
QString Quoted(const QString &identifier) { return '"' + identifier + '"'; }

// Example: day 2 gives "1900-01-01".
QString DayToText(qint64 day) { return kDayZero.addDays(day).toString(Qt::ISODate); }

// Only the fraction of the day counts, taken as positive: 1.25 and -0.25 both give "06:00:00", and
// 0.5 gives "12:00:00". Milliseconds show only when they are not zero.
QString TimeToText(double fraction) {
  qint64 ms = qRound64(std::abs(fraction - std::trunc(fraction)) * 86400000.0);
  // A fraction just below 1 rounds to 86400000 ms, which would wrap to midnight; the cap keeps it
  // at 23:59:59.999.
  ms = std::min<qint64>(ms, 86399999);
  const QTime t = QTime(0, 0).addMSecs(static_cast<int>(ms));
  return t.toString(t.msec() ? "hh:mm:ss.zzz" : "hh:mm:ss");
}

// A Date field holds the days of 0001-01-01 to 9999-12-31, the span of a TDateTime; any other
// number is refused rather than stored as a date nobody can read back.
qint64 ToDay(const TtbFieldDef &f, double value) {
  // The value is truncated toward zero before the check, so 45000.9 is day 45000; NaN and
  // infinities are refused with the other out-of-range values.
  constexpr double kFirstDay = -693593, kLastDay = 2958465;
  const double day = std::trunc(value);
  if (!std::isfinite(value) || day < kFirstDay || day > kLastDay)
    throw EDatabaseError(QString("Value %1 is out of range for the date field '%2' (0001-01-01 to 9999-12-31)")
                             .arg(value)
                             .arg(f.Name));
  return static_cast<qint64>(day);
}

// Tries an ISO date first ("1899-12-31" gives 1), then a plain number ("2.7" gives day 2). It
// returns false only when the text is neither, and it still throws when the day is out of range.
bool TextToDay(const TtbFieldDef &f, const QString &text, qint64 &day) {
  const QDate d = QDate::fromString(text, Qt::ISODate);
  if (d.isValid()) {
    day = ToDay(f, kDayZero.daysTo(d));
    return true;
  }
  bool ok = false;
  const double number = text.toDouble(&ok);
  if (ok)
    day = ToDay(f, number);
  return ok;
}

// The formats are tried in order, so "06:30" fails the first two and matches "hh:mm", giving
// 23400000 / 86400000 = 0.2708333. When no format matches, a number's fraction is used ("1.25"
// gives 0.25).
bool TextToTime(const QString &text, double &fraction) {
  for (const char *format : {"hh:mm:ss.zzz", "hh:mm:ss", "hh:mm", "h:mm:ss", "h:mm"}) {
    const QTime t = QTime::fromString(text, format);
    if (t.isValid()) {
      fraction = t.msecsSinceStartOfDay() / 86400000.0;
      return true;
    }
  }
  bool ok = false;
  const double number = text.toDouble(&ok);
  if (ok && std::isfinite(number))
    fraction = std::abs(number - std::trunc(number));
  return ok && std::isfinite(number);
}

// Smallint fields take 16-bit values and every other integer type, AutoInc included, takes 32-bit
// values; 40000 passes for Integer and throws for Smallint.
void CheckRange(const TtbFieldDef &f, qint64 v) {
  const qint64 lo = f.Type == TtbFieldType::Smallint ? -32768 : -2147483648LL;
  const qint64 hi = f.Type == TtbFieldType::Smallint ? 32767 : 2147483647LL;
  if (v < lo || v > hi)
    throw EDatabaseError(QString("Value %1 is out of range for field '%2' (%3 to %4)").arg(v).arg(f.Name).arg(lo).arg(hi));
}

// The value a field stores for a variant: text, a 64-bit integer, a double, or null.
QVariant ToStored(const TtbFieldDef &f, const QVariant &v) {
  // Null or invalid input stays null for every type, so Clear and null values store SQL NULL.
  if (!v.isValid() || v.isNull())
    return {};
  switch (f.Type) {
    case TtbFieldType::String:
      // Text longer than the field size is cut, not refused: a 5-character field keeps "ABCDE" of
      // "ABCDEFG".
      return v.toString().left(f.Size);
    case TtbFieldType::AutoInc:
    case TtbFieldType::Integer:
    case TtbFieldType::Smallint: {
      // Text is trimmed and parsed whole: " 42 " gives 42, blank text gives null, and "4x" throws.
      if (v.typeId() == QMetaType::QString) {
        const QString t = v.toString().trimmed();
        if (t.isEmpty())
          return {};
        bool ok = false;
        const qint64 n = t.toLongLong(&ok);
        if (!ok)
          throw EDatabaseError(QString("'%1' is not a valid integer value for field '%2'").arg(t, f.Name));
        CheckRange(f, n);
        return n;
      }
      if (v.typeId() == QMetaType::Double) {
        const double d = v.toDouble();
        // The 9e18 bound is checked before llround, whose result is undefined outside the qint64
        // range. Within it, 3.6 rounds to 4 and 2.5 to 3.
        if (!std::isfinite(d) || std::abs(d) > 9e18)
          throw EDatabaseError(QString("Value %1 is out of range for field '%2'").arg(d).arg(f.Name));
        const qint64 n = std::llround(d);
        CheckRange(f, n);
        return n;
      }
      // Any other variant, such as int, bool or qint64, converts directly.
      const qint64 n = v.toLongLong();
      CheckRange(f, n);
      return n;
    }
    case TtbFieldType::Date: {
      // A QDate becomes its day count from the epoch, so 1900-01-01 gives 2.
      if (v.typeId() == QMetaType::QDate)
        return ToDay(f, kDayZero.daysTo(v.toDate()));
      if (v.typeId() == QMetaType::QString) {
        const QString t = v.toString().trimmed();
        qint64 day = 0;
        if (t.isEmpty())
          return {};
        if (!TextToDay(f, t, day))
          throw EDatabaseError(QString("'%1' is not a valid date for field '%2'").arg(t, f.Name));
        return day;
      }
      // Numbers, a TDateTime included, keep only their whole days.
      return ToDay(f, v.toDouble());
    }
    case TtbFieldType::Time: {
      if (v.typeId() == QMetaType::QString) {
        const QString t = v.toString().trimmed();
        double fraction = 0;
        if (t.isEmpty())
          return {};
        if (!TextToTime(t, fraction))
          throw EDatabaseError(QString("'%1' is not a valid time for field '%2'").arg(t, f.Name));
        return fraction;
      }
      const double d = v.toDouble();
      // A non-text value keeps only its positive fraction: 1.75 stores 0.75, so a full TDateTime
      // written to a Time field loses its date.
      return std::abs(d - std::trunc(d));
    }
    case TtbFieldType::Float: {
      if (v.typeId() == QMetaType::QString) {
        const QString t = v.toString().trimmed();
        if (t.isEmpty())
          return {};
        bool ok = false;
        const double d = t.toDouble(&ok);
        if (!ok)
          throw EDatabaseError(QString("'%1' is not a valid number for field '%2'").arg(t, f.Name));
        return d;
      }
      return v.toDouble();
    }
  }
  return {};
}

// The bind follows the stored variant's type: null, text, double, or else a 64-bit integer.
void BindValue(sqlite3_stmt *stmt, int pos, const QVariant &v) {
  if (!v.isValid() || v.isNull()) {
    sqlite3_bind_null(stmt, pos);
  } else if (v.typeId() == QMetaType::QString) {
    const QByteArray utf8 = v.toString().toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes; this is needed because utf8 is destroyed when
    // this branch ends.
    sqlite3_bind_text(stmt, pos, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
  } else if (v.typeId() == QMetaType::Double) {
    sqlite3_bind_double(stmt, pos, v.toDouble());
  } else {
    sqlite3_bind_int64(stmt, pos, v.toLongLong());
  }
}

// The low byte strips extended codes, so the variants of SQLITE_BUSY and SQLITE_LOCKED count as
// busy too.
bool IsBusy(int rc) { return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Field handles

const TtbFieldDef &TtbField::Def() const { return FTable->FDef->Fields[FIndex]; }

// A field handle holds only its table and field position and reads through Current, so during Edit
// or Insert it sees the unposted buffer.
bool TtbField::IsNull() const { return FTable->Current(FIndex).isNull(); }

QVariant TtbField::Value() const { return FTable->Current(FIndex); }

// Null reads as empty text. Dates show as ISO dates, times as hh:mm:ss, floats with up to 15
// significant digits, and other types by plain conversion.
QString TtbField::AsString() const {
  const QVariant &v = FTable->Current(FIndex);
  if (v.isNull())
    return {};
  switch (Def().Type) {
    case TtbFieldType::Date:
      return DayToText(v.toLongLong());
    case TtbFieldType::Time:
      return TimeToText(v.toDouble());
    case TtbFieldType::Float:
      return QString::number(v.toDouble(), 'g', 15);
    default:
      return v.toString();
  }
}

// Null reads as 0. A string field must hold a whole number after trimming, or this throws; doubles
// round to the nearest integer (2.5 gives 3).
qint64 TtbField::AsInteger() const {
  const QVariant &v = FTable->Current(FIndex);
  if (v.isNull())
    return 0;
  if (Def().Type == TtbFieldType::String) {
    bool ok = false;
    const qint64 n = v.toString().trimmed().toLongLong(&ok);
    if (!ok)
      throw EDatabaseError(QString("'%1' is not a valid integer value").arg(v.toString()));
    return n;
  }
  if (v.typeId() == QMetaType::Double)
    return qRound64(v.toDouble());
  return v.toLongLong();
}

// Null reads as 0, and a string field throws on text that is not a number. A Date reads as its day
// count and a Time as its day fraction.
double TtbField::AsFloat() const {
  const QVariant &v = FTable->Current(FIndex);
  if (v.isNull())
    return 0;
  if (Def().Type == TtbFieldType::String) {
    bool ok = false;
    const double d = v.toString().trimmed().toDouble(&ok);
    if (!ok)
      throw EDatabaseError(QString("'%1' is not a valid floating point value").arg(v.toString()));
    return d;
  }
  return v.toDouble();
}

// String fields are parsed as a number by the Float rules, so "45000.5" gives 45000.5 and blank
// text gives 0. Other types read as their stored number.
TDateTime TtbField::AsDateTime() const {
  if (Def().Type == TtbFieldType::String) {
    const QVariant stored = ToStored({Def().Name, TtbFieldType::Float, 0}, FTable->Current(FIndex));
    return stored.toDouble();
  }
  return AsFloat();
}

// The text goes through ToStored, so it is parsed for the field's type and may throw
// EDatabaseError.
void TtbField::SetAsString(const QString &value) { FTable->Store(FIndex, ToStored(Def(), value)); }

// For string fields the decimal text is cut to the field size: a 3-character field stores "123"
// for 12345.
void TtbField::SetAsInteger(qint64 value) {
  if (Def().Type == TtbFieldType::String)
    FTable->Store(FIndex, QString::number(value).left(Def().Size));
  else
    FTable->Store(FIndex, ToStored(Def(), QVariant::fromValue(value)));
}

void TtbField::SetAsFloat(double value) {
  if (Def().Type == TtbFieldType::String)
    FTable->Store(FIndex, QString::number(value, 'g', 15).left(Def().Size));
  else
    FTable->Store(FIndex, ToStored(Def(), value));
}

// Integer-typed fields take the truncated value (45000.75 stores 45000). Date and Time split it by
// their own rules in ToStored, and string fields store the number as text.
void TtbField::SetAsDateTime(TDateTime value) {
  switch (Def().Type) {
    case TtbFieldType::String:
      FTable->Store(FIndex, QString::number(value, 'g', 15).left(Def().Size));
      break;
    case TtbFieldType::Float:
    case TtbFieldType::Time:
    case TtbFieldType::Date:
      FTable->Store(FIndex, ToStored(Def(), value));
      break;
    default:
      FTable->Store(FIndex, ToStored(Def(), std::trunc(value)));
  }
}

// Booleans store 1 or 0 through SetAsInteger whatever the field type. String fields take the
// value's text cut to size, with no parsing.
void TtbField::SetValue(const QVariant &value) {
  if (value.typeId() == QMetaType::Bool)
    SetAsInteger(value.toBool() ? 1 : 0);
  else if (Def().Type == TtbFieldType::String)
    FTable->Store(FIndex, value.isNull() ? QVariant() : QVariant(value.toString().left(Def().Size)));
  else
    FTable->Store(FIndex, ToStored(Def(), value));
}

// Store throws unless the table is in Edit or Insert.
void TtbField::Clear() { FTable->Store(FIndex, QVariant()); }

// ---------------------------------------------------------------------------------------------
// The table cursor

struct TtbTable::Stmt {
  // Owns one prepared statement; the destructor finalizes it, and finalizing a null pointer is a
  // no-op.
  sqlite3_stmt *P = nullptr;
  ~Stmt() { sqlite3_finalize(P); }
};

// Holds the prepared read statements of one index, keyed by the number that Prepared builds.
struct TtbTable::IndexCache {
  std::unordered_map<int, std::unique_ptr<Stmt>> Stmts;
};

namespace {
// These kinds are the leading part of the cache key built in Prepared.
enum StmtKind { kFirst = 0, kNext = 1, kFindKey = 2, kFindNearest = 3, kNextNullSafe = 4 };
}

TtbTable::TtbTable() = default;

// Closing first rolls back any open transaction and finalizes the statements, before the table
// leaves its database's list.
TtbTable::~TtbTable() {
  Close();
  if (FDatabase)
    std::erase(FDatabase->FTables, this);
}

// A table can move between databases only while closed, because its open file was named from the
// old directory.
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

// Detaches the table from any database object, so FileName then uses this name itself as the
// directory.
void TtbTable::SetDatabaseName(const QString &directory) {
  SetDatabase(nullptr);
  FDatabaseName = directory;
}

// The name is either a catalog table name or, when it holds a '/', a file path; Open and FileName
// treat the two differently.
void TtbTable::SetTableName(const QString &name) {
  if (Active())
    throw EDatabaseError(QString("Cannot change the table name of the open table %1").arg(FTableName));
  FTableName = name;
}

// A name holding '/' is a path and is used as given. Otherwise the catalog file name, or the bare
// name for an unknown table, is joined to the directory: "/data" and "/data/" both give
// "/data/SchCurr.Dat", and an empty directory leaves a path relative to the working directory.
QString TtbTable::FileName() const {
  if (FTableName.contains('/'))
    return FTableName.trimmed();
  const TtbTableDef *def = FindTableDef(FTableName);
  const QString dir = FDatabase ? FDatabase->AliasName() : FDatabaseName;
  const QString file = def ? def->FileName : FTableName.trimmed();
  return dir.isEmpty() || dir.endsWith('/') ? dir + file : dir + '/' + file;
}

// The connection's message is more specific when a handle exists; without one, only the code's
// generic text is available. Lock conflicts throw ETitanEngineError with tbErrRecordLocked, which
// lets callers tell them apart from other failures.
void TtbTable::Raise(int rc, const QString &what) const {
  const QString detail = FDb ? QString::fromUtf8(sqlite3_errmsg(FDb)) : QString::fromUtf8(sqlite3_errstr(rc));
  const QString text = QString("%1 failed on %2: %3").arg(what, FOpenFile, detail);
  if (IsBusy(rc))
    throw ETitanEngineError(text, tbErrRecordLocked);
  throw EDatabaseError(text);
}

// Opening a table that is already open does nothing.
void TtbTable::Open() {
  if (Active())
    return;
  // A path opens that file directly. Its layout comes from the catalog entry for that file name
  // or, failing that, from the first table found in the file.
  const bool isFile = FTableName.contains('/');
  FDef = isFile ? FindTableDefByFile(FTableName) : FindTableDef(FTableName);
  if (!isFile && !FDef)
    throw EDatabaseError(QString("Unknown table \"%1\"").arg(FTableName));
  // Only catalog names use the database object: connecting checks its directory before the file
  // name is built from it.
  if (FDatabase && !isFile)
    FDatabase->SetConnected(true);
  // Kept for error messages, which name the file actually opened.
  FOpenFile = FileName();
  if (!QFileInfo(FOpenFile).isFile())
    throw EDatabaseError(QString("Table file not found: %1").arg(FOpenFile));
  const int flags = ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  int rc = sqlite3_open_v2(FOpenFile.toUtf8().constData(), &FDb, flags, nullptr);
  try {
    if (rc != SQLITE_OK)
      Raise(rc, "Opening the table");
    // With extended codes off, errors come back as plain result codes. The busy timeout retries a
    // locked file for BusyTimeoutMs before failing with SQLITE_BUSY.
    sqlite3_extended_result_codes(FDb, 0);
    sqlite3_busy_timeout(FDb, BusyTimeoutMs);
    // Which table the file holds: the catalog's, or for a file of unknown name the first table.
    sqlite3_stmt *raw = nullptr;
    // Rowid order in sqlite_master lists the table created first at the front, and a file of
    // unknown name is taken to hold that table.
    rc = sqlite3_prepare_v2(FDb, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY rowid", -1, &raw, nullptr);
    if (rc != SQLITE_OK)
      Raise(rc, "Opening the table");
    // Wrapping the raw handle finalizes it on every exit path, including the throws below.
    Stmt tables{raw};
    QStringList names;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW)
      names << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(raw, 0)));
    if (rc != SQLITE_DONE)
      Raise(rc, "Opening the table");
    if (!FDef && !names.isEmpty())
      FDef = FindTableDef(names.first());
    // The file is refused when its table is missing, even if the file name matched the catalog.
    if (!FDef || !names.contains(FDef->TableName, Qt::CaseInsensitive))
      throw EDatabaseError(QString("The file %1 does not hold the table %2")
                               .arg(FOpenFile, FDef ? FDef->TableName : QStringLiteral("of a known kind")));
    // Every catalog field must be there.
    rc = sqlite3_prepare_v2(FDb, "SELECT name FROM pragma_table_info(?1)", -1, &raw, nullptr);
    if (rc != SQLITE_OK)
      Raise(rc, "Opening the table");
    Stmt columns{raw};
    const QByteArray tableUtf8 = FDef->TableName.toUtf8();
    sqlite3_bind_text(raw, 1, tableUtf8.constData(), -1, SQLITE_TRANSIENT);
    QStringList have;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW)
      have << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(raw, 0)));
    if (rc != SQLITE_DONE)
      Raise(rc, "Opening the table");
    // Extra columns in the file are allowed; only a missing catalog field is refused, and names
    // compare without regard to case.
    for (const TtbFieldDef &f : FDef->Fields)
      if (!have.contains(f.Name, Qt::CaseInsensitive))
        throw EDatabaseError(QString("The table %1 in %2 has no field %3").arg(FDef->TableName, FOpenFile, f.Name));
    // NORMAL sync applies only to this connection, and read-only connections write nothing.
    if (!ReadOnly)
      Exec("PRAGMA synchronous=NORMAL");
    // An empty index name selects the catalog's first index; an unknown name throws here, and the
    // catch closes the file again.
    FIndex = FIndexName.isEmpty() ? &FDef->Indexes.first() : FDef->FindIndex(FIndexName);
    if (!FIndex)
      throw EDatabaseError(QString("Index \"%1\" not found in table %2").arg(FIndexName, FDef->TableName));
    // The current-record row has one slot per catalog field, in catalog order, matching the column
    // order of every SELECT built below.
    FRec = Row(FDef->Fields.size());
    FState = dsBrowse;
    // Opening leaves the cursor on the first record in index order, or at Eof when the table is
    // empty.
    First();
  } catch (...) {
    // Any failure after sqlite3_open_v2 closes the connection again, so a failed Open leaves the
    // table inactive.
    Close();
    throw;
  }
}

// BEGIN IMMEDIATE takes the write lock at once, so a lock conflict shows up here rather than at
// the first write. While the transaction runs, Post and Delete write without committing.
void TtbTable::StartTransaction() {
  CheckBrowse("StartTransaction");
  if (FInTransaction)
    throw EDatabaseError(QString("A transaction is already running on %1").arg(FOpenFile));
  Exec("BEGIN IMMEDIATE");
  FInTransaction = true;
}

// Without a transaction this does nothing; it is refused while a record is being edited or
// inserted.
void TtbTable::Commit() {
  CheckBrowse("Commit");
  if (!FInTransaction)
    return;
  Exec("COMMIT");
  FInTransaction = false;
}

// Edits in progress are dropped first. After the rollback the current record is read again by
// rowid, since the rollback may have removed it (an insert) or changed it; when it is gone, the
// cursor goes to First.
void TtbTable::Rollback() {
  if (!FInTransaction)
    return;
  Cancel();
  sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
  FInTransaction = false;
  if (FOnRecord && !ReadByRowId(FRowId))
    First();
}

// Clearing the caches finalizes every prepared statement before the connection closes. Any
// uncommitted transaction is rolled back, and the range, the buffer and the edit state are
// dropped; Open must run again before any read.
void TtbTable::Close() {
  if (FInTransaction && FDb)
    sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
  FInTransaction = false;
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

void TtbTable::CheckActive() const {
  if (!FDb)
    throw EDatabaseError(QString("Cannot perform this operation on a closed table (%1)").arg(FTableName));
}

// Cursor moves and transaction calls require browse mode, so an Edit or Insert must be posted or
// cancelled first.
void TtbTable::CheckBrowse(const char *operation) {
  CheckActive();
  if (FState != dsBrowse)
    throw EDatabaseError(QString("%1 is not possible while %2 is being edited").arg(operation, FDef->TableName));
}

const TtbIndexDef &TtbTable::CurrentIndex() const { return *FIndex; }

// While the table is closed, the name is only stored and is checked at Open. While it is open, a
// new index drops the range, because range values belong to the old index's key fields; choosing
// the same index keeps the range. The cursor does not move.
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
  FRanged = false;
  FRangeStart.clear();
  FRangeEnd.clear();
}

// Statements are cached per index number, so switching back to an index reuses what was prepared
// for it.
TtbTable::IndexCache &TtbTable::Cache() {
  auto &slot = FCaches[FIndex->Number];
  if (!slot)
    slot = std::make_unique<IndexCache>();
  return *slot;
}

namespace {
// "k1" or ("k1","k2",...) for the first n key fields; the same for numbered parameters.
QString Tuple(const QStringList &keys, int n) {
  // n must be at least 1. For keys EmpId and DayOfSch with n = 2, this gives ("EmpId","DayOfSch").
  QStringList q;
  for (int i = 0; i < n; ++i)
    q << Quoted(keys[i]);
  return n == 1 ? q.first() : '(' + q.join(',') + ')';
}
// Example: Params(3, 2) gives (?3,?4), and Params(1, 1) gives ?1.
QString Params(int first, int n) {
  QStringList q;
  for (int i = 0; i < n; ++i)
    q << QString("?%1").arg(first + i);
  return n == 1 ? q.first() : '(' + q.join(',') + ')';
}
}  // namespace

// Every read statement returns at most one row: the first, in index order (key fields, then
// rowid), that passes its conditions. The cursor moves by reading the next such row after the
// current key. A statement depends on the kind, the number of search values and the range lengths,
// which together form the cache key.
sqlite3_stmt *TtbTable::Prepared(int kind, int keyCount) {
  const int startLen = FRanged ? static_cast<int>(FRangeStart.size()) : 0;
  const int endLen = FRanged ? static_cast<int>(FRangeEnd.size()) : 0;
  // Five bits per count keep the keys distinct while each count stays below 32. kFindKey with 2
  // values, a 1-value range start and no range end gives ((2*32+2)*32+1)*32 = 67616.
  const int cacheKey = (((kind * 32 + keyCount) * 32 + startLen) * 32) + endLen;
  auto &slot = Cache().Stmts[cacheKey];
  if (slot) {
    // A cached statement is reset and unbound before reuse, so no value from the previous call
    // remains.
    sqlite3_reset(slot->P);
    sqlite3_clear_bindings(slot->P);
    return slot->P;
  }
  // Parameters are numbered in this order: the kind's own values first, then the range start, then
  // the range end. Every reader binds them in that same order.
  const QStringList &keys = FIndex->Fields;
  const int n = static_cast<int>(keys.size());
  QStringList cols{"rowid"};
  for (const TtbFieldDef &f : FDef->Fields)
    cols << Quoted(f.Name);
  QStringList where;
  int param = 1;
  switch (kind) {
    // For keys EmpId and DayOfSch this gives ("EmpId","DayOfSch",rowid) > (?1,?2,?3). Rowid breaks
    // ties between equal keys, so each duplicate is visited once.
    case kNext: {
      where << QString("(%1,rowid) > (%2)").arg(Tuple(keys, n).remove('(').remove(')'),
                                                 Params(param, n + 1).remove('(').remove(')'));
      param += n + 1;
      break;
    }
    case kNextNullSafe: {
      // NULL sorts first: a key field is "after" a NULL value when it is not NULL.
      QStringList alternatives;
      // For keys k1 and k2 there are three alternatives: k1 after ?1; k1 IS ?1 and k2 after ?2; or
      // both equal and rowid > ?3. IS lets NULL match NULL.
      for (int i = 0; i <= n; ++i) {
        QStringList terms;
        for (int j = 0; j < i; ++j)
          terms << QString("%1 IS ?%2").arg(Quoted(keys[j])).arg(param + j);
        if (i < n)
          terms << QString("((?%2 IS NULL AND %1 IS NOT NULL) OR %1 > ?%2)").arg(Quoted(keys[i])).arg(param + i);
        else
          terms << QString("rowid > ?%1").arg(param + n);
        alternatives << '(' + terms.join(" AND ") + ')';
      }
      where << '(' + alternatives.join(" OR ") + ')';
      param += n + 1;
      break;
    }
    // An exact match on the first keyCount key fields; with a range set, the row must also lie
    // within it.
    case kFindKey:
      for (int i = 0; i < keyCount; ++i)
        where << QString("%1 = ?%2").arg(Quoted(keys[i])).arg(param + i);
      param += keyCount;
      break;
    // Finds the first row whose leading keyCount fields are at or after the values, by a row-value
    // comparison such as ("EmpId","DayOfSch") >= (?1,?2).
    case kFindNearest:
      where << QString("%1 >= %2").arg(Tuple(keys, keyCount), Params(param, keyCount));
      param += keyCount;
      break;
    default:
      break;
  }
  // Range bounds compare only the leading fields they name, so an end of [5] on EmpId+DayOfSch
  // keeps every row with EmpId 5, whatever its DayOfSch.
  if (startLen > 0) {
    where << QString("%1 >= %2").arg(Tuple(keys, startLen), Params(param, startLen));
    param += startLen;
  }
  if (endLen > 0)
    where << QString("%1 <= %2").arg(Tuple(keys, endLen), Params(param, endLen));
  QStringList order;
  for (const QString &k : keys)
    order << Quoted(k);
  // Rowid as the last sort term makes the order total, and seeking after (key, rowid) depends on
  // that.
  order << "rowid";
  const QString sql = QString("SELECT %1 FROM %2 %3 ORDER BY %4 LIMIT 1")
                          .arg(cols.join(','), Quoted(FDef->TableName),
                               where.isEmpty() ? QString() : "WHERE " + where.join(" AND "), order.join(','));
  auto stmt = std::make_unique<Stmt>();
  // SQLITE_PREPARE_PERSISTENT tells SQLite the statement will be reused many times.
  const int rc = sqlite3_prepare_v3(FDb, sql.toUtf8().constData(), -1, SQLITE_PREPARE_PERSISTENT, &stmt->P, nullptr);
  if (rc != SQLITE_OK)
    Raise(rc, "Reading the table");
  // The slot is filled only after a successful prepare. On failure Raise throws, the slot stays
  // empty, and the next call prepares the statement again.
  slot = std::move(stmt);
  return slot->P;
}

// Search values are converted to their field's stored representation, so SQLite compares values of
// the same type. Strings are not cut to the field size.
QVariant TtbTable::KeyValue(int fieldIndex, const QVariant &value) const {
  const TtbFieldDef &f = FDef->Fields[fieldIndex];
  if (f.Type == TtbFieldType::String)
    return value.isNull() ? QVariant() : QVariant(value.toString());
  return ToStored(f, value);
}

// Advances pos past the values it binds, so consecutive calls fill consecutive parameters.
void TtbTable::BindKey(sqlite3_stmt *stmt, int &pos, const QVariantList &values, int count) const {
  for (int i = 0; i < count; ++i)
    BindValue(stmt, pos++, values[i]);
}

void TtbTable::BindRange(sqlite3_stmt *stmt, int &pos) const {
  if (!FRanged)
    return;
  BindKey(stmt, pos, FRangeStart, static_cast<int>(FRangeStart.size()));
  BindKey(stmt, pos, FRangeEnd, static_cast<int>(FRangeEnd.size()));
}

// Builds the given row's key in index order; the cursor uses it to seek past a record.
QVariantList TtbTable::KeyOf(const Row &row) const {
  QVariantList key;
  for (const QString &k : FIndex->Fields)
    key << row[FDef->FieldIndex(k)];
  return key;
}

// Column 0 is the rowid and field i is column i+1. A miss returns false and leaves the current
// record and FOnRecord unchanged. Each step is followed by a reset, so the statement keeps no read
// transaction open between calls.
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
  const int n = static_cast<int>(FDef->Fields.size());
  for (int i = 0; i < n; ++i) {
    const int col = i + 1;
    // SQL NULL reads as a null variant for every type.
    if (sqlite3_column_type(stmt, col) == SQLITE_NULL) {
      FRec[i] = QVariant();
      continue;
    }
    switch (FDef->Fields[i].Type) {
      case TtbFieldType::String: {
        const char *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, col));
        FRec[i] = QString::fromUtf8(text, sqlite3_column_bytes(stmt, col));
        break;
      }
      case TtbFieldType::Time:
      case TtbFieldType::Float:
        FRec[i] = sqlite3_column_double(stmt, col);
        break;
      // Integer, Smallint, AutoInc and Date read as 64-bit integers; a Date is its day number.
      default:
        FRec[i] = static_cast<qint64>(sqlite3_column_int64(stmt, col));
    }
  }
  sqlite3_reset(stmt);
  FOnRecord = true;
  FEof = false;
  return true;
}

// A NULL in the key makes a row-value comparison yield NULL, which would end the walk at that
// record; the null-safe form treats NULL as lowest instead.
bool TtbTable::SeekAfter(const QVariantList &key, qint64 rowId) {
  const bool hasNull = std::any_of(key.begin(), key.end(), [](const QVariant &v) { return v.isNull(); });
  sqlite3_stmt *stmt = Prepared(hasNull ? kNextNullSafe : kNext, 0);
  int pos = 1;
  BindKey(stmt, pos, key, static_cast<int>(key.size()));
  sqlite3_bind_int64(stmt, pos++, rowId);
  BindRange(stmt, pos);
  return StepInto(stmt);
}

// Reads by rowid without regard to index or range; the statement is built once per open.
bool TtbTable::ReadByRowId(qint64 rowId) {
  if (!FByRowId) {
    QStringList cols{"rowid"};
    for (const TtbFieldDef &f : FDef->Fields)
      cols << Quoted(f.Name);
    const QString sql = QString("SELECT %1 FROM %2 WHERE rowid = ?1").arg(cols.join(','), Quoted(FDef->TableName));
    FByRowId = std::make_unique<Stmt>();
    const int rc = sqlite3_prepare_v3(FDb, sql.toUtf8().constData(), -1, SQLITE_PREPARE_PERSISTENT, &FByRowId->P, nullptr);
    if (rc != SQLITE_OK) {
      FByRowId.reset();
      Raise(rc, "Reading the table");
    }
  }
  sqlite3_reset(FByRowId->P);
  sqlite3_bind_int64(FByRowId->P, 1, rowId);
  return StepInto(FByRowId->P);
}

// A range limits First just as it limits every other read.
void TtbTable::First() {
  CheckBrowse("First");
  sqlite3_stmt *stmt = Prepared(kFirst, 0);
  int pos = 1;
  BindRange(stmt, pos);
  if (!StepInto(stmt)) {
    FEof = true;
    FOnRecord = false;
  }
}

// From no record, or from Eof, this only sets Eof. Otherwise it reads the row after the current
// key and rowid, so a record that was changed or deleted meanwhile does not lose the position.
void TtbTable::Next() {
  CheckBrowse("Next");
  if (!FOnRecord || FEof) {
    FEof = true;
    return;
  }
  if (!SeekAfter(KeyOf(FRec), FRowId))
    FEof = true;
}

// Takes 1 to the index's key count of values for the leading key fields and lands on the first
// match in index order. A miss returns false and keeps the current record. Example: on ByEmpDay,
// {12} finds employee 12's first entry.
bool TtbTable::FindKey(const QVariantList &values) {
  CheckBrowse("FindKey");
  const int n = static_cast<int>(values.size());
  if (n < 1 || n > FIndex->Fields.size())
    throw EDatabaseError(QString("FindKey on %1 needs 1 to %2 values").arg(FIndex->FullName).arg(FIndex->Fields.size()));
  QVariantList key;
  for (int i = 0; i < n; ++i)
    key << KeyValue(FDef->FieldIndex(FIndex->Fields[i]), values[i]);
  sqlite3_stmt *stmt = Prepared(kFindKey, n);
  int pos = 1;
  BindKey(stmt, pos, key, n);
  BindRange(stmt, pos);
  return StepInto(stmt);
}

// Lands on the first row at or after the values. When there is none, it sets Eof but keeps the
// last current record's values.
bool TtbTable::FindNearest(const QVariantList &values) {
  CheckBrowse("FindNearest");
  const int n = static_cast<int>(values.size());
  if (n < 1 || n > FIndex->Fields.size())
    throw EDatabaseError(QString("FindNearest on %1 needs 1 to %2 values").arg(FIndex->FullName).arg(FIndex->Fields.size()));
  QVariantList key;
  for (int i = 0; i < n; ++i)
    key << KeyValue(FDef->FieldIndex(FIndex->Fields[i]), values[i]);
  sqlite3_stmt *stmt = Prepared(kFindNearest, n);
  int pos = 1;
  BindKey(stmt, pos, key, n);
  BindRange(stmt, pos);
  if (StepInto(stmt))
    return true;
  FEof = true;
  return false;
}

// Either bound may be shorter than the key or empty; an empty bound leaves that side open, and two
// empty bounds mean no range. The cursor moves to the first record in the range.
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

// The cursor does not move; the next read sees the whole table.
void TtbTable::CancelRange() {
  CheckActive();
  FRanged = false;
  FRangeStart.clear();
  FRangeEnd.clear();
}

// Checks for a row within the current range without moving the cursor or changing the current
// record.
bool TtbTable::IsEmpty() {
  CheckActive();
  sqlite3_stmt *stmt = Prepared(kFirst, 0);
  int pos = 1;
  BindRange(stmt, pos);
  const int rc = sqlite3_step(stmt);
  sqlite3_reset(stmt);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE)
    Raise(rc, "Reading the table");
  return rc == SQLITE_DONE;
}

// Reads the current record again by rowid, so changes made by other connections show. When the
// record was deleted, the cursor moves to the next record after its old key, or to Eof with no
// record.
void TtbTable::Refresh() {
  CheckBrowse("Refresh");
  if (!FOnRecord) {
    First();
    return;
  }
  const bool wasEof = FEof;
  const QVariantList key = KeyOf(FRec);
  const qint64 rowId = FRowId;
  if (ReadByRowId(rowId)) {
    FEof = wasEof;
    return;
  }
  if (!SeekAfter(key, rowId)) {
    FEof = true;
    FOnRecord = false;
  }
}

// Calling Edit while already editing or inserting does nothing. The buffer starts as a copy of the
// current record, so fields left alone are written back unchanged.
void TtbTable::Edit() {
  CheckActive();
  if (FState != dsBrowse)
    return;
  if (ReadOnly)
    throw EDatabaseError(QString("Cannot modify the read-only table %1").arg(FDef->TableName));
  if (!FOnRecord)
    throw EDatabaseError(QString("Cannot edit: table %1 has no current record").arg(FDef->TableName));
  FBuf = FRec;
  FState = dsEdit;
}

// Insert needs no current record and starts with every field null; a buffer from an Edit in
// progress is replaced.
void TtbTable::Insert() {
  CheckActive();
  if (ReadOnly)
    throw EDatabaseError(QString("Cannot modify the read-only table %1").arg(FDef->TableName));
  FBuf = Row(FDef->Fields.size());
  FState = dsInsert;
}

// The current record stays as it was, since nothing is written before Post.
void TtbTable::Cancel() {
  if (FState == dsEdit || FState == dsInsert)
    FState = dsBrowse;
  FBuf.clear();
}

// The SQL text serves as the operation name in the error message.
void TtbTable::Exec(const char *sql) {
  const int rc = sqlite3_exec(FDb, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK)
    Raise(rc, QString::fromLatin1(sql));
}

// The insert and update statements are built once per open with every catalog field as a
// parameter, so each write stores the whole buffer.
void TtbTable::WriteBuffer(bool inserting) {
  const int n = static_cast<int>(FDef->Fields.size());
  const int autoInc = FDef->AutoIncField();
  std::unique_ptr<Stmt> &slot = inserting ? FInsert : FUpdate;
  if (!slot) {
    QStringList names, params, sets;
    for (int i = 0; i < n; ++i) {
      names << Quoted(FDef->Fields[i].Name);
      params << QString("?%1").arg(i + 1);
      sets << QString("%1 = ?%2").arg(Quoted(FDef->Fields[i].Name)).arg(i + 1);
    }
    const QString table = Quoted(FDef->TableName);
    const QString sql = inserting ? QString("INSERT INTO %1 (%2) VALUES (%3)").arg(table, names.join(','), params.join(','))
                                  : QString("UPDATE %1 SET %2 WHERE rowid = ?%3").arg(table, sets.join(',')).arg(n + 1);
    auto stmt = std::make_unique<Stmt>();
    const int rc = sqlite3_prepare_v3(FDb, sql.toUtf8().constData(), -1, SQLITE_PREPARE_PERSISTENT, &stmt->P, nullptr);
    if (rc != SQLITE_OK)
      Raise(rc, inserting ? "Inserting a record" : "Updating a record");
    slot = std::move(stmt);
  }
  sqlite3_stmt *stmt = slot->P;
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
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
    Raise(rc, inserting ? "Inserting a record" : "Updating a record");
  if (inserting) {
    // In a file built by TbCreateTableFile, the AutoInc field is the rowid (INTEGER PRIMARY KEY),
    // so the new rowid is also the new record's number.
    FRowId = sqlite3_last_insert_rowid(FDb);
  } else {
    // No row with that rowid means another connection deleted the record after it was read.
    if (sqlite3_changes(FDb) == 0)
      throw EDatabaseError(QString("Updating a record failed on %1: the record was deleted by another user").arg(FOpenFile));
    // A non-zero AutoInc set during an edit renumbers the row, and the rowid follows it so that
    // Post reads back the right record.
    if (autoInc >= 0 && !FBuf[autoInc].isNull() && FBuf[autoInc].toLongLong() != 0)
      FRowId = FBuf[autoInc].toLongLong();
  }
}

// BeforePost runs first and may change the buffer or throw to stop the write. Outside a
// transaction, the write gets its own BEGIN IMMEDIATE and COMMIT and is rolled back on failure,
// which leaves the table in Edit or Insert with the buffer intact. After the write the record is
// read back, so the current record shows the stored values, such as cut strings and the assigned
// number.
void TtbTable::Post() {
  CheckActive();
  if (FState != dsEdit && FState != dsInsert)
    throw EDatabaseError(QString("Table %1 is not in edit or insert mode").arg(FDef->TableName));
  if (BeforePost)
    BeforePost(*this);
  const bool inserting = FState == dsInsert;
  if (FInTransaction) {
    WriteBuffer(inserting);
  } else {
    Exec("BEGIN IMMEDIATE");
    try {
      WriteBuffer(inserting);
      Exec("COMMIT");
    } catch (...) {
      sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }
  FState = dsBrowse;
  FBuf.clear();
  if (!ReadByRowId(FRowId))
    FOnRecord = false;
}

// The key and rowid are saved before the delete, so the cursor can move to the next record in
// index order. Deleting the last record leaves Eof with no current record.
void TtbTable::Delete() {
  CheckBrowse("Delete");
  if (ReadOnly)
    throw EDatabaseError(QString("Cannot modify the read-only table %1").arg(FDef->TableName));
  if (!FOnRecord)
    throw EDatabaseError(QString("Cannot delete: table %1 has no current record").arg(FDef->TableName));
  if (!FDelete) {
    FDelete = std::make_unique<Stmt>();
    const QString sql = QString("DELETE FROM %1 WHERE rowid = ?1").arg(Quoted(FDef->TableName));
    const int rc = sqlite3_prepare_v3(FDb, sql.toUtf8().constData(), -1, SQLITE_PREPARE_PERSISTENT, &FDelete->P, nullptr);
    if (rc != SQLITE_OK) {
      FDelete.reset();
      Raise(rc, "Deleting a record");
    }
  }
  const QVariantList key = KeyOf(FRec);
  const qint64 rowId = FRowId;
  if (!FInTransaction)
    Exec("BEGIN IMMEDIATE");
  try {
    sqlite3_reset(FDelete->P);
    sqlite3_bind_int64(FDelete->P, 1, rowId);
    const int rc = sqlite3_step(FDelete->P);
    sqlite3_reset(FDelete->P);
    if (rc != SQLITE_DONE)
      Raise(rc, "Deleting a record");
    if (!FInTransaction)
      Exec("COMMIT");
  } catch (...) {
    // Only a transaction begun here is rolled back; the caller's own transaction stays open.
    if (!FInTransaction)
      sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  if (!SeekAfter(key, rowId)) {
    FEof = true;
    FOnRecord = false;
  }
}

// During Edit or Insert reads come from the buffer, otherwise from the current record; an index
// past the row gives a shared null.
const QVariant &TtbTable::Current(int index) const {
  static const QVariant null;
  const Row &row = (FState == dsEdit || FState == dsInsert) ? FBuf : FRec;
  return index < row.size() ? row[index] : null;
}

// Writes go only to the buffer; the file changes at Post.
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

// When the field is not found, found is false and the handle points at field 0, so callers must
// check found. FieldByName throws instead.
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

// ---------------------------------------------------------------------------------------------
// Creating table files (tools only)

void TbCreateTableFile(const TtbTableDef &def, const QString &path) {
  // An existing file is refused, so no table is ever overwritten.
  if (QFileInfo::exists(path))
    throw EDatabaseError(QString("Cannot create %1: the file exists already").arg(path));
  QStringList columns;
  for (const TtbFieldDef &f : def.Fields) {
    QString type;
    switch (f.Type) {
      // An AutoInc field becomes the rowid itself, which WriteBuffer relies on. Dates are stored
      // as integer day numbers, and NoCase strings compare without regard to case in indexes and
      // searches.
      case TtbFieldType::AutoInc: type = "INTEGER PRIMARY KEY"; break;
      case TtbFieldType::Integer:
      case TtbFieldType::Smallint:
      case TtbFieldType::Date: type = "INTEGER"; break;
      case TtbFieldType::Time:
      case TtbFieldType::Float: type = "REAL"; break;
      case TtbFieldType::String: type = f.NoCase() ? "TEXT COLLATE NOCASE" : "TEXT"; break;
    }
    columns << Quoted(f.Name) + ' ' + type;
  }
  // WAL journal mode is stored in the file, so every later connection uses it. The table and its
  // indexes are created in one transaction.
  QStringList sql{"PRAGMA journal_mode=WAL", "BEGIN",
                  QString("CREATE TABLE %1 (%2)").arg(Quoted(def.TableName), columns.join(", "))};
  for (const TtbIndexDef &ix : def.Indexes) {
    QStringList keys;
    for (const QString &k : ix.Fields)
      keys << Quoted(k);
    // Each index is named from the table name and its number, so index 7 of table T becomes
    // "T_ix7".
    sql << QString("CREATE INDEX %1 ON %2 (%3)")
               .arg(Quoted(QString("%1_ix%2").arg(def.TableName).arg(ix.Number)), Quoted(def.TableName), keys.join(','));
  }
  sql << "COMMIT";
  sqlite3 *db = nullptr;
  int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  QString error;
  // The statements run in order and stop at the first failure.
  for (int i = 0; rc == SQLITE_OK && i < sql.size(); ++i)
    rc = sqlite3_exec(db, sql[i].toUtf8().constData(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK)
    error = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
  // Closing a null handle does nothing, so this call also covers an open that failed.
  sqlite3_close_v2(db);
  if (rc != SQLITE_OK) {
    // A failed creation removes the partial file, so a retry does not stop at the exists check.
    QFile::remove(path);
    throw EDatabaseError(QString("Cannot create %1: %2").arg(path, error));
  }
}
