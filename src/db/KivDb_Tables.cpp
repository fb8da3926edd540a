// The data module's working values, the weekly schedule files, closing idle tables and the small
// look-ups shared by the activities.
#include "db/KivDb_.h"
#include "db/TableCatalog.h"

#include "config/KivGlb.h"

// ---------------------------------------------------------------------------------------------
// Working values

void TKivDb_Dm::InzVars() { InzActivityVars(); }

void TKivDb_Dm::InzActivityVars() { LastTimeClosedTables = Now(); }

// ---------------------------------------------------------------------------------------------
// Weekly schedule files

qint16 TKivDb_Dm::DOWtoDOS(int dow) const {
  int dos = dow - SysVars.Pvar_SchStartDow1 + 1;
  if (dos < 1)
    dos += 7;
  return static_cast<qint16>(dos);
}

qint16 TKivDb_Dm::TDateTimeToDOS(TDateTime dt) const { return DOWtoDOS(DayOfWeek(dt)); }

TDateTime TKivDb_Dm::TDateTimeToSchWeekStart(TDateTime dt) const {
  // The date and the weekday from one reading of the value: the weekday is taken to the nearest
  // millisecond, so the truncated date of a value a hair before midnight would be a day behind it.
  const TDateTime day = DateOf(RoundToMillisecond(dt));
  return day - TDateTimeToDOS(day) + 1;
}

QString TKivDb_Dm::TDateTimeToSchDir(TDateTime dt) const {
  int year = 0, month = 0, day = 0;
  DecodeDate(dt, year, month, day);
  return QString("%1%2%3.SCH").arg(year).arg(month, 2, 10, QChar('0')).arg(day, 2, 10, QChar('0'));
}

QString TKivDb_Dm::TDateTimeToSchFullFileName(TDateTime dt) const {
  return SysVars.QELDataDir + TDateTimeToSchDir(dt) + "/" + SchCurrFileName;
}

bool TKivDb_Dm::OpenSchCurr(TtbTable &Table, const QString &FullFileName, TDateTime &LastUsed) {
  if (Table.Active() && Table.TableName().trimmed().compare(FullFileName.trimmed(), Qt::CaseInsensitive) == 0)
    return true;
  Table.Close();
  Table.SetTableName(FullFileName);
  LastUsed = 0;
  bool exists = false;
  try {
    exists = TbTableExists(FullFileName.trimmed());  // the file, or its week's table on the server
  } catch (const EDatabaseError &E) {
    LogFailMsg("Exception Error in OpenSchCurr : " + E.Message());
  }
  if (!exists) {
    LogFailMsg("Schedule File not found: \r\n" + FullFileName + "\r\n" + (CurrentRecordDesc ? CurrentRecordDesc() : QString()));
    return false;
  }
  try {
    Table.Open();
  } catch (const EDatabaseError &E) {
    LogFailMsg("Exception Error in OpenSchCurr : " + E.Message());
    return false;
  }
  LastUsed = Now();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Closing tables

namespace {
// Whole minutes from `from` to `to` (days * 1440 + hours * 60 + minutes); a negative span is 0.
qint64 WholeMinutesBetween(TDateTime from, TDateTime to) { return to < from ? 0 : DateTimeToMins(to - from); }
}  // namespace

TDateTime &TKivDb_Dm::LastUsedOf(const TtbTable &Table) {
  if (&Table == &SchCurr)
    return SchCurrLastUsed;
  if (&Table == &SchCurr1)
    return schcurr1LastUsed;
  if (&Table == &KivMast)
    return KivMastLastUsed;
  if (&Table == &KivMstL)
    return KivMstLLastUsed;
  if (&Table == &EmpMast)
    return EmpMastLastUsed;
  if (&Table == &KivEmpL)
    return KivEmpLLastUsed;
  static thread_local TDateTime unwatched;
  unwatched = 0;
  return unwatched;
}

bool TKivDb_Dm::CloseTableIfNotBeingUsed(TtbTable &Table, TDateTime &LastUsed, int MinsLimit) {
  if (!Table.Active()) {
    LastUsed = 0;
    return false;
  }
  if (WholeMinutesBetween(LastUsed, Now()) < MinsLimit)
    return false;
  Table.Close();
  LastUsed = 0;
  return true;
}

void TKivDb_Dm::CloseUnusedNonLocalTablesActivity() {
  constexpr int kCloseAfterMins = 1500;  // 25 hours
  const TDateTime now = Now();
  if (LastTimeClosedTables > now || WholeMinutesBetween(LastTimeClosedTables, now) < kCloseAfterMins)
    return;
  LastTimeClosedTables = now;
  DisplayCurrentActivity("Closing Unused Databases");
  struct ClearActivity {
    TKivDb_Dm *Dm;
    ~ClearActivity() { Dm->DisplayCurrentActivity(""); }
  } clear{this};
  if (CloseTableIfNotBeingUsed(SchCurr, SchCurrLastUsed, kCloseAfterMins))
    DisplayStatusAndLog("Current Schedule: " + SchCurr.TableName() + " Closed");
  // The second cursor is judged by the current-week table's last-used time, and never closed
  // while it shares SchCurr's file.
  if (SchCurr1.TableName() != SchCurr.TableName() && CloseTableIfNotBeingUsed(SchCurr1, SchCurrLastUsed, kCloseAfterMins))
    DisplayStatusAndLog("Current Schedule: " + SchCurr1.TableName() + " Closed");
}

void TKivDb_Dm::CloseAllOpenDBTable() {
  for (TtbTable *t : {&KivEmpL, &KivMstL, &KivMast, &SchCurr, &SchCurr1, &EmpMast, &tblKivErrorMsglog, &tblCellPhnMsgLog,
                      &tblKivAuthTelNo, &tblKivSendToTelNo, &tblSiteMast, &tblPstMast, &EmpPhone, &tblSmsOutbox,
                      &tblCallInOutcome, &tblAlerts, &tblAlertReplies})
    t->Close();
  SchCurrLastUsed = schcurr1LastUsed = KivMastLastUsed = EmpMastLastUsed = KivMstLLastUsed = KivEmpLLastUsed = 0;
  Session.Close();
}

// ---------------------------------------------------------------------------------------------
// Look-ups

namespace {
// The Name of the record found on the table's default index, or "Unknow".
QString NameByKey(TtbTable &table, const QString &index, const QVariantList &key) {
  table.Open();
  table.SetIndexName(index);
  return table.FindKey(key) ? table.FieldByName("Name").AsString() : QStringLiteral("Unknow");
}
}  // namespace

QString TKivDb_Dm::GetSiteName(qint32 SitId) { return NameByKey(tblSiteMast, SiteMasterIx::BySitId, {SitId}); }

QString TKivDb_Dm::GetPostName(qint32 SitId, qint32 PostNo) {
  return NameByKey(tblPstMast, PostMasterIx::BySitPost, {SitId, PostNo});
}

int TKivDb_Dm::GetTitanExceptionErrorNo(const std::exception &E) {
  const auto *engine = dynamic_cast<const ETitanEngineError *>(&E);
  return engine ? engine->NativeError() : 0;
}

bool TKivDb_Dm::IsExceptionAllowableTitanError(const std::exception &E) {
  return GetTitanExceptionErrorNo(E) == tbErrRecordLocked;
}
