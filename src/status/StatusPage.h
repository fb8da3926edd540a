// The status page as the program uses it: the snapshot builder, the web server and the last
// picture published. Created and called by the main window on the loop thread; the server's own
// threads see only what Publish hands them.
#pragma once

#include "status/StatusServer.h"
#include "status/StatusSnapshotBuilder.h"

class TKivDb_Dm;

class TStatusPage {
public:
  explicit TStatusPage(TStatusPageSettings settings, TTickSource ticks = {})
      : FServer(std::move(settings), std::move(ticks)) {}
  TStatusPage(const TStatusPage &) = delete;
  TStatusPage &operator=(const TStatusPage &) = delete;

  // Starts the server. `line` receives the line to log: the page's address, or why it did not
  // start (false).
  bool Start(QString &line);
  QString Url() const { return FServer.Url(); }
  // Reads today's picture from the data module and publishes it. Only between activities: it moves
  // the data module's site and post look-ups.
  void PublishDay(TKivDb_Dm &dm, const TStatusProgram &program);
  // Publishes the last picture again with the program's new state; reads no table, so it may run
  // nested inside an activity.
  void PublishProgram(const TStatusProgram &program);

private:
  TStatusSnapshotBuilder FBuilder;
  TStatusServer FServer;
  TStatusSnapshotPtr FLast;
};
