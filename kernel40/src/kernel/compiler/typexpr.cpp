#include "kernel/compiler/typexpr.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "kernel/builtins.h"
#include "kernel/compiler/grammar.h"
#include "kernel/compiler/labelindex.h"
#include "kernel/compiler/lexer.h"
#include "kernel/compiler/parselog.h"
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

namespace {

constexpr const char* kCons = "fun [u0 [u0 r1]] [u0 r1]";
constexpr const char* kIndex = "fun [tab u0 I] u0";
constexpr const char* kSame = "fun [u0 u0] u0";

#define FAIL(code, ...) COMPILE_FAIL(c, code, __VA_ARGS__)

// What each construct means to the type pass: every construct is typed by
// applying a fixed function type to the tuple of its parts' types, kept on
// the machine stack.
class TypeActions {
 public:
  static constexpr bool kCoding = false;

  // A type text to apply (nullptr: the callee below the parts), with the
  // locals to keep afterwards (a let) or -1.
  struct Pending {
    const char* text;
    int32_t parts;
    int32_t outer = -1;
  };
  struct Jumps {};
  struct Branches {};
  struct SetTarget {};

  TypeActions(Machine* machine, CompileContext* context, const CompileSlots& slots) : m(machine), c(context), s(slots) {
    locals_.reserve(8);  // most functions' arguments and lets at once
  }

  // --- declarations ------------------------------------------------------------

  bool IsLocal(const char* name) { return LocalFind(name) != kNil; }
  // A fresh variable per argument, each entered as a local.
  int Argument(const char* name) {
    int rc = TypeVarFresh(m);
    return rc != 0 ? rc : AddLocal(name);
  }
  int ArgumentsEnd(int32_t arity) { return TypeTermMake(m, "#tup", arity); }
  // The result is the local "@": the type of a recursive call.
  int BodyStart(const std::string& name, int32_t) {
    int rc = TypeVarFresh(m);
    if (rc == 0) rc = AddLocal("@");
    if (rc == 0) rc = TypeTermMake(m, "#fun", 2);
    function_ = name;
    function_slot_ = StackGetTop(m);
    in_function_ = true;
    return rc;
  }
  int BodyEnd() { return 0; }
  // [function type, body type] -> [function type]
  int FunctionEnd(const std::string&, int32_t) {
    int rc = TypeUnifyReport(m, StackPeek(m, 0), TypeTermChild(m, StackPeek(m, 1), 1));
    if (rc == 0) StackPull(m);
    return rc;
  }
  int VariableEnd(const std::string&) { return 0; }

  // --- names -------------------------------------------------------------------

  // Locals, the function's own name (when self counts), the package's labels
  // so far, the environment, the built-ins.
  Resolved Resolve(const char* name, bool self) {
    if (Value local = LocalFind(name); local != kNil) return {Resolved::Local, 0, 0, -1, local};
    if (self && in_function_ && function_ == name)
      return {Resolved::Self, 0, TypeFunctionArity(m, StackGetAt(m, function_slot_, 0))};
    int32_t label = FindLabel(name);
    if (label >= 0) {
      Value value = BlockGetField(m, label, LabelValue);
      return {Resolved::Label, LabelKindOf(m, label), (value & 1) == 0 ? ValueInt(value) : 0, label};
    }
    if (int32_t b = BuiltinFind(name); b >= 0) return {Resolved::Builtin, 0, b};
    return {};
  }
  int LocalRead(const Resolved& r, const char*) { return StackPush(m, r.term); }
  int GlobalRead(const Resolved& r, const char*) { return PushLabelType(r.block); }
  int CallStart(const Resolved& r, const char*, Pending* p) {
    int32_t args = 0;
    int rc = 0;
    switch (r.where) {
      case Resolved::Self:
        rc = StackPush(m, StackGetAt(m, function_slot_, 0));
        args = r.value;
        break;
      case Resolved::Builtin:
        rc = TypeTermPush(m, kBuiltins[r.value].type);
        args = kBuiltins[r.value].args;
        break;
      default:
        rc = PushLabelType(r.block);
        args = r.kind >= 0 ? r.kind : r.kind == KindConstructor ? 0 : r.kind == KindDefcomvar ? 2 : 1;
    }
    *p = Pending{nullptr, args};
    return rc;
  }
  // Only labels whose value is a function can be taken as one.
  int AtName(const char* name) {
    int32_t label = FindLabel(name);
    if (label < 0) return FAIL(ErrLink, "'%s' unknown\n", name);
    if (LabelKindOf(m, label) < 0 || !ValueIsRef(BlockGetField(m, label, LabelType)))
      return FAIL(ErrLink, "'%s' not a function\n", name);
    return PushLabelType(label);
  }

