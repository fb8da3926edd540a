// The PostgreSQL backend: a table object's statements and transactions on the connections it shares
// with the program's other table objects (tbpg::Pool), and what a lost connection does to each.
#include "engine/TbBackend.h"

#include "engine/TbEngine.h"
#include "engine/pg/TbPg.h"

#include <QRegularExpression>
#include <QThread>

#include <libpq-fe.h>

#include <vector>

namespace tbengine {

namespace {

// The first key of the engine's advisory locks ("KIV" and 0), the second being the table's oid.
constexpr int kWriteLockClass = 0x4B495600;

// The server's types of the statement parameters.
constexpr Oid kInt8 = 20, kFloat8 = 701, kText = 25;

Oid TypeOid(TtbFieldType type) {
  switch (type) {
    case TtbFieldType::String: return kText;
    case TtbFieldType::Time:
    case TtbFieldType::Float: return kFloat8;
    default: return kInt8;
  }
}

class PgBackend final : public Backend {
public:
  PgBackend(QString connection, QString schema) : FConnection(std::move(connection)), FSchema(std::move(schema)) {}
  // A connection held for this table object goes back to the others, its transaction rolled back.
  ~PgBackend() override { Rollback(); }

  const TtbTableDef *Open(const TtbTableDef *def, int busyTimeoutMs) override {
    if (!def)
      throw EDatabaseError(QString("No table of a known kind is stored in the schema %1").arg(FSchema));
    FDef = def;
    FPool = tbpg::Pool::For(FConnection);
    tbpg::Connection &c = FPool->Idle();
    FWhere = QString("%1, table %2.%3").arg(c.Server(), FSchema, def->TableName);
    FTable = tbpg::QualifiedName(FSchema, def->TableName);
    FRowId = QuotedName(tbpg::RowIdColumnName(*def));
    FBusyTimeoutMs = busyTimeoutMs;
    c.UseRules(FBusyTimeoutMs, FWhere);
    FSequence = tbpg::CheckSchema(c, *def, FSchema, FWhere);
    return def;
  }

  QString Where() const override { return FWhere; }

  QString TableName() const override { return FTable; }
  QString Param(int n) const override { return QString("$%1").arg(n); }
  QString RowIdColumn() const override { return FRowId; }
  QString KeyColumn(const TtbFieldDef &f) const override {
    return f.NoCase() ? "lower(" + QuotedName(f.Name) + ")" : QuotedName(f.Name);
  }
  QString KeyParam(const TtbFieldDef &f, int n) const override {
    return f.NoCase() ? QString("lower($%1 COLLATE \"C\")").arg(n) : Param(n);
  }
  // "IS NOT DISTINCT FROM" would match a null too, but no index serves it.
  QString KeyMatches(const TtbFieldDef &f, int n, bool isNull) const override {
    return isNull ? KeyColumn(f) + " IS NULL" : KeyColumn(f) + " = " + KeyParam(f, n);
  }
  // The AutoInc key is the primary key, never null: its index is the plain one.
  QString OrderTerm(const TtbFieldDef &f) const override {
    return f.Type == TtbFieldType::AutoInc ? KeyColumn(f) : KeyColumn(f) + " NULLS FIRST";
  }
  bool MatchDependsOnNull() const override { return true; }
  QString LockRowClause() const override { return " FOR UPDATE"; }
  QString SubqueryAlias(const QString &name) const override { return " AS " + name; }
  // The stored record too: the cursor need not read it again.
  QString ReturningRowId() const override {
    QStringList cols{FRowId};
    for (const TtbFieldDef &f : FDef->Fields)
      cols << QuotedName(f.Name);
    return " RETURNING " + cols.join(',');
  }

