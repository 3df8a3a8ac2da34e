// The proxy natives of the system package: _defineproxy, _autodetectproxy
// (what the last detection found), the SOCKS definers
// (nothing changes while the cache is active: downloaded code could aim the
// client at its own server to collect the SOCKS login).
#pragma once

#include <span>

#include "kernel/env.h"

std::span<const NativeRecord> ProxyNatives();
