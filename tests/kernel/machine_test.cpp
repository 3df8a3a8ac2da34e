/*
 * Checks the machine's base layer: how values are tagged, how the stack and blocks are laid out,
 * when the heap grows and what the errors log. Blocks are allocated upwards from the start of one
 * array while the stack grows down from its end, so the gap between them is what both compete for.
 * Blocks and stack slots are named by index rather than by pointer, which is why they stay valid
 * when growth moves the array. Several tests size a block to leave an exact gap before pushing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "kernel/log.h"
#include "kernel/machine.h"
#include "support/log_capture.h"
#include "support/test_machine.h"

namespace {

// The length is passed along with the pointer, so a NUL inside the string does not cut the copy
// short.
std::string StringAt(Machine* m, Value v) {
  int32_t b = RefBlock(v);
  return std::string(StringData(m, b), StringLength(m, b));
}

}  // namespace

TEST(Values, EncodeIntegersNilReferencesAndFloats) {
  EXPECT_EQ(IntValue(5), 10);
  EXPECT_EQ(IntValue(-3), -6);
  EXPECT_EQ(ValueInt(IntValue(-1073741824)), -1073741824);
  // An integer is stored doubled. 2^30 doubled no longer fits in 32 bits and wraps to -2^31, which
  // halves to -2^30.
  EXPECT_EQ(ValueInt(IntValue(1073741824)), -1073741824);  // 31 bits wrap
  EXPECT_FALSE(ValueIsRef(kNil));
  EXPECT_FALSE(ValueIsRef(IntValue(7)));
  // Block 0 is a real block, the first in the heap, so its reference must differ from nil.
  EXPECT_TRUE(ValueIsRef(RefValue(0)));
  EXPECT_EQ(RefBlock(RefValue(12345)), 12345);
  Value f = FloatValue(1.0f / 3.0f);
  // A float gives up its lowest bit to the tag. A third therefore comes back only nearly equal,
  // while 2.5, whose low bits are zero, comes back exact.
  EXPECT_EQ(f & 1, 0);
  EXPECT_NEAR(ValueFloat(f), 1.0f / 3.0f, 1e-7);
  EXPECT_EQ(ValueFloat(FloatValue(2.5f)), 2.5f);
}

TEST(Stack, PushPullPeekPokeAndRoots) {
  TestMachine tm;
  Machine* m = tm.get();
  for (int i = 0; i < kMachineRootCount; i++) EXPECT_EQ(MachineGetRoot(m, i), kNil);
  MachineSetRoot(m, RootSystemEnv, IntValue(6));
  EXPECT_EQ(MachineGetRoot(m, RootSystemEnv), IntValue(6));

  int32_t height = StackGetTop(m);
  ASSERT_EQ(StackPush(m, IntValue(1)), 0);
  ASSERT_EQ(StackPush(m, IntValue(2)), 0);
  ASSERT_EQ(StackDup(m), 0);
  EXPECT_EQ(StackPeek(m, 0), IntValue(2));
  EXPECT_EQ(StackPeek(m, 2), IntValue(1));
  // The pushed slots are now 1, 9, 2 from oldest to newest. Seen from the old height they lie at
  // offsets -1, -2 and -3, so the StackSetAt below turns the 1 into 8 and the pulls give 2, 9, 8.
  StackPoke(m, 1, IntValue(9));
  EXPECT_EQ(StackGetAt(m, height, -2), IntValue(9));
  StackSetAt(m, height, -1, IntValue(8));
  EXPECT_EQ(StackPull(m), IntValue(2));
  EXPECT_EQ(StackPeek(m, -1), IntValue(2));  // the slot just popped
  EXPECT_EQ(StackPull(m), IntValue(9));
  EXPECT_EQ(StackPull(m), IntValue(8));
  EXPECT_EQ(StackGetTop(m), height);
  StackSetTop(m, m->base);
  EXPECT_EQ(StackPull(m), 0);  // empty: nothing is popped
  EXPECT_EQ(StackGetTop(m), m->base);
}

TEST(Stack, RootsReadNilBeforeMachineStartPushesThem) {
  // The machine is set up by hand with a heap but no roots, so the test must also release the heap
  // itself.
  Machine m{};
  ASSERT_EQ(HeapInit(&m, kHeapStep), 0);
  StackPush(&m, IntValue(1));
  MachineSetRoot(&m, RootSystemEnv, IntValue(5));  // goes nowhere
  for (int i = 0; i < kMachineRootCount; i++) EXPECT_EQ(MachineGetRoot(&m, i), kNil);
  // The one value on the stack is where a careless root write could land; it must be unchanged.
  EXPECT_EQ(StackPeek(&m, 0), IntValue(1));
  HeapRelease(&m);
}

TEST(Strings, LayoutsOfStringsAndTexts) {
  TestMachine tm;
  Machine* m = tm.get();
  ASSERT_EQ(StackPushBuffer(m, "", 0), 0);
  int32_t empty = RefBlock(StackPeek(m, 0));
  EXPECT_FALSE(BlockIsTuple(m, empty));
  // A string block is a length word followed by the bytes and a NUL, rounded up to whole words.
  // Lengths 0 and 3 need one word of bytes, so two in all; length 4 needs five bytes and so three
  // words.
  EXPECT_EQ(BlockSize(m, empty), 2);
  EXPECT_EQ(BlockGetField0(m, empty), 0);
  EXPECT_EQ(BlockGetField(m, empty, 1), 0);

  // A null pointer gives nil even with a length of 5; nothing is read through it.
  ASSERT_EQ(StackPushBuffer(m, nullptr, 5), 0);
  EXPECT_EQ(StackPeek(m, 0), kNil);
  ASSERT_EQ(Mpushstrblox(m, nullptr), 0);
  EXPECT_EQ(StackPeek(m, 0), kNil);
  ASSERT_EQ(StackPushText(m, nullptr), 0);
  EXPECT_EQ(StackPeek(m, 0), kNil);

  ASSERT_EQ(StackPushBuffer(m, "a\0b", 3), 0);  // NUL inside the length
  EXPECT_EQ(StringAt(m, StackPeek(m, 0)), std::string("a\0b", 3));
  EXPECT_EQ(BlockSize(m, RefBlock(StackPeek(m, 0))), 2);

  ASSERT_EQ(Mpushstrblox(m, "four"), 0);
  EXPECT_EQ(BlockSize(m, RefBlock(StackPeek(m, 0))), 3);
  EXPECT_EQ(StringData(m, RefBlock(StackPeek(m, 0)))[4], 0);

  ASSERT_EQ(StackPushText(m, "abc"), 0);
  int32_t sold = RefBlock(StackPeek(m, 0));
  // A text has no length word: "abc" and its NUL fill one word, and "abcd" spills into a second.
  EXPECT_EQ(BlockSize(m, sold), 1);
  EXPECT_STREQ(SoldData(m, sold), "abc");
  ASSERT_EQ(StackPushText(m, "abcd"), 0);
  EXPECT_EQ(BlockSize(m, RefBlock(StackPeek(m, 0))), 2);
}

TEST(Strings, LiteralsDecodeTheirEscapes) {
  struct Case {
    const char* literal;
    std::string bytes;
  };
  // The digits after a backslash are decimal: \65 is "A", \1234 is byte 123 ("{") followed by "4",
  // and \300 is 300 - 256 = 44, a comma. \z stands for the zero byte.
  const Case cases[] = {
      {"\"a\\65\\z\"", std::string("aA\0", 3)},
      {"\"\"", ""},
      {"\"x\\ny\"", "x\ny"},
      {"\"q\\\"q\"", "q\"q"},
      {"\"\\\\\"", "\\"},
      {"\"\\1234\"", "{4"},          // at most three digits
      {"\"\\300\"", ","},            // cut to 8 bits
      {"\"ab\\\n\t\tcd\"", "abcd"},  // line continuation
      {"\"\\q\"", "q"},
      {"\"end\\\"", "end"},  // a lone backslash before the closing quote
  };
  TestMachine tm;
  Machine* m = tm.get();
  for (const Case& c : cases) {
    ASSERT_EQ(StackPushLiteral(m, c.literal), 0) << c.literal;
    EXPECT_EQ(StringAt(m, StackPeek(m, 0)), c.bytes) << c.literal;
    int32_t b = RefBlock(StackPeek(m, 0));
    // Decoding can make the text shorter than its literal, so the NUL must follow the decoded
    // bytes.
    EXPECT_EQ(StringData(m, b)[StringLength(m, b)], 0);
  }
}

TEST(Strings, UnquotedLiteralsAreRefused) {
  TestMachine tm;
  Machine* m = tm.get();
  // The lone quote is the subtle case: it is both the first and the last character, so looking at
  // the two ends is not enough without the length.
  for (const char* text : {"", "\"", "abc", "\"abc", "abc\""}) {
    LogCapture log;
    int32_t height = StackGetTop(m);
    EXPECT_EQ(StackPushLiteral(m, text), ErrSyntax) << text;
    EXPECT_EQ(StackGetTop(m), height);
    EXPECT_TRUE(log.at(LogError).find(" in machine.cpp\n") != std::string::npos) << log.all();
    EXPECT_EQ(log.at(LogError).rfind("line ", 0), 0u);
  }
}

TEST(Tuples, MakeTupleTakesItsFieldsFromTheStack) {
  TestMachine tm;
  Machine* m = tm.get();
  int32_t height = StackGetTop(m);
  StackPush(m, IntValue(10));
  StackPush(m, IntValue(20));
  StackPush(m, IntValue(30));
  // The count is pushed last, above the fields, and the field pushed first becomes field 0. Four
  // slots go and one comes back, hence height - 1.
  StackPush(m, IntValue(3));
  ASSERT_EQ(StackMakeTuple(m), 0);
  EXPECT_EQ(StackGetTop(m), height - 1);
  int32_t t = RefBlock(StackPeek(m, 0));
  ASSERT_TRUE(BlockIsTuple(m, t));
  ASSERT_EQ(BlockSize(m, t), 3);
  EXPECT_EQ(BlockGetField(m, t, 0), IntValue(10));
  EXPECT_EQ(BlockGetField(m, t, 2), IntValue(30));

  StackPush(m, IntValue(0));
  ASSERT_EQ(StackMakeTuple(m), 0);
  EXPECT_EQ(StackGetTop(m), height - 2);
  EXPECT_EQ(BlockSize(m, RefBlock(StackPeek(m, 0))), 0);

  // A nil count gives nil and uses up just its own slot; the tuples below are left alone.
  StackPush(m, kNil);
  ASSERT_EQ(StackMakeTuple(m), 0);
  EXPECT_EQ(StackGetTop(m), height - 3);
  EXPECT_EQ(StackPeek(m, 0), kNil);
}

TEST(Blocks, AllocationBumpsAndZeroes) {
  TestMachine tm;
  Machine* m = tm.get();
  int32_t a = BlockAlloc(m, 4, kRawBlock);
  int32_t b = BlockAllocZero(m, 2, kTuple);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 4 + kBlockHeaderWords);
  EXPECT_EQ(m->used, b + 2 + kBlockHeaderWords);
  // The header's first word holds the size doubled, plus one for a tuple: 2 fields give 5.
  EXPECT_EQ(m->heap[b], 2 * 2 + 1);
  EXPECT_EQ(m->heap[b + 1], 0);
  EXPECT_EQ(BlockGetField(m, b, 0), 0);
  EXPECT_EQ(BlockGetField(m, b, 1), 0);
  BlockSetField0(m, a, 0x1234);
  EXPECT_EQ(BlockGetField0(m, a), 0x1234);
  EXPECT_EQ(*reinterpret_cast<int32_t*>(BlockData(m, a)), 0x1234);
}

TEST(Heap, RoomRuleGrowsOnlyWhenTheReserveIsTouched) {
  TestMachine tm;
  Machine* m = tm.get();
  // Fill the gap with a reachable block so that one push leaves exactly the
  // 16-word reserve.
  int32_t gap = StackFreeGap(m);
  // Block and header leave 18 words. Pushing the reference leaves 17 and the next push 16, which
  // is still allowed. One more would leave 15, and that is what makes the heap grow.
  int32_t filler = BlockAlloc(m, gap - kBlockHeaderWords - kStackReserve - 2, kRawBlock);
  ASSERT_GE(filler, 0);
  ASSERT_EQ(StackPush(m, RefValue(filler)), 0);
  ASSERT_EQ(StackFreeGap(m), kStackReserve + 1);
  ASSERT_EQ(StackPush(m, IntValue(1)), 0);
  EXPECT_EQ(StackFreeGap(m), kStackReserve);
  EXPECT_EQ(m->capacity, kHeapStep);
  LogCapture log;
  ASSERT_EQ(StackPush(m, IntValue(2)), 0);
  // After the collection growth leaves five halves of what is live free, so
  // a full heap of one step grows by three.
  EXPECT_EQ(m->capacity, 4 * kHeapStep);
  EXPECT_TRUE(log.contains("Try malloc 100000/1000000\nOk\n")) << log.all();
}

TEST(Heap, GrowthKeepsBlocksAndStackAtTheirIndices) {
  TestMachine tm;
  Machine* m = tm.get();
  Mpushstrblox(m, "kept across growth");
  int32_t height = StackGetTop(m);
  // A request of several steps grows in one go.
  int32_t big = BlockAlloc(m, 3 * kHeapStep, kRawBlock);
  ASSERT_GE(big, 0);
  EXPECT_EQ(m->capacity, 5 * kHeapStep);
  EXPECT_EQ(StackGetTop(m), height);
  EXPECT_EQ(StringAt(m, StackPeek(m, 0)), "kept across growth");
  EXPECT_EQ(MachineGetRoot(m, RootChannel), kNil);
  // Stack slots are counted from the end of the array, so the origin must follow the new end or
  // the saved heights would point elsewhere.
  EXPECT_EQ(m->origin, m->heap + m->capacity);
}

TEST(Heap, RequestsBeyondTheLimitFail) {
  HeapLimit limit(2 * kHeapStep);
  struct Case {
    int32_t fields;
  };
  // The first request would fill the whole limit before its header is counted. The second is 15
  // below the largest int32_t, so adding the reserve of 16 in 32 bits would overflow and could
  // look small. The third is negative.
  const Case cases[] = {{2 * kHeapStep}, {0x7ffffff0}, {-1}};
  for (const Case& c : cases) {
    TestMachine tm;
    Machine* m = tm.get();
    LogCapture log;
    EXPECT_EQ(BlockAlloc(m, c.fields, kRawBlock), -1) << c.fields;
    EXPECT_EQ(m->error, ErrMemory);
    EXPECT_TRUE(log.contains("size of required block : " + std::to_string(c.fields) + "\n")) << log.all();
    // A refused request must not move the allocation mark.
    EXPECT_EQ(m->used, 0);
  }
}

// Past 2^30 words a reference could not name a block.
TEST(Heap, TheLimitStopsWhereReferencesDo) {
  for (int32_t limit_words : {kHeapStep, kHeapMaxWords - kHeapStep, kHeapMaxWords, 8191 * kHeapStep}) {
    HeapLimit limit(limit_words);
    EXPECT_EQ(HeapLimitWords(), std::min(limit_words, kHeapMaxWords)) << limit_words;
  }
}

TEST(Heap, AtTheLimitPushesFailButStayPushed) {
  HeapLimit limit(kHeapStep);
  TestMachine tm;
  Machine* m = tm.get();
  // The block leaves exactly the 16-word reserve, so the next push needs growth that the limit
  // forbids.
  ASSERT_GE(BlockAlloc(m, StackFreeGap(m) - kBlockHeaderWords - kStackReserve, kRawBlock), 0);
  int32_t height = StackGetTop(m);
  EXPECT_EQ(StackPush(m, IntValue(4)), ErrMemory);
  // The failed push has still taken its slot, inside the reserve, so a caller that unwinds must
  // count it as pushed.
  EXPECT_EQ(StackGetTop(m), height - 1);
  EXPECT_EQ(StackPeek(m, 0), IntValue(4));
  EXPECT_EQ(m->error, ErrMemory);
}

TEST(Errors, EachCodeHasItsMessage) {
  struct Case {
    int code;
    const char* message;
  };
  // The last two codes have no message: an unassigned -7 and the success code 0 log nothing.
  const Case cases[] = {
      {ErrMemory, "out of memory\n"},
      {ErrSyntax, "syntax error\n"},
      {ErrBytecode, "return error (wrong bytecode)\n"},
      {ErrDivision, "division by zero error\n"},
      {ErrNotFound, "file or function not found\n"},
      {ErrLink, "link error\n"},
      {ErrIndex, "index too large\n"},
      {ErrEmptyPrototype, "empty prototype\n"},
      {ErrCannotWrite, "cannot write file\n"},
      {ErrClosedMachine, "closed machine\n"},
      {-7, ""},
      {0, ""},
  };
  for (const Case& c : cases) {
    LogCapture log;
    LogMachineError(c.code);
    EXPECT_EQ(log.at(LogError), c.message) << c.code;
  }
  LogCapture log;
  // The code passed in is also the result, so a failing function can log its place and return in
  // one statement.
  EXPECT_EQ(ErrorAtLine(42, "interp.cpp", ErrSyntax), ErrSyntax);
  EXPECT_EQ(log.at(LogError), "line 42 in interp.cpp\n");
}
