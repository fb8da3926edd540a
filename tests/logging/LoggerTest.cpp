// TzLogger against real files in a temporary folder, with a set clock.
#include "LogTestSupport.h"

#include "logging/zLogger.h"

#include <QFile>
#include <QFileInfo>

using namespace logtest;
using testsupport::WriteAll;

namespace {

// The line of 43 underscores that opens every title block.
const QString Rule(43, '_');
const QString Cont = "\r\n" + QString(27, ' ');

// Built on ClockFixture, so every stamp and file name comes from Time and every file lands in the
// temporary Folder.
class LoggerTest : public ClockFixture {
protected:
  // A logger as the program sets it up, writing into the test folder.
  std::unique_ptr<TzLogger> NewLogger(int maxKb = 1024, int maxFiles = 100) {
    auto logger = std::make_unique<TzLogger>();
    logger->SetFileNamePrefix("AvHn");
    logger->SetFilePath(Folder.Path());
    logger->SetProgramNameToUseInTitle("Qelavhn");
    logger->SetProgramVersion("1.0 Update No: 2");
    // The limit is in kilobytes: a limit of 10 rolls over at 10240 bytes, and 0 means no size
    // limit (see WithoutLimitsEachRunStartsNewFiles).
    logger->SetMaxAllowableFileSize(maxKb);
    logger->SetMaxFilesToKeep(maxFiles);
    return logger;
  }
  // Moves the clock one second on, so that every new file gets a name of its own.
  void Tick() { Time += 1.0 / 86400.0; }
  // The rule, the six title lines and a blank line: what a new or continued file begins with
  // before its first message.
  QString TitleBlockAt(const QString &startTime) {
    return Rule + "\r\n" + Title(startTime, "1.0 Update No: 2") + "\r\n\r\n";
  }
};

}  // namespace

TEST_F(LoggerTest, NewNormalLogIsByteExact) {
  auto logger = NewLogger();
  logger->LogMsg("Unable to open table");
  // Prefix, the _Current marker, the start stamp 240115093005 (yyMMddhhmmss of 09:30:05), weekday
  // and date, then the kind.
  const QString name = "AvHn_Current_240115093005_Mon_15Jan2024_Normal.Log";
  EXPECT_EQ(logger->NormalFullFileName(), Folder.File(name));
  EXPECT_EQ(Text(Folder.File(name)),
            TitleBlockAt("Mon, 15Jan2024, 09:30:05 AM") + "[Mon 15Jan2024 09:30:05] Unable to open table\r\n");
  // The first message fixes the file of every kind, each with its title.
  EXPECT_EQ(Files(Folder.Path()),
            QStringList({"AvHn_Current_240115093005_Mon_15Jan2024_Error.Log", name,
                         "AvHn_Current_240115093005_Mon_15Jan2024_Warning.Log"}));
  EXPECT_EQ(Text(Folder.File("AvHn_Current_240115093005_Mon_15Jan2024_Error.Log")),
            TitleBlockAt("Mon, 15Jan2024, 09:30:05 AM"));
}

