// Validated code made ready for the interpreter's fast path: for each byte
// that starts an instruction, its handler and its operand decoded once.
// Records are found by the code's bytes, so that a block the collector moved
// finds its record again, and live for the process.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernel/machine.h"
#include "kernel/vm/validate.h"

// An array index as a field number: the low bit rotated to the top makes
// nil (or any odd word) and negatives numbers no tuple has (at least 2^30).
inline uint32_t IndexOf(Value i) { return std::rotr(static_cast<uint32_t>(i), 1); }

// A fused slot keeps the operands of its instructions and where it goes on
// after them all (next) or after its first alone (alone), which it does when
// the slice or the room ends within it. Where a slot names a place in the
// code (a jump target, next, alone) it holds the byte offset of that place's
// slot, so that the interpreter indexes the slots unscaled; only a fused tail
// call and the call of a float function hold in next the pc after the call.
// A fused slot's a, b or c that names a local holds the local's number
// negated; a local's number in a byte of c is held as 255 less it.
struct Slot {
  const void* handler;
  int32_t a;  // the operand
  int32_t b;  // a fused slot's second operand
  int32_t c;  // its third, or its jump target
  uint32_t next;
  uint32_t alone;
  // The evaluation-stack words the code needs here; more than any stack
  // holds where no instruction starts.
  int32_t need;
};

