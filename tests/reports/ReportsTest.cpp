// The week per site and the hours per guard of a hand-made week, worked out by hand; their text
// forms; the HTML in headless Chromium; the same output from SQLite files and a PostgreSQL server.
#include "HandMadeWeek.h"

#include "common/TestSupport.h"
#include "engine/PgTestServer.h"
#include "reports/HoursReport.h"
#include "reports/WeekReport.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

using testsupport::TempFolder;

namespace {

// Writes the hours report for the seven days from WeekStart to WeekStart + 6 into a string. With
// `shifts` true it adds one line per shift, as the second half of the first test reads. The stream
// must be flushed before `text` is returned.
QString Hours(const QString &qelDir, bool shifts = false) {
  QString text;
  QTextStream out(&text);
  WriteHoursReport({qelDir, handmade::WeekStart, handmade::WeekStart + 6, shifts}, out);
  out.flush();
  return text;
}

// Builds the week report for WeekStart + 3, a day inside the week, with ReportNow as the report
// time. Site 0 gives both hand-made posts here, while site 8 gives only the Gate.
TWeekReport Week(const QString &qelDir, qint32 site = 0) {
  return BuildWeekReport({qelDir, handmade::WeekStart + 3, site, handmade::ReportNow});
}

QString WeekText(const QString &qelDir, bool html) {
  QString text;
  QTextStream out(&text);
  const TWeekReport r = Week(qelDir);
  // `html` picks the writer, so both text forms come from the same TWeekReport.
  html ? WriteWeekReportHtml(r, out) : WriteWeekReportCsv(r, out);
  out.flush();
  return text;
}

// Each test gets a fresh temporary folder with the hand-made week written under qel/.
class ReportsTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The trailing '/' is needed because handmade::Write joins file names straight onto the
    // folder.
    Qel = Dir.File("qel/");
    handmade::Write(Qel);
  }
  TempFolder Dir;
  QString Qel;
};

}  // namespace

// Guard 1: scheduled 7.5 + 4 + 8 = 19.5, billing 8 + 4 + 8 = 20, and moved 7 1/6 - 7.5 = -1/3.
// Guard 3: pay 8 + 7 = 15, and S6 counts as changed by hand.
TEST_F(ReportsTest, HoursPerGuardAsWorkedOutByHand) {
  EXPECT_EQ(Hours(Qel).toStdString(),
            "EmpNo,LastName,FirstName,WeekStart,Shifts,ScheduledHrs,PayHrs,BillingHrs,HrsMovedByCallIns,ShiftsChangedByHand\r\n"
            // S1 7.5 + S2 4 + S7 8 scheduled; pay 7 1/6 + 4 + 8; the late check-in took 1/3 h
            "1,O'Neil,Anne,2024-01-07,3,19.5,19.166667,20,-0.333333,0\r\n"
            // two night shifts, one across the week's end
            "2,\"Smith, Jr.\",Bo,2024-01-07,2,16,16,16,0,0\r\n"
            "3,Lee <b>&amp;,Kim,2024-01-07,2,16,15,16,0,1\r\n");
  // Lines are split on CRLF. The check-out column of S4 stays empty because guard 2 never checked
  // out.
  const QStringList lines = Hours(Qel, true).split("\r\n");
  EXPECT_TRUE(lines.contains("1,O'Neil,Anne,2024-01-08,1,\"Tower <A> & \"\"B\"\"\",Lobby,2024-01-08 08:00,2024-01-08 16:00,"
                             "2024-01-08 08:20,2024-01-08 16:00,7.166667,8,Y,N"));
  EXPECT_TRUE(lines.contains("2,\"Smith, Jr.\",Bo,2024-01-13,4,\"Tower <A> & \"\"B\"\"\",Lobby,2024-01-13 22:00,2024-01-14 06:00,"
                             "2024-01-14 00:10,,8,8,N,N"));
}

