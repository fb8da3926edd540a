// The objects of the data module's subsystems the window's activities run, each made with the
// data module it works on and its settings, read once.
#pragma once

#include "db/KivDb_.h"
#include "notify/KivNotifier.h"
#include "notify/NoCallInScan.h"
#include "notify/SmsSender.h"
#include "sync/KivEmpSync.h"

struct TKivSubsystems {
  explicit TKivSubsystems(TKivDb_Dm &Db)
      : Db(Db),
        EmpSync(Db, TEmpSyncSettings::FromGlobals()),
        Sender(Db.SysVars),
        Notifier(Db, TNotifierSettings::FromGlobals(), Sender),
        NoCallIn(Db, Notifier, TNoCallInSettings::FromGlobals()) {
    Db.CallInNotifier = &Notifier;
  }
  ~TKivSubsystems() {
    if (Db.CallInNotifier == &Notifier)
      Db.CallInNotifier = nullptr;
  }
  TKivSubsystems(const TKivSubsystems &) = delete;
  TKivSubsystems &operator=(const TKivSubsystems &) = delete;

  // Every start of processing: each counts its intervals from now.
  void InzActivityVars() { EmpSync.InzActivityVars(); }

  TKivDb_Dm &Db;
  TKivEmpSync EmpSync;
  TSmsServiceSender Sender;
  TKivNotifier Notifier;
  TNoCallInScan NoCallIn;
};
