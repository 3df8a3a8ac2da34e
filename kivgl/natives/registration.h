// The packages of the plug-in: KivEngine's table, then the sound packages,
// ParticleEngine, Callback3D and KivBox (null rows keep the places of
// packages not built yet).
#pragma once

#include <cstdint>

#include "kernel/machine.h"

constexpr int32_t kKivEnginePackageEntries = 330;

// PackageRegister of KivEngine's rows: 0 or the kernel's code.
int RegisterKivEngineRows(Machine* m);
// The packages after KivEngine, in order, their results ignored.
void RegisterLaterPackages(Machine* m);
