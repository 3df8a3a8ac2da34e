#include "kernel/compiler/codegen.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <vector>

#include "kernel/builtins.h"
#include "kernel/compiler/coder.h"
#include "kernel/compiler/grammar.h"
#include "kernel/compiler/labelindex.h"
#include "kernel/compiler/lexer.h"
#include "kernel/compiler/parselog.h"
#include "kernel/compiler/typexpr.h"
#include "kernel/core_settings.h"
#include "kernel/env.h"
#include "kernel/log.h"
#include "kernel/numbers.h"
#include "kernel/vm/opcodes.h"

CodeGen CodeGenMake(Machine* m, CompileContext* c, const CompileSlots& slots) {
  return CodeGen{m, c, slots, {}, 0, 0, CoreConfig().runtime_checks, 0};
}

void CodeGenStartFunction(CodeGen& g) {
  StackSetAt(g.m, g.slots.refs, 0, kNil);
  g.locals.clear();
  g.max_locals = 0;
  g.globals = 0;
}

int DeclareLocal(CodeGen& g, const char* name, int32_t* number) {
  auto k = static_cast<int32_t>(g.locals.size());
  if (int rc = AccessLimit(AccessLocal, k); rc != 0) return rc;
  g.locals.emplace_back(name);
  if (k + 1 > g.max_locals) g.max_locals = k + 1;
  *number = k;
  return 0;
}

int32_t DeclaredLabel(CodeGen& g, const char* name) {
  int32_t label = g.slots.index->Find(name);
  return label >= 0 ? label : EnvFind(g.m, StackGetAt(g.m, g.slots.env, 0), name);
}

namespace {

// The number of the newest local of that name, or -1.
int32_t LocalNumber(const CodeGen& g, const char* name) {
  for (auto k = static_cast<int32_t>(g.locals.size()) - 1; k >= 0; k--)
    if (SameName(g.locals[k].c_str(), name)) return k;
  return -1;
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
  if (static_cast<size_t>(first_local) < g.locals.size()) g.locals.resize(first_local);
}

// The body sees the labels the first pass saw at the definition: the list
// cut to start at the label at the function's DeclarePosition, counted from
// the oldest as 1.
int CutLabelList(CodeGen& g, const char* name) {
  int32_t label = DeclaredLabel(g, name);
  if (label < 0) return ERROR_AT_LINE(ErrSyntax);
  Value position = BlockGetField(g.m, label, LabelValue);
  bool integer = (position & 1) == 0;
  if (!integer || ValueInt(position) < 0 || ValueInt(position) > g.slots.index->Count())
    return ERROR_AT_LINE(ErrSyntax);
  g.visible = ValueInt(position);
  return 0;
}

int DecimalToFloatValue(const char* text, bool negate, Value* out) {
  double d = 0;
  const char* end = text + std::strlen(text);
  if (std::from_chars(text, end, d).ec != std::errc()) return ErrSyntax;
  float f = static_cast<float>(d);
  *out = FloatValue(negate ? -f : f);
  return 0;
}

bool IsLogic(const Operator& op) { return op.token == TokAndAnd || op.token == TokOrOr; }

int EmitAccessor(const AccessorPart& part, AccessMode mode) {
  return part.field ? EmitAccess(AccessField, mode, part.number) : EmitAccess(AccessElement, mode, 0);
}

// The line of a position in the text: the newlines before it, counted on
// from the last position asked (positions mostly grow), or from a known
// line when the position lies before that.
struct LineCounter {
  const char* text;
  int32_t length;  // positions at the end lie past it
  int32_t base_position, base_line;
  int32_t position = base_position, line = base_line;

  int32_t LineAt(int32_t at) {
    if (at < position) {
      bool after_base = at >= base_position;
      position = after_base ? base_position : 0;
      line = after_base ? base_line : 0;
    }
    // In locals: stores through text could otherwise alias them.
    int32_t counted = 0;
    int32_t end = std::max(position, std::min(at, length));
    for (const char* p = text + position; p < text + end; p++) counted += *p == '\n';
    position = end;
    return line += counted;
  }
};

// What each construct means to the code pass: its code in the pool, or for
// an initialiser its value on the machine stack.
class CodeActions {
 public:
  static constexpr bool kCoding = true;

