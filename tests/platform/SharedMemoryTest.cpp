/*
 * Tests named shared memory blocks shared between this process and the platform child: contents
 * written here are read there, the block is private to the user, and it lasts only while a process
 * holds it open. TSharedMemoryLock is checked as a lock that another process cannot take while
 * this one holds it. Names carry the test pid, so parallel runs never meet.
 */
#include "platform/SharedMemory.h"

#include "PlatformChild.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace platformtest;

namespace {

// A name no other test run uses.
QString UniqueName(const char *what) { return QStringLiteral("KivTest_%1_%2.PVR").arg(what).arg(getpid()); }

TEST(SharedMemory, AChildReadsWhatTheParentWroteAndTheBlockIsPrivate) {
  const QString name = UniqueName("rw");
  auto mem = TSharedMemory::CreateOrOpen(name, 13337);
  ASSERT_TRUE(mem);
  EXPECT_FALSE(mem->AlreadyExisted());
  ASSERT_EQ(mem->Size(), 13337);
  const char *text = "#U#s#e#r";
  std::memcpy(mem->Data(), text, std::strlen(text));

  // The child opens the block with the same size and prints whether it already existed, followed
  // by the first 8 bytes, which is exactly the length of the text written.
  EXPECT_EQ(RunChild({"shmread", name, "13337", "8"}), (QStringList{"existed=1", "#U#s#e#r"}));

  struct stat st {};
  // NativeName starts with a slash, so putting /dev/shm in front of it gives the block's file on
  // Linux.
  const QByteArray file = "/dev/shm" + mem->NativeName().toUtf8();
  ASSERT_EQ(stat(file.constData(), &st), 0) << file.constData();
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_uid, getuid());
}

TEST(SharedMemory, TheBlockEndsWithItsLastUser) {
  const QString name = UniqueName("life");
  {
    auto first = TSharedMemory::CreateOrOpen(name, 64);
    ASSERT_TRUE(first);
    std::memset(first->Data(), 'x', 64);
    auto second = TSharedMemory::CreateOrOpen(name, 64);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->AlreadyExisted());
    // The second handle maps the same memory, so the last byte of the first handle's fill is
    // visible through it.
    EXPECT_EQ(static_cast<const char *>(second->Data())[63], 'x');
  }
  // Both closed: the next one starts a new, zeroed block.
  auto again = TSharedMemory::CreateOrOpen(name, 64);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->AlreadyExisted());
  EXPECT_EQ(static_cast<const char *>(again->Data())[0], '\0');
  // A child that opens and closes it while we hold it does not remove it.
  EXPECT_EQ(RunChild({"shmread", name, "64", "0"}).value(0), "existed=1");
  EXPECT_EQ(RunChild({"shmread", name, "64", "0"}).value(0), "existed=1");
}

TEST(SharedMemory, TheMutexKeepsOtherProcessesOut) {
  const QString name = UniqueName("mutex");
  auto mem = TSharedMemory::CreateOrOpen(name, 16);
  ASSERT_TRUE(mem);
  {
    TSharedMemoryLock lock(*mem);
    ASSERT_TRUE(lock.Locked());
    // While this process holds the lock, the child's attempt fails and prints locked=0. After the
    // scope ends, the same attempt succeeds.
    EXPECT_EQ(RunChild({"shmlock", name, "16"}), QStringList{"locked=0"});
  }
  EXPECT_EQ(RunChild({"shmlock", name, "16"}), QStringList{"locked=1"});
}

TEST(SharedMemory, ASlashInTheNameStaysInsideTheName) {
  // A name containing ../ must not turn into folders. Only the leading slash of the native name
  // may remain.
  auto mem = TSharedMemory::CreateOrOpen("Kiv_Global_Variable_File_../x/y.PVR" + UniqueName("slash"), 8);
  ASSERT_TRUE(mem);
  EXPECT_FALSE(mem->NativeName().mid(1).contains('/'));
  EXPECT_FALSE(TSharedMemory::CreateOrOpen(QString(), 8));
  TSharedMemory::TError error;
  // A zero size is refused, and the error reports a memory failure.
  EXPECT_FALSE(TSharedMemory::CreateOrOpen("x", 0, &error));
  EXPECT_EQ(error.Failure, TSharedMemory::TFailure::Memory);
}

}  // namespace