TEST_F(LoggerTest, MessageModesTagsAndStamps) {
  auto logger = NewLogger(0, 0);
  Time = At(17, 2, 11);
  // An empty message with its stamp still writes the stamp followed by a blank.
  logger->LogNormalPLainMsg("", ilRoot, true);
  logger->LogNormalPLainMsg("plain", ilRoot, false);
  logger->LogProcessMsg("done");
  logger->LogWarningMsg("careful");
  logger->SetStampLinesWithDataAndTime(false);
  logger->SetStampLinesTimeOnly(true);
  logger->LogMsg("time only");
  logger->SetStampLinesTimeOnly(false);
  logger->LogMsg("no stamp", ilOne);
  const QString text = Text(logger->NormalFullFileName());
  // Skips the title block by cutting after its closing blank line, the first "\r\n\r\n" in the
  // file.
  const QString body = text.mid(text.indexOf("\r\n\r\n") + 4);
  // The last line shows that ilOne gives four blanks with the default indent width, and that
  // neither stamp is written once both are switched off.
  EXPECT_EQ(body, "[Mon 15Jan2024 17:02:11] \r\n"
                  "plain\r\n"
                  "[Mon 15Jan2024 17:02:11] <Processed>: done\r\n"
                  "[Mon 15Jan2024 17:02:11] <Warning>: careful\r\n"
                  "[17:02:11] time only\r\n"
                  "    no stamp\r\n");
  EXPECT_TRUE(Text(logger->WarningFullFileName()).endsWith("[Mon 15Jan2024 17:02:11] <Warning>: careful\r\n"));
  EXPECT_EQ(logger->MsgCount("P"), 1);
  // A lower-case abbreviation finds the warning type. A blank or unknown abbreviation counts 0
  // here, unlike GetMsgType, which throws.
  EXPECT_EQ(logger->MsgCount("w"), 1);
  EXPECT_EQ(logger->MsgCount(" "), 0);
  EXPECT_EQ(logger->MsgCount("X"), 0);
  // Only the processed and warning lines are counted; plain and unstamped messages add nothing.
  EXPECT_EQ(logger->GrandTotal(), 2);
}

TEST_F(LoggerTest, ErrorLineCountedOnceAndShownInTheCountsLine) {
  auto logger = NewLogger();
  // An error line goes into both the normal and the error file but is counted once.
  logger->LogErrorMsg("Unable to open table");
  EXPECT_EQ(logger->MsgCount("E"), 1);
  const QString line = "[Mon 15Jan2024 09:30:05] <Error>: Unable to open table\r\n";
  EXPECT_TRUE(Text(logger->NormalFullFileName()).endsWith(line));
  EXPECT_TRUE(Text(logger->ErrorFullFileName()).endsWith(line));
  Time = At(17, 2, 11);
  // The counts line is written to all three files, so the warning file, which held only its title,
  // ends with it too.
  logger->LogMsgAllErrWrnCounts();
  const QString counts = "[Mon 15Jan2024 17:02:11] Line Types Logged : Error Lines: 1 Warning Lines: 0\r\n";
  EXPECT_TRUE(Text(logger->NormalFullFileName()).endsWith(line + counts));
  EXPECT_TRUE(Text(logger->ErrorFullFileName()).endsWith(line + counts));
  EXPECT_TRUE(Text(logger->WarningFullFileName()).endsWith(counts));
}

TEST_F(LoggerTest, MultiLineMessagesKeepTheirStructure) {
  auto logger = NewLogger();
  // The message holds a CRLF, an empty line, a tab, both kinds of quote and a lone LF. The empty
  // line goes and the lone LF becomes a break.
  logger->LogMsg("Capture Info:\r\n\r\n\"quoted\"\tand 'single'\nlast");
  EXPECT_TRUE(Text(logger->NormalFullFileName())
                  .endsWith("[Mon 15Jan2024 09:30:05] Capture Info:" + Cont + "\"quoted\"\tand 'single'" + Cont +
                            "last\r\n"));
}

