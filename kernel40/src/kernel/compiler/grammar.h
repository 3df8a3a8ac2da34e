// The one parser of function declarations, bodies and global initialisers.
// The type pass runs it with TypeActions (typexpr.cpp) and records its steps
// (parselog.h), which the code pass replays into CodeActions (codegen.cpp).
// The grammar, the keyword dispatch, the order in which tokens are read and
// where each syntax error is found live here once; the actions say what a
// construct means to each pass. The code pass runs the parser itself only
// without the type pass before it, and then names some faults in words of
// its own (Text picks them).
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/builtins.h"
#include "kernel/compiler/lexer.h"
#include "kernel/compiler/typexpr.h"
#include "kernel/env.h"
#include "kernel/numbers.h"
#include "kernel/vm/opcodes.h"

// What a name in a body stands for.
struct Resolved {
  enum Where { None, Local, Self, Label, Builtin } where = None;
  int32_t kind = 0;    // a label's kind
  int32_t value = 0;   // a label's integer value; a local's number (code pass); an arity (Self)
  int32_t block = -1;  // the label's block (valid until the next allocation)
  Value term = 0;      // a local's type term (type pass; the same)
};

// An operator of the binary levels or a prefix one: its type text for the
// type pass and its opcode for the code pass.
struct Operator {
  int32_t token;
  const char* type;
  int32_t opcode;
};

// Binary levels from the loosest (&& and ||) to the tightest (bitwise); no
// token is an operator of two. By token kind: the binary operator and its
// level, and the prefix operator, each nullptr for none.
constexpr int32_t kBinaryLevels = 5;
constexpr int32_t kTokenKinds = TokNewline + 1;
struct OperatorsOfToken {
  const Operator* binary = nullptr;
  int32_t level = -1;
  const Operator* prefix = nullptr;
};
extern const std::array<OperatorsOfToken, kTokenKinds> kOperatorsByToken;

// A field or index accessor after ".".
struct AccessorPart {
  bool field = false;
  int32_t number = 0;  // the field's number
};

template <class A>
class Grammar : TokenSteps {
 public:
  Grammar(A& actions, CompileContext* context) : TokenSteps(context), a(actions) {}

  // "(" arguments ")" "=" body ";;" after the name of a function.
  int Function(const std::string& name, int32_t* arity_out) {
    int rc = Expect(__LINE__, "(", "(arguments) expected");
    int32_t arity = 0;
    if (rc == 0) rc = Arguments(&arity);
    *arity_out = arity;
    if (rc == 0) rc = a.ArgumentsEnd(arity);
    if (rc == 0) rc = ExpectAssign(__LINE__);
    if (rc == 0) rc = a.BodyStart(name, arity);
    if (rc == 0) rc = Sequence(Text(nullptr, "missing expression"));
    if (rc == 0) rc = a.BodyEnd();
    if (rc == 0) rc = Expect(__LINE__, ";;", ";; expected");
    return rc != 0 ? rc : a.FunctionEnd(name, arity);
  }

  // "=" initialiser ";;" after the name of a global variable.
  int Variable(const std::string& name) {
    int rc = ExpectAssign(__LINE__);
    if (rc == 0) rc = Init(Text("missing element", "component expected"));
    if (rc == 0) rc = Expect(__LINE__, ";;", ";; expected");
    return rc != 0 ? rc : a.VariableEnd(name);
  }

 private:
  using Pending = typename A::Pending;

  A& a;
  int32_t depth_ = 0;
  // What a right-recursive form (if, let, a call with arguments) leaves to
  // do once its last part, an expression, is read. A form that begins an
  // expression leaves its last part to that expression's loop, so chains of
  // them nest no deeper than one.
  std::vector<Pending> pending_;
  // The first term of the expression is read already.
  bool primed_ = false;
  // Where the caller of NameTerm takes a last part over.
  struct Tail {
    bool left = false;
    const char* at_end = nullptr;
  };

  // The words of the pass the actions serve.
  static const char* Text(const char* typing, const char* coding) { return A::kCoding ? coding : typing; }

