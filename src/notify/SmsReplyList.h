// One page of the messaging service's list of messages, read strictly: the replies it holds and
// where the next page is.
//
// The answer is outside input. The whole page is refused (nothing taken from it) when it is not
// JSON, when its top is not an object with a "messages" array, when an element is not an object,
// when a field it names has another type than the service's own description gives it, or when an
// inbound message lacks its identifier. Only inbound messages are replies; the others are skipped.
// A body is cut to TSmsReply::MaxBodyChars whole characters and kept as it is otherwise (control
// characters included: whoever shows it shows them as the log does).
#pragma once

#include "notify/SmsSender.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVector>

struct TSmsReplyListPage {
  QVector<TSmsReply> Replies;  // the inbound messages, in the service's order
  int Messages = 0;            // every message of the page, inbound or not
  QString NextPageUri;         // empty on the last page
};

namespace SmsReplyList {
// Bounds of the fields the program keeps; a longer one makes the page malformed.
inline constexpr int MaxSidChars = 64;
inline constexpr int MaxNumberChars = 64;
inline constexpr int MaxDateChars = 64;
inline constexpr int MaxPageUriChars = 2048;

// The page in Json. True when it is well formed; otherwise Error says why (its place, never the
// page's text) and Page is left empty.
bool Parse(const QByteArray &Json, TSmsReplyListPage &Page, QString &Error);

// A date as the service writes it, "Thu, 30 Jul 2015 20:12:31 +0000", in UTC; invalid when it is
// not of that form.
QDateTime ParseDate(const QString &Text);
}  // namespace SmsReplyList
