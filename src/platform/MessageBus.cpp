/*
 * Implements a per-user message bus over Unix datagram sockets that all meet in one shared folder.
 * Each TBusWindow takes a handle under the folder's lock file, binds a socket "w<handle>.sock" and
 * publishes a JSON record "w<handle>.info". Senders find windows by reading those records and send
 * one fixed 32-byte datagram to the socket. The receiver checks the sender's credentials, answers
 * with a receipt when the sender's address is a reply socket in the folder, and re-posts the
 * message as a Qt event. Registered names map to numbers through an appended "atoms" table, used
 * under the same lock and cached per process in shared state that SetMessageBusFolder clears.
 */
#include "platform/MessageBus.h"

#include "platform/EventLoop.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <poll.h>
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
// Offsets are Magic 0, Version 4, Target 8, Msg 12, WParam 16 and LParam 24, so the 64-bit fields
// fall on 8-byte boundaries and no padding enters.
static_assert(sizeof(TWire) == 32, "the datagram layout is fixed");
constexpr char kMagic[4] = {'K', 'I', 'V', 'B'};
constexpr quint32 kWireVersion = 1;
// Handles start here, which keeps 0 free to mean no window; AllocateHandle wraps back to this
// value after 0xFFFFFFFF.
constexpr THandle kFirstHandle = 0x100;

// ---- the bus folder ----

QString &FolderOverride() {
  // Set by SetMessageBusFolder; when not empty it wins over both environment variables in
  // ChooseFolder.
  static QString folder;
  return folder;
}

struct TBusState {
  // Set before the folder is prepared, so a folder that failed stays empty until
  // SetMessageBusFolder resets it.
  bool Resolved = false;
  QString Folder;                    // with '/', empty when unusable
  // Holds only the names this process registered; StampRegisteredHere reads this map back.
  QHash<QString, quint16> Atoms;     // lower-case name -> number, cached
  // Created once by SharedSendFd and kept open for the rest of the process.
  int SendFd = -1;
};

TBusState &State() {
  static TBusState state;
  return state;
}

// Creates the folder when missing and makes sure it is a real folder of this user, mode 0700.
bool PrepareFolder(const QString &path) {
  const QByteArray native = QFile::encodeName(path);
  // When mkdir fails with ENOENT, the parent chain is created and mkdir is retried once; with
  // EEXIST the existing path still has to pass the checks below.
  if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
    if (errno != ENOENT || !QDir().mkpath(QFileInfo(path).absolutePath()) || mkdir(native.constData(), 0700) != 0)
      return false;
  }
  struct stat st {};
  // lstat rather than stat, so a symlink at the path fails S_ISDIR and is refused, just like a
  // folder owned by another uid.
  if (lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
    return false;
  // Any other mode, e.g. 0755, is narrowed to 0700; if chmod fails the folder is treated as
  // unusable.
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
    // LOCK_EX blocks until the other holder releases the lock, which happens only when its
    // descriptor is closed, so a TBusLock must live across the whole read-modify-write.
    if (FFd >= 0 && flock(FFd, LOCK_EX) != 0) {
      close(FFd);
      FFd = -1;
    }
  }
  ~TBusLock() {
    if (FFd >= 0)
      close(FFd);
  }
  // Callers return 0 when this is false rather than work without the lock.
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
  // The path also needs the terminating NUL that the memset leaves behind, so a path exactly as
  // long as sun_path is refused.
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
  // QSaveFile writes a temporary file and renames it on commit, so readers never see half a record
  // and SetCaption replaces the record in one step.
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

// Signal 0 only tests whether the pid exists; EPERM means it exists under another user, which
// still counts as alive.
bool ProcessAlive(qint64 pid) { return pid > 0 && (kill(pid_t(pid), 0) == 0 || errno == EPERM); }

