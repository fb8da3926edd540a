// kivdb: init, demo, add-callin, export and import against real folders.
#include "KivDbRun.h"
#include "db/TableCatalog.h"

#include "common/TestSupport.h"
#include "engine/TbEngine.h"
#include "status/StatusAccess.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>

using testsupport::TempFolder;

namespace {

// Counts rows through a read-only connection. It returns -1 when the query cannot be prepared or
// stepped, so a check for 0 also proves that the file opens and holds its table. The catalog
// lookup assumes the file name is known to it.
qint64 CountRecords(const QString &path) {
  sqlite3 *db = nullptr;
  sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt *stmt = nullptr;
  // The table name comes from the catalog entry matched by file name, which also covers week files
  // in folders of any name.
  const TtbTableDef *def = FindTableDefByFile(path);
  const QByteArray sql = ("SELECT count(*) FROM \"" + def->TableName + "\"").toUtf8();
  qint64 n = -1;
  if (sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
    n = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return n;
}

// Every record of a table file, by rowid, each value with its storage class and its exact value.
QStringList Records(const QString &path) {
  // Connection and statement are released before returning, so later writes to the same file are
  // not blocked by this reader.
  sqlite3 *db = nullptr;
  sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt *stmt = nullptr;
  const QByteArray sql = ("SELECT * FROM \"" + FindTableDefByFile(path)->TableName + "\" ORDER BY rowid").toUtf8();
  sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr);
  QStringList records;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    QStringList values;
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      const int type = sqlite3_column_type(stmt, i);
      // Floats are printed with 17 significant digits, which is enough to tell any two doubles
      // apart. Other types are read as text, and the type number prefix keeps integer 5 apart from
      // text "5" and NULL apart from empty text.
      const QString value = type == SQLITE_FLOAT ? QString::number(sqlite3_column_double(stmt, i), 'g', 17)
                                                 : QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, i)));
      values << QString("%1:%2").arg(type).arg(value);
    }
    records << values.join('|');
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return records;
}

// Both folder paths end in '/' and are not created here; init or demo makes them.
class KivDbToolTest : public ::testing::Test {
protected:
  void SetUp() override {
    LocalDir = Dir.File("local/");
    QelDir = Dir.File("qel/");
  }
  TempFolder Dir;
  QString LocalDir, QelDir;
};

TEST_F(KivDbToolTest, InitCreatesEveryTableAndThreeWeeksThatSqliteOpens) {
  const RunResult r = Kivdb({"init", LocalDir, QelDir});
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
  for (const TtbTableDef &def : TableCatalog()) {
    // ScheduleCurrent is skipped because its files live in the week folders, which are checked
    // below.
    if (def.TableName != "ScheduleCurrent") {
      // Tables whose DatabaseName is "KIV" are in the local folder; all others are in the QEL
      // folder.
      EXPECT_EQ(CountRecords((def.DatabaseName == "KIV" ? LocalDir : QelDir) + def.FileName), 0) << def.FileName.toStdString();
    }
  }
  const QStringList weeks = QDir(QelDir).entryList({"*.SCH"}, QDir::Dirs);
  ASSERT_EQ(weeks.size(), 3);
  for (const QString &w : weeks)
    EXPECT_EQ(CountRecords(QelDir + w + "/SchCurr.Dat"), 0);
  // A second init keeps what is there.
  const RunResult again = Kivdb({"init", LocalDir, QelDir});
  EXPECT_EQ(again.Code, 0);
  EXPECT_TRUE(again.Out.contains("kept"));
}

