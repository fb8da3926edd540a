// The status page's listening side: its own accept loop and connection threads around httplib's
// request handling, so that no client can hold the program's memory, its end or the page.
//
// httplib's own server checks a header line's length only once the line has ended, applies its
// time-out to each read instead of to a whole request, and waits at its end until every open
// connection is served. Here:
//
// - a request's head (request line and headers) is read into a buffer of at most MaxHeadBytes
//   before httplib parses it; a head that does not end within it gets 431 and the connection is
//   closed; a body may bring at most MaxBodyBytes more;
// - the whole head must arrive within RequestSecs of the connection's start (or of the previous
//   answer on a kept-alive connection), however the client spaces its bytes; an answer must be
//   written within RequestSecs too;
// - one client address holds at most MaxPerAddress connections and all clients MaxConnections: a
//   further connection takes the place of the oldest one still waiting for its head (one being
//   answered is never cut), or is closed when none is waiting. Each connection has a thread of its
//   own, so an answer never waits for a slow client;
// - Stop closes the listening socket and every connection, and waits at most StopGraceMs for
//   the connection threads; what they use is shared with them, so one that is late ends on its own.
//
// With a certificate and key (UseTls) every connection is TLS (OpenSSL; TLS 1.2 at least).
#pragma once

#include <QString>

#include <memory>
#include <string>

namespace httplib {
class Server;
}

struct THttpLimits {
  size_t MaxHeadBytes = 8192;
  size_t MaxBodyBytes = 1024;
  int RequestSecs = 5;
  int MaxConnections = 32;
  int MaxPerAddress = 2;
  int MaxRequestsPerConnection = 20;
  int StopGraceMs = 2000;
};

class THttpListener {
public:
  explicit THttpListener(THttpLimits limits = {});
  // Stops.
  ~THttpListener();
  THttpListener(const THttpListener &) = delete;
  THttpListener &operator=(const THttpListener &) = delete;

  // Where the routes and the pre-routing handler are set (httplib's own listening is not used).
  httplib::Server &Routes();
  // Serves TLS with this certificate chain and private key (PEM files). False, with the reason in
  // `error` (names the files, never their contents), when they cannot be loaded or do not match.
  bool UseTls(const QString &certificateFile, const QString &keyFile, QString &error);
  bool Tls() const;
  // Binds host:port (port 0: any free one) and serves on threads of its own. False, with the
  // reason in `error`, when the address cannot be bound.
  bool Listen(const std::string &host, int port, QString &error);
  int Port() const { return FPort; }
  void Stop();

  struct TShared;

private:
  std::shared_ptr<TShared> FShared;
  int FPort = 0;
};
