// The compiler's second pass: reads the source again after the first pass
// made every label, compiles each function into a FunctionValue, evaluates
// each global initialiser and stores the results into the labels.
#pragma once

#include "kernel/compiler/codegen.h"
#include "kernel/compiler/typcheck.h"
#include "kernel/machine.h"

struct CompileContext;

// Runs to the end of the text from its start (the caller rewinds); 0 or a
// negative code with the message in the context.
int CompilePackage(Machine* m, CompileContext* c, const CompileSlots& slots);

// One declaration each, read after its name; the stack is left as found.
int CompileFunDecl(CodeGen& g, const char* name);
int CompileVarDecl(CodeGen& g, const char* name);
// Skips the tokens up to and including the next ";;".
int SkipDeclaration(CodeGen& g);
// Pushes the constant value of a global initialiser.
int InitValue(CodeGen& g);
