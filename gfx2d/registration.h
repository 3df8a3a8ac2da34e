// The order in which the plug-in registers its object types, hooks and
// packages. Each package's registration function lives in the package's own
// room and is declared in packages.h; its row in registration.cpp names it
// (a null row keeps the place of a package not built yet).
#pragma once

#include <span>

#include "kernel/env.h"

// Object types, the window-message hooks, the popup-menu message and the
// packages that depend on them. 0 or the first non-zero result.
int RegisterPackages2D(Machine* m);
// What the load entry registers: RegisterPackages2D, then the packages that
// come after it. 0 or the first non-zero result.
int RegisterAll2D(Machine* m);

// Registers one package from its table of rows (name, code, function or
// stored word, type text) through the interface. 0 or the kernel's code.
int RegisterPackage2D(Machine* m, const char* name, std::span<const NativeRecord> rows);
