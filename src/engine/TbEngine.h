// The table engine: a navigational, index-ordered engine over SQLite files or a PostgreSQL server
// (chosen per database: see TtbDatabase::SetConnection; the backends are behind TbBackend.h).
//
// One SQLite file, or one server table, holds one table. A session (`TbSession`, "Btrieve") knows the database objects;
// a database (`TtbDatabase`) is a name and a directory; a table object (`TtbTable`) is a cursor on
// one table through one index. A cursor is a position (index key values, rowid); every step is a
// prepared, bound SELECT that seeks on the index, also inside a run of equal keys and past NULL key
// values, so it costs O(log n) and stays correct while other processes write. Identifiers come only
// from the registered catalog (engine/TbTableDef.h); every value is bound.
//
// Records are shared with other processes, which the engine treats as record locking would: Edit
// re-reads the record, and the Post of an edit and a Delete write only when the stored record is
// still the one the cursor read. Each Post and Delete is one transaction, durable when it returns
// (synchronous=FULL on every file the engine writes).
//
// Errors: a record changed or deleted by another process since it was read, or a write blocked by
// another process (busy or locked after the busy time-out), raises ETitanEngineError with native
// error 84 and changes nothing; every other failure raises EDatabaseError with the database's
// message and the file (or server and table) it concerns.
#pragma once

#include "engine/TbTableDef.h"
#include "util/KivExceptions.h"
#include "util/Ztimrtns.h"

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVector>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace tbengine {
class Backend;
}
namespace tbpg {
class Pool;
}

// The engine's native error for a record or page locked by another process.
constexpr int tbErrRecordLocked = 84;

// The engine's own error: a kind of the silent abort, not of the general database error.
class ETitanEngineError : public EAbort {
public:
  ETitanEngineError(QString message, int nativeError) : EAbort(std::move(message)), FNativeError(nativeError) {}
  int NativeError() const { return FNativeError; }

private:
  int FNativeError;
};

// A write transaction whose COMMIT was sent but whose answer was lost with the connection, and
// whose outcome the server could not tell afterwards (the server was still unreachable, or still
// finishing it). It may or may not be stored. It is an error 84, so that a caller that holds back
// a locked item and retries it does the same here; such a retry must be safe to repeat.
class ETitanEngineOutcomeUnknown : public ETitanEngineError {
public:
  explicit ETitanEngineOutcomeUnknown(QString message) : ETitanEngineError(std::move(message), tbErrRecordLocked) {}
};

// A write refused because the program is not the one that processes: another copy holds the
// active lock of its local database (TtbActiveLock), or this copy lost it. Nothing was written. It
// is an error 84, so that a caller holds the item back as it would a locked one; the loop then
// finds the lock gone and stands by.
class ETitanEngineNotActive : public ETitanEngineError {
public:
  explicit ETitanEngineNotActive(QString message) : ETitanEngineError(std::move(message), tbErrRecordLocked) {}
};

// What every write of the engine asks first (a Post, a Delete, the start and the commit of a write
// transaction), on whichever thread writes: the guard raises (ETitanEngineNotActive) to refuse the
// write. Without a guard every write goes ahead. TbCheckWrite is the engine's own call.
void TbSetWriteGuard(std::function<void()> guard);
void TbCheckWrite();

// Where the engine reports what a server says besides the results (its notices and warnings, a
// connection made again): the program's log. Without a sink they are dropped. Each thread has its
// own sink, set on that thread, and called on it.
void TbSetMessageSink(std::function<void(const QString &)> sink);
// Reports a line through the sink (engine internal use).
void TbReportMessage(const QString &message);
// What each server session shows as its application_name (pg_stat_activity), unless the
// connection setting names one: the program and the handler's name, so that a server's
// administrator sees whose sessions are whose. Set before connecting.
void TbSetApplicationName(const QString &name);

class TtbDatabase;
class TtbTable;

// The engine session. Closing it disconnects every database (closing their tables).
class TbSession {
public:
  explicit TbSession(QString sessionName = QStringLiteral("Btrieve"));
  ~TbSession();
  TbSession(const TbSession &) = delete;
  TbSession &operator=(const TbSession &) = delete;

