// The table engine: session, databases and field handles (the cursor is in TbCursor.cpp).
#include "engine/TbEngine.h"

#include "engine/TbValues.h"
#include "engine/pg/TbPg.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <mutex>

using tbvalues::DayToText;
using tbvalues::FieldText;
using tbvalues::TimeToText;
using tbvalues::ToStored;

// ---------------------------------------------------------------------------------------------
// Messages

namespace {
// One per thread: a thread with a data module of its own (the outbox's sender) reports to its own
// channel, never to the loop's from the wrong thread.
std::function<void(const QString &)> &MessageSink() {
  // Each thread starts with an empty sink, so TbReportMessage drops the messages of any thread
  // that never set one.
  static thread_local std::function<void(const QString &)> sink;
  return sink;
}
}  // namespace

// Sets only the calling thread's sink; other threads keep theirs.
void TbSetMessageSink(std::function<void(const QString &)> sink) { MessageSink() = std::move(sink); }

namespace {
// Set once at start, before any write: read without a lock by the threads that write.
std::function<void()> &WriteGuard() {
  // Unlike the message sink, this is one guard for the whole process, shared by every thread.
  static std::function<void()> guard;
  return guard;
}
}  // namespace

void TbSetWriteGuard(std::function<void()> guard) { WriteGuard() = std::move(guard); }

// Does nothing while no guard is set; otherwise the guard runs on the writing thread and may throw
// to stop the write.
void TbCheckWrite() {
  if (WriteGuard())
    WriteGuard()();
}

void TbSetApplicationName(const QString &name) { tbpg::SetApplicationName(name); }

void TbReportMessage(const QString &message) {
  if (MessageSink())
    MessageSink()(message);
}

// ---------------------------------------------------------------------------------------------
// Session and databases

namespace {
// Every database object of the process, so that a table named by a path finds the server that
// holds its folder. Threads with database objects of their own (the outbox's sender) make, change
// and look them up too: the list, and each object's directory and connection, change only under
// the lock.
std::vector<TtbDatabase *> &AllDatabases() {
  static std::vector<TtbDatabase *> all;
  return all;
}
std::mutex &AllDatabasesMutex() {
  static std::mutex mutex;
  return mutex;
}
}  // namespace

TbSession::TbSession(QString sessionName) : FSessionName(std::move(sessionName)) {}

// Detaches the databases, so a database destroyed later does not erase itself from this session's
// list once it is gone.
TbSession::~TbSession() {
  for (TtbDatabase *db : FDatabases)
    db->FSession = nullptr;
}

void TbSession::Open() { FActive = true; }

// Disconnecting each database also closes its tables; the database objects themselves stay
// registered.
void TbSession::Close() {
  for (TtbDatabase *db : FDatabases)
    db->SetConnected(false);
  FActive = false;
}

// Only the argument is trimmed, and names compare without case; the first match in registration
// order wins, and null means no match.
TtbDatabase *TbSession::FindDatabase(const QString &databaseName) const {
  for (TtbDatabase *db : FDatabases)
    if (db->DatabaseName().compare(databaseName.trimmed(), Qt::CaseInsensitive) == 0)
      return db;
  return nullptr;
}

// The session list is changed without the lock, but the process-wide list is guarded because other
// threads scan it.
TtbDatabase::TtbDatabase(TbSession *session, QString databaseName)
    : FSession(session), FDatabaseName(std::move(databaseName)) {
  if (FSession)
    FSession->FDatabases.push_back(this);
  const std::lock_guard<std::mutex> lock(AllDatabasesMutex());
  AllDatabases().push_back(this);
}

// Disconnecting first closes the tables while they still point here; only then are their back
// pointers cleared and this object dropped from both lists.
TtbDatabase::~TtbDatabase() {
  SetConnected(false);
  for (TtbTable *t : FTables)
    t->FDatabase = nullptr;
  if (FSession)
    std::erase(FSession->FDatabases, this);
  const std::lock_guard<std::mutex> lock(AllDatabasesMutex());
  std::erase(AllDatabases(), this);
}

