#include "kernel/compiler/typexpr.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "kernel/builtins.h"
#include "kernel/compiler/labelindex.h"
#include "kernel/compiler/lexer.h"
#include "kernel/compiler/types.h"
#include "kernel/env.h"
#include "kernel/numbers.h"

int CompileFail(CompileContext* c, int line, int code, const char* format, ...) {
  if (format != nullptr) {
    char text[kCompileMessageSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    CompileSetMessage(c, "%s", text);
  }
  return ErrorAtLine(line, __FILE_NAME__, code);
}

int TokenSteps::Expect(int line, const char* text, const char* message) {
  int rc = Read();
  if (rc != 0) return rc;
  return Is(text) ? 0 : CompileFail(c, line, ErrSyntax, "%s", message);
}

int LocalAdd(Machine* m, const CompileSlots& slots, const char* name) {
  // [term] -> [term, name, term, next] -> [term, entry]
  if (StackPushText(m, name) != 0) return ErrMemory;
  if (StackPush(m, StackPeek(m, 1)) != 0) return ErrMemory;
  if (StackPush(m, StackGetAt(m, slots.locals, 0)) != 0) return ErrMemory;
  if (StackPush(m, IntValue(3)) != 0) return ErrMemory;
  if (StackMakeTuple(m) != 0) return ErrMemory;
  StackSetAt(m, slots.locals, 0, StackPull(m));
  return 0;
}

Value LocalFind(Machine* m, const CompileSlots& slots, const char* name) {
  for (Value e = StackGetAt(m, slots.locals, 0); ValueIsRef(e); e = BlockGetField(m, RefBlock(e), 2)) {
    Value n = BlockGetField(m, RefBlock(e), 0);
    if (ValueIsRef(n) && std::strcmp(SoldData(m, RefBlock(n)), name) == 0) return BlockGetField(m, RefBlock(e), 1);
  }
  return kNil;
}

namespace {

constexpr const char* kIntBinary = "fun [I I] I";
constexpr const char* kFloatBinary = "fun [F F] F";
constexpr const char* kFloatCompare = "fun [F F] I";
constexpr const char* kIntUnary = "fun [I] I";
constexpr const char* kCons = "fun [u0 [u0 r1]] [u0 r1]";
constexpr const char* kIndex = "fun [tab u0 I] u0";
constexpr const char* kSame = "fun [u0 u0] u0";

// "fun[u0" + " u0 u1" per branch + "] u1" must fit 1,024 bytes.
constexpr int32_t kMatchBranchesMax = 168;

struct Operator {
  int32_t token;
  const char* type;
};

constexpr Operator kLogical[] = {{TokAndAnd, kIntBinary}, {TokOrOr, kIntBinary}};
constexpr Operator kCompare[] = {
    {TokEqEq, "fun [u0 u0] I"},   {TokNotEq, "fun [u0 u0] I"}, {TokLess, kIntBinary},
    {TokGreater, kIntBinary},     {TokLessEq, kIntBinary},     {TokGreaterEq, kIntBinary},
    {TokEqF, kFloatCompare},      {TokNotEqF, kFloatCompare},  {TokLessF, kFloatCompare},
    {TokGreaterF, kFloatCompare}, {TokLessEqF, kFloatCompare}, {TokGreaterEqF, kFloatCompare},
};
constexpr Operator kAdditive[] = {
    {TokPlus, kIntBinary}, {TokMinus, kIntBinary}, {TokPlusF, kFloatBinary}, {TokMinusF, kFloatBinary}};
constexpr Operator kMultiplicative[] = {
    {TokStar, kIntBinary}, {TokSlash, kIntBinary}, {TokStarF, kFloatBinary}, {TokSlashF, kFloatBinary}};
constexpr Operator kBitwise[] = {{TokAmp, kIntBinary},
                                 {TokBar, kIntBinary},
                                 {TokCaret, kIntBinary},
                                 {TokShiftRight, kIntBinary},
                                 {TokShiftLeft, kIntBinary}};
constexpr Operator kPrefix[] = {{TokMinus, kIntUnary}, {TokMinusF, "fun [F] F"}, {TokTilde, kIntUnary}};

// Binary levels from the loosest; the operands of level 0 are notexpr, those
// of the last level unary, the others the next level.
constexpr std::span<const Operator> kLevels[] = {kLogical, kCompare, kAdditive, kMultiplicative, kBitwise};
constexpr int32_t kLevelCount = 5;

// Words reserved in bodies that start no construct.
bool IsReservedWord(const char* name) {
  for (const char* word : {"then", "else", "do", "in", "with"})
    if (std::strcmp(name, word) == 0) return true;
  return false;
}

#define FAIL(code, ...) COMPILE_FAIL(c, code, __VA_ARGS__)

class Parser : TokenSteps {
 public:
  Parser(Machine* machine, CompileContext* context, const CompileSlots& slots, const TypedFunction* function)
      : TokenSteps(context), m(machine), s(slots), function_(function) {
    for (Value e = StackGetAt(m, s.locals, 0); ValueIsRef(e); e = BlockGetField(m, RefBlock(e), 2)) locals_++;
  }

  int Sequence(const char* at_end);
  int Init(const char* at_end);

 private:
  Machine* m;
  CompileSlots s;
  const TypedFunction* function_;
  int32_t locals_ = 0;
  int32_t depth_ = 0;

  // What a right-recursive form (if, let, a call with arguments) leaves to
  // do once its last part, an expression, is typed. A form that begins an
  // expression leaves its last part to that expression's loop, so chains of
  // them nest no deeper than one.
  struct Pending {
    const char* text;  // a type text to apply, or nullptr: ApplyParts
    int32_t parts;
    int32_t outer = -1;  // a let: the locals to keep afterwards
  };
  std::vector<Pending> pending_;
  // Where the caller of NameTerm takes a last part over.
  struct Tail {
    bool left = false;
    const char* at_end = nullptr;
  };
  // The first term of the expression is typed already.
  bool primed_ = false;

  // Counts one level of nesting while it lives.
  struct Nesting {
    int32_t& depth;
    explicit Nesting(int32_t& d) : depth(++d) {}
    ~Nesting() { depth--; }
    bool TooDeep() const { return depth > kExpressionDepthMax; }
  };
  int TooDeep(int line) { return CompileFail(c, line, ErrSyntax, "expression too deeply nested"); }

  // The failure of a part that the text ended before; no message when the
  // grammar gives none.
  int Missing(int line, const char* at_end) {
    return CompileFail(c, line, ErrSyntax, at_end != nullptr ? "%s" : nullptr, at_end);
  }

  int PushNamed(const char* name) { return TypeTermMake(m, name, 0); }
  // Pushes a fresh term of the type text.
  int PushText(const char* text) {
    if (StackPushText(m, text) != 0) return ErrMemory;
    return TypeTermRead(m);
  }
  // Pushes a fresh term of a label's type text.
  int PushLabelType(int32_t label) {
    Value text = BlockGetField(m, label, LabelType);
    if (!ValueIsRef(text)) return FAIL(ErrSyntax, "bad term");
    if (StackPush(m, text) != 0) return ErrMemory;
    return TypeTermRead(m);
  }
  // [f, p1 ... pn] -> f applied to the tuple [p1 ... pn].
  int ApplyParts(int32_t n) {
    int rc = TypeTermMake(m, "#tup", n);
    return rc != 0 ? rc : TypeApply(m);
  }
  // [p1 ... pn] -> the fixed type text applied to them.
  int ApplyText(const char* text, int32_t n) {
    int rc = PushText(text);
    if (rc != 0) return rc;
    Value f = StackPeek(m, 0);
    for (int32_t i = 0; i < n; i++) StackPoke(m, i, StackPeek(m, i + 1));
    StackPoke(m, n, f);
    return ApplyParts(n);
  }
  void Swap() {
    Value top = StackPeek(m, 0);
    StackPoke(m, 0, StackPeek(m, 1));
    StackPoke(m, 1, top);
  }

  // A package label first, then one of the environment; block index or -1.
  int32_t FindLabel(const char* name) {
    int32_t b = PackageLabelFind(m, s, name);
    return b >= 0 ? b : EnvFind(m, StackGetAt(m, s.env, 0), name);
  }
  int32_t KindOf(int32_t label) const { return LabelKindOf(m, label); }
  const Operator* FindOperator(std::span<const Operator> ops) const {
    for (const Operator& op : ops)
      if (c->scanner.current.kind == op.token) return &op;
    return nullptr;
  }

  int AddLocal(const char* name) {
    int rc = LocalAdd(m, s, name);
    if (rc == 0) locals_++;
    return rc;
  }
  // Forgets the locals entered since there were `count`.
  void DropLocals(int32_t count) {
    Value e = StackGetAt(m, s.locals, 0);
    for (; locals_ > count; locals_--) e = BlockGetField(m, RefBlock(e), 2);
    StackSetAt(m, s.locals, 0, e);
  }

  int Expr(const char* at_end);
  int Binary(int32_t level, const char* at_end);
  int Operand(int32_t level, const char* at_end);
  int Not(const char* at_end);
  int Unary(const char* at_end);
  int Term(const char* at_end, bool accessors);
  int Tuple();
  int AtName();
  int NameTerm(bool accessors, Tail* tail);
  int Arguments(int32_t n);
  int CallArguments(int32_t n, Tail* tail);
  int LastPart(const char* at_end, const Pending& p, Tail* tail);
  int Finish(const Pending& p);
  int ExprBody(const char* at_end);
  int Accessors();
  int Accessor();
  int Set();
  int If(Tail* tail);
  int While();
  int Let(Tail* tail);
  int Pattern();
  int Match();
  int Branch(bool* wildcard);
  int Mutate();
  int Exec();
  int InitTerm(const char* at_end);
  int FoldCons(int32_t count);
};

int Parser::Sequence(const char* at_end) {
  int rc = Expr(at_end);
  for (;;) {
    if (rc == 0) rc = Read();
    if (rc != 0) return rc;
    if (!Is(";")) break;
    if ((rc = Read()) != 0) return rc;
    if (Is(")") || Is("}")) break;
    PutBack();
    StackPull(m);
    rc = Expr(at_end);
  }
  PutBack();
  return 0;
}

// a :: b :: c is a :: (b :: c): the operands are pushed in order and folded
// from the right, so long lists nest no deeper than one element.
int Parser::FoldCons(int32_t count) {
  int rc = 0;
  for (int32_t i = 1; rc == 0 && i < count; i++) rc = ApplyText(kCons, 2);
  return rc;
}

int Parser::Finish(const Pending& p) {
  if (p.outer >= 0) DropLocals(p.outer);
  return p.text != nullptr ? ApplyText(p.text, p.parts) : ApplyParts(p.parts);
}

// The last part is typed here, or left to the loop of the expression the
// form begins, which then finishes the form.
int Parser::LastPart(const char* at_end, const Pending& p, Tail* tail) {
  if (tail != nullptr) {
    pending_.push_back(p);
    tail->left = true;
    tail->at_end = at_end;
    return 0;
  }
  int rc = Expr(at_end);
  return rc != 0 ? rc : Finish(p);
}

int Parser::Expr(const char* at_end) {
  size_t base = pending_.size();
  int rc = 0;
  for (;;) {
    if ((rc = Read()) != 0) break;
    if (!IsIdentifier()) {
      PutBack();
      break;
    }
    Nesting nesting(depth_);
    if (nesting.TooDeep()) {
      rc = TooDeep(__LINE__);
      break;
    }
    Tail tail;
    if ((rc = NameTerm(true, &tail)) != 0) break;
    if (!tail.left) {
      primed_ = true;
      break;
    }
    at_end = tail.at_end;
  }
  if (rc == 0) rc = ExprBody(at_end);
  while (rc == 0 && pending_.size() > base) {
    Pending p = pending_.back();
    pending_.pop_back();
    rc = Finish(p);
  }
  pending_.resize(base);
  return rc;
}

int Parser::ExprBody(const char* at_end) {
  int rc = Binary(0, at_end);
  int32_t count = 1;
  while (rc == 0 && (rc = Read()) == 0 && Is("::")) {
    rc = Binary(0, "expression expected");
    count++;
  }
  if (rc != 0) return rc;
  PutBack();
  return FoldCons(count);
}

int Parser::Operand(int32_t level, const char* at_end) {
  if (level == 0) return Not(at_end);
  if (level == kLevelCount - 1) return Unary(at_end);
  return Binary(level + 1, at_end);
}

int Parser::Binary(int32_t level, const char* at_end) {
  int rc = Operand(level, at_end);
  while (rc == 0 && (rc = Read()) == 0) {
    const Operator* op = FindOperator(kLevels[level]);
    if (op == nullptr) {
      PutBack();
      return 0;
    }
    rc = Operand(level, "expression expected");
    if (rc == 0) rc = ApplyText(op->type, 2);
  }
  return rc;
}

int Parser::Not(const char* at_end) {
  if (primed_) return Binary(1, at_end);
  int rc = Read();
  if (rc != 0) return rc;
  if (!Is("!")) {
    PutBack();
    return Binary(1, at_end);
  }
  Nesting nesting(depth_);
  if (nesting.TooDeep()) return TooDeep(__LINE__);
  rc = Not("missing element");
  return rc != 0 ? rc : ApplyText(kIntUnary, 1);
}

int Parser::Unary(const char* at_end) {
  if (primed_) return Term(at_end, true);
  int rc = Read();
  if (rc != 0) return rc;
  const Operator* op = FindOperator(kPrefix);
  if (op == nullptr) {
    PutBack();
    return Term(at_end, true);
  }
  Nesting nesting(depth_);
  if (nesting.TooDeep()) return TooDeep(__LINE__);
  rc = Unary("missing element");
  return rc != 0 ? rc : ApplyText(op->type, 1);
}

int Parser::Term(const char* at_end, bool accessors) {
  if (primed_) {
    primed_ = false;
    return 0;
  }
  Nesting nesting(depth_);
  if (nesting.TooDeep()) return TooDeep(__LINE__);
  int rc = Read();
  if (rc != 0) return rc;
  if (AtEnd()) return Missing(__LINE__, at_end);
  switch (c->scanner.current.kind) {
    case TokInteger:
    case TokChar: return PushNamed("#I");
    case TokFloat: return PushNamed("#F");
    case TokString: return PushNamed("#S");
    case TokLParen: rc = Sequence(") expected"); return rc != 0 ? rc : Expect(__LINE__, ")", ") expected");
    case TokLBrace: rc = Sequence("} expected"); return rc != 0 ? rc : Expect(__LINE__, "}", "} expected");
    case TokLBracket: return Tuple();
    case TokAt: return AtName();
    case TokIdentifier: return NameTerm(accessors, nullptr);
    default: return FAIL(ErrSyntax, "term expected");
  }
}

int Parser::Tuple() {
  int32_t n = 0;
  for (;;) {
    int rc = Read();
    if (rc != 0) return rc;
    if (AtEnd()) return FAIL(ErrSyntax, "missing element");
    if (Is("]")) break;
    PutBack();
    if ((rc = Expr("missing element")) != 0) return rc;
    n++;
  }
  return TypeTermMake(m, "#tup", n);
}

// Only labels whose value is a function can be taken as one.
int Parser::AtName() {
  int rc = Read();
  if (rc != 0) return rc;
  std::string name = c->token_text;
  int32_t label = IsIdentifier() ? FindLabel(name.c_str()) : -1;
  if (label < 0) return FAIL(ErrLink, "'%s' unknown\n", name.c_str());
  if (KindOf(label) < 0 || !ValueIsRef(BlockGetField(m, label, LabelType)))
    return FAIL(ErrLink, "'%s' not a function\n", name.c_str());
  return PushLabelType(label);
}

int Parser::Arguments(int32_t n) {
  int rc = 0;
  for (int32_t i = 0; rc == 0 && i < n; i++) rc = Expr("expression expected");
  return rc;
}

// The callee's type is on the top; the call is typed once its n arguments are.
int Parser::CallArguments(int32_t n, Tail* tail) {
  if (n == 0) return ApplyParts(0);
  int rc = Arguments(n - 1);
  return rc != 0 ? rc : LastPart("expression expected", Pending{nullptr, n}, tail);
}

// tail: see LastPart.
int Parser::NameTerm(bool accessors, Tail* tail) {
  std::string name = c->token_text;
  const char* n = name.c_str();
  if (name == "set") return Set();
  if (name == "if") return If(tail);
  if (name == "while") return While();
  if (name == "let") return Let(tail);
  if (name == "match") return Match();
  if (name == "mutate") return Mutate();
  if (name == "exec") return Exec();
  if (name == "nil") return TypeVarFresh(m);
  if (IsReservedWord(n)) return FAIL(ErrSyntax, "term expected");
  int rc;
  // Locals come before the function's own name, as in the second pass, so
  // both passes read a body alike.
  if (Value local = LocalFind(m, s, n); local != kNil) {
    if ((rc = StackPush(m, local)) != 0) return rc;
    return accessors ? Accessors() : 0;
  }
  if (function_ != nullptr && name == function_->name) {
    if ((rc = StackPush(m, StackGetAt(m, function_->type_slot, 0))) != 0) return rc;
    return CallArguments(TypeFunctionArity(m, StackPeek(m, 0)), tail);
  }
  if (int32_t label = FindLabel(n); label >= 0) {
    int32_t kind = KindOf(label);
    int32_t args;
    switch (kind) {
      case KindVariable:
        if ((rc = PushLabelType(label)) != 0) return rc;
        return accessors ? Accessors() : 0;
      case KindConstructor: args = 0; break;
      case KindConstructorArg:
      case KindStructConstructor:
      case KindDefcom: args = 1; break;
      case KindDefcomvar: args = 2; break;
      default:
        if (kind < 0) return FAIL(ErrSyntax, "bad term");
        args = kind;
    }
    if ((rc = PushLabelType(label)) != 0) return rc;
    return CallArguments(args, tail);
  }
  if (int32_t b = BuiltinFind(n); b >= 0) {
    if ((rc = PushText(kBuiltins[b].type)) != 0) return rc;
    return CallArguments(kBuiltins[b].args, tail);
  }
  return FAIL(ErrLink, "'%s' unknown\n", n);
}

int Parser::Accessors() {
  for (;;) {
    int rc = Read();
    if (rc != 0) return rc;
    if (!Is(".")) break;
    int32_t mode = c->scanner.mode;
    c->scanner.mode = ScanFieldDot;
    rc = Accessor();
    c->scanner.mode = mode;
    CompileRescan(c);
    if (rc != 0) return rc;
  }
  PutBack();
  return 0;
}

// The accessed value's type is on the top.
int Parser::Accessor() {
  int rc = Read();
  if (rc != 0) return rc;
  if (AtEnd()) return FAIL(ErrSyntax, "expression expected");
  if (IsIdentifier() && LocalFind(m, s, c->token_text) == kNil) {
    int32_t label = FindLabel(c->token_text);
    if (label >= 0 && KindOf(label) == KindField) {
      if ((rc = PushLabelType(label)) != 0) return rc;
      Swap();
      return ApplyParts(1);
    }
  }
  // An index: a variable there takes no accessors of its own, so t.i.x is
  // (t.i).x.
  PutBack();
  rc = Term("expression expected", false);
  return rc != 0 ? rc : ApplyText(kIndex, 2);
}

int Parser::Set() {
  int rc = Read();
  if (rc != 0) return rc;
  if (!IsIdentifier()) return FAIL(ErrSyntax, "variable expected");
  if (Value local = LocalFind(m, s, c->token_text); local != kNil) {
    rc = StackPush(m, local);
  } else {
    int32_t label = FindLabel(c->token_text);
    if (label < 0 || KindOf(label) != KindVariable) return FAIL(ErrSyntax, "variable expected (not function)");
    rc = PushLabelType(label);
  }
  if (rc == 0) rc = Accessors();
  if (rc == 0) rc = Expect(__LINE__, "=", "= expected");
  if (rc == 0) rc = Expr("missing expression");
  return rc != 0 ? rc : ApplyText(kSame, 2);
}

int Parser::If(Tail* tail) {
  int rc = Expr("missing condition");
  if (rc == 0) rc = Expect(__LINE__, "then", "then expected");
  if (rc == 0) rc = Expr("missing True condition");
  if (rc == 0) rc = Read();
  if (rc != 0) return rc;
  if (AtEnd()) return ERROR_AT_LINE(ErrSyntax);
  if (!Is("else")) return FAIL(ErrSyntax, "else expected");
  return LastPart("missing False condition", Pending{"fun [I u0 u0] u0", 3}, tail);
}

int Parser::While() {
  int rc = Expr("missing expression");
  if (rc == 0) rc = Expect(__LINE__, "do", "do expected");
  if (rc == 0) rc = Expr("missing expression");
  return rc != 0 ? rc : ApplyText("fun [I u0] u0", 2);
}

int Parser::Let(Tail* tail) {
  int rc = Expr("missing expression");
  if (rc == 0) rc = Expect(__LINE__, "->", "-> expected");
  int32_t outer = locals_;
  if (rc == 0) rc = Pattern();
  if (rc == 0) rc = Expect(__LINE__, "in", "in expected");
  if (rc != 0) return rc;
  return LastPart("missing expression", Pending{"fun [u0 u0 u1] u1", 3, outer}, tail);
}

int Parser::Pattern() {
  Nesting nesting(depth_);
  if (nesting.TooDeep()) return TooDeep(__LINE__);
  int rc = Read();
  if (rc != 0) return rc;
  if (AtEnd()) return FAIL(ErrSyntax, "missing element");
  if (IsIdentifier()) {
    std::string name = c->token_text;
    rc = TypeVarFresh(m);
    return rc != 0 ? rc : AddLocal(name.c_str());
  }
  if (!Is("[")) return FAIL(ErrSyntax, "element expected");
  int32_t n = 0;
  for (;; n++) {
    if ((rc = Read()) != 0) return rc;
    if (AtEnd()) return FAIL(ErrSyntax, "missing element");
    if (Is("]")) break;
    if (Is("_")) {
      rc = TypeVarFresh(m);
    } else {
      PutBack();
      rc = Pattern();
    }
    if (rc != 0) return rc;
  }
  return TypeTermMake(m, "#tup", n);
}

int Parser::Match() {
  int rc = Expr("missing expression");
  if (rc == 0) rc = Expect(__LINE__, "with", "with expected");
  if (rc != 0) return rc;
  int32_t branches = 0;
  for (bool wildcard = false;;) {
    if (branches == kMatchBranchesMax) return FAIL(ErrSyntax, "too many branches");
    if ((rc = Branch(&wildcard)) != 0) return rc;
    branches++;
    if ((rc = Read()) != 0) return rc;
    if (AtEnd()) return FAIL(ErrSyntax, "; or ;; or | expected");
    if (!Is("|")) break;
    if (wildcard) return FAIL(ErrSyntax, "unreachable code");
  }
  PutBack();
  std::string type = "fun[u0";
  for (int32_t i = 0; i < branches; i++) type += " u0 u1";
  type += "] u1";
  return ApplyText(type.c_str(), 2 * branches + 1);
}

// Pushes the branch's constructor type and its body's type.
int Parser::Branch(bool* wildcard) {
  int rc = Expect(__LINE__, "(", "( expected");
  if (rc == 0) rc = Read();
  if (rc != 0) return rc;
  if (AtEnd()) return FAIL(ErrSyntax, "missing constructor");
  int32_t outer = locals_;
  if (Is("_")) {
    *wildcard = true;
    rc = TypeVarFresh(m);
  } else {
    int32_t label = -1;
    if (IsIdentifier() && LocalFind(m, s, c->token_text) == kNil) label = FindLabel(c->token_text);
    int32_t kind = label >= 0 ? KindOf(label) : 0;
    if (kind != KindConstructorArg && kind != KindConstructor) return FAIL(ErrSyntax, "constructor expected");
    rc = PushLabelType(label);
    if (rc == 0 && kind == KindConstructorArg) rc = Pattern();
    if (rc == 0) rc = ApplyParts(kind == KindConstructorArg ? 1 : 0);
  }
  if (rc == 0) rc = Expect(__LINE__, "->", "-> expected");
  if (rc == 0) rc = Expr("missing expression");
  if (rc == 0) rc = Expect(__LINE__, ")", ") expected");
  if (rc == 0) DropLocals(outer);
  return rc;
}

int Parser::Mutate() {
  int rc = Expr("missing expression");
  if (rc == 0) rc = Expect(__LINE__, "<-", "<- expected");
  if (rc == 0) rc = Expect(__LINE__, "[", "[ expected");
  int32_t n = 0;
  for (; rc == 0; n++) {
    if ((rc = Read()) != 0) return rc;
    if (AtEnd()) return FAIL(ErrSyntax, "] or element expected");
    if (Is("]")) break;
    if (Is("_")) {
      rc = TypeVarFresh(m);
    } else {
      PutBack();
      rc = Expr("] or element expected");
    }
  }
  if (rc == 0) rc = TypeTermMake(m, "#tup", n);
  return rc != 0 ? rc : ApplyText(kSame, 2);
}

int Parser::Exec() {
  int rc = Expr("missing function");
  if (rc == 0) rc = Expect(__LINE__, "with", "with expected");
  if (rc == 0) rc = Expr("missing arguments");
  return rc != 0 ? rc : ApplyText("fun [fun u0 u1 u0] u1", 2);
}

int Parser::Init(const char* at_end) {
  int rc = InitTerm(at_end);
  int32_t count = 1;
  while (rc == 0 && (rc = Read()) == 0 && Is("::")) {
    rc = InitTerm("expression expected");
    count++;
  }
  if (rc != 0) return rc;
  PutBack();
  return FoldCons(count);
}

int Parser::InitTerm(const char* at_end) {
  Nesting nesting(depth_);
  if (nesting.TooDeep()) return TooDeep(__LINE__);
  int rc = Read();
  if (rc != 0) return rc;
  if (AtEnd()) return Missing(__LINE__, at_end);
  int32_t kind = c->scanner.current.kind;
  if (kind == TokInteger || kind == TokChar) return PushNamed("#I");
  if (kind == TokFloat) return PushNamed("#F");
  if (kind == TokString) return PushNamed("#S");
  if (Is("nil")) return TypeVarFresh(m);
  if (Is("-") || Is("-.")) {
    bool integer = Is("-");
    if ((rc = Read()) != 0) return rc;
    int32_t value;
    if (integer && c->scanner.current.kind == TokInteger && ParseIntegerLiteral(c->token_text, &value))
      return PushNamed("#I");
    if (!integer && c->scanner.current.kind == TokFloat) return PushNamed("#F");
    return ERROR_AT_LINE(ErrSyntax);
  }
  if (Is("(")) {
    rc = Init(") expected");
    return rc != 0 ? rc : Expect(__LINE__, ")", ") expected");
  }
  if (!Is("[")) return FAIL(ErrSyntax, "term expected");
  int32_t n = 0;
  for (;; n++) {
    if ((rc = Read()) != 0) return rc;
    if (AtEnd()) return FAIL(ErrSyntax, "missing element");
    if (Is("]")) break;
    PutBack();
    if ((rc = Init("missing element")) != 0) return rc;
  }
  return TypeTermMake(m, "#tup", n);
}

// Runs one typing from the parser's entry; on failure the stack is as it was.
template <typename Entry>
int Typing(Machine* m, Entry entry) {
  int32_t saved = StackGetTop(m);
  int rc = entry();
  if (rc != 0) StackSetTop(m, saved);
  return rc;
}

}  // namespace

int TypeOfSequence(Machine* m, CompileContext* c, const CompileSlots& slots, const TypedFunction* function) {
  Parser p(m, c, slots, function);
  return Typing(m, [&] { return p.Sequence(nullptr); });
}

int TypeOfInit(Machine* m, CompileContext* c, const CompileSlots& slots) {
  Parser p(m, c, slots, nullptr);
  return Typing(m, [&] { return p.Init("missing element"); });
}
