// kivdb demo: a small, believable data set around today.
#include "KivDbTool.h"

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
    "; every demo site is in the dispatch office's zone (TimeZoneMaster 1); one demo shift names a\n"
    "; zone TimeZoneMaster does not hold\n"
    "Enabled=1\n"
    "DispatchTimeZone=1\n"
    "DaylightSavingRegion=1\n"
    "\n"
    "[Branches]\n"
    "Enabled=0\n"
    "\n"
    "[KIV]\n"
    "; the SMS gateway account of this installation\n"
    "SID=\n"
    "Token=\n"
    "AuthTelNo=\n";

struct Post {
  qint32 PstId, SitId, ClnId;
  const char *SiteCode;
  qint16 PostNo;
  const char *Name;
  const char *Phone;
  std::vector<std::pair<int, int>> Shifts;  // start and end hour
};

const std::vector<Post> kPosts = {
    {1, 101, 1, "NWT", 1, "Main Lobby", "+15550100101", {{7, 15}, {15, 23}}},
    {2, 101, 1, "NWT", 2, "Parking Garage", "+15550100102", {{23, 7}}},
    {3, 102, 1, "NWP", 1, "Front Gate", "+15550100201", {{8, 16}}},
    {4, 201, 2, "HW3", 1, "Dock Gate", "+15550100301", {{6, 14}, {14, 22}}},
    {5, 201, 2, "HW3", 2, "Mobile Patrol", "+15550100302", {{18, 2}}},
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
};
// A time-zone id TimeZoneMaster does not hold.
constexpr qint32 kUnknownTznId = 9;

struct Shift {
  const Post *P;
  qint32 EmpId;
  TDateTime Start, End;
};

QTextStream &Info(QTextStream &out) { return out << "filled   "; }

// Writes the shift into the open weekly table; a shift that is over counts as checked in and out.
void AddShiftRecord(TtbTable &sch, const TKivDb_Dm &dm, const Shift &s, qint32 tznId, bool done) {
  const Post &p = *s.P;
  const TDateTime today = Date(), now = Now();
  const TDateTime day = DateOf(s.Start);
  const bool crossesMidnight = DateOf(s.End) > day;
  const double hours = (s.End - s.Start) * 24.0;
  Add(sch, {{"SchId", 0}, {"ClnId", p.ClnId}, {"SitId", p.SitId}, {"SitCode", p.SiteCode}, {"PstId", p.PstId}, {"PostNo", p.PostNo}, {"EmpId", s.EmpId},
            {"ShortDay", DOWtoShortDay(DayOfWeek(day))}, {"Week", 1}, {"DayOfSch", dm.TDateTimeToDOS(day)},
            {"StartDate", day}, {"StartTime", TimeOf(s.Start)}, {"DayCrossOver", crossesMidnight ? "Y" : "N"},
            {"EndDate", DateOf(s.End)}, {"EndTime", TimeOf(s.End)}, {"LunchStartTime", TimeOf(s.Start + 4 / 24.0)}, {"LunchEndTime", TimeOf(s.Start + 4.5 / 24.0)},
            {"BillingHrs", hours}, {"PayHrs", hours - 0.5}, {"HrsCalcInd", "A"}, {"CheckInMonitoring", "Y"}, {"CheckOutMonitoring", "Y"},
            {"CheckInStatus", done ? "C" : "U"}, {"CheckOutStatus", done ? "C" : "U"}, {"KivCheckedIn", done ? "Y" : ""}, {"KivCheckedOut", done ? "Y" : ""},
            {"MonTznId", 1}, {"MonStartDate", day}, {"MonStartTime", TimeOf(s.Start)}, {"MonEndDate", DateOf(s.End)}, {"MonEndTime", TimeOf(s.End)},
            {"MobilePatrol", p.PstId == 5 ? "Y" : "N"}, {"PayInd", "Y"}, {"BillInd", "Y"}, {"ShiftType", "Regular"}, {"BrnId", 0}, {"TznId", tznId},
            {"ChangedBy", "KIVDB"}, {"ChangedDt", today}, {"ChangedTime", TimeOf(now)}});
}

}  // namespace