// The lock makes the new directory visible to TbServerConnectionFor on other threads.
void TtbDatabase::SetAliasName(const QString &dir) {
  if (FConnected)
    throw EDatabaseError(QString("Cannot change the directory of database %1 while it is connected").arg(FDatabaseName));
  const std::lock_guard<std::mutex> lock(AllDatabasesMutex());
  FAliasName = dir;
}

void TtbDatabase::SetConnection(const QString &connection) {
  if (FConnected)
    throw EDatabaseError(QString("Cannot change the server of database %1 while it is connected").arg(FDatabaseName));
  const std::lock_guard<std::mutex> lock(AllDatabasesMutex());
  FConnection = connection.trimmed();
}

// Example: with directory /data/shop on a server, /data/shop gives schema "public" and
// /data/shop/sales gives "sales". The '/' test keeps /data/shopping from matching. The first
// matching database wins. An empty result means a plain file, and schema is then left unchanged.
QString TbServerConnectionFor(const QString &dir, QString &schema) {
  const QString path = QDir::cleanPath(QDir(dir).absolutePath());
  const std::lock_guard<std::mutex> lock(AllDatabasesMutex());
  for (const TtbDatabase *db : AllDatabases()) {
    if (db->Connection().isEmpty() || db->AliasName().trimmed().isEmpty())
      continue;
    const QString base = QDir::cleanPath(QDir(db->AliasName()).absolutePath());
    if (path == base) {
      schema = QStringLiteral("public");
      return db->Connection();
    }
    if (path.startsWith(base + '/')) {
      schema = path.mid(base.size() + 1);
      return db->Connection();
    }
  }
  return {};
}

// A path outside every server directory is checked on disk. On a server, the table needs a
// definition found for that file. to_regclass yields null for a missing relation, so the boolean
// text is "t" only when it exists.
bool TbTableExists(const QString &path) {
  QString schema;
  const QString server = TbServerConnectionFor(QFileInfo(path).path(), schema);
  if (server.isEmpty())
    return QFileInfo::exists(path);
  const TtbTableDef *def = TbFindTableDefByFile(path);
  if (!def)
    return false;
  // This thread's connections to that server (a connected database object of this thread shares them).
  const std::shared_ptr<tbpg::Pool> pool = tbpg::Pool::For(server);
  // Idle reuses this thread's pool for the server, so no connection is opened if one is waiting.
  tbpg::Connection &conn = pool->Idle();
  const tbpg::Result found = conn.ExecParams("SELECT to_regclass($1) IS NOT NULL", {tbpg::QualifiedName(schema, def->TableName)},
                                             "Looking for a table", conn.Server());
  return found.Text(0, 0) == "t";
}

// The same directory rule picks between a table in the server schema and a table file.
void TbCreateTableAt(const TtbTableDef &def, const QString &path) {
  QString schema;
  if (const QString server = TbServerConnectionFor(QFileInfo(path).path(), schema); !server.isEmpty())
    TbCreateServerTable(def, server, schema);
  else
    TbCreateTableFile(def, path);
}

// Plain files and tables that do not notify changes are skipped. The trigger statements run in
// order on a connection of their own, which is closed when it leaves scope.
void TbMakeChangeNotice(const TtbTableDef &def, const QString &path) {
  QString schema;
  const QString server = TbServerConnectionFor(QFileInfo(path).path(), schema);
  if (server.isEmpty() || !def.NotifiesChanges)
    return;
  tbpg::Connection conn(server);
  const QString where = QString("%1, table %2.%3").arg(conn.Server(), schema, def.TableName);
  for (const QString &sql : tbpg::ChangeNoticeTriggerSql(def, schema))
    conn.Exec(sql, "Creating the change notice", where);
}

