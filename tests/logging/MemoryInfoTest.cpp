// TMemoryInfo with a scripted heap figure and fixed machine figures, and a set clock.
#include "LogTestSupport.h"

#include "logging/zMemoryInfo.h"

#include <deque>

using namespace logtest;

namespace {

// Each test's TMemoryInfo reads its heap figure from Heap and its machine figures from Machine
// through lambdas that capture this. An info must therefore not outlive its fixture, and assigning
// Machine after NewInfo changes what later reports show.
class MemoryInfoTest : public ClockFixture {
protected:
  // The heap figure: the front of Heap, or the last value once the script is used up.
  std::unique_ptr<TMemoryInfo> NewInfo() {
    // The machine reader copies the whole of Machine into the caller's structure on every call and
    // always returns true.
    return std::make_unique<TMemoryInfo>(
        [this] {
          // Heap must hold at least one value, because front() on an empty deque is undefined.
          const qint64 v = Heap.front();
          if (Heap.size() > 1)
            Heap.pop_front();
          return v;
        },
        [this](TMachineMemory &m) {
          m = Machine;
          return true;
        });
  }
  // With one value, a test that sets no script reads 1,000,000 bytes on every heap read.
  std::deque<qint64> Heap{1000000};
  TMachineMemory Machine = [] {
    TMachineMemory m;
    m.MemoryLoadPer = 42;
    m.TotalPhys = 8000000000;
    m.AvailPhys = 4000000000;
    m.TotalPageFile = 10000000000;
    m.AvailPageFile = 6000000000;
    // The full machine report shows this as a Total Virtual Memory clipped to 17,592,186,044,416,
    // which is 2^44.
    m.TotalVirtual = 140737488351232;
    m.AvailVirtual = 16000000000000;  // the total is above the 2^44 cap
    return m;
  }();
};

}  // namespace

// Each BeginCapture and each EndCapture takes one heap read, so the pairs give 11000-10000 = 1000,
// 23000-20000 = 3000, 29500-30000 = -500 and 40000-40000 = 0. The peak is the largest of these,
// the total is their sum 3500, and the minimum is -500.
TEST_F(MemoryInfoTest, ActivityArithmetic) {
  // Three runs changing the heap by 1000, 3000 and -500 bytes, then one that changes nothing.
  Heap = {10000, 11000, 20000, 23000, 30000, 29500, 40000, 40000};
  auto info = NewInfo();
  for (int run = 0; run < 4; ++run) {
    // The two spellings differ in surrounding spaces and in case, yet they land in one entry named
    // with the trimmed first spelling.
    info->BeginCapture(" AutoUpdateSchedules ");
    info->EndCapture("autoupdateschedules");
  }
  ASSERT_EQ(info->MemInfoCount(), 1);
  EXPECT_EQ(info->MemInfoName(0), "AutoUpdateSchedules");
  EXPECT_EQ(info->PeakDiffAppMemoryUsed(0), 3000);
  EXPECT_EQ(info->TotDiffAppMemoryUsed(0), 3500);
  EXPECT_EQ(info->MinDiffAppMemoryUsed(0), -500);
  EXPECT_EQ(info->AvgDiffAppMemoryUsed(0), 750);
}

// The reads give 4000 - 5000 = -1000. The peak stays at 0 rather than going negative, while the
// minimum and the single-run average take the freed amount.
TEST_F(MemoryInfoTest, OnlyFreedMemoryKeepsThePeakAtZero) {
  Heap = {5000, 4000};
  auto info = NewInfo();
  info->BeginCapture("IdleForSecs");
  info->EndCapture("IdleForSecs");
  EXPECT_EQ(info->PeakDiffAppMemoryUsed(0), 0);
  EXPECT_EQ(info->MinDiffAppMemoryUsed(0), -1000);
  EXPECT_EQ(info->AvgDiffAppMemoryUsed(0), -1000);
}

