// The active lock of a local database on the server: one copy holds it, the other cannot take it
// until the holder lets it go or loses its session; and the write guard that refuses every write of
// a copy that does not hold it.
#include "engine/TbEngine.h"
#include "engine/TbGuards.h"

#include "TableStore.h"

#include <gtest/gtest.h>

#include <QThread>

#include <functional>

namespace {

using enginetest::Backend;
using enginetest::TableStore;

// Waits (generously: the server ends a session asynchronously) until the lock is found lost.
bool AwaitLost(TtbActiveLock &lock) {
  // 500 tries 20 ms apart give the server about 10 seconds.
  for (int i = 0; i < 500; ++i) {
    if (!lock.Held())
      return true;
    QThread::msleep(20);
  }
  return false;
}

// Two ways the holder can lose the lock: releasing it, or another process ending every session in
// this test's database that holds a granted advisory lock.
TEST(ActiveLockTest, TheOtherCopyTakesTheLockOnlyOnceTheHolderHasLostIt) {
  const TableStore store(Backend::Postgres);
  const std::pair<const char *, std::function<void(TtbActiveLock &)>> losses[] = {
      {"released", [](TtbActiveLock &holder) { holder.Release(); }},
      {"session ended by the server",
       [&store](TtbActiveLock &) {
         store.OtherProcess({}, "SELECT pg_terminate_backend(pid) FROM pg_locks WHERE locktype = 'advisory' AND "
                                "objsubid = 1 AND granted AND database = (SELECT oid FROM pg_database WHERE datname "
                                "= current_database())");
       }},
  };
  for (const auto &[name, lose] : losses) {
    SCOPED_TRACE(name);
    // Two lock objects on one database stand for two copies competing for it.
    TtbActiveLock first(store.Server()), second(store.Server());
    ASSERT_TRUE(first.Take());
    EXPECT_TRUE(first.Take()) << "taking a lock already held keeps it";
    EXPECT_FALSE(second.Take());
    EXPECT_FALSE(second.Held());
    // Confirm is true only for the copy that holds the lock.
    EXPECT_FALSE(second.Confirm());
    EXPECT_TRUE(first.Held());
    EXPECT_TRUE(first.Confirm());

    lose(first);
    ASSERT_TRUE(AwaitLost(first));
    EXPECT_FALSE(first.Confirm());
    EXPECT_TRUE(second.Take());
    EXPECT_FALSE(first.Take()) << "the lost lock is not won back while the other copy holds it";
    second.Release();
    EXPECT_TRUE(first.Take());
  }
}

// Each store is a separate database, and both locks are taken, so the lock does not reach across
// databases.
TEST(ActiveLockTest, EachLocalDatabaseHasALockOfItsOwn) {
  const TableStore one(Backend::Postgres), other(Backend::Postgres);
  TtbActiveLock a(one.Server()), b(other.Server());
  EXPECT_TRUE(a.Take());
  EXPECT_TRUE(b.Take());
}

// connect_timeout bounds the wait. Take raises EDatabaseError rather than returning false, and
// nothing is held afterwards.
TEST(ActiveLockTest, AServerThatCannotBeReachedRaisesAndHoldsNothing) {
  TtbActiveLock lock("host=/nonexistent-kiv-socket-folder port=5499 dbname=none connect_timeout=2");
  EXPECT_THROW(lock.Take(), EDatabaseError);
  EXPECT_FALSE(lock.Held());
}

// Every kind of write asks the guard first; a refused one stores nothing, on either backend.
class WriteGuardTest : public ::testing::TestWithParam<Backend> {
protected:
  void SetUp() override {
    RegisterTableCatalog();
    Store.Create("LocalKIVMaster");
    Store.Bind(Db);
    Kiv.SetDatabase(&Db);
    Kiv.SetTableName("LocalKIVMaster");
    Kiv.Open();
    // The guard runs before each write and throws whenever Refuse is set. TearDown removes it so
    // other tests write freely.
    TbSetWriteGuard([this] {
      if (Refuse)
        throw ETitanEngineNotActive("not the active copy");
    });
  }
  void TearDown() override { TbSetWriteGuard(nullptr); }
  void AddCallIn(int empId) {
    Kiv.Insert();
    Kiv.FieldByName("EmpId").SetAsInteger(empId);
    Kiv.Post();
  }
  // Reads through another process, so only what reached the file or server counts. Both queries
  // return sorted ids joined by commas, such as "1,2".
  QString Stored() const {
    return Store.OtherProcess("LocalKIVMaster",
                              Store.OnServer()
                                  ? R"(SELECT string_agg("EmpId"::text, ',' ORDER BY "EmpId") FROM "LocalKIVMaster")"
                                  : "SELECT group_concat(EmpId) FROM (SELECT EmpId FROM LocalKIVMaster ORDER BY EmpId)");
  }

  TableStore Store{GetParam()};
  TtbDatabase Db{nullptr, "KIV"};
  TtbTable Kiv;
  bool Refuse = false;
};

TEST_P(WriteGuardTest, ARefusedWriteStoresNothing) {
  AddCallIn(1);
  AddCallIn(2);
  Refuse = true;
  const std::pair<const char *, std::function<void()>> writes[] = {
      {"insert", [this] { AddCallIn(3); }},
      {"edit",
       [this] {
         Kiv.First();
         Kiv.Edit();
         Kiv.FieldByName("EmpId").SetAsInteger(9);
         Kiv.Post();
       }},
      {"delete",
       [this] {
         Kiv.First();
         Kiv.Delete();
       }},
      {"transaction", [this] { Kiv.StartTransaction(); }},
      {"commit",
       [this] {
         // The insert passes the guard inside the transaction. The guard then refuses the commit,
         // so record 4 must not be stored.
         Refuse = false;
         TtbTransaction tx(Kiv);
         AddCallIn(4);
         Refuse = true;  // lost between the write and its commit
         tx.Commit();
       }},
  };
  for (const auto &[name, write] : writes) {
    SCOPED_TRACE(name);
    Refuse = true;
    EXPECT_THROW(write(), ETitanEngineNotActive);
    // A refused insert or edit can leave the table in an editing state. Cancel returns it to
    // browse before the next case.
    if (Kiv.State() != dsBrowse)
      Kiv.Cancel();
    EXPECT_EQ(Stored(), "1,2");
  }
  Refuse = false;
  // Once the guard allows writes again, a new record joins the old ones: "1,2,5".
  AddCallIn(5);
  EXPECT_EQ(Stored(), "1,2,5");
}

// Every guard test runs once per backend, named SQLite and PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Backends, WriteGuardTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         enginetest::BackendName);

}  // namespace
