#include "kernel/vm/threaded.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <unordered_map>

#include "kernel/machine.h"
#include "kernel/vm/opcodes.h"

namespace {

// Records are dropped, all at once, beyond this many bytes of them.
constexpr size_t kRecordBytesLimit = size_t{64} << 20;
// Longer code has no slots: their places in the code are 31-bit offsets of
// slots. A compiled function has at most 128 KiB.
constexpr size_t kSlotCodeLimit = INT32_MAX / sizeof(Slot);

std::unordered_multimap<uint64_t, std::unique_ptr<CodeRecord>> g_records;
size_t g_record_bytes = 0;

uint64_t HashBytes(const uint8_t* p, size_t n) {
  uint64_t h = 0x9e3779b97f4a7c15u ^ n;
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * 0xff51afd7ed558ccdu;
    h ^= h >> 32;
  }
  for (; n > 0; p++, n--) h = (h ^ *p) * 0x100000001b3u;
  return h;
}

uint32_t Read(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes; i-- > 0;) v = (v << 8) | p[i];
  return v;
}

// The operand a handler of the opcode at p takes from its slot: a short
// form's number or constant too, for the fused handlers that read it there.
int32_t SlotOperand(const uint8_t* p) {
  uint8_t op = p[0];
  switch (op) {
    case OpPushInt: return IntValue(static_cast<int32_t>(Read(p + 1, 4)));
    case OpPushByte: return IntValue(p[1]);
    case OpPushFloat: return static_cast<int32_t>(Read(p + 1, 4) & ~1u);
    case OpPushInt0:
    case OpPushInt1:
    case OpPushInt2: return IntValue(op - OpPushInt0);
    case OpPushNil:
    case OpBreak: return kNil;
    default: break;
  }
  for (uint8_t long_form : {OpPushLocal, OpStoreLocal, OpPushGlobal, OpStoreGlobal, OpGetField, OpSetField})
    if (op > long_form && op <= long_form + 8) return op - long_form - 1;
  switch (OpcodeOperand(op)) {
    case OperandByte: return p[1];
    case OperandShort: return static_cast<int32_t>(Read(p + 1, 2));
    case OperandTarget:
    case OperandInt: return static_cast<int32_t>(Read(p + 1, 4));
    default: return 0;
  }
}

uint32_t InstructionLength(const uint8_t* p) {
  switch (OpcodeOperand(p[0])) {
    case OperandNone: return 1;
    case OperandByte: return 2;
    case OperandShort: return 3;
    case OperandBytes: return 5 + Read(p + 1, 4);
    default: return 5;
  }
}

bool Is(uint8_t op, uint8_t long_form) { return op >= long_form && op <= long_form + 8; }

// A local's number as a byte of a fused slot's c: 255 less it, so that
// the handler reads it at one displacement from its locals base. The same
// gives the number back from the byte.
int32_t ByteLocal(int32_t n) { return 255 - n; }

bool IsConstant(uint8_t op) {
  return op == OpPushInt || op == OpPushByte || op == OpPushNil || (op >= OpPushInt0 && op <= OpPushInt2);
}

// The operators with fused forms, in the order of their handlers.
constexpr uint8_t kFusedOperators[] = {OpAdd, OpSub, OpLt, OpGt, OpLe, OpGe, OpEq, OpNe};
constexpr int32_t kFusedComparisons = 2;  // the first comparison among them
// A branch's form that runs the Drop it falls through to lies this far on.
constexpr int32_t kBranchDrop = kFusedLocalConstLtBranchDrop - kFusedLocalConstLtBranch;
static_assert(kFusedLocalConstNe == kFusedLocalConstAdd + 7 &&
                  kFusedLocalConstSubStore == kFusedLocalConstAddStore + 1 &&
                  kFusedLocalConstSubStoreDrop == kFusedLocalConstAddStore + 3 &&
                  kFusedLocalConstSubStoreJump == kFusedLocalConstAddStore + 5 &&
                  kFusedLocalConstNeBranch == kFusedLocalConstLtBranch + 5 && kFusedNeBranch == kFusedLtBranch + 5 &&
                  kFusedLocalLocalNeBranch == kFusedLocalLocalLtBranch + 5 &&
                  kFusedLocalGlobalNeBranch == kFusedLocalGlobalLtBranch + 5 &&
                  kFusedLocalGlobalNeBranchDrop == kFusedLocalGlobalNeBranch + kBranchDrop &&
                  kFusedLtBranchDrop == kFusedLtBranch + kBranchDrop &&
                  kFusedLocalConstSubStoreJumpTest == kFusedLocalConstAddStoreJumpTest + 1 &&
                  kFusedLocalConstSubStoreDropSubTest == kFusedLocalConstAddStoreDropAddTest + 3,
              "each run of fused handlers in the order of kFusedOperators");
