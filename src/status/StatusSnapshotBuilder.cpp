// The status page's picture of the day, read from today's part of each table (see the header).
#include "status/StatusSnapshotBuilder.h"

#include "platform/TickCounter.h"

#include "db/KivRecCodes.h"
#include "db/UKivCtyp.h"
#include "db/UKivPRst.h"
#include "db/KivDb_.h"
#include "db/TableCatalog.h"
#include "notify/AlertLadder.h"
#include "notify/AlertStore.h"
#include "notify/SmsOutbox.h"
#include "notify/SmsSender.h"
#include "util/KivExceptions.h"
#include "util/Zstrrtns.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

// Opens a read-only cursor of the builder's own on a table (a catalog name, or a weekly file's
// path) of one of the data module's databases.
void OpenOwnCursor(TtbTable &table, TtbDatabase &database, const QString &tableName, const QString &index) {
  table.SetDatabase(&database);
  table.SetTableName(tableName);
  table.ReadOnly = true;
  table.SetIndexName(index);
  table.Open();
}

QString Field(TtbTable &table, const char *name) { return table.FieldByName(QString::fromLatin1(name)).AsString(); }
qint64 IntField(TtbTable &table, const char *name) { return table.FieldByName(QString::fromLatin1(name)).AsInteger(); }
TDateTime DateTimeFields(TtbTable &table, const char *date, const char *time) {
  return DateOf(table.FieldByName(QString::fromLatin1(date)).AsDateTime()) +
         TimeOf(table.FieldByName(QString::fromLatin1(time)).AsDateTime());
}

QString PersonName(const QString &first, const QString &last) {
  return (first.trimmed() + QLatin1Char(' ') + last.trimmed()).trimmed();
}

// What a message-log record is about, by its notification code.
QString NoticeKind(int code) {
  switch (code) {
  case knNotCheckedIn:
    return QStringLiteral("Missed check-in");
  case knNotCheckedOut:
    return QStringLiteral("Missed check-out");
  case knEarlyCheckIn:
    return QStringLiteral("Early check-in");
  case knLateCheckIn:
    return QStringLiteral("Late check-in");
  case knEarlyCheckOut:
    return QStringLiteral("Early check-out");
  case knLateCheckOut:
    return QStringLiteral("Late check-out");
  case knNonAuthCallIn:
    return QStringLiteral("Call from a number not authorised");
  default:
    return QStringLiteral("Notice ") + QString::number(code);
  }
}

// Whether a call-in's process result says a shift was matched and its caller checked (the
// early/late step ran past the caller check).
bool CallerWasChecked(int result) {
  return (result >= tkcrEarlyOn && result <= tkcrLateOff) ||
         (result >= tkcrMatchedSchDatesOutOfRange && result <= tkcrUnableToDoSchTznCalc) ||
         result == tkcrNotUpdSchFromNonAuthNum;
}

bool IsCheckIn(int callType) {
  const int low = callType & 0xFF;
  return low == tkctCheckIn || low == tkctSiteCheckIn;
}
bool IsCheckOut(int callType) {
  const int low = callType & 0xFF;
  return low == tkctCheckOut || low == tkctSiteCheckOut;
}

// The last day a date field can hold, 9999-12-31.
constexpr TDateTime kLastDay = MaxDateTimeValue - 1;

// Two values of a NOCASE key field in the same run of the index.
bool SameKeyText(const QVariant &a, const QVariant &b) {
  if (a.isNull() || b.isNull())
    return a.isNull() == b.isNull();
  return a.toString().compare(b.toString(), Qt::CaseInsensitive) == 0;
}

}  // namespace

// The state of one build: the builder's memory, the data module, the picture being filled and the
// look-ups cached for this build.
struct TStatusBuild {
  TStatusBuild(TStatusSnapshotBuilder &builder, TKivDb_Dm &dm, TStatusSnapshot &snapshot, TDateTime now)
      : B(builder), Dm(dm), S(snapshot), Now(now), Today(DateOf(now)) {}
  TStatusSnapshotBuilder &B;
  TKivDb_Dm &Dm;
  TStatusSnapshot &S;
  const TDateTime Now, Today;