  // The stored values compared as they are (a one-letter code too, letter case and all); the
  // table's write lock is taken first, as a write transaction takes it.
  QString ConditionalUpdateSql() const override {
    const int n = static_cast<int>(FDef->Fields.size());
    QStringList sets, same, cols{FRowId};
    for (int i = 0; i < n; ++i) {
      const QString col = QuotedName(FDef->Fields[i].Name);
      sets << QString("%1 = $%2").arg(col).arg(i + 1);
      same << QString("%1 IS NOT DISTINCT FROM $%2").arg(col).arg(n + 2 + i);
      cols << FTable + '.' + col;
    }
    return QString("%1UPDATE %2 SET %3 FROM lock WHERE %4 = $%5 AND %6 RETURNING %2.%4,%7")
        .arg(WriteLockCte(), FTable, sets.join(','), FRowId)
        .arg(n + 1)
        .arg(same.join(" AND "), cols.mid(1).join(','));
  }

  int Prepare(const QString &sql, const ParamTypes &types, const char *) override {
    QString text = sql;
    std::vector<Oid> oids;
    for (TtbFieldType t : types)
      oids.push_back(TypeOid(t));
    if (sql.startsWith("INSERT")) {
      // The AutoInc key posted as null or 0 takes the next number of its sequence; a number posted
      // moves the sequence past it, so that it is never handed out again.
      if (!FSequence.isEmpty())
        text = AutoIncInsert(text);
      text = InsertUnderWriteLock(text);
      if (oids.empty())
        for (const TtbFieldDef &f : FDef->Fields)
          oids.push_back(TypeOid(f.Type));
    }
    const QByteArray utf8 = text.toUtf8();
    FStmts.push_back({text, utf8, oids, tbpg::StatementName(utf8, oids)});
    return static_cast<int>(FStmts.size()) - 1;
  }

  // The server enforces the column types: every value reads as stored, storedAs stays empty.
  bool QueryRow(int stmt, const QVariantList &params, qint64 &rowId, Row &row, const char *what,
                Row * /*storedAs*/) override {
    const tbpg::Result r = Run(stmt, params, false, what);
    if (r.Rows() == 0)
      return false;
    rowId = r.Text(0, 0).toLongLong();
    row = ReadRow(r);
    return true;
  }

  WriteResult Execute(int stmt, const QVariantList &params, const char *what) override {
    const tbpg::Result r = Run(stmt, params, true, what);
    WriteResult w;
    w.Changes = QByteArray(PQcmdTuples(r.P)).toLongLong();
    if (PQntuples(r.P) > 0) {
      w.RowId = r.Text(0, 0).toLongLong();
      w.HasRow = PQnfields(r.P) == FDef->Fields.size() + 1;
      if (w.HasRow)
        w.Stored = ReadRow(r);
    }
    return w;
  }

  qint64 RecordCount() override {
    const QByteArray sql = ("SELECT count(*) FROM " + FTable).toUtf8();
    return RoundTrip([&](tbpg::Connection &c) { return tbpg::Result(PQexec(c.Handle(), sql.constData())); }, false,
                     "Counting the records")
        .Text(0, 0)
        .toLongLong();
  }

  QString StatementText(int stmt) const override { return FStmts[stmt].Sql; }
  // The generic plan, the one the server keeps for the prepared statement after a few runs.
  QString Plan(int stmt) override {
    tbpg::Connection &c = Conn();
    BeforeStatement(c, "Explaining a statement");
    const Statement &s = FStmts[stmt];
    const tbpg::Result prepared = c.Prepare(s.Name, s.Utf8, s.Types);
    if (PQresultStatus(prepared.P) != PGRES_COMMAND_OK)
      c.RaiseFor(prepared.P, "Explaining a statement", FWhere);
    const QByteArray &name = s.Name;
    const tbpg::Result described(PQdescribePrepared(c.Handle(), name.constData()));
    QStringList nulls;
    for (int i = 0; i < PQnparams(described.P); ++i)
      nulls << "NULL";
    c.Exec("SET plan_cache_mode = force_generic_plan", "Explaining a statement", FWhere);
    const tbpg::Result r =
        c.Exec(QString("EXPLAIN EXECUTE %1%2").arg(QString::fromLatin1(name), nulls.isEmpty() ? QString() : '(' + nulls.join(',') + ')'),
                    "Explaining a statement", FWhere);
    c.Exec("RESET plan_cache_mode", "Explaining a statement", FWhere);
    QStringList lines;
    for (int i = 0; i < r.Rows(); ++i)
      lines << r.Text(i, 0);
    return lines.join('\n');
  }
  int StatementCount() const override { return static_cast<int>(FStmts.size()); }

