#include "platform/ShutdownSignals.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int gWriteFd = -1;
// Set by the handler, cleared when the event loop has taken the signal.
std::atomic<bool> gPending{false};

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void OnShutdownSignal(int signo) {
  if (gPending.exchange(true)) {
    // The loop has not taken the last one: it is stuck, so let the signal end the program.
    signal(signo, SIG_DFL);
    raise(signo);
    return;
  }
  const int savedErrno = errno;
  const unsigned char byte = static_cast<unsigned char>(signo);
  [[maybe_unused]] const ssize_t n = write(gWriteFd, &byte, 1);
  errno = savedErrno;
}

}  // namespace

TShutdownSignals *TShutdownSignals::Instance() {
  static QPointer<TShutdownSignals> instance;
  if (instance.isNull()) {
    auto *s = new TShutdownSignals();
    if (s->FReadFd < 0) {
      delete s;
      return nullptr;
    }
    instance = s;
  }
  return instance.data();
}

TShutdownSignals::TShutdownSignals() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
    return;
  FReadFd = fds[0];
  gWriteFd = fds[1];
  auto *notifier = new QSocketNotifier(FReadFd, QSocketNotifier::Read, this);
  connect(notifier, &QSocketNotifier::activated, this, &TShutdownSignals::ReadPipe);
  struct sigaction sa {};
  sa.sa_handler = OnShutdownSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int s : kSignals)
    sigaction(s, &sa, nullptr);
  // Lives as long as the application; the application object owns it when there is one.
  if (QCoreApplication::instance())
    setParent(QCoreApplication::instance());
}

TShutdownSignals::~TShutdownSignals() {
  if (FReadFd < 0)
    return;
  for (int s : kSignals)
    signal(s, SIG_DFL);
  close(FReadFd);
  close(gWriteFd);
  gWriteFd = -1;
}

void TShutdownSignals::ReadPipe() {
  unsigned char byte = 0;
  while (read(FReadFd, &byte, 1) == 1) {
    gPending = false;
    emit SessionEnding(int(byte));
  }
}
