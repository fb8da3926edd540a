// TShareStr: the named shared-memory block through which the product's programs hand each other
// their project variables, with its mutex and the refresh notice sent after every write.
//
// The block holds twice the requested length in bytes plus one (room for that many UTF-16
// characters). The process that creates it fills it with "#" characters and owns its mutex; a
// process that opens an existing block reads what is there.
#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>

class TSharedMemory;

// The registered number of "Orvid Share Memory Data Refreshing.", broadcast after every write.
extern quint16 msgRefreshShareData;
// Registers it (program initialisation registers it before everything else).
void RegisterShareDataMessage();

class TShareStr {
public:
  // Creates or opens the named block of 2 * length + 1 bytes. A new block is filled with `length`
  // UTF-16 "#" characters and gets the mutex. Raises Exception("Unable to create shared memory.
  // Error #<n>.") or Exception("Cannot create mutex. Error #<n>.") on failure.
  TShareStr(const QString &name, int length);
  ~TShareStr();
  TShareStr(const TShareStr &) = delete;
  TShareStr &operator=(const TShareStr &) = delete;

  const QString &MemName() const { return FMemName; }
  // The size in bytes: twice the requested length.
  int MemLength() const { return FMemLength; }
  // Whether this process created the block (and so holds the mutex handle).
  bool HasMutex() const { return FHasMutex; }
  // The operating system's name of the block (for checks of its owner and mode).
  QString NativeName() const;
  // The mapped view (MemLength + 1 bytes).
  char *SharedBuffer() const;

  // Copies the first n bytes of the text's UTF-16 buffer to offset 0, n being the text's length
  // in characters (at most MemLength bytes), then broadcasts the refresh notice.
  void SetValue(const QString &text);
  // The caller passes a text of n characters; it is resized to 2n characters and its buffer
  // receives the first MemLength bytes of the block (at most the buffer's size).
  void GetValue(QString &text) const;
  // Waits at most 2000 milliseconds for the mutex; false when it was not obtained or this process
  // holds no mutex handle.
  bool Lock();
  void Unlock();
  // SetValue and GetValue inside Lock and Unlock; false (nothing done) when the lock fails. The
  // exclusive write also processes pending window messages after the broadcast.
  bool ExclusiveSetValue(const QString &text);
  bool ExclusiveGetValue(QString &text);

private:
  QString FMemName;
  int FMemLength = 0;
  bool FHasMutex = false;
  std::unique_ptr<TSharedMemory> FMemory;
};