  // --- expressions -------------------------------------------------------------

  int Finish(const Pending& p) {
    if (p.outer >= 0) DropLocals(p.outer);
    return p.text != nullptr ? ApplyText(p.text, p.parts) : ApplyParts(p.parts);
  }
  int Drop() {
    StackPull(m);
    return 0;
  }
  int Integer(const char*) { return TypeTermMake(m, "#I", 0); }
  int Char(const char*) { return TypeTermMake(m, "#I", 0); }
  int Float(const char*) { return TypeTermMake(m, "#F", 0); }
  int String(const char*) { return TypeTermMake(m, "#S", 0); }
  int Nil() { return TypeVarFresh(m); }
  int Tuple(int32_t n) { return TypeTermMake(m, "#tup", n); }
  int Cons(int32_t count) {
    int rc = 0;
    for (int32_t i = 1; rc == 0 && i < count; i++) rc = ApplyText(kCons, 2);
    return rc;
  }
  int BinaryLeft(const Operator&, int32_t*) { return 0; }
  int Binary(const Operator& op, int32_t) { return ApplyText(op.type, 2); }
  int Not() { return ApplyText("fun [I] I", 1); }
  int Prefix(const Operator& op) { return ApplyText(op.type, 1); }

  // The accessed value's type is on the top.
  int Field(const Resolved& r) {
    int rc = PushLabelType(r.block);
    if (rc != 0) return rc;
    Swap();
    return ApplyParts(1);
  }
  int Index() { return ApplyText(kIndex, 2); }
  int AccessorRead(const AccessorPart&) { return 0; }

  int SetStart(const Resolved& r, const char* name, SetTarget*) {
    if (r.where == Resolved::Local) return StackPush(m, r.term);
    return PushLabelType(r.block);
  }
  int SetThrough(const SetTarget&) { return 0; }
  int SetEnd(const SetTarget&, int32_t, const AccessorPart&) { return ApplyText(kSame, 2); }

  int IfThen(Jumps*) { return 0; }
  int IfElse(Jumps*, Pending* p) {
    *p = Pending{"fun [I u0 u0] u0", 3};
    return 0;
  }
  int WhileStart(Jumps*) { return 0; }
  int WhileDo(Jumps*) { return 0; }
  int WhileEnd(const Jumps&) { return ApplyText("fun [I u0] u0", 2); }

  int32_t Scope() const { return static_cast<int32_t>(locals_.size()); }
  Pending LetPending(int32_t scope) { return Pending{"fun [u0 u0 u1] u1", 3, scope}; }

  int PatternName(const char* name) {
    std::string copy = name;
    int rc = TypeVarFresh(m);
    return rc != 0 ? rc : AddLocal(copy.c_str());
  }
  int PatternHole() { return TypeVarFresh(m); }
  int PatternElement(int32_t) { return 0; }
  int PatternTuple(int32_t n) { return TypeTermMake(m, "#tup", n); }

  // Each branch pushes its constructor type and its body's type.
  int BranchWildcard() { return TypeVarFresh(m); }
  int BranchTest(const Resolved& r, int32_t*) { return PushLabelType(r.block); }
  int BranchTested(bool argument) { return ApplyParts(argument ? 1 : 0); }
  int BranchEnd(Branches&, bool, int32_t, int32_t scope) {
    DropLocals(scope);
    return 0;
  }
  int MatchEnd(const Branches&, int32_t count, bool) {
    std::string type = "fun[u0";
    for (int32_t i = 0; i < count; i++) type += " u0 u1";
    type += "] u1";
    return ApplyText(type.c_str(), 2 * count + 1);
  }

