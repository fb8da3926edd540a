// The status page's web server (see the header for its answers and limits).
#include "status/StatusServer.h"

#include "status/StatusRender.h"
#include "util/Zothrtns.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <condition_variable>
#include <deque>

namespace {

// httplib's worker pool with a bound on the connections waiting for a worker: when it is full the
// accepting thread waits, and further connections wait in the kernel's small backlog instead of in
// this process's memory.
class TBoundedPool : public httplib::TaskQueue {
public:
  TBoundedPool(int workers, size_t maxQueued) : FMaxQueued(maxQueued) {
    for (int i = 0; i < workers; ++i)
      FWorkers.emplace_back([this] { Work(); });
  }
  void enqueue(std::function<void()> fn) override {
    std::unique_lock<std::mutex> lock(FMutex);
    FRoom.wait(lock, [this] { return FJobs.size() < FMaxQueued || FShutdown; });
    FJobs.push_back(std::move(fn));
    FWork.notify_one();
  }
  void shutdown() override {
    {
      std::lock_guard<std::mutex> lock(FMutex);
      FShutdown = true;
    }
    FWork.notify_all();
    FRoom.notify_all();
    for (std::thread &t : FWorkers)
      t.join();
  }

private:
  void Work() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> lock(FMutex);
        FWork.wait(lock, [this] { return !FJobs.empty() || FShutdown; });
        if (FJobs.empty())
          return;  // shut down, and every accepted connection served
        job = std::move(FJobs.front());
        FJobs.pop_front();
      }
      FRoom.notify_one();
      job();
    }
  }
  const size_t FMaxQueued;
  std::mutex FMutex;  // guards FJobs and FShutdown
  std::condition_variable FWork, FRoom;
  std::deque<std::function<void()>> FJobs;
  bool FShutdown = false;
  std::vector<std::thread> FWorkers;
};

void SetCommonHeaders(httplib::Response &res) {
  res.set_header("Cache-Control", "no-store");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
  // The page needs nothing but its own inline style.
  res.set_header("Content-Security-Policy",
                 "default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
}

}  // namespace

// One published snapshot and its two renderings, made at most once, by the first request that
// asks for each.
struct TStatusServer::TPublished {
  TStatusSnapshotPtr Snapshot;
  std::once_flag HtmlOnce, JsonOnce;
  std::string Html, Json;
};

TStatusPageSettings ReadStatusPageSettings(const QString &iniFile) {
  const QString section = QStringLiteral("KIV");
  TStatusPageSettings settings;
  const QString address = GetIniStr(iniFile, section, QStringLiteral("StatusPageAddress")).trimmed();
  if (!address.isEmpty())
    settings.Address = address;
  settings.Port = GetIniInt(iniFile, section, QStringLiteral("StatusPagePort"));
  settings.Credentials.TokenDigest = GetIniStr(iniFile, section, QStringLiteral("StatusPageTokenHash")).trimmed();
  settings.Credentials.User = GetIniStr(iniFile, section, QStringLiteral("StatusPageUser")).trimmed();
  settings.Credentials.PasswordDigest = GetIniStr(iniFile, section, QStringLiteral("StatusPagePasswordHash")).trimmed();
  return settings;
}

