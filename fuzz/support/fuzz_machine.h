// What the fuzz targets share: the process's machine as machine start
// builds it, natives called on input bytes, and a peer's channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kernel/env.h"
#include "kernel/machine.h"

// Ends the run with the property that failed; libFuzzer keeps the input.
[[noreturn]] void FuzzFail(const char* what);
#define FUZZ_CHECK(condition) ((condition) ? (void)0 : FuzzFail(#condition))

// The process's machine as machine start builds it (heap, roots and the
// system packages, no channel), started on first use and kept for the run.
Machine* FuzzMachine();

// The system package's native of that name; the run ends without one.
NativeFunction FuzzNative(Machine* m, const char* name);
// Calls a native of one string argument on the bytes, as the interpreter
// would: its result stays on the stack in place of the argument.
void FuzzCallOnBytes(Machine* m, NativeFunction f, std::string_view bytes);
// The bytes of the string on the stack top, popped; false for nil.
bool FuzzPopBytes(Machine* m, std::string* bytes);

// Called after every input with the input. Every VESK_FUZZ_CHECK_EVERY-th
// input (16 by default; 1: each) the heap is collected and every block and
// reference checked; the run ends on a fault, after writing the inputs
// since the last check to heap-fault-NN in the current directory (oldest
// first), which replayed in order with the check at each input show the
// one that broke the heap.
void FuzzCheckHeap(Machine* m, std::string_view input);

// A TCP channel of the peer environment (peer.pkg over the system packages)
// on a socket connected nowhere, so that what the peer's functions send
// fails as to a peer that left. The channel is current and registered; its
// slot. FuzzPeerEnd closes it when a message did not, runs "_closed", and
// checks the heap (FuzzCheckHeap); the stack is as before FuzzPeerOpen.
int32_t FuzzPeerOpen(Machine** m);
void FuzzPeerEnd(int32_t slot, std::string_view input);
