#include "kernel/compiler/codegen.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "kernel/builtins.h"
#include "kernel/compiler/coder.h"
#include "kernel/compiler/labelindex.h"
#include "kernel/compiler/lexer.h"
#include "kernel/compiler/typexpr.h"
#include "kernel/core_settings.h"
#include "kernel/env.h"
#include "kernel/numbers.h"
#include "kernel/vm/opcodes.h"

CodeGen CodeGenMake(Machine* m, CompileContext* c, const CompileSlots& slots) {
  return CodeGen{m, c, slots, 0, 0, 0, 0, CoreConfig().runtime_checks, 0};
}

void CodeGenStartFunction(CodeGen& g) {
  StackSetAt(g.m, g.slots.refs, 0, kNil);
  StackSetAt(g.m, g.slots.locals, 0, kNil);
  g.next_local = 0;
  g.max_locals = 0;
  g.globals = 0;
  g.depth = 0;
}

int GenFail(CodeGen& g, int code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(g.c->message, sizeof g.c->message, format, args);
  va_end(args);
  return code;
}

int ExpectToken(CodeGen& g, const char* text, const char* message) {
  if (int rc = NextToken(g); rc != 0) return rc;
  return !AtEnd(g) && TokenIs(g, text) ? 0 : GenFail(g, ErrSyntax, "%s", message);
}

int ExpectMore(CodeGen& g, const char* message) {
  if (int rc = NextToken(g); rc != 0) return rc;
  if (AtEnd(g)) return GenFail(g, ErrSyntax, "%s", message);
  PutBackToken(g);
  return 0;
}

int DeclareLocal(CodeGen& g, const char* name, int32_t* number) {
  int32_t k = g.next_local;
  if (int rc = AccessLimit(AccessLocal, k); rc != 0) return rc;
  if (int rc = NameListAdd(g.m, g.slots.locals, name, k); rc != 0) return rc;
  g.next_local = k + 1;
  if (g.next_local > g.max_locals) g.max_locals = g.next_local;
  *number = k;
  return 0;
}

int NestingGuard::Check() {
  return g_.depth > kExpressionDepthMax ? GenFail(g_, ErrSyntax, "expression too deeply nested") : 0;
}

namespace {

// Reads an accessor in field-dot mode, and what follows it normally again,
// a token read ahead included.
class FieldDotMode {
 public:
  explicit FieldDotMode(CodeGen& g) : c_(g.c), saved_(c_->scanner.mode) { c_->scanner.mode = ScanFieldDot; }
  ~FieldDotMode() {
    c_->scanner.mode = saved_;
    CompileRescan(c_);
  }
  FieldDotMode(const FieldDotMode&) = delete;
  FieldDotMode& operator=(const FieldDotMode&) = delete;

