// VIDEO.pkg's capture windows: a "OBJTYPVIDEO" object per window whose
// handle (and the Video value's field 0) is the address-table handle of its
// record. Frames come on the capture group's thread, which only copies one
// into the process's single frame slot and posts; the machine's thread
// converts, scales and hands it to reflex 0, and previews it in a visible
// window.
#pragma once

#include "kernel/machine.h"

// At unload: every capture stream stopped (their threads joined).
void CloseCaptureStreams();

int Native__CRcapWindow(Machine* m);
int Native__DScapWindow(Machine* m);
int Native__SETcapVideoStart(Machine* m);
int Native__SETcapVideoStop(Machine* m);
int Native__DLGcapFormat(Machine* m);
int Native__DLGcapSource(Machine* m);
