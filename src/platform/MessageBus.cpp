#include "platform/MessageBus.h"

#include "platform/EventLoop.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// One message on the wire: fixed size, a magic word and a version in front.
struct TWire {
  char Magic[4];
  quint32 Version;
  quint32 Target;
  quint32 Msg;
  quint64 WParam;
  qint64 LParam;
};
static_assert(sizeof(TWire) == 32, "the datagram layout is fixed");
constexpr char kMagic[4] = {'K', 'I', 'V', 'B'};
constexpr quint32 kWireVersion = 1;
constexpr THandle kFirstHandle = 0x100;

// ---- the bus folder ----

QString &FolderOverride() {
  static QString folder;
  return folder;
}

struct TBusState {
  bool Resolved = false;
  QString Folder;                    // with '/', empty when unusable
  QHash<QString, quint16> Atoms;     // lower-case name -> number, cached
  int SendFd = -1;
};

TBusState &State() {
  static TBusState state;
  return state;
}

// Creates the folder when missing and makes sure it is a real folder of this user, mode 0700.
bool PrepareFolder(const QString &path) {
  const QByteArray native = QFile::encodeName(path);
  if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
    if (errno != ENOENT || !QDir().mkpath(QFileInfo(path).absolutePath()) || mkdir(native.constData(), 0700) != 0)
      return false;
  }
  struct stat st {};
  if (lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
    return false;
  if ((st.st_mode & 0777) != 0700 && chmod(native.constData(), 0700) != 0)
    return false;
  return true;
}

QString ChooseFolder() {
  if (!FolderOverride().isEmpty())
    return FolderOverride();
  const QString env = QString::fromLocal8Bit(qgetenv("KIV_BUS_DIR"));
  if (!env.isEmpty())
    return env;
  const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
  if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
    return runtime + "/kiv-bus";
  return QStringLiteral("/tmp/kiv-bus-%1").arg(getuid());
}

// Holds the bus folder's lock file while the atom table or the handle counter changes.
class TBusLock {
public:
  explicit TBusLock(const QString &folder) {
    const QByteArray path = QFile::encodeName(folder + "bus.lock");
    FFd = open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (FFd >= 0 && flock(FFd, LOCK_EX) != 0) {
      close(FFd);
      FFd = -1;
    }
  }
  ~TBusLock() {
    if (FFd >= 0)
      close(FFd);
  }
  bool Ok() const { return FFd >= 0; }

private:
  int FFd = -1;
};

// ---- windows on the bus ----

QString SocketPath(const QString &folder, THandle h) { return folder + QStringLiteral("w%1.sock").arg(h); }
QString InfoPath(const QString &folder, THandle h) { return folder + QStringLiteral("w%1.info").arg(h); }

bool FillAddress(sockaddr_un &addr, const QString &path) {
  const QByteArray native = QFile::encodeName(path);
  std::memset(&addr, 0, sizeof(addr));
  addr.sun_family = AF_UNIX;
  if (size_t(native.size()) >= sizeof(addr.sun_path))
    return false;
  std::memcpy(addr.sun_path, native.constData(), size_t(native.size()));
  return true;
}

bool WriteInfo(const QString &folder, THandle h, const QString &className, const QString &caption) {
  QJsonObject info;
  info.insert("pid", qint64(getpid()));
  info.insert("class", className);
  info.insert("caption", caption);
  QSaveFile f(InfoPath(folder, h));
  if (!f.open(QIODevice::WriteOnly))
    return false;
  f.write(QJsonDocument(info).toJson(QJsonDocument::Compact));
  return f.commit();
}

void RemoveWindowFiles(const QString &folder, THandle h) {
  QFile::remove(SocketPath(folder, h));
  QFile::remove(InfoPath(folder, h));
}

bool ProcessAlive(qint64 pid) { return pid > 0 && (kill(pid_t(pid), 0) == 0 || errno == EPERM); }

