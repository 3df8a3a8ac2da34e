// The interpreter. `Interpreter::exec` keeps the run's state (stack top, locals base, frame,
// program counter, slice budget, the running code's record) in locals, and
// each handler jumps to the next one itself. Every call out of a handler (an
// allocation's slow path, a native, a throw) goes between `SAVE()` and
// `LOAD()`, so that no local lives across a call and all of them stay in
// registers; a new handler that calls anything must do the same (`RELOAD()`
// after a call that allocates nothing and runs no native), and throws through
// `FAIL`, `FAULT` or `BAD`, which save first. Allocation is inline while the
// block fits and the collector is not stressed.
//
// Two paths share the handlers' bodies (macros below). The
// checked path (`op_` labels) runs any code and checks every step. The fast
// path (`f_` labels) runs code that `ValidateCode` (`vm/validate.h`) accepted
// at its first call: every reachable instruction whole inside the code, no
// overlaps, jump targets inside, no way off the end, and for each instruction
// the evaluation-stack words it needs (a backward analysis; a call's effect is
// unknown, so a call checks the depth its return will leave). Its record
// (`vm/threaded.h`, found by the code's bytes) holds one 32-byte slot per
// byte: the handler, the operand decoded, and for the fused handlers
// (sequences the code generator emits often, such as PushLocal, a constant, a
// comparison and JumpIfFalse) their operands and where they go on. A fused
// handler takes the budget of all its instructions at once and checks the room
// for all its pushes, and runs its first instruction alone when either falls
// short, so the slice and the room rule fall exactly where they would step by
// step. A loop whose body is an element swap or move, with its counters'
// steps and its test, runs whole rounds in one step with the counters in
// registers while each round can finish, writes the locals back as the
// steps leave them, and leaves any other round to those steps. A call of a
// global with a local whose result a float operator takes runs a native
// known to compute a float function of it (`FloatFunctionOf`) inline, what
// each value computes found once per function epoch.
// A function goes on the fast path when its frame has the locals and its
// reference table the entries the code uses; a native that leaves fewer words
// than the code needs sends it back to the checked path.
//
// What makes calls cheap: records by code block and compiled functions by
// function value are cached, valid until an epoch moves on (`LOAD()` after a
// call out during which the heap generation moved, a run's start and end, a
// slice's hook, and a store into a tuple of a function value's size: a plain
// native keeps them); `suspect_from_` marks the
// frames that a native, a call out or checked code may have written since they
// were pushed, and a return between frames below it trusts them: a call
// whose return leaves fewer words than the code there needs marks its
// caller's frame. A known
// call makes the room of its callee's first step with the frame's, and takes
// its budget, where that step has a place past those tests
// (`CodeRecord::entry`). Where that step compares an argument with a
// constant and one way returns an argument at once (a base case), a known
// call from the fast path whose caller's frame is untouched answers that
// way itself, with no frame, and enters the other way past the comparison
// (`CodeRecord::early_steps`): nothing runs between that could read the
// frame, and the budget it takes is that of the steps it stands for. A new opcode
// needs its stack effect in `validate.cpp`, a handler on each path and a row
// in `OPCODE_TABLE`; a handler that stores into a tuple goes through
// `StoreField` (`StoreFields` for two fields). `tests/vm/fast_path_test` runs programs on both paths and
// requires the same results to the last slice.

#include "kernel/vm/interp.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "kernel/collector.h"
#include "kernel/comm.h"
#include "kernel/env.h"
#include "kernel/log.h"
#include "kernel/vm/opcodes.h"
#include "kernel/vm/threaded.h"

static_assert(std::endian::native == std::endian::little, "operands are read as little-endian words");

Exception::Exception(int code) : code_(code) {}

Exception::Exception(int code, const char* format, ...) : code_(code) {
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text_, sizeof text_, format, args);
  va_end(args);
  length_ = n < 0 ? 0 : n < kTextSize ? n : kTextSize - 1;
}

Exception::~Exception() = default;

const char* Exception::Text() const { return text_; }

namespace {

LifeSocketHook g_life_socket_hook = nullptr;
int32_t g_slice_instructions = kSliceInstructions;
int32_t g_nested_runs = 0;

constexpr int32_t kFrameWords = 6;

inline bool IsFunctionValue(const int32_t* heap, Value f) {
  return ValueIsRef(f) && heap[RefBlock(f)] == kFunctionValueHeader;
}

inline Value FunctionField(const int32_t* heap, Value f, int32_t i) {
  return heap[RefBlock(f) + kBlockHeaderWords + i];
}

// A reference's block; kNoBlock (nil) or more (the even words) for any
// other word, so that one test tells a reference: the low bit rotated to the
// top and flipped. Stores after TupleWord take their block from it too, so
// that the compiler finds it once.
constexpr uint32_t kNoBlock = 0x7fffffff;
inline uint32_t BlockOrNone(Value v) { return std::rotr(static_cast<uint32_t>(v), 1) ^ 0x80000000u; }

// Heap word of field n of a tuple, or -1 when v is no tuple or has no field n.
inline int32_t TupleWord(const int32_t* heap, Value v, uint32_t n) {
  uint32_t block = BlockOrNone(v);
  if (block >= kNoBlock) return -1;
  int32_t b = static_cast<int32_t>(block);
  int32_t header = heap[b];
  if ((header & 1) == 0 || n >= static_cast<uint32_t>(header >> 1)) return -1;
  // A reference names a block inside the heap, so its fields' words are
  // never negative: callers' tests of -1 fold into the ones above.
  int32_t w = b + kBlockHeaderWords + static_cast<int32_t>(n);
  if (w < 0) __builtin_unreachable();
  return w;
}

// Whether entry n of a function's reference table is a label; w becomes
// the heap word of its value. A flag rather than a word of -1, so that the
// callers test nothing more.
inline bool GlobalWord(const int32_t* heap, Value refs, uint32_t n, ptrdiff_t& w) {
  int32_t table = TupleWord(heap, refs, n);
  w = table < 0 ? -1 : TupleWord(heap, heap[table], LabelValue);
  return w >= 0;
}

// The same where the table is known to have an entry n. A fused step asks
// only for a label as the loader makes them (made_only), one compare of
// its header, and sends any other entry to its first instruction alone,
// which takes any label.
constexpr Value kLabelHeader = kLabelFields * 2 + kTuple;
inline bool LabelWord(const int32_t* heap, Value refs, uint32_t n, ptrdiff_t& w, bool made_only = false) {
  // Unsigned, so that the words are found without sign extensions: a
  // block's reference is below 2^31.
  Value label = heap[size_t{static_cast<uint32_t>(refs) >> 1} + kBlockHeaderWords + n];
  uint32_t block = BlockOrNone(label);
  if (block >= kNoBlock) return false;
  int32_t header = heap[block];
  w = static_cast<ptrdiff_t>(block) + kBlockHeaderWords + LabelValue;
  return made_only ? header == kLabelHeader : (header & 1) && header > LabelValue * 2 + 1;
}

inline uint32_t Read32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Truncation toward zero; NaN has no integer and the rest saturates to the
// 31-bit range, so no conversion the hardware leaves undefined is made.
Value FloatToInt(float f) {
  constexpr float kLimit = 1073741824.0f;  // 2^30
  if (std::isnan(f)) return kNil;
  if (f >= kLimit) return IntValue(0x3fffffff);
  if (f <= -kLimit) return IntValue(-0x40000000);
  return IntValue(static_cast<int32_t>(f));
}

// Opcodes that need a running function's frame or code.
bool NeedsFrame(int op) {
  return op == OpReturn || (op >= OpPushGlobal && op < OpMakeArray) ||
         OpcodeOperand(static_cast<uint8_t>(op)) != OperandNone;
}

// An internal check failed: "line %d in %s" with the detecting line now, the
// text when the run ends. Out of line, so that no caller keeps a value alive
// across two calls.
[[noreturn, gnu::cold, gnu::noinline, gnu::format(printf, 2, 3)]] void Fault(int line, const char* format, ...) {
  int code = ErrorAtLine(line, __FILE_NAME__, ErrSyntax);
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  throw Exception(code, "%s", text);
}

struct NestedRun {
  NestedRun() { g_nested_runs++; }
  ~NestedRun() { g_nested_runs--; }
};

// Records by the block index of their code, valid while the epoch is the
// one they were found in. The epoch moves on when the heap generation did
// during a call out (a collection moved blocks), around every run (the code
// between runs, or a nested run's on another machine, may have written
// blocks) and after a slice's hook, so an entry never names a block that has
// since changed. An entry of an earlier epoch whose record is still held
// stands again once the block's bytes are found to be its record's: a
// record is its bytes, so this is what the look-up by bytes would find,
// without hashing them.
struct CachedRecord {
  int32_t block;
  uint64_t epoch;
  const CodeRecord* record;
};
constexpr int32_t kCacheSize = 1024;
CachedRecord g_record_cache[kCacheSize];
uint64_t g_epoch = 1;
// Entries of earlier epochs name records dropped since.
uint64_t g_records_epoch = 1;
// The heap generation the epochs last moved on at.
uint64_t g_epochs_generation = 0;

// The entry of a block in the caches.
inline int32_t CacheIndex(int32_t block) { return (block >> 1) & (kCacheSize - 1); }

// The record of no code, which the nil of no code looked up stands for.
const CodeRecord kNoRecord;

// Compiled functions whose code runs on the fast path in the frame a call
// gives them, found with one compare of a key: the function epoch above
// their FunctionValue, so that an entry is valid while the function epoch
// is theirs and no other value matches it. That epoch moves on with the
// other and at every write into a tuple of a FunctionValue's size
// (`StoreField`, and from outside through the heap generation), so that an
// entry never outlives a change of its function. A function with bound arguments is
// known with their count, and an arity no call's first test passes: its
// call finds it again once the arguments are in place.
// An entry is one cache line that holds what a call enters with, so that
// no load waits for the record's.
struct alignas(64) KnownFunction {
  uint64_t key;
  int32_t arity;
  int16_t locals;
  int16_t bound;
  // The words a call leaves free below the top for its frame and the room
  // its code's entry needs, negated: the lowest word they reach is the top
  // plus it.
  int32_t room;
  // The record's entry_steps, slots and entry.
  int32_t steps;
  const Slot* slots;
  const void* entry;
  // What its frame holds of it, in the frame's order: one 8-byte copy.
  Value refs;
  Value code;
  // The record's early return, its locals as words above the top of a call
  // with the arguments in place; early_local 0 where there is none.
  int32_t early_lo;
  uint32_t early_span;
  uint32_t early_other;
  int8_t early_local;
  int8_t early_result;
  uint8_t early_odd;
  uint8_t early_steps;
};
static_assert(sizeof(KnownFunction) == 64 && offsetof(KnownFunction, code) == offsetof(KnownFunction, refs) + 4);
constexpr int32_t kBoundArity = INT32_MAX / 2;
KnownFunction g_known_functions[kCacheSize];
// The records of the entries, which only the check between runs reads.
const CodeRecord* g_known_records[kCacheSize];
// Counts in steps of 2^32; an entry never met has key 0, which no epoch
// reaches (a wrap past the top clears the table).
constexpr uint64_t kFunctionEpochStep = uint64_t{1} << 32;
uint64_t g_function_epoch = kFunctionEpochStep;
// The blocks of the functions remembered in g_listed_epoch, the first
// kListedMax of them (a count past it: too many to check), and the machine
// of the last outermost run that ended as it should: a run's start checks
// them to keep what calls know from the runs before.
constexpr int32_t kListedMax = 8;
int32_t g_listed[kListedMax];
int32_t g_listed_count = 0;
uint64_t g_listed_epoch = 0;
const Machine* g_known_machine = nullptr;

// What calls found the function values they met to compute, by the keys
// of the known functions (KnownKey): a float function, or none.
struct FloatCallee {
  uint64_t key;
  FloatFunction f;
};
constexpr int32_t kFloatCallees = 64;
FloatCallee g_float_callees[kFloatCallees];

// A wrap of the function epoch: no key of an earlier one stands.
[[gnu::cold, gnu::noinline]] void ClearKnownKeys() {
  for (KnownFunction& e : g_known_functions) e.key = 0;
  for (FloatCallee& e : g_float_callees) e.key = 0;
}

inline void NextFunctionEpoch() {
  g_function_epoch += kFunctionEpochStep;
  if (g_function_epoch == 0) [[unlikely]] {
    ClearKnownKeys();
    g_function_epoch = kFunctionEpochStep;
  }
}

// The key of the function value f now.
inline uint64_t KnownKey(Value f) { return g_function_epoch | static_cast<uint32_t>(f); }

// By a block's bits above its lowest two: a function value spans seven
// words, so that neighbours never meet, and f's bits of the index scaled
// by eight are an address's index.
inline int32_t KnownIndex(int32_t block) { return (block >> 2) & (kCacheSize - 1); }
inline KnownFunction& KnownEntry(int32_t block) { return g_known_functions[KnownIndex(block)]; }

inline FloatCallee& FloatCalleeEntry(Value f) { return g_float_callees[RefBlock(f) & (kFloatCallees - 1)]; }

// Natives known to compute a float function of their argument.
struct FloatNative {
  NativeFunction native;
  FloatFunction f;
};
constexpr int32_t kFloatNatives = 8;
FloatNative g_float_natives[kFloatNatives];
int32_t g_float_native_count = 0;

// Enters what the function value f computes in its entry: the float
// function of a native known to compute one of a single argument, else none.
[[gnu::noinline]] void LearnFloatCallee(Machine* m, Value f) {
  const int32_t* heap = m->heap;
  FloatFunction found = FloatFunction::kNone;
  if (IsFunctionValue(heap, f) && FunctionField(heap, f, FunLocals) == kNil &&
      FunctionField(heap, f, FunBound) == kNil && FunctionField(heap, f, FunArity) == IntValue(1) &&
      ValueIsRef(FunctionField(heap, f, FunCode))) {
    NativeFunction native = NativeEntryFunction(m, RefBlock(FunctionField(heap, f, FunCode)));
    for (int32_t i = 0; i < g_float_native_count; i++)
      if (native != nullptr && g_float_natives[i].native == native) found = g_float_natives[i].f;
  }
  FloatCalleeEntry(f) = {KnownKey(f), found};
}

// What the caches know ends.
inline void ForgetCaches() {
  g_epoch++;
  NextFunctionEpoch();
}

// The entry of the function value f, or null.
inline const KnownFunction* Known(Value f) {
  // The entry KnownEntry(RefBlock(f)) is, its offset the index's bits
  // where they lie in f scaled by an address's index (no shift); its key
  // holds f, so that no other entry answers.
  static_assert(sizeof(KnownFunction) % 8 == 0);
  const KnownFunction& e = *reinterpret_cast<const KnownFunction*>(
      reinterpret_cast<const char*>(g_known_functions) +
      (static_cast<uint32_t>(f) & ((kCacheSize - 1) << 3)) * (sizeof(KnownFunction) / 8));
  return e.key == KnownKey(f) ? &e : nullptr;
}

// Remembers the function value f, which has just entered the fast path
// with the record r of its code, when the frame of a call fits it too (a
// tail call may have left it more locals).
void Remember(const int32_t* heap, Value f, const CodeRecord* r) {
  int32_t arity = ValueInt(FunctionField(heap, f, FunArity));
  int32_t locals = ValueInt(FunctionField(heap, f, FunLocals));
  int32_t bound = 0;
  for (Value c = FunctionField(heap, f, FunBound); c != kNil; c = heap[RefBlock(c) + kBlockHeaderWords + 1], bound++)
    if (TupleWord(heap, c, 1) < 0) return;
  if (arity + bound + locals < r->facts.locals || locals > INT16_MAX || bound > INT16_MAX) return;
  // The early return's locals are arguments, their words within a byte.
  int32_t early_local = arity - r->early_local, early_result = arity - r->early_result;
  bool early = r->early_steps > 0 && r->early_steps <= UINT8_MAX && bound == 0 && early_local >= 1 &&
               early_local <= INT8_MAX && early_result >= 1 && early_result <= INT8_MAX;
  KnownEntry(RefBlock(f)) = {KnownKey(f),
                             bound == 0 ? arity : kBoundArity,
                             static_cast<int16_t>(locals),
                             static_cast<int16_t>(bound),
                             -(locals + kFrameWords - 1 + r->entry_room),
                             r->entry_steps,
                             r->slots,
                             r->entry,
                             FunctionField(heap, f, FunRefs),
                             FunctionField(heap, f, FunCode),
                             early ? r->early_lo : 0,
                             early ? r->early_span : 0,
                             early ? r->early_other : 0,
                             static_cast<int8_t>(early ? early_local : 0),
                             static_cast<int8_t>(early ? early_result : 0),
                             static_cast<uint8_t>(early ? r->early_odd : 0),
                             static_cast<uint8_t>(early ? r->early_steps : 0)};
  g_known_records[KnownIndex(RefBlock(f))] = r;
  if (g_listed_epoch != g_function_epoch) {
    g_listed_epoch = g_function_epoch;
    g_listed_count = 0;
  }
  if (g_listed_count <= kListedMax) {
    if (g_listed_count < kListedMax) g_listed[g_listed_count] = RefBlock(f);
    g_listed_count++;
  }
}

// Whether code of that length is the record's bytes: a record is its
// bytes, so this is what the look-up by bytes would find.
inline bool HoldsRecord(const CodeRecord& r, const uint8_t* code, size_t length) {
  return r.bytes.size() == length && std::memcmp(r.bytes.data(), code, length) == 0;
}

// Whether what calls know may stand in a run of m: it is the machine whose
// run ended last, the heap generation has not moved since (no function's
// field written, no block moved, the heap not set up again), and the code of
// every function remembered in this function epoch is still its record's
// bytes (what FindRecord's comparison proves of a record).
bool KnownStandFor(const Machine* m) {
  if (m != g_known_machine || g_heap_generation != g_epochs_generation) return false;
  if (g_listed_epoch != g_function_epoch) return true;  // none remembered
  if (g_listed_count > kListedMax) return false;
  for (int32_t i = 0; i < g_listed_count; i++) {
    const KnownFunction& e = KnownEntry(g_listed[i]);
    if (e.key - static_cast<uint32_t>(e.key) != g_function_epoch) continue;  // overwritten by a listed one
    int32_t code = RefBlock(e.code);
    if (!HoldsRecord(*g_known_records[KnownIndex(g_listed[i])],
                     reinterpret_cast<const uint8_t*>(m->heap + code + kBlockHeaderWords),
                     static_cast<size_t>(m->heap[code] >> 1) * 4))
      return false;
  }
  return true;
}

// A store into a tuple field, which ends what is known of a function.
inline void StoreField(int32_t* heap, int32_t block, int32_t word, Value v) {
  heap[word] = v;
  if (heap[block] == kFunctionValueHeader) [[unlikely]]
    NextFunctionEpoch();
}

// Stores into two fields of a tuple, each where its word is not -1 (then
// the block is a tuple's): what is known of a function ends once for both.
inline void StoreFields(int32_t* heap, uint32_t block, int32_t w1, Value v1, int32_t w2, Value v2) {
  if (w1 >= 0) heap[w1] = v1;
  if (w2 >= 0) heap[w2] = v2;
  if ((w1 & w2) >= 0 && heap[block] == kFunctionValueHeader) [[unlikely]]
    NextFunctionEpoch();
}

// An element stored where the index is one of the array's; false, and
// nothing stored, elsewhere.
inline bool StoreElement(int32_t* heap, Value array, Value index, Value v) {
  int32_t w = TupleWord(heap, array, IndexOf(index));
  if (w < 0) return false;
  StoreField(heap, static_cast<int32_t>(BlockOrNone(array)), w, v);
  return true;
}

inline CachedRecord& CacheEntry(int32_t block) { return g_record_cache[CacheIndex(block)]; }

// The record of the code block, validated on first meeting.
[[gnu::noinline]] const CodeRecord* FindRecord(const Machine* m, int32_t block, const void* const* handlers) {
  const uint8_t* code = reinterpret_cast<const uint8_t*>(m->heap + block + kBlockHeaderWords);
  size_t length = static_cast<size_t>(m->heap[block] >> 1) * 4;
  CachedRecord& e = CacheEntry(block);
  const CodeRecord* r = e.block == block && e.epoch >= g_records_epoch && HoldsRecord(*e.record, code, length)
                            ? e.record
                            : CodeRecordFind(code, length, handlers);
  e = {block, g_epoch, r};
  return r;
}

// Whether the activation (locals base lb, frame fr) may go on with the
// record's code on the fast path from pc with the stack top at top: the code
// is valid, pc starts an instruction, the evaluation stack holds what the
// code needs there, and the frame has the locals and a reference table with
// the entries the code uses. fitted_refs is a table found to have them
// already (nil for none), and becomes this one.
inline bool FastFits(const CodeRecord* r, const int32_t* heap, const Value* origin, ptrdiff_t lb, ptrdiff_t fr,
                     ptrdiff_t top, size_t pc, Value& fitted_refs) {
  if (pc >= r->length || r->slots[pc].need > fr - top) return false;
  if (lb - fr - (kFrameWords - 1) < r->facts.locals) return false;
  if (r->facts.globals == 0) return true;
  Value refs = origin[fr + 3];
  if (refs == fitted_refs && refs != kNil) return true;
  if (!ValueIsRef(refs) || !(heap[RefBlock(refs)] & 1) || (heap[RefBlock(refs)] >> 1) < r->facts.globals) return false;
  fitted_refs = refs;
  return true;
}

// The state of a run that stays in memory, out of the registers that the
// fast path's handlers need.
struct RunState {
  Machine* m;
  // The state of the run while it calls out: locals base (0 while no
  // function of this run is active), frame index, program counter (on the
  // fast path the offset of its slot) and the instructions left in the
  // slice.
  int32_t lb;
  int32_t fr;
  uint32_t pc;
  int32_t budget;
  // The record of the code looked up last (kNoRecord for none), the
  // running code's slots while on the fast path, the reference to the code
  // looked up last while no block has moved and a reference table found to
  // fit its record (nil for none); the checked path's view of the code (null
  // and 0 while no function of this run is active).
  const CodeRecord* rec = &kNoRecord;
  const Slot* slots;
  const uint8_t* code;
  size_t code_len;
  Value rec_code = kNil;
  Value rec_refs = kNil;
  // A top below this leaves an allocation less than the reserve free;
  // unreachable while the collector is stressed.
  ptrdiff_t alloc_floor;
  // The block an allocation's slow path made, kept here across the reload
  // so that no register holds it over a call.
  int32_t alloc_block;
  // Frames at this stack index and above may have been written since they
  // were pushed; those below are as pushed.
  ptrdiff_t suspect_from;
};

// What the caches know ends, and the code looked up last with it: no
// frame's word, nil included, finds that record again.
[[gnu::noinline]] void ForgetCode(RunState& state) {
  ForgetCaches();
  state.rec = &kNoRecord;
  state.rec_code = kNil;
}

}  // namespace