  // A write transaction takes the table's write lock at once, as SQLite's BEGIN IMMEDIATE takes the
  // file's: one writer per table, so that a check for a record and the insert that follows it are
  // never interleaved with another session's. The lock is an advisory lock of the table (WriteLock),
  // which a lone insert and an edit take too, in their one statement; reads never wait for it, nor
  // does it wait for VACUUM, ANALYZE or autovacuum, and it needs no right on the table. Each
  // statement after it reads what is committed then, so a writer that waited sees the changes of
  // the one it waited for. The same round trip learns the transaction's id, by which a COMMIT whose
  // answer is lost is looked up afterwards.
  void Begin(TxKind kind) override {
    if (FPool->HeldBy(this))
      Rollback();
    FLost = false;
    const bool write = kind == TxKind::Write;
    const QByteArray sql = write ? ("BEGIN; SELECT " + WriteLock() + ", txid_current()").toUtf8()
                                 : QByteArray("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    try {
      // Nothing is open yet: a connection lost on the way is made again and the BEGIN sent again.
      FPool->Take(this, !write);
      const tbpg::Result r = RoundTrip(
          [&](tbpg::Connection &c) { return tbpg::Result(PQexec(c.Handle(), sql.constData())); }, false,
          "Starting a transaction");
      if (write) {
        FTxId = r.Text(0, 1);
        FWrite = true;
      }
    } catch (...) {
      Rollback();  // the lock not taken: no transaction is left open
      throw;
    }
  }

  // A COMMIT answered ROLLBACK (a statement of the transaction had failed) stored nothing and
  // raises. A COMMIT whose answer is lost with the connection is looked up by the transaction's id
  // on a new connection: committed is success, rolled back is error 84, and a server that cannot
  // tell raises ETitanEngineOutcomeUnknown.
  void Commit() override {
    const char *what = "Committing";
    if (FLost)
      throw LostTransaction(what);
    tbpg::Connection *held = FPool->HeldBy(this);
    if (!FWrite || !held) {
      Rollback();  // a snapshot: nothing to store
      return;
    }
    tbpg::Connection &c = *held;
    if (c.FoundBroken())
      LoseTransaction(what);
    const tbpg::Result r(PQexec(c.Handle(), "COMMIT"));
    FWrite = false;
    FPool->Release(this);
    if (PQresultStatus(r.P) == PGRES_COMMAND_OK) {
      if (qstrcmp(PQcmdStatus(r.P), "ROLLBACK") == 0)
        throw EDatabaseError(QString("%1 failed on %2: the server rolled the transaction back, as a statement in it had "
                                     "failed; nothing of it was stored").arg(what, FWhere));
      return;
    }
    if (!SessionEnded(c, r))
      c.RaiseFor(r.P, what, FWhere);
    LookUpLostCommit(c);
  }

  void Rollback() override {
    FWrite = false;
    FLost = false;
    if (!FPool)
      return;
    if (tbpg::Connection *c = FPool->HeldBy(this); c && c->InTransaction())
      PQclear(PQexec(c->Handle(), "ROLLBACK"));
    FPool->Release(this);
  }

private:
  struct Statement {
    QString Sql;
    QByteArray Utf8;
    std::vector<Oid> Types;
    QByteArray Name;  // its name on every connection
  };

