/*
 * Keeps the machine and interface handed over at load, and starts and stops the plug-in around
 * them. Loading stores both first, because the service lookup that follows calls through the
 * stored table. Unloading stops the power watch and closes streams and dialog boxes before it
 * tears the window classes down.
 */
#include "plugin.h"

#include <cstdarg>
#include <cstdio>

#include "capture_windows.h"
#include "dialog_boxes.h"
#include "packages.h"
#include "platform/power/power.h"
#include "registration.h"
#include "transparency.h"
#include "window_classes.h"

namespace {

Machine* machine = nullptr;
MachineInterface* kernel = nullptr;
Services2D services;

}  // namespace

MachineInterface* Kernel() { return kernel; }
Machine* KernelMachine() { return machine; }

void SetKernel(Machine* m, MachineInterface* table) {
  machine = m;
  kernel = table;
}

const Services2D& Services() { return services; }

void FindServices() {
  services = {};
  services.check_dead = reinterpret_cast<int (*)(int)>(kernel->ServiceFind("tstveskdead"));
  services.find_program = kernel->ServiceFind("scexesearch");
  services.window_proc = reinterpret_cast<WndProc>(kernel->ServiceFind("windowproc"));
}

// Looked up on each call and not kept with the services, since the window may not exist yet at
// load.
WndHandle MainWindow2D() { return static_cast<WndHandle>(reinterpret_cast<uintptr_t>(Kernel()->ServiceFind("hvesk"))); }

void Log2D(int level, const char* format, ...) {
  // Without an interface there is no log, so the line is dropped.
  if (kernel == nullptr) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  // Text past 1023 bytes is cut; the terminator is kept.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  kernel->LogWrite(level, text);
}

extern "C" {

__attribute__((visibility("default"))) int VESKloadGFX2D(Machine* m, MachineInterface* table) {
  SetKernel(m, table);
  FindServices();
  SetUpWindowClasses2D();
  PowerWatchStart();  // without a system bus, no power events
  return RegisterAll2D(m);
}

__attribute__((visibility("default"))) int VESKfreeGFX2D() {
  PowerWatchStop();
  CloseSoundStreams();
  DestroyTooltip2D();
  ReleaseDesktopSnapshot2D();
  CloseCaptureStreams();
  EndDialogBoxes();
  return TearDownWindowClasses2D();
}
}
