// The table catalog: every table the program and its tools know, with its fields (name, type,
// size), its indexes (full name, number, key fields) and its file name.
//
// This is the one place table layouts are defined. The engine reads identifiers only from here
// (registered with RegisterTableCatalog), and the tools create table files from it; the program
// itself creates no table.
#pragma once

#include "engine/TbTableDef.h"

// Registers the catalog with the engine (TbSetCatalog); every program and test calls it before it
// opens a table by name. Calling it again does no harm.
void RegisterTableCatalog();
// Every table, in a fixed order.
const QVector<TtbTableDef> &TableCatalog();
// The table of that name (without regard to case), or nullptr.
const TtbTableDef *FindTableDef(const QString &tableName);
// The table stored under that file name (without regard to case, directory ignored), or nullptr.
const TtbTableDef *FindTableDefByFile(const QString &fileName);

// The file name of every weekly schedule file: "SchCurr.Dat".
inline const QString SchCurrFileName = QStringLiteral("SchCurr.Dat");