int32_t InterpreterNestedRuns() { return g_nested_runs; }

int Interpreter::Run(int first_opcode) {
  if (g_nested_runs >= kMaxNestedRuns) {
    LogPrintf(LogError, "(!) More than %d nested interpreter runs\n", kMaxNestedRuns);
    m_->error = ERROR_AT_LINE(ErrSyntax);
    return m_->error;
  }
  // Records may go only while no run holds one, and with them what the
  // caches know.
  if (g_nested_runs == 0 && CodeRecordsTrim()) {
    ForgetCaches();
    g_records_epoch = g_epoch;
  }
  // Records are compared again at their first use in the run. What calls
  // know from earlier runs stands only where it is proven still true.
  if (KnownStandFor(m_))
    g_epoch++;
  else
    ForgetCaches();
  g_known_machine = nullptr;  // until the run has ended as it should
  int rc;
  {
    NestedRun guard;
    rc = exec(first_opcode);
  }
  // The run below a nested one goes on, maybe on another machine: it knows
  // no function of this one.
  if (g_nested_runs == 0 && g_heap_generation == g_epochs_generation)
    g_known_machine = m_;
  else
    ForgetCaches();
  return rc;
}

int Interpreter::exec(int first_opcode) {
  // What stays in memory lies in this function's frame, its address known
  // to escape so that the compiler keeps it there: the handlers reach it
  // from the stack pointer, and no register holds a base for it.
  RunState state;
  state.m = m_;
  asm volatile("" : : "r"(&state) : "memory");
  Machine* const& m = state.m;
  int32_t &lb_ = state.lb, &fr_ = state.fr, &budget_ = state.budget, &alloc_block_ = state.alloc_block;
  uint32_t& pc_ = state.pc;
  Value &rec_code_ = state.rec_code, &rec_refs_ = state.rec_refs;
  ptrdiff_t &alloc_floor_ = state.alloc_floor, &suspect_from_ = state.suspect_from;
  const CodeRecord*& rec_ = state.rec;
  const Slot*& slots_ = state.slots;
  const uint8_t*& code_ = state.code;
  size_t& code_len_ = state.code_len;
  // The run's state in locals. Every call out (an allocation, a native, a
  // throw) first writes it to the machine and `state` and reloads it
  // after, since blocks and the heap may move; so no local lives across a
  // call, and all of them can stay in registers. Stack indices are
  // pointer-wide so that they index without a sign extension.
  int32_t* heap;
  Value* origin;
  ptrdiff_t top;
  ptrdiff_t room_floor;  // a top below this leaves less than the reserve free
  size_t pc;
  ptrdiff_t lb;  // locals base
  ptrdiff_t fr;  // frame index
  int32_t budget;
  // The running code's slots while the run is on the fast path, else null.
  const Slot* slots;
  lb_ = fr_ = 0;
  pc_ = 0;
  budget_ = g_slice_instructions - 1;  // the first opcode counts
  slots_ = nullptr;
  suspect_from_ = 0;  // the first LOAD() puts it at the top: this run's frames lie below

#define SAVE()                          \
  do {                                  \
    m->top = static_cast<int32_t>(top); \
    lb_ = static_cast<int32_t>(lb);     \
    fr_ = static_cast<int32_t>(fr);     \
    pc_ = static_cast<uint32_t>(pc);    \
    budget_ = budget;                   \
    slots_ = slots;                     \
  } while (0)
// After a call that allocated nothing and ran no script or native.
#define RELOAD()                                        \
  do {                                                  \
    bool stressed = CollectorStressDue();               \
    heap = m->heap;                                     \
    origin = m->origin;                                 \
    top = m->top;                                       \
    room_floor = m->used + m->reserve - m->capacity;    \
    alloc_floor_ = stressed ? PTRDIFF_MAX : room_floor; \
    lb = lb_;                                           \
    fr = fr_;                                           \
    pc = pc_;                                           \
    budget = budget_;                                   \
    slots = slots_;                                     \
    RECODE();                                           \
  } while (0)
// The running function's code, which the fast path does without: each way
// to the checked path finds it again.
#define CODE_FROM_FRAME()                                                    \
  do {                                                                       \
    int32_t c_ = RefBlock(origin[fr + 4]);                                   \
    code_ = reinterpret_cast<const uint8_t*>(heap + c_ + kBlockHeaderWords); \
    code_len_ = static_cast<size_t>(heap[c_] >> 1) * 4;                      \
  } while (0)
// Checked code may have written over its frame's code (a pop into the
// frame, then a push): then there is no code to go on in, and the next
// instruction's fetch ends the run. The fast path's frame is as pushed.
#define RECODE()                                                                        \
  do {                                                                                  \
    code_ = nullptr;                                                                    \
    code_len_ = 0;                                                                      \
    if (lb != 0) {                                                                      \
      Value w_ = origin[fr + 4];                                                        \
      if (slots != nullptr || (ValueIsRef(w_) && !(heap[RefBlock(w_)] & 1))) [[likely]] \
        CODE_FROM_FRAME();                                                              \
    }                                                                                   \
  } while (0)
// After any other call: where blocks may have moved the cached records and
// functions are stale; the references to the running code and table are
// read again, and frames may have been written.
#define LOAD()                                                   \
  do {                                                           \
    if (g_heap_generation != g_epochs_generation) [[unlikely]] { \
      g_epochs_generation = g_heap_generation;                   \
      ForgetCode(state);                                         \
    }                                                            \
    RELOAD();                                                    \
    SUSPECT(top);                                                \
    if (lb != 0) SUSPECT(fr);                                    \
  } while (0)
// Local i of the running function, at its locals base or below.
#define LOCAL_AT(i) (origin + lb)[-static_cast<ptrdiff_t>(i)]
// The local a fused slot's a, b or c names by its negated number.
#define SLOT_LOCAL(field) (origin + lb)[SLOT.field]
// Local slots of the running function, between its locals base and frame.
#define LOCALS() (lb - fr - (kFrameWords - 1))
#define FAIL(...)                 \
  do {                            \
    SAVE();                       \
    throw Exception(__VA_ARGS__); \
  } while (0)
#define FAULT(...)                \
  do {                            \
    SAVE();                       \
    Fault(__LINE__, __VA_ARGS__); \
  } while (0)
#define BAD(...) FAULT("(!) Interpreter: " __VA_ARGS__)
#define ENSURE(words)                                            \
  do {                                                           \
    if (top - (words) < room_floor) {                            \
      SAVE();                                                    \
      if (HeapEnsure(m, (words), (words)) != 0) FAIL(ErrMemory); \
      LOAD();                                                    \
    }                                                            \
  } while (0)
#define PUSH(v)                        \
  do {                                 \
    Value pushed_ = (v);               \
    origin[--top] = pushed_;           \
    if (top < room_floor) [[unlikely]] \
      ENSURE(0);                       \
  } while (0)
// BlockAlloc's room test inline: a block that fits is a bump of used.
#define ALLOC(block, fields, kind)                      \
  do {                                                  \
    int32_t words_ = (fields) + kBlockHeaderWords;      \
    if (top - words_ >= alloc_floor_) [[likely]] {      \
      block = m->used;                                  \
      heap[block] = (fields)*2 + (kind);                \
      heap[block + 1] = 0;                              \
      m->used += words_;                                \
      room_floor += words_;                             \
      alloc_floor_ = room_floor;                        \
    } else {                                            \
      SAVE();                                           \
      alloc_block_ = BlockAlloc(m, (fields), (kind));   \
      if (alloc_block_ < 0) throw Exception(ErrMemory); \
      LOAD();                                           \
      block = alloc_block_;                             \
    }                                                   \
  } while (0)
#define OPERAND(bytes)                                                       \
  do {                                                                       \
    if (pc + (bytes) > code_len_) BAD("operand past the end of the code\n"); \
  } while (0)
#define JUMP_TO(target)                                                                                             \
  do {                                                                                                              \
    uint32_t t_ = (target);                                                                                         \
    if (t_ >= code_len_) BAD("jump target %u outside the code (%u bytes)\n", t_, static_cast<unsigned>(code_len_)); \
    pc = t_;                                                                                                        \
  } while (0)
// Each handler ends by fetching the next opcode and jumping to its handler
// itself, so every handler has a branch of its own to predict.
// The state is saved before the rare exits, so that where they meet no
// handler's registers need moving into common ones.
//
// Two paths share the bodies of the handlers. The checked path (labels op_,
// table kTargets) runs any code and checks every step; its handlers start
// with pc past the opcode. The fast path (labels f_, slots) runs validated
// code from its record's slots; its handlers start with pc at their slot,
// find their operand decoded there, and check only what the code alone
// cannot tell: values, room, the budget.
#define NEXT()                          \
  do {                                  \
    if (pc >= code_len_) [[unlikely]] { \
      SAVE();                           \
      goto off_code;                    \
    }                                   \
    if (--budget < 0) [[unlikely]] {    \
      SAVE();                           \
      goto slice;                       \
    }                                   \
    op = code_[pc++];                   \
    goto* kTargets[op];                 \
  } while (0)
// On the fast path pc is the byte offset of the slot of the instruction in
// its record's slots, so that it indexes them unscaled.
#define SLOT_AT(offset) (*reinterpret_cast<const Slot*>(reinterpret_cast<const char*>(slots) + (offset)))
#define SLOT SLOT_AT(pc)
#define SLOT_OF(bytecode_pc) ((bytecode_pc) * sizeof(Slot))
#define FAST_TARGET() SLOT.handler
#define FNEXT()                      \
  do {                               \
    if (--budget < 0) [[unlikely]] { \
      SAVE();                        \
      goto slice;                    \
    }                                \
    goto* FAST_TARGET();             \
  } while (0)
// A fused handler of n instructions takes the budget of the others and of
// the next at once: with less left it runs its first instruction alone.
// Taken first and given back when short, so that the test is the
// subtraction's sign.
#define FUSED_BUDGET(n, alone)              \
  do {                                      \
    if ((budget -= (n)) < 0) [[unlikely]] { \
      budget += (n);                        \
      goto alone;                           \
    }                                       \
  } while (0)
// The fast path's next after an instruction of that many bytes.
#define FNEXT_AFTER(bytes) \
  do {                     \
    pc += SLOT_OF(bytes);  \
    FNEXT();               \
  } while (0)
#define F1() FNEXT_AFTER(1)
#define F2() FNEXT_AFTER(2)
#define F3() FNEXT_AFTER(3)
#define F5() FNEXT_AFTER(5)
// The handlers both paths share run with pc as the checked path has it, and
// end on the path they run on.
#define MNEXT()             \
  do {                      \
    if (slots != nullptr) { \
      pc = SLOT_OF(pc);     \
      FNEXT();              \
    }                       \
    RECODE();               \
    NEXT();                 \
  } while (0)
// Bodies shared by an opcode with an operand and its short forms, and by
// the two paths; each handler keeps its number in a variable of its own.
#define LOCAL_CHECK(i)                                                                                        \
  do {                                                                                                        \
    if (static_cast<ptrdiff_t>(i) >= LOCALS()) BAD("local %u outside the frame\n", static_cast<unsigned>(i)); \
  } while (0)
#define PUSH_LOCAL(NX, index)                      \
  {                                                \
    size_t i_ = (index);                           \
    PUSH(origin[lb - static_cast<ptrdiff_t>(i_)]); \
    NX();                                          \
  }
#define STORE_LOCAL(NX, index)                             \
  {                                                        \
    size_t i_ = (index);                                   \
    origin[lb - static_cast<ptrdiff_t>(i_)] = origin[top]; \
    NX();                                                  \
  }
#define CHECKED_PUSH_LOCAL(index) \
  {                               \
    size_t n_ = (index);          \
    LOCAL_CHECK(n_);              \
    PUSH_LOCAL(NEXT, n_)          \
  }
#define CHECKED_STORE_LOCAL(index) \
  {                                \
    size_t n_ = (index);           \
    LOCAL_CHECK(n_);               \
    STORE_LOCAL(NEXT, n_)          \
  }
#define FAST_PUSH_LOCAL(index) PUSH_LOCAL(F1, index)
#define FAST_STORE_LOCAL(index) STORE_LOCAL(F1, index)
// The checked path checks the reference table's entry; the fast one knows
// the table holds it.
#define GLOBAL_WORD(w, word_of, index)                    \
  uint32_t i_ = (index);                                  \
  ptrdiff_t w;                                            \
  if (!word_of(heap, origin[fr + 3], i_, w)) [[unlikely]] \
  BAD("global %u is no label of the reference table\n", i_)
#define PUSH_GLOBAL(NX, word_of, index) \
  {                                     \
    GLOBAL_WORD(w, word_of, index);     \
    PUSH(heap[w]);                      \
    NX();                               \
  }
#define STORE_GLOBAL(NX, word_of, index)                                          \
  {                                                                               \
    GLOBAL_WORD(w, word_of, index);                                               \
    int32_t word_ = static_cast<int32_t>(w);                                      \
    StoreField(heap, word_ - kBlockHeaderWords - LabelValue, word_, origin[top]); \
    NX();                                                                         \
  }
#define CHECKED_PUSH_GLOBAL(index) PUSH_GLOBAL(NEXT, GlobalWord, index)
#define CHECKED_STORE_GLOBAL(index) STORE_GLOBAL(NEXT, GlobalWord, index)
#define FAST_PUSH_GLOBAL(index) PUSH_GLOBAL(F1, LabelWord, index)
#define FAST_STORE_GLOBAL(index) STORE_GLOBAL(F1, LabelWord, index)
#define GET_FIELD(NX, index)                           \
  {                                                    \
    int32_t w = TupleWord(heap, origin[top], (index)); \
    origin[top] = w < 0 ? kNil : heap[w];              \
    NX();                                              \
  }
#define SET_FIELD(NX, index)                                                            \
  {                                                                                     \
    uint32_t i_ = (index);                                                              \
    Value v = origin[top++];                                                            \
    int32_t w = TupleWord(heap, origin[top], i_);                                       \
    if (w >= 0) StoreField(heap, static_cast<int32_t>(BlockOrNone(origin[top])), w, v); \
    origin[top] = w < 0 ? kNil : v;                                                     \
    NX();                                                                               \
  }
#define CHECKED_GET_FIELD(index) GET_FIELD(NEXT, index)
#define CHECKED_SET_FIELD(index) SET_FIELD(NEXT, index)
#define FAST_GET_FIELD(index) GET_FIELD(F1, index)
#define FAST_SET_FIELD(index) SET_FIELD(F1, index)
// The short forms: one handler for each of the numbers 0 to 7, so that the
// number is a constant in its code.
#define SHORT_FORMS(label, body)                                                                               \
  label##0 : body(0u) label##1 : body(1u) label##2 : body(2u) label##3 : body(3u) label##4 : body(4u) label##5 \
      : body(5u) label##6 : body(6u) label##7 : body(7u)
#define PUSH_CONSTANT(NX, v) \
  {                          \
    PUSH(v);                 \
    NX();                    \
  }
#define READ16() (pc += 2, static_cast<uint32_t>(code_[pc - 2] | (code_[pc - 1] << 8)))
// Integer and float operators: a nil operand (any odd word) gives nil.
// The operators with fused forms, as values of a and b: of two operands
// (VALUE_OF), or of an operand and a fused step's constant
// (VALUE_AT_CONSTANT), where the nil rule tests the operand's bit alone,
// since the threaded code fuses no nil constant into an operator with the
// rule (`constant_operator` in vm/threaded.cpp) and every other constant
// is even. A comparison holds or not; integer ones give nil for a nil
// operand, while Eq and Ne compare any two words.
#define EITHER_NIL(a, b) ((a) | (b))
#define NIL_BESIDE_CONSTANT(a, k) (a)
#define NIL_OR(nil, a, b, expr) (__builtin_expect(nil(a, b) & 1, 0) ? kNil : Value(expr))
#define HOLDS_Lt(a, b) ((a) < (b))
#define HOLDS_Gt(a, b) ((a) > (b))
#define HOLDS_Le(a, b) ((a) <= (b))
#define HOLDS_Ge(a, b) ((a) >= (b))
#define HOLDS_Eq(a, b) ((a) == (b))
#define HOLDS_Ne(a, b) ((a) != (b))
#define NIL_RULE_Lt 1
#define NIL_RULE_Gt 1
#define NIL_RULE_Le 1
#define NIL_RULE_Ge 1
#define NIL_RULE_Eq 0
#define NIL_RULE_Ne 0
#define OPERATOR_Add(nil, a, b) NIL_OR(nil, a, b, static_cast<uint32_t>(a) + static_cast<uint32_t>(b))
#define OPERATOR_Sub(nil, a, b) NIL_OR(nil, a, b, static_cast<uint32_t>(a) - static_cast<uint32_t>(b))
#define OPERATOR_Lt(nil, a, b) NIL_OR(nil, a, b, IntValue(HOLDS_Lt(a, b)))
#define OPERATOR_Gt(nil, a, b) NIL_OR(nil, a, b, IntValue(HOLDS_Gt(a, b)))
#define OPERATOR_Le(nil, a, b) NIL_OR(nil, a, b, IntValue(HOLDS_Le(a, b)))
#define OPERATOR_Ge(nil, a, b) NIL_OR(nil, a, b, IntValue(HOLDS_Ge(a, b)))
#define OPERATOR_Eq(nil, a, b) IntValue(HOLDS_Eq(a, b))
#define OPERATOR_Ne(nil, a, b) IntValue(HOLDS_Ne(a, b))
#define VALUE_OF(name, a, b) OPERATOR_##name(EITHER_NIL, a, b)
#define VALUE_AT_CONSTANT(name, a, k) OPERATOR_##name(NIL_BESIDE_CONSTANT, a, k)
// JumpIfFalse after the comparison jumps on 0, not on nil.
#define JUMPS_AFTER(name, nil, a, b) ((!NIL_RULE_##name || !(nil(a, b) & 1)) && !HOLDS_##name(a, b))
#define BINARY(NX, name)                \
  {                                     \
    Value b = origin[top++];            \
    Value a = origin[top];              \
    origin[top] = VALUE_OF(name, a, b); \
    NX();                               \
  }
#define INT_BINARY(NX, expr)                                             \
  {                                                                      \
    Value b = origin[top++];                                             \
    Value a = origin[top];                                               \
    origin[top] = __builtin_expect((a | b) & 1, 0) ? kNil : Value(expr); \
    NX();                                                                \
  }
#define UNARY(NX, expr)                                            \
  {                                                                \
    Value a = origin[top];                                         \
    origin[top] = __builtin_expect(a & 1, 0) ? kNil : Value(expr); \
    NX();                                                          \
  }
#define FLOAT_BINARY(NX, expr)                    \
  {                                               \
    Value b = origin[top++];                      \
    Value a = origin[top];                        \
    if ((a | b) & 1) {                            \
      origin[top] = kNil;                         \
    } else {                                      \
      float x = ValueFloat(a), y = ValueFloat(b); \
      origin[top] = expr;                         \
    }                                             \
    NX();                                         \
  }
// Integer and float division: nil before the zero test.
#define DIVIDE(NX, by_zero, expr)   \
  {                                 \
    Value b = origin[top++];        \
    Value a = origin[top];          \
    if ((a | b) & 1) {              \
      origin[top] = kNil;           \
      NX();                         \
    }                               \
    if (by_zero) FAIL(ErrDivision); \
    origin[top] = expr;             \
    NX();                           \
  }
// Shifts take operands of any type: only nil is nil here.
#define SHIFT(NX, expr)           \
  {                               \
    Value b = origin[top++];      \
    Value a = origin[top];        \
    if (a == kNil || b == kNil) { \
      origin[top] = kNil;         \
      NX();                       \
    }                             \
    int count = ValueInt(b) & 31; \
    origin[top] = IntValue(expr); \
    NX();                         \
  }
#define ARRAY_SIZE(NX)                                                     \
  {                                                                        \
    Value a = origin[top];                                                 \
    origin[top] = ValueIsRef(a) ? IntValue(heap[RefBlock(a)] >> 1) : kNil; \
    NX();                                                                  \
  }
// Element access is always checked: outside the array the element is nil,
// and nothing is stored.
#define ARRAY_GET(NX)                                     \
  {                                                       \
    Value i = origin[top++];                              \
    int32_t w = TupleWord(heap, origin[top], IndexOf(i)); \
    origin[top] = w < 0 ? kNil : heap[w];                 \
    NX();                                                 \
  }
#define ARRAY_SET(NX)                                               \
  {                                                                 \
    Value v = origin[top];                                          \
    Value i = origin[top + 1];                                      \
    top += 2;                                                       \
    origin[top] = StoreElement(heap, origin[top], i, v) ? v : kNil; \
    NX();                                                           \
  }
#define ARRAY_CHECK(NX)                                                                     \
  {                                                                                         \
    Value a = origin[top + 1];                                                              \
    Value i = origin[top];                                                                  \
    if (ValueIsRef(a) && !(i & 1)) {                                                        \
      int32_t size = heap[RefBlock(a)] >> 1;                                                \
      int32_t index = ValueInt(i);                                                          \
      if (index < 0 || index >= size)                                                       \
        FAULT("(!) Array index (%d) is out of bounds. (Array size is %d.)\n", index, size); \
    }                                                                                       \
    NX();                                                                                   \
  }
// count values (the deepest first) become a tuple.
#define MAKE_TUPLE(NX, count)                                                                    \
  {                                                                                              \
    int32_t n_ = (count);                                                                        \
    int32_t b;                                                                                   \
    ALLOC(b, n_, kTuple);                                                                        \
    for (int32_t k = 0; k < n_; k++) heap[b + kBlockHeaderWords + k] = origin[top + n_ - 1 - k]; \
    if (n_ == 0) {                                                                               \
      PUSH(RefValue(b));                                                                         \
    } else {                                                                                     \
      top += n_ - 1;                                                                             \
      origin[top] = RefValue(b);                                                                 \
    }                                                                                            \
    NX();                                                                                        \
  }
#define CHECKED_MAKE_TUPLE(count)                                             \
  {                                                                           \
    int32_t count_ = (count);                                                 \
    if (count_ > -top) BAD("%d tuple fields are not on the stack\n", count_); \
    MAKE_TUPLE(NEXT, count_)                                                  \
  }
#define MAKE_COMM(variable)            \
  {                                    \
    SAVE();                            \
    int rc = CommBuild(m, (variable)); \
    LOAD();                            \
    if (rc != 0) FAIL(rc);             \
    MNEXT();                           \
  }
// Both paths' handlers for the operators, which check nothing of the code.
#define OPERATORS(P, NX)                                                                                            \
  P##Add : BINARY(NX, Add) P##Sub : BINARY(NX, Sub) P##Increment                                                    \
      : UNARY(NX, static_cast<uint32_t>(a) + 2u) P##Decrement : UNARY(NX, static_cast<uint32_t>(a) - 2u) P##Mul     \
      : INT_BINARY(NX, IntValue(static_cast<int32_t>(static_cast<uint32_t>(ValueInt(a)) *                           \
                                                     static_cast<uint32_t>(ValueInt(b))))) P##Div                   \
      : DIVIDE(NX, b == 0, IntValue(ValueInt(a) / ValueInt(b))) P##Mod                                              \
      : DIVIDE(NX, b == 0, IntValue(ValueInt(a) % ValueInt(b))) P##Neg                                              \
      : UNARY(NX, 0u - static_cast<uint32_t>(a)) P##And : INT_BINARY(NX, a& b) P##Or : INT_BINARY(NX, a | b) P##Xor \
      : INT_BINARY(NX, a ^ b) P##Not : UNARY(NX, IntValue(~ValueInt(a))) P##Shl                                     \
      : SHIFT(NX, static_cast<int32_t>(static_cast<uint32_t>(ValueInt(a)) << count)) P##Shr                         \
      : SHIFT(NX, ValueInt(a) >> count) P##Eq : BINARY(NX, Eq) P##Ne : BINARY(NX, Ne) P##Lt : BINARY(NX, Lt) P##Gt  \
      : BINARY(NX, Gt) P##Le : BINARY(NX, Le) P##Ge : BINARY(NX, Ge) P##LogicalAnd                                  \
      : INT_BINARY(NX, IntValue(a != 0 && b != 0)) P##LogicalOr                                                     \
      : INT_BINARY(NX, IntValue(a != 0 || b != 0)) P##LogicalNot : UNARY(NX, IntValue(a == 0)) P##PushInt0          \
      : PUSH_CONSTANT(NX, IntValue(0)) P##PushInt1 : PUSH_CONSTANT(NX, IntValue(1)) P##PushInt2                     \
      : PUSH_CONSTANT(NX, IntValue(2)) P##PushFloat0 : PUSH_CONSTANT(NX, FloatValue(0.0f)) P##PushFloat1            \
      : PUSH_CONSTANT(NX, FloatValue(1.0f)) P##PushNil : PUSH_CONSTANT(NX, kNil) P##Dup                             \
      : PUSH_CONSTANT(NX, origin[top]) P##Drop : {                                                                  \
    top++;                                                                                                          \
    NX();                                                                                                           \
  }                                                                                                                 \
  P##Nop : NX();                                                                                                    \
  P##IntToFloat : UNARY(NX, FloatValue(static_cast<float>(ValueInt(a)))) P##FloatToInt                              \
      : UNARY(NX, FloatToInt(ValueFloat(a))) P##AddF : FLOAT_BINARY(NX, FloatValue(x + y)) P##SubF                  \
      : FLOAT_BINARY(NX, FloatValue(x - y)) P##MulF : FLOAT_BINARY(NX, FloatValue(x* y)) P##DivF                    \
      : DIVIDE(NX, ValueFloat(b) == 0.0f, FloatValue(ValueFloat(a) / ValueFloat(b))) P##NegF                        \
      : UNARY(NX, FloatValue(-ValueFloat(a))) P##EqF : FLOAT_BINARY(NX, IntValue(x == y)) P##NeF                    \
      : FLOAT_BINARY(NX, IntValue(x != y)) P##LtF : FLOAT_BINARY(NX, IntValue(x < y)) P##GtF                        \
      : FLOAT_BINARY(NX, IntValue(x > y)) P##LeF : FLOAT_BINARY(NX, IntValue(x <= y)) P##GeF                        \
      : FLOAT_BINARY(NX, IntValue(x >= y)) P##ArraySize : ARRAY_SIZE(NX) P##ArrayGet : ARRAY_GET(NX) P##ArraySet    \
      : ARRAY_SET(NX) P##ArrayCheck : ARRAY_CHECK(NX)
