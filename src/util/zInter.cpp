// The language file and the lookup of translatable texts.
#include "util/zInter.h"

#include "platform/MessageBus.h"
#include "util/Zothrtns.h"
#include "util/Zstrrtns.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

// Stays 0 until InitLanguageStrings registers the message, so a SetRecStrFile call before that
// broadcasts message number 0.
quint16 msgChangeLanguage = 0;
QString LanguageIniName;
QString ResourceStrFileName;
bool IsArabic = false;
bool IsDoubleByteLanguage = false;
QStringList sResStrList;
QStringList tResStrList;

namespace {

const QString kSeparator = QStringLiteral("~|~");

// The first index of each key, by its case-folded form: the lookup of the first matching entry.
QHash<QString, qsizetype> &KeyIndex() {
  static QHash<QString, qsizetype> index;
  return index;
}

// Checked again at every lookup, so it always follows the file name currently in use.
bool IsPartnerFile() { return ResourceStrFileName.toUpper().contains("PARTNER"); }

// Only spaces removed at both ends.
QString TrimSpaces(const QString &s) {
  qsizetype b = 0, e = s.size();
  while (b < e && s[b] == ' ')
    ++b;
  while (e > b && s[e - 1] == ' ')
    --e;
  return s.mid(b, e - b);
}

// Blanks and control characters removed at both ends leave nothing.
bool IsBlankText(const QString &s) {
  // Any character above the space (code 0x20) counts as content.
  for (QChar c : s)
    if (c.unicode() > ' ')
      return false;
  return true;
}

// The file-name part of a name that may use either delimiter.
QString FileNamePart(const QString &name) {
  // With neither delimiter both searches give -1, so the whole name is kept; for
  // "C:\lang/ARABIC.TXT" the cut is at '/' and "ARABIC.TXT" remains.
  const qsizetype cut = std::max(name.lastIndexOf('/'), name.lastIndexOf('\\'));
  return name.mid(cut + 1);
}

}  // namespace

QString GetResStrField(const QString &line, int n) {
  qsizetype start = 0;
  // Skips n-1 separators; for "Yes~|~Oui" with n=2 one pass moves start to 6 and the rest, "Oui",
  // is returned; n=3 finds no second separator and gives empty; n of 1 or less returns the first
  // field.
  for (int field = 1; field < n; ++field) {
    const qsizetype sep = line.indexOf(kSeparator, start);
    if (sep < 0)
      return QString();
    start = sep + kSeparator.size();
  }
  const qsizetype end = line.indexOf(kSeparator, start);
  return end < 0 ? line.mid(start) : line.mid(start, end - start);
}

QString GetResStr(const QString &text) {
  if (IsBlankText(text))
    return QString();
  QString result = text;
  // Folded the same way as the keys at loading, so "  yes" finds the entry keyed "Yes".
  const auto found = KeyIndex().constFind(TrimSpaces(text).toCaseFolded());
  if (found != KeyIndex().constEnd()) {
    // Both lists grow together while loading, so the key's index is also its translation's index.
    const QString &translation = tResStrList.at(*found);
    if (!translation.isEmpty()) {
      result = translation;
      if (IsPartnerFile())
        result += QString(translation.size() / 4, ' ');
    }
  }
  return result;
}

QString _zS(const QString &text) { return GetResStr(text); }

void LoadResStr() {
  // Cleared before anything can fail, so a missing file leaves no entries from the previous
  // language.
  sResStrList.clear();
  tResStrList.clear();
  KeyIndex().clear();
  IsArabic = false;
  IsDoubleByteLanguage = false;

  ResourceStrFileName = GetIniStr(LanguageIniName, "Setup", "RecStrFileName");
  const QString namePart = FileNamePart(ResourceStrFileName).toUpper();
  IsArabic = namePart.startsWith("ARAB");
  IsDoubleByteLanguage = IsArabic || namePart.startsWith("CHINESE") || namePart.startsWith("BIG5") ||
                         namePart.startsWith("CANTONESE");

  if (ResourceStrFileName.trimmed().isEmpty())
    return;
  QFile file(FindFileIgnoringCase(ResourceStrFileName));
  if (!file.exists() || !file.open(QIODevice::ReadOnly))
    return;
  QString content = DecodeUtf8OrLatin1(file.readAll());
  // A byte order mark would otherwise become part of the first key.
  if (content.startsWith(QChar(0xFEFF)))
    content.remove(0, 1);
  content.replace("\r\n", "\n");
  QStringList lines = content.split('\n');
  if (!lines.isEmpty() && lines.last().isEmpty())
    lines.removeLast();  // the line end of the last line opens no further line
  for (const QString &rawLine : lines) {
    const QString line = rawLine.endsWith('\r') ? rawLine.chopped(1) : rawLine;
    const QString key = GetResStrField(line, 1).trimmed();
    // A line without the separator still adds an entry, with an empty translation that the lookup
    // treats as none.
    tResStrList.append(GetResStrField(line, 2));
    sResStrList.append(key);
    const QString folded = key.toCaseFolded();
    if (!KeyIndex().contains(folded))  // the first entry of a key wins
      KeyIndex().insert(folded, sResStrList.size() - 1);
  }
}

void SetRecStrFile(const QString &fileName) {
  SetIniStr(LanguageIniName, "Setup", "RecStrFileName", fileName);
  LoadResStr();
  // Sent after the reload so receivers already see the new texts.
  BroadcastMessage(msgChangeLanguage, 0, 0);
}

void InitLanguageStrings(const QString &programDir) {
  LanguageIniName = FindFileIgnoringCase(programDir + "Language.INI");
  msgChangeLanguage = RegisterWindowMessage("VESK International Language Changing");
  SetRecStrFile(GetIniStr(LanguageIniName, "Setup", "RecStrFileName"));
}
