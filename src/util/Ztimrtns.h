// Dates and times: the TDateTime value, the clock, the minute-level helpers and date texts.
//
// A TDateTime is a day count: the integer part is the day (day 0 = 1899-12-30), the fraction the
// time of day (one hour = 1/24). Dates, times and spans are all held this way. Negative values
// follow the usual convention: the integer part is the day, the fraction is the time, both taken
// by absolute value (-1.25 is 1899-12-29 06:00).
#pragma once

#include <QString>
#include <functional>

using TDateTime = double;

// --- calendar ---------------------------------------------------------------------------------
// The values a date and time can have: from the zero date (day -693594, with any time of day) up
// to the end of 9999-12-31. Every conversion below is total: a value outside this range, NaN or an
// infinity (a table written by another program may hold one) converts as the zero date at
// midnight (DecodeDate gives 0, 0, 0; DecodeTime 0:00; DayOfWeek 1), never as an overflow.
// Code that reads such values from records should test them here and report the record.
constexpr double MinDateTimeValue = -693594.0;
constexpr double MaxDateTimeValue = 2958466.0;  // 10000-01-01
bool IsValidDateTimeValue(TDateTime dt);
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
bool IsValidDate(int year, int month, int day);
// Raises Exception("Invalid argument to date encode") for an invalid date.
TDateTime EncodeDate(int year, int month, int day);
// Returns false (and leaves the result undefined) for an invalid date instead of raising.
bool TryEncodeDate(int year, int month, int day, TDateTime &result);
void DecodeDate(TDateTime dt, int &year, int &month, int &day);
// Raises Exception("Invalid argument to time encode") when out of range.
TDateTime EncodeTime(int hour, int min, int sec, int msec);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime &result);
void DecodeTime(TDateTime dt, int &hour, int &min, int &sec, int &msec);
// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime dt);
TDateTime DateOf(TDateTime dt);  // the whole days
TDateTime TimeOf(TDateTime dt);  // the fraction
// The value as the conversions above read it: rounded to the nearest millisecond (a value a hair
// before midnight is midnight of the next day, as DecodeDate and DayOfWeek see it).
TDateTime RoundToMillisecond(TDateTime dt);
// The time of day of dt rounded to the millisecond, as the exact fraction EncodeTime gives (what a
// computed time is stored as, so that it reads as what it means); pairs with
// DateOf(RoundToMillisecond(dt)). TimeOf of a large day count carries sub-microsecond noise.
TDateTime TimeOfMs(TDateTime dt);
// Milliseconds are rounded the Delphi way (to the nearest millisecond) before decoding.
TDateTime IncMinute(TDateTime dt, qint64 minutes);

// Conversions to and from Qt types (local time, no time zone arithmetic).
class QDateTime;
TDateTime QDateTimeToTDateTime(const QDateTime &value);
QDateTime TDateTimeToQDateTime(TDateTime value);

// --- the clock --------------------------------------------------------------------------------
// Now, Date (whole days) and Time (the fraction) of the local clock, or of the clock a test set.
TDateTime Now();
TDateTime Date();
TDateTime Time();
// Replaces the clock; an empty function restores the system clock. For tests.
void SetClock(std::function<TDateTime()> clock);
// Now in UTC: a clock that does not jump when daylight saving time begins or ends, for measuring
// how long ago something happened. With a local clock set by a test and no UTC clock, that local
// time converted to UTC.
TDateTime NowUtc();
// Replaces the UTC clock; an empty function restores the one above. For tests.
void SetUtcClock(std::function<TDateTime()> clock);

// --- minute-level helpers ---------------------------------------------------------------------
// Whole days * 1440 + hours * 60 + minutes; seconds dropped.
qint64 DateTimeToMins(TDateTime dt);
TDateTime MinsToDateTime(qint64 mins);
// Compare year, month, day, hour and minute; seconds ignored.
bool IsDtMinsLT(TDateTime a, TDateTime b);
bool IsDtMinsLE(TDateTime a, TDateTime b);
bool IsDtMinsGE(TDateTime a, TDateTime b);
// Compare two minute counts.
bool IsMinsGE(qint64 a, qint64 b);
bool IsMinsLE(qint64 a, qint64 b);

// --- process-wide formats ---------------------------------------------------------------------
// The formats the default conversions use. The start-up fixes them (SetSysDateFormat).
struct TFormatSettings {
  QString ShortDateFormat = "YYYY_MM_DD";
  QString LongDateFormat = "yyyy-MM-dd";
  QString ShortTimeFormat = "hh:nn:ss";
  QString LongTimeFormat = "hh:nn";
  QChar DateSeparator = '-';
  QChar TimeSeparator = ':';
  QString TimeAMString = "AM";
  QString TimePMString = "PM";
};
TFormatSettings &FormatSettings();
// Sets the formats the main window's start fixes: "YYYY_MM_DD", "yyyy-MM-dd", "hh:nn:ss", "hh:nn",
// '-' and ':'.
void SetSysDateFormat();

// Delphi-style pattern formatting. Understands: d dd ddd dddd (day, day name), m mm mmm mmmm
// (month, or minutes right after an hour), yy yyyy, h hh, n nn, s ss, z zzz, AM/PM, am/pm, A/P,
// c (default date-time), ddddd (short date), dddddd (long date), t (short time), tt (long time),
// '/' (date separator), ':' (time separator), quoted text '...' and "...". Letter case of the
// pattern letters does not matter. English day and month names.
QString FormatDateTime(const QString &pattern, TDateTime dt);
// The default date-and-time text: the short date, a blank and the long time; the time is left out
// when it is exactly midnight.
QString DateTimeToStr(TDateTime dt);
QString DateToStr(TDateTime dt);  // the short date
QString TimeToStr(TDateTime dt);  // the long time
// Reads a time of day such as "02:30", "14:05:00", "2:30 PM". Returns false when unreadable.
bool TryStrToTime(const QString &text, TDateTime &result);

// --- the standard date text "yyyy.mm.dd" --------------------------------------------------------
// Day number -693594: before every real date.
constexpr TDateTime ZeroDate = -693594.0;
QString DateTimeToStdDateStr(TDateTime dt);
// Reads "yyyy.mm.dd": fewer than 10 characters after trimming give ZeroDate; characters 5 and 8
// may be anything; a non-digit inside a field counts as the digit 1; an invalid date gives ZeroDate.
TDateTime GetDateTimeFromStdDateStr(const QString &text);
