#include "kernel/toplevel/loadpak.h"

#include <cstring>

#include "kernel/compiler/compile.h"
#include "kernel/compiler/lexer.h"
#include "kernel/compiler/source.h"
#include "kernel/compiler/typcheck.h"
#include "kernel/env.h"
#include "kernel/log.h"

namespace {

constexpr size_t kLoadTextSize = 16384;

// The path and the name may be heap strings, which compiling moves.
bool CopyText(char (&to)[kLoadTextSize], const char* from) {
  if (from == nullptr) return false;
  size_t length = strnlen(from, kLoadTextSize);
  if (length == kLoadTextSize) return false;
  std::memcpy(to, from, length + 1);
  return true;
}

struct ContextHolder {
  CompileContext* c = CompileContextNew();
  ~ContextHolder() { CompileContextFree(c); }
};

}  // namespace

int PackageCompile(Machine* m, CompileContext* c, const char* name) {
  int32_t height = StackGetTop(m);
  CompileSlots slots{};
  int rc = CompileSlotsPush(m, &slots);
  // Above the working slots: what the passes changed in earlier packages'
  // labels, taken back when either pass fails.
  int32_t undo = 0;
  if (rc == 0) {
    rc = StackPush(m, kNil);
    undo = StackGetTop(m);
  }
  if (rc == 0) {
    LogWrite(LogTrace, "typechecking\n");
    rc = CheckPackageKeepingUndo(m, c, slots, undo);
  }
  if (rc == 0) {
    CompileRewind(c);
    rc = CompilePackage(m, c, slots);
  }
  if (rc != 0 && undo != 0) CheckUndo(m, undo);
  if (rc == 0) {
    // [env, labels, refs, locals] -> [env, labels, name] -> [env, Package]
    StackSetTop(m, slots.labels);
    rc = StackPushText(m, name);
  }
  if (rc == 0) rc = PackageMake(m);
  if (rc == 0) rc = EnvAddPackage(m);
  if (rc != 0) StackSetTop(m, height);
  return rc;
}

int PackageLoad(Machine* m, const char* path, const char* name) {
  char path_copy[kLoadTextSize], name_copy[kLoadTextSize];
  ContextHolder holder;
  if (!CopyText(path_copy, path) || !CopyText(name_copy, name)) return ErrMemory;
  CompileContext* c = holder.c;
  LogPrintf(LogTrace, "\nloading %s ...\n", path_copy);
  int loaded = c == nullptr ? kSourceNoMemory : SourceLoadFile(c, path_copy);
  if (loaded == kSourceNoMemory) {
    LogMachineError(ErrMemory);
    return ErrMemory;
  }
  if (loaded != 0) {
    LogPrintf(LogAlways, "%s : introuvable\n", path_copy);
    return ErrNotFound;
  }
  c->message[0] = 0;
  int rc = PackageCompile(m, c, name_copy);
  if (rc != 0) {
    LogPrintf(LogError, "file : %s\n", path_copy);
    CompileShowError(c);
    // A lexical error's code is also a run-time error's: its own message
    // says what failed, here and where the machine ends.
    bool lexical = c->scanner.error != 0;
    if (lexical) MachineFailureDescribe(rc, c->scanner.error_text);
    LogMachineError(rc);
    if (!lexical || c->message[0] != 0) LogPrintf(LogError, "%s\n", c->message);
    if (lexical) MachineFailureDescribe(rc, c->scanner.error_text);
    return rc;
  }
  LogWrite(LogTrace, "loading complete\n");
  return 0;
}
