// The type pass of function declarations and global initialisers: every
// construct is typed by applying a fixed function type to the tuple of its
// parts' types.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "kernel/compiler/lexer.h"
#include "kernel/compiler/typcheck.h"
#include "kernel/env.h"
#include "kernel/machine.h"

// Deeper nesting of expressions or patterns fails instead of exhausting the
// C++ stack.
constexpr int32_t kExpressionDepthMax = 2048;

// Types a function declaration after its name, to its ";;" included, and
// leaves the function type [fun arguments result] on the stack; the
// arguments and "@" (the result) are its locals. 0, -2 with the message in
// the context, -6 for a name that resolves to nothing, or a lexical code;
// the stack is left to the caller on failure.
int TypeFunctionDeclaration(Machine* m, CompileContext* c, const CompileSlots& slots, const std::string& name,
                            int32_t* arity);
// The same for a global variable: pushes the type of its initialiser.
int TypeVariableDeclaration(Machine* m, CompileContext* c, const CompileSlots& slots, const std::string& name);

// The token steps of the declaration checker and the parser.
class TokenSteps {
 protected:
  explicit TokenSteps(CompileContext* context) : c(context) {}
  CompileContext* c;

  // 0 for a token, the end of the text included, or the scanner's code.
  int Read() { return CompileNextToken(c) == -1 ? c->scanner.error : 0; }
  bool AtEnd() const { return c->scanner.current.kind == TokEnd; }
  bool IsIdentifier() const { return c->scanner.current.kind == TokIdentifier; }
  // True when the current token (not the end) has exactly this text.
  bool Is(const char* text) const {
    return !AtEnd() && c->token_text[0] == text[0] && std::strcmp(c->token_text, text) == 0;
  }
  void PutBack() { c->put_back = true; }
  // Reads the next token; unless it is text, fails with message.
  int Expect(int line, const char* text, const char* message);
};

inline int32_t LabelKindOf(const Machine* m, int32_t label) { return ValueInt(BlockGetField(m, label, LabelKind)); }

// Whether two names are alike. Names are a few characters: the loop costs
// less than a call of strcmp.
inline bool SameName(const char* a, const char* b) {
  size_t i = 0;
  while (a[i] != 0 && a[i] == b[i]) i++;
  return a[i] == b[i];
}

// Writes the message into the context (none for a null format) and returns
// code through ErrorAtLine.
int CompileFail(CompileContext* c, int line, int code, const char* format, ...) __attribute__((format(printf, 4, 5)));
#define COMPILE_FAIL(c, code, ...) CompileFail((c), __LINE__, (code), __VA_ARGS__)
