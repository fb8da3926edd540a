// Where an engine test's tables live: SQLite files in a temporary folder, or a fresh database on
// the tests' PostgreSQL server. The engine's suite runs on both through this one fixture helper.
#pragma once

#include "engine/TbEngine.h"
#include "db/TableCatalog.h"

#include "PgTestServer.h"
#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <QThread>

#include <memory>

namespace enginetest {

enum class Backend { Sqlite, Postgres };

inline std::string BackendName(const ::testing::TestParamInfo<Backend> &info) {
  return info.param == Backend::Sqlite ? "SQLite" : "PostgreSQL";
}

class TableStore {
public:
  explicit TableStore(Backend backend) : FBackend(backend) {
    if (OnServer())
      FServer = pgtest::NewDatabase();
  }
  bool OnServer() const { return FBackend == Backend::Postgres; }
  const testsupport::TempFolder &Dir() const { return FDir; }
  const QString &Server() const { return FServer; }

  // Points the database object at the store: its folder, and the server when there is one.
  void Bind(TtbDatabase &db) const {
    db.SetAliasName(FDir.Path());
    db.SetConnection(FServer);
  }
  // Creates an empty catalog table.
  void Create(const QString &tableName) const {
    const TtbTableDef &def = *FindTableDef(tableName);
    if (OnServer())
      TbCreateServerTable(def, FServer, "public");
    else
      TbCreateTableFile(def, FDir.File(def.FileName));
  }
  // What the engine's messages name for the table: its file, or its table on the server.
  QString Place(const QString &tableName) const {
    return OnServer() ? "public." + tableName : FDir.File(FindTableDef(tableName)->FileName);
  }
  // Runs SQL in another process (the sqlite3 shell on the table's file, or psql) and returns the
  // rows it printed, one a line.
  QString OtherProcess(const QString &tableName, const QString &sql) const {
    QProcess p;
    if (OnServer())
      p.start("psql", {"-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-d", FServer, "-c", sql});
    else
      p.start("sqlite3", {Place(tableName), sql});
    EXPECT_TRUE(p.waitForFinished(10000)) << "sqlite3 and psql are needed (scripts/deps.sh installs them)";
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
  }

  // Waits until a session of the test's database waits for a lock on the server; false when none
  // does within a few seconds.
  bool AwaitLockWaiter() const {
    for (int i = 0; i < 300; ++i) {
      if (OtherProcess({}, "SELECT count(*) FROM pg_locks WHERE NOT granted AND database = "
                           "(SELECT oid FROM pg_database WHERE datname = current_database())") != "0")
        return true;
      QThread::msleep(10);
    }
    return false;
  }
  // Another process holding the table's records locked: the sqlite3 shell with the file's write
  // lock, or psql with every record locked FOR UPDATE. Held() tells whether it got there.
  class Lock {
  public:
    virtual ~Lock() = default;
    virtual bool Held() const = 0;
    virtual QString Error() const = 0;
    virtual void Release() = 0;
  };
  std::unique_ptr<Lock> HoldLock(const QString &tableName) const {
    if (OnServer())
      return std::make_unique<LockOf<pgtest::TPsqlLock>>(
          FServer, QString("SELECT count(*) FROM (SELECT 1 FROM \"%1\" FOR UPDATE) AS locked").arg(tableName));
    return std::make_unique<LockOf<testsupport::TShellWriteLock>>(Place(tableName));
  }

private:
  template <typename Holder>
  class LockOf final : public Lock {
  public:
    template <typename... Args>
    explicit LockOf(Args &&...args) : FHolder(std::forward<Args>(args)...) {}
    bool Held() const override { return FHolder.Held(); }
    QString Error() const override { return FHolder.Error(); }
    void Release() override { FHolder.Release(); }

  private:
    Holder FHolder;
  };

  Backend FBackend;
  testsupport::TempFolder FDir;
  QString FServer;
};

}  // namespace enginetest
