// The package ParticleEngine: its constants, the handle types of templates
// and effects, and the natives of emitters, templates and effects.
#pragma once

#include "kernel/machine.h"

// PackageRegister of the package's 55 rows: 0 or the kernel's code.
int RegisterParticleEnginePackage(Machine* m);