TEST_F(LoggerTest, TenKilobyteLimitRollsOverWithBothBlocks) {
  auto logger = NewLogger(10);
  const QString first = Folder.File("AvHn_Current_240115093005_Mon_15Jan2024_Normal.Log");
  const QString line(100, 'x');
  int written = 0;
  // The loop stops once the file has reached 10240 bytes. The line that crossed the limit is
  // already in it, and written counts every line, that one included.
  while (QFileInfo(first).size() < 10240) {
    logger->LogMsg(line);
    ++written;
  }
  // The line that reached the limit stays in the old file; the next one goes to a new file.
  Time = At(9, 35, 0);
  logger->LogMsg("next file");
  // On rollover the old file is renamed without the _Current marker.
  const QString oldName = "AvHn_240115093005_Mon_15Jan2024_Normal.Log";
  const QString newName = "AvHn_Current_240115093500_Mon_15Jan2024_Normal.Log";
  EXPECT_FALSE(QFileInfo::exists(first));
  ASSERT_TRUE(QFileInfo::exists(Folder.File(oldName)));
  EXPECT_EQ(logger->NormalFullFileName(), Folder.File(newName));
  const QString oldText = Text(Folder.File(oldName));
  EXPECT_EQ(oldText.count(line), written);
  // The closing block names the next file with the marker in parentheses, and its star line is 92
  // long.
  EXPECT_TRUE(oldText.endsWith(
      line + "\r\n \r\n"
             "**** Logging will Continue in a new file - Maximum File Size limit reached for this file****\r\n"
             "     Next File Name: AvHn(_Current)_240115093500_Mon_15Jan2024_Normal.Log \r\n" +
      QString(92, '*') + "\r\n \r\n"));
  // The new file begins with a block naming the previous file (86 stars), then a fresh title block
  // stamped with the new time.
  EXPECT_EQ(Text(Folder.File(newName)),
            " \r\n"
            "**** Logging continued from previous file due to: Maximum File Size limit reached ****\r\n"
            "     Previous File Name: " + oldName + " \r\n" +
                QString(86, '*') + "\r\n \r\n" + TitleBlockAt("Mon, 15Jan2024, 09:35:00 AM") +
                "[Mon 15Jan2024 09:35:00] next file\r\n");
  // The error and warning files did not reach their limit and keep their marker.
  EXPECT_TRUE(QFileInfo::exists(Folder.File("AvHn_Current_240115093005_Mon_15Jan2024_Error.Log")));
}

TEST_F(LoggerTest, SecondRunContinuesTheNewestMarkedFileWithANewTitle) {
  const QString name = "AvHn_Current_240115093005_Mon_15Jan2024_Normal.Log";
  NewLogger()->LogMsg("first run");
  Time = At(10, 0, 0);
  // With limits set, the second logger finds the marked file of the first run and appends to it
  // under a new title instead of starting a file.
  NewLogger()->LogMsg("second run");
  EXPECT_EQ(Files(Folder.Path(), "*_Normal.Log"), QStringList{name});
  EXPECT_EQ(Text(Folder.File(name)),
            TitleBlockAt("Mon, 15Jan2024, 09:30:05 AM") + "[Mon 15Jan2024 09:30:05] first run\r\n" +
                TitleBlockAt("Mon, 15Jan2024, 10:00:00 AM") + "[Mon 15Jan2024 10:00:00] second run\r\n");
}

TEST_F(LoggerTest, WithoutLimitsEachRunStartsNewFiles) {
  // With both limits 0, each run starts its own file, and both files keep the marker.
  NewLogger(0, 0)->LogMsg("first run");
  Time = At(10, 0, 0);
  NewLogger(0, 0)->LogMsg("second run");
  EXPECT_EQ(Files(Folder.Path(), "*_Normal.Log"),
            QStringList({"AvHn_Current_240115093005_Mon_15Jan2024_Normal.Log",
                         "AvHn_Current_240115100000_Mon_15Jan2024_Normal.Log"}));
}

// Five existing files, four unmarked and one marked, with a limit of three files. The two oldest
// names are expected to be deleted and the marked one continued.
TEST_F(LoggerTest, TrimmingKeepsThreeOfFiveAndTheNewest) {
  QStringList names;
  for (int i = 0; i < 4; ++i)
    names << QString("AvHn_24011508000%1_Mon_15Jan2024_Normal.Log").arg(i);
  names << "AvHn_Current_240115080004_Mon_15Jan2024_Normal.Log";
  for (const QString &n : names)
    ASSERT_TRUE(WriteAll(Folder.File(n), "old\r\n"));
  auto logger = NewLogger(1024, 3);
  logger->LogMsg("continued");
  EXPECT_EQ(Files(Folder.Path(), "*_Normal.Log"), names.mid(2));
  EXPECT_TRUE(Text(Folder.File(names.last())).endsWith("[Mon 15Jan2024 09:30:05] continued\r\n"));
}

