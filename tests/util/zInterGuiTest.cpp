// Translating a window in one sweep.
#include "common/TestSupport.h"
#include "platform/MessageBus.h"
#include "util/gui/zInterGui.h"
#include "util/zInter.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBox>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

// Checks that one GetCompRecStrs call on a main window translates the texts of every kind of
// widget, menu and item the window holds, down to header cells, tab and toolbox pages, tooltips
// and child buttons, using a language file of key~|~translation lines. A text with no entry in the
// file, here the tree's "Other" header, keeps its wording.
TEST(zInterGui, EveryKindAndEverythingItOwns) {
  testsupport::TempFolder prog, bus;
  // Points the message bus at a temporary folder before SetRecStrFile, which broadcasts the
  // language change.
  SetMessageBusFolder(bus.Path());
  InitLanguageStrings(prog.Path());
  // The ampersands of menu shortcuts are part of both key and translation, so "&File" must be
  // listed with its "&".
  ASSERT_TRUE(testsupport::WriteAll(prog.File("de.txt"),
                                    "Main~|~Haupt\nHint~|~Tipp\n&File~|~&Datei\nE&xit~|~&Ende\nTotal~|~Summe\n"
                                    "Name~|~Name-de\nProgress~|~Fortschritt\nSheet~|~Blatt\nTab~|~Reiter\n"
                                    "Go~|~Los\nOn~|~An\nOne~|~Eins\nGroup~|~Gruppe\nTool~|~Werkzeug\n"));
  SetRecStrFile(prog.File("de.txt"));

  QMainWindow form;
  form.setWindowTitle("Main");
  form.setToolTip("Hint");
  QMenu *file = form.menuBar()->addMenu("&File");
  QAction *exit = file->addAction("E&xit");
  auto *central = new QWidget(&form);
  form.setCentralWidget(central);
  auto *layout = new QVBoxLayout(central);
  auto *label = new QLabel("Total", central);
  label->setToolTip("Hint");
  layout->addWidget(label);
  auto *grid = new QTableWidget(1, 2, central);
  grid->setHorizontalHeaderLabels({"Name", "Total"});
  layout->addWidget(grid);
  auto *list = new QTreeWidget(central);
  list->setHeaderLabels({"Name", "Other"});
  layout->addWidget(list);
  auto *pages = new QTabWidget(central);
  pages->addTab(new QWidget, "Progress");
  layout->addWidget(pages);
  auto *tabs = new QTabBar(central);
  tabs->addTab("Tab");
  layout->addWidget(tabs);
  auto *book = new QToolBox(central);
  book->addItem(new QWidget, "Sheet");
  book->setItemToolTip(0, "Hint");
  layout->addWidget(book);
  auto *group = new QGroupBox("Group", central);
  auto *radio = new QRadioButton("One", group);
  layout->addWidget(group);
  auto *check = new QCheckBox("On", central);
  auto *button = new QPushButton("Go", central);
  auto *tool = new QToolButton(central);
  tool->setText("Tool");

  // The form is the only argument; the labels, grid, tabs, group box and buttons are reached
  // through it as its children.
  GetCompRecStrs(&form);

  EXPECT_EQ(form.windowTitle(), "Haupt");
  EXPECT_EQ(form.toolTip(), "Tipp");
  EXPECT_EQ(file->title(), "&Datei");
  EXPECT_EQ(exit->text(), "&Ende");
  EXPECT_EQ(label->text(), "Summe");
  EXPECT_EQ(label->toolTip(), "Tipp");
  EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), "Name-de");
  EXPECT_EQ(grid->horizontalHeaderItem(1)->text(), "Summe");
  EXPECT_EQ(list->headerItem()->text(0), "Name-de");
  // The file holds no "Other" key, so this header cell keeps its text.
  EXPECT_EQ(list->headerItem()->text(1), "Other");
  EXPECT_EQ(pages->tabText(0), "Fortschritt");
  EXPECT_EQ(tabs->tabText(0), "Reiter");
  EXPECT_EQ(book->itemText(0), "Blatt");
  EXPECT_EQ(book->itemToolTip(0), "Tipp");
  EXPECT_EQ(group->title(), "Gruppe");
  EXPECT_EQ(radio->text(), "Eins");
  EXPECT_EQ(check->text(), "An");
  EXPECT_EQ(button->text(), "Los");
  EXPECT_EQ(tool->text(), "Werkzeug");

  // A null form returns without touching anything.
  GetCompRecStrs(nullptr);  // nothing to do
  // Clears the active language and the bus folder, which are global, so that later tests start
  // with neither.
  SetRecStrFile(QString());
  SetMessageBusFolder(QString());
}