// The window's record, or nullopt when it is absent, unreadable or of a dead process (whose files
// are then removed).
std::optional<TBusWindowInfo> ReadWindow(const QString &folder, THandle h) {
  QFile f(InfoPath(folder, h));
  if (!f.open(QIODevice::ReadOnly))
    return std::nullopt;
  const QJsonObject info = QJsonDocument::fromJson(f.readAll()).object();
  f.close();
  TBusWindowInfo w;
  w.Handle = h;
  w.Pid = info.value("pid").toInteger();
  w.ClassName = info.value("class").toString();
  w.Caption = info.value("caption").toString();
  if (w.Pid <= 0)
    return std::nullopt;
  if (!ProcessAlive(w.Pid)) {
    RemoveWindowFiles(folder, h);
    return std::nullopt;
  }
  if (!QFileInfo::exists(SocketPath(folder, h)))
    return std::nullopt;
  return w;
}

THandle HandleOfInfoName(const QString &fileName) {
  // "w<number>.info"
  bool ok = false;
  const quint32 h = fileName.mid(1, fileName.size() - 6).toUInt(&ok);
  return ok ? h : 0;
}

// The next free handle, counted in the folder's "handles" file under the bus lock.
THandle AllocateHandle(const QString &folder) {
  TBusLock lock(folder);
  if (!lock.Ok())
    return 0;
  QFile counter(folder + "handles");
  quint32 last = 0;
  if (counter.open(QIODevice::ReadOnly)) {
    last = counter.readAll().trimmed().toUInt();
    counter.close();
  }
  THandle h = last;
  for (int tries = 0; tries < 100000; ++tries) {
    h = (h < kFirstHandle || h == 0xFFFFFFFFu) ? kFirstHandle : h + 1;
    if (!QFileInfo::exists(SocketPath(folder, h)) && !QFileInfo::exists(InfoPath(folder, h)))
      break;
  }
  QSaveFile out(folder + "handles");
  if (!out.open(QIODevice::WriteOnly))
    return 0;
  out.write(QByteArray::number(h));
  return out.commit() ? h : 0;
}

std::map<THandle, TBusWindow *> &LocalWindows() {
  static std::map<THandle, TBusWindow *> windows;
  return windows;
}

TBusMessageHook &Hook() {
  static TBusMessageHook hook;
  return hook;
}

int EventType() {
  static const int type = QEvent::registerEventType();
  return type;
}

class TBusEvent : public QEvent {
public:
  explicit TBusEvent(const TWindowMessage &m) : QEvent(QEvent::Type(EventType())), Message(m) {}
  TWindowMessage Message;
};

}  // namespace

QString MessageBusFolder() {
  TBusState &s = State();
  if (!s.Resolved) {
    s.Resolved = true;
    QString folder = ChooseFolder();
    while (folder.size() > 1 && folder.endsWith('/'))
      folder.chop(1);
    s.Folder = PrepareFolder(folder) ? folder + '/' : QString();
  }
  return s.Folder;
}

void SetMessageBusFolder(const QString &folder) {
  FolderOverride() = folder;
  TBusState &s = State();
  s.Resolved = false;
  s.Folder.clear();
  s.Atoms.clear();
}

quint16 RegisterWindowMessage(const QString &name) {
  if (name.isEmpty() || name.contains('\n') || name.contains('\r'))
    return 0;
  TBusState &s = State();
  const QString key = name.toLower();
  const auto cached = s.Atoms.constFind(key);
  if (cached != s.Atoms.constEnd())
    return cached.value();
  const QString folder = MessageBusFolder();
  if (folder.isEmpty())
    return 0;
  TBusLock lock(folder);
  if (!lock.Ok())
    return 0;
  // The table: one "number<TAB>name" line per name, the number in hexadecimal.
  QFile table(folder + "atoms");
  quint32 highest = 0xBFFF;
  quint16 found = 0;
  if (table.open(QIODevice::ReadOnly)) {
    for (const QByteArray &line : table.readAll().split('\n')) {
      const qsizetype tab = line.indexOf('\t');
      if (tab <= 0)
        continue;
      bool ok = false;
      const quint32 number = line.left(tab).toUInt(&ok, 16);
      if (!ok || number < 0xC000 || number > 0xFFFF)
        continue;
      highest = std::max(highest, number);
      if (found == 0 && QString::fromUtf8(line.mid(tab + 1)).toLower() == key)
        found = quint16(number);
    }
    table.close();
  }
  if (found == 0) {
    if (highest >= 0xFFFF)
      return 0;  // the table is full
    if (!table.open(QIODevice::WriteOnly | QIODevice::Append))
      return 0;
    const QByteArray line = QByteArray::number(highest + 1, 16).toUpper() + '\t' + name.toUtf8() + '\n';
    if (table.write(line) != line.size() || !table.flush())
      return 0;
    found = quint16(highest + 1);
  }
  s.Atoms.insert(key, found);
  return found;
}