// The window's record, or nullopt when it is absent, unreadable or of a dead process (whose files
// are then removed).
std::optional<TBusWindowInfo> ReadWindow(const QString &folder, THandle h) {
  QFile f(InfoPath(folder, h));
  if (!f.open(QIODevice::ReadOnly))
    return std::nullopt;
  // A missing or malformed file yields an empty object, so Pid becomes 0 and the record is
  // rejected below without deleting anything.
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
  // A record without its socket cannot receive messages, so it is skipped, but its files are left
  // in place.
  if (!QFileInfo::exists(SocketPath(folder, h)))
    return std::nullopt;
  return w;
}

THandle HandleOfInfoName(const QString &fileName) {
  // "w<number>.info"
  bool ok = false;
  // For "w300.info" (9 characters), mid(1, 3) gives "300"; a name like "wx.info" fails toUInt and
  // gives 0, which EnumWindows skips.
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
    // The counter is decimal text; a missing or unreadable file starts from 0, which the loop
    // turns into 0x100.
    last = counter.readAll().trimmed().toUInt();
    counter.close();
  }
  THandle h = last;
  for (int tries = 0; tries < 100000; ++tries) {
    // Example: with a counter of 300 the loop tries 301, then 302 if either file of 301 exists;
    // the first handle with neither file is taken.
    h = (h < kFirstHandle || h == 0xFFFFFFFFu) ? kFirstHandle : h + 1;
    if (!QFileInfo::exists(SocketPath(folder, h)) && !QFileInfo::exists(InfoPath(folder, h)))
      break;
  }
  // The chosen handle is written back while the lock is still held, so a concurrent allocator
  // starts after it.
  QSaveFile out(folder + "handles");
  if (!out.open(QIODevice::WriteOnly))
    return 0;
  out.write(QByteArray::number(h));
  return out.commit() ? h : 0;
}

// This process's own windows by handle, which lets GotoWindow activate one directly instead of
// sending a datagram.
std::map<THandle, TBusWindow *> &LocalWindows() {
  static std::map<THandle, TBusWindow *> windows;
  return windows;
}

TBusMessageHook &Hook() {
  static TBusMessageHook hook;
  return hook;
}

int EventType() {
  // Registered once per process, so every TBusEvent carries the same type and event() can
  // recognise it.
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
    // For example "/tmp/bus//" becomes "/tmp/bus"; the size check stops "/" itself from being
    // emptied.
    while (folder.size() > 1 && folder.endsWith('/'))
      folder.chop(1);
    // Every path built in this file assumes this trailing '/'.
    s.Folder = PrepareFolder(folder) ? folder + '/' : QString();
  }
  return s.Folder;
}

void SetMessageBusFolder(const QString &folder) {
  FolderOverride() = folder;
  TBusState &s = State();
  // The next MessageBusFolder call chooses and prepares the folder again; cached numbers are
  // dropped because they belong to the old atom table.
  s.Resolved = false;
  s.Folder.clear();
  s.Atoms.clear();
}

namespace {

bool IsValidMessageName(const QString &name) {
  // A line break would split the entry across lines of the newline-separated atoms table.
  return !name.isEmpty() && !name.contains('\n') && !name.contains('\r');
}

// Looks the lower-case key up in the folder's atom table (the caller holds the bus lock): its
// number (0 when absent) and the highest number in use (0xBFFF when none).
quint16 LookUpAtom(const QString &folder, const QString &key, quint32 &highest) {
  // The table: one "number<TAB>name" line per name, the number in hexadecimal.
  QFile table(folder + "atoms");
  // Starting at 0xBFFF makes the first added name 0xC000 when the table is missing or empty.
  highest = 0xBFFF;
  quint16 found = 0;
  if (!table.open(QIODevice::ReadOnly))
    return 0;
  for (const QByteArray &line : table.readAll().split('\n')) {
    const qsizetype tab = line.indexOf('\t');
    // tab <= 0 skips blank lines and lines that have no number before the tab.
    if (tab <= 0)
      continue;
    bool ok = false;
    const quint32 number = line.left(tab).toUInt(&ok, 16);
    // Numbers outside 0xC000-0xFFFF count neither as a match nor toward the highest number.
    if (!ok || number < 0xC000 || number > 0xFFFF)
      continue;
    highest = std::max(highest, number);
    // If a name appears twice, the first matching line wins.
    if (found == 0 && QString::fromUtf8(line.mid(tab + 1)).toLower() == key)
      found = quint16(number);
  }
  return found;
}

}  // namespace

