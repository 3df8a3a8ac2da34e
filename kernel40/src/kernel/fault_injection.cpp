/*
 * Makes a chosen allocation fail on purpose, to exercise out-of-memory paths. Calls are counted
 * separately for heap growth and native allocation, and environment variables read once, at first
 * use, say which call fails.
 */
#include "kernel/fault_injection.h"

#include <cstdio>
#include <cstdlib>

namespace {

struct FaultPlan {
  long fail_at[2] = {0, 0};
  long count[2] = {0, 0};
  bool held = false;
};

long EnvNumber(const char* name) {
  const char* text = std::getenv(name);
  return text != nullptr ? std::strtol(text, nullptr, 10) : 0;
}

void WriteCounts();

FaultPlan& Plan() {
  // The plan is never freed, so the exit handler can still read it.
  static FaultPlan* plan = [] {
    auto* p = new FaultPlan;
    p->fail_at[0] = EnvNumber("VESK_FAIL_HEAP_GROWTH");
    p->fail_at[1] = EnvNumber("VESK_FAIL_NATIVE_ALLOC");
    if (EnvNumber("VESK_COUNT_ALLOCATIONS") != 0) std::atexit(WriteCounts);
    return p;
  }();
  return *plan;
}

void WriteCounts() {
  std::fprintf(stderr, "allocations: heap growth %ld, native %ld\n", Plan().count[0], Plan().count[1]);
}

}  // namespace

bool FaultInjected(FaultSite site) {
  FaultPlan& plan = Plan();
  if (plan.held) return false;
  int i = site == FaultSite::kHeapGrowth ? 0 : 1;
  // With 3 set, only the third call fails. Counting starts at 1, so 0 injects nothing.
  return ++plan.count[i] == plan.fail_at[i];
}

void FaultInjectionHold(bool hold) {
  FaultPlan& plan = Plan();
  plan.held = hold;
  // Starting and ending a hold both restart the numbering.
  plan.count[0] = plan.count[1] = 0;
}

void* NativeMalloc(size_t bytes) { return FaultInjected(FaultSite::kNativeAllocation) ? nullptr : std::malloc(bytes); }

void* NativeRealloc(void* block, size_t bytes) {
  return FaultInjected(FaultSite::kNativeAllocation) ? nullptr : std::realloc(block, bytes);
}
