// Environments: labels, packages and the system environment's hash.
//
// Label     [name (Sold), value, kind, type text (Sold or nil), next, nil]
// Package   [name (Sold), first label (newest), 0]
// Env       chain of [Package, next] cells ending in the system environment
//           (MachineRoot 6), or in nil before it is built
// SystemEnv tuple of 1000 buckets, each a list of [Label, next] cells
//
// Functions that take a stack index ("slot") keep their list there, since a
// block index does not survive an allocation.
#pragma once

#include <cstdint>

#include "kernel/machine.h"

// Arguments are on the stack, the first deepest; a native pops all but the
// first and leaves its result in the first argument's slot (one of no
// argument pushes its result). 0, or an error code that ends the machine.
using NativeFunction = int (*)(Machine*);

enum LabelField : int32_t {
  LabelName = 0,
  LabelValue = 1,
  LabelKind = 2,
  LabelType = 3,
  LabelNext = 4,
  kLabelFields = 6,
};

// Label kinds below 0; n >= 0 is a function of n arguments.
enum LabelKindCode : int32_t {
  KindVariable = -1,
  KindConstructorArg = -2,
  KindType = -3,
  KindField = -4,
  KindStructConstructor = -5,
  KindConstructor = -6,
  KindDefcom = -7,
  KindDefcomvar = -8,
};

enum PackageField : int32_t { PackageName = 0, PackageLabels = 1, kPackageFields = 3 };

// [arity, further locals (nil for a native), code or NativeEntry,
//  references or native number, bound arguments]
enum FunctionValueField : int32_t {
  FunArity = 0,
  FunLocals = 1,
  FunCode = 2,
  FunRefs = 3,
  FunBound = 4,
  kFunctionValueFields = 5,
};
static_assert(kFunctionValueHeader == kFunctionValueFields * 2 + kTuple);

constexpr int32_t kSystemEnvBuckets = 1000;
// Raw block; field 0 holds the native's handle in the process address table.
constexpr int32_t kNativeEntryFields = 16;

// The third word of a registration entry: the native for a code n >= 0
// (null: a function without one), the stored Value for codes -1, -2, -4, -6.
struct NativeWord {
  NativeFunction function = nullptr;
  Value word = 0;
  constexpr NativeWord() = default;
  constexpr NativeWord(NativeFunction f) : function(f) {}
  constexpr NativeWord(Value w) : word(w) {}
};

struct NativeRecord {
  const char* name;
  int32_t code;
  NativeWord target;
  const char* type;  // type text, or nullptr
};

// [label list, name (Sold)] on the top become the Package [name, list, 0].
int PackageMake(Machine* m);
// [environment, Package] on the top become the cell [Package, environment].
int EnvAddPackage(Machine* m);

// Prepend [name, 0, kind, nil, old list, nil] to the list in slot; -2 when the
// list already holds a label of that name. The name may point anywhere.
int LabelAdd(Machine* m, int32_t slot, const char* name, int32_t kind);
// The same without the check, for callers that looked up their own namespace.
int LabelPrepend(Machine* m, int32_t slot, const char* name, int32_t kind);

// Block index of the first label of that name (of kind -3 only) or -1.
int32_t LabelFind(Machine* m, Value first, const char* name);
int32_t LabelFindType(Machine* m, Value first, const char* name);
int32_t LabelCount(Machine* m, Value first);
// The label n steps down the chain, nil past its end.
Value LabelNth(Machine* m, Value first, int32_t n);

// Block index of the package of that name in a list of [Package, next]
// cells (an environment's packages), or -1.
int32_t PackageListFind(Machine* m, Value list, const char* name);

// Block index of the visible label of that name, or -1: the environment's
// packages newest first, then the system environment, where built-in
// function names find nothing.
int32_t EnvFind(Machine* m, Value env, const char* name);
// The same for type labels only, without the built-in exception.
int32_t EnvFindType(Machine* m, Value env, const char* name);
// The value of the system environment's label of that name, or -1.
Value SystemEnvFind(Machine* m, const char* name);

// Sum of the bytes after the first, each as a signed byte.
int32_t NameHash(const char* name);
// The environment on the top becomes the system environment built from it
// (nil when it holds no label). The caller stores it in MachineRoot 6.
int SystemEnvBuild(Machine* m);
// Pops the label on the top into its bucket of the hash kept in slot (nil
// until the first label).
int SystemEnvAddLabel(Machine* m, int32_t slot);

// The compiler's name lists: chains of [name (Sold), integer, next].
int NameListAdd(Machine* m, int32_t slot, const char* name, int32_t n);
int32_t NameListFind(Machine* m, Value list, const char* name);

// Natives registered since the heap was made; HeapInit resets it.
void NativeCounterReset();
int32_t NativeCounter();
// The number the next native registered takes.
int32_t NativeCounterNext();

// The function behind a NativeEntry block, or nullptr for a stale handle.
NativeFunction NativeEntryFunction(Machine* m, int32_t entry_block);
