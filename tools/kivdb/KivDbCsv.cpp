// kivdb export and import: any table to and from CSV.
#include "KivDbTool.h"
#include "db/TableCatalog.h"

#include "engine/TbGuards.h"
#include "util/Zstrrtns.h"

#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

QString Quote(const QString &text) { return '"' + QString(text).replace('"', "\"\"") + '"'; }

// One CSV field: its text, whether it was quoted (an unquoted empty field is null), where it lies
// in the text, and what is wrong with its quoting (empty when nothing).
struct CsvField {
  QString Text;
  bool Quoted = false;
  qsizetype Start = 0;  // offset of its first character in the text
  qsizetype End = 0;    // offset just after it
  QString Problem;
};
struct CsvRow {
  QVector<CsvField> Fields;
  int Line = 0;  // the line it starts on, from 1
};

// Splits CSV text into rows; quoted fields may hold commas, quotes ("") and line breaks. A quote
// inside an unquoted value and text after a closing quote are kept as they stand and marked as
// the field's problem: taking such a value apart would change it.
QVector<CsvRow> ParseCsv(const QString &text) {
  QVector<CsvRow> rows;
  CsvRow row;
  CsvField field;
  int line = 1;
  row.Line = 1;
  bool inQuotes = false, any = false;
  auto endField = [&](qsizetype at) {
    field.End = at;
    row.Fields << field;
    field = {};
    field.Start = at + 1;
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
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
    if (c == ',') {
      endField(i);
      any = true;
    } else if (c == '\n' || c == '\r') {
      const qsizetype at = i;
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
        ++i;
      if (any || !field.Text.isEmpty()) {
        endField(at);
        rows << row;
      }
      row = {};
      field = {};
      field.Start = i + 1;
      any = false;
      row.Line = ++line;
    } else if (c == '"' && !field.Quoted && field.Text.isEmpty()) {
      inQuotes = field.Quoted = any = true;
    } else {
      if (field.Problem.isEmpty()) {
        if (field.Quoted)
          field.Problem = "text after the closing quote";
        else if (c == '"')
          field.Problem = "a quote inside an unquoted value (quote the whole value and double its quotes)";
      }
      field.Text += c;
      any = true;
    }
  }
  if (inQuotes)
    throw KivDbError(QString("line %1: a quoted value is not closed").arg(row.Line));
  if (any || !field.Text.isEmpty()) {
    endField(text.size());
    rows << row;
  }
  return rows;
}

// A value as an error message shows it: control characters made visible, and cut after 40
// characters with its length given, so that a huge value cannot flood the error stream.
QString Hex(QChar c) { return QString("\\x%1").arg(c.unicode(), 2, 16, QChar('0')); }

QString Echo(const QString &value) {
  constexpr qsizetype MaxShown = 40;
  QString shown;
  for (const QChar c : value.left(MaxShown))
    shown += c.unicode() < 0x20 || c.unicode() == 0x7F ? Hex(c) : QString(c);
  if (value.size() > MaxShown)
    shown += QString("... (%1 characters)").arg(value.size());
  return '"' + shown + '"';
}

// Why the table cannot take the text as the field's value unchanged; empty when it can (the
// engine still checks dates, times and ranges). Numbers are read strictly: "5\0" is no 5.
QString RefusalOf(const TtbFieldDef &def, const QString &value) {
  const bool text = def.Type == TtbFieldType::String;
  for (const QChar c : value) {
    const bool lineBreak = c == '\t' || c == '\n' || c == '\r';
    if ((c.unicode() < 0x20 && !(text && lineBreak)) || c.unicode() == 0x7F)
      return "the value " + Echo(value) + " holds the control character " + Hex(c);
  }
  // The table would cut a longer text to the field's size.
  if (text) {
    if (value.size() > def.Size)
      return "the value " + Echo(value) + QString(" is longer than the field's %1 characters").arg(def.Size);
    return {};
  }
  // No date, time or number needs more: a longer value is refused before anything echoes it.
  constexpr qsizetype MaxNumericText = 64;
  if (value.size() > MaxNumericText)
    return QString("the value %1 is too long for a field of this type").arg(Echo(value));
  const QString t = value.trimmed();
  if (t.isEmpty())
    return {};  // blanks: no value (null), as an empty field
  switch (def.Type) {
  case TtbFieldType::AutoInc:
  case TtbFieldType::Integer:
  case TtbFieldType::Smallint: {
    static const QRegularExpression integer("^[+-]?[0-9]+$");
    if (!integer.match(t).hasMatch())
      return QString("%1 is not a whole number").arg(Echo(value));
    return {};
  }
  case TtbFieldType::Float: {
    bool ok = false;
    const double d = t.toDouble(&ok);
    if (!ok || !std::isfinite(d))
      return QString("%1 is not a finite number").arg(Echo(value));
    return {};
  }
  default:
    return {};
  }
}

// The row and field a text offset lies in, for messages: "row 3 (line 4), field Name".
QString PlaceOf(const QVector<CsvRow> &rows, const QStringList &header, qsizetype offset) {
  for (int r = 0; r < rows.size(); ++r)
    for (int c = 0; c < rows[r].Fields.size(); ++c)
      if (offset >= rows[r].Fields[c].Start && offset < std::max(rows[r].Fields[c].End, rows[r].Fields[c].Start + 1))
        return r == 0 ? QString("the header (line 1), column %1").arg(c + 1)
                      : QString("row %1 (line %2), field %3").arg(r).arg(rows[r].Line).arg(header.value(c, QString::number(c + 1)));
  return QString("at character %1").arg(offset + 1);
}