TEST_F(KivDbToolTest, DemoFillsOnceAndWaitingCallInsAreThere) {
  const RunResult r = Kivdb({"demo", LocalDir, QelDir});
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
  EXPECT_TRUE(QFileInfo::exists(QelDir + "qelsys.ini"));
  // The demo's employee master holds 20 records.
  EXPECT_EQ(CountRecords(QelDir + "EmpMast.dat"), 20);
  EXPECT_EQ(CountRecords(LocalDir + "KivEmpL.dat"), 21);  // differs from the master until synchronized
  // The demo adds 9 records to the local KIV master.
  EXPECT_EQ(CountRecords(LocalDir + "KivMstL.dat"), 9);
  qint64 shifts = 0;
  for (const QString &w : QDir(QelDir).entryList({"*.SCH"}, QDir::Dirs))
    shifts += CountRecords(QelDir + w + "/SchCurr.Dat");
  // 3 × 7 × 8 = 168, plus 10, gives 178 shifts across the three weeks.
  EXPECT_EQ(shifts, 3 * 7 * 8 + 10);  // the rotation, the demo call-ins' shifts and the missed ones
  TtbTable kiv;
  kiv.SetDatabaseName(LocalDir);
  kiv.SetTableName("LocalKIVMaster");
  kiv.SetIndexName("7");
  kiv.Open();
  // A record must be found with key "C" on index "7", and its last name must be filled in.
  ASSERT_TRUE(kiv.FindKey({QString("C")}));
  EXPECT_FALSE(kiv.FieldByName("EmpLastName").AsString().isEmpty());
  kiv.Close();
  // A second demo refuses and changes nothing.
  const RunResult again = Kivdb({"demo", LocalDir, QelDir});
  // A second demo exits with 1, and the employee count is still 20.
  EXPECT_EQ(again.Code, 1);
  EXPECT_TRUE(again.Err.contains("holds records already")) << again.Err.toStdString();
  EXPECT_EQ(CountRecords(QelDir + "EmpMast.dat"), 20);
}

TEST_F(KivDbToolTest, AddCallInAsThePhoneHandlerDoes) {
  ASSERT_EQ(Kivdb({"demo", LocalDir, QelDir}).Code, 0);
  const qint64 before = CountRecords(LocalDir + "KivMstL.dat");
  // The arguments are employee 1002 and call type 2, with time, caller number and site given as
  // options.
  const RunResult r = Kivdb({"add-callin", LocalDir, "1002", "2", "--at", "2024-01-10 07:05", "--caller", "+15550100101", "--site", "101"});
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
  EXPECT_EQ(CountRecords(LocalDir + "KivMstL.dat"), before + 1);
  TtbTable kiv;
  kiv.SetDatabaseName(LocalDir);
  kiv.SetTableName("LocalKIVMaster");
  kiv.Open();
  // The new record's key is read as the output's text after its second space.
  kiv.FindKey({r.Out.section(' ', 2).trimmed().toInt()});
  EXPECT_EQ(kiv.FieldByName("ActivityState").AsString(), "C");
  // The first name is taken from employee 1002 in the demo data.
  EXPECT_EQ(kiv.FieldByName("EmpFirstName").AsString(), "Maria");
  EXPECT_EQ(kiv.FieldByName("CallType").AsInteger(), 2);
  EXPECT_EQ(kiv.FieldByName("LocalCalledInDate").AsString(), "2024-01-10");
  EXPECT_EQ(kiv.FieldByName("LocalCalledInTime").AsString(), "07:05:00");
  EXPECT_EQ(kiv.FieldByName("SitID").AsInteger(), 101);

  // An unknown employee number is a runtime failure (exit code 1), not a usage error.
  const RunResult unknown = Kivdb({"add-callin", LocalDir, "4242", "1"});
  EXPECT_EQ(unknown.Code, 1);
  EXPECT_TRUE(unknown.Err.contains("employee 4242")) << unknown.Err.toStdString();
  EXPECT_TRUE(unknown.Out.isEmpty()) << unknown.Out.toStdString();  // no half "added" line
  // Wrong use gives exit code 2 and the usage.
  for (const QStringList &wrong : {QStringList{"add-callin", LocalDir, "1002", "1", "--at", "yesterday"},
                                   QStringList{"add-callin", LocalDir, "1002", "1", "--caller"},
                                   QStringList{"add-callin", LocalDir, "x", "1"},
                                   QStringList{"export", "LocalKIVMaster", "--db"}}) {
    // Malformed arguments exit with 2, which keeps them apart from the runtime failures that exit
    // with 1.
    const RunResult r = Kivdb(wrong);
    EXPECT_EQ(r.Code, 2) << wrong.join(' ').toStdString();
    EXPECT_TRUE(r.Err.contains("Usage:")) << wrong.join(' ').toStdString();
  }
  // None of the refused calls added a record.
  EXPECT_EQ(CountRecords(LocalDir + "KivMstL.dat"), before + 1);
}

