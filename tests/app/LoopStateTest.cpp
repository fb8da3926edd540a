// The loop's state: every event in every state against the rows of the transition table, the
// refusals reported and the state kept, and a refusal reaching the window's error log.
#include "AppFixture.h"
#include "app/ActivityLoop.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace {
using S = TLoopState;
using E = TLoopEvent;

const std::vector<S> AllStates{S::Idle, S::Running, S::Stopping, S::Restarting, S::Closing};
const std::vector<E> AllEvents{E::Start,
                               E::Stop,
                               E::LoopUnwound,
                               E::Restart,
                               E::RestarterStarted,
                               E::RestarterFailedLoopPending,
                               E::RestarterFailedNoLoop,
                               E::EndRequested,
                               E::Ending};

struct TRow {
  std::vector<S> From;
  std::vector<E> Events;
  std::optional<S> Next;  // none: the state stays as it is
};

// The rows of the table in ActivityLoop.h, as its comment reads them. Every pair not in a row is
// refused.
const std::vector<TRow> AllowedRows{
    {{S::Idle}, {E::Start}, S::Running},
    {{S::Running}, {E::Stop}, S::Stopping},
    {{S::Idle, S::Stopping, S::Restarting, S::Closing}, {E::Stop}, std::nullopt},
    {{S::Running, S::Stopping}, {E::LoopUnwound}, S::Idle},
    {{S::Idle, S::Running, S::Stopping}, {E::Restart}, S::Restarting},
    {{S::Restarting}, {E::RestarterStarted}, S::Closing},
    {{S::Restarting}, {E::RestarterFailedLoopPending}, S::Stopping},
    {{S::Restarting}, {E::RestarterFailedNoLoop}, S::Idle},
    {AllStates, {E::EndRequested, E::Ending}, S::Closing},
    {{S::Restarting, S::Closing}, {E::LoopUnwound, E::Start, E::Restart}, std::nullopt},
    {{S::Closing}, {E::RestarterStarted, E::RestarterFailedLoopPending, E::RestarterFailedNoLoop}, std::nullopt},
};

// The row that allows the event in the state, if any.
const TRow *RowFor(S from, E event) {
  for (const TRow &row : AllowedRows)
    if (std::count(row.From.begin(), row.From.end(), from) && std::count(row.Events.begin(), row.Events.end(), event))
      return &row;
  return nullptr;
}

// A loop brought to the state by allowed events only, its refusals recorded.
struct TLoopUnderTest {
  TActivityLoop Loop;
  QStringList Refusals;
  explicit TLoopUnderTest(S state) {
    Loop.OnRefused = [this](const QString &line) { Refusals << line; };
    switch (state) {
    case S::Idle: break;
    case S::Running: Loop.Apply(E::Start); break;
    case S::Stopping:
      Loop.Apply(E::Start);
      Loop.Apply(E::Stop);
      break;
    case S::Restarting: Loop.Apply(E::Restart); break;
    case S::Closing: Loop.Apply(E::Ending); break;
    }
  }
};
}  // namespace

TEST(LoopStateTest, EveryEventInEveryStateFollowsTheTable) {
  int refused = 0;
  for (S from : AllStates)
    for (E event : AllEvents) {
      SCOPED_TRACE((LoopEventText(event) + " while " + LoopStateText(from)).toStdString());
      TLoopUnderTest t(from);
      ASSERT_EQ(t.Loop.State(), from);
      ASSERT_TRUE(t.Refusals.isEmpty());
      const TLoopChange change = t.Loop.Apply(event);
      if (const TRow *row = RowFor(from, event)) {
        const S next = row->Next.value_or(from);
        EXPECT_EQ(t.Loop.State(), next);
        EXPECT_EQ(change, next == from ? TLoopChange::Unchanged : TLoopChange::Changed);
        EXPECT_TRUE(t.Refusals.isEmpty());
      } else {
        ++refused;
        EXPECT_EQ(change, TLoopChange::Refused);
        EXPECT_EQ(t.Loop.State(), from);
        EXPECT_EQ(t.Refusals, QStringList{"The activity loop refused the change \"" + LoopEventText(event) +
                                          "\" while " + LoopStateText(from) + ": it stays " + LoopStateText(from)});
      }
    }
  // Start while running or stopping, the loop's unwinding while idle, the restarter's three events
  // in each of idle, running and stopping.
  EXPECT_EQ(refused, 2 + 1 + 9);
}

TEST(LoopStateTest, ARefusalWithoutAReportHookKeepsTheState) {
  TActivityLoop loop;
  EXPECT_EQ(loop.Apply(E::LoopUnwound), TLoopChange::Refused);
  EXPECT_EQ(loop.State(), S::Idle);
  EXPECT_EQ(loop.Apply(E::Start), TLoopChange::Changed);
  EXPECT_EQ(loop.Apply(E::Start), TLoopChange::Refused);
  EXPECT_EQ(loop.State(), S::Running);
}

TEST(LoopStateTest, NamesAsTheStatusPageShowsThem) {
  QStringList names;
  for (S state : AllStates)
    names << LoopStateText(state);
  EXPECT_EQ(names, (QStringList{"idle", "running", "stopping", "restarting", "closing"}));
}

class LoopStateWindowTest : public AppFixture {};

TEST_F(LoopStateWindowTest, ARefusedChangeIsOneLineInTheWindowsErrorLog) {
  // Idle, before the first activation: no loop is queued that the report's line could run.
  EXPECT_EQ(Form->Loop.Apply(E::LoopUnwound), TLoopChange::Refused);
  EXPECT_EQ(Form->Loop.State(), S::Idle);
  const QString line = "The activity loop refused the change \"loop unwound\" while idle: it stays idle";
  EXPECT_EQ(ErrorLog().count(line), 1) << ErrorLog().toStdString();
  // The loop goes on from the state it kept: a pass, cancelled in its idle wait.
  OnWaitStep = [this] { Form->CancelBtnClick(); };
  Form->FormActivate();
  RunQueue();
  EXPECT_EQ(Form->Loop.State(), S::Idle);
  EXPECT_EQ(ErrorLog().count("The activity loop refused"), 1);
}