// A table in opcode order, eight a row, of one path's handlers: its own for
// the instructions the two paths run differently (D), the shared ones (S).
#define NOPS_8(D) D(Nop), D(Nop), D(Nop), D(Nop), D(Nop), D(Nop), D(Nop), D(Nop)
#define OPCODE_TABLE(D, S)                                                                                            \
  D(Nop), D(Drop), D(Dup), D(PushNil), D(Jump), D(JumpIfTrue), D(JumpIfFalse), S(CallTuple),        /* 0 */           \
      S(Call), S(TailCall), D(Nop), S(Return), S(Bind), S(PushString), D(PushLocal), D(PushLocal0), /* 8 */           \
      D(PushLocal1), D(PushLocal2), D(PushLocal3), D(PushLocal4), D(PushLocal5), D(PushLocal6), D(PushLocal7),        \
      D(StoreLocal), /* 16 */                                                                                         \
      D(StoreLocal0), D(StoreLocal1), D(StoreLocal2), D(StoreLocal3), D(StoreLocal4), D(StoreLocal5), D(StoreLocal6), \
      D(StoreLocal7), /* 24 */                                                                                        \
      D(PushGlobal), D(PushGlobal0), D(PushGlobal1), D(PushGlobal2), D(PushGlobal3), D(PushGlobal4), D(PushGlobal5),  \
      D(PushGlobal6), /* 32 */                                                                                        \
      D(PushGlobal7), D(StoreGlobal), D(StoreGlobal0), D(StoreGlobal1), D(StoreGlobal2), D(StoreGlobal3),             \
      D(StoreGlobal4), D(StoreGlobal5), /* 40 */                                                                      \
      D(StoreGlobal6), D(StoreGlobal7), S(MakeArray), D(ArraySize), D(ArrayGet), D(ArraySet), D(ArrayCheck),          \
      D(MakeTuple), /* 48 */                                                                                          \
      D(MakeTuple1), D(Cons), D(GetField), D(GetField0), D(GetField1), D(GetField2), D(GetField3),                    \
      D(GetField4), /* 56 */                                                                                          \
      D(GetField5), D(GetField6), D(GetField7), D(SetField), D(SetField0), D(SetField1), D(SetField2),                \
      D(SetField3), /* 64 */                                                                                          \
      D(SetField4), D(SetField5), D(SetField6), D(SetField7), D(PushInt), D(PushInt0), D(PushInt1),                   \
      D(PushInt2),                                                                                         /* 72 */   \
      D(PushByte), D(Add), D(Increment), D(Sub), D(Decrement), D(Mul), D(Div), D(Mod),                     /* 80 */   \
      D(Neg), D(And), D(Or), D(Xor), D(Not), D(Shl), D(Shr), D(Eq),                                        /* 88 */   \
      D(Ne), D(Lt), D(Gt), D(Le), D(Ge), D(LogicalAnd), D(LogicalOr), D(LogicalNot),                       /* 96 */   \
      D(PushFloat), D(PushFloat0), D(PushFloat1), D(IntToFloat), D(FloatToInt), D(AddF), D(SubF), D(MulF), /* 104 */  \
      D(DivF), D(NegF), D(EqF), D(NeF), D(LtF), D(GtF), D(LeF), D(GeF),                                    /* 112 */  \
      S(MakeComm), S(MakeCommVar), D(PushNil), S(Assert), S(AddLocFail), S(RemLocFail), D(Nop), D(Nop),    /* 120 */  \
      NOPS_8(D), NOPS_8(D), NOPS_8(D), NOPS_8(D), NOPS_8(D), NOPS_8(D), NOPS_8(D), NOPS_8(D),              /* 128 */  \
      NOPS_8(D), NOPS_8(D), NOPS_8(D), NOPS_8(D), NOPS_8(D), NOPS_8(D), NOPS_8(D), NOPS_8(D)

