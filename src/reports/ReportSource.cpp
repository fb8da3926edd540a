/*
 * Streams the records the reports need out of the engine's tables as plain values.
 * ReportForEachShift walks one week's schedule file in a chosen index and hands each shift to a
 * callback. TReportCallIns::Load walks PhoneCallInMaster over index ranges and keeps, per shift,
 * the earliest matched check-in and latest matched check-out. It also passes each call-in of the
 * span to an optional callback. Of then finds a shift by its week start and SchId.
 */
#include "reports/ReportSource.h"

#include "db/UKivPRst.h"
#include "db/TableCatalog.h"
#include "engine/TbEngine.h"
#include "util/Zstrrtns.h"

#include <unordered_map>

namespace {

// The day count sits in the high 32 bits and SchId's bits in the low 32, so the same SchId in
// different weeks gives different keys.
qint64 ShiftKey(TDateTime weekStart, qint32 schId) { return qint64(DateOf(weekStart)) * 4294967296LL + quint32(schId); }

// The fields of a table's current record, each found by name once: a report reads the same few
// fields of tens of thousands of records.
class TRow {
public:
  explicit TRow(TtbTable &table) : FTable(table) {}
  TtbField &operator[](const char *name) {
    // Fields are cached by the name's pointer, not its text, so each call site passes a string
    // literal and is looked up once.
    auto it = FFields.find(name);
    if (it == FFields.end())
      it = FFields.emplace(name, FTable.FieldByName(QString::fromLatin1(name))).first;
    return it->second;
  }

private:
  TtbTable &FTable;
  std::unordered_map<const char *, TtbField> FFields;
};

qint32 Int(TRow &t, const char *name) { return static_cast<qint32>(t[name].AsInteger()); }
TDateTime Moment(TRow &t, const char *date, const char *time) {
  return RoundToMillisecond(t[date].AsDateTime() + t[time].AsDateTime());
}
// The place fields; the call-in tables spell the site's field "SitID".
void ReadPlace(TRow &t, TReportPlace &p, const char *sitField) {
  p.ClnId = Int(t, "ClnId");
  p.SitId = Int(t, sitField);
  p.PstId = Int(t, "PstId");
  p.PostNo = Int(t, "PostNo");
  p.EmpId = Int(t, "EmpId");
}

bool Is(TRow &t, const char *name, const char *code) { return ReportCodeIs(t[name].AsString(), code); }

}  // namespace

void ReportForEachShift(const QString &weekFile, const QString &indexName,
                        const std::function<void(const TReportShift &)> &each) {
  ReportRequireWeekFile(weekFile);
  RegisterTableCatalog();
  TtbTable t;
  t.ReadOnly = true;
  t.SetTableName(weekFile);
  t.SetIndexName(indexName);
  t.Open();
  t.HoldSharedReads();
  TRow row(t);
  for (t.First(); !t.Eof(); t.Next()) {
    TReportShift s;
    s.SchId = Int(row, "SchId");
    ReadPlace(row, s, "SitId");
    s.Start = Moment(row, "StartDate", "StartTime");
    s.End = Moment(row, "EndDate", "EndTime");
    s.MonStart = Moment(row, "MonStartDate", "MonStartTime");
    s.MonEnd = Moment(row, "MonEndDate", "MonEndTime");
    const double lunchStart = row["LunchStartTime"].AsDateTime(), lunchEnd = row["LunchEndTime"].AsDateTime();
    // A lunch that crosses midnight is counted across it: 23:30 to 00:30 is 1 - 0.979 + 0.021 of a
    // day, one hour. Equal times mean no lunch.
    if (lunchEnd != lunchStart)
      s.LunchHours = (lunchEnd > lunchStart ? lunchEnd - lunchStart : 1 - lunchStart + lunchEnd) * 24.0;
    s.PayHrs = row["PayHrs"].AsFloat();
    s.BillingHrs = row["BillingHrs"].AsFloat();
    s.CheckedIn = Is(row, "CheckInStatus", "C");
    s.CheckedOut = Is(row, "CheckOutStatus", "C");
    s.InAlerted = Is(row, "KivCheckedIn", "X");
    s.OutAlerted = Is(row, "KivCheckedOut", "X");
    s.ChangedByCallIn = Is(row, "TimeChanged", "Y") && (Is(row, "KivCheckedIn", "Y") || Is(row, "KivCheckedOut", "Y"));
    s.ChangedByHand = Is(row, "ManualCheckedIn", "Y") || Is(row, "ManualCheckedOut", "Y") || Is(row, "ChangedAfterGen", "Y");
    each(s);
  }
}

void TReportCallIns::Load(const QString &qelDir, TDateTime from, TDateTime to,
                          const std::function<void(const TReportCall &)> &each) {
  RegisterTableCatalog();
  TtbTable t;
  t.ReadOnly = true;
  t.SetDatabaseName(IncludeTrailingPathDelimiter(qelDir));
  t.SetTableName("PhoneCallInMaster");
  t.SetIndexName(PhoneCallInMasterIx::ByStatus);
  t.Open();
  t.HoldSharedReads();
  TRow row(t);
  // Two statuses times two processed types give four index ranges. Each range runs from the day
  // before from to the day after to, and the check on the local date at 635 drops that margin.
  for (const char *status : {"C", "O"}) {
    for (const char *type : {"A", "M"}) {
      t.SetRange({status, type, DateOf(from) - 1}, {status, type, DateOf(to) + 1});
      for (; !t.Eof(); t.Next()) {
        TReportCall c;
        c.LocalAt = Moment(row, "LocalCalledInDate", "LocalCalledInTime");
        if (DateOf(c.LocalAt) < DateOf(from) || DateOf(c.LocalAt) > DateOf(to))
          continue;
        c.CallType = Int(row, "CallType");
        c.Result = Int(row, "AutoProcessResult");
        c.Open = Is(row, "Status", "O");
        ReadPlace(row, c, "SitID");
        c.SchId = Int(row, "SchId");
        // A null SchDate reads as 0, which leaves the call tied to no shift.
        c.SchDate = row["SchDate"].IsNull() ? 0 : row["SchDate"].AsDateTime();
        if (c.SchId != 0 && c.SchDate != 0) {
          TReportShiftCalls &s = FByShift[ShiftKey(c.SchDate, c.SchId)];
          // Only results from tkcrEarlyOn to tkcrLateOff set a time; other calls of the shift
          // still mark review or unauthorised.
          const bool matched = c.Result >= tkcrEarlyOn && c.Result <= tkcrLateOff;
          // The earliest check-in and latest check-out win, in whatever order the four ranges
          // return them.
          if (c.IsCheckIn() && matched && (s.In == 0 || c.LocalAt < s.In)) {
            s.In = c.LocalAt;
            s.InResult = c.Result;
          } else if (c.IsCheckOut() && matched && c.LocalAt > s.Out) {
            s.Out = c.LocalAt;
            s.OutResult = c.Result;
          }
          s.Review = s.Review || c.Open;
          s.Unauthorised = s.Unauthorised || c.Result == tkcrNotUpdSchFromNonAuthNum;
        }
        if (each)
          each(c);
      }
    }
  }
}

const TReportShiftCalls *TReportCallIns::Of(TDateTime weekStart, qint32 schId) const {
  const auto it = FByShift.constFind(ShiftKey(weekStart, schId));
  return it == FByShift.constEnd() ? nullptr : &*it;
}
