// The code pass of function declarations and global initialisers: the
// parser's actions that compile a body into the bytecode pool and evaluate
// an initialiser.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/compiler/lexer.h"
#include "kernel/compiler/typcheck.h"
#include "kernel/machine.h"

// The state of the function being compiled.
struct CodeGen {
  Machine* m;
  CompileContext* c;
  CompileSlots slots;
  // The names of the locals in use, by number (arguments first); kept out
  // of the heap, since nothing but the code pass reads them.
  std::vector<std::string> locals;
  int32_t max_locals;  // highest number of locals in use, arguments included
  int32_t globals;     // distinct global names met so far
  bool checks;         // array index checks and assertions
  int32_t visible;     // the package labels the function sees: positions 1 to this
};

CodeGen CodeGenMake(Machine* m, CompileContext* c, const CompileSlots& slots);
// Empties the reference list, the locals and the counters.
void CodeGenStartFunction(CodeGen& g);
// Enters a name as the next free local (its number in *number); the local
// limit fails with -2.
int DeclareLocal(CodeGen& g, const char* name, int32_t* number);
// The label a declaration of the package made or completed (the package's
// newest of that name, else the environment's), or -1.
int32_t DeclaredLabel(CodeGen& g, const char* name);

// Compiles a function declaration after its name, to its ";;" included,
// and pushes its FunctionValue: 0, -1 (pool full or no memory), -2 with the
// message in the context, -6 for a name found nowhere, or a lexical code.
int CodeFunctionDeclaration(CodeGen& g, const std::string& name);
// Pushes the constant value of a global variable's initialiser, read after
// its name to its ";;" included.
int CodeVariableDeclaration(CodeGen& g, const std::string& name);

// The value on the top becomes the declared label's; a function completing
// a prototype of an earlier package stores there.
int StoreDeclared(CodeGen& g, const char* name);

struct ParseLog;
// The same for the declarations the type pass parsed, in order, from their
// steps in the log: each value the two functions above push is stored into
// its label; the same codes, and on failure the scanner's current token is
// where the parser stood.
int CodeReplayDeclarations(CodeGen& g, const ParseLog& log);
