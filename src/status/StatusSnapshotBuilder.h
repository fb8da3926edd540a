// Builds the status page's picture of the day from the data module, on the loop thread, after a
// pass. It reads through cursors of its own (the data module's table objects keep their indexes,
// ranges and positions for the next pass) and only today's part of each table, by index:
//
//   shifts     the weekly schedule files of yesterday, today and tomorrow: the rows starting today
//              (ScheduleCurrentIx::ByCheckIn) or ending today (ByCheckOut), dispatch time
//   call-ins   PhoneCallInMaster rows this handler wrote today (PhoneCallInMasterIx::ByActivity)
//   texts      CellPhoneMsgLog from today's first record on (its ids rise with its date stamp, so
//              the first is found by bisection on " 0 - ID"), and the outbox's undelivered records
//
// A check-in may move the shift's start to the call's time, so the builder remembers each shift's
// start and end as it last saw them before the check-in and check-out: early and late minutes are
// then counted from the times scheduled. (A shift checked in before this run first saw it counts
// from the times stored.)
#pragma once

#include "status/StatusSnapshot.h"

#include <QHash>
#include <QString>

class TKivDb_Dm;

class TStatusSnapshotBuilder {
public:
  TStatusSnapshotBuilder() = default;
  TStatusSnapshotBuilder(const TStatusSnapshotBuilder &) = delete;
  TStatusSnapshotBuilder &operator=(const TStatusSnapshotBuilder &) = delete;

  // The picture of today (the program's clock) with the program's state as given. Never raises: a
  // table that cannot be read leaves its part empty and a line in Problems.
  TStatusSnapshotPtr Build(TKivDb_Dm &dm, const TStatusProgram &program);

private:
  struct TScheduled {
    TDateTime Start = 0, End = 0;
  };
  // Week folder + "/" + SchId -> the shift's times as last seen before its check-in / check-out.
  QHash<QString, TScheduled> FScheduled;
  TDateTime FScheduledDay = 0;
  // The first CellPhoneMsgLog id of FMsgLogDay, once found.
  TDateTime FMsgLogDay = 0;
  qint64 FMsgLogFirstId = -1;

  friend struct TStatusBuild;
};
