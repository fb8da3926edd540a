// Dataset switching: close, open or refresh every dataset owned by a component tree.
//
// A component is a QObject; what it owns are its children. A dataset is a component that also
// implements TDataSetIntf (TDataSetComponent adapts any table-like object). The data module closes
// every table it owns through CloseAllCompDataSet when it is destroyed.
//
// Each change posts a notice to the application window (SetDataSetNotices) and processes pending
// messages; errors of a dataset are ignored. The busy cursor is shown while a tree is switched
// (SetBusyCursorHook; the GUI installs one).
#pragma once

#include "platform/MessageBus.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

// What the switching and the form-state saver need of a dataset.
class TDataSetIntf {
public:
  virtual ~TDataSetIntf() = default;
  virtual bool Active() const = 0;
  virtual void Open() = 0;
  virtual void Close() = 0;
  virtual void Refresh() = 0;
  // One field as the form-state saver records it.
  struct TField {
    QString Name;
    int DisplayWidth = 0;
    bool Visible = true;
  };
  // The fields in their order; none by default.
  virtual QList<TField> DataSetFields() const { return {}; }
};

// A component that is a dataset over any object with Active, Open, Close and Refresh (not owned).
template <class TSet>
class TDataSetComponent : public QObject, public TDataSetIntf {
public:
  TDataSetComponent(TSet &set, const QString &name, QObject *owner) : QObject(owner), FSet(set) {
    setObjectName(name);
  }
  bool Active() const override { return FSet.Active(); }
  void Open() override { FSet.Open(); }
  void Close() override { FSet.Close(); }
  void Refresh() override { FSet.Refresh(); }

private:
  TSet &FSet;
};

// The switch values of SwitchAllDataSet.
enum TDataSetSwitch { dssClose = 0, dssOpen = 1, dssRefresh = 2 };

// 0 closes, 1 opens, 2 refreshes every dataset owned by the component, searching through owned
// components that are not datasets; owned components are taken in order. Other values do nothing.
void SwitchAllDataSet(QObject *component, int switchTo);
// SwitchAllDataSet with 0.
void CloseAllCompDataSet(QObject *component);
// CloseAllCompDataSet for every component owned by the application object.
void CloseApplicationDataSet();

// When closed: opens, posts the "OpenData" notice, processes pending messages.
void OpenDataSet(TDataSetIntf &dataSet);
// When open: closes, posts the "CloseData" notice, processes pending messages.
void CloseDataSet(TDataSetIntf &dataSet);
// When open: refreshes, posts the "RefreshData" notice, processes pending messages.
void RefreshDataSet(TDataSetIntf &dataSet);

// Where the notices go: the application window and the registered numbers of the program's
// "OpenData", "CloseData" and "RefreshData" messages. Nothing is posted while the window is 0.
void SetDataSetNotices(THandle applicationWindow, quint16 openData, quint16 closeData, quint16 refreshData);
// Shows (true) and takes back (false) the busy cursor; an empty function shows nothing.
void SetBusyCursorHook(std::function<void(bool busy)> hook);
