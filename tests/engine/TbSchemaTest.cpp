// Table files made by hand (as users may with the sqlite3 shell) checked against the catalog on
// open, and the files the tools create.
#include "engine/TbEngine.h"
#include "db/TableCatalog.h"

#include "common/TestSupport.h"
#include "platform/FileSystemKind.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>

using testsupport::TempFolder;

namespace {

// The LocalEmployeeMaster columns, with one declaration replaced.
QString EmployeeTable(const QString &column, const QString &declaration) {
  QStringList columns = {"EmpID INTEGER", "FirstName TEXT", "LastName TEXT", "KivPassword INTEGER",
                         "ChangedBy TEXT", "ChangedDt INTEGER", "ChangedTime REAL"};
  for (QString &c : columns)
    if (c.section(' ', 0, 0) == column)
      c = column + ' ' + declaration;
  return "CREATE TABLE LocalEmployeeMaster (" + columns.join(", ") + ")";
}

void RunSql(const QString &file, const QString &sql) {
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
  char *error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

// The names of the table's SQLite indexes.
QStringList Indexes(const QString &file, const QString &table) {
  sqlite3 *db = nullptr;
  sqlite3_open(file.toUtf8().constData(), &db);
  sqlite3_stmt *stmt = nullptr;
  sqlite3_prepare_v2(db, ("SELECT name FROM pragma_index_list('" + table + "') ORDER BY name").toUtf8().constData(), -1,
                     &stmt, nullptr);
  QStringList names;
  while (sqlite3_step(stmt) == SQLITE_ROW)
    names << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return names;
}

// Opening the file is refused with a database error whose message holds every part; the table
// object stays closed.
void ExpectRefused(const QString &file, const QStringList &parts) {
  TtbTable t;
  t.SetTableName(file);
  try {
    t.Open();
    ADD_FAILURE() << file.toStdString() << " opened";
  } catch (const EDatabaseError &e) {
    for (const QString &part : parts)
      EXPECT_TRUE(e.Message().contains(part)) << e.Message().toStdString() << " lacks " << part.toStdString();
  }
  EXPECT_FALSE(t.Active());
}

// TimeZoneMaster as a file made by hand declares it, with the key declared as given.
QString TimeZoneTable(const QString &key) {
  return "CREATE TABLE TimeZoneMaster (TznID " + key + ", TznCode TEXT, Description TEXT, GmtOffsetSign TEXT COLLATE "
         "NOCASE, GmtOffset REAL, DayLightSaving TEXT COLLATE NOCASE)";
}

TEST(TableFiles, AColumnOfTheWrongTypeOrCollationIsRefusedNamingFileFieldAndExpectation) {
  struct Case {
    const char *column, *declaration, *expected;
  };
  const Case cases[] = {
      {"ChangedDt", "TEXT", "INTEGER (a day number)"},
      {"ChangedDt", "DATE", "INTEGER (a day number)"},
      {"ChangedTime", "INTEGER", "REAL (a fraction of a day)"},
      {"FirstName", "TEXT COLLATE NOCASE", "TEXT (BINARY collation)"},
      {"EmpID", "TEXT", "INTEGER"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.declaration);
    TempFolder dir;
    const QString file = dir.File("KivEmpL.dat");
    RunSql(file, EmployeeTable(c.column, c.declaration));
    ExpectRefused(file, {file, c.column, c.expected});
  }
  // A one-letter code field without NOCASE would make FindKey("u") miss "U".
  TempFolder dir;
  const QString file = dir.File("KivMstL.dat");
  TbCreateTableFile(*FindTableDef("LocalKIVMaster"), file);
  RunSql(file, "ALTER TABLE LocalKIVMaster RENAME COLUMN ActivityState TO Old; "
               "ALTER TABLE LocalKIVMaster ADD COLUMN ActivityState TEXT");
  ExpectRefused(file, {"ActivityState", "TEXT COLLATE NOCASE"});
}

TEST(TableFiles, AMissingIndexIsCreatedOnOpenAndAnExistingOneUnderAnotherNameServes) {
  TempFolder dir;
  const QString file = dir.File("KivEmpL.dat");
  RunSql(file, EmployeeTable("", ""));
  TtbTable t;
  t.SetTableName(file);
  t.ReadOnly = true;  // the index is made all the same: without it every step would scan
  t.Open();
  t.Close();
  EXPECT_EQ(Indexes(file, "LocalEmployeeMaster"), QStringList{"LocalEmployeeMaster_ix0"});

  TempFolder other;
  const QString own = other.File("KivMstL.dat");
  TbCreateTableFile(*FindTableDef("LocalKIVMaster"), own);
  RunSql(own, "DROP INDEX LocalKIVMaster_ix7; CREATE INDEX by_state ON LocalKIVMaster (ActivityState, ActivityDate, "
              "ActivityTime, EmpId)");
  t.SetTableName(own);
  t.Open();
  t.Close();
  EXPECT_EQ(Indexes(own, "LocalKIVMaster"), (QStringList{"LocalKIVMaster_ix8", "by_state"}));
  // One with another collation cannot serve the NOCASE key: the engine's own is added.
  RunSql(own, "DROP INDEX by_state; CREATE INDEX by_state ON LocalKIVMaster (ActivityState COLLATE BINARY, ActivityDate, "
              "ActivityTime)");
  t.Open();
  t.Close();
  EXPECT_EQ(Indexes(own, "LocalKIVMaster"), (QStringList{"LocalKIVMaster_ix7", "LocalKIVMaster_ix8", "by_state"}));
}

TEST(TableFiles, TheAutoIncKeyIsTheRowIdWithoutAnIndexOfItsOwn) {
  TempFolder dir;
  const QString file = dir.File("KivMstL.dat");
  TbCreateTableFile(*FindTableDef("LocalKIVMaster"), file);
  EXPECT_EQ(Indexes(file, "LocalKIVMaster"), (QStringList{"LocalKIVMaster_ix7", "LocalKIVMaster_ix8"}));
  // A key that is not the rowid is refused.
  TempFolder other;
  const QString tzn = other.File("TznMast.dat");
  RunSql(tzn, TimeZoneTable("INTEGER"));
  ExpectRefused(tzn, {tzn, "TznID", "INTEGER PRIMARY KEY"});
}

// A file made before the key was declared AUTOINCREMENT opens and its records can be edited, but
// the engine numbers no new record in it, since it could hand out a deleted record's number again.
TEST(TableFiles, AFileWhoseKeyMayReuseNumbersRefusesToNumberNewRecords) {
  TempFolder dir;
  const QString file = dir.File("TznMast.dat");
  RunSql(file, TimeZoneTable("INTEGER PRIMARY KEY") + "; INSERT INTO TimeZoneMaster (TznID, TznCode) VALUES (1, 'EST')");
  TtbTable t;
  t.SetTableName(file);
  t.Open();
  t.Edit();
  t.FieldByName("TznCode").SetAsString("CST");
  t.Post();
  t.Insert();
  try {
    t.Post();
    ADD_FAILURE() << "numbered";
  } catch (const EDatabaseError &e) {
    EXPECT_TRUE(e.Message().contains(file)) << e.Message().toStdString();
    EXPECT_TRUE(e.Message().contains("AUTOINCREMENT")) << e.Message().toStdString();
  }
  t.FieldByName("TznID").SetAsInteger(5);  // a number given by the caller is stored as it is
  t.Post();
  EXPECT_EQ(t.FieldByName("TznID").AsInteger(), 5);
}

}  // namespace

// A folder that machines share over the network keeps a rollback journal: the write-ahead log works
// only among the processes of one machine. A file made there starts without it, and a file made
// elsewhere with it (copied there) gives it up when opened. Elsewhere files keep the log.
TEST(TableFiles, AFolderOnANetworkFileSystemKeepsNoWriteAheadLog) {
  TempFolder dir;
  const QString shared = dir.Path() + "share/", local = dir.Path() + "local/";
  QDir().mkpath(shared);
  QDir().mkpath(local);
  static QString sharedPath;
  sharedPath = shared;
  SetNetworkFileSystemTest([](const QString &folder) { return (folder + '/').startsWith(sharedPath); });
  const struct TRestore {
    ~TRestore() { SetNetworkFileSystemTest(nullptr); }
  } restore;
  const auto journal = [](const QString &file) {
    sqlite3 *db = nullptr;
    sqlite3_open(file.toUtf8().constData(), &db);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &stmt, nullptr);
    sqlite3_step(stmt);
    const QString mode = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return mode;
  };
  const TtbTableDef &def = *TbFindTableDef("LocalEmployeeMaster");
  TbCreateTableFile(def, shared + def.FileName);
  TbCreateTableFile(def, local + def.FileName);
  EXPECT_EQ(journal(shared + def.FileName), "delete");
  EXPECT_EQ(journal(local + def.FileName), "wal");

  const QString copied = shared + "copy/" + def.FileName;
  QDir().mkpath(shared + "copy");
  ASSERT_TRUE(QFile::copy(local + def.FileName, copied));
  EXPECT_EQ(journal(copied), "wal");
  TtbTable t;
  t.SetTableName(copied);
  t.Open();
  t.Close();
  EXPECT_EQ(journal(copied), "delete");
}
