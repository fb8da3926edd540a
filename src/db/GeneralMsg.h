// The report channel: how the data module tells the main window what it is doing.
#pragma once

#include <QString>
#include <functional>

enum TGeneralMsgTypes : int {
  tgmsgUnknown = 0,
  tgmsgDisplayCurrentActivity = 1,
  tgmsgDisplayActivityTime = 2,
  tgmsgDisplayStatus = 3,
  tgmsgDisplayStatusAndLog = 4,
  tgmsgDoCriticalError = 5,
  tgmsgLogMsg = 6,
  tgmsgLogMsgWithDesc = 7,
  tgmsgLogFailMsgWithDesc = 8,
  tgmsgLogFailMsg = 9,
};

// A bound callback taking the kind and the text. Empty when no window listens.
using TGeneralMsgEvent = std::function<void(TGeneralMsgTypes kind, const QString &text)>;
