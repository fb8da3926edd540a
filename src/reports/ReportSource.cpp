#include "reports/ReportSource.h"

#include "autoupdate/UKivPRst.h"
#include "db/TableCatalog.h"
#include "engine/TbEngine.h"
#include "util/Zstrrtns.h"

namespace {

qint64 ShiftKey(TDateTime weekStart, qint32 schId) { return qint64(DateOf(weekStart)) * 4294967296LL + quint32(schId); }

qint32 Int(TtbTable &t, const char *name) { return static_cast<qint32>(t.FieldByName(name).AsInteger()); }
TDateTime Moment(TtbTable &t, const char *date, const char *time) {
  return RoundToMillisecond(t.FieldByName(date).AsDateTime() + t.FieldByName(time).AsDateTime());
}
// The place fields; the call-in tables spell the site's field "SitID".
void ReadPlace(TtbTable &t, TReportPlace &p, const char *sitField) {
  p.ClnId = Int(t, "ClnId");
  p.SitId = Int(t, sitField);
  p.PstId = Int(t, "PstId");
  p.PostNo = Int(t, "PostNo");
  p.EmpId = Int(t, "EmpId");
}

bool Is(TtbTable &t, const char *name, const char *code) { return ReportCodeIs(t.FieldByName(name).AsString(), code); }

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
  for (t.First(); !t.Eof(); t.Next()) {
    TReportShift s;
    s.SchId = Int(t, "SchId");
    ReadPlace(t, s, "SitId");
    s.Start = Moment(t, "StartDate", "StartTime");
    s.End = Moment(t, "EndDate", "EndTime");
    s.MonStart = Moment(t, "MonStartDate", "MonStartTime");
    s.MonEnd = Moment(t, "MonEndDate", "MonEndTime");
    const double lunchStart = t.FieldByName("LunchStartTime").AsDateTime(), lunchEnd = t.FieldByName("LunchEndTime").AsDateTime();
    if (lunchEnd != lunchStart)
      s.LunchHours = (lunchEnd > lunchStart ? lunchEnd - lunchStart : 1 - lunchStart + lunchEnd) * 24.0;
    s.PayHrs = t.FieldByName("PayHrs").AsFloat();
    s.BillingHrs = t.FieldByName("BillingHrs").AsFloat();
    s.CheckedIn = Is(t, "CheckInStatus", "C");
    s.CheckedOut = Is(t, "CheckOutStatus", "C");
    s.InAlerted = Is(t, "KivCheckedIn", "X");
    s.OutAlerted = Is(t, "KivCheckedOut", "X");
    s.ChangedByCallIn = Is(t, "TimeChanged", "Y") && (Is(t, "KivCheckedIn", "Y") || Is(t, "KivCheckedOut", "Y"));
    s.ChangedByHand = Is(t, "ManualCheckedIn", "Y") || Is(t, "ManualCheckedOut", "Y") || Is(t, "ChangedAfterGen", "Y");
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
  for (const char *status : {"C", "O"}) {
    for (const char *type : {"A", "M"}) {
      t.SetRange({status, type, DateOf(from) - 1}, {status, type, DateOf(to) + 1});
      for (; !t.Eof(); t.Next()) {
        TReportCall c;
        c.LocalAt = Moment(t, "LocalCalledInDate", "LocalCalledInTime");
        if (DateOf(c.LocalAt) < DateOf(from) || DateOf(c.LocalAt) > DateOf(to))
          continue;
        c.CallType = Int(t, "CallType");
        c.Result = Int(t, "AutoProcessResult");
        c.Open = Is(t, "Status", "O");
        ReadPlace(t, c, "SitID");
        c.SchId = Int(t, "SchId");
        c.SchDate = t.FieldByName("SchDate").IsNull() ? 0 : t.FieldByName("SchDate").AsDateTime();
        if (c.SchId != 0 && c.SchDate != 0) {
          TReportShiftCalls &s = FByShift[ShiftKey(c.SchDate, c.SchId)];
          const bool matched = c.Result >= tkcrEarlyOn && c.Result <= tkcrLateOff;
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
