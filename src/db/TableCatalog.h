// The table catalog: every table the program and its tools know, with its fields (name, type,
// size), its indexes (full name, number, key fields) and its file name.
//
// This is the one place table layouts are defined. The engine reads identifiers only from here,
// and the tools create table files from it; the program itself creates no table.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

enum class TtbFieldType { AutoInc, Integer, Smallint, String, Date, Time, Float };

struct TtbFieldDef {
  QString Name;
  TtbFieldType Type;
  int Size = 0;  // String n only
  // One-letter code fields are compared without regard to case (NOCASE collation).
  bool NoCase() const { return Type == TtbFieldType::String && Size == 1; }
  bool IsNumeric() const { return Type != TtbFieldType::String; }
};

struct TtbIndexDef {
  QString FullName;    // as the program names it, e.g. " 7 - ActivityState+ActivityDate+ActivityTime"
  int Number = 0;      // what "7" selects
  QStringList Fields;  // the key fields, in key order
};

struct TtbTableDef {
  QString TableName;     // the name in the database, e.g. "LocalKIVMaster"
  QString FileName;      // the file in the database directory, e.g. "KivMstL.dat"
  QString DatabaseName;  // "KIV" or "QEL"
  QVector<TtbFieldDef> Fields;
  QVector<TtbIndexDef> Indexes;

  // Position of the field (name compared without regard to case), or -1.
  int FieldIndex(const QString &name) const;
  // The index chosen by its full name or by its number alone ("7", " 7 "), or nullptr.
  const TtbIndexDef *FindIndex(const QString &nameOrNumber) const;
  // Position of the AutoInc field, or -1.
  int AutoIncField() const;

  QHash<QString, int> FieldPos;  // lower-case name -> position; filled by the catalog
};

// Every table, in a fixed order.
const QVector<TtbTableDef> &TableCatalog();
// The table of that name (without regard to case), or nullptr.
const TtbTableDef *FindTableDef(const QString &tableName);
// The table stored under that file name (without regard to case, directory ignored), or nullptr.
const TtbTableDef *FindTableDefByFile(const QString &fileName);

// The file name of every weekly schedule file: "SchCurr.Dat".
inline const QString SchCurrFileName = QStringLiteral("SchCurr.Dat");
