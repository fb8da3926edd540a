// The time-zone calculator: converts times between the dispatch office's time zone, in which
// call-ins are stamped, and the time zones of the schedules, with the North American
// daylight-saving rules (autoupdate/UDSvRgn.h).
//
// The data module owns one calculator (TimeZoneCalc1) and replaces it at every reading of QEL's
// system variables, which also loads the dispatch zone (IsDispatchTznIdOk). Zones are looked up in
// QEL's TimeZoneMaster table, which the calculator opens itself, read-only, and only while time
// zones are enabled. Validation failures never raise: they return false and leave a text in
// ErrorMsg. Engine errors (a TimeZoneMaster file that is missing or unreadable) pass to the caller.
#pragma once

#include "util/KivExceptions.h"
#include "util/Ztimrtns.h"

#include <QString>

#include <memory>

class TtbDatabase;
class TtbTable;

// The calculator's own error: "(TzTimeZoneCalc) Error:" + CR + the detail.
class TzTimeZoneCalcError : public Exception {
public:
  explicit TzTimeZoneCalcError(const QString &detail)
      : Exception("(TzTimeZoneCalc) Error:\r" + detail) {}
};

class TzTimeZoneCalc {
public:
  // Stores the time-zones-enabled flag and the configured daylight-saving region; when time zones
  // are enabled, prepares (does not open) the TimeZoneMaster table of the folder DbPath, or of the
  // PostgreSQL server Connection names when not empty (QEL's server: the calculator is made before
  // the data module connects its databases). Clears the dispatch and schedule fields and the error
  // text; the applied region starts at 0.
  TzTimeZoneCalc(bool TimeZonesEnabled, const QString &DbPath, int DaylightSavingRegion,
                 const QString &Connection = {});
  // Closes and frees the table.
  ~TzTimeZoneCalc();
  TzTimeZoneCalc(const TzTimeZoneCalc &) = delete;
  TzTimeZoneCalc &operator=(const TzTimeZoneCalc &) = delete;

  // Clears the error text; opens the table when time zones are enabled and it is not open (an
  // engine error passes).
  void InzCalc();
  // Whether TimeZoneMaster holds the id (opening the table if needed; an engine error passes);
  // false while time zones are disabled (no table).
  bool TznIdExist(int ATznId);
  // Validates and loads the dispatch zone. True at once while time zones are disabled. False, with
  // ErrorMsg set, for an unknown id or a record whose daylight-saving text is invalid.
  bool IsDispatchTznIdOk(int ATznId);
  // Validates and loads a schedule zone. True at once (nothing loaded) while time zones are
  // disabled. False, with ErrorMsg set, for an unknown id (the previous schedule zone stays) or an
  // invalid daylight-saving text.
  bool IsScheduleTznIdOk(int ATznId);

  // Dispatch local time to the local time of the last validated schedule zone. Always true.
  bool CalcActualDateAndTime(TDateTime InDate, TDateTime InTime, TDateTime &ResultDate, TDateTime &ResultTime);
  // Local time of the last validated schedule zone to dispatch local time. Always true.
  bool CalcMonDateAndTime(TDateTime InDate, TDateTime InTime, TDateTime &ResultDate, TDateTime &ResultTime);
  // Writes MonTznId, MonStartDate, MonStartTime, MonEndDate and MonEndTime of the schedule record
  // in SchCurr (which must be in Edit or Insert; the caller posts it) from its start, end and
  // TznId. False, with no field written, when the record's zone is not valid. Raises
  // TzTimeZoneCalcError when time zones are enabled but no dispatch zone is loaded.
  bool CalculateTznVars(TtbTable &SchCurr);
  // Greenwich time to dispatch local time, whether or not time zones are enabled. A result time
  // above 0.99999 becomes 0.00001 of the next day. Always true.
  bool ConvertUTCtoDispatchTZDateAndTime(TDateTime InDate, TDateTime InTime, TDateTime &ResultDate,
                                         TDateTime &ResultTime);

  // The text of the last validation failure.
  const QString &ErrorMsg() const { return FErrorMsg; }
  // The region applied to dispatch-side times: the configured one while time zones are disabled,
  // otherwise the dispatch record's.
  int SysDaylightSavingRegion() const { return FSysDaylightSavingRegion; }
  // Raises TzTimeZoneCalcError with the text.
  [[noreturn]] void Error(const QString &text) const;

  int DispatchTimeZone() const { return FDispatchTimeZone; }
  int ScheduleTimeZone() const { return FScheduleTimeZone; }
  bool TimeZonesEnabled() const { return FTimeZonesEnabled; }
  const QString &DbPath() const { return FDbPath; }

private:
  // Reads the daylight-saving text, offset sign and offset of the record the table stands on into
  // one zone's fields, and its region value when the text is valid; otherwise sets ErrorMsg from
  // subject, the id and the text, and returns false.
  bool LoadZone(int ATznId, const QString &subject, QString &dayLightSavingStr, int &dayLightSaving,
                QString &gmtOffsetSign, TDateTime &gmtOffset);
  // One zone of a conversion and the moment its daylight test looks at.
  enum class TDaylightTestOn { Input, Intermediate };
  struct TZoneSide {
    const QString &Sign;
    TDateTime Offset;
    int Region;
    TDaylightTestOn TestOn;
  };
  TZoneSide DispatchSide() const {
    return {FDispatchGmtOffsetSign, FDispatchGmtOffset, FSysDaylightSavingRegion, TDaylightTestOn::Intermediate};
  }
  TZoneSide ScheduleSide() const {
    return {FScheduleGmtOffsetSign, FScheduleGmtOffset, FScheduleDayLightSaving, TDaylightTestOn::Input};
  }
  // The side's daylight-saving correction, tested on the input moment or on t.
  static TDateTime DaylightAdj(const TZoneSide &side, TDateTime InDate, TDateTime InTime, TDateTime t);
  // The input moment from the local time of one zone to the local time of the other; unchanged
  // when the dispatch and the schedule zone are the same. Always true.
  bool Convert(TDateTime InDate, TDateTime InTime, const TZoneSide &from, const TZoneSide &to,
               TDateTime &ResultDate, TDateTime &ResultTime) const;
  // t moved from the zone's local time to Greenwich time, and back.
  static TDateTime MinusZone(TDateTime t, const QString &sign, TDateTime offset);
  static TDateTime PlusZone(TDateTime t, const QString &sign, TDateTime offset);

  std::unique_ptr<TtbDatabase> FServer;  // the table's database when on a server (outlives it)
  std::unique_ptr<TtbTable> FTznMast;
  bool FTimeZonesEnabled = false;
  QString FDbPath;
  int FPVarDaylightSavingRegion = 0;
  int FSysDaylightSavingRegion = 0;
  int FDispatchTimeZone = 0;
  QString FDispatchDayLightSavingStr;
  int FDispatchDayLightSaving = 0;
  QString FDispatchGmtOffsetSign;
  TDateTime FDispatchGmtOffset = 0;
  int FScheduleTimeZone = 0;
  QString FScheduleDayLightSavingStr;
  int FScheduleDayLightSaving = 0;
  QString FScheduleGmtOffsetSign;
  TDateTime FScheduleGmtOffset = 0;
  QString FErrorMsg;
};
