// Table definitions: the fields (name, type, size), the indexes (full name, number, key fields) and
// the file name of a table, and the catalog through which the engine finds a table by its name.
//
// The engine knows no table of its own. The program registers its catalog (TbSetCatalog) before
// any table is opened; a table object then finds its definition by table name, or, for a table
// named by a file path, by the file's name.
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

  QHash<QString, int> FieldPos;  // lower-case name -> position; filled by TbIndexFields
  // Another program's writes to it are waited for (the call-ins the phone call handler stores): on
  // a server, a trigger notifies each committed change on the channel named after the table.
  bool NotifiesChanges = false;
};

// Fills FieldPos of every table; a catalog calls it once on the tables it registers.
void TbIndexFields(QVector<TtbTableDef> &tables);

// Registers the tables the engine can open. The vector must outlive every table object; a second
// call replaces the first.
void TbSetCatalog(const QVector<TtbTableDef> *tables);
// The table of that name (without regard to case), or nullptr (also when none is registered).
const TtbTableDef *TbFindTableDef(const QString &tableName);
// The table stored under that file name (without regard to case, directory ignored), or nullptr.
const TtbTableDef *TbFindTableDefByFile(const QString &fileName);

// True when the index is the table's AutoInc key alone: the row id itself serves it, no index is
// kept and its keys are unique.
bool TbIndexIsRowId(const TtbTableDef &def, const TtbIndexDef &index);
// The name of the database index kept for a catalog index: "<table>_ix<number>".
QString TbIndexName(const TtbTableDef &def, const TtbIndexDef &index);
