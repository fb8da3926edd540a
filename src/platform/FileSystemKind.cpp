#include "platform/FileSystemKind.h"

#include <QFileInfo>

#include <sys/vfs.h>

namespace {

// The f_type values of statfs(2) for file systems whose files other machines may write.
constexpr unsigned long kNetworkMagics[] = {
    0x6969,      // NFS
    0x517B,      // SMB
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2
    0x01021997,  // 9p
    0x00C36400,  // Ceph
    0x5346414F,  // AFS
    0x6B414653,  // kAFS
    0x65735546,  // FUSE (sshfs and other network mounts)
    0x47504653,  // GPFS
    0x0BD00BD0,  // Lustre
};

bool (*testOverride)(const QString &) = nullptr;

bool SystemCheck(const QString &folder) {
  // The nearest existing folder: a file not made yet lies where its folder lies.
  QFileInfo info(folder);
  while (!info.exists() && !info.isRoot() && info.absolutePath() != info.absoluteFilePath())
    info.setFile(info.absolutePath());
  struct statfs fs {};
  if (statfs(info.absoluteFilePath().toLocal8Bit().constData(), &fs) != 0)
    return false;
  const auto type = static_cast<unsigned long>(static_cast<unsigned int>(fs.f_type));
  for (unsigned long magic : kNetworkMagics)
    if (type == magic)
      return true;
  return false;
}

}  // namespace

bool IsOnNetworkFileSystem(const QString &folder) {
  return testOverride ? testOverride(folder) : SystemCheck(folder);
}

void SetNetworkFileSystemTest(bool (*test)(const QString &folder)) { testOverride = test; }