namespace {

// The name's number in the folder's atom table, adding the name with the next free number when it
// is missing and `add` is set. 0 when it is absent (and not added), the table is full, or the
// table cannot be used.
quint16 AtomOf(const QString &name, bool add) {
  const QString folder = MessageBusFolder();
  if (folder.isEmpty())
    return 0;
  // Holding the lock across both the lookup and the append keeps two processes from giving one
  // number to different names.
  TBusLock lock(folder);
  if (!lock.Ok())
    return 0;
  quint32 highest = 0;
  const quint16 found = LookUpAtom(folder, name.toLower(), highest);
  if (found != 0 || !add)
    return found;
  if (highest >= 0xFFFF)
    return 0;  // the table is full
  QFile table(folder + "atoms");
  if (!table.open(QIODevice::WriteOnly | QIODevice::Append))
    return 0;
  // Example: with highest 0xC004 the line "C005\t<name>\n" is appended; the name keeps its case,
  // and lookups compare in lower case.
  const QByteArray line = QByteArray::number(highest + 1, 16).toUpper() + '\t' + name.toUtf8() + '\n';
  // A short write or a failed flush reports 0, so the caller does not cache a number the table may
  // not hold.
  if (table.write(line) != line.size() || !table.flush())
    return 0;
  return quint16(highest + 1);
}

// The stamp of the name this process registered the number under; 0 when it never did.
qint64 StampRegisteredHere(quint32 msg) {
  const TBusState &s = State();
  // A linear scan over lower-case keys; numbers this process only looked up through
  // FindWindowMessage are not in the cache and give 0.
  for (auto it = s.Atoms.cbegin(); it != s.Atoms.cend(); ++it)
    if (it.value() == msg)
      return MessageNameStamp(it.key());
  return 0;
}

}  // namespace

// Leaves the per-process cache untouched, so a number found here does not count as registered here
// in receipts.
quint16 FindWindowMessage(const QString &name) { return IsValidMessageName(name) ? AtomOf(name, false) : 0; }

qint64 MessageNameStamp(const QString &name) {
  // FNV-1a over the lower-case name's UTF-8: the same in every process and every run.
  quint64 hash = 14695981039346656037ull;
  for (const char c : name.toLower().toUtf8()) {
    hash ^= quint8(c);
    hash *= 1099511628211ull;
  }
  // 0 is reserved in receipts for "never registered", so a zero hash is moved to 1.
  return hash == 0 ? 1 : qint64(hash);
}

quint16 RegisterWindowMessage(const QString &name) {
  if (!IsValidMessageName(name))
    return 0;
  TBusState &s = State();
  const QString key = name.toLower();
  const auto cached = s.Atoms.constFind(key);
  // Only successful numbers are cached; after a failure the shared table is consulted again on the
  // next call.
  if (cached != s.Atoms.constEnd())
    return cached.value();
  const quint16 number = AtomOf(name, true);
  if (number != 0)
    s.Atoms.insert(key, number);
  return number;
}

