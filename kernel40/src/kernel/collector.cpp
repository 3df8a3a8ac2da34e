#include "kernel/collector.h"

#include <cstring>

#include "kernel/log.h"
#include "kernel/machine.h"
#include "kernel/records2d.h"
#include "kernel/veskobj.h"

// Header word 1 holds the marks and the link of the work list of tuples
// still to scan (later the forwarding), so a collection needs no memory of
// its own and no recursion.

namespace {

enum class Phase { Idle, Marked, Busy };

Phase g_phase = Phase::Idle;
bool g_stress = false;

constexpr int32_t kNoBlock = -1;
// Pass 1 marks with bit 0. When pass 2 destroyed objects, their records and
// what only they reached are marked but no longer reachable, so everything is
// marked afresh with bit 1: forwarding and sliding then keep the same blocks.
constexpr int32_t kFirstMark = 1;
constexpr int32_t kFreshMark = 2;

int Corrupt(Machine* m, int code) {
  if (m->error == 0) m->error = code;
  return code;
}

// Block index of v when it references a block of that kind with at least
// `fields` fields lying wholly below `used`; -1 otherwise.
int32_t BlockAt(const Machine* m, Value v, int32_t kind, int32_t fields) {
  if (!ValueIsRef(v)) return -1;
  int32_t b = RefBlock(v);
  if (b < 0 || b > m->used - kBlockHeaderWords) return -1;
  int32_t header = m->heap[b];
  if (header < 0 || (header & 1) != kind || (header >> 1) < fields || (header >> 1) > m->used - kBlockHeaderWords - b)
    return -1;
  return b;
}

// Block index of the string v (its bytes and NUL inside the block), or -1.
int32_t StringAt(const Machine* m, Value v) {
  int32_t b = BlockAt(m, v, kRawBlock, 2);
  return b >= 0 && StringLength(m, b) >= 0 && StringLength(m, b) < (BlockSize(m, b) - 1) * 4 ? b : -1;
}

// Whether a block of that header fits in the room words left from it (at
// least 1). A negative header reads as too large, as does any header when
// the room is less than the header words: one compare.
static_assert(kBlockHeaderWords <= 2, "a room of 1 word must compare below every header");
inline bool Fits(int32_t header, int32_t room) {
  return static_cast<uint32_t>(header) < static_cast<uint32_t>(2 * (room - kBlockHeaderWords) + 2);
}

// While marking, word 1 holds the marks in bits 0 and 1 and, for a tuple on
// the work list, the next block of the list plus one above them (0 after
// the last). Block indices stay below kHeapMaxWords - 1.
inline int32_t Pending(int32_t list, int32_t mark) {
  return static_cast<int32_t>(static_cast<uint32_t>(list + 1) << 2) | mark;
}
inline int32_t NextPending(const int32_t* block) {
  return static_cast<int32_t>(static_cast<uint32_t>(block[1]) >> 2) - 1;
}

// Marks the block of v with mark; a tuple goes on the work list (a raw block
// has nothing to scan). false for a reference to no block of the heap. A
// block's header is checked when it is first marked, so that a reference to
// a marked one costs only the test of its mark. The heap's address and used
// words come as arguments, so that the marks written make the caller read
// neither again; `last` is the used words less one (0 for none), the first
// index where no block fits.
inline bool Visit(int32_t* heap, int32_t last, int32_t mark, int32_t& list, Value v) {
  if (!ValueIsRef(v)) return true;
  int32_t b = RefBlock(v);
  if (static_cast<uint32_t>(b) >= static_cast<uint32_t>(last)) return false;
  int32_t* const block = heap + b;
  if (block[1] & mark) return true;
  if (!Fits(block[0], last + 1 - b)) return false;
  if (block[0] & 1) {
    block[1] = Pending(list, mark);
    list = b;
  } else {
    block[1] |= mark;
  }
  return true;
}

struct Marker {
  Machine* m;
  int32_t mark;
  int32_t list = kNoBlock;
  bool fault = false;

  int32_t Last() const { return m->used > 0 ? m->used - 1 : 0; }

  [[gnu::cold]] void Fault() {
    if (!fault) ERROR_AT_LINE(ErrSyntax);
    fault = true;
  }

