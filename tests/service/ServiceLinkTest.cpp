// What the link tells the service manager, through an injected sender and tick counter: nothing
// without NOTIFY_SOCKET, status lines held back within the interval and sent with the next notice,
// STOPPING once.
#include "platform/ServiceNotify.h"
#include "platform/TickCounter.h"
#include "service/ServiceLink.h"

#include <QByteArrayList>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class ServiceLinkTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetServiceNotifySender([this](const QByteArray &state) { Sent.append(state); });
    SetTickSource([this] { return Tick; });
    setenv("NOTIFY_SOCKET", "/run/kiv-test-none.sock", 1);
  }
  void TearDown() override {
    unsetenv("NOTIFY_SOCKET");
    SetTickSource({});
    SetServiceNotifySender({});
  }
  QByteArrayList Sent;
  quint32 Tick = 5000;
};

TEST_F(ServiceLinkTest, NothingIsSentWithoutAServiceManager) {
  unsetenv("NOTIFY_SOCKET");
  TServiceLink link;
  EXPECT_FALSE(TServiceLink::UnderServiceManager());
  link.Ready();
  link.Status("Waiting for the next Scheduled Activity");
  link.Progress();
  link.Stopping();
  EXPECT_TRUE(Sent.isEmpty());
}

TEST_F(ServiceLinkTest, StatusLinesWithinTheIntervalWaitForTheNextNotice) {
  TServiceLink link;
  link.Ready();
  link.Status("first");
  link.Status("first");            // unchanged: not sent again
  Tick += 400;
  link.Status("second\r\nline");   // within the interval: held back
  link.Status("third");            // replaces the held text
  EXPECT_EQ(Sent, QByteArrayList({"READY=1", "STATUS=first"}));
  link.Progress();                 // carries the held text
  Tick += TServiceLink::StatusIntervalMs;
  link.Status("third");            // sent already
  link.Status("fourth\nline");     // past the interval: at once, one line
  link.Progress();
  EXPECT_EQ(Sent, QByteArrayList({"READY=1", "STATUS=first", "STATUS=third\nWATCHDOG=1", "STATUS=fourth line",
                                  "WATCHDOG=1"}));
}

TEST_F(ServiceLinkTest, StoppingIsSentOnceWithTheHeldStatus) {
  TServiceLink link;
  link.Status("a");
  link.Status("End of Process");
  link.Stopping();
  link.Stopping();
  EXPECT_EQ(Sent, QByteArrayList({"STATUS=a", "STATUS=End of Process\nSTOPPING=1"}));
}

}  // namespace