std::vector<TBusWindowInfo> EnumWindows() {
  std::vector<TBusWindowInfo> windows;
  const QString folder = MessageBusFolder();
  if (folder.isEmpty())
    return windows;
  const QStringList names = QDir(folder).entryList({"w*.info"}, QDir::Files);
  for (const QString &name : names) {
    const THandle h = HandleOfInfoName(name);
    if (h == 0)
      continue;
    if (std::optional<TBusWindowInfo> w = ReadWindow(folder, h))
      windows.push_back(*w);
  }
  std::sort(windows.begin(), windows.end(),
            [](const TBusWindowInfo &a, const TBusWindowInfo &b) { return a.Handle < b.Handle; });
  return windows;
}

bool IsWindow(THandle window) {
  const QString folder = MessageBusFolder();
  return window != 0 && !folder.isEmpty() && ReadWindow(folder, window).has_value();
}

bool PostMessage(THandle window, quint32 msg, quint64 wParam, qint64 lParam) {
  const QString folder = MessageBusFolder();
  if (window == 0 || folder.isEmpty() || !ReadWindow(folder, window))
    return false;
  TBusState &s = State();
  if (s.SendFd < 0)
    s.SendFd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s.SendFd < 0)
    return false;
  sockaddr_un addr{};
  if (!FillAddress(addr, SocketPath(folder, window)))
    return false;
  TWire wire{};
  std::memcpy(wire.Magic, kMagic, sizeof(kMagic));
  wire.Version = kWireVersion;
  wire.Target = window;
  wire.Msg = msg;
  wire.WParam = wParam;
  wire.LParam = lParam;
  ssize_t sent;
  do {
    sent = sendto(s.SendFd, &wire, sizeof(wire), MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr));
  } while (sent < 0 && errno == EINTR);
  if (sent < 0 && errno == ECONNREFUSED)
    RemoveWindowFiles(folder, window);  // nobody listens there any more: a leftover
  return sent == ssize_t(sizeof(wire));
}

int BroadcastMessage(quint32 msg, quint64 wParam, qint64 lParam) {
  int reached = 0;
  for (const TBusWindowInfo &w : EnumWindows())
    if (PostMessage(w.Handle, msg, wParam, lParam))
      ++reached;
  return reached;
}

THandle FindWindow(const QString &className, const QString &caption) {
  for (const TBusWindowInfo &w : EnumWindows()) {
    if (!className.isEmpty() && w.ClassName.compare(className, Qt::CaseInsensitive) != 0)
      continue;
    if (!caption.isEmpty() && w.Caption.compare(caption, Qt::CaseInsensitive) != 0)
      continue;
    return w.Handle;
  }
  return 0;
}

THandle FindProcessWindow(qint64 pid, const QString &className) {
  const QString wanted = className.trimmed();
  for (const TBusWindowInfo &w : EnumWindows())
    if (w.Pid == pid && w.ClassName.trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
      return w.Handle;
  return 0;
}

void GotoWindow(THandle window) {
  const auto local = LocalWindows().find(window);
  if (local != LocalWindows().end())
    local->second->Activate();
  else
    PostMessage(window, kBusMsgGotoWindow, 0, 0);
  ProcessMessages();
}

void SetBusMessageHook(TBusMessageHook hook) { Hook() = std::move(hook); }

// ---- TBusWindow ----

struct TBusWindow::TImpl {
  QString Folder;
  THandle Handle = 0;
  int Fd = -1;
  QString ClassName;
  QString Caption;
  std::function<void(const TWindowMessage &)> Handler;
  std::function<void()> ActivateHandler;
};

TBusWindow::TBusWindow(const QString &className, const QString &caption, QObject *parent)
    : QObject(parent), FImpl(std::make_unique<TImpl>()) {
  TImpl &d = *FImpl;
  d.ClassName = className;
  d.Caption = caption;
  d.Folder = MessageBusFolder();
  if (d.Folder.isEmpty())
    return;
  const THandle h = AllocateHandle(d.Folder);
  sockaddr_un addr{};
  if (h == 0 || !FillAddress(addr, SocketPath(d.Folder, h)))
    return;
  d.Fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (d.Fd < 0)
    return;
  const int on = 1;
  // The kernel then tells us who sent each datagram.
  if (setsockopt(d.Fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof(on)) != 0 ||
      bind(d.Fd, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)) != 0) {
    close(d.Fd);
    d.Fd = -1;
    return;
  }
  chmod(addr.sun_path, 0600);
  if (!WriteInfo(d.Folder, h, className, caption)) {
    close(d.Fd);
    d.Fd = -1;
    RemoveWindowFiles(d.Folder, h);
    return;
  }
  d.Handle = h;
  LocalWindows()[h] = this;
  auto *notifier = new QSocketNotifier(d.Fd, QSocketNotifier::Read, this);
  connect(notifier, &QSocketNotifier::activated, this, &TBusWindow::ReadDatagrams);
}

