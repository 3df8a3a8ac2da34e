#include "kernel/compiler/typcheck.h"

#include <string>
#include <string_view>

#include "kernel/compiler/declaration.h"
#include "kernel/compiler/labelindex.h"
#include "kernel/compiler/lexer.h"
#include "kernel/compiler/parselog.h"
#include "kernel/compiler/types.h"
#include "kernel/compiler/typexpr.h"
#include "kernel/env.h"
#include "kernel/log.h"

int CompileSlotsPush(Machine* m, CompileSlots* slots) {
  for (int i = 0; i < 2; i++)
    if (StackPush(m, kNil) != 0) return ErrMemory;
  *slots = CompileSlotsOnTop(m);
  return 0;
}

namespace {

// Texts built in fixed buffers: fun [T] Name in 1,024 bytes; a structure
// constructor's text in 4,096 and the Comm texts in 16 KB, of which a type
// may use no more than the type reader takes.
constexpr size_t kConstructorTextMax = 1023;
constexpr size_t kTypeTextMax = 4094;
constexpr size_t kDescriptorMax = 16383;

// A text that fails the declaration rather than outgrow its buffer.
class BoundedText {
 public:
  BoundedText(std::string_view start, size_t max) : text_(start), max_(max) {}
  bool Add(std::string_view piece) {
    if (text_.size() + piece.size() > max_) return false;
    text_ += piece;
    return true;
  }
  const char* c_str() const { return text_.c_str(); }

 private:
  std::string text_;
  size_t max_;
};

#define FAIL(code, ...) COMPILE_FAIL(c, code, __VA_ARGS__)

class Checker : TokenSteps {
 public:
  // undo: stack index of the list of [label, old value, next] entries of the
  // environment's labels this pass changed.
  // terms: the scope the declarations' type terms live in, one at a time.
  Checker(Machine* machine, CompileContext* context, const CompileSlots& slots, int32_t undo, TypeArenaScope& terms)
      : TokenSteps(context), m(machine), s(slots), undo_(undo), terms_(terms) {}

  int Run();

 private:
  Machine* m;
  CompileSlots s;
  int32_t undo_;
  TypeArenaScope& terms_;

  // "= expected, found %s" names the token found.
  int ExpectAssign(int line) {
    int rc = Read();
    if (rc != 0) return rc;
    return Is("=") ? 0 : CompileFail(c, line, ErrSyntax, "= expected, found %s", c->token_text);
  }

  int32_t KindOf(int32_t label) const { return LabelKindOf(m, label); }
  Value Labels() const { return StackGetAt(m, s.labels, 0); }
  Value Env() const { return StackGetAt(m, s.env, 0); }
  bool InPackage(const std::string& name) { return PackageLabelFind(m, s, name.c_str()) >= 0; }
  // The type label of that name, the package's first; in_env tells where.
  int32_t FindType(const std::string& name, bool* in_env) {
    int32_t b = PackageLabelFind(m, s, name.c_str(), true);
    *in_env = b < 0;
    return b >= 0 ? b : EnvFindType(m, Env(), name.c_str());
  }

  int AddLabel(const std::string& name, int32_t kind, Value value, const char* type, const char* value_text = nullptr);
  int SetValue(int32_t label, Value value, bool in_env);
  int PrintTop(std::string* text);

  int CheckFunDecl(const std::string& name);
  int CheckVarDecl(const std::string& name);
  int CheckTypeofDecl(const std::string& name);
  int CheckProtoDecl(const std::string& name);
  int CheckTypedefDecl(const std::string& name);
  int CheckStructDecl(const std::string& name);
  int CheckComm(const std::string& name, bool with_command);
  int ReadDeclaredType(bool closed, std::string* printed);
  int TypeAlreadyDefined(const std::string& name);
  int DefineType(const std::string& name);