// The call of the function value on the top with its arguments below it,
// with the frame that FRAME builds for a compiled function of its code and
// references where ROOM holds, which MAKE_ROOM makes hold. A known callee
// is called where it leaves the caller the words the code at the return
// point needs (KNOWN_AFTER, found from pc as the call came; AFTER once pc
// is made the return point's offset in the code by TO_CODE_PC): elsewhere
// the caller's frame is suspect, so that a return between untouched frames
// goes on there unchecked. PC_WORD is the frame's word for pc as the call
// came.
// The run goes on in the known callee whose frame is in place: what enter
// would find again, entered past the first step's room and budget tests
// where the call made that room and took that budget too. The code looked
// up last stays as it is: a return tells the callee's code from the
// caller's by their frames.
#define KNOWN_ENTRY(slots_of, start, entry, steps) \
  do {                                             \
    pc = (start);                                  \
    slots = (slots_of);                            \
    if ((budget -= (steps)) < 0) [[unlikely]] {    \
      budget += (steps);                           \
      pc = 0;                                      \
      FNEXT();                                     \
    }                                              \
    goto*(entry);                                  \
  } while (0)
// The known function's frame for its k arguments where ROOM holds; else
// it is built as for any function, after the heap grew. Where EARLY, a
// callee whose first comparison says it returns a local at once returns it
// here with no frame, where the caller's frame is untouched (its return
// would go on there unchecked) and the budget lasts to the caller's next
// instruction; the other way it is entered past that comparison.
#define KNOWN_CALL(FRAME, ROOM, EARLY, ENTRY, STEPS, PC_WORD)                                                        \
  {                                                                                                                  \
    if (ROOM) [[likely]] {                                                                                           \
      if (Value tested;                                                                                              \
          (EARLY) && known->early_local != 0 && !((tested = origin[top + known->early_local]) & known->early_odd)) { \
        if (static_cast<uint32_t>(tested) - static_cast<uint32_t>(known->early_lo) <= known->early_span) {           \
          if (fr < suspect_from_ && budget >= known->early_steps) [[likely]] {                                       \
            budget -= known->early_steps;                                                                            \
            origin[top + k] = origin[top + known->early_result];                                                     \
            top += k;                                                                                                \
            goto* FAST_TARGET();                                                                                     \
          }                                                                                                          \
        } else {                                                                                                     \
          KNOWN_FRAME(FRAME, PC_WORD)                                                                                \
          KNOWN_ENTRY(known->slots, known->early_other, FAST_TARGET(), STEPS);                                       \
        }                                                                                                            \
      }                                                                                                              \
      KNOWN_FRAME(FRAME, PC_WORD)                                                                                    \
      KNOWN_ENTRY(known->slots, 0, ENTRY, STEPS);                                                                    \
    }                                                                                                                \
  }
// The frame of a known call, the words it holds of the function read
// before its stores, which could write them for all the compiler knows.
#define KNOWN_FRAME(FRAME, PC_WORD)                \
  int32_t l = known->locals;                       \
  uint64_t words;                                  \
  std::memcpy(&words, &known->refs, sizeof words); \
  FRAME(KNOWN_WORDS, PC_WORD)
#define CALL(F, FRAME, ROOM, MAKE_ROOM, EARLY, ENTRY, STEPS, KNOWN_AFTER, PC_WORD, TO_CODE_PC, AFTER)                  \
  {                                                                                                                    \
    Value f = (F);                                                                                                     \
    if (const KnownFunction* known =                                                                                   \
            Known(f); /* Its arguments lie in the caller's evaluation stack (the entry's frame index is 0). */         \
        known != nullptr && top + known->arity + (KNOWN_AFTER) <= fr) [[likely]] {                                     \
      int32_t k = known->arity;                                                                                        \
      KNOWN_CALL(FRAME, ROOM, EARLY, ENTRY, STEPS, PC_WORD)                                                            \
    }                                                                                                                  \
    TO_CODE_PC;                                                                                                        \
    if (f == kNil) FAIL(ErrEmptyPrototype);                                                                            \
    if (!IsFunctionValue(heap, f)) BAD("called value 0x%x is no function\n", static_cast<unsigned>(f));                \
    int32_t k = ValueInt(FunctionField(heap, f, FunArity));                                                            \
    if (FunctionField(heap, f, FunBound) != kNil) [[unlikely]] {                                                       \
      /* Bound arguments go below the function, the list's head deepest. */                                            \
      int32_t count = 0;                                                                                               \
      for (Value c = FunctionField(heap, f, FunBound); c != kNil; c = heap[RefBlock(c) + kBlockHeaderWords + 1]) {     \
        /* A list longer than the heap has cells for is a cycle (the heap's size read only for long ones). */          \
        if (TupleWord(heap, c, 1) < 0 || (count > 255 && count > m->capacity / (kBlockHeaderWords + 2)))               \
          BAD("bound arguments are no list\n");                                                                        \
        count++;                                                                                                       \
      }                                                                                                                \
      ENSURE(count);                                                                                                   \
      f = origin[top];                                                                                                 \
      top -= count;                                                                                                    \
      origin[top] = f;                                                                                                 \
      ptrdiff_t slot = top + count;                                                                                    \
      for (Value c = FunctionField(heap, f, FunBound); c != kNil; c = heap[RefBlock(c) + kBlockHeaderWords + 1])       \
        origin[slot--] = heap[RefBlock(c) + kBlockHeaderWords];                                                        \
      k += count;                                                                                                      \
      if (const KnownFunction* known = Known(f); known != nullptr && known->bound == count && top + k + (AFTER) <= fr) \
        KNOWN_CALL(FRAME, ROOM, false, ENTRY, STEPS, IntValue(static_cast<int32_t>(pc)))                               \
    }                                                                                                                  \
    /* Unsigned, so that a negative count fails the same test. */                                                      \
    if (static_cast<size_t>(k) > static_cast<size_t>(-top - 1)) BAD("%d arguments are not on the stack\n", k);         \
    /* Arguments taken from below the caller's evaluation stack make its frame the callee's locals. */                 \
    if (top + k + (AFTER) > fr) SUSPECT(fr);                                                                           \
    Value locals = FunctionField(heap, f, FunLocals);                                                                  \
    if (locals == kNil) {                                                                                              \
      Value entry = FunctionField(heap, f, FunCode);                                                                   \
      top++;                                                                                                           \
      SAVE();                                                                                                          \
      NativeFunction native = ValueIsRef(entry) ? NativeEntryFunction(m, RefBlock(entry)) : nullptr;                   \
      int rc = native == nullptr ? 0 : native(m);                                                                      \
      LOAD();                                                                                                          \
      if (rc != 0) FAIL(rc);                                                                                           \
      if (native == nullptr) {                                                                                         \
        if (k == 0) {                                                                                                  \
          PUSH(kNil);                                                                                                  \
        } else {                                                                                                       \
          top += k - 1;                                                                                                \
          origin[top] = kNil;                                                                                          \
        }                                                                                                              \
      }                                                                                                                \
      /* A native that left fewer words than the code after the call needs                                             \
         sends the function on down the checked path. */                                                               \
      if (slots != nullptr && slots[pc].need > fr - top) slots = nullptr;                                              \
      MNEXT();                                                                                                         \
    }                                                                                                                  \
    /* Odd or negative: no count of locals. */                                                                         \
    if (static_cast<uint32_t>(locals) & 0x80000001u) BAD("bad count of locals\n");                                     \
    int32_t l = ValueInt(locals);                                                                                      \
    MAKE_ROOM;                                                                                                         \
    f = origin[top];                                                                                                   \
    FRAME(FUNCTION_WORDS, IntValue(static_cast<int32_t>(pc)))                                                          \
    pc = 0;                                                                                                            \
    goto enter_call;                                                                                                   \
  }