static_assert(kFusedLocalLocalConstSubGet == kFusedLocalLocalConstAddGet + 1 &&
                  kFusedElementConstSub == kFusedElementConstAdd + 1 &&
                  kFusedLocalLocalConstSubLocalSetDrop == kFusedLocalLocalConstAddLocalSetDrop + 1 &&
                  kFusedLocalLocalConstSubGetSetDrop == kFusedLocalLocalConstAddGetSetDrop + 1,
              "the elements at a sum in the order of kFusedOperators");
static_assert(kFusedLocalConstSubCall == kFusedLocalConstAddCall + 1 &&
                  kFusedLocalConstSubTailCall == kFusedLocalConstAddTailCall + 1,
              "the calls after a sum in the order of kFusedOperators");

// The tail calls and the call of a float function: those whose next is the
// pc after the call in the code.
bool NextInCode(int32_t fused) {
  return fused == kFusedGlobalTailCall || fused == kFusedLocalGlobalCall || fused == kFusedLocalConstAddTailCall ||
         fused == kFusedLocalConstSubTailCall;
}

// The branches: those whose c is a place in the code.
bool IsBranch(int32_t fused) { return fused >= kFusedLocalConstLtBranch && fused <= kFusedLocalGlobalNeBranchDrop; }

// The same for the float operators, which fuse with the locals and fields
// they take.
constexpr uint8_t kFusedFloatOperators[] = {OpAddF, OpSubF, OpMulF};
static_assert(kFusedLocalMulF == kFusedLocalAddF + 2 && kFusedLocalLocalAddF == kFusedLocalAddF + 3 &&
                  kFusedLocalFieldAddF == kFusedLocalAddF + 6 && kFusedLocalFieldMulF == kFusedLocalFieldAddF + 2,
              "each run of float handlers in the order of kFusedFloatOperators");
// The float forms that store into a local lie this far on, in their order.
constexpr int32_t kToLocal = kFusedLocalAddFToLocal - kFusedLocalAddF;
static_assert(kFusedLocalLocalMulSubFToLocal == kFusedLocalLocalMulSubF + kToLocal &&
                  kFusedLocalLocalMulSubF == kFusedLocalAddF + 10 &&
                  kFusedLocalLocalMulSubFSetDrop == kFusedLocalLocalMulAddFSetDrop + 1,
              "the float forms that store in the order of those that do not");
bool IsFloat(int32_t fused) { return fused >= kFusedLocalAddF && fused <= kFusedLocalLocalMulSubF; }

template <size_t n>
int32_t IndexIn(const uint8_t (&ops)[n], uint8_t op) {
  for (size_t i = 0; i < n; i++)
    if (ops[i] == op) return static_cast<int32_t>(i);
  return -1;
}

int32_t FusedOperator(uint8_t op) { return IndexIn(kFusedOperators, op); }
int32_t FusedFloatOperator(uint8_t op) { return IndexIn(kFusedFloatOperators, op); }

