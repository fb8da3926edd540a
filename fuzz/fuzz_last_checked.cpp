// The no-call-in scan's last-checked date-times in a week folder's VoraSetup.ini: any text there
// is either a date-time of the stored form, read as exactly that moment, or reported as
// unreadable and taken as none; and any value saved reads back as the same moment to the
// millisecond.
#include "FuzzSupport.h"

#include "db/KivDb_.h"
#include "notify/KivNotifier.h"
#include "notify/NoCallInScan.h"
#include "notify/SmsSender.h"
#include "util/Zothrtns.h"

#include <cmath>

using fuzz::Check;

namespace {

// The stored form "yyyy-mm-dd hh:nn[:ss[.z[z[z]]]]" read plainly; false for anything else.
bool ModelRead(const QString &raw, TDateTime &result) {
  // Surrounding blanks are accepted; every position checked below is counted from the trimmed
  // text.
  const QString t = raw.trimmed();
  // Reads exactly n decimal digits starting at `at` into value, and fails on a missing or
  // non-digit character, so short text never reads past its end.
  auto digits = [&t](qsizetype at, int n, int &value) {
    value = 0;
    for (int i = 0; i < n; ++i) {
      if (at + i >= t.size() || t[at + i] < '0' || t[at + i] > '9')
        return false;
      value = value * 10 + (t[at + i].unicode() - '0');
    }
    return true;
  };
  // Seconds and milliseconds default to 0, so "2024-01-02 03:04" reads as a whole minute.
  int y, mo, d, h, mi, s = 0, ms = 0;
  // The length test comes first because the indexed separators below need at least 16 characters.
  if (t.size() < 16 || !digits(0, 4, y) || t[4] != '-' || !digits(5, 2, mo) || t[7] != '-' || !digits(8, 2, d) ||
      t[10] != ' ' || !digits(11, 2, h) || t[13] != ':' || !digits(14, 2, mi))
    return false;
  if (t.size() > 16) {
    if (t.size() < 19 || t[16] != ':' || !digits(17, 2, s))
      return false;
    if (t.size() > 19) {
      // n counts the fraction digits after the dot: "…:05.7" has n = 1 and becomes 700 ms,
      // "…:05.07" becomes 70.
      const qsizetype n = t.size() - 20;
      if (t[19] != '.' || n < 1 || n > 3 || !digits(20, int(n), ms))
        return false;
      ms *= n == 1 ? 100 : n == 2 ? 10 : 1;
    }
  }
  TDateTime date, time;
  if (!TryEncodeDate(y, mo, d, date) || !TryEncodeTime(h, mi, s, ms, time))
    return false;
  // Before day 0 the time of day is subtracted, so the fraction grows away from zero with the day:
  // day -2 at 06:00 gives -2.25.
  result = date < 0 ? date - time : date + time;
  return true;
}

// Holds the seven decoded fields from year to millisecond, so two values compare as the same
// moment rather than as equal doubles.
struct TMoment {
  int Fields[7];
  explicit TMoment(TDateTime dt) {
    DecodeDate(dt, Fields[0], Fields[1], Fields[2]);
    DecodeTime(dt, Fields[3], Fields[4], Fields[5], Fields[6]);
  }
  bool operator==(const TMoment &o) const { return std::equal(Fields, Fields + 7, o.Fields); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Built once per fuzzing process and reused by every input.
  static TKivDb_Dm *db = new TKivDb_Dm;
  static TSmsServiceSender *sender = new TSmsServiceSender(db->SysVars);
  static TKivNotifier *notifier = new TKivNotifier(*db, {}, *sender);
  static TNoCallInScan *dm = new TNoCallInScan(*db, *notifier, {});
  static QStringList reports;
  // Collects each general message; the list is cleared below so only this input's reports are
  // counted.
  db->OnGeneralMsg = [](TGeneralMsgTypes, const QString &text) { reports << text; };
  const QString week = fuzz::ScratchDir() + "week/";
  QDir().mkpath(week);
  reports.clear();

  fuzz::Input in(data, size);
  const quint8 mode = in.Take<quint8>();
  TDateTime loaded = -1;
  if (mode & 1) {
    // A value as some earlier run (or a person) left it.
    const QByteArray text = in.Rest().replace('\n', ' ').replace('\r', ' ');
    fuzz::WriteFile(week + "VoraSetup.ini", "[Vora]\r\nLastCheckedNotCheckedoutDateTime=" + text + "\r\n");
    const bool none = dm->LoadFromIniLastCheckedNotCheckedoutDateTime(week, loaded);
    // The model is checked against the text the INI reader gives back, not the raw bytes.
    const QString stored = GetIniStr(week + "VoraSetup.ini", "Vora", "LastCheckedNotCheckedoutDateTime");
    TDateTime expected = 0;
    const bool readable = ModelRead(stored, expected);
    Check(none == (loaded < 1), "a value before day 1 counts as none");
    if (stored.isEmpty()) {
      Check(loaded == 0 && reports.isEmpty(), "no value is none, silently");
    } else if (readable) {
      Check(reports.isEmpty() && loaded == expected, "a value of the stored form reads as that moment",
            stored + " read as " + QString::number(loaded, 'g', 17));
    } else {
      Check(loaded == 0 && reports.size() == 1 && reports[0].startsWith("Unreadable "),
            "any other value is reported and taken as none", stored + " read as " + QString::number(loaded, 'g', 17));
    }
    return 0;
  }
  // A value saved, then read back.
  const TDateTime value = in.Take<double>();
  QFile::remove(week + "VoraSetup.ini");
  Check(dm->SaveToIniLastCheckedNotCheckedinDateTime(week, value), "a value can be saved");
  dm->LoadFromIniLastCheckedNotCheckedinDateTime(week, loaded);
  // A year of 0 means the value decodes as the zero date, so nothing real was saved.
  if (!IsValidDateTimeValue(value) || TMoment(value).Fields[0] == 0) {
    Check(loaded == 0, "a value no date stands for reads back as none", QString::number(value, 'g', 17));
    return 0;
  }
  Check(reports.isEmpty() && TMoment(loaded) == TMoment(value), "a saved value reads back as the same moment",
        QString::number(value, 'g', 17) + " read as " + QString::number(loaded, 'g', 17));
  return 0;
}
