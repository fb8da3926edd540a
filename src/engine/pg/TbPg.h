// What the PostgreSQL backend's files share: a connection with its prepared statements, the
// mapping of server errors to the engine's errors, and how a catalog table looks in the server.
#pragma once

#include "engine/TbTableDef.h"

#include <QString>
#include <QStringList>
#include <QSet>
#include <QVariantList>

#include <memory>
#include <utility>
#include <vector>

struct pg_conn;
struct pg_result;

namespace tbpg {

// A result, cleared when the handle goes.
struct Result {
  pg_result *P = nullptr;
  explicit Result(pg_result *p = nullptr) : P(p) {}
  Result(Result &&other) noexcept : P(other.P) { other.P = nullptr; }
  Result(const Result &) = delete;
  Result &operator=(const Result &) = delete;
  Result &operator=(Result &&other) noexcept {
    std::swap(P, other.P);
    return *this;
  }
  ~Result();
  int Rows() const;
  bool IsNull(int row, int col) const;
  QString Text(int row, int col) const;
};

// How long a connection quick to notice its loss lets sent data go unanswered before it gives the
// peer up (the client's and, for the session it holds, the server's TCP user time-out).
constexpr int kQuickLossMs = 5000;

// One connection to the server. Messages name the server and the database, never a password.
class Connection {
public:
  // Connects with UTF8 client encoding (whatever the environment says), a connect time-out and
  // TCP keepalives (a setting may choose its own time-out and keepalives). Raises EDatabaseError
  // naming the server when it cannot, when the setting does not parse or holds a password
  // (CheckSettings), and when the database keeps its texts in another encoding than UTF8.
  // quickToNoticeLoss: a connection that holds something for its session (the active lock) gives
  // up a peer that stopped answering within seconds (short keepalives, a TCP user time-out), not
  // the minute and a half the others allow.
  explicit Connection(const QString &connection, bool quickToNoticeLoss = false);
  ~Connection();
  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &) = delete;

  // "PostgreSQL server host:port, database name".
  const QString &Server() const { return FServer; }
  // Runs sql (no parameters); raises as RaiseFor does, naming what and where.
  Result Exec(const QString &sql, const QString &what, const QString &where);
  // Runs sql with text parameters (null for a null QVariant).
  Result ExecParams(const QString &sql, const QVariantList &params, const QString &what, const QString &where);
  pg_conn *Handle() const { return FConn; }
  // Reads what the server sent while the connection was idle, without a round trip: true when the
  // connection is gone (the server ended the session or restarted, the network dropped it).
  bool FoundBroken();
  bool Broken() const;
  // A transaction is open, or failed and awaits its ROLLBACK. Never true on a broken connection:
  // what was open there is gone.
  bool InTransaction() const;
  // Connects again with the same settings; raises EDatabaseError naming the server when it cannot.
  void Reconnect();
  // Counts the sessions made: a statement prepared, or a session setting made, in an earlier one
  // must be made again.
  int Generation() const { return FGeneration; }
  // Raises the engine's error for a failed result: ETitanEngineError 84 for a lock held by another
  // process past the lock time-out (or a deadlock), EDatabaseError with the server's message otherwise.
  [[noreturn]] void RaiseFor(const pg_result *result, const QString &what, const QString &where) const;

  // The session's rules, set outside a transaction when they differ: a write waits for another
  // session's lock at most lockTimeoutMs; a Post is durable when it returns, whatever the server's
  // default.
  void UseRules(int lockTimeoutMs, const QString &where);
  // Prepares the statement sql (with its parameter types) under its name (StatementName) unless
  // this session has it; a failed result when the server refuses. Every table object sharing the
  // connection shares the statements of the same text.
  Result Prepare(const QByteArray &name, const QByteArray &sql, const std::vector<unsigned> &types);

private:
  void CheckSession();
  QString FServer;
  pg_conn *FConn = nullptr;
  int FGeneration = 0;
  int FRulesOf = -1;  // the session whose rules are set, and its lock time-out
  int FLockTimeoutMs = -1;
  QSet<QByteArray> FPrepared;  // in the current session
};

