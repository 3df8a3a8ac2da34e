// Package loading: a source file type-checked and compiled into a package in
// front of the environment on the stack top.
#pragma once

#include "kernel/machine.h"

struct CompileContext;

// Reads, type-checks and compiles the file; the new environment replaces the
// one on the top. 0, -1 (no memory, or a path or name of 16384 bytes or
// more), -5 (the file cannot be read) or the compiler's code; on failure the
// messages are logged and the stack is as it was.
int PackageLoad(Machine* m, const char* path, const char* name);

// The same for the source the context holds; on failure the stack is as it
// was and the message is in the context. The name must not lie in the heap.
int PackageCompile(Machine* m, CompileContext* c, const char* name);
