#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "kernel/collector.h"
#include "kernel/log.h"
#include "kernel/machine.h"
#include "kernel/records2d.h"
#include "kernel/veskobj.h"
#include "support/heap_check.h"
#include "support/log_capture.h"
#include "support/test_machine.h"

namespace {

struct Stress {
  explicit Stress(bool on) { CollectorSetStress(on); }
  ~Stress() { CollectorSetStress(false); }
};

// The top n values become one tuple.
void MakeTuple(Machine* m, int32_t n) {
  ASSERT_EQ(StackPush(m, IntValue(n)), 0);
  ASSERT_EQ(StackMakeTuple(m), 0);
}

std::string StringAt(Machine* m, Value v) {
  int32_t b = RefBlock(v);
  return std::string(StringData(m, b), StringLength(m, b));
}

std::string Hex(int32_t n) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", n);
  return text;
}

size_t Count(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) n++;
  return n;
}

// --- bitmap and window objects as the 2D plug-in makes them ---------------------

int32_t g_bitmap_type;
int32_t g_window_type;
std::vector<int32_t> g_released;  // bitmap ids, in destruction order
std::vector<int32_t> g_closed;    // window handles
int32_t g_note_slot;              // when set: a list that bitmap destructors extend
int32_t g_note_words;             // words of each note

int ReleaseBitmap(Machine* m, int32_t handle, Value value) {
  g_released.push_back(handle);
  BlockSetField(m, RefBlock(BlockGetField(m, RefBlock(value), Handle2DRecord)), BitmapPixels, 0);
  if (g_note_slot == 0) return 0;
  EXPECT_EQ(HeapCollect(m), 0);  // a nested request is ignored
  int32_t note = BlockAlloc(m, g_note_words, kRawBlock);
  EXPECT_GE(note, 0);
  BlockSetField(m, note, 0, handle);
  BlockSetField(m, note, g_note_words - 1, ~handle);
  EXPECT_EQ(StackPush(m, RefValue(note)), 0);
  EXPECT_EQ(StackPush(m, StackGetAt(m, g_note_slot, 0)), 0);
  MakeTuple(m, 2);
  StackSetAt(m, g_note_slot, 0, StackPull(m));
  return 0;
}

int CloseWindow(Machine*, int32_t handle, Value) {
  g_closed.push_back(handle);
  return 0;
}

// The source (nil, a file name) on the top becomes the new bitmap's value.
void PushBitmap(Machine* m, int32_t id, int32_t width, int32_t height, int32_t parent_type = 0,
                int32_t parent_handle = 0) {
  ASSERT_EQ(StackPush(m, MachineGetRoot(m, RootChannel)), 0);
  ASSERT_EQ(StackPush(m, IntValue(Kind2DBitmap)), 0);
  ASSERT_EQ(StackPush(m, kNil), 0);
  int32_t record = BlockAllocZero(m, kBitmapRecordFields, kRawBlock);
  ASSERT_GE(record, 0);
  BlockSetField(m, record, BitmapWidth, width);
  BlockSetField(m, record, BitmapHeight, height);
  BlockSetField(m, record, BitmapId, id);
  BlockSetField(m, record, BitmapPixels, 1);
  ASSERT_EQ(StackPush(m, RefValue(record)), 0);
  ASSERT_EQ(StackPush(m, StackPeek(m, 4)), 0);
  MakeTuple(m, kHandleBlock2DFields);
  ASSERT_EQ(ObjectCreate(m, g_bitmap_type, id, parent_type, parent_handle), 0);
  StackPoke(m, 1, StackPeek(m, 0));
  StackPull(m);
}

void PushBitmapNamed(Machine* m, int32_t id, int32_t width, int32_t height, const char* source, int32_t parent_type = 0,
                     int32_t parent_handle = 0) {
  ASSERT_EQ(Mpushstrblox(m, source), 0);
  PushBitmap(m, id, width, height, parent_type, parent_handle);
}

// A window whose value is a tuple holding the string "window <handle>".
void PushWindow(Machine* m, int32_t handle, int32_t parent_type = 0, int32_t parent_handle = 0) {
  ASSERT_EQ(StackPush(m, MachineGetRoot(m, RootChannel)), 0);
  ASSERT_EQ(Mpushstrblox(m, ("window " + std::to_string(handle)).c_str()), 0);
  MakeTuple(m, 1);
  ASSERT_EQ(ObjectCreate(m, g_window_type, handle, parent_type, parent_handle), 0);
}

