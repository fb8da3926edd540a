// The objects of the subsystems the window's activities run, each made with the data module's core
// it works on, the objects it uses and its settings, read once.
#pragma once

#include "autoupdate/CallInProcessor.h"
#include "db/KivDb_.h"
#include "notify/AlertLadder.h"
#include "notify/KivNotifier.h"
#include "notify/NoCallInScan.h"
#include "notify/RepliesApart.h"
#include "notify/SmsOutboxSender.h"
#include "notify/SmsSender.h"
#include "sync/KivEmpSync.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <memory>

struct TKivSubsystems {
  explicit TKivSubsystems(TKivDb_Dm &Db)
      : Db(Db),
        EmpSync(Db, TEmpSyncSettings::FromGlobals()),
        Sender(Db.SysVars),
        OutboxSender(TNotifierSettings::FromGlobals(), ReportOnLoopThread,
                     [](const TQelSysVars &Vars) { return std::make_unique<TSmsServiceSender>(Vars); }),
        Notifier(Db, NotifierSettings(), Sender),
        Alerts(Db, Notifier, Sender, TAlertSettings::FromGlobals()),
        NoCallIn(Db, Notifier, TNoCallInSettings::FromGlobals()),
        CallIns(Db, Notifier, TCallInSettings::FromGlobals()) {
    Notifier.WakeSender = [this](bool Leftovers) { OutboxSender.Wake(Leftovers); };
    if (!Alerts.On())
      return;  // nothing of them runs, and the log is as it was
    Db.LogMsg(Alerts.AlertSettings().Describe());
    NoCallIn.SetAlertLadder(&Alerts);
    CallIns.SetAlertLadder(&Alerts);
    if (!Notifier.SendsApart())
      return;
    // The replies are read on the sender's thread, so that a pass never waits on the service; the
    // pass handles what was read.
    Alerts.ReadRepliesApart(&Replies);
    Replies.WakeReader = [this] { OutboxSender.Wake(false); };
    OutboxSender.AfterDrain = [this](TKivDb_Dm &, TKivNotifier &, TSmsSender &ThreadSender) {
      Replies.ReadWanted(ThreadSender);
      return qint64(0);
    };
  }
  TKivSubsystems(const TKivSubsystems &) = delete;
  TKivSubsystems &operator=(const TKivSubsystems &) = delete;

  // The loop's notifier only stores and wakes the outbox's sender; development mode shows each
  // message in a box instead, which only the window's thread may do, so it sends on the loop.
  static TNotifierSettings NotifierSettings() {
    TNotifierSettings settings = TNotifierSettings::FromGlobals();
    settings.SendApart = !settings.DevelopmentMode;
    return settings;
  }
  // The outbox's sender reports on its own thread; the report reaches the program's data module on
  // the loop's thread (dropped once that is gone, at the program's end).
  static void ReportOnLoopThread(TGeneralMsgTypes Kind, const QString &Text) {
    if (QCoreApplication *app = QCoreApplication::instance())
      QMetaObject::invokeMethod(
          app,
          [Kind, Text] {
            if (KivDb_Dm != nullptr)
              KivDb_Dm->DoGeneralMsgEvent(Kind, Text);
          },
          Qt::QueuedConnection);
  }

  // Every start of processing, once the databases are open: the sender works where the loop does.
  void StartSender() { OutboxSender.Start(TSmsSenderPlace::Of(Db)); }

  // Every start of processing: each counts its intervals from now.
  void InzActivityVars() {
    EmpSync.InzActivityVars();
    CallIns.InzVars();
  }

  TKivDb_Dm &Db;
  TKivEmpSync EmpSync;
  TSmsServiceSender Sender;
  // Before the notifier that wakes it; stopped (its message under way finished) when released.
  TSmsOutboxSender OutboxSender;
  TKivNotifier Notifier;
  TRepliesApart Replies;
  TAlertLadder Alerts;
  TNoCallInScan NoCallIn;
  TCallInProcessor CallIns;
};
