#include "util/Zothrtns.h"

#include "platform/UiHook.h"
#include "util/Zstrrtns.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>
#include <QStringDecoder>
#include <QHash>

#include <algorithm>
#include <limits>
#include <memory>

namespace {

// A settings file held as its raw bytes, with the lines located and the section and key found.
// Lines are kept as byte ranges so that a write can replace one line and leave all others, and
// their CR LF or LF endings, exactly as they were.
class TIniText {
public:
  struct TLine {
    qsizetype Start = 0;  // first byte
    qsizetype Length = 0; // bytes without the line ending
    qsizetype Next = 0;   // first byte after the line ending
  };

  explicit TIniText(QByteArray data) : FData(std::move(data)) {
    // Not valid UTF-8 (an older 8-bit file): read it as Latin-1 so that no byte is lost. The test
    // looks at the whole file at once, so an 8-bit last byte is not taken for a cut-off sequence.
    FLatin1 = FirstInvalidUtf8Byte(FData) >= 0;
    qsizetype pos = 0;
    // A UTF-8 byte order mark is not part of the first line's text.
    const qsizetype bom = FData.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (pos < FData.size()) {
      const qsizetype nl = FData.indexOf('\n', pos);
      TLine line;
      line.Start = pos == 0 ? bom : pos;
      const qsizetype end = nl < 0 ? FData.size() : nl;
      line.Length = end - line.Start;
      if (line.Length > 0 && FData[end - 1] == '\r')
        --line.Length;
      line.Next = nl < 0 ? FData.size() : nl + 1;
      if (line.Length < 0)
        line.Length = 0;
      FLines.append(line);
      pos = line.Next;
    }
  }

  const QByteArray &Data() const { return FData; }
  const QList<TLine> &Lines() const { return FLines; }
  bool IsLatin1() const { return FLatin1; }

  QString Text(int i) const {
    const QByteArrayView bytes(FData.constData() + FLines[i].Start, FLines[i].Length);
    if (FLatin1)
      return QString::fromLatin1(bytes);
    // Only the file's first three bytes are a byte order mark: a U+FEFF that begins a line is
    // text (a key written with one reads back with it), where fromUtf8 would drop it.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return utf8.decode(bytes);
  }

  // The trimmed name of a section header line; false when the line is no header.
  static bool SectionName(const QString &line, QString &name) {
    const QString t = ASTrim(line);
    if (!t.startsWith('['))
      return false;
    qsizetype close = t.indexOf(']');
    if (close < 0)
      close = t.size();
    name = ASTrim(t.mid(1, close - 1));
    return true;
  }

  // The trimmed key and value of a key line; false when the line holds no '='.
  static bool KeyValue(const QString &t, QString &key, QString &value) {
    const qsizetype eq = t.indexOf('=');
    if (eq < 0)
      return false;
    key = ASTrim(t.left(eq));
    value = ASTrim(t.mid(eq + 1));
    return true;
  }

  // Where a section and key are: the header line of the first section of that name (-1 when
  // none), its last non-blank line, and the first line of the key inside it (-1 when none).
  struct TPlace {
    int Section = -1;
    int LastLine = -1;
    int Key = -1;
    QString Value;
  };
  TPlace Find(const QString &section, const QString &key) const {
    TPlace place;
    QString name, k, v;
    for (int i = 0; i < FLines.size(); ++i) {
      const QString text = Text(i);
      if (SectionName(text, name)) {
        if (place.Section >= 0)
          break;  // the end of the first matching section
        if (name.compare(section, Qt::CaseInsensitive) == 0)
          place.Section = place.LastLine = i;
        continue;
      }
      if (place.Section < 0)
        continue;
      if (!ASTrim(text).isEmpty())
        place.LastLine = i;
      if (place.Key < 0 && KeyValue(text, k, v) && k.compare(key, Qt::CaseInsensitive) == 0) {
        place.Key = i;
        place.Value = v;
      }
    }
    return place;
  }

  // The line ending the file already uses; CR LF for a file without any.
  QByteArray LineEnd() const {
    const qsizetype nl = FData.indexOf('\n');
    if (nl < 0 || (nl > 0 && FData[nl - 1] == '\r'))
      return "\r\n";
    return "\n";
  }

