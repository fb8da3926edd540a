// `kivdb import` on any CSV bytes, into a scratch weekly schedule file (a table with a field of
// every type): the import either adds every row, each value exactly as written (read back from
// the file), or refuses naming the place (the row and line, the header, or the line of an
// unclosed quote) and adds nothing. What it added exports and imports again to the same records.
#include "FuzzSupport.h"

#include "KivDbTool.h"
#include "db/TableCatalog.h"
#include "engine/TbEngine.h"

#include <QRegularExpression>
#include <QTextStream>

#include <sqlite3.h>

#include <cmath>
#include <map>

using fuzz::Check;

namespace {

struct TField {
  QString Text;
  bool Quoted = false;
};
using TRow = QVector<TField>;

// The CSV read plainly: quoted fields may hold commas, doubled quotes and line breaks; an empty
// line is no row. False when the quoting is irregular (such input must be refused).
bool ModelParse(const QString &text, QVector<TRow> &rows) {
  TRow row;
  TField field;
  bool inQuotes = false, any = false, regular = true;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (inQuotes) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field.Text += '"';
        ++i;
      } else if (c == '"') {
        inQuotes = false;
      } else {
        field.Text += c;
      }
    } else if (c == ',') {
      row << field;
      field = {};
      any = true;
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
        ++i;
      if (any || !field.Text.isEmpty()) {
        row << field;
        rows << row;
      }
      row = {};
      field = {};
      any = false;
    } else if (c == '"' && !field.Quoted && field.Text.isEmpty()) {
      inQuotes = field.Quoted = any = true;
    } else {
      regular = regular && !field.Quoted && c != '"';
      field.Text += c;
      any = true;
    }
  }
  if (any || !field.Text.isEmpty()) {
    row << field;
    rows << row;
  }
  return regular && !inQuotes;
}

// Every record of the file by rowid: each column's SQLite value as a QVariant.
std::map<qint64, QVariantList> StoredRecords(const QString &path, int columns) {
  std::map<qint64, QVariantList> records;
  sqlite3 *db = nullptr;
  sqlite3_stmt *stmt = nullptr;
  if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db, "SELECT rowid, * FROM ScheduleCurrent", -1, &stmt, nullptr) != SQLITE_OK)
    fuzz::Fail("the scratch table can be read", sqlite3_errmsg(db));
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    QVariantList values;
    for (int c = 1; c <= columns; ++c) {
      switch (sqlite3_column_type(stmt, c)) {
        case SQLITE_NULL: values << QVariant(); break;
        case SQLITE_INTEGER: values << QVariant(qint64(sqlite3_column_int64(stmt, c))); break;
        case SQLITE_FLOAT: values << QVariant(sqlite3_column_double(stmt, c)); break;
        default:
          values << QVariant(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, c)),
                                               sqlite3_column_bytes(stmt, c)));
      }
    }
    records[sqlite3_column_int64(stmt, 0)] = values;
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return records;
}

QString ScratchTable(const TtbTableDef &def, const QString &name) {
  const QString dir = fuzz::ScratchDir() + name + ".SCH/";
  QDir(dir).removeRecursively();
  QDir().mkpath(dir);
  TbCreateTableFile(def, dir + "SchCurr.Dat");
  return dir + "SchCurr.Dat";
}

QString Export(const QString &path) {
  QString text;
  QTextStream out(&text);
  KivDbExport({path, {}}, out);
  out.flush();
  return text;
}

// The stored value of one written text, for the field types whose text has one exact reading.
void CheckValue(const TtbFieldDef &f, const TField &v, const QVariant &stored, int row) {
  const QString where = QString("row %1, field %2: \"%3\" stored as \"%4\"").arg(row).arg(f.Name, v.Text, stored.toString());
  if (!v.Quoted && v.Text.isEmpty()) {
    if (f.Type != TtbFieldType::AutoInc)
      Check(stored.isNull(), "an empty field imports as no value", where);
    return;
  }
  switch (f.Type) {
    case TtbFieldType::String:
      Check(stored.typeId() == QMetaType::QString && stored.toString() == v.Text, "a text imports exactly", where);
      break;
    case TtbFieldType::Integer:
    case TtbFieldType::Smallint:
      if (v.Text.trimmed().isEmpty())
        Check(stored.isNull(), "a blank number imports as no value", where);
      else
        Check(stored.typeId() == QMetaType::LongLong && stored.toLongLong() == v.Text.trimmed().toLongLong(),
              "a whole number imports exactly", where);
      break;
    case TtbFieldType::Float:
      if (v.Text.trimmed().isEmpty())
        Check(stored.isNull(), "a blank number imports as no value", where);
      else
        Check(stored.toDouble() == v.Text.trimmed().toDouble(), "a number imports exactly", where);
      break;
    default:
      break;  // dates and times: read in several forms; the export round trip checks them
  }
}

