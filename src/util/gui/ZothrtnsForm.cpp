/*
 * Saves the on-screen state of a component and everything it owns to the registry store, one key
 * per component. RegSaveCompStatus writes the component's own state through SaveOwnState, which
 * runs one saver chosen by the first class test that matches. It then recurses into the named
 * objects the component owns, using a group key as the path and the component's name as the owner
 * id. Each saver opens its key through OpenStateKey and returns quietly when the key cannot be
 * created.
 */
#include "util/gui/ZothrtnsForm.h"

#include "platform/RegistryStore.h"
#include "util/ZothrtnsDataSet.h"
#include "util/ZothrtnsReg.h"

#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

namespace {

// The state key, created when missing; empty when it cannot be created (the component is skipped).
QString OpenStateKey(TRegistryStore &store, const QObject *component, const QString &path, const QString &ownerId,
                     const QString &kindKey) {
  const QString key = RegStateKey(path, ownerId, component->objectName(), kindKey);
  return store.CreateKey(key) ? key : QString();
}

// Unnamed objects have no stable key, and names starting with "qt_" belong to Qt's own internal
// objects, so both are left out.
bool IsOwnName(const QString &name) { return !name.isEmpty() && !name.startsWith(QLatin1String("qt_")); }

// What a window owns: every named object inside it, not looking into nested windows.
void CollectOwned(const QObject *parent, QObjectList &owned) {
  for (QObject *child : parent->children()) {
    if (IsOwnName(child->objectName()))
      owned << child;
    const auto *widget = qobject_cast<const QWidget *>(child);
    // A nested window is collected itself but not descended into; the recursive RegSaveCompStatus
    // call for it covers its contents.
    if (widget == nullptr || !widget->isWindow())
      CollectOwned(child, owned);
  }
}

QObjectList OwnedComponents(const QObject *component) {
  QObjectList owned;
  const auto *widget = qobject_cast<const QWidget *>(component);
  // A window owns its whole subtree, a non-widget object only its direct named children, and a
  // plain widget nothing, since its window already lists it.
  if (widget != nullptr && widget->isWindow()) {
    CollectOwned(component, owned);
  } else if (widget == nullptr) {
    for (QObject *child : component->children())
      if (IsOwnName(child->objectName()))
        owned << child;
  }
  return owned;
}

// VCL's graphic controls and menus are not windowed controls: they have no state to keep.
bool IsNonWindowed(const QWidget *widget) {
  return qobject_cast<const QLabel *>(widget) != nullptr || qobject_cast<const QToolButton *>(widget) != nullptr ||
         qobject_cast<const QMenuBar *>(widget) != nullptr || qobject_cast<const QMenu *>(widget) != nullptr;
}

// The grid kind: a table view (QTableWidget included), as the text translation maps it.
QTableView *AsGrid(QObject *component) { return qobject_cast<QTableView *>(component); }

// The list-view kind: a tree view with columns (QTreeWidget included).
QAbstractItemView *AsListView(QObject *component) { return qobject_cast<QTreeView *>(component); }

QHeaderView *ColumnHeader(QAbstractItemView *view) {
  if (auto *tree = qobject_cast<QTreeView *>(view))
    return tree->header();
  if (auto *table = qobject_cast<QTableView *>(view))
    return table->horizontalHeader();
  return nullptr;
}

// The state of a component by the first kind that matches its class.
void SaveOwnState(QObject *component, const QString &path, const QString &ownerId) {
  auto *widget = qobject_cast<QWidget *>(component);
  // The order matters because the classes overlap: a grid is also a widget, and a window may also
  // be a data set. Only the first match is saved, and a label, tool button, menu bar or menu that
  // matches none writes nothing.
  if (QTableView *grid = AsGrid(component))
    RegSaveGridStatus(grid, path, ownerId);
  else if (dynamic_cast<TDataSetIntf *>(component) != nullptr)
    RegSaveDataSetStatus(component, path, ownerId);
  else if (widget != nullptr && widget->isWindow())
    RegSaveFormStatus(widget, path, ownerId);
  else if (QAbstractItemView *list = AsListView(component))
    RegSaveListViewStatus(list, path, ownerId);
  else if (auto *pages = qobject_cast<QTabWidget *>(component))
    RegSavePageControlStatus(pages, path, ownerId);
  else if (widget != nullptr && !IsNonWindowed(widget))
    RegSaveWinCtrlStatus(widget, path, ownerId);
}

}  // namespace

void RegSaveCompStatus(QObject *component, const QString &path, const QString &ownerId) {
  // A null component, or a path and owner for which RegNeedSaveStatus is false, stops the whole
  // subtree.
  if (component == nullptr || !RegNeedSaveStatus(path, ownerId))
    return;
  SaveOwnState(component, path, ownerId);
  // Children are saved one level deeper, with this component's group key as their path and its
  // object name as their owner id. Equally named children of different parents therefore get
  // different keys.
  const QString group = RegGroupKey(path, ownerId);
  for (QObject *owned : OwnedComponents(component))
    RegSaveCompStatus(owned, group, component->objectName());
}

void RegSaveFormStatus(QWidget *form, const QString &path, const QString &ownerId) {
  TRegistryStore store;
  const QString key = OpenStateKey(store, form, path, ownerId, "FormState");
  if (key.isEmpty())
    return;
  const Qt::WindowStates state = form->windowState();
  // The states map to 0 for normal, 1 for minimized and 2 for maximized; full screen is stored the
  // same as maximized.
  const int windowState = (state & Qt::WindowMinimized)                              ? 1
                          : (state & (Qt::WindowMaximized | Qt::WindowFullScreen)) ? 2
                                                                                     : 0;
  store.WriteInteger(key, "WindowState", windowState);
  // Position and size are written only for a normal window, so a minimized or maximized frame
  // never replaces the last normal geometry.
  if (windowState != 0)
    return;
  const QRect frame = form->frameGeometry();
  store.WriteInteger(key, "Top", frame.top());
  store.WriteInteger(key, "Width", frame.width());
  store.WriteInteger(key, "Left", frame.left());
  store.WriteInteger(key, "Height", frame.height());
}

