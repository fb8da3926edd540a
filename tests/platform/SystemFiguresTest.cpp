// The small stand-ins: memory figures, computer name, online test, program directory, shut-down
// signals.
#include "platform/ComputerName.h"
#include "platform/MemoryFigures.h"
#include "platform/OnlineTest.h"
#include "platform/ProgramDir.h"
#include "platform/ShutdownSignals.h"

#include "PlatformChild.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

using namespace platformtest;

namespace {

// 32u << 20 is 33554432 bytes (32 MiB). The memset touches every page, so the block counts fully
// in the heap figure. Once freed, the figure must fall back below that growth.
TEST(MemoryFigures, HeapInUseFollowsAllocations) {
  const qint64 before = GetHeapInUse();
  EXPECT_GT(before, 0);
  const size_t size = 32u << 20;
  char *block = static_cast<char *>(std::malloc(size));
  ASSERT_NE(block, nullptr);
  std::memset(block, 1, size);
  EXPECT_GE(GetHeapInUse() - before, qint64(size));
  std::free(block);
  EXPECT_LT(GetHeapInUse() - before, qint64(size));
}

TEST(MemoryFigures, MachineFiguresAreConsistent) {
  TMachineMemory m;
  ASSERT_TRUE(GetMachineMemory(m));
  EXPECT_GT(m.TotalPhys, 0);
  EXPECT_GT(m.AvailPhys, 0);
  EXPECT_LE(m.AvailPhys, m.TotalPhys);
  EXPECT_LE(m.MemoryLoadPer, 100u);
  // The page file figure is expected to equal physical memory plus swap, and the extended virtual
  // figure is always 0.
  EXPECT_EQ(m.TotalPageFile, m.TotalPhys + m.TotalSwap);
  EXPECT_LE(m.FreeSwap, m.TotalSwap);
  EXPECT_GT(m.TotalVirtual, 0);
  EXPECT_GT(m.AvailVirtual, 0);
  EXPECT_LT(m.AvailVirtual, m.TotalVirtual);
  EXPECT_EQ(m.AvailExtendedVirtual, 0);
}

TEST(ComputerName, IsTheHostNameCutTo15Characters) {
  char host[256] = {};
  // One byte is kept back, so the name stays terminated even if gethostname cuts it. The expected
  // name is the host name cut to 15 characters.
  ASSERT_EQ(gethostname(host, sizeof(host) - 1), 0);
  EXPECT_EQ(GetComputerName(), QString::fromLocal8Bit(host).left(15));
}

TEST(OnlineTest, CanBeInjected) {
  const bool real = IsOnline();
  SetOnlineTest([] { return false; });
  EXPECT_FALSE(IsOnline());
  SetOnlineTest([] { return true; });
  EXPECT_TRUE(IsOnline());
  // An empty function brings back the real test, so the result must again match the first call.
  SetOnlineTest({});
  EXPECT_EQ(IsOnline(), real);
}

TEST(ProgramDir, IsTheExecutablesFolderWithASlash) {
  EXPECT_EQ(GetProgramDir(), QCoreApplication::applicationDirPath() + "/");
  // The set folder gains a trailing slash. An empty value returns to the executable's folder,
  // where this test binary itself must be found.
  SetProgramDir("/opt/kiv");
  EXPECT_EQ(GetProgramDir(), "/opt/kiv/");
  SetProgramDir({});
  EXPECT_TRUE(QFileInfo(GetProgramDir() + "test_platform").isFile());
}

TEST(ShutdownSignals, TerminationBecomesASignalOnTheEventLoop) {
  TShutdownSignals *shutdown = TShutdownSignals::Instance();
  ASSERT_NE(shutdown, nullptr);
  std::vector<int> seen;
  const auto connection = QObject::connect(shutdown, &TShutdownSignals::SessionEnding, [&](int s) { seen.push_back(s); });
  // The signals are sent to this process. They must come out as SessionEnding with their number,
  // in the order sent, and only once WaitUntil runs the event loop.
  ASSERT_EQ(kill(getpid(), SIGTERM), 0);
  ASSERT_TRUE(WaitUntil([&] { return !seen.empty(); }));
  ASSERT_EQ(kill(getpid(), SIGHUP), 0);
  ASSERT_TRUE(WaitUntil([&] { return seen.size() == 2; }));
  EXPECT_EQ(seen, (std::vector<int>{SIGTERM, SIGHUP}));
  // The lambda captures the local vector, so it is disconnected before the test returns.
  QObject::disconnect(connection);
}

}  // namespace
