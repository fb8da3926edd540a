/*
 * Text helpers for trimming blanks, fitting text to a fixed width, cutting text without splitting
 * a surrogate pair, naming weekdays, adding a path delimiter and decoding 8-bit text.
 * DecodeUtf8OrLatin1 relies on FirstInvalidUtf8Byte, which walks the bytes one whole UTF-8
 * sequence at a time and stops at the first sequence that breaks the rules.
 */
#include "util/Zstrrtns.h"

#include <QByteArray>

// Blanks are the space and every control character below it, as the original trimming counts them.
QString ASTrim(const QString &s) {
  qsizetype from = 0, to = s.size();
  while (from < to && s[from] <= ' ')
    ++from;
  while (to > from && s[to - 1] <= ' ')
    --to;
  return s.mid(from, to - from);
}

QString UTrim(const QString &s) { return ASTrim(s).toUpper(); }

bool UTrimEq(const QString &a, const QString &b) {
  return ASTrim(a).compare(ASTrim(b), Qt::CaseInsensitive) == 0;
}

// Pads with blanks on the right or cuts to exactly n characters. "ab" with n 4 gives "ab" and two
// blanks, and "abcdef" gives "abcd".
QString LeftFit(const QString &s, int n) {
  if (n <= 0)
    return {};
  return s.size() >= n ? s.left(n) : s.leftJustified(n, ' ');
}

QString LeftWhole(const QString &text, qsizetype n) {
  // When the last kept unit would be the first half of a pair, n drops by one. For "a" followed by
  // a pair and n 2, only "a" is returned; n at or beyond the size keeps the whole text.
  if (n < text.size() && n > 0 && text[n - 1].isHighSurrogate())
    --n;
  return text.left(n);
}

QString RightFit(const QString &s, int n) {
  if (n <= 0)
    return {};
  return s.size() >= n ? s.left(n) : s.rightJustified(n, ' ');
}

QString DOWtoShortDay(int dow) {
  static const char *const names[] = {"SUN", "MON", "TUE", "WED", "THR", "FRI", "SAT"};
  if (dow < 1 || dow > 7)
    return {};
  return QLatin1String(names[dow - 1]);
}

QString IncludeTrailingPathDelimiter(const QString &dir) {
  if (dir.isEmpty() || dir.endsWith('/'))
    return dir;
  return dir + '/';
}

qsizetype FirstInvalidUtf8Byte(const QByteArray &bytes) {
  const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
  const qsizetype n = bytes.size();
  for (qsizetype i = 0; i < n;) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    int length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0)
        low = 0xA0;  // no overlong forms
      else if (c == 0xED)
        high = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0)
        low = 0x90;
      else if (c == 0xF4)
        high = 0x8F;  // nothing beyond U+10FFFF
    } else {
      // C0, C1, F5 to FF and a stray continuation byte (80 to BF) can never start a sequence.
      return i;
    }
    if (i + length > n)
      return i;
    if (p[i + 1] < low || p[i + 1] > high)
      return i;
    for (int k = 2; k < length; ++k)
      if (p[i + k] < 0x80 || p[i + k] > 0xBF)
        return i;
    i += length;
  }
  return -1;
}

QString DecodeUtf8OrLatin1(const QByteArray &bytes, bool *isLatin1) {
  // Plain ASCII passes this test, so it decodes as UTF-8.
  const bool latin1 = FirstInvalidUtf8Byte(bytes) >= 0;
  if (isLatin1)
    *isLatin1 = latin1;
  return latin1 ? QString::fromLatin1(bytes) : QString::fromUtf8(bytes);
}