std::vector<TBusWindowInfo> EnumWindows() {
  std::vector<TBusWindowInfo> windows;
  const QString folder = MessageBusFolder();
  if (folder.isEmpty())
    return windows;
  // The listing order is not relied on; the sort below orders by number, so w1000 comes after w300
  // rather than before it as it would by name.
  const QStringList names = QDir(folder).entryList({"w*.info"}, QDir::Files);
  for (const QString &name : names) {
    const THandle h = HandleOfInfoName(name);
    if (h == 0)
      continue;
    // ReadWindow also deletes the records of dead processes met during this scan.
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

namespace {

// The process's unnamed sending socket; -1 when it cannot be made.
int SharedSendFd() {
  TBusState &s = State();
  // The socket is unbound, so receivers see an unnamed sender and send no receipt; being
  // non-blocking, a full receiver queue makes the send fail instead of blocking.
  if (s.SendFd < 0)
    s.SendFd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  return s.SendFd;
}

TWire MakeWire(THandle target, quint32 msg, quint64 wParam, qint64 lParam) {
  TWire wire{};
  std::memcpy(wire.Magic, kMagic, sizeof(kMagic));
  wire.Version = kWireVersion;
  wire.Target = target;
  wire.Msg = msg;
  wire.WParam = wParam;
  wire.LParam = lParam;
  return wire;
}

bool SendWireTo(int fd, const QString &path, const TWire &wire) {
  sockaddr_un addr{};
  if (fd < 0 || !FillAddress(addr, path))
    return false;
  ssize_t sent;
  do {
    // MSG_NOSIGNAL keeps a failed send from raising SIGPIPE; EINTR is retried, and any other
    // failure leaves errno for the caller.
    sent = sendto(fd, &wire, sizeof(wire), MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr));
  } while (sent < 0 && errno == EINTR);
  return sent == ssize_t(sizeof(wire));
}

// Sends one message from fd to a live window of the folder.
bool SendToWindow(int fd, const QString &folder, THandle window, quint32 msg, quint64 wParam, qint64 lParam) {
  if (window == 0 || folder.isEmpty() || !ReadWindow(folder, window))
    return false;
  if (SendWireTo(fd, SocketPath(folder, window), MakeWire(window, msg, wParam, lParam)))
    return true;
  // ECONNREFUSED means the socket file exists but nothing is bound to it.
  if (errno == ECONNREFUSED)
    RemoveWindowFiles(folder, window);  // nobody listens there any more: a leftover
  return false;
}

// Reads one datagram of this user; false when none is waiting (or on error). The sender's
// address is filled in when `from` is given.
bool ReceiveWire(int fd, TWire &wire, qint64 &senderPid, sockaddr_un *from, socklen_t *fromLen) {
  for (;;) {
    char extra[16];  // a longer datagram shows as more than sizeof(wire) bytes
    // The second buffer catches bytes beyond 32, so an over-long datagram gives n > sizeof(wire)
    // and is dropped.
    iovec iov[2] = {{&wire, sizeof(wire)}, {extra, sizeof(extra)}};
    // Room for one ucred control message; the kernel supplies it because every receiving socket
    // here sets SO_PASSCRED.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = 2;
    msg.msg_control = control;
    msg.msg_controllen = sizeof(control);
    if (from != nullptr) {
      std::memset(from, 0, sizeof(*from));
      msg.msg_name = from;
      msg.msg_namelen = sizeof(*from);
    }
    // After each dropped datagram the loop reads on, so one call skips junk until it reaches a
    // valid message or the socket runs empty.
    const ssize_t n = recvmsg(fd, &msg, MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    if (fromLen != nullptr)
      *fromLen = msg.msg_namelen;
    const ucred *cred = nullptr;
    for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c))
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len == CMSG_LEN(sizeof(ucred)))
        cred = reinterpret_cast<const ucred *>(CMSG_DATA(c));
    // Only well-formed messages of this user are taken.
    if (cred == nullptr || cred->uid != getuid())
      continue;
    if (n != ssize_t(sizeof(wire)) || (msg.msg_flags & MSG_TRUNC) ||
        std::memcmp(wire.Magic, kMagic, sizeof(kMagic)) != 0 || wire.Version != kWireVersion)
      continue;
    senderPid = cred->pid;
    return true;
  }
}

// The reply socket a sender of the folder named, or empty when the sender asked for no receipt.
QString ReplyPath(const QString &folder, const sockaddr_un &from, socklen_t fromLen) {
  // fromLen includes the family field, so a length no larger than the offset means an unnamed
  // sender such as SharedSendFd.
  const socklen_t base = socklen_t(offsetof(sockaddr_un, sun_path));
  if (fromLen <= base || from.sun_path[0] == '\0')
    return {};  // unnamed, or an abstract address
  // strnlen stops at the NUL or at the reported length, whichever comes first.
  const QString path = QFile::decodeName(QByteArray(from.sun_path, int(strnlen(from.sun_path, fromLen - base))));
  const QString name = path.mid(folder.size());
  // With folder "/tmp/bus/", "/tmp/bus/r4242-1.sock" passes, but "/tmp/bus/w300.sock" or
  // "/tmp/bus/x/r1.sock" gets no receipt.
  if (!path.startsWith(folder) || !name.startsWith('r') || !name.endsWith(".sock") || name.contains('/'))
    return {};
  return path;
}

}  // namespace

