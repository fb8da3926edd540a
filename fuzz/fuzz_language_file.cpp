// The language-file reader on any file content: every line becomes one entry, and the look-up of
// each entry's text gives the translation of the first entry of that text, or the text itself.
#include "FuzzSupport.h"

#include "util/Zothrtns.h"
#include "util/zInter.h"

#include <QStringList>

#include <algorithm>

using fuzz::Check;

namespace {

const QString kSeparator = QStringLiteral("~|~");

bool IsBlank(const QString &s) {
  return std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() <= ' '; });
}

// The file read plainly: UTF-8 when all of it is, otherwise Latin-1; one entry per line.
struct TModel {
  QStringList Keys, Translations;
  explicit TModel(const QByteArray &bytes) {
    // A byte order mark in front is no part of the first line.
    const QByteArray bom("\xEF\xBB\xBF");
    QString text = fuzz::IsUtf8(bytes) ? QString::fromUtf8(bytes.startsWith(bom) ? bytes.mid(3) : bytes)
                                       : QString::fromLatin1(bytes);
    text.replace("\r\n", "\n");  // line ends are CR LF or LF
    QStringList lines = text.split('\n');
    if (lines.last().isEmpty())
      lines.removeLast();
    for (QString line : lines) {
      if (line.endsWith('\r'))
        line.chop(1);
      const QStringList fields = line.split(kSeparator);
      Keys << fields[0].trimmed();
      Translations << fields.value(1);
    }
  }
  // What the look-up of a text must give, for a language file whose name holds no "PARTNER".
  QString Lookup(const QString &text, bool partner) const {
    if (IsBlank(text))
      return {};
    qsizetype b = 0, e = text.size();  // only spaces are trimmed from the text looked up
    while (b < e && text[b] == ' ')
      ++b;
    while (e > b && text[e - 1] == ' ')
      --e;
    const QString wanted = text.mid(b, e - b);
    for (qsizetype i = 0; i < Keys.size(); ++i)
      if (Keys[i].compare(wanted, Qt::CaseInsensitive) == 0) {
        if (Translations[i].isEmpty())
          return text;
        return Translations[i] + QString(partner ? Translations[i].size() / 4 : 0, ' ');
      }
    return text;
  }
};

const char *const kFileNames[] = {"english.txt", "ARABIC.lng", "Chinese-big5.txt", "Partner_French.txt"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Input in(data, size);
  const QString name = kFileNames[in.Take<uint8_t>() % 4];
  const QString probe = QString::fromUtf8(in.TakeBytes(16));
  const QByteArray content = in.Rest();

  const QString dir = fuzz::ScratchDir();
  fuzz::WriteFile(dir + name, content);
  LanguageIniName = dir + "Language.INI";
  fuzz::WriteFile(LanguageIniName, "[Setup]\r\nRecStrFileName=" + (dir + name).toUtf8() + "\r\n");
  LoadResStr();

  const TModel model(content);
  auto shown = [](const QStringList &list) { return QString::fromLatin1(list.join("|").toUtf8().toPercentEncoding(" ")); };
  Check(sResStrList == model.Keys, "each line gives one entry, its text trimmed",
        shown(sResStrList) + " expected " + shown(model.Keys));
  Check(tResStrList == model.Translations, "each entry's translation is its second field as it stands",
        shown(tResStrList) + " expected " + shown(model.Translations));
  const QString upper = name.toUpper();
  Check(IsArabic == upper.startsWith("ARAB"), "the Arabic flag follows the file name");
  Check(IsDoubleByteLanguage == (IsArabic || upper.startsWith("CHINESE")), "the double-byte flag follows the file name");

  const bool partner = upper.contains("PARTNER");
  QStringList texts = model.Keys.mid(0, 24);
  for (const QString &k : model.Keys.mid(0, 4))
    texts << "  " + k.toUpper() + " " << k.toLower();
  texts << probe;
  for (const QString &text : texts) {
    const QString got = GetResStr(text), want = model.Lookup(text, partner);
    Check(got == want, "a text translates as the first entry of that text says",
          QString("text \"%1\": got \"%2\", expected \"%3\"").arg(text, got, want));
  }
  for (const QString &line : QString::fromUtf8(content).split('\n').mid(0, 8)) {
    const QStringList fields = line.split(kSeparator);
    for (int n = 1; n <= 3; ++n)
      Check(GetResStrField(line, n) == fields.value(n - 1), "a field of a line is the text between its separators");
  }
  return 0;
}
