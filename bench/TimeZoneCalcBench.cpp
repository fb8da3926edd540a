// The time-zone step of one call-in: validating the schedule zone in TimeZoneMaster and converting
// the call's time (TzTimeZoneCalc), beside a floor of the same indexed read issued directly on
// SQLite. Compare items_per_second of TimeZoneCalc_PerCallIn with TimeZoneCalc_DirectFloor; the
// conversion alone (no table read) is TimeZoneCalc_ConversionOnly.
#include "autoupdate/ZTznCalc.h"
#include "db/TableCatalog.h"
#include "engine/TbEngine.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QTemporaryDir>

namespace {

constexpr int kZones = 40;

// A QEL folder with a TimeZoneMaster of kZones zones (ids 1..kZones), built once.
const QString &ZoneFolder() {
  static QTemporaryDir dir;
  static const QString path = [] {
    const QString folder = dir.path() + "/";
    const TtbTableDef &def = *FindTableDef("TimeZoneMaster");
    TbCreateTableFile(def, folder + def.FileName);
    TtbTable t;
    t.SetDatabaseName(folder);
    t.SetTableName(def.TableName);
    t.Open();
    t.StartTransaction();
    for (int id = 1; id <= kZones; ++id) {
      t.Insert();
      t.FieldByName("TznID").SetAsInteger(id);
      t.FieldByName("GmtOffsetSign").SetAsString(id % 3 ? "-" : "+");
      t.FieldByName("GmtOffset").SetAsDateTime((id % 12) / 24.0);
      t.FieldByName("DayLightSaving").SetAsString(id % 2 ? "Y" : "N");
      t.Post();
    }
    t.Commit();
    return folder;
  }();
  return path;
}

const TDateTime kCallDate = EncodeDate(2015, 3, 8);

void TimeZoneCalc_PerCallIn(benchmark::State &state) {
  TzTimeZoneCalc calc(true, ZoneFolder(), 1);
  calc.IsDispatchTznIdOk(1);
  int id = 0;
  for (auto _ : state) {
    id = id % kZones + 1;
    TDateTime date = 0, time = 0;
    benchmark::DoNotOptimize(calc.IsScheduleTznIdOk(id));
    calc.CalcActualDateAndTime(kCallDate, (id % 24) / 24.0, date, time);
    benchmark::DoNotOptimize(date + time);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(TimeZoneCalc_PerCallIn);

void TimeZoneCalc_DirectFloor(benchmark::State &state) {
  sqlite3 *db = nullptr;
  sqlite3_open_v2((ZoneFolder() + "TznMast.dat").toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt *stmt = nullptr;
  sqlite3_prepare_v2(db, "SELECT DayLightSaving, GmtOffsetSign, GmtOffset FROM TimeZoneMaster WHERE TznID = ?1", -1,
                     &stmt, nullptr);
  int id = 0;
  for (auto _ : state) {
    id = id % kZones + 1;
    sqlite3_bind_int(stmt, 1, id);
    if (sqlite3_step(stmt) == SQLITE_ROW)
      benchmark::DoNotOptimize(sqlite3_column_double(stmt, 2));
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(TimeZoneCalc_DirectFloor);

void TimeZoneCalc_ConversionOnly(benchmark::State &state) {
  TzTimeZoneCalc calc(true, ZoneFolder(), 1);
  calc.IsDispatchTznIdOk(1);
  calc.IsScheduleTznIdOk(4);
  int minute = 0;
  for (auto _ : state) {
    minute = (minute + 7) % 1440;
    TDateTime date = 0, time = 0;
    calc.CalcActualDateAndTime(kCallDate, minute / 1440.0, date, time);
    benchmark::DoNotOptimize(date + time);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(TimeZoneCalc_ConversionOnly);

}  // namespace
