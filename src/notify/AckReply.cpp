#include "notify/AckReply.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <cstring>

namespace AckReply {

QString NewCode() {
  constexpr int alphabetSize = sizeof(CodeAlphabet) - 1;
  QString code;
  for (int i = 0; i < CodeLength; ++i)
    code += QChar(CodeAlphabet[QRandomGenerator::system()->bounded(alphabetSize)]);
  return code;
}

bool IsCode(const QString &Code) {
  if (Code.size() != CodeLength)
    return false;
  for (const QChar c : Code)
    if (c.unicode() > 127 || !std::strchr(CodeAlphabet, static_cast<char>(c.unicode())) || c.unicode() == 0)
      return false;
  return true;
}

std::optional<QString> Parse(const QString &Body) {
  // Blanks are spaces and tabs; a reply of several lines is no acknowledgement. A code of another
  // form is given back as written, for the caller to log as unknown.
  static const QRegularExpression form(QStringLiteral("^[ \\t]*OK[ \\t]*([A-Z0-9]{4})?[ \\t]*\\z"),
                                       QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = form.match(Body);
  if (!m.hasMatch())
    return std::nullopt;
  return m.captured(1).toUpper();
}

}  // namespace AckReply