 private:
  CompileContext* c_;
  int32_t saved_;
};

int EmitExprOr(CodeGen& g, const char* message) {
  if (int rc = ExpectMore(g, message); rc != 0) return rc;
  return EmitExpr(g);
}

struct Resolved {
  enum Where { None, Local, Label, Builtin } where = None;
  int32_t number = 0;  // local number or built-in index
  int32_t kind = 0;    // a label's kind
  int32_t value = 0;   // a label's integer value (constructor or field number)
};

// Locals (newest first), the visible labels of the package, the
// environment, then the built-ins.
Resolved Resolve(CodeGen& g, const char* name) {
  Machine* m = g.m;
  int32_t local = NameListFind(m, StackGetAt(m, g.slots.locals, 0), name);
  if (local >= 0) return {Resolved::Local, local};
  int32_t label = g.slots.index->Find(name, false, g.visible);
  if (label < 0) label = EnvFind(m, StackGetAt(m, g.slots.env, 0), name);
  if (label >= 0)
    return {Resolved::Label, 0, ValueInt(BlockGetField(m, label, LabelKind)),
            ValueInt(BlockGetField(m, label, LabelValue))};
  int32_t builtin = BuiltinFind(name);
  if (builtin >= 0) return {Resolved::Builtin, builtin};
  return {};
}

// The reference-table number of a global name, given on first meeting. Code
// that is not emitted references nothing.
int GlobalNumber(CodeGen& g, const char* name, int32_t* number) {
  *number = 0;
  if (!Pool().emitting) return 0;
  int32_t n = NameListFind(g.m, StackGetAt(g.m, g.slots.refs, 0), name);
  if (n < 0) {
    n = g.globals;
    if (int rc = NameListAdd(g.m, g.slots.refs, name, n); rc != 0) return rc;
    g.globals++;
  }
  *number = n;
  return 0;
}

// Frees the locals bound since the scope began.
void EndScope(CodeGen& g, int32_t first_local) {
  Value list = StackGetAt(g.m, g.slots.locals, 0);
  for (int32_t i = first_local; i < g.next_local && ValueIsRef(list); i++) list = BlockGetField(g.m, RefBlock(list), 2);
  StackSetAt(g.m, g.slots.locals, 0, list);
  g.next_local = first_local;
}

int EmitTerm(CodeGen& g, bool bare);
int EmitNameTerm(CodeGen& g, bool bare, bool* tail);

int Finish(CodeGen& g, const GenPending& p) {
  switch (p.kind) {
    case GenPending::PatchJump: PatchJumpHere(p.a); return 0;
    case GenPending::EndScope: EndScope(g, p.a); return 0;
    case GenPending::CallGlobal:
      if (int rc = EmitAccess(AccessGlobal, AccessPush, p.a); rc != 0) return rc;
      return EmitOp(p.b);
    case GenPending::Op: return EmitOp(p.a);
  }
  return 0;
}

// The last part of a right-recursive form: compiled here, or, when the form
// begins an expression (tail given), left to that expression's loop, which
// then finishes the form; so chains of such forms nest no deeper than one.
int LastPart(CodeGen& g, const char* message, const GenPending& p, bool* tail) {
  if (int rc = ExpectMore(g, message); rc != 0) return rc;
  if (tail != nullptr) {
    g.pending.push_back(p);
    *tail = true;
    return 0;
  }
  if (int rc = EmitExpr(g); rc != 0) return rc;
  return Finish(g, p);
}

// --- operators -------------------------------------------------------------

struct BinaryOp {
  int32_t token;
  int32_t opcode;
};

constexpr BinaryOp kCompareOps[] = {
    {TokEqEq, OpEq},   {TokNotEq, OpNe},     {TokLess, OpLt},     {TokGreater, OpGt},
    {TokLessEq, OpLe}, {TokGreaterEq, OpGe}, {TokEqF, OpEqF},     {TokNotEqF, OpNeF},
    {TokLessF, OpLtF}, {TokGreaterF, OpGtF}, {TokLessEqF, OpLeF}, {TokGreaterEqF, OpGeF},
};
constexpr BinaryOp kAdditiveOps[] = {{TokPlus, OpAdd}, {TokMinus, OpSub}, {TokPlusF, OpAddF}, {TokMinusF, OpSubF}};
constexpr BinaryOp kMultiplicativeOps[] = {
    {TokStar, OpMul}, {TokSlash, OpDiv}, {TokStarF, OpMulF}, {TokSlashF, OpDivF}};
constexpr BinaryOp kBitwiseOps[] = {
    {TokAmp, OpAnd}, {TokBar, OpOr}, {TokCaret, OpXor}, {TokShiftRight, OpShr}, {TokShiftLeft, OpShl}};
constexpr BinaryOp kPrefixOps[] = {{TokMinus, OpNeg}, {TokMinusF, OpNegF}, {TokTilde, OpNot}};

const BinaryOp* FindOp(std::span<const BinaryOp> ops, int32_t token) {
  for (const BinaryOp& op : ops)
    if (op.token == token) return &op;
  return nullptr;
}

// A left-associative level: operand { op operand }.
int EmitBinaryLevel(CodeGen& g, std::span<const BinaryOp> ops, int (*operand)(CodeGen&)) {
  if (int rc = operand(g); rc != 0) return rc;
  for (;;) {
    if (int rc = NextToken(g); rc != 0) return rc;
    const BinaryOp* op = FindOp(ops, TokenKindNow(g));
    if (op == nullptr) {
      PutBackToken(g);
      return 0;
    }
    if (int rc = ExpectMore(g, "expression expected"); rc != 0) return rc;
    if (int rc = operand(g); rc != 0) return rc;
    if (int rc = EmitOp(op->opcode); rc != 0) return rc;
  }
}

int EmitUnary(CodeGen& g) {
  if (g.primed) return EmitTerm(g, false);
  if (int rc = NextToken(g); rc != 0) return rc;
  const BinaryOp* op = FindOp(kPrefixOps, TokenKindNow(g));
  if (op == nullptr) {
    PutBackToken(g);
    return EmitTerm(g, false);
  }
  NestingGuard nested(g);
  if (int rc = nested.Check(); rc != 0) return rc;
  if (int rc = ExpectMore(g, "missing element"); rc != 0) return rc;
  if (int rc = EmitUnary(g); rc != 0) return rc;
  return EmitOp(op->opcode);
}

int EmitBitwise(CodeGen& g) { return EmitBinaryLevel(g, kBitwiseOps, EmitUnary); }
int EmitMultiplicative(CodeGen& g) { return EmitBinaryLevel(g, kMultiplicativeOps, EmitBitwise); }
int EmitAdditive(CodeGen& g) { return EmitBinaryLevel(g, kAdditiveOps, EmitMultiplicative); }
int EmitComparison(CodeGen& g) { return EmitBinaryLevel(g, kCompareOps, EmitAdditive); }

int EmitNot(CodeGen& g) {
  if (g.primed) return EmitComparison(g);
  if (int rc = NextToken(g); rc != 0) return rc;
  if (TokenKindNow(g) != TokBang) {
    PutBackToken(g);
    return EmitComparison(g);
  }
  NestingGuard nested(g);
  if (int rc = nested.Check(); rc != 0) return rc;
  if (int rc = ExpectMore(g, "missing element"); rc != 0) return rc;
  if (int rc = EmitNot(g); rc != 0) return rc;
  return EmitOp(OpLogicalNot);
}

// && and || leave a zero (or a non-zero) left side as the result untested.
int EmitLogic(CodeGen& g) {
  if (int rc = EmitNot(g); rc != 0) return rc;
  for (;;) {
    if (int rc = NextToken(g); rc != 0) return rc;
    int32_t token = TokenKindNow(g);
    if (token != TokAndAnd && token != TokOrOr) {
      PutBackToken(g);
      return 0;
    }
    int32_t skip = 0;
    int rc = ExpectMore(g, "expression expected");
    if (rc == 0) rc = EmitOp(OpDup);
    if (rc == 0 && token == TokOrOr) rc = EmitOp(OpLogicalNot);
    if (rc == 0) rc = EmitJump(OpJumpIfFalse, &skip);
    if (rc == 0) rc = EmitNot(g);
    if (rc == 0) rc = EmitOp(token == TokAndAnd ? OpLogicalAnd : OpLogicalOr);
    if (rc != 0) return rc;
    PatchJumpHere(skip);
  }
}

// --- variables and accessors -----------------------------------------------

struct Accessor {
  bool field = false;
  int32_t number = 0;
};

// After ".": a structure field, or an index term with its check.
int EmitAccessorHead(CodeGen& g, Accessor* a) {
  FieldDotMode mode(g);
  if (int rc = NextToken(g); rc != 0) return rc;
  if (AtEnd(g)) return GenFail(g, ErrSyntax, "expression expected");
  if (TokenKindNow(g) == TokIdentifier) {
    Resolved r = Resolve(g, g.c->token_text);
    if (r.where == Resolved::Label && r.kind == KindField) {
      a->field = true;
      a->number = r.value;
      return 0;
    }
  }
  PutBackToken(g);
  a->field = false;
  if (int rc = EmitTerm(g, true); rc != 0) return rc;
  return g.checks ? EmitOp(OpArrayCheck) : 0;
}

int EmitAccessorFinish(const Accessor& a, AccessMode mode) {
  return a.field ? EmitAccess(AccessField, mode, a.number) : EmitAccess(AccessElement, mode, 0);
}

// A variable read, then its accessors unless it is an index itself.
int EmitVariable(CodeGen& g, AccessKind kind, int32_t n, bool bare) {
  if (int rc = EmitAccess(kind, AccessPush, n); rc != 0) return rc;
  if (bare) return 0;
  for (;;) {
    if (int rc = NextToken(g); rc != 0) return rc;
    if (TokenKindNow(g) != TokDot) {
      PutBackToken(g);
      return 0;
    }
    Accessor a;
    if (int rc = EmitAccessorHead(g, &a); rc != 0) return rc;
    if (int rc = EmitAccessorFinish(a, AccessPush); rc != 0) return rc;
  }
}

int EmitSet(CodeGen& g) {
  if (int rc = NextToken(g); rc != 0) return rc;
  if (TokenKindNow(g) != TokIdentifier) return GenFail(g, ErrSyntax, "variable expected");
  Resolved r = Resolve(g, g.c->token_text);
  AccessKind kind = AccessLocal;
  int32_t n = r.number;
  if (r.where == Resolved::Label && r.kind == KindVariable) {
    kind = AccessGlobal;
    if (int rc = GlobalNumber(g, g.c->token_text, &n); rc != 0) return rc;
  } else if (r.where != Resolved::Local) {
    return GenFail(g, ErrSyntax, "variable expected (not function)");
  }
  if (int rc = NextToken(g); rc != 0) return rc;
  if (TokenKindNow(g) != TokDot) {
    if (TokenKindNow(g) != TokAssign) return GenFail(g, ErrSyntax, "= expected");
    if (int rc = EmitExprOr(g, "missing expression"); rc != 0) return rc;
    return EmitAccess(kind, AccessStore, n);
  }
  // Every accessor but the last reads; the last one stores.
  if (int rc = EmitAccess(kind, AccessPush, n); rc != 0) return rc;
  for (;;) {
    Accessor a;
    if (int rc = EmitAccessorHead(g, &a); rc != 0) return rc;
    if (int rc = NextToken(g); rc != 0) return rc;
    if (TokenKindNow(g) == TokAssign) {
      if (int rc = EmitExprOr(g, "missing expression"); rc != 0) return rc;
      return EmitAccessorFinish(a, AccessStore);
    }
    if (TokenKindNow(g) != TokDot) return GenFail(g, ErrSyntax, "= expected");
    if (int rc = EmitAccessorFinish(a, AccessPush); rc != 0) return rc;
  }
}

// --- constructs --------------------------------------------------------------

int EmitIf(CodeGen& g, bool* tail) {
  int32_t to_else = 0;
  int32_t to_end = 0;
  int rc = EmitExprOr(g, "missing condition");
  if (rc == 0) rc = ExpectToken(g, "then", "then expected");
  if (rc == 0) rc = EmitJump(OpJumpIfFalse, &to_else);
  if (rc == 0) rc = EmitExprOr(g, "missing True condition");
  if (rc == 0) rc = EmitJump(OpJump, &to_end);
  if (rc == 0) rc = ExpectToken(g, "else", "else expected");
  if (rc != 0) return rc;
  PatchJumpHere(to_else);
  return LastPart(g, "missing False condition", GenPending{GenPending::PatchJump, to_end, 0}, tail);
}

// The value is the last body value, nil when the body never ran.
int EmitWhile(CodeGen& g) {
  int32_t to_end = 0;
  int rc = EmitOp(OpPushNil);
  int32_t start = Pool().length;
  if (rc == 0) rc = EmitExprOr(g, "missing expression");
  if (rc == 0) rc = ExpectToken(g, "do", "do expected");
  if (rc == 0) rc = EmitJump(OpJumpIfFalse, &to_end);
  if (rc == 0) rc = EmitOp(OpDrop);
  if (rc == 0) rc = EmitExprOr(g, "missing expression");
  if (rc == 0) rc = EmitOpOperand(OpJump, start);
  if (rc != 0) return rc;
  PatchJumpHere(to_end);
  return 0;
}

// Binds the value on the stack (consumed) to a pattern; "_" skips an element
// inside brackets and is an ordinary name at the top.
int EmitPattern(CodeGen& g) {
  NestingGuard nested(g);
  if (int rc = nested.Check(); rc != 0) return rc;
  if (int rc = NextToken(g); rc != 0) return rc;
  if (AtEnd(g)) return GenFail(g, ErrSyntax, "missing element");
  if (TokenKindNow(g) == TokIdentifier) {
    int32_t k = 0;
    if (int rc = DeclareLocal(g, g.c->token_text, &k); rc != 0) return rc;
    if (int rc = EmitAccess(AccessLocal, AccessStore, k); rc != 0) return rc;
    return EmitOp(OpDrop);
  }
  if (TokenKindNow(g) != TokLBracket) return GenFail(g, ErrSyntax, "element expected %s", g.c->token_text);
  for (int32_t i = 0;; i++) {
    if (int rc = NextToken(g); rc != 0) return rc;
    if (AtEnd(g)) return GenFail(g, ErrSyntax, "missing element");
    if (TokenKindNow(g) == TokRBracket) break;
    if (TokenIsWord(g, "_")) continue;
    if (TokenKindNow(g) != TokIdentifier && TokenKindNow(g) != TokLBracket)
      return GenFail(g, ErrSyntax, "element expected %s", g.c->token_text);
    PutBackToken(g);
    int rc = EmitOp(OpDup);
    if (rc == 0) rc = EmitAccess(AccessField, AccessPush, i);
    if (rc == 0) rc = EmitPattern(g);
    if (rc != 0) return rc;
  }
  return EmitOp(OpDrop);
}

int EmitLet(CodeGen& g, bool* tail) {
  int rc = EmitExprOr(g, "missing expression");
  if (rc == 0) rc = ExpectToken(g, "->", "-> expected");
  if (rc != 0) return rc;
  int32_t first_local = g.next_local;
  rc = EmitPattern(g);
  if (rc == 0) rc = ExpectToken(g, "in", "in expected");
  if (rc != 0) return rc;
  return LastPart(g, "missing expression", GenPending{GenPending::EndScope, first_local, 0}, tail);
}

// One constructor branch: test the tag, bind the argument, run the body.
int EmitConstructorBranch(CodeGen& g, std::vector<int32_t>& ends) {
  if (TokenKindNow(g) != TokIdentifier) return GenFail(g, ErrSyntax, "constructor expected");
  Resolved r = Resolve(g, g.c->token_text);
  if (r.where != Resolved::Label || (r.kind != KindConstructorArg && r.kind != KindConstructor))
    return GenFail(g, ErrSyntax, "constructor expected");
  int32_t first_local = g.next_local;
  int32_t to_next = 0;
  int32_t to_end = 0;
  int rc = EmitOp(OpDup);
  if (rc == 0) rc = EmitAccess(AccessField, AccessPush, 0);
  if (rc == 0) rc = EmitInt(r.value);
  if (rc == 0) rc = EmitOp(OpEq);
  if (rc == 0) rc = EmitJump(OpJumpIfFalse, &to_next);
  if (rc == 0 && r.kind == KindConstructor) rc = EmitOp(OpDrop);
  if (rc == 0 && r.kind == KindConstructorArg) {
    rc = EmitAccess(AccessField, AccessPush, 1);
    if (rc == 0) rc = EmitPattern(g);
  }
  if (rc == 0) rc = ExpectToken(g, "->", "-> expected");
  if (rc == 0) rc = EmitExprOr(g, "missing expression");
  if (rc == 0) rc = ExpectToken(g, ")", ") expected");
  if (rc == 0) rc = EmitJump(OpJump, &to_end);
  if (rc != 0) return rc;
  ends.push_back(to_end);
  PatchJumpHere(to_next);
  EndScope(g, first_local);
  return 0;
}

// A sum value is [number] or [number, argument]; branches are tried in
// order and a value no branch takes gives nil.
int EmitMatch(CodeGen& g) {
  int rc = EmitExprOr(g, "missing expression");
  if (rc == 0) rc = ExpectToken(g, "with", "'with' expected");
  if (rc != 0) return rc;
  std::vector<int32_t> ends;
  bool wildcard = false;
  for (;;) {
    if (int rc = ExpectToken(g, "(", "'(' expected"); rc != 0) return rc;
    if (int rc = NextToken(g); rc != 0) return rc;
    if (AtEnd(g)) return GenFail(g, ErrSyntax, "missing constructor");
    if (TokenIsWord(g, "_")) {
      wildcard = true;
      int rc = ExpectToken(g, "->", "-> expected");
      if (rc == 0) rc = EmitOp(OpDrop);
      if (rc == 0) rc = EmitExprOr(g, "missing expression");
      if (rc == 0) rc = ExpectToken(g, ")", ") expected");
      if (rc != 0) return rc;
    } else if (int rc = EmitConstructorBranch(g, ends); rc != 0) {
      return rc;
    }
    if (int rc = NextToken(g); rc != 0) return rc;
    if (AtEnd(g)) return GenFail(g, ErrSyntax, "; or ;; or | expected");
    if (TokenKindNow(g) != TokBar) {
      PutBackToken(g);
      break;
    }
    if (wildcard) return GenFail(g, ErrSyntax, "unreachable code");
  }
  if (!wildcard) {
    int rc = EmitOp(OpDrop);
    if (rc == 0) rc = EmitOp(OpPushNil);
    if (rc != 0) return rc;
  }
  for (int32_t end : ends) PatchJumpHere(end);
  return 0;
}

int EmitMutate(CodeGen& g) {
  int rc = EmitExprOr(g, "missing expression");
  if (rc == 0) rc = ExpectToken(g, "<-", "<- expected");
  if (rc == 0) rc = ExpectToken(g, "[", "[ expected");
  if (rc != 0) return rc;
  for (int32_t i = 0;; i++) {
    if (int rc = NextToken(g); rc != 0) return rc;
    if (AtEnd(g)) return GenFail(g, ErrSyntax, "] or element expected");
    if (TokenKindNow(g) == TokRBracket) return 0;
    if (TokenIsWord(g, "_")) continue;
    PutBackToken(g);
    int rc = EmitOp(OpDup);
    if (rc == 0) rc = EmitExpr(g);
    if (rc == 0) rc = EmitAccess(AccessField, AccessStore, i);
    if (rc == 0) rc = EmitOp(OpDrop);
    if (rc != 0) return rc;
  }
}

int EmitExec(CodeGen& g) {
  int rc = EmitExprOr(g, "missing function");
  if (rc == 0) rc = ExpectToken(g, "with", "with expected");
  if (rc == 0) rc = EmitExprOr(g, "missing arguments");
  if (rc == 0) rc = EmitOp(OpCallTuple);
  return rc;
}

int EmitArguments(CodeGen& g, int32_t count) {
  for (int32_t i = 0; i < count; i++)
    if (int rc = EmitExprOr(g, "missing argument"); rc != 0) return rc;
  return 0;
}

// count >= 1 arguments, then p.
int EmitLastArguments(CodeGen& g, int32_t count, const GenPending& p, bool* tail) {
  if (int rc = EmitArguments(g, count - 1); rc != 0) return rc;
  return LastPart(g, "missing argument", p, tail);
}

// With the checks off nothing of the argument runs: it is compiled with
// emission switched off.
int EmitAssert(CodeGen& g) {
  if (g.checks) {
    if (int rc = EmitExprOr(g, "missing argument"); rc != 0) return rc;
    return EmitOpOperand(OpAssert, g.c->scanner.current.line + 1);
  }
  BytecodePool& pool = Pool();
  bool emitting = pool.emitting;
  pool.emitting = false;
  int rc = EmitExprOr(g, "missing argument");
  pool.emitting = emitting;
  return rc != 0 ? rc : EmitOp(OpPushNil);
}

int EmitBuiltin(CodeGen& g, int32_t index, bool* tail) {
  const Builtin& b = kBuiltins[index];
  if (b.opcode == OpAssert) return EmitAssert(g);
  if (b.args == 0) return EmitOp(b.opcode);
  return EmitLastArguments(g, b.args, GenPending{GenPending::Op, b.opcode, 0}, tail);
}

// [arguments] then the callee: f by the reference table.
int EmitCallOf(CodeGen& g, int32_t global, int32_t args, int32_t opcode, bool* tail) {
  GenPending call{GenPending::CallGlobal, global, opcode};
  if (args == 0) return Finish(g, call);
  return EmitLastArguments(g, args, call, tail);
}

int EmitLabelTerm(CodeGen& g, const Resolved& r, bool bare, bool* tail) {
  int32_t global = 0;
  bool referenced = r.kind >= 0 || r.kind == KindVariable || r.kind == KindDefcom || r.kind == KindDefcomvar;
  if (referenced)
    if (int rc = GlobalNumber(g, g.c->token_text, &global); rc != 0) return rc;
  if (r.kind >= 0) return EmitCallOf(g, global, r.kind, OpCall, tail);
  switch (r.kind) {
    case KindVariable: return EmitVariable(g, AccessGlobal, global, bare);
    case KindConstructorArg: {
      int rc = EmitInt(r.value);
      return rc != 0 ? rc : EmitLastArguments(g, 1, GenPending{GenPending::Op, OpCons, 0}, tail);
    }
    case KindConstructor: {
      int rc = EmitInt(r.value);
      return rc != 0 ? rc : EmitOp(OpMakeTuple1);
    }
    case KindStructConstructor: return EmitArguments(g, 1);
    case KindDefcom: return EmitCallOf(g, global, 1, OpMakeComm, tail);
    case KindDefcomvar: return EmitCallOf(g, global, 2, OpMakeCommVar, tail);
    default: return GenFail(g, ErrSyntax, "bad term");
  }
}

struct Construct {
  const char* keyword;
  int (*emit)(CodeGen&);
};

constexpr Construct kConstructs[] = {
    {"set", EmitSet}, {"while", EmitWhile}, {"match", EmitMatch}, {"mutate", EmitMutate}, {"exec", EmitExec},
};

// A term that starts with an identifier; `bare` when it is an index, whose
// variable takes no accessors of its own; tail: see LastPart.
int EmitNameTerm(CodeGen& g, bool bare, bool* tail) {
  if (TokenIs(g, "if")) return EmitIf(g, tail);
  if (TokenIs(g, "let")) return EmitLet(g, tail);
  for (const Construct& k : kConstructs)
    if (TokenIs(g, k.keyword)) return k.emit(g);
  for (const char* word : {"then", "else", "do", "in", "with"})
    if (TokenIs(g, word)) return GenFail(g, ErrSyntax, "term expected");
  Resolved r = Resolve(g, g.c->token_text);
  switch (r.where) {
    case Resolved::Local: return EmitVariable(g, AccessLocal, r.number, bare);
    case Resolved::Label: return EmitLabelTerm(g, r, bare, tail);
    case Resolved::Builtin: return EmitBuiltin(g, r.number, tail);
    case Resolved::None: break;
  }
  return GenFail(g, ErrLink, "'%s' unknown\n", g.c->token_text);
}

int EmitTupleLiteral(CodeGen& g) {
  int32_t n = 0;
  for (;;) {
    if (int rc = NextToken(g); rc != 0) return rc;
    if (AtEnd(g)) return GenFail(g, ErrSyntax, "missing element");
    if (TokenKindNow(g) == TokRBracket) return EmitTuple(n);
    PutBackToken(g);
    if (int rc = EmitExpr(g); rc != 0) return rc;
    n++;
  }
}

int EmitEnclosed(CodeGen& g, const char* close, const char* message) {
  if (int rc = EmitSequence(g); rc != 0) return rc;
  return ExpectToken(g, close, message);
}

int EmitTerm(CodeGen& g, bool bare) {
  if (g.primed) {
    g.primed = false;
    return 0;
  }
  if (int rc = NextToken(g); rc != 0) return rc;
  const char* text = g.c->token_text;
  switch (TokenKindNow(g)) {
    case TokEnd: return GenFail(g, ErrSyntax, "missing term");
    case TokInteger: {
      int32_t n = 0;
      ParseIntegerLiteral(text, &n);
      return EmitInt(n);
    }
    case TokFloat: {
      float f = 0;
      ParseFloatLiteral(text, &f);
      return EmitFloat(f);
    }
    case TokChar: return EmitOpOperand(OpPushByte, static_cast<unsigned char>(text[1]));
    case TokString: return EmitString(text);
    case TokLParen: return EmitEnclosed(g, ")", ") expected");
    case TokLBrace: return EmitEnclosed(g, "}", "} expected");
    case TokLBracket: return EmitTupleLiteral(g);
    case TokAt: {
      if (int rc = NextToken(g); rc != 0) return rc;
      if (TokenKindNow(g) != TokIdentifier) return GenFail(g, ErrSyntax, "term expected");
      int32_t global = 0;
      if (int rc = GlobalNumber(g, g.c->token_text, &global); rc != 0) return rc;
      return EmitAccess(AccessGlobal, AccessPush, global);
    }
    case TokIdentifier: return TokenIs(g, "nil") ? EmitOp(OpPushNil) : EmitNameTerm(g, bare, nullptr);
    default: return GenFail(g, ErrSyntax, "term expected");
  }
}

// The forms that begin the expression and end with an expression take turns
// with their last parts here; then the rest of the grammar, where
// a :: b :: c is [a] [b] [c] OpCons OpCons: the right-associative chain needs
// no recursion.
int EmitChain(CodeGen& g) {
  for (;;) {
    if (int rc = NextToken(g); rc != 0) return rc;
    if (TokenKindNow(g) != TokIdentifier || TokenIs(g, "nil")) {
      PutBackToken(g);
      break;
    }
    // Every way back here passes EmitExpr's guard.
    bool tail = false;
    if (int rc = EmitNameTerm(g, false, &tail); rc != 0) return rc;
    if (!tail) {
      g.primed = true;
      break;
    }
  }
  if (int rc = EmitLogic(g); rc != 0) return rc;
  int32_t tails = 0;
  for (;;) {
    if (int rc = NextToken(g); rc != 0) return rc;
    if (TokenKindNow(g) != TokColonColon) break;
    if (int rc = ExpectMore(g, "expression expected"); rc != 0) return rc;
    if (int rc = EmitLogic(g); rc != 0) return rc;
    tails++;
  }
  PutBackToken(g);
  for (; tails > 0; tails--)
    if (int rc = EmitOp(OpCons); rc != 0) return rc;
  return 0;
}

}  // namespace

