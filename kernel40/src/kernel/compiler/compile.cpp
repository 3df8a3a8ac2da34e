#include "kernel/compiler/compile.h"

#include <charconv>
#include <cstring>
#include <string>

#include "kernel/compiler/coder.h"
#include "kernel/compiler/declaration.h"
#include "kernel/compiler/labelindex.h"
#include "kernel/compiler/lexer.h"
#include "kernel/env.h"
#include "kernel/log.h"
#include "kernel/numbers.h"

namespace {

// The label a declaration of the package made or completed.
int32_t DeclaredLabel(CodeGen& g, const char* name) {
  int32_t label = g.slots.index->Find(name);
  return label >= 0 ? label : EnvFind(g.m, StackGetAt(g.m, g.slots.env, 0), name);
}

// The value on the top becomes the declared label's; a function completing
// a prototype of an earlier package stores there.
int StoreDeclared(CodeGen& g, const char* name) {
  int32_t label = DeclaredLabel(g, name);
  if (label < 0) return ERROR_AT_LINE(ErrSyntax);
  BlockSetField(g.m, label, LabelValue, StackPeek(g.m, 0));
  return 0;
}

// Arguments are locals 0 .. n-1 in their order.
int CompileFunArgs(CodeGen& g) {
  if (int rc = NextToken(g); rc != 0) return rc;
  if (TokenKindNow(g) == TokRParen) return 0;
  for (;;) {
    if (TokenKindNow(g) != TokIdentifier) return GenFail(g, ErrSyntax, "variable expected");
    const char* name = g.c->token_text;
    if (NameListFind(g.m, StackGetAt(g.m, g.slots.locals, 0), name) >= 0)
      return GenFail(g, ErrSyntax, "'%s' already defined error", name);
    int32_t k = 0;
    if (int rc = DeclareLocal(g, name, &k); rc != 0) return rc;
    if (int rc = NextToken(g); rc != 0) return rc;
    if (TokenKindNow(g) == TokRParen) return 0;
    if (TokenKindNow(g) != TokComma) return GenFail(g, ErrSyntax, ", or ) expected");
    if (int rc = NextToken(g); rc != 0) return rc;
  }
}

// The body sees the labels the first pass saw at the definition: the list
// cut to start at the label at the function's DeclarePosition, counted from
// the oldest as 1.
int CutLabelList(CodeGen& g, const char* name) {
  Machine* m = g.m;
  int32_t label = DeclaredLabel(g, name);
  if (label < 0) return ERROR_AT_LINE(ErrSyntax);
  Value position = BlockGetField(m, label, LabelValue);
  bool integer = (position & 1) == 0;
  if (!integer || ValueInt(position) < 0 || ValueInt(position) > g.slots.index->Count())
    return ERROR_AT_LINE(ErrSyntax);
  g.visible = ValueInt(position);
  return 0;
}

// Compiles the body against the cut label list and pushes the FunctionValue.
int CompileFunction(CodeGen& g, const char* name) {
  Machine* m = g.m;
  int rc = ExpectToken(g, "(", "(arguments) expected");
  if (rc == 0) rc = CompileFunArgs(g);
  int32_t arity = g.next_local;
  if (rc == 0) rc = ExpectToken(g, "=", "= expected");
  if (rc == 0) rc = CutLabelList(g, name);
  if (rc != 0) return rc;
  LogPrintf(LogTrace, "Generating bytecodes for '%s'...\n", name);
  int globals = CompileBody(g);
  if (globals < 0) return globals;
  rc = ExpectToken(g, ";;", ";; expected");
  if (rc == 0) rc = BuildReferenceTable(m, g.c, g.slots.refs, globals, *g.slots.index, g.visible, g.slots.env);
  if (rc == 0) rc = BuildFunctionValue(m, arity, g.max_locals - arity);
  return rc;
}

int DecimalToFloatValue(const char* text, bool negate, Value* out) {
  double d = 0;
  const char* end = text + std::strlen(text);
  if (std::from_chars(text, end, d).ec != std::errc()) return ErrSyntax;
  float f = static_cast<float>(d);
  *out = FloatValue(negate ? -f : f);
  return 0;
}

int InitTuple(CodeGen& g) {
  NestingGuard nested(g);
  if (int rc = nested.Check(); rc != 0) return rc;
  int32_t count = 0;
  for (;;) {
    if (int rc = NextToken(g); rc != 0) return rc;
    if (AtEnd(g)) return GenFail(g, ErrSyntax, "missing element");
    if (TokenKindNow(g) == TokRBracket) break;
    PutBackToken(g);
    if (int rc = InitValue(g); rc != 0) return rc;
    count++;
  }
  if (StackPush(g.m, IntValue(count)) != 0) return ErrMemory;
  return StackMakeTuple(g.m);
}

int InitTerm(CodeGen& g) {
  Machine* m = g.m;
  if (int rc = NextToken(g); rc != 0) return rc;
  if (AtEnd(g)) return GenFail(g, ErrSyntax, "component expected");
  int32_t kind = TokenKindNow(g);
  if (kind == TokMinus || kind == TokMinusF) {
    if (int rc = NextToken(g); rc != 0) return rc;
    int32_t n = 0;
    if (kind == TokMinus && TokenKindNow(g) == TokInteger && ParseIntegerLiteral(g.c->token_text, &n))
      return StackPush(m, IntValue(static_cast<int32_t>(0u - static_cast<uint32_t>(n))));
    Value v = 0;
    if (kind == TokMinusF && TokenKindNow(g) == TokFloat && DecimalToFloatValue(g.c->token_text, true, &v) == 0)
      return StackPush(m, v);
    return GenFail(g, ErrSyntax, "component of variable expected");
  }
  const char* text = g.c->token_text;
  switch (kind) {
    case TokInteger: {
      int32_t n = 0;
      ParseIntegerLiteral(text, &n);
      return StackPush(m, IntValue(n));
    }
    case TokFloat: {
      Value v = 0;
      if (DecimalToFloatValue(text, false, &v) != 0) break;
      return StackPush(m, v);
    }
    case TokChar: return StackPush(m, IntValue(static_cast<unsigned char>(text[1])));
    case TokString: return StackPushLiteral(m, text);
    case TokLBracket: return InitTuple(g);
    case TokLParen: {
      NestingGuard nested(g);
      int rc = nested.Check();
      if (rc == 0) rc = InitValue(g);
      if (rc == 0) rc = ExpectToken(g, ")", ") expected");
      return rc;
    }
    case TokIdentifier:
      if (TokenIs(g, "nil")) return StackPush(m, kNil);
      break;
  }
  return GenFail(g, ErrSyntax, "component of variable expected");
}

}  // namespace

