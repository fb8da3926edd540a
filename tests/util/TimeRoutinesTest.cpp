/*
 * Tests the date and time routines, whose values count days from 1899-12-30 and carry the time of
 * day as a fraction. The fixture resets the program's formats before each test and restores the
 * real clock after it, and At() builds a value from calendar fields. The cases cover encoding and
 * decoding, negative values, millisecond rounding, weekdays, Qt conversions, minute arithmetic, a
 * settable clock, pattern formatting, reading times and standard date text. The last tests show
 * that values outside the calendar behave as the zero date.
 */
#include "util/KivExceptions.h"
#include "util/Ztimrtns.h"

#include <QDateTime>

#include <cmath>
#include <limits>
#include <vector>
#include <gtest/gtest.h>

namespace {

// Every test starts from the program's own formats.
class TimeTest : public ::testing::Test {
protected:
  // A test below changes the date separator through FormatSettings(), so without this reset later
  // tests would see the changed settings.
  void SetUp() override { SetSysDateFormat(); }
  // An empty function restores the real clock after TheClockCanBeSet replaces it, so no other test
  // reads a fixed Now().
  void TearDown() override { SetClock({}); }
};

// The day number plus the day fraction: At(2024, 1, 15, 9, 30) is 45306 + 9.5/24 = 45306.3958333.
TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  return EncodeDate(y, mo, d) + EncodeTime(h, mi, s, ms);
}

TEST_F(TimeTest, EncodeAndDecodeKnownDays) {
  // Each case pairs a calendar date with its day number: day 0 is 1899-12-30, so 1900-01-01 is 2
  // and earlier dates are negative, down to -693593 for 0001-01-01.
  struct Case {
    int y, m, d;
    double day;
  } cases[] = {{1899, 12, 30, 0}, {1899, 12, 29, -1}, {1900, 1, 1, 2},      {2000, 2, 29, 36585},
               {2018, 4, 1, 43191}, {2024, 1, 15, 45306}, {1, 1, 1, -693593}, {9999, 12, 31, 2958465}};
  for (const Case &c : cases) {
    EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.day) << c.y << "-" << c.m << "-" << c.d;
    int y, m, d;
    // Moving 0.75 away from zero adds 18:00 to the value, which the date decode must ignore: -1
    // becomes -1.75 and still decodes as 1899-12-29, because the date comes from the integer part.
    DecodeDate(c.day >= 0 ? c.day + 0.75 : c.day - 0.75, y, m, d);
    // Packing the fields into one number gives a single comparison whose failure still shows all
    // three.
    EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d) << c.day;
  }
}

TEST_F(TimeTest, InvalidDatesAndTimes) {
  TDateTime r;
  EXPECT_FALSE(TryEncodeDate(2023, 2, 29, r));
  EXPECT_TRUE(TryEncodeDate(2024, 2, 29, r));
  // 1900 is divisible by 100 but not by 400, so unlike 2024 it has no 29 February.
  EXPECT_FALSE(TryEncodeDate(1900, 2, 29, r));
  EXPECT_FALSE(TryEncodeDate(0, 1, 1, r));
  EXPECT_FALSE(TryEncodeDate(2018, 13, 1, r));
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, r));
  EXPECT_FALSE(TryEncodeTime(1, 60, 0, 0, r));
  // EncodeDate throws where TryEncodeDate returns false; April has 30 days, so the 31st must reach
  // the catch with this exact message.
  try {
    EncodeDate(2018, 4, 31);
    FAIL();
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message(), "Invalid argument to date encode");
  }
  EXPECT_THROW(EncodeTime(0, 0, 60, 0), Exception);
}

