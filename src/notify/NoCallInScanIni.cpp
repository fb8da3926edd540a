// The last-checked date-times of the no-call-in scan in the week folder's "VoraSetup.ini".
//
// The value is stored as "yyyy-mm-dd hh:nn:ss.zzz" (for example 2024-01-10 08:30:00.000): a form
// that people can read and that converts back to the value written, to the millisecond. The
// program's display format ("YYYY_MM_DD hh:nn") would lose the seconds and does not convert back.
#include "notify/NoCallInScan.h"

#include "db/KivDb_.h"

#include "util/Zothrtns.h"

#include <QFile>
#include <QRegularExpression>

namespace {

const QString kVoraSetupIni = QStringLiteral("VoraSetup.ini");
const QString kSection = QStringLiteral("Vora");
const QString kCheckinKey = QStringLiteral("LastCheckedNotCheckedinDateTime");
const QString kCheckoutKey = QStringLiteral("LastCheckedNotCheckedoutDateTime");

QString LastCheckedText(TDateTime dt) { return FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", dt); }

// The value of a stored text; false when the text is not a date-time of that form (seconds and
// milliseconds may be left out).
bool TryLastCheckedFromText(const QString &text, TDateTime &result) {
  static const QRegularExpression form(
      QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,3}))?)?$)"));
  const QRegularExpressionMatch m = form.match(text.trimmed());
  if (!m.hasMatch())
    return false;
  const auto part = [&m](int i) { return m.captured(i).toInt(); };
  // Milliseconds as written: ".5" is 500.
  const int msec = m.captured(7).isEmpty() ? 0 : m.captured(7).leftJustified(3, '0').toInt();
  TDateTime date = 0, time = 0;
  if (!TryEncodeDate(part(1), part(2), part(3), date) || !TryEncodeTime(part(4), part(5), part(6), msec, time))
    return false;
  result = date < 0 ? date - time : date + time;  // before day 0 the time counts away from it
  return true;
}

// Reads one key; see LoadFromIniLastCheckedNotCheckedinDateTime.
bool LoadLastChecked(TKivDb_Dm &dm, const QString &schPath, const QString &key, TDateTime &value) {
  value = 0;
  const QString file = FindFileIgnoringCase(schPath + kVoraSetupIni);
  if (QFile::exists(file)) {
    QFile probe(file);
    if (!probe.open(QIODevice::ReadOnly)) {
      dm.LogFailMsg("Cannot read " + file + " (" + probe.errorString() + "): " + key +
                    " taken as none, the scan starts at the first unchecked shift");
      return true;
    }
  }
  const QString text = GetIniStr(file, kSection, key);
  if (!text.isEmpty() && !TryLastCheckedFromText(text, value)) {
    value = 0;
    dm.LogFailMsg("Unreadable " + key + " \"" + text + "\" in " + file +
                  ": taken as none, the scan starts at the first unchecked shift");
  }
  return value < 1;
}

bool SaveLastChecked(TKivDb_Dm &dm, const QString &schPath, const QString &key, TDateTime value) {
  const QString file = schPath + kVoraSetupIni;
  bool written = false;
  try {
    written = SetIniStr(file, kSection, key, LastCheckedText(value));
  } catch (const std::exception &) {
    written = false;
  }
  if (!written)
    dm.LogFailMsg("Cannot write " + key + " to " + file + ": the next scan starts at the last value it can read");
  return written;
}

}  // namespace

bool TNoCallInScan::LoadFromIniLastCheckedNotCheckedinDateTime(const QString &SchPath, TDateTime &DateTime) {
  return LoadLastChecked(Db, SchPath, kCheckinKey, DateTime);
}

bool TNoCallInScan::LoadFromIniLastCheckedNotCheckedoutDateTime(const QString &SchPath, TDateTime &DateTime) {
  return LoadLastChecked(Db, SchPath, kCheckoutKey, DateTime);
}

bool TNoCallInScan::SaveToIniLastCheckedNotCheckedinDateTime(const QString &SchPath, TDateTime inDateTime) {
  return SaveLastChecked(Db, SchPath, kCheckinKey, inDateTime);
}

bool TNoCallInScan::SaveToIniLastCheckedNotCheckedoutDateTime(const QString &SchPath, TDateTime inDateTime) {
  return SaveLastChecked(Db, SchPath, kCheckoutKey, inDateTime);
}
