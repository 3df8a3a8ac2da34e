// A machine for tests: a fresh heap of the starting size with its ten roots
// pushed (all nil), released at the end of the test.
#pragma once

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