// Fuses the instructions at pc into its slot when a fused handler runs
// them; all of them start instructions, since validation walked them.
// Returns the handler, -1 for none.
int32_t FuseSequence(const CodeRecord& r, size_t pc, Slot& slot) {
  const uint8_t* code = r.bytes.data();
  size_t length = r.bytes.size();
  auto op_at = [&](size_t at) -> uint8_t {
    return at < length && r.facts.need[at] != kNoInstruction ? code[at] : uint8_t{OpNop};
  };
  auto after = [&](size_t at) { return at + InstructionLength(code + at); };
  // The ArrayGet at get, and the StoreLocal c and Drop after it when they
  // follow.
  auto element_read = [&](size_t get, int32_t alone, int32_t to_local) {
    slot.next = static_cast<uint32_t>(get + 1);
    size_t drop = after(get + 1);
    if (!Is(op_at(get + 1), OpStoreLocal) || op_at(drop) != OpDrop) return alone;
    slot.c = SlotOperand(code + get + 1);
    slot.next = static_cast<uint32_t>(drop + 1);
    return to_local;
  };
  // The fused operator after the constant at `at`, or -1. Every fused step
  // takes its constant from here: a nil one only into Eq and Ne, so that the
  // handlers of the operators with the nil rule test their other operand alone.
  auto constant_operator = [&](size_t at) {
    uint8_t op = IsConstant(op_at(at)) ? op_at(after(at)) : uint8_t{OpNop};
    return op_at(at) == OpPushNil && op != OpEq && op != OpNe ? -1 : FusedOperator(op);
  };
  // A global called with the local pushed at, where a float operator takes
  // the result: most likely a float function's.
  auto float_call = [&](size_t at) {
    size_t call = after(after(at));
    return Is(op_at(at), OpPushLocal) && Is(op_at(after(at)), OpPushGlobal) && op_at(call) == OpCall &&
           op_at(call + 1) >= OpAddF && op_at(call + 1) <= OpGeF;
  };
  // The three steps of an element swap from pc, each local read where
  // the first names them; the local it goes through none of the others.
  auto element_swap = [&] {
    size_t at = pc;
    auto is = [&](uint8_t op) {
      bool found = op_at(at) == op;
      if (found) at = after(at);
      return found;
    };
    auto local = [&](uint8_t long_form, int32_t& n) {
      bool found = Is(op_at(at), long_form) && (n < 0 || n == SlotOperand(code + at));
      if (found) n = SlotOperand(code + at), at = after(at);
      return found;
    };
    int32_t a = -1, i = -1, j = -1, t = -1;
    auto push = [&](int32_t& n) { return local(OpPushLocal, n); };
    if (!(push(a) && push(i) && is(OpArrayGet) && local(OpStoreLocal, t) && is(OpDrop) && push(a) && push(i) &&
          push(a) && push(j) && is(OpArrayGet) && is(OpArraySet) && is(OpDrop) && push(a) && push(j) && push(t) &&
          is(OpArraySet) && is(OpDrop)) ||
        t == a || t == i || t == j)
      return false;
    slot.c = ByteLocal(i) | ByteLocal(j) << 8 | ByteLocal(t) << 16;
    slot.next = static_cast<uint32_t>(at);
    return true;
  };
  // Dup, GetField, StoreLocal, Drop at `at`: where they end, with the field
  // and the local; 0 where they are not there.
  auto field_to_local = [&](size_t at, int32_t& field, int32_t& local) -> size_t {
    size_t get = at + 1;
    if (op_at(at) != OpDup || !Is(op_at(get), OpGetField)) return 0;
    size_t store = after(get);
    if (!Is(op_at(store), OpStoreLocal)) return 0;
    size_t drop = after(store);
    if (op_at(drop) != OpDrop) return 0;
    field = SlotOperand(code + get);
    local = SlotOperand(code + store);
    return drop + 1;
  };
  uint8_t op = code[pc];
  size_t second = after(pc);
  slot.alone = static_cast<uint32_t>(second);
  if (Is(op, OpPushLocal)) {
    uint8_t next = op_at(second);
    int32_t f0, f1;
    if (size_t end0 = field_to_local(second, f0, slot.b); end0 != 0) {
      size_t end1 = field_to_local(end0, f1, slot.c);
      if (end1 == 0 || op_at(end1) != OpDrop || f0 != 0 || f1 != 1) return -1;
      slot.next = static_cast<uint32_t>(end1 + 1);
      // x == nil tested where x is the first element's local alone (a byte each).
      size_t x = end1 + 1, nil = after(x);
      if (!Is(op_at(x), OpPushLocal) || SlotOperand(code + x) != slot.b || slot.b == slot.c ||
          op_at(nil) != OpPushNil || op_at(nil + 1) != OpEq || op_at(nil + 2) != OpJumpIfFalse)
        return kFusedLocalFieldsToLocals;
      slot.b |= slot.c << 8;
      slot.c = SlotOperand(code + nil + 2);
      slot.next = static_cast<uint32_t>(nil + 7);
      return kFusedPairNilBranch;
    }
    if (next == OpReturn || (next == OpJump && op_at(static_cast<size_t>(SlotOperand(code + second))) == OpReturn)) {
      slot.b = next == OpReturn ? 1 : 2;
      return kFusedLocalReturn;
    }
    if (IsConstant(next)) {
      size_t third = after(second);
      slot.b = SlotOperand(code + second);
      if (op_at(third) == OpArrayGet) {
        slot.b = static_cast<int32_t>(IndexOf(slot.b));
        return element_read(third, kFusedLocalConstGet, kFusedLocalConstGetToLocal);
      }
      int32_t k = constant_operator(second);
      if (k < 0) return -1;
      slot.next = static_cast<uint32_t>(third + 1);
      size_t call = after(third + 1);
      if (k < kFusedComparisons && Is(op_at(third + 1), OpPushGlobal) &&
          (op_at(call) == OpCall || op_at(call) == OpTailCall)) {
        slot.c = SlotOperand(code + third + 1);
        slot.next = static_cast<uint32_t>(call + 1);
        return (op_at(call) == OpCall ? kFusedLocalConstAddCall : kFusedLocalConstAddTailCall) + k;
      }
      if (k >= kFusedComparisons && op_at(third + 1) == OpJumpIfFalse) {
        slot.c = SlotOperand(code + third + 1);
        slot.next = static_cast<uint32_t>(third + 6);
        return kFusedLocalConstLtBranch + k - kFusedComparisons;
      }
      if (k < kFusedComparisons && Is(op_at(third + 1), OpStoreLocal)) {
        slot.c = SlotOperand(code + third + 1);
        slot.next = static_cast<uint32_t>(after(third + 1));
        return kFusedLocalConstAddStore + k;
      }
      return kFusedLocalConstAdd + k;
    }
    if (int32_t f = FusedFloatOperator(next); f >= 0) {
      slot.next = static_cast<uint32_t>(second + 1);
      return kFusedLocalAddF + f;
    }
    if (Is(next, OpGetField)) {
      slot.b = SlotOperand(code + second);
      size_t third = after(second);
      int32_t f = FusedFloatOperator(op_at(third));
      slot.next = static_cast<uint32_t>(f >= 0 ? third + 1 : third);
      return f >= 0 ? kFusedLocalFieldAddF + f : kFusedLocalField;
    }
    if (Is(next, OpStoreLocal) && op_at(after(second)) == OpDrop) {
      slot.c = SlotOperand(code + second);
      slot.next = static_cast<uint32_t>(after(second) + 1);
      return kFusedLocalToLocal;
    }
    if (float_call(pc)) {
      slot.b = SlotOperand(code + second);
      slot.next = static_cast<uint32_t>(after(second) + 1);
      return kFusedLocalGlobalCall;
    }
    if (Is(next, OpPushGlobal)) {
      size_t third = after(second);
      int32_t k = FusedOperator(op_at(third));
      if (k < kFusedComparisons || op_at(third + 1) != OpJumpIfFalse) return -1;
      slot.b = SlotOperand(code + second);
      slot.c = SlotOperand(code + third + 1);
      slot.next = static_cast<uint32_t>(third + 6);
      return kFusedLocalGlobalLtBranch + k - kFusedComparisons;
    }
    // The second push is the call's.
    if (!Is(next, OpPushLocal) || float_call(second)) return -1;
    slot.b = SlotOperand(code + second);
    size_t third = after(second);
    slot.next = static_cast<uint32_t>(third);
    if (int32_t f = FusedFloatOperator(op_at(third)); f >= 0) {
      slot.next = static_cast<uint32_t>(third + 1);
      uint8_t sum = op_at(third + 1);
      if (op_at(third) != OpMulF || (sum != OpAddF && sum != OpSubF)) return kFusedLocalLocalAddF + f;
      slot.next = static_cast<uint32_t>(third + 2);
      return sum == OpAddF ? kFusedLocalLocalMulAddF : kFusedLocalLocalMulSubF;
    }
    if (op_at(third) == OpArrayGet) {
      if (element_swap()) return kFusedElementSwap;
      if (op_at(third + 1) == OpArraySet && op_at(third + 2) == OpDrop) {
        slot.next = static_cast<uint32_t>(third + 3);
        return kFusedLocalLocalGetSetDrop;
      }
      return element_read(third, kFusedLocalLocalGet, kFusedLocalLocalGetToLocal);
    }
    if (Is(op_at(third), OpGetField)) {
      slot.c = SlotOperand(code + third);
      slot.next = static_cast<uint32_t>(after(third));
      // Each place found only after an instruction that starts one.
      size_t x = after(third);
      if (slot.a != slot.b || !Is(op_at(x), OpPushLocal)) return kFusedLocalLocalField;
      size_t y = after(x);
      if (!Is(op_at(y), OpPushLocal)) return kFusedLocalLocalField;
      size_t mul = after(y), set = mul + 2;
      uint8_t sum = op_at(mul + 1);
      if (op_at(mul) != OpMulF || (sum != OpAddF && sum != OpSubF) || !Is(op_at(set), OpSetField) ||
          SlotOperand(code + set) != slot.c || op_at(after(set)) != OpDrop)
        return kFusedLocalLocalField;
      slot.b = slot.c;
      slot.c = ByteLocal(SlotOperand(code + x)) | ByteLocal(SlotOperand(code + y)) << 8;
      slot.next = static_cast<uint32_t>(after(set) + 1);
      return sum == OpAddF ? kFusedFieldUpdateMulAddF : kFusedFieldUpdateMulSubF;
    }
    if (size_t sum = after(third); IsConstant(op_at(third))) {
      int32_t k = constant_operator(third);
      if (k < 0 || k >= kFusedComparisons) return kFusedLocalLocal;
      slot.c = SlotOperand(code + third);
      if (size_t set = after(sum + 1);
          Is(op_at(sum + 1), OpPushLocal) && op_at(set) == OpArraySet && op_at(set + 1) == OpDrop) {
        slot.b = ByteLocal(slot.b) | ByteLocal(SlotOperand(code + sum + 1)) << 8;
        slot.next = static_cast<uint32_t>(set + 2);
        return kFusedLocalLocalConstAddLocalSetDrop + k;
      }
      if (op_at(sum + 1) != OpArrayGet) return kFusedLocalLocal;
      bool set = op_at(sum + 2) == OpArraySet && op_at(sum + 3) == OpDrop;
      slot.next = static_cast<uint32_t>(set ? sum + 4 : sum + 2);
      return (set ? kFusedLocalLocalConstAddGetSetDrop : kFusedLocalLocalConstAddGet) + k;
    }
    if (size_t fourth = after(third); Is(op_at(third), OpPushLocal) && Is(op_at(fourth), OpPushLocal)) {
      size_t get = after(fourth);
      // Local numbers take a byte each.
      int32_t from = ByteLocal(SlotOperand(code + third)) | ByteLocal(SlotOperand(code + fourth)) << 8;
      if (op_at(get) == OpArrayGet && op_at(get + 1) == OpArraySet && op_at(get + 2) == OpDrop) {
        slot.c = from;
        slot.next = static_cast<uint32_t>(get + 3);
        return kFusedElementMove;
      }
      if (op_at(get) == OpArrayGet && IsConstant(op_at(get + 1))) {
        size_t sum = after(get + 1);
        int32_t k = constant_operator(get + 1);
        if (SlotOperand(code + third) == slot.a && SlotOperand(code + fourth) == slot.b && k >= 0 &&
            k < kFusedComparisons && op_at(sum + 1) == OpArraySet && op_at(sum + 2) == OpDrop) {
          slot.c = SlotOperand(code + get + 1);
          slot.next = static_cast<uint32_t>(sum + 3);
          return kFusedElementConstAdd + k;
        }
      }
      if (IsConstant(op_at(get))) {
        size_t sum = after(get);
        int32_t k = constant_operator(get);
        if (k >= 0 && k < kFusedComparisons && op_at(sum + 1) == OpArrayGet && op_at(sum + 2) == OpArraySet &&
            op_at(sum + 3) == OpDrop) {
          // A constant taken is its negation added: the same bits, even.
          uint32_t constant = static_cast<uint32_t>(SlotOperand(code + get));
          slot.c = ByteLocal(slot.b) | from << 8;
          slot.b = static_cast<int32_t>(k == 0 ? constant : 0 - constant);
          slot.next = static_cast<uint32_t>(sum + 4);
          return kFusedElementMoveConst;
        }
      }
    }
    if (size_t set = after(third);
        Is(op_at(third), OpPushLocal) && op_at(set) == OpArraySet && op_at(set + 1) == OpDrop) {
      slot.c = SlotOperand(code + third);
      slot.next = static_cast<uint32_t>(set + 2);
      return kFusedLocalLocalLocalSetDrop;
    }
    int32_t k = FusedOperator(op_at(third));
    if (k >= kFusedComparisons && op_at(third + 1) == OpJumpIfFalse) {
      slot.c = SlotOperand(code + third + 1);
      slot.next = static_cast<uint32_t>(third + 6);
      return kFusedLocalLocalLtBranch + k - kFusedComparisons;
    }
    return kFusedLocalLocal;
  }
  if ((op == OpAdd || op == OpCons) && op_at(second) == OpReturn)
    return op == OpAdd ? kFusedAddReturn : kFusedConsReturn;
  int32_t k = FusedOperator(op);
  if (k >= kFusedComparisons && op_at(second) == OpJumpIfFalse) {
    slot.c = SlotOperand(code + second);
    slot.next = static_cast<uint32_t>(second + 5);
    return kFusedLtBranch + k - kFusedComparisons;
  }
  if (size_t end = field_to_local(pc, slot.b, slot.c); end != 0) {
    slot.next = static_cast<uint32_t>(end);
    return kFusedFieldToLocal;
  }
  if (IsConstant(op) && Is(op_at(second), OpStoreLocal) && op_at(after(second)) == OpDrop) {
    slot.c = SlotOperand(code + second);
    slot.next = static_cast<uint32_t>(after(second) + 1);
    return kFusedConstToLocal;
  }
  if (Is(op, OpStoreLocal) && op_at(second) == OpDrop) {
    slot.next = static_cast<uint32_t>(second + 1);
    return kFusedStoreDrop;
  }
  if (Is(op, OpStoreLocal) && op_at(second) == OpJump) {
    slot.c = SlotOperand(code + second);
    return kFusedStoreJump;
  }
  if (Is(op, OpPushGlobal) && (op_at(second) == OpCall || op_at(second) == OpTailCall)) {
    slot.next = static_cast<uint32_t>(second + 1);
    return op_at(second) == OpCall ? kFusedGlobalCall : kFusedGlobalTailCall;
  }
  if (op == OpJump && op_at(static_cast<size_t>(SlotOperand(code + pc))) == OpReturn) return kFusedJumpReturn;
  if ((op == OpMakeTuple || op == OpMakeTuple1 || op == OpCons) && op_at(second) == OpCallTuple) {
    slot.a = op == OpMakeTuple ? slot.a : op == OpMakeTuple1 ? 1 : 2;
    slot.next = static_cast<uint32_t>(second + 1);
    return kFusedTupleCall;
  }
  if (op == OpArraySet && op_at(second) == OpDrop) {
    slot.next = static_cast<uint32_t>(second + 1);
    return kFusedArraySetDrop;
  }
  if (Is(op, OpSetField) && op_at(second) == OpDrop) {
    slot.next = static_cast<uint32_t>(second + 1);
    return kFusedSetFieldDrop;
  }
  return -1;
}

