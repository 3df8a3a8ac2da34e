// The 3D plug-in's entries and what the kernel handed it at load: every
// native and callback of kivgl calls the kernel through KivKernel(), never
// by linking it.
#pragma once

#include <cstdint>

#include "kernel/log.h"
#include "kernel/machine_interface.h"
#include "platform/messages/messages.h"

extern "C" {
// Keeps the machine and the interface, registers KivEngine with its object
// types and window class, makes the main OpenGL context, chooses the mode
// and registers the other packages; always 0.
int VESKloadKivGL(Machine* m, MachineInterface* kernel);
// Releases the main context and the window class; always 0.
int VESKfreeKivGL();
}

// The interface and machine given at load (or by SetKivKernel); null before.
MachineInterface* KivKernel();
Machine* KivMachine();
void SetKivKernel(Machine* m, MachineInterface* kernel);

// The plug-in's globals from load to free.
struct KivGlobals {
  int32_t surface_type = -1;  // "OBJTYPESURFACE"
  int32_t s3d_type = -1;      // "OBJTYPE3D"
  WndHandle main_window = 0;  // the kernel's, parent of the hidden OpenGL windows
  int (*register_device)(const char* name, const char* id) = nullptr;
  bool class_registered = false;  // "veskGL"
};
KivGlobals& Globals();

// A line of the log through the interface.
void LogKiv(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The log text kept whole (the kernel's LogPrintf buffer is 16 KB).
void LogKivText(int level, const char* text);
