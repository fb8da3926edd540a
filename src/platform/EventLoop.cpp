#include "platform/EventLoop.h"

#include "platform/TickCounter.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace {
std::function<void(int)> &InjectedWaiter() {
  static std::function<void(int)> waiter;
  return waiter;
}
}  // namespace

void ProcessMessages() {
  // Only the window's thread has window messages; another thread (the outbox's sender) passes.
  if (QCoreApplication::instance() == nullptr || QThread::currentThread() != QCoreApplication::instance()->thread())
    return;
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void WaitForInputOrTimeout(int timeoutMs) {
  if (InjectedWaiter()) {
    InjectedWaiter()(timeoutMs);
    return;
  }
  if (timeoutMs < 0)
    timeoutMs = 0;
  if (QCoreApplication::instance() == nullptr) {
    QThread::msleep(static_cast<unsigned long>(timeoutMs));
    return;
  }
  // A single-shot timer bounds the wait; any other event that arrives first ends it early.
  QTimer timer;
  timer.setSingleShot(true);
  timer.start(timeoutMs);
  QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void SetInputWaiter(std::function<void(int)> waiter) { InjectedWaiter() = std::move(waiter); }

void delayMilSecs(int ms) {
  if (ms < 5)
    ms = 5;
  quint32 start = GetTickCount();
  for (;;) {
    const quint32 now = GetTickCount();
    if (now < start)
      start = now;  // the counter wrapped: count again from here
    const quint32 elapsed = now - start;
    if (elapsed >= quint32(ms))
      return;
    const quint32 left = quint32(ms) - elapsed;
    WaitForInputOrTimeout(int(left < 5 ? left : 5));
    ProcessMessages();
  }
}
