// The translatable texts: the active language file named in "Language.INI" and the lookup `_zS`.
//
// A language file holds one entry per line: the English text, the separator "~|~" and its
// translation. Every text the code marks as translatable is looked up at the moment it is used;
// without a language file the lookup returns the text itself.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// The registered number of "VESK International Language Changing", broadcast when the language
// file is set.
extern quint16 msgChangeLanguage;
// The program directory's "Language.INI" (set by InitLanguageStrings).
extern QString LanguageIniName;
// The language file in use (as named in Language.INI).
extern QString ResourceStrFileName;
// The language file's name (without directory, upper case) begins with "ARAB".
extern bool IsArabic;
// ... begins with "CHINESE", "BIG5", "CANTONESE" or "ARAB": a double-byte language.
extern bool IsDoubleByteLanguage;
// The keys (trimmed) and their translations (as they stand); entry i of one belongs to entry i of
// the other.
extern QStringList sResStrList;
extern QStringList tResStrList;

// The lookup: empty for a text that is empty after trimming blanks and control characters; the
// translation of the text (trimmed of spaces, compared without regard to case; the first entry
// wins) when it has a non-empty one, padded with a quarter of its length in blanks when the
// language file's name contains "PARTNER"; otherwise the text unchanged.
QString GetResStr(const QString &text);
QString _zS(const QString &text);

// Field n (from 1) of a line split at "~|~": empty when the line has fewer than n fields.
QString GetResStrField(const QString &line, int n);

// Empties both lists, reads RecStrFileName from section "Setup" of LanguageIniName, sets the two
// language flags and, when the file exists, loads its lines. A file that is not valid UTF-8 is
// read as Latin-1. Never raises.
void LoadResStr();
// Stores the name in Language.INI (creating the file when missing), reloads, and broadcasts
// msgChangeLanguage with both parameters 0.
void SetRecStrFile(const QString &fileName);
// The program initialisation of the language: LanguageIniName becomes programDir + "Language.INI",
// msgChangeLanguage is registered, and SetRecStrFile runs with the name Language.INI holds.
void InitLanguageStrings(const QString &programDir);
