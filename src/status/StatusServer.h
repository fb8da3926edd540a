// The status page's web server: a small HTTP server on a thread of its own that answers
//
//   /             the page (HTML, refreshes itself)
//   /status.json  the same facts for other tools
//   /report/...   the week per site and the hours per guard (status/StatusReports.h): the only
//                 routes that read tables, each request with table objects of its own
//   /healthz      200 "ok" while the loop makes progress, 200 "standby" on a copy that stands by;
//                 503 and the reason when processing was
//                 stopped (a critical error, a cancel) or no pass has ended for longer than the
//                 idle time plus StatusStuckGraceMinutes
//
// from the last snapshot the loop published, and nothing else: the handlers never touch a table
// or the data module, and a request never waits for the loop (Publish swaps one pointer).
//
// Limits, so that a slow or hostile client can neither stall the program nor exhaust its memory
// (THttpListener): a request line and headers of at most 8 KB, read before they are parsed, and
// 1 KB of body; the whole head within 5 seconds; at most two connections of one client address
// and 32 in all, each on a thread of its own (an answer never waits for a slow client); the server
// stops within 2 seconds whatever its clients do.
//
// Names: the Host header must name the page as configured (StatusPageAddress), localhost,
// 127.0.0.1 or [::1], with the port; any other name gets 421, so that a web page cannot read the
// page through a name of its own (DNS rebinding).
//
// Access: on a loopback address without credentials unless StatusPageAllowLocal=0; any other
// address needs credentials (TStatusAccess) and TLS (StatusPageCertificate, StatusPageKey), and the
// server refuses to start without them. With a certificate and key the page is TLS on loopback too.
#pragma once

#include "status/StatusAccess.h"
#include "status/StatusSnapshot.h"

#include "platform/TickCounter.h"

#include <QString>

#include <functional>
#include <memory>

class THttpListener;

// VORA.INI, section [KIV]: StatusPageAddress (default 127.0.0.1), StatusPagePort (0 or missing:
// no status page), StatusPageTokenHash, StatusPageUser, StatusPagePasswordHash,
// StatusPageAllowLocal (default 1), StatusPageCertificate, StatusPageKey.
struct TStatusPageSettings {
  QString Address = QStringLiteral("127.0.0.1");
  int Port = 0;
  TStatusCredentials Credentials;
  bool AllowLocal = true;  // on a loopback address, the page without credentials
  QString Certificate, Key;  // PEM files: the page is served over TLS
  int IoTimeoutSecs = 5;  // to read a request, or write an answer (not a setting)
  int PasswordPauseMs = 200;  // after a client address's first refused password (not a setting)
  QString ReportQelDir;  // QEL's folder the /report/ routes read (status/StatusReports.h); empty: none (not a setting)
};
TStatusPageSettings ReadStatusPageSettings(const QString &iniFile);
// Whether the address is a loopback one (127.0.0.0/8, ::1, "localhost").
bool IsLoopbackAddress(const QString &address);

constexpr int StatusMaxConnections = 32;
constexpr int StatusMaxConnectionsPerAddress = 2;
constexpr int StatusRefreshSecs = 10;

class TStatusServer {
public:
  // `ticks` gives the monotonic milliseconds /healthz judges by (the system's tick counter by
  // default).
  explicit TStatusServer(TStatusPageSettings settings, TTickSource ticks = {});
  // Stops the server.
  ~TStatusServer();
  TStatusServer(const TStatusServer &) = delete;
  TStatusServer &operator=(const TStatusServer &) = delete;

  // Binds the address and port (port 0: any free port, for tests) and serves on its own thread.
  // False, with the reason in `error` (a line for the log; never a secret), when credentials or
  // TLS are needed and not set, when the certificate or key cannot be used, or when the port
  // cannot be bound.
  bool Start(QString &error);
  void Stop();
  // The port bound; 0 before Start.
  int Port() const { return FPort; }
  // The page's address, "http://ADDRESS:PORT/" ("https://" with TLS).
  QString Url() const;

  // Makes `snapshot` the one the handlers answer from. Thread-safe; never waits for a request.
  void Publish(TStatusSnapshotPtr snapshot);

  // What the handlers use, shared with the connection threads (one may outlive the server).
  struct TState;

private:
  void Route();

  TStatusPageSettings FSettings;
  std::shared_ptr<TState> FState;
  std::unique_ptr<THttpListener> FListener;
  int FPort = 0;
};
