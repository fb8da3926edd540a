/*
 * Implements the day-count date and time value: calendar conversions, a replaceable local and UTC
 * clock, minute comparisons, shared formats, a pattern formatter and two text readers. Every
 * conversion goes through ToTimeStamp, which rounds the value to the millisecond and splits it
 * into day and time of day. ToLinearMs and FromLinearMs map that pair to a plain millisecond count
 * and back, so arithmetic and minute counts work across negative days. The formatter and the time
 * reader read the single TFormatSettings at call time, so any change to it affects every later
 * call.
 */
#include "util/Ztimrtns.h"

#include "util/KivExceptions.h"
#include "util/Zstrrtns.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <algorithm>
#include <cmath>

namespace {

constexpr qint64 MSecsPerDay = 86400000;
constexpr qint64 MinsPerDay = 1440;
// Days from 0001-01-01 (day 1 of the time-stamp count) to 1899-12-30 (day 0 of TDateTime).
constexpr int DateDelta = 693594;

const char *const ShortDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char *const LongDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char *const ShortMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char *const LongMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                      "July",    "August",   "September", "October", "November", "December"};

// A TDateTime split the way the conversions see it: the value rounded to the nearest millisecond,
// the day (the integer part, counted from 0001-01-01 as day 1) and the time of day taken by
// absolute value.
struct TTimeStamp {
  qint64 Date;  // DateDelta + whole days
  qint64 Time;  // milliseconds since midnight
};

TTimeStamp ToTimeStamp(TDateTime dt) {
  // A value no date stands for (NaN, an infinity, beyond year 9999, before the zero date) would
  // overflow the millisecond count: it converts as the zero date at midnight.
  if (!IsValidDateTimeValue(dt))
    return {0, 0};
  // The last half millisecond of 9999-12-31 would round into the year 10000: it stays in the
  // last millisecond of the calendar.
  const qint64 ms = std::min(std::llround(dt * double(MSecsPerDay)), qint64(MaxDateTimeValue) * MSecsPerDay - 1);
  const qint64 days = ms / MSecsPerDay;  // truncation toward zero: the integer part
  // The time of day is taken by absolute value: -1.25 gives ms -108000000, days -1 and Time
  // 21600000 (06:00).
  return {DateDelta + days, (ms < 0 ? -ms : ms) % MSecsPerDay};
}

// The position of a value on a straight millisecond line (day -1 06:00 lies before day 0).
qint64 ToLinearMs(TDateTime dt) {
  const TTimeStamp ts = ToTimeStamp(dt);
  // Continuing with -1.25: (-1) * 86400000 + 21600000 = -64800000, so day -1 06:00 lies 18 hours
  // before day 0.
  return (ts.Date - DateDelta) * MSecsPerDay + ts.Time;
}

qint64 FloorDiv(qint64 a, qint64 b) {
  // Rounds toward minus infinity where / truncates, so FloorDiv(-1, 60000) is -1, not 0.
  qint64 q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0)))
    --q;
  return q;
}

TDateTime FromLinearMs(qint64 ms) {
  const qint64 day = FloorDiv(ms, MSecsPerDay);
  const double frac = double(ms - day * MSecsPerDay) / double(MSecsPerDay);
  // Below day 0 the fraction is subtracted to keep the sign convention. -64800000 gives day -1 and
  // frac 0.25, so the result is -1.25, the value ToLinearMs started from.
  return day >= 0 ? double(day) + frac : double(day) - frac;
}

// Function-local statics created on first use. Each stays empty until SetClock or SetUtcClock
// stores a function, and an empty one means the system clock is used.
std::function<TDateTime()> &InjectedClock() {
  static std::function<TDateTime()> clock;
  return clock;
}
std::function<TDateTime()> &InjectedUtcClock() {
  static std::function<TDateTime()> clock;
  return clock;
}

}  // namespace

// --- calendar ---------------------------------------------------------------------------------

bool IsValidDateTimeValue(TDateTime dt) {
  // The lower bound admits the whole zero day, so -693594.5 is valid and -693595 is not. The upper
  // bound excludes 2958466 itself, the first day of the year 10000.
  return std::isfinite(dt) && dt > MinDateTimeValue - 1.0 && dt < MaxDateTimeValue;
}

