// Settings-file (ini) primitives with Windows profile semantics, and the Yes/No warning box.
//
// Every read opens the file, reads one value and closes it again. Section and key names are
// trimmed and compared without regard to case; the first match wins; a value's surrounding blanks
// are not part of it. The file's own name is matched without regard to case in its directory.
// A missing, empty or unreadable file reads as the defaults and never raises.
#pragma once

#include "util/Ztimrtns.h"

#include <QString>

// The text as stored, or empty.
QString GetIniStr(const QString &file, const QString &section, const QString &key);
// A 32-bit signed decimal integer, or 0.
int GetIniInt(const QString &file, const QString &section, const QString &key);
// True only when the value reads as the integer 1 ("True", "Y" and 2 are false).
bool GetIniBoolean(const QString &file, const QString &section, const QString &key);
// A time of day such as 02:30 or 14:05:00 (AM/PM accepted), or 00:00.
TDateTime GetIniTime(const QString &file, const QString &section, const QString &key);
// The standard date text "yyyy.mm.dd", or ZeroDate.
TDateTime GetIniStdDate(const QString &file, const QString &section, const QString &key);
// Writes the value as text, creating the file, section or key when missing; every other line of
// the file stays as it was. Returns false when the file cannot be written.
bool SetIniStr(const QString &file, const QString &section, const QString &key, const QString &value);
// The file's path as it exists on disk when a file of that name in any letter case exists in the
// directory; otherwise the path unchanged.
QString FindFileIgnoringCase(const QString &path);

// A Yes/No warning box; true on Yes. Headless it takes the default answer (No).
bool Caution(const QString &text);
