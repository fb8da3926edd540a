// The date and time conversions on any value and any text: every conversion is total (a value no
// date stands for converts as the zero date), what it gives lies in the calendar and agrees with
// Qt's own calendar, and each text form reads back as the value it was made from.
#include "FuzzSupport.h"

#include "engine/TbValues.h"
#include "util/Ztimrtns.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <algorithm>
#include <cmath>

using fuzz::Check;

namespace {

const QDate kDayZero(1899, 12, 30);

QString Show(TDateTime dt) { return QString::number(dt, 'g', 17); }

// The value as a whole day and a time of day, rounded to the millisecond as the conversions do.
void CheckCalendar(TDateTime dt) {
  int y, m, d, h, n, s, z;
  DecodeDate(dt, y, m, d);
  DecodeTime(dt, h, n, s, z);
  const int dow = DayOfWeek(dt);
  Check(h >= 0 && h < 24 && n >= 0 && n < 60 && s >= 0 && s < 60 && z >= 0 && z < 1000,
        "a time of day lies in the day", Show(dt));
  Check(dow >= 1 && dow <= 7, "a day of the week is 1 to 7", Show(dt));
  if (!IsValidDateTimeValue(dt)) {
    Check(y == 0 && m == 0 && d == 0 && h == 0 && n == 0 && s == 0 && z == 0 && dow == 1,
          "a value no date stands for converts as the zero date at midnight", Show(dt));
    return;
  }
  // Rounded to the millisecond; the last half millisecond of 9999-12-31 stays in that day.
  const qint64 ms = std::min(std::llround(dt * 86400000.0), qint64(2958466) * 86400000 - 1);
  const qint64 day = ms / 86400000;  // the integer part
  const qint64 msOfDay = std::llabs(ms) % 86400000;
  Check(h * 3600000LL + n * 60000LL + s * 1000LL + z == msOfDay, "the time of day is the fraction", Show(dt));
  const QDate expected = kDayZero.addDays(day);
  if (y == 0) {
    Check(expected.year() < 1, "only days before 0001-01-01 decode as the zero date", Show(dt));
    return;
  }
  Check(y >= 1 && y <= 9999, "a decoded year lies in 1 to 9999", Show(dt));
  Check(QDate(y, m, d) == expected, "a decoded date is the calendar's date of the day",
        Show(dt) + " " + QDate(y, m, d).toString(Qt::ISODate) + " " + expected.toString(Qt::ISODate));
  Check(dow == expected.dayOfWeek() % 7 + 1, "the day of the week is the calendar's", Show(dt));
  Check(EncodeDate(y, m, d) == double(day), "a decoded date encodes back to its day", Show(dt));
  // Text forms that read back.
  Check(GetDateTimeFromStdDateStr(DateTimeToStdDateStr(dt)) == double(day), "the standard date text reads back",
        Show(dt) + " " + DateTimeToStdDateStr(dt));
  TDateTime time = 0;
  const QString timeText = FormatDateTime("hh:nn:ss.zzz", dt);
  Check(TryStrToTime(timeText, time) && std::llround(time * 86400000.0) == msOfDay, "a time text reads back",
        Show(dt) + " " + timeText);
  const QString ampm = FormatDateTime("h:nn:ss.zzz AM/PM", dt);
  Check(TryStrToTime(ampm, time) && std::llround(time * 86400000.0) == msOfDay, "a 12-hour time text reads back",
        Show(dt) + " " + ampm);
  const QDateTime q = TDateTimeToQDateTime(dt);
  Check(q.date() == expected && q.time().msecsSinceStartOfDay() == msOfDay, "the Qt date-time is the same moment", Show(dt));
  // Minutes: the count of a value and the value of a count agree.
  const qint64 mins = DateTimeToMins(dt);
  Check(DateTimeToMins(MinsToDateTime(mins)) == mins, "a minute count reads back", Show(dt));
}

void CheckIncMinute(TDateTime dt, qint64 minutes) {
  const TDateTime later = IncMinute(dt, minutes);
  if (!IsValidDateTimeValue(dt) || !IsValidDateTimeValue(later) || std::llabs(minutes) > 6000000000LL)
    return;
  Check(DateTimeToMins(later) == DateTimeToMins(dt) + minutes, "adding minutes moves the minute count by as many",
        Show(dt) + " + " + QString::number(minutes));
}

// A stored Date or Time value shown as text: total, and the text of a real value reads back.
void CheckTableTexts(qint64 day, double fraction) {
  const QString dayText = tbvalues::DayToText(day);
  if (day >= -693593 && day <= 2958465)
    Check(kDayZero.daysTo(QDate::fromString(dayText, Qt::ISODate)) == day, "a stored day's text reads back", dayText);
  const QString timeText = tbvalues::TimeToText(fraction);
  if (std::isfinite(fraction))
    Check(QTime::fromString(timeText, timeText.size() > 8 ? "hh:mm:ss.zzz" : "hh:mm:ss").isValid(),
          "a stored time's text is a time", timeText);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Input in(data, size);
  const TDateTime raw = in.Take<double>();
  // A value inside the calendar most of the time: a day and a time of day.
  const qint32 dayPick = in.Take<qint32>();
  const quint32 msPick = in.Take<quint32>();
  const TDateTime inside = double(dayPick % 3652059 - 693593) + double(msPick % 86400000) / 86400000.0;
  const qint64 minutes = in.Take<qint64>();
  const QString pattern = QString::fromUtf8(in.TakeBytes(24));
  const QString text = QString::fromUtf8(in.Rest());

  for (const TDateTime dt : {raw, inside, -inside}) {
    CheckCalendar(dt);
    CheckIncMinute(dt, minutes);
    CheckIncMinute(dt, minutes % 100000);
    (void)FormatDateTime(pattern, dt);
    (void)DateTimeToStr(dt);
  }
  CheckTableTexts(qint64(minutes), raw);
  CheckTableTexts(dayPick, inside);

  // The text parsers: what they accept is a time of day or a date that prints back the same.
  TDateTime time = 0;
  if (TryStrToTime(text, time)) {
    Check(time >= 0 && time < 1, "a time read from text lies in the day", text);
    TDateTime again = -1;
    Check(TryStrToTime(FormatDateTime("hh:nn:ss.zzz", time), again) && again == time, "a time read from text prints back",
          text);
  }
  const TDateTime date = GetDateTimeFromStdDateStr(text);
  if (date != ZeroDate)
    Check(GetDateTimeFromStdDateStr(DateTimeToStdDateStr(date)) == date, "a standard date read from text prints back",
          text);
  return 0;
}
