// What the program-wide initialisation shows before the main window exists (message boxes, and
// headless the lines that stand in for them), kept so that it reaches the log files.
//
// The initialisation runs before any logger exists; a copy started by the restarter or a service
// manager that fails there would otherwise leave nothing in Logs/. A failed start writes the texts
// as error lines to the program's log files in the log folder (beside the program while the
// folder is not known yet); a good start hands them to the window's log.
#pragma once

#include "platform/UiHook.h"

#include <QString>
#include <QStringList>

class TStartupLog final : public TUiHook {
public:
  // Shows everything through `inner` (not owned; it must outlive this object) and keeps the texts.
  explicit TStartupLog(TUiHook *inner) : FInner(inner) {}
  TStartupLog(const TStartupLog &) = delete;
  TStartupLog &operator=(const TStartupLog &) = delete;

  void ShowMessage(const QString &text) override;
  bool AskYesNo(const QString &text, bool defaultAnswer) override;
  bool Unattended() const override { return FInner->Unattended(); }

  // The texts shown so far, each as one line (a message box's line breaks become blanks).
  const QStringList &Lines() const { return FLines; }
  // Writes the failure line and the texts as error lines to the log files; returns the folder
  // written to. A log that cannot be written is reported on stderr. Never raises.
  QString WriteFailure() const;

private:
  TUiHook *FInner;
  QStringList FLines;
};
