// Which copy processes when the local data are on the server and copies on two machines serve them:
// the one that holds the local database's active lock (TtbActiveLock). While this object lives,
// every write of the engine, on any thread, asks first whether this copy still holds it, so a copy
// that lost it writes nothing more, not even the rest of the record it was on.
#pragma once

#include "engine/TbEngine.h"

#include <QString>

class TActiveRole {
public:
  // Installs the engine's write guard; connects nothing yet.
  explicit TActiveRole(const QString &localConnection);
  // Removes the guard and lets the lock go.
  ~TActiveRole();
  TActiveRole(const TActiveRole &) = delete;
  TActiveRole &operator=(const TActiveRole &) = delete;

  // Before a pass: true when this copy holds the lock, confirmed with the server in one round trip,
  // or taken now. Raises EDatabaseError when the server cannot be reached (this copy holds nothing).
  bool Claim();
  // After each step of a pass, and before every write: whether the lock is still held, without a
  // round trip.
  bool Held() { return FLock.Held(); }

private:
  TtbActiveLock FLock;
};