// Whether a fused branch with the Drop after it starts at pc.
bool IsBranchDrop(const CodeRecord& r, size_t pc, int32_t& fused) {
  Slot slot{nullptr, SlotOperand(r.bytes.data() + pc), 0, 0, 0, 0, 0};
  fused = FuseSequence(r, pc, slot);
  return IsBranch(fused) && slot.next < r.bytes.size() && r.facts.need[slot.next] != kNoInstruction &&
         r.bytes[slot.next] == OpDrop;
}

// The place of the loop's test at pc among the tests a sum's store and
// jump runs (those of a local and a constant, then of two locals), or -1.
int32_t LoopTest(const CodeRecord& r, size_t pc) {
  int32_t fused;
  if (!IsBranchDrop(r, pc, fused)) return -1;
  if (fused >= kFusedLocalConstLtBranch && fused <= kFusedLocalConstNeBranch) return fused - kFusedLocalConstLtBranch;
  if (fused >= kFusedLocalLocalLtBranch && fused <= kFusedLocalLocalNeBranch)
    return 6 + fused - kFusedLocalLocalLtBranch;
  return -1;
}

int32_t Fuse(const CodeRecord& r, size_t pc, Slot& slot);

// The fused form of the instruction at pc with its slot, or -1 where no
// instruction starts.
int32_t FuseAt(const CodeRecord& r, size_t pc, Slot& slot) {
  if (pc >= r.bytes.size() || r.facts.need[pc] == kNoInstruction) return -1;
  slot = Slot{nullptr, SlotOperand(r.bytes.data() + pc), 0, 0, 0, 0, 0};
  return Fuse(r, pc, slot);
}

