// The active lock of a local database on the server (TtbActiveLock in TbEngine.h): a session-level
// advisory lock on a connection of its own, quick to notice its loss.
#include "engine/TbEngine.h"

#include "engine/pg/TbPg.h"

#include <mutex>

namespace {

// The key: a fixed name hashed by the server. Advisory locks belong to the database they are taken
// in, so the name need only say what is locked; a one-number key never meets the engine's table
// write locks, which take two numbers.
const char *const kTakeSql =
    "SELECT pg_try_advisory_lock(hashtextextended('KIV activity handler: the active copy of the local tables', 0)), "
    // The server, too, gives up this session within seconds of its peer going silent, so that the
    // lock of a copy cut off from the network goes to the other copy.
    "set_config('tcp_keepalives_idle', '2', false), set_config('tcp_keepalives_interval', '1', false), "
    "set_config('tcp_keepalives_count', '3', false), set_config('tcp_user_timeout', $1, false)";

}  // namespace

struct TtbActiveLock::TImpl {
  QString Connection;
  std::mutex Lock;  // the connection is one thread's at a time
  std::unique_ptr<tbpg::Connection> Conn;
  bool Held = false;

  // Whether the connection still stands, as far as can be told without a round trip; a lost one
  // is dropped, and the lock with it.
  bool Standing() {
    if (Conn && Conn->FoundBroken())
      Drop();
    return Conn != nullptr;
  }
  void Drop() {
    Conn.reset();
    Held = false;
  }
};

TtbActiveLock::TtbActiveLock(QString connection) : F(std::make_unique<TImpl>()) {
  F->Connection = std::move(connection);
}

TtbActiveLock::~TtbActiveLock() = default;

bool TtbActiveLock::Take() {
  std::lock_guard<std::mutex> guard(F->Lock);
  if (F->Standing() && F->Held)
    return true;
  if (!F->Conn)
    F->Conn = std::make_unique<tbpg::Connection>(F->Connection, true);
  try {
    const tbpg::Result r = F->Conn->ExecParams(kTakeSql, {QString::number(tbpg::kQuickLossMs)},
                                               "Taking the active lock", F->Conn->Server());
    F->Held = r.Text(0, 0) == "t";
  } catch (...) {
    F->Drop();
    throw;
  }
  return F->Held;
}

bool TtbActiveLock::Held() {
  std::lock_guard<std::mutex> guard(F->Lock);
  return F->Standing() && F->Held;
}

bool TtbActiveLock::Confirm() {
  std::lock_guard<std::mutex> guard(F->Lock);
  if (!F->Standing() || !F->Held)
    return false;
  try {
    F->Conn->Exec("SELECT 1", "Confirming the active lock", F->Conn->Server());
  } catch (const std::exception &) {
    F->Drop();  // whatever went wrong, the session cannot be trusted to hold the lock
    return false;
  }
  return true;
}

void TtbActiveLock::Release() {
  std::lock_guard<std::mutex> guard(F->Lock);
  F->Drop();
}
