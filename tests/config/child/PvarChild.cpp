// A second process for the chained-start tests. It takes its program folder from KIV_TEST_EXEDIR,
// runs the program-wide initialisation with its own arguments, prints one line
//   terminated=<0|1>|block=<name>|passed=<0|1>|user=<id>|data=<path>|brnid=<n>|version=<v>|msg=<boxes>
// and then keeps its shared block open until a line arrives on its standard input.
#include "config/KivGlb.h"
#include "config/KivPvar.h"
#include "platform/ProgramDir.h"
#include "platform/UiHook.h"
#include "util/KivExceptions.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <iostream>
#include <string>

namespace {
class TCollectingHook : public TUiHook {
public:
  void ShowMessage(const QString &text) override { Messages.append(text); }
  bool AskYesNo(const QString &, bool) override { return true; }
  QStringList Messages;
};
}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  SetProgramDir(qEnvironmentVariable("KIV_TEST_EXEDIR"));
  TCollectingHook hook;
  SetUiHook(&hook);
  QStringList args = app.arguments();
  args.removeFirst();
  try {
    const bool ok = KivProgramInitialization(args, app.applicationFilePath());
    QString line = QString("terminated=%1|block=%2|passed=%3|user=%4|data=%5|brnid=%6|version=%7|msg=%8")
                       .arg(ok ? 0 : 1)
                       .arg(ProjectVar->ShareStr().MemName())
                       .arg(ProjectVar->Passed ? 1 : 0)
                       .arg(ProjectVar->UserId, ProjectVar->DataPath)
                       .arg(ProjectVar->BrnID)
                       .arg(ProjectVar->Version, hook.Messages.join('^').replace('\r', '~'));
    std::printf("%s\n", line.toUtf8().constData());
  } catch (const std::exception &e) {
    std::printf("exception=%s\n", e.what());
  }
  std::fflush(stdout);
  std::string wait;
  std::getline(std::cin, wait);
  return 0;
}