  int DeclareLabel(const std::string& name, bool position, Value value, int32_t kind);
  int CompletePrototype(const std::string& name, int32_t label, bool in_env, bool position, Value value, int32_t kind);
};

int Checker::Run() {
  for (;;) {
    // What a declaration keeps of its terms are texts: the next one starts
    // on an empty arena.
    terms_.Reset();
    int rc = s.index != nullptr ? s.index->Sync() : 0;
    DeclarationKind kind{};
    if (rc == 0) rc = ReadDeclarationHead(c, true, &kind);
    if (rc != 0) return rc > 0 ? 0 : rc;
    std::string name = c->token_text;
    switch (kind) {
      case DeclarationKind::Fun: rc = CheckFunDecl(name); break;
      case DeclarationKind::Var: rc = CheckVarDecl(name); break;
      case DeclarationKind::Typeof: rc = CheckTypeofDecl(name); break;
      case DeclarationKind::Proto: rc = CheckProtoDecl(name); break;
      case DeclarationKind::Typedef: rc = CheckTypedefDecl(name); break;
      case DeclarationKind::Struct: rc = CheckStructDecl(name); break;
      case DeclarationKind::Defcom: rc = CheckComm(name, true); break;
      case DeclarationKind::Defcomvar: rc = CheckComm(name, false); break;
    }
    if (rc != 0) return rc;
  }
}

// Prepends [name, value, kind, type] to the package's labels; a value text,
// when given, is stored as the value.
int Checker::AddLabel(const std::string& name, int32_t kind, Value value, const char* type, const char* value_text) {
  int32_t saved = StackGetTop(m);
  int rc = StackPushText(m, type);
  if (rc == 0 && value_text != nullptr) rc = StackPushText(m, value_text);
  if (rc == 0) rc = LabelPrepend(m, s.labels, name.c_str(), kind);
  if (rc != 0) return rc;
  int32_t label = RefBlock(Labels());
  BlockSetField(m, label, LabelType, StackGetAt(m, saved - 1, 0));
  BlockSetField(m, label, LabelValue, value_text != nullptr ? StackPeek(m, 0) : value);
  StackSetTop(m, saved);
  return s.index != nullptr ? s.index->Sync() : 0;
}

// Changes a label's value; a label of the environment gets its old value
// back should the package fail.
int Checker::SetValue(int32_t label, Value value, bool in_env) {
  if (in_env) {
    if (StackPush(m, RefValue(label)) != 0) return ErrMemory;
    if (StackPush(m, BlockGetField(m, RefBlock(StackPeek(m, 0)), LabelValue)) != 0) return ErrMemory;
    if (StackPush(m, StackGetAt(m, undo_, 0)) != 0) return ErrMemory;
    if (StackPush(m, IntValue(3)) != 0) return ErrMemory;
    if (StackMakeTuple(m) != 0) return ErrMemory;
    StackSetAt(m, undo_, 0, StackPull(m));
    // The entry holds the label, which may have moved.
    label = RefBlock(BlockGetField(m, RefBlock(StackGetAt(m, undo_, 0)), 0));
  }
  BlockSetField(m, label, LabelValue, value);
  return 0;
}

// The canonical text of the term on the top, which stays.
int Checker::PrintTop(std::string* text) { return TypeTermText(m, StackPeek(m, 0), text); }

int32_t DeclarePosition(Machine* m, const CompileSlots& slots, bool creates_label) {
  int32_t count = slots.index != nullptr ? slots.index->Count() : LabelCount(m, StackGetAt(m, slots.labels, 0));
  return count + (creates_label ? 1 : 0);
}

// The name's label with the type term on the top: a new one, or the
// completion of a prototype. position: the value is the DeclarePosition.
int Checker::DeclareLabel(const std::string& name, bool position, Value value, int32_t kind) {
  int32_t label = PackageLabelFind(m, s, name.c_str());
  if (label >= 0) {
    if (BlockGetField(m, label, LabelValue) != kNil) return FAIL(ErrSyntax, "'%s' redefinition error", name.c_str());
    return CompletePrototype(name, label, false, position, value, kind);
  }
  label = EnvFind(m, Env(), name.c_str());
  // A function prototype of an earlier package, or a native registered
  // without a function, is completed; the name of a type fails the kind check.
  if (label >= 0 && BlockGetField(m, label, LabelValue) == kNil && KindOf(label) != KindVariable)
    return CompletePrototype(name, label, true, position, value, kind);
  std::string text;
  int rc = PrintTop(&text);
  if (rc != 0) return FAIL(rc, "invalid type");
  LogPrintf(LogTrace, "%s %s : %s\n", kind >= 0 ? "fun" : "var", name.c_str(), text.c_str());
  // A variable that no argument introduces does not read back.
  rc = TypeTextCheck(text.c_str());
  if (rc != 0) return FAIL(rc, "invalid type");
  if (position) value = IntValue(DeclarePosition(m, s, true));
  return AddLabel(name, kind, value, text.c_str());
}

int Checker::CompletePrototype(const std::string& name, int32_t label, bool in_env, bool position, Value value,
                               int32_t kind) {
  if (!position && value == kNil) return FAIL(ErrSyntax, "'%s' redefinition of prototype error", name.c_str());
  if (KindOf(label) != kind) return FAIL(ErrSyntax, "'%s' redefinition error", name.c_str());
  Value text = BlockGetField(m, label, LabelType);
  if (!ValueIsRef(text)) return FAIL(ErrSyntax, "invalid type");
  std::string declared = SoldData(m, RefBlock(text));
  // [term, label, declared term]
  int rc = StackPush(m, RefValue(label));
  if (rc == 0) rc = StackPush(m, BlockGetField(m, RefBlock(StackPeek(m, 0)), LabelType));
  if (rc == 0) rc = TypeTermRead(m);
  if (rc != 0) return FAIL(rc, "invalid type");
  if ((rc = TypeUnifyReport(m, StackPeek(m, 0), StackPeek(m, 2))) != 0) return rc;
  if (kind >= 0) {
    // The definition must be at least as general as its prototype.
    std::string unified;
    if ((rc = PrintTop(&unified)) != 0) return FAIL(rc, "invalid type");
    if (unified != declared)
      return FAIL(ErrSyntax, "%s : proto %s doesn't match with %s\n", name.c_str(), unified.c_str(), declared.c_str());
  }
  if (position) value = IntValue(DeclarePosition(m, s, false));
  StackPull(m);
  rc = SetValue(RefBlock(StackPeek(m, 0)), value, in_env);
  StackPull(m);
  return rc;
}

int Checker::CheckFunDecl(const std::string& name) {
  int32_t arity = 0;
  int rc = TypeFunctionDeclaration(m, c, s, name, &arity);
  if (rc != 0) return rc;
  rc = DeclareLabel(name, true, kNil, arity);
  StackPull(m);
  return rc;
}

int Checker::CheckVarDecl(const std::string& name) {
  int rc = TypeVariableDeclaration(m, c, s, name);
  if (rc == 0) rc = DeclareLabel(name, false, IntValue(0), KindVariable);
  if (rc == 0) StackPull(m);
  return rc;
}

// Pushes a type read from the source; printed receives its canonical text.
int Checker::ReadDeclaredType(bool closed, std::string* printed) {
  int rc = closed ? TypeDeclReadClosed(m, c, s.labels, s.env, s.index) : TypeDeclRead(m, c, s.labels, s.env, s.index);
  // Weak types may have joined the labels.
  if (rc == 0 && s.index != nullptr) rc = s.index->Sync();
  if (rc == 0 && printed != nullptr) rc = PrintTop(printed);
  return rc != 0 ? FAIL(rc, "invalid type") : 0;
}

int Checker::CheckTypeofDecl(const std::string& name) {
  int rc = ExpectAssign(__LINE__);
  if (rc == 0) rc = ReadDeclaredType(true, nullptr);
  if (rc == 0) rc = Expect(__LINE__, ";;", ";; expected");
  if (rc == 0) rc = DeclareLabel(name, false, kNil, KindVariable);
  if (rc == 0) StackPull(m);
  return rc;
}

int Checker::CheckProtoDecl(const std::string& name) {
  int rc = ExpectAssign(__LINE__);
  if (rc == 0) rc = ReadDeclaredType(false, nullptr);
  if (rc == 0) rc = Expect(__LINE__, ";;", ";; expected");
  if (rc != 0) return rc;
  int32_t arity = TypeFunctionArity(m, StackPeek(m, 0));
  if (arity < 0) return FAIL(ErrSyntax, "function type expected");
  rc = DeclareLabel(name, false, kNil, arity);
  if (rc == 0) StackPull(m);
  return rc;
}

int Checker::TypeAlreadyDefined(const std::string& name) {
  bool in_env;
  int32_t b = FindType(name, &in_env);
  if (b >= 0 && BlockGetField(m, b, LabelValue) == kNil)
    return FAIL(ErrSyntax, "type '%s' already defined", name.c_str());
  return 0;
}

// The type label after the constructors: a new one, or a weak one defined.
int Checker::DefineType(const std::string& name) {
  bool in_env;
  int32_t b = FindType(name, &in_env);
  if (b < 0) {
    LogPrintf(LogTrace, "new type : %s\n", name.c_str());
    return AddLabel(name, KindType, kNil, nullptr);
  }
  LogPrintf(LogTrace, "no more weak : %s\n", name.c_str());
  return SetValue(b, kNil, in_env);
}

int Checker::CheckTypedefDecl(const std::string& name) {
  int rc = TypeAlreadyDefined(name);
  if (rc == 0) rc = Read();
  if (rc != 0) return rc;
  if (!Is(";;")) {
    if (!Is("=")) return FAIL(ErrSyntax, "= or ;; expected");
    for (int32_t number = 0;; number++) {
      if ((rc = Read()) != 0) return rc;
      if (!IsIdentifier()) return FAIL(ErrSyntax, "name of constructor expected");
      std::string constructor = c->token_text;
      if (InPackage(constructor)) return FAIL(ErrSyntax, "'%s' already defined error", constructor.c_str());
      if ((rc = Read()) != 0) return rc;
      if (AtEnd()) return FAIL(ErrSyntax, "missing element\n");
      BoundedText type("fun [", kConstructorTextMax);
      if (Is("|") || Is(";;")) {
        LogPrintf(LogTrace, "%s : fun [] %s\n", constructor.c_str(), name.c_str());
        type.Add("] ");
        type.Add(name);
        rc = AddLabel(constructor, KindConstructor, IntValue(number), type.c_str());
      } else {
        PutBack();
        std::string argument;
        if ((rc = ReadDeclaredType(true, &argument)) != 0) return rc;
        StackPull(m);
        if (!type.Add(argument) || !type.Add("] ") || !type.Add(name)) return FAIL(ErrSyntax, "type too long");
        LogPrintf(LogTrace, "%s : fun [%s] %s\n", constructor.c_str(), argument.c_str(), name.c_str());
        rc = AddLabel(constructor, KindConstructorArg, IntValue(number), type.c_str());
        if (rc == 0) rc = Read();
      }
      if (rc != 0) return rc;
      if (Is(";;")) break;
      if (!Is("|")) return FAIL(ErrSyntax, ";; or | expected");
    }
  }
  return DefineType(name);
}

int Checker::CheckStructDecl(const std::string& name) {
  int rc = TypeAlreadyDefined(name);
  if (rc == 0) rc = Expect(__LINE__, "=", "= expected");
  if (rc == 0) rc = Expect(__LINE__, "[", "[ expected");
  if (rc != 0) return rc;
  BoundedText constructor_type("fun[[", kTypeTextMax);
  for (int32_t number = 0;; number++) {
    if ((rc = Read()) != 0) return rc;
    if (!IsIdentifier()) return FAIL(ErrSyntax, "name of field expected");
    std::string field = c->token_text;
    if (InPackage(field)) return FAIL(ErrSyntax, "'%s' already defined error", field.c_str());
    if ((rc = Expect(__LINE__, ":", ": expected")) != 0) return rc;
    std::string field_type;
    if ((rc = ReadDeclaredType(true, &field_type)) != 0) return rc;
    StackPull(m);
    LogPrintf(LogTrace, "%s : fun [%s] %s\n", field.c_str(), name.c_str(), field_type.c_str());
    BoundedText type("fun [", kConstructorTextMax);
    if (!type.Add(name) || !type.Add("] ") || !type.Add(field_type) || !constructor_type.Add(field_type) ||
        !constructor_type.Add(" "))
      return FAIL(ErrSyntax, "type too long");
    if ((rc = AddLabel(field, KindField, IntValue(number), type.c_str())) != 0) return rc;
    if ((rc = Read()) != 0) return rc;
    if (Is("]")) break;
    if (!Is(",")) return FAIL(ErrSyntax, "] or , expected");
  }
  if (!constructor_type.Add("]] ") || !constructor_type.Add(name)) return FAIL(ErrSyntax, "type too long");
  if ((rc = Read()) != 0) return rc;
  if (!IsIdentifier()) return FAIL(ErrSyntax, "name of constructor expected");
  std::string constructor = c->token_text;
  LogPrintf(LogTrace, "%s : %s\n", constructor.c_str(), constructor_type.c_str());
  if (InPackage(constructor)) return FAIL(ErrSyntax, "'%s' already defined error", constructor.c_str());
  rc = AddLabel(constructor, KindStructConstructor, kNil, constructor_type.c_str());
  if (rc == 0) rc = DefineType(name);
  return rc != 0 ? rc : Expect(__LINE__, ";;", ";; expected");
}

int Checker::CheckComm(const std::string& name, bool with_command) {
  if (InPackage(name)) return FAIL(ErrSyntax, "'%s' already defined error", name.c_str());
  int rc = ExpectAssign(__LINE__);
  if (rc != 0) return rc;
  BoundedText descriptor("", kDescriptorMax);
  BoundedText type(with_command ? "fun[[" : "fun[S[", kTypeTextMax);
  if (with_command) {
    if ((rc = Read()) != 0) return rc;
    if (!IsIdentifier()) return FAIL(ErrSyntax, "name of command expected");
    descriptor.Add(c->token_text);
  }
  for (;;) {
    if ((rc = Read()) != 0) return rc;
    if (Is(";;")) break;
    if (!Is("I") && !Is("S")) return FAIL(ErrSyntax, "I or S or ;; expected");
    std::string piece = std::string(" ") + c->token_text;
    if (!descriptor.Add(piece) || !type.Add(piece)) return FAIL(ErrSyntax, "type too long");
  }
  if (!type.Add("]] Comm")) return FAIL(ErrSyntax, "type too long");
  LogPrintf(LogTrace, "%s : %s (%s)\n", name.c_str(), type.c_str(), descriptor.c_str());
  return AddLabel(name, with_command ? KindDefcom : KindDefcomvar, kNil, type.c_str(), descriptor.c_str());
}

}  // namespace