bool PostMessage(THandle window, quint32 msg, quint64 wParam, qint64 lParam) {
  // Sends from the shared unbound socket, so the receiver returns no receipt.
  return SendToWindow(SharedSendFd(), MessageBusFolder(), window, msg, wParam, lParam);
}

TDeliveryReport SendMessageWithReceipts(THandle target, const QString &name, quint32 msg, quint64 wParam,
                                        qint64 lParam, int timeoutMs) {
  TDeliveryReport report;
  const qint64 stamp = MessageNameStamp(name);
  const QString folder = MessageBusFolder();
  if (folder.isEmpty())
    return report;
  // A socket of our own, named in the bus folder, so that the receivers know where to answer.
  static int sequence = 0;
  // The pid plus a per-process counter gives each call its own socket, e.g. "r4242-3.sock" for the
  // third call.
  const QString replyPath = folder + QStringLiteral("r%1-%2.sock").arg(getpid()).arg(++sequence);
  sockaddr_un addr{};
  if (!FillAddress(addr, replyPath))
    return report;
  // A leftover file at this path would make bind fail.
  QFile::remove(replyPath);
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0)
    return report;
  const int on = 1;
  // SO_PASSCRED is required here because ReceiveWire drops any datagram that arrives without
  // credentials.
  if (setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof(on)) != 0 ||
      bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)) != 0) {
    close(fd);
    return report;
  }
  chmod(addr.sun_path, 0600);
  std::vector<THandle> targets;
  // Target 0 includes this process's own windows, which cannot answer while this loop blocks.
  if (target != 0)
    targets.push_back(target);
  else
    for (const TBusWindowInfo &w : EnumWindows())
      targets.push_back(w.Handle);
  // Reached counts only sends the kernel accepted; windows that were listed but could not be
  // reached are not waited for.
  for (THandle h : targets)
    if (SendToWindow(fd, folder, h, msg, wParam, lParam))
      ++report.Reached;
  QElapsedTimer timer;
  timer.start();
  // When nothing was reached the loop never runs and the call returns at once.
  while (report.Answered < report.Reached) {
    // Recomputed on every round, so a slow trickle of receipts never stretches the total wait past
    // timeoutMs.
    const qint64 left = timeoutMs - timer.elapsed();
    if (left <= 0)
      break;
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, int(left));
    if (ready < 0 && errno == EINTR)
      continue;
    // A timeout (0) or a poll error ends the wait.
    if (ready <= 0)
      break;
    TWire wire{};
    qint64 pid = 0;
    // Drains everything queued; datagrams that are not receipts for this message are read and
    // discarded.
    while (ReceiveWire(fd, wire, pid, nullptr, nullptr)) {
      if (wire.Msg != kBusMsgReceipt || wire.WParam != msg)
        continue;
      ++report.Answered;
      if (wire.LParam == stamp)
        ++report.Understood;
    }
  }
  close(fd);
  // The reply socket file is removed, so no file is left behind for this call.
  QFile::remove(replyPath);
  return report;
}

