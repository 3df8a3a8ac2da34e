/*
 * Loads and unloads the Kiv plug-in in its host and holds the state its other code reaches through
 * accessors: the machine, the kernel interface and the globals. VESKloadKivGL stores the kernel
 * first, registers the engine package, tries for an OpenGL context and settles HardwareMode before
 * the later packages are registered. VESKfreeKivGL releases sound, context and window class and
 * clears the kernel last, because logging goes through it.
 */
#include "plugin.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/capabilities.h"
#include "engine/modes.h"
#include "engine/scanlines.h"
#include "engine/spans.h"
#include "gl_contexts.h"
#include "handles.h"
#include "platform/messages/window_state.h"
#include "registration.h"
#include "sound/sound_manager.h"
#include "surfaces.h"
#include "texture_import.h"

namespace {

// Both are null before the load and again after the free, so KivKernel() can return null outside
// that span.
Machine* g_machine = nullptr;
MachineInterface* g_kernel = nullptr;
KivGlobals g_globals;
constexpr char kSoftwareEngine[] = "Vesk Software 3D Engine";
constexpr char kOpenGl[] = "OpenGL";

// RegisterKivEnginePackage: the package, its object types and window class,
// the depth row and the SSE detections. PackageRegister's result.
int RegisterKivEnginePackage(Machine* m) {
  LogKiv(LogAlways, "\n");
  LogKiv(LogAlways, "*************************    Kiv Engine   *************************\n");
  // Kept to the end as the function's result; the steps that follow run whatever it is.
  int result = RegisterKivEngineRows(m);
  g_globals.surface_type = g_kernel->ObjectTypeRegister(0, 0, ReleaseSurfaceObject, "OBJTYPESURFACE");
  g_globals.s3d_type = g_kernel->ObjectTypeRegister(0, 0, ReleaseS3dObject, "OBJTYPE3D");
  g_globals.main_window = 0;
  // The service hands back the window handle in the shape of a pointer, so it is converted through
  // an integer and not followed.
  g_globals.main_window = static_cast<WndHandle>(reinterpret_cast<uintptr_t>(g_kernel->ServiceFind("hvesk")));
  WndClassInfo info;
  info.name = kGlWindowClass;
  info.procedure = GlWindowProc;
  info.style = kClassDoubleClicks;
  // Remembered so that VESKfreeKivGL unregisters the class only if this succeeded.
  g_globals.class_registered = WndRegisterClassEx(info);
  Sse1Enabled = DetectSse1() ? 1 : 0;
  LogKiv(LogAlways, Sse1Enabled ? "*****  SSE1 supported !                                       *****\n"
                                : "*****  SSE1 not supported                                     *****\n");
  Sse2Enabled = DetectSse2() ? 1 : 0;
  LogKiv(LogAlways, Sse2Enabled ? "*****  SSE2 supported !                                       *****\n"
                                : "*****  SSE2 not supported                                     *****\n");
  ScanlineDepthReserve(kScanlineDepthEntries);
  BuildShadeTables();
  LogKiv(LogAlways, "**********************  Successfully Loaded  **********************\n");
  LogKiv(LogAlways, "\n");
  return result;
}

// The mode text compared whole, its NUL included.
bool Is(const char* text, const char* name) { return std::strcmp(text, name) == 0; }

// Can only lower HardwareMode, never raise it, so it must run after the OpenGL attempt. No text
// keeps the mode found, "OpenGL" keeps it only if hardware was found, and anything else ends in
// software.
void ChooseMode(const char* text) {
  if (text == nullptr || text[0] == '\0') {
    LogKiv(LogDebug, HardwareMode ? "... Automatic ACCELERATED mode\n" : "... Automatic SOFTWARE mode\n");
  } else if (Is(text, kSoftwareEngine)) {
    HardwareMode = 0;
    LogKiv(LogDebug, "... DLL loaded in SOFTWARE mode\n");
  } else if (Is(text, kOpenGl) && HardwareMode) {
    LogKiv(LogDebug, "... DLL loaded in HARDWARE mode\n");
  } else {
    HardwareMode = 0;
    LogKiv(LogDebug, "... Mode unknown\n");
  }
}

}  // namespace

MachineInterface* KivKernel() { return g_kernel; }
Machine* KivMachine() { return g_machine; }
void SetKivKernel(Machine* m, MachineInterface* kernel) { g_machine = m, g_kernel = kernel; }
KivGlobals& Globals() { return g_globals; }

void LogKivText(int level, const char* text) {
  // Without a kernel the text is dropped, so logging before the load or after the free does
  // nothing.
  if (g_kernel != nullptr) g_kernel->LogWrite(level, text);
}

void LogKiv(int level, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  // Bounded by the buffer: a line over 1023 characters is cut, not overrun.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  LogKivText(level, text);
}

extern "C" {

__attribute__((visibility("default"))) int VESKloadKivGL(Machine* m, MachineInterface* kernel) {
  // Comes first because the logging and registration below reach the kernel through g_kernel.
  SetKivKernel(m, kernel);
  // Entry 54 is offered to other plug-ins; nothing of the system calls it.
  kernel->plugin54 = reinterpret_cast<void*>(&TextureLoadPixels);
  LogKiv(LogDebug, "VESKloadKivGL trying loading OpenGL DLL ...\n");
  g_globals.register_device =
      reinterpret_cast<int (*)(const char*, const char*)>(kernel->ServiceFind("MX3registerDevice"));
  ResetS3dCounter();
  ResetSurfaceState();
  RegisterKivEnginePackage(m);
  FindObjectTypes2D();
  HardwareMode = 0;
  // Hardware mode needs both a context and the host's MX3registerDevice. The context is tried
  // first, even when the service was not found.
  if (CreateMainGlContext() != 0 && g_globals.register_device != nullptr) {
    g_globals.register_device(kOpenGl, kOpenGl);
    HardwareMode = 1;
  }
  ChooseMode(static_cast<const char*>(kernel->ServiceFind("3dhardware")));
  RegisterLaterPackages(m);
  return 0;
}

__attribute__((visibility("default"))) int VESKfreeKivGL() {
  LogKiv(LogDebug, "Release OpenGL DLL\n");
  LogKiv(LogInfo, "\n------ CLOSING KIVGL DLL..\n");
  FreeSoundPackages();
  ReleaseMainGlContext();
  // The flag is cleared afterwards, so a second free does not unregister the class again.
  if (g_globals.class_registered) {
    if (WndUnregisterClass(kGlWindowClass))
      LogKiv(LogInfo, "--> class veskGL unregistred : OK\n");
    else
      LogKiv(LogInfo, "----> Could Not Unregister Class !\n");
    g_globals.class_registered = false;
  }
  LogKiv(LogInfo, "------ ..KIVGL DLL CLOSED\n\n");
  HardwareMode = 0;
  // The library goes after this: no entry may point into it.
  if (KivKernel() != nullptr && KivKernel()->plugin54 == reinterpret_cast<void*>(&TextureLoadPixels))
    KivKernel()->plugin54 = nullptr;
  // Last, since the log lines and the entry check above still need the kernel.
  SetKivKernel(nullptr, nullptr);
  return 0;
}
}
