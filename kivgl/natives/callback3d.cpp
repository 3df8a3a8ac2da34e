#include "callback3d.h"

#include <cstring>
#include <iterator>

#include "conventions.h"
#include "kernel/env.h"

namespace {

// Word 1 of an H3d: the list of [identifier, function] entries.
constexpr int32_t kCallbackList = 1;
// Kinds of an Arg3D entry [kind, name, value].
enum ArgKind : int32_t { kArgI = 0, kArgF = 1, kArgH3d = 3, kArgHMat3d = 4, kArgHTx3d = 5 };
enum ArgField : int32_t { ArgKindField = 0, ArgName = 1, ArgValue = 2 };

Value Field(Machine* m, Value tuple, int32_t i) { return KivKernel()->BlockGetField(m, RefBlock(tuple), i); }

// The checks of the three callback natives: a live session and an object
// of a node or topology handle, and an identifier that is not nil or -1.
bool CallbackTarget(Machine* m, const Args& args) {
  if (args.Nil(0) || args.Nil(1) || args.NilOrMinusOne(2)) return false;
  if (SessionFromS3d(m, args[0]) == nullptr) return false;
  EngineObject* o = ObjectFromH3d(m, args[1]);
  return o != nullptr && o->type >= 0 && o->type <= kTypeTopology;
}

// The cell of the handle's list whose entry has the identifier, or nil; the
// cell before it in *previous (nil for the first).
Value FindCallback(Machine* m, Value h3d, int32_t id, Value* previous) {
  *previous = kNil;
  for (Value cell = Field(m, h3d, kCallbackList); cell != kNil; cell = Field(m, cell, 1)) {
    if (ValueInt(Field(m, Field(m, cell, 0), 0)) == id) return cell;
    *previous = cell;
  }
  return kNil;
}

// Builds [entry fields..] then [entry, rest] on the stack top, rest read
// from the stack at its depth after the entry was pushed; the cell is left
// on the top. 0, or -1 with the stack as it was.
int PushCell(Machine* m, std::initializer_list<Value> entry, int32_t restDepth) {
  MachineInterface* k = KivKernel();
  const int32_t top = k->StackGetTop(m);
  if (PushTuple(m, entry) != 0 || PushTuple(m, {k->StackPeek(m, 0), k->StackPeek(m, restDepth + 1)}) != 0) {
    k->StackSetTop(m, top);
    return -1;
  }
  Value cell = k->StackPull(m);
  k->StackPoke(m, 0, cell);
  return 0;
}

int SetCallback(Machine* m) {
  MachineInterface* k = KivKernel();
  Args args{m, 4};
  if (!CallbackTarget(m, args) || args.Int(2) < 0) return args.Answer(kNil);
  const int32_t id = args.Int(2);
  Value previous;
  Value cell = FindCallback(m, args[1], id, &previous);
  if (args.Nil(3)) {
    if (cell != kNil) {
      Value rest = Field(m, cell, 1);
      if (previous == kNil)
        k->BlockSetField(m, RefBlock(args[1]), kCallbackList, rest);
      else
        k->BlockSetField(m, RefBlock(previous), 1, rest);
    }
    return args.Answer(IntValue(0));
  }
  if (cell != kNil) {
    k->BlockSetField(m, RefBlock(Field(m, cell, 0)), 1, args[3]);
    return args.Answer(IntValue(0));
  }
  // The list is read from the handle after the entry is made: push it first.
  if (k->StackPush(m, Field(m, args[1], kCallbackList)) != 0) return -1;
  int failed = PushCell(m, {IntValue(id), k->StackPeek(m, 1)}, 0);
  if (failed == 0) {
    // Above the handle: the identifier, the function, the list and the cell.
    k->BlockSetField(m, RefBlock(k->StackPeek(m, 4)), kCallbackList, k->StackPeek(m, 0));
    k->StackPull(m);
  }
  k->StackPull(m);
  if (failed != 0) {
    args.Answer(kNil);
    return -1;
  }
  return args.Answer(IntValue(0));
}

int ExecCallback(Machine* m) {
  MachineInterface* k = KivKernel();
  Args args{m, 4};
  if (!CallbackTarget(m, args)) return args.Answer(kNil);
  Value previous;
  Value cell = FindCallback(m, args[1], args.Int(2), &previous);
  if (cell == kNil) return args.Answer(kNil);
  Value function = Field(m, Field(m, cell, 0), 1);
  // The function kept on the stack, then the session, the handle, the
  // argument and the function again; each push may move blocks, so each is
  // read from the stack as it is pushed (the depths count the pushes).
  if (k->StackPush(m, function) != 0) return -1;
  for (int32_t depth : {4, 4, 3, 3})
    if (k->StackPush(m, k->StackPeek(m, depth)) != 0) return -1;
  int rc = k->CallFunctionValue(m);
  if (rc != 1) return rc;
  Value result = k->StackPull(m);
  k->StackPull(m);  // the function kept while the arguments were pushed
  return args.Answer(result);
}

int GetCallback(Machine* m) {
  Args args{m, 3};
  if (!CallbackTarget(m, args)) return args.Answer(kNil);
  Value previous;
  Value cell = FindCallback(m, args[1], args.Int(2), &previous);
  return args.Answer(cell == kNil ? kNil : Field(m, Field(m, cell, 0), 1));
}

// The entry of the kind and name in an Arg3D list, or nil.
Value FindArg(Machine* m, Value list, int32_t kind, Value name) {
  MachineInterface* k = KivKernel();
  const char* wanted = k->StringData(m, RefBlock(name));
  for (Value cell = list; cell != kNil; cell = Field(m, cell, 1)) {
    Value entry = Field(m, cell, 0);
    if (ValueInt(Field(m, entry, ArgKindField)) != kind) continue;
    Value n = Field(m, entry, ArgName);
    if (n != kNil && std::strcmp(k->StringData(m, RefBlock(n)), wanted) == 0) return entry;
  }
  return kNil;
}

// The word an Arg3D keeps for a value: a nil number as -1 (the word -2,
// which reads back as a float that is not a number), a float's bit 0 clear.
Value Stored(int32_t kind, Value v) {
  if (kind == kArgI || kind == kArgF) return v == kNil ? IntValue(-1) : (kind == kArgF ? v & ~1 : v);
  return v;
}

int ConcArg(Machine* m, int32_t kind) {
  Args args{m, 3};
  if (args.Nil(0)) return args.Answer(kNil);
  Value entry = FindArg(m, args[2], kind, args[0]);
  if (entry != kNil) {
    KivKernel()->BlockSetField(m, RefBlock(entry), ArgValue, Stored(kind, args[1]));
    return args.Answer(args[2]);
  }
  if (PushCell(m, {IntValue(kind), args[0], Stored(kind, args[1])}, 0) != 0) {
    args.Answer(kNil);
    return -1;
  }
  Value cell = KivKernel()->StackPull(m);
  return args.Answer(cell);
}

int GetArg(Machine* m, int32_t kind) {
  Args args{m, 2};
  if (args.Nil(0)) return args.Answer(kNil);
  Value entry = FindArg(m, args[1], kind, args[0]);
  return args.Answer(entry == kNil ? kNil : Field(m, entry, ArgValue));
}

constexpr NativeRecord kCallback3D[] = {
    {"Arg3D", -3, {}, nullptr},
    {"M3setH3dCB", 4, Native_M3setH3dCB, "fun [S3d H3d I fun [S3d H3d Arg3D] Arg3D] I"},
    {"M3execH3dCB", 4, Native_M3execH3dCB, "fun [S3d H3d I Arg3D] Arg3D"},
    {"M3getH3dCB", 3, Native_M3getH3dCB, "fun [S3d H3d I] fun [S3d H3d Arg3D] Arg3D"},
    {"concArg3D_I", 3, Native_concArg3D_I, "fun [S I Arg3D] Arg3D"},
    {"getArg3D_I", 2, Native_getArg3D_I, "fun [S Arg3D] I"},
    {"concArg3D_F", 3, Native_concArg3D_F, "fun [S F Arg3D] Arg3D"},
    {"getArg3D_F", 2, Native_getArg3D_F, "fun [S Arg3D] F"},
    {"concArg3D_H3d", 3, Native_concArg3D_H3d, "fun [S H3d Arg3D] Arg3D"},
    {"getArg3D_H3d", 2, Native_getArg3D_H3d, "fun [S Arg3D] H3d"},
    {"concArg3D_HMat3d", 3, Native_concArg3D_HMat3d, "fun [S HMat3d Arg3D] Arg3D"},
    {"getArg3D_HMat3d", 2, Native_getArg3D_HMat3d, "fun [S Arg3D] HMat3d"},
    {"concArg3D_HTx3d", 3, Native_concArg3D_HTx3d, "fun [S HTx3d Arg3D] Arg3D"},
    {"getArg3D_HTx3d", 2, Native_getArg3D_HTx3d, "fun [S Arg3D] HTx3d"},
};
static_assert(std::size(kCallback3D) == 14);

}  // namespace