TEST_F(TimeTest, NegativeValuesTakeDayAndTimeByAbsoluteValue) {
  int y, m, d, h, n, s, z;
  // -1.25 decodes as the integer part for the day (1899-12-29) and the absolute value of the
  // fraction, 0.25, for the time (06:00).
  DecodeDate(-1.25, y, m, d);
  DecodeTime(-1.25, h, n, s, z);
  EXPECT_EQ(QString("%1-%2-%3 %4:%5").arg(y).arg(m).arg(d).arg(h).arg(n), "1899-12-29 6:0");
  EXPECT_EQ(DateOf(-1.25) + TimeOf(-1.25), -1.25);
  // The minute line runs straight through day 0.
  EXPECT_EQ(DateTimeToMins(-1.25), -1440 + 360);
  EXPECT_EQ(MinsToDateTime(-1440 + 360), -1.25);
  // In minutes, -1.25 is -1080; adding 1440 gives 360, which is 0.25, so 1899-12-29 06:00 sits one
  // day before 1899-12-30 06:00 even though the two values differ by 1.5.
  EXPECT_EQ(IncMinute(-1.25, 1440), 0.25);
  EXPECT_EQ(IncMinute(0.25, -1440), -1.25);
  // The zero date decodes to all-zero fields, so their sum is 0.
  DecodeDate(ZeroDate, y, m, d);
  EXPECT_EQ(y + m + d, 0);
}

TEST_F(TimeTest, DecodingRoundsToTheNearestMillisecond) {
  // 0.4 ms before midnight; rounding to the nearest millisecond carries it to 00:00:00.000 on 2
  // April, so both the date and the time must roll over.
  const TDateTime almostMidnight = EncodeDate(2018, 4, 1) + (86400000.0 - 0.4) / 86400000.0;
  int y, m, d, h, n, s, z;
  DecodeDate(almostMidnight, y, m, d);
  DecodeTime(almostMidnight, h, n, s, z);
  EXPECT_EQ(d, 2);
  EXPECT_EQ(h + n + s + z, 0);
  // The minute count rounds the same way and lands on the first minute of 2 April.
  EXPECT_EQ(DateTimeToMins(almostMidnight), DateTimeToMins(EncodeDate(2018, 4, 2)));
}

TEST_F(TimeTest, DayOfWeekAndQtConversions) {
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 1, 15)), 2);  // Monday
  EXPECT_EQ(DayOfWeek(0), 7);                        // 1899-12-30 was a Saturday
  EXPECT_EQ(DayOfWeek(EncodeDate(2018, 4, 1)), 1);   // Sunday
  // 250 ms survives both conversions, so milliseconds are kept in each direction.
  const QDateTime q(QDate(2024, 1, 15), QTime(9, 30, 5, 250));
  const TDateTime t = QDateTimeToTDateTime(q);
  EXPECT_DOUBLE_EQ(t, At(2024, 1, 15, 9, 30, 5, 250));
  EXPECT_EQ(TDateTimeToQDateTime(t), q);
  // A negative value converts with the same day and time split as DecodeDate.
  EXPECT_EQ(TDateTimeToQDateTime(-1.25), QDateTime(QDate(1899, 12, 29), QTime(6, 0)));
}

TEST_F(TimeTest, MinuteHelpersIgnoreSeconds) {
  const TDateTime a = At(2024, 1, 15, 9, 30, 5);
  const TDateTime b = At(2024, 1, 15, 9, 30, 59);
  const TDateTime c = At(2024, 1, 15, 9, 31, 0);
  // 45306 days times 1440 plus 570 minutes; the 5 seconds are dropped, and 09:30:59 compares equal
  // to 09:30:05 below.
  EXPECT_EQ(DateTimeToMins(a), 45306LL * 1440 + 9 * 60 + 30);
  EXPECT_DOUBLE_EQ(MinsToDateTime(DateTimeToMins(a)), At(2024, 1, 15, 9, 30));
  EXPECT_FALSE(IsDtMinsLT(a, b));
  EXPECT_TRUE(IsDtMinsLE(a, b));
  EXPECT_TRUE(IsDtMinsGE(a, b));
  EXPECT_TRUE(IsDtMinsLT(b, c));
  EXPECT_FALSE(IsDtMinsGE(b, c));
  EXPECT_TRUE(IsMinsGE(5, 5));
  EXPECT_FALSE(IsMinsLE(6, 5));
  // Twenty minutes from 23:50 on 28 February 2024 cross into the leap day.
  EXPECT_DOUBLE_EQ(IncMinute(At(2024, 2, 28, 23, 50), 20), At(2024, 2, 29, 0, 10));
}

