// The compiler's second pass: reads the source again after the first pass
// made every label, compiles each function into a FunctionValue, evaluates
// each global initialiser and stores the results into the labels.
#pragma once

#include "kernel/compiler/typcheck.h"
#include "kernel/machine.h"

struct CompileContext;

// Runs to the end of the text from its start (the caller rewinds); 0 or a
// negative code with the message in the context.
int CompilePackage(Machine* m, CompileContext* c, const CompileSlots& slots);
