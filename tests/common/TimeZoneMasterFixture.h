// A TimeZoneMaster table (TznMast.dat) in a test's QEL folder, made from the catalog and filled
// through the table engine as QEL would leave it.
#pragma once

#include "db/TableCatalog.h"
#include "engine/TbEngine.h"
#include "util/Ztimrtns.h"

#include <QString>

#include <vector>

namespace testsupport {

// One TimeZoneMaster record: the id, the offset sign ("+" ahead of Greenwich, anything else
// behind), the offset as hours and minutes, and the daylight-saving region text.
struct TTznRecord {
  int TznID;
  QString GmtOffsetSign;
  int OffsetHours;
  int OffsetMinutes;
  QString DayLightSaving;
};

// Adds the records to dir + "TznMast.dat", creating the table when it does not exist (on the
// server of a database object whose folder is dir, if there is one).
inline void WriteTimeZoneMaster(const QString &dir, const std::vector<TTznRecord> &records) {
  const TtbTableDef &def = *FindTableDef("TimeZoneMaster");
  if (!TbTableExists(dir + def.FileName))
    TbCreateTableAt(def, dir + def.FileName);
  TtbTable table;
  table.SetDatabaseName(dir);
  table.SetTableName(def.TableName);
  table.Open();
  for (const TTznRecord &r : records) {
    table.Insert();
    table.FieldByName("TznID").SetAsInteger(r.TznID);
    table.FieldByName("TznCode").SetAsString(QString("Z%1").arg(r.TznID));
    table.FieldByName("Description").SetAsString(QString("Zone %1").arg(r.TznID));
    table.FieldByName("GmtOffsetSign").SetAsString(r.GmtOffsetSign);
    table.FieldByName("GmtOffset").SetAsDateTime(EncodeTime(r.OffsetHours, r.OffsetMinutes, 0, 0));
    table.FieldByName("DayLightSaving").SetAsString(r.DayLightSaving);
    table.Post();
  }
  table.Close();
}

}  // namespace testsupport
