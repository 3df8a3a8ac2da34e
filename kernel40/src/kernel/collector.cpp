#include "kernel/collector.h"

// Until the compacting collector exists every block counts as reachable, so
// a full heap simply grows.
int HeapCollect(Machine*) { return 0; }
