// The outbox's sender thread: its own data module and notifier, woken by the loop, retrying by
// itself what a held message log left.
#include "notify/SmsOutboxSender.h"

#include "config/KivGlb.h"
#include "db/KivDb_.h"
#include "notify/SmsSender.h"
#include "util/KivExceptions.h"
#include "util/Ztimrtns.h"

#include <algorithm>
#include <cmath>

TSmsSenderPlace TSmsSenderPlace::Of(const TKivDb_Dm &Db) {
  return {GlbLocalDataDir, GlbLocalDataConnection, FirstCompanyDBConnection, Db.SysVars};
}

TSmsOutboxSender::TSmsOutboxSender(TNotifierSettings Settings, TGeneralMsgEvent Report, TMakeSender MakeSender)
    : FSettings([&Settings] {
        Settings.SendApart = false;  // this one sends
        return Settings;
      }()),
      FReport(std::move(Report)),
      FMakeSender(std::move(MakeSender)) {}

TSmsOutboxSender::~TSmsOutboxSender() { Stop(); }

void TSmsOutboxSender::Start(const TSmsSenderPlace &Place) {
  std::unique_lock<std::mutex> lock(FMutex);
  FPlace = Place;
  FMoved = true;
  if (FThread.joinable())
    return;
  FStop = false;
  lock.unlock();
  FThread = std::thread([this] { Run(); });
}

void TSmsOutboxSender::Wake(bool Leftovers) {
  {
    const std::lock_guard<std::mutex> lock(FMutex);
    FWakePending = true;
    FLeftoversPending = FLeftoversPending || Leftovers;
  }
  FChanged.notify_all();
}

void TSmsOutboxSender::Stop() {
  {
    const std::lock_guard<std::mutex> lock(FMutex);
    FStop = true;
    if (FDb != nullptr)
      FDb->Aborted = true;  // the drain ends before its next message
  }
  FChanged.notify_all();
  if (FThread.joinable())
    FThread.join();
}

bool TSmsOutboxSender::Busy() {
  const std::lock_guard<std::mutex> lock(FMutex);
  return FWakePending || FInRound;
}

bool TSmsOutboxSender::WaitUntilIdle(int TimeoutMs) {
  std::unique_lock<std::mutex> lock(FMutex);
  return FChanged.wait_for(lock, std::chrono::milliseconds(TimeoutMs), [this] { return !FWakePending && !FInRound; });
}

void TSmsOutboxSender::Run() {
  // Made on this thread: the engine's message sink it sets is this thread's, and every connection
  // its tables open belongs to this thread.
  TKivDb_Dm db;
  db.OnGeneralMsg = FReport;
  const std::unique_ptr<TSmsSender> sender = FMakeSender(db.SysVars);
  TKivNotifier notifier(db, FSettings, *sender);
  notifier.OnSmsOutboxStep = OnSmsOutboxStep;
  std::unique_lock<std::mutex> lock(FMutex);
  FDb = &db;
  for (;;) {
    const TClock::time_point until = std::min(FRetryAt, FHookAt);
    const auto asked = [this] { return FStop || FWakePending; };
    if (until == TClock::time_point::max())
      FChanged.wait(lock, asked);
    else
      FChanged.wait_until(lock, until, asked);
    if (FStop)
      break;
    const TClock::time_point now = TClock::now();
    const bool retry = now >= FRetryAt;
    const bool drain = FWakePending || retry;
    const bool leftovers = FLeftoversPending || retry;
    const bool hook = now >= FHookAt;
    if (!drain && !hook)
      continue;
    FWakePending = FLeftoversPending = false;
    FInRound = true;
    if (FMoved) {
      FMoved = false;
      const TSmsSenderPlace place = FPlace;
      lock.unlock();
      db.CloseAllOpenDBTable();
      db.SysVars = place.SysVars;
      db.KIV.SetAliasName(place.LocalDataDir);
      db.KIV.SetConnection(place.LocalConnection);
      db.QEL.SetAliasName(place.SysVars.QELDataDir);
      db.QEL.SetConnection(place.QelConnection);
      db.Session.Open();
    } else {
      lock.unlock();
    }
    Round(db, notifier, *sender, drain, leftovers, hook || drain);
    lock.lock();
    FInRound = false;
    FChanged.notify_all();
  }
  FDb = nullptr;
  lock.unlock();
  db.CloseAllOpenDBTable();
}

namespace {
// The steady moment at which the wall-clock moment Due (a TDateTime, the retry of the data module's
// NoteRetrySoon) comes.
std::chrono::steady_clock::time_point SteadyAt(TDateTime Due) {
  const double ms = std::max(0.0, (Due - Now()) * 24 * 60 * 60 * 1000);
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<qint64>(std::ceil(ms)));
}
}  // namespace

void TSmsOutboxSender::Round(TKivDb_Dm &Db, TKivNotifier &Notifier, TSmsSender &Sender, bool Drain, bool Leftovers,
                             bool Hook) {
  if (Drain) {
    FRetryAt = TClock::time_point::max();
    Db.HeldBackRetryDue = 0;
    try {
      // A file that cannot be opened is reported by the open (a critical error, as on the loop).
      if (Notifier.OpenSmsOutbox())
        Notifier.SendPendingSmsOutbox(Leftovers);
      else
        Db.NoteRetrySoon(TKivDb_Dm::kMaxRetrySeconds);
    } catch (const std::exception &E) {
      // The outbox could not be read: everything stays as stored, tried again shortly.
      Db.LogFailMsg("Exception Error in SendPendingSmsOutbox : " + ExceptionMessage(E));
      Db.NoteRetrySoon(TKivDb_Dm::kMaxRetrySeconds);
    }
    if (Db.HeldBackRetryDue > 0)
      FRetryAt = SteadyAt(Db.HeldBackRetryDue);
  }
  if (Hook && AfterDrain && !Db.Aborted) {
    FHookAt = TClock::time_point::max();
    try {
      const qint64 againMs = AfterDrain(Db, Notifier, Sender);
      if (againMs > 0)
        FHookAt = TClock::now() + std::chrono::milliseconds(againMs);
    } catch (const std::exception &E) {
      Db.LogFailMsg("Exception Error in the outbox's sender : " + ExceptionMessage(E));
    }
  }
}
