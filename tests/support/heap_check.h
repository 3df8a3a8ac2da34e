// The heap checks as test assertions.
#pragma once

#include <gtest/gtest.h>

#include "fixtures/heap_check.h"

// Here the text decides the outcome: empty is success, and anything else fails the assertion with
// that text as its message.
inline testing::AssertionResult HeapResult(const std::string& fault) {
  return fault.empty() ? testing::AssertionSuccess() : testing::AssertionFailure() << fault;
}
inline testing::AssertionResult HeapIsConsistent(Machine* m) { return HeapResult(HeapFault(m, false)); }
inline testing::AssertionResult HeapIsCompact(Machine* m) { return HeapResult(HeapFault(m, true)); }
