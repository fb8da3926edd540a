// Translating a window in one sweep: the texts of a component and of everything it owns go
// through the language lookup (_zS). The kinds of the product's class library map onto Qt
// classes as util/README.md lists.
#pragma once

class QObject;
class QTableWidget;
class QTabWidget;
class QTreeWidget;
class QTabBar;
class QToolBox;

// Translates the component by the first matching kind, then every object it owns (its Qt
// children, in order). A null component does nothing.
void GetCompRecStrs(QObject *component);

// The per-kind translations used by GetCompRecStrs.
void GetGridStrs(QTableWidget *grid);        // data-aware grid: the column headings
void GetListViewStrs(QTreeWidget *view);     // list view: every column caption
void GetPageControlStrs(QTabWidget *pages);  // page control: every page caption
void GetTabSetStrs(QTabBar *tabs);           // tab set and tabbed notebook: every tab text
void GetTOvcNotebookStrs(QToolBox *book);    // notebook with tab pages: page captions and hints
