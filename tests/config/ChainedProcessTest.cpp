// A chained start and a start on its own, each in a real second process that meets this one in
// the shared block of its branch.
#include "ConfigTestSupport.h"

#include "config/KivPvar.h"
#include "platform/RegistryStore.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <cstring>

using testsupport::WriteAll;

namespace {

class ChainedProcess : public configtest::ConfigTest {
protected:
  // Starts the child with the arguments and returns its report line (empty on failure).
  QString StartChild(QProcess &child, const QStringList &args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KIV_TEST_EXEDIR", Prog.Path());
    env.insert("KIV_BUS_DIR", Bus.Path());
    child.setProcessEnvironment(env);
    child.start(KIV_PVAR_CHILD, args);
    if (!child.waitForStarted(10000) || !child.waitForReadyRead(20000))
      return QString();
    return QString::fromUtf8(child.readLine()).trimmed();
  }
  void EndChild(QProcess &child) {
    child.write("\n");
    child.closeWriteChannel();
    EXPECT_TRUE(child.waitForFinished(10000));
  }
  void WriteInstallation() {
    WriteVora(("[DATA]\npath=" + Data.Path() + "\n[Global]\nLogFilePath=" + Prog.Path() + "\n").toUtf8());
    ASSERT_TRUE(WriteAll(Data.File("VORASys.ini"), "[Branches]\nBrnID=7\n"));
    ASSERT_TRUE(WriteAll(Prog.File("Version.INI"), "[VERSION]\nVersionNo=7.5\nUpdateNo=2\n"));
  }
  testsupport::TempFolder Data;
};

TEST_F(ChainedProcess, ChainedTakesTheBranchBlockAloneBuildsFromFiles) {
  WriteInstallation();
  // The earlier version's window layout, which every start removes.
  const QString oldKey = "Software\\VESK\\VORA\\ControlPanel\\FormInfo\\V2016.002";
  TRegistryStore registry(Prog.File("KivRegistry.json"));
  ASSERT_TRUE(registry.WriteInteger(oldKey + "\\Form", "Top", 5));
  ASSERT_TRUE(registry.WriteInteger("Software\\VESK\\VORA\\ControlPanel\\FormInfo\\V2016.003", "Top", 6));

  // The launching program publishes its variables in branch 7's block.
  {
    tProjectVar launcher("7");
    launcher.PgmNameWoExe = "kivtest_pvarchild";
    launcher.UserId = "BOB";
    launcher.DataPath = "/passed/";
    launcher.BrnID = 7;
    launcher.Version = "9.9";
    launcher.SavePvar();

    QProcess child;
    const QString line = StartChild(child, {"/CHAINED", "/BRNID7"});
    EXPECT_EQ(line, "terminated=0|block=Kiv_Global_Variable_File_7.PVR|passed=1|user=BOB|data=/passed/"
                    "|brnid=7|version=9.9|msg=");
    EndChild(child);
    EXPECT_FALSE(registry.KeyExists(oldKey));
    EXPECT_TRUE(registry.KeyExists("Software\\VESK\\VORA\\ControlPanel\\FormInfo\\V2016.003"));
  }

  // Without /CHAINED the branch argument is ignored: the block without a branch, the files.
  QProcess child;
  const QString line = StartChild(child, {"/BRNID7"});
  EXPECT_EQ(line, "terminated=0|block=Kiv_Global_Variable_File_.PVR|passed=0|user=|data=" + Data.Path() +
                      "|brnid=7|version=7.5|msg=");
  // This second process finds what the child published in that block.
  tProjectVar reader(QString{});
  reader.CopyIn();
  EXPECT_EQ(reader.DataPath, Data.Path());
  EXPECT_EQ(reader.BrnID, 7);
  EXPECT_EQ(reader.Version, "7.5");
  EXPECT_EQ(reader.UpdateNo, "2");
  EndChild(child);
}

TEST_F(ChainedProcess, ChainedWithAnotherProgramsNameEnds) {
  WriteInstallation();
  tProjectVar launcher("8");
  launcher.PgmNameWoExe = "QelEmpSync";
  launcher.UserId = "BOB";
  launcher.DataPath = "/passed/";
  launcher.SavePvar();
  QProcess child;
  const QString line = StartChild(child, {"/CHAINED", "/BRNID8"});
  EXPECT_TRUE(line.startsWith("terminated=1|block=Kiv_Global_Variable_File_8.PVR|")) << line.toStdString();
  EXPECT_TRUE(line.endsWith("msg=Program Name error: Unable to Pass data between modules~Passed Name: "
                            "QelEmpSync.exe~Application Name: kivtest_pvarchild~Passed User Id: BOB~"
                            "Passed datapath: /passed/~.. Restart application or/and Windows"))
      << line.toStdString();
  EndChild(child);
}

}  // namespace
