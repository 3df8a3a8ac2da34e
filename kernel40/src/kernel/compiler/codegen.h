// The code generator's front end: compiles the expression grammar of
// function bodies into the bytecode pool, one grammar level per emitter.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "kernel/compiler/lexer.h"
#include "kernel/compiler/typcheck.h"
#include "kernel/machine.h"

// What a right-recursive form (if, let, a call with arguments) leaves to
// emit once its last part, an expression, is compiled; see EmitExpr.
struct GenPending {
  enum Kind : int32_t { PatchJump, EndScope, CallGlobal, Op } kind;
  int32_t a;  // the jump operand, the first local of the scope, the global or the opcode
  int32_t b;  // CallGlobal: the opcode
};

// The state of the function being compiled.
struct CodeGen {
  Machine* m;
  CompileContext* c;
  CompileSlots slots;
  int32_t next_local;   // next free local number
  int32_t max_locals;   // highest number of locals in use, arguments included
  int32_t globals;      // distinct global names met so far
  int32_t depth;        // nesting of expressions and patterns
  bool checks;          // array index checks and assertions
  int32_t visible;      // the package labels the function sees: positions 1 to this
  bool primed = false;  // the first term of the expression is compiled already
  std::vector<GenPending> pending = {};
};

CodeGen CodeGenMake(Machine* m, CompileContext* c, const CompileSlots& slots);
// Empties the reference and locals lists and the counters.
void CodeGenStartFunction(CodeGen& g);
// Enters a name as the next free local (its number in *number); the local
// limit fails with -2.
int DeclareLocal(CodeGen& g, const char* name, int32_t* number);

// Each emitter compiles one level of the grammar at the current token into
// the pool: 0, -1 (pool full or no memory), -2 with the message in the
// context, -6 for a name found nowhere, or a lexical code.
int EmitSequence(CodeGen& g);
int EmitExpr(CodeGen& g);

// Clears the pool, compiles the body, appends OpReturn, turns returned calls
// into tail calls and pushes the CodeBlock. The number of distinct global
// names used, or a negative code.
int CompileBody(CodeGen& g);

// Token reading shared with the declarations: 0 or a lexical code; the end
// of the text is a token of kind TokEnd.
inline int NextToken(CodeGen& g) {
  if (CompileNextToken(g.c) != -1) return 0;
  return g.c->scanner.error != 0 ? g.c->scanner.error : -1;
}
inline void PutBackToken(CodeGen& g) { g.c->put_back = true; }
inline bool TokenIs(const CodeGen& g, const char* text) {
  return g.c->token_text[0] == text[0] && std::strcmp(g.c->token_text, text) == 0;
}
inline bool AtEnd(const CodeGen& g) { return g.c->scanner.current.kind == TokEnd; }
inline int32_t TokenKindNow(const CodeGen& g) { return g.c->scanner.current.kind; }
// An identifier token of exactly that text.
inline bool TokenIsWord(const CodeGen& g, const char* word) {
  return TokenKindNow(g) == TokIdentifier && TokenIs(g, word);
}
// Reads the next token; -2 with `message` unless its text is `text`.
int ExpectToken(CodeGen& g, const char* text, const char* message);
// -2 with `message` at the end of the text, else the next token is left to
// read.
int ExpectMore(CodeGen& g, const char* message);
// Sets the context's message and returns the code.
int GenFail(CodeGen& g, int code, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Counts one level of nesting for as long as it lives, so that deep sources
// fail cleanly instead of exhausting the C++ stack.
class NestingGuard {
 public:
  explicit NestingGuard(CodeGen& g) : g_(g) { ++g_.depth; }
  ~NestingGuard() { --g_.depth; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
  // 0, or -2 with the message beyond the limit.
  int Check();

 private:
  CodeGen& g_;
};