const char kHeader[] = "SchId,EmpId,SitCode,PostNo,StartDate,StartTime,BillingHrs,ShiftType\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const TtbTableDef &def = *FindTableDef("ScheduleCurrent");
  fuzz::Input in(data, size);
  const quint8 mode = in.Take<quint8>();
  QByteArray bytes = in.Rest();
  if (mode & 1)
    bytes.prepend(kHeader);  // past the header most of the time, to the rows
  const TKivDbEncoding encoding = mode & 2 ? TKivDbEncoding::Latin1 : TKivDbEncoding::Utf8;

  const QString path = ScratchTable(def, "import");
  int added = -1;
  QString refusal;
  try {
    added = KivDbImport({path, {}}, bytes, encoding);
  } catch (const KivDbError &e) {
    refusal = e.Message();
  }
  const std::map<qint64, QVariantList> stored = StoredRecords(path, int(def.Fields.size()));
  if (added < 0) {
    static const QRegularExpression place(
        R"(^(row \d+ \(line \d+\)|the header |the header \(line 1\), column \d+: |line \d+: a quoted value is not closed$|the CSV file is empty|the table ScheduleCurrent has no field |at character \d+: ))");
    Check(place.match(refusal).hasMatch(), "a refusal names its place", refusal);
    Check(stored.empty(), "a refused import adds nothing", refusal);
    return 0;
  }

  // Added: every row, each value as written.
  QString text = encoding == TKivDbEncoding::Latin1 ? QString::fromLatin1(bytes) : QString::fromUtf8(bytes);
  if (text.startsWith(QChar(0xFEFF)))
    text.remove(0, 1);
  QVector<TRow> rows;
  Check(ModelParse(text, rows), "irregular quoting is refused", text.left(200));
  Check(added == rows.size() - 1 && stored.size() == size_t(added), "every row is added, once",
        QString("%1 rows, %2 added, %3 stored").arg(rows.size() - 1).arg(added).arg(stored.size()));
  QVector<int> columns;
  for (const TField &name : rows[0])
    columns << def.FieldIndex(name.Text.trimmed());
  // Rows that name their SchId are that record; the others were numbered in turn after the rest.
  const int schId = def.FieldIndex("SchId");
  std::map<qint64, QVariantList> unclaimed = stored;
  QVector<const QVariantList *> recordOf(rows.size(), nullptr);
  for (int r = 1; r < rows.size(); ++r)
    for (int c = 0; c < columns.size(); ++c)
      if (columns[c] == schId && !rows[r][c].Text.trimmed().isEmpty() && rows[r][c].Text.trimmed().toLongLong() != 0) {
        const auto found = stored.find(rows[r][c].Text.trimmed().toLongLong());
        Check(found != stored.end(), "a row's own SchId is its record", rows[r][c].Text);
        recordOf[r] = &found->second;
        unclaimed.erase(found->first);
      }
  auto next = unclaimed.begin();
  for (int r = 1; r < rows.size(); ++r) {
    if (recordOf[r] == nullptr)
      recordOf[r] = &(next++)->second;
    for (int c = 0; c < columns.size(); ++c)
      CheckValue(def.Fields[columns[c]], rows[r][c], (*recordOf[r])[columns[c]], r);
  }

  // The export imports again to the same records.
  const QString exported = Export(path);
  const QString again = ScratchTable(def, "again");
  try {
    KivDbImport({again, {}}, exported.toUtf8());
  } catch (const KivDbError &e) {
    fuzz::Fail("an export imports again", e.Message() + "\n" + exported.left(500));
  }
  Check(Export(again) == exported, "an export imports again to the same records", exported.left(500));
  return 0;
}
