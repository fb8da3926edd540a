// The matched schedule record's values in the current call-in.
#include "db/KivDb_.h"

// Copies the ids, site code, post number and shift bounds of the table's current record into Curr.
// It always returns true, so a read of a missing field must surface some other way than through
// the result.
bool TKivDb_Dm::GetMatchedSchVar(TtbTable &iTable) {
  Curr.ClnId = static_cast<qint32>(iTable.FieldByName("ClnId").AsInteger());
  Curr.SitID = static_cast<qint32>(iTable.FieldByName("SitId").AsInteger());
  Curr.PstID = static_cast<qint32>(iTable.FieldByName("PstId").AsInteger());
  Curr.SiteCode = iTable.FieldByName("SitCode").AsString();
  Curr.PostNo = static_cast<qint16>(iTable.FieldByName("PostNo").AsInteger());
  Curr.SchId = static_cast<qint32>(iTable.FieldByName("SchId").AsInteger());
  Curr.TznId = static_cast<qint32>(iTable.FieldByName("TznId").AsInteger());
  Curr.BrnId = static_cast<qint32>(iTable.FieldByName("BrnId").AsInteger());
  // Date and time are read from separate fields and added. When the time field holds only a time
  // of day, this gives one moment: a date value of 45000 plus 0.375 (09:00) is 45000.375.
  Curr.StartDateTime = iTable.FieldByName("StartDate").AsDateTime() + iTable.FieldByName("StartTime").AsDateTime();
  Curr.EndDateTime = iTable.FieldByName("EndDate").AsDateTime() + iTable.FieldByName("EndTime").AsDateTime();
  return true;
}
