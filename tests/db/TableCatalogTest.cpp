// Spot checks of the table catalog: every table's file, a few fields with type and size, the
// indexes the program selects and their leading key fields.
#include "db/TableCatalog.h"

#include <gtest/gtest.h>

namespace {

// One expected field: its table, its name, its type, and a size that is compared only for String
// fields.
struct FieldCase {
  const char *table, *field;
  TtbFieldType type;
  int size;
};

// Each case finds the table by name and the field by index. A missing table or field stops that
// case and names it.
TEST(TableCatalog, FieldsHaveTheirTypesAndSizes) {
  using FT = TtbFieldType;
  const std::vector<FieldCase> cases = {
      {"LocalEmployeeMaster", "KivPassword", FT::Integer, 0}, {"LocalEmployeeMaster", "ChangedBy", FT::String, 7},
      {"LocalKIVMaster", "KivId", FT::AutoInc, 0},          {"LocalKIVMaster", "AutoProcessResult", FT::Smallint, 0},
      {"LocalKIVMaster", "AttachedMessageId", FT::String, 16}, {"LocalKIVMaster", "MoxaLandLineCallInId", FT::String, 10},
      {"PhoneCallInMaster", "ChangedTime", FT::Time, 0},    {"ScheduleCurrent", "SchId", FT::AutoInc, 0},
      {"ScheduleCurrent", "CheckInMonitoring", FT::String, 6}, {"ScheduleCurrent", "PayHrs", FT::Float, 0},
      {"ScheduleCurrent", "MonEndDate", FT::Date, 0},       {"EmployeeMaster", "PhoneNo", FT::String, 13},
      {"EmployeeTelePhones", "PhoneNo", FT::String, 25},    {"SiteMaster", "OverheadPct", FT::Float, 0},
      {"PostMaster", "PstId", FT::AutoInc, 0},              {"KivSendToTelNo", "Last Name", FT::String, 50},
      {"KivSendToTelNo", "ChangedDaTe", FT::Date, 0},       {"KivAuthTelNo", "Description", FT::String, 200},
      {"CellPhoneMsgLog", "CallerID", FT::String, 18},      {"KivErrorMsglog", "EventSubCode", FT::String, 100},
      {"TimeZoneMaster", "GmtOffset", FT::Time, 0},
  };
  for (const FieldCase &c : cases) {
    const TtbTableDef *t = FindTableDef(c.table);
    ASSERT_NE(t, nullptr) << c.table;
    const int i = t->FieldIndex(c.field);
    ASSERT_GE(i, 0) << c.table << "." << c.field;
    EXPECT_EQ(t->Fields[i].Type, c.type) << c.table << "." << c.field;
    // Only String fields have their size compared.
    if (c.type == FT::String) {
      EXPECT_EQ(t->Fields[i].Size, c.size) << c.table << "." << c.field;
    }
  }
}

// LocalKIVMaster has 45 fields and PhoneCallInMaster 42, and their first 41 names match in order.
// The network table's last field, at index 41, is LocalKivRef, and index "8" keys on it alone.
// FieldIndex gives -1 for a name the table lacks, and the schedule table has 57 fields.
TEST(TableCatalog, CallInMastersShareTheFirst41Fields) {
  const TtbTableDef *local = FindTableDef("LocalKIVMaster");
  const TtbTableDef *network = FindTableDef("PhoneCallInMaster");
  ASSERT_EQ(local->Fields.size(), 45);
  ASSERT_EQ(network->Fields.size(), 42);
  for (int i = 0; i < 41; ++i)
    EXPECT_EQ(local->Fields[i].Name, network->Fields[i].Name);
  // The write-back's own field: which local call-in the record was written from.
  EXPECT_EQ(network->Fields[41].Name, "LocalKivRef");
  ASSERT_NE(network->FindIndex("8"), nullptr);
  EXPECT_EQ(network->FindIndex("8")->Fields, QStringList{"LocalKivRef"});
  EXPECT_EQ(network->FieldIndex("Latitude"), -1);
  EXPECT_EQ(FindTableDef("ScheduleCurrent")->Fields.size(), 57);
}

// FindIndex accepts a bare number ("7") or the full name. Full names pad one-digit numbers with a
// leading space, as in " 7 -" beside "10 -". A null fullName skips that check.
TEST(TableCatalog, IndexesByNameAndNumberWithTheirLeadingKeys) {
  struct IndexCase {
    const char *table, *select, *fullName, *firstKeys;
  };
  const std::vector<IndexCase> cases = {
      {"LocalKIVMaster", "7", " 7 - ActivityState+ActivityDate+ActivityTime", "ActivityState+ActivityDate+ActivityTime"},
      {"PhoneCallInMaster", " 2 - Status+ProcessedType+ActualCalledInDate+ActualCalledInTime", nullptr, "Status+ProcessedType"},
      {"ScheduleCurrent", "6", " 6 - SchId", "SchId"},
      {"ScheduleCurrent", "7", " 7 - EmpId+DayOfSch+StartTime", "EmpId+DayOfSch+StartTime"},
      {"ScheduleCurrent", "10", "10 - CheckInStatus+MonStartDate+MonStartTime", "CheckInStatus+MonStartDate"},
      {"ScheduleCurrent", "11", nullptr, "CheckOutStatus+MonEndDate"},
      {"KivSendToTelNo", "1", " 1 - Type+KivID", "Type+KivID"},
      {"KivAuthTelNo", "0", " 0 - ID", "ID"},
      {"KivAuthTelNo", "2", " 2 - Status+AuthTelNo", "Status+AuthTelNo"},
      {"EmployeeTelePhones", "0", " 0 - EmpID+SortOrder+PhoneType", "EmpID+SortOrder+PhoneType"},
      {"TimeZoneMaster", "0", " 0 - TznID", "TznID"},
      {"PostMaster", " 0 - SitId+PostNo", nullptr, "SitId+PostNo"},
  };
  for (const IndexCase &c : cases) {
    const TtbIndexDef *ix = FindTableDef(c.table)->FindIndex(c.select);
    ASSERT_NE(ix, nullptr) << c.table << " " << c.select;
    if (c.fullName) {
      EXPECT_EQ(ix->FullName, c.fullName);
    }
    // Splitting on '+' gives the leading keys, and mid compares just that prefix. So an index may
    // hold more keys after them, as index 10 holds MonStartTime.
    const QStringList first = QString(c.firstKeys).split('+');
    EXPECT_EQ(ix->Fields.mid(0, first.size()), first) << c.table << " " << c.select;
  }
}

// Each table's file and database. FindTableDefByFile ignores the folder and letter case:
// "/x/y/KIVMSTL.DAT" finds LocalKIVMaster. The catalog holds 17 tables, and an unknown name gives
// nullptr.
TEST(TableCatalog, FileNamesAndDatabases) {
  const std::vector<std::array<const char *, 3>> files = {
      {"LocalEmployeeMaster", "KivEmpL.dat", "KIV"}, {"LocalKIVMaster", "KivMstL.dat", "KIV"},
      {"PhoneCallInMaster", "KivMast.dat", "QEL"},   {"EmployeeMaster", "EmpMast.dat", "QEL"},
      {"ScheduleCurrent", "SchCurr.Dat", "QEL"},     {"KivSmsOutbox", "KivOutbx.dat", "KIV"},
      {"KivCallInOutcome", "KivOutcm.dat", "KIV"}, {"KivAlert", "KivAlert.dat", "KIV"},
      {"KivAlertReply", "KivReply.dat", "KIV"}};
  for (const auto &[table, file, db] : files) {
    EXPECT_EQ(FindTableDef(table)->FileName, file);
    EXPECT_EQ(FindTableDef(table)->DatabaseName, db);
    EXPECT_EQ(FindTableDefByFile(QString("/x/y/") + QString(file).toUpper()), FindTableDef(table));
  }
  EXPECT_EQ(TableCatalog().size(), 17);
  EXPECT_EQ(FindTableDef("nonesuch"), nullptr);
}

}  // namespace