// One more record with every field set, in values the program stores (times to the millisecond,
// hours to six decimals) and texts that CSV must quote.
void AddFullRecord(TtbTable &t) {
  // Each field gets a value derived from its index i, so every field of the record holds a
  // different value.
  t.Insert();
  for (int i = 0; i < t.FieldCount(); ++i) {
    TtbField f = t.Fields(i);
    switch (f.Def().Type) {
      // The text holds a quote, a comma, angle brackets, an ampersand and a newline, and is cut to
      // the field's size so the insert keeps it whole.
      case TtbFieldType::String: f.SetAsString(QString("a \"b\", <c> & d\ne").left(f.Def().Size)); break;
      case TtbFieldType::AutoInc: f.SetAsInteger(0); break;
      case TtbFieldType::Integer:
      // For example, field 3 gets -10.
      case TtbFieldType::Smallint: f.SetAsInteger(-7 - i); break;
      // For example, field 2 gets day number 45302.
      case TtbFieldType::Date: f.SetAsDateTime(45300 + i); break;
      // For example, field 3 gets 07:03:05.123 (odd fields carry milliseconds) and field 4 gets
      // 07:04:05.000.
      case TtbFieldType::Time: f.SetAsDateTime(EncodeTime(7, i % 60, 5, i % 2 ? 123 : 0)); break;
      // For example, field 4 gets 7.250004, so the value needs six decimals to be exact.
      case TtbFieldType::Float: f.SetAsFloat(7.25 + i / 1e6); break;
    }
  }
  t.Post();
}

TEST_F(KivDbToolTest, ExportImportRoundTripOverEveryTableAndABadRowChangesNothing) {
  ASSERT_EQ(Kivdb({"demo", LocalDir, QelDir}).Code, 0);
  // The first week folder's schedule file is given by its path, since ScheduleCurrent has no
  // single folder.
  const QString week = QelDir + QDir(QelDir).entryList({"*.SCH"}, QDir::Dirs).first() + "/SchCurr.Dat";
  QStringList tables{week};
  for (const TtbTableDef &def : TableCatalog())
    if (def.TableName != "ScheduleCurrent")
      tables << def.TableName;
  for (const QString &table : tables) {
    // Entries containing '/' are paths used as they are; names are resolved to their folder plus
    // the catalog file name.
    const QString dir = table.contains('/') ? QString() : (FindTableDef(table)->DatabaseName == "KIV" ? LocalDir : QelDir);
    const QString source = table.contains('/') ? table : dir + FindTableDef(table)->FileName;
    {
      // The inner block ends t before kivdb reads the file.
      TtbTable t;
      t.SetTableName(source);
      t.Open();
      AddFullRecord(t);
    }
    const RunResult exported = Kivdb({"export", source});
    ASSERT_EQ(exported.Code, 0) << exported.Err.toStdString();
    const QString csv = Dir.File("table.csv");
    // The export's output is saved as the CSV file that the import reads.
    testsupport::WriteAll(csv, exported.Out.toUtf8());
    // Into an empty table of the same kind, then out again: the same text.
    const QString fresh = Dir.File("fresh/") + QFileInfo(source).fileName();
    QDir().mkpath(Dir.File("fresh"));
    // Removes the fresh file left by the previous table's round.
    QFile::remove(fresh);
    TbCreateTableFile(*FindTableDefByFile(fresh), fresh);
    const RunResult imported = Kivdb({"import", fresh, csv});
    ASSERT_EQ(imported.Code, 0) << table.toStdString() << ": " << imported.Err.toStdString();
    // Exporting the re-imported table must give exactly the same text as the first export.
    EXPECT_EQ(Kivdb({"export", fresh}).Out, exported.Out) << table.toStdString();
    // The records themselves, not only their text, come back exactly (in the export's order).
    QStringList back = Records(fresh), stored = Records(source);
    // Both lists are sorted so the comparison ignores row order.
    back.sort();
    stored.sort();
    EXPECT_EQ(back.join('\n').toStdString(), stored.join('\n').toStdString()) << table.toStdString();
    // A non-empty result keeps the comparison from passing on two empty tables.
    EXPECT_FALSE(back.isEmpty()) << table.toStdString();
  }

  const QString bad = Dir.File("bad.csv");
  testsupport::WriteAll(bad, "SitId,PostNo,Name\n7,1,\"Gate, North\"\n7,99999,\"Too big\"\n");
  const qint64 before = CountRecords(QelDir + "PostMast.dat");
  const RunResult r = Kivdb({"import", "PostMaster", bad, "--db", QelDir});
  EXPECT_EQ(r.Code, 1);
  EXPECT_TRUE(r.Err.contains("row 2 (line 3)")) << r.Err.toStdString();
  EXPECT_TRUE(r.Err.contains("PostNo"));
  // The count is unchanged, so even the valid first row was not stored: the import is all or
  // nothing.
  EXPECT_EQ(CountRecords(QelDir + "PostMast.dat"), before);

  testsupport::WriteAll(bad, "SitId,Nonesuch\n1,2\n");
  // An unknown column is reported by its name.
  EXPECT_TRUE(Kivdb({"import", "PostMaster", bad, "--db", QelDir}).Err.contains("no field \"Nonesuch\""));
}

