// The printing natives of the system package: _fooS, _fooI, _fooIList and
// _fooSList write a value and a newline to the log at LogInfo and return it.
#pragma once

#include <span>

#include "kernel/env.h"

// Their registration entries, for every table that registers them.
std::span<const NativeRecord> SystemPrintNatives();