TEST_F(MemoryInfoTest, RestartMultiplierAndPoint) {
  // Given 1, 0 and -5, the multiplier falls back to 3; given 4, it is kept. The restart point is
  // the multiplier times the heap figure read by SetStartingMemoryInfo.
  for (const auto &[given, used] : {std::pair{1, 3}, {0, 3}, {-5, 3}, {4, 4}}) {
    Heap = {1000000};
    auto info = NewInfo();
    info->SetStartingMemoryInfo(given);
    EXPECT_EQ(info->RestartMultiplier(), used) << given;
    EXPECT_EQ(info->AppMemoryUsedRestartPoint(), used * 1000000) << given;
  }
  // Starting at 1,000,000 with multiplier 4, the point is 4,000,000. The first ShouldRestart reads
  // exactly 4,000,000 and stays false; the second reads 4,000,001 and is true, so only a figure
  // above the point restarts.
  Heap = {1000000, 4000000, 4000001};
  auto info = NewInfo();
  info->SetStartingMemoryInfo(4);
  EXPECT_FALSE(info->ShouldRestart());
  EXPECT_TRUE(info->ShouldRestart());
}

TEST_F(MemoryInfoTest, UnreadableHeapCountsAsNothing) {
  // The heap reader throws and the machine reader is empty. The error does not escape, the figure
  // counts as 0, and nothing triggers a restart.
  TMemoryInfo info([]() -> qint64 { throw std::runtime_error("no figures"); }, {});
  info.SetStartingMemoryInfo(3);
  EXPECT_EQ(info.AppMemoryUsed(), 0);
  EXPECT_FALSE(info.ShouldRestart());
  // A negative heap figure is also reported as 0.
  Heap = {-5};
  auto negative = NewInfo();
  negative->SetStartingMemoryInfo(3);
  EXPECT_EQ(negative->AppMemoryUsed(), 0);
}

// The clock counts days, so 7.0/24 is seven hours and 1.0/86400 is one second. One second short of
// seven hours after the clock's 09:30:05 start is not yet due, and GetCaptureStr starts the
// interval again.
TEST_F(MemoryInfoTest, CaptureReportIsDueSevenHoursAfterTheLast) {
  auto info = NewInfo();
  Time = At(9, 30, 5) + 7.0 / 24 - 1.0 / 86400;
  EXPECT_FALSE(info->ShouldLogCapture());
  Time = At(9, 30, 5) + 7.0 / 24;
  EXPECT_TRUE(info->ShouldLogCapture());
  info->GetCaptureStr();
  EXPECT_FALSE(info->ShouldLogCapture());
}

TEST_F(MemoryInfoTest, LimitsAndNumberFormat) {
  // Values beyond MaxMemSizeValue in either direction clamp to it with their sign kept, and the
  // positive variant turns negatives into 0. Numbers are grouped by threes with commas, after any
  // minus sign.
  EXPECT_EQ(LimitMemSize(qint64(1) << 50), MaxMemSizeValue);
  EXPECT_EQ(LimitMemSize(-(qint64(1) << 50)), -MaxMemSizeValue);
  EXPECT_EQ(LimitMemSizeToPositive(-7), 0);
  EXPECT_EQ(FormatMemNumber(12345678), "12,345,678");
  EXPECT_EQ(FormatMemNumber(-1234), "-1,234");
  EXPECT_EQ(FormatMemNumber(999), "999");
  EXPECT_EQ(FormatMemNumber(0), "0");
  EXPECT_EQ(FormatMemLine("x: ", 1000), "x: 1,000 bytes");
}

// The restart point 37,037,034 is 3 x 12,345,678. Labels are right-aligned on their colons, and
// lines are joined by CRLF with none after the last.
TEST_F(MemoryInfoTest, StartReportLayout) {
  Heap = {12345678};
  auto info = NewInfo();
  info->SetStartingMemoryInfo(3);
  EXPECT_EQ(info->GetStartingMemoryInfoStr(),
            "Starting Memory Info: \r\n"
            "Memory Used Used by this program: 12,345,678 bytes\r\n"
            "       Available physical memory: 4,000,000,000 bytes\r\n"
            "        Available Virtual Memory: 16,000,000,000,000 bytes\r\n"
            "      Restart Memory Usage Point: 37,037,034 bytes\r\n"
            " Restart Memory Usage Multiplier: 3 times starting size\r\n"
            "        Capture Logging Interval: 6 hours");
}