// A frame's references at word `at` and its code above them: those of f,
// or those a known call read of it.
#define FUNCTION_WORDS(at)                      \
  origin[at] = FunctionField(heap, f, FunRefs); \
  origin[(at) + 1] = FunctionField(heap, f, FunCode);
#define KNOWN_WORDS(at) std::memcpy(origin + (at), &words, sizeof words);
// The callee's frame after its locals, above the caller's, with f on top.
#define PUSH_ROOM (top + known->room >= room_floor)
#define PUSH_MAKE_ROOM ENSURE(l + kFrameWords)
#define PUSH_FRAME(WORDS, pc_word)                                  \
  ptrdiff_t callee_lb = top + k;                                    \
  /* f lies on the top already where there are no locals. */        \
  if (l > 0) {                                                      \
    for (ptrdiff_t w = top - l; w < top; w++) origin[w + 1] = kNil; \
    top -= l;                                                       \
    origin[top] = f;                                                \
  }                                                                 \
  WORDS(top - 2)                                                    \
  origin[top - 3] = IntValue(static_cast<int32_t>(lb));             \
  origin[top - 4] = IntValue(static_cast<int32_t>(fr));             \
  origin[top - 5] = (pc_word);                                      \
  top -= 5;                                                         \
  lb = callee_lb;                                                   \
  fr = top;
// The callee takes the running function's locals and frame, and a new
// frame when those are too few; a known callee goes on in them only where
// they are enough.
#define REPLACE_ROOM (LOCALS() >= k + known->locals)
#define REPLACE_MAKE_ROOM \
  if (LOCALS() < k + l) ENSURE(k + l - LOCALS())
#define REPLACE_FRAME(WORDS, pc_word)                                                \
  ptrdiff_t spare = LOCALS() - (k + l);                                              \
  Value saved_pc = origin[fr], saved_fr = origin[fr + 1], saved_lb = origin[fr + 2]; \
  for (int32_t i = 0; i < k; i++) origin[lb - i] = origin[top + k - i];              \
  for (int32_t i = 0; i < l; i++) origin[lb - k - i] = kNil;                         \
  if (spare >= 0) {                                                                  \
    WORDS(fr + 3)                                                                    \
    origin[fr + 5] = f;                                                              \
    top = fr;                                                                        \
  } else {                                                                           \
    top = lb - k - l + 1;                                                            \
    origin[--top] = f;                                                               \
    top -= 2;                                                                        \
    WORDS(top)                                                                       \
    origin[--top] = saved_lb;                                                        \
    origin[--top] = saved_fr;                                                        \
    origin[--top] = saved_pc;                                                        \
    /* The words carried over are as suspect as the frame they came from. */         \
    if (fr >= suspect_from_) SUSPECT(top);                                           \
    fr = top;                                                                        \
  }
// rec becomes the record of the code block.
#define FIND_RECORD(index)                           \
  do {                                               \
    int32_t block_ = (index);                        \
    const CachedRecord& e_ = CacheEntry(block_);     \
    if (e_.block == block_ && e_.epoch == g_epoch) { \
      rec_ = e_.record;                              \
    } else {                                         \
      SAVE();                                        \
      rec_ = FindRecord(m, block_, kFastHandlers);   \
      RELOAD();                                      \
    }                                                \
  } while (0)
#define ENTER(on_fast_path)                                                    \
  {                                                                            \
    Value c = origin[fr + 4];                                                  \
    if (c != rec_code_) [[unlikely]] {                                         \
      CHECK_CODE(c);                                                           \
      FIND_RECORD(RefBlock(c));                                                \
      rec_code_ = c;                                                           \
      rec_refs_ = kNil;                                                        \
    }                                                                          \
    if (FastFits(rec_, heap, origin, lb, fr, top, pc, rec_refs_)) [[likely]] { \
      on_fast_path;                                                            \
      slots = rec_->slots;                                                     \
      pc = SLOT_OF(pc);                                                        \
      FNEXT();                                                                 \
    }                                                                          \
    CHECK_CODE(c); /* for the nil that stands for no code looked up */         \
    SUSPECT(fr);                                                               \
    slots = nullptr;                                                           \
    CODE_FROM_FRAME();                                                         \
    NEXT();                                                                    \
  }
// Frames from index `from` up may have been written since they were
// pushed: by a native or whatever else the interpreter called, or by code
// on the checked path, which checks no pop.
#define SUSPECT(from)                                   \
  do {                                                  \
    if ((from) < suspect_from_) suspect_from_ = (from); \
  } while (0)
#define CHECK_CODE(c) \
  if (!ValueIsRef(c) || (heap[RefBlock(c)] & 1)) BAD("function without code\n")
#define CHECKED_LABEL(name) &&op_##name
#define FAST_OWN(name) &&f_##name
#define FAST_SHARED(name) &&fs_##name
  static const void* const kTargets[256] = {OPCODE_TABLE(CHECKED_LABEL, CHECKED_LABEL)};
#define FUSED_LABEL(name) &&f_##name,
  // The fast handlers by opcode, then the fused ones, then the branches of
  // a local and a constant past their room and budget tests.
#define ENTRY_LABEL(name) &&e_LocalConst##name##Branch,
  static const void* const kFastHandlers[kHandlerCount] = {
      OPCODE_TABLE(FAST_OWN, FAST_SHARED), FUSED_HANDLERS(FUSED_LABEL) ENTRY_LABEL(Lt) ENTRY_LABEL(Gt) ENTRY_LABEL(Le)
                                               ENTRY_LABEL(Ge) ENTRY_LABEL(Eq) ENTRY_LABEL(Ne)};
