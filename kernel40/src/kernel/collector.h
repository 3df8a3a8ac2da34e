// The garbage collector that allocation runs when the heap is full.
#pragma once

struct Machine;

// Reclaims unreachable blocks; 0 or a negative code.
int HeapCollect(Machine* m);