// Fast handlers: one for each opcode (its number), then these, each running
// a sequence the code generator emits often as one step.
// Each run of handlers that Fuse picks by an operator's place keeps the
// order of kFusedOperators.
// clang-format off
#define FUSED_HANDLERS(X)                                                                                \
  /* PushLocal a, a constant b, the operator */                                                          \
  X(LocalConstAdd) X(LocalConstSub) X(LocalConstLt) X(LocalConstGt) X(LocalConstLe) X(LocalConstGe)      \
  X(LocalConstEq) X(LocalConstNe)                                                                        \
  /* the same with Add or Sub, then StoreLocal c; and then Drop, or a Jump (next its target) */          \
  X(LocalConstAddStore) X(LocalConstSubStore) X(LocalConstAddStoreDrop) X(LocalConstSubStoreDrop)        \
  X(LocalConstAddStoreJump) X(LocalConstSubStoreJump)                                                    \
  /* the same with a comparison, then JumpIfFalse c */                                                   \
  X(LocalConstLtBranch) X(LocalConstGtBranch) X(LocalConstLeBranch) X(LocalConstGeBranch)                \
  X(LocalConstEqBranch) X(LocalConstNeBranch)                                                            \
  /* a comparison, then JumpIfFalse c */                                                                 \
  X(LtBranch) X(GtBranch) X(LeBranch) X(GeBranch) X(EqBranch) X(NeBranch)                                \
  /* PushLocal a, PushLocal b, a comparison, then JumpIfFalse c */                                       \
  X(LocalLocalLtBranch) X(LocalLocalGtBranch) X(LocalLocalLeBranch) X(LocalLocalGeBranch)                \
  X(LocalLocalEqBranch) X(LocalLocalNeBranch)                                                            \
  /* PushLocal a, PushGlobal b, a comparison, then JumpIfFalse c */                                      \
  X(LocalGlobalLtBranch) X(LocalGlobalGtBranch) X(LocalGlobalLeBranch) X(LocalGlobalGeBranch)            \
  X(LocalGlobalEqBranch) X(LocalGlobalNeBranch)                                                          \
  /* the four branches above, then the Drop where they fall through (a loop's body starts so) */          \
  X(LocalConstLtBranchDrop) X(LocalConstGtBranchDrop) X(LocalConstLeBranchDrop) X(LocalConstGeBranchDrop)\
  X(LocalConstEqBranchDrop) X(LocalConstNeBranchDrop)                                                    \
  X(LtBranchDrop) X(GtBranchDrop) X(LeBranchDrop) X(GeBranchDrop) X(EqBranchDrop) X(NeBranchDrop)        \
  X(LocalLocalLtBranchDrop) X(LocalLocalGtBranchDrop) X(LocalLocalLeBranchDrop) X(LocalLocalGeBranchDrop)\
  X(LocalLocalEqBranchDrop) X(LocalLocalNeBranchDrop)                                                    \
  X(LocalGlobalLtBranchDrop) X(LocalGlobalGtBranchDrop) X(LocalGlobalLeBranchDrop)                       \
  X(LocalGlobalGeBranchDrop) X(LocalGlobalEqBranchDrop) X(LocalGlobalNeBranchDrop)                       \
  /* PushLocal a, PushLocal b */                                                                         \
  X(LocalLocal)                                                                                          \
  /* PushLocal a, PushLocal b, ArrayGet; and then StoreLocal c, Drop; or ArraySet, Drop */               \
  X(LocalLocalGet) X(LocalLocalGetToLocal) X(LocalLocalGetSetDrop)                                       \
  /* PushLocal a, a constant index (its field number b), ArrayGet; and then StoreLocal c, Drop */         \
  X(LocalConstGet) X(LocalConstGetToLocal)                                                               \
  /* PushLocal a, PushLocal b, a constant c, Add or Sub, ArrayGet; and then ArraySet, Drop */             \
  X(LocalLocalConstAddGet) X(LocalLocalConstSubGet) X(LocalLocalConstAddGetSetDrop)                      \
  X(LocalLocalConstSubGetSetDrop)                                                                        \
  /* a constant a, or PushLocal a; then StoreLocal c, Drop */                                            \
  X(ConstToLocal) X(LocalToLocal)                                                                        \
  /* PushLocal a, PushLocal b, then PushLocal, PushLocal (their numbers the low bytes of c), ArrayGet,    \
     ArraySet, Drop: an element of an array in locals stored at an index of one in locals */             \
  X(ElementMove)                                                                                         \
  /* that move at index i as a loop's whole body, then i = i + k, its jump and the loop's test i < a global \
     falling through to it (the two steps after it): rounds run in one step while each can finish */      \
  X(ElementMoveLoop)                                                                                     \
  /* the same with a constant added to or taken from the second index, then Add or Sub (b the constant    \
     added): the target's index local, the source's array and index locals the low bytes of c             \
     (a.i = s.(j + b)) */                                                                                \
  X(ElementMoveConst)                                                                                    \
  /* PushLocal a, PushLocal b, the same two again, ArrayGet, a constant c, Add or Sub, ArraySet, Drop: an \
     element of an array in a local updated by a constant (a.i = a.i + c) */                             \
  X(ElementConstAdd) X(ElementConstSub)                                                                  \
  /* PushLocal a, PushLocal b, PushLocal c, ArraySet, Drop */                                            \
  X(LocalLocalLocalSetDrop)                                                                              \
  /* PushLocal a, PushLocal, a constant c, Add or Sub, PushLocal, ArraySet, Drop: a local stored at an     \
     index of a local plus or minus a constant (the two locals the low bytes of b) */                    \
  X(LocalLocalConstAddLocalSetDrop) X(LocalLocalConstSubLocalSetDrop)                                    \
  /* two elements of the array in local a swapped through a local: the three steps above, their index    \
     locals i and j and the local t the bytes of c (i, j, t): t = a.i; a.i = a.j; a.j = t */               \
  X(ElementSwap)                                                                                         \
  /* that swap as a loop's whole body at i and j, then i = i + k, j = j - k and the loop's test i < j      \
     falling through to it (the three steps after it): rounds run in one step while each can finish */     \
  X(ElementSwapLoop)                                                                                     \
  /* PushLocal a, GetField b; PushLocal a, PushLocal b, GetField c */                                     \
  X(LocalField) X(LocalLocalField)                                                                       \
  /* PushLocal a, then AddF, SubF or MulF; the same after PushLocal b; after GetField b */               \
  X(LocalAddF) X(LocalSubF) X(LocalMulF) X(LocalLocalAddF) X(LocalLocalSubF) X(LocalLocalMulF)           \
  X(LocalFieldAddF) X(LocalFieldSubF) X(LocalFieldMulF)                                                  \
  /* PushLocal a, PushLocal b, MulF, then AddF or SubF */                                                \
  X(LocalLocalMulAddF) X(LocalLocalMulSubF)                                                              \
  /* each float form above, then StoreLocal c, Drop */                                                   \
  X(LocalAddFToLocal) X(LocalSubFToLocal) X(LocalMulFToLocal) X(LocalLocalAddFToLocal)                   \
  X(LocalLocalSubFToLocal) X(LocalLocalMulFToLocal) X(LocalFieldAddFToLocal) X(LocalFieldSubFToLocal)    \
  X(LocalFieldMulFToLocal) X(LocalLocalMulAddFToLocal) X(LocalLocalMulSubFToLocal)                       \
  /* the products added or taken, then SetField c, Drop */                                               \
  X(LocalLocalMulAddFSetDrop) X(LocalLocalMulSubFSetDrop)                                                \
  /* PushLocal a, PushLocal a, GetField b, PushLocal, PushLocal (their numbers the low bytes of c),      \
     MulF, AddF or SubF, SetField b, Drop: a field updated in place */                                    \
  X(FieldUpdateMulAddF) X(FieldUpdateMulSubF)                                                            \
  /* Dup, GetField b, StoreLocal c, Drop: an element of a pattern */                                     \
  X(FieldToLocal)                                                                                        \
  /* PushLocal a, two of those (fields 0 and 1 into locals b and c), Drop: a pattern [x y] of local a */  \
  X(LocalFieldsToLocals)                                                                                 \
  /* the same into two locals (the low two bytes of b), then PushLocal x, PushNil, Eq, JumpIfFalse c */   \
  X(PairNilBranch)                                                                                       \
  /* StoreLocal a, Drop */                                                                               \
  X(StoreDrop)                                                                                           \
  /* StoreLocal a, Jump c */                                                                             \
  X(StoreJump)                                                                                           \
  /* ArraySet, Drop; SetField a, Drop */                                                                 \
  X(ArraySetDrop) X(SetFieldDrop)                                                                        \
  /* PushGlobal a, then Call or TailCall */                                                              \
  X(GlobalCall) X(GlobalTailCall)                                                                        \
  /* PushLocal a, a constant b, Add or Sub, PushGlobal c, then Call or TailCall */                       \
  X(LocalConstAddCall) X(LocalConstSubCall) X(LocalConstAddTailCall) X(LocalConstSubTailCall)            \
  /* a Jump to a Return */                                                                               \
  X(JumpReturn)                                                                                          \
  /* Add or Cons, then Return; PushLocal a, then a Return or a Jump to one (b instructions after it) */  \
  X(AddReturn) X(ConsReturn) X(LocalReturn)                                                              \
  /* MakeTuple a (MakeTuple1, Cons), then CallTuple */                                                   \
  X(TupleCall)                                                                                           \
  /* PushLocal a, PushGlobal b, then Call */                                                             \
  X(LocalGlobalCall)                                                                                     \
  /* a sum's store and jump, then the loop's test it jumps to (a branch of a local and a constant or of  \
     two locals, with its Drop): the sum's local the low byte of c, the test's place among those above   \
     the next */                                                                                         \
  X(LocalConstAddStoreJumpTest) X(LocalConstSubStoreJumpTest)                                           \
  /* a sum's store and Drop, then one of those two at next (two counters stepped before the loop's test) */\
  X(LocalConstAddStoreDropAddTest) X(LocalConstAddStoreDropSubTest) X(LocalConstSubStoreDropAddTest)     \
  X(LocalConstSubStoreDropSubTest)
