// kivdb with --server: the commands on a PostgreSQL server (the tests' private one), the folders
// keeping only the files that are not tables.
#include "KivDbRun.h"

#include "common/TestSupport.h"
#include "db/TableCatalog.h"
#include "engine/PgTestServer.h"

#include <gtest/gtest.h>

#include <QDir>

using testsupport::TempFolder;

namespace {

class KivDbOnServer : public ::testing::Test {
protected:
  // kivdb with the two folders' servers, or (onServer false) on SQLite files.
  RunResult Run(const QStringList &args, bool onServer = true) {
    const QStringList servers = {"--server", Local + "=" + LocalDb, "--server", Qel + "=" + QelDb};
    return Kivdb(onServer ? servers + args : args);
  }
  // A table's records on the server, counted from its export (a CSV line each, after the header).
  qsizetype Records(const QStringList &table) {
    const RunResult r = Run(QStringList{"export"} + table);
    EXPECT_EQ(r.Code, 0) << r.Err.toStdString();
    return r.Out.count('\n') - 1;
  }

  TempFolder Dir;
  const QString Local = Dir.File("local/"), Qel = Dir.File("qel/");
  const QString LocalDb = pgtest::NewDatabase(), QelDb = pgtest::NewDatabase();
};

TEST_F(KivDbOnServer, DemoAndAddCallInFillTheServersTablesAndNoFile) {
  const RunResult demo = Run({"demo", Local, Qel});
  ASSERT_EQ(demo.Code, 0) << demo.Err.toStdString();
  EXPECT_EQ(QDir(Qel).entryList(QDir::Files), QStringList{"qelsys.ini"});
  EXPECT_TRUE(QDir(Local).entryList(QDir::Files).isEmpty());
  // The same data set as on SQLite files.
  EXPECT_EQ(Records({"EmployeeMaster", "--db", Qel}), 20);
  EXPECT_EQ(Records({"LocalEmployeeMaster", "--db", Local}), 21);
  EXPECT_EQ(Records({"LocalKIVMaster", "--db", Local}), 9);
  const QStringList weeks = QDir(Qel).entryList({"*.SCH"}, QDir::Dirs);
  ASSERT_EQ(weeks.size(), 3);
  qsizetype shifts = 0;
  for (const QString &w : weeks)
    shifts += Records({Qel + w + "/SchCurr.Dat"});
  EXPECT_EQ(shifts, 3 * 7 * 8 + 10);
  // A call-in added after the demo's takes the next identity on the server.
  const RunResult add = Run({"add-callin", Local, "1002", "1", "--at", "2024-01-10 07:05", "--caller", "+15550100101"});
  ASSERT_EQ(add.Code, 0) << add.Err.toStdString();
  EXPECT_EQ(Records({"LocalKIVMaster", "--db", Local}), 10);
}

// Every table exported from the server and imported into a SQLite layout (kivdb init) exports the
// very same text from there.
TEST_F(KivDbOnServer, EveryTableCopiesIntoSqliteFilesExactly) {
  ASSERT_EQ(Run({"demo", Local, Qel}).Code, 0);
  const QString copy = Dir.File("copy/");
  const RunResult init = Run({"init", copy + "local", copy + "qel"}, false);
  ASSERT_EQ(init.Code, 0) << init.Err.toStdString();
  const QStringList created = init.Out.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(created.size(), TableCatalog().size() - 1 + 3);  // the weekly schedule three times
  for (const QString &line : created) {
    const QString file = line.section(' ', -1);
    const QString onServer = Dir.File(file.mid(copy.size()));
    SCOPED_TRACE(onServer.toStdString());
    const RunResult exported = Run({"export", onServer});
    ASSERT_EQ(exported.Code, 0) << exported.Err.toStdString();
    const QString csv = Dir.File("table.csv");
    testsupport::WriteAll(csv, exported.Out.toUtf8());
    const RunResult imported = Run({"import", file, csv}, false);
    ASSERT_EQ(imported.Code, 0) << imported.Err.toStdString();
    EXPECT_EQ(Run({"export", file}, false).Out, exported.Out);
  }
}

}  // namespace
