// Text helpers used across the program.
#pragma once

#include <QString>

// Equal after trimming surrounding blanks and ignoring letter case.
bool UTrimEq(const QString &a, const QString &b);
// Upper case of the trimmed text.
QString UTrim(const QString &s);
// The text with surrounding blanks removed.
QString ASTrim(const QString &s);
// The text padded with blanks on the right, or cut, to exactly n characters.
QString LeftFit(const QString &s, int n);
// The text padded with blanks on the left, or cut (keeping its left part), to exactly n characters.
QString RightFit(const QString &s, int n);
// The first n characters of the text; a character written as a surrogate pair is not cut in two.
QString LeftWhole(const QString &text, qsizetype n);
// "SUN", "MON", "TUE", "WED", "THR", "FRI", "SAT" for 1 to 7; empty otherwise.
QString DOWtoShortDay(int dow);
// The directory with a trailing '/', unchanged when it has one or is empty.
QString IncludeTrailingPathDelimiter(const QString &dir);

class QByteArray;
// Where the bytes stop being UTF-8: the offset of the first byte of the first invalid or
// incomplete sequence (a sequence cut off by the end counts), or -1 when all of it is UTF-8. The
// test holds no state between calls, so the last bytes of a text are judged like all others.
qsizetype FirstInvalidUtf8Byte(const QByteArray &bytes);
// The text of an 8-bit file: UTF-8 when all of it is, otherwise Latin-1 (no byte is lost). A UTF-8
// byte order mark stays in the text. *isLatin1 (when given) tells which one was taken.
QString DecodeUtf8OrLatin1(const QByteArray &bytes, bool *isLatin1 = nullptr);
