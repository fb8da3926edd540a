// A libpq connection and the mapping of the server's errors to the engine's.
#include "engine/pg/TbPg.h"

#include "engine/TbEngine.h"

#include <libpq-fe.h>

#include <QCoreApplication>
#include <QCryptographicHash>

#include <cmath>
#include <map>
#include <mutex>
#include <poll.h>
#include <thread>
#include <vector>

namespace tbpg {

namespace {

// SQLSTATEs of a lock held by another session: lock_not_available (lock_timeout ran out),
// deadlock_detected and serialization_failure.
bool IsLockError(const QString &state) { return state == "55P03" || state == "40P01" || state == "40001"; }

QString ErrorText(const pg_result *result, pg_conn *conn) {
  const char *message = result ? PQresultErrorMessage(result) : nullptr;
  if (!message || !*message)
    message = PQerrorMessage(conn);
  return QString::fromUtf8(message).trimmed();
}

}  // namespace

Result::~Result() { PQclear(P); }
int Result::Rows() const { return PQntuples(P); }
bool Result::IsNull(int row, int col) const { return PQgetisnull(P, row, col); }
QString Result::Text(int row, int col) const {
  return QString::fromUtf8(PQgetvalue(P, row, col), PQgetlength(P, row, col));
}

namespace {

// The server's notices and warnings ("the transaction has already committed locally", "there is
// no transaction in progress") go to the program's log, where a person looking into a fault
// finds them.
void ReportNotice(void *server, const char *message) {
  TbReportMessage(QString("%1: %2").arg(*static_cast<const QString *>(server), QString::fromUtf8(message).trimmed()));
}

// Which settings the program adds to a site's: those before the site's own are defaults it may
// change; those after it always hold.
struct Keywords {
  std::vector<QByteArray> Keys, Values;
  void Add(const char *key, const QByteArray &value) {
    Keys.emplace_back(key);
    Values.push_back(value);
  }
  std::vector<const char *> Pointers(const std::vector<QByteArray> &texts) const {
    std::vector<const char *> p;
    for (const QByteArray &t : texts)
      p.push_back(t.constData());
    p.push_back(nullptr);
    return p;
  }
};

QString &ApplicationName() {
  static QString name;
  return name;
}

// Prepared statements a session keeps at most: tables opened and closed for weeks (a schema a
// week) would otherwise pile them up in the server.
constexpr int kMaxPrepared = 2000;

}  // namespace

void SetApplicationName(const QString &name) { ApplicationName() = name; }

QByteArray StatementName(const QByteArray &sql, const std::vector<unsigned> &types) {
  QCryptographicHash hash(QCryptographicHash::Sha1);
  hash.addData(sql);
  for (unsigned t : types)
    hash.addData(QByteArray::number(t) + ',');
  return "k" + hash.result().toHex().left(40);
}

void Connection::UseRules(int lockTimeoutMs, const QString &where) {
  if (FRulesOf == FGeneration && FLockTimeoutMs == lockTimeoutMs)
    return;
  Exec(QString("SET lock_timeout = %1; SET synchronous_commit = on").arg(lockTimeoutMs), "Opening the table", where);
  FRulesOf = FGeneration;
  FLockTimeoutMs = lockTimeoutMs;
}

Result Connection::Prepare(const QByteArray &name, const QByteArray &sql, const std::vector<unsigned> &types) {
  if (FPrepared.contains(name))
    return Result(PQmakeEmptyPGresult(FConn, PGRES_COMMAND_OK));
  if (FPrepared.size() >= kMaxPrepared && !InTransaction()) {
    PQclear(PQexec(FConn, "DEALLOCATE ALL"));
    FPrepared.clear();
  }
  Result p(PQprepare(FConn, name.constData(), sql.constData(), static_cast<int>(types.size()), types.data()));
  if (PQresultStatus(p.P) == PGRES_COMMAND_OK)
    FPrepared.insert(name);
  return p;
}

std::shared_ptr<Pool> Pool::For(const QString &connection) {
  static std::mutex mutex;
  static std::map<std::pair<QString, std::thread::id>, std::weak_ptr<Pool>> pools;
  const std::lock_guard<std::mutex> lock(mutex);
  std::weak_ptr<Pool> &slot = pools[{connection, std::this_thread::get_id()}];
  std::shared_ptr<Pool> pool = slot.lock();
  if (!pool) {
    pool = std::make_shared<Pool>(connection);
    slot = pool;
  }
  return pool;
}

Pool::Slot &Pool::Free() {
  for (Slot &s : FSlots)
    if (!s.Owner)
      return s;
  for (Slot &s : FSlots)
    if (s.Reads) {
      // The snapshot gives way; its table object reads outside it from now on.
      if (s.Conn->InTransaction())
        PQclear(PQexec(s.Conn->Handle(), "ROLLBACK"));
      s.Owner = nullptr;
      s.Reads = false;
      return s;
    }
  FSlots.push_back({std::make_unique<Connection>(FConnection)});
  return FSlots.back();
}

Connection &Pool::Idle() {
  Connection &c = *Free().Conn;
  if (c.FoundBroken())
    c.Reconnect();
  return c;
}

Connection &Pool::Take(const void *owner, bool reads) {
  Slot &s = Free();
  s.Owner = owner;
  s.Reads = reads;
  return *s.Conn;
}

void Pool::Release(const void *owner) {
  for (Slot &s : FSlots)
    if (s.Owner == owner) {
      s.Owner = nullptr;
      s.Reads = false;
    }
}

Connection *Pool::HeldBy(const void *owner) const {
  for (const Slot &s : FSlots)
    if (s.Owner == owner)
      return s.Conn.get();
  return nullptr;
}

TlsChoice TlsOf(const QString &connection) {
  TlsChoice tls;
  PQconninfoOption *options = PQconninfoParse(connection.toUtf8().constData(), nullptr);
  QString hosts;
  for (PQconninfoOption *o = options; o && o->keyword; ++o) {
    if (qstrcmp(o->keyword, "host") == 0 && o->val)
      hosts = QString::fromUtf8(o->val);
    if (qstrcmp(o->keyword, "sslmode") == 0 && o->val)
      tls.Mode = QString::fromUtf8(o->val);
  }
  PQconninfoFree(options);
  if (hosts.isEmpty())
    hosts = qEnvironmentVariable("PGHOST");
  if (tls.Mode.isEmpty())
    tls.Mode = qEnvironmentVariable("PGSSLMODE");
  for (const QString &h : hosts.split(',', Qt::SkipEmptyParts)) {
    const QString host = h.trimmed();
    const bool local = host.startsWith('/') || host.startsWith('@') || host == "localhost" || host == "::1" ||
                       host.startsWith("127.");
    tls.Remote |= !local;
  }
  return tls;
}

Connection::Connection(const QString &connection, bool quickToNoticeLoss) {
  CheckSettings(connection, {});
  Keywords k;
  // A server elsewhere is reached over TLS with its certificate checked against its name, unless
  // the setting says otherwise (the program warns at start).
  const TlsChoice tls = TlsOf(connection);
  if (tls.Remote && tls.Mode.isEmpty())
    k.Add("sslmode", "verify-full");
  // A server that does not answer is given up within seconds rather than the operating system's
  // minutes; a peer that vanished is noticed by the keepalives, not at the next statement's time-out.
  k.Add("connect_timeout", "10");
  k.Add("keepalives", "1");
  k.Add("keepalives_idle", quickToNoticeLoss ? "2" : "60");
  k.Add("keepalives_interval", quickToNoticeLoss ? "1" : "10");
  k.Add("keepalives_count", "3");
  if (quickToNoticeLoss)
    k.Add("tcp_user_timeout", QByteArray::number(kQuickLossMs));
  k.Add("dbname", connection.toUtf8());
  // Texts travel as UTF-8 whatever PGCLIENTENCODING or the setting says: the engine decodes them so.
  k.Add("client_encoding", "UTF8");
  const QString program = ApplicationName().isEmpty() ? QCoreApplication::applicationName() : ApplicationName();
  if (!program.isEmpty())
    k.Add("fallback_application_name", program.left(60).toUtf8());
  const std::vector<const char *> keys = k.Pointers(k.Keys), values = k.Pointers(k.Values);
  FConn = PQconnectdbParams(keys.data(), values.data(), 1);
  const char *host = FConn ? PQhost(FConn) : nullptr;
  const char *port = FConn ? PQport(FConn) : nullptr;
  const char *db = FConn ? PQdb(FConn) : nullptr;
  FServer = QString("PostgreSQL server %1:%2, database %3")
                .arg(QString::fromUtf8(host ? host : "?"), QString::fromUtf8(port ? port : "?"),
                     QString::fromUtf8(db ? db : "?"));
  if (!FConn || PQstatus(FConn) != CONNECTION_OK) {
    const QString why = FConn ? QString::fromUtf8(PQerrorMessage(FConn)).trimmed() : QString("out of memory");
    PQfinish(FConn);
    FConn = nullptr;
    throw EDatabaseError(QString("Cannot connect to the %1: %2").arg(FServer, why));
  }
  PQsetNoticeProcessor(FConn, ReportNotice, &FServer);
  try {
    CheckSession();
  } catch (...) {
    PQfinish(FConn);
    FConn = nullptr;
    throw;
  }
}

Connection::~Connection() { PQfinish(FConn); }

// A database that keeps its texts in another encoding would store a name it cannot hold as
// something else, or refuse it in the middle of a pass: such a database is refused at once.
void Connection::CheckSession() {
  const char *encoding = PQparameterStatus(FConn, "server_encoding");
  if (!encoding || qstrcmp(encoding, "UTF8") != 0)
    throw EDatabaseError(QString("The %1 keeps its texts in the encoding %2; the program needs a database in UTF8 "
                                 "(made with createdb -E UTF8)")
                             .arg(FServer, QString::fromUtf8(encoding ? encoding : "?")));
  const char *client = PQparameterStatus(FConn, "client_encoding");
  if (!client || qstrcmp(client, "UTF8") != 0)
    throw EDatabaseError(QString("The %1 does not talk UTF8 with the program").arg(FServer));
}

bool Connection::Broken() const { return PQstatus(FConn) != CONNECTION_OK; }

bool Connection::InTransaction() const {
  switch (PQtransactionStatus(FConn)) {
    case PQTRANS_ACTIVE:
    case PQTRANS_INTRANS:
    case PQTRANS_INERROR: return !Broken();
    default: return false;
  }
}

bool Connection::FoundBroken() {
  if (Broken())
    return true;
  // Only when the socket has something to read: an idle session hears from the server only when it
  // ends it (a notice, then the end of the stream).
  for (int i = 0; i < 3 && !Broken(); ++i) {
    pollfd fd{PQsocket(FConn), POLLIN, 0};
    if (fd.fd < 0 || poll(&fd, 1, 0) <= 0)
      break;
    if (!PQconsumeInput(FConn))
      break;
    PQisBusy(FConn);  // parses what came: a notice goes to the log
  }
  return Broken();
}

void Connection::Reconnect() {
  PQreset(FConn);
  ++FGeneration;
  FPrepared.clear();
  if (Broken())
    throw EDatabaseError(
        QString("Cannot reach the %1: %2").arg(FServer, QString::fromUtf8(PQerrorMessage(FConn)).trimmed()));
  CheckSession();
  TbReportMessage(QString("Connected again to the %1").arg(FServer));
}

void Connection::RaiseFor(const pg_result *result, const QString &what, const QString &where) const {
  const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  QString text = QString("%1 failed on %2: %3").arg(what, where, ErrorText(result, FConn));
  if (state && IsLockError(QString::fromLatin1(state)))
    throw ETitanEngineError(text, tbErrRecordLocked);
  if (Broken())
    text += " (the connection to the server was lost)";
  throw EDatabaseError(text);
}

Result Connection::Exec(const QString &sql, const QString &what, const QString &where) {
  Result r(PQexec(FConn, sql.toUtf8().constData()));
  const ExecStatusType status = PQresultStatus(r.P);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
    RaiseFor(r.P, what, where);
  return r;
}

Result Connection::ExecParams(const QString &sql, const QVariantList &params, const QString &what,
                              const QString &where) {
  const ParamValues values(params);
  Result r(PQexecParams(FConn, sql.toUtf8().constData(), values.Count(), nullptr, values.Values.data(), nullptr,
                        nullptr, 0));
  const ExecStatusType status = PQresultStatus(r.P);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
    RaiseFor(r.P, what, where);
  return r;
}

ParamValues::ParamValues(const QVariantList &params) {
  Texts.reserve(params.size());
  for (const QVariant &v : params) {
    Texts.push_back(ParamText(v));
    Values.push_back(v.isNull() ? nullptr : Texts.back().constData());
  }
}

void CheckSettings(const QString &connection, const QString &databaseName) {
  const QString whose = databaseName.isEmpty() ? QString("A server connection setting")
                                               : QString("The server connection setting of database %1").arg(databaseName);
  char *error = nullptr;
  PQconninfoOption *options = PQconninfoParse(connection.toUtf8().constData(), &error);
  PQfreemem(error);  // libpq's account quotes the setting, password and all
  if (!options)
    throw EDatabaseError(whose + " cannot be read: it must be a postgresql:// URI or libpq's key=value settings "
                                 "(the setting is not shown, as it may hold a password)");
  bool hasPassword = false;
  for (PQconninfoOption *o = options; o->keyword; ++o)
    hasPassword |= (qstrcmp(o->keyword, "password") == 0 || qstrcmp(o->keyword, "sslpassword") == 0) && o->val && *o->val;
  PQconninfoFree(options);
  if (hasPassword)
    throw EDatabaseError(whose + " holds a password: settings are shown in logs; keep the password in the PostgreSQL "
                                 "password file (~/.pgpass) or PGPASSWORD instead, and a key's in an unencrypted key "
                                 "file readable by the program alone");
}

QByteArray ParamText(const QVariant &v) {
  if (v.isNull())
    return {};
  if (v.typeId() == QMetaType::Double) {
    const double d = v.toDouble();
    if (std::isnan(d))
      return "NaN";
    if (std::isinf(d))
      return d > 0 ? "Infinity" : "-Infinity";
    return QByteArray::number(d, 'g', 17);
  }
  return v.toString().toUtf8();
}

double DoubleFromText(const QString &text) {
  if (text == "Infinity")
    return INFINITY;
  if (text == "-Infinity")
    return -INFINITY;
  if (text == "NaN")
    return NAN;
  return text.toDouble();
}

}  // namespace tbpg
