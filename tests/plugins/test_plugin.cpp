// A plug-in for the plug-in tests: it reaches the kernel only through the
// table and the services it is given.
#include "kernel/machine_interface.h"
#include "kernel/toplevel/registration.h"

namespace {

MachineInterface* kernel = nullptr;
int loads = 0;
int frees = 0;

// fun [I I] I: the sum of its two arguments.
int Add(Machine* m) {
  Value b = kernel->StackPull(m);
  Value a = kernel->StackPeek(m, 0);
  kernel->StackPoke(m, 0, IntValue(ValueInt(a) + ValueInt(b)));
  return 0;
}

// Named like natives of vesksys.pkg and logger.pkg.
int Shadow(Machine* m) { return kernel->StackPush(m, IntValue(4242)); }

void Spare() {}

}  // namespace

extern "C" {

NativeFunction vesk_test_shadow = Shadow;

int vesk_test_load(Machine* m, MachineInterface* table) {
  kernel = table;
  loads++;
  const char* names[] = {"_testplugin_add", "_version", "_getlogmask"};
  const NativeWord functions[] = {Add, Shadow, Shadow};
  const int32_t codes[] = {2, 0, 0};
  const char* types[] = {"fun [I I] I", "fun [] I", "fun [] I"};
  if (int r = table->PackageRegister(m, "TestPlugin", 3, names, functions, codes, types); r != 0) return r;
  auto device = reinterpret_cast<int (*)(const char*, const char*)>(table->ServiceFind("MX3registerDevice"));
  if (device == nullptr || device("plugin device", "plugin-id") != 0) return 1;
  table->plugin54 = reinterpret_cast<void*>(Spare);
  return 0;
}

int vesk_test_count(Machine*, MachineInterface*) {
  loads++;
  return 0;
}

int vesk_test_fail(Machine*, MachineInterface*) { return 7; }

int vesk_test_free() {
  frees++;
  return 0;
}

int vesk_test_free_fails_once() {
  static bool failed = false;
  if (failed) return 0;
  failed = true;
  return 3;
}

int vesk_test_loads() { return loads; }
int vesk_test_frees() { return frees; }
}
