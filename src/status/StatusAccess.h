// Who may read the status page. On loopback anyone on the machine may; on any other address the
// page asks for an access token (for tools: "Authorization: Bearer TOKEN"; a browser may give it as
// the password of any user name) or for a user and password (HTTP basic authentication).
//
// The settings never hold a secret in the clear: the token as its SHA-256 ("sha256:HEX"), the
// password as PBKDF2-HMAC-SHA256 with a salt of its own ("pbkdf2-sha256:ITERATIONS:SALT:HASH",
// hexadecimal). `kivdb status-secret` makes both. Every comparison takes the same time whatever
// matches, and the secrets are never logged or shown.
#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

// The settings' forms of a token and of a password (a new random salt for each password).
QString StatusTokenDigest(const QString &token);
// New hashes take 600,000 iterations; the stored form carries its count, so older ones still check.
constexpr int StatusPasswordIterations = 600000;
QString StatusPasswordDigest(const QString &password, int iterations = StatusPasswordIterations);
// A new random access token: 32 bytes from the system's random source, hexadecimal.
QString NewStatusToken();
// Whether `secret` matches the stored form; false for a stored form that cannot be read.
bool StatusSecretMatches(const QString &secret, const QString &stored);
// Equal contents, in a time that depends on the lengths only.
bool ConstantTimeEquals(const QByteArray &a, const QByteArray &b);

struct TStatusCredentials {
  QString TokenDigest;     // StatusTokenDigest form; empty: no token
  QString User;            // with PasswordDigest; empty: no user
  QString PasswordDigest;  // StatusPasswordDigest form
  bool Any() const { return !TokenDigest.isEmpty() || (!User.isEmpty() && !PasswordDigest.isEmpty()); }
};

// The check of one request's Authorization header, shared by the server's worker threads.
class TStatusAccess {
public:
  // `firstPause`: the pause after an address's first refused password.
  explicit TStatusAccess(TStatusCredentials credentials,
                         std::chrono::milliseconds firstPause = std::chrono::milliseconds(200))
      : FCredentials(std::move(credentials)), FFirstPause(firstPause) {}
  TStatusAccess(const TStatusAccess &) = delete;
  TStatusAccess &operator=(const TStatusAccess &) = delete;

  // Whether a request with this Authorization header (empty when none) from this client address
  // may read the page. Always true without credentials. The password's slow hash is paid once per
  // accepted header (kept in memory as its SHA-256) and by one request at a time. After a refused
  // password the next password from the same address is checked only after a pause (200 ms,
  // doubling with each further refusal up to 3 s): the check waits, it is never refused for it,
  // so wrong guesses slow the guesser but never turn the right password away.
  bool Allowed(const QByteArray &authorization, const QString &client = {});
  bool Required() const { return FCredentials.Any(); }
  // Ends every pause at once (refused) and refuses passwords from now on: the server stops.
  void Cancel();

private:
  bool PasswordAllowed(const QByteArray &header, const QString &user, const QString &password, const QString &client);

  struct TThrottle {
    int Refusals = 0;
    std::chrono::steady_clock::time_point NextCheck{};
  };
  TStatusCredentials FCredentials;
  const std::chrono::milliseconds FFirstPause;
  std::mutex FMutex;  // guards the four below
  std::condition_variable FCancelled;
  std::set<QByteArray> FAccepted;  // SHA-256 of Authorization headers accepted by a password
  std::map<QString, TThrottle> FThrottle;  // by client address, while it has a refusal to pay for
  bool FCancel = false;
  std::mutex FCheck;  // one slow check at a time
};