  const QString &SessionName() const { return FSessionName; }
  void Open();
  void Close();
  bool Active() const { return FActive; }
  // The database object of that name (without regard to case), or nullptr.
  TtbDatabase *FindDatabase(const QString &databaseName) const;

private:
  friend class TtbDatabase;
  QString FSessionName;
  bool FActive = false;
  std::vector<TtbDatabase *> FDatabases;  // not owned
};

// A database: a name and a directory. Connecting checks that the directory exists.
class TtbDatabase {
public:
  TtbDatabase(TbSession *session, QString databaseName);
  ~TtbDatabase();
  TtbDatabase(const TtbDatabase &) = delete;
  TtbDatabase &operator=(const TtbDatabase &) = delete;

  const QString &DatabaseName() const { return FDatabaseName; }
  // The directory. Raises EDatabaseError when changed while connected.
  const QString &AliasName() const { return FAliasName; }
  void SetAliasName(const QString &dir);
  // The PostgreSQL server that holds the database's tables instead of SQLite files in the
  // directory: a postgresql:// URI or a libpq connection string, its password (if any) from
  // libpq's password file or environment. Empty (the default): SQLite files in the directory.
  // The directory keeps the files that are not tables; a table named by a path below it is on the
  // server too, in the schema named by its folder (see TbServerSchemaFor). Raises EDatabaseError
  // when changed while connected.
  const QString &Connection() const { return FConnection; }
  void SetConnection(const QString &connection);
  bool KeepConnection = false;
  bool Connected() const { return FConnected; }
  // Connecting raises EDatabaseError naming the directory when it does not exist, and naming the
  // server when it is set and cannot be reached; disconnecting closes every table of the database.
  // While connected, the program's table objects on that server (this database's and those named
  // by a path in its folders) and the existence checks share one connection, held open: another is
  // made only while a write transaction holds it and another table object needs the server.
  void SetConnected(bool value);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }

private:
  friend class TtbTable;
  friend class TbSession;
  friend bool TbTableExists(const QString &path);
  TbSession *FSession;
  QString FDatabaseName;
  QString FAliasName;
  QString FConnection;
  bool FConnected = false;
  std::vector<TtbTable *> FTables;  // not owned
  // While connected to a server: the connections its table objects share, kept open between passes.
  std::shared_ptr<tbpg::Pool> FServer;
};

enum TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

// One field of a table object's current record (or of its edit buffer while editing).
// A light handle: valid while its table object lives.
class TtbField {
public:
  TtbField(TtbTable *table, int index) : FTable(table), FIndex(index) {}
  const TtbFieldDef &Def() const;
  const QString &FieldName() const { return Def().Name; }
  bool IsNull() const;
  // Reads. Null reads as empty text or 0. Dates as text are "yyyy-MM-dd", times "hh:mm:ss"
  // (".zzz" added when there are milliseconds). AsInteger rounds a stored double and raises
  // EDatabaseError for one no 64-bit integer holds (as for a String field's unreadable text).
  QString AsString() const;
  qint64 AsInteger() const;
  double AsFloat() const;
  TDateTime AsDateTime() const;
  QVariant Value() const;
  // Writes (the table must be in Edit or Insert). A text longer than a String field is cut; an
  // empty text written to a numeric field leaves it null; a number out of an Integer or Smallint
  // field's range, or an unreadable text, raises EDatabaseError naming the field.
  void SetAsString(const QString &value);
  void SetAsInteger(qint64 value);
  void SetAsFloat(double value);
  void SetAsDateTime(TDateTime value);
  void SetValue(const QVariant &value);  // by the variant's type; null clears
  void Clear();

private:
  TtbTable *FTable;
  int FIndex;
};

// A cursor on one table through one index.
class TtbTable {
public:
  TtbTable();
  ~TtbTable();
  TtbTable(const TtbTable &) = delete;
  TtbTable &operator=(const TtbTable &) = delete;

  // --- binding (only while closed) ---
  // The database object; its directory is where a catalog table's file is looked for.
  void SetDatabase(TtbDatabase *database);
  TtbDatabase *Database() const { return FDatabase; }
  // Without a database object the database name is taken as the directory itself.
  QString DatabaseName() const;
  void SetDatabaseName(const QString &directory);
  // A catalog table name ("LocalKIVMaster") or, when it holds a path delimiter, a table file path.
  const QString &TableName() const { return FTableName; }
  void SetTableName(const QString &name);
  bool ReadOnly = false;
  // How long a write waits for another process's lock before raising error 84.
  int BusyTimeoutMs = 1000;
  // Stamps a record before it is written (inserted or updated).
  std::function<void(TtbTable &)> BeforePost;

