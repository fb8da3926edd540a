// Small cursor steps the call-in operations share.
#pragma once

#include "engine/TbEngine.h"

// Selects the index (by full name or number) unless it is the index name already, then re-reads
// the current record, so that the cursor sees what other processes wrote since.
inline void SelectIndexAndRefresh(TtbTable &Table, const QString &Index) {
  if (Table.IndexName() != Index)
    Table.SetIndexName(Index);
  Table.Refresh();
}
