// The online test: whether the machine has a network connection.
#pragma once

#include <functional>

// True when a network interface other than loopback is up and running (getifaddrs), or what the
// injected test says.
bool IsOnline();
// Replaces the test (tests); an empty function restores the real one.
void SetOnlineTest(std::function<bool()> test);
