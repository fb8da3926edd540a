// Helpers of the configuration tests: a UI hook that records the boxes, and a fixture that gives
// each test its own program folder, message bus folder and fresh settings.
#pragma once

#include "common/TestSupport.h"
#include "config/KivGlb.h"
#include "platform/MessageBus.h"
#include "platform/ProgramDir.h"
#include "platform/UiHook.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace configtest {

// Records every message box and answers every question with Answer.
class TRecordingUiHook : public TUiHook {
public:
  void ShowMessage(const QString &text) override { Messages.append(text); }
  bool AskYesNo(const QString &text, bool) override {
    Questions.append(text);
    return Answer;
  }
  QStringList Messages;
  QStringList Questions;
  bool Answer = true;
};

// A program folder of its own (with Temp/), a private message bus, the recording hook, and the
// settings' file names pointing into the folder.
class ConfigTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Prog.IsValid() && Bus.IsValid());
    SetMessageBusFolder(Bus.Path());
    SetProgramDir(Prog.Path());
    SetUiHook(&Hook);
    QDir().mkpath(Prog.File("Temp"));
    GlbExePath = Prog.Path();
    MainIniName = Prog.File("VORA.INI");
    VersionIniName = Prog.File("Version.INI");
  }
  void TearDown() override {
    SetUiHook(nullptr);
    SetProgramDir(QString());
    SetMessageBusFolder(QString());
  }
  void WriteVora(const QByteArray &content) { ASSERT_TRUE(testsupport::WriteAll(MainIniName, content)); }

  testsupport::TempFolder Prog;
  testsupport::TempFolder Bus;
  TRecordingUiHook Hook;
};

}  // namespace configtest