// Disconnecting is always allowed and closes every table before the pool reference is dropped.
// Connecting again while connected does nothing.
void TtbDatabase::SetConnected(bool value) {
  if (!value) {
    for (TtbTable *t : FTables)
      t->Close();
    FServer.reset();
    FConnected = false;
    return;
  }
  if (FConnected)
    return;
  if (FAliasName.trimmed().isEmpty() || !QFileInfo(FAliasName).isDir())
    throw EDatabaseError(QString("Cannot connect database %1: the directory \"%2\" does not exist")
                             .arg(FDatabaseName, FAliasName));
  // An empty connection means the database works on files only, and no pool is held.
  if (!FConnection.isEmpty()) {
    tbpg::CheckSettings(FConnection, FDatabaseName);
    const tbpg::TlsChoice tls = tbpg::TlsOf(FConnection);
    // Only a remote server with an explicit sslmode other than verify-full draws the warning; the
    // connection still goes ahead.
    if (tls.Remote && !tls.Mode.isEmpty() && tls.Mode != "verify-full")
      TbReportMessage(QString("Warning: the server connection of database %1 has sslmode=%2: the server is not "
                              "verified by its certificate and name, so another machine could pose as the server")
                          .arg(FDatabaseName, tls.Mode));
    std::shared_ptr<tbpg::Pool> server = tbpg::Pool::For(FConnection);
    server->Idle();  // reachable, or an error naming the server
    FServer = std::move(server);
  }
  // Set last, so a throw above leaves the database disconnected with no pool stored.
  FConnected = true;
}

// ---------------------------------------------------------------------------------------------
// Field handles

const TtbFieldDef &TtbField::Def() const { return FTable->FDef->Fields[FIndex]; }

bool TtbField::IsNull() const { return FTable->Current(FIndex).isNull(); }

QVariant TtbField::Value() const { return FTable->Current(FIndex); }

// Null reads as empty text. A Float is printed with 15 significant digits, so SetAsString reads
// back the same number.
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

// Null reads as 0. Text is trimmed and must be a whole number, or the call throws.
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
  if (v.typeId() == QMetaType::Double) {
    // Another program may have stored any double (an infinity, 1e300): no integer stands for it.
    const double d = v.toDouble();
    // 9e18 stays below the qint64 limit of about 9.22e18, so rounding cannot overflow. For
    // example, 2.5 gives 3.
    if (!std::isfinite(d) || std::abs(d) > 9e18)
      throw EDatabaseError(QString("Value %1 is out of range for an integer value").arg(d));
    return qRound64(d);
  }
  return v.toLongLong();
}

// Null reads as 0, and text that is not a number throws. Other types go through QVariant's own
// conversion.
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

// Text is converted by ToStored as if the field were a Float field. Other types read through
// AsFloat, so null gives 0.
TDateTime TtbField::AsDateTime() const {
  if (Def().Type == TtbFieldType::String) {
    const QVariant stored = ToStored({Def().Name, TtbFieldType::Float, 0}, FTable->Current(FIndex));
    return stored.toDouble();
  }
  return AsFloat();
}

void TtbField::SetAsString(const QString &value) { FTable->Store(FIndex, ToStored(Def(), value)); }

// Text fields get the decimal digits, passed through FieldText for that field.
void TtbField::SetAsInteger(qint64 value) {
  if (Def().Type == TtbFieldType::String)
    FTable->Store(FIndex, FieldText(Def(), QString::number(value)));
  else
    FTable->Store(FIndex, ToStored(Def(), QVariant::fromValue(value)));
}

// Uses the same 15-digit format as AsString, so text written here reads back unchanged.
void TtbField::SetAsFloat(double value) {
  if (Def().Type == TtbFieldType::String)
    FTable->Store(FIndex, FieldText(Def(), QString::number(value, 'g', 15)));
  else
    FTable->Store(FIndex, ToStored(Def(), value));
}

// Float, Time and Date keep the fraction. Any other type keeps only the whole part, cut toward
// zero: 45123.75 stores 45123.
void TtbField::SetAsDateTime(TDateTime value) {
  switch (Def().Type) {
    case TtbFieldType::String:
      FTable->Store(FIndex, FieldText(Def(), QString::number(value, 'g', 15)));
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

// A bool goes through SetAsInteger, so a text field gets "1" or "0". Null stays null for text
// fields instead of becoming empty text.
void TtbField::SetValue(const QVariant &value) {
  if (value.typeId() == QMetaType::Bool)
    SetAsInteger(value.toBool() ? 1 : 0);
  else if (Def().Type == TtbFieldType::String)
    FTable->Store(FIndex, value.isNull() ? QVariant() : QVariant(FieldText(Def(), value.toString())));
  else
    FTable->Store(FIndex, ToStored(Def(), value));
}

// Stores null whatever the field type.
void TtbField::Clear() { FTable->Store(FIndex, QVariant()); }

