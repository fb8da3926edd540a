// The objects of the subsystems the window's activities run, each made with the data module's core
// it works on, the objects it uses and its settings, read once.
#pragma once

#include "autoupdate/CallInProcessor.h"
#include "db/KivDb_.h"
#include "notify/AlertLadder.h"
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
        Alerts(Db, Notifier, Sender, TAlertSettings::FromGlobals()),
        NoCallIn(Db, Notifier, TNoCallInSettings::FromGlobals()),
        CallIns(Db, Notifier, TCallInSettings::FromGlobals()) {
    if (!Alerts.On())
      return;
    NoCallIn.SetAlertLadder(&Alerts);
    CallIns.SetAlertLadder(&Alerts);
    Db.LogMsg(Alerts.AlertSettings().Describe());
  }
  TKivSubsystems(const TKivSubsystems &) = delete;
  TKivSubsystems &operator=(const TKivSubsystems &) = delete;

  // Every start of processing: each counts its intervals from now.
  void InzActivityVars() {
    EmpSync.InzActivityVars();
    CallIns.InzVars();
  }

  TKivDb_Dm &Db;
  TKivEmpSync EmpSync;
  TSmsServiceSender Sender;
  TKivNotifier Notifier;
  TAlertLadder Alerts;
  TNoCallInScan NoCallIn;
  TCallInProcessor CallIns;
};
