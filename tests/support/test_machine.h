// A machine for tests: a fresh heap of the starting size with its ten roots
// pushed (all nil), released at the end of the test.
#pragma once

#include "kernel/core_settings.h"
#include "kernel/machine.h"

struct TestMachine {
  Machine m{};
  explicit TestMachine(int32_t words = kHeapStep);
  ~TestMachine();
  TestMachine(const TestMachine&) = delete;
  TestMachine& operator=(const TestMachine&) = delete;
  Machine* operator->() { return &m; }
  Machine* get() { return &m; }
};

// The heap limit (memorymax) set for one scope.
struct HeapLimit {
  int32_t saved = CoreConfig().memory_max_words;
  explicit HeapLimit(int32_t words) { CoreConfig().memory_max_words = words; }
  ~HeapLimit() { CoreConfig().memory_max_words = saved; }
  HeapLimit(const HeapLimit&) = delete;
  HeapLimit& operator=(const HeapLimit&) = delete;
};
