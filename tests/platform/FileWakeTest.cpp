// The file wake: real changes by another process (the sqlite3 shell writing an SQLite file in WAL
// mode), seen through the system's file notification; the coalescing on an injected tick counter.
#include "platform/FileWake.h"
#include "platform/TickCounter.h"

#include "common/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

void Shell(const QString &file, const QString &sql) {
  ASSERT_TRUE(testsupport::ShellSql(file, sql)) << "the sqlite3 shell is needed (scripts/deps.sh installs it)";
}

class FileWakeTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    File = Dir.filePath("KivMstL.dat");
    SetTickSource([this] { return Ticks; });
  }
  void TearDown() override { SetTickSource({}); }

  // Delivers the system's notifications until a change is pending (at most a few seconds: the
  // notification is an event, not a timer).
  bool Noticed() {
    const QDeadlineTimer deadline(5000);
    while (!Wake.ChangePending() && !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return Wake.ChangePending();
  }
  // Delivers the notifications of the last steps.
  static void Drain() {
    const QDeadlineTimer deadline(300);
    while (!deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  // No change arrives while the notifications of the last step are delivered.
  bool Quiet() {
    Drain();
    return !Wake.ChangePending();
  }

  QTemporaryDir Dir;
  QString File;
  quint32 Ticks = 5000;
  TFileWake Wake{1000};
};

TEST_F(FileWakeTest, AWriteByAnotherProcessWakesOncePerInterval) {
  Shell(File, "PRAGMA journal_mode=WAL; CREATE TABLE t (x INTEGER)");
  ASSERT_TRUE(Wake.Watch(File).isEmpty());
  EXPECT_TRUE(Wake.Watching());
  EXPECT_EQ(Wake.MsUntilWake(), -1);
  EXPECT_FALSE(Wake.TakeWake());

  Shell(File, "INSERT INTO t VALUES (1)");
  ASSERT_TRUE(Noticed());
  EXPECT_TRUE(Wake.TakeWake());
  EXPECT_FALSE(Wake.TakeWake());

  // A burst right after the wake waits out the interval, then wakes once.
  Shell(File, "INSERT INTO t VALUES (2)");
  ASSERT_TRUE(Noticed());
  Ticks += 400;
  EXPECT_EQ(Wake.MsUntilWake(), 600);
  EXPECT_FALSE(Wake.TakeWake());
  Ticks += 600;
  EXPECT_TRUE(Wake.TakeWake());
  EXPECT_FALSE(Wake.ChangePending());

  // Clear forgets what a pass reads anyway.
  Shell(File, "INSERT INTO t VALUES (3)");
  ASSERT_TRUE(Noticed());
  Wake.Clear();
  Ticks += 5000;
  EXPECT_FALSE(Wake.TakeWake());
}

TEST_F(FileWakeTest, RemovedReplacedAndNewFilesAreWatchedAgain) {
  // Watched before the file exists: its appearance is a change.
  ASSERT_TRUE(Wake.Watch(File).isEmpty());
  Shell(File, "PRAGMA journal_mode=WAL; CREATE TABLE t (x INTEGER)");
  ASSERT_TRUE(Noticed());
  Drain();
  Wake.Clear();

  // Removed: no work, no wake.
  ASSERT_TRUE(QFile::remove(File));
  QFile::remove(File + "-wal");
  QFile::remove(File + "-shm");
  EXPECT_TRUE(Quiet());

  // Put back by a rename (replaced): a change, and later writes are still seen.
  const QString other = Dir.filePath("new.dat");
  Shell(other, "PRAGMA journal_mode=WAL; CREATE TABLE t (x INTEGER)");
  ASSERT_TRUE(QFile::rename(other, File));
  ASSERT_TRUE(Noticed());
  Wake.Clear();
  Shell(File, "INSERT INTO t VALUES (1)");
  EXPECT_TRUE(Noticed());
}

TEST_F(FileWakeTest, AFolderThatCannotBeWatchedIsReported) {
  const QString missing = Dir.filePath("none/KivMstL.dat");
  const QStringList failed = Wake.Watch(missing);
  EXPECT_EQ(failed, QStringList{Dir.filePath("none")});
  EXPECT_FALSE(Wake.Watching());
}

// Several files in several folders: a change of any one wakes; one folder missing is reported and
// the watch is no longer whole.
TEST_F(FileWakeTest, SeveralFilesInSeveralFoldersAreWatched) {
  ASSERT_TRUE(QDir(Dir.path()).mkpath("week1") && QDir(Dir.path()).mkpath("week2"));
  const QString week1 = Dir.filePath("week1/SchCurr.Dat"), week2 = Dir.filePath("week2/SchCurr.Dat");
  Shell(week1, "PRAGMA journal_mode=WAL; CREATE TABLE t (x INTEGER)");
  Shell(week2, "PRAGMA journal_mode=WAL; CREATE TABLE t (x INTEGER)");
  ASSERT_TRUE(Wake.Watch(QStringList{week1, week2}).isEmpty());
  EXPECT_TRUE(Wake.Watching());
  for (const QString &file : {week1, week2}) {
    Shell(file, "INSERT INTO t VALUES (1)");
    EXPECT_TRUE(Noticed()) << file.toStdString();
    Drain();
    Wake.Clear();
  }
  const QStringList failed = Wake.Watch(QStringList{week1, Dir.filePath("week3/SchCurr.Dat")});
  EXPECT_EQ(failed, QStringList{Dir.filePath("week3")});
  EXPECT_FALSE(Wake.Watching());
}

}  // namespace