  // What a right-recursive form emits once its last part is compiled.
  struct Pending {
    enum Kind : int32_t { Nothing, PatchJump, EndScope, CallGlobal, Op, Assert } kind;
    int32_t a;  // the jump operand, the first local of the scope, the global, the opcode or the checks
    int32_t b;  // CallGlobal: the opcode; Assert: whether emission was on
  };
  struct Jumps {
    int32_t first = 0;
    int32_t second = 0;
  };
  struct Branches {
    std::vector<int32_t> ends;  // the operands of the jumps past the match
  };
  struct SetTarget {
    AccessKind kind = AccessLocal;
    int32_t n = 0;
  };

  // lines: where a replay counts the current token's line, which it leaves
  // uncounted until asked.
  explicit CodeActions(CodeGen& generator, LineCounter* lines = nullptr)
      : g(generator), m(generator.m), lines_(lines) {}

  // --- declarations ------------------------------------------------------------

  bool IsLocal(const char* name) { return LocalNumber(g, name) >= 0; }
  // Arguments are locals 0 .. n-1 in their order.
  int Argument(const char* name) {
    int32_t k = 0;
    return DeclareLocal(g, name, &k);
  }
  int ArgumentsEnd(int32_t) { return 0; }
  int BodyStart(const std::string& name, int32_t) {
    if (int rc = CutLabelList(g, name.c_str()); rc != 0) return rc;
    LogPrintf(LogTrace, "Generating bytecodes for '%s'...\n", name.c_str());
    PoolClear();
    return 0;
  }
  // OpReturn, returned calls turned into tail calls, the CodeBlock pushed.
  int BodyEnd() {
    BytecodePool& pool = Pool();
    if (int rc = EmitOp(OpReturn); rc != 0) return rc;
    TailCallPass(pool.bytes, pool.length);
    return PoolCopyToHeap(m);
  }
  // [CodeBlock] -> [FunctionValue]
  int FunctionEnd(const std::string&, int32_t arity) {
    int rc = BuildReferenceTable(m, g.c, g.slots.refs, g.globals, *g.slots.index, g.visible, g.slots.env);
    return rc != 0 ? rc : BuildFunctionValue(m, arity, g.max_locals - arity);
  }
  int VariableEnd(const std::string&) { return 0; }

  // --- names -------------------------------------------------------------------

  // Locals (newest first), the visible labels of the package, the
  // environment, then the built-ins.
  Resolved Resolve(const char* name, bool) {
    int32_t local = LocalNumber(g, name);
    if (local >= 0) return {Resolved::Local, 0, local};
    int32_t label = g.slots.index->Find(name, false, g.visible);
    if (label < 0) label = EnvFind(m, StackGetAt(m, g.slots.env, 0), name);
    if (label >= 0)
      return {Resolved::Label, LabelKindOf(m, label), ValueInt(BlockGetField(m, label, LabelValue)), label};
    int32_t builtin = BuiltinFind(name);
    if (builtin >= 0) return {Resolved::Builtin, 0, builtin};
    return {};
  }
  int LocalRead(const Resolved& r, const char*) { return EmitAccess(AccessLocal, AccessPush, r.value); }
  int GlobalRead(const Resolved&, const char* name) {
    int32_t n = 0;
    int rc = GlobalNumber(g, name, &n);
    return rc != 0 ? rc : EmitAccess(AccessGlobal, AccessPush, n);
  }
  // [arguments] then the callee: a function by the reference table.
  int CallStart(const Resolved& r, const char* name, Pending* p) {
    if (r.where == Resolved::Builtin) {
      const Builtin& b = kBuiltins[r.value];
      if (b.opcode != OpAssert) {
        *p = Pending{Pending::Op, b.opcode, 0};
        return 0;
      }
      // With the checks off nothing of the argument runs: it is compiled
      // with emission switched off.
      BytecodePool& pool = Pool();
      *p = Pending{Pending::Assert, g.checks, pool.emitting};
      if (!g.checks) pool.emitting = false;
      return 0;
    }
    int32_t global = 0;
    switch (r.kind) {
      case KindConstructorArg: *p = Pending{Pending::Op, OpCons, 0}; return EmitInt(r.value);
      case KindConstructor: *p = Pending{Pending::Op, OpMakeTuple1, 0}; return EmitInt(r.value);
      case KindStructConstructor: *p = Pending{Pending::Nothing, 0, 0}; return 0;
      default: break;
    }
    if (int rc = GlobalNumber(g, name, &global); rc != 0) return rc;
    int32_t opcode = r.kind == KindDefcom ? OpMakeComm : r.kind == KindDefcomvar ? OpMakeCommVar : OpCall;
    *p = Pending{Pending::CallGlobal, global, opcode};
    return 0;
  }
  int AtName(const char* name) {
    int32_t global = 0;
    int rc = GlobalNumber(g, name, &global);
    return rc != 0 ? rc : EmitAccess(AccessGlobal, AccessPush, global);
  }

