// What an acknowledgement by reply says: "OK" and an alert's code, or "OK" alone, in any case,
// with blanks around and between. Anything else is no acknowledgement.
#pragma once

#include <QString>

#include <optional>

namespace AckReply {
// The characters of an alert's code: capital letters and digits, without those a reader mixes up
// (0 and O, 1 and I).
inline constexpr char CodeAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
inline constexpr int CodeLength = 4;

// A new code, drawn from the system's random source.
QString NewCode();
// Whether Code is a code of that form.
bool IsCode(const QString &Code);

// The code the reply names ("" for "OK" alone), or nothing when Body is no acknowledgement.
std::optional<QString> Parse(const QString &Body);
}  // namespace AckReply