void RegSavePageControlStatus(QTabWidget *pageControl, const QString &path, const QString &ownerId) {
  TRegistryStore store;
  const QString key = OpenStateKey(store, pageControl, path, ownerId, "PageControlStatus");
  if (!key.isEmpty())
    store.WriteInteger(key, pageControl->objectName(), pageControl->currentIndex());
}

int WinControlAlign(const QWidget *control) {
  bool ok = false;
  // An integer property from 0 to 6 set on the control wins over the layout. Anything else, a
  // missing property included, falls back to the checks below.
  const int given = control->property(kAlignProperty).toInt(&ok);
  if (ok && given >= 0 && given <= 6)
    return given;
  // Without a usable property, a status bar gives 2, the central widget of a main window 5, and a
  // toolbar 1 to 4 by its area (top, bottom, left, right). Anything else gives 0, including any
  // widget outside a main window.
  if (qobject_cast<const QStatusBar *>(control) != nullptr)
    return 2;
  const auto *main = qobject_cast<const QMainWindow *>(control->parentWidget());
  if (main == nullptr)
    return 0;
  if (main->centralWidget() == control)
    return 5;
  if (const auto *bar = qobject_cast<const QToolBar *>(control)) {
    switch (main->toolBarArea(const_cast<QToolBar *>(bar))) {
    case Qt::TopToolBarArea:
      return 1;
    case Qt::BottomToolBarArea:
      return 2;
    case Qt::LeftToolBarArea:
      return 3;
    case Qt::RightToolBarArea:
      return 4;
    default:
      return 0;
    }
  }
  return 0;
}

void RegSaveWinCtrlStatus(QWidget *control, const QString &path, const QString &ownerId) {
  TRegistryStore store;
  const QString key = OpenStateKey(store, control, path, ownerId, "WinControlState");
  if (key.isEmpty())
    return;
  const int align = WinControlAlign(control);
  store.WriteInteger(key, "WinControlAlign", align);
  // Geometry is kept only for aligns 1 to 4 and 6.
  if (align == 0 || align == 5)
    return;
  const QRect g = control->geometry();
  store.WriteInteger(key, "Top", g.top());
  store.WriteInteger(key, "Left", g.left());
  store.WriteInteger(key, "Width", g.width());
  store.WriteInteger(key, "Height", g.height());
}

void RegSaveGridStatus(QTableView *grid, const QString &path, const QString &ownerId) {
  const QAbstractItemModel *model = grid->model();
  if (model == nullptr)
    return;  // no data source: nothing to keep
  TRegistryStore store;
  const QString key = OpenStateKey(store, grid, path, ownerId, "GridState");
  if (key.isEmpty())
    return;
  // The default row height is stored as a percentage of the font's line height, so 24-pixel rows
  // with a 16-pixel line give 150. qMax keeps the divisor at least 1.
  const int lineHeight = qMax(1, grid->fontMetrics().height());
  store.WriteInteger(key, "RowHeightPercent", grid->verticalHeader()->defaultSectionSize() * 100 / lineHeight);
  for (int column = 0; column < model->columnCount(); ++column) {
    if (grid->isColumnHidden(column))
      continue;
    const QString field = model->headerData(column, Qt::Horizontal).toString();
    // Columns are keyed by header text. The visual index records where a column was moved to, and
    // hidden columns are not written.
    store.WriteInteger(key, field + "_Index", grid->horizontalHeader()->visualIndex(column));
    store.WriteInteger(key, field + "_DisplayWidth", grid->columnWidth(column));
  }
}

void RegSaveDataSetStatus(QObject *component, const QString &path, const QString &ownerId) {
  const auto *dataSet = dynamic_cast<const TDataSetIntf *>(component);
  if (dataSet == nullptr)
    return;
  TRegistryStore store;
  const QString key = OpenStateKey(store, component, path, ownerId, "DataSetState");
  if (key.isEmpty())
    return;
  const QList<TDataSetIntf::TField> fields = dataSet->DataSetFields();
  for (int index = 0; index < fields.size(); ++index) {
    if (!fields[index].Visible)
      continue;
    // index counts every field, hidden ones included, so a visible field keeps its position in the
    // full list.
    store.WriteInteger(key, fields[index].Name + "_Index", index);
    store.WriteInteger(key, fields[index].Name + "_DisplayWidth", fields[index].DisplayWidth);
  }
}

void RegSaveListViewStatus(QAbstractItemView *listView, const QString &path, const QString &ownerId) {
  const QAbstractItemModel *model = listView->model();
  QHeaderView *header = ColumnHeader(listView);
  if (model == nullptr || header == nullptr)
    return;
  TRegistryStore store;
  const QString key = OpenStateKey(store, listView, path, ownerId, "ListViewStatus");
  if (key.isEmpty())
    return;
  for (int column = 0; column < model->columnCount(); ++column) {
    const QString caption = model->headerData(column, Qt::Horizontal).toString();
    // A failed write ends the save, leaving the later columns unwritten.
    if (!store.WriteInteger(key, caption + ": Width", header->sectionSize(column)))
      return;
  }
}
