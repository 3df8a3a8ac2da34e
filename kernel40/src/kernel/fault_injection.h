// Injected allocation failures: the test mode of the out-of-memory paths.
// Read from the environment once:
//   VESK_FAIL_HEAP_GROWTH=n   the n-th growth of a machine's heap fails
//   VESK_FAIL_NATIVE_ALLOC=n  the n-th allocation outside the heap fails
//   VESK_COUNT_ALLOCATIONS=1  the counts of both are written to standard
//                             error at exit ("allocations: heap growth G,
//                             native N")
// Counts start at 1, from the process start or the last release of a hold; without the
// variables nothing fails.
#pragma once

#include <cstddef>

enum class FaultSite { kHeapGrowth, kNativeAllocation };

// Counts one allocation at the site; true when it is the one to fail.
bool FaultInjected(FaultSite site);
// While held nothing is counted and nothing fails; the release starts the
// counts over, so that what a test runs counts apart from its set-up.
void FaultInjectionHold(bool hold);

// malloc and realloc of the core's own buffers, counted as native
// allocations (realloc of a failed request keeps the old block).
void* NativeMalloc(size_t bytes);
void* NativeRealloc(void* block, size_t bytes);