#undef ENTRY_LABEL
  // The loops' tests a sum's store and jump runs, in the order of the
  // fused branches: of a local and a constant, then of two locals.
  static const void* const kLoopTests[] = {
      &&t_LocalConstLtBranchDrop, &&t_LocalConstGtBranchDrop, &&t_LocalConstLeBranchDrop, &&t_LocalConstGeBranchDrop,
      &&t_LocalConstEqBranchDrop, &&t_LocalConstNeBranchDrop, &&t_LocalLocalLtBranchDrop, &&t_LocalLocalGtBranchDrop,
      &&t_LocalLocalLeBranchDrop, &&t_LocalLocalGeBranchDrop, &&t_LocalLocalEqBranchDrop, &&t_LocalLocalNeBranchDrop};

  LOAD();
  int op = first_opcode & 0xff;
  ptrdiff_t global_word;  // of the global a fused branch reads
  int32_t test;           // the loop's test a sum's store and jump runs
  Value returned;         // what a fused return leaves
  Value called;           // the function value on the top that a fast call takes
  try {
    if (NeedsFrame(op)) BAD("opcode %d needs a running function\n", op);
    goto* kTargets[op];

    OPERATORS(op_, NEXT)

  op_Jump:
    OPERAND(4);
    JUMP_TO(Read32(code_ + pc));
    NEXT();
  op_JumpIfTrue:
    OPERAND(4);
    if (origin[top++] != IntValue(0))
      JUMP_TO(Read32(code_ + pc));
    else
      pc += 4;
    NEXT();
  op_JumpIfFalse:
    OPERAND(4);
    if (origin[top++] == IntValue(0))
      JUMP_TO(Read32(code_ + pc));
    else
      pc += 4;
    NEXT();

  op_CallTuple : {
    Value t = origin[top];
    if (t == kNil || origin[top + 1] == kNil) {
      origin[++top] = kNil;
      MNEXT();
    }
    if (!ValueIsRef(t) || !(heap[RefBlock(t)] & 1)) BAD("called with no tuple of arguments\n");
    int32_t fields = heap[RefBlock(t)] >> 1;
    ENSURE(fields);
    t = origin[top];
    Value f = origin[top + 1];
    int32_t tb = RefBlock(t) + kBlockHeaderWords;
    top = top + 1 - fields;
    for (int32_t k = 0; k < fields; k++) origin[top + fields - k] = heap[tb + k];
    origin[top] = f;
    if (slots != nullptr) {
      pc = SLOT_OF(pc);
      called = f;
      goto call;
    }
    goto op_Call;
  }
  // A call and a tail call differ in their frames only. The entry
  // instruction's tail call has no frame to take over. A call on the fast
  // path comes with pc at its return point's slot; checked code's frame is
  // suspect already.
  op_TailCall:
    if (lb != 0) goto tail_call;
  op_Call:
    CALL(origin[top], PUSH_FRAME, PUSH_ROOM, PUSH_MAKE_ROOM, false, known->entry, known->steps, 1,
         IntValue(static_cast<int32_t>(pc)), (void)0, 1)
  call:
    CALL(called, PUSH_FRAME, PUSH_ROOM, PUSH_MAKE_ROOM, true, known->entry, known->steps, SLOT.need,
         static_cast<Value>(pc / (sizeof(Slot) / 2)), pc /= sizeof(Slot), slots[pc].need)
  tail_call:
    CALL(origin[top], REPLACE_FRAME, REPLACE_ROOM, REPLACE_MAKE_ROOM, false, FAST_TARGET(), 1, 1, 0, (void)0, 1)
  // A function starts (pc 0), or one goes on after a call returned: on the
  // fast path when its record and the frame allow. The code looked up last
  // is known by its reference until a block moves. A function that starts
  // on the fast path is remembered for its next call.
  enter_call:
    ENTER(Remember(heap, origin[fr + 5], rec_))
  enter:
    ENTER()
  // A return between frames untouched since they were pushed goes back
  // to a caller that called on the fast path and still fits it there, the
  // depth its callee left included. Such a callee ran on the fast path, in
  // the slots of its record; a caller below the suspect frames is a
  // function's (the entry's frame index is 0, above them all).
  op_Return:
    returned = origin[top];
  return_value : {
    origin[lb] = returned;
    top = lb;
    // pc at its slot at once: the other code's record is found out of line;
    // the call found that the caller needs no more words there than its
    // callee leaves. Both ways read the frame from one base, so that the
    // old fr is dead once the caller's is read.
    const Value* frame = origin + fr;
    if (fr < suspect_from_ && ValueInt(frame[1]) < suspect_from_) [[likely]] {
      // The slots are those of the callee's code.
      Value code = frame[4];
      // The pc as pushed, twice its value.
      pc = static_cast<uint32_t>(frame[0]) * (sizeof(Slot) / 2);
      lb = ValueInt(frame[2]);
      fr = ValueInt(frame[1]);
      if (origin[fr + 4] != code) [[unlikely]]
        goto return_elsewhere;
      FNEXT();
    }
    pc = static_cast<uint32_t>(ValueInt(frame[0]));
    lb = ValueInt(frame[2]);
    fr = ValueInt(frame[1]);
    if (lb >= 0) [[unlikely]] {
      if (lb != 0) BAD("broken call frame\n");
      SAVE();
      return 1;
    }
    if (fr <= top || lb - fr < kFrameWords - 1) BAD("broken call frame\n");
    // No frame lies below the top: any pushed from here on is untouched.
    if (suspect_from_ < top) suspect_from_ = top;
    goto enter;
  }
  // The caller's code is often the one looked up last (a known call looks
  // up none). A table that fits the record still fits it; the caller's
  // fitted its record when it entered.
  return_elsewhere : {
    Value c = origin[fr + 4];
    if (c != rec_code_) {
      FIND_RECORD(RefBlock(c));
      rec_code_ = c;
      rec_refs_ = origin[fr + 3];
    }
    slots = rec_->slots;
    FNEXT();
  }

  op_Bind : {
    Value f = origin[top + 1];
    if (f == kNil) {
      top++;
      MNEXT();
    }
    if (!IsFunctionValue(heap, f) || ValueInt(FunctionField(heap, f, FunArity)) < 1)
      BAD("bound value 0x%x is no function with an unbound argument\n", static_cast<unsigned>(f));
    int32_t cell;
    ALLOC(cell, 2, kTuple);
    heap[cell + kBlockHeaderWords] = origin[top];
    heap[cell + kBlockHeaderWords + 1] = FunctionField(heap, origin[top + 1], FunBound);
    origin[top] = RefValue(cell);
    int32_t bound;
    ALLOC(bound, kFunctionValueFields, kTuple);
    f = origin[top + 1];
    int32_t* fields = heap + bound + kBlockHeaderWords;
    fields[FunArity] = IntValue(ValueInt(FunctionField(heap, f, FunArity)) - 1);
    fields[FunLocals] = FunctionField(heap, f, FunLocals);
    fields[FunCode] = FunctionField(heap, f, FunCode);
    fields[FunRefs] = FunctionField(heap, f, FunRefs);
    fields[FunBound] = origin[top];
    origin[++top] = RefValue(bound);
    MNEXT();
  }
  op_PushString : {
    OPERAND(4);
    uint32_t n = Read32(code_ + pc);
    pc += 4;
    if (n > code_len_ - pc) BAD("string of %u bytes past the end of the code\n", n);
    int32_t fields = StringFields(static_cast<int32_t>(n));
    size_t bytes = pc;
    pc += n;
    int32_t b;
    ALLOC(b, fields, kRawBlock);
    // The allocation found the code again, if any.
    if (pc > code_len_) BAD("string of %u bytes past the end of the code\n", n);
    heap[b + kBlockHeaderWords + fields - 1] = 0;  // the bytes after the NUL
    heap[b + kBlockHeaderWords] = static_cast<int32_t>(n);
    char* data = StringData(m, b);
    SAVE();  // no state lives across the copy
    std::memcpy(data, code_ + bytes, n);
    data[n] = 0;
    RELOAD();
    PUSH(RefValue(b));
    MNEXT();
  }

  op_PushLocal:
    OPERAND(1);
    CHECKED_PUSH_LOCAL(code_[pc++])
    SHORT_FORMS(op_PushLocal, CHECKED_PUSH_LOCAL)
  op_StoreLocal:
    OPERAND(1);
    CHECKED_STORE_LOCAL(code_[pc++])
    SHORT_FORMS(op_StoreLocal, CHECKED_STORE_LOCAL)
  op_PushGlobal:
    OPERAND(2);
    CHECKED_PUSH_GLOBAL(READ16())
    SHORT_FORMS(op_PushGlobal, CHECKED_PUSH_GLOBAL)
  op_StoreGlobal:
    OPERAND(2);
    CHECKED_STORE_GLOBAL(READ16())
    SHORT_FORMS(op_StoreGlobal, CHECKED_STORE_GLOBAL)

  op_MakeArray : {
    Value size = origin[top + 1];
    if (size & 1) {
      origin[++top] = kNil;
      MNEXT();
    }
    int32_t count = ValueInt(size);
    if (count < 0) FAULT("(!) Size of new array is illegal (%d)\n", count);
    SAVE();
    // A size no heap can hold is refused like a negative one.
    if (count > HeapLimitWords()) Fault(__LINE__, "(!) Size of new array is illegal (%d)\n", count);
    int32_t b = BlockAlloc(m, count, kTuple);
    if (b < 0) throw Exception(ErrMemory);
    LOAD();
    Value fill = origin[top];
    for (int32_t *p = heap + b + kBlockHeaderWords, *end = p + count; p < end; p++) *p = fill;
    origin[++top] = RefValue(b);
    MNEXT();
  }
  op_MakeTuple:
    OPERAND(1);
    CHECKED_MAKE_TUPLE(code_[pc++])
  op_MakeTuple1:
    CHECKED_MAKE_TUPLE(1)
  op_Cons:
    CHECKED_MAKE_TUPLE(2)
  op_GetField:
    OPERAND(1);
    CHECKED_GET_FIELD(code_[pc++])
    SHORT_FORMS(op_GetField, CHECKED_GET_FIELD)
  op_SetField:
    OPERAND(1);
    CHECKED_SET_FIELD(code_[pc++])
    SHORT_FORMS(op_SetField, CHECKED_SET_FIELD)

  op_PushInt:
    OPERAND(4);
    pc += 4;
    PUSH_CONSTANT(NEXT, IntValue(static_cast<int32_t>(Read32(code_ + pc - 4))))
  op_PushByte:
    OPERAND(1);
    PUSH_CONSTANT(NEXT, IntValue(code_[pc++]))
  op_PushFloat:
    OPERAND(4);
    pc += 4;
    PUSH_CONSTANT(NEXT, static_cast<Value>(Read32(code_ + pc - 4) & ~1u))

  op_MakeComm:
    MAKE_COMM(false)
  op_MakeCommVar:
    MAKE_COMM(true)
  op_Assert : {
    OPERAND(4);
    int32_t line = static_cast<int32_t>(Read32(code_ + pc));
    pc += 4;
    Value v = origin[top];
    origin[top] = kNil;
    if (v == kNil || v == IntValue(0)) {
      SAVE();
      LogPrintf(LogError, "(!) Function 0x%x, line #%d: %s\n", static_cast<unsigned>(RefBlock(origin[fr + 5])), line,
                v == kNil ? "Null assertion" : "Assertion violated");
      throw Exception(ERROR_AT_LINE(ErrSyntax));
    }
    MNEXT();
  }
  op_AddLocFail:
    FAULT("Interpreter::exec(): internal error: 'addloc'\n");
  op_RemLocFail:
    FAULT("Interpreter::exec(): internal error: 'remloc'\n");

    // The fast path.
    OPERATORS(f_, F1)

  f_Jump:
    pc = static_cast<uint32_t>(SLOT.a);
    FNEXT();
  f_JumpIfTrue:
    if (origin[top++] != IntValue(0))
      pc = static_cast<uint32_t>(SLOT.a);
    else
      pc += SLOT_OF(5);
    FNEXT();
  f_JumpIfFalse:
    if (origin[top++] == IntValue(0))
      pc = static_cast<uint32_t>(SLOT.a);
    else
      pc += SLOT_OF(5);
    FNEXT();
  f_PushLocal:
    PUSH_LOCAL(F2, SLOT.a)
    SHORT_FORMS(f_PushLocal, FAST_PUSH_LOCAL)
  f_StoreLocal:
    STORE_LOCAL(F2, SLOT.a)
    SHORT_FORMS(f_StoreLocal, FAST_STORE_LOCAL)
  f_PushGlobal:
    PUSH_GLOBAL(F3, LabelWord, SLOT.a)
    SHORT_FORMS(f_PushGlobal, FAST_PUSH_GLOBAL)
  f_StoreGlobal:
    STORE_GLOBAL(F3, LabelWord, SLOT.a)
    SHORT_FORMS(f_StoreGlobal, FAST_STORE_GLOBAL)
  f_MakeTuple:
    MAKE_TUPLE(F2, SLOT.a)
  f_MakeTuple1:
    MAKE_TUPLE(F1, 1)
  f_Cons:
    MAKE_TUPLE(F1, 2)
  f_GetField:
    GET_FIELD(F2, SLOT.a)
    SHORT_FORMS(f_GetField, FAST_GET_FIELD)
  f_SetField:
    SET_FIELD(F2, SLOT.a)
    SHORT_FORMS(f_SetField, FAST_SET_FIELD)
  f_PushInt:
    PUSH_CONSTANT(F5, SLOT.a)
  f_PushByte:
    PUSH_CONSTANT(F2, SLOT.a)
  f_PushFloat:
    PUSH_CONSTANT(F5, SLOT.a)

    // The fused handlers. Each takes the budget of all its instructions at
    // once and checks the room for all its pushes; short of either, it runs
    // its first instruction alone, so that the slice and the room rule fall
    // where they would step by step.
#define LOCAL_CONST(name)                                                            \
  f_LocalConst##name : if (top - 2 < room_floor) [[unlikely]] goto first_push_local; \
  FUSED_BUDGET(3, first_push_local);                                                 \
  origin[top - 1] = VALUE_AT_CONSTANT(name, SLOT_LOCAL(a), SLOT.b);                  \
  top--;                                                                             \
  pc = SLOT.next;                                                                    \
  goto* FAST_TARGET();
// A sum stored into local c that stays on the stack, of n instructions
// with the jump after it; the form that drops it.
#define STORE_SUM(name, n)                                                          \
  if (top - 2 < room_floor) [[unlikely]]                                            \
    goto first_push_local;                                                          \
  FUSED_BUDGET(n, first_push_local);                                                \
  SLOT_LOCAL(c) = origin[top - 1] = VALUE_AT_CONSTANT(name, SLOT_LOCAL(a), SLOT.b); \
  top--;                                                                            \
  pc = SLOT.next;                                                                   \
  goto* FAST_TARGET();
#define LOCAL_CONST_STORE(name)                                                                    \
  f_LocalConst##name##Store : STORE_SUM(name, 4) f_LocalConst##name##StoreJump                     \
      : STORE_SUM(name, 5) f_LocalConst##name##StoreDrop : if (top - 2 < room_floor)               \
                                                               [[unlikely]] goto first_push_local; \
  FUSED_BUDGET(5, first_push_local);                                                               \
  SLOT_LOCAL(c) = VALUE_AT_CONSTANT(name, SLOT_LOCAL(a), SLOT.b);                                  \
  pc = SLOT.next;                                                                                  \
  goto* FAST_TARGET();
// A fused branch of n instructions that pops pops words before it tests,
// and its form that runs the Drop it falls through to as well: that one
// takes the Drop's budget too, and gives it back when it jumps.
// A label past the room and budget tests of the form without the Drop, or
// none; a loop's test that a sum's store and jump runs, entered past its
// room and budget tests (LOOP_TEST), or none.
#define FUSED_BRANCH(label, n, alone, room_short, pops, jumps, entered, entry) \
  f_##label : if (room_short) [[unlikely]] goto alone;                         \
  FUSED_BUDGET(n, alone);                                                      \
  entered top += (pops);                                                       \
  pc = (jumps) ? static_cast<uint32_t>(SLOT.c) : SLOT.next;                    \
  goto* FAST_TARGET();                                                         \
  f_##label##Drop : if (room_short) [[unlikely]] goto alone;                   \
  FUSED_BUDGET((n) + 1, alone);                                                \
  entry(label) top += (pops);                                                  \
  if (jumps) {                                                                 \
    budget++;                                                                  \
    pc = static_cast<uint32_t>(SLOT.c);                                        \
  } else {                                                                     \
    top++;                                                                     \
    pc = SLOT.next;                                                            \
  }                                                                            \
  goto* FAST_TARGET();
#define LOOP_TEST(label) t_##label##Drop:
#define NO_LOOP_TEST(label)
#define LOCAL_CONST_BRANCH(name)                                                       \
  FUSED_BRANCH(LocalConst##name##Branch, 4, first_push_local, top - 2 < room_floor, 0, \
               JUMPS_AFTER(name, NIL_BESIDE_CONSTANT, SLOT_LOCAL(a), SLOT.b), e_LocalConst##name##Branch:, LOOP_TEST)
#define LOCAL_LOCAL_BRANCH(name)                                                       \
  FUSED_BRANCH(LocalLocal##name##Branch, 4, first_push_local, top - 2 < room_floor, 0, \
               JUMPS_AFTER(name, EITHER_NIL, SLOT_LOCAL(a), SLOT_LOCAL(b)), , LOOP_TEST)
// A global the fast path reads where it may go on with the next
// instruction: one that is no label sends it to the first alone.
#define LOCAL_GLOBAL_BRANCH(name)                                                                      \
  FUSED_BRANCH(LocalGlobal##name##Branch, 4, first_push_local,                                         \
               top - 2 < room_floor || !LabelWord(heap, origin[fr + 3], SLOT.b, global_word, true), 0, \
               JUMPS_AFTER(name, EITHER_NIL, SLOT_LOCAL(a), heap[global_word]), , NO_LOOP_TEST)
#define BRANCH(name)                                                                                                   \
  FUSED_BRANCH(name##Branch, 2, f_##name, false, 2, JUMPS_AFTER(name, EITHER_NIL, origin[top - 1], origin[top - 2]), , \
               NO_LOOP_TEST)
    LOCAL_CONST(Add)
    LOCAL_CONST(Sub)
    LOCAL_CONST(Lt)
    LOCAL_CONST(Gt)
    LOCAL_CONST(Le)
    LOCAL_CONST(Ge)
    LOCAL_CONST(Eq)
    LOCAL_CONST(Ne)
    LOCAL_CONST_STORE(Add)
    LOCAL_CONST_STORE(Sub)
    // A sum stored into the local in c's low byte, then the loop's test it
    // jumps to, that one of the tests in c's higher bytes: the budget of
    // both taken here, the room for the test's pushes above the sum.
#define STORE_SUM_TEST(name)                                                                        \
  f_LocalConst##name##StoreJumpTest : if (top - 3 < room_floor) [[unlikely]] goto first_push_local; \
  FUSED_BUDGET(10, first_push_local);                                                               \
  e_LocalConst##name##StoreJumpTest : LOCAL_AT(SLOT.c & 0xff) = origin[top - 1] =                   \
                                          VALUE_AT_CONSTANT(name, SLOT_LOCAL(a), SLOT.b);           \
  top--;                                                                                            \
  test = (SLOT.c >> 8) & 0xff;                                                                      \
  pc = SLOT.next;                                                                                   \
  goto* kLoopTests[test];
    STORE_SUM_TEST(Add)
    STORE_SUM_TEST(Sub)
#undef STORE_SUM_TEST
    // A counter's sum stored and dropped, then the step above at next,
    // entered past its tests: the room and budget of both taken here.
#define STORE_DROP_SUM_TEST(name, then)                                                                     \
  f_LocalConst##name##StoreDrop##then##Test : if (top - 3 < room_floor) [[unlikely]] goto first_push_local; \
  FUSED_BUDGET(15, first_push_local);                                                                       \
  SLOT_LOCAL(c) = VALUE_AT_CONSTANT(name, SLOT_LOCAL(a), SLOT.b);                                           \
  pc = SLOT.next;                                                                                           \
  goto e_LocalConst##then##StoreJumpTest;
    STORE_DROP_SUM_TEST(Add, Add)
    STORE_DROP_SUM_TEST(Add, Sub)
    STORE_DROP_SUM_TEST(Sub, Add)
    STORE_DROP_SUM_TEST(Sub, Sub)
#undef STORE_DROP_SUM_TEST
    LOCAL_CONST_BRANCH(Lt)
    LOCAL_CONST_BRANCH(Gt)
    LOCAL_CONST_BRANCH(Le)
    LOCAL_CONST_BRANCH(Ge)
    LOCAL_CONST_BRANCH(Eq)
    LOCAL_CONST_BRANCH(Ne)
    LOCAL_LOCAL_BRANCH(Lt)
    LOCAL_LOCAL_BRANCH(Gt)
    LOCAL_LOCAL_BRANCH(Le)
    LOCAL_LOCAL_BRANCH(Ge)
    LOCAL_LOCAL_BRANCH(Eq)
    LOCAL_LOCAL_BRANCH(Ne)
    LOCAL_GLOBAL_BRANCH(Lt)
    LOCAL_GLOBAL_BRANCH(Gt)
    LOCAL_GLOBAL_BRANCH(Le)
    LOCAL_GLOBAL_BRANCH(Ge)
    LOCAL_GLOBAL_BRANCH(Eq)
    LOCAL_GLOBAL_BRANCH(Ne)
    BRANCH(Lt)
    BRANCH(Gt)
    BRANCH(Le)
    BRANCH(Ge)
    BRANCH(Eq)
    BRANCH(Ne)
  f_LocalLocal:
    if (top - 2 < room_floor) [[unlikely]]
      goto first_push_local;
    FUSED_BUDGET(2, first_push_local);
    origin[top - 1] = SLOT_LOCAL(a);
    origin[top - 2] = SLOT_LOCAL(b);
    top -= 2;
    pc = SLOT.next;
    goto* FAST_TARGET();
    // An element or field of local a: pushed, stored into local c, or stored
    // into the array and index on the stack with the store's value dropped;
    // the room for the pushes of the instructions step by step, the budget
    // of all of them. An index is local b, or local b plus or minus the
    // constant c, or a constant's field number in b.
#define READ_PUSHED(v) origin[--top] = (v)
#define READ_TO_LOCAL(v) SLOT_LOCAL(c) = (v)
#define READ_SET_DROP(v)                                   \
  do {                                                     \
    StoreElement(heap, origin[top + 1], origin[top], (v)); \
    top += 2;                                              \
  } while (0)
#define LOCAL_READ(name, pushes, count, index, put) ELEMENT_READ(name, pushes, count, SLOT_LOCAL(a), index, put)
#define ELEMENT_READ(name, pushes, count, array, index, put) \
  f_##name : {                                               \
    if (top - (pushes) < room_floor) [[unlikely]]            \
      goto first_push_local;                                 \
    FUSED_BUDGET(count, first_push_local);                   \
    int32_t w = TupleWord(heap, array, index);               \
    put(w < 0 ? kNil : heap[w]);                             \
    pc = SLOT.next;                                          \
    goto* FAST_TARGET();                                     \
  }
#define AT_LOCAL IndexOf(SLOT_LOCAL(b))
#define AT_SUM(name) IndexOf(VALUE_AT_CONSTANT(name, SLOT_LOCAL(b), SLOT.c))
#define AT_CONSTANT static_cast<uint32_t>(SLOT.b)
    LOCAL_READ(LocalLocalGet, 2, 3, AT_LOCAL, READ_PUSHED)
    LOCAL_READ(LocalField, 1, 2, SLOT.b, READ_PUSHED)
    LOCAL_READ(LocalConstGet, 2, 3, AT_CONSTANT, READ_PUSHED)
    LOCAL_READ(LocalLocalConstAddGet, 3, 5, AT_SUM(Add), READ_PUSHED)
    LOCAL_READ(LocalLocalConstSubGet, 3, 5, AT_SUM(Sub), READ_PUSHED)
    LOCAL_READ(LocalLocalGetToLocal, 2, 5, AT_LOCAL, READ_TO_LOCAL)
    LOCAL_READ(LocalConstGetToLocal, 2, 5, AT_CONSTANT, READ_TO_LOCAL)
    LOCAL_READ(LocalLocalGetSetDrop, 2, 5, AT_LOCAL, READ_SET_DROP)
    LOCAL_READ(LocalLocalConstAddGetSetDrop, 3, 7, AT_SUM(Add), READ_SET_DROP)
    LOCAL_READ(LocalLocalConstSubGetSetDrop, 3, 7, AT_SUM(Sub), READ_SET_DROP)
// The local whose number, 255 less it, is the byte of c at that shift.
#define LOCAL_IN_C(shift) (origin + lb - 255)[(SLOT.c >> (shift)) & 0xff]
#define READ_SET_LOCALS(v) StoreElement(heap, SLOT_LOCAL(a), SLOT_LOCAL(b), (v))
#define READ_SET_LOCAL_IN_C(v) StoreElement(heap, SLOT_LOCAL(a), LOCAL_IN_C(0), (v))
    ELEMENT_READ(ElementMoveConst, 5, 9, LOCAL_IN_C(8), IndexOf(VALUE_AT_CONSTANT(Add, LOCAL_IN_C(16), SLOT.b)),
                 READ_SET_LOCAL_IN_C)
    ELEMENT_READ(ElementMove, 4, 7, LOCAL_IN_C(0), IndexOf(LOCAL_IN_C(8)), READ_SET_LOCALS)
#undef READ_SET_LOCALS
    // That move with the counter's step and the loop's test of a global after
    // it (their slots): whole rounds with the counter in a register while the
    // budget covers one and the index (nil none) falls inside both arrays,
    // the one stored into of no function value's size and holding neither
    // the reference table's entries nor the global's value, which is a
    // number and a label as the loader makes them; the counter written back
    // as the steps leave it, and a round that cannot finish left to the
    // move's step.
  f_ElementMoveLoop : {
    constexpr int32_t kRound = 17;
    const Slot& step = SLOT_AT(SLOT.next);
    const Slot& test = SLOT_AT(step.next);
    uint32_t to = BlockOrNone(SLOT_LOCAL(a)), from = BlockOrNone(LOCAL_IN_C(0)), refs = BlockOrNone(origin[fr + 3]);
    if (top - 4 < room_floor || budget < kRound || to >= kNoBlock || from >= kNoBlock || (heap[to] & 1) == 0 ||
        (heap[from] & 1) == 0 || heap[to] == kFunctionValueHeader || to == refs ||
        !LabelWord(heap, origin[fr + 3], test.b, global_word, true)) [[unlikely]]
      goto f_ElementMove;
    uint32_t to_size = static_cast<uint32_t>(heap[to] >> 1);
    int32_t* into = heap + to + kBlockHeaderWords;
    const int32_t* out_of = heap + from + kBlockHeaderWords;
    Value limit = heap[global_word];
    if ((limit & 1) != 0 || (global_word >= into - heap && global_word < into - heap + to_size)) [[unlikely]]
      goto f_ElementMove;
    uint32_t size = std::min(to_size, static_cast<uint32_t>(heap[from] >> 1)), by = step.b;
    Value vi = SLOT_LOCAL(b);
    do {
      uint32_t ni = IndexOf(vi);
      if (ni >= size) [[unlikely]]
        break;
      into[ni] = out_of[ni];
      budget -= kRound;
      vi = static_cast<Value>(static_cast<uint32_t>(vi) + by);
      if (vi >= limit) {
        SLOT_LOCAL(b) = origin[--top] = vi;
        budget++;
        pc = static_cast<uint32_t>(test.c);
        goto* FAST_TARGET();
      }
    } while (budget >= kRound);
    SLOT_LOCAL(b) = vi;
    goto f_ElementMove;
  }
#undef READ_SET_LOCAL_IN_C
#undef ELEMENT_READ
#undef LOCAL_READ
#undef READ_PUSHED
#undef READ_TO_LOCAL
#undef READ_SET_DROP
#undef AT_LOCAL
#undef AT_SUM
#undef AT_CONSTANT
  f_LocalLocalField : {
    if (top - 2 < room_floor) [[unlikely]]
      goto first_push_local;
    FUSED_BUDGET(3, first_push_local);
    int32_t w = TupleWord(heap, SLOT_LOCAL(b), SLOT.c);
    origin[top - 1] = SLOT_LOCAL(a);
    origin[top - 2] = w < 0 ? kNil : heap[w];
    top -= 2;
    pc = SLOT.next;
    goto* FAST_TARGET();
  }
  // A float operator on a local, on two locals, on a field of a local.
#define FLOAT_OF_AddF(x, y) ((x) + (y))
#define FLOAT_OF_SubF(x, y) ((x) - (y))
#define FLOAT_OF_MulF(x, y) ((x) * (y))
#define FLOAT_VALUE(name, a, b) \
  (__builtin_expect(((a) | (b)) & 1, 0) ? kNil : FloatValue(FLOAT_OF_##name(ValueFloat(a), ValueFloat(b))))
// Each in two forms: the result on the stack (ON_TOP for a result in the
// top's place, PUSHED for one pushed), or stored into local c by the
// StoreLocal and Drop after it (IN_LOCAL, two instructions more).
#define ON_TOP(v) origin[top] = (v)
#define PUSHED(v) origin[--top] = (v)
#define IN_LOCAL(v)      \
  do {                   \
    SLOT_LOCAL(c) = (v); \
    top++;               \
  } while (0)
#define IN_LOCAL_PUSHED(v) SLOT_LOCAL(c) = (v)
#define LOCAL_FLOAT(name, form, more, on_top, pushed)                                      \
  f_Local##name##form : if (top - 1 < room_floor) [[unlikely]] goto first_push_local;      \
  FUSED_BUDGET(2 + (more), first_push_local);                                              \
  on_top(FLOAT_VALUE(name, origin[top], SLOT_LOCAL(a)));                                   \
  pc = SLOT.next;                                                                          \
  goto* FAST_TARGET();                                                                     \
  f_LocalLocal##name##form : if (top - 2 < room_floor) [[unlikely]] goto first_push_local; \
  FUSED_BUDGET(3 + (more), first_push_local);                                              \
  pushed(FLOAT_VALUE(name, SLOT_LOCAL(a), SLOT_LOCAL(b)));                                 \
  pc = SLOT.next;                                                                          \
  goto* FAST_TARGET();                                                                     \
  f_LocalField##name##form : {                                                             \
    if (top - 1 < room_floor) [[unlikely]]                                                 \
      goto first_push_local;                                                               \
    FUSED_BUDGET(3 + (more), first_push_local);                                            \
    int32_t w = TupleWord(heap, SLOT_LOCAL(a), SLOT.b);                                    \
    on_top(FLOAT_VALUE(name, origin[top], w < 0 ? kNil : heap[w]));                        \
    pc = SLOT.next;                                                                        \
    goto* FAST_TARGET();                                                                   \
  }
    LOCAL_FLOAT(AddF, , 0, ON_TOP, PUSHED)
    LOCAL_FLOAT(SubF, , 0, ON_TOP, PUSHED)
    LOCAL_FLOAT(MulF, , 0, ON_TOP, PUSHED)
    LOCAL_FLOAT(AddF, ToLocal, 2, IN_LOCAL, IN_LOCAL_PUSHED)
    LOCAL_FLOAT(SubF, ToLocal, 2, IN_LOCAL, IN_LOCAL_PUSHED)
    LOCAL_FLOAT(MulF, ToLocal, 2, IN_LOCAL, IN_LOCAL_PUSHED)
#undef LOCAL_FLOAT
    // The product of two locals added to the top or taken from it; a third
    // form stores the result into field c of the tuple below and drops it.
#define IN_FIELD(v)                                                                          \
  do {                                                                                       \
    Value v_ = (v);                                                                          \
    int32_t w = TupleWord(heap, origin[top + 1], SLOT.c);                                    \
    if (w >= 0) StoreField(heap, static_cast<int32_t>(BlockOrNone(origin[top + 1])), w, v_); \
    top += 2;                                                                                \
  } while (0)
#define LOCAL_LOCAL_MUL(name, form, more, on_top)                    \
  f_LocalLocalMul##name##form : {                                    \
    if (top - 2 < room_floor) [[unlikely]]                           \
      goto first_push_local;                                         \
    FUSED_BUDGET(4 + (more), first_push_local);                      \
    Value product = FLOAT_VALUE(MulF, SLOT_LOCAL(a), SLOT_LOCAL(b)); \
    on_top(FLOAT_VALUE(name, origin[top], product));                 \
    pc = SLOT.next;                                                  \
    goto* FAST_TARGET();                                             \
  }
    LOCAL_LOCAL_MUL(AddF, , 0, ON_TOP)
    LOCAL_LOCAL_MUL(SubF, , 0, ON_TOP)
    LOCAL_LOCAL_MUL(AddF, ToLocal, 2, IN_LOCAL)
    LOCAL_LOCAL_MUL(SubF, ToLocal, 2, IN_LOCAL)
    LOCAL_LOCAL_MUL(AddF, SetDrop, 2, IN_FIELD)
    LOCAL_LOCAL_MUL(SubF, SetDrop, 2, IN_FIELD)
#undef LOCAL_LOCAL_MUL
#undef ON_TOP
#undef PUSHED
#undef IN_LOCAL
#undef IN_LOCAL_PUSHED
#undef IN_FIELD
    // A field or element of local a updated in place, read and written with
    // one test of the tuple: field b with the product of the locals in c
    // added or taken, or the element at local b with the constant c.
#define UPDATE_IN_PLACE(label, field, with, name)                             \
  f_##label : {                                                               \
    if (top - 4 < room_floor) [[unlikely]]                                    \
      goto first_push_local;                                                  \
    FUSED_BUDGET(9, first_push_local);                                        \
    Value t = SLOT_LOCAL(a);                                                  \
    int32_t w = TupleWord(heap, t, field);                                    \
    with(name, w < 0 ? kNil : heap[w], v);                                    \
    if (w >= 0) StoreField(heap, static_cast<int32_t>(BlockOrNone(t)), w, v); \
    pc = SLOT.next;                                                           \
    goto* FAST_TARGET();                                                      \
  }
