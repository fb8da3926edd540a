// The notifier, the no-call-in scan and the call-in processor as the program makes them on a data
// module (sending on the caller's thread, or apart as the program does once SendApart was called),
// each made again (the processor given its new settings) when the settings it reads once
// have changed since: a test changes settings between its steps.
#pragma once

#include "autoupdate/CallInProcessor.h"
#include "autoupdate/ZTznCalc.h"
#include "db/KivDb_.h"
#include "notify/KivNotifier.h"
#include "notify/NoCallInScan.h"
#include "notify/SmsOutboxSender.h"
#include "notify/SmsSender.h"

#include <QStringList>

#include <memory>
#include <mutex>

class TSubsystemObjects {
public:
  // The messaging service of the data module's account, with short time-outs.
  explicit TSubsystemObjects(TKivDb_Dm &dm) : FDm(dm), FSender(dm.SysVars, 2000, 5000) {}
  ~TSubsystemObjects() {
    FCallIns.reset();  // before the notifier it uses
    FScan.reset();
    FNotifier.reset();
    FApart.reset();  // its thread ends after the notifier that wakes it
  }
  TSubsystemObjects(const TSubsystemObjects &) = delete;
  TSubsystemObjects &operator=(const TSubsystemObjects &) = delete;

  TKivNotifier &Notifier() {
    TNotifierSettings settings = TNotifierSettings::FromGlobals();
    settings.SendApart = FApart != nullptr;
    if (!FNotifier || !(FNotifierSettings == settings)) {
      FScan.reset();
      std::unique_ptr<TCallInProcessor> previous = std::move(FCallIns);
      FNotifier = std::make_unique<TKivNotifier>(FDm, settings, FSender);
      FNotifierSettings = settings;
      FNotifier->OnSmsOutboxStep = OnSmsOutboxStep;
      if (FApart)
        FNotifier->WakeSender = [this](bool leftovers) { FApart->Wake(leftovers); };
      if (previous) {
        // The call-in being processed and the calculator go on in the processor made anew.
        const TCallInSettings settings = previous->CurrentSettings();
        const TCallIn current = previous->Curr;
        auto calculator = std::move(previous->TimeZoneCalc1);
        previous.reset();
        FCallIns = std::make_unique<TCallInProcessor>(FDm, *FNotifier, settings);
        FCallIns->Curr = current;
        FCallIns->TimeZoneCalc1 = std::move(calculator);
      }
    }
    return *FNotifier;
  }
  TCallInProcessor &CallIns() {
    TKivNotifier &notifier = Notifier();
    const TCallInSettings settings = TCallInSettings::FromGlobals();
    if (!FCallIns)
      FCallIns = std::make_unique<TCallInProcessor>(FDm, notifier, settings);
    else if (!(FCallIns->CurrentSettings() == settings))
      FCallIns->ApplySettings(settings);
    return *FCallIns;
  }
  TNoCallInScan &Scan() {
    TKivNotifier &notifier = Notifier();
    const TNoCallInSettings settings = TNoCallInSettings::FromGlobals();
    if (!FScan || !(FScanSettings == settings)) {
      FScan = std::make_unique<TNoCallInScan>(FDm, notifier, settings);
      FScanSettings = settings;
    }
    return *FScan;
  }
  // From now on the notifier only stores and wakes a sender thread, which drains the outbox on a
  // data module of its own at the data module's place, with the gateway's own time-outs. The step
  // hook set before is handed to the sender's notifier too.
  TSmsOutboxSender &SendApart() {
    if (!FApart) {
      FApart = std::make_unique<TSmsOutboxSender>(
          TNotifierSettings::FromGlobals(),
          [this](TGeneralMsgTypes kind, const QString &text) {
            const std::lock_guard<std::mutex> lock(FApartMutex);
            FApartReports << QString::number(kind) + " " + text;
          },
          [](const TQelSysVars &vars) { return std::make_unique<TSmsServiceSender>(vars); });
      FApart->OnSmsOutboxStep = OnSmsOutboxStep;
      FApart->Start(TSmsSenderPlace::Of(FDm));
      Notifier();
    }
    return *FApart;
  }
  // What the sender thread reported: the kind's number, a blank, the text.
  QStringList ApartReports() {
    const std::lock_guard<std::mutex> lock(FApartMutex);
    return FApartReports;
  }
  // Handed to every notifier made from now on (and to the current one).
  void SetOutboxStepHook(std::function<void(const char *)> hook) {
    OnSmsOutboxStep = std::move(hook);
    Notifier().OnSmsOutboxStep = OnSmsOutboxStep;
  }

private:
  TKivDb_Dm &FDm;
  TSmsServiceSender FSender;
  std::unique_ptr<TSmsOutboxSender> FApart;
  std::mutex FApartMutex;
  QStringList FApartReports;
  std::function<void(const char *)> OnSmsOutboxStep;
  std::unique_ptr<TKivNotifier> FNotifier;
  TNotifierSettings FNotifierSettings;
  std::unique_ptr<TNoCallInScan> FScan;
  TNoCallInSettings FScanSettings;
  std::unique_ptr<TCallInProcessor> FCallIns;
};
