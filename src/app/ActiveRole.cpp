// The active role of a copy whose local data are on the server (see the header).
#include "app/ActiveRole.h"

TActiveRole::TActiveRole(const QString &localConnection) : FLock(localConnection) {
  TbSetWriteGuard([this] {
    if (!FLock.Held())
      throw ETitanEngineNotActive("Nothing written: this copy is on standby (another copy holds the active lock of "
                                  "the local database on the server, or this one lost it)");
  });
}

TActiveRole::~TActiveRole() {
  TbSetWriteGuard(nullptr);
  FLock.Release();
}

bool TActiveRole::Claim() { return FLock.Confirm() || FLock.Take(); }