// head :: tail is the cell [head, tail]; the chain is built from its end.
int InitValue(CodeGen& g) {
  int32_t heads = 0;
  for (;;) {
    if (int rc = InitTerm(g); rc != 0) return rc;
    if (int rc = NextToken(g); rc != 0) return rc;
    if (TokenKindNow(g) != TokColonColon) break;
    if (int rc = ExpectMore(g, "expression expected"); rc != 0) return rc;
    heads++;
  }
  PutBackToken(g);
  for (; heads > 0; heads--) {
    if (StackPush(g.m, IntValue(2)) != 0) return ErrMemory;
    if (int rc = StackMakeTuple(g.m); rc != 0) return rc;
  }
  return 0;
}

int CompileFunDecl(CodeGen& g, const char* name) {
  Machine* m = g.m;
  CodeGenStartFunction(g);
  int32_t saved_top = StackGetTop(m);
  int rc = CompileFunction(g, name);
  if (rc == 0) rc = StoreDeclared(g, name);
  StackSetTop(m, saved_top);
  return rc;
}

int CompileVarDecl(CodeGen& g, const char* name) {
  Machine* m = g.m;
  int32_t saved_top = StackGetTop(m);
  int rc = ExpectToken(g, "=", "= expected");
  if (rc == 0) rc = ExpectMore(g, "component expected");
  if (rc == 0) rc = InitValue(g);
  if (rc == 0) rc = ExpectToken(g, ";;", ";; expected");
  if (rc == 0) rc = StoreDeclared(g, name);
  StackSetTop(m, saved_top);
  return rc;
}

int SkipDeclaration(CodeGen& g) {
  for (;;) {
    if (int rc = NextToken(g); rc != 0) return rc;
    if (AtEnd(g)) return GenFail(g, ErrSyntax, ";; expected");
    if (TokenKindNow(g) == TokSemiSemi) return 0;
  }
}

namespace {

int CompileDeclarations(Machine* m, CompileContext* c, const CompileSlots& slots) {
  CodeGen g = CodeGenMake(m, c, slots);
  for (;;) {
    DeclarationKind kind{};
    int rc = ReadDeclarationHead(c, false, &kind);
    if (rc != 0) return rc > 0 ? 0 : rc;
    std::string name(c->token_text);
    switch (kind) {
      case DeclarationKind::Fun: rc = CompileFunDecl(g, name.c_str()); break;
      case DeclarationKind::Var: rc = CompileVarDecl(g, name.c_str()); break;
      default: rc = SkipDeclaration(g);  // finished by the first pass
    }
    if (rc != 0) return rc;
  }
}

}  // namespace

int CompilePackage(Machine* m, CompileContext* c, const CompileSlots& slots) {
  int32_t saved = StackGetTop(m);
  if (StackPush(m, kNil) != 0) return ErrMemory;
  LabelIndex index(m, StackGetTop(m), slots.labels);
  CompileSlots indexed = slots;
  indexed.index = &index;
  int rc = index.Sync();
  if (rc == 0) rc = CompileDeclarations(m, c, indexed);
  StackSetTop(m, saved);
  return rc;
}
