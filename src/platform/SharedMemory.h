// Named shared memory with its named mutex: the stand-in for a named file mapping backed by the
// paging file and a named mutex.
//
// The block is POSIX shared memory and the mutex a POSIX named semaphore, both of mode 0600 and
// private to the user (the native names carry the user id; a '/' in the name becomes '_'). The
// block lives while any process has it open: the last one to close it removes it, and a block
// left behind by processes that died counts as new. A new block is filled with zero bytes.
#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>

class TSharedMemory {
public:
  enum class TFailure { None, Memory, Mutex };
  struct TError {
    TFailure Failure = TFailure::None;
    int Errno = 0;  // the system's error number
  };

  // Creates the named block of size bytes, or opens it when another process has it open (an
  // existing smaller block is grown). Returns nullptr and fills error when the block or its mutex
  // cannot be created or opened, or the block belongs to another user.
  static std::unique_ptr<TSharedMemory> CreateOrOpen(const QString &name, qsizetype size,
                                                     TError *error = nullptr);
  ~TSharedMemory();
  TSharedMemory(const TSharedMemory &) = delete;
  TSharedMemory &operator=(const TSharedMemory &) = delete;

  // Whether another process had the block open when this one opened it.
  bool AlreadyExisted() const;
  // The mapped block (size bytes, read and write); valid while this object lives.
  void *Data() const;
  qsizetype Size() const;
  QString Name() const;
  // The native name of the block (e.g. "/kiv-1000-Name"; the file /dev/shm/kiv-1000-Name).
  QString NativeName() const;

  // Waits at most timeoutMs milliseconds for the mutex; true when this process now holds it.
  bool Lock(int timeoutMs = 2000);
  // Releases the mutex taken by Lock.
  void Unlock();

private:
  TSharedMemory();
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

// Holds the block's mutex for a scope. Locked() tells whether the wait succeeded; only then is it
// released at the end.
class TSharedMemoryLock {
public:
  explicit TSharedMemoryLock(TSharedMemory &memory, int timeoutMs = 2000)
      : FMemory(memory), FLocked(memory.Lock(timeoutMs)) {}
  ~TSharedMemoryLock() {
    if (FLocked)
      FMemory.Unlock();
  }
  TSharedMemoryLock(const TSharedMemoryLock &) = delete;
  TSharedMemoryLock &operator=(const TSharedMemoryLock &) = delete;
  bool Locked() const { return FLocked; }

private:
  TSharedMemory &FMemory;
  const bool FLocked;
};
