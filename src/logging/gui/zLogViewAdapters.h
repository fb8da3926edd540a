// Adapters that let the loggers write to the window's widgets: a read-only memo as an on-screen
// line list, a label as a file-name caption.
#pragma once

#include "logging/zLogCommon.h"

class QLabel;
class QPlainTextEdit;

// A memo as a line list; CR LF in an appended text starts new lines. The memo is not owned.
class TMemoLogLines : public TzLogLines {
public:
  explicit TMemoLogLines(QPlainTextEdit *memo) : FMemo(memo) {}
  void Append(const QString &text) override;
  int LineCount() const override;
  void DeleteFirstLines(int n) override;

private:
  QPlainTextEdit *FMemo;
};

// A label as a caption. The label is not owned.
class TLabelLogCaption : public TzLogLabel {
public:
  explicit TLabelLogCaption(QLabel *label) : FLabel(label) {}
  void SetCaption(const QString &text) override;

private:
  QLabel *FLabel;
};
