/*
 * A label with a pointing-hand cursor that emits clicked when the left button is released over it.
 */
#include "app/ClickLabel.h"

#include <QMouseEvent>

TClickLabel::TClickLabel(const QString &text, QWidget *parent) : QLabel(text, parent) {
  setCursor(Qt::PointingHandCursor);
}

void TClickLabel::mouseReleaseEvent(QMouseEvent *e) {
  // A release outside the label's rectangle emits nothing, so dragging off the label cancels the
  // click.
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
    emit clicked();
  QLabel::mouseReleaseEvent(e);
}
