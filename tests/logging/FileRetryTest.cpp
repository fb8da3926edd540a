#include "common/TestSupport.h"
#include "logging/Zfilrtns.h"
#include "platform/EventLoop.h"
#include "platform/TickCounter.h"

#include <QDir>
#include <gtest/gtest.h>

using testsupport::ReadAll;
using testsupport::TempFolder;
using testsupport::WriteAll;

namespace {

// An injected tick counter that each wait advances, so the retries cost no real time; it counts
// the waits and can run an action at a given wait (the file "becomes free").
struct FakeTicks {
  quint32 ticks = 0;
  int waits = 0;
  std::function<void(int)> onWait;
  FakeTicks() {
    SetTickSource([this] { return ticks; });
    SetInputWaiter([this](int ms) {
      ticks += quint32(ms);
      ++waits;
      if (onWait)
        onWait(waits);
    });
  }
  ~FakeTicks() {
    SetTickSource({});
    SetInputWaiter({});
  }
};

class FileRetryTest : public ::testing::Test {
protected:
  TempFolder dir;
  FakeTicks clock;
  // A path no one can create, not even root: its parent is a regular file.
  QString Blocked() {
    WriteAll(dir.File("plainfile"), "x");
    return dir.File("plainfile/log.txt");
  }
};

TEST_F(FileRetryTest, FoldersAreCreatedLevelByLevel) {
  const QString deep = dir.File("a/b/c/");
  EXPECT_FALSE(DirExists(deep));
  EXPECT_TRUE(MkMultiDir(deep));
  EXPECT_TRUE(DirExists(deep));
  EXPECT_TRUE(MkMultiDir(deep));  // already there
  EXPECT_FALSE(MkMultiDir(Blocked() + "/sub"));
  EXPECT_FALSE(DirExists(dir.File("plainfile")));
  EXPECT_FALSE(DirExists(""));
}

TEST_F(FileRetryTest, WritesLinesWithCrLfAndAppends) {
  const QString name = dir.File("log.txt");
  TTextFile f;
  ASSERT_TRUE(AssignFileRetry(f, name));
  ASSERT_TRUE(RewriteFileRetry(f));
  EXPECT_TRUE(f.IsOpen());
  EXPECT_TRUE(WritelnRetry(f, "first"));
  EXPECT_EQ(ReadAll(name), "first\r\n");  // flushed at once
  EXPECT_TRUE(CloseFileRetry(f));
  EXPECT_FALSE(f.IsOpen());
  EXPECT_TRUE(CloseFileRetry(f));  // not open: nothing to do
  ASSERT_TRUE(AppendFileRetry(f));
  EXPECT_TRUE(WritelnRetry(f, QString::fromUtf8("zw\xc3\xb6lf")));
  EXPECT_TRUE(CloseFileRetry(f));
  EXPECT_EQ(ReadAll(name), "first\r\nzw\xc3\xb6lf\r\n");
  ASSERT_TRUE(RewriteFileRetry(f));  // empties the file
  EXPECT_TRUE(CloseFileRetry(f));
  EXPECT_EQ(ReadAll(name), "");
  EXPECT_EQ(clock.waits, 0);
}

TEST_F(FileRetryTest, FailuresGiveUpAfterTenAttemptsFiveMillisecondsApart) {
  TTextFile f;
  ASSERT_TRUE(AssignFileRetry(f, Blocked()));
  EXPECT_FALSE(RewriteFileRetry(f));
  EXPECT_EQ(clock.waits, 9);  // ten attempts, nine waits between them
  EXPECT_EQ(clock.ticks, 45u);
  EXPECT_FALSE(f.IsOpen());

  clock.waits = 0;
  EXPECT_FALSE(AppendFileRetry(f));
  EXPECT_EQ(clock.waits, 9);

  // Appending needs an existing file.
  clock.waits = 0;
  TTextFile missing;
  ASSERT_TRUE(AssignFileRetry(missing, dir.File("missing.txt")));
  EXPECT_FALSE(AppendFileRetry(missing));
  EXPECT_EQ(clock.waits, 9);
  EXPECT_FALSE(QFile::exists(dir.File("missing.txt")));

  clock.waits = 0;
  EXPECT_FALSE(WritelnRetry(missing, "lost"));  // not open
  EXPECT_EQ(clock.waits, 9);
}

TEST_F(FileRetryTest, AFolderThatBecomesFreeDuringTheRetriesIsUsed) {
  const QString name = Blocked();
  clock.onWait = [&](int wait) {
    if (wait == 3) {  // the obstacle goes away before the fourth attempt
      QFile::remove(dir.File("plainfile"));
      QDir().mkpath(dir.File("plainfile"));
    }
  };
  TTextFile f;
  ASSERT_TRUE(AssignFileRetry(f, name));
  EXPECT_TRUE(RewriteFileRetry(f));
  EXPECT_EQ(clock.waits, 3);
  EXPECT_TRUE(WritelnRetry(f, "kept"));
  EXPECT_TRUE(CloseFileRetry(f));
  EXPECT_EQ(ReadAll(name), "kept\r\n");
}

TEST_F(FileRetryTest, AWriteThatKeepsFailingReturnsFalse) {
  // /dev/full accepts the open but fails every flush with "no space left".
  TTextFile f;
  ASSERT_TRUE(AssignFileRetry(f, "/dev/full"));
  ASSERT_TRUE(RewriteFileRetry(f));
  EXPECT_FALSE(WritelnRetry(f, "lost"));
  EXPECT_EQ(clock.waits, 9);
  CloseFileRetry(f);  // the lost line is gone; the handle is released either way
  EXPECT_FALSE(f.IsOpen());
}

}  // namespace
