// A hand-made schedule week, written through the engine (so into SQLite files, or onto the
// PostgreSQL server a database object names for the folder), whose reports are worked out by hand
// in the tests. Week of Sunday 2024-01-07; the report is made on Monday 2024-01-15 12:00.
//
// Client 3, site 7 (Tower <A> & "B"), post 1 (Lobby, PstId 71):
//   S1 guard 1  Mon 08:00-16:00, lunch 12:00-12:30; in late 08:20 (start kept, pay 7.5 -> 7 1/6,
//               TimeChanged), out on time
//   S2 guard 1  Mon 18:00-22:00 (second shift that day); in early 17:50, out late 22:05
//   S3 guard 2  Tue 22:00-Wed 06:00 (across midnight); never checked in, alerted ("X")
//   S7 guard 1  Fri 08:00-16:00; never checked in, not alerted; a call at 08:03 refused for its
//               number (result 30)
//   S4 guard 2  Sat 22:00-Sun 06:00 (across the week's end); in late at 00:10 on the next week's
//               first day, never out, alerted
//   a call-in of guard 4 left for review (result 5), no shift
//   texts to the post: two sent, one failed in the week; one sent the week before
// Client 4, site 8 (Yard), post 2 (Gate, PstId 82), two hours behind the dispatch office:
//   S5 guard 3  Wed 09:00-17:00 site time (11:00-19:00 dispatch); in late at 11:10 dispatch, out 19:00
//   S6 guard 3  Thu 09:00-17:00; checked in and out by hand, changed after generation, pay 7
#pragma once

#include "db/TableCatalog.h"
#include "engine/TbEngine.h"
#include "util/Ztimrtns.h"

#include <QDir>
#include <QFile>
#include <QVariantMap>

