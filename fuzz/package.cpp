// Package sources: the input is a package file, loaded as every package is
// (read, its coded forms undone, type-checked and compiled) into a fresh
// environment over the system packages.
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "kernel/toplevel/loadpak.h"
#include "support/fuzz_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Machine* m = FuzzMachine();
  // The file lives in memory only.
  static const int fd = memfd_create("fuzz.pkg", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
    FuzzFail("no package file");
  int32_t entry = StackGetTop(m);
  FUZZ_CHECK(StackPush(m, MachineGetRoot(m, RootSystemEnv)) == 0);
  int32_t height = StackGetTop(m);
  int rc = PackageLoad(m, path.c_str(), "fuzz.pkg");
  FUZZ_CHECK(StackGetTop(m) == height);
  FUZZ_CHECK(rc <= 0);
  m->error = 0;
  StackSetTop(m, entry);
  FuzzCheckHeap(m, {reinterpret_cast<const char*>(data), size});
  return 0;
}
