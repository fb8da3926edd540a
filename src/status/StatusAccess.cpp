// The status page's access check and the stored forms of its secrets.
#include "status/StatusAccess.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QStringList>

#include <openssl/evp.h>

namespace {

// Caps the pause between password checks from one address. The pause is the first pause doubled
// per earlier refusal, so with 200 ms the run is 200, 400, 800, 1600, then 3200 capped to 3000 ms
// from the fifth refusal on.
constexpr auto kLongestPause = std::chrono::milliseconds(3000);
// Bounds FAccepted. When it is full it is emptied whole, so headers accepted before pay the slow
// hash once more.
constexpr size_t kMaxAcceptedHeaders = 64;
// Bounds FThrottle, the number of client addresses with a pending pause.
constexpr size_t kMaxThrottledAddresses = 4096;

QByteArray Sha256(const QByteArray &data) { return QCryptographicHash::hash(data, QCryptographicHash::Sha256); }

// PBKDF2-HMAC-SHA256, one block (32 bytes).
QByteArray Pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int iterations) {
  // One PBKDF2 block of 32 bytes, the length of a SHA-256 output.
  QByteArray out(32, '\0');
  // An OpenSSL failure gives an empty array instead of a hash.
  if (PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()), reinterpret_cast<const unsigned char *>(salt.constData()),
                        int(salt.size()), iterations, EVP_sha256(), int(out.size()),
                        reinterpret_cast<unsigned char *>(out.data())) != 1)
    return {};
  return out;
}

QByteArray RandomBytes(int count) {
  QByteArray bytes(count, '\0');
  // Each byte comes from the system's random source; bounded(256) yields 0 to 255.
  QRandomGenerator *random = QRandomGenerator::system();
  for (char &b : bytes)
    b = char(random->bounded(256));
  return bytes;
}

}  // namespace