  int32_t Kind() const { return c->scanner.current.kind; }
  int Fail(int line, const char* message) { return CompileFail(c, line, ErrSyntax, "%s", message); }
  int ExpectAssign(int line) {
    int rc = Read();
    if (rc != 0 || Is("=")) return rc;
    if (A::kCoding) return Fail(line, "= expected");
    return CompileFail(c, line, ErrSyntax, "= expected, found %s", c->token_text);
  }
  // The failure of a part that the text ended before; no message when the
  // grammar gives none.
  int Missing(int line, const char* at_end) {
    return CompileFail(c, line, ErrSyntax, at_end != nullptr ? "%s" : nullptr, at_end);
  }

  // Counts one level of nesting while it lives.
  struct Nesting {
    int32_t& depth;
    explicit Nesting(int32_t& d) : depth(++d) {}
    ~Nesting() { depth--; }
    bool TooDeep() const { return depth > kExpressionDepthMax; }
  };
  int TooDeep(int line) { return Fail(line, "expression too deeply nested"); }

  // What the current token is as an operator.
  const OperatorsOfToken& AsOperator() const {
    static constexpr OperatorsOfToken kNone{};
    auto kind = static_cast<uint32_t>(Kind());
    return kind < kOperatorsByToken.size() ? kOperatorsByToken[kind] : kNone;
  }

  // --- declarations ----------------------------------------------------------

  // Identifiers separated by "," and ended by ")"; "()" is none.
  int Arguments(int32_t* count) {
    int rc = Read();
    if (rc != 0 || Is(")")) return rc;
    for (;;) {
      if (!IsIdentifier()) return Fail(__LINE__, "variable expected");
      if (a.IsLocal(c->token_text)) {
        if (A::kCoding) return CompileFail(c, __LINE__, ErrSyntax, "'%s' already defined error", c->token_text);
        return ERROR_AT_LINE(ErrSyntax);
      }
      if ((rc = a.Argument(c->token_text)) != 0) return rc;
      ++*count;
      if ((rc = Read()) != 0) return rc;
      if (Is(")")) return 0;
      if (!Is(",")) return Fail(__LINE__, ", or ) expected");
      if ((rc = Read()) != 0) return rc;
    }
  }

  // --- expressions -----------------------------------------------------------

  int Sequence(const char* at_end) {
    int rc = Expr(at_end);
    for (;;) {
      if (rc == 0) rc = Read();
      if (rc != 0) return rc;
      if (!Is(";")) break;
      if ((rc = Read()) != 0) return rc;
      // A ";" just before ")" or "}" ends the sequence.
      if (Is(")") || Is("}")) break;
      PutBack();
      if ((rc = a.Drop()) == 0) rc = Expr(Text(at_end, "expression expected"));
    }
    PutBack();
    return 0;
  }

  // The last part is read here, or left to the loop of the expression the
  // form begins, which then finishes the form.
  int LastPart(const char* at_end, const Pending& p, Tail* tail) {
    if (tail != nullptr) {
      pending_.push_back(p);
      tail->left = true;
      tail->at_end = at_end;
      return 0;
    }
    int rc = Expr(at_end);
    return rc != 0 ? rc : a.Finish(p);
  }

