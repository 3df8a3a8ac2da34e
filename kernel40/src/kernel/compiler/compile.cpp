/*
 * Runs the code pass over a package and leaves the machine's stack as it found it. CompilePackage
 * sets up a label index, then either replays a complete parse log or reads the source declaration
 * by declaration. In both cases a CodeGen produces the values that are stored into the labels, and
 * the first error ends the pass.
 */
#include "kernel/compiler/compile.h"

#include <string>

#include "kernel/compiler/codegen.h"
#include "kernel/compiler/declaration.h"
#include "kernel/compiler/labelindex.h"
#include "kernel/compiler/lexer.h"
#include "kernel/compiler/parselog.h"
#include "kernel/compiler/typexpr.h"

namespace {

// Skips the tokens up to and including the next ";;".
int SkipDeclaration(CompileContext* c) {
  for (;;) {
    if (CompileNextToken(c) == -1) return c->scanner.error;
    if (c->scanner.current.kind == TokEnd) return COMPILE_FAIL(c, ErrSyntax, ";; expected");
    if (c->scanner.current.kind == TokSemiSemi) return 0;
  }
}

int CompileDeclarations(Machine* m, CompileContext* c, const CompileSlots& slots) {
  CodeGen g = CodeGenMake(m, c, slots);
  for (;;) {
    DeclarationKind kind{};
    int rc = ReadDeclarationHead(c, false, &kind);
    if (rc != 0) return rc > 0 ? 0 : rc;
    // Copied because reading the declaration's further tokens overwrites token_text.
    std::string name(c->token_text);
    int32_t saved_top = StackGetTop(m);
    // The other declarations were finished by the first pass.
    bool stores = kind == DeclarationKind::Fun || kind == DeclarationKind::Var;
    if (kind == DeclarationKind::Fun)
      rc = CodeFunctionDeclaration(g, name);
    else if (kind == DeclarationKind::Var)
      rc = CodeVariableDeclaration(g, name);
    else
      rc = SkipDeclaration(c);
    // StoreDeclared takes the value on the top of the stack, so it must run before the top is
    // restored.
    if (rc == 0 && stores) rc = StoreDeclared(g, name.c_str());
    StackSetTop(m, saved_top);
    if (rc != 0) return rc;
  }
}

// The declarations the type pass parsed, from its log; the scanner's
// current token is where a failure stopped, else as it was.
int ReplayDeclarations(Machine* m, CompileContext* c, const CompileSlots& slots) {
  CodeGen g = CodeGenMake(m, c, slots);
  Token& token = c->scanner.current;
  int32_t line = token.line, position = token.position;
  if (int rc = CodeReplayDeclarations(g, *c->parsed); rc != 0) return rc;
  token.line = line;
  token.position = position;
  return 0;
}

}  // namespace

int CompilePackage(Machine* m, CompileContext* c, const CompileSlots& slots) {
  int32_t saved = StackGetTop(m);
  // This slot belongs to the label index, which is given its position, so it has to exist before
  // the index is constructed.
  if (StackPush(m, kNil) != 0) return ErrMemory;
  LabelIndex index(m, StackGetTop(m), slots.labels);
  // The index lives only for this call, so its address goes into a copy and the caller's slots
  // keep no pointer to it.
  CompileSlots indexed = slots;
  indexed.index = &index;
  int rc = index.Sync();
  bool parsed = c->parsed != nullptr && c->parsed->complete;
  if (rc == 0) rc = parsed ? ReplayDeclarations(m, c, indexed) : CompileDeclarations(m, c, indexed);
  // The log is released after a failed replay as well.
  if (parsed) ParseLogFree(c);
  StackSetTop(m, saved);
  return rc;
}
