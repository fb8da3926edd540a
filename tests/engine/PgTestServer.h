// The PostgreSQL server the engine's tests run against: the one the test run started (a CTest
// fixture runs pg_server.sh), or else one this process starts for itself and stops at its end.
#pragma once

#include <QProcess>
#include <QString>

namespace pgtest {

// A fresh, empty database on the test server: its libpq connection string. Raises
// std::runtime_error when no server can be started.
QString NewDatabase();

// A server of the test's own, for what would disturb the others' (a restart, a crash, a server-wide
// setting): started in a folder of its own on construction, removed on destruction.
class TPrivateServer {
public:
  TPrivateServer();
  ~TPrivateServer();
  TPrivateServer(const TPrivateServer &) = delete;
  TPrivateServer &operator=(const TPrivateServer &) = delete;
  bool Started() const { return FStarted; }
  // The connection string of a fresh, empty database.
  QString NewDatabase();
  // pg_server.sh restart, halt or resume; false when it fails.
  bool Run(const QString &command);

private:
  QString FFolder;
  bool FStarted = false;
  int FDatabases = 0;
};

// Runs SQL in psql, another process, as another workstation would; false when it fails.
bool Psql(const QString &connection, const QString &sql);

// Another process inside an open transaction on the server: psql after BEGIN and the SQL given
// (which takes the lock), until Release (or destruction).
class TPsqlLock {
public:
  TPsqlLock(const QString &connection, const QString &sql);
  ~TPsqlLock() { Release(); }
  TPsqlLock(const TPsqlLock &) = delete;
  TPsqlLock &operator=(const TPsqlLock &) = delete;
  bool Held() const { return FHeld; }
  const QString &Error() const { return FError; }
  void Release();

private:
  QProcess FPsql;
  bool FHeld = false;
  QString FError;
};

}  // namespace pgtest
