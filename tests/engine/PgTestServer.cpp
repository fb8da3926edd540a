// The tests' PostgreSQL server and the other processes that use it.
#include "PgTestServer.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <libpq-fe.h>

#include <stdexcept>
#include <unistd.h>

namespace pgtest {

namespace {

// The script path is fixed at build time from KIV_TEST_SOURCE_DIR. Every start, stop and other
// command goes through this script.
const QString kScript = QStringLiteral(KIV_TEST_SOURCE_DIR "/engine/pg_server.sh");

// The server for this process: its socket folder, and whether this process started it.
class Server {
public:
  // If the shared folder holds the socket file for port 5499, a server started for the whole run
  // is borrowed. Otherwise this process starts one in a temp folder named after its pid, waits up
  // to 120 s, and throws with the script's stderr on failure.
  Server() {
    const QString shared = QStringLiteral(KIV_PG_TEST_DIR);
    if (QFileInfo::exists(shared + "/.s.PGSQL.5499")) {
      FFolder = shared;
      return;
    }
    FFolder = QDir::tempPath() + QString("/kivpg-%1").arg(getpid());
    QProcess start;
    start.start("bash", {kScript, "start", FFolder});
    if (!start.waitForFinished(120000) || start.exitCode() != 0)
      throw std::runtime_error("cannot start the test PostgreSQL server: " + start.readAllStandardError().toStdString());
    FOwned = true;
  }
  // An owner stops its whole server, and its databases go with it. A borrower drops each database
  // it made, and WITH (FORCE) ends any sessions still connected to them.
  ~Server() {
    if (FOwned) {
      QProcess::execute("bash", {kScript, "stop", FFolder});
      return;
    }
    for (const QString &db : FDatabases)
      Admin("DROP DATABASE IF EXISTS \"" + db + "\" WITH (FORCE)");
  }
  // The host is a folder path, so libpq connects through the Unix socket in that folder.
  QString Connection(const QString &db) const {
    return QString("host=%1 port=5499 user=kivtest dbname=%2").arg(FFolder, db);
  }
  QString NewDatabase() {
    // The pid and a running count keep names apart among processes that share the server: pid 4321
    // names its first database "kiv_4321_1".
    const QString name = QString("kiv_%1_%2").arg(getpid()).arg(FDatabases.size() + 1);
    if (!Admin("CREATE DATABASE \"" + name + "\""))
      throw std::runtime_error("cannot create a test database on the test server");
    FDatabases << name;
    return Connection(name);
  }

private:
  // Connects to the postgres database, since a database cannot be dropped by a session connected
  // to it. Returns true only for PGRES_COMMAND_OK. PQfinish runs even when the connection failed.
  bool Admin(const QString &sql) const {
    PGconn *conn = PQconnectdb(Connection("postgres").toUtf8().constData());
    bool ok = PQstatus(conn) == CONNECTION_OK;
    if (ok) {
      PGresult *r = PQexec(conn, sql.toUtf8().constData());
      ok = PQresultStatus(r) == PGRES_COMMAND_OK;
      PQclear(r);
    }
    PQfinish(conn);
    return ok;
  }

  QString FFolder;
  bool FOwned = false;
  QStringList FDatabases;
};

Server &TheServer() {
  // A function-local static: built on first use and destroyed at program exit, when its destructor
  // stops or cleans up the server.
  static Server server;
  return server;
}

}  // namespace

QString NewDatabase() { return TheServer().NewDatabase(); }

// A failed start does not throw: the constructor just records it, and Started() reports it.
TPrivateServer::TPrivateServer() : FFolder(QDir::tempPath() + QString("/kivpgown-%1").arg(getpid())) {
  FStarted = Run("start");
}

TPrivateServer::~TPrivateServer() { Run("stop"); }

QString TPrivateServer::NewDatabase() {
  const QString name = QString("own_%1").arg(++FDatabases);
  if (!Psql(QString("host=%1 port=5499 user=kivtest dbname=postgres").arg(FFolder), "CREATE DATABASE " + name))
    throw std::runtime_error("cannot create a database on the test's own server");
  return QString("host=%1 port=5499 user=kivtest dbname=%2").arg(FFolder, name);
}

// True only when the script ends within 120 s, exits normally and returns code 0.
bool TPrivateServer::Run(const QString &command) {
  QProcess p;
  p.start("bash", {kScript, command, FFolder});
  return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool Psql(const QString &connection, const QString &sql) {
  QProcess psql;
  // -X skips any psqlrc, and ON_ERROR_STOP makes an SQL error end psql with a nonzero code.
  psql.start("psql", {"-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", connection, "-c", sql});
  return psql.waitForFinished(30000) && psql.exitStatus() == QProcess::NormalExit && psql.exitCode() == 0;
}

TPsqlLock::TPsqlLock(const QString &connection, const QString &sql) {
  // Without -c, psql reads commands from its stdin and keeps running, so the transaction and its
  // locks stay open.
  FPsql.start("psql", {"-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-d", connection});
  if (!FPsql.waitForStarted(5000)) {
    FError = "psql is needed (scripts/deps.sh installs postgresql)";
    return;
  }
  // The server joins 'lock' and 'held', so "lockheld" can appear in the output only after the SQL
  // before it has finished, and the lock is taken.
  FPsql.write(("BEGIN;\n" + sql + ";\nSELECT 'lock' || 'held';\n").toUtf8());
  QByteArray said;
  // Reads until the marker appears or 5 s pass with no output. Without the marker, the error is
  // whatever psql printed.
  while (!said.contains("lockheld") && FPsql.waitForReadyRead(5000))
    said += FPsql.readAllStandardOutput();
  FHeld = said.contains("lockheld");
  if (!FHeld)
    FError = QString::fromUtf8(said + FPsql.readAllStandardError());
}

void TPsqlLock::Release() {
  // A process already stopped is left alone, so the destructor's call after an explicit Release
  // does nothing.
  if (FPsql.state() == QProcess::NotRunning)
    return;
  // ROLLBACK ends the transaction and frees its locks, and \q then ends psql.
  FPsql.write("ROLLBACK;\n\\q\n");
  FPsql.closeWriteChannel();
  FPsql.waitForFinished(5000);
  FHeld = false;
}

}  // namespace pgtest
