// The garbage collector that allocation runs when the heap is full: a
// compacting mark-and-slide collection that keeps the survivors' order and
// destroys "OBJTYPBITMAP" objects whose script values nothing reaches.
#pragma once

#include <cstdint>

struct Machine;

// A full collection; 0, or -2 when the heap is found corrupt (nothing is
// moved then and the machine's error is set). A call made while a collection
// runs (from a destructor) does nothing.
int HeapCollect(Machine* m);

// The collector's second pass: destroys the bitmap objects whose script value
// the first pass left unmarked, and returns how many. It reads the first
// pass's marks, so outside that point of a collection it does nothing.
int32_t HeapDropFloatingBitmaps(Machine* m);

// Stress mode for tests: every allocation collects first.
void CollectorSetStress(bool on);
// True when the next room request must collect although it fits.
bool CollectorStressDue();