// The length check returns early, so the time depends only on the lengths. The loop ORs every
// byte's XOR into `diff` without stopping at the first difference.
bool ConstantTimeEquals(const QByteArray &a, const QByteArray &b) {
  if (a.size() != b.size())
    return false;
  unsigned char diff = 0;
  for (qsizetype i = 0; i < a.size(); ++i)
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

QString StatusTokenDigest(const QString &token) {
  // The token is hashed as UTF-8 and stored as "sha256:" followed by 64 lowercase hex characters.
  return QStringLiteral("sha256:") + QString::fromLatin1(Sha256(token.toUtf8()).toHex());
}

QString StatusPasswordDigest(const QString &password, int iterations) {
  // A new 16-byte salt on each call, so two digests of one password differ. The default gives
  // "pbkdf2-sha256:600000:" followed by 32 hex salt characters, a colon and 64 hex hash
  // characters.
  const QByteArray salt = RandomBytes(16);
  return QStringLiteral("pbkdf2-sha256:%1:%2:%3")
      .arg(iterations)
      .arg(QString::fromLatin1(salt.toHex()), QString::fromLatin1(Pbkdf2Sha256(password.toUtf8(), salt, iterations).toHex()));
}

// 32 random bytes make 64 hex characters.
QString NewStatusToken() { return QString::fromLatin1(RandomBytes(32).toHex()); }

bool StatusSecretMatches(const QString &secret, const QString &stored) {
  // Surrounding whitespace from the settings is dropped before splitting on ':'. Any other number
  // of parts, or an unknown prefix, ends at the final `return false`.
  const QStringList parts = stored.trimmed().split(QLatin1Char(':'));
  if (parts.size() == 2 && parts[0] == QLatin1String("sha256"))
    return ConstantTimeEquals(Sha256(secret.toUtf8()), QByteArray::fromHex(parts[1].toLatin1()));
  if (parts.size() == 4 && parts[0] == QLatin1String("pbkdf2-sha256")) {
    bool ok = false;
    // A count that is not a number sets `ok` false, and the stored form is refused.
    const int iterations = parts[1].toInt(&ok);
    // A bound on the work one check may cost, whatever the settings say.
    if (!ok || iterations < 1 || iterations > 1000000)
      return false;
    const QByteArray salt = QByteArray::fromHex(parts[2].toLatin1());
    return ConstantTimeEquals(Pbkdf2Sha256(secret.toUtf8(), salt, iterations), QByteArray::fromHex(parts[3].toLatin1()));
  }
  return false;
}

bool TStatusAccess::Allowed(const QByteArray &authorization, const QString &client) {
  // Without any credentials every request passes, whatever its header.
  if (!Required())
    return true;
  const QByteArray header = authorization.trimmed();
  // With no blank there is no scheme to read, for example an empty header.
  const qsizetype blank = header.indexOf(' ');
  if (blank <= 0)
    return false;
  // The scheme is lowered, so "Bearer" and "bearer" both match.
  const QByteArray scheme = header.left(blank).toLower();
  const QByteArray value = header.mid(blank + 1).trimmed();
  // A token costs only one SHA-256, so it skips the throttle and the accepted-header set.
  if (scheme == "bearer")
    return !FCredentials.TokenDigest.isEmpty() && StatusSecretMatches(QString::fromUtf8(value), FCredentials.TokenDigest);
  if (scheme != "basic")
    return false;
  const QByteArray decoded = QByteArray::fromBase64(value);
  // The split is at the first colon, so the password itself may contain colons.
  const qsizetype colon = decoded.indexOf(':');
  if (colon < 0)
    return false;
  const QString user = QString::fromUtf8(decoded.left(colon));
  const QString password = QString::fromUtf8(decoded.mid(colon + 1));
  // A browser gives the token as the password of any user name.
  if (!FCredentials.TokenDigest.isEmpty() && StatusSecretMatches(password, FCredentials.TokenDigest))
    return true;
  // The password path runs only when both the user and its digest are set.
  if (FCredentials.User.isEmpty() || FCredentials.PasswordDigest.isEmpty())
    return false;
  return PasswordAllowed(header, user, password, client);
}

bool TStatusAccess::PasswordAllowed(const QByteArray &header, const QString &user, const QString &password,
                                    const QString &client) {
  // The whole header's hash is the key of the accepted set, so a repeat of one user and password
  // pair is recognised without PBKDF2.
  const QByteArray headerDigest = Sha256(header);
  {
    std::unique_lock<std::mutex> lock(FMutex);
    for (const QByteArray &accepted : FAccepted)
      if (ConstantTimeEquals(accepted, headerDigest))
        return true;
    // This address's pause after its last refusal: waited, not refused.
    const auto found = FThrottle.find(client);
    if (found != FThrottle.end())
      FCancelled.wait_until(lock, found->second.NextCheck, [this] { return FCancel; });
    // After Cancel, any password not already in FAccepted is refused without a check.
    if (FCancel)
      return false;
  }
  bool ok;
  {
    // FCheck is taken only after FMutex is released. Slow checks queue one at a time, while FMutex
    // stays free for the accepted-set look-ups, other addresses' pauses and Cancel.
    std::lock_guard<std::mutex> one(FCheck);
    // Both names are hashed, so the comparison always sees 32 bytes whatever the user name's
    // length. The PBKDF2 check runs even when the name is wrong.
    const bool userMatches = ConstantTimeEquals(Sha256(user.toUtf8()), Sha256(FCredentials.User.toUtf8()));
    ok = StatusSecretMatches(password, FCredentials.PasswordDigest) && userMatches;
  }
  // FMutex is taken again to record the outcome in the shared sets.
  std::lock_guard<std::mutex> lock(FMutex);
  if (ok) {
    if (FAccepted.size() >= kMaxAcceptedHeaders)
      FAccepted.clear();
    FAccepted.insert(headerDigest);
    // A success clears the address's refusals, so its next mistake starts at the first pause
    // again.
    FThrottle.erase(client);
    return true;
  }
  const auto now = std::chrono::steady_clock::now();
  if (FThrottle.size() >= kMaxThrottledAddresses && !FThrottle.count(client))
    std::erase_if(FThrottle, [now](const auto &entry) { return entry.second.NextCheck <= now; });
  if (FThrottle.size() >= kMaxThrottledAddresses)
    FThrottle.clear();
  // operator[] creates an entry with no refusals for a new address.
  TThrottle &throttle = FThrottle[client];
  // The pause uses the count before this refusal: a new address gets 200 ms, a third refusal 800
  // ms, and from the sixth the shift stops at 5, staying at 3 s.
  const auto pause = std::min<std::chrono::milliseconds>(FFirstPause * (1 << std::min(throttle.Refusals, 5)), kLongestPause);
  ++throttle.Refusals;
  throttle.NextCheck = now + pause;
  return false;
}

void TStatusAccess::Cancel() {
  // The flag is set under FMutex, so no waiter can miss the notification between its predicate
  // check and its wait.
  std::lock_guard<std::mutex> lock(FMutex);
  FCancel = true;
  FCancelled.notify_all();
}
