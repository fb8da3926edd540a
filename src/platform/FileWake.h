// A wake-up for an idle wait: notes when one of the watched files changes, by the system's file
// notification (no polling). An SQLite file writes first to its write-ahead log, so "file-wal" is
// watched beside the file; the folder is watched too, so that a file that appears, or is removed
// and put back (replaced), is watched again.
//
// Changes are only noted; the waiting side takes them with TakeWake, which gives at most one wake
// per interval on the tick counter, so a file that changes all the time cannot make a loop spin.
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QStringList>

class TFileWake : public QObject {
  Q_OBJECT
public:
  explicit TFileWake(quint32 minIntervalMs = 1000, QObject *parent = nullptr);

  // Watches each file, file + "-wal" and their folders (replacing what was watched before).
  // Returns the paths that could not be watched: with a folder among them, changes of its files
  // cannot be seen. Watching is true when every folder is watched; without it the caller falls
  // back to its plain wait.
  QStringList Watch(const QStringList &files);
  QStringList Watch(const QString &file) { return Watch(QStringList{file}); }
  bool Watching() const { return FWatching; }

  // A change was noted since the last wake or Clear.
  bool ChangePending() const { return FPending; }
  // True, once, when a change is pending and the last wake is at least the interval ago; the
  // pending change is then taken.
  bool TakeWake();
  // Milliseconds until a pending change may wake (0: now), or -1 when none is pending.
  qint64 MsUntilWake() const;
  // Forgets the changes noted so far (a pass that is about to read the file anyway).
  void Clear() { FPending = false; }

signals:
  // A change was noted; the waiting side may look at TakeWake.
  void Changed();

private:
  void FileChanged(const QString &path);
  void FolderChanged();
  void Note();

  QFileSystemWatcher FWatcher;
  QStringList FPaths;  // each file and its "-wal"
  quint32 FMinIntervalMs;
  quint32 FLastWake = 0;
  bool FHasWoken = false;
  bool FPending = false;
  bool FWatching = false;
};
