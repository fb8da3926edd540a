// The settings sequence: temporary folder, development mode, project variables built from the
// files or taken over from the shared block, and their messages.
#include "ConfigTestSupport.h"

#include "config/KivPvar.h"
#include "util/Zothrtns.h"
#include "util/Ztimrtns.h"
#include "util/zInter.h"

#include <QCoreApplication>

#include <cstring>

using testsupport::WriteAll;

namespace {

// A block name no other test or program uses.
QString UniqueBranch() {
  // Returns "T<pid>x<n>", a branch id that gives each object a block name of its own.
  static int n = 0;
  return QString("T%1x%2").arg(QCoreApplication::applicationPid()).arg(++n);
}

class StartUp : public configtest::ConfigTest {
protected:
  void SetUp() override {
    ConfigTest::SetUp();
    // Resets the globals that SetGlobalVariables reads or sets, so no state carries over from the
    // previous test.
    GlbParams.clear();
    GlbPgmFileName = Prog.File("Qelavhn");
    GlbAppTerminated = false;
    ProjectVar = std::make_unique<tProjectVar>(UniqueBranch());
    LanguageIniName = Prog.File("Language.INI");
    LoadResStr();
  }
  void TearDown() override {
    // The project object is released before the base fixture tears down its folders and hooks.
    ProjectVar.reset();
    ConfigTest::TearDown();
  }
  // A complete installation: VORA.INI naming the data folder, VORASys.ini, Version.ini.
  void WriteInstallation() {
    // Without LogFilePath pointing at an existing folder, a log-folder message appears first (see
    // MissingMainIniEndsTheProgram).
    WriteVora(("[DATA]\npath=" + Data.Path() + "\n[Global]\nIDHandle=KIV\nLogFilePath=" + Prog.Path() + "\n").toUtf8());
    // VORASys.ini sits in the data folder and gives branch 7. Version.INI sits in the program
    // folder.
    ASSERT_TRUE(WriteAll(Data.File("VORASys.ini"), "[Branches]\nBrnID=7\n"));
    ASSERT_TRUE(WriteAll(Prog.File("Version.INI"), "[VERSION]\nVersionNo=7.0\nUpdateNo=3\n"));
  }
  testsupport::TempFolder Data;
};

TEST_F(StartUp, BuildsAndPublishesTheVariablesFromTheFiles) {
  WriteInstallation();
  SetGlobalVariables();
  ASSERT_FALSE(GlbAppTerminated) << Hook.Messages.join("|").toStdString();
  EXPECT_TRUE(Hook.Messages.isEmpty());
  EXPECT_EQ(GlbExePath, Prog.Path());
  EXPECT_EQ(ProjectVar->ExePath, Prog.Path());
  EXPECT_EQ(ProjectVar->DataPath, Data.Path());
  EXPECT_EQ(GlbLocalDataDir, Data.Path());
  EXPECT_EQ(ProjectVar->BrnID, 7);
  EXPECT_EQ(ProjectVar->Version, "7.0");
  EXPECT_EQ(ProjectVar->UpdateNo, "3");
  EXPECT_FALSE(GlbChained);
  EXPECT_FALSE(GlbDevelopmentMode);
  EXPECT_EQ(KivActyHandlerFormCaption, "VORA - QEL Devozudi Zozodiz");
  EXPECT_EQ(MoxaWebHandlerFormCaption, "VORA - MOXA WEB Handler");
  EXPECT_EQ(EmpSyncHandlerFormCaption, "VORA - Employee Sync Handler");
  EXPECT_EQ(GlbIDHandle, "KIV");

  // The block holds the image: read it back as another program would.
  tProjectVar other(ProjectVar->ShareStr().MemName().mid(25).chopped(4));
  other.CopyIn();
  EXPECT_EQ(other.DataPath, Data.Path());
  EXPECT_EQ(other.BrnID, 7);
  EXPECT_EQ(other.Version, "7.0");
  // ExePath is never written into the image, so a reader of the block sees it empty.
  EXPECT_TRUE(other.ExePath.isEmpty());
}

TEST_F(StartUp, DataFolderWithoutItsSlashNamesTheSameFolder) {
  WriteInstallation();
  QString data = Data.Path();
  data.chop(1);
  // The data path without its delimiter still ends up with one, and VORASys.ini is looked up
  // inside it.
  WriteVora(("[DATA]\npath=" + data + "\n[Global]\nLogFilePath=" + Prog.Path() + "\n").toUtf8());
  SetGlobalVariables();
  ASSERT_FALSE(GlbAppTerminated) << Hook.Messages.join("|").toStdString();
  EXPECT_EQ(GlbLocalDataDir, Data.Path());
  EXPECT_EQ(ProjectVar->BrnID, 7);  // VORASys.ini found inside the folder
}

// The first start of a new installation (no restart date yet) counts today as its restart day and
// stores it; a date already there is kept.
TEST_F(StartUp, FirstStartStoresTodayAsItsRestartDay) {
  WriteInstallation();
  SetGlobalVariables();
  ASSERT_FALSE(GlbAppTerminated);
  EXPECT_EQ(GlbQelActyHandlerReStartLastDate, Date());
  EXPECT_EQ(GetIniStr(MainIniName, "Setup", "QelActyHandlerReStartLastDate"), DateTimeToStdDateStr(Date()));
  EXPECT_EQ(GetIniStr(MainIniName, "Global", "IDHandle"), "KIV");

  // A stored date in "yyyy.mm.dd" form is read back as that date and left unchanged in the file.
  SetIniStr(MainIniName, "Setup", "QelActyHandlerReStartLastDate", "2018.04.01");
  SetGlobalVariables();
  EXPECT_EQ(GlbQelActyHandlerReStartLastDate, EncodeDate(2018, 4, 1));
  EXPECT_EQ(GetIniStr(MainIniName, "Setup", "QelActyHandlerReStartLastDate"), "2018.04.01");
}

// The seventeen product messages, their names spelled out in the order of registration.
std::vector<std::pair<QString, const quint16 *>> SpelledOutProductMessages() {
  return {{"VESK_VORA_Launch_Pgm_Restore", &KIVRestore},
          {"VESK_VORA_Close_Connection", &KIVCloseConnection},
          {"VESK_VORA_Open_Connection", &KIVOpenConnection},
          {"VESK_VORA_End_Connection_Now", &KIVEndConnectionNow},
          {"VESK_VORA_End_Connection_Wait", &KIVEndConnectionWait},
          {"VESK_VORA_Close_ActyHandler", &KIVCloseActyHandler},
          {"VESK_VORA_Open_ActyHandler", &KIVOpenActyHandler},
          {"VESK_VORA_End_ActyHandler_Now", &KIVEndActyHandlerNow},
          {"VESK_VORA_End_ActyHandler_Wait", &KIVEndActyHandlerWait},
          {"VESK_VORA_Open_EmployeeHandler", &KIVOpenEmpHandler},
          {"VESK_VORA_End_EmployeeHandler_Now", &KIVEndEmpHandlerNow},
          {"VESK_VORA_End_EmployeeHandler_Wait", &KIVEndEmpHandlerWait},
          {"VESK_VORA_Close_EmployeeHandler", &KIVCloseEmpHandler},
          {"VESK_VORA_Close_CallHandler", &KIVCloseCallHandler},
          {"VESK_VORA_Open_CallHandler", &KIVOpenCallHandler},
          {"VESK_VORA_End_CallHandler_Now", &KIVEndCallHandlerNow},
          {"VESK_VORA_End_CallHandler_Wait", &KIVEndCallHandlerWait}};
}

TEST_F(StartUp, ProductMessagesAreRegisteredInOrder) {
  WriteInstallation();
  SetGlobalVariables();
  quint16 previous = 0;
  for (const auto &[name, variable] : SpelledOutProductMessages()) {
    // Registering the same name again returns the same number, so equality proves each variable
    // was registered under that name.
    EXPECT_EQ(*variable, RegisterWindowMessage(name)) << name.toStdString();
    EXPECT_GT(*variable, previous) << name.toStdString();  // a fresh bus numbers them in registration order
    previous = *variable;
  }
  // KivProductMessages lists exactly the seventeen spelled out above.
  EXPECT_EQ(KivProductMessages().size(), 17u);
}

TEST_F(StartUp, ProgramInitializationRegistersEveryNameInOrder) {
  WriteInstallation();
  const QString pgm = Prog.File("Qelavhn");
  // Chained to a private branch block, so that no other test's block is touched; the block holds
  // no user, so the start ends after every message has been registered.
  EXPECT_FALSE(KivProgramInitialization({"/CHAINED", "/BRNID" + UniqueBranch()}, pgm));
  // Eight program messages come first. Three of them embed the program path and one appends it, so
  // the names depend on pgm.
  std::vector<std::pair<QString, quint16>> names = {
      {"Orvid Share Memory Data Refreshing.", msgRefreshShareData},
      {pgm + "OpenData", msgOpenData},
      {pgm + "CloseData", msgCloseData},
      {pgm + "RefreshData", msgRefreshData},
      {"VESK International Language Changing", msgChangeLanguage},
      {"VESK KIV System Close", msgCloseSystem},
      {"VESK KIV ShowWindow " + pgm, msgRestoreWind},
      {"VESK KIV Release Resource", msgReleaseResources},
  };
  for (const auto &[name, variable] : SpelledOutProductMessages())
    names.emplace_back(name, *variable);
  // The 8 program messages and the 17 product messages give 25 in all.
  ASSERT_EQ(names.size(), 25u);
  quint16 previous = 0;
  for (const auto &[name, number] : names) {
    EXPECT_EQ(number, RegisterWindowMessage(name)) << name.toStdString();
    EXPECT_GT(number, previous) << name.toStdString();  // a fresh bus numbers them in order
    previous = number;
  }
}

TEST_F(StartUp, CaptionsAreTranslated) {
  // Maps the English caption to its translation, so SetGlobalVariables sets the translated
  // caption.
  ASSERT_TRUE(WriteAll(Prog.File("de.txt"), "VORA - QEL Devozudi Zozodiz~|~VORA - QEL Aktivitaeten\n"));
  SetRecStrFile(Prog.File("de.txt"));
  WriteInstallation();
  SetGlobalVariables();
  EXPECT_EQ(KivActyHandlerFormCaption, "VORA - QEL Aktivitaeten");
  SetRecStrFile(QString());
}

TEST_F(StartUp, MissingMainIniEndsTheProgram) {
  // Without VORA.INI there is no log folder either, so two message boxes appear before the program
  // ends.
  SetGlobalVariables();
  EXPECT_TRUE(GlbAppTerminated);
  // Without VORA.INI the log folder is missing too: that box comes first.
  ASSERT_EQ(Hook.Messages.size(), 2);
  EXPECT_TRUE(Hook.Messages[0].startsWith("Log File directory () does not exist"));
  EXPECT_EQ(Hook.Messages[1], "Unable to locate Main\rini file:" + Prog.File("VORA.ini") +
                                  "\rRun setup to reinstall the program correctly.");
}

TEST_F(StartUp, MissingOrEmptyDataPathEndsTheProgram) {
  const QByteArray logs = "[Global]\nLogFilePath=" + Prog.Path().toUtf8() + "\n";
  // A missing [DATA] section and an empty path end the program with the same message.
  for (const QByteArray &content : {logs, logs + "[DATA]\npath=\n"}) {
    Hook.Messages.clear();
    GlbAppTerminated = false;
    WriteVora(content);
    SetGlobalVariables();
    EXPECT_TRUE(GlbAppTerminated);
    ASSERT_EQ(Hook.Messages.size(), 1);
    EXPECT_EQ(Hook.Messages[0], "Unable read System Data Path in\rini file:" + Prog.File("VORA.INI") +
                                    "\r.. This problem must be resolved before using the system !!!");
  }
}

TEST_F(StartUp, MissingSystemAndVersionFilesEndTheProgram) {
  WriteInstallation();
  QFile::remove(Data.File("VORASys.ini"));
  // The system-variables file is checked before the version file, so only its message appears.
  SetGlobalVariables();
  EXPECT_TRUE(GlbAppTerminated);
  ASSERT_EQ(Hook.Messages.size(), 1);
  EXPECT_EQ(Hook.Messages[0], "Unable to locate System Variables\rini file:" + Data.File("VORASys.ini") +
                                  "\rRun setup to reinstall the program correctly.");

  // Rewriting the installation brings VORASys.ini back, leaving the version file as the only one
  // missing.
  WriteInstallation();
  QFile::remove(Prog.File("Version.INI"));
  Hook.Messages.clear();
  GlbAppTerminated = false;
  SetGlobalVariables();
  EXPECT_TRUE(GlbAppTerminated);
  ASSERT_EQ(Hook.Messages.size(), 1);
  EXPECT_EQ(Hook.Messages[0], "Unable to locate Version\rini file:" + Prog.File("Version.ini") +
                                  "\rRun setup to reinstall the program correctly.");
}

TEST_F(StartUp, VersionKeysDefaultToErrorReading) {
  WriteInstallation();
  // Without a [VERSION] section both keys take the text "Error Reading" and the start goes on.
  ASSERT_TRUE(WriteAll(Prog.File("Version.INI"), "[Other]\nVersionNo=1\n"));
  SetGlobalVariables();
  EXPECT_EQ(ProjectVar->Version, "Error Reading");
  EXPECT_EQ(ProjectVar->UpdateNo, "Error Reading");
}

TEST_F(StartUp, TemporaryFolderIsCreatedOnYes) {
  WriteInstallation();
  QDir(Prog.File("Temp")).removeRecursively();
  Hook.Answer = true;
  SetGlobalVariables();
  ASSERT_EQ(Hook.Questions.size(), 1);
  // The Temp folder sits inside the program folder. The question names it with its delimiter.
  EXPECT_EQ(Hook.Questions[0], "Cannot Find Temporary Files Directory :" + Prog.File("Temp/") + "\r.. Create ?");
  EXPECT_TRUE(QFileInfo(Prog.File("Temp")).isDir());
  EXPECT_FALSE(GlbAppTerminated);
}

TEST_F(StartUp, TemporaryFolderDeclinedEndsTheProgram) {
  WriteInstallation();
  QDir(Prog.File("Temp")).removeRecursively();
  Hook.Answer = false;
  SetGlobalVariables();
  EXPECT_TRUE(GlbAppTerminated);
  EXPECT_FALSE(QFileInfo(Prog.File("Temp")).exists());
  // The start ends before the data folder is taken over, so GlbLocalDataDir never reaches the data
  // path.
  EXPECT_TRUE(GlbLocalDataDir != Data.Path());
}

TEST_F(StartUp, TemporaryFolderThatCannotBeCreatedEndsTheProgram) {
  WriteInstallation();
  QDir(Prog.File("Temp")).removeRecursively();
  // A plain file named Temp blocks the folder from being created even after the user says yes.
  ASSERT_TRUE(WriteAll(Prog.File("Temp"), "a file in the way"));
  Hook.Answer = true;
  SetGlobalVariables();
  EXPECT_TRUE(GlbAppTerminated);
  ASSERT_EQ(Hook.Messages.size(), 1);
  EXPECT_EQ(Hook.Messages[0], "Cannot create Temporary Directory .. Exiting Appplication");
}

TEST_F(StartUp, DevelopmentModeOnlyInTheConfiguredFolder) {
  WriteInstallation();
  SetGlobalVariables();
  EXPECT_FALSE(GlbDevelopmentMode);

  QString dir = Prog.Path();
  dir.chop(1);
  // The setting is trimmed and compared with the program folder ignoring case and the trailing
  // delimiter. In development mode the user becomes ADMIN with AuthStr "Y".
  WriteVora(("[DATA]\npath=" + Data.Path() + "\n[Setup]\nDevelopmentDirectory= " + dir.toUpper() + " \n").toUtf8());
  SetGlobalVariables();
  EXPECT_TRUE(GlbDevelopmentMode);
  EXPECT_EQ(ProjectVar->UserId, "ADMIN");
  EXPECT_EQ(ProjectVar->AuthStr, "Y");
}

// A record image as a launching program writes it.
void WritePassed(tProjectVar &block, const QString &pgm, const QString &user) {
  tProjectVar writer(UniqueBranch());
  writer.PgmNameWoExe = pgm;
  writer.UserId = user;
  writer.DataPath = "/passed/data/";
  writer.BrnID = 12;
  // Starts from a zeroed record, so every field not set below is empty or zero.
  TPVarRecord rec{};
  writer.ToRecord(rec);
  // Copies the raw image straight into the target's block, as an outside launcher would, without
  // going through SavePvar.
  std::memcpy(block.ShareStr().SharedBuffer(), &rec, sizeof rec);
}

TEST_F(StartUp, ChainedStartTakesTheVariablesFromTheBlock) {
  WriteInstallation();
  GlbParams = {"/CHAINED"};
  WritePassed(*ProjectVar, "qelavhn", "BOB");
  // With /CHAINED the block's values replace those from the files: branch 12 rather than 7, and
  // the passed data folder. ExePath still comes from this program. The lower-case program name is
  // accepted.
  SetGlobalVariables();
  EXPECT_TRUE(GlbChained);
  ASSERT_FALSE(GlbAppTerminated) << Hook.Messages.join("|").toStdString();
  EXPECT_TRUE(ProjectVar->Passed);
  EXPECT_EQ(ProjectVar->UserId, "BOB");
  EXPECT_EQ(ProjectVar->BrnID, 12);
  EXPECT_EQ(GlbLocalDataDir, "/passed/data/");
  EXPECT_EQ(ProjectVar->ExePath, Prog.Path());
  // The system-variables file name is built from the passed data folder.
  EXPECT_EQ(ProjectVar->SystemVarsFileName, "/passed/data/VORASys.ini");
}

TEST_F(StartUp, ChainedStartWithoutUserEnds) {
  WriteInstallation();
  GlbParams = {"/chained"};
  // A user id of only spaces counts as no user.
  WritePassed(*ProjectVar, "Qelavhn", "   ");
  SetGlobalVariables();
  EXPECT_TRUE(GlbAppTerminated);
  ASSERT_EQ(Hook.Messages.size(), 1);
  EXPECT_EQ(Hook.Messages[0], "Unable to Pass data between modules\r.. Restart application or/and Windows");
}

TEST_F(StartUp, ChainedStartForAnotherProgramEnds) {
  WriteInstallation();
  GlbParams = {"/CHAINED"};
  WritePassed(*ProjectVar, "QelEmpSync", "BOB");
  SetGlobalVariables();
  EXPECT_TRUE(GlbAppTerminated);
  ASSERT_EQ(Hook.Messages.size(), 1);
  // The message adds ".exe" to the passed name and lists the passed user and data folder.
  EXPECT_EQ(Hook.Messages[0],
            "Program Name error: Unable to Pass data between modules\rPassed Name: QelEmpSync.exe\r"
            "Application Name: Qelavhn\rPassed User Id: BOB\rPassed datapath: /passed/data/\r"
            ".. Restart application or/and Windows");
}

TEST_F(StartUp, UntouchedBlockHasNoUser) {
  // A block nobody wrote holds "#" characters: its user id is empty.
  WriteInstallation();
  // The block was never written, so it still holds '#' characters, and the start ends with the
  // pass-data message.
  GlbParams = {"/CHAINED"};
  SetGlobalVariables();
  EXPECT_TRUE(GlbAppTerminated);
  ASSERT_EQ(Hook.Messages.size(), 1);
  EXPECT_TRUE(Hook.Messages[0].startsWith("Unable to Pass data between modules"));
}

}  // namespace