std::string WindowText(Machine* m, int32_t handle) {
  int32_t record = ObjectFindByHandle(m, g_window_type, handle);
  if (record < 0) return "";
  return StringAt(m, BlockGetField(m, RefBlock(BlockGetField(m, record, ObjectValue)), 0));
}

class BitmapCollection : public testing::Test {
 protected:
  void SetUp() override {
    ObjectTablesReset();
    g_released.clear();
    g_closed.clear();
    g_note_slot = 0;
    g_window_type = ObjectTypeRegister(2, 1, CloseWindow, "OBJTYPWINDOW");
    g_bitmap_type = ObjectTypeRegister(0, 0, ReleaseBitmap, kBitmapObjectTypeName);
    MachineSetRoot(m, RootChannel, IntValue(1));
  }
  void TearDown() override { ObjectTablesReset(); }

  TestMachine tm;
  Machine* m = tm.get();
};

}  // namespace

TEST(Collector, KeepsReachableBlocksInOrderAndTracesItsPasses) {
  TestMachine tm;
  Machine* m = tm.get();
  ASSERT_EQ(Mpushstrblox(m, "first"), 0);
  ASSERT_EQ(Mpushstrblox(m, "garbage"), 0);
  StackPull(m);
  ASSERT_EQ(StackPush(m, StackPeek(m, 0)), 0);
  ASSERT_EQ(StackPush(m, IntValue(7)), 0);
  ASSERT_EQ(StackPush(m, kNil), 0);
  MakeTuple(m, 3);  // ["first", 7, nil]
  int32_t pair = RefBlock(StackPeek(m, 0));
  BlockSetField(m, pair, 2, StackPeek(m, 0));                               // a cycle through itself
  ASSERT_EQ(BlockAllocZero(m, 100, kTuple), pair + 3 + kBlockHeaderWords);  // garbage between
  ASSERT_EQ(StackPushBuffer(m, "\x01\x03\x05", 3), 0);                      // odd raw words stay raw
  int32_t before = m->used;

  LogCapture log;
  ASSERT_EQ(HeapCollect(m), 0);
  EXPECT_EQ(log.at(LogTrace), "pp : " + std::to_string(m->top) + "\ndebut GC : " + Hex(before) + "/" +
                                  Hex(m->capacity) + "\nfin GC : " + Hex(m->used) + "\n");
  // "first" and the tuple take three fields, the raw block two.
  const int32_t tuple = 3 + kBlockHeaderWords;
  EXPECT_EQ(m->used, tuple + tuple + 2 + kBlockHeaderWords);
  EXPECT_TRUE(HeapIsCompact(m));
  // Survivors slid down in their order: the string, the tuple, the raw block.
  EXPECT_EQ(RefBlock(StackPeek(m, 2)), 0);
  EXPECT_EQ(RefBlock(StackPeek(m, 1)), tuple);
  EXPECT_EQ(RefBlock(StackPeek(m, 0)), 2 * tuple);
  EXPECT_EQ(StringAt(m, StackPeek(m, 2)), "first");
  EXPECT_EQ(BlockGetField(m, tuple, 0), StackPeek(m, 2));
  EXPECT_EQ(BlockGetField(m, tuple, 1), IntValue(7));
  EXPECT_EQ(BlockGetField(m, tuple, 2), RefValue(tuple));
  EXPECT_EQ(StringAt(m, StackPeek(m, 0)), "\x01\x03\x05");
}

// Blocks before the first dropped one keep their place (and lose their
// mark) while references in them follow the blocks that slide; a collection
// that drops nothing leaves the heap as it was.
TEST(Collector, BlocksBeforeTheFirstDroppedOneStayAndFollowTheOthers) {
  TestMachine tm;
  Machine* m = tm.get();
  int32_t a = BlockAllocZero(m, 2, kTuple);  // [7, the last tuple]
  ASSERT_EQ(a, 0);
  BlockSetField(m, a, 0, IntValue(7));
  const int32_t c_at = 2 + kBlockHeaderWords;
  ASSERT_EQ(BlockAllocZero(m, 10, kTuple), c_at);  // garbage
  int32_t c = BlockAllocZero(m, 1, kTuple);        // [the first tuple]
  BlockSetField(m, a, 1, RefValue(c));
  BlockSetField(m, c, 0, RefValue(a));
  ASSERT_EQ(StackPush(m, RefValue(c)), 0);

  ASSERT_EQ(HeapCollect(m), 0);
  ASSERT_TRUE(HeapIsCompact(m));
  EXPECT_EQ(m->used, c_at + 1 + kBlockHeaderWords);
  EXPECT_EQ(StackPeek(m, 0), RefValue(c_at));
  EXPECT_EQ(BlockGetField(m, 0, 0), IntValue(7));
  EXPECT_EQ(BlockGetField(m, 0, 1), RefValue(c_at));
  EXPECT_EQ(BlockGetField(m, c_at, 0), RefValue(0));

  std::vector<int32_t> before(m->heap, m->heap + m->used);
  ASSERT_EQ(HeapCollect(m), 0);
  ASSERT_TRUE(HeapIsCompact(m));
  EXPECT_EQ(std::vector<int32_t>(m->heap, m->heap + m->used), before);
  EXPECT_EQ(StackPeek(m, 0), RefValue(c_at));
}

