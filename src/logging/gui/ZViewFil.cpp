/*
 * Shows one text file in a maximized modal dialog, in a read-only viewer that does not wrap lines,
 * and prints all of it or the selected part. ZViewFil_Execute checks that the file exists, then
 * builds the form and runs it. The file is read on the first show: showEvent calls FormActivate,
 * which fills FLines and the viewer with the same lines. Printing runs PrintBtnClick, then the
 * print dialog, then PrintLines. PrintLines turns the viewer's selection into line and column
 * positions, LinesToPrint cuts FLines to them, and the result is painted page by page.
 */
#include "logging/gui/ZViewFil.h"

#include "platform/UiHook.h"
#include "util/zInter.h"

#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPushButton>
#include <QStringDecoder>
#include <QTextBlock>
#include <QVBoxLayout>

#include <memory>

namespace {

// Longest line the viewer hands to the printer.
constexpr int MaxPrintLineLength = 1023;

// An unopenable file gives an empty list, so the viewer stays empty and Print is disabled. A
// trailing line end is dropped so it adds no empty last line: "a\r\nb\r\n" becomes "a\nb" and then
// ["a", "b"].
QStringList ReadLines(const QString &fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  const QByteArray bytes = file.readAll();
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(bytes);
  if (utf8.hasError())
    text = QString::fromLatin1(bytes);  // an older 8-bit file still shows
  // CR LF must go before lone CR, or each CR LF would turn into two line breaks.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QChar('\r'), QChar('\n'));
  if (text.isEmpty())
    return {};
  if (text.endsWith(QChar('\n')))
    text.chop(1);
  return text.split(QChar('\n'));
}

QFont ViewerFont() {
  QFont font(QStringLiteral("Fixedsys"), 8);
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  // QFontInfo reports the font actually matched, so a missing or proportional Fixedsys falls back
  // to the system's fixed font.
  if (!QFontInfo(font).fixedPitch())
    font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  return font;
}

}  // namespace

void ZViewFil_Execute(const QString &InViewerFileName, const QString &InViewerHdg1) {
  if (!QFileInfo(InViewerFileName).isFile()) {
    ShowMessage(_zS("file to view: ") + InViewerFileName + _zS(" does not exist"));
    return;
  }
  auto form = std::make_unique<TZViewLogForm>(InViewerFileName, InViewerHdg1);
  form->exec();
}

TZViewLogForm::TZViewLogForm(const QString &fileName, const QString &heading, QWidget *parent)
    : QDialog(parent), FFileName(fileName), FHeading(heading) {
  setWindowTitle(QStringLiteral("File Viewer"));
  QFont formFont(QStringLiteral("Arial"));
  formFont.setPixelSize(16);
  setFont(formFont);

  auto *panel = new QWidget(this);
  panel->setFixedHeight(80);
  PrintBtn = new QPushButton(QStringLiteral("&Print"), panel);
  PrintBtn->setDefault(true);
  FontBtn = new QPushButton(QStringLiteral("Font"), panel);
  CloseBtn = new QPushButton(QStringLiteral("Close"), panel);
  QFont bold = formFont;
  bold.setBold(true);
  Hdg1 = new QLabel(panel);
  Hdg1->setFont(bold);
  Hdg2 = new QLabel(panel);
  Hdg2->setFont(bold);

  auto *buttons = new QHBoxLayout;
  buttons->addWidget(PrintBtn);
  buttons->addWidget(FontBtn);
  buttons->addWidget(CloseBtn);
  buttons->addStretch();
  auto *headings = new QHBoxLayout;
  headings->addWidget(Hdg1);
  headings->addSpacing(40);
  headings->addWidget(Hdg2);
  headings->addStretch();
  auto *panelLayout = new QVBoxLayout(panel);
  panelLayout->addLayout(buttons);
  panelLayout->addStretch();
  panelLayout->addLayout(headings);

  // PrintLines relies on each block number equalling the line's index in FLines. The text is
  // FLines joined by LF and never wraps, which keeps that true.
  Viewer1 = new QPlainTextEdit(this);
  Viewer1->setReadOnly(true);
  // Read-only, but with a caret and keyboard selection.
  Viewer1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  Viewer1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Viewer1->setFont(ViewerFont());

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(panel);
  layout->addWidget(Viewer1, 1);

  connect(PrintBtn, &QPushButton::clicked, this, &TZViewLogForm::PrintBtnClick);
  connect(FontBtn, &QPushButton::clicked, this, &TZViewLogForm::FontBtnClick);
  connect(CloseBtn, &QPushButton::clicked, this, &QDialog::close);
  setWindowState(windowState() | Qt::WindowMaximized);
}

