// The machine: value encoding, heap blocks, the value stack and allocation.
//
// Every script value is one 32-bit word. Blocks grow upward from heap word 0,
// the stack grows downward from the end of the same array. A block index (and
// every address into the heap) is valid only until the next allocation, which
// may collect (blocks slide) or grow (the array moves): keep values that must
// survive an allocation on the stack.
#pragma once

#include <cstdint>
#include <cstring>

using Value = int32_t;

constexpr Value kNil = -1;

constexpr Value IntValue(int32_t n) { return static_cast<Value>(static_cast<uint32_t>(n) << 1); }
constexpr int32_t ValueInt(Value v) { return v >> 1; }
constexpr bool ValueIsRef(Value v) { return (v & 1) != 0 && v != kNil; }
constexpr Value RefValue(int32_t block) { return static_cast<Value>((static_cast<uint32_t>(block) << 1) | 1u); }
constexpr int32_t RefBlock(Value v) { return v >> 1; }

// Floats keep their IEEE single bits with the lowest mantissa bit cleared.
inline Value FloatValue(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return static_cast<Value>(bits & ~1u);
}
inline float ValueFloat(Value v) {
  float f;
  uint32_t bits = static_cast<uint32_t>(v);
  std::memcpy(&f, &bits, 4);
  return f;
}

enum BlockKind : int32_t { kRawBlock = 0, kTuple = 1 };
constexpr int32_t kBlockHeaderWords = 2;

// A reference holds a block index in 31 bits, so a heap never grows past
// this many words whatever memorymax allows.
constexpr int32_t kHeapMaxWords = 1 << 30;
// Heap grows and the collector asks for headroom in steps of this many words.
constexpr int32_t kHeapStep = 0x40000;
constexpr int32_t kStackReserve = 16;

// Field order is the machine's own record; plug-ins only hold a pointer to it.
struct Machine {
  int32_t* heap;
  int32_t capacity;
  int32_t top;
  int32_t base;
  int32_t used;
  int32_t reserve;
  int32_t spare;
  int32_t error;
  int32_t* origin;
};

enum MachineRootIndex : int32_t {
  RootChannel = 0,
  RootChannels = 1,
  RootResources = 2,
  RootObjects = 3,
  RootServers = 4,
  RootHostEnv = 5,
  RootSystemEnv = 6,
  RootUnused = 7,
  RootMachineName = 8,
  RootSocketTable = 9,
  kMachineRootCount = 10,
};

enum ErrorCode : int32_t {
  ErrMemory = -1,
  ErrSyntax = -2,
  ErrBytecode = -3,
  ErrDivision = -4,
  ErrNotFound = -5,
  ErrLink = -6,
  ErrIndex = -9,
  ErrEmptyPrototype = -10,
  ErrCannotWrite = -11,
  ErrClosedMachine = -12,
};

// Internal consistency checks fail through this: it names the kernel source
// file and line that found the fault, then returns code.
int ErrorAtLine(int line, const char* file, int code);
#define ERROR_AT_LINE(code) ErrorAtLine(__LINE__, __FILE_NAME__, (code))

// The message of an error code at LogError; nothing for other codes. A
// failure described with MachineFailureDescribe shows its own message in
// place of its code's, once.
void LogMachineError(int code);
// The message the next LogMachineError of that code writes instead of the
// code's own: a compile failure whose code is also a run-time error's.
void MachineFailureDescribe(int code, const char* message);

// --- heap lifecycle ---------------------------------------------------------
int HeapInit(Machine* m, int32_t words);
void HeapRelease(Machine* m);
int HeapEnsure(Machine* m, int32_t size, int32_t words);
int HeapGrow(Machine* m, int32_t words);
int32_t HeapLimitWords();