// Blocks of no fields are only their header: a run of dropped ones that
// starts with one, or ends the heap with one, is stepped over as a whole.
TEST(Collector, EmptyBlocksAreDroppedAndKeptLikeOthers) {
  TestMachine tm;
  Machine* m = tm.get();
  // Kept: an empty tuple, an empty raw block, and a tuple naming both; the
  // others are dropped, the last block of the heap among them.
  const struct {
    int32_t fields;
    int32_t kind;
    bool kept;
  } blocks[] = {{0, kTuple, false},   {0, kTuple, true}, {0, kRawBlock, false}, {2, kRawBlock, false},
                {0, kRawBlock, true}, {2, kTuple, true}, {0, kTuple, false}};
  std::vector<int32_t> kept;
  for (const auto& b : blocks) {
    int32_t at = BlockAllocZero(m, b.fields, b.kind);
    ASSERT_GE(at, 0);
    if (b.kept) kept.push_back(at);
  }
  BlockSetField(m, kept[2], 0, RefValue(kept[0]));
  BlockSetField(m, kept[2], 1, RefValue(kept[1]));
  ASSERT_EQ(StackPush(m, RefValue(kept[2])), 0);
  ASSERT_EQ(StackPush(m, RefValue(kept[0])), 0);

  ASSERT_EQ(HeapCollect(m), 0);
  ASSERT_TRUE(HeapIsCompact(m));
  EXPECT_EQ(m->used, 3 * kBlockHeaderWords + 2);
  int32_t pair = 2 * kBlockHeaderWords;
  EXPECT_EQ(StackPeek(m, 0), RefValue(0));
  EXPECT_EQ(StackPeek(m, 1), RefValue(pair));
  EXPECT_EQ(BlockGetField(m, pair, 0), RefValue(0));
  EXPECT_EQ(BlockGetField(m, pair, 1), RefValue(kBlockHeaderWords));
  EXPECT_TRUE(BlockIsTuple(m, 0));
  EXPECT_FALSE(BlockIsTuple(m, kBlockHeaderWords));
}

