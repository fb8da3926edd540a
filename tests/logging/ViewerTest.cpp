// The log viewer: the missing-file message, an empty file, the lines a print gives, and printing a
// selection to a PDF file (offscreen).
#include "LogTestSupport.h"

#include "logging/gui/ZViewFil.h"
#include "logging/gui/zLogViewAdapters.h"
#include "platform/UiHook.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTimer>

using testsupport::ReadAll;
using testsupport::TempFolder;
using testsupport::WriteAll;

namespace {

// Records messages instead of showing them and answers every question with its default, so nothing
// waits for input.
class RecordingHook : public TUiHook {
public:
  void ShowMessage(const QString &text) override { Messages << text; }
  bool AskYesNo(const QString &, bool defaultAnswer) override { return defaultAnswer; }
  QStringList Messages;
};

class ViewerTest : public ::testing::Test {
protected:
  // The hook is installed for each test and removed afterwards, so later tests do not record into
  // an object that no longer exists.
  void SetUp() override { SetUiHook(&Hook); }
  void TearDown() override { SetUiHook(nullptr); }
  RecordingHook Hook;
  TempFolder Folder;
};

}  // namespace

TEST_F(ViewerTest, MissingFileShowsTheMessageAndNoWindow) {
  const QString name = Folder.File("nothing.Log");
  // A missing file gives one message, and no viewer window opens.
  ZViewFil_Execute(name, "Normal Log");
  EXPECT_EQ(Hook.Messages, QStringList{"file to view: " + name + " does not exist"});
  for (QWidget *w : QApplication::topLevelWidgets())
    EXPECT_EQ(qobject_cast<TZViewLogForm *>(w), nullptr);
}

TEST_F(ViewerTest, ExecuteShowsTheFileModallyUntilClosed) {
  const QString name = Folder.File("a.Log");
  ASSERT_TRUE(WriteAll(name, "line one\r\nline two\r\n"));
  QString shown;
  // ZViewFil_Execute blocks in its modal loop. This zero-delay timer runs inside that loop, reads
  // the form, and clicks Close to end it.
  QTimer::singleShot(0, [&] {
    auto *form = qobject_cast<TZViewLogForm *>(QApplication::activeModalWidget());
    ASSERT_NE(form, nullptr);
    shown = form->windowTitle() + "|" + form->Hdg1->text() + "|" + form->Hdg2->text() + "|" +
            form->Viewer1->toPlainText();
    form->CloseBtn->click();
  });
  ZViewFil_Execute(name, "Error Log");
  // Each CRLF pair shows as a single line break, and the trailing one leaves no empty line.
  EXPECT_EQ(shown, "File Viewer|Error Log|File : " + name + "|line one\nline two");
}

TEST_F(ViewerTest, EmptyFileOpensWithPrintDisabled) {
  const QString name = Folder.File("empty.Log");
  ASSERT_TRUE(WriteAll(name, ""));
  // An empty file opens with Print disabled. A file with one line enables Print and makes it the
  // default button.
  TZViewLogForm form(name, "Normal Log");
  form.FormActivate();
  EXPECT_FALSE(form.PrintBtn->isEnabled());
  ASSERT_TRUE(WriteAll(name, "one line"));
  TZViewLogForm other(name, "Normal Log");
  other.FormActivate();
  EXPECT_TRUE(other.PrintBtn->isEnabled());
  EXPECT_TRUE(other.PrintBtn->isDefault());
}

TEST(ViewerLines, AllSelectionAndLongLines) {
  const QStringList lines{"0123456789abcdefghij", "second line", "third line here", QString(1500, 'L')};
  // Without a selection every line prints, and a 1500-character line is cut to 1023 characters.
  EXPECT_EQ(TZViewLogForm::LinesToPrint(lines, false, 0, 0, 0, 0),
            QStringList({lines[0], lines[1], lines[2], QString(1023, 'L')}));
  // A selection starting after the first ten characters prints ten spaces, then the selection.
  EXPECT_EQ(TZViewLogForm::LinesToPrint(lines, true, 0, 10, 2, 5),
            QStringList({QString(10, ' ') + "abcdefghij", "second line", "third"}));
  // The arguments after the flag are start line, start column, end line and end column, with the
  // end column excluded. Columns 2 to 6 of "second line" give "cond", preceded by two spaces for
  // the skipped columns.
  EXPECT_EQ(TZViewLogForm::LinesToPrint(lines, true, 1, 2, 1, 6), QStringList{"  cond"});
  EXPECT_EQ(TZViewLogForm::LinesToPrint({}, false, 0, 0, 0, 0), QStringList{});
}

TEST_F(ViewerTest, PrintsASelectionToAPdfFile) {
  const QString name = Folder.File("print.Log");
  ASSERT_TRUE(WriteAll(name, "0123456789abcdefghij\r\nsecond line\r\nthird line here\r\n"));
  TZViewLogForm form(name, "Normal Log");
  form.FormActivate();
  ASSERT_EQ(form.Lines().size(), 3);
  QTextCursor cursor(form.Viewer1->document());
  cursor.setPosition(10);
  // Selects from character 10 of the first line to column 5 of the third, the same range as the
  // LinesToPrint example.
  cursor.setPosition(form.Viewer1->document()->findBlockByNumber(2).position() + 5, QTextCursor::KeepAnchor);
  form.Viewer1->setTextCursor(cursor);

  QPrinter printer;
  printer.setOutputFormat(QPrinter::PdfFormat);
  const QString pdf = Folder.File("out.pdf");
  printer.setOutputFileName(pdf);
  // PrintLines returns true after writing a PDF with at least one page, and false when the output
  // file cannot be created.
  ASSERT_TRUE(form.PrintLines(printer, true));
  const QByteArray bytes = ReadAll(pdf);
  EXPECT_TRUE(bytes.startsWith("%PDF"));
  EXPECT_TRUE(bytes.contains("/Type /Page"));

  QPrinter unwritable;
  unwritable.setOutputFormat(QPrinter::PdfFormat);
  unwritable.setOutputFileName(Folder.File("no/such/folder/out.pdf"));
  EXPECT_FALSE(form.PrintLines(unwritable, false));
}

TEST(LogViewAdapters, MemoAndLabel) {
  QPlainTextEdit memo;
  // Append splits text at CRLF, so "a\r\nb" adds two lines. Deleting more lines than exist empties
  // the memo.
  TMemoLogLines lines(&memo);
  EXPECT_EQ(lines.LineCount(), 0);
  lines.Append("a\r\nb");
  lines.Append("c");
  EXPECT_EQ(lines.LineCount(), 3);
  lines.DeleteFirstLines(2);
  EXPECT_EQ(memo.toPlainText(), "c");
  lines.DeleteFirstLines(5);
  EXPECT_EQ(lines.LineCount(), 0);
  QLabel label;
  // The caption sets the label's text exactly as given.
  TLabelLogCaption caption(&label);
  caption.SetCaption("/logs/x.Log");
  EXPECT_EQ(label.text(), "/logs/x.Log");
}
