// kivdb export and import: any table to and from CSV.
#include "KivDbTool.h"

#include "db/TbEngine.h"

#include <QFileInfo>
#include <QLocale>

#include <cmath>

namespace {

QString Quote(const QString &text) { return '"' + QString(text).replace('"', "\"\"") + '"'; }

// One CSV field: its text and whether it was quoted (an unquoted empty field is null).
struct CsvField {
  QString Text;
  bool Quoted = false;
};
struct CsvRow {
  QVector<CsvField> Fields;
  int Line = 0;  // the line it starts on, from 1
};

// Splits CSV text into rows; quoted fields may hold commas, quotes ("") and line breaks.
QVector<CsvRow> ParseCsv(const QString &text) {
  QVector<CsvRow> rows;
  CsvRow row;
  CsvField field;
  int line = 1;
  row.Line = 1;
  bool inQuotes = false, any = false;
  for (int i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (inQuotes) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field.Text += '"';
        ++i;
      } else if (c == '"') {
        inQuotes = false;
      } else {
        if (c == '\n')
          ++line;
        field.Text += c;
      }
      continue;
    }
    if (c == '"') {
      inQuotes = field.Quoted = any = true;
    } else if (c == ',') {
      row.Fields << field;
      field = {};
      any = true;
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
        ++i;
      if (any || !field.Text.isEmpty()) {
        row.Fields << field;
        rows << row;
      }
      row = {};
      field = {};
      any = false;
      row.Line = ++line;
    } else {
      field.Text += c;
      any = true;
    }
  }
  if (inQuotes)
    throw KivDbError(QString("line %1: a quoted value is not closed").arg(row.Line));
  if (any || !field.Text.isEmpty()) {
    row.Fields << field;
    rows << row;
  }
  return rows;
}

void OpenTable(TtbTable &t, const TKivDbTableRef &ref) {
  if (!ref.Directory.isEmpty())
    t.SetDatabaseName(ref.Directory);
  t.SetTableName(ref.TableName);
  t.Open();
}

}  // namespace

TKivDbTableRef KivDbResolveTable(const QString &table, const QString &dir) {
  if (table.contains('/'))
    return {table, {}};
  const TtbTableDef *def = FindTableDef(table);
  if (!def) {
    QStringList names;
    for (const TtbTableDef &d : TableCatalog())
      names << d.TableName;
    throw KivDbError(QString("unknown table \"%1\"; the tables are: %2 (a weekly schedule is named by its file path)")
                         .arg(table, names.join(", ")));
  }
  if (def->TableName == "ScheduleCurrent")
    throw KivDbError("ScheduleCurrent lives in weekly files: name the file, e.g. QELDIR/20240107.SCH/SchCurr.Dat");
  return {def->TableName, dir.isEmpty() ? QStringLiteral("./") : dir};
}

namespace {

// A numeric field's value as text that reads back to the very same number: floats in their
// shortest exact form, times as "hh:mm:ss[.zzz]" only where that form is exact (a time computed
// by the program need not fall on a whole millisecond) and otherwise as the day fraction itself.
QString ExactText(const TtbField &f) {
  switch (f.Def().Type) {
    case TtbFieldType::Float:
      return QString::number(f.AsFloat(), 'g', QLocale::FloatingPointShortest);
    case TtbFieldType::Time: {
      const double fraction = f.AsFloat();
      const double ms = std::round(fraction * 86400000.0);
      if (ms < 86400000.0 && ms / 86400000.0 == fraction)
        return f.AsString();
      return QString::number(fraction, 'g', QLocale::FloatingPointShortest);
    }
    default:
      return f.AsString();
  }
}

}  // namespace

void KivDbExport(const TKivDbTableRef &ref, QTextStream &out) {
  TtbTable t;
  t.ReadOnly = true;
  OpenTable(t, ref);
  QStringList header;
  for (const TtbFieldDef &f : t.Def()->Fields)
    header << Quote(f.Name);
  out << header.join(',') << '\n';
  for (t.First(); !t.Eof(); t.Next()) {
    QStringList values;
    for (int i = 0; i < t.FieldCount(); ++i) {
      TtbField f = t.Fields(i);
      if (f.IsNull())
        values << QString();
      else
        values << (f.Def().Type == TtbFieldType::String ? Quote(f.AsString()) : ExactText(f));
    }
    out << values.join(',') << '\n';
  }
}

int KivDbImport(const TKivDbTableRef &ref, const QString &csvText) {
  const QVector<CsvRow> rows = ParseCsv(csvText);
  if (rows.isEmpty())
    throw KivDbError("the CSV file is empty: its first line must name the fields");
  TtbTable t;
  OpenTable(t, ref);
  QVector<int> columns;
  for (const CsvField &name : rows[0].Fields) {
    const int i = t.Def()->FieldIndex(name.Text.trimmed());
    if (i < 0)
      throw KivDbError(QString("the table %1 has no field \"%2\"").arg(t.Def()->TableName, name.Text));
    columns << i;
  }
  t.StartTransaction();
  try {
    for (int r = 1; r < rows.size(); ++r) {
      const CsvRow &row = rows[r];
      try {
        if (row.Fields.size() != columns.size())
          throw KivDbError(QString("%1 values where the header names %2 fields").arg(row.Fields.size()).arg(columns.size()));
        t.Insert();
        for (int c = 0; c < columns.size(); ++c) {
          const CsvField &v = row.Fields[c];
          TtbField f = t.Fields(columns[c]);
          if (!v.Quoted && v.Text.isEmpty())
            f.Clear();
          else
            f.SetAsString(v.Text);
        }
        t.Post();
      } catch (const Exception &e) {
        throw KivDbError(QString("row %1 (line %2): %3; nothing was imported").arg(r).arg(row.Line).arg(e.Message()));
      }
    }
    t.Commit();
  } catch (...) {
    t.Rollback();
    throw;
  }
  return static_cast<int>(rows.size()) - 1;
}
