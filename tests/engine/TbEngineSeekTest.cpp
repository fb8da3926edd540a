// The engine's steps over runs of equal keys and NULL key values: the order they give, and that
// every statement the cursor prepares is a seek on its index (read from EXPLAIN QUERY PLAN).
#include "engine/TbEngine.h"
#include "db/TableCatalog.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

using testsupport::TempFolder;

namespace {

// A weekly schedule file whose index "10" (CheckInStatus+MonStartDate+MonStartTime) has runs of
// equal keys and NULLs at every key level.
class SeekTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.IsValid());
    File = Dir.File("SchCurr.Dat");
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

  // SchIds in index order as SQLite sorts them, from the given WHERE clause on.
  std::vector<qint64> Sorted(const char *where = "") {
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

  TempFolder Dir;
  QString File;
  TtbTable Sch;
};

TEST_F(SeekTest, NextWalksRunsOfEqualKeysAndNullKeysInIndexOrder) {
  Sch.First();
  EXPECT_EQ(Walk(), Sorted());
  EXPECT_EQ(Walk().size(), 0u);
  Sch.SetRange({QString("U")}, {QString("U")});
  EXPECT_EQ(Walk(), Sorted("WHERE CheckInStatus = 'U'"));
  Sch.CancelRange();
  // FindNearest with a NULL lands on the first record of that NULL key, or after it.
  ASSERT_TRUE(Sch.FindNearest({QString("U"), QVariant()}));
  EXPECT_EQ(Walk(), Sorted("WHERE CheckInStatus >= 'U' COLLATE NOCASE"));
  ASSERT_TRUE(Sch.FindNearest({QString("U"), 45300, QVariant()}));
  EXPECT_EQ(Walk(), Sorted("WHERE (CheckInStatus = 'U' AND MonStartDate >= 45300) OR CheckInStatus > 'U'"));
  ASSERT_TRUE(Sch.FindKey({QVariant(), QVariant()}));
  EXPECT_TRUE(Sch.FieldByName("CheckInStatus").IsNull());
  EXPECT_TRUE(Sch.FieldByName("MonStartDate").IsNull());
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

TEST_F(SeekTest, EveryStatementIsASeekOnItsIndex) {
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
  ExpectSeeks(File, Sch.StatementTexts(), "ScheduleCurrent_ix10");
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
  ExpectSeeks(File, Sch.StatementTexts(), QString());
}

}  // namespace