TEST_F(TimeTest, TheClockCanBeSet) {
  const TDateTime t = At(2024, 1, 15, 9, 30);
  // The function becomes the time source for Now, Date and Time; t is captured by copy.
  SetClock([t] { return t; });
  EXPECT_EQ(Now(), t);
  EXPECT_EQ(Date(), EncodeDate(2024, 1, 15));
  // Compared within 1e-9 of a day rather than exactly; one millisecond is about 1.16e-8.
  EXPECT_NEAR(Time(), EncodeTime(9, 30, 0, 0), 1e-9);
  SetClock({});
  // Once the clock is cleared, Now() reads the system clock again.
  EXPECT_GT(Now(), EncodeDate(2020, 1, 1));
}

// Every pattern the program writes, and the Delphi rules around them.
TEST_F(TimeTest, FormatDateTimePatterns) {
  // Seconds 5 and milliseconds 7 show the padding rules: "s.z" gives 5.7 and "s.zzz" gives 5.007.
  const TDateTime morning = At(2024, 1, 15, 9, 30, 5, 7);  // a Monday
  const TDateTime afternoon = At(2024, 1, 15, 21, 3, 4);
  struct Case {
    const char *pattern;
    TDateTime value;
    const char *expected;
  } cases[] = {
      {"YYMMDD", morning, "240115"},
      {"HHMMSS", morning, "093005"},
      {"YYMMDDHHMMSS", morning, "240115093005"},
      {"DDD_DDMMMYYYY", morning, "Mon_15Jan2024"},
      {"[DDD DDMMMYYYY HH:MM:SS]", morning, "[Mon 15Jan2024 09:30:05]"},
      {"[HH:MM:SS]", afternoon, "[21:03:04]"},
      {"DDD, DDMMMYYYY, HH:MM:SS AM/PM", morning, "Mon, 15Jan2024, 09:30:05 AM"},
      {"DDD, DDMMMYYYY, HH:MM:SS AM/PM", afternoon, "Mon, 15Jan2024, 09:03:04 PM"},
      {"DDD, DDMMMYYYY, HH:MM:SS AM/PM", At(2024, 1, 15, 0, 5), "Mon, 15Jan2024, 12:05:00 AM"},
      {"DDD, DDMMMYYYY, HH:MM:SS AM/PM", At(2024, 1, 15, 12, 5), "Mon, 15Jan2024, 12:05:00 PM"},
      {"YYYY_MM_DD", morning, "2024_01_15"},
      {"yyyy-MM-dd", morning, "2024-01-15"},
      {"hh:nn:ss", afternoon, "21:03:04"},
      {"hh:nn", afternoon, "21:03"},
      {" hh:nn", morning, " 09:30"},
      {"yyyy.mm.dd", At(2018, 4, 1), "2018.04.01"},
      {"d/m/yy h:n:s", At(2024, 3, 5, 7, 8, 9), "5-3-24 7:8:9"},
      {"dddd d mmmm", morning, "Monday 15 January"},
      {"h:mm am/pm", afternoon, "9:03 pm"},
      {"h a/p", afternoon, "9 p"},
      {"hh ampm", morning, "09 AM"},
      {"hh 'hh' \"nn\" nn", morning, "09 hh nn 30"},
      {"s.z s.zzz", morning, "5.7 5.007"},
      {"hh AM/PM", At(2024, 1, 15, 13, 0), "01 PM"},
      {"hh:nn (hh)", At(2024, 1, 15, 13, 0), "13:00 (13)"},
      {"aaa aaaa", morning, "Mon Monday"},
      {"ddddd", morning, "2024_01_15"},
      {"dddddd", morning, "2024-01-15"},
      {"t", morning, "09:30:05"},
      {"tt", morning, "09:30"},
      {"c", morning, "2024_01_15 09:30"},
      {"c", At(2024, 1, 15), "2024_01_15"},
      {"Qx", morning, "Qx"},
  };
  // MM after an hour means minutes, otherwise month. An AM/PM token switches to a 12-hour clock (0
  // becomes 12 AM, 12 stays 12 PM, 13 becomes 01). A '/' writes the date separator, here '-'. "c"
  // omits the time at midnight, and unknown letters such as "Qx" pass through unchanged.
  for (const Case &c : cases)
    EXPECT_EQ(FormatDateTime(c.pattern, c.value), c.expected) << c.pattern;
}

