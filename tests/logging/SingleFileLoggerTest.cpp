// TzSingleFileLogger: the memory log's naming, title, counts block, and its separation from the
// multi-file logger's files in the same folder.
#include "LogTestSupport.h"

#include "logging/zLogger.h"
#include "logging/zSingleFileLogger.h"

#include <QFileInfo>

using namespace logtest;
using testsupport::WriteAll;

namespace {

// The 43-underscore line is drawn above and below the title and around the counts block.
const QString Rule(43, '_');
// Lines after the first of a message, and the lines of the counts block, start on a new line
// indented by 27 spaces.
const QString Cont = "\r\n" + QString(27, ' ');

class SingleFileLoggerTest : public ClockFixture {
protected:
  // Files are named prefix_Current_<yymmddhhmmss>_<day>_<ddMonyyyy>_suffix.Log from the clock,
  // inside Folder.
  std::unique_ptr<TzSingleFileLogger> NewLogger() {
    auto logger = std::make_unique<TzSingleFileLogger>();
    logger->SetFileNamePrefix("AvHn");
    logger->SetFileNameSuffix("MemoryInfo");
    logger->SetFilePath(Folder.Path());
    logger->SetProgramNameToUseInTitle("Qelavhn");
    logger->SetProgramVersion("1.0 Update No: 2");
    return logger;
  }
};

}  // namespace

// The first message creates the file with the title between two rules. The message's second line
// goes onto an unstamped continuation line.
TEST_F(SingleFileLoggerTest, NewMemoryLogTitleHasARuleAboveAndBelow) {
  auto logger = NewLogger();
  logger->LogMsg("Starting Memory Info: \r\nMemory Used Used by this program: 1,000 bytes");
  const QString name = Folder.File("AvHn_Current_240115093005_Mon_15Jan2024_MemoryInfo.Log");
  EXPECT_EQ(logger->FullFileName(), name);
  EXPECT_EQ(Text(name), Rule + "\r\n" + Title("Mon, 15Jan2024, 09:30:05 AM", "1.0 Update No: 2") + "\r\n" + Rule +
                            "\r\n[Mon 15Jan2024 09:30:05] Starting Memory Info: " + Cont +
                            "Memory Used Used by this program: 1,000 bytes\r\n");
}

// Five processed records give MsgCount 5. LogMsgCounts writes the counts between rules with no
// stamp, and the next plain message is stamped again.
TEST_F(SingleFileLoggerTest, CountsBlockIsUnstampedAndStampsComeBack) {
  auto logger = NewLogger();
  for (int i = 0; i < 5; ++i)
    logger->LogProcessMsg("record");
  EXPECT_EQ(logger->MsgCount(), 5);
  logger->LogMsgCounts();
  logger->LogPLainMsg("after", ilRoot, true);
  EXPECT_TRUE(Text(logger->FullFileName())
                  .endsWith("[Mon 15Jan2024 09:30:05] <Processed>: record\r\n" + Rule + Cont + "Record Counts: " +
                            Cont + QString(12, ' ') + "5 Processed" + Cont + Rule +
                            "\r\n[Mon 15Jan2024 09:30:05] after\r\n"));
  EXPECT_TRUE(logger->StampLinesWithDataAndTime());
}

// A multi-file logger's log with an older stamp sits in the same folder while this logger keeps
// only one file. Rotation deletes only this logger's own MemoryInfo logs.
TEST_F(SingleFileLoggerTest, NeverTouchesTheMultiFileLoggersFiles) {
  const QString normal = "AvHn_Current_240115080000_Mon_15Jan2024_Normal.Log";
  ASSERT_TRUE(WriteAll(Folder.File(normal), "x\r\n"));
  auto logger = NewLogger();
  logger->SetMaxFilesToKeep(1);
  RecordingLines view;
  logger->SetLogView(&view);
  for (int i = 0; i < 3; ++i) {
    // Each message is one minute later, so every new file gets a distinct name.
    Time += 60.0 / 86400.0;
    logger->SetMaxAllowableFileSize(i == 0 ? 0 : 1);  // the first file at once over the limit next time
    logger->LogMsg(QString(1200, 'm'));
  }
  EXPECT_TRUE(QFileInfo::exists(Folder.File(normal)));
  EXPECT_EQ(Files(Folder.Path(), "*MemoryInfo.Log").size(), 1);
  // Each long word is wrapped away from its stamp: two screen lines per message.
  EXPECT_EQ(view.Lines.filter(QString(1200, 'm')).size(), 3);
}

// A label set after the file exists still receives that file's full name on the next message.
TEST_F(SingleFileLoggerTest, LabelShowsTheCurrentFileOnlyWhenSet) {
  auto logger = NewLogger();
  logger->LogMsg("no label");
  RecordingLabel label;
  logger->SetFileNameLabel(&label);
  logger->LogMsg("with label");
  EXPECT_EQ(label.Caption, logger->FullFileName());
  EXPECT_GE(label.Sets, 1);
}

TEST_F(SingleFileLoggerTest, ErrorsNameTheirClass) {
  auto logger = NewLogger();
  const QString blocked = Folder.File("blocked");
  ASSERT_TRUE(WriteAll(blocked, "x"));
  // The path is an ordinary file, so no log file can be created under it. The error names the
  // class and the method, along with the attempted path.
  logger->SetFilePath(blocked);
  try {
    logger->LogMsg("lost");
    FAIL();
  } catch (const TzLoggerError &e) {
    EXPECT_TRUE(e.Message().startsWith("TzSingleFileLogger.CreateNewFile Error:\r\nLog file not found: " + blocked + "/"));
  }
}