namespace handmade {

inline const TDateTime WeekStart = EncodeDate(2024, 1, 7);
inline const TDateTime ReportNow = EncodeDate(2024, 1, 15) + EncodeTime(12, 0, 0, 0);
inline TDateTime At(int day, int h, int m) { return WeekStart + day + EncodeTime(h, m, 0, 0); }

inline void Add(TtbTable &t, const QVariantMap &values) {
  t.Insert();
  for (auto it = values.begin(); it != values.end(); ++it)
    t.FieldByName(it.key()).SetValue(it.value());
  t.Post();
}

inline void Split(QVariantMap &v, const char *date, const char *time, TDateTime at) {
  v[date] = DateOf(at);
  v[time] = TimeOfMs(at);
}

struct Shift {
  int SchId, Cln, Sit, Pst, PostNo, Emp;
  TDateTime Start, End;
  double Behind;  // hours the site is behind the dispatch office
  double Pay, Bill;
  QVariantMap Extra;
};

inline void AddShift(TtbTable &t, const Shift &s) {
  QVariantMap v{{"SchId", s.SchId}, {"ClnId", s.Cln}, {"SitId", s.Sit}, {"PstId", s.Pst}, {"PostNo", s.PostNo},
                {"EmpId", s.Emp}, {"PayHrs", s.Pay}, {"BillingHrs", s.Bill}, {"CheckInStatus", "U"},
                {"CheckOutStatus", "U"}, {"DayOfSch", int(DateOf(s.Start) - WeekStart) + 1}};
  Split(v, "StartDate", "StartTime", s.Start);
  Split(v, "EndDate", "EndTime", s.End);
  Split(v, "MonStartDate", "MonStartTime", s.Start + s.Behind / 24);
  Split(v, "MonEndDate", "MonEndTime", s.End + s.Behind / 24);
  for (auto it = s.Extra.begin(); it != s.Extra.end(); ++it)
    v[it.key()] = it.value();
  Add(t, v);
}

inline void AddCall(TtbTable &t, int kivId, int emp, int callType, TDateTime localAt, int result, const char *status,
                    int cln, int sit, int postNo, int schId) {
  QVariantMap v{{"KivId", kivId}, {"Status", status}, {"ProcessedType", "A"}, {"AutoProcessResult", result},
                {"ActivityState", "D"}, {"EmpId", emp}, {"CallType", callType}, {"ClnId", cln}, {"SitID", sit},
                {"PostNo", postNo}, {"SchId", schId}};
  if (schId)
    v["SchDate"] = WeekStart;
  Split(v, "LocalCalledInDate", "LocalCalledInTime", localAt);
  Split(v, "ActualCalledInDate", "ActualCalledInTime", localAt);
  Add(t, v);
}

inline TtbTable &Open(TtbTable &t, const QString &path) {
  t.SetTableName(path);
  t.Open();
  return t;
}

// Writes the week into qelDir (which ends in '/'); with `shifts` false the week file is empty.
inline void Write(const QString &qelDir, bool shifts = true) {
  RegisterTableCatalog();
  QDir().mkpath(qelDir);
  QFile ini(qelDir + "qelsys.ini");
  ini.open(QIODevice::WriteOnly);
  ini.write("[SCHEDULE]\nStartDayOfWeek=1\n");
  ini.close();
  for (const char *name : {"EmployeeMaster", "SiteMaster", "PostMaster", "PhoneCallInMaster", "CellPhoneMsgLog"})
    TbCreateTableAt(*FindTableDef(name), qelDir + FindTableDef(name)->FileName);
  const QString week = qelDir + "20240107.SCH/SchCurr.Dat";
  QDir().mkpath(qelDir + "20240107.SCH");
  TbCreateTableAt(*FindTableDef("ScheduleCurrent"), week);
  if (!shifts)
    return;
  {
    TtbTable emp;
    Open(emp, qelDir + "EmpMast.dat");
    Add(emp, {{"EmpID", 1}, {"FirstName", "Anne"}, {"LastName", "O'Neil"}});
    Add(emp, {{"EmpID", 2}, {"FirstName", "Bo"}, {"LastName", "Smith, Jr."}});
    Add(emp, {{"EmpID", 3}, {"FirstName", "Kim"}, {"LastName", "Lee <b>&amp;"}});
    TtbTable site;
    Open(site, qelDir + "SiteMast.dat");
    Add(site, {{"SitId", 7}, {"ClnID", 3}, {"Name", "Tower <A> & \"B\""}});
    Add(site, {{"SitId", 8}, {"ClnID", 4}, {"Name", "Yard"}});
    TtbTable post;
    Open(post, qelDir + "PostMast.dat");
    Add(post, {{"PstId", 71}, {"SitId", 7}, {"PostNo", 1}, {"Name", "Lobby"}});
    Add(post, {{"PstId", 82}, {"SitId", 8}, {"PostNo", 2}, {"Name", "Gate"}});
  }
  const QVariantMap in{{"CheckInStatus", "C"}, {"KivCheckedIn", "Y"}, {"ManualCheckedIn", "N"}};
  auto with = [](QVariantMap a, const QVariantMap &b) {
    for (auto it = b.begin(); it != b.end(); ++it)
      a[it.key()] = it.value();
    return a;
  };
  const QVariantMap out{{"CheckOutStatus", "C"}, {"KivCheckedOut", "Y"}, {"ManualCheckedOut", "N"}};
  TtbTable sch;
  Open(sch, week);
  AddShift(sch, {1, 3, 7, 71, 1, 1, At(1, 8, 0), At(1, 16, 0), 0, 7.5 - 1.0 / 3, 8,
                 with(with(in, out), {{"TimeChanged", "Y"}, {"LunchStartTime", EncodeTime(12, 0, 0, 0)},
                                      {"LunchEndTime", EncodeTime(12, 30, 0, 0)}})});
  AddShift(sch, {2, 3, 7, 71, 1, 1, At(1, 18, 0), At(1, 22, 0), 0, 4, 4, with(in, out)});
  AddShift(sch, {3, 3, 7, 71, 1, 2, At(2, 22, 0), At(3, 6, 0), 0, 8, 8, {{"KivCheckedIn", "X"}}});
  AddShift(sch, {4, 3, 7, 71, 1, 2, At(6, 22, 0), At(7, 6, 0), 0, 8, 8, with(in, {{"KivCheckedOut", "X"}})});
  AddShift(sch, {5, 4, 8, 82, 2, 3, At(3, 9, 0), At(3, 17, 0), 2, 8, 8, with(in, out)});
  AddShift(sch, {6, 4, 8, 82, 2, 3, At(4, 9, 0), At(4, 17, 0), 2, 7, 8,
                 {{"CheckInStatus", "C"}, {"CheckOutStatus", "C"}, {"ManualCheckedIn", "Y"}, {"ManualCheckedOut", "Y"},
                  {"ChangedAfterGen", "Y"}}});
  AddShift(sch, {7, 3, 7, 71, 1, 1, At(5, 8, 0), At(5, 16, 0), 0, 8, 8, {}});

  TtbTable calls;
  Open(calls, qelDir + "KivMast.dat");
  AddCall(calls, 1, 1, 1, At(1, 8, 20), 17, "C", 3, 7, 1, 1);
  AddCall(calls, 2, 1, 2, At(1, 16, 0), 19, "C", 3, 7, 1, 1);
  AddCall(calls, 3, 1, 1, At(1, 17, 50), 15, "C", 3, 7, 1, 2);
  AddCall(calls, 4, 1, 2, At(1, 22, 5), 20, "C", 3, 7, 1, 2);
  AddCall(calls, 5, 2, 1, At(7, 0, 10), 17, "C", 3, 7, 1, 4);  // the next week's first day
  AddCall(calls, 6, 3, 1, At(3, 11, 10), 17, "C", 4, 8, 2, 5);
  AddCall(calls, 7, 3, 2, At(3, 19, 0), 19, "C", 4, 8, 2, 5);
  AddCall(calls, 8, 4, 1, At(2, 9, 0), 5, "O", 3, 7, 1, 0);
  AddCall(calls, 9, 1, 1, At(5, 8, 3), 30, "C", 3, 7, 1, 7);

  TtbTable texts;
  Open(texts, qelDir + "CellMsgL.dat");
  for (const auto &[status, day] : {std::pair{"S", 1}, {"S", 6}, {"U", 3}, {"S", -2}})
    Add(texts, {{"ID", 0}, {"Type", "P"}, {"Kivid", 71}, {"SendStatus", status}, {"ChangedDate", WeekStart + day}});
  Add(texts, {{"ID", 0}, {"Type", "S"}, {"Kivid", 7}, {"SendStatus", "S"}, {"ChangedDate", WeekStart + 1}});
}

}  // namespace handmade