  void Mark(Value v) {
    if (!Visit(m->heap, Last(), mark, list, v)) Fault();
  }

  void Drain() {
    int32_t* const heap = m->heap;
    const int32_t last = Last();
    int32_t pending = list;
    while (pending != kNoBlock) {
      const int32_t* const block = heap + pending;
      pending = NextPending(block);
      for (const Value *field = block + kBlockHeaderWords, *end = field + (block[0] >> 1); field < end; field++)
        if (!Visit(heap, last, mark, pending, *field)) Fault();
    }
    list = kNoBlock;
  }

  // The stack's words but the one at except (0 for none), which reads as
  // a number meanwhile so that the loop tests no index.
  void MarkStack(int32_t except) {
    int32_t* const heap = m->heap;
    const int32_t last = Last();
    Value* const origin = m->origin;
    const bool skip = except >= m->top && except < 0;
    const Value kept = skip ? origin[except] : 0;
    if (skip) origin[except] = IntValue(0);
    for (int32_t i = m->top; i < 0; i++)
      if (!Visit(heap, last, mark, list, origin[i])) Fault();
    if (skip) origin[except] = kept;
  }

  // The records of RootObjects, but not its cells and not the bitmap objects.
  void MarkObjectRecords(Value list_head, int32_t bitmap_type) {
    // A list of more cells than the heap can hold has a cycle.
    int32_t cells_left = m->used / (kBlockHeaderWords + 2);
    for (Value c = list_head; c != kNil && !fault; c = m->heap[RefBlock(c) + kBlockHeaderWords + 1]) {
      if (BlockAt(m, c, kTuple, 2) < 0 || cells_left-- == 0) {
        ERROR_AT_LINE(ErrSyntax);
        fault = true;
        return;
      }
      Value head = m->heap[RefBlock(c) + kBlockHeaderWords];
      int32_t record = BlockAt(m, head, kTuple, kObjectRecordFixedFields);
      if (record < 0 || bitmap_type < 0 || BlockGetField(m, record, ObjectType) != IntValue(bitmap_type)) Mark(head);
    }
  }
};

// Clears word 1 of the blocks below `end` after a collection gave up.
void ClearMarks(Machine* m, int32_t end) {
  for (int32_t b = 0; b < end;) {
    int32_t header = m->heap[b];
    int32_t size = (header >> 1) + kBlockHeaderWords;
    if (header < 0 || size > m->used - b) return;
    m->heap[b + 1] = 0;
    b += size;
  }
}

// Gives up the forwarding at block b, whose header does not fit the heap.
[[gnu::cold]] bool Unfit(Machine* m, int32_t b) {
  int32_t header = m->heap[b];
  if (header < -4) LogPrintf(LogDebug, "realsize=%x\n", (header >> 1) + kBlockHeaderWords);
  ERROR_AT_LINE(ErrSyntax);
  ClearMarks(m, b);
  return false;
}

// Pass 4: each kept block's new reference (odd) in word 1; false for a
// header that does not fit the heap. The blocks below the first dropped one
// stay where they are: their word 1 is cleared (ready for the next
// collection), and *dense is that block's index (used when none is
// dropped). The first block of each run of dropped ones gets in word 1 the
// index of the next kept block (or used) times 2 (even), so that the later
// passes step over the run at once. Runs of kept and of dropped blocks each
// have a loop of their own, so that a block costs one test of its mark.
bool Forward(Machine* m, int32_t mark, int32_t* dense) {
  int32_t* const heap = m->heap;
  const int32_t used = m->used;
  int32_t* const end = heap + used;
  auto fits = [end](const int32_t* block) { return Fits(block[0], static_cast<int32_t>(end - block)); };
  auto index = [heap](const int32_t* block) { return static_cast<int32_t>(block - heap); };
  int32_t* block = heap;
  for (;; block += (block[0] >> 1) + kBlockHeaderWords) {
    if (block == end) {
      *dense = used;
      return true;
    }
    if (!fits(block)) return Unfit(m, index(block));
    if (!(block[1] & mark)) break;
    block[1] = 0;
  }
  *dense = index(block);
  // The new reference of the next kept block: a reference moves by twice
  // the words it moves by.
  for (Value to = RefValue(*dense);;) {
    int32_t* const run = block;  // a dropped block, the first of its run
    do {
      block += (block[0] >> 1) + kBlockHeaderWords;
      if (block == end) {
        run[1] = used * 2;
        return true;
      }
      if (!fits(block)) return Unfit(m, index(block));
    } while (!(block[1] & mark));
    run[1] = index(block) * 2;
    do {  // the block is kept
      block[1] = to;
      int32_t size = (block[0] >> 1) + kBlockHeaderWords;
      to += 2 * size;
      block += size;
      if (block == end) return true;
      if (!fits(block)) return Unfit(m, index(block));
    } while (block[1] & mark);
  }
}

// Pass 5: every reference to a block from dense on takes the block's new
// reference, in the stack and in the kept tuples, walked in heap order.
// When nothing is dropped, nothing moves.
void Rewrite(Machine* m, int32_t dense) {
  int32_t* const heap = m->heap;
  const int32_t used = m->used;
  // A reference compares as a word: it names a block from dense on when it
  // is at least dense's reference.
  const int32_t* const words1 = heap + 1;
  auto rewrite = [words1, from = RefValue(dense)](int32_t& word) {
    if ((word & 1) && word >= from) word = words1[RefBlock(word)];
  };
  // The fields of the block there; the block after it.
  auto rewrite_fields = [&](int32_t* block) {
    int32_t header = block[0];
    int32_t* field = block + kBlockHeaderWords;
    int32_t* const next = field + (header >> 1);
    if (header & 1)  // only tuples have fields to rewrite
      for (; field < next; field++) rewrite(*field);
    return next;
  };
  if (dense == used) return;
  for (int32_t* block = heap; block < heap + dense;) block = rewrite_fields(block);
  for (int32_t i = m->top; i < 0; i++) rewrite(m->origin[i]);
  for (int32_t *block = heap + dense, *const end = heap + used; block < end;)
    block = block[1] & 1 ? rewrite_fields(block) : heap + (block[1] >> 1);
}

// Moves N words down (to lies below from), read whole before written.
template <int N>
inline void MoveWords(int32_t* to, const int32_t* from) {
  int32_t words[N];
  std::memcpy(words, from, sizeof words);
  std::memcpy(to, words, sizeof words);
}

// A block of size words down to `to`: the small sizes of list cells, tuples
// and short texts without a call, the pair of a list cell (the most common
// block) before any table of cases.
inline void MoveBlock(int32_t* to, const int32_t* from, int32_t size) {
  if (size == 2 + kBlockHeaderWords) [[likely]]
    return MoveWords<2 + kBlockHeaderWords>(to, from);
  switch (size) {
    case 3: return MoveWords<3>(to, from);
    case 5: return MoveWords<5>(to, from);
    case 6: return MoveWords<6>(to, from);
    case 7: return MoveWords<7>(to, from);
    case 8: return MoveWords<8>(to, from);
    default: std::memmove(to, from, sizeof(int32_t) * size);
  }
}

// Pass 6: kept blocks from dense on slide down in order; a run of dropped
// ones is stepped over through its first block's word 1.
void Slide(Machine* m, int32_t dense) {
  int32_t* const heap = m->heap;
  int32_t* to = heap + dense;
  for (int32_t *block = heap + dense, *const end = heap + m->used; block < end;) {
    if (!(block[1] & 1)) {
      block = heap + (block[1] >> 1);
      continue;
    }
    int32_t size = (block[0] >> 1) + kBlockHeaderWords;
    block[1] = 0;
    MoveBlock(to, block, size);
    to += size;
    block += size;
  }
  m->used = static_cast<int32_t>(to - heap);
}

int Collect(Machine* m) {
  // Before the machine has pushed its ten roots there is no object list.
  bool roots = MachineHasRoots(m) && m->base >= m->top;
  int32_t objects = roots ? m->base + RootObjects : 0;  // 0 is no stack word
  Marker marker{m, kFirstMark};

  marker.MarkStack(objects);
  if (roots) marker.MarkObjectRecords(m->origin[objects], ObjectTypeFind(kBitmapObjectTypeName));
  marker.Drain();
  if (marker.fault) {
    ClearMarks(m, m->used);
    return Corrupt(m, ErrSyntax);
  }

  int32_t destroyed = 0;
  if (roots) {
    g_phase = Phase::Marked;
    destroyed = HeapDropFloatingBitmaps(m);
    g_phase = Phase::Busy;
  }

  if (destroyed > 0) {
    marker.mark = kFreshMark;
    marker.MarkStack(0);
  } else if (roots) {
    marker.Mark(m->origin[objects]);
  }
  marker.Drain();
  if (marker.fault) {
    ClearMarks(m, m->used);
    return Corrupt(m, ErrSyntax);
  }

  int32_t dense = 0;
  if (!Forward(m, marker.mark, &dense)) return Corrupt(m, ErrSyntax);
  Rewrite(m, dense);
  Slide(m, dense);
  return 0;
}

}  // namespace

