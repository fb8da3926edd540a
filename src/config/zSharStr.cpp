// The shared block of the project variables over the platform's named shared memory.
#include "config/zSharStr.h"

#include "config/KivGlb.h"
#include "platform/EventLoop.h"
#include "platform/MessageBus.h"
#include "platform/SharedMemory.h"
#include "util/KivExceptions.h"

#include <algorithm>
#include <cstring>

// Stays zero until RegisterShareDataMessage runs; SetValue broadcasts whatever number it holds at
// that moment.
quint16 msgRefreshShareData = 0;

void RegisterShareDataMessage() {
  msgRefreshShareData = RegisterWindowMessage("Orvid Share Memory Data Refreshing.");
}

// FMemLength counts bytes: a length of 6668 gives 13336, and the mapping is one byte larger still.
TShareStr::TShareStr(const QString &name, int length) : FMemName(name), FMemLength(2 * length) {
  TSharedMemory::TError error;
  FMemory = TSharedMemory::CreateOrOpen(name, FMemLength + 1, &error);
  if (!FMemory) {
    // A mutex failure raises its own message; any other failure raises the shared-memory message,
    // each with the error number.
    if (error.Failure == TSharedMemory::TFailure::Mutex)
      throw Exception(QString("Cannot create mutex. Error #%1.").arg(error.Errno));
    throw Exception(QString("Unable to create shared memory. Error #%1.").arg(error.Errno));
  }
  // Only the creator sets FHasMutex, so in a process that opened an existing block Lock returns
  // false and both exclusive calls do nothing.
  if (!FMemory->AlreadyExisted()) {
    // A new block: the creator holds the mutex and fills the block with UTF-16 "#" characters.
    FHasMutex = true;
    char16_t *chars = static_cast<char16_t *>(FMemory->Data());
    chars[0] = 0;
    std::fill(chars, chars + length, u'#');
  }
}

TShareStr::~TShareStr() = default;

QString TShareStr::NativeName() const { return FMemory->NativeName(); }

char *TShareStr::SharedBuffer() const { return static_cast<char *>(FMemory->Data()); }

void TShareStr::SetValue(const QString &text) {
  const qsizetype n = std::min<qsizetype>(text.size(), FMemLength);
  std::memcpy(SharedBuffer(), text.constData(), static_cast<size_t>(n));
  BroadcastMessage(msgRefreshShareData, 0, GlbApplicationHandle);
}

void TShareStr::GetValue(QString &text) const {
  const qsizetype n = text.size();
  // A text of 3334 characters becomes 6668 characters, or 13336 bytes, so the copy takes the whole
  // block of that size.
  text.resize(2 * n);
  const qsizetype bytes = std::min<qsizetype>(FMemLength, text.size() * qsizetype(sizeof(QChar)));
  std::memcpy(text.data(), SharedBuffer(), static_cast<size_t>(bytes));
}

bool TShareStr::Lock() { return FHasMutex && FMemory->Lock(2000); }

void TShareStr::Unlock() {
  if (FHasMutex)
    FMemory->Unlock();
}

bool TShareStr::ExclusiveSetValue(const QString &text) {
  if (!Lock())
    return false;
  SetValue(text);
  // Pending messages are handled while the mutex is still held, before Unlock releases it.
  ProcessMessages();
  Unlock();
  return true;
}

bool TShareStr::ExclusiveGetValue(QString &text) {
  if (!Lock())
    return false;
  GetValue(text);
  Unlock();
  return true;
}
