// The engine's steps over runs of equal keys and NULL key values: the order they give, and that
// every statement the cursor prepares is a seek on its index (read from the database's plans).
#include "engine/TbEngine.h"
#include "db/TableCatalog.h"

#include "TableStore.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <sqlite3.h>

using enginetest::Backend;

namespace {

// A weekly schedule, named by its file in a week folder (on the server: the week folder's schema),
// whose index "10" (CheckInStatus+MonStartDate+MonStartTime) has runs of equal keys and NULLs at
// every key level.
class SeekTest : public ::testing::TestWithParam<Backend> {
protected:
  void SetUp() override {
    Store.Bind(Db);
    const QString week = "20240107.SCH";
    QDir().mkpath(Store.Dir().File(week));
    File = Store.Dir().File(week + "/SchCurr.Dat");
    if (Store.OnServer())
      TbCreateServerTable(*FindTableDef("ScheduleCurrent"), Store.Server(), week);
    else
      TbCreateTableFile(*FindTableDef("ScheduleCurrent"), File);
    Sch.SetTableName(File);
    Sch.SetIndexName("10");
    Sch.Open();
    const QVariant null;
    const QVariantList keys[] = {
        {"U", 45300, 0.25}, {"U", 45300, 0.25}, {"U", 45300, null}, {"U", null, 0.5},  {"C", 45300, 0.25},
        {null, 45300, 0.25}, {"U", 45300, 0.25}, {"u", 45301, 0.1}, {"U", 45300, null}, {null, null, null},
        {"U", null, null},  {"U", null, 0.5},   {"X", 45299, 0.9},  {"U", 45300, 0.75}, {null, 45300, 0.25},
    };
    for (const QVariantList &k : keys) {
      Sch.Insert();
      Sch.FieldByName("CheckInStatus").SetValue(k[0]);
      Sch.FieldByName("MonStartDate").SetValue(k[1]);
      Sch.FieldByName("MonStartTime").SetValue(k[2]);
      Sch.Post();
    }
  }

  // SchIds from the current record to the end.
  std::vector<qint64> Walk() {
    std::vector<qint64> ids;
    for (; !Sch.Eof(); Sch.Next())
      ids.push_back(Sch.FieldByName("SchId").AsInteger());
    return ids;
  }

  // SchIds in index order as the database sorts them, from the given WHERE clause on (SQLite's
  // or the server's form of it: lower() stands for the NOCASE collation there).
  std::vector<qint64> Sorted(const char *where = "", const char *serverWhere = "") {
    if (Store.OnServer()) {
      const QString rows = Store.OtherProcess(
          "ScheduleCurrent", QString(R"(SELECT "SchId" FROM "20240107.SCH"."ScheduleCurrent" %1 ORDER BY )"
                                     R"(lower("CheckInStatus") NULLS FIRST, "MonStartDate" NULLS FIRST, )"
                                     R"("MonStartTime" NULLS FIRST, "SchId")")
                                 .arg(serverWhere));
      std::vector<qint64> ids;
      for (const QString &id : rows.split('\n', Qt::SkipEmptyParts))
        ids.push_back(id.toLongLong());
      return ids;
    }
    sqlite3 *db = nullptr;
    sqlite3_open(File.toUtf8().constData(), &db);
    sqlite3_stmt *stmt = nullptr;
    const QByteArray sql = QByteArray("SELECT SchId FROM ScheduleCurrent ") + where +
                           " ORDER BY CheckInStatus, MonStartDate, MonStartTime, rowid";
    sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr);
    std::vector<qint64> ids;
    while (sqlite3_step(stmt) == SQLITE_ROW)
      ids.push_back(sqlite3_column_int64(stmt, 0));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return ids;
  }

  enginetest::TableStore Store{GetParam()};
  TtbDatabase Db{nullptr, "QEL"};
  QString File;
  TtbTable Sch;
};