TEST_F(TimeTest, DefaultConversionsUseTheProgramFormats) {
  // As with pattern "c", the default text drops the time at midnight and shows hours and minutes
  // without seconds.
  EXPECT_EQ(DateTimeToStr(At(2024, 1, 15, 9, 30, 5)), "2024_01_15 09:30");
  EXPECT_EQ(DateTimeToStr(At(2024, 1, 15)), "2024_01_15");
  EXPECT_EQ(DateToStr(At(2024, 1, 15, 9, 30)), "2024_01_15");
  EXPECT_EQ(TimeToStr(At(2024, 1, 15, 9, 30)), "09:30");
  // FormatSettings() gives writable access to the shared settings; the fixture's SetUp restores
  // them for the next test.
  FormatSettings().DateSeparator = '/';
  EXPECT_EQ(FormatDateTime("d/m", At(2024, 1, 15)), "15/1");
}

TEST_F(TimeTest, ReadingTimes) {
  struct Case {
    const char *text;
    bool ok;
    int h, n, s;
  } cases[] = {
      {"02:30", true, 2, 30, 0},   {"14:05:00", true, 14, 5, 0}, {" 2:30 PM ", true, 14, 30, 0},
      {"12:00 am", true, 0, 0, 0}, {"12:15 PM", true, 12, 15, 0}, {"PM 1:00", true, 13, 0, 0},
      {"7", true, 7, 0, 0},        {"24:00", false, 0, 0, 0},    {"13:00 PM", false, 0, 0, 0},
      {"", false, 0, 0, 0},        {"ab", false, 0, 0, 0},       {"10:3x", false, 0, 0, 0},
      {"10:", false, 0, 0, 0},     {"10:61", false, 0, 0, 0},
  };
  // The cases show that surrounding blanks are trimmed, AM or PM in either case may come before or
  // after the time, 12 AM is 0, and a bare hour is accepted. Hour 24, minute 61, an hour over 12
  // with PM, and an empty, partial or non-digit text are rejected.
  for (const Case &c : cases) {
    // t starts away from every expected result, so a success that did not write t still fails the
    // check.
    TDateTime t = -1;
    EXPECT_EQ(TryStrToTime(c.text, t), c.ok) << c.text;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(t, EncodeTime(c.h, c.n, c.s, 0)) << c.text;
    }
  }
}

TEST_F(TimeTest, StandardDateText) {
  // Only the date is written, as yyyy.mm.dd; 13:00 is dropped.
  EXPECT_EQ(DateTimeToStdDateStr(At(2018, 4, 1, 13, 0)), "2018.04.01");
  // The zero date survives a write followed by a read.
  EXPECT_EQ(GetDateTimeFromStdDateStr(DateTimeToStdDateStr(ZeroDate)), ZeroDate);
  struct Case {
    const char *text;
    TDateTime expected;
  } cases[] = {
      {"2018.04.01", EncodeDate(2018, 4, 1)},
      {"  2018.04.01  ", EncodeDate(2018, 4, 1)},
      {"2018/4/1", ZeroDate},               // shorter than 10 characters
      {"2018x04x01", EncodeDate(2018, 4, 1)},  // the separators may be anything
      {"2018.13.01", ZeroDate},             // no 13th month
      {"20a8.04.01", EncodeDate(2018, 4, 1)},  // a non-digit counts as 1
      {"2018.04.01 trailing", EncodeDate(2018, 4, 1)},
      {"2018.0a.0b", EncodeDate(2018, 1, 1)},
      {"0000.01.01", ZeroDate},
      {"2019.02.29", ZeroDate},
      {"", ZeroDate},
  };
  // Trailing text is ignored, and a date that cannot exist gives ZeroDate.
  for (const Case &c : cases)
    EXPECT_EQ(GetDateTimeFromStdDateStr(c.text), c.expected) << c.text;
  // ZeroDate lies below the first calendar day, so it cannot be mistaken for 0001-01-01.
  EXPECT_LT(ZeroDate, EncodeDate(1, 1, 1));
}

}  // namespace