  // --- expressions -------------------------------------------------------------

  int Finish(const Pending& p) {
    switch (p.kind) {
      case Pending::Nothing: return 0;
      case Pending::PatchJump: PatchJumpHere(p.a); return 0;
      case Pending::EndScope: EndScope(g, p.a); return 0;
      case Pending::CallGlobal:
        if (int rc = EmitAccess(AccessGlobal, AccessPush, p.a); rc != 0) return rc;
        return EmitOp(p.b);
      case Pending::Op: return EmitOp(p.a);
      case Pending::Assert:
        // The line of the token after the argument, counted from 1.
        if (p.a) return EmitOpOperand(OpAssert, TokenLine() + 1);
        Pool().emitting = p.b;
        return EmitOp(OpPushNil);
    }
    return 0;
  }
  int Drop() { return EmitOp(OpDrop); }
  int Integer(const char* text) {
    int32_t n = 0;
    ParseIntegerLiteral(text, &n);
    return EmitInt(n);
  }
  int Char(const char* text) { return EmitOpOperand(OpPushByte, static_cast<unsigned char>(text[1])); }
  int Float(const char* text) {
    float f = 0;
    ParseFloatLiteral(text, &f);
    return EmitFloat(f);
  }
  int String(const char* text) { return EmitString(text); }
  int Nil() { return EmitOp(OpPushNil); }
  int Tuple(int32_t n) { return EmitTuple(n); }
  // a :: b :: c is [a] [b] [c] OpCons OpCons.
  int Cons(int32_t count) {
    for (int32_t i = 1; i < count; i++)
      if (int rc = EmitOp(OpCons); rc != 0) return rc;
    return 0;
  }
  // && and || leave a zero (or a non-zero) left side as the result untested.
  int BinaryLeft(const Operator& op, int32_t* jump) {
    if (!IsLogic(op)) return 0;
    int rc = EmitOp(OpDup);
    if (rc == 0 && op.token == TokOrOr) rc = EmitOp(OpLogicalNot);
    return rc != 0 ? rc : EmitJump(OpJumpIfFalse, jump);
  }
  int Binary(const Operator& op, int32_t jump) {
    if (int rc = EmitOp(op.opcode); rc != 0) return rc;
    if (IsLogic(op)) PatchJumpHere(jump);
    return 0;
  }
  int Not() { return EmitOp(OpLogicalNot); }
  int Prefix(const Operator& op) { return EmitOp(op.opcode); }

  int Field(const Resolved&) { return 0; }
  int Index() { return g.checks ? EmitOp(OpArrayCheck) : 0; }
  int AccessorRead(const AccessorPart& part) { return EmitAccessor(part, AccessPush); }

  int SetStart(const Resolved& r, const char* name, SetTarget* t) {
    if (r.where == Resolved::Local) {
      *t = SetTarget{AccessLocal, r.value};
      return 0;
    }
    t->kind = AccessGlobal;
    return GlobalNumber(g, name, &t->n);
  }
  int SetThrough(const SetTarget& t) { return EmitAccess(t.kind, AccessPush, t.n); }
  int SetEnd(const SetTarget& t, int32_t accessors, const AccessorPart& last) {
    return accessors == 0 ? EmitAccess(t.kind, AccessStore, t.n) : EmitAccessor(last, AccessStore);
  }

