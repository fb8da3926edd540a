// The status page's listening side (see the header for its limits).
#include "status/HttpListener.h"

#include <QFile>

#include <httplib.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace {

using TClock = std::chrono::steady_clock;
using TDeadline = TClock::time_point;

// httplib's request handling (parse, route, answer) over a stream of ours.
class TCore : public httplib::Server {
public:
  void Serve(httplib::Stream &stream, bool lastRequest, bool &clientCloses) {
    process_request(stream, lastRequest, clientCloses, nullptr);
  }
};

// Waits until `fd` is ready for `events` or the deadline has passed (false).
bool WaitReady(int fd, short events, TDeadline deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
    if (left <= 0)
      return false;
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, int(std::min<long long>(left, 1000 * 60)));
    if (r > 0)
      return true;
    if (r < 0 && errno != EINTR)
      return false;
  }
}

std::string AddressText(const sockaddr_storage &addr, int &port) {
  char text[INET6_ADDRSTRLEN] = {};
  port = 0;
  if (addr.ss_family == AF_INET) {
    const auto *a = reinterpret_cast<const sockaddr_in *>(&addr);
    inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
    port = ntohs(a->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto *a = reinterpret_cast<const sockaddr_in6 *>(&addr);
    inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
    port = ntohs(a->sin6_port);
  }
  return text;
}

// One client connection: its socket (non-blocking), its TLS session if any, and the bytes read
// but not yet consumed (at most the head's bound).
class TConnection {
public:
  TConnection(int fd, SSL_CTX *tls) : FFd(fd), FTlsWanted(tls != nullptr) {
    if (tls) {
      FSsl = SSL_new(tls);
      if (FSsl)
        SSL_set_fd(FSsl, fd);
    }
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (getpeername(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
      RemoteIp = AddressText(addr, RemotePort);
    len = sizeof addr;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
      LocalIp = AddressText(addr, LocalPort);
  }
  ~TConnection() {
    if (FSsl)
      SSL_free(FSsl);
    ERR_clear_error();
  }
  TConnection(const TConnection &) = delete;
  TConnection &operator=(const TConnection &) = delete;

  int Fd() const { return FFd; }

  // The TLS handshake, when the listener serves TLS.
  bool Handshake(TDeadline deadline) {
    if (!FTlsWanted)
      return true;
    if (!FSsl)
      return false;
    for (;;) {
      const int r = SSL_accept(FSsl);
      if (r == 1)
        return FHandshaken = true;
      if (!WaitSsl(r, deadline))
        return false;
    }
  }

  // Up to `size` bytes: more than 0, or 0 when the client has closed, -1 on an error or past the
  // deadline.
  ssize_t Receive(char *ptr, size_t size, TDeadline deadline) {
    for (;;) {
      if (FSsl) {
        const int r = SSL_read(FSsl, ptr, int(std::min<size_t>(size, 1 << 20)));
        if (r > 0)
          return r;
        if (SSL_get_error(FSsl, r) == SSL_ERROR_ZERO_RETURN)
          return 0;
        if (!WaitSsl(r, deadline))
          return -1;
        continue;
      }
      const ssize_t r = ::recv(FFd, ptr, size, 0);
      if (r >= 0)
        return r;
      if (errno == EINTR)
        continue;
      if ((errno != EAGAIN && errno != EWOULDBLOCK) || !WaitReady(FFd, POLLIN, deadline))
        return -1;
    }
  }

  bool SendAll(const char *ptr, size_t size, TDeadline deadline) {
    while (size > 0) {
      ssize_t r;
      if (FSsl) {
        r = SSL_write(FSsl, ptr, int(std::min<size_t>(size, 1 << 20)));
        if (r <= 0) {
          if (!WaitSsl(int(r), deadline))
            return false;
          continue;
        }
      } else {
        r = ::send(FFd, ptr, size, MSG_NOSIGNAL);
        if (r < 0) {
          if (errno == EINTR)
            continue;
          if ((errno != EAGAIN && errno != EWOULDBLOCK) || !WaitReady(FFd, POLLOUT, deadline))
            return false;
          continue;
        }
      }
      ptr += r;
      size -= size_t(r);
    }
    return true;
  }

  enum class THead { Complete, TooLarge, Ended };
  // Reads until the buffer holds a whole head (request line and headers up to the empty line),
  // within `maxBytes` and the deadline.
  THead ReadHead(size_t maxBytes, TDeadline deadline) {
    for (;;) {
      // Blank lines before a request line are allowed and skipped.
      while (FBuffer.size() - FPos >= 2 && FBuffer.compare(FPos, 2, "\r\n") == 0)
        FPos += 2;
      FBuffer.erase(0, FPos);
      FPos = 0;
      if (FBuffer.find("\r\n\r\n") != std::string::npos)
        return THead::Complete;
      if (FBuffer.size() >= maxBytes)
        return THead::TooLarge;
      char chunk[4096];
      const ssize_t r = Receive(chunk, std::min(sizeof chunk, maxBytes - FBuffer.size()), deadline);
      if (r <= 0)
        return THead::Ended;
      FBuffer.append(chunk, size_t(r));
    }
  }
  // Bytes already read: the head, and what followed it.
  size_t TakeBuffered(char *ptr, size_t size) {
    const size_t n = std::min(size, FBuffer.size() - FPos);
    FBuffer.copy(ptr, n, FPos);
    FPos += n;
    return n;
  }

  void Close() {
    if (FSsl && FHandshaken)
      SSL_shutdown(FSsl);
  }

  std::string RemoteIp, LocalIp;
  int RemotePort = 0, LocalPort = 0;

private:
  // Waits as the TLS layer asks after a call that returned `r`; false on an error or past the deadline.
  bool WaitSsl(int r, TDeadline deadline) {
    switch (SSL_get_error(FSsl, r)) {
    case SSL_ERROR_WANT_READ:
      return WaitReady(FFd, POLLIN, deadline);
    case SSL_ERROR_WANT_WRITE:
      return WaitReady(FFd, POLLOUT, deadline);
    default:
      ERR_clear_error();
      return false;
    }
  }

  int FFd;
  bool FTlsWanted;
  SSL *FSsl = nullptr;
  bool FHandshaken = false;
  std::string FBuffer;
  size_t FPos = 0;
};

// What httplib reads one request from and writes its answer to: the head already read, then at
// most the body's bound from the socket, all within the request's deadline.
class TRequestStream : public httplib::Stream {
public:
  TRequestStream(TConnection &connection, size_t bodyBytes, TDeadline deadline)
      : FConnection(connection), FBodyLeft(bodyBytes), FDeadline(deadline) {}
  bool is_readable() const override { return true; }
  bool is_writable() const override { return true; }
  ssize_t read(char *ptr, size_t size) override {
    if (const size_t n = FConnection.TakeBuffered(ptr, size))
      return ssize_t(n);
    if (FBodyLeft == 0)
      return -1;
    const ssize_t r = FConnection.Receive(ptr, std::min(size, FBodyLeft), FDeadline);
    if (r > 0)
      FBodyLeft -= size_t(r);
    return r;
  }
  ssize_t write(const char *ptr, size_t size) override {
    return FConnection.SendAll(ptr, size, FDeadline) ? ssize_t(size) : -1;
  }
  void get_remote_ip_and_port(std::string &ip, int &port) const override {
    ip = FConnection.RemoteIp;
    port = FConnection.RemotePort;
  }
  void get_local_ip_and_port(std::string &ip, int &port) const override {
    ip = FConnection.LocalIp;
    port = FConnection.LocalPort;
  }
  socket_t socket() const override { return FConnection.Fd(); }

private:
  TConnection &FConnection;
  size_t FBodyLeft;
  TDeadline FDeadline;
};

constexpr char kHeadTooLarge[] = "HTTP/1.1 431 Request Header Fields Too Large\r\n"
                                 "Content-Type: text/plain; charset=utf-8\r\n"
                                 "Content-Length: 32\r\n"
                                 "Connection: close\r\n\r\n"
                                 "Request header fields too large\n";

}  // namespace

struct THttpListener::TShared : std::enable_shared_from_this<THttpListener::TShared> {
  explicit TShared(THttpLimits limits) : Limits(limits) {}
  ~TShared() {
    if (Tls)
      SSL_CTX_free(Tls);
  }

  struct TOpen {
    int Fd;
    std::string Address;
    bool Serving = false;  // a whole head has arrived: being answered
    bool Evicted = false;  // closed to make room; its thread is ending
  };

  const THttpLimits Limits;
  TCore Core;
  SSL_CTX *Tls = nullptr;
  int ListenFd = -1;
  int Wake[2] = {-1, -1};
  std::thread Acceptor;

  std::mutex Mutex;  // guards the members below
  std::condition_variable AllEnded;
  std::map<quint64, TOpen> Open;  // by a rising number: the oldest first
  quint64 NextId = 1;
  bool Stopping = false;

  void Accept(int fd, const sockaddr_storage &addr);
  // Marks a connection as being answered (or waiting for its next head); false when it was closed
  // to make room or the listener stops.
  bool SetServing(quint64 id, bool serving) {
    std::lock_guard<std::mutex> lock(Mutex);
    auto it = Open.find(id);
    if (it == Open.end() || it->second.Evicted || Stopping)
      return false;
    it->second.Serving = serving;
    return true;
  }
  void Ended(quint64 id) {
    std::lock_guard<std::mutex> lock(Mutex);
    Open.erase(id);
    AllEnded.notify_all();
  }
};

namespace {

void RunConnection(const std::shared_ptr<THttpListener::TShared> &shared, quint64 id, int fd) {
  // A write to a connection the client has closed must not end the program.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

  const THttpLimits &limits = shared->Limits;
  const auto deadline = [&] { return TClock::now() + std::chrono::seconds(limits.RequestSecs); };
  {
    TConnection connection(fd, shared->Tls);
    if (connection.Handshake(deadline())) {
      for (int n = 0; n < limits.MaxRequestsPerConnection; ++n) {
        if (!shared->SetServing(id, false))
          break;
        const auto head = connection.ReadHead(limits.MaxHeadBytes, deadline());
        if (head == TConnection::THead::TooLarge)
          connection.SendAll(kHeadTooLarge, sizeof kHeadTooLarge - 1, deadline());
        if (head != TConnection::THead::Complete || !shared->SetServing(id, true))
          break;
        TRequestStream stream(connection, limits.MaxBodyBytes, deadline());
        const bool last = n + 1 == limits.MaxRequestsPerConnection;
        bool clientCloses = false;
        shared->Core.Serve(stream, last, clientCloses);
        if (clientCloses)
          break;
      }
      connection.Close();
    }
  }
  // Forgotten before it is closed, so that making room never shuts a number reused meanwhile.
  shared->Ended(id);
  ::close(fd);
}

}  // namespace

void THttpListener::TShared::Accept(int fd, const sockaddr_storage &addr) {
  int port = 0;
  const std::string address = AddressText(addr, port);
  std::unique_lock<std::mutex> lock(Mutex);
  // Closes the oldest connection still waiting for its head (of this address only, or of any).
  const auto makeRoom = [&](bool thisAddress) {
    for (auto &[openId, open] : Open)
      if (!open.Serving && !open.Evicted && (!thisAddress || open.Address == address)) {
        open.Evicted = true;
        ::shutdown(open.Fd, SHUT_RDWR);
        return true;
      }
    return false;
  };
  int ofAddress = 0, live = 0;
  for (const auto &[openId, open] : Open)
    if (!open.Evicted) {
      ++live;
      ofAddress += open.Address == address;
    }
  const bool admitted = Stopping ? false
                        : int(Open.size()) >= 2 * Limits.MaxConnections
                            ? false
                            : (ofAddress < Limits.MaxPerAddress || makeRoom(true)) &&
                                  (live < Limits.MaxConnections || ofAddress >= Limits.MaxPerAddress || makeRoom(false));
  if (!admitted) {
    lock.unlock();
    ::close(fd);
    return;
  }
  const quint64 id = NextId++;
  Open.emplace(id, TOpen{fd, address});
  lock.unlock();
  try {
    std::thread([shared = shared_from_this(), id, fd] { RunConnection(shared, id, fd); }).detach();
  } catch (const std::system_error &) {
    Ended(id);  // no thread to be had: the client tries again
    ::close(fd);
  }
}

THttpListener::THttpListener(THttpLimits limits) : FShared(std::make_shared<TShared>(limits)) {
  FShared->Core.set_payload_max_length(limits.MaxBodyBytes);
  FShared->Core.set_keep_alive_max_count(size_t(limits.MaxRequestsPerConnection));
  FShared->Core.set_keep_alive_timeout(limits.RequestSecs);
}

THttpListener::~THttpListener() { Stop(); }

httplib::Server &THttpListener::Routes() { return FShared->Core; }

bool THttpListener::Tls() const { return FShared->Tls != nullptr; }

bool THttpListener::UseTls(const QString &certificateFile, const QString &keyFile, QString &error) {
  SSL_CTX *context = SSL_CTX_new(TLS_server_method());
  const auto failed = [&](const QString &why) {
    ERR_clear_error();
    if (context)
      SSL_CTX_free(context);
    error = why;
    return false;
  };
  if (!context)
    return failed(QStringLiteral("cannot set up TLS"));
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  if (SSL_CTX_use_certificate_chain_file(context, QFile::encodeName(certificateFile).constData()) != 1)
    return failed(QStringLiteral("cannot read the certificate ") + certificateFile);
  if (SSL_CTX_use_PrivateKey_file(context, QFile::encodeName(keyFile).constData(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(context) != 1)
    return failed(QStringLiteral("the private key ") + keyFile + QStringLiteral(" cannot be read or does not match the certificate ") +
                  certificateFile);
  if (FShared->Tls)
    SSL_CTX_free(FShared->Tls);
  FShared->Tls = context;
  return true;
}

bool THttpListener::Listen(const std::string &host, int port, QString &error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo *found = nullptr;
  const std::string service = std::to_string(port);
  int fd = -1;
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) == 0) {
    for (addrinfo *a = found; a && fd < 0; a = a->ai_next) {
      fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
      if (fd < 0)
        continue;
      // Only SO_REUSEADDR (a restarted program binds at once): never SO_REUSEPORT, which would let
      // a second copy share the port silently.
      const int yes = 1;
      setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
      if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        fd = -1;
      }
    }
    freeaddrinfo(found);
  }
  if (fd < 0 || pipe2(FShared->Wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    if (fd >= 0)
      ::close(fd);
    error = QStringLiteral("cannot listen on ") + QString::fromStdString(host) + QLatin1Char(':') + QString::number(port);
    return false;
  }
  sockaddr_storage bound{};
  socklen_t len = sizeof bound;
  getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &len);
  AddressText(bound, FPort);
  FShared->ListenFd = fd;
  FShared->Acceptor = std::thread([shared = FShared.get()] {
    for (;;) {
      pollfd p[2] = {{shared->ListenFd, POLLIN, 0}, {shared->Wake[0], POLLIN, 0}};
      if (::poll(p, 2, -1) < 0 && errno != EINTR)
        break;
      if (p[1].revents != 0)
        break;  // stopping
      sockaddr_storage addr{};
      socklen_t addrLen = sizeof addr;
      const int client = accept4(shared->ListenFd, reinterpret_cast<sockaddr *>(&addr), &addrLen, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (client >= 0)
        shared->Accept(client, addr);
      else if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // no room now: the backlog waits
    }
  });
  return true;
}

void THttpListener::Stop() {
  TShared &s = *FShared;
  if (!s.Acceptor.joinable())
    return;
  {
    std::lock_guard<std::mutex> lock(s.Mutex);
    s.Stopping = true;
    for (auto &[id, open] : s.Open)
      ::shutdown(open.Fd, SHUT_RDWR);
  }
  const char stop = 1;
  (void)!::write(s.Wake[1], &stop, 1);
  s.Acceptor.join();
  for (int *fd : {&s.ListenFd, &s.Wake[0], &s.Wake[1]}) {
    ::close(*fd);
    *fd = -1;
  }
  std::unique_lock<std::mutex> lock(s.Mutex);
  s.AllEnded.wait_for(lock, std::chrono::milliseconds(s.Limits.StopGraceMs), [&] { return s.Open.empty(); });
}
