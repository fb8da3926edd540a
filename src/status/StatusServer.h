// The status page's web server: a small HTTP server on a thread of its own that answers
//
//   /             the page (HTML, refreshes itself)
//   /status.json  the same facts for other tools
//   /healthz      200 "ok" while the loop makes progress; 503 and the reason when processing was
//                 stopped (a critical error, a cancel) or no pass has ended for longer than the
//                 idle time plus StatusStuckGraceMinutes
//
// from the last snapshot the loop published, and nothing else: the handlers never touch a table
// or the data module, and a request never waits for the loop (Publish swaps one pointer).
//
// Limits, so that a slow or hostile client can neither stall the program nor exhaust its memory:
// at most StatusWorkers requests are served at once and StatusQueuedConnections more wait (further
// connections wait in the kernel's backlog); a request line and headers of at most 8 KB, no body;
// 5 seconds to read or write (a silent connection is closed then); a kept-alive connection serves at most 20 requests.
//
// Access: on a loopback address without credentials; any other address needs credentials
// (TStatusAccess) and the server refuses to start without them.
#pragma once

#include "status/StatusAccess.h"
#include "status/StatusSnapshot.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace httplib {
class Server;
}

// VORA.INI, section [KIV]: StatusPageAddress (default 127.0.0.1), StatusPagePort (0 or missing:
// no status page), StatusPageTokenHash, StatusPageUser, StatusPagePasswordHash.
struct TStatusPageSettings {
  QString Address = QStringLiteral("127.0.0.1");
  int Port = 0;
  TStatusCredentials Credentials;
  int IoTimeoutSecs = 5;  // to read a request, or write an answer (not a setting)
};
TStatusPageSettings ReadStatusPageSettings(const QString &iniFile);
// Whether the address is a loopback one (127.0.0.0/8, ::1, "localhost").
bool IsLoopbackAddress(const QString &address);

constexpr int StatusWorkers = 4;
constexpr int StatusQueuedConnections = 16;
constexpr int StatusRefreshSecs = 10;

class TStatusServer {
public:
  // `clock` gives the time /healthz judges by (the program's clock by default).
  explicit TStatusServer(TStatusPageSettings settings, std::function<TDateTime()> clock = {});
  // Stops the server.
  ~TStatusServer();
  TStatusServer(const TStatusServer &) = delete;
  TStatusServer &operator=(const TStatusServer &) = delete;

  // Binds the address and port (port 0: any free port, for tests) and serves on its own thread.
  // False, with the reason in `error` (a line for the log; never a secret), when the address is not
  // loopback and no credentials are set, or when the port cannot be bound.
  bool Start(QString &error);
  void Stop();
  // The port bound; 0 before Start.
  int Port() const { return FPort; }
  // The page's address, "http://ADDRESS:PORT/".
  QString Url() const;

  // Makes `snapshot` the one the handlers answer from. Thread-safe; never waits for a request.
  void Publish(TStatusSnapshotPtr snapshot);

private:
  struct TPublished;
  std::shared_ptr<TPublished> Current() const;
  void Route();

  TStatusPageSettings FSettings;
  std::function<TDateTime()> FClock;
  TStatusAccess FAccess;
  std::unique_ptr<httplib::Server> FServer;
  std::thread FThread;
  int FPort = 0;
  mutable std::mutex FMutex;  // guards FPublished
  std::shared_ptr<TPublished> FPublished;
};