  // The call-ins of today that matched a shift, by week folder + "/" + SchId.
  struct TShiftCalls {
    TDateTime InAt = 0, OutAt = 0;  // the call's time in the site's time
    int InResult = -1;
    bool Review = false;
  };
  QHash<QString, TShiftCalls> Calls;
  QHash<qint32, QString> Guards, Sites;
  QHash<QString, QString> Posts;
  // Active authorised numbers (trimmed, upper case, as stored and normalised) by "type/id", and
  // whether the list has any row at all.
  struct TAuthList {
    bool HasRows = false;
    QSet<QString> Numbers;
  };
  QHash<QString, TAuthList> AuthLists;
  TtbTable EmpMast, AuthTelNo, Outbox;

  void Problem(const QString &part, const std::exception &e) {
    S.Problems.push_back(part + QStringLiteral(": ") + ExceptionMessage(e));
  }
  QString ShiftKey(TDateTime weekStart, qint32 schId) const {
    return Dm.TDateTimeToSchDir(weekStart) + QLatin1Char('/') + QString::number(schId);
  }

  QString GuardName(qint32 empId) {
    if (auto it = Guards.constFind(empId); it != Guards.constEnd())
      return *it;
    QString name;
    if (!EmpMast.Active())
      OpenOwnCursor(EmpMast, Dm.QEL, QStringLiteral("EmployeeMaster"), EmployeeMasterIx::ByEmpId);
    if (EmpMast.FindKey({empId}))
      name = PersonName(Field(EmpMast, "FirstName"), Field(EmpMast, "LastName"));
    if (name.isEmpty())
      name = QStringLiteral("Employee ") + QString::number(empId);
    Guards.insert(empId, name);
    return name;
  }
  QString SiteName(qint32 sitId) {
    if (auto it = Sites.constFind(sitId); it != Sites.constEnd())
      return *it;
    return *Sites.insert(sitId, Dm.GetSiteName(sitId).trimmed());
  }
  QString PostName(qint32 sitId, qint32 postNo) {
    const QString key = QString::number(sitId) + QLatin1Char('/') + QString::number(postNo);
    if (auto it = Posts.constFind(key); it != Posts.constEnd())
      return *it;
    return *Posts.insert(key, Dm.GetPostName(sitId, postNo).trimmed());
  }

  const TAuthList &AuthList(const QString &type, qint32 id) {
    const QString key = type + QLatin1Char('/') + QString::number(id);
    if (auto it = AuthLists.constFind(key); it != AuthLists.constEnd())
      return *it;
    if (!AuthTelNo.Active())
      OpenOwnCursor(AuthTelNo, Dm.QEL, QStringLiteral("KivAuthTelNo"), KivAuthTelNoIx::ByTypeKivId);
    TAuthList list;
    AuthTelNo.SetRange({type, id}, {type, id});
    for (; !AuthTelNo.Eof(); AuthTelNo.Next()) {
      list.HasRows = true;  // a list of inactive numbers is still a list
      const QString number = Field(AuthTelNo, "AuthTelNo").trimmed();
      if (!UTrimEq(Field(AuthTelNo, "Status"), QStringLiteral("Active")) || number.isEmpty())
        continue;
      list.Numbers.insert(number.toUpper());
      list.Numbers.insert(TSmsServiceSender::TransformValidNo(number).trimmed().toUpper());
    }
    return *AuthLists.insert(key, list);
  }
  // The rule of the call-in processing: the caller's number is on the post's, site's or client's
  // list of active numbers, or none of the three has any number at all.
  bool CallerAuthorised(const QString &caller, qint32 pstId, qint32 sitId, qint32 clnId) {
    const QString number = caller.trimmed().toUpper();
    const TAuthList *lists[] = {&AuthList(QStringLiteral("P"), pstId), &AuthList(QStringLiteral("S"), sitId),
                                &AuthList(QStringLiteral("C"), clnId)};
    bool anyRows = false;
    for (const TAuthList *list : lists) {
      if (list->Numbers.contains(number))
        return true;
      anyRows = anyRows || list->HasRows;
    }
    return !anyRows;
  }

