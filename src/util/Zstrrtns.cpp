#include "util/Zstrrtns.h"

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

QString LeftFit(const QString &s, int n) {
  if (n <= 0)
    return {};
  return s.size() >= n ? s.left(n) : s.leftJustified(n, ' ');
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
