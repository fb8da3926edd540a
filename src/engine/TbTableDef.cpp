/*
 * Looks up table definitions in a catalog the program registers, by table name or by file name,
 * and resolves a table's fields and indexes within a definition. TbIndexFields must fill FieldPos
 * before FieldIndex can find anything; every lookup compares without regard to case.
 */
#include "engine/TbTableDef.h"

#include <QFileInfo>

#include <atomic>

namespace {
// Null until TbSetCatalog; each lookup loads it once and walks that vector.
std::atomic<const QVector<TtbTableDef> *> registeredTables{nullptr};
}

int TtbTableDef::FieldIndex(const QString &name) const { return FieldPos.value(name.toLower(), -1); }

const TtbIndexDef *TtbTableDef::FindIndex(const QString &nameOrNumber) const {
  const QString wanted = nameOrNumber.trimmed();
  bool isNumber = false;
  // A text that parses as a whole number selects by Number, so " 7 " trims to "7" and matches
  // index 7; any other text is compared with the trimmed full name.
  const int number = wanted.toInt(&isNumber);
  for (const TtbIndexDef &ix : Indexes) {
    if (isNumber ? ix.Number == number : ix.FullName.trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
      return &ix;
  }
  return nullptr;
}

int TtbTableDef::AutoIncField() const {
  for (int i = 0; i < Fields.size(); ++i)
    if (Fields[i].Type == TtbFieldType::AutoInc)
      return i;
  return -1;
}

void TbIndexFields(QVector<TtbTableDef> &tables) {
  for (TtbTableDef &t : tables) {
    t.FieldPos.clear();
    for (int i = 0; i < t.Fields.size(); ++i)
      t.FieldPos.insert(t.Fields[i].Name.toLower(), i);
  }
}

void TbSetCatalog(const QVector<TtbTableDef> *tables) { registeredTables.store(tables); }

const TtbTableDef *TbFindTableDef(const QString &tableName) {
  const QVector<TtbTableDef> *tables = registeredTables.load();
  if (!tables)
    return nullptr;
  const QString wanted = tableName.trimmed();
  for (const TtbTableDef &t : *tables)
    if (t.TableName.compare(wanted, Qt::CaseInsensitive) == 0)
      return &t;
  return nullptr;
}

const TtbTableDef *TbFindTableDefByFile(const QString &fileName) {
  const QVector<TtbTableDef> *tables = registeredTables.load();
  if (!tables)
    return nullptr;
  // Only the file's own name counts: "dir/KivMstL.dat" matches "KivMstL.dat".
  const QString base = QFileInfo(fileName.trimmed()).fileName();
  for (const TtbTableDef &t : *tables)
    if (t.FileName.compare(base, Qt::CaseInsensitive) == 0)
      return &t;
  return nullptr;
}

bool TbIndexIsRowId(const TtbTableDef &def, const TtbIndexDef &index) {
  const int autoInc = def.AutoIncField();
  // Only a one-field index whose field is the AutoInc field qualifies.
  return autoInc >= 0 && index.Fields.size() == 1 &&
         index.Fields.first().compare(def.Fields[autoInc].Name, Qt::CaseInsensitive) == 0;
}

QString TbIndexName(const TtbTableDef &def, const TtbIndexDef &index) {
  // For example, table "LocalKIVMaster" with index 7 gives "LocalKIVMaster_ix7".
  return QString("%1_ix%2").arg(def.TableName).arg(index.Number);
}