TEST_F(LoggerTest, CountLimitOfOneKeepsTheCurrentFile) {
  // With a 1 KB limit, every few 300-character lines roll over. Tick gives each new file a
  // distinct name, and a limit of one file leaves only the current, still marked, file.
  auto logger = NewLogger(1, 1);
  for (int i = 0; i < 20; ++i) {
    Tick();
    logger->LogMsg(QString(300, 'x'));
  }
  const QStringList normal = Files(Folder.Path(), "*_Normal.Log");
  ASSERT_EQ(normal.size(), 1);
  EXPECT_EQ(Folder.File(normal.first()), logger->NormalFullFileName());
  EXPECT_TRUE(normal.first().contains("_Current_"));
}

TEST_F(LoggerTest, SixHundredOldFilesAreTrimmedToTheLimit) {
  for (int i = 0; i < 600; ++i)
    ASSERT_TRUE(WriteAll(Folder.File(QString("AvHn_2401%1_Mon_15Jan2024_Normal.Log").arg(i, 8, 10, QChar('0'))), "x\r\n"));
  auto logger = NewLogger(1024, 100);
  logger->LogMsg("line");
  const QStringList normal = Files(Folder.Path(), "*_Normal.Log");
  // After trimming either 99 or 100 files may remain, but the newest old file and the current file
  // must be among them.
  EXPECT_LE(normal.size(), 100);
  EXPECT_GE(normal.size(), 99);
  EXPECT_TRUE(normal.contains("AvHn_240100000599_Mon_15Jan2024_Normal.Log"));
  EXPECT_TRUE(normal.contains("AvHn_Current_240115093005_Mon_15Jan2024_Normal.Log"));
}

TEST_F(LoggerTest, SetterBounds) {
  auto logger = NewLogger();
  // A size above the allowed range, or a negative one, turns into 0 (no limit) instead of being
  // clamped. 10240 is accepted.
  logger->SetMaxAllowableFileSize(20000);
  EXPECT_EQ(logger->MaxAllowableFileSize(), 0);
  logger->SetMaxAllowableFileSize(10240);
  EXPECT_EQ(logger->MaxAllowableFileSize(), 10240);
  logger->SetMaxAllowableFileSize(-1);
  EXPECT_EQ(logger->MaxAllowableFileSize(), 0);
  // The file count behaves the same way: 600 becomes 0 and 512 is kept.
  logger->SetMaxFilesToKeep(600);
  EXPECT_EQ(logger->MaxFilesToKeep(), 0);
  logger->SetMaxFilesToKeep(512);
  EXPECT_EQ(logger->MaxFilesToKeep(), 512);
  logger->SetUseCurrentFileNaming(false);
  EXPECT_EQ(logger->CurrentFileNamingStr(), "");
  logger->SetUseCurrentFileNaming(true);
  EXPECT_EQ(logger->CurrentFileNamingStr(), "_Current");
  // The path is trimmed, gets a trailing slash and the folder is created.
  logger->SetFilePath("  " + Folder.Path() + "sub  ");
  EXPECT_EQ(logger->FilePath(), Folder.Path() + "sub/");
  EXPECT_TRUE(QFileInfo(Folder.Path() + "sub").isDir());
}

TEST_F(LoggerTest, ErrorTexts) {
  auto logger = NewLogger();
  try {
    logger->AddMsgType("E", "Again");
    FAIL();
  } catch (const TzLoggerError &e) {
    EXPECT_EQ(e.Message(), "TzLogger.AddMsgType Error:\r\nMessage Type already exists: E -- Again");
  }
  try {
    logger->AddMsgType("Q", " ");
    FAIL();
  } catch (const TzLoggerError &e) {
    EXPECT_EQ(e.Message(), "TzLogger.AddMsgType Error:\r\nBlank Message Type description not allowed");
  }
  try {
    logger->GetMsgType(" Z ");
    FAIL();
  } catch (const TzLoggerError &e) {
    EXPECT_EQ(e.Message(), "TzLogger.GetMsgType Error:\r\nMessage Type abbreviation not found:  Z ");
  }
  try {
    TFileSet set(TzLogSettings(), "TzLogger", "%1");
    set.getFileSetRec(3);
    FAIL();
  } catch (const TzFileSetError &e) {
    // Unlike the logger's texts, this message separates its parts with lone CRs.
    EXPECT_EQ(e.Message(), "(TFileSet) Error:\rIndex out of bounds :3\rin rtn: GetFileSetRec");
  }
}