// Whether the swap at pc, of elements i and j of an array in a fourth local,
// is a loop's whole body: i stepped up and j down by constants (even, as
// every sum's), then the loop's test i < j falling through to the swap.
bool IsSwapLoop(const CodeRecord& r, size_t pc, const Slot& swap) {
  int32_t i = ByteLocal(swap.c & 0xff), j = ByteLocal((swap.c >> 8) & 0xff);
  if (i == j || swap.a == i || swap.a == j) return false;
  Slot up, down, test;
  return FuseAt(r, swap.next, up) == kFusedLocalConstAddStoreDropSubTest && up.a == i && up.c == i &&
         FuseAt(r, up.next, down) == kFusedLocalConstSubStoreJumpTest && down.a == j && down.c == (j | 6 << 8) &&
         FuseAt(r, down.next, test) == kFusedLocalLocalLtBranchDrop && test.a == i && test.b == j && test.next == pc;
}

// Whether the move at pc, of element i of an array in a local into the
// same element of one in another, is a loop's whole body: i stepped by a
// constant, then the loop's test of i < a global falling through to it.
bool IsMoveLoop(const CodeRecord& r, size_t pc, const Slot& move) {
  int32_t from = ByteLocal(move.c & 0xff), i = ByteLocal((move.c >> 8) & 0xff);
  if (move.b != i || move.a == i || from == i) return false;
  Slot step, test;
  return FuseAt(r, move.next, step) == kFusedLocalConstAddStoreJump && step.a == i && step.c == i &&
         FuseAt(r, step.next, test) == kFusedLocalGlobalLtBranchDrop && test.a == i && test.next == pc;
}

