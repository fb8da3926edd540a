// The user-interface hook: message boxes and Yes/No questions.
//
// The core library never shows a window itself. The program installs a hook that shows Qt
// dialogs; without one (headless running, tools) the text goes to the headless sink and to
// stderr, and the question takes its default answer. Tests install their own hook.
#pragma once

#include <QString>
#include <functional>

class TUiHook {
public:
  virtual ~TUiHook() = default;
  // An information box with an OK button; returns when it is closed.
  virtual void ShowMessage(const QString &text) = 0;
  // A warning box with Yes and No; true on Yes.
  virtual bool AskYesNo(const QString &text, bool defaultAnswer) = 0;
  // True when nobody can answer (the headless hook): a question then takes its default answer, so
  // a caller that knows what an installer would answer decides by itself.
  virtual bool Unattended() const { return false; }
};

// Installs the hook (not owned; it must outlive its use). nullptr restores the headless hook.
void SetUiHook(TUiHook *hook);
TUiHook *UiHook();

// Where the headless hook writes its texts besides stderr (the program points it at its log).
void SetHeadlessMessageSink(std::function<void(const QString &)> sink);

// Shortcuts through the installed hook.
void ShowMessage(const QString &text);
bool AskYesNo(const QString &text, bool defaultAnswer);
bool IsUnattended();
