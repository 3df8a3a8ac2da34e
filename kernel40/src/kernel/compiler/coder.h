// The code generator's back end: the process-wide bytecode pool in which one
// function is assembled at a time, the emitters that pick the short forms,
// the tail-call pass, and the heap records of a finished function.
#pragma once

#include <cstdint>

#include "kernel/machine.h"

struct CompileContext;
class LabelIndex;

constexpr int32_t kPoolCapacity = 0x20000;
constexpr int32_t kLocalsMax = 256;
constexpr int32_t kGlobalsMax = 65536;
constexpr int32_t kFieldsMax = 256;

struct BytecodePool {
  int32_t error;  // 0, or -1 after an overflow
  uint8_t* bytes;
  int32_t capacity;
  int32_t length;
  bool emitting;  // while false every emission and patch is skipped
};

BytecodePool& Pool();

// Length 0, error cleared, emission on: the start of every function.
void PoolClear();
// Each returns the offset written at (0 while emission is off), or -1 when
// the item does not fit (logged once, error left at -1).
int32_t PoolEmitByte(int32_t b);
int32_t PoolEmit16(int32_t v);
int32_t PoolEmit32(int32_t v);
int32_t PoolEmitFloat(float f);
void PoolPatch32(int32_t offset, int32_t v);

enum AccessKind : int32_t { AccessLocal = 0, AccessGlobal = 1, AccessField = 2, AccessElement = 3 };
enum AccessMode : int32_t { AccessPush = 0, AccessStore = 1 };

// The emitters return 0, -1 for a full pool, or -2 for a limit (logged).
int EmitOp(int32_t op);
// An opcode with its operand, sized as the instruction set says.
int EmitOpOperand(int32_t op, int32_t operand);
int EmitInt(int32_t n);
int EmitFloat(float f);
int EmitTuple(int32_t n);
int EmitAccess(AccessKind kind, AccessMode mode, int32_t n);
// OpPushString with the decoded bytes of a quoted literal.
int EmitString(const char* quoted);
// A jump whose target comes later: *operand receives the offset to patch.
int EmitJump(int32_t op, int32_t* operand);
// Points a pending jump at the current end of the code.
void PatchJumpHere(int32_t operand);
// 0, or -2 with the limit's message when n is not a valid number of that kind.
int AccessLimit(AccessKind kind, int32_t n);

// Turns every call whose result is returned at once into a tail call.
void TailCallPass(uint8_t* code, int32_t length);

// Pushes a CodeBlock holding the pool's code.
int PoolCopyToHeap(Machine* m);
// Pushes the ReferenceTable of the [name, number, next] list in refs_slot
// (nil for count 0); names resolve among the package's labels at positions 1
// to `visible`, then in the environment of env_slot. -6 with "'%s' unknown"
// for a name found nowhere.
int BuildReferenceTable(Machine* m, CompileContext* c, int32_t refs_slot, int32_t count, const LabelIndex& labels,
                        int32_t visible, int32_t env_slot);
// [CodeBlock, ReferenceTable] on the top become the FunctionValue.
int BuildFunctionValue(Machine* m, int32_t arity, int32_t further_locals);
