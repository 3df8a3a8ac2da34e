// Structural checks of a machine's heap for tests of anything that allocates
// or collects.
#pragma once

#include <gtest/gtest.h>

#include "kernel/machine.h"

// Blocks tile words 0 .. used exactly, header word 1 is 0 everywhere, and every
// reference on the stack or in a tuple names a block's header.
testing::AssertionResult HeapIsConsistent(Machine* m);
// Consistent, and every block is reachable from the stack (what a collection
// leaves).
testing::AssertionResult HeapIsCompact(Machine* m);