bool IsLoopbackAddress(const QString &address) {
  const QByteArray text = address.trimmed().toLatin1();
  if (text.compare("localhost", Qt::CaseInsensitive) == 0)
    return true;
  in_addr v4{};
  if (inet_pton(AF_INET, text.constData(), &v4) == 1)
    return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return inet_pton(AF_INET6, text.constData(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

TStatusServer::TStatusServer(TStatusPageSettings settings, std::function<TDateTime()> clock)
    : FSettings(std::move(settings)), FClock(clock ? std::move(clock) : std::function<TDateTime()>(Now)),
      FAccess(FSettings.Credentials) {}

TStatusServer::~TStatusServer() { Stop(); }

QString TStatusServer::Url() const {
  const QString host = FSettings.Address.contains(QLatin1Char(':')) ? QLatin1Char('[') + FSettings.Address + QLatin1Char(']')
                                                                    : FSettings.Address;
  return QStringLiteral("http://") + host + QLatin1Char(':') + QString::number(FPort) + QLatin1Char('/');
}

bool TStatusServer::Start(QString &error) {
  if (FServer)
    return true;
  if (!IsLoopbackAddress(FSettings.Address) && !FAccess.Required()) {
    error = QStringLiteral("Status page not started: the address ") + FSettings.Address +
            QStringLiteral(" is not a loopback address and no access token (StatusPageTokenHash) or user and password "
                           "(StatusPageUser, StatusPagePasswordHash) is set in section [KIV]");
    return false;
  }
  auto server = std::make_unique<httplib::Server>();
  server->new_task_queue = [] { return new TBoundedPool(StatusWorkers, StatusQueuedConnections); };
  // Only SO_REUSEADDR (a restarted program binds at once): httplib's default SO_REUSEPORT would let
  // a second copy share the port silently.
  server->set_socket_options([](int sock) {
    const int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server->set_read_timeout(FSettings.IoTimeoutSecs, 0);
  server->set_write_timeout(FSettings.IoTimeoutSecs, 0);
  server->set_keep_alive_max_count(20);
  server->set_keep_alive_timeout(FSettings.IoTimeoutSecs);
  server->set_payload_max_length(1024);
  FServer = std::move(server);
  Route();
  const std::string host = FSettings.Address.toStdString();
  int port = FSettings.Port;
  if (port == 0)
    port = FServer->bind_to_any_port(host);
  else if (!FServer->bind_to_port(host, port))
    port = -1;
  if (port <= 0) {
    error = QStringLiteral("Status page not started: cannot listen on ") + FSettings.Address + QLatin1Char(':') +
            QString::number(FSettings.Port);
    FServer.reset();
    return false;
  }
  FPort = port;
  FThread = std::thread([server = FServer.get()] { server->listen_after_bind(); });
  // httplib's stop() does nothing until the listening loop runs: wait for it, so that a Stop soon
  // after the Start cannot be lost.
  for (int waited = 0; waited < 2000 && !FServer->is_running(); ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

void TStatusServer::Stop() {
  if (!FServer)
    return;
  FServer->stop();
  if (FThread.joinable())
    FThread.join();
  FServer.reset();
}

void TStatusServer::Publish(TStatusSnapshotPtr snapshot) {
  auto published = std::make_shared<TPublished>();
  published->Snapshot = std::move(snapshot);
  std::lock_guard<std::mutex> lock(FMutex);
  FPublished = std::move(published);
}

std::shared_ptr<TStatusServer::TPublished> TStatusServer::Current() const {
  std::lock_guard<std::mutex> lock(FMutex);
  return FPublished;
}

void TStatusServer::Route() {
  FServer->set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
    SetCommonHeaders(res);
    if (FAccess.Allowed(QByteArray::fromStdString(req.get_header_value("Authorization"))))
      return httplib::Server::HandlerResponse::Unhandled;
    res.status = 401;
    res.set_header("WWW-Authenticate", "Basic realm=\"KIV status\", charset=\"UTF-8\"");
    res.set_content("Unauthorized\n", "text/plain; charset=utf-8");
    return httplib::Server::HandlerResponse::Handled;
  });
  const auto notYet = [](httplib::Response &res) {
    res.status = 503;
    res.set_header("Retry-After", "5");
    res.set_content("The first pass has not ended yet.\n", "text/plain; charset=utf-8");
  };
  FServer->Get("/", [this, notYet](const httplib::Request &, httplib::Response &res) {
    const auto published = Current();
    if (!published)
      return notYet(res);
    std::call_once(published->HtmlOnce,
                   [&] { published->Html = RenderStatusHtml(*published->Snapshot, StatusRefreshSecs).toStdString(); });
    res.set_content(published->Html, "text/html; charset=utf-8");
  });
  FServer->Get("/status.json", [this, notYet](const httplib::Request &, httplib::Response &res) {
    const auto published = Current();
    if (!published)
      return notYet(res);
    std::call_once(published->JsonOnce, [&] { published->Json = RenderStatusJson(*published->Snapshot).toStdString(); });
    res.set_content(published->Json, "application/json");
  });
  FServer->Get("/healthz", [this](const httplib::Request &, httplib::Response &res) {
    const auto published = Current();
    const TStatusHealth health = StatusHealth(published ? published->Snapshot.get() : nullptr, FClock());
    res.status = health.Healthy ? 200 : 503;
    res.set_content((health.Reason + QLatin1Char('\n')).toStdString(), "text/plain; charset=utf-8");
  });
}