// Values another program (or an earlier version) stored with float noise are written as a person
// reads them, and an import of either form stores the value that text means.
TEST_F(KivDbToolTest, ExportWritesTimesAndHoursReadablyAndImportReadsBothForms) {
  // init is enough here; the one schedule record is written directly below.
  ASSERT_EQ(Kivdb({"init", LocalDir, QelDir}).Code, 0);
  const QString week = QelDir + QDir(QelDir).entryList({"*.SCH"}, QDir::Dirs).first() + "/SchCurr.Dat";
  struct Case {
    const char *Field;
    double Stored;
    const char *Written;
  };
  // Stored values with float noise and the text each must export as. For example, 1/3 of a day is
  // 08:00:00, 0.75 is 18:00:00, and 2/3 hours is written to six decimals as 0.666667. A time with
  // milliseconds keeps them.
  const Case cases[] = {
      {"StartTime", 0.29166666666424135, "07:00:00"},   // 07:00 less 0.2 microseconds
      {"EndTime", 0.75 + 1e-12, "18:00:00"},
      {"LunchStartTime", 1.0 / 3, "08:00:00"},
      {"LunchEndTime", EncodeTime(12, 30, 15, 250), "12:30:15.250"},
      {"PayHrs", 7.500000000058208, "7.5"},
      {"BillingHrs", 2.0 / 3, "0.666667"},
  };
  {
    TtbTable sch;
    sch.SetTableName(week);
    sch.Open();
    sch.Insert();
    // SchId is set to 0 here, as AddFullRecord does for auto-increment fields.
    sch.FieldByName("SchId").SetAsInteger(0);
    for (const Case &c : cases)
      sch.FieldByName(c.Field).SetAsFloat(c.Stored);
    sch.Post();
  }
  const RunResult exported = Kivdb({"export", week});
  ASSERT_EQ(exported.Code, 0);
  // Header names are quoted in the export, so they are looked up with quotes. Splitting on ','
  // relies on none of these values containing a comma.
  const QStringList header = exported.Out.section('\n', 0, 0).split(',');
  const QStringList values = exported.Out.section('\n', 1, 1).split(',');
  for (const Case &c : cases)
    EXPECT_EQ(values.value(header.indexOf('"' + QString(c.Field) + '"')), c.Written) << c.Field;

  // The readable form and the day fraction import to the same stored time.
  const QString fresh = Dir.File("fresh/SchCurr.Dat");
  QDir().mkpath(Dir.File("fresh"));
  TbCreateTableFile(*FindTableDefByFile(fresh), fresh);
  // Row 1 gives a readable start and a day-fraction end; row 2 gives the reverse. Both hold the
  // same times, since 0.29166666666666669 is 7/24 of a day.
  testsupport::WriteAll(Dir.File("both.csv"), "SchId,StartTime,EndTime\n1,07:00:00,0.75\n2,0.29166666666666669,18:00:00.000\n");
  ASSERT_EQ(Kivdb({"import", fresh, Dir.File("both.csv")}).Code, 0);
  const QStringList rows = Records(fresh);
  ASSERT_EQ(rows.size(), 2);
  // section('|', 1) drops the first column, SchId, which differs; the remaining values must match
  // exactly.
  EXPECT_EQ(rows[0].section('|', 1), rows[1].section('|', 1));
}

