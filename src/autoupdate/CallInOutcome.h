// The recorded outcome of a call-in: the table KivCallInOutcome in the program's own local
// database, one record per call-in (keyed by its LocalKivRef).
//
// Why it exists: a call-in's schedule update and its write-back are commits in two files. When the
// write-back fails after the schedule record was posted (the network master held past the busy
// time-out by another program, or the process killed), the call-in waits for a later pass; matching
// it again would skip its shift, now checked, and give another result, or check in a twin shift at
// the same time. So the outcome (write-back codes and the values the match gave) and the schedule
// record as it is about to be posted (its SchId, employee, times and change stamp) are stored here
// just before that post. A later pass that finds the record and the schedule record carrying the
// recorded stamp writes the recorded outcome back without matching again; a schedule record without
// the stamp was never posted, so the call-in is processed afresh. The record is deleted once the
// network record is committed.
//
// These helpers are the table steps; the data module owns the table object
// (`tblCallInOutcome`) and runs the flow (autoupdate/KivDb_AutoUpdateResume.cpp). Every step
// raises the engine's errors.
#pragma once

#include "engine/TbEngine.h"

#include <QString>

struct TCallInOutcome {
  QString LocalKivRef;
  // What the write-back writes.
  QString Status, ProcessedType;
  qint16 AutoProcessResult = 0;
  TDateTime ActualCalledInDate = 0, ActualCalledInTime = 0;
  qint32 ClnId = 0, SitID = 0;
  QString SiteCode;
  qint32 PstId = 0;
  qint16 PostNo = 0;
  qint32 SchId = 0;
  TDateTime SchDate = 0;  // the first day of the matched shift's schedule week: its file
  qint16 TznMatchLevel = 0;
  qint32 TznId = 0, BrnId = 0;
  // The matched schedule record as posted: what tells it, and whether the post was committed.
  qint32 SchEmpId = 0;
  TDateTime SchStartDate = 0, SchStartTime = 0, SchEndDate = 0, SchEndTime = 0;
  QString SchChangedBy;
  TDateTime SchChangedDt = 0, SchChangedTime = 0;
};

// Stores the outcome, replacing any earlier one of the same call-in, in one transaction.
void CallInOutcomeSave(TtbTable &table, const TCallInOutcome &outcome, TDateTime now);
// Reads the outcome recorded for the call-in `localKivRef`; false when there is none.
bool CallInOutcomeFind(TtbTable &table, const QString &localKivRef, TCallInOutcome &outcome);
// Deletes the outcome recorded for the call-in; false when there was none.
bool CallInOutcomeRemove(TtbTable &table, const QString &localKivRef);
// Deletes the outcomes recorded before `before` (left by a call-in deleted by hand, or by a failed
// removal); returns how many.
int CallInOutcomePurge(TtbTable &table, TDateTime before);
