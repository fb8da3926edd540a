// A libpq connection and the mapping of the server's errors to the engine's.
#include "engine/pg/TbPg.h"

#include "engine/TbEngine.h"

#include <libpq-fe.h>

#include <cmath>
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

Connection::Connection(const QString &connection) {
  FConn = PQconnectdb(connection.toUtf8().constData());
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
  // The server's notices ("already exists, skipping") are not for the program's output.
  PQsetNoticeProcessor(FConn, [](void *, const char *) {}, nullptr);
}

Connection::~Connection() { PQfinish(FConn); }

bool Connection::Broken() const { return PQstatus(FConn) != CONNECTION_OK; }

bool Connection::InTransaction() const { return PQtransactionStatus(FConn) != PQTRANS_IDLE; }

bool Connection::Reconnect() {
  PQreset(FConn);
  return PQstatus(FConn) == CONNECTION_OK;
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

void RefusePassword(const QString &connection, const QString &databaseName) {
  char *error = nullptr;
  PQconninfoOption *options = PQconninfoParse(connection.toUtf8().constData(), &error);
  PQfreemem(error);  // an unreadable setting is reported by the connection attempt
  bool hasPassword = false;
  for (PQconninfoOption *o = options; o && o->keyword; ++o)
    hasPassword |= qstrcmp(o->keyword, "password") == 0 && o->val && *o->val;
  PQconninfoFree(options);
  if (hasPassword)
    throw EDatabaseError(QString("The server connection of database %1 holds a password: settings are shown in logs; "
                                 "keep the password in the PostgreSQL password file (~/.pgpass) or PGPASSWORD instead")
                             .arg(databaseName));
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
