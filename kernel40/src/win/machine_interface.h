// The host's one machine interface table, which it fills and hands to every
// plug-in at its load.
#pragma once

#include <cstdint>

#include "kernel/machine_interface.h"

// The process's one table; filled by MachineInterfaceFill.
MachineInterface* MachineInterfaceTable();
// Writes every entry but 46; entry 33 takes the search list's head now, so a
// later change of the search list does not reach it.
void MachineInterfaceFill();

// 1, 2, 3 ... over the life of the process, from any thread.
int32_t NewUniqueNumber();
