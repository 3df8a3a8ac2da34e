// DLG.pkg's files read by handle and its path helpers. A File is a raw
// block of two words whose word 0 holds the open descriptor (0 once
// closed), an "OBJTYPFILE" object of its channel. Files open only at P paths
// the kernel finds.
#pragma once

#include "kernel/machine.h"

// Registers "OBJTYPFILE"; its number, or -1.
int32_t RegisterFileType();
// The type's destructor: closes the descriptor and clears word 0.
int ReleaseFileObject(Machine* m, int32_t handle, Value value);

int Native__FILEOpen(Machine* m);
int Native__FILEClose(Machine* m);
int Native__FILESeek(Machine* m);
int Native__FILETell(Machine* m);
int Native__FILESize(Machine* m);
int Native__FILERead(Machine* m);
int Native__GetFileNameFromP(Machine* m);
int Native__GetFileNameFromW(Machine* m);
int Native__PtoVesk(Machine* m);