  int MutateHole() { return TypeVarFresh(m); }
  int MutateElement() { return 0; }
  int MutateElementEnd(int32_t) { return 0; }
  int MutateEnd(int32_t n) {
    int rc = TypeTermMake(m, "#tup", n);
    return rc != 0 ? rc : ApplyText(kSame, 2);
  }
  int Exec() { return ApplyText("fun [fun u0 u1 u0] u1", 2); }

  // --- global initialisers -------------------------------------------------------

  int InitInteger(const char*, bool) { return TypeTermMake(m, "#I", 0); }
  int InitChar(const char*) { return TypeTermMake(m, "#I", 0); }
  int InitFloat(const char*, bool) { return TypeTermMake(m, "#F", 0); }
  int InitString(const char*) { return TypeTermMake(m, "#S", 0); }
  int InitNil() { return TypeVarFresh(m); }
  int InitTuple(int32_t n) { return TypeTermMake(m, "#tup", n); }
  int InitCons(int32_t count) { return Cons(count); }

 private:
  Machine* m;
  CompileContext* c;
  CompileSlots s;
  std::string function_;
  int32_t function_slot_ = 0;  // the stack slot of the function's type
  bool in_function_ = false;
  // The locals in scope, newest last, with their type terms: terms are no
  // heap values, so the list needs no blocks.
  struct Local {
    std::string name;
    Value term;
  };
  std::vector<Local> locals_;

 private:
  // Pushes a fresh term of a label's type text.
  int PushLabelType(int32_t label) {
    Value text = BlockGetField(m, label, LabelType);
    if (!ValueIsRef(text)) return FAIL(ErrSyntax, "bad term");
    if (BlockIsTuple(m, RefBlock(text))) return ERROR_AT_LINE(ErrSyntax);
    return TypeTermPush(m, SoldData(m, RefBlock(text)));
  }
  // [f, p1 ... pn] -> f applied to the tuple [p1 ... pn].
  int ApplyParts(int32_t n) {
    int rc = TypeTermMake(m, "#tup", n);
    return rc != 0 ? rc : TypeApply(m);
  }
  // [p1 ... pn] -> the fixed type text applied to them.
  int ApplyText(const char* text, int32_t n) {
    int rc = TypeTermPush(m, text);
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
  // Enters name with the type term on the top, which stays there.
  int AddLocal(const char* name) {
    locals_.push_back(Local{name, StackPeek(m, 0)});
    return 0;
  }
  // The type term of the newest local of that name, or nil.
  Value LocalFind(const char* name) const {
    for (auto it = locals_.rbegin(); it != locals_.rend(); ++it)
      if (SameName(it->name.c_str(), name)) return it->term;
    return kNil;
  }
  // Forgets the locals entered since there were `count`.
  void DropLocals(int32_t count) { locals_.resize(static_cast<size_t>(count)); }
};

}  // namespace

namespace {

// Runs the grammar's entry on recording actions: the parse joins the
// context's log for the code pass.
template <typename Entry>
int Recorded(Machine* m, CompileContext* c, const CompileSlots& slots, bool function, const std::string& name,
             Entry entry) {
  if (c->parsed == nullptr) return ErrMemory;
  TypeActions actions(m, c, slots);
  Recording<TypeActions> recording(actions, *c->parsed, c, function, name);
  Grammar<Recording<TypeActions>> grammar(recording, c);
  int rc = entry(grammar);
  recording.Close();
  return rc;
}

}  // namespace

int TypeFunctionDeclaration(Machine* m, CompileContext* c, const CompileSlots& slots, const std::string& name,
                            int32_t* arity) {
  return Recorded(m, c, slots, true, name, [&](auto& grammar) { return grammar.Function(name, arity); });
}

int TypeVariableDeclaration(Machine* m, CompileContext* c, const CompileSlots& slots, const std::string& name) {
  return Recorded(m, c, slots, false, name, [&](auto& grammar) { return grammar.Variable(name); });
}