  // The text in the file's own encoding; false when a Latin-1 file cannot hold it.
  bool Encode(const QString &s, QByteArray &bytes) const {
    if (!FLatin1) {
      bytes = s.toUtf8();
      return true;
    }
    for (const QChar c : s)
      if (c.unicode() > 0xFF)
        return false;
    bytes = s.toLatin1();
    return true;
  }

private:
  QByteArray FData;
  QList<TLine> FLines;
  bool FLatin1 = false;
};

int &IniFileLoads() {
  static int loads = 0;
  return loads;
}

// The whole file, or nothing when it is missing or unreadable.
QByteArray ReadIniFile(const QString &file) {
  ++IniFileLoads();
  QFile f(FindFileIgnoringCase(file));
  if (!f.open(QIODevice::ReadOnly))
    return {};
  return f.readAll();
}

// Every value of a file by case-folded section and key, with the profile rules: the first
// section of a name counts (later ones of that name are ignored), and in it the first line of a
// key; lines before the first section belong to none.
struct TIniIndex {
  QHash<QString, QHash<QString, QString>> Sections;

  explicit TIniIndex(const TIniText &ini) {
    QHash<QString, QString> *current = nullptr;
    QString name, key, value;
    for (int i = 0; i < ini.Lines().size(); ++i) {
      const QString text = ini.Text(i);
      if (TIniText::SectionName(text, name)) {
        const QString folded = name.toCaseFolded();
        current = Sections.contains(folded) ? nullptr : &Sections[folded];
        continue;
      }
      if (current != nullptr && TIniText::KeyValue(text, key, value)) {
        const QString folded = key.toCaseFolded();
        if (!current->contains(folded))
          current->insert(folded, value);
      }
    }
  }

  QString Value(const QString &section, const QString &key) const {
    const auto s = Sections.constFind(section.toCaseFolded());
    return s == Sections.constEnd() ? QString() : s->value(key.toCaseFolded());
  }
};

// The files read during the open reading sequences, by the name they were asked for.
struct TIniReadingCache {
  int Depth = 0;
  QHash<QString, std::shared_ptr<const TIniIndex>> Files;
};

TIniReadingCache &ReadingCache() {
  static TIniReadingCache cache;
  return cache;
}

// The file's values: read now, or taken from the reading sequence that read it already.
std::shared_ptr<const TIniIndex> IniIndexOf(const QString &file) {
  TIniReadingCache &cache = ReadingCache();
  if (cache.Depth > 0) {
    const auto found = cache.Files.constFind(file);
    if (found != cache.Files.constEnd())
      return *found;
  }
  auto index = std::make_shared<const TIniIndex>(TIniText(ReadIniFile(file)));
  if (cache.Depth > 0)
    cache.Files.insert(file, index);
  return index;
}

// A 32-bit signed decimal integer with an optional sign; false for anything else.
bool ParseInt32(const QString &text, int &result) {
  qsizetype i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    negative = text[i++] == '-';
  if (i >= text.size())
    return false;
  qint64 v = 0;
  for (; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c < '0' || c > '9')
      return false;
    v = v * 10 + (c.unicode() - '0');
    if (v > qint64(std::numeric_limits<int>::max()) + 1)
      return false;
  }
  if (negative)
    v = -v;
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
    return false;
  result = int(v);
  return true;
}

}  // namespace

QString FindFileIgnoringCase(const QString &path) {
  if (path.isEmpty() || QFileInfo::exists(path))
    return path;
  const qsizetype slash = path.lastIndexOf('/');
  const QString dirPart = path.left(slash + 1);  // empty for a bare name: the current folder
  const QString name = path.mid(slash + 1);
  const QDir dir(dirPart.isEmpty() ? QStringLiteral(".") : dirPart);
  const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
  for (const QString &entry : entries)
    if (entry.compare(name, Qt::CaseInsensitive) == 0)
      return dirPart + entry;
  return path;
}

TIniReadingSequence::TIniReadingSequence() { ++ReadingCache().Depth; }

TIniReadingSequence::~TIniReadingSequence() {
  TIniReadingCache &cache = ReadingCache();
  if (--cache.Depth == 0)
    cache.Files.clear();
}

int IniFileLoadCount() { return IniFileLoads(); }