// Runs on every show. The FActivated flag in FormActivate keeps the file from being loaded more
// than once.
void TZViewLogForm::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  FormActivate();
}

void TZViewLogForm::FormActivate() {
  if (FActivated)
    return;
  FActivated = true;
  FLines = ReadLines(FFileName);
  Viewer1->setPlainText(FLines.join(QChar('\n')));
  Hdg1->setText(FHeading);
  Hdg2->setText("File : " + FFileName);
  PrintBtn->setEnabled(!FLines.isEmpty());
}

// Example: lines ["abcdef", "ghij"] with the selection running from (0,2) to (1,3) give ["  cdef",
// "ghi"]. On a single line, the end cut comes before the lead: (0,2) to (0,4) on "abcdef" gives "
// cd". Lines are clamped into range, negative columns count as 0, and the 1,023-character cut
// comes first.
QStringList TZViewLogForm::LinesToPrint(const QStringList &lines, bool selection, int startLine,
                                        int startCol, int endLine, int endCol) {
  QStringList out;
  if (lines.isEmpty())
    return out;
  int first = 0;
  int last = int(lines.size()) - 1;
  if (selection) {
    first = std::clamp(startLine, 0, last);
    last = std::clamp(endLine, first, last);
  }
  for (int i = first; i <= last; ++i) {
    QString line = lines.at(i).left(MaxPrintLineLength);
    if (selection && i == last)
      line = line.left(std::max(endCol, 0));
    if (selection && i == first) {
      const int lead = int(std::min<qsizetype>(std::max(startCol, 0), line.size()));
      line = QString(lead, QChar(' ')) + line.mid(lead);
    }
    out << line;
  }
  return out;
}

bool TZViewLogForm::PrintLines(QPrinter &printer, bool selectionOnly) {
  const QTextCursor cursor = Viewer1->textCursor();
  const bool selection = selectionOnly && cursor.hasSelection();
  int startLine = 0, startCol = 0, endLine = 0, endCol = 0;
  if (selection) {
    const QTextBlock startBlock = Viewer1->document()->findBlock(cursor.selectionStart());
    const QTextBlock endBlock = Viewer1->document()->findBlock(cursor.selectionEnd());
    startLine = startBlock.blockNumber();
    // Columns are offsets within the block, because each block is one file line.
    startCol = cursor.selectionStart() - startBlock.position();
    endLine = endBlock.blockNumber();
    endCol = cursor.selectionEnd() - endBlock.position();
  }
  const QStringList lines = LinesToPrint(FLines, selection, startLine, startCol, endLine, endCol);

  QPainter painter;
  if (!painter.begin(&printer))
    return false;
  // Rebuilding the font for the printer device keeps the viewer's point size at the same physical
  // size on paper.
  painter.setFont(QFont(Viewer1->font(), painter.device()));
  const QFontMetrics metrics = painter.fontMetrics();
  const int pageHeight = painter.viewport().height();
  int y = 0;
  for (const QString &line : lines) {
    // The y > 0 test puts at least one line on each page, so a line taller than the page cannot
    // request new pages forever.
    if (y > 0 && y + metrics.height() > pageHeight) {
      // A failed new page ends the painter before returning, so the print job is closed.
      if (!printer.newPage()) {
        painter.end();
        return false;
      }
      y = 0;
    }
    painter.drawText(0, y + metrics.ascent(), line);
    y += metrics.lineSpacing();
  }
  return painter.end();
}

void TZViewLogForm::PrintBtnClick() {
  QPrintDialog dialog(&FPrinter, this);
  QAbstractPrintDialog::PrintDialogOptions options = dialog.options();
  // The Selection choice is offered only while the viewer holds a selection.
  options.setFlag(QAbstractPrintDialog::PrintSelection, Viewer1->textCursor().hasSelection());
  dialog.setOptions(options);
  if (dialog.exec() != QDialog::Accepted)
    return;
  // PrintLines still prints every line if the selection is gone by then.
  if (!PrintLines(FPrinter, FPrinter.printRange() == QPrinter::Selection))
    ShowMessage(QStringLiteral("Input/output error: the printing was stopped."));
}

void TZViewLogForm::FontBtnClick() {
  bool ok = false;
  // The print uses the viewer's font, so a font picked here also changes the printout. Cancel
  // keeps the current font.
  const QFont font = QFontDialog::getFont(&ok, Viewer1->font(), this, QString(), QFontDialog::MonospacedFonts);
  if (ok)
    Viewer1->setFont(font);
}