  // Whether every alert this handler stored about the shift's missed check-in (or check-out) was
  // set aside unsent; an outbox that cannot be read counts as not (and is named in Problems).
  bool AlertNeverSent(const TStatusShift &s, TDateTime monEnd, bool isCheckin) {
    try {
      if (!Outbox.Active())
        OpenOwnCursor(Outbox, Dm.KIV, QStringLiteral("KivSmsOutbox"), KivSmsOutboxIx::ByKey);
      return SmsOutboxAlertNeverSent(Outbox, SmsOutboxShiftSubject(s.Week, s.SchId, s.EmpId, s.MonStart, monEnd),
                                     isCheckin ? knNotCheckedIn : knNotCheckedOut);
    } catch (const std::exception &e) {
      Problem(QStringLiteral("Outbox"), e);
      return false;
    }
  }

  void ReadCallIns();
  void ReadShifts();
  void ReadWeek(TDateTime weekStart);
  void AddShift(TtbTable &schedule, TDateTime weekStart, QSet<qint32> &added);
  void ReadMessageLog();
  void ReadOutbox();
  void ReadAlerts();
};

void TStatusBuild::ReadCallIns() {
  TtbTable t;
  OpenOwnCursor(t, Dm.QEL, QStringLiteral("PhoneCallInMaster"), PhoneCallInMasterIx::ByActivity);
  t.SetRange({KivActivityState::Done, Today}, {KivActivityState::Done, Today});
  for (; !t.Eof(); t.Next()) {
    TStatusCallIn c;
    c.At = DateTimeFields(t, "LocalCalledInDate", "LocalCalledInTime");
    c.KivId = qint32(IntField(t, "KivId"));
    c.EmpId = qint32(IntField(t, "EmpId"));
    c.Guard = PersonName(Field(t, "EmpFirstName"), Field(t, "EmpLastName"));
    const int callType = int(IntField(t, "CallType"));
    static const TuKivCallType callTypes;
    static const TuKivProcessResult results;
    c.CallType = callTypes.GetText(callType & 0xFF);
    c.Caller = Field(t, "CallerID").trimmed();
    c.Result = int(IntField(t, "AutoProcessResult"));
    c.ResultText = results.GetText(c.Result);
    c.ForReview = UTrimEq(Field(t, "Status"), KivCallInStatus::Open);
    if (CallerWasChecked(c.Result)) {
      const qint32 sitId = qint32(IntField(t, "SitID"));
      c.Site = SiteName(sitId);
      c.Post = PostName(sitId, qint32(IntField(t, "PostNo")));
      c.Auth = CallerAuthorised(c.Caller, qint32(IntField(t, "PstId")), sitId, qint32(IntField(t, "ClnId")))
                   ? TStatusCallIn::TAuth::Authorised
                   : TStatusCallIn::TAuth::NotAuthorised;
      const qint32 schId = qint32(IntField(t, "SchId"));
      if (schId != 0 && (IsCheckIn(callType) || IsCheckOut(callType))) {
        TShiftCalls &calls = Calls[ShiftKey(DateOf(t.FieldByName(QStringLiteral("SchDate")).AsDateTime()), schId)];
        const TDateTime actual = DateTimeFields(t, "ActualCalledInDate", "ActualCalledInTime");
        if (IsCheckIn(callType)) {
          calls.InAt = actual;
          calls.InResult = c.Result;
        } else {
          calls.OutAt = actual;
        }
        calls.Review = calls.Review || c.ForReview;
      }
    }
    S.CallIns.push_back(std::move(c));
  }
}

void TStatusBuild::ReadShifts() {
  // A shift of today may be filed in the week of yesterday or tomorrow (a site behind or ahead of
  // the dispatch office near a week's edge).
  QVector<TDateTime> weeks;
  for (TDateTime day : {Today - 1, Today, Today + 1}) {
    const TDateTime weekStart = Dm.TDateTimeToSchWeekStart(day);
    if (!weeks.contains(weekStart))
      weeks.push_back(weekStart);
  }
  for (TDateTime weekStart : weeks) {
    try {
      ReadWeek(weekStart);
    } catch (const std::exception &e) {
      Problem(QStringLiteral("Schedule ") + Dm.TDateTimeToSchDir(weekStart), e);
    }
  }
  std::sort(S.Shifts.begin(), S.Shifts.end(), [](const TStatusShift &a, const TStatusShift &b) {
    if (int c = a.Site.compare(b.Site, Qt::CaseInsensitive))
      return c < 0;
    if (int c = a.Post.compare(b.Post, Qt::CaseInsensitive))
      return c < 0;
    return a.Start < b.Start;
  });
}

