// The report routes of the status page over real HTTP: the same access check as the page, the
// hand-made week's reports, and every bad parameter refused before a table is read.
#include "reports/HandMadeWeek.h"

#include "common/TestSupport.h"
#include "status/StatusAccess.h"
#include "status/StatusServer.h"

#include <gtest/gtest.h>
#include <httplib.h>

TEST(StatusReportsTest, RoutesAnswerBehindTheAccessCheck) {
  testsupport::TempFolder dir;
  const QString qel = dir.File("qel/");
  handmade::Write(qel);
  const QString token = NewStatusToken();
  TStatusPageSettings settings;
  settings.Credentials.TokenDigest = StatusTokenDigest(token);
  settings.ReportQelDir = qel;
  TStatusServer server(settings);
  QString error;
  ASSERT_TRUE(server.Start(error)) << error.toStdString();
  httplib::Client client("127.0.0.1", server.Port());
  client.set_read_timeout(30, 0);
  const httplib::Headers auth{{"Authorization", "Bearer " + token.toStdString()}};
  const struct {
    const char *Path;
    bool Auth;
    int Status;
    const char *Says;
  } cases[] = {
      {"/report/week?week=20240110", false, 401, "Unauthorized"},
      {"/report/hours.csv?week=20240110", false, 401, "Unauthorized"},
      {"/report/week?week=20240110", true, 200, "<td data-k=\"LateAvgMin\">75.0</td>"},
      {"/report/week?week=2024-01-10&site=7", true, 200, "Tower &lt;A&gt; &amp; &quot;B&quot;"},
      {"/report/week.csv?week=20240110&site=8", true, 200, "2024-01-07,4,8,Yard,2,Gate,2,0,0,1,10.0,10.0,1,"},
      {"/report/hours.csv?week=20240110", true, 200, "1,O'Neil,Anne,2024-01-07,3,19.5,19.166667,20,-0.333333,0\r\n"},
      {"/report/hours.csv?week=20240110&shifts=1", true, 200, "2024-01-08 08:20,2024-01-08 16:00"},
      {"/report/week?week=20240117", true, 404, "There is no schedule for that week."},
      {"/report/week?week=../../etc", true, 400, "is not a date"},
      {"/report/week?site=7%3Bdrop", true, 400, "site must be a site number"},
      {"/report/week?weekk=20240110", true, 400, "Unknown parameter."},
  };
  for (const auto &c : cases) {
    const auto r = c.Auth ? client.Get(c.Path, auth) : client.Get(c.Path);
    ASSERT_TRUE(r) << c.Path;
    EXPECT_EQ(r->status, c.Status) << c.Path;
    EXPECT_NE(r->body.find(c.Says), std::string::npos) << c.Path << ": " << r->body.substr(0, 400);
  }
  // A call-in table that cannot be read fails that report alone, without naming the file; the
  // server answers the next request.
  ASSERT_TRUE(testsupport::WriteAll(qel + "KivMast.dat", QByteArray(4096, 'x')));
  const auto broken = client.Get("/report/week?week=20240110", auth);
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->status, 503);
  EXPECT_EQ(broken->body.find("KivMast"), std::string::npos) << broken->body;
  const auto still = client.Get("/report/hours.csv?week=20240110", auth);
  ASSERT_TRUE(still);
  EXPECT_EQ(still->status, 200);
  // A server with no QEL folder for reports (its tables on a database server) says where they are made.
  settings.ReportQelDir.clear();
  TStatusServer noReports(settings);
  ASSERT_TRUE(noReports.Start(error));
  httplib::Client other("127.0.0.1", noReports.Port());
  const auto r = other.Get("/report/week", auth);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
}
