// The window's loggers: the files a run leaves, the memos and labels that mirror them, the limits
// from the settings, the memory log, the counts and end lines, and the log viewer from the labels.
#include "AppFixture.h"
#include "app/KivSubsystems.h"

#include "app/ClickLabel.h"
#include "logging/gui/ZViewFil.h"
#include "logging/zLogger.h"
#include "logging/zMemoryInfo.h"
#include "logging/zSingleFileLogger.h"
#include "util/Ztimrtns.h"

#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QTimer>

// Lets GoogleTest print texts readably.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

const QString Start = "[Mon 15Jan2024 09:30:05] ";

// The window created at a set time, with the settings a test chose before.
class LogWiringFixture : public AppFixture {
protected:
  // SetUp leaves the base SetUp uncalled so that each test can set the globals first and then
  // build the window with Create(), whose constructor reads them. The clock is injected, so log
  // file names and line stamps never depend on real time.
  void SetUp() override {
    SetClock([this] { return Time; });
    VersionNo = "2016.003";
    UpdVersionNo = "7";
  }
  // The base TearDown destroys the form first, while the clock still returns Time, so the end
  // lines written on destruction carry the test's time. After that the settings the tests change
  // are put back.
  void TearDown() override {
    AppFixture::TearDown();
    SetClock({});
    GlbAvHnMemLogging = false;
    GlbAvHnMemLogRestartLimit = 0;
    GlbAutoChangeLogWhenOverLoad = false;
    GlbMaximumLogKiloBytes = 0;
    GlbMaxLogFilesToKeep = 0;
    VersionNo.clear();
    UpdVersionNo.clear();
  }
  // Create runs the base SetUp, which lays out the installation, injects the hooks and constructs
  // Dm and Form after the test's globals are set.
  void Create() { AppFixture::SetUp(); }
  QString LogDir() const { return Folder.Path() + "Logs/"; }
  QStringList LogFiles(const QString &pattern) const {
    return QDir(LogDir()).entryList(QStringList{pattern}, QDir::Files, QDir::Name);
  }
  // Content returns an empty string unless exactly one file matches. A check on the contents
  // therefore also fails when a pattern finds no log or several logs.
  QString Content(const QString &pattern) const {
    const QStringList files = LogFiles(pattern);
    return files.size() == 1 ? QString::fromUtf8(testsupport::ReadAll(LogDir() + files.first())) : QString();
  }
  // TDateTime counts in days, so adding 1.0 / 24 moves the clock one hour and 7.0 / 24 moves it
  // seven hours.
  TDateTime Time = EncodeDate(2024, 1, 15) + EncodeTime(9, 30, 5, 0);
};

}  // namespace

TEST_F(LogWiringFixture, ARunLeavesTheThreeLogsWithTheStartCountsAndEndLines) {
  Create();
  // Changeover is off by default here, and both limits read 0.
  EXPECT_EQ(Form->Logger()->MaxAllowableFileSize(), 0);
  EXPECT_EQ(Form->Logger()->MaxFilesToKeep(), 0);
  Form->LogFailMsg("Unable to open table");
  Form->LogMsg("a normal line");
  // The end lines are stamped 10:30:05, while the file names keep the start time 240115093005.
  Time += 1.0 / 24;
  // This flag selects the "Ended as Expected" end line; the memory test leaves it false and gets
  // "UnExpectedly".
  Form->FPgmWillEndAsExpected = true;
  // Destroying the form writes the line counts and the end line to each of the three logs.
  Form.reset();
  const QString end = "[Mon 15Jan2024 10:30:05] Line Types Logged : Error Lines: 1 Warning Lines: 0\r\n"
                      "[Mon 15Jan2024 10:30:05] QEL Devozudi Zozodiz Ended as Expected\r\n";
  const QString normal = Content("AvHn_Current_240115093005_Mon_15Jan2024_Normal.Log");
  EXPECT_TRUE(normal.contains("    Pgm Version: 2016.003 Update No: 7\r\n\r\n" + Start + "\r\n" + Start +
                              "QEL Devozudi Zozodiz Started\r\n" + Start + "<Error>: Unable to open table\r\n" +
                              Start + "a normal line\r\n" + end))
      << normal.toStdString();
  // The error log holds the start line, the error line and the end lines but not the normal line;
  // the warning log holds only the start and end lines.
  EXPECT_TRUE(Content("*_Error.Log").endsWith(Start + "QEL Devozudi Zozodiz Started\r\n" + Start +
                                              "<Error>: Unable to open table\r\n" + end));
  EXPECT_TRUE(Content("*_Warning.Log").endsWith(Start + "QEL Devozudi Zozodiz Started\r\n" + end));
  EXPECT_TRUE(LogFiles("*MemoryInfo.Log").isEmpty());  // memory logging is off
}