  // --- opening ---
  // The file the table object reads: the table file path, or directory + the catalog file name.
  QString FileName() const;
  // Opens the file and positions on the first record of the current index. Raises EDatabaseError
  // naming the file when it is missing, is not a database, or lacks the table or one of its fields,
  // and naming the field and what was expected when a column has another type or collation than
  // the catalog's. An index of the catalog that the file lacks is created.
  void Open();
  // Closes; never raises. Pending edits are lost.
  void Close();
  bool Active() const { return FBackend != nullptr; }
  void SetActive(bool value) { value ? Open() : Close(); }
  const TtbTableDef *Def() const { return FDef; }
  TDataSetState State() const { return FState; }

  // --- index ---
  // The index as last set (full name or number text); empty means the first index of the table.
  const QString &IndexName() const { return FIndexName; }
  // Chooses an index by full name or number. Raises EDatabaseError for an unknown index (checked
  // at once when open, else at Open). The current record stays current.
  void SetIndexName(const QString &name);

  // --- navigation, in index order within the range ---
  // Exact match on the first N key fields (N = number of values). On success the cursor stands on
  // the first match; on failure it stays where it was.
  bool FindKey(const QVariantList &values);
  // The first record whose leading key fields are >= the values (NULL before any value); false
  // (and Eof) when none.
  bool FindNearest(const QVariantList &values);
  // Limits navigation to records whose leading key fields lie between start and end inclusive
  // (either list may be shorter than the key) and moves to the first record in range, as First.
  void SetRange(const QVariantList &start, const QVariantList &end);
  void CancelRange();
  // Moves to the first record; with none, Eof is true and every field reads empty.
  void First();
  void Next();
  bool Eof() const { return FEof; }
  bool IsEmpty();
  // The number of records in the table, counted by the engine (the range does not apply).
  qint64 RecordCount();
  // Re-reads the current record; when another process deleted it, moves to the following one.
  void Refresh();

  // --- changes ---
  // Re-reads the current record and starts editing it. Raises ETitanEngineError 84 when another
  // process deleted it meanwhile.
  void Edit();
  // Starts a new, empty record. Raises EDatabaseError while an edit or insert is pending, rather
  // than dropping it.
  void Insert();
  // Writes the edit buffer in one transaction (BeforePost first). An AutoInc field that is null
  // or 0 receives the next number, never one handed out before. The Post of an edit raises
  // ETitanEngineError 84, writing nothing, when the stored record is no longer the one Edit read.
  // On any error the edit stays pending (Cancel drops it). Afterwards the cursor stands on the
  // written record.
  void Post();
  void Cancel();
  // Deletes the current record in one transaction; the cursor moves to the following record (with
  // none, Eof is true and every field reads empty). Raises ETitanEngineError 84, deleting nothing,
  // when the stored record is no longer the one the cursor read, or is gone.
  void Delete();
  // Groups the following Posts and Deletes into one transaction (taken at once: raises error 84
  // when another process writes). Commit writes them; Rollback drops them. Close rolls back.
  void StartTransaction();
  void Commit();
  void Rollback();
  bool InTransaction() const { return FInTransaction; }

  // --- shared reads ---
  // Lets the following steps share one read transaction, renewed every few hundred steps, instead
  // of taking one each: a walk over a whole table then costs a fraction of the CPU. A snapshot held
  // that briefly keeps no writer waiting. Every change (Edit, Post, Delete, StartTransaction) and
  // Refresh first end the snapshot, so that they see and compare what is stored now, and the next
  // step starts a fresh one. Lasts until EndSharedReads or Close.
  void HoldSharedReads();
  void EndSharedReads();
  bool HoldingSharedReads() const { return FHoldReads; }

  // --- fields ---
  int FieldCount() const;
  TtbField Fields(int index);
  // Raises EDatabaseError when the table has no such field.
  TtbField FieldByName(const QString &name);
  TtbField FindField(const QString &name, bool &found);

