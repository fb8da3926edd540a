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
#include <mutex>
#include <set>

// The settings' forms of a token and of a password (a new random salt for each password).
QString StatusTokenDigest(const QString &token);
QString StatusPasswordDigest(const QString &password, int iterations = 20000);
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
  explicit TStatusAccess(TStatusCredentials credentials) : FCredentials(std::move(credentials)) {}
  TStatusAccess(const TStatusAccess &) = delete;
  TStatusAccess &operator=(const TStatusAccess &) = delete;

  // Whether a request with this Authorization header (empty when none) may read the page. Always
  // true without credentials. The password's slow hash is paid once per accepted header (kept in
  // memory as its SHA-256), and after a refused password the next password is checked no sooner
  // than 200 ms later (a guessing client cannot keep the processors busy).
  bool Allowed(const QByteArray &authorization);
  bool Required() const { return FCredentials.Any(); }

private:
  TStatusCredentials FCredentials;
  std::mutex FMutex;  // guards the two below
  std::set<QByteArray> FAccepted;  // SHA-256 of Authorization headers accepted by a password
  std::chrono::steady_clock::time_point FNextSlowCheck{};
};