  // The table's write lock: a transaction-scoped advisory lock keyed by the engine and the table,
  // held until the transaction (or the lone statement) ends.
  QString WriteLock() const {
    return QString("pg_advisory_xact_lock(%1, '%2'::regclass::oid::int)").arg(kWriteLockClass).arg(QString(FTable).replace('\'', "''"));
  }
  QString WriteLockCte() const { return "WITH lock AS MATERIALIZED (SELECT " + WriteLock() + ") "; }
  // INSERT INTO t (..) VALUES (..) RETURNING .. as INSERT INTO t (..) SELECT .. FROM lock RETURNING ..
  QString InsertUnderWriteLock(const QString &sql) const {
    const int values = sql.indexOf("VALUES (");
    const int returning = sql.lastIndexOf(") RETURNING ");
    if (values < 0 || returning < values)
      return sql;
    return WriteLockCte() + sql.left(values) + "SELECT " + sql.mid(values + 8, returning - values - 8) + " FROM lock" +
           sql.mid(returning + 1);
  }

  // INSERT .. VALUES (.., $k, ..) with the AutoInc key's parameter $k numbered from the sequence.
  QString AutoIncInsert(const QString &sql) const {
    const int autoInc = FDef->AutoIncField();
    const QString param = Param(autoInc + 1);
    const QString seq = '\'' + QString(FSequence).replace('\'', "''") + "'::regclass";
    const QString numbered = QString("CASE WHEN coalesce(%1, 0) = 0 THEN nextval(%2) "
                                     "ELSE %1 + 0 * setval(%2, greatest(%1, (SELECT last_value FROM %3))) END")
                                 .arg(param, seq, FSequence);
    const int at = sql.indexOf("VALUES (");
    QString values = sql.mid(at);
    values.replace(QRegularExpression(QString("\\%1(?=[,)])").arg(param)), numbered);
    return sql.left(at) + values;
  }

  static bool Succeeded(const tbpg::Result &r) {
    const ExecStatusType status = PQresultStatus(r.P);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  }
  // The failure is the session's end: the connection is gone, or the server is ending the session
  // (an administrator's command, a shutdown, the crash of another session).
  static bool SessionEnded(const tbpg::Connection &c, const tbpg::Result &r) {
    const char *state = r.P ? PQresultErrorField(r.P, PG_DIAG_SQLSTATE) : nullptr;
    return c.Broken() || (state && (qstrcmp(state, "57P01") == 0 || qstrcmp(state, "57P02") == 0));
  }

  // The transaction went with the connection before its COMMIT was sent: nothing of it is stored.
  // It raises error 84, so that the caller holds the item back and tries it again; every statement
  // raises so until the transaction is rolled back, so that none runs outside it.
  ETitanEngineError LostTransaction(const char *what) const {
    return ETitanEngineError(QString("%1 failed on %2: the connection to the server was lost, and with it the "
                                     "transaction, of which nothing was stored").arg(what, FWhere),
                             tbErrRecordLocked);
  }
  [[noreturn]] void LoseTransaction(const char *what) {
    FWrite = false;
    FLost = true;
    FPool->Release(this);
    throw LostTransaction(what);
  }

  // The connection of the table object's transaction, else one no transaction holds.
  tbpg::Connection &Conn() {
    tbpg::Connection *held = FPool->HeldBy(this);
    return held ? *held : FPool->Idle();
  }

  // Before a statement: a connection found gone (the server restarted, ended the session, the
  // network dropped) is made again, unless it held this table's write transaction; the session's
  // rules are set on every new session.
  void BeforeStatement(tbpg::Connection &c, const char *what) {
    if (FLost)
      throw LostTransaction(what);
    if (c.FoundBroken()) {
      if (FWrite)
        LoseTransaction(what);
      c.Reconnect();
    }
    if (!c.InTransaction())
      c.UseRules(FBusyTimeoutMs, FWhere);
  }