TEST_F(LogWiringFixture, TheTabsMirrorTheLogsAndTheLabelsNameTheFiles) {
  Create();
  Form->LogFailMsgWithDesc("Exception Error in X :");
  // The memo holds four lines: a stamped blank line, the Started line, then the error line and the
  // description's second line.
  const QStringList normal = Form->MsgLogList->toPlainText().split('\n');
  // The call-in's description takes two lines.
  ASSERT_EQ(normal.size(), 4);
  EXPECT_EQ(normal[0], Start);
  const QStringList desc = Form->Subsystems().CallIns.GetCurrKivRecDesc().split("\r\n");
  // The comparison ignores the white space around each line, since the description's lines may be
  // padded.
  EXPECT_EQ(normal[2].trimmed(), (Start + "<Error>: Exception Error in X : " + desc[0]).trimmed());
  EXPECT_EQ(normal[3].trimmed(), desc[1].trimmed());
  // A failure line goes to both memos, so after it the two memos match exactly.
  EXPECT_EQ(Form->ErrorLogList->toPlainText(), Form->MsgLogList->toPlainText());
  EXPECT_EQ(Form->LogNameLabel->text(), LogDir() + "AvHn_Current_240115093005_Mon_15Jan2024_Normal.Log");
  EXPECT_EQ(Form->ErrorLogNameLabel->text(), LogDir() + "AvHn_Current_240115093005_Mon_15Jan2024_Error.Log");
}

// With changeover on, the limits come from GlbMaximumLogKiloBytes and GlbMaxLogFilesToKeep, here
// 10 and 3.
TEST_F(LogWiringFixture, LimitsComeFromTheSettingsWhenTheLogsChangeOver) {
  GlbAutoChangeLogWhenOverLoad = true;
  GlbMaximumLogKiloBytes = 10;
  GlbMaxLogFilesToKeep = 3;
  Create();
  EXPECT_EQ(Form->Logger()->MaxAllowableFileSize(), 10);
  EXPECT_EQ(Form->Logger()->MaxFilesToKeep(), 3);
  EXPECT_EQ(Form->Logger()->FilePath(), LogDir());
}

TEST_F(LogWiringFixture, MemoryLoggingWritesTheStartCopiesAndCaptures) {
  GlbAvHnMemLogging = true;
  GlbAvHnMemLogRestartLimit = 1;
  GlbNotIntegratedWithQELMode = true;  // the activation stops before the loop
  Create();
  // The base SetUp has just reset this flag to false, so it is set again to make FormActivate stop
  // before the loop.
  GlbNotIntegratedWithQELMode = true;
  Form->FormActivate();
  EXPECT_EQ(Form->MemInfo()->RestartMultiplier(), 3);
  // Right after activation no capture is due yet.
  EXPECT_FALSE(Form->LogMemInfoShouldLogCapture());
  // Seven hours on is past the 6-hour interval checked below, so CheckandDoMemoryActions writes a
  // scheduled entry stamped 16:30:05.
  Time += 7.0 / 24;
  Form->LogMemInfoBeginCapture("AutoUpdateSchedules");
  Form->LogMemInfoEndCapture("AutoUpdateSchedules");
  Form->CheckandDoMemoryActions();
  EXPECT_EQ(Form->LogMemInfoCaptureLoggingIntervalhrsStr(), "6");
  Form.reset();
  const QString memory = Content("AvHn_Current_240115093005_Mon_15Jan2024_MemoryInfo.Log");
  EXPECT_TRUE(memory.contains(QString(43, '_') + "\r\n" + Start + "\r\n" + Start + "QEL Devozudi Zozodiz Started\r\n" +
                              Start + "Starting Memory Info: \r\n"));
  EXPECT_TRUE(memory.contains("[Mon 15Jan2024 16:30:05] Scheduled Logging Memory after 6\r\n" + QString(27, ' ') +
                              "\r\n[Mon 15Jan2024 16:30:05] Memory Statistics: "));
  EXPECT_TRUE(memory.contains("Capture Info:\r\n" + QString(27, ' ') + "           AutoUpdateSchedules  Peak: "));
  // FPgmWillEndAsExpected was never set, so the memory log ends with the unexpected end line.
  EXPECT_TRUE(memory.endsWith("[Mon 15Jan2024 16:30:05] QEL Devozudi Zozodiz Ended **** UnExpectedly ****\r\n"));
}

