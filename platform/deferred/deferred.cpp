/*
 * Fills a deferred library's slots with functions found by name, under one lock shared by every
 * library, and marks it loaded last; failure ends the process.
 */
#include "platform/deferred/deferred.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

namespace {

std::mutex& LoadLock() {
  static std::mutex lock;
  return lock;
}

void WriteError(const char* a, const char* b, const char* c) {
  for (const char* part : {"vesk: cannot load ", a, b, c, "\n"}) {
    if (write(STDERR_FILENO, part, std::strlen(part)) < 0) return;
  }
}

}  // namespace

extern "C" void vesk_deferred_load(DeferredLibrary* library) {
  std::lock_guard<std::mutex> hold(LoadLock());
  // A thread that waited while another loaded the same library leaves here.
  if (__atomic_load_n(&library->loaded, __ATOMIC_ACQUIRE)) return;
  void* handle = dlopen(library->soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    WriteError(library->soname, ": ", why ? why : "unknown error");
    _exit(127);
  }
  for (std::size_t i = 0; i < library->count; ++i) {
    void* function = dlsym(handle, library->names[i]);
    if (!function) {
      WriteError(library->soname, ": no function ", library->names[i]);
      _exit(127);
    }
    __atomic_store_n(&library->slots[i], function, __ATOMIC_RELEASE);
  }
  // Stored after the slots, so a reader that acquires 1 also sees them filled.
  __atomic_store_n(&library->loaded, 1, __ATOMIC_RELEASE);
}
