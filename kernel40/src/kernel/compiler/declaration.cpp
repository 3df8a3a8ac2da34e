/*
 * Reads the keyword and name that open a top-level declaration. ReadDeclarationHead looks the
 * keyword up in a table whose row also supplies the error texts and the naming rule, then moves to
 * the name and leaves it as the current token for the caller.
 */
#include "kernel/compiler/declaration.h"

#include <cstring>

#include "kernel/compiler/lexer.h"
#include "kernel/compiler/typexpr.h"

namespace {

struct Declaration {
  const char* keyword;
  DeclarationKind kind;
  const char* name_missing;  // the end of the text instead of the name
  const char* bad_name;      // a name that could never be referred to
  bool type_name;            // the name must begin with A-Z
};

constexpr Declaration kDeclarations[] = {
    {"fun", DeclarationKind::Fun, "name of function expected", "name of function expected", false},
    {"var", DeclarationKind::Var, "name of variable expected", "name of variable expected", false},
    {"typeof", DeclarationKind::Typeof, "name of variable expected", "name of variable expected", false},
    {"proto", DeclarationKind::Proto, "name of function expected", "name of function expected", false},
    {"typedef", DeclarationKind::Typedef, "name of type expected", "Bad name of type", true},
    {"struct", DeclarationKind::Struct, "name of type expected", "Bad name of type", true},
    {"defcom", DeclarationKind::Defcom, "name of constructor expected", "Bad name of com constructor", false},
    {"defcomvar", DeclarationKind::Defcomvar, "name of constructor expected", "Bad name of com constructor", false},
};

// An empty name fails, since its first character is the terminator.
bool IsTypeName(const char* name) { return name[0] >= 'A' && name[0] <= 'Z'; }

}  // namespace

int ReadDeclarationHead(CompileContext* c, bool check_name, DeclarationKind* kind) {
  if (CompileNextToken(c) == -1) return c->scanner.error;
  // A reference, not a copy: after the second CompileNextToken the same variable describes the
  // name instead of the keyword.
  const Token& token = c->scanner.current;
  if (token.kind == TokEnd) return 1;
  const Declaration* d = nullptr;
  if (token.kind == TokIdentifier)
    for (const Declaration& each : kDeclarations)
      if (c->token_text[0] == each.keyword[0] && std::strcmp(c->token_text, each.keyword) == 0) d = &each;
  if (d == nullptr) return COMPILE_FAIL(c, ErrSyntax, "unknown %s", c->token_text);
  if (CompileNextToken(c) == -1) return c->scanner.error;
  if (token.kind == TokEnd) return COMPILE_FAIL(c, ErrSyntax, "%s", d->name_missing);
  // For a typedef or struct only the first letter is tested, so "Point" passes and "point" gives
  // "Bad name of type"; the other kinds need an identifier token. The caller's kind is set only
  // after this check.
  if (check_name && !(d->type_name ? IsTypeName(c->token_text) : token.kind == TokIdentifier))
    return COMPILE_FAIL(c, ErrSyntax, "%s", d->bad_name);
  *kind = d->kind;
  return 0;
}
