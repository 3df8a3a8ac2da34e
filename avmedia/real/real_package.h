// REAL-1.0.pkg: Real streams played through the player core, their frames
// blitted into 24-bit bitmaps, with a frame reflex and a state reflex each.
#pragma once

#include "kernel/machine_interface.h"
#include "real/real_stream.h"

// Registers the package and "OBJTYPEREAL"; the package's registration result.
int RegisterRealPackage(Machine* m, MachineInterface* kernel);
// Loads the core and makes its engine once; 0 or -1.
int LoadRealCore();
// Stack, top first: password, user name (each nil or a string), URL, channel;
// leaves the new stream, or nil after a logged failure, in the channel's place.
int CreateRealStream(Machine* m);
// Stops and releases the stream's player and client objects, then the record.
int FreeRealStream(RealStreamRecord* r);
// The destructor of "OBJTYPEREAL".
int ReleaseRealStreamObject(Machine* m, int32_t handle, Value value);
