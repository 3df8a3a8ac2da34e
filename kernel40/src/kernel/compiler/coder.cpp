/*
 * Assembles one function's bytecode in a fixed process-wide buffer and turns the result into heap
 * records. The emitters append opcodes and little-endian operands through Claim, and an item that
 * does not fit leaves an error that fails later emission until PoolClear. Forward jumps get a
 * blank target that is patched once the destination is reached. A finished function is built in
 * order: PoolCopyToHeap pushes the code, BuildReferenceTable pushes the table, and
 * BuildFunctionValue joins these two top stack entries. TailCallPass follows jump targets, so it
 * needs code whose jumps are already patched.
 */
#include "kernel/compiler/coder.h"

#include <array>
#include <cstring>

#include "kernel/compiler/labelindex.h"
#include "kernel/compiler/lexer.h"
#include "kernel/env.h"
#include "kernel/log.h"
#include "kernel/vm/opcodes.h"

namespace {

uint8_t g_bytes[kPoolCapacity];
BytecodePool g_pool = {0, g_bytes, kPoolCapacity, 0, true};
int64_t g_total_bytes = 0;

// The decoded bytes of the longest literal a token can hold.
char g_string_scratch[kTokenTextSize];

// Low byte first, whatever the host's byte order: v = 0x0102 with n = 2 writes 02, then 01. Bytes
// of v above n are dropped, so range limits are the caller's job.
void PutLE(uint8_t* at, uint32_t v, int32_t n) {
  for (int32_t i = 0; i < n; i++) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

int32_t GetLE32(const uint8_t* at) {
  uint32_t v = 0;
  for (int32_t i = 3; i >= 0; i--) v = (v << 8) | at[i];
  return static_cast<int32_t>(v);
}

// Room for an item of n bytes, claimed whole or not at all: its offset, or
// -1 when it does not fit (logged once, error left at -1). Emission is on.
int32_t Claim(int32_t n) {
  BytecodePool& p = g_pool;
  if (p.error != 0) return -1;
  // Comparing n with the room left avoids overflowing length + n. With 3 bytes left, a 4-byte
  // operand is refused whole and the length stays put; a full pool refuses even an item of 0
  // bytes.
  if (p.length >= p.capacity || n > p.capacity - p.length) {
    LogPrintf(LogError, "(!) The temporary bytecode pool is not sufficiently       large (%d bytes, by default)\n",
              kPoolCapacity);
    p.error = -1;
    return -1;
  }
  int32_t at = p.length;
  p.length += n;
  return at;
}

int32_t Append(const void* data, int32_t n) {
  // Offset 0 counts as success in Status, so callers carry on as usual while emission is off.
  if (!g_pool.emitting) return 0;
  int32_t at = Claim(n);
  if (at >= 0) std::memcpy(g_pool.bytes + at, data, static_cast<size_t>(n));
  return at;
}

// A number of n bytes, written where it goes.
int32_t AppendLE(uint32_t v, int32_t n) {
  if (!g_pool.emitting) return 0;
  int32_t at = Claim(n);
  if (at >= 0) PutLE(g_pool.bytes + at, v, n);
  return at;
}

// By opcode, the bytes of its operand after it: 4 for a string's length.
constexpr std::array<uint8_t, 256> kOperandSizes = [] {
  std::array<uint8_t, 256> sizes{};
  for (int op = 0; op < 256; op++) {
    switch (OpcodeOperand(static_cast<uint8_t>(op))) {
      case OperandNone: sizes[op] = 0; break;
      case OperandByte: sizes[op] = 1; break;
      case OperandShort: sizes[op] = 2; break;
      // A string lands here too: only its 4-byte length is counted, and OperandLength adds the
      // bytes that follow.
      default: sizes[op] = 4;
    }
  }
  return sizes;
}();

int32_t OperandSize(int32_t op) { return kOperandSizes[static_cast<uint8_t>(op)]; }

int Status(int32_t offset) { return offset < 0 ? ErrMemory : 0; }

// The emitters below call these rather than the exported forms, which calls
// inside the library reach only through its procedure table.
int Op(int32_t op) { return Status(AppendLE(static_cast<uint32_t>(op), 1)); }

// Strings have their own emitter; every other operand is at most 4 bytes.
int OpOperand(int32_t op, int32_t operand) {
  // Opcode and operand are claimed separately, so a pool that fills between them keeps a lone
  // opcode; the error then stays set and marks the code as unusable.
  if (int rc = Op(op); rc != 0) return rc;
  int32_t size = OperandSize(op);
  return size == 0 ? 0 : Status(AppendLE(static_cast<uint32_t>(operand), size));
}

struct AccessOps {
  int32_t push_long, push_short, store_long, store_short;
};

// Indexed by AccessKind, so the rows must keep that enum's order. AccessElement has no row, which
// is why EmitAccess deals with it before the lookup.
constexpr AccessOps kAccessOps[] = {
    {OpPushLocal, OpPushLocal0, OpStoreLocal, OpStoreLocal0},
    {OpPushGlobal, OpPushGlobal0, OpStoreGlobal, OpStoreGlobal0},
    {OpGetField, OpGetField0, OpSetField, OpSetField0},
};

// The operand after the opcode at p - 1, a string's bytes included.
int32_t OperandLength(const uint8_t* code, int32_t p, int32_t length, uint8_t op) {
  if (OpcodeOperand(op) != OperandBytes) return OperandSize(op);
  // When the length prefix itself is cut off, returning the whole code length carries the caller's
  // position past the end and stops its scan.
  return p + 4 <= length ? 4 + GetLE32(code + p) : length;
}

}  // namespace

BytecodePool& Pool() { return g_pool; }

void PoolClear() {
  g_pool.length = 0;
  g_pool.error = 0;
  g_pool.emitting = true;
}

int32_t PoolEmitByte(int32_t b) { return AppendLE(static_cast<uint32_t>(b), 1); }

int32_t PoolEmit16(int32_t v) { return AppendLE(static_cast<uint32_t>(v), 2); }

int32_t PoolEmit32(int32_t v) { return AppendLE(static_cast<uint32_t>(v), 4); }

int32_t PoolEmitFloat(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return AppendLE(bits, 4);
}

void PoolPatch32(int32_t offset, int32_t v) {
  // The four bytes must lie inside code already emitted: at length 10 the last offset accepted is
  // 6. Below length 4 the bound is negative, so nothing is written.
  if (!g_pool.emitting || offset < 0 || offset > g_pool.length - 4) return;
  PutLE(g_pool.bytes + offset, static_cast<uint32_t>(v), 4);
}

int EmitOp(int32_t op) { return Op(op); }

int EmitOpOperand(int32_t op, int32_t operand) { return OpOperand(op, operand); }

int EmitInt(int32_t n) {
  // The short opcodes are consecutive, so 2 becomes the single byte OpPushInt0 + 2, while 3 and -1
  // need the operand form.
  if (n >= 0 && n <= 2) return Op(OpPushInt0 + n);
  return OpOperand(OpPushInt, n);
}

int EmitFloat(float f) {
  if (f == 0.0f) return Op(OpPushFloat0);
  if (f == 1.0f) return Op(OpPushFloat1);
  if (int rc = Op(OpPushFloat); rc != 0) return rc;
  return Status(PoolEmitFloat(f));
}

// Numbers count from 0, so with kLocalsMax at 256 the last local accepted is 255.
int AccessLimit(AccessKind kind, int32_t n) {
  switch (kind) {
    case AccessLocal:
      if (n >= 0 && n < kLocalsMax) return 0;
      LogPrintf(LogError, "(!) Function uses more than %d local variables\n", kLocalsMax);
      return ErrSyntax;
    case AccessGlobal:
      if (n >= 0 && n < kGlobalsMax) return 0;
      LogPrintf(LogError, "(!) Function references more than %d global variables\n", kGlobalsMax);
      return ErrSyntax;
    case AccessField:
      if (n >= 0 && n < kFieldsMax) return 0;
      LogPrintf(LogError, "(!) Structures or tuples may not contain more than %d fields\n", kFieldsMax);
      return ErrSyntax;
    case AccessElement: return 0;
  }
  return ErrSyntax;
}

// Borrows the field limit for the count: 255 elements pass and 256 fail. Counts 1 and 2 have
// opcodes of their own, while 0 takes the general form.
int EmitTuple(int32_t n) {
  // A tuple's count travels in one byte.
  if (int rc = AccessLimit(AccessField, n); rc != 0) return rc;
  if (n == 1) return Op(OpMakeTuple1);
  if (n == 2) return Op(OpCons);
  return OpOperand(OpMakeTuple, n);
}

int EmitAccess(AccessKind kind, AccessMode mode, int32_t n) {
  if (int rc = AccessLimit(kind, n); rc != 0) return rc;
  if (kind == AccessElement) return Op(mode == AccessPush ? OpArrayGet : OpArraySet);
  const AccessOps& ops = kAccessOps[kind];
  // AccessLimit has already refused negative numbers, so 0 to 7 can be added to the base opcode:
  // pushing local 5 is the one byte OpPushLocal0 + 5, and local 8 needs an operand.
  if (n < 8) return Op((mode == AccessPush ? ops.push_short : ops.store_short) + n);
  return OpOperand(mode == AccessPush ? ops.push_long : ops.store_long, n);
}

int EmitString(const char* quoted) {
  int32_t length = static_cast<int32_t>(std::strlen(quoted));
  // The lower bound comes first so that the last character can be indexed and a lone quote does
  // not pass as both ends. The upper bound keeps the literal within the size of the scratch
  // buffer.
  if (length < 2 || length >= kTokenTextSize || quoted[0] != '"' || quoted[length - 1] != '"')
    return ERROR_AT_LINE(ErrSyntax);
  int32_t n = LiteralDecode(quoted, length, g_string_scratch);
  // The count written is that of the decoded bytes, not of the quoted text; OperandLength relies
  // on it to step over the string.
  int rc = OpOperand(OpPushString, n);
  return rc != 0 ? rc : Status(Append(g_string_scratch, n));
}

int EmitJump(int32_t op, int32_t* operand) {
  // The zero only reserves the operand. While emission is off both calls report success, and
  // PoolPatch32 skips the patch too.
  int32_t at = Op(op) == 0 ? AppendLE(0, 4) : -1;
  if (at < 0) return ErrMemory;
  *operand = at;
  return 0;
}

// Targets are absolute offsets from the start of the pool, the form in which TailCallPass reads
// them.
void PatchJumpHere(int32_t operand) { PoolPatch32(operand, g_pool.length); }

void TailCallPass(uint8_t* code, int32_t length) {
  int32_t p = 0;
  while (p < length) {
    uint8_t op = code[p++];
    while (op == OpCall) {
      int32_t call = p - 1;
      int32_t q = p;
      bool backward = false;
      // Follows forward jumps to where the call's result ends up: with a call at 10, a jump at 11
      // to 30 and a return at 30, byte 10 becomes OpTailCall. Each step moves q forward, so the
      // chain ends. The opcode is replaced in place, which leaves jump targets valid.
      while (q < length && code[q] == OpJump && q + 5 <= length) {
        int32_t target = GetLE32(code + q + 1);
        if (target < q + 1) {
          // The end of a loop body: the call's result is not returned.
          if (q + 5 >= length) return;
          // The scan resumes at the instruction after the backward jump, and the inner loop tests
          // it in turn, as it may be a call itself.
          op = code[q + 5];
          p = q + 6;
          backward = true;
          break;
        }
        q = target;
      }
      if (backward) continue;
      if (q >= length) return;
      if (code[q] == OpReturn) code[call] = OpTailCall;
      op = code[q];
      p = q + 1;
      break;
    }
    // Operands must be stepped over whole, since a byte inside one may equal OpCall.
    p += OperandLength(code, p, length, op);
  }
}

int PoolCopyToHeap(Machine* m) {
  int32_t n = g_pool.length;
  g_total_bytes += n;
  LogPrintf(LogTrace, "%d bytes generated (for a total of %lld bytes)\n", n, static_cast<long long>(g_total_bytes));
  // Rounds up to four-byte fields: 5 bytes of code take 2.
  int32_t fields = (n + 3) / 4;
  int32_t b = BlockAlloc(m, fields, kRawBlock);
  if (b < 0) return ErrMemory;
  // Clearing the last field before the copy gives the padding after the code a defined value.
  // Empty code has no field to clear.
  if (fields > 0) BlockSetField(m, b, fields - 1, 0);
  std::memcpy(BlockData(m, b), g_pool.bytes, static_cast<size_t>(n));
  return StackPush(m, RefValue(b));
}

int BuildReferenceTable(Machine* m, CompileContext* c, int32_t refs_slot, int32_t count, const LabelIndex& labels,
                        int32_t visible, int32_t env_slot) {
  if (count <= 0) return StackPush(m, kNil);
  int32_t table = BlockAlloc(m, count, kTuple);
  if (table < 0) return ErrMemory;
  // A number that the list does not mention keeps nil.
  for (int32_t i = 0; i < count; i++) BlockSetField(m, table, i, kNil);
  // Nothing below allocates, so the block index holds.
  for (Value e = StackGetAt(m, refs_slot, 0); ValueIsRef(e); e = BlockGetField(m, RefBlock(e), 2)) {
    const char* name = SoldData(m, RefBlock(BlockGetField(m, RefBlock(e), 0)));
    int32_t number = ValueInt(BlockGetField(m, RefBlock(e), 1));
    // The package is searched first, so its label hides one of the same name in the environment.
    int32_t label = labels.Find(name, false, visible);
    if (label < 0) label = EnvFind(m, StackGetAt(m, env_slot, 0), name);
    if (label < 0) {
      CompileSetMessage(c, "'%s' unknown\n", name);
      return ErrLink;
    }
    if (number < 0 || number >= count) return ERROR_AT_LINE(ErrSyntax);
    BlockSetField(m, table, number, RefValue(label));
  }
  return StackPush(m, RefValue(table));
}

int BuildFunctionValue(Machine* m, int32_t arity, int32_t further_locals) {
  int32_t fv = BlockAlloc(m, kFunctionValueFields, kTuple);
  if (fv < 0) return ErrMemory;
  BlockSetField(m, fv, FunArity, IntValue(arity));
  BlockSetField(m, fv, FunLocals, IntValue(further_locals));
  // Code and table are read from the stack after the allocation, because a block index held across
  // one may no longer be valid.
  BlockSetField(m, fv, FunCode, StackPeek(m, 1));
  BlockSetField(m, fv, FunRefs, StackPeek(m, 0));
  BlockSetField(m, fv, FunBound, kNil);
  // Raising the top by one drops an entry: the table goes, and the function value overwrites the
  // code's slot. A failed allocation returns earlier, with both still in place.
  StackSetTop(m, StackGetTop(m) + 1);
  StackPoke(m, 0, RefValue(fv));
  return 0;
}
