// The strict reading of one page of the messaging service's list of messages.
#include "notify/SmsReplyList.h"

#include "util/Zstrrtns.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <optional>

namespace SmsReplyList {

namespace {

// Why a page is refused; thrown inside this file only.
struct TMalformed {
  QString Why;
};

// A field that is a string or null (absent counts as null), at most maxChars long.
std::optional<QString> OptionalString(const QJsonObject &message, const QString &name, qsizetype maxChars,
                                      const QString &where) {
  const QJsonValue value = message.value(name);
  if (value.isUndefined() || value.isNull())
    return std::nullopt;
  if (!value.isString())
    throw TMalformed{where + ": \"" + name + "\" is not a string"};
  const QString text = value.toString();
  if (maxChars > 0 && text.size() > maxChars)
    throw TMalformed{where + ": \"" + name + "\" is longer than " + QString::number(maxChars) + " characters"};
  return text;
}

// Printable ASCII without blanks: an identifier the program may log and keep as it is.
bool IsPrintableAscii(const QString &text) {
  for (const QChar c : text)
    if (c.unicode() < 0x21 || c.unicode() > 0x7E)
      return false;
  return !text.isEmpty();
}

// One element of "messages"; a reply when it is an inbound message.
std::optional<TSmsReply> ReadMessage(const QJsonValue &element, qsizetype index) {
  const QString where = "message " + QString::number(index + 1);
  if (!element.isObject())
    throw TMalformed{where + " is not an object"};
  const QJsonObject message = element.toObject();
  const QJsonValue direction = message.value(QStringLiteral("direction"));
  if (!direction.isString())
    throw TMalformed{where + ": \"direction\" is not a string"};
  const std::optional<QString> sid = OptionalString(message, QStringLiteral("sid"), MaxSidChars, where);
  const std::optional<QString> from = OptionalString(message, QStringLiteral("from"), MaxNumberChars, where);
  OptionalString(message, QStringLiteral("to"), MaxNumberChars, where);
  // The body is checked for its type only: the page's bound bounds it, the reply keeps its start.
  const std::optional<QString> body = OptionalString(message, QStringLiteral("body"), 0, where);
  const std::optional<QString> date = OptionalString(message, QStringLiteral("date_sent"), MaxDateChars, where);
  QDateTime sent;
  if (date) {
    sent = ParseDate(*date);
    if (!sent.isValid())
      throw TMalformed{where + ": \"date_sent\" is not a date of the form \"Thu, 30 Jul 2015 20:12:31 +0000\""};
  }
  if (sid && !IsPrintableAscii(*sid))
    throw TMalformed{where + ": \"sid\" is not printable ASCII"};
  if (direction.toString() != QLatin1String("inbound"))
    return std::nullopt;
  if (!sid)
    throw TMalformed{where + ": an inbound message has no \"sid\""};
  return TSmsReply{*sid, from.value_or(QString()), LeftWhole(body.value_or(QString()), TSmsReply::MaxBodyChars), sent};
}

void ReadPage(const QByteArray &Json, TSmsReplyListPage &Page) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(Json, &error);
  if (error.error != QJsonParseError::NoError)
    throw TMalformed{"not JSON (" + error.errorString() + " at offset " + QString::number(error.offset) + ")"};
  if (!document.isObject())
    throw TMalformed{"the answer is not an object"};
  const QJsonObject top = document.object();
  const QJsonValue messages = top.value(QStringLiteral("messages"));
  if (!messages.isArray())
    throw TMalformed{"\"messages\" is not an array"};
  const std::optional<QString> next = OptionalString(top, QStringLiteral("next_page_uri"), MaxPageUriChars, "the page");
  const QJsonArray list = messages.toArray();
  for (qsizetype i = 0; i < list.size(); ++i)
    if (std::optional<TSmsReply> reply = ReadMessage(list.at(i), i))
      Page.Replies.append(std::move(*reply));
  Page.Messages = static_cast<int>(list.size());
  Page.NextPageUri = next.value_or(QString());
}

}  // namespace

bool Parse(const QByteArray &Json, TSmsReplyListPage &Page, QString &Error) {
  Page = {};
  Error.clear();
  try {
    ReadPage(Json, Page);
    return true;
  } catch (const TMalformed &malformed) {
    Page = {};
    Error = "The list of messages is malformed: " + malformed.Why;
    return false;
  }
}

QDateTime ParseDate(const QString &Text) {
  const QDateTime parsed = QDateTime::fromString(Text, Qt::RFC2822Date);
  return parsed.isValid() ? parsed.toUTC() : QDateTime();
}

}  // namespace SmsReplyList
