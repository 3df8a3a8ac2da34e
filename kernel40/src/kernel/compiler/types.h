// Type terms: reading type texts, unification and printing.
//
// A term lives in the type arena of its machine, not in the script heap, so
// building one allocates no block and never collects. As a Value it is a
// number (its place in the arena); nil stands for a missing term. A term is
//   "#Name"  named type (no children)     "#tup"  tuple (the elements)
//   "#fun"   argument, result             "#tab"  array (the element)
//   any other name: a type variable, unbound while its binding is nil.
// Terms may be cyclic (recursive types). Operations return 0 or a negative
// code: -1 no memory, -2 a type error, or a scanner's code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kernel/machine.h"

struct CompileContext;
class LabelIndex;
struct TypeArena;

// Nesting limit of reading, resolving, unifying and printing: deeper types
// fail with -2 instead of exhausting the C++ stack.
constexpr int32_t kTypeDepthMax = 512;
// Printed type texts are built in 1,024 bytes.
constexpr int32_t kTypePrintMax = 1023;

// The counter that fresh variable names are drawn from (16 bits, wrapping).
uint16_t VarBase();

// While one is open, the terms built on m live in an arena of the scope's
// own (a nested scope on the same machine shares it), released when the
// outermost closes. Without one they live in the thread's arena, never
// released. Terms do not outlive their scope: what stays (a label's type)
// is kept as its text.
class TypeArenaScope {
 public:
  explicit TypeArenaScope(Machine* m);
  ~TypeArenaScope();
  TypeArenaScope(const TypeArenaScope&) = delete;
  TypeArenaScope& operator=(const TypeArenaScope&) = delete;
  // Drops the terms built since the scope opened; none of them may be used
  // again. The names stay for the next terms.
  void Reset();

 private:
  TypeArena* arena_;
  TypeArena* outer_;  // the open arena this scope hides
  size_t mark_;       // the arena's size when the scope opened
};

// The top `children` slots (the first deepest) become [nil, name, children].
int TypeTermMake(Machine* m, const char* name, int32_t children);
// Pushes a new unbound variable named after VarBase, which grows by one.
int TypeVarFresh(Machine* m);

// The Sold type text on the top becomes a fresh term; -3 for a text longer
// than 4,094 characters. On failure the stack is unchanged.
int TypeTermRead(Machine* m);
// The same for a text given directly (a heap text too: it is read before
// anything is allocated); pushes the term.
int TypeTermPush(Machine* m, const char* text);
// Reads one type from a compilation's token stream and pushes its term;
// undeclared named types become weak type labels (value 0) of the package
// whose label list is in labels_slot. The closed form forbids variables.
// index, when given, indexes that label list.
int TypeDeclRead(Machine* m, CompileContext* c, int32_t labels_slot, int32_t env_slot,
                 const LabelIndex* index = nullptr);
int TypeDeclReadClosed(Machine* m, CompileContext* c, int32_t labels_slot, int32_t env_slot,
                       const LabelIndex* index = nullptr);
// Pops the text on the top; 0 when it reads as a type, else the code.
int TypeTextCheck(Machine* m);
// The same for a text given directly.
int TypeTextCheck(const char* text);

// The term on the top becomes its canonical text (Sold); stack unchanged on
// failure (-2 beyond kTypePrintMax characters).
int TypeTermPrint(Machine* m);
// The same into a C++ text, for what needs no heap text.
int TypeTermText(Machine* m, Value term, std::string* text);

// A term's binding (nil when unbound), its i-th child, and the text of its
// name; nil and "" for a missing term or child.
Value TypeTermBinding(Machine* m, Value term);
Value TypeTermChild(Machine* m, Value term, int32_t i);
std::string TypeTermName(Machine* m, Value term);

// Follows bindings to the term that stands for it (nil stays nil).
Value TypeRepr(Machine* m, Value term);
// Makes two terms equal; 0 or -2 with the mismatch at LogError. Neither
// allocates, so the terms may be passed as values.
int TypeUnify(Machine* m, Value a, Value b);
// TypeUnify, and on failure both full types at LogError.
int TypeUnifyReport(Machine* m, Value a, Value b);
// [function type, argument tuple type] on the top become the result type;
// both stay on failure.
int TypeApply(Machine* m);
// Element count of a function type's argument tuple, or -1.
int TypeFunctionArity(Machine* m, Value term);
