// A stand-in for the messaging service: records every message and answers as told.
#pragma once

#include "notify/SmsSender.h"

#include <utility>
#include <vector>

// Each SendSMS adds the number and text to Sent and succeeds as Accept says; each ListReplies
// counts itself, keeps its since time, and returns Replies sent after it unless ListOk is false.
class TRecordingSender final : public TSmsSender {
public:
  bool SendSMS(const QString &ToTelNo, const QString &SendMsg, QString &SendSmsResultStr) override {
    Sent.push_back({ToTelNo, SendMsg});
    SendSmsResultStr = Accept ? QString() : QStringLiteral("refused");
    return Accept;
  }
  bool ListReplies(const QDateTime &SinceUtc, QVector<TSmsReply> &Out, QString &Error) override {
    ++ListCalls;
    LastSince = SinceUtc;
    // Cleared first, so a refused list also leaves Out empty.
    Out.clear();
    if (!ListOk) {
      Error = QStringLiteral("list refused");
      return false;
    }
    // A reply sent exactly at SinceUtc is left out; an invalid time on either side lets it
    // through.
    for (const TSmsReply &r : Replies)
      if (!SinceUtc.isValid() || !r.DateSent.isValid() || r.DateSent > SinceUtc)
        Out.push_back(r);
    return true;
  }
  std::vector<std::pair<QString, QString>> Sent;
  bool Accept = true;
  // What the list operation answers.
  QVector<TSmsReply> Replies;
  bool ListOk = true;
  int ListCalls = 0;
  QDateTime LastSince;
};
