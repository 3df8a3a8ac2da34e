// DLG.pkg's dialogs: open, multiple open, save and message boxes shown by
// the dialogs group on workers, each an "OBJTYPDIAL" object (its id the
// handle, a child of its owner window's object) until its answer has been
// handled on the machine's thread.
#pragma once

#include "kernel/machine.h"

// Registers "OBJTYPDIAL" and hooks the three done messages; 0, or -1.
int RegisterDialogBoxes(Machine* m);

// At unload: ends the open dialogs and waits for their workers; their
// answers are dropped.
void EndDialogBoxes();

int Native__DLGOpenFile(Machine* m);
int Native__DLGOpenFileMulti(Machine* m);
int Native__DLGSaveFile(Machine* m);
int Native__DLGMessageBox(Machine* m);
int Native__DLGrflopen(Machine* m);
int Native__DLGrflopenMulti(Machine* m);
int Native__DLGrflsave(Machine* m);
int Native__DLGrflmessage(Machine* m);