// Heap reads come in this order: 1,000,000 at the start; 1,000,000 and 1,001,000 for the first
// capture (difference 1,000); 1,001,000 and 1,235,568,890 for the second (difference
// 1,234,567,890); and 1,500,000 as the current figure.
TEST_F(MemoryInfoTest, CaptureReportLayout) {
  // Pads a statistic with spaces to fill a 25-character column.
  auto Column = [](const QString &text) { return text + QString(25 - int(text.size()), ' '); };
  Heap = {1000000, 1000000, 1001000, 1001000, 1234567890 + 1001000, 1500000};
  auto info = NewInfo();
  info->SetStartingMemoryInfo(3);
  info->BeginCapture("CheckSchForNoCallIn");
  info->EndCapture("CheckSchForNoCallIn");
  // The 31-letter name is cut to 30 characters. Each statistic too long for its 25-character
  // column is cut too, which leaves "byt".
  info->BeginCapture("An activity name of 31 letters.");
  info->EndCapture("An activity name of 31 letters.");
  // The machine figures are read again when the report is made, so the current available physical
  // memory differs from the start by -1,000,000.
  Machine.AvailPhys = 3999000000;
  // This is one day, two hours and five minutes after the clock's 09:30:05 start.
  Time = At(9, 30, 5) + 1 + 2.0 / 24 + 5.0 / 1440;
  EXPECT_EQ(info->GetCaptureStr(),
            "Memory Statistics: \r\n"
            "Memory Used Used by this program - Starting: 1,000,000 bytes\r\n"
            "                                    Current: 1,500,000 bytes\r\n"
            "                                 Difference: 500,000 bytes\r\n"
            "       Available physical memory - Starting: 4,000,000,000 bytes\r\n"
            "                                    Current: 3,999,000,000 bytes\r\n"
            "                                 Difference: -1,000,000 bytes\r\n"
            "        Available Virtual Memory - Starting: 16,000,000,000,000 bytes\r\n"
            "                                    Current: 16,000,000,000,000 bytes\r\n"
            "                                 Difference: 0 bytes\r\n"
            "         Elasped Time Since Program Restart: 1 days 2 hours 5 mins\r\n"
            "Capture Info:\r\n" +
                QString("           CheckSchForNoCallIn") + Column("  Peak: 1,000 bytes") +
                Column("   Min: 1,000 bytes") + Column("   Avg: 1,000 bytes") + Column(" Total: 1,000 bytes") +
                "\r\n"
                "An activity name of 31 letters"
                "  Peak: 1,234,567,890 byt   Min: 1,234,567,890 byt   Avg: 1,234,567,890 byt Total: 1,234,567,890 byt"
                "\r\n");
}

// Memory in use shows MemoryLoadPer as a percentage, and the extended memory line shows 0.
TEST_F(MemoryInfoTest, FullMachineReportLayout) {
  Heap = {2048};
  auto info = NewInfo();
  EXPECT_EQ(info->GetAllMemoryInfoStr(),
            "Memory Statistics\r\n"
            "        Memory Used by this program: 2,048 bytes\r\n"
            "                      Memory in use: 42%\r\n"
            "                    Physical memory: 8,000,000,000 bytes\r\n"
            "          Available physical memory: 4,000,000,000 bytes\r\n"
            "                  Paging file size : 10,000,000,000 bytes\r\n"
            "          Available in Paging file : 6,000,000,000 bytes\r\n"
            "               Total Virtual Memory: 17,592,186,044,416 bytes\r\n"
            "           Available Virtual Memory: 16,000,000,000,000 bytes\r\n"
            "         Total Free Extended Memory: 0 bytes\r\n");
}

// Index 0 is out of range because no capture has been made, and the message names the Get form of
// the accessor.
TEST_F(MemoryInfoTest, BadIndexNamesTheAccessor) {
  auto info = NewInfo();
  try {
    info->PeakDiffAppMemoryUsed(0);
    FAIL();
  } catch (const TzMemoryInfoError &e) {
    EXPECT_EQ(e.Message(), "(TzMemoryInfo) Error  :\r\rIndex out of bounds :0\rin rtn: GetPeakDiffAppMemoryUsed");
  }
}

// The default constructor reads the real process figures instead of scripted ones.
TEST(MemoryInfoPlatform, HeapFigureComesFromTheAllocator) {
  TMemoryInfo info;
  info.SetStartingMemoryInfo(3);
  const qint64 start = info.AppMemoryUsed();
  EXPECT_GT(start, 0);
  std::unique_ptr<char[]> block(new char[64 << 20]);
  block[0] = 1;  // 64 MB reserved but barely touched: the heap figure counts it, the resident size would not
  info.BeginCapture("x");
  // After the 64 MB allocation, the heap figure has grown by at least that much.
  EXPECT_GE(info.AppMemoryUsed(), start + (64 << 20));
}