void TStatusBuild::ReadWeek(TDateTime weekStart) {
  const QString path = Dm.TDateTimeToSchFullFileName(weekStart);
  if (!QFileInfo::exists(path))
    return;  // a week not scheduled yet (or no longer kept)
  TtbTable t;
  OpenOwnCursor(t, Dm.QEL, path, ScheduleCurrentIx::ByCheckIn);
  QSet<qint32> added;
  // Each index starts with a check status: visit each status's run, and in it today's dates
  // (by the start, by the end, both in dispatch time).
  const struct {
    const QString &Index;
    const char *Status, *Date;
  } walks[] = {{ScheduleCurrentIx::ByCheckIn, "CheckInStatus", "MonStartDate"},
               {ScheduleCurrentIx::ByCheckOut, "CheckOutStatus", "MonEndDate"}};
  for (const auto &walk : walks) {
    t.SetIndexName(walk.Index);
    t.CancelRange();
    t.First();
    QVector<QVariant> visited;
    while (!t.Eof()) {
      const QVariant status = t.FieldByName(QString::fromLatin1(walk.Status)).Value();
      if (std::any_of(visited.begin(), visited.end(), [&](const QVariant &v) { return SameKeyText(v, status); }))
        break;  // defensive: a run seen already means the index did not move on
      visited.push_back(status);
      if (t.FindNearest({status, Today})) {
        for (; !t.Eof() && SameKeyText(t.FieldByName(QString::fromLatin1(walk.Status)).Value(), status) &&
               DateOf(t.FieldByName(QString::fromLatin1(walk.Date)).AsDateTime()) == Today;
             t.Next())
          AddShift(t, weekStart, added);
      }
      // On to the next status's run: past every date of this one (the last valid day).
      if (!t.FindNearest({status, kLastDay}))
        break;
    }
  }
}

void TStatusBuild::AddShift(TtbTable &t, TDateTime weekStart, QSet<qint32> &added) {
  const qint32 schId = qint32(IntField(t, "SchId"));
  if (added.contains(schId))
    return;
  added.insert(schId);
  TStatusShift s;
  s.Week = Dm.TDateTimeToSchDir(weekStart);
  s.SchId = schId;
  s.SitId = qint32(IntField(t, "SitId"));
  s.PostNo = qint32(IntField(t, "PostNo"));
  s.EmpId = qint32(IntField(t, "EmpId"));
  s.Site = SiteName(s.SitId);
  s.Post = PostName(s.SitId, s.PostNo);
  s.Guard = GuardName(s.EmpId);
  s.MonStart = DateTimeFields(t, "MonStartDate", "MonStartTime");
  const bool checkedIn = UTrimEq(Field(t, "CheckInStatus"), SchCheckStatus::Checked);
  const bool checkedOut = UTrimEq(Field(t, "CheckOutStatus"), SchCheckStatus::Checked);

  // The times as scheduled: remembered from before the check-in and check-out moved them.
  const QString key = s.Week + QLatin1Char('/') + QString::number(schId);
  const TDateTime start = DateTimeFields(t, "StartDate", "StartTime");
  const TDateTime end = DateTimeFields(t, "EndDate", "EndTime");
  auto memo = B.FScheduled.find(key);
  if (memo == B.FScheduled.end())
    memo = B.FScheduled.insert(key, {start, end});
  if (!checkedIn)
    memo->Start = start;
  if (!checkedOut)
    memo->End = end;
  s.Start = memo->Start;
  s.End = memo->End;

  const TShiftCalls calls = Calls.value(key);
  s.CallIn = calls.InAt;
  s.CallOut = calls.OutAt;
  if (checkedOut) {
    s.State = TShiftState::CheckedOut;
  } else if (UTrimEq(Field(t, "KivCheckedOut"), SchKivChecked::MissedHandled)) {
    s.State = AlertNeverSent(s, DateTimeFields(t, "MonEndDate", "MonEndTime"), false)
                  ? TShiftState::MissedCheckOutNotAlerted
                  : TShiftState::MissedCheckOut;
  } else if (checkedIn) {
    switch (calls.InResult) {
    case tkcrEarlyOn:
      s.State = TShiftState::CheckedInEarly;
      break;
    case tkcrOnTimeOn:
      s.State = TShiftState::CheckedInOnTime;
      break;
    case tkcrLateOn:
      s.State = TShiftState::CheckedInLate;
      break;
    default:
      s.State = TShiftState::CheckedIn;
    }
    if (s.State != TShiftState::CheckedIn)
      s.Minutes = int(std::lround(std::fabs(calls.InAt - s.Start) * 24 * 60));
  } else if (UTrimEq(Field(t, "KivCheckedIn"), SchKivChecked::MissedHandled)) {
    s.State = AlertNeverSent(s, DateTimeFields(t, "MonEndDate", "MonEndTime"), true) ? TShiftState::MissedCheckInNotAlerted
                                                                                    : TShiftState::MissedCheckIn;
  } else if (calls.Review) {
    s.State = TShiftState::WaitingForReview;
  } else if (Now < s.MonStart) {
    s.State = TShiftState::NotYetDue;
  } else {
    s.State = TShiftState::NotCheckedIn;
  }
  S.Shifts.push_back(std::move(s));
}