// kivdb report on the demo's week: what each command line gives (the reports themselves are
// tested over a hand-made week in tests/reports).
TEST_F(KivDbToolTest, ReportCommandLines) {
  ASSERT_EQ(Kivdb({"demo", LocalDir, QelDir}).Code, 0);
  struct Case {
    QStringList Args;
    int Code;
    const char *Says;  // in the output (code 0) or the error stream
  };
  // --week 20000101 resolves to the folder 19991226, the Sunday six days before that Saturday.
  const Case cases[] = {
      {{"report", "week", "--db", QelDir}, 0, "WeekStart,ClientId,SiteId,Site,PostNo,Post,Shifts"},
      {{"report", "week", "--db", QelDir, "--site", "101", "--format", "html"}, 0, "Northwind Tower"},
      {{"report", "hours", "--db", QelDir, "--shifts"}, 0, "EmpNo,LastName,FirstName,Date,SchId"},
      {{"report", "hours", "--db", QelDir, "--from", "2000-01-01", "--to", "20000102"}, 1, "does not exist"},
      {{"report", "week", "--db", QelDir, "--week", "20000101"}, 1, "19991226.SCH/SchCurr.Dat does not exist"},
      {{"report", "week", "--format", "pdf"}, 2, "--format takes csv or html"},
      {{"report", "hours", "--from", "20240101"}, 2, "--from and --to go together"},
      {{"report", "week", "--week", "2024-13-45"}, 2, "is not a date"},
      {{"report", "month"}, 2, "report takes week or hours"},
  };
  for (const Case &c : cases) {
    const RunResult r = Kivdb(c.Args);
    EXPECT_EQ(r.Code, c.Code) << c.Args.join(' ').toStdString() << ": " << r.Err.toStdString();
    // A successful case is checked on the output, a failing one on the error stream.
    EXPECT_TRUE((c.Code == 0 ? r.Out : r.Err).contains(c.Says)) << c.Args.join(' ').toStdString() << ": " << r.Err.toStdString();
  }
}

// Runs without the fixture's folders. An empty expected message is contained in any error stream,
// so --help is checked only by its exit code.
TEST(KivDbToolUsage, WrongUseShowsTheUsage) {
  const struct {
    QStringList args;
    int code;
    const char *says;
  } cases[] = {
      {{}, 2, "Usage:"},
      {{"frobnicate"}, 2, "unknown command"},
      {{"init", "/tmp"}, 2, "LOCALDIR and QELDIR"},
      {{"export", "NoTable"}, 1, "unknown table"},
      {{"export", "LocalKIVMaster", "--db", "/nonexistent/"}, 1, "/nonexistent/KivMstL.dat"},
      {{"--help"}, 0, ""},
  };
  for (const auto &c : cases) {
    const RunResult r = Kivdb(c.args);
    EXPECT_EQ(r.Code, c.code) << c.args.join(' ').toStdString();
    EXPECT_TRUE(r.Err.contains(c.says)) << c.args.join(' ').toStdString() << ": " << r.Err.toStdString();
  }
}

}  // namespace