// Random graphs with cycles and shared blocks against a model of them.
TEST(Collector, RandomGraphsSurviveAsModelled) {
  for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
    SCOPED_TRACE(seed);
    TestMachine tm;
    Machine* m = tm.get();
    std::mt19937 random(seed);
    auto below = [&](int32_t n) { return static_cast<int32_t>(random() % static_cast<uint32_t>(n)); };
    struct Word {
      int32_t target;  // a reference to that node, or -1
      Value value;     // otherwise this word
    };
    struct Node {
      bool tuple;
      std::vector<Word> words;
    };
    const int32_t n = 600;
    std::vector<Node> nodes(n);
    std::vector<int32_t> at(n);
    LogCapture log;
    for (int32_t id = 0; id < n; id++) {
      nodes[id].tuple = below(10) < 7;
      at[id] = BlockAllocZero(m, 1 + below(6), nodes[id].tuple ? kTuple : kRawBlock);
      ASSERT_GE(at[id], 0);
    }
    for (int32_t id = 0; id < n; id++) {
      Node& node = nodes[id];
      node.words.push_back({-1, IntValue(id)});
      for (int32_t i = 1; i < BlockSize(m, at[id]); i++) {
        int32_t kind = below(10);
        if (!node.tuple)
          node.words.push_back({-1, static_cast<Value>(random())});
        else if (kind < 6)
          node.words.push_back({below(n), 0});
        else
          node.words.push_back({-1, kind < 8 ? IntValue(below(1000)) : kNil});
      }
      for (int32_t i = 0; i < BlockSize(m, at[id]); i++) {
        const Word& w = node.words[i];
        BlockSetField(m, at[id], i, w.target >= 0 ? RefValue(at[w.target]) : w.value);
      }
    }
    std::vector<int32_t> roots;
    for (int i = 0; i < 8; i++) {
      roots.push_back(below(n));
      ASSERT_EQ(StackPush(m, RefValue(at[roots.back()])), 0);
    }
    std::vector<bool> live(n, false);
    std::vector<int32_t> work(roots);
    while (!work.empty()) {
      int32_t id = work.back();
      work.pop_back();
      if (live[id]) continue;
      live[id] = true;
      for (const Word& w : nodes[id].words)
        if (w.target >= 0) work.push_back(w.target);
    }
    int32_t expected_used = 0;
    for (int32_t id = 0; id < n; id++)
      if (live[id]) expected_used += static_cast<int32_t>(nodes[id].words.size()) + kBlockHeaderWords;

    ASSERT_EQ(Count(log.all(), "debut GC"), 0u);  // the graph was built in place
    ASSERT_EQ(HeapCollect(m), 0);
    ASSERT_EQ(m->used, expected_used);
    ASSERT_TRUE(HeapIsCompact(m));
    // The heap holds exactly the live blocks in their order, each as modelled.
    std::map<int32_t, int32_t> id_at;
    int32_t last = -1;
    for (int32_t b = 0; b < m->used; b += BlockSize(m, b) + kBlockHeaderWords) {
      int32_t id = ValueInt(BlockGetField(m, b, 0));
      ASSERT_GT(id, last);
      ASSERT_TRUE(live[id]);
      last = id;
      id_at[b] = id;
    }
    EXPECT_EQ(static_cast<size_t>(std::count(live.begin(), live.end(), true)), id_at.size());
    for (auto [b, id] : id_at) {
      const Node& node = nodes[id];
      ASSERT_EQ(BlockIsTuple(m, b), node.tuple);
      for (int32_t i = 0; i < BlockSize(m, b); i++) {
        const Word& w = node.words[i];
        if (w.target >= 0)
          ASSERT_EQ(id_at[RefBlock(BlockGetField(m, b, i))], w.target);
        else
          ASSERT_EQ(BlockGetField(m, b, i), w.value);
      }
    }
    for (int i = 0; i < 8; i++) EXPECT_EQ(id_at[RefBlock(StackPeek(m, 7 - i))], roots[i]);
    ASSERT_EQ(HeapCollect(m), 0);
    EXPECT_EQ(m->used, expected_used);
  }
}

// Before its roots are pushed a machine has no object list to read.
TEST(Collector, CollectsSafelyBeforeTheRootsExist) {
  for (int32_t root_words : {0, 5}) {
    SCOPED_TRACE(root_words);
    Machine machine{};
    Machine* m = &machine;
    ASSERT_EQ(HeapInit(m, kHeapStep), 0);
    for (int32_t i = 0; i < root_words; i++) StackPushQuick(m, kNil);
    m->base = m->top;
    ASSERT_EQ(Mpushstrblox(m, "garbage"), 0);
    StackPull(m);
    ASSERT_EQ(Mpushstrblox(m, "kept"), 0);
    LogCapture log;
    EXPECT_EQ(HeapCollect(m), 0);
    EXPECT_EQ(m->used, 3 + kBlockHeaderWords);
    EXPECT_EQ(StringAt(m, StackPeek(m, 0)), "kept");
    EXPECT_TRUE(HeapIsCompact(m));
    EXPECT_EQ(log.at(LogDebug), "");
    HeapRelease(m);
  }
}