int HeapCollect(Machine* m) {
  if (g_phase != Phase::Idle) return 0;
  LogPrintf(LogTrace, "pp : %d\n", m->top);
  // The system's own log texts, kept in their language.
  LogPrintf(LogTrace, "debut GC : %x/%x\n", m->used, m->capacity);
  if (m->used < 0 || m->top > 0 || StackFreeGap(m) < 0) return Corrupt(m, ERROR_AT_LINE(ErrSyntax));
  g_phase = Phase::Busy;
  int rc = Collect(m);
  g_phase = Phase::Idle;
  g_heap_generation++;
  LogPrintf(LogTrace, "fin GC : %x\n", m->used);
  return rc;
}

// Destructors are plug-in code run in the middle of the collection: they may
// allocate (the heap may grow, never collect, so block indices hold) and may
// destroy other objects, which ObjectCellLive steps over.
int32_t HeapDropFloatingBitmaps(Machine* m) {
  if (g_phase != Phase::Marked) return 0;
  g_phase = Phase::Busy;
  int32_t type = ObjectTypeFind(kBitmapObjectTypeName);
  int32_t count = 0;
  int32_t destroyed = 0;
  Value next = kNil;
  for (Value c = type < 0 ? kNil : ObjectCellLive(m, MachineGetRoot(m, RootObjects)); c != kNil;
       c = ObjectCellLive(m, next)) {
    next = BlockGetField(m, RefBlock(c), 1);
    int32_t record = BlockAt(m, BlockGetField(m, RefBlock(c), 0), kTuple, kObjectRecordFixedFields);
    if (record < 0 || BlockGetField(m, record, ObjectType) != IntValue(type)) continue;
    count++;
    int32_t handle_block = BlockAt(m, BlockGetField(m, record, ObjectValue), kTuple, kHandleBlock2DFields);
    if (handle_block >= 0 && (m->heap[handle_block + 1] & kFirstMark)) continue;
    int32_t bitmap = handle_block < 0
                         ? -1
                         : BlockAt(m, BlockGetField(m, handle_block, Handle2DRecord), kRawBlock, kBitmapRecordFields);
    Value source = handle_block < 0 ? kNil : BlockGetField(m, handle_block, Handle2DSource);
    int32_t name = StringAt(m, source);
    if (bitmap < 0 || (source != kNil && name < 0)) {
      // Not a bitmap's handle block: the object is kept as it is.
      ERROR_AT_LINE(ErrSyntax);
      continue;
    }
    LogWrite(LogDebug, ">>>>>>>FLOATING BITMAP\n");
    if (source == kNil)
      LogWrite(LogDebug, "bitmap is _CRbitmap\n");
    else
      LogPrintf(LogDebug, "bitmap is _LDbitmap : %s\n", StringData(m, name));
    LogPrintf(LogDebug, "deleting bitmap %x %d %d\n", BlockGetField(m, bitmap, BitmapId),
              BlockGetField(m, bitmap, BitmapWidth), BlockGetField(m, bitmap, BitmapHeight));
    ObjectDestroy(m, record, 1);
    destroyed++;
  }
  LogPrintf(LogDebug, "---NbBitmaps = %d\n", count);
  return destroyed;
}

void CollectorSetStress(bool on) { g_stress = on; }

bool CollectorStressDue() { return g_stress && g_phase == Phase::Idle; }
