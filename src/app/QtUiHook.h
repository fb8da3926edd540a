// The user-interface hook the program installs when it has a display: message boxes and Yes/No
// questions as Qt dialogs. Headless, the program installs none and the headless hook of
// platform/UiHook.h writes the texts to the log and takes the default answers.
#pragma once

#include "platform/UiHook.h"

class TQtUiHook final : public TUiHook {
public:
  void ShowMessage(const QString &text) override;
  bool AskYesNo(const QString &text, bool defaultAnswer) override;
};
