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
// "SUN", "MON", "TUE", "WED", "THR", "FRI", "SAT" for 1 to 7; empty otherwise.
QString DOWtoShortDay(int dow);
// The directory with a trailing '/', unchanged when it has one or is empty.
QString IncludeTrailingPathDelimiter(const QString &dir);