// --- stack -------------------------------------------------------------------
int StackPush(Machine* m, Value v);
inline int StackPushQuick(Machine* m, Value v) {
  m->origin[--m->top] = v;
  return 0;
}
int StackDup(Machine* m);
Value StackPull(Machine* m);
inline int32_t StackGetTop(const Machine* m) { return m->top; }
inline void StackSetTop(Machine* m, int32_t top) { m->top = top; }
inline Value StackPeek(const Machine* m, int32_t depth) { return m->origin[m->top + depth]; }
inline void StackPoke(Machine* m, int32_t depth, Value v) { m->origin[m->top + depth] = v; }
inline Value StackGetAt(const Machine* m, int32_t i, int32_t j) { return m->origin[i + j]; }
inline void StackSetAt(Machine* m, int32_t i, int32_t j, Value v) { m->origin[i + j] = v; }
// The roots exist once machine start has pushed them (base below 0); until
// then every root reads as nil and writes go nowhere.
inline bool MachineHasRoots(const Machine* m) { return m->base <= -kMachineRootCount; }
inline Value MachineGetRoot(const Machine* m, int32_t i) { return MachineHasRoots(m) ? m->origin[m->base + i] : kNil; }
inline void MachineSetRoot(Machine* m, int32_t i, Value v) {
  if (MachineHasRoots(m)) m->origin[m->base + i] = v;
}
inline int32_t StackFreeGap(const Machine* m) { return m->capacity + m->top - m->used; }

// --- blocks (a block is its header's word index) -----------------------------
// Moves on at every collection, heap set up or released and every field
// written here into a tuple of a function value's size: what the
// interpreter keeps by block index stays true while it stands still.
inline uint64_t g_heap_generation = 1;
constexpr Value kFunctionValueHeader = 5 * 2 + kTuple;

inline Value BlockGetField(const Machine* m, int32_t b, int32_t i) { return m->heap[b + kBlockHeaderWords + i]; }
inline void BlockSetField(Machine* m, int32_t b, int32_t i, Value v) {
  m->heap[b + kBlockHeaderWords + i] = v;
  if (m->heap[b] == kFunctionValueHeader) [[unlikely]]
    g_heap_generation++;
}
inline uint8_t* BlockData(Machine* m, int32_t b) { return reinterpret_cast<uint8_t*>(m->heap + b + kBlockHeaderWords); }
inline char* StringData(Machine* m, int32_t b) { return reinterpret_cast<char*>(m->heap + b + kBlockHeaderWords + 1); }
inline int32_t BlockSize(const Machine* m, int32_t b) { return m->heap[b] >> 1; }
inline bool BlockIsTuple(const Machine* m, int32_t b) { return (m->heap[b] & 1) != 0; }
inline int32_t BlockGetField0(const Machine* m, int32_t b) { return m->heap[b + kBlockHeaderWords]; }
inline void BlockSetField0(Machine* m, int32_t b, int32_t w) { BlockSetField(m, b, 0, w); }

int32_t BlockAlloc(Machine* m, int32_t n, int32_t kind);
int32_t BlockAllocZero(Machine* m, int32_t n, int32_t kind);

// Field counts of the raw texts.
constexpr int32_t StringFields(int32_t len) { return ((len + 4) >> 2) + 1; }
constexpr int32_t SoldFields(int32_t len) { return (len + 4) >> 2; }

// A string's byte length and a Sold text's bytes.
inline int32_t StringLength(const Machine* m, int32_t b) { return BlockGetField0(m, b); }
inline const char* SoldData(Machine* m, int32_t b) { return reinterpret_cast<const char*>(BlockData(m, b)); }

int StackMakeTuple(Machine* m);
int Mpushstrblox(Machine* m, const char* text);
int StackPushBuffer(Machine* m, const void* bytes, int32_t length);
int StackPushText(Machine* m, const char* text);
int StackPushLiteral(Machine* m, const char* quoted);
// The bytes between the quotes of a literal of `length` bytes, escapes
// decoded, into out (length - 2 bytes suffice); returns their count.
int32_t LiteralDecode(const char* quoted, int32_t length, char* out);
