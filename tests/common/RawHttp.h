// Plain HTTP over raw sockets for the status page's tests: connections from a chosen loopback
// address, requests written byte for byte (hostile ones too), answers read to the close, and a
// process's resident memory.
#pragma once

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>
#include <cstdlib>
#include <fstream>
#include <string>

namespace rawhttp {

using TClock = std::chrono::steady_clock;

// A process's resident memory (VmRSS), KB; 0 when it cannot be read.
inline qint64 ResidentKb(qint64 pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  qint64 value = 0;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> value;
      return value;
    }
    status.ignore(1 << 12, '\n');
  }
  return 0;
}

inline double MsSince(TClock::time_point start) {
  return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
}

// A TCP connection to 127.0.0.1:port from the source address `from`; -1 when it cannot connect.
inline int ConnectFrom(const char *from, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in source{};
  source.sin_family = AF_INET;
  inet_pton(AF_INET, from, &source.sin_addr);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(quint16(port));
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr *>(&source), sizeof source) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr *>(&target), sizeof target) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

inline bool SendText(int fd, const std::string &text) {
  return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size());
}

// What the server sends until it closes the connection, or until `timeoutMs` has passed
// (`closed` false then).
inline std::string ReadToClose(int fd, int timeoutMs, bool *closed = nullptr) {
  std::string out;
  const auto start = TClock::now();
  for (;;) {
    const int left = timeoutMs - int(MsSince(start));
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, left) <= 0)
      break;
    char buf[4096];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      if (closed)
        *closed = true;
      return out;
    }
    out.append(buf, size_t(n));
  }
  if (closed)
    *closed = false;
  return out;
}

// One request from `from` with this Host header (none when empty); the whole answer.
inline std::string RawGet(int port, const std::string &path, const std::string &host, const char *from = "127.0.0.1",
                   const std::string &extra = {}) {
  const int fd = ConnectFrom(from, port);
  if (fd < 0)
    return {};
  std::string request = "GET " + path + " HTTP/1.1\r\n";
  if (!host.empty())
    request += "Host: " + host + "\r\n";
  request += extra + "Connection: close\r\n\r\n";
  SendText(fd, request);
  const std::string answer = ReadToClose(fd, 5000);
  ::close(fd);
  return answer;
}

inline int StatusOf(const std::string &answer) { return answer.size() > 12 ? std::atoi(answer.c_str() + 9) : 0; }


// Clients on their own threads until Stop: each runs `client` over and over (a new connection each
// time) from its source address.
class TClients {
public:
  void Run(const char *from, std::function<void(const char *from, const std::atomic<bool> &stop)> client) {
    FThreads.emplace_back([this, from, client] {
      while (!FStop)
        client(from, FStop);
    });
  }
  void Stop() {
    FStop = true;
    for (std::thread &t : FThreads)
      t.join();
    FThreads.clear();
  }
  ~TClients() { Stop(); }

private:
  std::atomic<bool> FStop{false};
  std::vector<std::thread> FThreads;
};

// What a flooding client sends over and over: one header line that never ends, or many short ones.
inline std::string FloodBlock(bool endless) {
  if (endless)
    return std::string(64 * 1024, 'a');
  std::string lines;
  while (lines.size() < 64 * 1024)
    lines += "X-Short: a\r\n";
  return lines;
}

// One flooding connection: a request's start, then `block` as fast as the socket takes it until the
// server cuts it off (true) or `stop`. Adds what it sent to `sent`.
inline bool FloodOnce(const char *from, int port, const std::string &block, const std::atomic<bool> &stop,
                      std::atomic<qint64> &sent) {
  const int fd = ConnectFrom(from, port);
  if (fd < 0)
    return false;
  SendText(fd, "GET /status.json HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Flood: ");
  while (!stop && SendText(fd, block))
    sent += qint64(block.size());
  ::close(fd);
  return !stop;
}

// One slow connection: a request line, then a header line every 300 ms until the server closes the
// connection or `stop`. How long it held the connection, ms (0 when stopped or not connected).
inline double SlowOnce(const char *from, int port, const std::atomic<bool> &stop) {
  const int fd = ConnectFrom(from, port);
  if (fd < 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return 0;
  }
  const auto start = TClock::now();
  bool open = SendText(fd, "GET / HTTP/1.1\r\n");
  while (!stop && open) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    open = SendText(fd, "X-Slow: 1\r\n");
    char byte;
    if (::recv(fd, &byte, 1, MSG_DONTWAIT) == 0)
      open = false;  // closed by the server
  }
  const double held = stop ? 0 : MsSince(start);
  ::close(fd);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return held;
}

// Asks /healthz every 200 ms for `ms`: how many answers were 200, and the slowest answer's time.
inline int ProbeHealth(int port, int ms, double &slowest) {
  int answered = 0;
  slowest = 0;
  const auto start = TClock::now();
  while (MsSince(start) < ms) {
    const auto asked = TClock::now();
    const std::string answer = RawGet(port, "/healthz", "127.0.0.1:" + std::to_string(port));
    slowest = std::max(slowest, MsSince(asked));
    answered += StatusOf(answer) == 200;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return answered;
}

}  // namespace rawhttp