TEST_F(KivDbToolTest, ImportRefusesWhatItWouldChangeNamingRowAndField) {
  ASSERT_EQ(Kivdb({"init", LocalDir, QelDir}).Code, 0);
  const QString csv = Dir.File("in.csv");
  // The 10 MiB value is 10 × 1024 × 1024 = 10485760 characters, the count the message must report.
  const QByteArray huge(10 * 1024 * 1024, '7');
  const struct {
    QByteArray Bytes;
    QStringList Says;
  } cases[] = {
      {"SitId,PostNo,Name\n1,1,\"ok\"\n1,2,\"Caf\xe9\"\n", {"row 2 (line 3), field Name", "not UTF-8", "--encoding latin1"}},
      {QByteArray("SitId,PostNo,Name\n1,5\0,\"a\"\n", 27), {"row 1 (line 2), field PostNo", "\"5\\x00\"", "control character"}},
      {"SitId,PostNo,Name\n1,01,x\n", {}},  // the control case: a plain row is taken
      {"SitId,PostNo,Name\n1,2,ab\"c\"d\n", {"row 1 (line 2), field Name", "a quote inside an unquoted value"}},
      {"SitId,PostNo,Name\n1,2,\"ab\"cd\n", {"row 1 (line 2), field Name", "text after the closing quote"}},
      {"SitId,PostNo,postno\n1,2,3\n", {"names the field PostNo twice (columns 2 and 3)"}},
      {"SitId,PostNo,AssignedHrs\n1,2,inf\n", {"row 1 (line 2), field AssignedHrs", "\"inf\" is not a finite number"}},
      {"SitId,PostNo,AssignedHrs\n1,2,nan\n", {"field AssignedHrs", "\"nan\" is not a finite number"}},
      {"SitId,PostNo,Name\n1,2," + QByteArray(51, 'n') + "\n", {"field Name", "longer than the field's 50 characters"}},
      {"SitId,PostNo,Name\n1,2," + huge + "\n", {"field Name", "(10485760 characters)"}},
      {"SitId,PostNo,Name\n1," + huge + ",x\n", {"field PostNo", "(10485760 characters)"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Bytes.left(60).toStdString());
    ASSERT_TRUE(testsupport::WriteAll(csv, c.Bytes));
    // Each case starts from a newly created, empty PostMast.dat.
    QFile::remove(QelDir + "PostMast.dat");
    TbCreateTableFile(*FindTableDef("PostMaster"), QelDir + "PostMast.dat");
    const RunResult r = Kivdb({"import", "PostMaster", csv, "--db", QelDir});
    // The control case has no expected messages and must store its one row.
    if (c.Says.isEmpty()) {
      EXPECT_EQ(r.Code, 0) << r.Err.toStdString();
      EXPECT_EQ(CountRecords(QelDir + "PostMast.dat"), 1);
      continue;
    }
    EXPECT_EQ(r.Code, 1);
    for (const QString &say : c.Says)
      EXPECT_TRUE(r.Err.contains(say)) << r.Err.left(400).toStdString();
    // Under 400 characters shows the error quotes only part of an oversized value.
    EXPECT_LT(r.Err.size(), 400);  // a huge value is not echoed whole
    // Zero records means even valid rows before the bad one were not stored.
    EXPECT_EQ(CountRecords(QelDir + "PostMast.dat"), 0);
  }
}

TEST_F(KivDbToolTest, ImportReadsLatin1WhenAsked) {
  ASSERT_EQ(Kivdb({"init", LocalDir, QelDir}).Code, 0);
  const QString csv = Dir.File("latin1.csv");
  ASSERT_TRUE(testsupport::WriteAll(csv, "SitId,PostNo,Name\n1,2,\"Caf\xe9\"\n"));
  const RunResult r = Kivdb({"import", "PostMaster", csv, "--db", QelDir, "--encoding", "latin1"});
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
  EXPECT_TRUE(Kivdb({"export", "PostMaster", "--db", QelDir}).Out.contains(QString::fromUtf8("\"Caf\u00e9\"")));
  // An unknown encoding is a usage error, exit code 2.
  EXPECT_EQ(Kivdb({"import", "PostMaster", csv, "--db", QelDir, "--encoding", "ebcdic"}).Code, 2);
}

// The status page's secrets: the tool prints only stored forms for VORA.INI (and a new token once),
// and each stored form matches its secret.
TEST(KivDbStatusSecretTest, PrintsStoredFormsThatMatchTheirSecret) {
  // The same input stream is used for both calls; only the password call is expected to read its
  // line.
  QString input = QStringLiteral("desk pass\n"), printed;
  QTextStream in(&input), out(&printed);
  KivDbStatusSecret(QStringLiteral("password"), in, out);
  out.flush();
  // The stored form is on the second printed line, and the entered password appears nowhere in the
  // output.
  const QString passwordLine = printed.section(QLatin1Char('\n'), 1, 1);
  ASSERT_TRUE(passwordLine.startsWith(QStringLiteral("StatusPagePasswordHash=pbkdf2-sha256:"))) << printed.toStdString();
  EXPECT_FALSE(printed.contains(QStringLiteral("desk pass")));
  // The stored form after '=' must verify against the password that was typed.
  EXPECT_TRUE(StatusSecretMatches(QStringLiteral("desk pass"), passwordLine.section(QLatin1Char('='), 1)));

  printed.clear();
  KivDbStatusSecret(QStringLiteral("token"), in, out);
  out.flush();
  // The new token is printed once on the first line after ": ", and its stored form is on the
  // third line.
  const QString token = printed.section(QLatin1Char('\n'), 0, 0).section(QStringLiteral(": "), 1);
  const QString tokenLine = printed.section(QLatin1Char('\n'), 2, 2);
  ASSERT_TRUE(tokenLine.startsWith(QStringLiteral("StatusPageTokenHash=sha256:"))) << printed.toStdString();
  EXPECT_EQ(token.size(), 64);
  EXPECT_TRUE(StatusSecretMatches(token, tokenLine.section(QLatin1Char('='), 1)));

  QString empty, ignored;
  QTextStream noInput(&empty), sink(&ignored);
  // With nothing to read for the password, the call throws KivDbError.
  EXPECT_THROW(KivDbStatusSecret(QStringLiteral("password"), noInput, sink), KivDbError);
}