  int IfThen(Jumps* j) { return EmitJump(OpJumpIfFalse, &j->first); }
  int IfElse(Jumps* j, Pending* p) {
    if (int rc = EmitJump(OpJump, &j->second); rc != 0) return rc;
    PatchJumpHere(j->first);
    *p = Pending{Pending::PatchJump, j->second, 0};
    return 0;
  }
  // The value is the last body value, nil when the body never ran.
  int WhileStart(Jumps* j) {
    int rc = EmitOp(OpPushNil);
    j->first = Pool().length;
    return rc;
  }
  int WhileDo(Jumps* j) {
    int rc = EmitJump(OpJumpIfFalse, &j->second);
    return rc != 0 ? rc : EmitOp(OpDrop);
  }
  int WhileEnd(const Jumps& j) {
    if (int rc = EmitOpOperand(OpJump, j.first); rc != 0) return rc;
    PatchJumpHere(j.second);
    return 0;
  }

  int32_t Scope() const { return static_cast<int32_t>(g.locals.size()); }
  Pending LetPending(int32_t scope) { return Pending{Pending::EndScope, scope, 0}; }

  // Binds the value on the stack (consumed).
  int PatternName(const char* name) {
    int32_t k = 0;
    if (int rc = DeclareLocal(g, name, &k); rc != 0) return rc;
    if (int rc = EmitAccess(AccessLocal, AccessStore, k); rc != 0) return rc;
    return EmitOp(OpDrop);
  }
  int PatternHole() { return 0; }
  int PatternElement(int32_t i) {
    int rc = EmitOp(OpDup);
    return rc != 0 ? rc : EmitAccess(AccessField, AccessPush, i);
  }
  int PatternTuple(int32_t) { return EmitOp(OpDrop); }

  // A sum value is [number] or [number, argument]; branches are tried in
  // order and a value no branch takes gives nil.
  int BranchWildcard() { return EmitOp(OpDrop); }
  int BranchTest(const Resolved& r, int32_t* next) {
    int rc = EmitOp(OpDup);
    if (rc == 0) rc = EmitAccess(AccessField, AccessPush, 0);
    if (rc == 0) rc = EmitInt(r.value);
    if (rc == 0) rc = EmitOp(OpEq);
    if (rc == 0) rc = EmitJump(OpJumpIfFalse, next);
    if (rc != 0) return rc;
    return r.kind == KindConstructor ? EmitOp(OpDrop) : EmitAccess(AccessField, AccessPush, 1);
  }
  int BranchTested(bool) { return 0; }
  int BranchEnd(Branches& branches, bool wildcard, int32_t next, int32_t scope) {
    if (wildcard) return 0;
    int32_t to_end = 0;
    if (int rc = EmitJump(OpJump, &to_end); rc != 0) return rc;
    branches.ends.push_back(to_end);
    PatchJumpHere(next);
    EndScope(g, scope);
    return 0;
  }
  int MatchEnd(const Branches& branches, int32_t, bool wildcard) {
    if (!wildcard) {
      int rc = EmitOp(OpDrop);
      if (rc == 0) rc = EmitOp(OpPushNil);
      if (rc != 0) return rc;
    }
    for (int32_t end : branches.ends) PatchJumpHere(end);
    return 0;
  }

  int MutateHole() { return 0; }
  int MutateElement() { return EmitOp(OpDup); }
  int MutateElementEnd(int32_t i) {
    int rc = EmitAccess(AccessField, AccessStore, i);
    return rc != 0 ? rc : EmitOp(OpDrop);
  }
  int MutateEnd(int32_t) { return 0; }
  int Exec() { return EmitOp(OpCallTuple); }

  // --- global initialisers -------------------------------------------------------

  int InitInteger(const char* text, bool negate) {
    int32_t n = 0;
    ParseIntegerLiteral(text, &n);
    return StackPush(m, IntValue(negate ? static_cast<int32_t>(0u - static_cast<uint32_t>(n)) : n));
  }
  int InitChar(const char* text) { return StackPush(m, IntValue(static_cast<unsigned char>(text[1]))); }
  // ErrSyntax when the text does not convert.
  int InitFloat(const char* text, bool negate) {
    Value v = 0;
    if (DecimalToFloatValue(text, negate, &v) != 0) return ErrSyntax;
    return StackPush(m, v);
  }
  int InitString(const char* text) { return StackPushLiteral(m, text); }
  int InitNil() { return StackPush(m, kNil); }
  int InitTuple(int32_t n) {
    if (StackPush(m, IntValue(n)) != 0) return ErrMemory;
    return StackMakeTuple(m);
  }
  // head :: tail is the cell [head, tail]; the chain is built from its end.
  int InitCons(int32_t count) {
    for (int32_t heads = count - 1; heads > 0; heads--) {
      if (StackPush(m, IntValue(2)) != 0) return ErrMemory;
      if (int rc = StackMakeTuple(m); rc != 0) return rc;
    }
    return 0;
  }

