/*
 * Shows the hook's messages and Yes/No questions as modal Qt message boxes over the active window,
 * titled with the application name, after turning the texts' carriage-return line breaks into
 * newlines.
 */
#include "app/QtUiHook.h"

#include <QApplication>
#include <QMessageBox>

namespace {
// A single carriage return breaks lines in the product's message texts.
QString BoxText(const QString &text) {
  QString t = text;
  // CRLF is replaced before a lone CR, so that "a\r\nb" becomes "a\nb" and not "a\n\nb".
  t.replace("\r\n", "\n");
  t.replace('\r', '\n');
  return t;
}
}  // namespace

void TQtUiHook::ShowMessage(const QString &text) {
  QMessageBox::information(QApplication::activeWindow(), QApplication::applicationName(), BoxText(text));
}

bool TQtUiHook::AskYesNo(const QString &text, bool defaultAnswer) {
  const auto answer = QMessageBox::warning(QApplication::activeWindow(), QApplication::applicationName(),
                                           BoxText(text), QMessageBox::Yes | QMessageBox::No,
                                           defaultAnswer ? QMessageBox::Yes : QMessageBox::No);
  return answer == QMessageBox::Yes;
}
