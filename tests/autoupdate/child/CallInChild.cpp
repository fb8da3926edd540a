// A second process for the call-in tests.
//
//   scan LOCALDIR QELDIR [pause-after-commit]
//       Runs one call-in scan over the folders (time zones off, weeks from Sunday) and prints
//       "done READ SUCC FAIL". With pause-after-commit it prints "committed KIVID" right after the
//       first network record is committed and then waits to be killed. KIV_TEST_QEL_SERVER and
//       KIV_TEST_LOCAL_SERVER, when set, name the servers that hold the tables.
//   delete-local LOCALDIR KIVID
//       Deletes that local call-in, as a dispatcher's clean-up would.
//   hold-lock FILE MS
//       Takes the write lock of the table file, prints "locked", holds it MS milliseconds.
#include "config/KivGlb.h"
#include "db/KivDb_.h"
#include "db/TableCatalog.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>

namespace {

int Scan(const QString &local, const QString &qel, bool pauseAfterCommit) {
  GlbLocalDataDir = local;
  // The tables on servers, when the test keeps them there.
  GlbLocalDataConnection = qEnvironmentVariable("KIV_TEST_LOCAL_SERVER");
  FirstCompanyDBConnection = qEnvironmentVariable("KIV_TEST_QEL_SERVER");
  GlbIDHandle = "CHILD";
  TKivDb_Dm dm;
  dm.SysVars.QELDataDir = qel;
  dm.SysVars.Pvar_SchStartDow1 = 1;
  dm.OnGeneralMsg = [](TGeneralMsgTypes kind, const QString &text) {
    if (kind == tgmsgLogFailMsg || kind == tgmsgLogFailMsgWithDesc || kind == tgmsgDoCriticalError)
      std::fprintf(stderr, "%s\n", qPrintable(text));
  };
  dm.InzVars();
  if (!dm.OpenDatabases())
    return 1;
  if (pauseAfterCommit) {
    dm.AfterKivMastRecCommitted = [&dm] {
      std::printf("committed %d\n", dm.Curr.KivId);
      std::fflush(stdout);
      QThread::sleep(60);
    };
  }
  try {
    dm.AutoUpdateQelFromLocalKivDb();
  } catch (const std::exception &e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 3;
  }
  std::printf("done %d %d %d\n", dm.ReadTimesCounter, dm.ReadSuccTimesCounter, dm.ReadFailTimesCounter);
  return 0;
}

int DeleteLocal(const QString &local, qint64 kivId) {
  TtbTable t;
  t.SetDatabaseName(local);
  t.SetTableName("LocalKIVMaster");
  t.SetIndexName("0");
  t.Open();
  if (!t.FindKey({kivId}))
    return 1;
  t.Delete();
  return 0;
}

int HoldLock(const QString &file, int ms) {
  TtbTable t;
  t.SetTableName(file);
  t.Open();
  t.StartTransaction();
  std::printf("locked\n");
  std::fflush(stdout);
  QThread::msleep(static_cast<unsigned long>(ms));
  t.Rollback();
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  RegisterTableCatalog();
  const QStringList a = app.arguments().mid(1);
  try {
    if (a.size() >= 3 && a[0] == "scan")
      return Scan(a[1], a[2], a.size() > 3 && a[3] == "pause-after-commit");
    if (a.size() == 3 && a[0] == "delete-local")
      return DeleteLocal(a[1], a[2].toLongLong());
    if (a.size() == 3 && a[0] == "hold-lock")
      return HoldLock(a[1], a[2].toInt());
  } catch (const std::exception &e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 3;
  }
  std::fprintf(stderr, "usage: scan|delete-local|hold-lock ...\n");
  return 2;
}