  // --- diagnostics ---
  // The SQL of every statement the cursor has prepared since it was opened, so that a test can
  // check that each is a seek on its index.
  QStringList StatementTexts() const;
  // The database's plan of each of those statements, in the same order, for any values bound.
  QStringList StatementPlans() const;

private:
  friend class TtbField;
  friend class TtbDatabase;
  using Row = QVector<QVariant>;

  std::unique_ptr<tbengine::Backend> MakeBackend() const;
  void CheckActive() const;
  void CheckBrowse(const char *operation);
  void CheckWritable(const char *operation) const;
  QString StepSql(int kind, int eqCount, int upTo, int rangeParam, unsigned nullMask, QVector<TtbFieldType> &types) const;
  int Prepared(int kind, int eqCount, int upTo, unsigned nullMask);
  int Statement(int &slot, const std::function<QString()> &sql, const char *what);
  void AddRange(QVariantList &params) const;
  QVariant KeyValue(int fieldIndex, const QVariant &value) const;
  QVariantList KeyValues(const QVariantList &values, const char *operation) const;
  QVariantList KeyOf(const Row &row) const;
  QVariantList PositionKey() const;
  const TtbFieldDef &KeyField(int i) const;
  bool StepInto(int stmt, const QVariantList &params);
  bool Seek(const QVariantList &key, qint64 afterRowId, bool inclusive);
  bool SeekAfter(const QVariantList &key, qint64 rowId) { return Seek(key, rowId, false); }
  bool ReadByRowId(qint64 rowId);
  bool ReadStored(int &slot, const QString &lockClause, qint64 rowId, Row &row, Row *storedAs = nullptr);
  void CheckUnchanged(const char *what);
  void ClearRecord();
  void BeforeRead();
  void LeaveReadSnapshot();
  template <typename Write> void InWriteTransaction(Write write);
  // Writes the edit buffer; true when the backend handed back the stored record (now current).
  bool WriteBuffer(bool inserting);
  const QVariant &Current(int index) const;
  void Store(int index, QVariant value);

  TtbDatabase *FDatabase = nullptr;
  QString FDatabaseName;
  QString FTableName;
  QString FIndexName;
  const TtbTableDef *FDef = nullptr;
  const TtbIndexDef *FIndex = nullptr;
  bool FIndexIsRowId = false;        // the current index is the AutoInc key: its keys are unique
  QString FOpenFile;                            // where the open table lives, for messages
  std::unique_ptr<tbengine::Backend> FBackend;  // set while open
  std::map<quint64, int> FSteps;                // step statements by index, kind and key shape
  int FByRowId = -1;
  int FLockedByRowId = -1;
  int FInsert = -1;
  int FUpdate = -1;
  int FDelete = -1;
  TDataSetState FState = dsInactive;
  Row FRec;         // the current record, as read from the file
  Row FRecStoredAs; // its values the fields hold converted, as stored (empty when none): see PositionKey
  Row FBuf;         // the edit buffer
  qint64 FRowId = 0;
  bool FOnRecord = false;
  bool FEof = true;
  bool FRanged = false;
  bool FInTransaction = false;
  bool FHoldReads = false;
  bool FReadOpen = false;    // the shared read transaction is open
  int FReadsInSnapshot = 0;
  QVariantList FRangeStart, FRangeEnd;
};

// Holds shared reads on a table for one walk; ends them however the walk ends.
class TtbSharedReads {
public:
  explicit TtbSharedReads(TtbTable &table) : FTable(table) { FTable.HoldSharedReads(); }
  ~TtbSharedReads() { FTable.EndSharedReads(); }
  TtbSharedReads(const TtbSharedReads &) = delete;
  TtbSharedReads &operator=(const TtbSharedReads &) = delete;

private:
  TtbTable &FTable;
};

// The connection of the PostgreSQL server that holds the tables of the directory dir: that of the
// database (of any thread) whose directory is dir or a folder above it, with a connection set;
// empty when none (the tables are SQLite files). schema receives the schema that holds them: the path of dir below the database's
// directory ("2026-W50" for a week folder), "public" for the directory itself.
QString TbServerConnectionFor(const QString &dir, QString &schema);

