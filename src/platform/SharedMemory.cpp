#include "platform/SharedMemory.h"

#include <QByteArray>

#include <cerrno>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

// The native name: private to the user, one path component.
QByteArray NativeNameOf(const QString &name) {
  QString safe = name;
  safe.replace('/', '_');
  return QStringLiteral("/kiv-%1-%2").arg(getuid()).arg(safe).toUtf8();
}

// Holds an exclusive lock on the user's gate (one empty object for all blocks) while a process
// opens or closes a block, so that "is anyone else attached?" has one answer.
class TGate {
public:
  TGate() {
    const QByteArray gate = QStringLiteral("/kiv-%1.gate").arg(getuid()).toUtf8();
    FFd = shm_open(gate.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (FFd >= 0 && flock(FFd, LOCK_EX) != 0) {
      close(FFd);
      FFd = -1;
    }
  }
  ~TGate() {
    if (FFd >= 0)
      close(FFd);  // releases the lock
  }
  bool Ok() const { return FFd >= 0; }

private:
  int FFd = -1;
};

}  // namespace

struct TSharedMemory::TImpl {
  QString Name;
  QByteArray Native;
  QByteArray SemName;
  int Fd = -1;  // held with a shared flock while attached
  void *Data = nullptr;
  qsizetype Size = 0;
  sem_t *Sem = SEM_FAILED;
  bool Existed = false;
  bool Locked = false;
};

TSharedMemory::TSharedMemory() : FImpl(std::make_unique<TImpl>()) {}

std::unique_ptr<TSharedMemory> TSharedMemory::CreateOrOpen(const QString &name, qsizetype size, TError *error) {
  TError dummy;
  TError &err = error ? *error : dummy;
  err = TError{};
  auto fail = [&err](TFailure failure, int number) {
    err.Failure = failure;
    err.Errno = number;
    return std::unique_ptr<TSharedMemory>();
  };
  if (size <= 0 || name.isEmpty())
    return fail(TFailure::Memory, EINVAL);

  std::unique_ptr<TSharedMemory> mem(new TSharedMemory());
  TImpl &d = *mem->FImpl;
  d.Name = name;
  d.Native = NativeNameOf(name);
  d.SemName = d.Native + "Mutex";
  d.Size = size;
  if (d.Native.size() > 200)
    return fail(TFailure::Memory, ENAMETOOLONG);

  TGate gate;
  if (!gate.Ok())
    return fail(TFailure::Memory, errno);
  d.Fd = shm_open(d.Native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (d.Fd < 0)
    return fail(TFailure::Memory, errno);
  struct stat st {};
  if (fstat(d.Fd, &st) != 0)
    return fail(TFailure::Memory, errno);
  if (st.st_uid != getuid())
    return fail(TFailure::Memory, EACCES);
  // Nobody else attached (no shared lock held): the block is new, or a leftover of processes that
  // died; either way it starts afresh.
  if (flock(d.Fd, LOCK_EX | LOCK_NB) == 0) {
    d.Existed = false;
    fchmod(d.Fd, 0600);
    if (ftruncate(d.Fd, 0) != 0 || ftruncate(d.Fd, off_t(size)) != 0)
      return fail(TFailure::Memory, errno);
    sem_unlink(d.SemName.constData());
  } else {
    d.Existed = true;
    if (st.st_size < off_t(size) && ftruncate(d.Fd, off_t(size)) != 0)
      return fail(TFailure::Memory, errno);
  }
  if (flock(d.Fd, LOCK_SH) != 0)
    return fail(TFailure::Memory, errno);
  d.Data = mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_SHARED, d.Fd, 0);
  if (d.Data == MAP_FAILED) {
    d.Data = nullptr;
    return fail(TFailure::Memory, errno);
  }
  d.Sem = sem_open(d.SemName.constData(), O_CREAT, 0600, 1);
  if (d.Sem == SEM_FAILED)
    return fail(TFailure::Mutex, errno);
  return mem;
}

TSharedMemory::~TSharedMemory() {
  TImpl &d = *FImpl;
  if (d.Locked)
    Unlock();
  if (d.Data)
    munmap(d.Data, size_t(d.Size));
  if (d.Sem != SEM_FAILED)
    sem_close(d.Sem);
  if (d.Fd >= 0) {
    TGate gate;
    // The last one attached removes the block and its mutex, as a mapping ends with its last
    // handle.
    if (gate.Ok() && flock(d.Fd, LOCK_EX | LOCK_NB) == 0) {
      shm_unlink(d.Native.constData());
      sem_unlink(d.SemName.constData());
    }
    close(d.Fd);
  }
}

bool TSharedMemory::AlreadyExisted() const { return FImpl->Existed; }
void *TSharedMemory::Data() const { return FImpl->Data; }
qsizetype TSharedMemory::Size() const { return FImpl->Size; }
QString TSharedMemory::Name() const { return FImpl->Name; }
QString TSharedMemory::NativeName() const { return QString::fromUtf8(FImpl->Native); }

bool TSharedMemory::Lock(int timeoutMs) {
  TImpl &d = *FImpl;
  if (d.Sem == SEM_FAILED)
    return false;
  timespec until{};
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_sec += timeoutMs / 1000;
  until.tv_nsec += long(timeoutMs % 1000) * 1000000L;
  if (until.tv_nsec >= 1000000000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000L;
  }
  int rc;
  do {
    rc = sem_timedwait(d.Sem, &until);
  } while (rc != 0 && errno == EINTR);
  d.Locked = rc == 0;
  return d.Locked;
}

void TSharedMemory::Unlock() {
  TImpl &d = *FImpl;
  if (d.Sem == SEM_FAILED || !d.Locked)
    return;
  d.Locked = false;
  sem_post(d.Sem);
}
