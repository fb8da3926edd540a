/*
 * Lets the loggers treat a QPlainTextEdit as a line list, where each document block is one line,
 * and a QLabel as a caption. Appending, counting and trimming from the top all work on the memo's
 * document.
 */
#include "logging/gui/zLogViewAdapters.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

void TMemoLogLines::Append(const QString &text) {
  QString lines = text;
  lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  FMemo->appendPlainText(lines);
}

int TMemoLogLines::LineCount() const {
  const QTextDocument *doc = FMemo->document();
  // An empty document still holds one block, so it counts as zero lines.
  return doc->isEmpty() ? 0 : doc->blockCount();
}

void TMemoLogLines::DeleteFirstLines(int n) {
  if (n <= 0)
    return;
  QTextDocument *doc = FMemo->document();
  QTextCursor cursor(doc);
  cursor.movePosition(QTextCursor::Start);
  if (n >= doc->blockCount())
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
  else
    cursor.setPosition(doc->findBlockByNumber(n).position(), QTextCursor::KeepAnchor);
  cursor.removeSelectedText();
}

void TLabelLogCaption::SetCaption(const QString &text) { FLabel->setText(text); }
