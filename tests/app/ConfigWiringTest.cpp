// The start of processing reads QEL's system variables: a missing qelsys.ini is a critical error
// in the window and the logs, and the program does not process. Settings taken other than written
// are named in the log at start.
#include "AppFixture.h"

#include <QFile>
#include <QRegularExpression>

TEST_F(AppFixture, MissingQelSysIniIsACriticalErrorInWindowAndLogs) {
  ASSERT_TRUE(QFile::remove(FirstCompanyDBPath + "qelsys.ini"));
  Form->FormActivate();
  const QString text = "QEL System Variables file: \"" + FirstCompanyDBPath + "qelsys.ini\" does not exist.";
  EXPECT_EQ(Form->InStatusMsgLb->text(), text);
  EXPECT_EQ(Form->FailMsgPanel->text(), "Critical Error - See Log");
  EXPECT_TRUE(ErrorLog().contains("Critical Error detected :"));
  EXPECT_TRUE(ErrorLog().contains(text));
  EXPECT_TRUE(NormalLog().contains(text));
  EXPECT_TRUE(GlbQuitProgram);
  EXPECT_EQ(Buttons(), (TButtonStates{true, false, true}));
}

TEST_F(AppFixture, ValidQelSysIniStartsProcessing) {
  Form->FormActivate();
  EXPECT_TRUE(Form->FailMsgPanel->text().isEmpty());
  EXPECT_FALSE(GlbQuitProgram);
  EXPECT_EQ(Dm->SysVars.Pvar_SchStartDow1, 1);
  EXPECT_TRUE(Dm->SysVars.Pvar_KIVEnabled1);
  EXPECT_EQ(Buttons(), (TButtonStates{false, true, false}));
  Form->CancelBtnClick();
  RunQueue();
}

// Negative tolerance or grace minutes, taken as 0 when the settings were read, are named in one
// error line at start.
TEST_F(AppFixture, NegativeMinuteSettingsAreLoggedInOneLineAtStart) {
  Form.reset();
  GlbNegativeMinuteSettings = {"AutoCheckinEarlyBeforeStartTime=-5", "SendNotInsGraceTime=-30"};
  Form = std::make_unique<TKIVActyHandlerMainForm>();
  GlbNegativeMinuteSettings.clear();
  EXPECT_EQ(ErrorLog().count("Negative minutes"), 1) << ErrorLog().toStdString();
  // The log wraps a long line (at a blank or a hyphen): compared without any white space.
  const auto packed = [](QString text) { return text.remove(QRegularExpression("\\s")); };
  EXPECT_TRUE(packed(ErrorLog()).contains(packed("<Error>: Negative minutes in VORA.INI [Call Processing] taken as 0: "
                                                 "AutoCheckinEarlyBeforeStartTime=-5, SendNotInsGraceTime=-30")))
      << ErrorLog().toStdString();
}
