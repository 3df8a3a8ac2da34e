// QuickTime-1.0.pkg: movies drawn straight into 24-bit bitmaps, advanced by
// the script's own calls of _QTProcessMovie.
#pragma once

#include "kernel/machine_interface.h"

// Registers the package and "QuickTimeObj"; the package's result.
int RegisterQuickTimePackage(Machine* m, MachineInterface* kernel);
// The QuickTime volume (8.8, 256 full) of a script volume (1000 full).
int32_t QuickTimeVolume(int32_t volume);
// Whether the URL variant takes the name: http, ftp, file or rtsp, any case.
bool QuickTimeUrlAccepted(const char* url);
