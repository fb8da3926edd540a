// Least bodies of the text and time helpers the window uses until util/ lands them. Delete this
// file then.
#include "util/Zstrrtns.h"
#include "util/Ztimrtns.h"

bool UTrimEq(const QString &a, const QString &b) {
  return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

TFormatSettings &FormatSettings() {
  static TFormatSettings settings;
  return settings;
}

void SetSysDateFormat() { FormatSettings() = TFormatSettings{}; }