 private:
  CodeGen& g;
  Machine* m;
  LineCounter* lines_;

  int32_t TokenLine() {
    Token& token = g.c->scanner.current;
    return lines_ != nullptr ? lines_->LineAt(token.position) : token.line;
  }
};

}  // namespace

int CodeFunctionDeclaration(CodeGen& g, const std::string& name) {
  CodeGenStartFunction(g);
  CodeActions actions(g);
  Grammar<CodeActions> grammar(actions, g.c);
  int32_t arity = 0;
  int rc = grammar.Function(name, &arity);
  // A failure inside an assertion's argument leaves emission on.
  if (rc != 0) Pool().emitting = true;
  return rc;
}

int CodeVariableDeclaration(CodeGen& g, const std::string& name) {
  CodeActions actions(g);
  Grammar<CodeActions> grammar(actions, g.c);
  return grammar.Variable(name);
}

int StoreDeclared(CodeGen& g, const char* name) {
  int32_t label = DeclaredLabel(g, name);
  if (label < 0) return ERROR_AT_LINE(ErrSyntax);
  BlockSetField(g.m, label, LabelValue, StackPeek(g.m, 0));
  return 0;
}

namespace {

// The values of the numbers the parser handed out within a declaration;
// their room is kept for the next one.
struct ReplayNumbers {
  std::vector<CodeActions::Pending> pendings;
  std::vector<CodeActions::Jumps> jumps;
  std::vector<int32_t> operands;
  std::vector<CodeActions::Branches> branches;
  std::vector<CodeActions::SetTarget> targets;
  std::vector<int32_t> scopes;