void CheckUndo(Machine* m, int32_t undo_slot) {
  for (Value e = StackGetAt(m, undo_slot, 0); ValueIsRef(e); e = BlockGetField(m, RefBlock(e), 2))
    BlockSetField(m, RefBlock(BlockGetField(m, RefBlock(e), 0)), LabelValue, BlockGetField(m, RefBlock(e), 1));
}

int CheckPackageKeepingUndo(Machine* m, CompileContext* c, const CompileSlots& slots, int32_t undo_slot) {
  int32_t saved = StackGetTop(m);
  if (ParseLogStart(c) == nullptr || StackPush(m, kNil) != 0) return ErrMemory;
  TypeArenaScope terms(m);
  LabelIndex index(m, StackGetTop(m), slots.labels);
  CompileSlots indexed = slots;
  indexed.index = &index;
  Checker checker(m, c, indexed, undo_slot, terms);
  int rc = checker.Run();
  c->parsed->complete = rc == 0;
  StackSetTop(m, saved);
  return rc;
}

int CheckPackage(Machine* m, CompileContext* c, const CompileSlots& slots) {
  int32_t saved = StackGetTop(m);
  if (StackPush(m, kNil) != 0) return ErrMemory;
  int32_t undo = StackGetTop(m);
  int rc = CheckPackageKeepingUndo(m, c, slots, undo);
  if (rc != 0) CheckUndo(m, undo);
  StackSetTop(m, saved);
  return rc;
}