  // Runs one round trip (send). A connection lost during it: inside a write transaction the
  // transaction is lost (error 84); a lone write may or may not have been stored
  // (ETitanEngineOutcomeUnknown); a read is sent again on a new connection.
  template <typename Send>
  tbpg::Result RoundTrip(Send send, bool write, const char *what) {
    if (FLost)
      throw LostTransaction(what);
    tbpg::Connection &c = Conn();
    BeforeStatement(c, what);
    tbpg::Result r = send(c);
    if (Succeeded(r))
      return r;
    if (!SessionEnded(c, r))
      c.RaiseFor(r.P, what, FWhere);
    if (FWrite)
      LoseTransaction(what);
    if (write)
      throw ETitanEngineOutcomeUnknown(QString("%1 on %2: the connection to the server was lost before its answer; the "
                                               "record may or may not be stored").arg(what, FWhere));
    c.Reconnect();
    BeforeStatement(c, what);
    r = send(c);
    if (!Succeeded(r))
      c.RaiseFor(r.P, what, FWhere);
    return r;
  }

  // After a COMMIT whose answer was lost: what the server did with the transaction. A session the
  // server is still ending shows its transaction in progress for a moment.
  void LookUpLostCommit(tbpg::Connection &c) {
    const char *what = "Committing";
    try {
      c.Reconnect();
      for (int attempt = 0; attempt < 40; ++attempt) {
        const tbpg::Result r = c.ExecParams("SELECT txid_status($1::bigint)", {FTxId}, what, FWhere);
        const QString status = r.IsNull(0, 0) ? QString() : r.Text(0, 0);
        if (status == "committed") {
          TbReportMessage(QString("%1 on %2: the connection was lost before the server's answer; the transaction was "
                                  "stored").arg(what, FWhere));
          return;
        }
        if (status == "aborted")
          throw ETitanEngineError(QString("%1 failed on %2: the connection to the server was lost, and the server "
                                          "rolled the transaction back; nothing of it was stored").arg(what, FWhere),
                                  tbErrRecordLocked);
        if (status != "in progress")
          break;
        QThread::msleep(50);
      }
    } catch (const EDatabaseError &) {
      // unreachable, or the server no longer knows the transaction: its outcome is unknown
    }
    throw ETitanEngineOutcomeUnknown(QString("%1 on %2: the connection to the server was lost before its answer, and "
                                             "the server could not tell whether the transaction was stored").arg(what, FWhere));
  }

  tbpg::Result Run(int stmt, const QVariantList &params, bool write, const char *what) {
    const tbpg::ParamValues values(params);
    return RoundTrip(
        [&](tbpg::Connection &c) {
          const Statement &s = FStmts[stmt];
          tbpg::Result p = c.Prepare(s.Name, s.Utf8, s.Types);
          if (PQresultStatus(p.P) != PGRES_COMMAND_OK)
            return p;
          return tbpg::Result(PQexecPrepared(c.Handle(), s.Name.constData(), values.Count(),
                                             values.Values.data(), nullptr, nullptr, 0));
        },
        write, what);
  }

  Row ReadRow(const tbpg::Result &r) const {
    const int n = static_cast<int>(FDef->Fields.size());
    Row row(n);
    for (int i = 0; i < n; ++i) {
      const int col = i + 1;
      if (r.IsNull(0, col))
        continue;
      switch (FDef->Fields[i].Type) {
        case TtbFieldType::String: row[i] = r.Text(0, col); break;
        case TtbFieldType::Time:
        case TtbFieldType::Float: row[i] = tbpg::DoubleFromText(r.Text(0, col)); break;
        default: row[i] = r.Text(0, col).toLongLong();
      }
    }
    return row;
  }

  QString FConnection;
  QString FSchema;
  QString FWhere;
  QString FTable;
  QString FRowId;
  QString FSequence;
  int FBusyTimeoutMs = 1000;
  const TtbTableDef *FDef = nullptr;
  std::shared_ptr<tbpg::Pool> FPool;  // the connections this table object shares with the others
  std::vector<Statement> FStmts;
  bool FWrite = false;  // a write transaction is open
  bool FLost = false;   // the write transaction was lost with the connection and is not rolled back yet
  QString FTxId;        // the open write transaction's id
};

}  // namespace

std::unique_ptr<Backend> MakePgBackend(const QString &connection, const QString &schema) {
  return std::make_unique<PgBackend>(connection, schema);
}

}  // namespace tbengine