namespace {
// The first CellPhoneMsgLog id of `day` or later (the id a record of that day will have at the
// least, when none exists yet). Ids rise with the records' date stamps, so the test "the record at
// or after this id is of the day or later, or there is none" turns true once and stays true: an
// exponential then a binary search on the id, each probe one seek.
qint64 FirstMsgLogIdOfDay(TtbTable &log, TDateTime day) {
  const auto stampDay = [&] { return DateOf(log.FieldByName(QStringLiteral("ChangedDate")).AsDateTime()); };
  log.First();
  if (log.Eof())
    return 0;
  qint64 lo = IntField(log, "ID");  // the test is false here, true at hi
  if (stampDay() >= day)
    return lo;
  qint64 hi = 0;
  for (qint64 step = 1;; step *= 2) {
    if (!log.FindNearest({lo + step}) || stampDay() >= day) {
      hi = lo + step;
      break;
    }
    lo = IntField(log, "ID");
  }
  while (hi - lo > 1) {
    const qint64 mid = lo + (hi - lo) / 2;
    if (!log.FindNearest({mid}) || stampDay() >= day)
      hi = mid;
    else
      lo = IntField(log, "ID");
  }
  return hi;
}
}  // namespace

void TStatusBuild::ReadMessageLog() {
  TtbTable t;
  OpenOwnCursor(t, Dm.QEL, QStringLiteral("CellPhoneMsgLog"), CellPhoneMsgLogIx::ById);
  if (B.FMsgLogDay != Today) {
    B.FMsgLogFirstId = FirstMsgLogIdOfDay(t, Today);
    B.FMsgLogDay = Today;
  }
  for (t.FindNearest({B.FMsgLogFirstId}); !t.Eof(); t.Next()) {
    const TDateTime at = DateTimeFields(t, "ChangedDate", "ChangedTime");
    if (DateOf(at) != Today)
      continue;
    TStatusText x;
    x.At = at;
    x.To = PersonName(Field(t, "FirstName"), Field(t, "LastName"));
    x.Number = Field(t, "CallerID").trimmed();
    x.Kind = NoticeKind(int(IntField(t, "CallType")));
    x.About = Field(t, "Name").trimmed();
    x.Send = UTrimEq(Field(t, "SendStatus"), QStringLiteral("S")) ? TStatusText::TSend::Sent : TStatusText::TSend::Failed;
    S.Texts.push_back(std::move(x));
  }
}