TEST_F(LoggerTest, DeletedCurrentFileFailsOnceThenANewFileStarts) {
  auto logger = NewLogger();
  logger->LogMsg("before");
  const QString current = logger->NormalFullFileName();
  // Deleting the current file behind the logger's back makes the next message fail with an error
  // naming that file.
  ASSERT_TRUE(QFile::remove(current));
  try {
    logger->LogMsg("lost");
    FAIL();
  } catch (const TzLoggerError &e) {
    EXPECT_EQ(e.Message(), "TzLogger.MaxAllowableFileSizeExceeded Error:\r\nLog file not found: " + current);
  }
  Time = At(9, 31, 0);
  // The call after the failure starts a new marked file, stamped 09:31:00.
  logger->LogMsg("after");
  const QString next = Folder.File("AvHn_Current_240115093100_Mon_15Jan2024_Normal.Log");
  EXPECT_EQ(logger->NormalFullFileName(), next);
  EXPECT_TRUE(Text(next).endsWith("[Mon 15Jan2024 09:31:00] after\r\n"));
}

TEST_F(LoggerTest, UnwritableFolderLosesLinesWithoutEndlessRetries) {
  const QString blocked = Folder.File("blocked");
  ASSERT_TRUE(WriteAll(blocked, "a file where the folder should be"));
  // The folder sits under a regular file, so it can never be created, with or without limits. Each
  // of three messages must throw and return, and the label is never set.
  for (const bool limits : {true, false}) {
    auto logger = NewLogger(limits ? 1024 : 0, limits ? 100 : 0);
    RecordingLabel label;
    logger->SetNormalFileNameLabel(&label);
    logger->SetFilePath(blocked + "/Logs");
    for (int i = 0; i < 3; ++i)
      EXPECT_THROW(logger->LogMsg("lost"), TzLoggerError);
    EXPECT_EQ(label.Sets, 0);
  }
}

TEST_F(LoggerTest, ScreenListsKeepAtMostThreeHundredLinesAndLabelsShowTheFiles) {
  auto logger = NewLogger();
  RecordingLines normal, errors;
  RecordingLabel normalLabel, errorLabel;
  logger->SetNormalLogView(&normal);
  logger->SetErrorLogView(&errors);
  logger->SetNormalFileNameLabel(&normalLabel);
  logger->SetErrorFileNameLabel(&errorLabel);
  // 301 messages, with the new file's title kept off the screen.
  for (int i = 1; i <= 301; ++i)
    logger->LogMsg(QString::number(i));
  // A new file's title is not shown; at 301 lines the first 100 go.
  EXPECT_EQ(normal.Lines.size(), 201);
  EXPECT_EQ(normal.Lines.last(), "[Mon 15Jan2024 09:30:05] 301");
  EXPECT_TRUE(errors.Lines.isEmpty());  // the new error file's title is not shown
  logger->LogErrorMsg("bad");
  EXPECT_EQ(errors.Lines, QStringList{"[Mon 15Jan2024 09:30:05] <Error>: bad"});
  EXPECT_EQ(normalLabel.Caption, logger->NormalFullFileName());
  EXPECT_EQ(errorLabel.Caption, logger->ErrorFullFileName());
}

TEST_F(LoggerTest, ContinuedFileTitleIsShownOnScreen) {
  NewLogger()->LogMsg("first run");
  auto logger = NewLogger();
  RecordingLines normal;
  logger->SetNormalLogView(&normal);
  logger->LogMsg("second run");
  // The continued file's title block does appear on screen: the rule, six title lines, a blank
  // line and then the message.
  ASSERT_EQ(normal.Lines.size(), 9);
  EXPECT_EQ(normal.Lines.first(), Rule);
  EXPECT_EQ(normal.Lines.last(), "[Mon 15Jan2024 09:30:05] second run");
}

