// Form state in the registry-like store, and the dataset switching routines.
#include "common/TestSupport.h"
#include "platform/MessageBus.h"
#include "platform/RegistryStore.h"
#include "util/ZothrtnsDataSet.h"
#include "util/ZothrtnsReg.h"
#include "util/gui/ZothrtnsForm.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMainWindow>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using testsupport::TempFolder;

namespace {

// The owner ends in ": ", so the group's key name kGroup keeps that colon and blank.
const QString kPath = "Software\\VESK\\VORA\\ControlPanel\\FormInfo\\V2016.003";
const QString kOwner = "KIVActyHandlerMainForm: ";
const QString kGroup = kPath + "\\" + kOwner;

class FormState : public ::testing::Test {
protected:
  // Each test writes its own registry file in a temporary folder. TearDown clears the setting so
  // no other test touches that file.
  void SetUp() override { TRegistryStore::SetRegistryFile(FTemp.File("KivRegistry.json")); }
  void TearDown() override { TRegistryStore::SetRegistryFile({}); }

  // A value under the main window's group: key "<component>\<kind>".
  static std::optional<qint32> Value(const QString &key, const QString &name) {
    qint32 v = 0;
    if (!RegReadInteger(kGroup + "\\" + key, name, v))
      return std::nullopt;
    return v;
  }
  // A value of one of the window's controls: they are saved with the window's name as owner id.
  static std::optional<qint32> Ctl(const QString &key, const QString &name) {
    // Controls are stored one level deeper, under "<window name>\<control>\<kind>".
    return Value("KIVActyHandlerMainForm\\" + key, name);
  }

  // A main window shaped like the program's: a tool bar, a page control in the client area with
  // two tabs, a panel aligned to the top of the first tab, a label, a list view and a grid.
  void BuildWindow() {
    FWindow.setObjectName("KIVActyHandlerMainForm");
    auto *bar = new QToolBar(&FWindow);
    bar->setObjectName("ToolBar1");
    FWindow.addToolBar(Qt::TopToolBarArea, bar);
    auto *pages = new QTabWidget(&FWindow);
    pages->setObjectName("PageControl1");
    FWindow.setCentralWidget(pages);
    auto *tab1 = new QWidget;
    tab1->setObjectName("TabSheet1");
    auto *tab2 = new QWidget;
    tab2->setObjectName("TabSheet2");
    pages->addTab(tab1, "Progress");
    pages->addTab(tab2, "Statistics");
    pages->setCurrentIndex(1);
    auto *panel = new QWidget(tab1);
    panel->setObjectName("WaitToEndMsgPanel");
    panel->setProperty(kAlignProperty, 1);
    panel->setGeometry(3, 4, 200, 30);
    auto *label = new QLabel("Activity:", tab1);
    label->setObjectName("ActivityLb");
    auto *list = new QTreeWidget(tab2);
    list->setObjectName("ListView1");
    list->setHeaderLabels({"Name", "Size"});
    list->setColumnWidth(0, 120);
    list->setColumnWidth(1, 60);
    auto *grid = new QTableView(tab2);
    grid->setObjectName("Grid1");
    auto *model = new QStandardItemModel(1, 3, grid);
    model->setHorizontalHeaderLabels({"EmpId", "Hidden", "Name"});
    grid->setModel(model);
    grid->setColumnHidden(1, true);
    grid->setColumnWidth(2, 90);
    FWindow.resize(940, 582);
    FWindow.move(40, 50);
  }

