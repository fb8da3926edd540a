// The synchronization in the activity loop: run in every pass ahead of the call-ins, forced by
// "SyncEmp" on the first pass only, and an error in it logged while the pass goes on.
#include "app/AppFixture.h"

#include "sync/KivEmpSync.h"
#include "util/KivExceptions.h"

namespace {

class SyncEmpLoopTest : public AppFixture {
protected:
  void SetUp() override {
    AppFixture::SetUp();  // every table of both databases exists, empty
    TtbTable master;
    master.SetDatabaseName(FirstCompanyDBPath);
    master.SetTableName("EmployeeMaster");
    master.Open();
    master.Insert();
    master.FieldByName("EmpID").SetAsInteger(7);
    master.FieldByName("FirstName").SetAsString("Ann");
    master.Post();
    Sync = std::make_unique<TKivEmpSync>(*Dm, TEmpSyncSettings{});
    Form->Operations.SynchronizeEmpFilesActivity = [this](bool force) {
      Ran << (force ? "Sync requested" : "Sync");
      Sync->SynchronizeEmpFilesActivity(force);
    };
    Form->Operations.AutoUpdateQelFromLocalKivDb = [this] { Ran << "AutoUpdate"; };
    Form->Operations.CheckSchForNoCallIn = [] {};
    Form->Operations.CloseUnusedNonLocalTablesActivity = [] {};
    Form->Operations.CheckandDoRestartIfNeeded = [] {};
    Form->Operations.CheckandDoMemoryActions = [] {};
  }
  int LocalCount() {
    TtbTable local;
    local.SetDatabaseName(GlbLocalDataDir);
    local.SetTableName("LocalEmployeeMaster");
    local.Open();
    int n = 0;
    for (local.First(); !local.Eof(); local.Next())
      ++n;
    return n;
  }
  QStringList Ran;
  std::unique_ptr<TKivEmpSync> Sync;
};

}  // namespace

TEST_F(SyncEmpLoopTest, SyncEmpForcesTheFirstPassOnlyAheadOfTheCallIns) {
  Form->CommandLineArgs = {"SyncEmp"};
  // A filled local file: without the request the first pass would not synchronize.
  TtbTable local;
  local.SetDatabaseName(GlbLocalDataDir);
  local.SetTableName("LocalEmployeeMaster");
  local.Open();
  local.Insert();
  local.FieldByName("EmpID").SetAsInteger(99);
  local.Post();
  local.Close();
  Form->FormActivate();
  OnWaitStep = [&] {
    if (Ran.count("AutoUpdate") == 2)
      Form->CancelBtnClick();
  };
  RunQueue();
  EXPECT_EQ(Ran, (QStringList{"Sync requested", "AutoUpdate", "Sync requested", "AutoUpdate"}));
  EXPECT_EQ(NormalLog().count("Forcing Synchronization of Local and Network Employee Master Files"), 1);
  EXPECT_EQ(NormalLog().count("Synchronizing Ended"), 1);
  EXPECT_EQ(LocalCount(), 1);  // 99 removed, 7 copied
}

TEST_F(SyncEmpLoopTest, AnErrorInTheSynchronizationIsLoggedAndThePassGoesOn) {
  Form->Operations.SynchronizeEmpFilesActivity = [this](bool) {
    Ran << "Sync";
    throw Exception("disk gone");
  };
  Form->FormActivate();
  OnWaitStep = [&] { Form->CancelBtnClick(); };
  RunQueue();
  EXPECT_EQ(Ran, (QStringList{"Sync", "AutoUpdate"}));
  EXPECT_TRUE(ErrorLog().contains("Exception Error in SynchronizeEmpFiles : disk gone"));
}