bool IsLeapYear(int year) { return (year % 4 == 0) && ((year % 100 != 0) || (year % 400 == 0)); }

int DaysInMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12)
    return 0;
  return (month == 2 && IsLeapYear(year)) ? 29 : days[month - 1];
}

bool IsValidDate(int year, int month, int day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

bool TryEncodeDate(int year, int month, int day, TDateTime &result) {
  if (!IsValidDate(year, month, day))
    return false;
  qint64 d = day;
  for (int m = 1; m < month; ++m)
    d += DaysInMonth(year, m);
  const qint64 y = year - 1;
  // Days in the earlier years (365 each plus the leap days of the 4/100/400 rule) plus the day of
  // the year, shifted so that 1899-12-30 is 0. For that date d is 364 and y is 1898, giving 692770
  // + 474 - 18 + 4 = 693230, and 693230 + 364 - 693594 = 0.
  result = double(y * 365 + y / 4 - y / 100 + y / 400 + d - DateDelta);
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime result = 0;
  if (!TryEncodeDate(year, month, day, result))
    throw Exception("Invalid argument to date encode");
  return result;
}

void DecodeDate(TDateTime dt, int &year, int &month, int &day) {
  qint64 t = ToTimeStamp(dt).Date;
  if (t <= 0) {  // before 0001-01-01: the zero date and anything earlier
    year = month = day = 0;
    return;
  }
  // Cycle lengths in days: a year, four years with one leap day, a century that lacks one of those
  // leap days, and 400 years that win it back.
  constexpr qint64 D1 = 365, D4 = D1 * 4 + 1, D100 = D4 * 25 - 1, D400 = D100 * 4 + 1;
  // t becomes the days since 0001-01-01. For day 0 it is 693593, which the steps below split into
  // 4 cycles of 400 years, 2 centuries, 24 four-year runs and 2 years, giving year 1899 and day
  // 363, that is December 30.
  --t;
  qint64 y = 1;
  y += (t / D400) * 400;
  t %= D400;
  qint64 i = t / D100, d = t % D100;
  // A quotient of 4 happens only on the last day of a 400-year cycle. Folding it back into the
  // fourth century keeps i in 0..3, and that day comes out as December 31 of the leap year.
  if (i == 4) {
    --i;
    d += D100;
  }
  y += i * 100;
  i = d / D4;
  d %= D4;
  y += i * 4;
  i = d / D1;
  d %= D1;
  // In the same way, the last day of a four-year run, day 365 of its leap year, stays in year
  // index 3.
  if (i == 4) {
    --i;
    d += D1;
  }
  y += i;
  int m = 1;
  // d is now the 0-based day of the year. Whole months are taken off until it falls inside one.
  while (d >= DaysInMonth(int(y), m)) {
    d -= DaysInMonth(int(y), m);
    ++m;
  }
  year = int(y);
  month = m;
  day = int(d) + 1;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime &result) {
  if (hour < 0 || hour >= 24 || min < 0 || min >= 60 || sec < 0 || sec >= 60 || msec < 0 || msec >= 1000)
    return false;
  // Dividing the millisecond count once keeps the result exact: 06:00 gives 21600000 / 86400000 =
  // 0.25.
  result = double(qint64(hour) * 3600000 + qint64(min) * 60000 + qint64(sec) * 1000 + msec) / double(MSecsPerDay);
  return true;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  TDateTime result = 0;
  if (!TryEncodeTime(hour, min, sec, msec, result))
    throw Exception("Invalid argument to time encode");
  return result;
}

void DecodeTime(TDateTime dt, int &hour, int &min, int &sec, int &msec) {
  qint64 t = ToTimeStamp(dt).Time;
  hour = int(t / 3600000);
  t %= 3600000;
  min = int(t / 60000);
  t %= 60000;
  sec = int(t / 1000);
  msec = int(t % 1000);
}

int DayOfWeek(TDateTime dt) {
  const qint64 d = ToTimeStamp(dt).Date;
  // Date counts from 0001-01-01 as day 1. Day 0 (1899-12-30) has d 693594, remainder 6, result 7,
  // a Saturday; the zero date's d of 0 gives 1.
  return int(((d % 7) + 7) % 7) + 1;
}

TDateTime DateOf(TDateTime dt) { return std::trunc(dt); }
TDateTime TimeOf(TDateTime dt) { return dt - std::trunc(dt); }
TDateTime RoundToMillisecond(TDateTime dt) { return FromLinearMs(ToLinearMs(dt)); }
TDateTime TimeOfMs(TDateTime dt) {
  const qint64 ms = ToLinearMs(dt);
  // The remainder after floor division is never negative, so -1.25 (linear -64800000) yields 0.25,
  // the same time of day ToTimeStamp reports.
  return double(ms - FloorDiv(ms, MSecsPerDay) * MSecsPerDay) / double(MSecsPerDay);
}

TDateTime IncMinute(TDateTime dt, qint64 minutes) {
  // More minutes than the whole calendar holds lead out of it either way; the bound keeps the
  // millisecond sum far from overflowing.
  constexpr qint64 MaxMinutes = qint64(MaxDateTimeValue - MinDateTimeValue) * MinsPerDay;
  minutes = std::clamp(minutes, -MaxMinutes, MaxMinutes);
  return FromLinearMs(ToLinearMs(dt) + minutes * 60000);
}

TDateTime QDateTimeToTDateTime(const QDateTime &value) {
  if (!value.isValid())
    return 0;
  static const qint64 base = QDate(1899, 12, 30).toJulianDay();
  const qint64 day = value.date().toJulianDay() - base;
  return FromLinearMs(day * MSecsPerDay + value.time().msecsSinceStartOfDay());
}

QDateTime TDateTimeToQDateTime(TDateTime value) {
  int y, m, d, h, n, s, z;
  DecodeDate(value, y, m, d);
  DecodeTime(value, h, n, s, z);
  return QDateTime(QDate(y, m, d), QTime(h, n, s, z));
}

// --- the clock --------------------------------------------------------------------------------

TDateTime Now() {
  if (InjectedClock())
    return InjectedClock()();
  return QDateTimeToTDateTime(QDateTime::currentDateTime());
}
// Rounding comes first, so a value within half a millisecond before midnight already counts as the
// next day, as DecodeDate sees it. Time then reads that value as 0:00.
TDateTime Date() { return DateOf(RoundToMillisecond(Now())); }
TDateTime Time() { return TimeOfMs(Now()); }
void SetClock(std::function<TDateTime()> clock) { InjectedClock() = std::move(clock); }
TDateTime NowUtc() {
  if (InjectedUtcClock())
    return InjectedUtcClock()();
  if (InjectedClock())
    return QDateTimeToTDateTime(TDateTimeToQDateTime(InjectedClock()()).toUTC());
  return QDateTimeToTDateTime(QDateTime::currentDateTimeUtc());
}
void SetUtcClock(std::function<TDateTime()> clock) { InjectedUtcClock() = std::move(clock); }

// --- minute-level helpers ---------------------------------------------------------------------

qint64 DateTimeToMins(TDateTime dt) { return FloorDiv(ToLinearMs(dt), 60000); }

TDateTime MinsToDateTime(qint64 mins) {
  // Floor division keeps negative counts on the same line as ToLinearMs: -1 minute is day -1 at
  // 23:59, returned as -1 - 1439/1440.
  const qint64 day = FloorDiv(mins, MinsPerDay);
  const double frac = double(mins - day * MinsPerDay) / double(MinsPerDay);
  return day >= 0 ? double(day) + frac : double(day) - frac;
}

bool IsDtMinsLT(TDateTime a, TDateTime b) { return DateTimeToMins(a) < DateTimeToMins(b); }
bool IsDtMinsLE(TDateTime a, TDateTime b) { return DateTimeToMins(a) <= DateTimeToMins(b); }
bool IsDtMinsGE(TDateTime a, TDateTime b) { return DateTimeToMins(a) >= DateTimeToMins(b); }
bool IsMinsGE(qint64 a, qint64 b) { return a >= b; }
bool IsMinsLE(qint64 a, qint64 b) { return a <= b; }

// --- process-wide formats ---------------------------------------------------------------------

TFormatSettings &FormatSettings() {
  // One instance for the process, created on first use. SetSysDateFormat, the formatter and the
  // time reader all work on it.
  static TFormatSettings settings;
  return settings;
}

void SetSysDateFormat() {
  TFormatSettings &f = FormatSettings();
  f.ShortDateFormat = "YYYY_MM_DD";
  f.LongDateFormat = "yyyy-MM-dd";
  f.ShortTimeFormat = "hh:nn:ss";
  f.LongTimeFormat = "hh:nn";
  f.DateSeparator = '-';
  f.TimeSeparator = ':';
}

namespace {

// One formatting run over a pattern; nested runs (c, ddddd, t, ...) share the value and the
// 12-hour flag, and nest at most two deep like the original.
class TDateFormatter {
public:
  // Decodes once up front. The zero date and out-of-range values decode as 0, 0, 0, midnight and
  // weekday 1, which is why month names are guarded below.
  explicit TDateFormatter(TDateTime dt) {
    DecodeDate(dt, FYear, FMonth, FDay);
    DecodeTime(dt, FHour, FMin, FSec, FMSec);
    FDow = DayOfWeek(dt);
  }

  void Append(const QString &pattern, int level) {
    // Level 0 is the top pattern and level 1 a settings format it expands. A further expansion
    // inside that is dropped, which also keeps a format that names itself from recursing.
    if (pattern.isEmpty() || level >= 2)
      return;
    const QChar *p = pattern.constData();
    const QChar *const end = p + pattern.size();
    // Only letters update lastToken, so blanks, separators and quotes do not reset it; in "hh:mm"
    // the m still follows the hour.
    QChar lastToken = ' ';
    while (p < end) {
      const QChar starter = *p++;
      QChar token = starter.toUpper();
      const bool letter = token >= 'A' && token <= 'Z';
      if (letter) {
        if (token == 'M' && lastToken == 'H')
          token = 'N';  // m right after an hour means minutes
        lastToken = token;
      }
      // The run of identical characters starting at the starter.
      auto count = [&] {
        int n = 1;
        while (p < end && *p == starter) {
          ++p;
          ++n;
        }
        return n;
      };
      switch (token.unicode()) {
      case 'Y': {
        const int n = count();
        if (n <= 2)
          Number(FYear % 100, 2);
        else
          Number(FYear, 4);
        break;
      }
      case 'M': {
        const int n = count();
        // m gives the month unpadded, mm padded to two, mmm the short name and four or more the
        // long name. A zero month writes no name.
        if (n <= 2)
          Number(FMonth, n);
        else if (FMonth >= 1 && FMonth <= 12)
          FOut += QLatin1String(n == 3 ? ShortMonthNames[FMonth - 1] : LongMonthNames[FMonth - 1]);
        break;
      }
      case 'D': {
        const int n = count();
        if (n <= 2)
          Number(FDay, n);
        else if (n == 3)
          FOut += QLatin1String(ShortDayNames[FDow - 1]);
        else if (n == 4)
          FOut += QLatin1String(LongDayNames[FDow - 1]);
        else if (n == 5)
          Append(FormatSettings().ShortDateFormat, level + 1);
        else
          Append(FormatSettings().LongDateFormat, level + 1);
        break;
      }
      case 'H': {
        const int n = count();
        // The flag is a member, so once an AM/PM marker has set it, it stays set for the rest of
        // this run, nested formats included.
        if (!FUse12Hour)
          FUse12Hour = AmPmFollows(p, end);
        int h = FHour;
        if (FUse12Hour)
          h = (h == 0) ? 12 : (h > 12 ? h - 12 : h);
        Number(h, std::min(n, 2));
        break;
      }
      case 'N':
        Number(FMin, std::min(count(), 2));
        break;
      case 'S':
        Number(FSec, std::min(count(), 2));
        break;
      case 'Z':
        Number(FMSec, std::min(count(), 3));
        break;
      case 'T':
        Append(count() == 1 ? FormatSettings().ShortTimeFormat : FormatSettings().LongTimeFormat, level + 1);
        break;
      case 'C':
        count();
        Append(FormatSettings().ShortDateFormat, level + 1);
        // c leaves out the time only when every decoded field is zero, which is exact midnight
        // after millisecond rounding.
        if (FHour != 0 || FMin != 0 || FSec != 0 || FMSec != 0) {
          FOut += ' ';
          Append(FormatSettings().LongTimeFormat, level + 1);
        }
        break;
      case 'A':
        AmPm(p, end);
        break;
      case '/':
        if (!FormatSettings().DateSeparator.isNull())
          FOut += FormatSettings().DateSeparator;
        break;
      case ':':
        if (!FormatSettings().TimeSeparator.isNull())
          FOut += FormatSettings().TimeSeparator;
        break;
      case '\'':
      case '"': {
        const QChar *q = p;
        while (q < end && *q != starter)
          ++q;
        FOut.append(p, q - p);
        p = (q < end) ? q + 1 : q;
        break;
      }
      default:
        // Any other character, letters without a meaning included, is copied once, as written.
        FOut += starter;
      }
    }
  }

  QString Result() const { return FOut; }

private:
  void Number(int value, int digits) { FOut += QString::number(value).rightJustified(digits, '0'); }

  static bool StartsWithCI(const QChar *p, const QChar *end, const char *text) {
    for (; *text != 0; ++text, ++p)
      if (p >= end || p->toUpper() != QChar(*text).toUpper())
        return false;
    return true;
  }

  // After an hour: the clock is 12-hour when the next A (outside quotes, before another hour)
  // starts AM/PM, A/P or AMPM.
  static bool AmPmFollows(const QChar *p, const QChar *end) {
    bool quoted = false;
    for (; p < end; ++p) {
      const QChar c = p->toUpper();
      if (c == '\'' || c == '"')
        quoted = !quoted;
      else if (!quoted && c == 'H')
        return false;
      else if (!quoted && c == 'A')
        return StartsWithCI(p, end, "AM/PM") || StartsWithCI(p, end, "A/P") || StartsWithCI(p, end, "AMPM");
    }
    return false;
  }

  // p points just after the 'A'. AM/PM and A/P copy their own letters (keeping their case).
  void AmPm(const QChar *&p, const QChar *end) {
    const QChar *a = p - 1;
    const bool pm = FHour >= 12;
    if (StartsWithCI(a, end, "AM/PM")) {
      // At 14:05 "am/pm" copies "pm" from the pattern (offset 3) and "A/P" copies "P" (offset 2).
      // Before noon, offset 0 picks the first part.
      FOut.append(a + (pm ? 3 : 0), 2);
      p = a + 5;
      FUse12Hour = true;
    } else if (StartsWithCI(a, end, "A/P")) {
      FOut.append(a + (pm ? 2 : 0), 1);
      p = a + 3;
      FUse12Hour = true;
    } else if (StartsWithCI(a, end, "AMPM")) {
      FOut += pm ? FormatSettings().TimePMString : FormatSettings().TimeAMString;
      p = a + 4;
      FUse12Hour = true;
    } else if (StartsWithCI(a, end, "AAAA")) {
      // AAAA is tested before AAA, so four A's give the long day name and are not read as AAA plus
      // a lone A.
      FOut += QLatin1String(LongDayNames[FDow - 1]);
      p = a + 4;
    } else if (StartsWithCI(a, end, "AAA")) {
      FOut += QLatin1String(ShortDayNames[FDow - 1]);
      p = a + 3;
    } else {
      FOut += *a;
    }
  }

  int FYear = 0, FMonth = 0, FDay = 0, FHour = 0, FMin = 0, FSec = 0, FMSec = 0, FDow = 1;
  bool FUse12Hour = false;
  QString FOut;
};

}  // namespace

QString FormatDateTime(const QString &pattern, TDateTime dt) {
  TDateFormatter f(dt);
  f.Append(pattern.isEmpty() ? QStringLiteral("c") : pattern, 0);
  return f.Result();
}

QString DateTimeToStr(TDateTime dt) { return FormatDateTime(QStringLiteral("c"), dt); }
QString DateToStr(TDateTime dt) { return FormatDateTime(FormatSettings().ShortDateFormat, dt); }
QString TimeToStr(TDateTime dt) { return FormatDateTime(FormatSettings().LongTimeFormat, dt); }

namespace {

// A small scanner over a time text: numbers, the separators and the AM/PM markers.
class TTimeScanner {
public:
  // FText is a reference to the caller's text, so the scanner must not outlive it; TryStrToTime
  // keeps the scanner local.
  explicit TTimeScanner(const QString &text) : FText(text) {}

  void SkipBlanks() {
    while (FPos < FText.size() && FText[FPos] <= ' ')
      ++FPos;
  }
  bool AtEnd() {
    SkipBlanks();
    return FPos >= FText.size();
  }
  bool Number(int &value) {
    SkipBlanks();
    int digits = 0;
    qint64 v = 0;
    while (FPos < FText.size() && FText[FPos] >= '0' && FText[FPos] <= '9') {
      // A fifth digit fails the read, so "00015" is rejected even though its value is small.
      if (++digits > 4)
        return false;
      v = v * 10 + (FText[FPos].unicode() - '0');
      ++FPos;
    }
    value = int(v);
    return digits > 0;
  }
  bool Char(QChar c) {
    SkipBlanks();
    if (FPos < FText.size() && FText[FPos] == c) {
      ++FPos;
      return true;
    }
    return false;
  }
  // 0 for an AM marker, 12 for a PM marker, -1 when none is here.
  int AmPm() {
    SkipBlanks();
    const TFormatSettings &f = FormatSettings();
    const QString markers[] = {f.TimeAMString, f.TimePMString, QStringLiteral("AM"), QStringLiteral("PM")};
    // The settings markers are tried before the fixed ones. Even positions are AM (0), odd
    // positions are PM (12), and empty markers are skipped.
    for (int i = 0; i < 4; ++i) {
      const QString &m = markers[i];
      if (!m.isEmpty() && QStringView(FText).mid(FPos).startsWith(m, Qt::CaseInsensitive)) {
        FPos += int(m.size());
        return (i % 2 == 0) ? 0 : 12;
      }
    }
    return -1;
  }

private:
  const QString &FText;
  qsizetype FPos = 0;
};

}  // namespace

bool TryStrToTime(const QString &text, TDateTime &result) {
  TTimeScanner scan(text);
  // The marker may come before the number ("PM 2:30") or after it ("2:30 PM"), but only one is
  // read. A second marker is left over and fails the end test.
  int baseHour = scan.AmPm();
  int hour = 0, min = 0, sec = 0, msec = 0;
  if (!scan.Number(hour))
    return false;
  const QChar sep = FormatSettings().TimeSeparator;
  // Minutes, seconds and the .msec part are each optional but only in that order: milliseconds
  // need seconds, and seconds need minutes. Char skips blanks, so "14 : 05" is accepted.
  if (scan.Char(sep)) {
    if (!scan.Number(min))
      return false;
    if (scan.Char(sep)) {
      if (!scan.Number(sec))
        return false;
      if (scan.Char('.') && !scan.Number(msec))
        return false;
    }
  }
  if (baseHour < 0)
    baseHour = scan.AmPm();
  if (baseHour >= 0) {
    // With a marker the hour must be 1 to 12, and 12 counts as 0 before the base is added. So "12
    // AM" is 0:00, "12 PM" is 12:00 and "2:30 PM" is 14:30.
    if (hour == 0 || hour > 12)
      return false;
    if (hour == 12)
      hour = 0;
    hour += baseHour;
  }
  if (!scan.AtEnd())
    return false;
  // The range checks (hour below 24, minutes and seconds below 60, msec below 1000) are left to
  // TryEncodeTime.
  return TryEncodeTime(hour, min, sec, msec, result);
}

// --- the standard date text -------------------------------------------------------------------

QString DateTimeToStdDateStr(TDateTime dt) { return FormatDateTime(QStringLiteral("yyyy.mm.dd"), dt); }

TDateTime GetDateTimeFromStdDateStr(const QString &text) {
  QString s = ASTrim(text);
  if (s.size() < 10)
    return ZeroDate;
  s.truncate(10);
  // A character that is not a digit counts as the digit 1.
  auto field = [&s](int start, int len) {
    int v = 0;
    for (int i = start; i < start + len; ++i) {
      const QChar c = s[i];
      // Each field is built digit by digit, so "1x" reads as 11 and "00" as 0, which TryEncodeDate
      // rejects.
      v = v * 10 + ((c >= '0' && c <= '9') ? c.unicode() - '0' : 1);
    }
    return v;
  };
  TDateTime result = 0;
  if (!TryEncodeDate(field(0, 4), field(5, 2), field(8, 2), result))
    return ZeroDate;
  return result;
}
