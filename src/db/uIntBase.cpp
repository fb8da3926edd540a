/*
 * Implements the look-ups over the position-indexed text list. InRange bounds every code, and
 * GetText and GetItem fall back to different texts for codes outside it. GetTextWithValue builds
 * on GetText, and IndexOf scans the list in order.
 */
#include "db/uIntBase.h"

#include "util/Zstrrtns.h"
#include "util/zInter.h"

TuIntegerBaseType::TuIntegerBaseType() : FChildModuleClassName(QStringLiteral("TuIntegerBaseType")) {}

TuIntegerBaseType::~TuIntegerBaseType() = default;

int TuIntegerBaseType::GetCount() const { return static_cast<int>(FTypesStringList.size()); }

QString TuIntegerBaseType::GetText(int code) const {
  if (!InRange(code))
    return QString::number(code) + _zS(QStringLiteral("-not found"));
  return FTypesStringList.at(code);
}

QString TuIntegerBaseType::GetItem(int code) const {
  if (!InRange(code))
    return QStringLiteral("Unknown : ") + QString::number(code);
  return FTypesStringList.at(code);
}

QString TuIntegerBaseType::GetTextWithValue(int code) const {
  const QString text = GetText(code);
  // Example: with the 33 process results, GetTextWithValue(40) returns GetText's "40" plus the
  // translated marker unchanged, while GetTextWithValue(5) returns "5 - Not Scheduled to work on
  // this day".
  if (text.contains(_zS(QStringLiteral("-not found"))))
    return text;
  return QString::number(code) + QStringLiteral(" - ") + text;
}

int TuIntegerBaseType::IndexOf(const QString &text) const {
  for (int i = 0; i < GetCount(); ++i) {
    // Returns the lowest matching position, so duplicate texts resolve to their first code.
    if (UTrimEq(FTypesStringList.at(i), text))
      return i;
  }
  return -1;
}

bool TuIntegerBaseType::IsValid(int code) const { return InRange(code) && code != 0; }

void TuIntegerBaseType::CheckRecsBounds(int code, const QString &rtnName) const {
  if (InRange(code))
    return;
  throw TuIntegerBaseTypeError(QStringLiteral("in Class: ") + FChildModuleClassName + QStringLiteral(" Error:") +
                               QChar(u'\r') + QStringLiteral("Index out of bounds :") + QString::number(code) +
                               QChar(u'\r') + QStringLiteral("in rtn: ") + rtnName);
}