  // The forms that begin the expression and end with an expression take
  // turns with their last parts here; the pending forms are finished
  // innermost first.
  int Expr(const char* at_end) {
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
      rc = a.Finish(p);
    }
    pending_.resize(base);
    return rc;
  }

  // a :: b :: c is a :: (b :: c): the operands are read in order and folded
  // from the right, so long lists need no recursion.
  int ExprBody(const char* at_end) {
    int rc = Logical(at_end);
    int32_t count = 1;
    while (rc == 0 && (rc = Read()) == 0 && Is("::")) {
      rc = Logical("expression expected");
      count++;
    }
    if (rc != 0) return rc;
    PutBack();
    return a.Cons(count);
  }

  // Level 0 (&& and ||), whose operands are notexprs.
  int Logical(const char* at_end) {
    int rc = Not(at_end);
    return rc != 0 ? rc : Operators(0);
  }

  // Levels `level` to the last, whose operands are unary: an operand, then
  // the operators that follow it.
  int Binary(int32_t level, const char* at_end) {
    int rc = Unary(at_end);
    return rc != 0 ? rc : Operators(level);
  }

  // Each operator of `level` or a tighter one takes the operand after it,
  // with the tighter operators that follow that operand applied to it first:
  // the steps of one descent per level, without the calls of each level.
  int Operators(int32_t level) {
    for (;;) {
      if (int rc = Read(); rc != 0) return rc;
      const OperatorsOfToken& as = AsOperator();
      const Operator* op = as.binary;
      if (op == nullptr || as.level < level) {
        PutBack();
        return 0;
      }
      // A notexpr takes every tighter operator itself; a unary operand
      // leaves them to the levels above.
      int32_t at = as.level + 1;
      bool logical = as.level == 0;
      int32_t jump = 0;
      int rc = a.BinaryLeft(*op, &jump);
      if (rc == 0) rc = logical ? Not("expression expected") : Unary("expression expected");
      if (rc == 0 && !logical && at < kBinaryLevels) rc = Operators(at);
      if (rc == 0) rc = a.Binary(*op, jump);
      if (rc != 0) return rc;
    }
  }

  int Not(const char* at_end) {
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
    return rc != 0 ? rc : a.Not();
  }

  int Unary(const char* at_end) {
    if (primed_) return Term(at_end, true);
    int rc = Read();
    if (rc != 0) return rc;
    const Operator* op = AsOperator().prefix;
    if (op == nullptr) {
      PutBack();
      return Term(at_end, true);
    }
    Nesting nesting(depth_);
    if (nesting.TooDeep()) return TooDeep(__LINE__);
    rc = Unary("missing element");
    return rc != 0 ? rc : a.Prefix(*op);
  }

  // accessors: false for an index, whose variable takes no accessors of its
  // own (t.i.x is (t.i).x).
  int Term(const char* at_end, bool accessors) {
    if (primed_) {
      primed_ = false;
      return 0;
    }
    Nesting nesting(depth_);
    if (nesting.TooDeep()) return TooDeep(__LINE__);
    int rc = Read();
    if (rc != 0) return rc;
    if (AtEnd()) return Missing(__LINE__, at_end);
    switch (Kind()) {
      case TokInteger: return a.Integer(c->token_text);
      case TokChar: return a.Char(c->token_text);
      case TokFloat: return a.Float(c->token_text);
      case TokString: return a.String(c->token_text);
      case TokLParen: return Enclosed(")", ") expected");
      case TokLBrace: return Enclosed("}", "} expected");
      case TokLBracket: return Tuple();
      case TokAt: return AtName();
      case TokIdentifier: return NameTerm(accessors, nullptr);
      default: return Fail(__LINE__, "term expected");
    }
  }

  int Enclosed(const char* close, const char* message) {
    int rc = Sequence(Text(message, "missing expression"));
    return rc != 0 ? rc : Expect(__LINE__, close, message);
  }

  // The elements up to "]", each read by element(i) from its first token;
  // a "_" is taken by hole() when one is given.
  template <class Element>
  int Elements(const char* missing, int32_t* count, Element element, int (A::*hole)() = nullptr) {
    for (int32_t n = 0;; n++) {
      int rc = Read();
      if (rc != 0) return rc;
      if (AtEnd()) return Fail(__LINE__, missing);
      if (Is("]")) {
        *count = n;
        return 0;
      }
      if (hole != nullptr && Is("_")) {
        rc = (a.*hole)();
      } else {
        PutBack();
        rc = element(n);
      }
      if (rc != 0) return rc;
    }
  }

  int Tuple() {
    int32_t n = 0;
    int rc = Elements("missing element", &n, [this](int32_t) { return Expr("missing element"); });
    return rc != 0 ? rc : a.Tuple(n);
  }

  int AtName() {
    int rc = Read();
    if (rc != 0) return rc;
    if (!IsIdentifier()) {
      if (A::kCoding) return Fail(__LINE__, "term expected");
      return CompileFail(c, __LINE__, ErrLink, "'%s' unknown\n", c->token_text);
    }
    return a.AtName(c->token_text);
  }

  // The constructs that start with a keyword.
  enum class Construct { Set, If, While, Let, Match, Mutate, Exec, Nil, Reserved, None };

  struct Word {
    const char* word;
    Construct construct;
  };
  static constexpr Word kWords[] = {
      {"set", Construct::Set},       {"if", Construct::If},       {"while", Construct::While},
      {"let", Construct::Let},       {"match", Construct::Match}, {"mutate", Construct::Mutate},
      {"exec", Construct::Exec},     {"nil", Construct::Nil},     {"then", Construct::Reserved},
      {"else", Construct::Reserved}, {"do", Construct::Reserved}, {"in", Construct::Reserved},
      {"with", Construct::Reserved},
  };
  // By first character, the words that begin with it (a bit each): most
  // names begin with none.
  static constexpr std::array<uint16_t, 128> kWordsByStart = [] {
    std::array<uint16_t, 128> table{};
    for (size_t i = 0; i < std::size(kWords); i++) table[static_cast<unsigned char>(kWords[i].word[0])] |= 1u << i;
    return table;
  }();

  static Construct ConstructOf(const char* word) {
    auto start = static_cast<unsigned char>(word[0]);
    if (start >= kWordsByStart.size()) return Construct::None;
    for (uint32_t words = kWordsByStart[start]; words != 0; words &= words - 1) {
      const Word& w = kWords[std::countr_zero(words)];
      if (std::strcmp(word, w.word) == 0) return w.construct;
    }
    return Construct::None;
  }

  // A term that starts with an identifier; tail: see LastPart.
  int NameTerm(bool accessors, Tail* tail) {
    switch (ConstructOf(c->token_text)) {
      case Construct::Set: return Set();
      case Construct::If: return If(tail);
      case Construct::While: return While();
      case Construct::Let: return Let(tail);
      case Construct::Match: return Match();
      case Construct::Mutate: return Mutate();
      case Construct::Exec: return Exec();
      case Construct::Nil: return a.Nil();
      case Construct::Reserved: return Fail(__LINE__, "term expected");
      case Construct::None: break;
    }
    std::string name = c->token_text;
    Resolved r = a.Resolve(name.c_str(), true);
    int rc;
    int32_t args = 0;
    switch (r.where) {
      case Resolved::Local: rc = a.LocalRead(r, name.c_str()); return rc == 0 && accessors ? Accessors() : rc;
      case Resolved::Self: args = r.value; break;
      case Resolved::Label:
        switch (r.kind) {
          case KindVariable: rc = a.GlobalRead(r, name.c_str()); return rc == 0 && accessors ? Accessors() : rc;
          case KindConstructor: args = 0; break;
          case KindConstructorArg:
          case KindStructConstructor:
          case KindDefcom: args = 1; break;
          case KindDefcomvar: args = 2; break;
          default:
            if (r.kind < 0) return Fail(__LINE__, "bad term");
            args = r.kind;
        }
        break;
      case Resolved::Builtin: args = kBuiltins[r.value].args; break;
      case Resolved::None: return CompileFail(c, __LINE__, ErrLink, "'%s' unknown\n", name.c_str());
    }
    // A call: the callee, then exactly its number of arguments.
    Pending call{};
    if ((rc = a.CallStart(r, name.c_str(), &call)) != 0) return rc;
    if (args == 0) return a.Finish(call);
    const char* missing = Text("expression expected", "missing argument");
    for (int32_t i = 0; rc == 0 && i < args - 1; i++) rc = Expr(missing);
    return rc != 0 ? rc : LastPart(missing, call, tail);
  }

  // After a variable: { "." accessor }.
  int Accessors() {
    for (;;) {
      int rc = Read();
      if (rc != 0) return rc;
      if (!Is(".")) break;
      AccessorPart part;
      if ((rc = Accessor(&part)) != 0) return rc;
      if ((rc = a.AccessorRead(part)) != 0) return rc;
    }
    PutBack();
    return 0;
  }

  // Everything of the accessor is read in field-dot mode; the token after
  // it, read ahead, is read again normally.
  int Accessor(AccessorPart* part) {
    int32_t mode = c->scanner.mode;
    c->scanner.mode = ScanFieldDot;
    int rc = AccessorHead(part);
    c->scanner.mode = mode;
    CompileRescan(c);
    return rc;
  }

  // A structure field, or an index term.
  int AccessorHead(AccessorPart* part) {
    int rc = Read();
    if (rc != 0) return rc;
    if (AtEnd()) return Fail(__LINE__, "expression expected");
    if (IsIdentifier()) {
      Resolved r = a.Resolve(c->token_text, false);
      if (r.where == Resolved::Label && r.kind == KindField) {
        part->field = true;
        part->number = r.value;
        return a.Field(r);
      }
    }
    PutBack();
    part->field = false;
    rc = Term("expression expected", false);
    return rc != 0 ? rc : a.Index();
  }

  // "set" variable { "." accessor } "=" expr: every accessor but the last
  // reads, the last one stores.
  int Set() {
    int rc = Read();
    if (rc != 0) return rc;
    if (!IsIdentifier()) return Fail(__LINE__, "variable expected");
    std::string name = c->token_text;
    Resolved r = a.Resolve(name.c_str(), false);
    if (r.where != Resolved::Local && (r.where != Resolved::Label || r.kind != KindVariable))
      return Fail(__LINE__, "variable expected (not function)");
    typename A::SetTarget target{};
    if ((rc = a.SetStart(r, name.c_str(), &target)) != 0) return rc;
    AccessorPart last;
    int32_t count = 0;
    for (;; count++) {
      if ((rc = Read()) != 0) return rc;
      if (!Is(".")) break;
      rc = count == 0 ? a.SetThrough(target) : a.AccessorRead(last);
      if (rc == 0) rc = Accessor(&last);
      if (rc != 0) return rc;
    }
    PutBack();
    rc = Expect(__LINE__, "=", "= expected");
    if (rc == 0) rc = Expr("missing expression");
    return rc != 0 ? rc : a.SetEnd(target, count, last);
  }

  int If(Tail* tail) {
    typename A::Jumps jumps{};
    int rc = Expr("missing condition");
    if (rc == 0) rc = Expect(__LINE__, "then", "then expected");
    if (rc == 0) rc = a.IfThen(&jumps);
    if (rc == 0) rc = Expr("missing True condition");
    if (rc == 0) rc = Read();
    if (rc != 0) return rc;
    if (AtEnd()) return A::kCoding ? Fail(__LINE__, "else expected") : ERROR_AT_LINE(ErrSyntax);
    if (!Is("else")) return Fail(__LINE__, "else expected");
    Pending p{};
    if ((rc = a.IfElse(&jumps, &p)) != 0) return rc;
    return LastPart("missing False condition", p, tail);
  }

  int While() {
    typename A::Jumps jumps{};
    int rc = a.WhileStart(&jumps);
    if (rc == 0) rc = Expr("missing expression");
    if (rc == 0) rc = Expect(__LINE__, "do", "do expected");
    if (rc == 0) rc = a.WhileDo(&jumps);
    if (rc == 0) rc = Expr("missing expression");
    return rc != 0 ? rc : a.WhileEnd(jumps);
  }

  int Let(Tail* tail) {
    int rc = Expr("missing expression");
    if (rc == 0) rc = Expect(__LINE__, "->", "-> expected");
    int32_t scope = a.Scope();
    if (rc == 0) rc = Pattern();
    if (rc == 0) rc = Expect(__LINE__, "in", "in expected");
    if (rc != 0) return rc;
    return LastPart("missing expression", a.LetPending(scope), tail);
  }

  // A name, or "[" { pattern or "_" } "]"; "_" skips an element inside
  // brackets and is an ordinary name at the top.
  int Pattern() {
    Nesting nesting(depth_);
    if (nesting.TooDeep()) return TooDeep(__LINE__);
    int rc = Read();
    if (rc != 0) return rc;
    if (AtEnd()) return Fail(__LINE__, "missing element");
    if (IsIdentifier()) return a.PatternName(c->token_text);
    if (!Is("[")) {
      if (A::kCoding) return CompileFail(c, __LINE__, ErrSyntax, "element expected %s", c->token_text);
      return Fail(__LINE__, "element expected");
    }
    int32_t n = 0;
    rc = Elements(
        "missing element", &n,
        [this](int32_t i) {
          int rc = a.PatternElement(i);
          return rc != 0 ? rc : Pattern();
        },
        &A::PatternHole);
    return rc != 0 ? rc : a.PatternTuple(n);
  }

  // "fun[u0" + " u0 u1" per branch + "] u1" must fit 1,024 bytes.
  static constexpr int32_t kMatchBranchesMax = 168;

  int Match() {
    int rc = Expr("missing expression");
    if (rc == 0) rc = Expect(__LINE__, "with", Text("with expected", "'with' expected"));
    if (rc != 0) return rc;
    typename A::Branches branches{};
    int32_t count = 0;
    bool wildcard = false;
    for (;;) {
      if (count == kMatchBranchesMax) return Fail(__LINE__, "too many branches");
      if ((rc = Branch(branches, &wildcard)) != 0) return rc;
      count++;
      if ((rc = Read()) != 0) return rc;
      if (AtEnd()) return Fail(__LINE__, "; or ;; or | expected");
      if (!Is("|")) break;
      if (wildcard) return Fail(__LINE__, "unreachable code");
    }
    PutBack();
    return a.MatchEnd(branches, count, wildcard);
  }

  // "(" ( "_" | constructor [pattern] ) "->" expr ")"
  int Branch(typename A::Branches& branches, bool* wildcard) {
    int rc = Expect(__LINE__, "(", Text("( expected", "'(' expected"));
    if (rc == 0) rc = Read();
    if (rc != 0) return rc;
    if (AtEnd()) return Fail(__LINE__, "missing constructor");
    int32_t scope = a.Scope();
    int32_t next = 0;
    if (Is("_")) {
      *wildcard = true;
      rc = a.BranchWildcard();
    } else {
      Resolved r = IsIdentifier() ? a.Resolve(c->token_text, false) : Resolved{};
      if (r.where != Resolved::Label || (r.kind != KindConstructorArg && r.kind != KindConstructor))
        return Fail(__LINE__, "constructor expected");
      rc = a.BranchTest(r, &next);
      if (rc == 0 && r.kind == KindConstructorArg) rc = Pattern();
      if (rc == 0) rc = a.BranchTested(r.kind == KindConstructorArg);
    }
    if (rc == 0) rc = Expect(__LINE__, "->", "-> expected");
    if (rc == 0) rc = Expr("missing expression");
    if (rc == 0) rc = Expect(__LINE__, ")", ") expected");
    return rc != 0 ? rc : a.BranchEnd(branches, *wildcard, next, scope);
  }

  int Mutate() {
    int rc = Expr("missing expression");
    if (rc == 0) rc = Expect(__LINE__, "<-", "<- expected");
    if (rc == 0) rc = Expect(__LINE__, "[", "[ expected");
    int32_t n = 0;
    if (rc == 0)
      rc = Elements(
          "] or element expected", &n,
          [this](int32_t i) {
            int rc = a.MutateElement();
            if (rc == 0) rc = Expr("] or element expected");
            return rc != 0 ? rc : a.MutateElementEnd(i);
          },
          &A::MutateHole);
    return rc != 0 ? rc : a.MutateEnd(n);
  }

  int Exec() {
    int rc = Expr("missing function");
    if (rc == 0) rc = Expect(__LINE__, "with", "with expected");
    if (rc == 0) rc = Expr("missing arguments");
    return rc != 0 ? rc : a.Exec();
  }

  // --- global initialisers -----------------------------------------------------

  int Init(const char* at_end) {
    int rc = InitTerm(at_end);
    int32_t count = 1;
    while (rc == 0 && (rc = Read()) == 0 && Is("::")) {
      rc = InitTerm("expression expected");
      count++;
    }
    if (rc != 0) return rc;
    PutBack();
    return a.InitCons(count);
  }

  int InitTerm(const char* at_end) {
    Nesting nesting(depth_);
    if (nesting.TooDeep()) return TooDeep(__LINE__);
    int rc = Read();
    if (rc != 0) return rc;
    if (AtEnd()) return Missing(__LINE__, at_end);
    const char* bad = Text(nullptr, "component of variable expected");
    switch (Kind()) {
      case TokInteger: return a.InitInteger(c->token_text, false);
      case TokChar: return a.InitChar(c->token_text);
      case TokFloat: rc = a.InitFloat(c->token_text, false); return rc == ErrSyntax ? Missing(__LINE__, bad) : rc;
      case TokString: return a.InitString(c->token_text);
      case TokMinus:
      case TokMinusF: {
        bool integer = Kind() == TokMinus;
        if ((rc = Read()) != 0) return rc;
        int32_t value;
        if (integer && Kind() == TokInteger && ParseIntegerLiteral(c->token_text, &value))
          return a.InitInteger(c->token_text, true);
        rc = !integer && Kind() == TokFloat ? a.InitFloat(c->token_text, true) : ErrSyntax;
        return rc == ErrSyntax ? Missing(__LINE__, bad) : rc;
      }
      case TokLParen:
        rc = Init(Text(") expected", "component expected"));
        return rc != 0 ? rc : Expect(__LINE__, ")", ") expected");
      case TokLBracket: break;
      default:
        if (Is("nil")) return a.InitNil();
        return Fail(__LINE__, Text("term expected", "component of variable expected"));
    }
    int32_t n = 0;
    rc = Elements("missing element", &n, [this](int32_t) { return Init("missing element"); });
    return rc != 0 ? rc : a.InitTuple(n);
  }
};
