// Conversions between field values and their stored form.
#include "engine/TbValues.h"

#include "util/KivExceptions.h"

#include <QDate>
#include <QTime>

#include <algorithm>
#include <cmath>

namespace tbvalues {

namespace {

// Day numbers count from this date, so 1900-01-01 is day 2 and dates before it are negative.
const QDate kDayZero(1899, 12, 30);

// A Date field holds the days of 0001-01-01 to 9999-12-31, the span of a TDateTime; any other
// number is refused rather than stored as a date nobody can read back.
qint64 ToDay(const TtbFieldDef &f, double value) {
  constexpr double kFirstDay = -693593, kLastDay = 2958465;
  // Truncation drops a time of day toward zero: 45000.75 gives day 45000 and -1.5 gives -1. The
  // range check is made on the truncated day, but the finiteness check is made on the raw value.
  const double day = std::trunc(value);
  if (!std::isfinite(value) || day < kFirstDay || day > kLastDay)
    throw EDatabaseError(QString("Value %1 is out of range for the date field '%2' (0001-01-01 to 9999-12-31)")
                             .arg(value)
                             .arg(f.Name));
  return static_cast<qint64>(day);
}

bool TextToDay(const TtbFieldDef &f, const QString &text, qint64 &day) {
  const QDate d = QDate::fromString(text, Qt::ISODate);
  if (d.isValid()) {
    // ISO text is tried first. A plain number such as "45000" is read as a day number only when
    // the text is no valid date.
    day = ToDay(f, kDayZero.daysTo(d));
    return true;
  }
  bool ok = false;
  const double number = text.toDouble(&ok);
  if (ok)
    day = ToDay(f, number);
  return ok;
}

bool TextToTime(const QString &text, double &fraction) {
  // The formats are tried in this order, and the first that parses wins. Text that fits none is
  // read as a day fraction or a date-time number.
  for (const char *format : {"hh:mm:ss.zzz", "hh:mm:ss", "hh:mm", "h:mm:ss", "h:mm"}) {
    const QTime t = QTime::fromString(text, format);
    if (t.isValid()) {
      // There are 86400000 ms in a day, so 12:00 gives 0.5.
      fraction = t.msecsSinceStartOfDay() / 86400000.0;
      return true;
    }
  }
  bool ok = false;
  const double number = text.toDouble(&ok);
  if (ok && std::isfinite(number))
    fraction = std::abs(number - std::trunc(number));
  return ok && std::isfinite(number);
}

void CheckRange(const TtbFieldDef &f, qint64 v) {
  // Smallint takes the 16-bit range. Integer and AutoInc take the 32-bit range, though both are
  // stored as 64-bit integers.
  const qint64 lo = f.Type == TtbFieldType::Smallint ? -32768 : -2147483648LL;
  const qint64 hi = f.Type == TtbFieldType::Smallint ? 32767 : 2147483647LL;
  if (v < lo || v > hi)
    throw EDatabaseError(QString("Value %1 is out of range for field '%2' (%3 to %4)").arg(v).arg(f.Name).arg(lo).arg(hi));
}

}  // namespace

QString FieldText(const TtbFieldDef &f, const QString &text) {
  if (text.contains(QChar(0)))
    throw EDatabaseError(QString("A text for the field '%1' holds a NUL character, which no field stores").arg(f.Name));
  // This counts code points, not UTF-16 units. With Size 2, "a😀b" keeps "a😀", which is three
  // units. A lone surrogate counts as one character.
  qsizetype units = 0;
  for (int chars = 0; units < text.size() && chars < f.Size; ++chars)
    units += text[units].isHighSurrogate() && units + 1 < text.size() && text[units + 1].isLowSurrogate() ? 2 : 1;
  return text.left(units);
}

QString DayToText(qint64 day) { return kDayZero.addDays(day).toString(Qt::ISODate); }

QString TimeToText(double fraction) {
  // Another program may have stored an infinity (SQLite keeps it); it is no time of day and shows
  // as midnight, as the date conversions show values no date stands for.
  if (!std::isfinite(fraction))
    return QStringLiteral("00:00:00");
  // The whole days are dropped: 1.25 keeps 0.25, which is 21600000 ms, or 06:00:00.
  qint64 ms = qRound64(std::abs(fraction - std::trunc(fraction)) * 86400000.0);
  // Rounding a fraction just under 1 can reach 86400000 ms. QTime::addMSecs would wrap that to
  // midnight, so the value is held at the day's last millisecond.
  ms = std::min<qint64>(ms, 86399999);
  const QTime t = QTime(0, 0).addMSecs(static_cast<int>(ms));
  return t.toString(t.msec() ? "hh:mm:ss.zzz" : "hh:mm:ss");
}

// The value a field stores for a variant: text, a 64-bit integer, a double, or null.
QVariant ToStored(const TtbFieldDef &f, const QVariant &v) {
  // An invalid or null variant is stored as null for every field type.
  if (!v.isValid() || v.isNull())
    return {};
  switch (f.Type) {
    case TtbFieldType::String:
      return FieldText(f, v.toString());
    case TtbFieldType::AutoInc:
    case TtbFieldType::Integer:
    case TtbFieldType::Smallint: {
      if (v.typeId() == QMetaType::QString) {
        const QString t = v.toString().trimmed();
        // Blank or all-whitespace text means no value, not zero.
        if (t.isEmpty())
          return {};
        bool ok = false;
        const qint64 n = t.toLongLong(&ok);
        if (!ok)
          throw EDatabaseError(QString("'%1' is not a valid integer value for field '%2'").arg(t, f.Name));
        CheckRange(f, n);
        return n;
      }
      if (v.typeId() == QMetaType::Double) {
        const double d = v.toDouble();
        // 9e18 keeps llround inside qint64, whose limit is about 9.22e18. CheckRange then narrows
        // the value to the field's type.
        if (!std::isfinite(d) || std::abs(d) > 9e18)
          throw EDatabaseError(QString("Value %1 is out of range for field '%2'").arg(d).arg(f.Name));
        // Halves round away from zero: 2.5 is stored as 3 and -2.5 as -3.
        const qint64 n = std::llround(d);
        CheckRange(f, n);
        return n;
      }
      const qint64 n = v.toLongLong();
      CheckRange(f, n);
      return n;
    }
    case TtbFieldType::Date: {
      if (v.typeId() == QMetaType::QDate)
        return ToDay(f, kDayZero.daysTo(v.toDate()));
      if (v.typeId() == QMetaType::QString) {
        const QString t = v.toString().trimmed();
        qint64 day = 0;
        if (t.isEmpty())
          return {};
        if (!TextToDay(f, t, day))
          throw EDatabaseError(QString("'%1' is not a valid date for field '%2'").arg(t, f.Name));
        return day;
      }
      // Any other variant is read as a double day number, so a fraction is cut off as in ToDay.
      return ToDay(f, v.toDouble());
    }
    case TtbFieldType::Time: {
      if (v.typeId() == QMetaType::QString) {
        const QString t = v.toString().trimmed();
        double fraction = 0;
        if (t.isEmpty())
          return {};
        if (!TextToTime(t, fraction))
          throw EDatabaseError(QString("'%1' is not a valid time for field '%2'").arg(t, f.Name));
        return fraction;
      }
      const double d = v.toDouble();
      // Non-text values keep only their day fraction: 2.75 is stored as 0.75.
      return std::abs(d - std::trunc(d));
    }
    case TtbFieldType::Float: {
      if (v.typeId() == QMetaType::QString) {
        const QString t = v.toString().trimmed();
        if (t.isEmpty())
          return {};
        bool ok = false;
        const double d = t.toDouble(&ok);
        if (!ok)
          throw EDatabaseError(QString("'%1' is not a valid number for field '%2'").arg(t, f.Name));
        return d;
      }
      return v.toDouble();
    }
  }
  // This is reached only for a field type that none of the cases name. Such a value is stored as
  // null.
  return {};
}

}  // namespace tbvalues