// The pending forms are finished innermost first.
int EmitExpr(CodeGen& g) {
  NestingGuard nested(g);
  if (int rc = nested.Check(); rc != 0) return rc;
  size_t base = g.pending.size();
  int rc = EmitChain(g);
  while (rc == 0 && g.pending.size() > base) {
    GenPending p = g.pending.back();
    g.pending.pop_back();
    rc = Finish(g, p);
  }
  g.pending.resize(base);
  return rc;
}

int EmitSequence(CodeGen& g) {
  if (int rc = EmitExprOr(g, "missing expression"); rc != 0) return rc;
  for (;;) {
    if (int rc = NextToken(g); rc != 0) return rc;
    if (TokenKindNow(g) != TokSemicolon) {
      PutBackToken(g);
      return 0;
    }
    // A ";" just before ")" or "}" ends the sequence.
    if (int rc = NextToken(g); rc != 0) return rc;
    if (AtEnd(g)) return GenFail(g, ErrSyntax, "expression expected");
    PutBackToken(g);
    if (TokenKindNow(g) == TokRParen || TokenKindNow(g) == TokRBrace) return 0;
    if (int rc = EmitOp(OpDrop); rc != 0) return rc;
    if (int rc = EmitExpr(g); rc != 0) return rc;
  }
}

int CompileBody(CodeGen& g) {
  PoolClear();
  BytecodePool& pool = Pool();
  int rc = EmitSequence(g);
  if (rc == 0) rc = EmitOp(OpReturn);
  if (rc != 0) return rc;
  TailCallPass(pool.bytes, pool.length);
  if (int rc = PoolCopyToHeap(g.m); rc != 0) return rc;
  return g.globals;
}
