// Scoped guards over a table, one per kind of unfinished change: a transaction that rolls back
// unless committed, and an edit or insert that is cancelled unless posted. An exception between
// the start and the end then leaves the table as it was: no transaction held open against other
// processes, no pending record that would go out with the next unrelated write, no table left in
// edit mode that refuses every later step.
#pragma once

#include "engine/TbEngine.h"

// Starts a transaction on the table; rolls it back when the scope ends unless Commit was called.
// Requires no transaction open on the table. StartTransaction's errors (84 when another process
// writes) pass to the caller, with nothing started.
class TtbTransaction {
public:
  explicit TtbTransaction(TtbTable &table) : FTable(table) { FTable.StartTransaction(); }
  ~TtbTransaction() {
    if (!FTable.InTransaction())
      return;
    try {
      FTable.Rollback();
    } catch (...) {
      // Only reached while another exception leaves the scope: that one says what went wrong.
    }
  }
  TtbTransaction(const TtbTransaction &) = delete;
  TtbTransaction &operator=(const TtbTransaction &) = delete;

  // Writes the transaction's changes; on error the transaction stays open and is rolled back.
  void Commit() { FTable.Commit(); }

private:
  TtbTable &FTable;
};

// Watches the table for an edit or insert started in its scope: one still pending when the scope
// ends (Post never reached, or it failed) is cancelled. A posted or cancelled change is left
// alone, so the scope may hold several changes one after the other.
class TtbPendingRecordGuard {
public:
  explicit TtbPendingRecordGuard(TtbTable &table) : FTable(table) {}
  ~TtbPendingRecordGuard() {
    if (FTable.Active() && (FTable.State() == dsEdit || FTable.State() == dsInsert))
      FTable.Cancel();
  }
  TtbPendingRecordGuard(const TtbPendingRecordGuard &) = delete;
  TtbPendingRecordGuard &operator=(const TtbPendingRecordGuard &) = delete;

private:
  TtbTable &FTable;
};
