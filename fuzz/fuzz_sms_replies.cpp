// The messaging service's list of messages and the replies in it: one page read strictly, the next
// page it names, and the acknowledgement a reply's body may be, all from the same bytes.
//
// A page is taken whole or not at all; a reply taken has a printable sid and bounded fields, a
// body of whole characters cut to the bound; a next page is followed only under the account's own
// list on the service's own host; an acknowledgement is "OK" and a code of four characters (or
// none) and nothing else but blanks.
#include "FuzzSupport.h"

#include "notify/AckReply.h"
#include "notify/SmsGateway.h"
#include "notify/SmsReplyList.h"

#include <QUrl>

using fuzz::Check;

namespace {

bool IsWholeText(const QString &text) {
  return text.isEmpty() || !text.back().isHighSurrogate();
}

// The acknowledgement read from Body, checked against what the body says.
void CheckAcknowledgement(const QString &Body) {
  const std::optional<QString> code = AckReply::Parse(Body);
  if (!code)
    return;
  Check(code->isEmpty() || code->size() == AckReply::CodeLength, "a code has four characters or none", *code);
  QString words = Body;
  words.remove(' ').remove('\t');
  Check(words.toCaseFolded() == ("OK" + *code).toCaseFolded(), "an acknowledgement is OK and its code, blanks aside",
        Body.left(100));
}

void CheckNextPage(const QString &NextPageUri) {
  static const QString base = QStringLiteral("https://api.example.com/relay");
  static const QString path = QStringLiteral("/2010-04-01/Accounts/ACfuzz/Messages.json");
  TSmsGateway gateway({base, 1, 1}, {"ACfuzz", "fuzztoken", "+15550001111"});
  QString url;
  try {
    url = gateway.NextPageUrl(NextPageUri);
  } catch (const ESmsGatewayError &) {
    return;
  }
  Check(url.startsWith(base + path) && (url.size() == base.size() + path.size() || url[base.size() + path.size()] == '?'),
        "a next page is the account's list of messages", url.left(200));
  const QUrl parsed(url);
  Check(parsed.isValid() && parsed.host() == "api.example.com" && parsed.scheme() == "https" && parsed.port() == -1 &&
            parsed.userInfo().isEmpty() && !parsed.hasFragment(),
        "a next page is on the service's own host", url.left(200));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
  CheckAcknowledgement(fuzz::Utf8Text(input));
  CheckNextPage(QString::fromUtf8(input));

  TSmsReplyListPage page;
  QString error;
  const bool read = SmsReplyList::Parse(input, page, error);
  TSmsReplyListPage again;
  QString againError;
  Check(SmsReplyList::Parse(input, again, againError) == read && againError == error, "a page reads the same twice");
  if (!read) {
    Check(error.startsWith("The list of messages is malformed: "), "a refusal says the list is malformed", error);
    Check(page.Replies.isEmpty() && page.Messages == 0 && page.NextPageUri.isEmpty(), "a refused page gives nothing");
    return 0;
  }
  Check(error.isEmpty(), "a page read has no error", error);
  Check(page.Replies.size() <= page.Messages, "replies are messages of the page");
  Check(page.NextPageUri.size() <= SmsReplyList::MaxPageUriChars, "the next page's address is bounded");
  if (!page.NextPageUri.isEmpty())
    CheckNextPage(page.NextPageUri);
  for (const TSmsReply &reply : page.Replies) {
    Check(!reply.Sid.isEmpty() && reply.Sid.size() <= SmsReplyList::MaxSidChars, "a reply's sid is bounded", reply.Sid);
    for (const QChar c : reply.Sid)
      Check(c.unicode() > 0x20 && c.unicode() < 0x7F, "a reply's sid is printable ASCII", reply.Sid);
    Check(reply.From.size() <= SmsReplyList::MaxNumberChars, "a reply's number is bounded", reply.From.left(100));
    Check(reply.Body.size() <= TSmsReply::MaxBodyChars && IsWholeText(reply.Body),
          "a reply's body is cut to whole characters", reply.Body.right(20));
    Check(!reply.DateSent.isValid() || reply.DateSent.timeSpec() == Qt::UTC, "a reply's date is in UTC");
    CheckAcknowledgement(reply.Body);
  }
  return 0;
}
