// The write-back against other processes and crashes: the refresh-and-compare guards, a network
// master that is locked, missing or refuses a write, a process killed between the two commits,
// two scans at once, and a local file recreated or restored.
#include "common/DataModuleFixture.h"
#include "db/TableCatalog.h"

#include "db/UKivPRst.h"

#include <QFile>
#include <QProcess>
#include <QHash>
#include <QSet>

#include <sqlite3.h>

using namespace dmtest;

namespace {

// Runs SQL on a table file as another program would (a trigger standing for a refusing engine).
void ExecSql(const QString &file, const char *sql) {
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
  char *error = nullptr;
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
  EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

class WriteBack : public CallInTest {
protected:
  void SetUp() override {
    CallInTest::SetUp();
    Dm.SysVars.Pvar_TimeZonesEnabled1 = false;  // the write-back is the same for every outcome
  }
  qint32 AddIncident(int minute) {
    return AddCallIn({.EmpId = 1001, .CallType = tkctIncident, .At = On(kWed, 8, minute)});
  }
  // Runs the child with the arguments to its end; its exit code.
  static int RunChild(const QStringList &args, QByteArray *out = nullptr) {
    QProcess p;
    p.start(KIV_CALLIN_CHILD, args);
    EXPECT_TRUE(p.waitForFinished(60000)) << args.join(' ').toStdString();
    if (out)
      *out = p.readAllStandardOutput();
    return p.exitCode();
  }
  QSet<QString> NetworkRefs() {
    QSet<QString> refs;
    for (const QVariantMap &row : Network())
      refs.insert(row["LocalKivRef"].toString());
    return refs;
  }
};

TEST_F(WriteBack, ALocalRecordDeletedByAnotherProcessIsNotWritten) {
  const qint32 first = AddIncident(0);
  ASSERT_TRUE(P().FindKivRecToAutoUpdate());
  ASSERT_EQ(P().Curr.KivId, first);
  ASSERT_EQ(RunChild({"delete-local", Local.Path(), QString::number(first)}), 0);
  AddIncident(1);  // the handler's next call-in takes the cursor's following place
  EXPECT_FALSE(P().WriteToKivMast(true, true));
  EXPECT_EQ(Texts(tgmsgLogFailMsgWithDesc), QStringList{"Could not locate Local KIV ID for update"});
  EXPECT_TRUE(Network().empty());
  EXPECT_FALSE(P().KivMastRecordWritten());
  // The scan writes the one that is left, once.
  P().AutoUpdateQelFromLocalKivDb();
  EXPECT_EQ(Network().size(), 1u);
  EXPECT_TRUE(Waiting().empty());
}

TEST_F(WriteBack, ALocalRecordGoneBeforeItsDeletionIsWrittenOnce) {
  const qint32 kivId = AddIncident(0);
  P().AfterKivMastRecCommitted = [&] { RunChild({"delete-local", Local.Path(), QString::number(kivId)}); };
  P().AutoUpdateQelFromLocalKivDb();
  EXPECT_TRUE(Texts(tgmsgLogFailMsgWithDesc).contains("Could not locate Local KIV ID for Deletion"));
  EXPECT_EQ(Network().size(), 1u);
  EXPECT_TRUE(P().KivMastRecordWritten());
  EXPECT_EQ(P().ReadFailTimesCounter, 1);
}

TEST_F(WriteBack, AProcessKilledBetweenTheTwoCommitsNeitherLosesNorDoublesACallIn) {
  for (int i = 0; i < 3; ++i)
    AddIncident(i);
  Dm.CloseAllOpenDBTable();
  QProcess child;
  child.start(KIV_CALLIN_CHILD, {"scan", Local.Path(), Qel.Path(), "pause-after-commit"});
  ASSERT_TRUE(child.waitForReadyRead(60000)) << child.readAllStandardError().toStdString();
  const QByteArray line = child.readLine().trimmed();
  ASSERT_TRUE(line.startsWith("committed ")) << line.toStdString() << child.readAllStandardError().toStdString();
  child.kill();  // SIGKILL: no clean-up of any kind
  child.waitForFinished();
  ASSERT_EQ(Network().size(), 1u);
  ASSERT_EQ(Waiting().size(), 3u);  // the written one is still waiting locally

  ASSERT_TRUE(Dm.OpenDatabases());
  P().AutoUpdateQelFromLocalKivDb();
  EXPECT_TRUE(Waiting().empty());
  ASSERT_EQ(Network().size(), 3u);
  EXPECT_EQ(NetworkRefs().size(), 3);
  EXPECT_EQ(P().ReadSuccTimesCounter, 3);
  // The written one was only deleted, not processed again.
  EXPECT_EQ(Texts(tgmsgLogMsgWithDesc).count("Call In already written to KivMast by an earlier attempt, not written again"), 1);
  EXPECT_EQ(Texts(tgmsgLogFailMsgWithDesc).count("After Determining the Call Type"), 2);
}

TEST_F(WriteBack, TwoScansAtOnceWriteEachCallInOnce) {
  constexpr int kCallIns = 40;
  QSet<QString> expectedIds;
  for (int i = 0; i < kCallIns; ++i)
    expectedIds.insert(QString::number(AddIncident(i)));
  Dm.CloseAllOpenDBTable();
  QProcess a, b;
  a.start(KIV_CALLIN_CHILD, {"scan", Local.Path(), Qel.Path()});
  b.start(KIV_CALLIN_CHILD, {"scan", Local.Path(), Qel.Path()});
  ASSERT_TRUE(a.waitForFinished(120000));
  ASSERT_TRUE(b.waitForFinished(120000));
  // A scan may end early on the other's lock; whatever is left waits for the next pass.
  ASSERT_TRUE(Dm.OpenDatabases());
  P().AutoUpdateQelFromLocalKivDb();
  EXPECT_TRUE(Waiting().empty());
  ASSERT_EQ(Network().size(), static_cast<size_t>(kCallIns))
      << a.readAllStandardError().toStdString() << b.readAllStandardError().toStdString();
  QSet<QString> writtenIds;
  for (const QString &ref : NetworkRefs())
    writtenIds.insert(ref.section('/', 0, 0));
  EXPECT_EQ(writtenIds, expectedIds);
}

// Another program holding the network master holds back the call-ins only: the scan tries the
// file for two call-ins, holds the rest back without waiting for it again, asks for a pass within
// seconds, logs each call-in's fault once while it lasts and once when it clears.
TEST_F(WriteBack, AHeldNetworkMasterHoldsBackTheCallInsAndAPassRetriesThemWithinSeconds) {
  for (int minute : {0, 1, 2})
    AddIncident(minute);
  const auto faults = [this] {
    return Texts(tgmsgLogFailMsgWithDesc).filter("Exception Error in WriteToKivMast (Post): ").size() +
           Texts(tgmsgLogFailMsgWithDesc).filter("held back the Call Ins before this one").size();
  };
  {
    testsupport::TShellWriteLock lock(Qel.File("KivMast.dat"));
    ASSERT_TRUE(lock.Held()) << lock.Error().toStdString();
    EXPECT_NO_THROW(P().AutoUpdateQelFromLocalKivDb());
    EXPECT_EQ(P().ReadTimesCounter, 3);
    EXPECT_EQ(Waiting().size(), 3u);
    EXPECT_TRUE(Texts(tgmsgDoCriticalError).isEmpty());
    EXPECT_EQ(Texts(tgmsgLogFailMsgWithDesc).filter("Exception Error in WriteToKivMast (Post): ").size(), 2);
    EXPECT_EQ(Texts(tgmsgLogFailMsgWithDesc).filter("PhoneCallInMaster held back the Call Ins before this one").size(), 1);
    EXPECT_EQ(Texts(tgmsgLogMsgWithDesc).filter("Call In held back: it waits and is tried again within 2 seconds").size(), 3);
    EXPECT_NEAR((Dm.HeldBackRetryDue - Clock) * 86400, 2.0, 0.01);

    // Still held a pass later: nothing logged again, the backoff grows.
    Dm.HeldBackRetryDue = 0;
    const qsizetype before = faults();
    Clock += 2.0 / 86400;
    P().AutoUpdateQelFromLocalKivDb();
    EXPECT_EQ(faults(), before);
    EXPECT_NEAR((Dm.HeldBackRetryDue - Clock) * 86400, 4.0, 0.01);
    EXPECT_EQ(Waiting().size(), 3u);
  }
  P().AutoUpdateQelFromLocalKivDb();
  EXPECT_EQ(Network().size(), 3u);
  EXPECT_TRUE(Waiting().empty());
  EXPECT_EQ(Texts(tgmsgLogMsgWithDesc).filter("Call In no longer held back, processed after 2 tries held back").size(), 3);
}

TEST_F(WriteBack, AMissingNetworkMasterIsCriticalAndEachCallInIsTriedOnce) {
  AddIncident(0);
  AddIncident(1);
  QFile::remove(Qel.File("KivMast.dat"));
  P().AutoUpdateQelFromLocalKivDb();
  EXPECT_EQ(P().ReadTimesCounter, 2);
  EXPECT_EQ(P().ReadFailTimesCounter, 2);
  EXPECT_EQ(Waiting().size(), 2u);
  ASSERT_FALSE(Texts(tgmsgDoCriticalError).isEmpty());
  EXPECT_TRUE(Texts(tgmsgDoCriticalError).first().startsWith("File does not exists: Unable to open Kiv Master file at location :"));
}

TEST_F(WriteBack, ARefusedPostIsCriticalAndTheCallInStays) {
  AddIncident(0);
  ExecSql(Qel.File("KivMast.dat"),
          "CREATE TRIGGER refuse BEFORE INSERT ON PhoneCallInMaster BEGIN SELECT RAISE(ABORT, 'refused'); END");
  P().AutoUpdateQelFromLocalKivDb();
  const QStringList fails = Texts(tgmsgLogFailMsgWithDesc);
  ASSERT_FALSE(fails.isEmpty());
  EXPECT_TRUE(fails.last().startsWith("Exception Error in WriteToKivMast (Post): ")) << fails.last().toStdString();
  EXPECT_EQ(Texts(tgmsgDoCriticalError), QStringList{"Error Posting to KivMast Database"});
  EXPECT_EQ(Waiting().size(), 1u);
  EXPECT_TRUE(Network().empty());
  EXPECT_FALSE(P().KivMastRecordWritten());
  // The table is usable again once the engine accepts the write.
  Dm.KivMast.Close();
  ExecSql(Qel.File("KivMast.dat"), "DROP TRIGGER refuse");
  P().AutoUpdateQelFromLocalKivDb();
  EXPECT_EQ(Network().size(), 1u);
}

TEST_F(WriteBack, ARefusedDeletionIsCriticalAndTheCallInIsNotWrittenTwice) {
  AddIncident(0);
  ExecSql(Local.File("KivMstL.dat"),
          "CREATE TRIGGER refuse BEFORE DELETE ON LocalKIVMaster BEGIN SELECT RAISE(ABORT, 'refused'); END");
  P().AutoUpdateQelFromLocalKivDb();
  EXPECT_TRUE(Texts(tgmsgLogFailMsgWithDesc).last().startsWith("Exception Error in WriteToKivMast (Delete) : "));
  EXPECT_EQ(Texts(tgmsgDoCriticalError), QStringList{"Error Deleting KivMast Database record"});
  EXPECT_EQ(Network().size(), 1u);
  EXPECT_EQ(Waiting().size(), 1u);
  Dm.KivMstL.Close();
  ExecSql(Local.File("KivMstL.dat"), "DROP TRIGGER refuse");
  P().AutoUpdateQelFromLocalKivDb();
  EXPECT_EQ(Network().size(), 1u);
  EXPECT_TRUE(Waiting().empty());
}

TEST_F(WriteBack, ValuesTheNetworkMasterRefusesAreWrittenEmptyAndLoggedOnce) {
  // Values another program stored that the network file refuses, each in its own call-in, between
  // good ones.
  const std::vector<std::pair<const char *, const char *>> odd = {
      {"SchDate", "-693594"}, {"CompanyId", "70000"}, {"MessageReadDt", "9000000"}};
  QHash<qint32, QString> oddField;  // KivId -> the field it holds a refused value in
  for (size_t i = 0; i < odd.size(); ++i) {
    AddIncident(static_cast<int>(2 * i));
    const qint32 kivId = AddIncident(static_cast<int>(2 * i + 1));
    oddField.insert(kivId, odd[i].first);
    ExecSql(Local.File("KivMstL.dat"), QString("UPDATE LocalKIVMaster SET %1 = %2 WHERE KivId = %3")
                                           .arg(odd[i].first, odd[i].second)
                                           .arg(kivId)
                                           .toUtf8()
                                           .constData());
  }
  AddIncident(10);
  P().AutoUpdateQelFromLocalKivDb();
  EXPECT_TRUE(Texts(tgmsgDoCriticalError).isEmpty());
  EXPECT_TRUE(Waiting().empty());
  ASSERT_EQ(Network().size(), 2 * odd.size() + 1);
  EXPECT_EQ(P().ReadSuccTimesCounter, static_cast<int>(2 * odd.size() + 1));
  const QStringList logged = Texts(tgmsgLogFailMsgWithDesc).filter("Written to KivMast with the values it refused left empty: ");
  ASSERT_EQ(logged.size(), static_cast<int>(odd.size()));
  for (size_t i = 0; i < odd.size(); ++i)
    EXPECT_TRUE(logged[static_cast<int>(i)].contains(QString("'%1'").arg(odd[i].first))) << logged[static_cast<int>(i)].toStdString();
  for (const QVariantMap &row : Network()) {
    const qint32 kivId = row["LocalKivRef"].toString().section('/', 0, 0).toInt();
    if (oddField.contains(kivId)) {
      EXPECT_TRUE(row[oddField[kivId]].isNull()) << oddField[kivId].toStdString();
    }
    if (oddField.value(kivId) != "CompanyId") {
      EXPECT_EQ(row["CompanyId"].toInt(), 1);
    }
    EXPECT_EQ(row["Comments"].toString(), "from the phone");  // the rest is written as stored
  }
  // Written once: a later pass has nothing to do and logs nothing more.
  Reports.clear();
  P().AutoUpdateQelFromLocalKivDb();
  EXPECT_TRUE(Texts(tgmsgLogFailMsgWithDesc).isEmpty());
  EXPECT_EQ(Network().size(), 2 * odd.size() + 1);
}

TEST_F(WriteBack, ARecreatedLocalFileNumbersAfreshAndARestoredOneIsNotWrittenAgain) {
  AddIncident(0);
  Dm.CloseAllOpenDBTable();
  QFile::copy(Local.File("KivMstL.dat"), Local.File("backup.dat"));
  ASSERT_TRUE(Dm.OpenDatabases());
  P().AutoUpdateQelFromLocalKivDb();
  ASSERT_EQ(Network().size(), 1u);

  // Restored from the backup: the same call-in again, already written.
  Dm.CloseAllOpenDBTable();
  QFile::remove(Local.File("KivMstL.dat"));
  QFile::copy(Local.File("backup.dat"), Local.File("KivMstL.dat"));
  ASSERT_TRUE(Dm.OpenDatabases());
  P().AutoUpdateQelFromLocalKivDb();
  EXPECT_EQ(Network().size(), 1u);
  EXPECT_TRUE(Waiting().empty());

  // Recreated empty: the next call-in gets the first number again and is a call-in of its own.
  Dm.CloseAllOpenDBTable();
  QFile::remove(Local.File("KivMstL.dat"));
  TbCreateTableFile(*FindTableDef("LocalKIVMaster"), Local.File("KivMstL.dat"));
  const qint32 again = AddIncident(5);
  EXPECT_EQ(QString::number(again), Network().front()["LocalKivRef"].toString().section('/', 0, 0));
  ASSERT_TRUE(Dm.OpenDatabases());
  P().AutoUpdateQelFromLocalKivDb();
  EXPECT_EQ(Network().size(), 2u);
  EXPECT_EQ(NetworkRefs().size(), 2);
}

}  // namespace
