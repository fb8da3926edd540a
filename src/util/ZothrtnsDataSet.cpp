/*
 * Walks a QObject tree and opens, closes or refreshes each child that implements TDataSetIntf,
 * descending only into children that are not datasets. Each change goes through ChangeDataSet,
 * which checks the dataset's state first, runs the change, posts the matching notice and then
 * processes pending messages. The target window and notice numbers sit in one static record set by
 * SetDataSetNotices. The busy-cursor function sits in another static set by SetBusyCursorHook, and
 * a TBusyCursor object holds the cursor for a whole tree walk.
 */
#include "util/ZothrtnsDataSet.h"

#include "platform/EventLoop.h"

#include <QCoreApplication>

namespace {

// A zero Window, or a zero number for a notice, means that notice is never posted.
struct TNotices {
  THandle Window = 0;
  quint16 OpenData = 0;
  quint16 CloseData = 0;
  quint16 RefreshData = 0;
};

TNotices &Notices() {
  static TNotices notices;
  return notices;
}

std::function<void(bool)> &BusyCursorHook() {
  static std::function<void(bool)> hook;
  return hook;
}

// The busy cursor for the life of the object; the previous cursor comes back after.
class TBusyCursor {
public:
  TBusyCursor() {
    if (BusyCursorHook())
      BusyCursorHook()(true);
  }
  ~TBusyCursor() {
    if (BusyCursorHook())
      BusyCursorHook()(false);
  }
  TBusyCursor(const TBusyCursor &) = delete;
  TBusyCursor &operator=(const TBusyCursor &) = delete;
};

void Notify(quint16 msg) {
  if (Notices().Window != 0 && msg != 0)
    PostMessage(Notices().Window, msg, 0, 0);
}

// Changes one dataset when its state asks for it; a failure processes messages and returns.
template <class TTest, class TChange>
void ChangeDataSet(TTest needed, TChange change, quint16 notice) {
  try {
    // This return leaves the function, so ProcessMessages is skipped too: opening an already open
    // dataset processes no messages.
    if (!needed())
      return;
    change();
    // Notify sits inside the try, so a change that throws posts no notice; the catch still falls
    // through to ProcessMessages.
    Notify(notice);
  } catch (...) {
  }
  ProcessMessages();
}

void SwitchOwned(QObject *component, int switchTo) {
  // A copy: switching a dataset may run nested message handling that changes the tree.
  const QObjectList owned = component->children();
  for (QObject *child : owned) {
    // A dataset's own children are not searched; only non-dataset components are descended into.
    if (auto *dataSet = dynamic_cast<TDataSetIntf *>(child)) {
      if (switchTo == dssClose)
        CloseDataSet(*dataSet);
      else if (switchTo == dssOpen)
        OpenDataSet(*dataSet);
      else if (switchTo == dssRefresh)
        RefreshDataSet(*dataSet);
    } else {
      SwitchOwned(child, switchTo);
    }
  }
}

}  // namespace

void SwitchAllDataSet(QObject *component, int switchTo) {
  if (component == nullptr)
    return;
  // The destructor restores the cursor on every exit from the walk.
  const TBusyCursor busy;
  SwitchOwned(component, switchTo);
}

void CloseAllCompDataSet(QObject *component) { SwitchAllDataSet(component, dssClose); }

void CloseApplicationDataSet() {
  QCoreApplication *app = QCoreApplication::instance();
  if (app == nullptr)
    return;
  // A copy, since closing can process messages that add or remove the application's children.
  const QObjectList owned = app->children();
  for (QObject *component : owned)
    CloseAllCompDataSet(component);
}

void OpenDataSet(TDataSetIntf &dataSet) {
  ChangeDataSet([&] { return !dataSet.Active(); }, [&] { dataSet.Open(); }, Notices().OpenData);
}

void CloseDataSet(TDataSetIntf &dataSet) {
  ChangeDataSet([&] { return dataSet.Active(); }, [&] { dataSet.Close(); }, Notices().CloseData);
}

void RefreshDataSet(TDataSetIntf &dataSet) {
  ChangeDataSet([&] { return dataSet.Active(); }, [&] { dataSet.Refresh(); }, Notices().RefreshData);
}

void SetDataSetNotices(THandle applicationWindow, quint16 openData, quint16 closeData, quint16 refreshData) {
  Notices() = TNotices{applicationWindow, openData, closeData, refreshData};
}

void SetBusyCursorHook(std::function<void(bool busy)> hook) { BusyCursorHook() = std::move(hook); }