// The connections of one server setting, shared by every table object of the program on one thread
// (and by the databases' existence checks): one, while no two transactions are open at once. A
// transaction (a write, or a snapshot of shared reads) holds a connection of its own until it ends;
// a statement outside one runs on a connection no transaction holds, for which a snapshot of
// shared reads gives way (it only saves work; its table object's later steps read outside it), and
// only when a write transaction holds every one is another connection made.
class Pool {
public:
  // The pool of that setting on the calling thread, made on first use.
  static std::shared_ptr<Pool> For(const QString &connection);
  explicit Pool(QString connection) : FConnection(std::move(connection)) {}
  // A connection, made again when it was lost, for a statement outside a transaction.
  Connection &Idle();
  // A connection held for owner's transaction until Release(owner).
  Connection &Take(const void *owner, bool reads);
  void Release(const void *owner);
  // The connection holding owner's transaction; nullptr when none (a snapshot that gave way too).
  Connection *HeldBy(const void *owner) const;
  int Size() const { return static_cast<int>(FSlots.size()); }

private:
  struct Slot {
    std::unique_ptr<Connection> Conn;
    const void *Owner = nullptr;
    bool Reads = false;
  };
  Slot &Free();
  QString FConnection;
  std::vector<Slot> FSlots;
};

// A prepared statement's name, from its text and parameter types.
QByteArray StatementName(const QByteArray &sql, const std::vector<unsigned> &types);

// What every session tells the server about itself (application_name, unless the setting names
// one): the program and its handler's name.
void SetApplicationName(const QString &name);

// Raises EDatabaseError when a connection setting does not parse (the message never shows the
// setting or libpq's account of it, as either may hold a password), and when it holds a password
// or a key's password: settings are shown in logs, so a password belongs in libpq's password
// file or environment. databaseName (may be empty) names the database object whose setting it is.
void CheckSettings(const QString &connection, const QString &databaseName);

// The TLS a connection setting gets. A server that is not on this machine (any host other than a
// Unix socket folder or loopback, by the setting's host or PGHOST) is verified: sslmode verify-full
// (the CA from sslrootcert, or libpq's ~/.postgresql/root.crt), unless the setting or PGSSLMODE
// chooses a mode, which Mode then holds.
struct TlsChoice {
  bool Remote = false;
  QString Mode;
};
TlsChoice TlsOf(const QString &connection);

// A parameter's text form: numbers exactly, infinities as the server writes them.
QByteArray ParamText(const QVariant &v);
// Statement parameters in libpq's text form (a null pointer for null).
struct ParamValues {
  explicit ParamValues(const QVariantList &params);
  int Count() const { return static_cast<int>(Values.size()); }
  std::vector<QByteArray> Texts;
  std::vector<const char *> Values;
};
// A double as the server returns it ("Infinity", "-Infinity", "NaN" included).
double DoubleFromText(const QString &text);

// A quoted schema-qualified table name.
QString QualifiedName(const QString &schema, const QString &table);
// The column that identifies a row: the AutoInc key, else a column of its own.
QString RowIdColumnName(const TtbTableDef &def);
// The column type a field has in the server, as information_schema names it.
QString ColumnDataType(const TtbFieldDef &f);

// The statements that make the table's change notice: a trigger that notifies every committed
// statement's change on the channel named after the table (TtbChangeListener listens there).
QStringList ChangeNoticeTriggerSql(const TtbTableDef &def, const QString &schema);

// Checks the table against the catalog (a missing table or column, or one of another type or
// collation, raises EDatabaseError naming where, the field and what was expected) and creates a
// missing index. Returns the AutoInc key's sequence ("" when the table has no AutoInc key).
QString CheckSchema(Connection &conn, const TtbTableDef &def, const QString &schema, const QString &where);

}  // namespace tbpg
