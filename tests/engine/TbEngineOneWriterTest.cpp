// One writer per table: a write transaction holds the table's write lock (the file's on SQLite,
// the table's on the server) until it ends. Another connection's writes wait for it, at most the
// busy time-out, and then see what it committed; reads go on meanwhile. The write-back's
// check-then-insert relies on it to write a call-in once.
#include "engine/TbEngine.h"
#include "engine/TbGuards.h"
#include "db/TableCatalog.h"

#include "TableStore.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using enginetest::Backend;

namespace {

const QString kTable = "PhoneCallInMaster";

class OneWriterTest : public ::testing::TestWithParam<Backend> {
protected:
  void SetUp() override {
    Store.Create(kTable);
    Store.Bind(Db);
    Open(First);
    Open(Second, 50);
  }

  void Open(TtbTable &t, int busyTimeoutMs = 1000) {
    t.Close();
    t.BusyTimeoutMs = busyTimeoutMs;
    t.SetDatabase(&Db);
    t.SetTableName(kTable);
    t.SetIndexName(PhoneCallInMasterIx::ByLocalKivRef);
    t.Open();
  }

  static void Add(TtbTable &t, const QString &ref) {
    t.Insert();
    t.FieldByName("LocalKivRef").SetAsString(ref);
    t.Post();
  }

  // The write-back's pattern: under the write lock, looks for the record and inserts it when it
  // is not there; whether it inserted.
  static bool InsertOnce(TtbTable &t, const QString &ref) {
    TtbTransaction transaction(t);
    const bool found = t.FindKey({ref});
    if (!found)
      Add(t, ref);
    transaction.Commit();
    return !found;
  }

  // The identities stored, in index order, as another process sees them.
  QString Stored() {
    return Store.OtherProcess(kTable, R"(SELECT "LocalKivRef" FROM "PhoneCallInMaster" ORDER BY "LocalKivRef")")
        .replace('\n', ' ');
  }

  enginetest::TableStore Store{GetParam()};
  TtbDatabase Db{nullptr, "QEL"};
  TtbTable First, Second;
};

// While one connection holds a write transaction, every write of another (a transaction, a lone
// insert, an edit, a delete) raises error 84 after the busy time-out and changes nothing; its reads
// go on and do not see the uncommitted record. Once the first commits, the second finds its record.
TEST_P(OneWriterTest, AWriteTransactionKeepsOtherWritersOutUntilItEnds) {
  Add(First, "a");
  First.StartTransaction();
  Add(First, "b");
  struct Case {
    const char *name;
    std::function<void(TtbTable &)> write;
  };
  const Case cases[] = {
      {"check-then-insert", [](TtbTable &t) { InsertOnce(t, "b"); }},
      {"lone insert", [](TtbTable &t) { Add(t, "c"); }},
      {"edit", [](TtbTable &t) {
         ASSERT_TRUE(t.FindKey({"a"}));
         t.Edit();
         t.FieldByName("LocalKivRef").SetAsString("z");
         t.Post();
       }},
      {"delete", [](TtbTable &t) {
         ASSERT_TRUE(t.FindKey({"a"}));
         t.Delete();
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.write(Second);
      ADD_FAILURE() << "the write went through";
    } catch (const ETitanEngineError &e) {
      EXPECT_EQ(e.NativeError(), tbErrRecordLocked);
      EXPECT_TRUE(e.Message().contains(Store.Place(kTable))) << e.Message().toStdString();
    }
    Second.Cancel();
    EXPECT_FALSE(Second.InTransaction());
    EXPECT_TRUE(Second.FindKey({"a"}));
    EXPECT_FALSE(Second.FindKey({"b"}));
  }
  First.Commit();
  EXPECT_EQ(Stored(), "a b");
  EXPECT_FALSE(InsertOnce(Second, "b"));
  EXPECT_TRUE(InsertOnce(Second, "c"));
  EXPECT_EQ(Stored(), "a b c");
}

// Two write-backs of one call-in at once: the second waits for the first's commit and then finds
// its record, so the call-in is written once.
TEST_P(OneWriterTest, ASecondWriterWaitsForTheFirstAndFindsItsRecord) {
  Open(Second, 60000);
  First.StartTransaction();
  ASSERT_FALSE(First.FindKey({"ref"}));
  Add(First, "ref");
  bool secondInserted = true;
  std::thread second([&] { secondInserted = InsertOnce(Second, "ref"); });
  // The server shows the second writer waiting; SQLite's busy wait shows nowhere outside the
  // connection, so there the commit may also come before the second writer starts.
  if (Store.OnServer()) {
    EXPECT_TRUE(Store.AwaitLockWaiter()) << "the second writer did not wait for the first";
  }
  First.Commit();
  second.join();
  EXPECT_FALSE(secondInserted);
  EXPECT_EQ(Stored(), "ref");
}

INSTANTIATE_TEST_SUITE_P(Backends, OneWriterTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         enginetest::BackendName);

}  // namespace
