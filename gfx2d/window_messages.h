// Window messages to the reflexes of the plug-in's objects.
#pragma once

#include <cstdint>

#include "kernel/machine.h"

// The hook of every window message the plug-in handles: 0 when handled (its
// procedure result in *result), 1 to pass the message on.
int HandleWindowMessage2D(Machine* m, uint32_t window, uint32_t message, uint32_t wparam, int32_t lparam,
                          int32_t* result);
