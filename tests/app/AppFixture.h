// A main window and a data module on a temporary installation, with the tick counter, the input
// wait and the message boxes injected: no test waits in real time or shows a dialog.
#pragma once

#include "app/QELAvMn.h"
#include "common/TestSupport.h"
#include "config/KivGlb.h"
#include "db/KivDb_.h"
#include "engine/TbEngine.h"
#include "util/Ztimrtns.h"
#include "platform/EventLoop.h"
#include "platform/MessageBus.h"
#include "platform/TickCounter.h"
#include "platform/UiHook.h"
#include "db/TableCatalog.h"

#include <QAction>
#include <QLabel>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Records the message boxes instead of showing them.
class TRecordingUiHook final : public TUiHook {
public:
  QStringList Messages;
  void ShowMessage(const QString &text) override { Messages << text; }
  bool AskYesNo(const QString &text, bool defaultAnswer) override {
    Messages << text;
    return defaultAnswer;
  }
};

struct TButtonStates {
  bool Start, Cancel, Exit;
  bool operator==(const TButtonStates &) const = default;
};

inline std::ostream &operator<<(std::ostream &os, const TButtonStates &s) {
  return os << "{Start " << s.Start << ", Cancel " << s.Cancel << ", Exit " << s.Exit << "}";
}

class AppFixture : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Folder.IsValid());
    // A QEL data folder with valid system variables and a local data folder.
    FirstCompanyDBPath = Folder.Path() + "qeldata/";
    GlbLocalDataDir = Folder.Path() + "localdata/";
    QDir().mkpath(GlbLocalDataDir);
    QDir().mkpath(FirstCompanyDBPath);
    // Every table of both databases, empty: an installation where no call-in waits.
    for (const TtbTableDef &def : TableCatalog())
      if (def.TableName != "ScheduleCurrent")
        TbCreateTableFile(def, (def.DatabaseName == "KIV" ? GlbLocalDataDir : FirstCompanyDBPath) + def.FileName);
    ASSERT_TRUE(testsupport::WriteAll(FirstCompanyDBPath + "qelsys.ini",
                                      "[SCHEDULE]\r\nStartDayOfWeek=1\r\nTimeInclusiveHrsCalc=0\r\n"
                                      "[KivModule]\r\nEnabled=1\r\n"
                                      "[TimeZones]\r\nEnabled=0\r\nDispatchTimeZone=0\r\nDaylightSavingRegion=0\r\n"
                                      "[Branches]\r\nEnabled=0\r\n"
                                      "[KIV]\r\nSID=\r\nToken=\r\nAuthTelNo=\r\n"));
    GlbQuitProgram = false;
    GlbNotIntegratedWithQELMode = false;
    GlbIsAltDatabaseEnabled = false;
    GlbQelActyHandlerIdlTime = 1;
    GlbWakeOnCallIn = true;
    GlbLogFilePath = Folder.Path() + "Logs/";  // the run's log files stay in the test's folder
    GlbQelActyHandlerReStartLastDate = Date();  // no scheduled restart unless a test asks for one
    SetMessageBusFolder(Folder.Path() + "bus");  // this test's own message bus
    SetUiHook(&Boxes);
    Tick = 100000;
    SetTickSource([this] { return Tick; });
    SetInputWaiter([this](int timeoutMs) {
      ++WaitSteps;
      Tick += quint32(timeoutMs) * TickStepFactor;
      if (OnWaitStep)
        OnWaitStep();
    });
    Dm = std::make_unique<TKivDb_Dm>();
    KivDb_Dm = Dm.get();
    Form = std::make_unique<TKIVActyHandlerMainForm>();
    Form->CommandLineArgs.clear();
    // The installation has no employee files: the synchronization is tested on its own.
    Form->Operations.SynchronizeEmpFilesActivity = [](bool) {};
  }

  void TearDown() override {
    Form.reset();
    KivDb_Dm = nullptr;
    Dm.reset();
    SetInputWaiter(nullptr);
    SetTickSource(nullptr);
    SetUiHook(nullptr);
    SetMessageBusFolder({});
    GlbQuitProgram = false;
    GlbWakeOnCallIn = true;
    GlbNotIntegratedWithQELMode = false;
    GlbLogFilePath.clear();
  }

  TButtonStates Buttons() const {
    return {Form->StartAct->isEnabled(), Form->CancelAct->isEnabled(), Form->ExitAct->isEnabled()};
  }
  // Runs what the message queue holds: the loop, when StartProcess has posted it.
  void RunQueue() { ProcessMessages(); }
  QString NormalLog() const { return Form->MsgLogList->toPlainText(); }
  QString ErrorLog() const { return Form->ErrorLogList->toPlainText(); }

  testsupport::TempFolder Folder;
  TRecordingUiHook Boxes;
  std::unique_ptr<TKivDb_Dm> Dm;
  std::unique_ptr<TKIVActyHandlerMainForm> Form;
  quint32 Tick = 0;
  quint32 TickStepFactor = 1;  // how many milliseconds pass per millisecond waited
  int WaitSteps = 0;
  std::function<void()> OnWaitStep;
};
