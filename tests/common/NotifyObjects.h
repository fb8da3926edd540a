// The notifier and the no-call-in scan as the program makes them on a data module, each made again
// when the settings it reads once have changed since: a test changes settings between its steps.
#pragma once

#include "db/KivDb_.h"
#include "notify/KivNotifier.h"
#include "notify/NoCallInScan.h"
#include "notify/SmsSender.h"

#include <memory>

class TNotifyObjects {
public:
  // The messaging service of the data module's account, with short time-outs.
  explicit TNotifyObjects(TKivDb_Dm &dm) : FDm(dm), FSender(dm.SysVars, 2000, 5000) {}
  ~TNotifyObjects() {
    if (FDm.CallInNotifier == FNotifier.get())
      FDm.CallInNotifier = nullptr;
  }
  TNotifyObjects(const TNotifyObjects &) = delete;
  TNotifyObjects &operator=(const TNotifyObjects &) = delete;

  // Also the notifier of the data module's call-ins.
  TKivNotifier &Notifier() {
    const TNotifierSettings settings = TNotifierSettings::FromGlobals();
    if (!FNotifier || !(FNotifierSettings == settings)) {
      FScan.reset();
      FNotifier = std::make_unique<TKivNotifier>(FDm, settings, FSender);
      FNotifierSettings = settings;
      FNotifier->OnSmsOutboxStep = OnSmsOutboxStep;
    }
    FDm.CallInNotifier = FNotifier.get();
    return *FNotifier;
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
  // Handed to every notifier made from now on (and to the current one).
  void SetOutboxStepHook(std::function<void(const char *)> hook) {
    OnSmsOutboxStep = std::move(hook);
    Notifier().OnSmsOutboxStep = OnSmsOutboxStep;
  }

private:
  TKivDb_Dm &FDm;
  TSmsServiceSender FSender;
  std::function<void(const char *)> OnSmsOutboxStep;
  std::unique_ptr<TKivNotifier> FNotifier;
  TNotifierSettings FNotifierSettings;
  std::unique_ptr<TNoCallInScan> FScan;
  TNoCallInSettings FScanSettings;
};
