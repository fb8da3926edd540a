/*
 * Reports whether any network interface is up, running and not loopback, unless SetOnlineTest has
 * installed a function, which then decides alone.
 */
#include "platform/OnlineTest.h"

#include <ifaddrs.h>
#include <net/if.h>

namespace {
std::function<bool()> &InjectedTest() {
  static std::function<bool()> test;
  return test;
}
}  // namespace

bool IsOnline() {
  if (InjectedTest())
    return InjectedTest()();
  ifaddrs *list = nullptr;
  if (getifaddrs(&list) != 0)
    return false;
  bool online = false;
  for (const ifaddrs *a = list; a != nullptr && !online; a = a->ifa_next) {
    const unsigned flags = a->ifa_flags;
    online = (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
  }
  freeifaddrs(list);
  return online;
}

void SetOnlineTest(std::function<bool()> test) { InjectedTest() = std::move(test); }
