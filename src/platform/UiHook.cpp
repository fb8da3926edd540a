/*
 * Routes message boxes and questions to the installed hook. Without one, a built-in headless hook
 * prints the text to stderr, copies it to an optional sink and answers every question with its
 * default.
 */
#include "platform/UiHook.h"

#include <cstdio>

namespace {

std::function<void(const QString &)> &HeadlessSink() {
  static std::function<void(const QString &)> sink;
  return sink;
}

void WriteHeadless(const QString &text) {
  // A message box breaks lines with a bare carriage return, which a terminal would overwrite.
  QString lines = text;
  // CR LF and bare CR both become LF, so "a CR b" prints as two lines; the sink still gets the
  // text unchanged.
  lines.replace("\r\n", "\n").replace('\r', '\n');
  std::fprintf(stderr, "%s\n", lines.toUtf8().constData());
  std::fflush(stderr);
  if (HeadlessSink())
    HeadlessSink()(text);
}

class THeadlessUiHook final : public TUiHook {
public:
  void ShowMessage(const QString &text) override { WriteHeadless(text); }
  bool AskYesNo(const QString &text, bool defaultAnswer) override {
    // The printed text shows which answer was taken, e.g. "Delete? [No]".
    WriteHeadless(text + (defaultAnswer ? " [Yes]" : " [No]"));
    return defaultAnswer;
  }
  bool Unattended() const override { return true; }
};

THeadlessUiHook gHeadless;
TUiHook *gHook = nullptr;

}  // namespace

void SetUiHook(TUiHook *hook) { gHook = hook; }
// While no hook is installed, everything goes to the headless hook.
TUiHook *UiHook() { return gHook != nullptr ? gHook : &gHeadless; }
void SetHeadlessMessageSink(std::function<void(const QString &)> sink) { HeadlessSink() = std::move(sink); }
void ShowMessage(const QString &text) { UiHook()->ShowMessage(text); }
bool AskYesNo(const QString &text, bool defaultAnswer) { return UiHook()->AskYesNo(text, defaultAnswer); }
bool IsUnattended() { return UiHook()->Unattended(); }