TInstanceLock::TInstanceLock(const QString &name) {
  const QString folder = MessageBusFolder();
  if (folder.isEmpty() || name.isEmpty() || name.contains('/'))
    return;
  // Close-on-exec: a program this one starts (the restarter) must not keep the claim alive.
  FFd = open(QFile::encodeName(folder + name + ".lock").constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (FFd < 0)
    return;
  int rc;
  do {
    // LOCK_NB means the constructor never waits; it retries only when the call is interrupted.
    rc = flock(FFd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    FState = Held;
    return;
  }
  // Each object opens its own descriptor, and flock locks on separate descriptors conflict, so
  // EWOULDBLOCK covers holders in this process too.
  FState = errno == EWOULDBLOCK ? HeldByOther : Unavailable;
  close(FFd);
  FFd = -1;
}

TInstanceLock::~TInstanceLock() {
  if (FFd >= 0)
    close(FFd);  // releases the lock; the file stays for the next holder
}

int BroadcastMessage(quint32 msg, quint64 wParam, qint64 lParam) {
  int reached = 0;
  // Each PostMessage re-reads the window's record, so a window that died after the listing is not
  // counted.
  for (const TBusWindowInfo &w : EnumWindows())
    if (PostMessage(w.Handle, msg, wParam, lParam))
      ++reached;
  return reached;
}

THandle FindWindow(const QString &className, const QString &caption) {
  for (const TBusWindowInfo &w : EnumWindows()) {
    // EnumWindows is sorted, so the first match is the one with the lowest handle.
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
  // A window of this process is activated directly, with no datagram.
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
  // The handle is taken before the socket exists; if a later step fails, the counter stays
  // advanced and the handle is not used.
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
  // The record is written last, after bind, so any window another process finds through its record
  // already has a bound socket.
  if (!WriteInfo(d.Folder, h, className, caption)) {
    close(d.Fd);
    d.Fd = -1;
    RemoveWindowFiles(d.Folder, h);
    return;
  }
  // The handle is set only after every step succeeded, so after any failure IsValid is false and
  // the destructor removes no files.
  d.Handle = h;
  LocalWindows()[h] = this;
  // Parented to this window, so it goes away with it; it fires whenever datagrams are waiting on
  // the socket.
  auto *notifier = new QSocketNotifier(d.Fd, QSocketNotifier::Read, this);
  connect(notifier, &QSocketNotifier::activated, this, &TBusWindow::ReadDatagrams);
}

TBusWindow::~TBusWindow() {
  TImpl &d = *FImpl;
  if (d.Handle != 0) {
    // Leaving LocalWindows first means GotoWindow cannot reach a destroyed window.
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
  // The local caption changes even when the record cannot be written or the window is not on the
  // bus.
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
  TWire wire{};
  qint64 senderPid = 0;
  sockaddr_un from{};
  socklen_t fromLen = 0;
  // Every waiting datagram is drained on one notification.
  while (ReceiveWire(d.Fd, wire, senderPid, &from, &fromLen)) {
    // Only messages addressed to this window are taken.
    if (wire.Target != d.Handle)
      continue;
    // A sender that waits for receipts learns whether this process knows the number.
    const QString replyPath = ReplyPath(d.Folder, from, fromLen);
    // The receipt goes out now, when the datagram is read, not when the event is later handled.
    if (!replyPath.isEmpty())
      SendWireTo(SharedSendFd(), replyPath, MakeWire(0, kBusMsgReceipt, wire.Msg, StampRegisteredHere(wire.Msg)));
    TWindowMessage m;
    m.Target = wire.Target;
    m.Msg = wire.Msg;
    m.WParam = wire.WParam;
    m.LParam = wire.LParam;
    m.SenderPid = senderPid;
    // Qt takes ownership of the event; the hook and handler run from the event loop after this
    // loop has returned.
    QCoreApplication::postEvent(this, new TBusEvent(m));
  }
}

bool TBusWindow::event(QEvent *e) {
  if (e->type() != EventType())
    return QObject::event(e);
  // The hook gets a mutable reference to this copy, so any change it makes is what the goto check
  // and the handler see.
  TWindowMessage m = static_cast<TBusEvent *>(e)->Message;
  const TBusMessageHook hook = Hook();  // a copy: the hook may replace itself
  if (hook && hook(m))
    return true;
  // A goto message runs Activate and then still reaches the handler.
  if (m.Msg == kBusMsgGotoWindow)
    Activate();
  if (FImpl->Handler) {
    // Copied so that the handler can call SetHandler while it runs without destroying the function
    // being executed.
    const auto handler = FImpl->Handler;
    handler(m);
  }
  // Bus events are always reported as handled.
  return true;
}
