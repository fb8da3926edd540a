// The table engine on PostgreSQL against the very statements it prepares, run directly through
// libpq on a second connection: FindKey and Next across a range on a LocalEmployeeMaster table of
// 100,000 rows, and Insert; and an edit (Edit and Post, two round trips). Compare items_per_second
// of each Engine/Direct pair; the goal is >= 70%.
// The server is a private one started for the run (tests/engine/pg_server.sh), on a Unix socket.
#include "engine/TbEngine.h"
#include "db/TableCatalog.h"

#include "PgTestServer.h"

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <QDir>

#include <algorithm>
#include <random>

namespace {

constexpr int kRows = 100000;

// A database with the filled table, made once per run.
const QString &Server() {
  static const QString server = [] {
    const QString conn = pgtest::NewDatabase();
    TbCreateServerTable(*FindTableDef("LocalEmployeeMaster"), conn, "public");
    pgtest::Psql(conn, QString(R"(INSERT INTO "LocalEmployeeMaster" ("EmpID","FirstName","LastName","KivPassword",)"
                               R"("ChangedBy","ChangedDt","ChangedTime") SELECT i, 'Firstname', 'Lastname-of-employee', )"
                               R"(i % 9973, 'BENCH', 45300, 0.5 FROM generate_series(1, %1) AS i; ANALYZE)")
                           .arg(kRows));
    return conn;
  }();
  return server;
}

struct Engine {
  TtbDatabase Db{nullptr, "LOCAL"};
  TtbTable T;
  Engine() {
    Db.SetAliasName(Scratch());
    Db.SetConnection(Server());
    T.SetDatabase(&Db);
    T.SetTableName("LocalEmployeeMaster");
    T.Open();
  }
  static QString Scratch() { return QDir::tempPath() + "/"; }
};

// A second connection running one of the engine's statements, prepared, reading every column.
struct Direct {
  PGconn *Conn;
  explicit Direct(const QString &sql, const std::vector<Oid> &types = {})
      : Conn(PQconnectdb(Server().toUtf8().constData())) {
    PQclear(PQprepare(Conn, "s", sql.toUtf8().constData(), static_cast<int>(types.size()), types.data()));
  }
  ~Direct() { PQfinish(Conn); }
  // Runs it; the first column of the first row (the row id), or -1 with no row.
  qint64 Run(const std::vector<QByteArray> &params) {
    std::vector<const char *> values;
    for (const QByteArray &p : params)
      values.push_back(p.constData());
    PGresult *r = PQexecPrepared(Conn, "s", static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0);
    qint64 id = -1;
    if (PQntuples(r) > 0) {
      id = QByteArray(PQgetvalue(r, 0, 0)).toLongLong();
      for (int c = 1; c < PQnfields(r); ++c)
        benchmark::DoNotOptimize(QString::fromUtf8(PQgetvalue(r, 0, c), PQgetlength(r, 0, c)));
    }
    PQclear(r);
    return id;
  }
};

// The text of the statement the engine prepared last.
QString LastStatement(const TtbTable &t) { return t.StatementTexts().last(); }

void BM_PgEngineFindKey(benchmark::State &state) {
  Engine e;
  std::mt19937 rng(1);
  for (auto _ : state)
    benchmark::DoNotOptimize(e.T.FindKey({static_cast<int>(rng() % kRows) + 1}));
  state.SetItemsProcessed(state.iterations());
}

void BM_PgDirectFindKey(benchmark::State &state) {
  Engine e;
  e.T.FindKey({1});
  Direct d(LastStatement(e.T));
  std::mt19937 rng(1);
  for (auto _ : state)
    benchmark::DoNotOptimize(d.Run({QByteArray::number(static_cast<int>(rng() % kRows) + 1)}));
  state.SetItemsProcessed(state.iterations());
}

void BM_PgEngineNext(benchmark::State &state) {
  Engine e;
  e.T.SetRange({1}, {kRows});
  for (auto _ : state) {
    e.T.Next();
    if (e.T.Eof())
      e.T.First();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_PgDirectNext(benchmark::State &state) {
  Engine e;
  e.T.SetRange({1}, {kRows});
  e.T.Next();
  Direct d(LastStatement(e.T));  // the rest of the run, else past the key: (key, row id, range)
  qint64 key = 1, rowId = 1;
  for (auto _ : state) {
    const qint64 id = d.Run({QByteArray::number(key), QByteArray::number(rowId), "1", QByteArray::number(kRows)});
    key = rowId = std::max<qint64>(id, 0);  // EmpID and the row id rise together in this table
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_PgEngineInsert(benchmark::State &state) {
  Engine e;
  int emp = 10 * kRows;
  for (auto _ : state) {
    e.T.Insert();
    e.T.FieldByName("EmpID").SetAsInteger(++emp);
    e.T.FieldByName("FirstName").SetAsString("Firstname");
    e.T.FieldByName("LastName").SetAsString("Lastname-of-employee");
    e.T.Post();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_PgDirectInsert(benchmark::State &state) {
  Engine e;
  e.T.Insert();
  e.T.FieldByName("EmpID").SetAsInteger(20 * kRows);
  e.T.Post();
  QString insert;
  for (const QString &sql : e.T.StatementTexts())
    if (sql.contains("INSERT INTO"))
      insert = sql;
  // The insert's values are typed as its fields (the server's int8, float8 and text).
  std::vector<Oid> types;
  for (const TtbFieldDef &f : e.T.Def()->Fields)
    types.push_back(f.Type == TtbFieldType::String ? 25 : f.Type == TtbFieldType::Float || f.Type == TtbFieldType::Time ? 701 : 20);
  Direct d(insert, types);
  const int fields = static_cast<int>(e.T.FieldCount());
  int emp = 30 * kRows;
  for (auto _ : state) {
    std::vector<QByteArray> params(fields);
    params[e.T.Def()->FieldIndex("EmpID")] = QByteArray::number(++emp);
    params[e.T.Def()->FieldIndex("FirstName")] = "Firstname";
    params[e.T.Def()->FieldIndex("LastName")] = "Lastname-of-employee";
    std::vector<const char *> values;
    for (const QByteArray &p : params)
      values.push_back(p.isNull() ? nullptr : p.constData());
    PQclear(PQexecPrepared(d.Conn, "s", fields, values.data(), nullptr, nullptr, 0));
  }
  state.SetItemsProcessed(state.iterations());
}

// An edit as the program makes one: Edit (the record read again) and Post (one statement that
// compares the stored record and writes it): two round trips.
void BM_PgEngineEditPost(benchmark::State &state) {
  Engine e;
  std::mt19937 rng(2);
  for (auto _ : state) {
    e.T.FindKey({static_cast<int>(rng() % kRows) + 1});
    e.T.Edit();
    e.T.FieldByName("KivPassword").SetAsInteger(static_cast<int>(rng() % 9973));
    e.T.Post();
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_PgEngineFindKey);
BENCHMARK(BM_PgDirectFindKey);
BENCHMARK(BM_PgEngineNext);
BENCHMARK(BM_PgDirectNext);
BENCHMARK(BM_PgEngineInsert);
BENCHMARK(BM_PgDirectInsert);
BENCHMARK(BM_PgEngineEditPost);
