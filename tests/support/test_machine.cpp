/*
 * Sets up a heap, pushes nil roots and puts base at the last.
 */
#include "test_machine.h"

#include <gtest/gtest.h>

TestMachine::TestMachine(int32_t words) {
  EXPECT_EQ(HeapInit(&m, words), 0);
  for (int i = 0; i < kMachineRootCount; i++) StackPushQuick(&m, kNil);
  m.base = m.top;
}

TestMachine::~TestMachine() { HeapRelease(&m); }
