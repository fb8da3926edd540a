// The base of the product's integer code lists: a dense list of display texts in which the
// position of a text is its code (the first text is code 0).
//
// A derived list (call types, process results) sets its class-name text in its constructor and
// appends its texts in code order; the order of appending is the definition of the codes. The
// text look-ups never raise: a code outside the list gets a fallback text. Only CheckRecsBounds
// raises, with TuIntegerBaseTypeError.
#pragma once

#include "util/KivExceptions.h"

#include <QString>
#include <QStringList>

// The error of a code list. Its message is "in Class: " + the list's class name + " Error:",
// a carriage return (no line feed) and the detail.
class TuIntegerBaseTypeError : public Exception {
public:
  using Exception::Exception;
};

// What GetFieldText needs of a table field: its value as an integer.
template <class TField>
concept IntegerField = requires(const TField &f) {
  { f.AsInteger() };
};

class TuIntegerBaseType {
public:
  TuIntegerBaseType();
  virtual ~TuIntegerBaseType();
  TuIntegerBaseType(const TuIntegerBaseType &) = delete;
  TuIntegerBaseType &operator=(const TuIntegerBaseType &) = delete;

  // The number of codes.
  int GetCount() const;
  // The code's text. Outside 0..count-1: the code in decimal directly followed by the translated
  // text "-not found" (no blank between them).
  QString GetText(int code) const;
  // The code's text. Outside 0..count-1: "Unknown : " followed by the code in decimal (not
  // translated).
  QString GetItem(int code) const;
  // GetText of the code, prefixed with the code in decimal and " - " unless it contains the
  // translated "-not found" (so a code outside the list yields the plain GetText result).
  QString GetTextWithValue(int code) const;
  // The first code whose text equals the given one, both trimmed of surrounding blanks and
  // compared without regard to case; -1 when none does.
  int IndexOf(const QString &text) const;
  // True when the code is in the list and is not 0 (0 is "Unknown" in every list).
  bool IsValid(int code) const;
  // Raises TuIntegerBaseTypeError with "Index out of bounds :" + code + CR + "in rtn: " +
  // rtnName when the code is outside the list; does nothing otherwise.
  void CheckRecsBounds(int code, const QString &rtnName) const;
  // "Null Field" when no field is given; otherwise GetText of the field's integer value.
  template <IntegerField TField>
  QString GetFieldText(const TField *field) const {
    if (field == nullptr)
      return QStringLiteral("Null Field");
    return GetText(static_cast<int>(field->AsInteger()));
  }

protected:
  // A derived constructor appends its texts here in code order.
  void AddText(const QString &text) { FTypesStringList.append(text); }

  // The display texts; the position is the code.
  QStringList FTypesStringList;
  // The class name shown in error texts; each derived constructor sets its own.
  QString FChildModuleClassName;

private:
  bool InRange(int code) const { return code >= 0 && code < FTypesStringList.size(); }
};