TBusWindow::~TBusWindow() {
  TImpl &d = *FImpl;
  if (d.Handle != 0) {
    LocalWindows().erase(d.Handle);
    RemoveWindowFiles(d.Folder, d.Handle);
  }
  if (d.Fd >= 0)
    close(d.Fd);
}

bool TBusWindow::IsValid() const { return FImpl->Handle != 0; }
THandle TBusWindow::Handle() const { return FImpl->Handle; }
QString TBusWindow::ClassName() const { return FImpl->ClassName; }
QString TBusWindow::Caption() const { return FImpl->Caption; }

bool TBusWindow::SetCaption(const QString &caption) {
  TImpl &d = *FImpl;
  d.Caption = caption;
  return d.Handle != 0 && WriteInfo(d.Folder, d.Handle, d.ClassName, caption);
}

void TBusWindow::SetHandler(std::function<void(const TWindowMessage &)> handler) {
  FImpl->Handler = std::move(handler);
}

void TBusWindow::SetActivateHandler(std::function<void()> handler) { FImpl->ActivateHandler = std::move(handler); }

void TBusWindow::Activate() {
  if (FImpl->ActivateHandler)
    FImpl->ActivateHandler();
}

void TBusWindow::ReadDatagrams() {
  TImpl &d = *FImpl;
  for (;;) {
    TWire wire{};
    char extra[16];  // a longer datagram shows as more than sizeof(wire) bytes
    iovec iov[2] = {{&wire, sizeof(wire)}, {extra, sizeof(extra)}};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = 2;
    msg.msg_control = control;
    msg.msg_controllen = sizeof(control);
    const ssize_t n = recvmsg(d.Fd, &msg, MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return;  // nothing more waiting
    }
    const ucred *cred = nullptr;
    for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c))
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len == CMSG_LEN(sizeof(ucred)))
        cred = reinterpret_cast<const ucred *>(CMSG_DATA(c));
    // Only well-formed messages of this user, addressed to this window, are taken.
    if (cred == nullptr || cred->uid != getuid())
      continue;
    if (n != ssize_t(sizeof(wire)) || (msg.msg_flags & MSG_TRUNC) ||
        std::memcmp(wire.Magic, kMagic, sizeof(kMagic)) != 0 || wire.Version != kWireVersion ||
        wire.Target != d.Handle)
      continue;
    TWindowMessage m;
    m.Target = wire.Target;
    m.Msg = wire.Msg;
    m.WParam = wire.WParam;
    m.LParam = wire.LParam;
    m.SenderPid = cred->pid;
    QCoreApplication::postEvent(this, new TBusEvent(m));
  }
}

bool TBusWindow::event(QEvent *e) {
  if (e->type() != EventType())
    return QObject::event(e);
  TWindowMessage m = static_cast<TBusEvent *>(e)->Message;
  const TBusMessageHook hook = Hook();  // a copy: the hook may replace itself
  if (hook && hook(m))
    return true;
  if (m.Msg == kBusMsgGotoWindow)
    Activate();
  if (FImpl->Handler) {
    const auto handler = FImpl->Handler;
    handler(m);
  }
  return true;
}