TEST_P(SeekTest, NextWalksRunsOfEqualKeysAndNullKeysInIndexOrder) {
  Sch.First();
  EXPECT_EQ(Walk(), Sorted());
  EXPECT_EQ(Walk().size(), 0u);
  Sch.SetRange({QString("U")}, {QString("U")});
  EXPECT_EQ(Walk(), Sorted("WHERE CheckInStatus = 'U'", R"(WHERE lower("CheckInStatus") = 'u')"));
  Sch.CancelRange();
  // FindNearest with a NULL lands on the first record of that NULL key, or after it.
  ASSERT_TRUE(Sch.FindNearest({QString("U"), QVariant()}));
  EXPECT_EQ(Walk(), Sorted("WHERE CheckInStatus >= 'U' COLLATE NOCASE", R"(WHERE lower("CheckInStatus") >= 'u')"));
  ASSERT_TRUE(Sch.FindNearest({QString("U"), 45300, QVariant()}));
  EXPECT_EQ(Walk(), Sorted("WHERE (CheckInStatus = 'U' AND MonStartDate >= 45300) OR CheckInStatus > 'U'",
                           R"(WHERE (lower("CheckInStatus") = 'u' AND "MonStartDate" >= 45300) )"
                           R"(OR lower("CheckInStatus") > 'u')"));
  ASSERT_TRUE(Sch.FindKey({QVariant(), QVariant()}));
  EXPECT_TRUE(Sch.FieldByName("CheckInStatus").IsNull());
  EXPECT_TRUE(Sch.FieldByName("MonStartDate").IsNull());
}

// Key values another program stored in a form their fields read converted (SQLite does not enforce
// the declared types): texts in the Date and Time columns, a real in the Date column, a blob and a
// text that is not UTF-8 in the one-letter column. A walk visits each record once, in the file's
// own order, and Refresh and Delete on such a record keep the walk's place.
TEST_P(SeekTest, KeysStoredInAnotherFormAreWalkedOnceInIndexOrder) {
  if (Store.OnServer())
    GTEST_SKIP() << "the server enforces the column types";
  Sch.Close();
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open(File.toUtf8().constData(), &db), SQLITE_OK);
  const char *odd = "UPDATE ScheduleCurrent SET MonStartDate = 'tomorrow' WHERE SchId = 2;"
                    "UPDATE ScheduleCurrent SET MonStartTime = 'noon' WHERE SchId = 3;"
                    "UPDATE ScheduleCurrent SET MonStartDate = 45300.5 WHERE SchId = 4;"
                    "UPDATE ScheduleCurrent SET CheckInStatus = x'00ff' WHERE SchId = 8;"
                    "UPDATE ScheduleCurrent SET CheckInStatus = CAST(x'e9' AS TEXT) WHERE SchId = 14;"
                    "UPDATE ScheduleCurrent SET MonStartTime = x'01' WHERE SchId = 7;";
  char *error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, odd, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
  Sch.Open();

  const std::vector<qint64> order = Sorted();
  Sch.First();
  EXPECT_EQ(Walk(), order);
  for (const qint64 id : {2, 3, 4, 8, 14, 7}) {
    SCOPED_TRACE(id);
    Sch.First();
    while (!Sch.Eof() && Sch.FieldByName("SchId").AsInteger() != id)
      Sch.Next();
    ASSERT_FALSE(Sch.Eof());
    const auto at = std::find(order.begin(), order.end(), id);
    Sch.Refresh();
    Sch.Next();
    EXPECT_EQ(Walk(), std::vector<qint64>(at + 1, order.end()));
  }
  Sch.First();
  while (!Sch.Eof() && Sch.FieldByName("SchId").AsInteger() != 3)
    Sch.Next();
  ASSERT_FALSE(Sch.Eof());
  Sch.Delete();
  const auto at = std::find(order.begin(), order.end(), 3);
  EXPECT_EQ(Walk(), std::vector<qint64>(at + 1, order.end()));
}

// Each statement's plan on the server: its index (or the row id's) read in order, never a
// sequential scan and never a sort.
void ExpectServerSeeks(const TtbTable &table, const QString &index) {
  const QStringList statements = table.StatementTexts();
  const QStringList plans = table.StatementPlans();
  ASSERT_EQ(plans.size(), statements.size());
  for (int i = 0; i < plans.size(); ++i) {
    const QString &sql = statements[i];
    const QString &plan = plans[i];
    if (sql.startsWith("INSERT") || sql.contains(") INSERT INTO "))
      continue;
    // An edit's one statement finds its row by the row id and compares the stored values there.
    const bool edit = sql.contains(") UPDATE ");
    EXPECT_FALSE(plan.contains("Seq Scan")) << sql.toStdString() << "\n" << plan.toStdString();
    EXPECT_FALSE(plan.contains("Sort")) << sql.toStdString() << "\n" << plan.toStdString();
    const bool byRowId = edit || (sql.contains("\" = $1") && !sql.contains(" ORDER BY "));
    const QString onIndex = '"' + (byRowId || index.isEmpty() ? "ScheduleCurrent_pkey" : index) + '"';
    EXPECT_TRUE(plan.contains("Index Scan using " + onIndex)) << sql.toStdString() << "\n" << plan.toStdString();
    // The conditions bound the index scan itself, none filters the rows it reads.
    EXPECT_EQ(plan.contains("Index Cond"), sql.contains(" WHERE ")) << sql.toStdString() << "\n" << plan.toStdString();
    if (!edit)
      EXPECT_FALSE(plan.contains("Filter:")) << sql.toStdString() << "\n" << plan.toStdString();
  }
}

