// The data module's call-ins held back by a fault of the moment.
//
// Another program holding the network call-in file or a schedule record past the busy time-out, a
// lost connection to the server, or a commit whose outcome is unknown says nothing about the
// call-in: it holds back that call-in only. It stays waiting (its outcome, when recorded, makes the
// retry give the first attempt's result), the scan goes on with the next call-in, and a pass comes
// again within seconds, not at the next idle wake: a guard's check-in left waiting behind a held
// file would otherwise be reported as missing by the no-call-in scan of the same pass.
#include "db/KivDb_.h"


namespace {
// A table that held back this many call-ins in a row in one scan is not tried again in that scan:
// each try would wait the busy time-out for the same answer.
constexpr int kHeldFileTriesPerScan = 2;
}  // namespace

void TKivDb_Dm::HoldBackCurrCallIn(const QString &Fault, const QString &File) {
  if (!File.isEmpty())
    ++HeldFilesThisScan[File];
  if (CurrCallInHeldBack)
    return;  // one hold per try, however many steps report it
  CurrCallInHeldBack = true;
  const int tries = ++HeldCallInTries[Curr.LocalKivRef];
  const int retryInSecs = RetryBackoffSeconds(tries);
  NoteRetrySoon(retryInSecs);
  if (tries == 1) {
    LogFailMsgWithDesc(Fault);
    LogMsgWithDesc("Call In held back: it waits and is tried again within " + QString::number(retryInSecs) +
                   " seconds");
  }
}

bool TKivDb_Dm::HeldFileSkipped(const QString &File) {
  if (HeldFilesThisScan.value(File) < kHeldFileTriesPerScan)
    return false;
  HoldBackCurrCallIn(File + " held back the Call Ins before this one; not tried again in this pass", QString());
  return true;
}

void TKivDb_Dm::CallInHoldEnded() {
  // The tables it reached were free: a later call-in tries them again.
  HeldFilesThisScan.clear();
  const auto held = HeldCallInTries.constFind(Curr.LocalKivRef);
  if (held == HeldCallInTries.cend())
    return;
  const int tries = held.value();
  HeldCallInTries.erase(held);
  LogMsgWithDesc("Call In no longer held back, processed after " + QString::number(tries) +
                 (tries == 1 ? " try held back" : " tries held back"));
}