// The new value v of the old one.
#define WITH_PRODUCT(name, old, v)                                 \
  Value product = FLOAT_VALUE(MulF, LOCAL_IN_C(0), LOCAL_IN_C(8)); \
  Value v = FLOAT_VALUE(name, old, product)
#define WITH_CONSTANT(name, old, v) Value v = VALUE_AT_CONSTANT(name, old, SLOT.c)
    UPDATE_IN_PLACE(FieldUpdateMulAddF, SLOT.b, WITH_PRODUCT, AddF)
    UPDATE_IN_PLACE(FieldUpdateMulSubF, SLOT.b, WITH_PRODUCT, SubF)
    UPDATE_IN_PLACE(ElementConstAdd, IndexOf(SLOT_LOCAL(b)), WITH_CONSTANT, Add)
    UPDATE_IN_PLACE(ElementConstSub, IndexOf(SLOT_LOCAL(b)), WITH_CONSTANT, Sub)
#undef UPDATE_IN_PLACE
#undef WITH_PRODUCT
#undef WITH_CONSTANT
#undef FLOAT_VALUE
#undef FLOAT_OF_AddF
#undef FLOAT_OF_SubF
#undef FLOAT_OF_MulF
  f_FieldToLocal : {
    if (top - 1 < room_floor) [[unlikely]]
      goto f_Dup;
    FUSED_BUDGET(4, f_Dup);
    int32_t w = TupleWord(heap, origin[top], SLOT.b);
    SLOT_LOCAL(c) = w < 0 ? kNil : heap[w];
    pc = SLOT.next;
    goto* FAST_TARGET();
  }
  // Both fields read from the tuple as pushed, before either store.
#define PAIR_TO_LOCALS(n, x, y)                                       \
  if (top - 2 < room_floor) [[unlikely]]                              \
    goto first_push_local;                                            \
  FUSED_BUDGET(n, first_push_local);                                  \
  Value t = SLOT_LOCAL(a);                                            \
  int32_t w0 = TupleWord(heap, t, 0), w1 = TupleWord(heap, t, 1);     \
  Value v0 = w0 < 0 ? kNil : heap[w0], v1 = w1 < 0 ? kNil : heap[w1]; \
  LOCAL_AT(x) = v0;                                                   \
  LOCAL_AT(y) = v1;
  f_LocalFieldsToLocals : {
    PAIR_TO_LOCALS(10, SLOT.b, SLOT.c)
    pc = SLOT.next;
    goto* FAST_TARGET();
  }
  f_PairNilBranch : {
    PAIR_TO_LOCALS(14, SLOT.b & 0xff, SLOT.b >> 8)
    pc = v0 == kNil ? SLOT.next : static_cast<uint32_t>(SLOT.c);
    goto* FAST_TARGET();
  }
#undef PAIR_TO_LOCALS
  f_StoreDrop:
    FUSED_BUDGET(2, first_store_local);
    SLOT_LOCAL(a) = origin[top++];
    pc = SLOT.next;
    goto* FAST_TARGET();
  f_StoreJump:
    FUSED_BUDGET(2, first_store_local);
    SLOT_LOCAL(a) = origin[top];
    pc = static_cast<uint32_t>(SLOT.c);
    goto* FAST_TARGET();
    // A store into an array or a tuple whose value is dropped.
#define DROPPED()        \
  do {                   \
    top++;               \
    pc = SLOT.next;      \
    goto* FAST_TARGET(); \
  } while (0)
#define ALONE()      \
  do {               \
    pc = SLOT.alone; \
    FNEXT();         \
  } while (0)
  f_ArraySetDrop:
    FUSED_BUDGET(2, f_ArraySet);
    ARRAY_SET(DROPPED)
  f_SetFieldDrop:
    FUSED_BUDGET(2, first_set_field);
    SET_FIELD(DROPPED, SLOT.a)
  first_set_field:
    SET_FIELD(ALONE, SLOT.a)
    // A tuple of a fields made only to be called with: they stay where they
    // lie as the arguments and the function goes on top of them, as a call
    // finds them; no block is made.
  f_TupleCall : {
    if (budget < 1) [[unlikely]]
      goto first_make_tuple;
    budget -= 1;
    ptrdiff_t n = SLOT.a;
    Value f = origin[top + n];
    if (f == kNil) {
      top += n;
      origin[top] = kNil;
      pc = SLOT.next;
      FNEXT();
    }
    for (ptrdiff_t i = n; i > 0; i--) origin[top + i] = origin[top + i - 1];
    origin[top] = called = f;
    pc = SLOT.next;
    goto call;
  }
  first_make_tuple:
    MAKE_TUPLE(ALONE, SLOT.a)
#undef DROPPED
#undef ALONE
    // With too little budget, room or no label as the loader makes them, the
    // first instruction alone.
#define GLOBAL_CALL(call)                                                                                             \
  if (budget < 1 || top - 1 < room_floor || !LabelWord(heap, origin[fr + 3], SLOT.a, global_word, true)) [[unlikely]] \
    goto first_push_global;                                                                                           \
  budget -= 1;                                                                                                        \
  origin[--top] = called = heap[global_word];                                                                         \
  pc = SLOT.next;                                                                                                     \
  goto call;
  f_GlobalCall:
    GLOBAL_CALL(call)
  f_GlobalTailCall:
    GLOBAL_CALL(tail_call)