void TStatusBuild::ReadOutbox() {
  TtbTable t;
  OpenOwnCursor(t, Dm.KIV, QStringLiteral("KivSmsOutbox"), KivSmsOutboxIx::ById);
  for (qint64 id : SmsOutboxUndelivered(t)) {
    TSmsOutboxMessage m;
    if (!SmsOutboxRead(t, id, m))
      continue;
    TStatusText x;
    x.To = PersonName(m.Recipient.FirstName, m.Recipient.LastName);
    x.Number = m.TelNo;
    x.Kind = NoticeKind(m.CallType);
    x.About = m.LogMsg.trimmed();
    x.Send = TStatusText::TSend::Waiting;
    x.Detail = m.State != SmsOutbox::Answered ? QStringLiteral("waiting to be sent")
               : m.NeverSent                 ? QStringLiteral("not sent; not yet logged: ") + m.ResultText
                                             : QStringLiteral("sent; not yet logged: ") + m.ResultText;
    S.Texts.push_back(std::move(x));
  }
}

void TStatusBuild::ReadAlerts() {
  // Only where alerts are followed: the table may not exist elsewhere.
  if (!TAlertSettings::FromGlobals().On())
    return;
  TtbTable t;
  OpenOwnCursor(t, Dm.KIV, QStringLiteral("KivAlert"), KivAlertIx::ByState);
  std::vector<TAlert> today;
  for (const QString &state : {AlertState::Open, AlertState::Acknowledged, AlertState::Resolved, AlertState::UpToPassed})
    for (const TAlert &a : AlertsOfState(t, state, Today))
      if (DateOf(a.CreatedAt) == Today)
        today.push_back(a);
  std::sort(today.begin(), today.end(), [](const TAlert &a, const TAlert &b) { return a.CreatedAt < b.CreatedAt; });
  for (const TAlert &a : today) {
    TStatusAlert x;
    // The subject ends with the shift's monitored start and end, "yyyymmddhhnn" each.
    const QDateTime edge =
        QDateTime::fromString(a.Subject.section('/', a.IsCheckIn() ? 3 : 4, a.IsCheckIn() ? 3 : 4), "yyyyMMddHHmm");
    x.At = edge.isValid() ? QDateTimeToTDateTime(edge) : a.CreatedAt;
    x.Guard = PersonName(a.FirstName, a.LastName);
    x.Site = a.SiteName;
    x.Post = a.PostName;
    x.Kind = NoticeKind(a.CallType);
    x.State = a.State == AlertState::Open           ? QStringLiteral("open")
              : a.State == AlertState::Acknowledged ? QStringLiteral("acknowledged")
              : a.State == AlertState::Resolved     ? QStringLiteral("resolved")
                                                    : QStringLiteral("unanswered");
    x.Level = a.Level;
    x.LevelAt = a.LevelAt;
    x.AckBy = a.AckName;
    x.AckAt = a.AckAt;
    x.CallAt = a.CallAt;
    x.AllClearSent = a.AllClearSent;
    x.Life = a.Life();
    S.Alerts.push_back(std::move(x));
  }
}

TStatusSnapshotPtr TStatusSnapshotBuilder::Build(TKivDb_Dm &dm, const TStatusProgram &program) {
  auto snapshot = std::make_shared<TStatusSnapshot>();
  TStatusBuild build(*this, dm, *snapshot, Now());
  snapshot->Day = build.Today;
  snapshot->BuiltAt = build.Now;
  snapshot->BuiltTick = GetTickCount();
  snapshot->Program = program;
  if (FScheduledDay != build.Today) {
    FScheduled.clear();  // yesterday's shifts are not shown any more
    FScheduledDay = build.Today;
  }
  // The call-ins first: the shifts' states need them. Each part on its own, so that one table that
  // cannot be read leaves the others shown.
  const struct {
    const char *Part;
    void (TStatusBuild::*Read)();
  } parts[] = {{"Call-ins", &TStatusBuild::ReadCallIns},
               {"Shifts", &TStatusBuild::ReadShifts},
               {"Message log", &TStatusBuild::ReadMessageLog},
               {"Outbox", &TStatusBuild::ReadOutbox},
               {"Alerts", &TStatusBuild::ReadAlerts}};
  for (const auto &part : parts) {
    try {
      (build.*part.Read)();
    } catch (const std::exception &e) {
      build.Problem(QString::fromLatin1(part.Part), e);
    }
  }
  return snapshot;
}