// The same, a branch or a store of a sum taking the Drop that follows it
// too, or a store of a sum the Jump after it, and the loop's test there.
int32_t Fuse(const CodeRecord& r, size_t pc, Slot& slot) {
  int32_t fused = FuseSequence(r, pc, slot);
  if (fused == kFusedElementSwap && IsSwapLoop(r, pc, slot)) return kFusedElementSwapLoop;
  if (fused == kFusedElementMove && IsMoveLoop(r, pc, slot)) return kFusedElementMoveLoop;
  bool sum = fused == kFusedLocalConstAddStore || fused == kFusedLocalConstSubStore;
  uint8_t next =
      slot.next < r.bytes.size() && r.facts.need[slot.next] != kNoInstruction ? r.bytes[slot.next] : uint8_t{OpNop};
  if (next == OpDrop && (IsBranch(fused) || sum)) {
    slot.next++;
    if (IsBranch(fused)) return fused + kBranchDrop;
    Slot then;
    int32_t step = FuseAt(r, slot.next, then);
    if (step == kFusedLocalConstAddStoreJumpTest || step == kFusedLocalConstSubStoreJumpTest)
      return kFusedLocalConstAddStoreDropAddTest + 2 * (fused - kFusedLocalConstAddStore) +
             (step - kFusedLocalConstAddStoreJumpTest);
    return fused + 2;
  }
  if (next == OpJump && sum) {
    slot.next = static_cast<uint32_t>(SlotOperand(r.bytes.data() + slot.next));
    if (int32_t test = LoopTest(r, slot.next); test >= 0) {
      slot.c |= test << 8;
      return fused == kFusedLocalConstAddStore ? kFusedLocalConstAddStoreJumpTest : kFusedLocalConstSubStoreJumpTest;
    }
    return fused + 4;
  }
  bool product = fused == kFusedLocalLocalMulAddF || fused == kFusedLocalLocalMulSubF;
  if (IsFloat(fused) && (Is(next, OpStoreLocal) || (product && Is(next, OpSetField)))) {
    const uint8_t* store = r.bytes.data() + slot.next;
    size_t drop = slot.next + InstructionLength(store);
    if (drop < r.bytes.size() && r.facts.need[drop] != kNoInstruction && r.bytes[drop] == OpDrop) {
      slot.c = SlotOperand(store);
      slot.next = static_cast<uint32_t>(drop + 1);
      return Is(next, OpStoreLocal) ? fused + kToLocal
                                    : fused - kFusedLocalLocalMulAddF + kFusedLocalLocalMulAddFSetDrop;
    }
  }
  return fused;
}