// Each statement's plan: a SEARCH on the index (or on the rowid), never a SCAN (except the first
// record of the whole table, which stops at the first entry) and never a sort.
void ExpectSeeks(const QString &file, const QStringList &statements, const QString &index) {
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  for (const QString &sql : statements) {
    sqlite3_stmt *stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql).toUtf8().constData(), -1, &stmt, nullptr), SQLITE_OK)
        << sql.toStdString();
    // The reads of the table; the lines of a compound statement's structure and the reading of
    // its subqueries' one-row results are not.
    QStringList plan;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      const QString line = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 3)));
      if ((line.startsWith("SEARCH") || line.startsWith("SCAN")) && !line.startsWith("SCAN (subquery"))
        plan << line;
    }
    sqlite3_finalize(stmt);
    if (sql.startsWith("INSERT"))
      continue;
    const bool byRowId = sql.contains("WHERE rowid = ?");
    const bool wholeTable = !sql.contains(" WHERE ");
    ASSERT_FALSE(plan.isEmpty()) << sql.toStdString();
    for (const QString &step : plan) {
      const QString onIndex = index.isEmpty() ? " USING INTEGER PRIMARY KEY" : " USING INDEX " + index;
      const bool seeks = step.startsWith("SEARCH") && step.contains(byRowId ? " USING INTEGER PRIMARY KEY" : onIndex);
      const bool firstEntry =
          wholeTable && step.startsWith("SCAN") && (index.isEmpty() ? !step.contains(" USING ") : step.contains(onIndex));
      EXPECT_TRUE(seeks || firstEntry) << sql.toStdString() << "\n" << step.toStdString();
    }
    // Inside a run of equal keys the rowid bounds the seek itself, not a filter over the run.
    if (sql.contains("rowid > ?")) {
      EXPECT_TRUE(plan.join('\n').contains("rowid>?")) << sql.toStdString() << "\n" << plan.join('\n').toStdString();
    }
  }
  sqlite3_close(db);
}

TEST_P(SeekTest, EveryStatementIsASeekOnItsIndex) {
  const auto expectSeeks = [&](const QString &index) {
    if (Store.OnServer())
      ExpectServerSeeks(Sch, index);
    else
      ExpectSeeks(File, Sch.StatementTexts(), index);
  };
  // Every kind of statement on index "10": without and with ranges of each length, past NULLs at
  // every level, FindKey and FindNearest on 1 to 3 values, Edit, Post and Delete.
  const QVariant null;
  auto exercise = [&] {
    Sch.First();
    Walk();
    for (int n = 1; n <= 3; ++n) {
      const QVariantList key = QVariantList{"U", 45300, 0.25}.mid(0, n);
      Sch.FindKey(key);
      Sch.FindNearest(key);
      Sch.FindNearest(QVariantList{"U", null, null}.mid(0, n));
      Sch.FindNearest(QVariantList{null, 45300, null}.mid(0, n));
      Sch.SetRange(key, key);
      Walk();
      Sch.SetRange(key, {});
      Walk();
      Sch.SetRange({}, key);
      Walk();
      Sch.CancelRange();
    }
    Sch.First();
    Sch.Edit();
    Sch.FieldByName("PayHrs").SetAsFloat(8);
    Sch.Post();
    Sch.Delete();
  };
  exercise();
  EXPECT_GE(Sch.StatementTexts().size(), 20);
  expectSeeks("ScheduleCurrent_ix10");
  // The AutoInc key's index "6" is the rowid itself.
  Sch.Close();
  Sch.SetIndexName("6");
  Sch.Open();
  Sch.First();
  Walk();
  Sch.FindKey({5});
  Sch.FindNearest({5});
  Sch.SetRange({3}, {9});
  Walk();
  Sch.Delete();
  expectSeeks(QString());
}

INSTANTIATE_TEST_SUITE_P(Backends, SeekTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         enginetest::BackendName);

}  // namespace
