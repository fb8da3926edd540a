// kivdb demo: a small, believable data set around today.
#include "KivDbTool.h"
#include "db/TableCatalog.h"

#include "db/KivDb_.h"
#include "util/Zothrtns.h"
#include "util/Zstrrtns.h"

#include <QDir>

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

namespace {

using Values = std::initializer_list<std::pair<const char *, QVariant>>;

void Add(TtbTable &t, Values values) {
  t.Insert();
  for (const auto &[field, value] : values)
    t.FieldByName(field).SetValue(value);
  t.Post();
}

const char *const kQelSys =
    "[SCHEDULE]\n"
    "StartDayOfWeek=1\n"
    "TimeInclusiveHrsCalc=0\n"
    "\n"
    "[KivModule]\n"
    "Enabled=1\n"
    "\n"
    "[TimeZones]\n"
    "; the dispatch office and most demo sites are on Eastern time (TimeZoneMaster 1); the desert\n"
    "; storage site is on Arizona time (3, no daylight saving); one demo shift names a zone\n"
    "; TimeZoneMaster does not hold\n"
    "Enabled=1\n"
    "DispatchTimeZone=1\n"
    "DaylightSavingRegion=1\n"
    "\n"
    "[Branches]\n"
    "Enabled=0\n"
    "\n"
    "[KIV]\n"
    "; the SMS gateway account of this installation (a demo account: scripts/demo.sh points\n"
    "; SMSServiceUrl at a local sink that prints each text instead of sending it)\n"
    "SID=ACdemo00000000000000000000000000\n"
    "Token=demo-token-not-a-secret\n"
    "AuthTelNo=+15550100000\n"
    "SMSServiceUrl=\n";

// The demo's time zones: the dispatch office's (Eastern) and the desert storage site's (Arizona,
// which keeps standard time all year, so its distance to dispatch changes with daylight saving).
constexpr qint32 kEasternTznId = 1;
constexpr qint32 kArizonaTznId = 3;

struct Post {
  qint32 PstId, SitId, ClnId;
  const char *SiteCode;
  qint16 PostNo;
  const char *Name;
  const char *Phone;
  std::vector<std::pair<int, int>> Shifts;  // start and end hour, in the site's own time
  qint32 TznId = 1;                         // the site's time zone
};

const std::vector<Post> kPosts = {
    {1, 101, 1, "NWT", 1, "Main Lobby", "+15550100101", {{7, 15}, {15, 23}}},
    {2, 101, 1, "NWT", 2, "Parking Garage", "+15550100102", {{23, 7}}},
    {3, 102, 1, "NWP", 1, "Front Gate", "+15550100201", {{8, 16}}},
    {4, 201, 2, "HW3", 1, "Dock Gate", "+15550100301", {{6, 14}, {14, 22}}},
    {5, 201, 2, "HW3", 2, "Mobile Patrol", "+15550100302", {{18, 2}}},
    {6, 301, 3, "DSY", 1, "Yard Patrol", "+15550100401", {{6, 14}}, kArizonaTznId},
};

struct Employee {
  qint32 EmpId;
  const char *First, *Last;
  qint32 Password;
};
const std::vector<Employee> kEmployees = {
    {1001, "John", "Carter", 4821}, {1002, "Maria", "Lopez", 3390}, {1003, "David", "Kim", 7154},
    {1004, "Aisha", "Brown", 2267}, {1005, "Peter", "Novak", 9083}, {1006, "Linda", "Chen", 5512},
    {1007, "Samuel", "Okafor", 6645}, {1008, "Grace", "Walsh", 1178},
};

// Guards whose waiting call-ins show each outcome of the call-in processing (see the end of
// KivDbDemo). They take no part in the rotation.
const std::vector<Employee> kCallers = {
    {1009, "Omar", "Haddad", 3141}, {1010, "Nina", "Rossi", 2718}, {1011, "Kofi", "Mensah", 1618},
    {1012, "Elena", "Petrova", 1414}, {1013, "Tariq", "Aziz", 1732}, {1014, "Hana", "Sato", 2236},
    {1015, "Ivan", "Horvat", 3606}, {1016, "Rosa", "Diaz", 2449}, {1017, "Ben", "Adler", 1259},
    {1018, "Mei", "Lin", 4472}, {1019, "Carl", "Young", 3317},
};
// The master employee list differs from the local one, so the first synchronization has work:
// a guard hired since (only in the master), a guard who left (only in the local file, once in the
// middle of the numbers and once past the master's last), and a corrected name.
const Employee kHiredSinceLastSync = {1060, "Victor", "Lang", 5050};
const std::vector<Employee> kLeftSinceLastSync = {{1050, "Paul", "Reed", 8080}, {1099, "Anna", "Berg", 9090}};
constexpr qint32 kRenamedEmpId = 1003;
const char *const kOldLocalFirstName = "Dave";
// A time-zone id TimeZoneMaster does not hold.
constexpr qint32 kUnknownTznId = 9;

struct Shift {
  const Post *P;
  qint32 EmpId;
  TDateTime Start, End;
};

QTextStream &Info(QTextStream &out) { return out << "filled   "; }

// Writes the shift into the open weekly table; a shift that is over counts as checked in and out.
// The hours the demo's zones lie behind the dispatch office (no daylight saving in effect in
// winter; Arizona keeps standard time, so in summer it is 3 hours).
double HoursBehindDispatch(qint32 tznId) { return tznId == kArizonaTznId ? 2.0 : 0.0; }

// Writes the shift into the open weekly table. Its start and end are in the site's time; the
// monitoring times are the same moments in the dispatch office's time. checkedIn and checkedOut
// give its check statuses (a shift that is over, or under way, was called in for).
void AddShiftRecord(TtbTable &sch, const TKivDb_Dm &dm, const Shift &s, qint32 tznId, bool checkedIn, bool checkedOut) {
  const Post &p = *s.P;
  // Stored to the millisecond, as the program stores the times it computes.
  const TDateTime start = RoundToMillisecond(s.Start), end = RoundToMillisecond(s.End);
  const TDateTime today = Date(), now = Now();
  const TDateTime day = DateOf(start);
  const double behind = HoursBehindDispatch(tznId) / 24.0;
  const TDateTime monStart = RoundToMillisecond(start + behind), monEnd = RoundToMillisecond(end + behind);
  const bool crossesMidnight = DateOf(end) > day;
  const double hours = std::round((end - start) * 24.0 * 1e6) / 1e6;
  Add(sch, {{"SchId", 0}, {"ClnId", p.ClnId}, {"SitId", p.SitId}, {"SitCode", p.SiteCode}, {"PstId", p.PstId}, {"PostNo", p.PostNo}, {"EmpId", s.EmpId},
            {"ShortDay", DOWtoShortDay(DayOfWeek(day))}, {"Week", 1}, {"DayOfSch", dm.TDateTimeToDOS(day)},
            {"StartDate", day}, {"StartTime", TimeOfMs(start)}, {"DayCrossOver", crossesMidnight ? "Y" : "N"},
            {"EndDate", DateOf(end)}, {"EndTime", TimeOfMs(end)}, {"LunchStartTime", TimeOfMs(start + 4 / 24.0)}, {"LunchEndTime", TimeOfMs(start + 4.5 / 24.0)},
            {"BillingHrs", hours}, {"PayHrs", hours - 0.5}, {"HrsCalcInd", "A"}, {"CheckInMonitoring", "Y"}, {"CheckOutMonitoring", "Y"},
            {"CheckInStatus", checkedIn ? "C" : "U"}, {"CheckOutStatus", checkedOut ? "C" : "U"}, {"KivCheckedIn", checkedIn ? "Y" : ""}, {"KivCheckedOut", checkedOut ? "Y" : ""},
            {"MonTznId", kEasternTznId}, {"MonStartDate", DateOf(monStart)}, {"MonStartTime", TimeOfMs(monStart)}, {"MonEndDate", DateOf(monEnd)}, {"MonEndTime", TimeOfMs(monEnd)},
            {"MobilePatrol", p.PstId == 5 ? "Y" : "N"}, {"PayInd", "Y"}, {"BillInd", "Y"}, {"ShiftType", "Regular"}, {"BrnId", 0}, {"TznId", tznId},
            {"ChangedBy", "KIVDB"}, {"ChangedDt", today}, {"ChangedTime", TimeOfMs(now)}});
}

}  // namespace