// The fused forms whose b, and those whose c, names a local: it holds the
// number's negation, so that a handler finds the local one load from its
// locals base.
constexpr int32_t kLocalInB[] = {kFusedLocalLocalLtBranch,
                                 kFusedLocalLocalGtBranch,
                                 kFusedLocalLocalLeBranch,
                                 kFusedLocalLocalGeBranch,
                                 kFusedLocalLocalEqBranch,
                                 kFusedLocalLocalNeBranch,
                                 kFusedLocalLocalLtBranchDrop,
                                 kFusedLocalLocalGtBranchDrop,
                                 kFusedLocalLocalLeBranchDrop,
                                 kFusedLocalLocalGeBranchDrop,
                                 kFusedLocalLocalEqBranchDrop,
                                 kFusedLocalLocalNeBranchDrop,
                                 kFusedLocalLocal,
                                 kFusedLocalLocalGet,
                                 kFusedLocalLocalGetToLocal,
                                 kFusedLocalLocalGetSetDrop,
                                 kFusedLocalLocalConstAddGet,
                                 kFusedLocalLocalConstSubGet,
                                 kFusedLocalLocalConstAddGetSetDrop,
                                 kFusedLocalLocalConstSubGetSetDrop,
                                 kFusedElementMove,
                                 kFusedElementMoveLoop,
                                 kFusedElementConstAdd,
                                 kFusedElementConstSub,
                                 kFusedLocalLocalLocalSetDrop,
                                 kFusedLocalLocalField,
                                 kFusedLocalLocalAddF,
                                 kFusedLocalLocalSubF,
                                 kFusedLocalLocalMulF,
                                 kFusedLocalLocalMulAddF,
                                 kFusedLocalLocalMulSubF,
                                 kFusedLocalLocalAddFToLocal,
                                 kFusedLocalLocalSubFToLocal,
                                 kFusedLocalLocalMulFToLocal,
                                 kFusedLocalLocalMulAddFToLocal,
                                 kFusedLocalLocalMulSubFToLocal,
                                 kFusedLocalLocalMulAddFSetDrop,
                                 kFusedLocalLocalMulSubFSetDrop};
constexpr int32_t kLocalInC[] = {kFusedLocalConstAddStore,
                                 kFusedLocalConstSubStore,
                                 kFusedLocalConstAddStoreDrop,
                                 kFusedLocalConstSubStoreDrop,
                                 kFusedLocalConstAddStoreJump,
                                 kFusedLocalConstSubStoreJump,
                                 kFusedLocalConstAddStoreDropAddTest,
                                 kFusedLocalConstAddStoreDropSubTest,
                                 kFusedLocalConstSubStoreDropAddTest,
                                 kFusedLocalConstSubStoreDropSubTest,
                                 kFusedLocalLocalGetToLocal,
                                 kFusedLocalConstGetToLocal,
                                 kFusedConstToLocal,
                                 kFusedLocalToLocal,
                                 kFusedLocalLocalLocalSetDrop,
                                 kFusedFieldToLocal,
                                 kFusedLocalAddFToLocal,
                                 kFusedLocalSubFToLocal,
                                 kFusedLocalMulFToLocal,
                                 kFusedLocalLocalAddFToLocal,
                                 kFusedLocalLocalSubFToLocal,
                                 kFusedLocalLocalMulFToLocal,
                                 kFusedLocalFieldAddFToLocal,
                                 kFusedLocalFieldSubFToLocal,
                                 kFusedLocalFieldMulFToLocal,
                                 kFusedLocalLocalMulAddFToLocal,
                                 kFusedLocalLocalMulSubFToLocal};

template <size_t n>
bool IsOneOf(const int32_t (&kinds)[n], int32_t fused) {
  for (int32_t k : kinds)
    if (k == fused) return true;
  return false;
}

