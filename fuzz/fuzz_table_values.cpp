// Table records written by other programs: SQLite keeps whatever storage class a program gives a
// column (a text in a date column, a huge number in a Smallint, a blob anywhere). A waiting
// call-in with such values is read by the engine's field conversions and by the call-in scan
// without undefined behaviour: a date or time no conversion can hold reads as the zero date, and
// any refusal is a database error. A value of the field's own type written through the engine
// reads back as written.
#include "FuzzSupport.h"

#include "config/KivGlb.h"
#include "db/KivDb_.h"
#include "db/TableCatalog.h"
#include "engine/TbValues.h"
#include "../tests/common/SubsystemObjects.h"
#include "util/Ztimrtns.h"

#include <sqlite3.h>

#include <cmath>

using fuzz::Check;

namespace {

struct TSetup {
  TKivDb_Dm *Dm = nullptr;
  TSubsystemObjects *Objects = nullptr;
  std::unique_ptr<TCallInProcessor> CallIns;
  sqlite3 *Db = nullptr;  // the other program's connection to the call-in file
  const TtbTableDef *Def = nullptr;
};

TSetup &Setup() {
  static TSetup *setup = [] {
    auto *s = new TSetup;
    const QString local = fuzz::ScratchDir() + "local/", qel = fuzz::ScratchDir() + "qel/";
    QDir().mkpath(local);
    QDir().mkpath(qel);
    for (const TtbTableDef &def : TableCatalog())
      if (def.TableName != "ScheduleCurrent")
        TbCreateTableFile(def, (def.DatabaseName == "KIV" ? local : qel) + def.FileName);
    s->Def = FindTableDef("LocalKIVMaster");
    GlbLocalDataDir = local;
    s->Dm = new TKivDb_Dm;
    s->Dm->SysVars.QELDataDir = qel;
    s->Dm->InzVars();
    if (!s->Dm->OpenDatabases())
      fuzz::Fail("the data module opens the scratch databases");
    s->Objects = new TSubsystemObjects(*s->Dm);
    if (sqlite3_open_v2((local + "KivMstL.dat").toUtf8().constData(), &s->Db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
      fuzz::Fail("the call-in file opens");
    sqlite3_busy_timeout(s->Db, 5000);
    return s;
  }();
  return *setup;
}

void Exec(sqlite3 *db, const char *sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
    fuzz::Fail("the other program's statement runs", QString::fromUtf8(sqlite3_errmsg(db)));
}

// One waiting call-in whose every column (but the key) holds a value of the class the fuzzer picks.
void InsertForeignRecord(TSetup &s, fuzz::Input &in, bool waiting) {
  QStringList names, marks;
  for (const TtbFieldDef &f : s.Def->Fields)
    if (f.Type != TtbFieldType::AutoInc) {
      names << '"' + f.Name + '"';
      marks << "?";
    }
  const QByteArray sql = QString("INSERT INTO LocalKIVMaster (%1) VALUES (%2)").arg(names.join(','), marks.join(',')).toUtf8();
  sqlite3_stmt *stmt = nullptr;
  if (sqlite3_prepare_v2(s.Db, sql.constData(), -1, &stmt, nullptr) != SQLITE_OK)
    fuzz::Fail("the insert is prepared", QString::fromUtf8(sqlite3_errmsg(s.Db)));
  int pos = 0;
  for (const TtbFieldDef &f : s.Def->Fields) {
    if (f.Type == TtbFieldType::AutoInc)
      continue;
    ++pos;
    if (waiting && f.Name == "ActivityState") {
      sqlite3_bind_text(stmt, pos, "C", 1, SQLITE_STATIC);
      continue;
    }
    switch (in.Take<quint8>() % 5) {
      case 0: sqlite3_bind_null(stmt, pos); break;
      case 1: sqlite3_bind_int64(stmt, pos, in.Take<qint64>()); break;
      case 2: sqlite3_bind_double(stmt, pos, in.Take<double>()); break;
      case 3: {
        const QByteArray text = in.TakeBytes(24);
        sqlite3_bind_text(stmt, pos, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        break;
      }
      default: {
        const QByteArray blob = in.TakeBytes(12);
        sqlite3_bind_blob(stmt, pos, blob.constData(), int(blob.size()), SQLITE_TRANSIENT);
      }
    }
  }
  if (sqlite3_step(stmt) != SQLITE_DONE)
    fuzz::Fail("the foreign record is stored", QString::fromUtf8(sqlite3_errmsg(s.Db)));
  sqlite3_finalize(stmt);
}

// Every conversion of every field of the record the table stands on: a value or a database error.
void ReadEveryField(TtbTable &t) {
  for (int i = 0; i < t.FieldCount(); ++i) {
    TtbField f = t.Fields(i);
    try { (void)f.AsString(); } catch (const EDatabaseError &) {}
    try { (void)f.AsInteger(); } catch (const EDatabaseError &) {}
    try { (void)f.AsFloat(); } catch (const EDatabaseError &) {}
    try { (void)FormatDateTime("c", f.AsDateTime()); } catch (const EDatabaseError &) {}
  }
}

// A value of the field's own type through the engine, read back by a second table object.
void CheckWriteRead(TSetup &s, fuzz::Input &in) {
  const TtbFieldDef &f = s.Def->Fields[in.Take<quint8>() % s.Def->Fields.size()];
  if (f.Type == TtbFieldType::AutoInc)
    return;
  QVariant written;
  TtbTable w;
  w.SetDatabaseName(GlbLocalDataDir);
  w.SetTableName("LocalKIVMaster");
  w.Open();
  w.Insert();
  TtbField field = w.FieldByName(f.Name);
  switch (f.Type) {
    case TtbFieldType::String: {
      const QString text = QString::fromUtf8(in.TakeBytes(80));
      // A NUL is refused, never cut off silently; anything else is cut to the field's length in
      // characters (a pair of surrogates is one).
      if (text.contains(QChar(0))) {
        bool refused = false;
        try {
          field.SetAsString(text);
        } catch (const EDatabaseError &) {
          refused = true;
        }
        Check(refused, "a text holding a NUL is refused", f.Name);
        return;
      }
      field.SetAsString(text);
      written = tbvalues::FieldText(f, text);
      break;
    }
    case TtbFieldType::Integer: {
      const qint64 value = in.Take<qint32>();
      field.SetAsInteger(value);
      written = value;
      break;
    }
    case TtbFieldType::Smallint: {
      const qint64 value = in.Take<qint16>();
      field.SetAsInteger(value);
      written = value;
      break;
    }
    case TtbFieldType::Date: {
      const double day = double(qint64(in.Take<quint32>() % 3652059) - 693593);
      field.SetAsDateTime(day < 0 ? day - 0.25 : day + 0.25);  // 06:00 of that day
      written = day;
      break;
    }
    default: {
      const double fraction = double(in.Take<quint32>()) / 4294967296.0;
      field.SetAsDateTime(fraction);
      written = fraction;
    }
  }
  w.Post();
  TtbTable r;
  r.SetDatabaseName(GlbLocalDataDir);
  r.SetTableName("LocalKIVMaster");
  r.Open();
  r.First();
  Check(!r.Eof(), "a posted record is there");
  TtbField back = r.FieldByName(f.Name);
  const QVariant read = f.Type == TtbFieldType::String ? QVariant(back.AsString())
                        : f.Type == TtbFieldType::Integer || f.Type == TtbFieldType::Smallint ? QVariant(back.AsInteger())
                                                                                               : QVariant(back.AsDateTime());
  Check(read == written, "a value read back from a table equals what was written",
        f.Name + ": wrote " + written.toString() + ", read " + read.toString());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  TSetup &s = Setup();
  fuzz::Input in(data, size);
  const quint8 mode = in.Take<quint8>();
  Exec(s.Db, "DELETE FROM LocalKIVMaster");
  if (mode & 1) {
    CheckWriteRead(s, in);
    return 0;
  }
  InsertForeignRecord(s, in, mode & 2);
  // The engine's own conversions.
  {
    TtbTable t;
    t.SetDatabaseName(GlbLocalDataDir);
    t.SetTableName("LocalKIVMaster");
    t.Open();
    t.First();
    Check(!t.Eof(), "the foreign record is there");
    ReadEveryField(t);
  }
  // The call-in scan's reading of a waiting call-in, by a processor of its own (one that has taken
  // nothing in its scan yet).
  s.CallIns.reset();
  s.CallIns = std::make_unique<TCallInProcessor>(*s.Dm, s.Objects->Notifier(), TCallInSettings{});
  bool found = false;
  try {
    found = s.CallIns->FindKivRecToAutoUpdate();
  } catch (const EDatabaseError &) {
    return 0;
  }
  if (mode & 2)
    Check(found, "a waiting call-in is found whatever its other values");
  if (found) {
    for (const TDateTime v : {s.CallIns->Curr.ActualCallInDate, s.CallIns->Curr.ActualCallInTime, s.CallIns->Curr.LocalCallInDate,
                              s.CallIns->Curr.LocalCallInTime, s.CallIns->Curr.SchDate})
      Check(IsValidDateTimeValue(v), "a call-in's dates and times are dates and times", QString::number(v, 'g', 17));
    (void)s.CallIns->GetCurrKivRecDesc();
  }
  return 0;
}