// The CSV text of the file's bytes in the encoding asked for. Bytes that are not UTF-8 are
// refused (naming where they are) rather than replaced: a replacement would change the data.
QString CsvText(const QByteArray &bytes, TKivDbEncoding encoding) {
  if (encoding == TKivDbEncoding::Latin1)
    return QString::fromLatin1(bytes);
  QString text = QString::fromUtf8(bytes);
  const qsizetype bad = FirstInvalidUtf8Byte(bytes);
  if (bad >= 0) {
    const qsizetype offset = QString::fromUtf8(bytes.left(bad)).size();
    QStringList header;
    QVector<CsvRow> rows;
    try {
      rows = ParseCsv(text);
    } catch (const KivDbError &) {
      // The place is still told by character below.
    }
    if (!rows.isEmpty())
      for (const CsvField &f : rows[0].Fields)
        header << f.Text.trimmed();
    throw KivDbError(PlaceOf(rows, header, offset) +
                     QString(": the file is not UTF-8 there (byte %1 is 0x%2); give --encoding latin1 for a "
                             "Latin-1 file; nothing was imported")
                         .arg(bad + 1)
                         .arg(quint8(bytes[bad]), 2, 16, QChar('0')));
  }
  if (text.startsWith(QChar(0xFEFF)))
    text.remove(0, 1);  // a byte order mark is not part of the first field name
  return text;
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

// A numeric field's value as a person reads it: times as "hh:mm:ss" (".zzz" only when there are
// milliseconds), hours rounded to six decimals (a computed pay hour carries float noise such as
// 7.500000000058208), other numbers in their shortest exact form. The program stores computed times
// to the millisecond, so for its own records this text reads back to the very same value.
bool IsHoursField(const TtbFieldDef &def) { return def.Type == TtbFieldType::Float && def.Name.endsWith("Hrs"); }

QString ReadableText(const TtbField &f) {
  if (f.Def().Type != TtbFieldType::Float)
    return f.AsString();
  const double value = IsHoursField(f.Def()) ? std::round(f.AsFloat() * 1e6) / 1e6 : f.AsFloat();
  return QString::number(value == 0 ? 0.0 : value, 'g', QLocale::FloatingPointShortest);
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
        values << (f.Def().Type == TtbFieldType::String ? Quote(f.AsString()) : ReadableText(f));
    }
    out << values.join(',') << '\n';
  }
}

int KivDbImport(const TKivDbTableRef &ref, const QByteArray &csvBytes, TKivDbEncoding encoding) {
  const QVector<CsvRow> rows = ParseCsv(CsvText(csvBytes, encoding));
  if (rows.isEmpty())
    throw KivDbError("the CSV file is empty: its first line must name the fields");
  TtbTable t;
  OpenTable(t, ref);
  QVector<int> columns;
  QStringList header;
  for (int c = 0; c < rows[0].Fields.size(); ++c) {
    const CsvField &name = rows[0].Fields[c];
    if (!name.Problem.isEmpty())
      throw KivDbError(QString("the header (line 1), column %1: %2").arg(c + 1).arg(name.Problem));
    const int i = t.Def()->FieldIndex(name.Text.trimmed());
    if (i < 0)
      throw KivDbError(QString("the table %1 has no field %2").arg(t.Def()->TableName, Echo(name.Text)));
    // With a field named twice, one of the two values would silently be lost.
    const int earlier = int(columns.indexOf(i));
    if (earlier >= 0)
      throw KivDbError(QString("the header names the field %1 twice (columns %2 and %3)")
                           .arg(t.Def()->Fields[i].Name)
                           .arg(earlier + 1)
                           .arg(c + 1));
    columns << i;
    header << t.Def()->Fields[i].Name;
  }
  TtbTransaction transaction(t);  // nothing is imported unless every row is
  for (int r = 1; r < rows.size(); ++r) {
    const CsvRow &row = rows[r];
    const QString where = QString("row %1 (line %2)").arg(r).arg(row.Line);
    if (row.Fields.size() != columns.size())
      throw KivDbError(QString("%1: %2 values where the header names %3 fields; nothing was imported")
                           .arg(where)
                           .arg(row.Fields.size())
                           .arg(columns.size()));
    t.Insert();
    for (int c = 0; c < columns.size(); ++c) {
      const CsvField &v = row.Fields[c];
      TtbField f = t.Fields(columns[c]);
      const QString at = where + ", field " + header[c];
      if (!v.Quoted && v.Text.isEmpty()) {
        f.Clear();
        continue;
      }
      const QString refusal = v.Problem.isEmpty() ? RefusalOf(f.Def(), v.Text) : v.Problem;
      if (!refusal.isEmpty())
        throw KivDbError(at + ": " + refusal + "; nothing was imported");
      try {
        f.SetAsString(v.Text);
      } catch (const Exception &e) {
        throw KivDbError(at + ": " + e.Message() + "; nothing was imported");
      }
    }
    try {
      t.Post();
    } catch (const Exception &e) {
      throw KivDbError(where + ": " + e.Message() + "; nothing was imported");
    }
  }
  transaction.Commit();
  return static_cast<int>(rows.size()) - 1;
}
