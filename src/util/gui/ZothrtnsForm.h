// Form state in the registry-like store: saving the layout of a window and of the controls it
// owns when it closes (the product's programs never read it back here).
//
// A component C saved with a path P and an owner id O: nothing happens when the group key P\O holds
// NeedSaveStatus 0; otherwise C's own state goes into P\O\<C's name>\<kind key>, then every
// component C owns is saved with the path P\O and the owner id C's name. A window owns every named
// object inside it (names starting "qt_" are Qt's own), up to the next window, so a window's walk
// has two levels; another widget owns nothing; a plain object owns its children. How each Qt class
// maps onto a kind is in util/README.md. Every failure is silent.
#pragma once

#include <QString>

class QObject;
class QWidget;
class QTabWidget;
class QTableView;
class QAbstractItemView;

// The walk above.
void RegSaveCompStatus(QObject *component, const QString &path, const QString &ownerId);

// One component's own state, under its kind key. A state key that cannot be created skips the
// component; failed writes are ignored (the list-view saver stops at its first failed column).
void RegSaveFormStatus(QWidget *form, const QString &path, const QString &ownerId);
void RegSavePageControlStatus(QTabWidget *pageControl, const QString &path, const QString &ownerId);
void RegSaveWinCtrlStatus(QWidget *control, const QString &path, const QString &ownerId);
void RegSaveGridStatus(QTableView *grid, const QString &path, const QString &ownerId);
// component must implement TDataSetIntf (util/ZothrtnsDataSet.h); anything else is skipped.
void RegSaveDataSetStatus(QObject *component, const QString &path, const QString &ownerId);
void RegSaveListViewStatus(QAbstractItemView *listView, const QString &path, const QString &ownerId);

// The alignment a windowed control reports (0 none, 1 top, 2 bottom, 3 left, 4 right, 5 client,
// 6 custom): the integer property "kivAlign" when the window sets one; otherwise the central widget
// of a main window is client, a status bar bottom, a tool bar the side of its area; anything else
// none.
int WinControlAlign(const QWidget *control);
// The name of the property a window sets to give a control its alignment.
inline constexpr char kAlignProperty[] = "kivAlign";
