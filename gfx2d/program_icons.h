// bitmap.pkg's program icons: the icon of a program of the external-program
// list (the service "scexesearch"), drawn into a bitmap with its alpha or
// measured.
#pragma once

#include "kernel/machine.h"

// (section, program name, bitmap, icon number, x, y) -> 0 or nil
int Native__drawIconExe(Machine* m);
// (section, program name, icon number) -> [width, height] or nil
int Native__infoIconExe(Machine* m);
