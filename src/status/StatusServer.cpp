// The status page's web server (see the header for its answers and limits).
#include "status/StatusServer.h"
#include "status/StatusReports.h"

#include "status/HttpListener.h"
#include "status/StatusRender.h"
#include "util/Zothrtns.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <mutex>
#include <set>

namespace {

// Called first in the pre-routing handler, so refused answers (421, 401) carry the same headers as
// the page.
void SetCommonHeaders(httplib::Response &res) {
  res.set_header("Cache-Control", "no-store");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
  // The page needs nothing but its own inline style.
  res.set_header("Content-Security-Policy",
                 "default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
}

// The names the Host header may give: the configured address, localhost and the loopback
// addresses, each with the port (and without it on the scheme's own port), in lower case.
std::set<std::string> AllowedHosts(const QString &address, int port, bool tls) {
  // An IPv6 address is bracketed as a Host header writes it, e.g. "::1" becomes "[::1]".
  const QString configured = address.contains(QLatin1Char(':')) ? QLatin1Char('[') + address + QLatin1Char(']') : address;
  std::set<std::string> hosts;
  for (const QString &name : {configured, QStringLiteral("localhost"), QStringLiteral("127.0.0.1"), QStringLiteral("[::1]")}) {
    const std::string lower = name.toLower().toStdString();
    hosts.insert(lower + ':' + std::to_string(port));
    if (port == (tls ? 443 : 80))
      hosts.insert(lower);
  }
  return hosts;
}

}  // namespace

// One published snapshot and its two renderings, made at most once, by the first request that
// asks for each.
struct TPublished {
  TStatusSnapshotPtr Snapshot;
  // Concurrent first requests render once: the others wait inside call_once, then read the same
  // string. The strings are never written again, so handlers read them without the mutex.
  std::once_flag HtmlOnce, JsonOnce;
  std::string Html, Json;
};

struct TStatusServer::TState {
  TState(const TStatusPageSettings &settings, TTickSource ticks)
      : Access(settings.Credentials, std::chrono::milliseconds(settings.PasswordPauseMs)), Ticks(std::move(ticks)) {}
  // Copies the pointer under the lock, so a handler keeps its snapshot and renderings alive even
  // if Publish swaps in a new one mid-request.
  std::shared_ptr<TPublished> Current() const {
    std::lock_guard<std::mutex> lock(Mutex);
    return Published;
  }
  TStatusAccess Access;
  const TTickSource Ticks;
  std::set<std::string> Hosts;  // set before the first connection, read-only afterwards
  // No credentials set and loopback not open to all (StatusPageAllowLocal=0): only /healthz is
  // answered, and only to loopback. Set before the first connection.
  bool HealthOnly = false;
  mutable std::mutex Mutex;  // guards Published
  std::shared_ptr<TPublished> Published;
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
  // Only the exact text "0", after trimming, turns local access off; a missing key or any other
  // value leaves it on.
  settings.AllowLocal = GetIniStr(iniFile, section, QStringLiteral("StatusPageAllowLocal")).trimmed() != QLatin1String("0");
  settings.Certificate = GetIniStr(iniFile, section, QStringLiteral("StatusPageCertificate")).trimmed();
  settings.Key = GetIniStr(iniFile, section, QStringLiteral("StatusPageKey")).trimmed();
  return settings;
}

bool IsLoopbackAddress(const QString &address) {
  const QByteArray text = address.trimmed().toLatin1();
  if (text.compare("localhost", Qt::CaseInsensitive) == 0)
    return true;
  in_addr v4{};
  // An IPv4 text counts when its first octet is 127 (ntohl puts that octet in the top byte), e.g.
  // 127.5.0.1. For IPv6 only ::1 counts; other host names and unparsable text are false.
  if (inet_pton(AF_INET, text.constData(), &v4) == 1)
    return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return inet_pton(AF_INET6, text.constData(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

TStatusServer::TStatusServer(TStatusPageSettings settings, TTickSource ticks)
    : FSettings(std::move(settings)),
      FState(std::make_shared<TState>(FSettings, ticks ? std::move(ticks) : TTickSource(GetTickCount))) {}

TStatusServer::~TStatusServer() { Stop(); }

QString TStatusServer::Url() const {
  const QString host = FSettings.Address.contains(QLatin1Char(':')) ? QLatin1Char('[') + FSettings.Address + QLatin1Char(']')
                                                                    : FSettings.Address;
  const bool tls = FListener && FListener->Tls();
  return (tls ? QStringLiteral("https://") : QStringLiteral("http://")) + host + QLatin1Char(':') + QString::number(FPort) +
         QLatin1Char('/');
}

bool TStatusServer::Start(QString &error) {
  // A second Start on a running server changes nothing and reports success.
  if (FListener)
    return true;
  const QString notStarted = QStringLiteral("Status page not started: ");
  const bool loopback = IsLoopbackAddress(FSettings.Address);
  // Credentials are checked before TLS, so a remote address lacking both reports the missing
  // credentials first.
  if (!FState->Access.Required() && !loopback) {
    error = notStarted + QStringLiteral("the address ") + FSettings.Address +
            QStringLiteral(" is not a loopback address and no access token (StatusPageTokenHash) or user and password "
                           "(StatusPageUser, StatusPagePasswordHash) is set in section [KIV]");
    return false;
  }
  // The service manager's and a monitor's health check stays possible before an operator has
  // set a secret: /healthz carries no personal data.
  FState->HealthOnly = !FState->Access.Required() && !FSettings.AllowLocal;
  // Either file alone counts as TLS, so UseTls below decides whether the pair can be used.
  const bool tls = !FSettings.Certificate.isEmpty() || !FSettings.Key.isEmpty();
  if (!loopback && !tls) {
    error = notStarted + QStringLiteral("the address ") + FSettings.Address +
            QStringLiteral(" is not a loopback address and no certificate and key (StatusPageCertificate, "
                           "StatusPageKey) are set in section [KIV]");
    return false;
  }
  THttpLimits limits;
  limits.RequestSecs = FSettings.IoTimeoutSecs;
  limits.MaxConnections = StatusMaxConnections;
  limits.MaxPerAddress = StatusMaxConnectionsPerAddress;
  auto listener = std::make_unique<THttpListener>(limits);
  QString why;
  if (tls && !listener->UseTls(FSettings.Certificate, FSettings.Key, why)) {
    error = notStarted + why;
    return false;
  }
  FListener = std::move(listener);
  // Routes are installed before Listen, so every served connection goes through the pre-routing
  // check.
  Route();
  if (!FListener->Listen(FSettings.Address.toStdString(), FSettings.Port, why)) {
    error = notStarted + why;
    // Dropping the listener leaves FListener null, so Url reports plain HTTP and a later Start may
    // try again.
    FListener.reset();
    return false;
  }
  // With port 0 the port actually bound is read back, and the allowed Host names are built with
  // it.
  FPort = FListener->Port();
  FState->Hosts = AllowedHosts(FSettings.Address, FPort, tls);
  return true;
}

void TStatusServer::Stop() {
  if (!FListener)
    return;
  // A request held back by the password throttle ends at once.
  FState->Access.Cancel();
  FListener->Stop();
  FListener.reset();
}

void TStatusServer::Publish(TStatusSnapshotPtr snapshot) {
  // A fresh TPublished per snapshot means renderings of an old snapshot are never served for a new
  // one; the lock covers only the pointer swap.
  auto published = std::make_shared<TPublished>();
  published->Snapshot = std::move(snapshot);
  std::lock_guard<std::mutex> lock(FState->Mutex);
  FState->Published = std::move(published);
}

void TStatusServer::Route() {
  httplib::Server &routes = FListener->Routes();
  // The handlers capture the shared state rather than this, so a connection thread still finishing
  // a request keeps it alive after the server is gone.
  const std::shared_ptr<TState> state = FState;
  routes.set_pre_routing_handler([state](const httplib::Request &req, httplib::Response &res) {
    SetCommonHeaders(res);
    // The Host value is lower-cased before the lookup; a missing Host header gives an empty name,
    // which is never in the set, so 421.
    if (!state->Hosts.count(QString::fromStdString(req.get_header_value("Host")).toLower().toStdString())) {
      res.status = 421;
      res.set_content("Misdirected request\n", "text/plain; charset=utf-8");
      return httplib::Server::HandlerResponse::Handled;
    }
    // Before a secret is set, the health check (which says nothing personal) is this machine's.
    if (state->HealthOnly && req.path == "/healthz" && IsLoopbackAddress(QString::fromStdString(req.remote_addr)))
      return httplib::Server::HandlerResponse::Unhandled;
    // Otherwise Access decides from the Authorization header and the client address; in
    // health-only mode it is never consulted, so no credential opens the page.
    if (!state->HealthOnly && state->Access.Allowed(QByteArray::fromStdString(req.get_header_value("Authorization")),
                                                    QString::fromStdString(req.remote_addr)))
      return httplib::Server::HandlerResponse::Unhandled;
    res.status = 401;
    res.set_header("WWW-Authenticate", "Basic realm=\"KIV status\", charset=\"UTF-8\"");
    res.set_content("Unauthorized\n", "text/plain; charset=utf-8");
    return httplib::Server::HandlerResponse::Handled;
  });
  // Shared by the page and status.json before the first Publish; /healthz does not use it but
  // judges a missing snapshot through StatusHealth.
  const auto notYet = [](httplib::Response &res) {
    res.status = 503;
    res.set_header("Retry-After", "5");
    res.set_content("The first pass has not ended yet.\n", "text/plain; charset=utf-8");
  };
  routes.Get("/", [state, notYet](const httplib::Request &, httplib::Response &res) {
    const auto published = state->Current();
    if (!published)
      return notYet(res);
    std::call_once(published->HtmlOnce,
                   [&] { published->Html = RenderStatusHtml(*published->Snapshot, StatusRefreshSecs).toStdString(); });
    res.set_content(published->Html, "text/html; charset=utf-8");
  });
  routes.Get("/status.json", [state, notYet](const httplib::Request &, httplib::Response &res) {
    const auto published = state->Current();
    if (!published)
      return notYet(res);
    std::call_once(published->JsonOnce, [&] { published->Json = RenderStatusJson(*published->Snapshot).toStdString(); });
    res.set_content(published->Json, "application/json");
  });
  const QString reportDir = FSettings.ReportQelDir;
  // The pattern admits only the three report paths, and StatusReport checks the path again itself.
  routes.Get(R"(/report/(week|week\.csv|hours\.csv))", [reportDir](const httplib::Request &req, httplib::Response &res) {
    QMap<QString, QString> query;
    for (const auto &[key, value] : req.params)
      query.insert(QString::fromStdString(key).left(16), QString::fromStdString(value));
    const TStatusReportAnswer a = StatusReport(reportDir, QString::fromStdString(req.path), query, Now());
    res.status = a.Status;
    res.set_content(a.Body.toStdString(), a.ContentType.toStdString());
  });
  routes.Get("/healthz", [state](const httplib::Request &, httplib::Response &res) {
    const auto published = state->Current();
    // The tick source is the one given to the constructor, so tests can move time without waiting.
    const TStatusHealth health = StatusHealth(published ? published->Snapshot.get() : nullptr, state->Ticks());
    res.status = health.Healthy ? 200 : 503;
    res.set_content((health.Reason + QLatin1Char('\n')).toStdString(), "text/plain; charset=utf-8");
  });
}