#undef GLOBAL_CALL
    // A sum of a local and a constant, then a call of a global: with too
    // little budget, room or no label, the first instruction alone.
#define LOCAL_CONST_CALL(name, kind, target)                                                                   \
  f_LocalConst##name##kind                                                                                     \
      : if (budget < 4 || top - 2 < room_floor || !LabelWord(heap, origin[fr + 3], SLOT.c, global_word, true)) \
            [[unlikely]] goto first_push_local;                                                                \
  budget -= 4;                                                                                                 \
  origin[top - 1] = VALUE_AT_CONSTANT(name, SLOT_LOCAL(a), SLOT.b);                                            \
  origin[top - 2] = called = heap[global_word];                                                                \
  top -= 2;                                                                                                    \
  pc = SLOT.next;                                                                                              \
  goto target;
    LOCAL_CONST_CALL(Add, Call, call)
    LOCAL_CONST_CALL(Sub, Call, call)
    LOCAL_CONST_CALL(Add, TailCall, tail_call)
    LOCAL_CONST_CALL(Sub, TailCall, tail_call)
#undef LOCAL_CONST_CALL
  f_JumpReturn:
    if (budget < 1) [[unlikely]]
      goto f_Jump;
    budget -= 1;
    goto op_Return;
    // A value worked out, then the Return; the pushes' room tested as step by step.
  f_AddReturn:
    FUSED_BUDGET(1, f_Add);
    returned = VALUE_OF(Add, origin[top + 1], origin[top]);
    goto return_value;
  f_ConsReturn:
    FUSED_BUDGET(1, f_Cons);
#define RETURNED() goto op_Return
    MAKE_TUPLE(RETURNED, 2)
#undef RETURNED
  f_LocalReturn:
    if (top - 1 < room_floor) [[unlikely]]
      goto first_push_local;
    FUSED_BUDGET(SLOT.b, first_push_local);
    returned = SLOT_LOCAL(a);
    goto return_value;
    // A constant or a local moved into local c.
  f_ConstToLocal:
    if (top - 1 < room_floor) [[unlikely]]
      goto first_push_constant;
    FUSED_BUDGET(3, first_push_constant);
    SLOT_LOCAL(c) = SLOT.a;
    pc = SLOT.next;
    goto* FAST_TARGET();
  f_LocalToLocal:
    if (top - 1 < room_floor) [[unlikely]]
      goto first_push_local;
    FUSED_BUDGET(3, first_push_local);
    SLOT_LOCAL(c) = SLOT_LOCAL(a);
    pc = SLOT.next;
    goto* FAST_TARGET();
    // A local into an array in locals, where the store's value is dropped:
    // at a local, or at a local plus or minus a constant.
#define LOCAL_SET_DROP(name, count, index, value)                          \
  f_##name : if (top - 3 < room_floor) [[unlikely]] goto first_push_local; \
  FUSED_BUDGET(count, first_push_local);                                   \
  StoreElement(heap, SLOT_LOCAL(a), index, value);                         \
  pc = SLOT.next;                                                          \
  goto* FAST_TARGET();
#define LOCAL_IN_B(shift) (origin + lb - 255)[(SLOT.b >> (shift)) & 0xff]
    LOCAL_SET_DROP(LocalLocalLocalSetDrop, 5, SLOT_LOCAL(b), SLOT_LOCAL(c))
    LOCAL_SET_DROP(LocalLocalConstAddLocalSetDrop, 7, VALUE_AT_CONSTANT(Add, LOCAL_IN_B(0), SLOT.c), LOCAL_IN_B(8))
    LOCAL_SET_DROP(LocalLocalConstSubLocalSetDrop, 7, VALUE_AT_CONSTANT(Sub, LOCAL_IN_B(0), SLOT.c), LOCAL_IN_B(8))
#undef LOCAL_IN_B
#undef LOCAL_SET_DROP
    // A call of a global with a local: a native known to compute a float
    // function of it runs that inline. Any other value, too little budget or
    // room, or no label: the first instruction alone.
  f_LocalGlobalCall : {
    if (top - 2 < room_floor || !LabelWord(heap, origin[fr + 3], SLOT.b, global_word, true)) [[unlikely]]
      goto first_push_local;
    Value f = heap[global_word];
    const FloatCallee& callee = FloatCalleeEntry(f);
    if (callee.key != KnownKey(f)) [[unlikely]] {
      SAVE();
      LearnFloatCallee(m, f);
      RELOAD();
      goto f_LocalGlobalCall;
    }
    // The words after it as a native's call would check them.
    if (callee.f == FloatFunction::kNone || slots[SLOT.next].need > fr - top + 1) [[unlikely]]
      goto first_push_local;
    FUSED_BUDGET(3, first_push_local);
    origin[--top] = FloatFunctionOf(callee.f, SLOT_LOCAL(a));
    pc = SLOT_OF(SLOT.next);
    goto* FAST_TARGET();
  }
    // Elements i and j of the array in local a swapped through local t
    // (the bytes of c), with one test of the array.
  f_ElementSwap : {
    if (top - 4 < room_floor) [[unlikely]]
      goto first_push_local;
    FUSED_BUDGET(17, first_push_local);
    Value array = SLOT_LOCAL(a);
    int32_t wi = TupleWord(heap, array, IndexOf(LOCAL_IN_C(0)));
    int32_t wj = TupleWord(heap, array, IndexOf(LOCAL_IN_C(8)));
    Value x = wi < 0 ? kNil : heap[wi], y = wj < 0 ? kNil : heap[wj];
    LOCAL_IN_C(16) = x;
    StoreFields(heap, BlockOrNone(array), wi, y, wj, x);
    pc = SLOT.next;
    goto* FAST_TARGET();
  }
    // That swap with the counters' steps and the loop's test after it (their
    // slots): whole rounds with the counters in registers while the budget
    // covers one and both indices (nil none) fall inside an array of no
    // function value's size; the locals written back as the steps leave
    // them, and a round that cannot finish left to the swap's step.
  f_ElementSwapLoop : {
    constexpr int32_t kRound = 32;
    uint32_t block = BlockOrNone(SLOT_LOCAL(a));
    Value vi = LOCAL_IN_C(0), vj = LOCAL_IN_C(8);
    if (top - 4 < room_floor || block >= kNoBlock || (heap[block] & 1) == 0 || heap[block] == kFunctionValueHeader ||
        budget < kRound) [[unlikely]]
      goto f_ElementSwap;
    const Slot& up = SLOT_AT(SLOT.next);
    const Slot& down = SLOT_AT(up.next);
    uint32_t size = static_cast<uint32_t>(heap[block] >> 1), up_by = up.b, down_by = down.b;
    int32_t* elements = heap + block + kBlockHeaderWords;
    Value x = LOCAL_IN_C(16);
    do {
      uint32_t ni = IndexOf(vi), nj = IndexOf(vj);
      if (ni >= size || nj >= size) [[unlikely]]
        break;
      x = elements[ni];
      elements[ni] = elements[nj];
      elements[nj] = x;
      budget -= kRound;
      vi = static_cast<Value>(static_cast<uint32_t>(vi) + up_by);
      vj = static_cast<Value>(static_cast<uint32_t>(vj) - down_by);
      if (vi >= vj) {
        LOCAL_IN_C(0) = vi;
        LOCAL_IN_C(8) = origin[--top] = vj;
        LOCAL_IN_C(16) = x;
        budget++;
        pc = static_cast<uint32_t>(SLOT_AT(down.next).c);
        goto* FAST_TARGET();
      }
    } while (budget >= kRound);
    LOCAL_IN_C(0) = vi;
    LOCAL_IN_C(8) = vj;
    LOCAL_IN_C(16) = x;
    goto f_ElementSwap;
  }
#undef LOCAL_IN_C
  // A fused handler's first instruction alone.
  first_push_local:
    PUSH(SLOT_LOCAL(a));
    pc = SLOT.alone;
    FNEXT();
  first_push_global : {
    GLOBAL_WORD(w, LabelWord, SLOT.a);
    PUSH(heap[w]);
    pc = SLOT.alone;
    FNEXT();
  }
  first_push_constant:
    PUSH(SLOT.a);
    pc = SLOT.alone;
    FNEXT();
  first_store_local:
    SLOT_LOCAL(a) = origin[top];
    pc = SLOT.alone;
    FNEXT();
    // The shared handlers, entered with pc past the opcode as the checked
    // path has it.
#define SHARED_ENTRY(name)                \
  fs_##name : pc = pc / sizeof(Slot) + 1; \
  goto op_##name;
    // These two read their operand from the code.
#define SHARED_ENTRY_CODE(name)  \
  fs_##name : CODE_FROM_FRAME(); \
  pc = pc / sizeof(Slot) + 1;    \
  goto op_##name;
    SHARED_ENTRY(CallTuple)
  fs_Call:
    pc += SLOT_OF(1);
    called = origin[top];
    goto call;
    SHARED_ENTRY(TailCall)
    SHARED_ENTRY(Return)
    SHARED_ENTRY(Bind)
    SHARED_ENTRY_CODE(PushString)
    SHARED_ENTRY(MakeArray)
    SHARED_ENTRY(MakeComm)
    SHARED_ENTRY(MakeCommVar)
    SHARED_ENTRY_CODE(Assert)
    SHARED_ENTRY(AddLocFail)
    SHARED_ENTRY(RemLocFail)
#undef SHARED_ENTRY
#undef SHARED_ENTRY_CODE

    // NEXT() comes here when the code ran out; with no function of this run
    // active the entry instruction was all.
  off_code:
    if (lb_ == 0) return 1;
    if (code_ == nullptr) Fault(__LINE__, "(!) Interpreter: function without code\n");
    Fault(__LINE__, "(!) Interpreter: pc %u outside the code (%u bytes)\n", pc_, static_cast<unsigned>(code_len_));
  slice:
    budget_ = g_slice_instructions - 1;
    if (g_life_socket_hook != nullptr && g_life_socket_hook(m)) throw Exception(ERROR_AT_LINE(ErrSyntax));
    // A nested run that failed has ended the machine; stop here too.
    if (m->error != 0) throw Exception(m->error);
    ForgetCode(state);
    LOAD();
    if (slots != nullptr) goto* FAST_TARGET();
    if (pc >= code_len_) [[unlikely]] {
      SAVE();
      goto off_code;
    }
    op = code_[pc++];
    goto* kTargets[op];
  } catch (const Exception& e) {
    // The throw saved the state.
    if (e.Length() > 0) LogWrite(LogError, e.Text());
    m->error = e.Code();
    return e.Code();
  }
#undef SAVE
#undef RELOAD
#undef CODE_FROM_FRAME
#undef RECODE
#undef LOAD
#undef ENSURE
#undef PUSH
#undef ALLOC
#undef OPERAND
#undef JUMP_TO
#undef NEXT
#undef SLOT
#undef SLOT_AT
#undef SLOT_OF
#undef FAST_TARGET
#undef FNEXT
#undef FUSED_BUDGET
#undef FNEXT_AFTER
#undef F1
#undef F2
#undef F3
#undef F5
#undef MNEXT
#undef LOCAL_CHECK
#undef PUSH_LOCAL
#undef STORE_LOCAL
#undef CHECKED_PUSH_LOCAL
#undef CHECKED_STORE_LOCAL
#undef FAST_PUSH_LOCAL
#undef FAST_STORE_LOCAL
#undef FAIL
#undef LOCALS
#undef FAULT
#undef BAD
#undef GLOBAL_WORD
#undef PUSH_GLOBAL
#undef STORE_GLOBAL
#undef CHECKED_PUSH_GLOBAL
#undef CHECKED_STORE_GLOBAL
#undef FAST_PUSH_GLOBAL
#undef FAST_STORE_GLOBAL
#undef GET_FIELD
#undef SET_FIELD
#undef CHECKED_GET_FIELD
#undef CHECKED_SET_FIELD
#undef FAST_GET_FIELD
#undef FAST_SET_FIELD
#undef SHORT_FORMS
#undef PUSH_CONSTANT
#undef READ16
#undef INT_BINARY
#undef UNARY
#undef FLOAT_BINARY
#undef DIVIDE
#undef SHIFT
#undef NIL_OR
#undef EITHER_NIL
#undef NIL_BESIDE_CONSTANT
#undef VALUE_OF
#undef VALUE_AT_CONSTANT
#undef JUMPS_AFTER
#undef OPERATOR_Add
#undef OPERATOR_Sub
#undef OPERATOR_Lt
#undef HOLDS_Lt
#undef NIL_RULE_Lt
#undef OPERATOR_Gt
#undef HOLDS_Gt
#undef NIL_RULE_Gt
#undef OPERATOR_Le
#undef HOLDS_Le
#undef NIL_RULE_Le
#undef OPERATOR_Ge
#undef HOLDS_Ge
#undef NIL_RULE_Ge
#undef OPERATOR_Eq
#undef HOLDS_Eq
#undef NIL_RULE_Eq
#undef OPERATOR_Ne
#undef HOLDS_Ne
#undef NIL_RULE_Ne
#undef BINARY
#undef LOCAL_CONST
#undef LOCAL_CONST_BRANCH
#undef LOCAL_CONST_STORE
#undef STORE_SUM
#undef LOCAL_LOCAL_BRANCH
#undef LOCAL_GLOBAL_BRANCH
#undef BRANCH
#undef FUSED_BRANCH
#undef LOOP_TEST
#undef NO_LOOP_TEST
#undef FUSED_LABEL
#undef ARRAY_SIZE
#undef ARRAY_GET
#undef ARRAY_SET
#undef ARRAY_CHECK
#undef MAKE_TUPLE
#undef CHECKED_MAKE_TUPLE
#undef MAKE_COMM
#undef CALL
#undef KNOWN_ENTRY
#undef KNOWN_CALL
#undef KNOWN_FRAME
#undef PUSH_FRAME
#undef FUNCTION_WORDS
#undef KNOWN_WORDS
#undef PUSH_ROOM
#undef PUSH_MAKE_ROOM
#undef REPLACE_FRAME
#undef REPLACE_ROOM
#undef REPLACE_MAKE_ROOM
#undef CHECK_CODE
#undef SUSPECT
#undef FIND_RECORD
#undef ENTER
#undef OPERATORS
#undef NOPS_8
#undef OPCODE_TABLE
#undef CHECKED_LABEL
#undef FAST_OWN
#undef FAST_SHARED
}

int MachineExecute(Machine* m, int first_opcode) {
  Interpreter interpreter(m);
  return interpreter.Run(first_opcode);
}

int CallFunctionValue(Machine* m) { return MachineExecute(m, OpCall); }

void InterpreterSetLifeSocketHook(LifeSocketHook hook) { g_life_socket_hook = hook; }

void InterpreterKnowFloatNative(NativeFunction native, FloatFunction f) {
  int32_t i = 0;
  while (i < g_float_native_count && g_float_natives[i].native != native) i++;
  if (i == kFloatNatives) return;
  g_float_natives[i] = {native, f};
  if (i == g_float_native_count) g_float_native_count++;
}

void InterpreterSetSliceInstructions(int32_t n) { g_slice_instructions = n > 0 ? n : kSliceInstructions; }
