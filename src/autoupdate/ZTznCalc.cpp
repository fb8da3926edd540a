// The time-zone calculator.
#include "autoupdate/ZTznCalc.h"

#include "autoupdate/UDSvRgn.h"
#include "autoupdate/CallInProcessor.h"
#include "db/TableCatalog.h"
#include "engine/TbEngine.h"

#include <cmath>

void TzTimeZoneCalcDeleter::operator()(TzTimeZoneCalc *calc) const { delete calc; }

namespace {
constexpr double MsPerDay = 86400000.0;

// A day-based moment from the whole days of a date and the time fraction of a time.
TDateTime Moment(TDateTime date, TDateTime time) { return DateOf(date) + TimeOf(time); }

// Splits t into its whole days and its time fraction. Adding and subtracting offsets such as 5/24
// leaves rounding noise of a few nanoseconds, which could put midnight on 23:59:59.999999 of the
// previous day: t is taken to the nearest millisecond first.
void Split(TDateTime t, TDateTime &resultDate, TDateTime &resultTime) {
  t = std::round(t * MsPerDay) / MsPerDay;
  resultDate = DateOf(t);
  resultTime = TimeOfMs(t);
}
}  // namespace

TzTimeZoneCalc::TzTimeZoneCalc(bool TimeZonesEnabled, const QString &DbPath, int DaylightSavingRegion,
                               const QString &Connection)
    : FTimeZonesEnabled(TimeZonesEnabled), FDbPath(DbPath), FPVarDaylightSavingRegion(DaylightSavingRegion) {
  if (!FTimeZonesEnabled)
    return;
  FTznMast = std::make_unique<TtbTable>();
  if (Connection.trimmed().isEmpty()) {
    FTznMast->SetDatabaseName(FDbPath);
  } else {
    FServer = std::make_unique<TtbDatabase>(nullptr, QStringLiteral("TZN"));
    FServer->SetAliasName(FDbPath);
    FServer->SetConnection(Connection);
    FTznMast->SetDatabase(FServer.get());
  }
  FTznMast->SetTableName("TimeZoneMaster");
  FTznMast->ReadOnly = true;
  FTznMast->SetIndexName(TimeZoneMasterIx::ByTznId);
}

TzTimeZoneCalc::~TzTimeZoneCalc() {
  if (FTznMast)
    FTznMast->Close();
}

void TzTimeZoneCalc::Error(const QString &text) const { throw TzTimeZoneCalcError(text); }

void TzTimeZoneCalc::InzCalc() {
  FErrorMsg.clear();
  if (FTimeZonesEnabled && FTznMast && !FTznMast->Active())
    FTznMast->Open();
}

bool TzTimeZoneCalc::TznIdExist(int ATznId) {
  if (!FTznMast)
    return false;
  // Asked before any validation, the table may not be open yet; an unopened table must not make
  // every id look unknown.
  if (!FTznMast->Active())
    FTznMast->Open();
  return FTznMast->FindKey({ATznId});
}

bool TzTimeZoneCalc::LoadZone(int ATznId, const QString &subject, QString &dayLightSavingStr, int &dayLightSaving,
                              QString &gmtOffsetSign, TDateTime &gmtOffset) {
  dayLightSavingStr = FTznMast->FieldByName("DayLightSaving").AsString();
  gmtOffsetSign = FTznMast->FieldByName("GmtOffsetSign").AsString();
  gmtOffset = FTznMast->FieldByName("GmtOffset").AsDateTime();
  if (!IsDaylightSavingRegionStrValid(dayLightSavingStr)) {
    FErrorMsg = subject + QString::number(ATznId) + " points to an a timezone record containing " +
                " an invalid Daylight Saving Region :" + dayLightSavingStr;
    return false;
  }
  dayLightSaving = DaylightSavingRegionStrToInt(dayLightSavingStr);
  return true;
}

bool TzTimeZoneCalc::IsDispatchTznIdOk(int ATznId) {
  InzCalc();
  FDispatchTimeZone = 0;
  FSysDaylightSavingRegion = FPVarDaylightSavingRegion;
  if (!FTimeZonesEnabled)
    return true;
  if (!TznIdExist(ATznId)) {
    FErrorMsg = "DispatchTimeZone variable in QelSys.inifile : " + QString::number(ATznId) +
                " is not a valid TimeZone Id";
    return false;
  }
  FDispatchTimeZone = ATznId;
  if (!LoadZone(ATznId, "DispatchTimeZone variable in QelSys.ini file : ", FDispatchDayLightSavingStr,
                FDispatchDayLightSaving, FDispatchGmtOffsetSign, FDispatchGmtOffset))
    return false;
  FSysDaylightSavingRegion = FDispatchDayLightSaving;
  return true;
}

bool TzTimeZoneCalc::IsScheduleTznIdOk(int ATznId) {
  InzCalc();
  if (!FTimeZonesEnabled)
    return true;
  if (!TznIdExist(ATznId)) {
    FErrorMsg = "Schedule TimeZone Id : " + QString::number(ATznId) + " not found in the TimeZone file";
    return false;
  }
  FScheduleTimeZone = ATznId;
  return LoadZone(ATznId, "Schedule TimeZone Id : ", FScheduleDayLightSavingStr, FScheduleDayLightSaving,
                  FScheduleGmtOffsetSign, FScheduleGmtOffset);
}

