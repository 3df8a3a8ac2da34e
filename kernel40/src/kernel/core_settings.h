// What the language core reads of the configuration. The host's settings
// record extends this one and installs itself at start, so kry.ini and the
// command line reach the core without the core knowing the host.
#pragma once

#include <cstdint>

struct CoreSettings {
  // Echo mask of the log: levels other than 0 and 2 are written when they
  // share a bit with it.
  int32_t echo = -1;
  // Heap limit in words (memorymax megabytes times 0x40000).
  int32_t memory_max_words = 64 * 0x40000;
  // "runtime-checks on": the compiler emits array index checks and asserts.
  bool runtime_checks = false;
  // "package_key" with four hexadecimal words: the key that enciphered
  // package files start from. The tool that writes them uses the same default.
  uint32_t package_key[4] = {0x7665736b, 0x2e706b67, 0x4b727957, 0x696e3430};
};

// The record in use: the core's own defaults until a host installs its own.
CoreSettings& CoreConfig();
void CoreConfigInstall(CoreSettings* settings);
