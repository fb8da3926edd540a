#include "platform/ComputerName.h"

#include <unistd.h>

QString GetComputerName() {
  char name[256] = {};
  if (gethostname(name, sizeof(name) - 1) != 0)
    return {};
  // A NetBIOS computer name holds at most 15 characters.
  return QString::fromLocal8Bit(name).left(15);
}