TEST(Collector, GivesUpOnACorruptHeapWithoutMovingIt) {
  // The heap: a string S, a tuple T [S] on the stack, garbage G.
  struct Case {
    const char* name;
    std::function<void(Machine*, int32_t t, int32_t g)> spoil;
    const char* debug;
  };
  // Bad references stop the marking; bad headers of garbage stop the
  // forwarding, after the second pass.
  const Case cases[] = {
      {"stack reference past used", [](Machine* m, int32_t, int32_t) { StackPushQuick(m, RefValue(m->used)); }, ""},
      {"negative reference", [](Machine* m, int32_t, int32_t) { StackPushQuick(m, RefValue(-6)); }, ""},
      {"reference to the last word, the free word after it reading as a mark",
       [](Machine* m, int32_t, int32_t) {
         StackPushQuick(m, RefValue(m->used - 1));
         m->heap[m->used] = 1;
       },
       ""},
      {"field past used", [](Machine* m, int32_t t, int32_t) { BlockSetField(m, t, 0, RefValue(m->used + 9)); }, ""},
      {"live tuple running past used", [](Machine* m, int32_t t, int32_t) { m->heap[t] = 2 * 40 + kTuple; }, ""},
      {"header below -4", [](Machine* m, int32_t, int32_t g) { m->heap[g] = -8; },
       "---NbBitmaps = 0\nrealsize=fffffffe\n"},  // -4 fields and the header words
      {"header of -1", [](Machine* m, int32_t, int32_t g) { m->heap[g] = -1; }, "---NbBitmaps = 0\n"},
      {"garbage running past used", [](Machine* m, int32_t, int32_t g) { m->heap[g] = 0x7ffffff0; },
       "---NbBitmaps = 0\n"},
      {"header of -1 after garbage",
       [](Machine* m, int32_t, int32_t) { m->heap[BlockAllocZero(m, 1, kRawBlock)] = -1; }, "---NbBitmaps = 0\n"},
      // Read as one word, the header would step to a block that ends the heap.
      {"header of -2 after garbage and a kept block",
       [](Machine* m, int32_t, int32_t) {
         StackPushQuick(m, RefValue(BlockAllocZero(m, 1, kTuple)));
         m->heap[BlockAllocZero(m, 1, kRawBlock)] = -2;
       },
       "---NbBitmaps = 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestMachine tm;
    Machine* m = tm.get();
    ASSERT_EQ(Mpushstrblox(m, "s"), 0);
    MakeTuple(m, 1);
    int32_t t = RefBlock(StackPeek(m, 0));
    int32_t g = BlockAllocZero(m, 3, kRawBlock);
    c.spoil(m, t, g);
    int32_t used = m->used;
    LogCapture log;
    EXPECT_EQ(HeapCollect(m), ErrSyntax);
    EXPECT_EQ(m->error, ErrSyntax);
    EXPECT_EQ(m->used, used);
    EXPECT_NE(log.at(LogError).find(" in collector.cpp\n"), std::string::npos) << log.all();
    EXPECT_EQ(log.at(LogDebug), c.debug);
    EXPECT_EQ(m->heap[1], 0);
    EXPECT_EQ(m->heap[t + 1], 0);
  }
}

TEST(Collector, StressModeCollectsAtEveryAllocationWithoutGrowing) {
  TestMachine tm;
  Machine* m = tm.get();
  // Live data leaves less than a growth step free after a collection.
  ASSERT_GE(BlockAllocZero(m, kHeapStep - 60000, kRawBlock), 0);
  ASSERT_EQ(StackPush(m, RefValue(0)), 0);
  int32_t live = m->used;
  Stress on(true);
  LogCapture log;
  for (int i = 0; i < 4; i++) ASSERT_GE(BlockAllocZero(m, 4, kRawBlock), 0);
  EXPECT_EQ(Count(log.all(), "debut GC"), 4u);
  EXPECT_EQ(m->used, live + 4 + kBlockHeaderWords);  // each earlier block was reclaimed
  EXPECT_EQ(m->capacity, kHeapStep);
  CollectorSetStress(false);
  log.clear();
  ASSERT_GE(BlockAllocZero(m, 4, kRawBlock), 0);
  EXPECT_EQ(Count(log.all(), "debut GC"), 0u);
}

// Live data of `steps` heap steps in one raw block on the stack, then
// garbage up to the reserve, so that the next request collects.
void FillWithLiveAndGarbage(Machine* m, int32_t steps) {
  int32_t live = BlockAlloc(m, steps * kHeapStep, kRawBlock);
  ASSERT_GE(live, 0);
  ASSERT_EQ(StackPush(m, RefValue(live)), 0);
  ASSERT_GE(BlockAlloc(m, StackFreeGap(m) - kBlockHeaderWords - kStackReserve, kRawBlock), 0);
}

TEST(Collector, HeapGrowsAfterACollectionInProportionToTheLiveData) {
  struct Case {
    const char* name;
    int32_t limit;     // in steps
    int32_t request;   // in half steps
    int32_t capacity;  // in steps after the request; 0: the request fails
  };
  // Three steps live in a heap of five (the live block itself got a step of
  // headroom): after the collection five halves as much as is live is left
  // free when the limit allows, as much as the limit allows when that is
  // less, and the request fails only when not even a whole step is left
  // beyond it.
  const Case cases[] = {
      {"unbounded", 64, 1, 12},
      {"to the limit", 6, 1, 6},
      {"at the limit", 5, 1, 5},
      {"less than a step beyond the request", 5, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeapLimit limit(c.limit * kHeapStep);
    TestMachine tm;
    Machine* m = tm.get();
    FillWithLiveAndGarbage(m, 3);
    ASSERT_EQ(m->capacity, 5 * kHeapStep);
    LogCapture log;
    int32_t got = BlockAlloc(m, c.request * kHeapStep / 2, kRawBlock);
    EXPECT_EQ(Count(log.all(), "debut GC"), 1u);
    if (c.capacity == 0) {
      EXPECT_EQ(got, -1);
      EXPECT_EQ(m->error, ErrMemory);
      EXPECT_TRUE(log.contains("size of required block : " + std::to_string(c.request * kHeapStep / 2) + "\n"))
          << log.all();
    } else {
      EXPECT_GE(got, 0);
      EXPECT_EQ(m->error, 0);
    }
    EXPECT_EQ(m->capacity, (c.capacity == 0 ? 5 : c.capacity) * kHeapStep);
    EXPECT_TRUE(HeapIsConsistent(m));
  }
}

// The heap grows with the live data rather than a step at a time, so a
// list that grows to many steps collects only a few times.
TEST(Collector, GrowingLiveDataCollectsABoundedNumberOfTimes) {
  TestMachine tm;
  Machine* m = tm.get();
  LogCapture log;
  ASSERT_EQ(StackPush(m, kNil), 0);
  const int32_t cells = 16 * kHeapStep / 5;
  for (int32_t i = 0; i < cells; i++) {
    ASSERT_EQ(StackPush(m, IntValue(i)), 0);
    ASSERT_EQ(StackPush(m, StackPeek(m, 1)), 0);
    MakeTuple(m, 2);
    StackPoke(m, 1, StackPeek(m, 0));
    StackPull(m);
  }
  EXPECT_LE(Count(log.all(), "debut GC"), 6u) << m->capacity;
  EXPECT_LE(m->capacity, 64 * kHeapStep);
  Value head = StackPeek(m, 0);
  for (int32_t i = cells - 1; i >= cells - 3; i--, head = BlockGetField(m, RefBlock(head), 1))
    EXPECT_EQ(BlockGetField(m, RefBlock(head), 0), IntValue(i));
  EXPECT_TRUE(HeapIsConsistent(m));
}

// Under stress every allocation collects; the heap still grows with the live
// data, and at the limit the allocation that no longer fits fails.
TEST(Collector, StressModeGrowsWithTheLiveDataUpToTheLimit) {
  HeapLimit limit(8 * kHeapStep);
  TestMachine tm;
  Machine* m = tm.get();
  Stress on(true);
  LogCapture log;
  ASSERT_EQ(StackPush(m, kNil), 0);
  const int32_t block = kHeapStep / 4;
  int32_t made = 0;
  for (;;) {
    int32_t b = BlockAlloc(m, block, kRawBlock);
    if (b < 0) break;
    BlockSetField0(m, b, made++);
    // [block, list] becomes the list.
    ASSERT_EQ(StackPush(m, RefValue(b)), 0);
    ASSERT_EQ(StackPush(m, StackPeek(m, 1)), 0);
    MakeTuple(m, 2);
    StackPoke(m, 1, StackPeek(m, 0));
    StackPull(m);
    ASSERT_TRUE(HeapIsConsistent(m));
  }
  EXPECT_EQ(m->error, ErrMemory);
  EXPECT_TRUE(log.contains("size of required block : " + std::to_string(block) + "\n"));
  EXPECT_EQ(m->capacity, 8 * kHeapStep);
  // It failed when less than a step was left beyond the request.
  EXPECT_LT(StackFreeGap(m), block + kBlockHeaderWords + kStackReserve + kHeapStep);
  EXPECT_GE(Count(log.all(), "debut GC"), static_cast<size_t>(2 * made));
  int32_t seen = 0;
  for (Value l = StackPeek(m, 0); l != kNil; l = BlockGetField(m, RefBlock(l), 1))
    EXPECT_EQ(BlockGetField0(m, RefBlock(BlockGetField(m, RefBlock(l), 0))), made - 1 - seen++);
  EXPECT_EQ(seen, made);
}

TEST(Collector, WithoutABitmapTypeEveryObjectIsARoot) {
  ObjectTablesReset();
  g_window_type = ObjectTypeRegister(0, 1, nullptr, "OBJTYPWINDOW");
  TestMachine tm;
  Machine* m = tm.get();
  PushWindow(m, 5);
  StackPull(m);
  LogCapture log;
  ASSERT_EQ(HeapCollect(m), 0);
  EXPECT_EQ(log.at(LogDebug), "---NbBitmaps = 0\n");
  EXPECT_EQ(WindowText(m, 5), "window 5");
  EXPECT_TRUE(HeapIsCompact(m));
  ObjectTablesReset();
}

TEST_F(BitmapCollection, DropsUnreachableBitmapsOnceAndLogsThem) {
  PushBitmapNamed(m, 1, 10, 20, nullptr);  // held
  PushBitmapNamed(m, 0x2a, 3, 4, nullptr);
  StackPull(m);
  PushBitmapNamed(m, 3, 5, 6, "pic.bmp");
  StackPull(m);
  LogCapture log;
  ASSERT_EQ(HeapCollect(m), 0);
  EXPECT_EQ(g_released, (std::vector<int32_t>{3, 0x2a}));
  EXPECT_EQ(log.at(LogDebug),
            ">>>>>>>FLOATING BITMAP\nbitmap is _LDbitmap : pic.bmp\ndeleting bitmap 3 5 6\n"
            ">>>>>>>FLOATING BITMAP\nbitmap is _CRbitmap\ndeleting bitmap 2a 3 4\n"
            "---NbBitmaps = 3\n");
  EXPECT_GE(ObjectFindByHandle(m, g_bitmap_type, 1), 0);
  EXPECT_LT(ObjectFindByHandle(m, g_bitmap_type, 3), 0);
  EXPECT_TRUE(HeapIsCompact(m));

  log.clear();
  ASSERT_EQ(HeapCollect(m), 0);
  EXPECT_EQ(g_released.size(), 2u);
  EXPECT_EQ(log.at(LogDebug), "---NbBitmaps = 1\n");
}

TEST_F(BitmapCollection, ReflexParametersKeepBitmapsButOtherBitmapsDoNot) {
  PushBitmapNamed(m, 1, 1, 1, nullptr);
  PushWindow(m, 7);
  ASSERT_EQ(StackPush(m, IntValue(5)), 0);
  ASSERT_EQ(StackPush(m, StackPeek(m, 2)), 0);
  ASSERT_EQ(ObjectSetReflex(m, g_window_type, 0), 0);  // [bitmap 1, window]
  // Bitmap 3's object record names bitmap 2 as its channel.
  PushBitmapNamed(m, 2, 1, 1, nullptr);
  MachineSetRoot(m, RootChannel, StackPeek(m, 0));
  PushBitmapNamed(m, 3, 1, 1, nullptr);
  MachineSetRoot(m, RootChannel, IntValue(1));
  StackSetTop(m, m->base);
  ASSERT_EQ(HeapCollect(m), 0);
  EXPECT_EQ(g_released, (std::vector<int32_t>{3, 2}));
  EXPECT_GE(ObjectFindByHandle(m, g_bitmap_type, 1), 0);
  EXPECT_TRUE(HeapIsCompact(m));
}

// Objects of the bitmap type whose value is no bitmap's handle block.
TEST_F(BitmapCollection, MalformedBitmapObjectsAreReportedAndKept) {
  const std::function<void()> values[] = {
      [&] { ASSERT_EQ(StackPush(m, IntValue(5)), 0); },
      [&] {  // its record is a tuple
        for (int i = 0; i < kHandleBlock2DFields; i++) ASSERT_EQ(StackPush(m, kNil), 0);
        MakeTuple(m, kHandleBlock2DFields);
      },
  };
  int32_t handle = 1;
  for (const auto& push_value : values) {
    ASSERT_EQ(StackPush(m, IntValue(1)), 0);
    push_value();
    ASSERT_EQ(ObjectCreate(m, g_bitmap_type, handle++, 0, 0), 0);
    StackPull(m);
  }
  PushBitmapNamed(m, 3, 1, 1, nullptr);  // with a source that is no string
  BlockSetField(m, RefBlock(StackPull(m)), Handle2DSource, IntValue(3));
  LogCapture log;
  ASSERT_EQ(HeapCollect(m), 0);
  EXPECT_TRUE(g_released.empty());
  EXPECT_EQ(Count(log.at(LogError), " in collector.cpp\n"), 3u);
  EXPECT_EQ(log.at(LogDebug), "---NbBitmaps = 3\n");
  EXPECT_GE(ObjectFindByHandle(m, g_bitmap_type, 1), 0);
  EXPECT_TRUE(HeapIsCompact(m));
}

TEST_F(BitmapCollection, OutsideACollectionNoBitmapIsDropped) {
  PushBitmapNamed(m, 1, 1, 1, nullptr);
  StackPull(m);
  LogCapture log;
  EXPECT_EQ(HeapDropFloatingBitmaps(m), 0);
  EXPECT_TRUE(g_released.empty());
  EXPECT_EQ(log.all(), "");
}

// Children of a dropped bitmap were marked as roots by the first pass; the
// blocks allocated after them must still land where their references say.
TEST_F(BitmapCollection, DroppingBitmapsWithChildrenKeepsTheHeapConsistent) {
  ASSERT_EQ(Mpushstrblox(m, "before"), 0);
  int32_t before = StackGetTop(m);
  PushBitmapNamed(m, 10, 8, 8, "x.bmp");
  int32_t dropped = StackGetTop(m);
  PushWindow(m, 21, g_bitmap_type, 10);
  PushWindow(m, 22, g_window_type, 21);
  StackSetTop(m, dropped);
  PushBitmapNamed(m, 11, 2, 3, nullptr, g_bitmap_type, 10);  // held, yet a child
  ASSERT_EQ(StackPush(m, kNil), 0);
  for (int i = 0; i < 10; i++) {
    ASSERT_EQ(Mpushstrblox(m, ("after " + std::to_string(i)).c_str()), 0);
    ASSERT_EQ(StackPush(m, StackPeek(m, 1)), 0);
    MakeTuple(m, 2);
    Value cell = StackPull(m);
    StackPoke(m, 0, cell);
  }
  PushWindow(m, 30);
  StackPull(m);
  StackSetAt(m, dropped, 0, kNil);

  ASSERT_EQ(HeapCollect(m), 0);
  EXPECT_EQ(g_released, std::vector<int32_t>{10});
  EXPECT_EQ(g_closed, (std::vector<int32_t>{21, 22}));
  EXPECT_LT(ObjectFindByHandle(m, g_bitmap_type, 11), 0);
  EXPECT_LT(ObjectFindByHandle(m, g_window_type, 21), 0);
  ASSERT_TRUE(HeapIsCompact(m));
  EXPECT_EQ(StringAt(m, StackGetAt(m, before, 0)), "before");
  EXPECT_EQ(WindowText(m, 30), "window 30");
  Value list = StackPeek(m, 0);
  for (int i = 9; i >= 0; i--, list = BlockGetField(m, RefBlock(list), 1))
    ASSERT_EQ(StringAt(m, BlockGetField(m, RefBlock(list), 0)), "after " + std::to_string(i));
  EXPECT_EQ(list, kNil);
  int32_t child = RefBlock(StackPeek(m, 1));
  EXPECT_EQ(BlockGetField(m, child, Handle2DKind), IntValue(Kind2DBitmap));
  EXPECT_EQ(BlockGetField(m, RefBlock(BlockGetField(m, child, Handle2DRecord)), BitmapHeight), 3);

  int32_t used = m->used;
  ASSERT_EQ(HeapCollect(m), 0);
  EXPECT_EQ(m->used, used);
}

TEST_F(BitmapCollection, DestructorsMayAllocateDuringTheCollection) {
  struct Case {
    bool stress;
    int32_t note_words;  // a note of more than a growth step makes the heap grow mid-collection
  };
  for (Case c : {Case{false, 2}, Case{true, 2}, Case{false, kHeapStep + 100}}) {
    SCOPED_TRACE(testing::Message() << c.stress << " " << c.note_words);
    TestMachine machine;
    Machine* mm = machine.get();
    MachineSetRoot(mm, RootChannel, IntValue(1));
    g_released.clear();
    ASSERT_EQ(StackPush(mm, kNil), 0);
    g_note_slot = StackGetTop(mm);
    g_note_words = c.note_words;
    PushBitmapNamed(mm, 100, 1, 1, nullptr);
    for (int32_t id = 1; id <= 5; id++) {
      PushBitmapNamed(mm, id, 1, 1, "a.bmp");
      StackPull(mm);
    }
    Stress stress(c.stress);
    ASSERT_EQ(HeapCollect(mm), 0);
    g_note_slot = 0;
    EXPECT_EQ(g_released, (std::vector<int32_t>{5, 4, 3, 2, 1}));
    ASSERT_TRUE(HeapIsCompact(mm));
    Value list = StackGetAt(mm, StackGetTop(mm), 1);
    for (int32_t id = 1; id <= 5; id++, list = BlockGetField(mm, RefBlock(list), 1)) {
      int32_t note = RefBlock(BlockGetField(mm, RefBlock(list), 0));
      ASSERT_EQ(BlockGetField(mm, note, 0), id);
      ASSERT_EQ(BlockGetField(mm, note, c.note_words - 1), ~id);
    }
    EXPECT_EQ(list, kNil);
    EXPECT_GE(ObjectFindByHandle(mm, g_bitmap_type, 100), 0);
  }
}
