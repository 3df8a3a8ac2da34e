// M3copyObj: a second object of the kind behind an H3d, with the same name
// and settings, owning anew what each kind owns and sharing what it shares.
#pragma once

#include "kernel/machine.h"

int Native_M3copyObj(Machine* m);
