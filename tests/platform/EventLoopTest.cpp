#include "platform/EventLoop.h"
#include "platform/TickCounter.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// An injected tick counter that the injected wait advances: no real time passes.
struct FakeClock {
  quint32 ticks = 0;
  FakeClock() {
    SetTickSource([this] { return ticks; });
    SetInputWaiter([this](int ms) { ticks += quint32(ms); });
  }
  ~FakeClock() {
    SetTickSource({});
    SetInputWaiter({});
  }
};

TEST(TickCounter, RealCounterAdvances) {
  const quint32 a = GetTickCount();
  QThread::msleep(20);
  const quint32 b = GetTickCount();
  EXPECT_GE(quint32(b - a), 15u);
}

TEST(DelayMilSecs, WaitsAtLeastTheAskedTimeInFiveMillisecondSteps) {
  FakeClock clock;
  clock.ticks = 1000;
  delayMilSecs(23);
  EXPECT_GE(clock.ticks, 1023u);
  EXPECT_LT(clock.ticks, 1030u);
}

TEST(DelayMilSecs, ValuesBelowFiveCountAsFive) {
  FakeClock clock;
  delayMilSecs(0);
  EXPECT_EQ(clock.ticks, 5u);
}

TEST(DelayMilSecs, ATickWrapRestartsTheCount) {
  FakeClock clock;
  clock.ticks = 0xFFFFFFFFu - 7;  // wraps after 8 ms
  delayMilSecs(20);
  // 10 ms before the wrap are lost, then the full 20 ms from the wrap.
  EXPECT_GE(clock.ticks, 20u);
  EXPECT_LT(clock.ticks, 30u);
}

TEST(EventLoop, WaitWakesOnAPostedEvent) {
  const quint32 start = GetTickCount();
  QTimer::singleShot(10, [] {});
  WaitForInputOrTimeout(5000);
  EXPECT_LT(quint32(GetTickCount() - start), 2000u);
}

}  // namespace
