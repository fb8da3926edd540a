// A label that reports a click with the left mouse button (the log file name labels and their
// captions).
#pragma once

#include <QLabel>

class TClickLabel : public QLabel {
  Q_OBJECT

public:
  explicit TClickLabel(const QString &text = QString(), QWidget *parent = nullptr);

signals:
  void clicked();

protected:
  void mouseReleaseEvent(QMouseEvent *e) override;
};
