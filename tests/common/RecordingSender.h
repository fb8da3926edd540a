// A stand-in for the messaging service: records every message and answers as told.
#pragma once

#include "notify/SmsSender.h"

#include <utility>
#include <vector>

class TRecordingSender final : public TSmsSender {
public:
  bool SendSMS(const QString &ToTelNo, const QString &SendMsg, QString &SendSmsResultStr) override {
    Sent.push_back({ToTelNo, SendMsg});
    SendSmsResultStr = Accept ? QString() : QStringLiteral("refused");
    return Accept;
  }
  std::vector<std::pair<QString, QString>> Sent;
  bool Accept = true;
};