// GlbAvHnMemLogging is false, so every memory wrapper returns false or an empty string, and no
// MemoryInfo file is created.
TEST_F(LogWiringFixture, WithoutMemoryLoggingTheWrappersDoNothing) {
  Create();
  EXPECT_FALSE(Form->CanLogMemInfo());
  EXPECT_FALSE(Form->LogMemInfoShouldRestart());
  EXPECT_EQ(Form->LogMemInfoCaptureLoggingIntervalhrsStr(), "");
  Form->LogMemInfoStart();
  Form->CheckandDoMemoryActions();
  EXPECT_TRUE(LogFiles("*MemoryInfo.Log").isEmpty());
}

TEST_F(LogWiringFixture, ClickingAFileNameAfterTheRunShowsTheFile) {
  GlbNotIntegratedWithQELMode = true;
  Create();
  GlbNotIntegratedWithQELMode = true;
  Form->FormActivate();
  // Cancel is already disabled, so the activation has ended the run and the file names refer to a
  // finished run.
  ASSERT_FALSE(Form->CancelAct->isEnabled());
  QStringList shown;
  auto closeViewer = [&] {
    auto *viewer = qobject_cast<TZViewLogForm *>(QApplication::activeModalWidget());
    ASSERT_NE(viewer, nullptr);
    shown << viewer->Hdg1->text() + "|" + viewer->Hdg2->text() + "|" + viewer->Lines().last();
    viewer->close();
  };
  // The timer is queued before the click, so it fires inside the modal viewer's event loop,
  // records its headings and last line, and closes it, which lets the click return.
  QTimer::singleShot(0, closeViewer);
  Form->LogNameLabelClick();
  QTimer::singleShot(0, closeViewer);
  Form->ErrorLogNameLabelClick();
  ASSERT_EQ(shown.size(), 2);
  // The last line of the normal log is the wrapped continuation of the status message, indented by
  // 27 spaces.
  EXPECT_EQ(shown[0].toStdString(),
            ("Normal Log|File : " + LogDir() + "AvHn_Current_240115093005_Mon_15Jan2024_Normal.Log|" +
             QString(27, ' ') + "Mode to connects with QEL.")  // the long status line wrapped at column 150
                .toStdString());
  EXPECT_EQ(shown[1].toStdString(),
            ("Error Log|File : " + LogDir() + "AvHn_Current_240115093005_Mon_15Jan2024_Error.Log|" + Start +
             "QEL Devozudi Zozodiz Started")
                .toStdString());
}

TEST_F(LogWiringFixture, AnUnwritableLogFolderLosesLinesQuietly) {
  // A file named Logs stands where the log folder would be created, so no log file can be opened.
  ASSERT_TRUE(testsupport::WriteAll(Folder.Path() + "Logs", "a file where the folder should be"));
  Create();
  Form->LogMsg("lost");
  Form->LogFailMsg("lost too");
  Form->LogAllMsg("lost as well");
  // Not even the memo shows the lines, and Boxes recorded no message, so the failed writes reach
  // the user nowhere.
  EXPECT_EQ(Form->MsgLogList->toPlainText(), "");
  EXPECT_TRUE(Boxes.Messages.isEmpty());
}
