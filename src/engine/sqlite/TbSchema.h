// How a table file's SQLite schema follows from the catalog: the tools create files from it, and
// the engine checks every file it opens against it (users may make or change tables by hand with
// the sqlite3 shell, and a wrong column type or a missing index must not pass unseen).
#pragma once

#include "engine/TbTableDef.h"

#include <QString>

struct sqlite3;

// What the engine needs to know of an opened file beyond the catalog.
struct TtbSchemaInfo {
  // The AutoInc key never hands out a number again, not even that of a deleted last record
  // (SQLite AUTOINCREMENT). False for files created before the key was declared so.
  bool AutoIncNeverReused = true;
};

// Checks the table of def in the open file against the catalog and returns what the engine needs
// to know. A field that is missing, or whose type or collation differs from the catalog's, raises
// EDatabaseError naming the file, the field and what was expected. A missing index is created
// (raising ETitanEngineError 84 when another process holds the write lock meanwhile).
TtbSchemaInfo TbCheckSchema(sqlite3 *db, const TtbTableDef &def, const QString &file);