// Minus the zone takes a local time back to Greenwich time: the offset of a zone ahead ("+") is
// subtracted, that of a zone behind (any other sign) added. Plus the zone is the reverse.
TDateTime TzTimeZoneCalc::MinusZone(TDateTime t, const QString &sign, TDateTime offset) {
  return sign == "+" ? t - TimeOf(offset) : t + TimeOf(offset);
}

TDateTime TzTimeZoneCalc::PlusZone(TDateTime t, const QString &sign, TDateTime offset) {
  return sign == "+" ? t + TimeOf(offset) : t - TimeOf(offset);
}

TDateTime TzTimeZoneCalc::DaylightAdj(const TZoneSide &side, TDateTime InDate, TDateTime InTime, TDateTime t) {
  return side.TestOn == TDaylightTestOn::Input ? GetDaylightSavingGMTOffsetAdj(side.Region, InDate, InTime)
                                               : GetDaylightSavingGMTOffsetAdj(side.Region, DateOf(t), TimeOf(t));
}

bool TzTimeZoneCalc::Convert(TDateTime InDate, TDateTime InTime, const TZoneSide &from, const TZoneSide &to,
                             TDateTime &ResultDate, TDateTime &ResultTime) const {
  // Between two local times of one zone there is nothing to convert, daylight saving or not.
  if (FDispatchTimeZone == FScheduleTimeZone) {
    ResultDate = InDate;
    ResultTime = InTime;
    return true;
  }
  TDateTime t = MinusZone(Moment(InDate, InTime), from.Sign, from.Offset);
  t += DaylightAdj(from, InDate, InTime, t);
  t = PlusZone(t, to.Sign, to.Offset);
  t -= DaylightAdj(to, InDate, InTime, t);
  Split(t, ResultDate, ResultTime);
  return true;
}

// The dispatch side's daylight test looks at the moment as it stands mid-way (moved to Greenwich
// time on the way in, to dispatch standard time on the way out); the schedule side's test looks at
// the time handed in. Within an hour or so of a change the choice moves the result by an hour, so
// it is deliberate and kept on both conversions.
bool TzTimeZoneCalc::CalcActualDateAndTime(TDateTime InDate, TDateTime InTime, TDateTime &ResultDate,
                                           TDateTime &ResultTime) {
  return Convert(InDate, InTime, DispatchSide(), ScheduleSide(), ResultDate, ResultTime);
}

bool TzTimeZoneCalc::CalcMonDateAndTime(TDateTime InDate, TDateTime InTime, TDateTime &ResultDate,
                                        TDateTime &ResultTime) {
  return Convert(InDate, InTime, ScheduleSide(), DispatchSide(), ResultDate, ResultTime);
}

bool TzTimeZoneCalc::CalculateTznVars(TtbTable &SchCurr) {
  InzCalc();
  auto field = [&SchCurr](const char *name) { return SchCurr.FieldByName(QString::fromLatin1(name)); };
  if (!FTimeZonesEnabled && FSysDaylightSavingRegion == 0) {
    field("MonTznId").SetAsInteger(0);
    field("MonStartDate").SetAsDateTime(field("StartDate").AsDateTime());
    field("MonStartTime").SetAsDateTime(field("StartTime").AsDateTime());
    field("MonEndDate").SetAsDateTime(field("EndDate").AsDateTime());
    field("MonEndTime").SetAsDateTime(field("EndTime").AsDateTime());
    return true;
  }
  if (FTimeZonesEnabled && FDispatchTimeZone == 0)
    Error("TimeZone Calculation Dispatch TimeZone Id is zero");
  if (FTimeZonesEnabled && !IsScheduleTznIdOk(static_cast<int>(field("TznId").AsInteger())))
    return false;
  TDateTime startDate = 0, startTime = 0, endDate = 0, endTime = 0;
  CalcMonDateAndTime(field("StartDate").AsDateTime(), field("StartTime").AsDateTime(), startDate, startTime);
  CalcMonDateAndTime(field("EndDate").AsDateTime(), field("EndTime").AsDateTime(), endDate, endTime);
  field("MonTznId").SetAsInteger(FDispatchTimeZone);
  field("MonStartDate").SetAsDateTime(startDate);
  field("MonStartTime").SetAsDateTime(startTime);
  field("MonEndDate").SetAsDateTime(endDate);
  field("MonEndTime").SetAsDateTime(endTime);
  return true;
}

bool TzTimeZoneCalc::ConvertUTCtoDispatchTZDateAndTime(TDateTime InDate, TDateTime InTime, TDateTime &ResultDate,
                                                       TDateTime &ResultTime) {
  TDateTime t = PlusZone(Moment(InDate, InTime), FDispatchGmtOffsetSign, FDispatchGmtOffset);
  t -= GetDaylightSavingGMTOffsetAdj(FSysDaylightSavingRegion, DateOf(t), TimeOf(t));
  Split(t, ResultDate, ResultTime);
  // The last second of the day counts as the start of the next one.
  if (ResultTime > 0.99999) {
    ResultDate += 1;
    ResultTime = 0.00001;
  }
  return true;
}
