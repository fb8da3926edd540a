// The PostgreSQL backend: one connection per table object, its prepared statements and
// transactions.
#include "engine/TbBackend.h"

#include "engine/TbEngine.h"
#include "engine/pg/TbPg.h"

#include <QRegularExpression>

#include <libpq-fe.h>

#include <vector>

namespace tbengine {

namespace {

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

  const TtbTableDef *Open(const TtbTableDef *def, int busyTimeoutMs) override {
    if (!def)
      throw EDatabaseError(QString("No table of a known kind is stored in the schema %1").arg(FSchema));
    FDef = def;
    FConn = std::make_unique<tbpg::Connection>(FConnection);
    FWhere = QString("%1, table %2.%3").arg(FConn->Server(), FSchema, def->TableName);
    FTable = tbpg::QualifiedName(FSchema, def->TableName);
    FRowId = QuotedName(tbpg::RowIdColumnName(*def));
    FBusyTimeoutMs = busyTimeoutMs;
    SetSessionRules();
    FSequence = tbpg::CheckSchema(*FConn, *def, FSchema, FWhere);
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

  int Prepare(const QString &sql, const ParamTypes &types, const char *) override {
    QString text = sql;
    // The AutoInc key posted as null or 0 takes the next number of its sequence; a number posted
    // moves the sequence past it, so that it is never handed out again.
    if (!FSequence.isEmpty() && sql.startsWith("INSERT"))
      text = AutoIncInsert(sql);
    std::vector<Oid> oids;
    for (TtbFieldType t : types)
      oids.push_back(TypeOid(t));
    FStmts.push_back({text, oids, false});
    return static_cast<int>(FStmts.size()) - 1;
  }

  // The server enforces the column types: every value reads as stored, storedAs stays empty.
  bool QueryRow(int stmt, const QVariantList &params, qint64 &rowId, Row &row, const char *what,
                Row * /*storedAs*/) override {
    const tbpg::Result r = Run(stmt, params, what);
    if (r.Rows() == 0)
      return false;
    rowId = r.Text(0, 0).toLongLong();
    row = ReadRow(r);
    return true;
  }

  WriteResult Execute(int stmt, const QVariantList &params, const char *what) override {
    const tbpg::Result r = Run(stmt, params, what);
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
    if (!FConn->InTransaction())
      ReconnectWhenLost();
    return FConn->Exec("SELECT count(*) FROM " + FTable, "Counting the records", FWhere).Text(0, 0).toLongLong();
  }

  QString StatementText(int stmt) const override { return FStmts[stmt].Sql; }
  // The generic plan, the one the server keeps for the prepared statement after a few runs.
  QString Plan(int stmt) override {
    const QByteArray name = Prepared(stmt, "Explaining a statement");
    const tbpg::Result described(PQdescribePrepared(FConn->Handle(), name.constData()));
    QStringList nulls;
    for (int i = 0; i < PQnparams(described.P); ++i)
      nulls << "NULL";
    FConn->Exec("SET plan_cache_mode = force_generic_plan", "Explaining a statement", FWhere);
    const tbpg::Result r =
        FConn->Exec(QString("EXPLAIN EXECUTE %1%2").arg(QString::fromLatin1(name), nulls.isEmpty() ? QString() : '(' + nulls.join(',') + ')'),
                    "Explaining a statement", FWhere);
    FConn->Exec("RESET plan_cache_mode", "Explaining a statement", FWhere);
    QStringList lines;
    for (int i = 0; i < r.Rows(); ++i)
      lines << r.Text(i, 0);
    return lines.join('\n');
  }
  int StatementCount() const override { return static_cast<int>(FStmts.size()); }

  // A write transaction takes the table's write lock at once, as SQLite's BEGIN IMMEDIATE takes the
  // file's: one writer per table, so that a check for a record and the insert that follows it are
  // never interleaved with another session's (SHARE ROW EXCLUSIVE conflicts with itself and with
  // every row change, never with a read). Each statement after it reads what is committed then, so
  // a writer that waited sees the changes of the one it waited for.
  void Begin(TxKind kind) override {
    ReconnectWhenLost();
    const QString sql = kind == TxKind::Write ? "BEGIN; LOCK TABLE " + FTable + " IN SHARE ROW EXCLUSIVE MODE"
                                              : QString("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    try {
      FConn->Exec(sql, "Starting a transaction", FWhere);
    } catch (...) {
      Rollback();  // the lock not taken: no transaction is left open
      throw;
    }
  }
  void Commit() override { FConn->Exec("COMMIT", "Committing", FWhere); }
  void Rollback() override {
    if (FConn && !FConn->Broken() && FConn->InTransaction())
      PQclear(PQexec(FConn->Handle(), "ROLLBACK"));
  }

private:
  struct Statement {
    QString Sql;
    std::vector<Oid> Types;
    bool Prepared;  // on the current connection
  };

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

  // After a lost connection the next statement outside a transaction connects again; the
  // statements are prepared anew on the new connection.
  void ReconnectWhenLost() {
    if (!FConn->Broken())
      return;
    if (!FConn->Reconnect())
      throw EDatabaseError(QString("Cannot reach the %1: %2").arg(FWhere, QString::fromUtf8(PQerrorMessage(FConn->Handle())).trimmed()));
    for (Statement &s : FStmts)
      s.Prepared = false;
    SetSessionRules();
  }

  // A write waits for another session's lock (the table's write lock, a row's) at most the busy
  // time-out; a Post is durable when it returns, whatever the server's default.
  void SetSessionRules() {
    FConn->Exec(QString("SET lock_timeout = %1; SET synchronous_commit = on").arg(FBusyTimeoutMs), "Opening the table",
                FWhere);
  }

  // The statement's name, prepared on the current connection.
  QByteArray Prepared(int stmt, const char *what) {
    Statement &s = FStmts[stmt];
    if (!FConn->InTransaction())
      ReconnectWhenLost();
    const QByteArray name = "s" + QByteArray::number(stmt);
    if (!s.Prepared) {
      tbpg::Result p(PQprepare(FConn->Handle(), name.constData(), s.Sql.toUtf8().constData(),
                               static_cast<int>(s.Types.size()), s.Types.data()));
      if (PQresultStatus(p.P) != PGRES_COMMAND_OK)
        FConn->RaiseFor(p.P, what, FWhere);
      s.Prepared = true;
    }
    return name;
  }

  tbpg::Result Run(int stmt, const QVariantList &params, const char *what) {
    const QByteArray name = Prepared(stmt, what);
    const tbpg::ParamValues values(params);
    tbpg::Result r(PQexecPrepared(FConn->Handle(), name.constData(), values.Count(), values.Values.data(), nullptr,
                                  nullptr, 0));
    const ExecStatusType status = PQresultStatus(r.P);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
      FConn->RaiseFor(r.P, what, FWhere);
    return r;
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
  std::unique_ptr<tbpg::Connection> FConn;
  std::vector<Statement> FStmts;
};

}  // namespace

std::unique_ptr<Backend> MakePgBackend(const QString &connection, const QString &schema) {
  return std::make_unique<PgBackend>(connection, schema);
}

}  // namespace tbengine
