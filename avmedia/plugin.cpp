#include "plugin.h"

#include <cstdarg>
#include <cstdio>

#include "quicktime/quicktime_package.h"
#include "wmp/wmp_package.h"

namespace {
MachineInterface* g_kernel = nullptr;
WndHandle g_main_window = 0;
}  // namespace

MachineInterface* MediaKernel() { return g_kernel; }
void SetMediaKernel(MachineInterface* kernel) { g_kernel = kernel; }
WndHandle MediaMainWindow() { return g_main_window; }

void LogMedia(int level, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (g_kernel != nullptr) g_kernel->LogWrite(level, text);
}

int MediaArgs::Answer(Value result) const {
  MachineInterface* k = MediaKernel();
  if (count_ == 0) return k->StackPush(m_, result);
  k->StackSetTop(m_, k->StackGetTop(m_) + count_ - 1);
  k->StackPoke(m_, 0, result);
  return 0;
}

extern "C" {

__attribute__((visibility("default"))) int VESKloadAvMedia(Machine* m, MachineInterface* kernel) {
  SetMediaKernel(kernel);
  g_main_window = static_cast<WndHandle>(reinterpret_cast<uintptr_t>(kernel->ServiceFind("hvesk")));
  // Every registrar runs, whatever the others answered.
  int result = 0;
  result += RegisterQuickTimePackage(m, kernel);
  result += RegisterWmpPackage(m, kernel);
  return result;
}
}
