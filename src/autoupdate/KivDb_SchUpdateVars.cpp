// The matched schedule record's values in the current call-in.
#include "db/KivDb_.h"

bool TKivDb_Dm::GetMatchedSchVar(TtbTable &iTable) {
  CurrClnId = static_cast<qint32>(iTable.FieldByName("ClnId").AsInteger());
  CurrSitID = static_cast<qint32>(iTable.FieldByName("SitId").AsInteger());
  CurrPstID = static_cast<qint32>(iTable.FieldByName("PstId").AsInteger());
  CurrSiteCode = iTable.FieldByName("SitCode").AsString();
  CurrPostNo = static_cast<qint16>(iTable.FieldByName("PostNo").AsInteger());
  CurrSchId = static_cast<qint32>(iTable.FieldByName("SchId").AsInteger());
  CurrTznId = static_cast<qint32>(iTable.FieldByName("TznId").AsInteger());
  CurrBrnId = static_cast<qint32>(iTable.FieldByName("BrnId").AsInteger());
  CurrStartDateTime = iTable.FieldByName("StartDate").AsDateTime() + iTable.FieldByName("StartTime").AsDateTime();
  CurrEndDateTime = iTable.FieldByName("EndDate").AsDateTime() + iTable.FieldByName("EndTime").AsDateTime();
  return true;
}
