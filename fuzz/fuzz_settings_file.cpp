// The settings-file reader and writer on any file content: every value reads as the profile rules
// say (checked against a plain model of them), and a write reads back as written while every other
// entry keeps its value.
#include "FuzzSupport.h"

#include "util/Zothrtns.h"

#include <QList>
#include <QStringList>

#include <algorithm>

using fuzz::Check;

namespace {

// The profile rules, written out plainly: blanks are the space and every control character below
// it; a header is a line beginning "[" (after blanks), its name up to the first "]"; only the
// first section of a name counts and in it the first line of a key; lines before any section
// count for none; names compare without regard to case.
QString Blankless(const QString &s) {
  qsizetype b = 0, e = s.size();
  while (b < e && s[b].unicode() <= ' ')
    ++b;
  while (e > b && s[e - 1].unicode() <= ' ')
    --e;
  return s.mid(b, e - b);
}

bool SameName(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

struct TEntry {
  QString Section, Key, Value;
};

struct TModel {
  QList<TEntry> Entries;   // the key lines of the sections that count, in file order
  QStringList Names;       // every section and key name met, for the look-ups
  bool Latin1 = false;

  explicit TModel(QByteArray bytes) {
    Latin1 = !fuzz::IsUtf8(bytes);
    if (bytes.startsWith("\xEF\xBB\xBF"))
      bytes.remove(0, 3);  // a byte order mark is no part of the first line
    QStringList seenSections;
    QString section;
    bool counts = false;
    for (QByteArray lineBytes : bytes.split('\n')) {
      if (lineBytes.endsWith('\r'))
        lineBytes.chop(1);
      const QString line = Latin1 ? QString::fromLatin1(lineBytes) : fuzz::Utf8Text(lineBytes);
      const QString t = Blankless(line);
      if (t.startsWith('[')) {
        const qsizetype close = t.indexOf(']');
        section = Blankless(t.mid(1, close < 0 ? -1 : close - 1));
        counts = std::none_of(seenSections.begin(), seenSections.end(),
                              [&](const QString &s) { return SameName(s, section); });
        seenSections << section;
        Names << section;
        continue;
      }
      const qsizetype eq = line.indexOf('=');
      if (eq < 0)
        continue;
      Names << Blankless(line.left(eq));
      if (counts)
        Entries.append({section, Blankless(line.left(eq)), Blankless(line.mid(eq + 1))});
    }
  }

  QString Value(const QString &section, const QString &key) const {
    for (const TEntry &e : Entries)
      if (SameName(e.Section, Blankless(section)) && SameName(e.Key, Blankless(key)))
        return e.Value;
    return {};
  }
};

// A 32-bit signed decimal integer with an optional sign, else 0.
int ExpectedInt(const QString &text) {
  qsizetype i = text.startsWith('-') || text.startsWith('+') ? 1 : 0;
  if (i == text.size())
    return 0;
  // Leading zeros are any number of digits; the value alone decides whether it fits.
  qint64 v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9')
      return 0;
    v = v * 10 + (text[i].unicode() - '0');
    if (v > qint64(INT32_MAX) + 1)
      return 0;
  }
  v = text.startsWith('-') ? -v : v;
  return v < INT32_MIN || v > INT32_MAX ? 0 : int(v);
}

QString Show(const QString &section, const QString &key, const QString &got, const QString &want) {
  return QString("[%1] %2: read \"%3\", expected \"%4\"").arg(section, key, got, want);
}

// Every look-up of every name pair the file holds (and a few the fuzzer adds) reads as the model.
void CheckReads(const QString &file, const TModel &model, const QStringList &sections, const QStringList &keys) {
  for (const QString &s : sections)
    for (const QString &k : keys) {
      const QString got = GetIniStr(file, s, k), want = model.Value(s, k);
      Check(got == want, "a value reads as the profile rules say", Show(s, k, got, want));
      Check(GetIniInt(file, s, k) == ExpectedInt(want), "an integer reads as its decimal text", Show(s, k, got, want));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Input in(data, size);
  const QString section = QString::fromUtf8(in.TakeBytes(12));
  const QString key = QString::fromUtf8(in.TakeBytes(12));
  const QString value = QString::fromUtf8(in.TakeBytes(24));
  const int pick = in.Take<uint8_t>();
  const QByteArray content = in.Rest();
  // The file name in another letter case than asked for: found all the same.
  const QString file = fuzz::ScratchDir() + "Fuzz.INI";
  fuzz::WriteFile(fuzz::ScratchDir() + "fuzz.ini", content);

  const TModel model(content);
  // The names met in the file (the first few), in other letter cases and with blanks around.
  QStringList names = model.Names.mid(0, 6);
  QStringList sections = names, keys = names;
  for (const QString &n : names.mid(0, 2)) {
    sections << n.toUpper() << " " + n.toLower() + "\t";
    keys << n.toUpper() << "\t" + n.toLower() + " ";
  }
  sections << section;
  keys << key;
  CheckReads(file, model, sections.mid(0, 2), keys.mid(0, 2));
  {
    TIniReadingSequence sequence;  // the same answers from one reading of the file
    CheckReads(file, model, sections, keys);
  }

  // A write: into a section and key of the file, or the fuzzer's own names.
  const QString wSection = pick & 1 && !names.isEmpty() ? names[(pick >> 1) % names.size()] : section;
  const QString wKey = pick & 0x80 && !names.isEmpty() ? names[(pick >> 4) % names.size()] : key;
  const QString s = Blankless(wSection), k = Blankless(wKey);
  const bool breaks = (s + k + value).contains('\n') || (s + k + value).contains('\r');
  const bool refusedName = k.isEmpty() || s.contains(']') || k.contains('=') || k.startsWith('[') || breaks;
  const QString all = s + k + value;
  const bool latin1Lacks = model.Latin1 && std::any_of(all.begin(), all.end(), [](QChar c) { return c.unicode() > 0xFF; });
  const bool written = SetIniStr(file, wSection, wKey, value);
  if (refusedName || latin1Lacks) {
    Check(!written, "a write the file cannot hold is refused", Show(s, k, value, "(refused)"));
    Check(fuzz::ReadFile(fuzz::ScratchDir() + "fuzz.ini") == content, "a refused write leaves the file as it was");
    return 0;
  }
  if (!written) {
    // A Latin-1 file refuses a write after which it would read as UTF-8.
    Check(model.Latin1, "a write the file can hold succeeds", Show(s, k, value, "(written)"));
    Check(fuzz::ReadFile(fuzz::ScratchDir() + "fuzz.ini") == content, "a refused write leaves the file as it was");
    return 0;
  }
  const QString back = GetIniStr(file, s, k);
  Check(back == Blankless(value), "a written value reads back as written", Show(s, k, back, Blankless(value)));
  TIniReadingSequence sequence;  // one reading of the written file for all the look-ups below
  for (const TEntry &e : model.Entries) {
    if (SameName(e.Section, s) && SameName(e.Key, k))
      continue;
    const QString after = GetIniStr(file, e.Section, e.Key);
    Check(after == model.Value(e.Section, e.Key), "a write keeps every other entry",
          Show(e.Section, e.Key, after, model.Value(e.Section, e.Key)));
  }
  return 0;
}
