// The replies to alerts read apart from the pass: the pass asks for a reading and takes, at a later
// pass, what the sender's thread read, so that a pass never waits on the messaging service.
#pragma once

#include "notify/SmsSender.h"

#include <QDateTime>
#include <QString>
#include <QVector>

#include <functional>
#include <mutex>
#include <optional>

class TRepliesApart {
public:
  // The pass: asks for the replies sent after SinceUtc (a newer ask replaces one not yet read) and
  // wakes the reader.
  void Request(const QDateTime &SinceUtc);
  // The pass: the result of the last reading, once (true); false when none came since.
  bool Take(bool &Ok, QVector<TSmsReply> &Replies, QString &Error);
  // The sender's thread: reads what was asked for, if anything.
  void ReadWanted(TSmsSender &Sender);

  std::function<void()> WakeReader;

private:
  std::mutex FLock;
  std::optional<QDateTime> FWanted;
  bool FHasResult = false;
  bool FOk = false;
  QVector<TSmsReply> FReplies;
  QString FError;
};