// Lobby counts S1, S2, S3, S7 and S4. Late is S1 (20 min) and S4 (22:00 to 00:10, 130 min). Early
// is S2. Not in is S3 (alerted) and S7. Missed out is S4. Unauthorised is call 9 (result 30).
// Review is call 8 (result 5). The texts are the two sent and one failed in the week, leaving out
// the one from the week before.
TEST_F(ReportsTest, WeekPerSiteAsWorkedOutByHand) {
  const TWeekReport r = Week(Qel);
  ASSERT_EQ(r.Posts.size(), 2);
  const TWeekPostLine &lobby = r.Posts[0], &gate = r.Posts[1];
  EXPECT_EQ(lobby.Site, "Tower <A> & \"B\"");
  EXPECT_EQ(lobby.Shifts, 5);
  EXPECT_EQ(lobby.Early, 1);
  EXPECT_EQ(lobby.Late, 2);
  EXPECT_DOUBLE_EQ(lobby.LateAvgMin(), 75);  // 20 and 130
  EXPECT_DOUBLE_EQ(lobby.LateMaxMin, 130);
  EXPECT_EQ(lobby.NotIn, 2);
  EXPECT_EQ(lobby.NotInAlerted, 1);
  EXPECT_EQ(lobby.MissedOut, 1);
  EXPECT_EQ(lobby.Unauthorised, 1);
  EXPECT_EQ(lobby.Review, 1);
  EXPECT_EQ(lobby.ReviewByResult.value(5), 1);
  EXPECT_EQ(lobby.TextsSent, 2);
  EXPECT_EQ(lobby.TextsFailed, 1);
  QStringList exceptions;
  for (const TWeekException &e : lobby.Exceptions)
    exceptions << QString("%1 %2").arg(e.SchId).arg(WeekExceptionText(e));
  EXPECT_EQ(exceptions.join(" | ").toStdString(),
            "1 Late 20.0 min | 3 Not checked in (alerted) | "
            "7 Not checked in (not alerted); Call-in from a number not authorised | "
            "4 Late 130.0 min; Missed check-out (alerted)");
  // Ten minutes late in the dispatch office's time, though the site runs two hours behind it.
  EXPECT_EQ(gate.Shifts, 2);
  EXPECT_EQ(gate.Late, 1);
  EXPECT_DOUBLE_EQ(gate.LateMaxMin, 10);
  // S6 was checked in by hand, with no call recorded for it.
  EXPECT_EQ(gate.InNoCall, 1);
  EXPECT_EQ(gate.NotIn + gate.MissedOut + gate.Unauthorised + gate.Review, 0);

  EXPECT_EQ(Week(Qel, 8).Posts.size(), 1);
  const QString csv = WeekText(Qel, false);
  // The site name is quoted with its inner quotes doubled, and the review column lists result 5
  // with its count.
  EXPECT_TRUE(csv.contains("2024-01-07,3,7,\"Tower <A> & \"\"B\"\"\",1,Lobby,5,0,1,2,75.0,130.0,0,2,1,1,1,1,1,"
                           "5 Not Scheduled to work on this day: 1,2,1\r\n"))
      << csv.toStdString();
}

// A folder written without shifts yields only the CSV header, no posts, and the HTML empty marker.
TEST_F(ReportsTest, AnEmptyWeekAndAMissingWeekFile) {
  const QString empty = Dir.File("empty/");
  handmade::Write(empty, false);
  EXPECT_EQ(Hours(empty).count("\r\n"), 1);  // the header alone
  EXPECT_TRUE(Week(empty).Posts.isEmpty());
  EXPECT_TRUE(WeekText(empty, true).contains("id=\"empty\""));
  // WeekStart + 7 falls in 2024-01-14 and + 14 in 2024-01-21; neither week folder exists. Each
  // call must throw EReportError naming the missing SchCurr.Dat.
  for (const auto &make : std::vector<std::function<void()>>{
           [&] { BuildWeekReport({Qel, handmade::WeekStart + 7, 0, handmade::ReportNow}); },
           [&] {
             QString s;
             QTextStream o(&s);
             WriteHoursReport({Qel, handmade::WeekStart + 14, handmade::WeekStart + 20, false}, o);
           }}) {
    try {
      make();
      ADD_FAILURE() << "no error for a week without a file";
    } catch (const EReportError &e) {
      EXPECT_TRUE(e.Message().contains("20240114.SCH/SchCurr.Dat does not exist") ||
                  e.Message().contains("20240121.SCH/SchCurr.Dat does not exist"))
          << e.Message().toStdString();
    }
  }
}