void KivDbDemo(const QString &localDir, const QString &qelDir, QTextStream &out) {
  const QString local = localDir.endsWith('/') ? localDir : localDir + '/';
  const QString qel = qelDir.endsWith('/') ? qelDir : qelDir + '/';
  // Refuse before changing anything when a table to fill holds records.
  for (const TtbTableDef &def : TableCatalog()) {
    const QString path = (def.DatabaseName == "KIV" ? local : qel) + def.FileName;
    if (def.TableName == "ScheduleCurrent" || !TbTableExists(path))
      continue;
    TtbTable t;
    t.SetTableName(path);
    t.ReadOnly = true;
    t.Open();
    if (!t.IsEmpty())
      throw KivDbError(QString("%1 holds records already: the demo fills empty tables only").arg(path));
  }
  QDir().mkpath(qel);
  if (!QFileInfo::exists(qel + "qelsys.ini")) {
    QFile ini(qel + "qelsys.ini");
    if (!ini.open(QIODevice::WriteOnly) || ini.write(kQelSys) < 0)
      throw KivDbError(QString("cannot write %1").arg(ini.fileName()));
    out << "created  " << ini.fileName() << '\n';
  }
  KivDbInit(local, qel, out);

  TKivDb_Dm dm;
  dm.SysVars.QELDataDir = qel;
  const int startDow = GetIniInt(qel + "qelsys.ini", "SCHEDULE", "StartDayOfWeek");
  dm.SysVars.Pvar_SchStartDow1 = static_cast<qint16>(startDow >= 1 && startDow <= 7 ? startDow : 1);
  auto open = [](TtbTable &t, const QString &dir, const QString &name) {
    t.SetDatabaseName(dir);
    t.SetTableName(name);
    t.Open();
    t.StartTransaction();
  };
  const TDateTime now = Now(), today = Date();

  {
    TtbTable t;
    open(t, qel, "TimeZoneMaster");
    Add(t, {{"TznID", 1}, {"TznCode", "EST"}, {"Description", "Eastern Time"}, {"GmtOffsetSign", "-"}, {"GmtOffset", "05:00"}, {"DayLightSaving", "Y"}});
    Add(t, {{"TznID", 2}, {"TznCode", "CST"}, {"Description", "Central Time"}, {"GmtOffsetSign", "-"}, {"GmtOffset", "06:00"}, {"DayLightSaving", "Y"}});
    Add(t, {{"TznID", 3}, {"TznCode", "MST"}, {"Description", "Mountain Time (Arizona)"}, {"GmtOffsetSign", "-"}, {"GmtOffset", "07:00"}, {"DayLightSaving", "N"}});
    Add(t, {{"TznID", 4}, {"TznCode", "PST"}, {"Description", "Pacific Time"}, {"GmtOffsetSign", "-"}, {"GmtOffset", "08:00"}, {"DayLightSaving", "Y"}});
    t.Commit();
    Info(out) << t.FileName() << '\n';
  }
  {
    TtbTable t;
    open(t, qel, "SiteMaster");
    const TDateTime since = today - 400;
    Add(t, {{"SitId", 101}, {"ClnID", 1}, {"SiteCode", "NWT"}, {"Status", "A"}, {"Name", "Northwind Tower"}, {"LocationType", "Office"}, {"Address1", "200 Harbor Street"}, {"City", "Boston"}, {"State", "MA"}, {"Zip", "02110"}, {"TznId", 1}, {"ContactName", "Ellen Park"}, {"ContactPhone", "5550101000"}, {"StartDate", since}, {"LastPostNo", 2}});
    Add(t, {{"SitId", 102}, {"ClnID", 1}, {"SiteCode", "NWP"}, {"Status", "A"}, {"Name", "Northwind Plaza"}, {"LocationType", "Retail"}, {"Address1", "15 Commerce Way"}, {"City", "Boston"}, {"State", "MA"}, {"Zip", "02118"}, {"TznId", 1}, {"ContactName", "Ellen Park"}, {"ContactPhone", "5550101000"}, {"StartDate", since}, {"LastPostNo", 1}});
    Add(t, {{"SitId", 301}, {"ClnID", 3}, {"SiteCode", "DSY"}, {"Status", "A"}, {"Name", "Desert Storage Yard"}, {"LocationType", "Industrial"}, {"Address1", "4100 Cactus Road"}, {"City", "Phoenix"}, {"State", "AZ"}, {"Zip", "85032"}, {"TznId", kArizonaTznId}, {"ContactName", "Luis Ortega"}, {"ContactPhone", "5550103000"}, {"StartDate", since}, {"LastPostNo", 1}});
    Add(t, {{"SitId", 201}, {"ClnID", 2}, {"SiteCode", "HW3"}, {"Status", "A"}, {"Name", "Harbor Logistics Warehouse 3"}, {"LocationType", "Industrial"}, {"Address1", "9 Pier Road"}, {"City", "Quincy"}, {"State", "MA"}, {"Zip", "02169"}, {"TznId", 1}, {"ContactName", "Raj Patel"}, {"ContactPhone", "5550102000"}, {"StartDate", since}, {"LastPostNo", 2}});
    t.Commit();
    Info(out) << t.FileName() << '\n';
  }
  {
    TtbTable posts, auth;
    open(posts, qel, "PostMaster");
    open(auth, qel, "KivAuthTelNo");
    for (const Post &p : kPosts) {
      Add(posts, {{"PstId", p.PstId}, {"PostNo", p.PostNo}, {"ClnID", p.ClnId}, {"SitId", p.SitId}, {"Status", "A"}, {"Name", p.Name}, {"Phone", p.Phone}, {"StartDate", today - 400}, {"TznId", p.TznId}, {"WeeksInRotation", 1}, {"MobilePatrol", p.PstId == 5 ? "Y" : "N"}});
      Add(auth, {{"ID", 0}, {"Type", "P"}, {"Kivid", p.PstId}, {"Name", QString("%1 %2").arg(p.SiteCode, p.Name)}, {"AuthTelNo", p.Phone}, {"Description", "Post telephone"}, {"Status", "Active"}});
    }
    Add(auth, {{"ID", 0}, {"Type", "S"}, {"Kivid", 201}, {"Name", "HW3 Guard House"}, {"AuthTelNo", "+15550100300"}, {"Description", "Site guard house telephone"}, {"Status", "Active"}});
    posts.Commit();
    auth.Commit();
    Info(out) << posts.FileName() << '\n';
    Info(out) << auth.FileName() << '\n';
  }
  {
    TtbTable emp, empL, phones;
    open(emp, qel, "EmployeeMaster");
    open(empL, local, "LocalEmployeeMaster");
    open(phones, qel, "EmployeeTelePhones");
    std::vector<Employee> everyone = kEmployees;
    everyone.insert(everyone.end(), kCallers.begin(), kCallers.end());
    auto addLocal = [&](const Employee &e, const char *firstName) {
      Add(empL, {{"EmpID", e.EmpId}, {"FirstName", firstName}, {"LastName", e.Last}, {"KivPassword", e.Password}, {"ChangedBy", "KIVDB"}, {"ChangedDt", today - 30}, {"ChangedTime", TimeOfMs(now)}});
    };
    everyone.push_back(kHiredSinceLastSync);
    std::sort(everyone.begin(), everyone.end(), [](const Employee &a, const Employee &b) { return a.EmpId < b.EmpId; });
    for (const Employee &e : everyone) {
      const QString mobile = QString("+1555020%1").arg(e.EmpId);
      Add(emp, {{"EmpID", e.EmpId}, {"FirstName", e.First}, {"LastName", e.Last}, {"KivPassword", e.Password}, {"PhoneNo", QString("555030%1").arg(e.EmpId)}});
      if (e.EmpId != kHiredSinceLastSync.EmpId)
        addLocal(e, e.EmpId == kRenamedEmpId ? kOldLocalFirstName : e.First);
      Add(phones, {{"EmpID", e.EmpId}, {"SortOrder", "0001"}, {"PhoneType", "Mobile"}, {"PhoneNo", mobile}});
      Add(phones, {{"EmpID", e.EmpId}, {"SortOrder", "0002"}, {"PhoneType", "Home"}, {"PhoneNo", QString("+1555030%1").arg(e.EmpId)}});
    }
    for (const Employee &e : kLeftSinceLastSync)
      addLocal(e, e.First);
    emp.Commit();
    empL.Commit();
    phones.Commit();
    Info(out) << emp.FileName() << '\n' << "filled   " << empL.FileName() << '\n' << "filled   " << phones.FileName() << '\n';
  }
  {
    TtbTable t;
    open(t, qel, "KivSendToTelNo");
    struct Row { const char *Type; qint32 KivId; const char *Name, *Last, *First, *Number; };
    const std::vector<Row> rows = {
        {"D", 0, "Dispatch supervisor", "Grant", "Olivia", "+15550109999"},
        {"C", 1, "Northwind account manager", "Park", "Ellen", "+15550101001"},
        {"S", 201, "Warehouse 3 site lead", "Patel", "Raj", "+15550102001"},
        {"P", 1, "Lobby captain", "Hughes", "Tom", "+15550101002"},
        {"X", 1, "Northwind monitoring", "", "", "11"},  // both scans, copy to the defaults
        {"Y", 201, "Warehouse 3 monitoring", "", "", "1"},
        {"Z", 5, "Mobile patrol monitoring", "", "", "3"},  // check-out scan only
    };
    for (const Row &r : rows)
      Add(t, {{"ID", 0}, {"Type", r.Type}, {"KivID", r.KivId}, {"Name", r.Name}, {"Last Name", r.Last}, {"First Name", r.First}, {"SendToTelNo", r.Number}, {"Status", "Active"}, {"ChangedBy", "KIVDB"}, {"ChangedDaTe", today}});
    t.Commit();
    Info(out) << t.FileName() << '\n';
  }

  // Three weeks of shifts: every post's shifts every day, the guards taking turns. A shift under
  // way was called in for; a shift that is over was called in and out for.
  const TDateTime firstDay = dm.TDateTimeToSchWeekStart(today) - 7;
  auto dispatchTime = [](const Post &p, TDateTime siteTime) { return siteTime + HoursBehindDispatch(p.TznId) / 24.0; };
  for (int w = 0; w < 3; ++w) {
    const TDateTime weekStart = firstDay + 7 * w;
    TtbTable sch;
    open(sch, {}, dm.TDateTimeToSchFullFileName(weekStart));
    for (int d = 0; d < 7; ++d) {
      const TDateTime day = weekStart + d;
      int slot = 0;
      for (const Post &p : kPosts) {
        for (const auto &[from, to] : p.Shifts) {
          const qint32 empId = kEmployees[(slot++ + w * 7 + d) % kEmployees.size()].EmpId;
          const TDateTime start = day + from / 24.0, end = day + (to <= from ? 1 : 0) + to / 24.0;
          AddShiftRecord(sch, dm, {&p, empId, start, end}, p.TznId, dispatchTime(p, start) <= now, dispatchTime(p, end) < now);
        }
      }
    }
    sch.Commit();
    Info(out) << sch.FileName() << '\n';
  }

  // Shifts of their own for the guards below, written into the week of their start (site time).
  auto addOwnShift = [&](const Post &p, qint32 empId, TDateTime start, TDateTime end, qint32 tznId, bool checkedIn = false) {
    // Whole minutes: a start a hair before midnight, left by the hour arithmetic, would be filed
    // under the wrong day.
    start = std::round(start * 1440.0) / 1440.0;
    end = std::round(end * 1440.0) / 1440.0;
    TtbTable sch;
    open(sch, {}, dm.TDateTimeToSchFullFileName(dm.TDateTimeToSchWeekStart(start)));
    AddShiftRecord(sch, dm, {&p, empId, start, end}, tznId, checkedIn, false);
    sch.Commit();
  };

  // Waiting call-ins, one of each outcome, around shifts of their own that started two whole hours
  // before now (the demo's tolerances: 60 minutes on time either side of a shift's start or end,
  // then 10 minutes early or late). Most are at the Front Gate, in the dispatch office's zone;
  // Hana Sato's shift names a zone TimeZoneMaster does not hold; Carl Young guards the desert
  // storage yard, two hours behind dispatch; Ivan Horvat calls from a number nobody authorised.
  const Post &lobby = kPosts[0], &gate = kPosts[2], &dock = kPosts[3], &yard = kPosts[5];
  const TDateTime base = DateOf(now) + std::floor(TimeOf(now) * 24.0) / 24.0 - 2 / 24.0;
  struct DemoCall {
    const Post *P;
    qint32 EmpId;
    qint32 CallType;
    TDateTime At;  // dispatch office time, as the phone call handler stores it
    QString Caller;
  };
  std::vector<DemoCall> calls;
  addOwnShift(gate, 1009, base, base + 8 / 24.0, kEasternTznId);
  calls.push_back({&gate, 1009, 1, IncMinute(base, 2), gate.Phone});    // on time
  calls.push_back({&gate, 1009, 7, IncMinute(now, -10), gate.Phone});   // lunch check-out: left for a dispatcher
  addOwnShift(gate, 1010, base, base + 8 / 24.0, kEasternTznId);
  calls.push_back({&gate, 1010, 1, IncMinute(base, -65), gate.Phone});  // early
  addOwnShift(gate, 1011, base, base + 8 / 24.0, kEasternTznId);
  calls.push_back({&gate, 1011, 1, IncMinute(base, 65), gate.Phone});   // late
  addOwnShift(gate, 1012, base - 8 / 24.0, base, kEasternTznId, true);
  calls.push_back({&gate, 1012, 2, IncMinute(base, 3), gate.Phone});    // check-out on time
  calls.push_back({&gate, 1013, 1, IncMinute(now, -20), gate.Phone});   // no shift in the week
  addOwnShift(gate, 1014, base, base + 8 / 24.0, kUnknownTznId);
  calls.push_back({&gate, 1014, 1, IncMinute(base, 1), gate.Phone});    // unknown time zone
  addOwnShift(gate, 1015, base, base + 8 / 24.0, kEasternTznId);
  calls.push_back({&gate, 1015, 1, IncMinute(base, 4), "+15559990000"});  // unauthorised number
  const TDateTime yardStart = base - HoursBehindDispatch(kArizonaTznId) / 24.0;
  addOwnShift(yard, 1019, yardStart, yardStart + 8 / 24.0, kArizonaTznId);
  calls.push_back({&yard, 1019, 1, IncMinute(base, 5), yard.Phone});    // on time, in Arizona
  for (const DemoCall &c : calls)
    KivDbAddCallIn(local, {c.EmpId, c.CallType, c.At, c.Caller, c.P->ClnId, c.P->SitId, c.P->PstId, c.P->PostNo, c.P->SiteCode});

  // Guards who do not call in: their shifts come due during the first minutes of the run (the
  // demo's grace time is 15 minutes), and the no-call-in scan messages them and the people set up
  // for their post (the lobby's captain), their client's default (the desert yard has nobody of
  // its own) or their site (the dock, whose site also copies the default recipients).
  addOwnShift(lobby, 1016, IncMinute(now, -20), IncMinute(now, 460), kEasternTznId);  // missed check-in
  const TDateTime yardMissedStart = IncMinute(now, -20) - HoursBehindDispatch(kArizonaTznId) / 24.0;
  addOwnShift(yard, 1017, yardMissedStart, yardMissedStart + 8 / 24.0, kArizonaTznId);  // missed check-in
  // A short shift, so that it starts in this schedule week (the scan looks at this week's file)
  // unless the week began less than two and a half hours ago.
  addOwnShift(dock, 1018, IncMinute(now, -140), IncMinute(now, -20), kEasternTznId, true);  // missed check-out
  out << "filled   " << local << "KivMstL.dat (waiting call-ins)\n";
}
