// Small table steps shared by the notification operations.
#pragma once

#include "engine/TbEngine.h"

// Opens the table when closed and selects the index numbered `number` ("0", "1") unless it is the
// one already selected (by whatever name), so that a cursor on the right index keeps its place.
inline void UseIndex(TtbTable &table, const QString &number) {
  if (!table.Active())
    table.Open();
  const TtbTableDef *def = table.Def();
  const TtbIndexDef *wanted = def->FindIndex(number);
  const TtbIndexDef *current = table.IndexName().isEmpty() ? (def->Indexes.isEmpty() ? nullptr : &def->Indexes[0])
                                                           : def->FindIndex(table.IndexName());
  if (wanted == nullptr || wanted != current)
    table.SetIndexName(number);
}
