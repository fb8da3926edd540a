// The log file viewer: a modal window that shows one text file read-only (usually a log file)
// under two headings and prints all of it or the selected part through the print dialog (to a
// printer or a PDF file). ZViewFil_Execute is the one entry the program uses.
#pragma once

#include <QDialog>
#include <QPrinter>
#include <QStringList>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// Shows the file in the viewer modally and returns when it is closed. A missing file is reported
// in a message box ("file to view: <name> does not exist") and opens no window.
void ZViewFil_Execute(const QString &InViewerFileName, const QString &InViewerHdg1);

class TZViewLogForm : public QDialog {
  Q_OBJECT
public:
  TZViewLogForm(const QString &fileName, const QString &heading, QWidget *parent = nullptr);

  // The first activation (runs once, when the window is first shown): loads the file, fills the
  // headings, enables Print only when the file has a line.
  void FormActivate();

  // Prints the lines (all, or the selection when selectionOnly and text is selected) on the
  // printer with the viewer's font, one line per printer line. False when the printer cannot be
  // opened or fails (the printing stops there).
  bool PrintLines(QPrinter &printer, bool selectionOnly);

  // The lines a print gives: all lines, or those from the selection's first to its last line,
  // the first with the characters before startCol printed as spaces, the last ending before
  // endCol. Every line is first cut to 1,023 characters.
  static QStringList LinesToPrint(const QStringList &lines, bool selection, int startLine, int startCol,
                                  int endLine, int endCol);

  QPushButton *PrintBtn = nullptr;
  QPushButton *FontBtn = nullptr;
  QPushButton *CloseBtn = nullptr;
  QLabel *Hdg1 = nullptr;
  QLabel *Hdg2 = nullptr;
  QPlainTextEdit *Viewer1 = nullptr;

  // The file's lines as loaded (line ends removed).
  const QStringList &Lines() const { return FLines; }

protected:
  void showEvent(QShowEvent *event) override;

private:
  void PrintBtnClick();
  void FontBtnClick();

  QString FFileName;
  QString FHeading;
  QStringList FLines;
  bool FActivated = false;
  QPrinter FPrinter;
};
