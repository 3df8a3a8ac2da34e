// The plug-in's entries and the one place that holds what the kernel handed
// it at load: every native and hook of gfx2d calls the kernel through
// Kernel(), never by linking it.
#pragma once

#include "kernel/machine_interface.h"
#include "platform/messages/messages.h"

extern "C" {
// Keeps the machine and the interface, looks up the kernel's services, sets
// up the window classes and registers everything in order (registration.h).
// 0 or the first non-zero registration result.
int VESKloadGFX2D(Machine* m, MachineInterface* kernel);
// Tears the window classes down; 0.
int VESKfreeGFX2D();
}

// The interface given at load (or by SetKernel); null before.
MachineInterface* Kernel();
// The machine given at load; the plug-in's own window procedures run
// reflexes on it.
Machine* KernelMachine();
// What the load entry keeps; tests set it to run natives without a load.
void SetKernel(Machine* m, MachineInterface* kernel);

// The kernel's services, looked up once at load (0 when missing).
struct Services2D {
  int (*check_dead)(int where) = nullptr;  // "tstveskdead", after reflexes run
                                           // from the plug-in's own procedures
  void* find_program = nullptr;            // "scexesearch", for the icon natives
  WndProc window_proc = nullptr;           // "windowproc", of both window classes
};
const Services2D& Services();
// Looks the three services up through the interface, in their fixed order.
void FindServices();

// The kernel's MainWindow (service "hvesk"), 0 before it exists.
WndHandle MainWindow2D();

// A line of the log through the interface (levels of the kernel's log).
void Log2D(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
