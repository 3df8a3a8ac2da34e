/*
 * Holds the kernel interface, main window and dead test in globals filled at load, and gives the
 * media packages their shared helpers for arguments, results, logging and stream values. The load
 * entry stores the kernel before the three registrars run, because the helpers reach the machine
 * through it. Natives read arguments by depth from the stack top, so temporary pushes must be gone
 * before they answer.
 */
#include "plugin.h"

#include <cstdarg>
#include <cstdio>

#include "quicktime/quicktime_package.h"
#include "real/real_package.h"
#include "wmp/wmp_package.h"

namespace {
MachineInterface* g_kernel = nullptr;
WndHandle g_main_window = 0;
int (*g_dead_test)(int where) = nullptr;
}  // namespace

MachineInterface* MediaKernel() { return g_kernel; }
void SetMediaKernel(MachineInterface* kernel) { g_kernel = kernel; }
WndHandle MediaMainWindow() { return g_main_window; }

void MediaDeadTest(int where) {
  if (g_dead_test != nullptr) g_dead_test(where);
}

void LogMedia(int level, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // Text logged before a kernel is set is dropped; longer text is cut to 1023 characters.
  if (g_kernel != nullptr) g_kernel->LogWrite(level, text);
}

int MediaArgs::Answer(Value result) const {
  MachineInterface* k = MediaKernel();
  if (count_ == 0) return k->StackPush(m_, result);
  // Raising the top drops values: with three arguments it moves by 2, and the result overwrites
  // the first one's slot.
  k->StackSetTop(m_, k->StackGetTop(m_) + count_ - 1);
  k->StackPoke(m_, 0, result);
  return 0;
}

uint32_t* StreamWords(Machine* m, Value stream) {
  if (!ValueIsRef(stream)) return nullptr;
  return reinterpret_cast<uint32_t*>(MediaKernel()->BlockData(m, RefBlock(stream)));
}

int32_t VolumePercent(Value given) {
  int32_t percent = given == kNil ? 0 : ValueInt(given);
  return percent < 0 ? 0 : percent > 100 ? 100 : percent;
}

int MakeFileUrl(Machine* m) {
  MachineInterface* k = MediaKernel();
  int rc = k->Mpushstrblox(m, "file:///");
  if (rc != 0) return rc;
  if ((rc = k->StackPush(m, k->StackPeek(m, 1))) != 0) return rc;
  if ((rc = k->strcat(m)) != 0) return rc;
  Value joined = k->StackPull(m);
  // The stack went from path, to path, prefix, path, to path, joined; the joined text now replaces
  // the path.
  k->StackPoke(m, 0, joined);
  return 0;
}

int DestroyStream(Machine* m, int32_t type) {
  MediaArgs args(m, 1);
  if (args[0] == kNil) return args.Answer(kNil);
  // The value stays on the stack until its destruction is over.
  MediaKernel()->ObjectDestroyByValue(m, type, args[0]);
  return args.Answer(IntValue(0));
}

int PushStreamValue(Machine* m, uint32_t handle) {
  constexpr int32_t kStreamWords = 16;
  MachineInterface* k = MediaKernel();
  int32_t block = k->BlockAllocZero(m, kStreamWords, 0);
  if (block < 0) return -1;
  reinterpret_cast<uint32_t*>(k->BlockData(m, block))[0] = handle;
  k->StackSetTop(m, k->StackGetTop(m) + 1);  // the name or URL goes
  // A block index becomes a reference value by doubling and adding one: block 5 is pushed as 11.
  return k->StackPush(m, 2 * block + 1) != 0 ? -1 : 0;
}

extern "C" {

__attribute__((visibility("default"))) int VESKloadAvMedia(Machine* m, MachineInterface* kernel) {
  SetMediaKernel(kernel);
  g_main_window = static_cast<WndHandle>(reinterpret_cast<uintptr_t>(kernel->ServiceFind("hvesk")));
  g_dead_test = reinterpret_cast<int (*)(int)>(kernel->ServiceFind("tstveskdead"));
  // Every registrar runs, whatever the others answered.
  int result = 0;
  result += RegisterQuickTimePackage(m, kernel);
  result += RegisterRealPackage(m, kernel);
  result += RegisterWmpPackage(m, kernel);
  return result;
}
}
