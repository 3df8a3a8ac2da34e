// The compiler's second pass: after the first pass made every label, it
// compiles each function into a FunctionValue, evaluates each global
// initialiser and stores the results into the labels. It replays the parse
// the first pass recorded on the context; run without one (a context the
// first pass did not go through), it reads the source itself.
#pragma once

#include "kernel/compiler/typcheck.h"
#include "kernel/machine.h"

struct CompileContext;

// Runs to the end of the text from its start (the caller rewinds); 0 or a
// negative code with the message in the context.
int CompilePackage(Machine* m, CompileContext* c, const CompileSlots& slots);