QString GetIniStr(const QString &file, const QString &section, const QString &key) {
  return IniIndexOf(file)->Value(ASTrim(section), ASTrim(key));
}

int GetIniInt(const QString &file, const QString &section, const QString &key) {
  int value = 0;
  return ParseInt32(GetIniStr(file, section, key), value) ? value : 0;
}

bool GetIniBoolean(const QString &file, const QString &section, const QString &key) {
  return GetIniInt(file, section, key) == 1;
}

TDateTime GetIniTime(const QString &file, const QString &section, const QString &key) {
  TDateTime value = 0;
  return TryStrToTime(GetIniStr(file, section, key), value) ? value : 0.0;
}

TDateTime GetIniStdDate(const QString &file, const QString &section, const QString &key) {
  return GetDateTimeFromStdDateStr(GetIniStr(file, section, key));
}

QString GetIniFolder(const QString &file, const QString &section, const QString &key) {
  return IncludeTrailingPathDelimiter(GetIniStr(file, section, key));
}

bool SetIniStr(const QString &file, const QString &section, const QString &key, const QString &value) {
  const QString sec = ASTrim(section);
  const QString k = ASTrim(key);
  // A line break, or a name that would read back as something else, would change other entries
  // of the file: refuse it.
  auto hasBreak = [](const QString &s) { return s.contains('\r') || s.contains('\n'); };
  if (k.isEmpty() || hasBreak(sec) || hasBreak(k) || hasBreak(value) || sec.contains(']') || k.contains('=') ||
      k.startsWith('['))
    return false;

  const QString path = FindFileIgnoringCase(file);
  QByteArray data;
  {
    QFile in(path);
    if (in.exists()) {
      if (!in.open(QIODevice::ReadOnly))
        return false;
      data = in.readAll();
    }
  }
  const TIniText ini(data);
  const TIniText::TPlace place = ini.Find(sec, k);
  const QByteArray eol = ini.LineEnd();
  // The file keeps its own encoding: a Latin-1 file that cannot hold the text is left as it is.
  QByteArray valueBytes, keyLineBytes, sectionBytes;
  if (!ini.Encode(value, valueBytes) || !ini.Encode(k + '=' + value, keyLineBytes) ||
      !ini.Encode('[' + sec + ']', sectionBytes))
    return false;
  QByteArray out;
  if (place.Key >= 0) {
    // Replace the value only: the key as written, the '=' and the blanks after it stay.
    const TIniText::TLine &line = ini.Lines()[place.Key];
    qsizetype valueStart = data.indexOf('=', line.Start) + 1;
    while (valueStart < line.Start + line.Length && (data[valueStart] == ' ' || data[valueStart] == '\t'))
      ++valueStart;
    out = data.left(valueStart) + valueBytes + data.mid(line.Start + line.Length);
  } else if (place.Section >= 0) {
    // A new key goes after the last non-blank line of the section.
    const TIniText::TLine &last = ini.Lines()[place.LastLine];
    QByteArray insert = keyLineBytes + eol;
    if (last.Next == data.size() && !data.endsWith('\n'))
      insert.prepend(eol);
    out = data.left(last.Next) + insert + data.mid(last.Next);
  } else {
    out = data;
    if (!out.isEmpty() && !out.endsWith('\n'))
      out += eol;
    out += sectionBytes + eol + keyLineBytes + eol;
  }
  // A Latin-1 file whose 8-bit bytes would all form UTF-8 after the write would read back as
  // UTF-8, changing its 8-bit texts: refused like a text Latin-1 lacks.
  const bool hasEightBit = std::any_of(out.begin(), out.end(), [](char c) { return quint8(c) >= 0x80; });
  if (ini.IsLatin1() && hasEightBit && FirstInvalidUtf8Byte(out) < 0)
    return false;
  // Later reads of a sequence see what was written.
  ReadingCache().Files.clear();

  QSaveFile save(path);
  save.setDirectWriteFallback(true);  // a file in a folder we may not create files in
  if (!save.open(QIODevice::WriteOnly))
    return false;
  if (save.write(out) != out.size()) {
    save.cancelWriting();
    return false;
  }
  return save.commit();
}

bool Caution(const QString &text) { return AskYesNo(text, false); }
