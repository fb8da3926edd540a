// kivdb setup against real folders: what it makes, what it checks in QEL's qelsys.ini and prints,
// and that it never writes QEL's file nor shows the token; kivdb outbox on the current and an earlier
// outbox file.
#include "KivDbRun.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>

using testsupport::TempFolder;
using testsupport::WriteAll;

namespace {

// Returns an empty array when the file cannot be opened, so a missing file fails the comparison
// with any expected non-empty content instead of stopping the test.
QByteArray ReadAll(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each test gets its own TempFolder. Only the QEL folder is made beforehand; the local data folder
// is left for setup to create.
class KivDbSetupTest : public ::testing::Test {
protected:
  void SetUp() override {
    Local = Dir.File("data");  // written without the final '/', as an operator may
    // Qel keeps its final '/', so file names are appended directly (Qel + "qelsys.ini"), while
    // Local needs "/" added before each name.
    Qel = Dir.File("qel/");
    Settings = Dir.File("VORA.INI");
    // The QEL folder must exist: RefusesSettingsThatNameNoFolderOrAMissingQelFolder shows setup
    // fails with exit code 1 when it does not.
    ASSERT_TRUE(QDir().mkpath(Qel));
    // The settings use CRLF line ends, and the QEL path is also written without a final '/', so
    // both paths reach setup without the separator.
    ASSERT_TRUE(WriteAll(Settings, ("[DATA]\r\npath=" + Local + "\r\n[Database Setup]\r\nFirstCompanyDBPath=" +
                                    Dir.File("qel") + "\r\n").toUtf8()));
  }
  TempFolder Dir;
  QString Local, Qel, Settings;
};

// A qelsys.ini that setup accepts. Time zones are off, so no DispatchTimeZone is needed, and SID,
// Token and AuthTelNo are all set. The token text is searched for in the output to prove it is
// never printed.
constexpr const char *kReady =
    "[SCHEDULE]\r\nStartDayOfWeek=2\r\n[KivModule]\r\nEnabled=1\r\n[TimeZones]\r\nEnabled=0\r\n"
    "[KIV]\r\nSID=AC42\r\nToken=s3cr3t-t0ken\r\nAuthTelNo=+15550001\r\n";

TEST_F(KivDbSetupTest, MakesWhatIsMissingAndSaysItIsReady) {
  ASSERT_TRUE(WriteAll(Qel + "qelsys.ini", kReady));
  const RunResult r = Kivdb({"setup", Settings});
  ASSERT_EQ(r.Code, 0) << r.Out.toStdString() << r.Err.toStdString();
  // When VORASys.ini is missing, setup writes it with branch 0.
  EXPECT_EQ(ReadAll(Local + "/VORASys.ini"), "[Branches]\r\nBrnID=0\r\n");
  EXPECT_TRUE(r.Out.contains("VORASys.ini (branch 0")) << r.Out.toStdString();
  EXPECT_TRUE(QFile::exists(Local + "/KivMstL.dat"));
  EXPECT_TRUE(QFile::exists(Local + "/KivOutbx.dat"));
  EXPECT_TRUE(QFile::exists(Qel + "KivMast.dat"));
  // Weeks named by QEL's first day, here a Monday.
  const QStringList weeks = QDir(Qel).entryList({"*.SCH"}, QDir::Dirs);
  // Setup makes three week folders once StartDayOfWeek is valid.
  ASSERT_EQ(weeks.size(), 3);
  for (const QString &w : weeks)
    EXPECT_EQ(QDate::fromString(w.left(8), "yyyyMMdd").dayOfWeek(), Qt::Monday) << w.toStdString();
  EXPECT_TRUE(r.Out.contains("StartDayOfWeek=2 (QEL's week starts on Monday)"));
  EXPECT_TRUE(r.Out.contains("Token is set"));
  EXPECT_FALSE(r.Out.contains("s3cr3t"));
  EXPECT_TRUE(r.Out.contains("Ready"));

  // Again: everything kept, VORASys.ini as the site left it.
  ASSERT_TRUE(WriteAll(Local + "/VORASys.ini", "[Branches]\r\nBrnID=4\r\n"));
  const RunResult again = Kivdb({"setup", Settings});
  EXPECT_EQ(again.Code, 0);
  // No "created" line means the second run made nothing new.
  EXPECT_FALSE(again.Out.contains("created")) << again.Out.toStdString();
  EXPECT_EQ(ReadAll(Local + "/VORASys.ini"), "[Branches]\r\nBrnID=4\r\n");
}

// Each case leaves qelsys.ini incomplete. Setup must exit with 1, print each line to write, and
// leave the file byte for byte as it was.
TEST_F(KivDbSetupTest, PrintsEachKeyQelSysNeedsAndNeverWritesIt) {
  const struct {
    QByteArray Content;
    QStringList Says;  // each must be in the output
  } cases[] = {
      {"[KivModule]\r\nEnabled=True\r\n[SCHEDULE]\r\nStartDayOfWeek=0\r\n[KIV]\r\nToken=s3cr3t-t0ken\r\n",
       {"write  [KivModule] Enabled=1   (it holds \"True\": processing stops with \"KIV Not enabled\")",
        "write  [SCHEDULE] StartDayOfWeek=N   (it holds \"0\": N is QEL's first day of the week, 1 Sunday ... 7 Saturday)",
        "write  [KIV] SID=<the messaging account's SID>", "write  [KIV] AuthTelNo=", "ok     [KIV] Token is set",
        "The weekly schedule files are made once StartDayOfWeek is set"}},
      {"[KivModule]\r\nEnabled=1\r\n[SCHEDULE]\r\nStartDayOfWeek=8\r\n[TimeZones]\r\nEnabled=1\r\n[KIV]\r\nSID=AC1\r\nAuthTelNo=+1\r\n",
       {"write  [SCHEDULE] StartDayOfWeek=N   (it holds \"8\"",
        "write  [TimeZones] DispatchTimeZone=N   (time zones are on and it is missing",
        "write  [KIV] Token=<the messaging account's auth token>   (it is not set"}},
  };
  for (const auto &c : cases) {
    ASSERT_TRUE(WriteAll(Qel + "qelsys.ini", c.Content));
    const RunResult r = Kivdb({"setup", Settings});
    // Exit code 1 means something is still missing in qelsys.ini.
    EXPECT_EQ(r.Code, 1) << r.Out.toStdString();
    for (const QString &s : c.Says)
      EXPECT_TRUE(r.Out.contains(s)) << s.toStdString() << "\n" << r.Out.toStdString();
    EXPECT_FALSE(r.Out.contains("s3cr3t"));
    EXPECT_TRUE(r.Out.contains("kivdb does not change QEL's file"));
    // A byte comparison with the written content shows setup did not touch the file.
    EXPECT_EQ(ReadAll(Qel + "qelsys.ini"), c.Content);
  }
  // Every case has a StartDayOfWeek outside 1..7, so no week folders may have been made.
  EXPECT_TRUE(QDir(Qel).entryList({"*.SCH"}, QDir::Dirs).isEmpty());

  // No qelsys.ini at all: what to write, and still not written.
  QFile::remove(Qel + "qelsys.ini");
  // With no qelsys.ini at all, setup reports it as missing by its full path and suggests
  // StartDayOfWeek=1.
  const RunResult r = Kivdb({"setup", Settings});
  EXPECT_EQ(r.Code, 1);
  EXPECT_TRUE(r.Out.contains("missing  " + Qel + "qelsys.ini")) << r.Out.toStdString();
  EXPECT_TRUE(r.Out.contains("StartDayOfWeek=1"));
  EXPECT_FALSE(QFile::exists(Qel + "qelsys.ini"));
}

// Settings that name no local folder, no QEL folder, or a QEL folder that does not exist are
// refused on the error stream with exit code 1.
TEST_F(KivDbSetupTest, RefusesSettingsThatNameNoFolderOrAMissingQelFolder) {
  const struct {
    QByteArray Settings;
    const char *Says;
  } cases[] = {
      {"[Database Setup]\nFirstCompanyDBPath=/tmp/\n", "names no local data folder: [DATA] path"},
      {"[DATA]\npath=/tmp/x/\n", "names no QEL data folder"},
      {"[DATA]\npath=/tmp/x/\n[Database Setup]\nFirstCompanyDBPath=/nonexistent/qel\n",
       "the QEL data folder /nonexistent/qel/ does not exist"},
  };
  for (const auto &c : cases) {
    ASSERT_TRUE(WriteAll(Settings, c.Settings));
    const RunResult r = Kivdb({"setup", Settings});
    EXPECT_EQ(r.Code, 1);
    EXPECT_TRUE(r.Err.contains(c.Says)) << r.Err.toStdString();
  }
  // Setup must not create the missing QEL folder it was pointed at.
  EXPECT_FALSE(QFile::exists("/nonexistent/qel"));
  // A settings file that does not exist also gives exit code 1.
  EXPECT_EQ(Kivdb({"setup", Dir.File("none.ini")}).Code, 1);
}

// Runs SQL on a SQLite file.
void Exec(const QString &path, const char *sql) {
  // sqlite3_open creates the file when it is missing, which is how the earlier-version outbox
  // below is made after the current one is removed. The ASSERT returns early from this void
  // function.
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
  char *error = nullptr;
  // On failure, the SQLite error text is shown next to the failed expectation.
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

TEST_F(KivDbSetupTest, OutboxCountsPendingInTheCurrentAndAnEarlierFile) {
  // init leaves an empty outbox, which the first count expects.
  ASSERT_EQ(Kivdb({"init", Local, Qel}).Code, 0);
  const QString file = Local + "/KivOutbx.dat";
  RunResult r = Kivdb({"outbox", Local});
  EXPECT_EQ(r.Code, 0);
  EXPECT_TRUE(r.Out.contains(": 0 pending (not yet sent or not yet logged), 0 sent, 0 expired")) << r.Out.toStdString();
  // The six states split into three pending, two sent and one expired. The earlier file below
  // shows that 'S' counts as sent and 'L' as pending.
  Exec(file, "INSERT INTO KivSmsOutbox (State) VALUES ('P'),('L'),('M'),('S'),('s'),('X')");
  r = Kivdb({"outbox", Local});
  // Any pending message makes outbox exit with 1.
  EXPECT_EQ(r.Code, 1);
  EXPECT_TRUE(r.Out.contains(": 3 pending (not yet sent or not yet logged), 2 sent, 1 expired")) << r.Out.toStdString();

  // An outbox of an earlier version (keyed by SchFile and SchId, no Subject), which export refuses.
  ASSERT_TRUE(QFile::remove(file));
  // Removing the file first lets Exec create it fresh with the older table shape.
  Exec(file, "CREATE TABLE KivSmsOutbox (ID INTEGER PRIMARY KEY AUTOINCREMENT, SchFile TEXT, SchId INTEGER, State TEXT);"
             "INSERT INTO KivSmsOutbox (SchFile, SchId, State) VALUES ('20240107.SCH', 1, 'S'), ('20240107.SCH', 2, 'L')");
  // export refuses this schema, yet outbox must still count it.
  EXPECT_NE(Kivdb({"export", file}).Code, 0);
  r = Kivdb({"outbox", Local});
  EXPECT_EQ(r.Code, 1);
  EXPECT_TRUE(r.Out.contains(": 1 pending (not yet sent or not yet logged), 1 sent, 0 expired")) << r.Out.toStdString();
  // Once every row is sent, nothing is pending and the exit code returns to 0.
  Exec(file, "UPDATE KivSmsOutbox SET State = 'S'");
  EXPECT_EQ(Kivdb({"outbox", Local}).Code, 0);

  // A folder with no outbox file gives exit code 1.
  EXPECT_EQ(Kivdb({"outbox", Dir.File("nowhere")}).Code, 1);
}

}  // namespace
