// Programs for running on both of the interpreter's paths: code kept off
// the fast path, and natives that call script code or move its blocks.
#pragma once

#include <vector>

#include "kernel/machine.h"
#include "support/assembler.h"

// The body behind a branch that never runs: there a local beyond any frame
// keeps the checked path's code off the fast path, while the fast path's
// code names local 0 (so its frame needs one). Both take the same
// instructions and bytes.
std::vector<Ins> OnPath(const std::vector<Ins>& body, bool checked);
// The checked path's local there.
constexpr int32_t kBeyondTheFrame = 200;
// The body with OnPath's guard after its first n instructions, so that a
// function starts with the body's own first steps: a jump to the rest's
// first instruction goes through the guard, one further on moves along, and
// the rest's jumps stay inside the rest.
std::vector<Ins> GuardedAfter(const std::vector<Ins>& body, size_t n, bool checked);

// twice x fn = fn (fn x): a native that calls script code.
int Twice(Machine* m);
// Pops its argument and the two words below it, and leaves ten times the
// argument (nil for a reference, whose word tells where its block lies):
// two words fewer than a native of one argument leaves.
int Greedy(Machine* m);
// Collects and leaves its argument: blocks move under the running code.
int Collecting(Machine* m);