TEST(TimeRoutines, ValuesNoDateStandsForConvertAsTheZeroDate) {
  // NaN, infinities, huge magnitudes, the first day after 9999-12-31 and a day before 0001-01-01
  // are all outside the calendar.
  const double inf = std::numeric_limits<double>::infinity();
  const double values[] = {std::numeric_limits<double>::quiet_NaN(), inf, -inf, 1e300, -1e300, 1e15,
                           2958466.0 /* 10000-01-01 */, -693595.5};
  for (const double v : values) {
    SCOPED_TRACE(v);
    EXPECT_FALSE(IsValidDateTimeValue(v));
    int y = -1, m = -1, d = -1, h = -1, n = -1, s = -1, z = -1;
    DecodeDate(v, y, m, d);
    DecodeTime(v, h, n, s, z);
    // Every field becomes 0, just as when the zero date is decoded.
    EXPECT_EQ(std::vector<int>({y, m, d, h, n, s, z}), std::vector<int>({0, 0, 0, 0, 0, 0, 0}));
    // Such a value counts as weekday 1, Sunday, matching the "Sun" in its formatted text.
    EXPECT_EQ(DayOfWeek(v), 1);
    EXPECT_EQ(FormatDateTime("[yyyy-mm-dd h:nn] ddd", v), "[0000-00-00 0:00] Sun");
    // The count is that of day -693594, one day before 0001-01-01 (-693593), at 00:00.
    EXPECT_EQ(DateTimeToMins(v), qint64(-693594) * 1440);
    // IncMinute starts from that count, so 90 minutes (0.0625 of a day) land 0.0625 below
    // ZeroDate.
    EXPECT_DOUBLE_EQ(IncMinute(v, 90), ZeroDate - 0.0625);
  }
  // The edges of the calendar are still dates.
  EXPECT_TRUE(IsValidDateTimeValue(ZeroDate));
  EXPECT_TRUE(IsValidDateTimeValue(EncodeDate(9999, 12, 31) + EncodeTime(23, 59, 59, 0)));
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn", EncodeDate(9999, 12, 31) + EncodeTime(23, 59, 0, 0)), "9999-12-31 23:59");
  // The last half millisecond of the calendar does not round into the year 10000.
  const TDateTime lastMoment = std::nextafter(2958466.0, 0.0);
  EXPECT_TRUE(IsValidDateTimeValue(lastMoment));
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz ddd", lastMoment), "9999-12-31 23:59:59.999 Fri");
  // The minute count truncates the last moment to 23:59 on the last day.
  EXPECT_EQ(DateTimeToMins(lastMoment), DateTimeToMins(EncodeDate(9999, 12, 31) + EncodeTime(23, 59, 0, 0)));
  // Minutes beyond the calendar lead out of it without overflowing.
  const TDateTime far = IncMinute(EncodeDate(2024, 1, 1), std::numeric_limits<qint64>::max());
  EXPECT_FALSE(IsValidDateTimeValue(far));
  EXPECT_GT(far, 0.0);
  EXPECT_LT(IncMinute(EncodeDate(2024, 1, 1), std::numeric_limits<qint64>::min()), ZeroDate);
}

// A computed time is stored as the exact fraction of its millisecond, whatever noise the day count
// left on it; a value a hair before midnight is midnight of the next day, as its date says.
TEST(TimeRoutinesTest, TimeOfMsIsTheExactMillisecondFraction) {
  struct Case {
    TDateTime In;
    TDateTime Time;
    TDateTime Date;
  };
  const TDateTime day = EncodeDate(2024, 1, 10);
  // The first input lies about 2.4e-12 of a day below 7/24; the second adds 0.4 ms; the third adds
  // 1e-10 of a day, under 0.01 ms. The last is 1e-10 short of the next midnight and rounds into
  // it, giving time 0 and date day + 1.
  const Case cases[] = {
      {day + 0.29166666666424135, EncodeTime(7, 0, 0, 0), day},
      {day + 7 / 24.0 + 0.4 / 86400000.0, EncodeTime(7, 0, 0, 0), day},
      {day + EncodeTime(12, 30, 15, 250) + 1e-10, EncodeTime(12, 30, 15, 250), day},
      {day + 1 - 1e-10, 0, day + 1},
  };
  for (const Case &c : cases) {
    // EXPECT_EQ rather than a tolerance, since the result must be exactly the value EncodeTime
    // gives.
    EXPECT_EQ(TimeOfMs(c.In), c.Time) << c.In;
    EXPECT_EQ(DateOf(RoundToMillisecond(c.In)), c.Date) << c.In;
  }
}
