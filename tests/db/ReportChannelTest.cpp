/*
 * Checks the data module's report channel. With no OnGeneralMsg handler set, a report is simply
 * dropped. Each wrapper method sends its text under its own message kind, in the order the calls
 * are made.
 */
#include "db/KivDb_.h"

#include <gtest/gtest.h>

#include <vector>

TEST(ReportChannel, UnboundChannelDropsReports) {
  TKivDb_Dm dm;
  dm.LogMsg("nobody listens");  // must not crash
  SUCCEED();
}

TEST(ReportChannel, EachWrapperSendsItsKind) {
  TKivDb_Dm dm;
  std::vector<std::pair<TGeneralMsgTypes, QString>> got;
  // The handler records every call, so got holds one pair per wrapper, in call order.
  dm.OnGeneralMsg = [&](TGeneralMsgTypes k, const QString &s) { got.emplace_back(k, s); };
  dm.DisplayCurrentActivity("a");
  dm.DisplayActivityTime("b");
  dm.DisplayStatus("c");
  dm.DisplayStatusAndLog("d");
  dm.DoCriticalError("e");
  dm.LogMsg("f");
  dm.LogMsgWithDesc("g");
  dm.LogFailMsgWithDesc("h");
  dm.LogFailMsg("i");
  const std::vector<std::pair<TGeneralMsgTypes, QString>> want = {
      {tgmsgDisplayCurrentActivity, "a"}, {tgmsgDisplayActivityTime, "b"}, {tgmsgDisplayStatus, "c"},
      {tgmsgDisplayStatusAndLog, "d"},    {tgmsgDoCriticalError, "e"},     {tgmsgLogMsg, "f"},
      {tgmsgLogMsgWithDesc, "g"},         {tgmsgLogFailMsgWithDesc, "h"},  {tgmsgLogFailMsg, "i"}};
  EXPECT_EQ(got, want);
}