// Whether the table file at path exists: the file itself, or, when a database's server holds its
// folder (TbServerConnectionFor), the catalog table of that file name in the folder's schema (asked
// on this thread's connections to that server). Raises EDatabaseError naming the server when it
// cannot be reached.
bool TbTableExists(const QString &path);

// Creates the empty table of def for the table file path: on the server that holds the path's
// folder (in the folder's schema), else as a SQLite file. For the tools.
void TbCreateTableAt(const TtbTableDef &def, const QString &path);

// Makes (again) the change notice of a table with NotifiesChanges where a server holds the path's
// folder; nothing for a SQLite file or another table. For the tools (an installation made before
// the notice existed).
void TbMakeChangeNotice(const TtbTableDef &def, const QString &path);

// Notices of the changes other sessions commit to one table of a PostgreSQL server (a catalog
// table with NotifiesChanges, whose trigger `kivdb` makes with the table): a connection of its own
// that listens on the table's channel. A folder of SQLite files has no such notices (its files are
// watched instead). (Defined in pg/TbPgChangeNotice.cpp.)
class TtbChangeListener {
public:
  // Connects and listens; raises EDatabaseError naming the server when it cannot.
  TtbChangeListener(const QString &connection, const QString &tableName);
  ~TtbChangeListener();
  TtbChangeListener(const TtbChangeListener &) = delete;
  TtbChangeListener &operator=(const TtbChangeListener &) = delete;

  // Whether the table has the trigger that sends the notices: without it nothing ever arrives.
  bool Notifying() const;
  // The socket that becomes readable when a notice arrives (-1 while not connected).
  int Socket() const;
  // Takes what the server sent: true when a change was notified since the last call. A lost
  // connection is made again and counts as a change (one may have been missed); raises
  // EDatabaseError while the server cannot be reached.
  bool TakeChanges();

private:
  void Connect();
  struct TImpl;
  std::unique_ptr<TImpl> F;
};

// The lock that makes one program the active one of a local database kept on a PostgreSQL server,
// when copies on two machines serve the same local tables: a session-level advisory lock on a
// connection of its own, keyed by a fixed name (advisory locks belong to their database, so the key
// names the local tables of that database and no number another program hands out). The server
// lets it go the moment that session ends: the program died, or its connection was lost (the
// session's keepalives, on both ends, notice a vanished peer within seconds). A lost connection is
// never made again silently: the lock is lost with it, and Take must win it back.
// Safe to call from any thread. (Defined in pg/TbPgActiveLock.cpp.)
class TtbActiveLock {
public:
  // Connects nothing yet.
  explicit TtbActiveLock(QString connection);
  ~TtbActiveLock();
  TtbActiveLock(const TtbActiveLock &) = delete;
  TtbActiveLock &operator=(const TtbActiveLock &) = delete;

  // Takes the lock unless another session holds it: true when this program holds it now. Connects
  // when not connected; raises EDatabaseError naming the server when it cannot.
  bool Take();
  // Whether the lock is still held, without a round trip: false once the connection is found lost
  // (what the server sent while idle is read). Before every write.
  bool Held();
  // Whether the lock is still held, asked of the server in one round trip: a connection lost
  // without a word (the network) is found here. Before every pass.
  bool Confirm();
  // Lets the lock go (ends the session).
  void Release();

private:
  struct TImpl;
  std::unique_ptr<TImpl> F;
};

// Creates an empty table from the catalog in the schema of a PostgreSQL server (creating the
// schema when missing): each field a column of its type, each index a server index with NULL
// first (one-letter codes on their lower case), the AutoInc key an identity column. Raises
// EDatabaseError when the table exists already or the server refuses. For the tools and tests.
// (Defined in pg/TbPgSchema.cpp.)
void TbCreateServerTable(const TtbTableDef &def, const QString &connection, const QString &schema);

// Creates an empty table file from the catalog (WAL journal) at path: each field a column of its
// type, each index an SQLite index (the AutoInc key is the rowid itself, declared AUTOINCREMENT so
// that no number is ever handed out twice). Raises EDatabaseError when the file exists already or
// cannot be written. For the tools: the program creates no table. (Defined in TbSchema.cpp.)
void TbCreateTableFile(const TtbTableDef &def, const QString &path);
