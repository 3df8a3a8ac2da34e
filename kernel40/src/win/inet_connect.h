// INETCONNECT.pkg: whether a URL answers, tested on the machine thread
// (blocking, at most 10 seconds) or on a worker whose answer comes back as
// a reflex call.
#pragma once

#include <cstdint>

#include "kernel/machine.h"

// The wparam of the main window's user message that a test's worker posts.
constexpr uint32_t ConnectTestCode = 81;
constexpr int kConnectTestSeconds = 10;

int InetConnectPackageRegister(Machine* m);

int Native_INETisConnected(Machine* m);
int Native__rflINETisConnected(Machine* m);
