// Connecting the two databases and opening the fixed tables.
#include "db/KivDb_.h"

#include "platform/FileSystemKind.h"
#include "db/TableCatalog.h"

#include "config/KivGlb.h"
#include "util/zInter.h"

#include <QCoreApplication>

bool TKivDb_Dm::OpenDatabases() {
  SchCurrLastUsed = schcurr1LastUsed = KivMastLastUsed = EmpMastLastUsed = KivMstLLastUsed = KivEmpLLastUsed = 0;
  DisplayCurrentActivity("Connecting to QEL Database");
  KIV.SetConnected(false);
  KIV.KeepConnection = false;
  QEL.SetConnected(false);
  QEL.KeepConnection = false;
  Session.Close();
  QEL.SetAliasName(SysVars.QELDataDir);
  KIV.SetAliasName(GlbLocalDataDir);
  // A site may keep the tables on a PostgreSQL server; the folders keep the other files.
  QEL.SetConnection(FirstCompanyDBConnection);
  KIV.SetConnection(GlbLocalDataConnection);
  // A server's administrator sees which program and handler each session is.
  TbSetApplicationName((QCoreApplication::applicationName() + ' ' + GlbIDHandle).trimmed());
  Session.Open();

  QEL.KeepConnection = false;
  try {
    QEL.SetConnected(true);
  } catch (const EDatabaseError &E) {
    LogFailMsg("Exception Error in OpenDatabases (QEL Connect) : " + E.Message());
    DoCriticalError(_zS("Unable to open QEL database at location") + " :" + SysVars.QELDataDir);
    return false;
  }

  // SQLite's locks are not to be trusted across machines, and its write-ahead log not at all.
  if (FirstCompanyDBConnection.isEmpty() && IsOnNetworkFileSystem(SysVars.QELDataDir))
    LogFailMsg("Warning: the QEL data folder " + SysVars.QELDataDir +
               " is on a network file system. Several machines must share QEL's data through the PostgreSQL "
               "server (FirstCompanyDBConnection), not through a shared folder; its table files are used "
               "here without write-ahead logging.");

  DisplayCurrentActivity("Connecting to KIV Local Database");
  KIV.KeepConnection = false;
  try {
    KIV.SetConnected(true);
  } catch (const EDatabaseError &E) {
    LogFailMsg("Exception Error in OpenDatabases (KIV Connect): " + E.Message());
    DoCriticalError(_zS("Unable to open KIV database at location") + " :" + GlbLocalDataDir);
    return false;
  }
  return true;
}

namespace {
// What differs between the four fixed tables' open operations.
struct TFixedTable {
  const char *OperationName;  // in the open-error log line
  QString FileName;
  QString MissingText;        // the critical error when the file is missing
  QString OpenErrorText;      // the critical error when opening fails
  QString MissingLogText;     // logged first when the file is missing (may be empty)
};
}  // namespace

// The common steps: open at once when active; else close, clear the last-used time, check the
// file, open it and stamp the last-used time. Only general database errors are caught.
static bool OpenFixedTable(TKivDb_Dm &dm, TtbTable &table, TDateTime &lastUsed, const TFixedTable &t) {
  if (table.Active())
    return true;
  table.Close();
  lastUsed = 0;
  bool exists = false;
  try {
    exists = TbTableExists(t.FileName);
  } catch (const EDatabaseError &E) {
    dm.LogFailMsg(QString("Exception Error in ") + t.OperationName + " : " + E.Message());
  }
  if (!exists) {
    if (!t.MissingLogText.isEmpty())
      dm.LogFailMsg(t.MissingLogText);
    dm.DoCriticalError(t.MissingText);
    return false;
  }
  try {
    table.Open();
  } catch (const EDatabaseError &E) {
    dm.LogFailMsg(QString("Exception Error in ") + t.OperationName + " : " + E.Message());
    dm.DoCriticalError(t.OpenErrorText);
    return false;
  }
  lastUsed = Now();
  return true;
}

bool TKivDb_Dm::OpenKivMast() {
  const QString path = SysVars.QELDataDir + "KivMast.dat";
  const QString text = _zS("Unable to open Kiv Master file at location") + " :" + "\r\n" + path;
  return OpenFixedTable(*this, KivMast, KivMastLastUsed,
                        {"OpenKivMast", path,
                         _zS("File does not exists: Unable to open Kiv Master file at location") + " :" + path, text,
                         "KIV Mast File not found: \r\n" + path});
}

bool TKivDb_Dm::OpenEmpMast() {
  const QString path = SysVars.QELDataDir + "EmpMast.dat";
  const QString text = _zS("Unable to open Employee Master file at location") + "\r\n" + " :" + path;
  return OpenFixedTable(*this, EmpMast, EmpMastLastUsed, {"OpenEmpMast", path, text, text, {}});
}

bool TKivDb_Dm::OpenKivMstL() {
  const QString path = GlbLocalDataDir + "KivMstL.dat";
  const QString text = _zS("Unable to open Local Kiv Master file at location") + " :" + "\r\n" + path;
  return OpenFixedTable(*this, KivMstL, KivMstLLastUsed, {"OpenKivMstL", path, text, text, {}});
}

bool TKivDb_Dm::OpenKivEmpL() {
  const QString path = GlbLocalDataDir + "KivEmpL.dat";
  const QString text = _zS("Unable to open Local Kiv Employee file at location") + " :" + "\r\n" + path;
  return OpenFixedTable(*this, KivEmpL, KivEmpLLastUsed, {"OpenKIVEmpL", path, text, text, {}});
}

bool TKivDb_Dm::OpenLocalTable(TtbTable &Table, const char *OperationName, const QString &UnableText) {
  const QString path = GlbLocalDataDir + FindTableDef(Table.TableName())->FileName;
  const QString text = UnableText + " :" + "\r\n" + path;
  TDateTime lastUsed = 0;  // never closed for being idle: no last-used time is kept
  return OpenFixedTable(*this, Table, lastUsed, {OperationName, path, text, text, {}});
}
