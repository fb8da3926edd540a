#include "platform/FileWake.h"

#include "platform/TickCounter.h"

#include <QFileInfo>

#include <algorithm>

TFileWake::TFileWake(quint32 minIntervalMs, QObject *parent) : QObject(parent), FMinIntervalMs(minIntervalMs) {
  connect(&FWatcher, &QFileSystemWatcher::fileChanged, this, &TFileWake::FileChanged);
  connect(&FWatcher, &QFileSystemWatcher::directoryChanged, this, [this] { FolderChanged(); });
}

QStringList TFileWake::Watch(const QStringList &files) {
  if (!FWatcher.files().isEmpty())
    FWatcher.removePaths(FWatcher.files());
  if (!FWatcher.directories().isEmpty())
    FWatcher.removePaths(FWatcher.directories());
  FPaths.clear();
  QStringList folders;
  for (const QString &file : files) {
    const QString path = QFileInfo(file).absoluteFilePath();
    FPaths << path << path + "-wal";
    const QString folder = QFileInfo(path).absolutePath();
    if (!folders.contains(folder))
      folders << folder;
  }
  QStringList failed;
  for (const QString &folder : folders)
    if (!QFileInfo(folder).isDir() || !FWatcher.addPath(folder))
      failed << folder;
  // A file that does not exist yet is watched once its folder shows it.
  for (const QString &path : FPaths)
    if (QFileInfo::exists(path) && !FWatcher.addPath(path))
      failed << path;
  FWatching = !files.isEmpty() && std::none_of(folders.begin(), folders.end(),
                                                [&](const QString &f) { return failed.contains(f); });
  return failed;
}

void TFileWake::FileChanged(const QString &path) {
  // A removed file is no work: the folder's change brings it back into the watch when it returns.
  if (!QFileInfo::exists(path))
    return;
  // Replaced files drop out of the system's watch.
  if (!FWatcher.files().contains(path))
    FWatcher.addPath(path);
  Note();
}

void TFileWake::FolderChanged() {
  // Another file of the folder changing is none of ours; one of ours appearing is a change (what
  // it was written before the watch took it would otherwise be missed).
  const QStringList watched = FWatcher.files();
  for (const QString &path : FPaths) {
    if (watched.contains(path) || !QFileInfo::exists(path))
      continue;
    FWatcher.addPath(path);
    Note();
  }
}

void TFileWake::Note() {
  FPending = true;
  emit Changed();
}

qint64 TFileWake::MsUntilWake() const {
  if (!FPending)
    return -1;
  if (!FHasWoken)
    return 0;
  const quint32 since = GetTickCount() - FLastWake;  // unsigned: right across the counter's wrap
  return since >= FMinIntervalMs ? 0 : qint64(FMinIntervalMs - since);
}

bool TFileWake::TakeWake() {
  if (MsUntilWake() != 0)
    return false;
  FPending = false;
  FHasWoken = true;
  FLastWake = GetTickCount();
  return true;
}
