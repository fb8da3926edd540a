// The window-message datagrams on the bus: any bytes from any sender arrive at a real window's
// socket. A datagram becomes a message exactly when it is one whole well-formed message for that
// window, the message carries the datagram's fields and the sender's process, and a sender that
// named a reply socket of the bus gets a receipt for each message taken, and for nothing else.
#include "FuzzSupport.h"

#include "platform/MessageBus.h"

#include <QCoreApplication>
#include <QDir>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <vector>

using fuzz::Check;

namespace {

constexpr size_t kWireSize = 32;
constexpr quint32 kSentinel = 0xFFFF1234;  // a message number no test of the layout uses

struct TSetup {
  QString Folder;
  TBusWindow *Window = nullptr;
  std::vector<TWindowMessage> Received;
  int Unbound = -1;     // a sender without an address: no receipt asked for
  int Replying = -1;    // a sender bound to a reply socket of the bus folder
  int Stranger = -1;    // a sender bound to a name the bus does not answer
  sockaddr_un WindowAddress{};
};

int BoundSocket(const QString &path) {
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (path.isEmpty())
    return fd;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const QByteArray native = QFile::encodeName(path);
  std::memcpy(addr.sun_path, native.constData(), size_t(native.size()));
  QFile::remove(path);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0)
    fuzz::Fail("a sender socket can be bound", path);
  return fd;
}

TSetup &Setup() {
  static TSetup *setup = [] {
    fuzz::EnsureApplication();
    auto *s = new TSetup;
    QDir().mkpath(fuzz::ScratchDir() + "bus");
    SetMessageBusFolder(fuzz::ScratchDir() + "bus");
    s->Folder = MessageBusFolder();
    s->Window = new TBusWindow("TFuzzWindow", "Fuzz");
    if (!s->Window->IsValid())
      fuzz::Fail("the window is on the bus", s->Folder);
    s->Window->SetHandler([s](const TWindowMessage &m) { s->Received.push_back(m); });
    s->Unbound = BoundSocket({});
    s->Replying = BoundSocket(s->Folder + "rfuzz.sock");
    s->Stranger = BoundSocket(s->Folder + "xfuzz.sock");
    s->WindowAddress.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(s->Folder + QString("w%1.sock").arg(s->Window->Handle()));
    std::memcpy(s->WindowAddress.sun_path, path.constData(), size_t(path.size()));
    return s;
  }();
  return *setup;
}

void Send(const TSetup &s, int fd, const QByteArray &bytes) {
  if (sendto(fd, bytes.constData(), size_t(bytes.size()), 0, reinterpret_cast<const sockaddr *>(&s.WindowAddress),
             sizeof(s.WindowAddress)) != bytes.size())
    fuzz::Fail("a datagram can be sent to the window");
}

QByteArray Wire(quint32 target, quint32 msg, quint64 wParam, qint64 lParam) {
  QByteArray bytes("KIVB", 4);
  const quint32 version = 1;
  bytes.append(reinterpret_cast<const char *>(&version), 4);
  bytes.append(reinterpret_cast<const char *>(&target), 4);
  bytes.append(reinterpret_cast<const char *>(&msg), 4);
  bytes.append(reinterpret_cast<const char *>(&wParam), 8);
  bytes.append(reinterpret_cast<const char *>(&lParam), 8);
  return bytes;
}

template <typename T> T At(const QByteArray &bytes, int offset) {
  T value;
  std::memcpy(&value, bytes.constData() + offset, sizeof(T));
  return value;
}

int ReceiptsWaiting(int fd) {
  int count = 0;
  char buffer[64];
  while (recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT) >= 0)
    ++count;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  TSetup &s = Setup();
  fuzz::Input in(data, size);
  const quint8 how = in.Take<quint8>();
  QByteArray bytes = in.Rest().left(64);
  // Mostly a datagram that gets past the first checks, so that the rest of it is looked at.
  if (how & 0x02 && bytes.size() >= 12) {
    const QByteArray head = Wire(s.Window->Handle(), 0, 0, 0).left(12);
    const int keep = how & 0x04 ? 12 : 8;  // the window's handle too, or only magic and version
    bytes.replace(0, keep, head.left(keep));
  }
  const int sender = (how >> 4) % 3 == 0 ? s.Unbound : (how >> 4) % 3 == 1 ? s.Replying : s.Stranger;

  s.Received.clear();
  ReceiptsWaiting(s.Replying);
  Send(s, sender, bytes);
  // A well-formed message after it from the same sender: once it is in, everything before it is.
  Send(s, sender, Wire(s.Window->Handle(), kSentinel, 0, 0));
  for (int round = 0; round < 100000; ++round) {
    QCoreApplication::processEvents();
    if (!s.Received.empty() && s.Received.back().Msg == kSentinel)
      break;
  }
  Check(!s.Received.empty() && s.Received.back().Msg == kSentinel, "a well-formed message arrives");

  const bool wellFormed = size_t(bytes.size()) == kWireSize && bytes.startsWith("KIVB") && At<quint32>(bytes, 4) == 1;
  const bool forWindow = wellFormed && At<quint32>(bytes, 8) == s.Window->Handle();
  Check(s.Received.size() == (forWindow ? 2u : 1u), "a datagram is a message exactly when it is a whole message for the window",
        QString::fromLatin1(bytes.toHex()));
  if (forWindow) {
    const TWindowMessage &m = s.Received.front();
    Check(m.Target == s.Window->Handle() && m.Msg == At<quint32>(bytes, 12) && m.WParam == At<quint64>(bytes, 16) &&
              m.LParam == At<qint64>(bytes, 24),
          "a message carries the datagram's fields", QString::fromLatin1(bytes.toHex()));
  }
  for (const TWindowMessage &m : s.Received)
    Check(m.SenderPid == getpid(), "a message names the sending process");
  const int receipts = ReceiptsWaiting(s.Replying);
  Check(receipts == (sender == s.Replying ? int(s.Received.size()) : 0),
        "a sender with a reply socket gets one receipt per message taken", QString::number(receipts));
  return 0;
}
