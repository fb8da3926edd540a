// The status page as the program uses it (see the header).
#include "status/StatusPage.h"

#include "platform/TickCounter.h"

bool TStatusPage::Start(QString &line) {
  // On failure `line` keeps what the server wrote into it, the reason it did not start.
  if (!FServer.Start(line))
    return false;
  line = QStringLiteral("Status page at ") + FServer.Url();
  return true;
}

void TStatusPage::PublishDay(TKivDb_Dm &dm, const TStatusProgram &program) {
  // The built snapshot is kept, so PublishProgram can republish it with a new program state.
  FLast = FBuilder.Build(dm, program);
  FServer.Publish(FLast);
}

void TStatusPage::PublishProgram(const TStatusProgram &program) {
  // The last snapshot is copied, so the one already handed to the server is never changed. Before
  // any day's picture, an empty one is stamped with the current day and time.
  auto snapshot = FLast ? std::make_shared<TStatusSnapshot>(*FLast) : std::make_shared<TStatusSnapshot>();
  snapshot->Program = program;
  if (!FLast) {
    snapshot->BuiltAt = Now();
    snapshot->BuiltTick = GetTickCount();
    snapshot->Day = DateOf(snapshot->BuiltAt);
  }
  FLast = snapshot;
  FServer.Publish(FLast);
}
