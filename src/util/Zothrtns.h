// Settings-file (ini) primitives with Windows profile semantics, and the Yes/No warning box.
//
// Every read opens the file, reads one value and closes it again, unless a reading sequence is
// open (TIniReadingSequence): then each file is read once, at its first value, and every later
// value comes from that reading. Section and key names are trimmed and compared without regard
// to case; the first section of a name and in it the first line of a key win; a value's
// surrounding blanks are not part of it. The file's own name is matched without regard to case in
// its directory. A file that is not UTF-8 throughout is read (and written) as Latin-1. A missing,
// empty or unreadable file reads as the defaults and never raises.
#pragma once

#include "util/Ztimrtns.h"

#include <QString>

// While an object of this class lives, each settings file is read from disk once: a start-up
// that reads a hundred keys reads the file once, not a hundred times. Sequences may nest; the
// readings are dropped when the outermost one ends, and by every SetIniStr. Single-threaded, like
// the rest of the program.
class TIniReadingSequence {
public:
  TIniReadingSequence();
  ~TIniReadingSequence();
  TIniReadingSequence(const TIniReadingSequence &) = delete;
  TIniReadingSequence &operator=(const TIniReadingSequence &) = delete;
};
// How many times a settings file has been read from disk by this process (for tests and
// diagnostics).
int IniFileLoadCount();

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
// A folder: the text as stored with a final '/' added when it lacks one (a folder written without
// it names the same folder, not a prefix of file names), or empty.
QString GetIniFolder(const QString &file, const QString &section, const QString &key);
// Writes the value as text, creating the file, section or key when missing; every other line of
// the file stays as it was, and the file keeps its encoding. Returns false when the file cannot be
// written, or when it is a Latin-1 file and the text holds a character Latin-1 lacks or the file
// would read as UTF-8 afterwards (its 8-bit texts would change).
bool SetIniStr(const QString &file, const QString &section, const QString &key, const QString &value);
// The file's path as it exists on disk when a file of that name in any letter case exists in the
// directory; otherwise the path unchanged.
QString FindFileIgnoringCase(const QString &path);

// A Yes/No warning box; true on Yes. Headless it takes the default answer (No).
bool Caution(const QString &text);