  TempFolder FTemp;
  QMainWindow FWindow;
};

TEST_F(FormState, SwitchAndIntegerReads) {
  TRegistryStore store;
  // A missing key or a missing value both read as "save".
  EXPECT_TRUE(RegNeedSaveStatus(kPath, kOwner));  // no key
  ASSERT_TRUE(store.CreateKey(kGroup));
  EXPECT_TRUE(RegNeedSaveStatus(kPath, kOwner));  // no value
  ASSERT_TRUE(store.WriteInteger(kGroup, "NeedSaveStatus", 0));
  EXPECT_FALSE(RegNeedSaveStatus(kPath, kOwner));
  // Owner and value names match in any letter case. A stored 0 reads as false.
  EXPECT_FALSE(RegGetIntStat(kPath, "kivactyhandlermainform: ", "needsavestatus"));
  ASSERT_TRUE(store.WriteInteger(kGroup, "NeedSaveStatus", 1));
  EXPECT_TRUE(RegNeedSaveStatus(kPath, kOwner));
  EXPECT_TRUE(RegGetIntStat(kPath, "", "NeedSaveStatus"));  // the value lives in the group, not in P

  // A failed read leaves v as it was, here 7.
  qint32 v = 7;
  EXPECT_FALSE(RegReadInteger(kGroup, "Absent", v));
  EXPECT_EQ(v, 7);
  EXPECT_TRUE(RegReadInteger(kGroup, "NeedSaveStatus", v));
  EXPECT_EQ(v, 1);

  // Deleting kPath removes the group beneath it too.
  EXPECT_TRUE(RegDeleteKey(kPath));
  EXPECT_FALSE(store.KeyExists(kGroup));
  EXPECT_TRUE(RegDeleteKey(kPath));  // absent: still true
}

TEST_F(FormState, NormalWindowAndItsControls) {
  BuildWindow();
  RegSaveCompStatus(&FWindow, kPath, kOwner);

  const QString form = "KIVActyHandlerMainForm\\FormState";
  EXPECT_EQ(Value(form, "WindowState"), 0);
  // The expected values use the frame geometry, so the saved place includes the window frame.
  EXPECT_EQ(Value(form, "Top"), FWindow.frameGeometry().top());
  EXPECT_EQ(Value(form, "Left"), FWindow.frameGeometry().left());
  EXPECT_EQ(Value(form, "Width"), FWindow.frameGeometry().width());
  EXPECT_EQ(Value(form, "Height"), FWindow.frameGeometry().height());

  EXPECT_EQ(Ctl("PageControl1\\PageControlStatus", "PageControl1"), 1);
  // A panel aligned to the top: its alignment and place; the client area: only its alignment.
  const QString panel = "WaitToEndMsgPanel\\WinControlState";
  // The panel aligned to the top saves its align value 1 and its own place relative to its tab.
  EXPECT_EQ(Ctl(panel, "WinControlAlign"), 1);
  EXPECT_EQ(Ctl(panel, "Top"), 4);
  EXPECT_EQ(Ctl(panel, "Left"), 3);
  EXPECT_EQ(Ctl(panel, "Width"), 200);
  EXPECT_EQ(Ctl(panel, "Height"), 30);
  EXPECT_EQ(Ctl("ToolBar1\\WinControlState", "WinControlAlign"), 1);
  EXPECT_EQ(Ctl("TabSheet1\\WinControlState", "WinControlAlign"), 0);
  // A tab sheet saves only align 0, with no place.
  EXPECT_FALSE(Ctl("TabSheet1\\WinControlState", "Top"));
  // The page control is the client area, but its kind comes first.
  EXPECT_FALSE(Ctl("PageControl1\\WinControlState", "WinControlAlign"));
  // A label is not a windowed control.
  EXPECT_FALSE(TRegistryStore().KeyExists(kGroup + "\\KIVActyHandlerMainForm\\ActivityLb"));

  // List view widths are named "<header text>: Width".
  EXPECT_EQ(Ctl("ListView1\\ListViewStatus", "Name: Width"), 120);
  EXPECT_EQ(Ctl("ListView1\\ListViewStatus", "Size: Width"), 60);

  const QString grid = "Grid1\\GridState";
  // Only the presence of RowHeightPercent is checked. The indexes are model columns, so Name is 2
  // even though column 1 is hidden, and the hidden column gets no entry.
  EXPECT_TRUE(Ctl(grid, "RowHeightPercent"));
  EXPECT_EQ(Ctl(grid, "EmpId_Index"), 0);
  EXPECT_EQ(Ctl(grid, "Name_Index"), 2);
  EXPECT_EQ(Ctl(grid, "Name_DisplayWidth"), 90);
  EXPECT_FALSE(Ctl(grid, "Hidden_Index"));
}

TEST_F(FormState, MaximisedWindowWritesOnlyItsState) {
  BuildWindow();
  FWindow.setWindowState(Qt::WindowMaximized);
  RegSaveCompStatus(&FWindow, kPath, kOwner);
  // A maximised window saves state 2 and no place. A minimised one saves 1, over the earlier
  // value.
  EXPECT_EQ(Value("KIVActyHandlerMainForm\\FormState", "WindowState"), 2);
  for (const char *name : {"Top", "Left", "Width", "Height"})
    EXPECT_FALSE(Value("KIVActyHandlerMainForm\\FormState", name)) << name;
  FWindow.setWindowState(Qt::WindowMinimized);
  RegSaveCompStatus(&FWindow, kPath, kOwner);
  EXPECT_EQ(Value("KIVActyHandlerMainForm\\FormState", "WindowState"), 1);
}

TEST_F(FormState, SwitchOffStopsTheWholeWindow) {
  BuildWindow();
  // A 0 at the group stops every write beneath it, the window's own key included.
  ASSERT_TRUE(TRegistryStore().WriteInteger(kGroup, "NeedSaveStatus", 0));
  RegSaveCompStatus(&FWindow, kPath, kOwner);
  EXPECT_FALSE(TRegistryStore().KeyExists(kGroup + "\\KIVActyHandlerMainForm"));
  // Switched off only for the controls' group: the window's own state is still saved.
  ASSERT_TRUE(TRegistryStore().WriteInteger(kGroup, "NeedSaveStatus", 1));
  // A 0 on the window's subkey still saves FormState but no control.
  ASSERT_TRUE(TRegistryStore().WriteInteger(kGroup + "\\KIVActyHandlerMainForm", "NeedSaveStatus", 0));
  RegSaveCompStatus(&FWindow, kPath, kOwner);
  EXPECT_EQ(Value("KIVActyHandlerMainForm\\FormState", "WindowState"), 0);
  EXPECT_FALSE(Ctl("PageControl1\\PageControlStatus", "PageControl1"));
}

TEST_F(FormState, UnwritableStoreLosesTheLayoutSilently) {
  testsupport::WriteAll(FTemp.File("plain"), "x");
  // The registry file's folder is an ordinary file, so the save cannot write. It raises nothing,
  // creates no file and leaves the switch unset, which still reads as "save".
  TRegistryStore::SetRegistryFile(FTemp.File("plain") + "/KivRegistry.json");  // its folder is a file
  BuildWindow();
  RegSaveCompStatus(&FWindow, kPath, kOwner);
  EXPECT_FALSE(QFile::exists(FTemp.File("plain") + "/KivRegistry.json"));
  EXPECT_TRUE(RegNeedSaveStatus(kPath, kOwner));
}

// A dataset that counts what is done to it and can be told to fail.
class TFakeSet : public QObject, public TDataSetIntf {
public:
  // The owner makes the set a QObject child, so tree walks from the owner find it.
  TFakeSet(const QString &name, QObject *owner, bool active) : QObject(owner), FActive(active) { setObjectName(name); }
  bool Active() const override { return FActive; }
  void Open() override { Change(true, "open"); }
  void Close() override { Change(false, "close"); }
  // Refresh keeps the active state but is still recorded.
  void Refresh() override { Change(FActive, "refresh"); }
  // Each field is name, width and a visible flag. Secret is the one hidden field.
  QList<TField> DataSetFields() const override { return {{"EmpId", 8, true}, {"Secret", 5, false}, {"Name", 30, true}}; }
  QStringList Done;
  bool Fail = false;

private:
  // A failing set throws before changing anything, so its state and Done stay as they were.
  void Change(bool active, const QString &what) {
    if (Fail)
      throw std::runtime_error("dataset failure");
    FActive = active;
    Done << what;
  }
  bool FActive;
};

TEST_F(FormState, DataSetStateListsTheVisibleFields) {
  QObject module;
  module.setObjectName("KivDb_Dm");
  new TFakeSet("KivMstL", &module, true);
  // An empty owner puts the module's key straight under kPath. Name_Index is 2 because the hidden
  // Secret still counts as a position, the width 30 is the field's size, and Secret itself gets no
  // entry.
  RegSaveCompStatus(&module, kPath, "");
  qint32 v = 0;
  const QString key = kPath + "\\KivDb_Dm\\KivMstL\\DataSetState";
  EXPECT_TRUE(RegReadInteger(key, "Name_Index", v));
  EXPECT_EQ(v, 2);
  EXPECT_TRUE(RegReadInteger(key, "Name_DisplayWidth", v));
  EXPECT_EQ(v, 30);
  EXPECT_FALSE(RegReadInteger(key, "Secret_Index", v));
}

// The three notice codes are given as open 0xC101, close 0xC102 and refresh 0xC103. The busy hook
// adds 1 on "on" and takes 1 away on "off", so 0 shows the calls were balanced.
TEST(DataSetSwitching, ClosesOpensRefreshesThroughTheTreeAndPostsNotices) {
  TempFolder temp;
  SetMessageBusFolder(temp.Path() + "bus");
  TBusWindow app("TApplication", "app");
  ASSERT_TRUE(app.IsValid());
  QList<quint32> notices;
  app.SetHandler([&](const TWindowMessage &m) { notices << m.Msg; });
  SetDataSetNotices(app.Handle(), 0xC101, 0xC102, 0xC103);
  int busy = 0;
  SetBusyCursorHook([&](bool on) { busy += on ? 1 : -1; });

  QObject module;
  auto *open1 = new TFakeSet("a", &module, true);
  auto *holder = new QObject(&module);
  // "b" sits under a plain QObject, so it is reached only if the walk goes down the whole tree.
  auto *open2 = new TFakeSet("b", holder, true);
  auto *closed = new TFakeSet("c", &module, false);
  auto *failing = new TFakeSet("d", &module, true);
  failing->Fail = true;

  CloseAllCompDataSet(&module);
  EXPECT_EQ(open1->Done, QStringList("close"));
  EXPECT_EQ(open2->Done, QStringList("close"));
  EXPECT_TRUE(closed->Done.isEmpty());
  EXPECT_TRUE(failing->Active());  // its error is ignored
  EXPECT_EQ(busy, 0);
  // The notices are posted, so they arrive only once the event loop runs.
  QCoreApplication::processEvents();
  // Two close notices come from "a" and "b". "c" was already closed, and the throwing "d" posts
  // none.
  EXPECT_EQ(notices, QList<quint32>({0xC102, 0xC102}));

  notices.clear();
  SwitchAllDataSet(&module, dssOpen);
  EXPECT_TRUE(closed->Active());
  SwitchAllDataSet(&module, dssRefresh);
  EXPECT_EQ(open1->Done, QStringList({"close", "open", "refresh"}));
  QCoreApplication::processEvents();
  // Open reaches the three inactive sets "a", "b" and "c". Refresh then reaches the same three,
  // while "d" throws each time.
  EXPECT_EQ(notices.count(0xC101), 3);
  EXPECT_EQ(notices.count(0xC103), 3);

  // These settings are global, so they are reset for the tests that follow.
  SetDataSetNotices(0, 0, 0, 0);
  SetBusyCursorHook({});
  SetMessageBusFolder({});
}

}  // namespace
