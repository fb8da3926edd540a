// Conversions between the values a program writes to fields and what a table file stores:
// text, a 64-bit integer, a double, or null. Shared by the field handles and the cursor.
#pragma once

#include "engine/TbTableDef.h"

#include <QVariant>

namespace tbvalues {

// The stored form of a field's value; raises EDatabaseError naming the field when the value does
// not fit (out of range, unreadable text, a date outside 0001-01-01..9999-12-31).
QVariant ToStored(const TtbFieldDef &f, const QVariant &v);
// A text as a String field stores it: cut to the field's size in characters (code points, so that
// no character is split), NUL refused with EDatabaseError naming the field, as no stored text holds
// one and a server would end the text there.
QString FieldText(const TtbFieldDef &f, const QString &text);
// A Date field's day number as "yyyy-MM-dd".
QString DayToText(qint64 day);
// A Time field's fraction as "hh:mm:ss", with ".zzz" when there are milliseconds; "00:00:00" for
// a value that is not finite.
QString TimeToText(double fraction);

}  // namespace tbvalues