void KivDbDemo(const QString &localDir, const QString &qelDir, QTextStream &out) {
  const QString local = localDir.endsWith('/') ? localDir : localDir + '/';
  const QString qel = qelDir.endsWith('/') ? qelDir : qelDir + '/';
  // Refuse before changing anything when a table to fill holds records.
  for (const TtbTableDef &def : TableCatalog()) {
    const QString path = (def.DatabaseName == "KIV" ? local : qel) + def.FileName;
    if (def.TableName == "ScheduleCurrent" || !QFileInfo::exists(path))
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
  dm.QELDataDir = qel;
  const int startDow = GetIniInt(qel + "qelsys.ini", "SCHEDULE", "StartDayOfWeek");
  dm.Pvar_SchStartDow1 = static_cast<qint16>(startDow >= 1 && startDow <= 7 ? startDow : 1);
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
    Add(t, {{"SitId", 201}, {"ClnID", 2}, {"SiteCode", "HW3"}, {"Status", "A"}, {"Name", "Harbor Logistics Warehouse 3"}, {"LocationType", "Industrial"}, {"Address1", "9 Pier Road"}, {"City", "Quincy"}, {"State", "MA"}, {"Zip", "02169"}, {"TznId", 1}, {"ContactName", "Raj Patel"}, {"ContactPhone", "5550102000"}, {"StartDate", since}, {"LastPostNo", 2}});
    t.Commit();
    Info(out) << t.FileName() << '\n';
  }
  {
    TtbTable posts, auth;
    open(posts, qel, "PostMaster");
    open(auth, qel, "KivAuthTelNo");
    for (const Post &p : kPosts) {
      Add(posts, {{"PstId", p.PstId}, {"PostNo", p.PostNo}, {"ClnID", p.ClnId}, {"SitId", p.SitId}, {"Status", "A"}, {"Name", p.Name}, {"Phone", p.Phone}, {"StartDate", today - 400}, {"TznId", 1}, {"WeeksInRotation", 1}, {"MobilePatrol", p.PstId == 5 ? "Y" : "N"}});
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
    for (const Employee &e : everyone) {
      const QString mobile = QString("+1555020%1").arg(e.EmpId);
      Add(emp, {{"EmpID", e.EmpId}, {"FirstName", e.First}, {"LastName", e.Last}, {"KivPassword", e.Password}, {"PhoneNo", QString("555030%1").arg(e.EmpId)}});
      Add(empL, {{"EmpID", e.EmpId}, {"FirstName", e.First}, {"LastName", e.Last}, {"KivPassword", e.Password}, {"ChangedBy", "KIVDB"}, {"ChangedDt", today}, {"ChangedTime", TimeOf(now)}});
      Add(phones, {{"EmpID", e.EmpId}, {"SortOrder", "0001"}, {"PhoneType", "Mobile"}, {"PhoneNo", mobile}});
      Add(phones, {{"EmpID", e.EmpId}, {"SortOrder", "0002"}, {"PhoneType", "Home"}, {"PhoneNo", QString("+1555030%1").arg(e.EmpId)}});
    }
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

  // Three weeks of shifts: every post's shifts every day, the guards taking turns.
  const TDateTime firstDay = dm.TDateTimeToSchWeekStart(today) - 7;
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
          AddShiftRecord(sch, dm, {&p, empId, start, end}, 1, end < now);
        }
      }
    }
    sch.Commit();
    Info(out) << sch.FileName() << '\n';
  }

  // Waiting call-ins, one of each outcome, around shifts of their own at the Front Gate that
  // started two whole hours before now (the demo's tolerances: 60 minutes on time either side of
  // a shift's start or end, then 10 minutes early or late). A call-in is matched in the dispatch
  // office's zone, where all demo sites are, except Hana Sato's, whose shift names a zone
  // TimeZoneMaster does not hold.
  const Post &gate = kPosts[2];
  const TDateTime base = DateOf(now) + std::floor(TimeOf(now) * 24.0) / 24.0 - 2 / 24.0;
  struct DemoCall {
    qint32 EmpId;
    qint32 CallType;
    TDateTime At;
  };
  std::vector<DemoCall> calls;
  auto addOwnShift = [&](qint32 empId, TDateTime start, TDateTime end, qint32 tznId) {
    TtbTable sch;
    open(sch, {}, dm.TDateTimeToSchFullFileName(dm.TDateTimeToSchWeekStart(start)));
    AddShiftRecord(sch, dm, {&gate, empId, start, end}, tznId, false);
    sch.Commit();
  };
  addOwnShift(1009, base, base + 8 / 24.0, 1);
  calls.push_back({1009, 1, IncMinute(base, 2)});      // on time
  calls.push_back({1009, 7, IncMinute(now, -10)});     // lunch check-out: not a check-in or check-out
  addOwnShift(1010, base, base + 8 / 24.0, 1);
  calls.push_back({1010, 1, IncMinute(base, -65)});    // early
  addOwnShift(1011, base, base + 8 / 24.0, 1);
  calls.push_back({1011, 1, IncMinute(base, 65)});     // late
  addOwnShift(1012, base - 8 / 24.0, base, 1);
  calls.push_back({1012, 2, IncMinute(base, 3)});      // check-out on time
  calls.push_back({1013, 1, IncMinute(now, -20)});     // no shift in the week
  addOwnShift(1014, base, base + 8 / 24.0, kUnknownTznId);
  calls.push_back({1014, 1, IncMinute(base, 1)});      // unknown time zone
  for (const DemoCall &c : calls)
    KivDbAddCallIn(local, {c.EmpId, c.CallType, c.At, gate.Phone, gate.ClnId, gate.SitId, gate.PstId, gate.PostNo, gate.SiteCode});
  out << "filled   " << local << "KivMstL.dat (waiting call-ins)\n";
}