int Native_M3setH3dCB(Machine* m) { return SetCallback(m); }
int Native_M3execH3dCB(Machine* m) { return ExecCallback(m); }
int Native_M3getH3dCB(Machine* m) { return GetCallback(m); }
int Native_concArg3D_I(Machine* m) { return ConcArg(m, kArgI); }
int Native_getArg3D_I(Machine* m) { return GetArg(m, kArgI); }
int Native_concArg3D_F(Machine* m) { return ConcArg(m, kArgF); }
int Native_getArg3D_F(Machine* m) { return GetArg(m, kArgF); }
int Native_concArg3D_H3d(Machine* m) { return ConcArg(m, kArgH3d); }
int Native_getArg3D_H3d(Machine* m) { return GetArg(m, kArgH3d); }
int Native_concArg3D_HMat3d(Machine* m) { return ConcArg(m, kArgHMat3d); }
int Native_getArg3D_HMat3d(Machine* m) { return GetArg(m, kArgHMat3d); }
int Native_concArg3D_HTx3d(Machine* m) { return ConcArg(m, kArgHTx3d); }
int Native_getArg3D_HTx3d(Machine* m) { return GetArg(m, kArgHTx3d); }

int RegisterCallback3DPackage(Machine* m) {
  return PackageRegisterRows(KivKernel(), m, "Callback3D", kCallback3D, std::size(kCallback3D));
}