  template <class T>
  static void Fresh(std::vector<T>& values, int32_t n) {
    values.clear();
    values.resize(n);
  }
  void Start(const LoggedCounts& counts) {
    Fresh(pendings, counts.pendings);
    Fresh(jumps, counts.jumps);
    Fresh(operands, counts.operands);
    Fresh(branches, counts.branches);
    Fresh(targets, counts.targets);
    Fresh(scopes, counts.scopes);
  }
};

int ReplayDeclaration(CodeGen& g, const ParseLog& log, const LoggedDeclaration& d, ReplayNumbers& numbers) {
  if (d.function) CodeGenStartFunction(g);
  numbers.Start(d.counts);
  auto& [pendings, jumps, operands, branches, targets, scopes] = numbers;
  Token& token = g.c->scanner.current;
  LineCounter lines{g.c->scanner.text, log.text_length, d.position, d.line};
  CodeActions a(g, &lines);
  Resolved r;
  int rc = 0;
  auto step = log.steps.begin() + static_cast<std::ptrdiff_t>(d.first);
  size_t i = d.first;
  for (; rc == 0 && i < d.end; i++, ++step) {
    const LoggedStep& s = *step;
    // Where the parser stood; its line is counted only when needed.
    token.position = s.position;
    auto text = [&] { return log.TextAt(s.a); };
    auto op = [&] { return Operator{s.a, nullptr, log.C(i, s)}; };
    switch (s.step) {
      case Step::Argument: rc = a.Argument(text()); break;
      case Step::ArgumentsEnd: rc = a.ArgumentsEnd(s.a); break;
      case Step::BodyStart: rc = a.BodyStart(text(), s.b); break;
      case Step::BodyEnd: rc = a.BodyEnd(); break;
      case Step::FunctionEnd: rc = a.FunctionEnd(text(), s.b); break;
      case Step::VariableEnd: rc = a.VariableEnd(text()); break;
      case Step::Resolve: r = a.Resolve(text(), s.b != 0); break;
      case Step::LocalRead: rc = a.LocalRead(r, nullptr); break;
      case Step::GlobalRead: rc = a.GlobalRead(r, text()); break;
      case Step::CallStart: rc = a.CallStart(r, text(), &pendings[s.b]); break;
      case Step::AtName: rc = a.AtName(text()); break;
      case Step::Finish: rc = a.Finish(pendings[s.a]); break;
      case Step::Drop: rc = a.Drop(); break;
      case Step::Integer: rc = a.Integer(text()); break;
      case Step::Char: rc = a.Char(text()); break;
      case Step::Float: rc = a.Float(text()); break;
      case Step::String: rc = a.String(text()); break;
      case Step::Nil: rc = a.Nil(); break;
      case Step::Tuple: rc = a.Tuple(s.a); break;
      case Step::Cons: rc = a.Cons(s.a); break;
      case Step::BinaryLeft: rc = a.BinaryLeft(op(), &operands[s.b]); break;
      case Step::Binary: rc = a.Binary(op(), operands[s.b]); break;
      case Step::Not: rc = a.Not(); break;
      case Step::Prefix: rc = a.Prefix(op()); break;
      case Step::Field: rc = a.Field(r); break;
      case Step::Index: rc = a.Index(); break;
      case Step::AccessorRead: rc = a.AccessorRead(AccessorPart{s.flag, s.a}); break;
      case Step::SetStart: rc = a.SetStart(r, text(), &targets[s.b]); break;
      case Step::SetThrough: rc = a.SetThrough(targets[s.a]); break;
      case Step::SetEnd: rc = a.SetEnd(targets[s.a], s.b, AccessorPart{s.flag, log.C(i, s)}); break;
      case Step::IfThen: rc = a.IfThen(&jumps[s.a]); break;
      case Step::IfElse: rc = a.IfElse(&jumps[s.a], &pendings[s.b]); break;
      case Step::WhileStart: rc = a.WhileStart(&jumps[s.a]); break;
      case Step::WhileDo: rc = a.WhileDo(&jumps[s.a]); break;
      case Step::WhileEnd: rc = a.WhileEnd(jumps[s.a]); break;
      case Step::Scope: scopes[s.a] = a.Scope(); break;
      case Step::LetPending: pendings[s.b] = a.LetPending(scopes[s.a]); break;
      case Step::PatternName: rc = a.PatternName(text()); break;
      case Step::PatternHole: rc = a.PatternHole(); break;
      case Step::PatternElement: rc = a.PatternElement(s.a); break;
      case Step::PatternTuple: rc = a.PatternTuple(s.a); break;
      case Step::BranchWildcard: rc = a.BranchWildcard(); break;
      case Step::BranchTest: rc = a.BranchTest(r, &operands[s.a]); break;
      case Step::BranchTested: rc = a.BranchTested(s.flag); break;
      case Step::BranchEnd:
        rc = a.BranchEnd(branches[s.a], s.flag, s.flag ? 0 : operands[s.b], scopes[log.C(i, s)]);
        break;
      case Step::MatchEnd: rc = a.MatchEnd(branches[s.a], s.b, s.flag); break;
      case Step::MutateHole: rc = a.MutateHole(); break;
      case Step::MutateElement: rc = a.MutateElement(); break;
      case Step::MutateElementEnd: rc = a.MutateElementEnd(s.a); break;
      case Step::MutateEnd: rc = a.MutateEnd(s.a); break;
      case Step::Exec: rc = a.Exec(); break;
      case Step::InitInteger: rc = a.InitInteger(text(), s.flag); break;
      case Step::InitChar: rc = a.InitChar(text()); break;
      case Step::InitFloat: rc = a.InitFloat(text(), s.flag); break;
      case Step::InitString: rc = a.InitString(text()); break;
      case Step::InitNil: rc = a.InitNil(); break;
      case Step::InitTuple: rc = a.InitTuple(s.a); break;
      case Step::InitCons: rc = a.InitCons(s.a); break;
    }
  }
  if (rc != 0) {
    // A failure shows the line of the token the parser stood on.
    token.line = lines.LineAt(token.position);
    Pool().emitting = true;
  }
  return rc;
}

}  // namespace

int CodeReplayDeclarations(CodeGen& g, const ParseLog& log) {
  ReplayNumbers numbers;
  for (const LoggedDeclaration& d : log.declarations) {
    int32_t saved_top = StackGetTop(g.m);
    int rc = ReplayDeclaration(g, log, d, numbers);
    if (rc == 0) rc = StoreDeclared(g, log.TextAt(d.name));
    StackSetTop(g.m, saved_top);
    if (rc != 0) return rc;
  }
  return 0;
}
