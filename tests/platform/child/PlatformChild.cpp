// The platform tests' second process. The first argument picks what it does; the bus folder comes
// from KIV_BUS_DIR. Results go to stdout, one line each.
//   atom NAME...                    the registered number of each name, in hexadecimal
//   post HANDLE MSG WPARAM LPARAM   "ok" or "fail"
//   find CLASS CAPTION              the handle found, in decimal
//   window CLASS CAPTION            puts a window on the bus, prints its handle, then one line
//                                   "msg MSG WPARAM LPARAM PID" per message until stdin closes
//   shmread NAME SIZE N             "existed=0|1", then the first N bytes of the block
//   shmlock NAME SIZE               "locked=0|1" after trying the block's mutex for 200 ms
//   args ...                        writes its arguments, one per line, to $KIV_CHILD_OUT
//   exit CODE                       ends with that exit code
//   sleep MS                        sleeps, then ends with 0
//   lock NAME                       "held", "heldbyother" or "unavailable" for the instance lock;
//                                   holds it until stdin closes
#include "platform/MessageBus.h"
#include "platform/SharedMemory.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

void Out(const QString &line) {
  std::printf("%s\n", line.toUtf8().constData());
  std::fflush(stdout);
}

int RunWindow(const QString &className, const QString &caption) {
  TBusWindow window(className, caption);
  if (!window.IsValid())
    return 2;
  window.SetHandler([](const TWindowMessage &m) {
    Out(QStringLiteral("msg %1 %2 %3 %4").arg(m.Msg).arg(m.WParam).arg(m.LParam).arg(m.SenderPid));
  });
  Out(QString::number(window.Handle()));
  // Runs until the test closes our stdin (or a safety time-out).
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [] {
    char buffer[64];
    if (read(STDIN_FILENO, buffer, sizeof(buffer)) <= 0)
      QCoreApplication::quit();
  });
  QTimer::singleShot(30000, [] { QCoreApplication::quit(); });
  return QCoreApplication::exec();
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QStringList a = app.arguments();
  if (a.size() < 2)
    return 2;
  const QString mode = a[1];
  if (mode == "atom") {
    for (int i = 2; i < a.size(); ++i)
      Out(QString::number(RegisterWindowMessage(a[i]), 16));
    return 0;
  }
  if (mode == "post" && a.size() == 6) {
    const bool ok = PostMessage(a[2].toUInt(), a[3].toUInt(), a[4].toULongLong(), a[5].toLongLong());
    Out(ok ? "ok" : "fail");
    return ok ? 0 : 1;
  }
  if (mode == "find" && a.size() == 4) {
    Out(QString::number(FindWindow(a[2], a[3])));
    return 0;
  }
  if (mode == "window" && a.size() == 4)
    return RunWindow(a[2], a[3]);
  if (mode == "shmread" && a.size() == 5) {
    auto mem = TSharedMemory::CreateOrOpen(a[2], a[3].toLongLong());
    if (!mem)
      return 3;
    Out(QStringLiteral("existed=%1").arg(mem->AlreadyExisted() ? 1 : 0));
    Out(QString::fromLatin1(static_cast<const char *>(mem->Data()), a[4].toInt()));
    return 0;
  }
  if (mode == "shmlock" && a.size() == 4) {
    auto mem = TSharedMemory::CreateOrOpen(a[2], a[3].toLongLong());
    if (!mem)
      return 3;
    TSharedMemoryLock lock(*mem, 200);
    Out(QStringLiteral("locked=%1").arg(lock.Locked() ? 1 : 0));
    return 0;
  }
  if (mode == "args") {
    QFile out(QString::fromLocal8Bit(qgetenv("KIV_CHILD_OUT")));
    if (!out.open(QIODevice::WriteOnly))
      return 4;
    for (int i = 2; i < a.size(); ++i)
      out.write(a[i].toUtf8() + '\n');
    return 0;
  }
  if (mode == "exit" && a.size() == 3)
    return a[2].toInt();
  if (mode == "lock" && a.size() == 3) {
    TInstanceLock lock(a[2]);
    const char *states[] = {"held", "heldbyother", "unavailable"};
    Out(states[lock.State()]);
    char buffer[64];
    while (read(STDIN_FILENO, buffer, sizeof(buffer)) > 0) {
    }
    return 0;
  }
  if (mode == "sleep" && a.size() == 3) {
    QThread::msleep(a[2].toULong());
    return 0;
  }
  return 2;
}