// clang-format on
#define FUSED_ID(name) kFused##name,
enum FusedHandler : int32_t { FUSED_HANDLERS(FUSED_ID) kFusedCount };
#undef FUSED_ID
// A fused handler's place among all fast handlers. After them, for each
// comparison of a local and a constant that branches (kFusedLocalConstLtBranch
// on), its place past its room and budget tests, where a known call that
// made that room and took that budget too enters a function that starts
// with it.
constexpr int32_t kOpcodeHandlers = 256;
constexpr int32_t kEntryHandlers = 6;
constexpr int32_t kHandlerCount = kOpcodeHandlers + kFusedCount + kEntryHandlers;

struct CodeRecord {
  std::vector<uint8_t> bytes;
  CodeFacts facts;
  std::vector<Slot> slot_store;  // one per byte; empty when the code is not valid
  // The slots as the interpreter reads them at every call and return: null
  // and 0 when the code is not valid.
  const Slot* slots = nullptr;
  size_t length = 0;
  // Where a known call enters the code when it left entry_room words free
  // above the frame and took the budget of entry_steps instructions: the
  // first slot's handler, or its place past the room and budget tests.
  const void* entry = nullptr;
  int32_t entry_room = 1;
  int32_t entry_steps = 1;
  // Code whose first step compares a local with a constant and one way
  // returns a local at once (a function's base case): the words of the
  // compared local that return are those x with x - early_lo, unsigned, at
  // most early_span (a range that may wrap past the top); an odd word takes
  // the comparison's nil rule where early_odd is 1. The other way goes on at
  // the slot at byte offset early_other. The whole way back to the caller's
  // next instruction takes early_steps of the budget; 0 where the code has
  // no such entry.
  int32_t early_steps = 0;
  int32_t early_local = 0;
  int32_t early_result = 0;
  int32_t early_lo = 0;
  uint32_t early_span = 0;
  uint32_t early_odd = 0;
  uint32_t early_other = 0;
};

// The record of the code, validated and prepared on first meeting with the
// interpreter's fast handlers.
const CodeRecord* CodeRecordFind(const uint8_t* code, size_t length, const void* const* handlers);

// Drops every record once they hold more than a bound of memory; true when
// it did. Only between runs, since a run holds its records.
bool CodeRecordsTrim();
