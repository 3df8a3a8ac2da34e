// Plug-ins, named services and the registration of the system packages.
//
// A plug-in is a shared library named by a plugin line of kry.ini; its load
// function int (Machine*, MachineInterface*) registers its packages, its free
// function int () releases what it holds.
#pragma once

#include <cstdint>

#include "kernel/machine.h"
#include "win/machine_interface.h"

constexpr int kPluginMax = 32;

using PluginLoadFunction = int (*)(Machine* m, MachineInterface* table);
using PluginFreeFunction = int (*)();

// Fills the interface, then opens the first kPluginMax libraries of the
// settings' plugin lines in order and calls each named load function. A
// library that cannot be opened is skipped (with the loader's reason at
// LogWarning). 0, or the first non-zero load result, which stops the loading.
int LoadPlugins(Machine* m);
// Calls the free function of every loaded plug-in in order and closes its
// library, then stops the multimedia timer. 0, or the first non-zero free
// result (the later plug-ins stay loaded).
int FreePlugins();

// The function or value offered under the name (exact match), 0 for any
// other name; the host's ones come from its calls (win/host_calls.h).
void* ServiceFind(const char* name);

// Registers the kernel's packages and the plug-ins' in their fixed order,
// builds the system environment (MachineRoot 6) and its copy as the host
// environment (MachineRoot 5), then runs the host's host_register. 0 or the
// first non-zero result.
int RegisterSystemPackages(Machine* m);
