// The start of processing reads QEL's system variables: a missing qelsys.ini is a critical error
// in the window and the logs, and the program does not process.
#include "AppFixture.h"

#include <QFile>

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
  EXPECT_EQ(Dm->Pvar_SchStartDow1, 1);
  EXPECT_TRUE(Dm->Pvar_KIVEnabled1);
  EXPECT_EQ(Buttons(), (TButtonStates{false, true, false}));
  Form->CancelBtnClick();
  RunQueue();
}
