#include "platform/RegistryStore.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

namespace {

const QString kForm = R"(Software\VESK\VORA\ControlPanel\FormInfo\V2016.003\KIVActyHandlerMainForm: \KIVActyHandlerMainForm\FormState)";

class RegistryStore : public ::testing::Test {
protected:
  testsupport::TempFolder FTemp;
  TRegistryStore FStore{FTemp.File("reg.json")};
};

TEST_F(RegistryStore, WritesAndReadsIntegersInKeys) {
  EXPECT_FALSE(FStore.KeyExists(kForm));
  ASSERT_TRUE(FStore.CreateKey(kForm));
  EXPECT_TRUE(FStore.KeyExists(R"(Software\VESK\VORA)"));  // the keys above exist too
  ASSERT_TRUE(FStore.WriteInteger(kForm, "WindowState", 0));
  ASSERT_TRUE(FStore.WriteInteger(kForm, "Top", -12));
  ASSERT_TRUE(FStore.WriteInteger(kForm, "top", 2147483647));  // same value, any case
  // Another store on the same file (another process) sees the values; names in any case.
  TRegistryStore other(FStore.FilePath());
  qint32 v = 5;
  EXPECT_TRUE(other.ReadInteger(kForm.toUpper(), "windowstate", v));
  EXPECT_EQ(v, 0);
  EXPECT_TRUE(other.ReadInteger(kForm, "TOP", v));
  EXPECT_EQ(v, 2147483647);
  v = 5;
  EXPECT_FALSE(other.ReadInteger(kForm, "Width", v));
  EXPECT_FALSE(other.ReadInteger(R"(Software\None)", "Top", v));
  EXPECT_EQ(v, 5);
}

TEST_F(RegistryStore, DeletesAKeyAndEverythingBelowIt) {
  const QString old = R"(Software\VESK\VORA\ControlPanel\FormInfo\V2016.002)";
  ASSERT_TRUE(FStore.WriteInteger(old + R"(\A\FormState)", "Top", 1));
  ASSERT_TRUE(FStore.WriteInteger(old + "2", "Keep", 2));  // a sibling whose name starts alike
  ASSERT_TRUE(FStore.WriteInteger(kForm, "Top", 3));
  EXPECT_TRUE(FStore.DeleteKey(old));
  EXPECT_FALSE(FStore.KeyExists(old));
  EXPECT_FALSE(FStore.KeyExists(old + R"(\A)"));
  qint32 v = 0;
  EXPECT_TRUE(FStore.ReadInteger(old + "2", "Keep", v));
  EXPECT_TRUE(FStore.ReadInteger(kForm, "Top", v));
  EXPECT_FALSE(FStore.DeleteKey(old));  // nothing left to delete
  EXPECT_FALSE(FStore.DeleteKey(""));   // the root stays
}

TEST_F(RegistryStore, FailuresAreSilentAndLoseNothing) {
  // A file that is not ours to parse is never overwritten.
  ASSERT_TRUE(testsupport::WriteAll(FStore.FilePath(), "not json {"));
  EXPECT_FALSE(FStore.WriteInteger(kForm, "Top", 1));
  qint32 v = 9;
  EXPECT_FALSE(FStore.ReadInteger(kForm, "Top", v));
  EXPECT_EQ(testsupport::ReadAll(FStore.FilePath()), "not json {");
  // A value that is not an integer does not read.
  ASSERT_TRUE(testsupport::WriteAll(FStore.FilePath(), R"({"K": {"A": "x", "B": 1.5, "C": 4294967296}})"));
  EXPECT_FALSE(FStore.ReadInteger("K", "A", v));
  EXPECT_FALSE(FStore.ReadInteger("K", "B", v));
  EXPECT_FALSE(FStore.ReadInteger("K", "C", v));
  EXPECT_EQ(v, 9);
  // A folder that does not exist.
  TRegistryStore nowhere(FTemp.File("no/such/folder/reg.json"));
  EXPECT_FALSE(nowhere.CreateKey(kForm));
  EXPECT_FALSE(nowhere.WriteInteger(kForm, "Top", 1));
}

}  // namespace
