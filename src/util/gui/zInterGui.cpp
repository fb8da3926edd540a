// Translating a window's texts in one sweep.
#include "util/gui/zInterGui.h"

#include "util/zInter.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBox>
#include <QToolButton>
#include <QTreeWidget>

namespace {

void TranslateToolTip(QWidget *w) { w->setToolTip(_zS(w->toolTip())); }

// Translates the object by the first matching kind; objects of other kinds keep their texts.
void TranslateOne(QObject *component) {
  if (auto *grid = qobject_cast<QTableWidget *>(component)) {
    GetGridStrs(grid);
  } else if (auto *view = qobject_cast<QTreeWidget *>(component)) {
    GetListViewStrs(view);
  } else if (auto *pages = qobject_cast<QTabWidget *>(component)) {
    GetPageControlStrs(pages);
  } else if (auto *tabs = qobject_cast<QTabBar *>(component)) {
    // The tab bar inside a page control was translated with it.
    if (!qobject_cast<QTabWidget *>(tabs->parent()))
      GetTabSetStrs(tabs);
  } else if (auto *book = qobject_cast<QToolBox *>(component)) {
    GetTOvcNotebookStrs(book);
  } else if (auto *menu = qobject_cast<QMenu *>(component)) {
    menu->setTitle(_zS(menu->title()));
    TranslateToolTip(menu);
  } else if (auto *action = qobject_cast<QAction *>(component)) {
    // A menu's own action carries the menu's title, translated with the menu.
    if (auto *owner = qobject_cast<QMenu *>(action->parent()); owner && owner->menuAction() == action)
      return;
    action->setText(_zS(action->text()));
    action->setToolTip(_zS(action->toolTip()));
  } else if (auto *label = qobject_cast<QLabel *>(component)) {
    label->setText(_zS(label->text()));
    TranslateToolTip(label);
  } else if (auto *button = qobject_cast<QAbstractButton *>(component)) {
    // Buttons, radio buttons, check boxes, speed buttons and tool buttons.
    button->setText(_zS(button->text()));
    TranslateToolTip(button);
  } else if (auto *group = qobject_cast<QGroupBox *>(component)) {
    group->setTitle(_zS(group->title()));
    TranslateToolTip(group);
  } else if (auto *widget = qobject_cast<QWidget *>(component); widget && widget->isWindow()) {
    widget->setWindowTitle(_zS(widget->windowTitle()));
    TranslateToolTip(widget);
  }
}

}  // namespace

void GetGridStrs(QTableWidget *grid) {
  for (int c = 0; c < grid->columnCount(); ++c)
    if (QTableWidgetItem *item = grid->horizontalHeaderItem(c))
      item->setText(_zS(item->text()));
}

void GetListViewStrs(QTreeWidget *view) {
  QTreeWidgetItem *header = view->headerItem();
  if (!header)
    return;
  for (int c = 0; c < header->columnCount(); ++c)
    header->setText(c, _zS(header->text(c)));
}

void GetPageControlStrs(QTabWidget *pages) {
  for (int i = 0; i < pages->count(); ++i)
    pages->setTabText(i, _zS(pages->tabText(i)));
}

void GetTabSetStrs(QTabBar *tabs) {
  for (int i = 0; i < tabs->count(); ++i)
    tabs->setTabText(i, _zS(tabs->tabText(i)));
}

void GetTOvcNotebookStrs(QToolBox *book) {
  for (int i = 0; i < book->count(); ++i) {
    book->setItemText(i, _zS(book->itemText(i)));
    book->setItemToolTip(i, _zS(book->itemToolTip(i)));
  }
}

void GetCompRecStrs(QObject *component) {
  if (!component)
    return;
  TranslateOne(component);
  // Copy the list: translating never adds children, but a copy keeps the walk safe regardless.
  const QObjectList owned = component->children();
  for (QObject *child : owned)
    GetCompRecStrs(child);
}
