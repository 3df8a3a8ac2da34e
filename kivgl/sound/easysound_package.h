// The package EasySound deprecated: one player whose blocks a script
// function answers and one recorder whose blocks go to a script function.
#pragma once

#include "kernel/machine.h"

int RegisterEasySoundPackage(Machine* m);

// In a namespace of their own: the 2D plug-in has natives of the same names
// and both plug-ins link into the tests.
namespace easysound {
int Native__sndPlayStart(Machine* m);
int Native__sndPlayStop(Machine* m);
int Native__sndRecStart(Machine* m);
int Native__sndRecStop(Machine* m);
int Native__sndSetPending(Machine* m);
int Native__sndSetRflxPlayBuf(Machine* m);
int Native__sndSetRflxPlayClose(Machine* m);
int Native__sndSetRflxPlayOpen(Machine* m);
int Native__sndSetRflxRecBuf(Machine* m);
int Native__sndSetRflxRecClose(Machine* m);
int Native__sndSetRflxRecOpen(Machine* m);
int Native__sndUnsetPending(Machine* m);
}  // namespace easysound
