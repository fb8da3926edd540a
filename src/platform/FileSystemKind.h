// What kind of file system holds a folder: SQLite's write-ahead log needs the memory of one
// machine (its index is a shared-memory file), so a folder that several machines share over the
// network must not use it.
#pragma once

#include <QString>

// True when the folder (or, when it does not exist, the nearest existing folder above it) lies
// on a network file system (NFS, SMB/CIFS, 9p, Ceph, AFS, a FUSE mount such as sshfs). False
// when it cannot be told. Tests may put their own answer in place with SetNetworkFileSystemTest.
bool IsOnNetworkFileSystem(const QString &folder);
// Replaces the check (tests); nullptr puts the system's back.
void SetNetworkFileSystemTest(bool (*test)(const QString &folder));