TEST(ReportTextTest, CsvAndHtmlForms) {
  struct Case {
    const char *In, *Csv, *Html;
  };
  // CSV quotes a field that holds a comma, quote or newline, doubles inner quotes, and prefixes a
  // leading '=' with an apostrophe. HTML escapes <, >, &, " and ' but leaves commas and newlines.
  const Case cases[] = {
      {"plain", "plain", "plain"},
      {"a,b", "\"a,b\"", "a,b"},
      {"say \"hi\"", "\"say \"\"hi\"\"\"", "say &quot;hi&quot;"},
      {"<b>&amp;</b>", "<b>&amp;</b>", "&lt;b&gt;&amp;amp;&lt;/b&gt;"},
      {"it's\nthere", "\"it's\nthere\"", "it&#39;s\nthere"},
      {"=SUM(A1)", "\"'=SUM(A1)\"", "=SUM(A1)"},
      {"-0.333333", "-0.333333", "-0.333333"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(CsvField(c.In).toStdString(), c.Csv) << c.In;
    EXPECT_EQ(ReportHtmlEscape(c.In).toStdString(), c.Html) << c.In;
  }
  // Hours6 rounds to six decimals, drops trailing zeros, and prints a tiny negative as 0.
  EXPECT_EQ(Hours6(7.500000000058208), "7.5");
  EXPECT_EQ(Hours6(2.0 / 3), "0.666667");
  EXPECT_EQ(Hours6(-1e-9), "0");
}

// The page as a browser reads it: the numbers in the DOM, every text escaped (no element made
// from a name), and a PDF printed from it.
TEST_F(ReportsTest, WeekPageInHeadlessChromium) {
  const QString browser = QStandardPaths::findExecutable("chromium");
  if (browser.isEmpty())
    GTEST_SKIP() << "chromium is not installed (scripts/deps.sh installs it)";
  const QString page = Dir.File("week.html"), pdf = Dir.File("week.pdf");
  ASSERT_TRUE(testsupport::WriteAll(page, WeekText(Qel, true).toUtf8()));
  auto run = [&](const QStringList &args) {
    QProcess p;
    // A user-data-dir inside the temporary folder keeps each run apart from any other browser
    // profile.
    p.start(browser, QStringList{"--headless", "--no-sandbox", "--disable-gpu", "--user-data-dir=" + Dir.File("chrome")} + args);
    EXPECT_TRUE(p.waitForFinished(90000));
    return QString::fromUtf8(p.readAllStandardOutput());
  };
  const QString dom = run({"--dump-dom", "file://" + page});
  EXPECT_TRUE(dom.contains("<td data-k=\"Late\">2</td>")) << dom.toStdString();
  EXPECT_TRUE(dom.contains("<td data-k=\"LateAvgMin\">75.0</td>"));
  EXPECT_TRUE(dom.contains("<td data-k=\"TextsFailed\">1</td>"));
  EXPECT_TRUE(dom.contains("Tower &lt;A&gt; &amp; \"B\""));
  EXPECT_TRUE(dom.contains("Lee &lt;b&gt;&amp;amp;, Kim"));
  // No <b> or <a> element may appear in the DOM, since each name from the week is escaped.
  EXPECT_FALSE(dom.contains("<b>"));
  EXPECT_FALSE(dom.contains("<a>"));
  run({"--print-to-pdf=" + pdf, "--no-pdf-header-footer", "file://" + page});
  EXPECT_TRUE(testsupport::ReadAll(pdf).startsWith("%PDF"));
}

// The same week on the PostgreSQL server gives the very same reports.
TEST_F(ReportsTest, PostgresqlGivesTheSameOutputAsSqlite) {
  QString connection;
  try {
    // NewDatabase throws when no server can be reached, and the test is then skipped.
    connection = pgtest::NewDatabase();
  } catch (const std::exception &e) {
    GTEST_SKIP() << e.what();
  }
  const QString served = Dir.File("served/");
  QDir().mkpath(served);
  // The database object ties the served/ folder to the server connection, so Write and the reports
  // for that folder go to PostgreSQL.
  TtbDatabase db(nullptr, "REPORTS");
  db.SetAliasName(served);
  db.SetConnection(connection);
  db.SetConnected(true);
  handmade::Write(served);
  EXPECT_FALSE(QFile::exists(served + "KivMast.dat"));  // on the server, not in the folder
  // The server and the SQLite files must give byte-for-byte equal hours, CSV and HTML.
  EXPECT_EQ(Hours(served, true).toStdString(), Hours(Qel, true).toStdString());
  EXPECT_EQ(WeekText(served, false).toStdString(), WeekText(Qel, false).toStdString());
  EXPECT_EQ(WeekText(served, true).toStdString(), WeekText(Qel, true).toStdString());
}