// The early return of code whose first slot is the branch of a local and a
// constant by the comparison op, where one of its ways is a LocalReturn.
void FindEarlyReturn(CodeRecord& r, uint8_t op, const void* const* handlers) {
  const Slot& test = r.slots[0];
  auto returns = [&](uint32_t offset) {
    return r.slots[offset / sizeof(Slot)].handler == handlers[kOpcodeHandlers + kFusedLocalReturn];
  };
  // The branch falls through to next where the comparison holds.
  bool on_holds = returns(test.next);
  if (!on_holds && !returns(static_cast<uint32_t>(test.c))) return;
  // The words where it holds, [lo, hi] (or its complement for Ne).
  int64_t k = test.b, lo = INT32_MIN, hi = INT32_MAX;
  bool complement = false;
  switch (op) {
    case OpLt: hi = k - 1; break;
    case OpLe: hi = k; break;
    case OpGt: lo = k + 1; break;
    case OpGe: lo = k; break;
    case OpEq: lo = hi = k; break;
    default: lo = hi = k, complement = true; break;
  }
  if (!on_holds) complement = !complement;
  // Where it never returns there is nothing to test for; where it always
  // does, the wrapped range cannot hold its complement.
  if (lo > hi || (complement && lo == INT32_MIN && hi == INT32_MAX)) return;
  uint32_t span = static_cast<uint32_t>(hi - lo);
  uint32_t first = static_cast<uint32_t>(lo);
  if (complement) {
    first += span + 1;
    span = 0xfffffffeu - span;
  }
  const Slot& back = r.slots[(on_holds ? test.next : static_cast<uint32_t>(test.c)) / sizeof(Slot)];
  r.early_steps = r.entry_steps + back.b + 1;
  r.early_local = -test.a;
  r.early_result = -back.a;
  r.early_lo = static_cast<int32_t>(first);
  r.early_span = span;
  r.early_odd = op == OpEq || op == OpNe ? 0 : 1;
  r.early_other = on_holds ? static_cast<uint32_t>(test.c) : test.next;
}

void BuildSlots(CodeRecord& r, const void* const* handlers) {
  const uint8_t* code = r.bytes.data();
  size_t length = r.bytes.size();
  r.slot_store.assign(length, Slot{handlers[OpNop], 0, 0, 0, 0, 0, INT32_MAX});
  for (size_t pc = 0; pc < length; pc++) {
    if (r.facts.need[pc] == kNoInstruction) continue;
    Slot& slot = r.slot_store[pc];
    slot = Slot{handlers[code[pc]], SlotOperand(code + pc), 0, 0, 0, 0, r.facts.need[pc]};
    int32_t fused = Fuse(r, pc, slot);
    if (fused >= 0) slot.handler = handlers[kOpcodeHandlers + fused];
    // Places in the code as offsets of their slots.
    auto place = [](auto& at) { at = static_cast<std::remove_reference_t<decltype(at)>>(at * sizeof(Slot)); };
    if (OpcodeOperand(code[pc]) == OperandTarget) place(slot.a);
    if (fused >= 0) {
      if (Is(code[pc], OpPushLocal) || Is(code[pc], OpStoreLocal)) slot.a = -slot.a;
      if (IsOneOf(kLocalInB, fused)) slot.b = -slot.b;
      if (IsOneOf(kLocalInC, fused)) slot.c = -slot.c;
      place(slot.alone);
      if (!NextInCode(fused)) place(slot.next);
      if (IsBranch(fused) || fused == kFusedStoreJump || fused == kFusedPairNilBranch) place(slot.c);
    }
  }
  // A return point needs at least the result's word, so that a call's one
  // compare of the depth its return leaves also keeps its arguments above
  // the caller's frame.
  for (size_t pc = 0; pc + 1 < length; pc++)
    if (r.facts.need[pc] != kNoInstruction && (code[pc] == OpCall || code[pc] == OpCallTuple))
      r.slot_store[pc + 1].need = std::max(r.slot_store[pc + 1].need, 1);
  r.slots = r.slot_store.data();
  r.length = length;
  r.entry = r.slots[0].handler;
  for (int32_t i = 0; i < kEntryHandlers; i++)
    if (r.entry == handlers[kOpcodeHandlers + kFusedLocalConstLtBranch + i]) {
      r.entry = handlers[kOpcodeHandlers + kFusedCount + i];
      r.entry_room = 2;
      r.entry_steps = 5;
      FindEarlyReturn(r, kFusedOperators[kFusedComparisons + i], handlers);
    }
}

}  // namespace

const CodeRecord* CodeRecordFind(const uint8_t* code, size_t length, const void* const* handlers) {
  uint64_t hash = HashBytes(code, length);
  auto [first, last] = g_records.equal_range(hash);
  for (auto it = first; it != last; ++it) {
    const CodeRecord& r = *it->second;
    if (r.bytes.size() == length && std::memcmp(r.bytes.data(), code, length) == 0) return &r;
  }
  auto r = std::make_unique<CodeRecord>();
  r->bytes.assign(code, code + length);
  r->facts = ValidateCode(code, length);
  if (r->facts.refusal == nullptr && length <= kSlotCodeLimit) BuildSlots(*r, handlers);
  g_record_bytes += sizeof(CodeRecord) + length * (1 + sizeof(uint16_t) + sizeof(Slot));
  return g_records.emplace(hash, std::move(r))->second.get();
}

bool CodeRecordsTrim() {
  if (g_record_bytes <= kRecordBytesLimit) return false;
  g_records.clear();
  g_record_bytes = 0;
  return true;
}