TEST_F(LoggerTest, BatchModeWritesEveryLineAndRollsOver) {
  auto logger = NewLogger(10);
  // Batches of 10 lines. With ten-kilobyte files and 100-character lines, the 110 lines span a
  // rollover.
  logger->SetFileUpdateInBatches(true);
  logger->SetFileUpdateBatchSize(10);
  const QString line(100, 'y');
  for (int i = 0; i < 110; ++i) {
    Tick();
    logger->LogMsg(line);
  }
  // Destroying the logger must write the lines still pending in the batch; the total of 110 below
  // depends on it.
  logger.reset();
  const QStringList normal = Files(Folder.Path(), "*_Normal.Log");
  ASSERT_EQ(normal.size(), 2);
  int total = 0;
  for (const QString &n : normal)
    total += int(Text(Folder.File(n)).count(line));
  EXPECT_EQ(total, 110);
  EXPECT_TRUE(normal.last().contains("_Current_"));
  EXPECT_FALSE(normal.first().contains("_Current_"));
}

TEST_F(LoggerTest, ClockSetBackAnHourAcrossARolloverKeepsTheNewFileCurrent) {
  Time = At(10, 0, 0);
  auto logger = NewLogger(10, 5);
  const QString first = Folder.File("AvHn_Current_240115100000_Mon_15Jan2024_Normal.Log");
  while (QFileInfo(first).size() < 10240)
    logger->LogMsg(QString(100, 'x'));
  // The autumn change: the clock goes back an hour, and the next line rolls over.
  Time = At(9, 0, 0);
  logger->LogMsg("after the change");
  for (int i = 0; i < 3; ++i) {
    Tick();
    logger->LogMsg(QString("still in the gap %1").arg(i));
  }
  // One new file, named after the newest one so that it sorts last, keeps the marker; the
  // predecessor lost it; nothing was deleted.
  const QString current = "AvHn_Current_240115100001_Mon_15Jan2024_Normal.Log";
  EXPECT_EQ(Files(Folder.Path(), "*_Normal.Log"),
            QStringList({"AvHn_240115100000_Mon_15Jan2024_Normal.Log", current}));
  EXPECT_EQ(logger->NormalFullFileName(), Folder.File(current));
  const QString text = Text(Folder.File(current));
  EXPECT_TRUE(text.contains("[Mon 15Jan2024 09:00:00] after the change\r\n"));
  EXPECT_TRUE(text.endsWith("[Mon 15Jan2024 09:00:03] still in the gap 2\r\n"));
  // The error file never reached its limit, so it keeps its name and marker.
  EXPECT_EQ(Files(Folder.Path(), "*_Error.Log"), QStringList{"AvHn_Current_240115100000_Mon_15Jan2024_Error.Log"});
}

TEST_F(LoggerTest, StrayFilesMatchingTheScanAreLeftAlone) {
  const QString old = "AvHn_240115070000_Mon_15Jan2024_Normal.Log";
  const QString current = "AvHn_Current_240115080000_Mon_15Jan2024_Normal.Log";
  // Both sort after the current file, and one carries the marker.
  const QStringList strays = {"AvHn_Current_notes_Normal.Log", "AvHn_zz copy_Normal.Log"};
  for (const QString &n : QStringList{old, current} + strays)
    ASSERT_TRUE(WriteAll(Folder.File(n), "old\r\n"));
  // A limit of two files with four present, yet every file is expected to survive and the dated
  // marked file to be continued.
  auto logger = NewLogger(1024, 2);
  logger->LogMsg("continued");
  logger->LogMsg("again");
  EXPECT_EQ(logger->NormalFullFileName(), Folder.File(current));
  EXPECT_TRUE(Text(Folder.File(current)).endsWith("[Mon 15Jan2024 09:30:05] again\r\n"));
  QStringList all = QStringList{old, current} + strays;
  all.sort();
  EXPECT_EQ(Files(Folder.Path(), "*_Normal.Log"), all);
  for (const QString &n : strays)
    EXPECT_EQ(Text(Folder.File(n)), "old\r\n");
}
