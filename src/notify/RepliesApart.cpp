/*
 * Passes one request and one result between the pass and the sender's thread under the single
 * mutex FLock. Request stores the wanted moment and wakes the reader; ReadWanted takes it, lists
 * replies unlocked, then stores the result; Take hands that result over once.
 */
#include "notify/RepliesApart.h"

void TRepliesApart::Request(const QDateTime &SinceUtc) {
  {
    const std::lock_guard<std::mutex> lock(FLock);
    FWanted = SinceUtc;
  }
  if (WakeReader)
    WakeReader();
}

bool TRepliesApart::Take(bool &Ok, QVector<TSmsReply> &Replies, QString &Error) {
  const std::lock_guard<std::mutex> lock(FLock);
  if (!FHasResult)
    return false;
  FHasResult = false;
  Ok = FOk;
  Replies = std::move(FReplies);
  // Emptied after the move, so the next reading starts from a known empty vector.
  FReplies.clear();
  Error = FError;
  return true;
}

void TRepliesApart::ReadWanted(TSmsSender &Sender) {
  std::optional<QDateTime> since;
  {
    const std::lock_guard<std::mutex> lock(FLock);
    // The swap empties FWanted, so each request is read once; a Request arriving during the
    // reading waits for the next call.
    since.swap(FWanted);
  }
  if (!since)
    return;
  QVector<TSmsReply> replies;
  QString error;
  // The request runs without the lock: the pass may ask again or take meanwhile.
  const bool ok = Sender.ListReplies(*since, replies, error);
  const std::lock_guard<std::mutex> lock(FLock);
  FHasResult = true;
  FOk = ok;
  FReplies = std::move(replies);
  FError = error;
}
