// The interpreter's fast path, which runs validated code, against its
// checked path: each program runs on both and must do the same to the last
// slice, and compiled code must validate.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "kernel/collector.h"
#include "kernel/env.h"
#include "kernel/toplevel/baselib.h"
#include "kernel/toplevel/loadpak.h"
#include "kernel/vm/interp.h"
#include "kernel/vm/validate.h"
#include "support/assembler.h"
#include "support/both_paths.h"
#include "support/heap_check.h"
#include "support/log_capture.h"
#include "support/script_machine.h"
#include "support/test_machine.h"

namespace {

constexpr Value I(int32_t n) { return IntValue(n); }

int g_slices;
bool CountSlice(Machine*) {
  g_slices++;
  return false;
}
bool StopAtSecondSlice(Machine*) { return ++g_slices == 2; }

// Global g, which the programs call: g n = if n < 0 then 0 else n, its
// second branch a jump to the return.
const std::vector<Ins> kHelper = {{OpPushLocal0}, {OpPushInt0},   {OpLt},      {OpJumpIfFalse, 6}, {OpPushInt0},
                                  {OpReturn},     {OpPushLocal0}, {OpJump, 8}, {OpReturn}};

// Global pair, which the programs call where they pushed one argument for
// it: pair a b = g (a + b), a tail call of one argument.
const std::vector<Ins> kPair = {{OpPushLocal0}, {OpPushLocal0 + 1}, {OpAdd}, {OpPushGlobal0}, {OpTailCall}, {OpReturn}};

// Globals h and k, which pop into their frames and write there the pc their
// caller goes on at: one inside the caller's code, one far beyond it.
constexpr int64_t kMisreturnPc = 15;
std::vector<Ins> Misreturn(int64_t pc) { return {{OpDrop}, {OpPushInt, pc}, {OpPushInt1}, {OpReturn}}; }

// Whether the integer comparison cmp holds of a and b.
bool Holds(Opcode cmp, int32_t a, int32_t b) {
  switch (cmp) {
    case OpLt: return a < b;
    case OpGt: return a > b;
    case OpLe: return a <= b;
    case OpGe: return a >= b;
    case OpEq: return a == b;
    default: return a != b;
  }
}

// The body after n nops, which move the end of a slice along it.
std::vector<Ins> Padded(const std::vector<Ins>& body, int n) { return After(std::vector<Ins>(n, Ins{OpNop}), body); }

// prelude; while n > 0 do (acc = body; n = n - 1); then the ending (by
// default the value of acc), with n in local 0 and acc in local acc.
std::vector<Ins> CountDown(const std::vector<Ins>& prelude, const std::vector<Ins>& body, int acc = 1,
                           std::vector<Ins> ending = {}) {
  if (ending.empty()) ending = {{static_cast<uint8_t>(OpPushLocal0 + acc)}, {OpReturn}};
  int64_t head = static_cast<int64_t>(prelude.size());
  int64_t end = head + 4 + static_cast<int64_t>(body.size()) + 8;
  std::vector<Ins> code = After(prelude, {{OpPushLocal0}, {OpPushInt0}, {OpGt}, {OpJumpIfFalse, end - head}});
  code = After(code, body);
  code = After(code, {{static_cast<uint8_t>(OpStoreLocal0 + acc)},
                      {OpDrop},
                      {OpPushLocal0},
                      {OpPushInt1},
                      {OpSub},
                      {OpStoreLocal0},
                      {OpDrop},
                      {OpJump, head - end + 8}});
  return After(code, ending);
}

struct Outcome {
  int rc;
  Value result;
  int32_t height;
  int slices;
  int error;
  int32_t f_block = 0;  // of global f after the run (not compared)
};

class FastPath : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    CollectorSetStress(GetParam());
    InterpreterSetLifeSocketHook(CountSlice);
  }
  void TearDown() override {
    InterpreterSetLifeSocketHook(nullptr);
    CollectorSetStress(false);
    EXPECT_TRUE(HeapIsConsistent(m));
  }

  // Runs global f, made of body, with the arguments; the stack as found. Its
  // globals are f, greedy, g, h, k, twice, root (the native sqrt) and pair.
  Outcome Run(int32_t arity, int32_t locals, const std::vector<Ins>& body, const std::vector<Value>& args, bool checked,
              size_t guard_at) {
    Program p(m, {"f", "greedy", "g", "h", "k", "twice", "root", "pair"});
    PushNative(m, Greedy, 1);
    p.Define("greedy");
    p.PushFunction(1, 0, kHelper);
    p.Define("g");
    p.PushFunction(0, 0, Misreturn(kMisreturnPc));
    p.Define("h");
    p.PushFunction(0, 0, Misreturn(1 << 20));
    p.Define("k");
    std::vector<Ins> code = GuardedAfter(body, guard_at, checked);
    std::vector<uint8_t> bytes = Assemble(code);
    int32_t frame = arity + locals;
    EXPECT_EQ(ValidateCode(bytes.data(), bytes.size()).locals > frame, checked) << "not on the path meant";
    PushNative(m, Twice, 2);
    p.Define("twice");
    PushNative(m, Native_sqrt, 1);
    p.Define("root");
    p.PushFunction(2, 0, kPair, {"g"});
    p.Define("pair");
    p.PushFunctionBytes(arity, locals, bytes, {"f", "greedy", "g", "h", "k", "twice", "root", "pair"});
    p.Define("f");
    int32_t height = StackGetTop(m);
    for (Value a : args) EXPECT_EQ(StackPush(m, a), 0);
    EXPECT_EQ(StackPush(m, p.Get("f")), 0);
    g_slices = 0;
    m->error = 0;
    Outcome o{CallFunctionValue(m), kNil, 0, g_slices, m->error};
    o.f_block = RefBlock(p.Get("f"));
    if (o.rc == 1) o.result = StackPull(m);
    o.height = StackGetTop(m) - height;
    StackSetTop(m, height);
    m->error = 0;
    return o;
  }

  // The outcome on the fast path, after checking the checked path's is the same.
  // The guard that keeps the checked run off the fast path goes after the
  // first guard_at instructions.
  Outcome Both(int32_t arity, int32_t locals, const std::vector<Ins>& body, const std::vector<Value>& args,
               size_t guard_at = 0) {
    Outcome fast = Run(arity, locals, body, args, false, guard_at);
    Outcome checked = Run(arity, locals, body, args, true, guard_at);
    EXPECT_EQ(fast.rc, checked.rc);
    EXPECT_EQ(fast.result, checked.result);
    EXPECT_EQ(fast.height, checked.height);
    EXPECT_EQ(fast.slices, checked.slices);
    EXPECT_EQ(fast.error, checked.error);
    return fast;
  }

  TestMachine tm;
  Machine* m = tm.get();
  LogCapture log;
};

INSTANTIATE_TEST_SUITE_P(Stress, FastPath, ::testing::Bool());

TEST_P(FastPath, LoopsAgreeToTheSlice) {
  // acc = 0; while n > 0 do (acc = acc + g n; n = n - 1); acc
  const std::vector<Ins> sum = CountDown({{OpPushInt0}, {OpStoreLocal0 + 1}, {OpDrop}},
                                         {{OpPushLocal0 + 1}, {OpPushLocal0}, {OpPushGlobal0 + 2}, {OpCall}, {OpAdd}});
  EXPECT_EQ(Both(1, 1, sum, {I(0)}).result, I(0));
  EXPECT_EQ(Both(1, 1, sum, {I(10)}).result, I(55));
  // Each place of the slice's end in a round of 16 instructions and 6 of g.
  for (int nops = 0; nops < 22 && !GetParam(); nops++) EXPECT_EQ(Both(1, 1, Padded(sum, nops), {I(50000)}).slices, 1);
  // while n > 0 do (let [n acc] -> [a b] in acc = b + a; n = n - 1): the
  // pattern's fields each go to a local, and a tuple each round.
  const std::vector<Ins> pairs = CountDown({}, {{OpPushLocal0},
                                                {OpPushLocal0 + 1},
                                                {OpCons},
                                                {OpDup},
                                                {OpGetField0},
                                                {OpStoreLocal0 + 2},
                                                {OpDrop},
                                                {OpDup},
                                                {OpGetField0 + 1},
                                                {OpStoreLocal0 + 1},
                                                {OpDrop},
                                                {OpDrop},
                                                {OpPushLocal0 + 1},
                                                {OpPushLocal0 + 2},
                                                {OpAdd}});
  EXPECT_EQ(Both(2, 1, pairs, {I(10), I(0)}).result, I(55));
  // 27 instructions a round.
  for (int nops = 0; nops < 27 && !GetParam(); nops++)
    EXPECT_EQ(Both(2, 1, Padded(pairs, nops), {I(40000), I(0)}).slices, 1);
}

// Elements and fields read from locals, a loop condition on two locals, and
// stores of a sum into a local and before the jump back.
TEST_P(FastPath, LocalReadsAgreeToTheSlice) {
  // arr = mktab n 7; t = [1 2]; while i < n do (acc = arr.i + acc + t.1; acc = acc + 2; i = 1 + i); acc
  const std::vector<Ins> sum = {{OpPushLocal0},
                                {OpPushInt, 7},
                                {OpMakeArray},
                                {OpStoreLocal0 + 3},
                                {OpDrop},
                                {OpPushInt1},
                                {OpPushInt2},
                                {OpCons},
                                {OpStoreLocal0 + 4},
                                {OpDrop},
                                {OpPushInt0},
                                {OpStoreLocal0 + 1},
                                {OpDrop},
                                {OpPushInt0},
                                {OpStoreLocal0 + 2},
                                {OpDrop},
                                {OpPushNil},
                                {OpPushLocal0 + 1},
                                {OpPushLocal0},
                                {OpLt},
                                {OpJumpIfFalse, 42},
                                {OpDrop},
                                {OpPushLocal0 + 3},
                                {OpPushLocal0 + 1},
                                {OpArrayGet},
                                {OpPushLocal0 + 2},
                                {OpAdd},
                                {OpPushLocal0 + 4},
                                {OpGetField0 + 1},
                                {OpAdd},
                                {OpStoreLocal0 + 2},
                                {OpDrop},
                                {OpPushLocal0 + 2},
                                {OpPushInt2},
                                {OpAdd},
                                {OpStoreLocal0 + 2},
                                {OpDrop},
                                {OpPushInt1},
                                {OpPushLocal0 + 1},
                                {OpAdd},
                                {OpStoreLocal0 + 1},
                                {OpJump, 17},
                                {OpDrop},
                                {OpPushLocal0 + 2},
                                {OpReturn}};
  EXPECT_EQ(Both(1, 4, sum, {I(0)}).result, I(0));
  EXPECT_EQ(Both(1, 4, sum, {I(10)}).result, I(110));
  // 25 instructions a round, just over a slice in all.
  for (int nops = 0; nops < 25 && !GetParam(); nops++) EXPECT_EQ(Both(1, 4, Padded(sum, nops), {I(40010)}).slices, 1);
  // An element of an array of three: nil outside it and for a nil index.
  const std::vector<Ins> element = {{OpPushInt, 3},     {OpPushInt, 5}, {OpMakeArray}, {OpStoreLocal0 + 1}, {OpDrop},
                                    {OpPushLocal0 + 1}, {OpPushLocal0}, {OpArrayGet},  {OpReturn}};
  // The largest and the smallest integers, and a reference, are no index either.
  const std::pair<Value, Value> elements[] = {{I(2), I(5)},           {I(0), I(5)},       {I(3), kNil},
                                              {I(-1), kNil},          {kNil, kNil},       {I(0x3fffffff), kNil},
                                              {I(-0x40000000), kNil}, {RefValue(1), kNil}};
  for (auto [index, value] : elements) EXPECT_EQ(Both(1, 1, element, {index}).result, value) << index;
  // The same indices stored into: the value where it is an element, else
  // nil and nothing stored (the sum of the three elements after).
  const std::vector<Ins> set = {{OpPushInt, 3},     {OpPushInt, 5}, {OpMakeArray},  {OpStoreLocal0 + 1}, {OpDrop},
                                {OpPushLocal0 + 1}, {OpPushLocal0}, {OpPushInt, 9}, {OpArraySet}};
  const std::vector<Ins> elements_sum = {{OpDrop},           {OpPushLocal0 + 1}, {OpPushInt0}, {OpArrayGet},
                                         {OpPushLocal0 + 1}, {OpPushInt1},       {OpArrayGet}, {OpAdd},
                                         {OpPushLocal0 + 1}, {OpPushInt2},       {OpArrayGet}, {OpAdd}};
  for (auto [index, value] : elements) {
    EXPECT_EQ(Both(1, 1, After(set, {{OpReturn}}), {index}).result, value == kNil ? kNil : I(9)) << index;
    EXPECT_EQ(Both(1, 1, After(After(set, elements_sum), {{OpReturn}}), {index}).result, I(value == kNil ? 15 : 19))
        << index;
  }
}

TEST_P(FastPath, RecursionAgreesToTheSlice) {
  // fib n = if n < 2 then n else (fib n - 1) + (fib n - 2)
  const std::vector<Ins> fib = {
      {OpPushLocal0}, {OpPushInt2}, {OpLt},          {OpJumpIfFalse, 6}, {OpPushLocal0}, {OpJump, 17},
      {OpPushLocal0}, {OpPushInt1}, {OpSub},         {OpPushGlobal0},    {OpCall},       {OpPushLocal0},
      {OpPushInt2},   {OpSub},      {OpPushGlobal0}, {OpCall},           {OpAdd},        {OpReturn}};
  // The same with n returned where it is pushed.
  std::vector<Ins> returned_at_once = fib;
  returned_at_once[5] = {OpReturn};
  const int32_t results[] = {0, 1, 1, 2, 3, 5, 8, 13, 21, 34, 55};
  for (const std::vector<Ins>& body : {fib, returned_at_once}) {
    for (int32_t n : {0, 1, 10}) EXPECT_EQ(Both(1, 0, body, {I(n)}).result, I(results[n]));
    if (GetParam()) continue;
    // About 1.7 million instructions, the slice's end at a different place
    // for each count of nops that every call runs first.
    for (int nops = 0; nops < 18; nops++) EXPECT_GE(Both(1, 0, Padded(body, nops), {I(25)}).slices, 1) << nops;
    // Its calls entered at its first step, the comparison.
    EXPECT_GE(Both(1, 0, body, {I(25)}, 6).slices, 1);
  }
  if (GetParam()) return;
  // sum n = if n then n + sum (n - 1) else 0, deep enough to grow the heap
  // for its frames; and the same starting with n < 1, whose room and budget
  // a known call takes with the frame's.
  const std::vector<Ins> deep = {{OpPushLocal0}, {OpJumpIfTrue, 4}, {OpPushInt0},  {OpReturn},
                                 {OpPushLocal0}, {OpPushLocal0},    {OpDecrement}, {OpPushGlobal0},
                                 {OpCall},       {OpAdd},           {OpReturn}};
  const std::vector<Ins> deep_compared = {
      {OpPushLocal0}, {OpPushInt1},  {OpLt},          {OpJumpIfFalse, 6}, {OpPushInt0}, {OpReturn}, {OpPushLocal0},
      {OpPushLocal0}, {OpDecrement}, {OpPushGlobal0}, {OpCall},           {OpAdd},      {OpReturn}};
  EXPECT_EQ(Both(1, 0, deep, {I(70000)}).rc, 1);
  EXPECT_EQ(Both(1, 0, deep_compared, {I(70000)}, 6).rc, 1);
}

// Known calls of a callee of 0, 1 and 40 locals: f n = if n > 0 then (the
// first and last locals nil; x = [n]; f (n - 1) + x.0) else 0, entered at its
// first step or past its comparison's tests. Its locals are nil and stay
// its own across the call, an assertion in a known callee names f (the
// frame's function), and a deep recursion grows the stack for frames of
// each size.
TEST_P(FastPath, KnownCalleesOfEachFrameSizeAgree) {
  auto local = [](uint8_t op, int32_t i) { return i < 8 ? Ins{static_cast<uint8_t>(op + 1 + i)} : Ins{op, i}; };
  for (int32_t locals : {0, 1, 40}) {
    for (bool failing : {false, true}) {
      std::vector<Ins> nils;
      for (int32_t i : {1, locals})
        if (locals > 0) nils = After(nils, {local(OpPushLocal, i), {OpPushNil}, {OpEq}, {OpAssert, i}, {OpDrop}});
      const std::vector<Ins> head = {{OpPushLocal0}, {OpPushInt0}, {OpGt}, {OpJumpIfFalse, 0}};
      // x = [n] in the last local, so that the calls allocate as their frames reach the heap's end.
      std::vector<Ins> keep, kept = {{OpPushLocal0}};
      if (locals > 0) {
        keep = {{OpPushLocal0}, {OpMakeTuple1}, local(OpStoreLocal, locals), {OpDrop}};
        kept = {local(OpPushLocal, locals), {OpGetField0}};
      }
      std::vector<Ins> body =
          After(After(After(head, nils), keep), {{OpPushLocal0}, {OpPushInt1}, {OpSub}, {OpPushGlobal0}, {OpCall}});
      body = After(After(body, kept), {{OpAdd}, {OpReturn}});
      body[3].arg = static_cast<int64_t>(body.size());
      body = After(body, failing ? std::vector<Ins>{{OpPushInt0}, {OpAssert, 99}, {OpReturn}}
                                 : std::vector<Ins>{{OpPushInt0}, {OpReturn}});
      for (size_t guard_at : {size_t{0}, head.size()}) {
        SCOPED_TRACE(testing::Message() << locals << " locals, guard after " << guard_at);
        log.clear();
        Outcome o = Both(1, locals, body, {I(10)}, guard_at);
        if (failing) {
          EXPECT_EQ(o.rc, ErrSyntax);
          char named[64];
          std::snprintf(named, sizeof named, "(!) Function 0x%x, line #99", static_cast<unsigned>(o.f_block));
          EXPECT_TRUE(log.contains(named)) << log.all();
          continue;
        }
        EXPECT_EQ(o.result, I(55));
        if (!GetParam()) {
          EXPECT_EQ(Both(1, locals, body, {I(70000)}, guard_at).rc, 1);
        }
      }
    }
  }
}

// Known calls among many values whose entries meet at the same place:
// each round binds g (no locals) and f (three locals) anew and calls each
// twice, so that a value's entry was last another's, of either callee.
// f n = if n < 0 then -n else (acc = 0; while n > 0 do (b = mkfun1 g n;
// c = mkfun1 f -n; acc = acc + b () + b () + c () + c (); n = n - 1); acc)
TEST_P(FastPath, KnownEntriesSharedByManyValuesAgree) {
  const std::vector<Ins> leaf = {{OpPushLocal0}, {OpPushInt0}, {OpLt},    {OpJumpIfFalse, 7},
                                 {OpPushLocal0}, {OpNeg},      {OpReturn}};
  const std::vector<Ins> round = {
      {OpPushGlobal0 + 2}, {OpPushLocal0}, {OpBind}, {OpStoreLocal0 + 2}, {OpDrop}, {OpPushGlobal0},
      {OpPushLocal0},      {OpNeg},        {OpBind}, {OpStoreLocal0 + 3}, {OpDrop}, {OpPushLocal0 + 1},
      {OpPushLocal0 + 2},  {OpCall},       {OpAdd},  {OpPushLocal0 + 2},  {OpCall}, {OpAdd},
      {OpPushLocal0 + 3},  {OpCall},       {OpAdd},  {OpPushLocal0 + 3},  {OpCall}, {OpAdd}};
  const std::vector<Ins> body = CountDown(After(leaf, {{OpPushInt0}, {OpStoreLocal0 + 1}, {OpDrop}}), round);
  EXPECT_EQ(Both(1, 3, body, {I(3000)}).result, I(2 * 3000 * 3001));
}

// A tuple made and returned in one step: f n = if n < 0 then [n 7] else
// (acc = 0; while n > 0 do (acc = (f -1).1 + acc; n = n - 1); acc).
TEST_P(FastPath, TuplesReturnedAgreeToTheSlice) {
  const std::vector<Ins> made = {{OpPushLocal0}, {OpPushInt0},   {OpLt},   {OpJumpIfFalse, 8},
                                 {OpPushLocal0}, {OpPushInt, 7}, {OpCons}, {OpReturn}};
  const std::vector<Ins> sum =
      CountDown(After(made, {{OpPushInt0}, {OpStoreLocal0 + 1}, {OpDrop}}),
                {{OpPushInt, -1}, {OpPushGlobal0}, {OpCall}, {OpGetField0 + 1}, {OpPushLocal0 + 1}, {OpAdd}});
  EXPECT_EQ(Both(1, 1, sum, {I(10)}).result, I(70));
  if (GetParam()) return;
  // The slice's end at a different place for each count of nops that every
  // call runs first.
  for (int nops = 0; nops < 28; nops++) EXPECT_GE(Both(1, 1, Padded(sum, nops), {I(40000)}).slices, 1) << nops;
}

// The Drops that fuse with what comes before them: after a branch that
// falls through (a comparison alone, of a local and a constant), after a
// store into an array and into a tuple, after an element stored into a
// local, and after a sum stored; and the loop's jump back after its
// counter's sum stored.
TEST_P(FastPath, DropsAgreeToTheSlice) {
  // arr = mktab n 0; t = [1 2]; i = 0;
  // while i + 1 <= n do (arr.i = i; x = arr.i; t.0 = x; if i == 3 then t.1 = t.1 + 1; i = i + 1); t.1 + t.0
  const std::vector<Ins> stores = {{OpPushLocal0},
                                   {OpPushInt0},
                                   {OpMakeArray},
                                   {OpStoreLocal0 + 2},
                                   {OpDrop},
                                   {OpPushInt1},
                                   {OpPushInt2},
                                   {OpCons},
                                   {OpStoreLocal0 + 3},
                                   {OpDrop},
                                   {OpPushInt0},
                                   {OpStoreLocal0 + 1},
                                   {OpDrop},
                                   {OpPushNil},
                                   {OpPushLocal0 + 1},
                                   {OpIncrement},
                                   {OpPushLocal0},
                                   {OpLe},
                                   {OpJumpIfFalse, 52},
                                   {OpDrop},
                                   {OpPushLocal0 + 2},
                                   {OpPushLocal0 + 1},
                                   {OpPushLocal0 + 1},
                                   {OpArraySet},
                                   {OpDrop},
                                   {OpPushLocal0 + 2},
                                   {OpPushLocal0 + 1},
                                   {OpArrayGet},
                                   {OpStoreLocal0 + 4},
                                   {OpDrop},
                                   {OpPushLocal0 + 3},
                                   {OpPushLocal0 + 4},
                                   {OpSetField0},
                                   {OpDrop},
                                   {OpPushNil},
                                   {OpPushLocal0 + 1},
                                   {OpPushInt, 3},
                                   {OpEq},
                                   {OpJumpIfFalse, 46},
                                   {OpDrop},
                                   {OpPushLocal0 + 3},
                                   {OpPushLocal0 + 3},
                                   {OpGetField0 + 1},
                                   {OpPushInt1},
                                   {OpAdd},
                                   {OpSetField0 + 1},
                                   {OpDrop},
                                   {OpPushLocal0 + 1},
                                   {OpPushInt1},
                                   {OpAdd},
                                   {OpStoreLocal0 + 1},
                                   {OpJump, 14},
                                   {OpDrop},
                                   {OpPushLocal0 + 3},
                                   {OpGetField0 + 1},
                                   {OpPushLocal0 + 3},
                                   {OpGetField0},
                                   {OpAdd},
                                   {OpReturn}};
  EXPECT_EQ(Both(1, 4, stores, {I(0)}).result, I(1 + 2));
  EXPECT_EQ(Both(1, 4, stores, {I(10)}).result, I(3 + 9));
  // 31 instructions a round (38 where i is 3), just over a slice in all.
  for (int nops = 0; nops < 31 && !GetParam(); nops++)
    EXPECT_EQ(Both(1, 4, Padded(stores, nops), {I(32300)}).slices, 1) << nops;
}

// A comparison of a local with a global (k, set to the argument) before a
// branch, in a loop and on operands either side of each other and nil.
TEST_P(FastPath, GlobalBranchesAgreeToTheSlice) {
  constexpr int kGlobalK = 4;
  // k = n; while i < k do i = i + 1; i
  const std::vector<Ins> count = {{OpPushLocal0},
                                  {OpStoreGlobal0 + kGlobalK},
                                  {OpDrop},
                                  {OpPushNil},
                                  {OpPushLocal0 + 1},
                                  {OpPushGlobal0 + kGlobalK},
                                  {OpLt},
                                  {OpJumpIfFalse, 14},
                                  {OpDrop},
                                  {OpPushLocal0 + 1},
                                  {OpPushInt1},
                                  {OpAdd},
                                  {OpStoreLocal0 + 1},
                                  {OpJump, 4},
                                  {OpDrop},
                                  {OpPushLocal0 + 1},
                                  {OpReturn}};
  EXPECT_EQ(Both(2, 0, count, {I(0), I(0)}).result, I(0));
  EXPECT_EQ(Both(2, 0, count, {I(10), I(0)}).result, I(10));
  // 10 instructions a round, just over a slice in all.
  for (int nops = 0; nops < 10 && !GetParam(); nops++)
    EXPECT_EQ(Both(2, 0, Padded(count, nops), {I(100100), I(0)}).slices, 1) << nops;
  // k = a; if b op k then 1 else 2
  for (Opcode op : {OpLt, OpGt, OpLe, OpGe, OpEq, OpNe}) {
    const std::vector<Ins> branch = {
        {OpPushLocal0}, {OpStoreGlobal0 + kGlobalK}, {OpDrop},     {OpPushLocal0 + 1}, {OpPushGlobal0 + kGlobalK},
        {op},           {OpJumpIfFalse, 9},          {OpPushInt1}, {OpReturn},         {OpPushInt2},
        {OpReturn}};
    for (Value a : {I(2), I(3), kNil})
      for (Value b : {I(3), kNil}) Both(2, 0, branch, {a, b});
  }
}

// Entry k of the running function's reference table stored into by its own
// code, then read by each step that reads a global: a tuple of another size
// than the loader's labels is read as theirs, anything else is no label.
TEST_P(FastPath, GlobalsOfOtherShapesAgree) {
  InterpreterKnowFloatNative(Native_sqrt, FloatFunction::kSqrt);
  constexpr int kGlobalK = 4;
  const Ins k = {OpPushGlobal0 + kGlobalK}, g = {OpPushGlobal0 + 2}, root = {OpPushGlobal0 + 6};
  // The entry's new word, of which v is the value where it is a label.
  const auto shapes = [](Ins v) -> std::vector<std::vector<Ins>> {
    std::vector<Ins> six = {{OpPushInt0}, v}, seven;
    for (int i = 0; i < 4; i++) six.push_back({OpPushInt0});
    seven = six;
    seven.push_back({OpPushInt0});
    six.push_back({OpMakeTuple, 6});
    seven.push_back({OpMakeTuple, 7});
    return {{{OpPushInt0}, v, {OpMakeTuple, 2}}, six, seven, {v, {OpMakeTuple1}}, {{OpPushInt, 7}}, {{OpPushNil}}, {v}};
  };
  // f.refs.k = the word; then the reader, with its value's instruction.
  const std::vector<std::pair<Ins, std::vector<Ins>>> readers = {
      {{OpPushInt, 5},
       {{OpPushLocal0}, k, {OpLt}, {OpJumpIfFalse, 6}, {OpPushInt1}, {OpReturn}, {OpPushInt2}, {OpReturn}}},
      {g, {{OpPushLocal0}, {OpPushInt1}, {OpSub}, k, {OpCall}, {OpReturn}}},
      {g, {{OpPushLocal0}, {OpPushInt1}, {OpSub}, k, {OpTailCall}}},
      {g, {{OpPushLocal0}, k, {OpCall}, {OpReturn}}},
      {g, {{OpPushLocal0}, k, {OpTailCall}}},
      {{OpPushInt, 5}, {k, {OpReturn}}},
      {root, {{OpPushLocal0}, {OpPushLocal0}, k, {OpCall}, {OpMulF}, {OpReturn}}}};
  for (const auto& [value, reader] : readers) {
    const std::vector<std::vector<Ins>> words = shapes(value);
    std::vector<Outcome> outcomes;
    for (const std::vector<Ins>& word : words) {
      std::vector<Ins> body = After({{OpPushGlobal0}, {OpGetField0 + 3}, {OpPushInt, kGlobalK}}, word);
      body = After(After(body, {{OpArraySet}, {OpDrop}}), reader);
      outcomes.push_back(Both(1, 0, body, {value.op == root.op ? FloatValue(4.0f) : I(9)}));
    }
    // The three labels read alike; a tuple of one field, a number and nil
    // are no label.
    for (size_t i = 0; i < 3; i++) {
      EXPECT_EQ(outcomes[i].rc, 1) << i;
      EXPECT_EQ(outcomes[i].result, outcomes[0].result) << i;
    }
    for (size_t i = 3; i < 6; i++) EXPECT_NE(outcomes[i].rc, 1) << i;
  }
}

// The float operators that fuse with a local, two locals or a field of a
// local, and a field read after a local, in a loop: acc = 0.5 * acc + 1
// written so that each fused form runs, the terms that cancel included.
TEST_P(FastPath, FloatOperatorsAgreeToTheSlice) {
  const Ins field = {OpGetField0}, local = {OpPushLocal0 + 1};
  const std::vector<Ins> halves = CountDown(
      {PushFloat(0.5f), {OpMakeTuple1}, {OpStoreLocal0 + 2}, {OpDrop}, {OpPushFloat0}, {OpStoreLocal0 + 1}, {OpDrop}},
      {{OpPushFloat1},
       {OpPushLocal0 + 2},
       field,
       {OpMulF},  // 0.5
       local,
       {OpMulF},  // 0.5 acc
       local,
       local,
       {OpSubF},
       {OpAddF},  // + (acc - acc)
       {OpPushLocal0 + 2},
       field,
       {OpAddF},
       {OpPushLocal0 + 2},
       field,
       {OpSubF},  // + 0.5 - 0.5
       {OpPushFloat1},
       {OpAddF},
       local,
       local,
       {OpMulF},
       local,
       local,
       {OpMulF},
       {OpSubF},
       {OpAddF},  // + (acc acc - acc acc)
       local,
       local,
       {OpAddF},
       local,
       local,
       {OpAddF},
       {OpSubF},
       {OpAddF},  // + (2 acc - 2 acc)
       local,
       {OpAddF},
       local,
       {OpSubF},  // + acc - acc
       local,
       {OpPushLocal0 + 2},
       field,
       {OpMulF},
       local,
       {OpPushLocal0 + 2},
       field,
       {OpMulF},
       {OpSubF},
       {OpAddF}});  // + (acc 0.5 - acc 0.5)
  EXPECT_EQ(Both(1, 2, halves, {I(1)}).result, FloatValue(1.0f));
  EXPECT_EQ(Both(1, 2, halves, {I(2)}).result, FloatValue(1.5f));
  // 60 instructions a round, just over a slice in all.
  for (int nops = 0; nops < 60 && !GetParam(); nops++)
    EXPECT_EQ(Both(1, 2, Padded(halves, nops), {I(16700)}).slices, 1) << nops;
  // Nil on either side of each.
  for (Opcode op : {OpAddF, OpSubF, OpMulF}) {
    const std::vector<Ins> locals = {{OpPushLocal0}, {OpPushLocal0 + 1}, {op}, {OpReturn}};
    const std::vector<Ins> with_local = {{OpPushLocal0},     {OpPushFloat1}, {OpMulF},
                                         {OpPushLocal0 + 1}, {op},           {OpReturn}};
    const std::vector<Ins> with_field = {
        {OpPushLocal0 + 1}, {OpMakeTuple1}, {OpStoreLocal0 + 2}, {OpDrop}, {OpPushLocal0},
        {OpPushFloat1},     {OpMulF},       {OpPushLocal0 + 2},  field,    {op},
        {OpReturn}};
    const std::vector<Ins> beside_local = {{OpPushLocal0 + 1},
                                           {OpMakeTuple1},
                                           {OpStoreLocal0 + 2},
                                           {OpDrop},
                                           {OpPushLocal0},
                                           {OpPushLocal0 + 2},
                                           field,
                                           {op},
                                           {OpReturn}};
    for (Value a : {FloatValue(1.5f), kNil})
      for (Value b : {FloatValue(2.0f), kNil}) {
        Both(2, 0, locals, {a, b});
        Both(2, 0, with_local, {a, b});
        Both(2, 1, with_field, {a, b});
        Both(2, 1, beside_local, {a, b});
      }
  }
}

// Stores into arrays whose value is dropped: of a local into an array and
// at an index in locals, and of an element of an array in locals.
TEST_P(FastPath, ElementStoresAgreeToTheSlice) {
  // a = mktab n + 1 0; b = mktab n + 1 0; while n > 0 do (a.n = n; b.n = a.n; acc = acc + b.n; n = n - 1); acc
  const Ins n = {OpPushLocal0}, a = {OpPushLocal0 + 2}, b = {OpPushLocal0 + 3};
  const std::vector<Ins> sum = CountDown({n,
                                          {OpPushInt1},
                                          {OpAdd},
                                          {OpPushInt0},
                                          {OpMakeArray},
                                          {OpStoreLocal0 + 2},
                                          {OpDrop},
                                          n,
                                          {OpPushInt1},
                                          {OpAdd},
                                          {OpPushInt0},
                                          {OpMakeArray},
                                          {OpStoreLocal0 + 3},
                                          {OpDrop}},
                                         {a,
                                          n,
                                          n,
                                          {OpArraySet},
                                          {OpDrop},
                                          b,
                                          n,
                                          a,
                                          n,
                                          {OpArrayGet},
                                          {OpArraySet},
                                          {OpDrop},
                                          {OpPushLocal0 + 1},
                                          b,
                                          n,
                                          {OpArrayGet},
                                          {OpAdd}});
  EXPECT_EQ(Both(1, 3, After({{OpPushInt0}, {OpStoreLocal0 + 1}, {OpDrop}}, sum), {I(10)}).result, I(55));
  // 29 instructions a round, just over a slice in all.
  for (int nops = 0; nops < 29 && !GetParam(); nops++)
    EXPECT_EQ(Both(1, 3, Padded(After({{OpPushInt0}, {OpStoreLocal0 + 1}, {OpDrop}}, sum), nops), {I(34490)}).slices, 1)
        << nops;
  // The same with b.(n + 0) = a.n, the index on the stack: 31 instructions a round.
  constexpr int64_t kAfterB = 25;  // the prelude's 14, the loop's test, b and n
  std::vector<Ins> on_stack = sum;
  for (Ins& i : on_stack)
    if (OpcodeOperand(i.op) == OperandTarget && i.arg >= kAfterB) i.arg += 2;
  on_stack.insert(on_stack.begin() + kAfterB, {{OpPushInt0}, {OpAdd}});
  // And with b.n = a.(n - 0), the element's index a sum.
  std::vector<Ins> at_sum = sum;
  for (Ins& i : at_sum)
    if (OpcodeOperand(i.op) == OperandTarget && i.arg >= kAfterB + 2) i.arg += 2;
  at_sum.insert(at_sum.begin() + kAfterB + 2, {{OpPushInt0}, {OpSub}});
  for (const std::vector<Ins>* loop : {&on_stack, &at_sum}) {
    EXPECT_EQ(Both(1, 3, After({{OpPushInt0}, {OpStoreLocal0 + 1}, {OpDrop}}, *loop), {I(10)}).result, I(55));
    for (int nops = 0; nops < 31 && !GetParam(); nops++)
      EXPECT_EQ(
          Both(1, 3, Padded(After({{OpPushInt0}, {OpStoreLocal0 + 1}, {OpDrop}}, *loop), nops), {I(32260)}).slices, 1)
          << nops;
  }
  // Indices in and outside arrays of three, into an array and from one,
  // and a nil array: the sum of the three elements after.
  const std::vector<Ins> arrays = {{OpPushInt, 3}, {OpPushInt, 5}, {OpMakeArray}, {OpStoreLocal0 + 2}, {OpDrop},
                                   {OpPushInt, 3}, {OpPushInt, 7}, {OpMakeArray}, {OpStoreLocal0 + 3}, {OpDrop}};
  const std::vector<Ins> elements_sum = {a, {OpPushInt0}, {OpArrayGet}, a,       {OpPushInt1}, {OpArrayGet}, {OpAdd},
                                         a, {OpPushInt2}, {OpArrayGet}, {OpAdd}, {OpReturn}};
  const std::vector<Ins> stores[] = {
      After(arrays, After({a, n, {OpPushLocal0 + 1}, {OpArraySet}, {OpDrop}}, elements_sum)),
      After(arrays, After({a, n, b, {OpPushLocal0 + 1}, {OpArrayGet}, {OpArraySet}, {OpDrop}}, elements_sum)),
      After(arrays, After({{OpPushLocal0 + 4}, n, {OpPushLocal0 + 1}, {OpArraySet}, {OpDrop}}, elements_sum)),
      After(arrays,
            After({a, n, {OpPushLocal0 + 4}, {OpPushLocal0 + 1}, {OpArrayGet}, {OpArraySet}, {OpDrop}}, elements_sum)),
      // The index into the array on the stack.
      After(arrays, After({a, n, {OpPushInt0}, {OpAdd}, b, {OpPushLocal0 + 1}, {OpArrayGet}, {OpArraySet}, {OpDrop}},
                          elements_sum)),
      After(arrays, After({a,
                           n,
                           {OpPushInt0},
                           {OpAdd},
                           {OpPushLocal0 + 4},
                           {OpPushLocal0 + 1},
                           {OpArrayGet},
                           {OpArraySet},
                           {OpDrop}},
                          elements_sum))};
  const Value indices[] = {I(0), I(2), I(3), I(-1), kNil, I(0x3fffffff), RefValue(1)};
  for (const std::vector<Ins>& store : stores)
    for (Value i : indices)
      for (Value j : {I(1), I(3), kNil}) Both(2, 3, store, {i, j});
  // An element at an index plus or minus a constant moved: from the other
  // array, from the same one (at the other index or at its own) and from a
  // nil local.
  for (Opcode op : {OpAdd, OpSub})
    for (Ins k : {Ins{OpPushInt1}, Ins{OpPushNil}, Ins{OpPushInt, -0x40000000}})
      for (Ins from : {b, a, Ins{OpPushLocal0 + 4}})
        for (Ins at : {Ins{OpPushLocal0 + 1}, n}) {
          const std::vector<Ins> move =
              After(arrays, After({a, n, from, at, k, {op}, {OpArrayGet}, {OpArraySet}, {OpDrop}}, elements_sum));
          for (Value i : indices)
            for (Value j : {I(1), I(3), kNil, I(0x3fffffff)}) Both(2, 3, move, {i, j});
        }
}

// Elements at a constant index of an array in a local, pushed or stored
// into a local.
TEST_P(FastPath, ConstantIndicesAgreeToTheSlice) {
  // a = mktab 3 n; acc = 0; while n > 0 do (x = a.2; acc = acc + x + a.0; n = n - 1); acc
  const Ins a = {OpPushLocal0 + 2};
  const std::vector<Ins> prelude = {{OpPushInt, 3}, {OpPushLocal0}, {OpMakeArray},       {OpStoreLocal0 + 2},
                                    {OpDrop},       {OpPushInt0},   {OpStoreLocal0 + 1}, {OpDrop}};
  const std::vector<Ins> body = {a,        {OpPushInt2},       {OpArrayGet},       {OpStoreLocal0 + 3},
                                 {OpDrop}, {OpPushLocal0 + 1}, {OpPushLocal0 + 3}, {OpAdd},
                                 a,        {OpPushInt0},       {OpArrayGet},       {OpAdd}};
  const std::vector<Ins> sum = CountDown(prelude, body);
  EXPECT_EQ(Both(1, 3, sum, {I(10)}).result, I(200));
  // 24 instructions a round, just over a slice in all.
  for (int nops = 0; nops < 24 && !GetParam(); nops++)
    EXPECT_EQ(Both(1, 3, Padded(sum, nops), {I(41680)}).slices, 1) << nops;
  // Each constant in and outside an array of three and of a nil local.
  const Ins indices[] = {{OpPushInt0}, {OpPushInt2}, {OpPushByte, 2}, {OpPushInt, 3}, {OpPushInt, -1}, {OpPushNil}};
  for (Ins index : indices)
    for (const Ins& array : {a, Ins{OpPushLocal0 + 3}}) {
      Both(1, 3, After(prelude, {array, index, {OpArrayGet}, {OpReturn}}), {I(4)});
      Both(1, 3,
           After(prelude, {array, index, {OpArrayGet}, {OpStoreLocal0 + 3}, {OpDrop}, {OpPushLocal0 + 3}, {OpReturn}}),
           {I(4)});
    }
}

// Constants and locals moved into locals, and elements at a local plus or
// minus a constant, read, stored into an array or stored from a local.
TEST_P(FastPath, MovesAndElementsAtSumsAgreeToTheSlice) {
  const Ins n = {OpPushLocal0}, acc = {OpPushLocal0 + 1}, a = {OpPushLocal0 + 2}, y = {OpPushLocal0 + 3},
            z = {OpPushLocal0 + 4}, drop = {OpDrop};
  // a = mktab n + 2 0; acc = 0; while n > 0 do (y = 7; z = n; a.z = y; a.0 = a.(z + 0); y = nil;
  // acc = a.(z - 1) + acc + a.0; n = n - 1); acc
  const std::vector<Ins> prelude = {n,
                                    {OpPushInt2},
                                    {OpAdd},
                                    {OpPushInt0},
                                    {OpMakeArray},
                                    {OpStoreLocal0 + 2},
                                    drop,
                                    {OpPushInt0},
                                    {OpStoreLocal0 + 1},
                                    drop};
  const std::vector<Ins> body = {{OpPushInt, 7},
                                 {OpStoreLocal0 + 3},
                                 drop,
                                 n,
                                 {OpStoreLocal0 + 4},
                                 drop,
                                 a,
                                 z,
                                 y,
                                 {OpArraySet},
                                 drop,
                                 a,
                                 {OpPushInt0},
                                 a,
                                 z,
                                 {OpPushInt0},
                                 {OpAdd},
                                 {OpArrayGet},
                                 {OpArraySet},
                                 drop,
                                 {OpPushNil},
                                 {OpStoreLocal0 + 3},
                                 drop,
                                 a,
                                 z,
                                 {OpPushInt1},
                                 {OpSub},
                                 {OpArrayGet},
                                 acc,
                                 {OpAdd},
                                 a,
                                 {OpPushInt0},
                                 {OpArrayGet},
                                 {OpAdd}};
  const std::vector<Ins> sum = CountDown(prelude, body);
  EXPECT_EQ(Both(1, 4, sum, {I(2)}).result, I(21));
  // 46 instructions a round, just over a slice in all.
  for (int nops = 0; nops < 46 && !GetParam(); nops++)
    EXPECT_EQ(Both(1, 4, Padded(sum, nops), {I(21740)}).slices, 1) << nops;
  // while n > 0 do (a.(n - 1) = n; acc = acc + a.(n - 1); n = n - 1): 26
  // instructions a round.
  const std::vector<Ins> stores = CountDown(
      prelude,
      {a, n, {OpPushInt1}, {OpSub}, n, {OpArraySet}, drop, acc, a, n, {OpPushInt1}, {OpSub}, {OpArrayGet}, {OpAdd}});
  EXPECT_EQ(Both(1, 4, stores, {I(4)}).result, I(10));
  for (int nops = 0; nops < 26 && !GetParam(); nops++)
    EXPECT_EQ(Both(1, 4, Padded(stores, nops), {I(38462)}).slices, 1) << nops;
  // Elements at sums in and outside an array of three, and of a nil local:
  // pushed, and stored into the array (the sum of its elements after).
  const std::vector<Ins> array = {
      {OpPushInt, 3}, {OpPushInt, 5}, {OpMakeArray}, {OpStoreLocal0 + 2}, drop, a, {OpPushInt1},
      {OpPushInt, 9}, {OpArraySet},   drop};
  const std::vector<Ins> elements_sum = {a, {OpPushInt0}, {OpArrayGet}, a,       {OpPushInt1}, {OpArrayGet}, {OpAdd},
                                         a, {OpPushInt2}, {OpArrayGet}, {OpAdd}, {OpReturn}};
  for (Opcode op : {OpAdd, OpSub})
    for (Ins k : {Ins{OpPushInt1}, Ins{OpPushNil}})
      for (Ins from : {a, y}) {
        const std::vector<Ins> read = After(array, {from, n, k, {op}, {OpArrayGet}, {OpReturn}});
        const std::vector<Ins> store =
            After(array, After({a, {OpPushInt2}, from, n, k, {op}, {OpArrayGet}, {OpArraySet}, drop}, elements_sum));
        // The index's local stored, or a nil one.
        const std::vector<Ins> stored = After(array, After({from, n, k, {op}, n, {OpArraySet}, drop}, elements_sum));
        const std::vector<Ins> nil_stored =
            After(array, After({from, n, k, {op}, z, {OpArraySet}, drop}, elements_sum));
        for (Value i : {I(0), I(2), I(3), I(-1), kNil, I(0x3fffffff), I(-0x40000000)}) {
          Both(1, 4, read, {i});
          Both(1, 4, store, {i});
          Both(1, 4, stored, {i});
          Both(1, 4, nil_stored, {i});
        }
      }
}

// An element of an array in a local at an index in a local updated by a
// constant (a.i = a.i + k): indices in and out of the array, nil and the
// extreme integers, a nil element or constant, no array, an array of a
// function value's size, the array's local as the index, and the slice's
// end at each place of a round.
TEST_P(FastPath, ElementUpdatesAgreeToTheSlice) {
  const Ins size = {OpPushLocal0}, i = {OpPushLocal0 + 1}, x = {OpPushLocal0 + 2}, a = {OpPushLocal0 + 3},
            drop = {OpDrop};
  // a = mktab size x; a.1 = 7; a.i = a.i op k; a.0 + 8 a.1 + 64 a.2
  auto update = [&](Ins array, Ins index, Ins k, Opcode op) -> std::vector<Ins> {
    std::vector<Ins> code = {array, index, array, index, {OpArrayGet}, k, {op}, {OpArraySet}, drop};
    code = After(
        {size, x, {OpMakeArray}, {OpStoreLocal0 + 3}, drop, a, {OpPushInt1}, {OpPushInt, 7}, {OpArraySet}, drop}, code);
    std::vector<Ins> sum = {a, {OpPushInt0}, {OpArrayGet}};
    for (int64_t e = 1; e < 3; e++)
      sum = After(sum, {a, {OpPushInt, e}, {OpArrayGet}, {OpPushInt, 1 << (3 * e)}, {OpMul}, {OpAdd}});
    return After(After(code, sum), {{OpReturn}});
  };
  EXPECT_EQ(Both(3, 1, update(a, i, {OpPushInt1}, OpSub), {I(3), I(1), I(5)}).result, I(5 + 8 * 6 + 64 * 5));
  const Ins no_array = {OpPushInt, 9};
  for (Opcode op : {OpAdd, OpSub})
    for (Ins k : {Ins{OpPushInt1}, Ins{OpPushNil}, Ins{OpPushInt, -5}})
      for (Value length : {I(3), I(5)})
        for (Value element : {I(5), kNil, I(0x3fffffff), I(-0x40000000)}) {
          for (Value index : {I(0), I(1), I(2), I(3), I(4), I(-1), kNil, I(0x3fffffff), I(-0x40000000)})
            Both(3, 1, update(a, i, k, op), {length, index, element});
          Both(3, 1, update(a, a, k, op), {length, I(0), element});
          Both(3, 1, update(no_array, i, k, op), {length, I(1), element});
        }
  // acc = 0; a = mktab 4 0; while n > 0 do (a.2 = a.2 + 1; acc = a.2; n = n - 1): 24 instructions a round.
  const Ins at = {OpPushLocal0 + 3}, counted = {OpPushLocal0 + 2};
  const std::vector<Ins> rounds = CountDown(
      {{OpPushInt, 4}, {OpPushInt0}, {OpMakeArray}, {OpStoreLocal0 + 2}, drop, {OpPushInt2}, {OpStoreLocal0 + 3}, drop},
      {counted, at, counted, at, {OpArrayGet}, {OpPushInt1}, {OpAdd}, {OpArraySet}, drop, counted, at, {OpArrayGet}});
  EXPECT_EQ(Both(1, 3, rounds, {I(6)}).result, I(6));
  for (int nops = 0; nops < 24 && !GetParam(); nops++)
    EXPECT_EQ(Both(1, 3, Padded(rounds, nops), {I(41667)}).slices, 1) << nops;
}

// The product of two locals added to the top or taken from it, in a loop:
// acc = 1 + x x + acc x - x x with x = 0.5, and on nil in each place.
TEST_P(FastPath, ProductsOfLocalsAgreeToTheSlice) {
  const Ins x = {OpPushLocal0 + 2};
  const std::vector<Ins> halves = CountDown(
      {PushFloat(0.5f), {OpStoreLocal0 + 2}, {OpDrop}, {OpPushFloat0}, {OpStoreLocal0 + 1}, {OpDrop}},
      {{OpPushFloat1}, x, x, {OpMulF}, {OpAddF}, {OpPushLocal0 + 1}, x, {OpMulF}, {OpAddF}, x, x, {OpMulF}, {OpSubF}});
  EXPECT_EQ(Both(1, 2, halves, {I(1)}).result, FloatValue(1.0f));
  EXPECT_EQ(Both(1, 2, halves, {I(2)}).result, FloatValue(1.5f));
  // 25 instructions a round, just over a slice in all.
  for (int nops = 0; nops < 25 && !GetParam(); nops++)
    EXPECT_EQ(Both(1, 2, Padded(halves, nops), {I(40010)}).slices, 1) << nops;
  for (Opcode op : {OpAddF, OpSubF}) {
    const std::vector<Ins> code = {{OpPushLocal0},     {OpPushFloat1}, {OpMulF}, {OpPushLocal0 + 1},
                                   {OpPushLocal0 + 2}, {OpMulF},       {op},     {OpReturn}};
    for (Value a : {FloatValue(1.5f), kNil})
      for (Value b : {FloatValue(2.0f), kNil})
        for (Value c : {FloatValue(-3.0f), kNil}) Both(3, 0, code, {a, b, c});
  }
}

// The float forms whose result goes into a local (StoreLocal, Drop) or
// into a field (SetField, Drop), in a loop where each runs once a round and
// feeds the next: the result is acc = 1 + acc x, with x = 0.5.
TEST_P(FastPath, StoredFloatResultsAgreeToTheSlice) {
  const Ins acc = {OpPushLocal0 + 1}, x = {OpPushLocal0 + 2}, t = {OpPushLocal0 + 3}, y = {OpPushLocal0 + 4},
            z = {OpPushLocal0 + 5}, u = {OpPushLocal0 + 6}, to_y = {OpStoreLocal0 + 4}, to_z = {OpStoreLocal0 + 5},
            drop = {OpDrop}, one = {OpPushFloat1}, z_on_top[] = {z, one, {OpMulF}};
  const std::vector<Ins> prelude = {PushFloat(0.5f),
                                    {OpStoreLocal0 + 2},
                                    drop,
                                    PushFloat(0.5f),
                                    {OpMakeTuple1},
                                    {OpStoreLocal0 + 3},
                                    drop,
                                    {OpPushFloat0},
                                    {OpPushFloat0},
                                    {OpCons},
                                    {OpStoreLocal0 + 6},
                                    drop,
                                    {OpPushFloat0},
                                    {OpStoreLocal0 + 1},
                                    drop};
  std::vector<Ins> body = {acc, x, {OpMulF}, to_y, drop,   // y = acc x
                           one, y, {OpAddF}, to_y, drop,   // y = 1 + y
                           y,   y, {OpSubF}, to_z, drop,   // z = y - y
                           one, z, {OpSubF}, to_z, drop,   // z = 1 - z
                           one, z, {OpMulF}, to_z, drop,   // z = 1 z
                           z,   z, {OpAddF}, to_z, drop};  // z = z + z
  for (Opcode op : {OpAddF, OpSubF, OpMulF}) {             // z = z op t.0
    body.insert(body.end(), std::begin(z_on_top), std::end(z_on_top));
    body.insert(body.end(), {t, {OpGetField0}, {op}, to_z, drop});
  }
  body.insert(body.end(), std::begin(z_on_top), std::end(z_on_top));  // z = z + x x
  body.insert(body.end(), {x, x, {OpMulF}, {OpAddF}, to_z, drop});
  body.insert(body.end(), std::begin(z_on_top), std::end(z_on_top));  // z = z - x z
  body.insert(body.end(), {x, z, {OpMulF}, {OpSubF}, to_z, drop});
  body.insert(body.end(), {u, z, one, {OpMulF}, x, z, {OpMulF}, {OpAddF}, {OpSetField0}, drop});      // u.0 = z + x z
  body.insert(body.end(), {u, z, one, {OpMulF}, x, x, {OpMulF}, {OpSubF}, {OpSetField0 + 1}, drop});  // u.1 = z - x x
  // y + u.0 + u.1 - 1.3125, which is y.
  body.insert(body.end(),
              {y, u, {OpGetField0}, {OpAddF}, u, {OpGetField0 + 1}, {OpAddF}, PushFloat(1.3125f), {OpSubF}});
  const std::vector<Ins> halves = CountDown(prelude, body);
  EXPECT_EQ(Both(1, 6, halves, {I(1)}).result, FloatValue(1.0f));
  EXPECT_EQ(Both(1, 6, halves, {I(2)}).result, FloatValue(1.5f));
  // 113 instructions a round, just over a slice in all.
  for (int nops = 0; nops < 113 && !GetParam(); nops++)
    EXPECT_EQ(Both(1, 6, Padded(halves, nops), {I(8860)}).slices, 1) << nops;
  // Nil on each side, and a nil tuple to store into.
  const Ins a = {OpPushLocal0}, b = {OpPushLocal0 + 1}, c = {OpStoreLocal0 + 2}, tuple = {OpPushLocal0 + 3};
  const std::vector<Ins> ending = {drop, {OpPushLocal0 + 2}, {OpReturn}};
  const std::vector<Ins> tuple_of_b = {b, {OpMakeTuple1}, {OpStoreLocal0 + 3}, drop};
  std::vector<std::vector<Ins>> codes;
  for (Opcode op : {OpAddF, OpSubF, OpMulF}) {
    codes.push_back(After({a, one, {OpMulF}, b, {op}, c}, ending));
    codes.push_back(After({a, b, {op}, c}, ending));
    codes.push_back(After(tuple_of_b, After({a, one, {OpMulF}, tuple, {OpGetField0}, {op}, c}, ending)));
  }
  for (Opcode op : {OpAddF, OpSubF}) {
    codes.push_back(After({a, one, {OpMulF}, b, b, {OpMulF}, {op}, c}, ending));
    for (Ins into : {tuple, Ins{OpPushLocal0 + 4}})
      codes.push_back(
          After(tuple_of_b,
                {into, a, one, {OpMulF}, b, b, {OpMulF}, {op}, {OpSetField0}, drop, tuple, {OpGetField0}, {OpReturn}}));
  }
  for (const std::vector<Ins>& code : codes)
    for (Value va : {FloatValue(1.5f), kNil})
      for (Value vb : {FloatValue(2.0f), kNil}) Both(2, 3, code, {va, vb});
}

// A field updated in place with a product of locals added or taken (read
// and written with one test of the tuple), in a loop and on nil, no tuple
// and a field outside the tuple.
TEST_P(FastPath, FieldUpdatesAgreeToTheSlice) {
  const Ins t = {OpPushLocal0 + 2}, x = {OpPushLocal0 + 3}, drop = {OpDrop};
  // t = [0 0]; while n > 0 do (t.0 = t.0 + x x; t.1 = t.1 - x x; acc = t.0 - t.1; n = n - 1); acc
  const std::vector<Ins> prelude = {PushFloat(0.5f), {OpStoreLocal0 + 3}, drop, {OpPushFloat0}, {OpPushFloat0},
                                    {OpCons},        {OpStoreLocal0 + 2}, drop};
  const std::vector<Ins> body = {t,
                                 t,
                                 {OpGetField0},
                                 x,
                                 x,
                                 {OpMulF},
                                 {OpAddF},
                                 {OpSetField0},
                                 drop,
                                 t,
                                 t,
                                 {OpGetField0 + 1},
                                 x,
                                 x,
                                 {OpMulF},
                                 {OpSubF},
                                 {OpSetField0 + 1},
                                 drop,
                                 t,
                                 {OpGetField0},
                                 t,
                                 {OpGetField0 + 1},
                                 {OpSubF}};
  const std::vector<Ins> updates = CountDown(prelude, body);
  EXPECT_EQ(Both(1, 3, updates, {I(10)}).result, FloatValue(5.0f));
  // 35 instructions a round, just over a slice in all.
  for (int nops = 0; nops < 35 && !GetParam(); nops++)
    EXPECT_EQ(Both(1, 3, Padded(updates, nops), {I(28580)}).slices, 1) << nops;
  // tuple = [1.0] or [nil]; (tuple or a).f = (tuple or a).f op b c; the field after.
  const Ins a = {OpPushLocal0}, b = {OpPushLocal0 + 1}, c = {OpPushLocal0 + 2}, tuple = {OpPushLocal0 + 3};
  for (Opcode op : {OpAddF, OpSubF})
    for (Ins field : {Ins{OpGetField0}, Ins{OpGetField0 + 1}})
      for (Ins first : {Ins{OpPushFloat1}, Ins{OpPushNil}})
        for (Ins into : {tuple, a}) {
          const Ins set = {static_cast<uint8_t>(field.op - OpGetField0 + OpSetField0)};
          const std::vector<Ins> code = {
              first, {OpMakeTuple1}, {OpStoreLocal0 + 3}, drop, into, into, field, b, c, {OpMulF}, {op}, set, drop,
              into,  field,          {OpReturn}};
          for (Value va : {FloatValue(1.5f), kNil})
            for (Value vb : {FloatValue(2.0f), kNil}) Both(3, 1, code, {va, vb, FloatValue(-3.0f)});
        }
}

// A pattern of two elements taken from a local (let t -> [a b]), alone and
// with a nil test of its first element after it: in a loop to the slice,
// and on what is no tuple of two fields, into the tuple's own local and
// into one local twice; other fields than the first two in turn are taken
// one by one.
TEST_P(FastPath, PatternsOfLocalsAgreeToTheSlice) {
  const Ins drop = {OpDrop};
  auto pattern = [&](int tuple, int f0, int l0, int f1, int l1) -> std::vector<Ins> {
    return {{static_cast<uint8_t>(OpPushLocal0 + tuple)},
            {OpDup},
            {static_cast<uint8_t>(OpGetField0 + f0)},
            {static_cast<uint8_t>(OpStoreLocal0 + l0)},
            drop,
            {OpDup},
            {static_cast<uint8_t>(OpGetField0 + f1)},
            {static_cast<uint8_t>(OpStoreLocal0 + l1)},
            drop,
            drop};
  };
  // if local x == nil then 100 else local 2.
  auto nil_test = [](int x) -> std::vector<Ins> {
    return {{static_cast<uint8_t>(OpPushLocal0 + x)},
            {OpPushNil},
            {OpEq},
            {OpJumpIfFalse, 6},
            {OpPushInt, 100},
            {OpJump, 7},
            {OpPushLocal0 + 2}};
  };
  // acc = 0; t = [1 2]; while n > 0 do (let t -> [a b] in acc = a + b + acc; n = n - 1); acc
  const std::vector<Ins> prelude = {{OpPushInt0}, {OpStoreLocal0 + 1}, drop, {OpPushInt1}, {OpPushInt2},
                                    {OpCons},     {OpStoreLocal0 + 2}, drop};
  std::vector<Ins> body = pattern(2, 0, 3, 1, 4);
  body.insert(body.end(), {{OpPushLocal0 + 3}, {OpPushLocal0 + 4}, {OpAdd}, {OpPushLocal0 + 1}, {OpAdd}});
  const std::vector<Ins> sums = CountDown(prelude, body);
  EXPECT_EQ(Both(1, 4, sums, {I(10)}).result, I(30));
  // The same with (if a == nil then 100 else t) + acc: t, [1 2], is no number.
  std::vector<Ins> tested = After(pattern(2, 0, 3, 1, 4), nil_test(3));
  tested.insert(tested.end(), {{OpArraySize}, {OpPushLocal0 + 1}, {OpAdd}});
  const std::vector<Ins> tests = CountDown(prelude, tested);
  EXPECT_EQ(Both(1, 4, tests, {I(10)}).result, I(20));
  // 27 and 30 instructions a round, just over a slice in all.
  for (int nops = 0; nops < 30 && !GetParam(); nops++) {
    if (nops < 27) {
      EXPECT_EQ(Both(1, 4, Padded(sums, nops), {I(37038)}).slices, 1) << nops;
    }
    EXPECT_EQ(Both(1, 4, Padded(tests, nops), {I(33334)}).slices, 1) << nops;
  }
  // Local 0 made by each maker, matched by each pattern, then local r, or
  // a nil test of local x.
  const std::vector<std::vector<Ins>> makers = {{{OpPushInt, 5}},
                                                {{OpPushNil}},
                                                {PushString("ab")},
                                                {{OpPushInt, 7}, {OpMakeTuple1}},
                                                {{OpPushInt, 7}, {OpPushInt, 8}, {OpCons}},
                                                {{OpPushNil}, {OpPushInt, 8}, {OpCons}},
                                                {{OpPushInt, 7}, {OpPushInt, 8}, {OpPushInt, 9}, {OpMakeTuple, 3}}};
  const std::vector<Ins> patterns[] = {pattern(0, 0, 1, 1, 2), pattern(0, 0, 0, 1, 1), pattern(0, 0, 1, 1, 1),
                                       pattern(0, 1, 2, 0, 1), pattern(0, 2, 1, 1, 1)};
  for (const std::vector<Ins>& maker : makers)
    for (const std::vector<Ins>& match : patterns)
      for (int r = 0; r < 3; r++) {
        std::vector<Ins> code = After(After(maker, {{OpStoreLocal0}, drop}), match);
        code.push_back({static_cast<uint8_t>(OpPushLocal0 + r)});
        // Local 0 may still hold the block, which goes back as its first field.
        if (r == 0) code.push_back({OpGetField0});
        code.push_back({OpReturn});
        EXPECT_EQ(Both(0, 3, code, {}).rc, 1);
        std::vector<Ins> test = After(match, nil_test(r));
        test.push_back({OpReturn});
        EXPECT_EQ(Both(0, 3, After(After(maker, {{OpStoreLocal0}, drop}), test), {}).rc, 1);
      }
}

// Each operator that fuses with a local and a constant, or with two locals
// and a branch, on operands either side of each other and nil.
TEST_P(FastPath, FusedOperatorsAgree) {
  for (Opcode op : {OpAdd, OpSub, OpLt, OpGt, OpLe, OpGe, OpEq, OpNe}) {
    const std::vector<Ins> with_constant = {{OpPushLocal0}, {OpPushInt, 3}, {op}, {OpReturn}};
    const std::vector<Ins> stored = {{OpPushLocal0}, {OpPushInt, 3}, {op}, {OpStoreLocal0 + 1}, {OpReturn}};
    const std::vector<Ins> branch = {{OpPushLocal0}, {OpPushLocal0 + 1}, {op},         {OpJumpIfFalse, 6},
                                     {OpPushInt1},   {OpReturn},         {OpPushInt2}, {OpReturn}};
    for (Value a : {I(2), I(3), I(4), kNil}) {
      Both(1, 1, with_constant, {a});
      Both(1, 1, stored, {a});
      if (op != OpAdd && op != OpSub)
        for (Value b : {I(3), kNil}) Both(2, 0, branch, {a, b});
    }
  }
}

// Each fused form of a local and a constant, the constant nil (fused only
// where the operator has no nil rule, since the others test their local
// alone), a number or an extreme integer, and the local a number, an
// extreme integer, nil or a reference: values, sums stored, calls after a
// sum, branches, and loops whose test or counter's step takes the constant.
TEST_P(FastPath, ConstantOperandsAgree) {
  const Ins x = {OpPushLocal0}, n = {OpPushLocal0 + 1}, acc = {OpPushLocal0 + 2}, to_n = {OpStoreLocal0 + 1},
            one = {OpPushInt1}, two = {OpPushInt2}, drop = {OpDrop}, ret = {OpReturn};
  // acc = 1; while x CMP k do (n = n - 1; if n > 0 then (acc = acc + by; x = x STEP by) else return
  // result); acc. One round, so that a wrong sum is seen before a sum of it is nil either way.
  auto loop = [&](Opcode cmp, Ins k, Opcode step, Ins by, Ins result) -> std::vector<Ins> {
    return {one,
            {OpStoreLocal0 + 2},
            drop,
            {OpPushNil},
            x,
            k,
            {cmp},
            {OpJumpIfFalse, 28},
            drop,
            n,
            one,
            {OpSub},
            to_n,
            drop,
            n,
            {OpPushInt0},
            {OpGt},
            {OpJumpIfFalse, 31},
            acc,
            by,
            {OpAdd},
            {OpStoreLocal0 + 2},
            drop,
            x,
            by,
            {step},
            {OpStoreLocal0},
            {OpJump, 4},
            drop,
            acc,
            ret,
            result,
            ret};
  };
  // f c v = if c > 0 then f (c - 1) (v OP k) else v, as a call or a tail call: one call.
  auto calls = [&](Opcode op, Ins k, Opcode call) -> std::vector<Ins> {
    const Ins c = x, v = n;
    return {c, {OpPushInt0}, {OpGt}, {OpJumpIfFalse, 13}, c, one, {OpSub}, v, k, {op}, {OpPushGlobal0}, {call}, ret,
            v, ret};
  };
  const Opcode comparisons[] = {OpLt, OpGt, OpLe, OpGe, OpEq, OpNe};
  const Value locals[] = {I(4), I(0x3fffffff), I(-0x40000000), kNil, RefValue(1)};
  // Under the collector's stress, which these forms do not meet, nil alone.
  for (Ins k : {Ins{OpPushNil}, two, Ins{OpPushInt, 0x3fffffff}, Ins{OpPushInt, -0x40000000}}) {
    if (GetParam() && k.op != OpPushNil) break;
    std::vector<std::vector<Ins>> bodies;
    for (Opcode op : {OpAdd, OpSub, OpLt, OpGt, OpLe, OpGe, OpEq, OpNe}) bodies.push_back({x, k, {op}, ret});
    for (Opcode op : {OpAdd, OpSub}) {
      bodies.push_back({x, k, {op}, to_n, ret});
      bodies.push_back({x, k, {op}, to_n, drop, n, ret});
      bodies.push_back({x, k, {op}, to_n, {OpJump, 5}, n, ret});
      for (Opcode call : {OpCall, OpTailCall})
        for (Value a : locals) Both(2, 0, calls(op, k, call), {I(1), a});
    }
    for (Opcode cmp : comparisons) {
      bodies.push_back({x, k, {cmp}, {OpJumpIfFalse, 6}, one, ret, two, ret});
      bodies.push_back({{OpPushNil}, x, k, {cmp}, {OpJumpIfFalse, 8}, drop, one, ret, two, ret});
      for (Opcode step : {OpAdd, OpSub})
        for (Ins result : {x, acc}) {
          bodies.push_back(loop(cmp, k, step, one, result));
          bodies.push_back(loop(cmp, two, step, k, result));
        }
    }
    for (const std::vector<Ins>& body : bodies)
      for (Value a : locals) Both(2, 1, body, {a, I(2)});
  }
}

// Calls of a function whose first comparison returns an argument at once,
// which a known call does without a frame: f a b c = if a CMP k then b else
// f c (b + 1) (c + d), and the same with its ways swapped (then the
// recursion, else b), and with the compared and returned arguments swapped;
// for each comparison, constants at both ends of the integers and nil, and
// words on both sides of the constant, nil and a reference. The known calls
// compare c, then c + d, ...; a model gives the count of calls each ends
// after, and what runs on past its bound is left out. Then one whose early
// way returns a local that is no argument, and the slice's end at every step
// of many early returns.
TEST_P(FastPath, EarlyReturnsAgreeToTheSlice) {
  const Ins a = {OpPushLocal0}, b = {OpPushLocal0 + 1}, c = {OpPushLocal0 + 2}, one = {OpPushInt1}, add = {OpAdd},
            ret = {OpReturn};
  auto recursion = [&](Opcode cmp, Ins k, bool back_where_holds, int32_t d, bool swapped) {
    const Ins tested = swapped ? b : a, kept = swapped ? a : b;
    std::vector<Ins> back = {kept, ret};
    std::vector<Ins> count = {kept, one, add};
    std::vector<Ins> step = swapped ? After(count, {c}) : After({c}, count);
    step = After(step, {c, {OpPushInt, d}, add, {OpPushGlobal0}, {OpCall}, ret});
    const std::vector<Ins>& first = back_where_holds ? back : step;
    std::vector<Ins> code = {tested, k, {cmp}, {OpJumpIfFalse, 4 + static_cast<int64_t>(first.size())}};
    return After(After(code, first), back_where_holds ? step : back);
  };
  // The calls f x 0 y makes, or -1 past the bound.
  auto calls = [](Opcode cmp, Value k, bool back_where_holds, int32_t d, Value x, Value y) {
    for (int32_t n = 0; n < 12; n++) {
      bool odd = x & 1, ordered = cmp != OpEq && cmp != OpNe;
      bool holds = Holds(cmp, x, k);
      // The nil rule: an odd word's comparison is nil, which JumpIfFalse does not take.
      if (ordered && odd) holds = true;
      if (holds == back_where_holds) return n;
      x = n == 0 ? y : odd ? kNil : static_cast<Value>(static_cast<uint32_t>(x) + static_cast<uint32_t>(I(d)));
    }
    return -1;
  };
  const Opcode comparisons[] = {OpLt, OpGt, OpLe, OpGe, OpEq, OpNe};
  for (int32_t k : {2, 0x3fffffff, -0x40000000, 0}) {
    bool nil = k == 0;
    for (Opcode cmp : comparisons) {
      if (nil && cmp != OpEq && cmp != OpNe) continue;
      // Under the collector's stress, which these calls do not meet, one comparison.
      if (GetParam() && (k != 2 || cmp != OpLt)) continue;
      const Ins constant = nil ? Ins{OpPushNil} : Ins{OpPushInt, k};
      const Value kv = nil ? kNil : I(k);
      auto near = [&](int32_t off) { return I(nil ? off : k + off); };
      std::vector<Value> ys = {kNil, RefValue(1)};
      for (int32_t off : {-3, -1, 0, 1, 3}) ys.push_back(near(off));
      for (bool back_where_holds : {true, false})
        for (int32_t d : {-1, 1})
          for (bool swapped : {false, true})
            for (Value x : {kNil, near(-1), near(1)})
              for (Value y : ys) {
                int32_t n = calls(cmp, kv, back_where_holds, d, x, y);
                if (n < 0) continue;
                SCOPED_TRACE(testing::Message()
                             << "comparison " << int{cmp} << " k " << k << " back where it holds " << back_where_holds
                             << " d " << d << " swapped " << swapped << " x " << x << " y " << y);
                std::vector<Value> args = swapped ? std::vector<Value>{I(0), x, y} : std::vector<Value>{x, I(0), y};
                // The guard after the comparison and the way back where it comes first, so that
                // the calls enter at the comparison and either way back follows it at once.
                EXPECT_EQ(
                    Both(3, 0, recursion(cmp, constant, back_where_holds, d, swapped), args, back_where_holds ? 6 : 4)
                        .result,
                    I(n));
              }
    }
  }
  // f a b (c) = if a < 2 then c else f (a - 1) b: nil.
  const std::vector<Ins> local = {a,   {OpPushInt2}, {OpLt}, {OpJumpIfFalse, 6}, {OpPushLocal0 + 2}, ret, a,
                                  one, {OpSub},      b,      {OpPushGlobal0},    {OpCall},           ret};
  EXPECT_EQ(Both(2, 1, local, {I(5), I(0)}, 6).result, kNil);
  if (GetParam()) return;
  // count n = if n < 1 then 0 else (g n) + count (n - 1), whose calls of g return at once, with the
  // slice's end at each step for each count of nops run first.
  const std::vector<Ins> counted = {
      a, {OpPushInt1}, {OpLt},  {OpJumpIfFalse, 6}, {OpPushInt0}, ret, a,  {OpPushGlobal0 + 2}, {OpCall},
      a, one,          {OpSub}, {OpPushGlobal0},    {OpCall},     add, ret};
  for (int nops = 0; nops < 12; nops++)
    EXPECT_EQ(Both(1, 0, Padded(counted, nops), {I(30000)}).result, I(30000 * 30001 / 2)) << nops;
}

// Every fused form that names a local in its second or third operand, with
// locals past the first there (a fused slot keeps those numbers negated):
// comparisons, elements, fields and float forms of locals, and sums and
// values stored into a local.
TEST_P(FastPath, FusedLocalsPastTheFirstAgree) {
  const Ins l0 = {OpPushLocal0}, l1 = {OpPushLocal0 + 1}, arr = {OpPushLocal0 + 2}, t = {OpPushLocal0 + 3},
            f = {OpPushLocal0 + 4}, g = {OpPushLocal0 + 5}, k = {OpPushLocal0 + 6}, to_k = {OpStoreLocal0 + 6},
            one = {OpPushInt1}, drop = {OpDrop}, ret = {OpReturn};
  // arr = mktab 4 5; t = [1.5 2.5]; f = 1.5; g = 2.0, beside the arguments x and y.
  const std::vector<Ins> prelude = {{OpPushInt, 4},
                                    {OpPushInt, 5},
                                    {OpMakeArray},
                                    {OpStoreLocal0 + 2},
                                    drop,
                                    PushFloat(1.5f),
                                    PushFloat(2.5f),
                                    {OpCons},
                                    {OpStoreLocal0 + 3},
                                    drop,
                                    PushFloat(1.5f),
                                    {OpStoreLocal0 + 4},
                                    drop,
                                    PushFloat(2.0f),
                                    {OpStoreLocal0 + 5},
                                    drop};
  std::vector<std::vector<Ins>> bodies = {
      {l0, l1, {OpSub}, ret},
      {arr, l1, {OpArrayGet}, ret},
      {arr, l1, {OpArrayGet}, to_k, drop, k, ret},
      {arr, one, arr, l1, {OpArrayGet}, {OpArraySet}, drop, arr, one, {OpArrayGet}, ret},
      {arr, l1, arr, l0, {OpArrayGet}, {OpArraySet}, drop, arr, l1, {OpArrayGet}, ret},
      {arr, l1, f, {OpArraySet}, drop, arr, l1, {OpArrayGet}, ret},
      {l0, t, {OpGetField0 + 1}, ret},
      {arr, one, {OpArrayGet}, to_k, drop, k, ret},
      {{OpPushInt, 7}, to_k, drop, k, ret},
      {l1, to_k, drop, k, ret},
      {t, {OpDup}, {OpGetField0 + 1}, to_k, drop, drop, k, ret},
      {t, PushFloat(1.0f), f, g, {OpMulF}, {OpAddF}, {OpSetField0}, drop, t, {OpGetField0}, ret},
      // Four pushes of locals that end the code.
      {arr, l1, arr, l1, ret}};
  for (Opcode op : {OpLt, OpGt, OpLe, OpGe, OpEq, OpNe})
    bodies.push_back({{OpPushNil}, l0, l1, {op}, {OpJumpIfFalse, 8}, drop, one, ret, {OpPushInt2}, ret});
  for (Opcode op : {OpAdd, OpSub}) {
    bodies.push_back({arr, l1, one, {op}, {OpArrayGet}, ret});
    bodies.push_back({arr, one, arr, l1, one, {op}, {OpArrayGet}, {OpArraySet}, drop, arr, one, {OpArrayGet}, ret});
    bodies.push_back({l0, one, {op}, to_k, k, {OpAdd}, ret});
    bodies.push_back({l0, one, {op}, to_k, drop, k, ret});
    bodies.push_back({l0, one, {op}, to_k, {OpJump, 5}, k, ret});
  }
  for (Opcode op : {OpAddF, OpSubF, OpMulF}) {
    bodies.push_back({f, g, {op}, ret});
    bodies.push_back({f, g, {op}, to_k, drop, k, ret});
    bodies.push_back({PushFloat(1.0f), f, {op}, to_k, drop, k, ret});
    bodies.push_back({PushFloat(1.0f), t, {OpGetField0}, {op}, to_k, drop, k, ret});
  }
  for (Opcode op : {OpAddF, OpSubF}) {
    bodies.push_back({PushFloat(1.0f), f, g, {OpMulF}, {op}, ret});
    bodies.push_back({PushFloat(1.0f), f, g, {OpMulF}, {op}, to_k, drop, k, ret});
  }
  const std::pair<Value, Value> arguments[] = {{I(1), I(2)}, {I(3), I(-1)}, {kNil, I(0)}, {I(2), kNil}};
  for (size_t i = 0; i < bodies.size(); i++)
    for (auto [x, y] : arguments) Both(2, 5, After(prelude, bodies[i]), {x, y});
}

// Two elements of an array in a local swapped through a local (t = a.i;
// a.i = a.j; a.j = t): indices in and out of the array, nil and the extreme
// integers, one index twice, no array, an array of a function value's
// size, the local it goes through one of the others, and the slice's end
// at each place of a round.
TEST_P(FastPath, ElementSwapsAgreeToTheSlice) {
  const Ins size = {OpPushLocal0}, i = {OpPushLocal0 + 1}, j = {OpPushLocal0 + 2}, arr = {OpPushLocal0 + 3},
            t = {OpPushLocal0 + 4}, drop = {OpDrop}, get = {OpArrayGet}, set = {OpArraySet};
  auto swap = [&](Ins x, Ins y, Ins through) -> std::vector<Ins> {
    Ins store = {static_cast<uint8_t>(OpStoreLocal0 + (through.op - OpPushLocal0))};
    return {arr, x, get, store, drop, arr, x, arr, y, get, set, drop, arr, y, through, set, drop};
  };
  // arr = mktab size 0, then arr.k = k + 1 as far as it goes.
  std::vector<Ins> array = {size, {OpPushInt0}, {OpMakeArray}, {OpStoreLocal0 + 3}, drop};
  for (int64_t k = 0; k < 4; k++) array = After(array, {arr, {OpPushInt, k}, {OpPushInt, k + 1}, set, drop});
  // of.0 + 8 of.1 + 64 of.2 + 512 of.3 + 4096 last
  auto ending = [&](Ins of, Ins last) {
    std::vector<Ins> sum = {of, {OpPushInt0}, get};
    for (int64_t k = 1; k < 4; k++)
      sum = After(sum, {of, {OpPushInt, k}, get, {OpPushInt, 1 << (3 * k)}, {OpMul}, {OpAdd}});
    return After(sum, {last, {OpPushInt, 4096}, {OpMul}, {OpAdd}, {OpReturn}});
  };
  EXPECT_EQ(Both(3, 2, After(After(array, swap(i, j, t)), ending(arr, t)), {I(4), I(1), I(2)}).result,
            I(1 + 8 * 3 + 64 * 2 + 512 * 4 + 4096 * 2));
  // Where the swap goes through i or the array's local, t keeps the array.
  const std::vector<Ins> kept = After(array, {arr, {OpStoreLocal0 + 4}, drop});
  const std::vector<Value> cases[] = {{I(4), I(2), I(2)}, {I(4), I(0), I(3)},          {I(4), I(3), I(4)},
                                      {I(4), I(4), I(0)}, {I(4), I(-1), I(1)},         {I(4), kNil, I(1)},
                                      {I(4), I(1), kNil}, {I(4), I(0x3fffffff), I(1)}, {I(4), I(1), I(-0x40000000)},
                                      {I(5), I(1), I(4)}, {I(0), I(0), I(0)},          {I(-1), I(1), I(2)}};
  for (const std::vector<Value>& args : cases) {
    Both(3, 2, After(After(array, swap(i, j, t)), ending(arr, t)), args);
    Both(3, 2, After(After(array, swap(i, i, t)), ending(arr, t)), args);
    Both(3, 2, After(After(kept, swap(i, j, i)), ending(t, i)), args);
    Both(3, 2, After(After(kept, swap(i, j, arr)), ending(t, i)), args);
    // No array: an integer in its place.
    Both(3, 2, After(After({{OpPushInt, 9}, {OpStoreLocal0 + 3}, drop}, swap(i, j, t)), {t, {OpReturn}}), args);
  }
  // while n > 0 do (swap; acc = t; n = n - 1): 30 instructions a round.
  std::vector<Ins> loop_array = {{OpPushInt, 4}, {OpPushInt0}, {OpMakeArray}, {OpStoreLocal0 + 3}, drop};
  for (int64_t k = 0; k < 4; k++) loop_array = After(loop_array, {arr, {OpPushInt, k}, {OpPushInt, k + 1}, set, drop});
  const std::vector<Ins> rounds = CountDown(loop_array, After(swap(i, j, t), {t}), 5);
  EXPECT_EQ(Both(3, 3, rounds, {I(3), I(1), I(2)}).result, I(2));
  for (int nops = 0; nops < 30 && !GetParam(); nops++)
    EXPECT_EQ(Both(3, 3, Padded(rounds, nops), {I(33340), I(1), I(2)}).slices, 1) << nops;
}

// A loop whose whole body is that swap with i stepped up and j down, and
// whose test is i < j: steps up and down, and across, indices out of range
// from the first round, going out mid-loop and coming in, nil, the extreme
// integers, no array, an array of a function value's size, one index twice,
// each local, element and the value left at the end, and the slice's end
// at each place of a round.
TEST_P(FastPath, SwapLoopsAgreeToTheSlice) {
  const Ins size = {OpPushLocal0}, i = {OpPushLocal0 + 1}, j = {OpPushLocal0 + 2}, arr = {OpPushLocal0 + 3},
            t = {OpPushLocal0 + 4}, drop = {OpDrop}, get = {OpArrayGet}, set = {OpArraySet};
  // arr = mktab size 0 (an integer where no_array), then arr.k = k + 1 as far as it goes.
  auto array = [&](bool no_array) {
    std::vector<Ins> made = {size, {OpPushInt0}, {OpMakeArray}, {OpStoreLocal0 + 3}, drop};
    if (no_array) made = {{OpPushInt, 9}, {OpStoreLocal0 + 3}, drop};
    for (int64_t k = 0; k < 4; k++) made = After(made, {arr, {OpPushInt, k}, {OpPushInt, k + 1}, set, drop});
    return made;
  };
  // while i < j do (t = arr.x; arr.x = arr.y; arr.y = t; i = i + up; j = j - down); then out
  auto loop = [&](int64_t up, int64_t down, Ins x, Ins y, std::vector<Ins> out) {
    std::vector<Ins> code = {{OpPushNil},
                             i,
                             j,
                             {OpLt},
                             {OpJumpIfFalse, 33},
                             drop,
                             arr,
                             x,
                             get,
                             {OpStoreLocal0 + 4},
                             drop,
                             arr,
                             x,
                             arr,
                             y,
                             get,
                             set,
                             drop,
                             arr,
                             y,
                             t,
                             set,
                             drop,
                             i,
                             {OpPushInt, up},
                             {OpAdd},
                             {OpStoreLocal0 + 1},
                             drop,
                             j,
                             {OpPushInt, down},
                             {OpSub},
                             {OpStoreLocal0 + 2},
                             {OpJump, 1}};
    return After(code, out);
  };
  std::vector<std::vector<Ins>> outs = {
      {{OpReturn}}, {drop, i, {OpReturn}}, {drop, j, {OpReturn}}, {drop, t, {OpReturn}}};
  for (int64_t k = 0; k < 4; k++) outs.push_back({drop, arr, {OpPushInt, k}, get, {OpReturn}});
  struct Case {
    int64_t up, down;
    std::vector<Value> args;
  };
  const Case cases[] = {{1, 1, {I(4), I(0), I(3)}},
                        {1, 1, {I(4), I(1), I(2)}},
                        {1, 1, {I(4), I(2), I(2)}},
                        {1, 1, {I(4), I(3), I(0)}},
                        {2, 1, {I(4), I(0), I(3)}},
                        {0, 1, {I(4), I(1), I(3)}},
                        {3, -1, {I(4), I(0), I(3)}},
                        {1, 1, {I(4), I(-2), I(5)}},
                        {1, 1, {I(4), I(0), I(6)}},
                        {-1, 1, {I(4), I(-0x40000000), I(2)}},
                        {1, -1, {I(4), I(0x3ffffffe), I(0x3fffffff)}},
                        {1, 1, {I(5), I(0), I(3)}},
                        {1, 1, {I(2), I(0), I(3)}},
                        {1, 1, {I(0), I(0), I(1)}}};
  for (const Case& c : cases)
    for (const std::vector<Ins>& out : outs) {
      Both(3, 2, After(array(false), loop(c.up, c.down, i, j, out)), c.args);
      Both(3, 2, After(array(true), loop(c.up, c.down, i, j, out)), c.args);
      Both(3, 2, After(array(false), loop(c.up, c.down, i, i, out)), c.args);
    }
  EXPECT_EQ(Both(3, 2, After(array(false), loop(1, 1, i, j, outs[4])), {I(4), I(0), I(3)}).result, I(4));
  // A nil index never ends the loop: the run stopped at its second slice.
  InterpreterSetLifeSocketHook(StopAtSecondSlice);
  for (const std::vector<Value>& args : {std::vector<Value>{I(4), kNil, I(3)}, {I(4), I(0), kNil}})
    EXPECT_NE(Both(3, 2, After(array(false), loop(1, 1, i, j, outs[0])), args).rc, 1);
  InterpreterSetLifeSocketHook(CountSlice);
  // 32 instructions a round: slices of every length up to two rounds and
  // more over a thousand rounds, and the slice's end at each place after a
  // loop of two rounds.
  for (int32_t slice = 1; slice <= 70; slice++) {
    InterpreterSetSliceInstructions(slice);
    Both(3, 2, After(array(false), loop(1, 1, i, j, outs[2])), {I(2000), I(0), I(1999)});
  }
  InterpreterSetSliceInstructions(40);
  for (int nops = 0; nops < 41; nops++)
    Both(3, 2, Padded(After(array(false), loop(1, 1, i, j, outs[2])), nops), {I(4), I(0), I(3)});
  InterpreterSetSliceInstructions(0);
}

// A loop whose whole body moves element i of one array into another, with
// i stepped up and the test i < k of a global: indices out of range from
// the first round, going out mid-loop and coming in, no array to read or to
// store into, k nil, a function, a label of another shape, the array
// stored into the reference table or k's label, each element and the value
// left at the end, and the slice's end at each place of a round.
TEST_P(FastPath, MoveLoopsAgreeToTheSlice) {
  constexpr int kGlobalK = 4;
  const Ins n = {OpPushLocal0}, i = {OpPushLocal0 + 1}, size = {OpPushLocal0 + 2}, to = {OpPushLocal0 + 3},
            from = {OpPushLocal0 + 4}, k = {OpPushGlobal0 + kGlobalK}, drop = {OpDrop}, get = {OpArrayGet},
            set = {OpArraySet}, refs = {OpGetField0 + 3};
  const std::vector<Ins> array = {size, {OpPushInt0}, {OpMakeArray}};
  const std::vector<Ins> made = {size, {OpPushInt1}, {OpAdd}, {OpPushInt0}, {OpMakeArray}, {OpStoreLocal0 + 3}, drop};
  const std::vector<Ins> no_array = {{OpPushInt, 9}, {OpStoreLocal0 + 3}, drop};
  const std::vector<Ins> table = {{OpPushGlobal0}, refs, {OpStoreLocal0 + 3}, drop};
  const std::vector<Ins> label = {{OpPushGlobal0}, refs, {OpPushInt, kGlobalK}, get, {OpStoreLocal0 + 3}, drop};
  // k = n (a label of six fields where shaped); to as made (an array of
  // size + 1 just before from's block); from = mktab size 0 (an integer
  // where no_from), then from.j = j + 1 as far as it goes
  auto prelude = [&](const std::vector<Ins>& made_to, bool no_from, bool shaped) {
    std::vector<Ins> code = {n, {OpStoreGlobal0 + kGlobalK}, drop};
    if (shaped) {
      code = {{OpPushGlobal0}, refs, {OpPushInt, kGlobalK}, {OpPushInt0}, n};
      for (int j = 0; j < 4; j++) code.push_back({OpPushInt0});
      code = After(code, {{OpMakeTuple, 6}, set, drop});
    }
    code = After(After(code, made_to), no_from ? std::vector<Ins>{{OpPushInt, 9}} : array);
    code = After(code, {{OpStoreLocal0 + 4}, drop});
    for (int64_t j = 0; j < 4; j++) code = After(code, {from, {OpPushInt, j}, {OpPushInt, j + 1}, set, drop});
    return code;
  };
  // while i < k do (to.i = from.i; i = i + up); then out
  auto loop = [&](int64_t up, std::vector<Ins> out) {
    std::vector<Ins> code = {{OpPushNil},
                             i,
                             k,
                             {OpLt},
                             {OpJumpIfFalse, 18},
                             drop,
                             to,
                             i,
                             from,
                             i,
                             get,
                             set,
                             drop,
                             i,
                             {OpPushInt, up},
                             {OpAdd},
                             {OpStoreLocal0 + 1},
                             {OpJump, 1}};
    return After(code, out);
  };
  std::vector<std::vector<Ins>> outs = {{{OpReturn}}, {drop, i, {OpReturn}}};
  for (int64_t j = 0; j < 5; j++) outs.push_back({drop, to, {OpPushInt, j}, get, {OpReturn}});
  struct Case {
    int64_t up;
    std::vector<Value> args;
  };
  const Case cases[] = {{1, {I(4), I(0), I(4)}},           {1, {I(0), I(0), I(4)}},
                        {1, {I(3), I(1), I(4)}},           {2, {I(4), I(0), I(4)}},
                        {0, {I(4), I(4), I(4)}},           {1, {I(6), I(0), I(4)}},
                        {1, {I(4), I(-2), I(4)}},          {1, {I(4), I(0), I(2)}},
                        {1, {I(4), I(0), I(5)}},           {1, {I(0x3fffffff), I(0x3ffffffe), I(4)}},
                        {-1, {I(2), I(-0x3fffffff), I(4)}}};
  for (const Case& c : cases)
    for (const std::vector<Ins>& out : outs) {
      Both(3, 2, After(prelude(made, false, false), loop(c.up, out)), c.args);
      Both(3, 2, After(prelude(no_array, false, false), loop(c.up, out)), c.args);
      Both(3, 2, After(prelude(made, true, false), loop(c.up, out)), c.args);
      Both(3, 2, After(prelude(made, false, true), loop(c.up, out)), c.args);
    }
  EXPECT_EQ(Both(3, 2, After(prelude(made, false, false), loop(1, outs[5])), {I(4), I(0), I(4)}).result, I(4));
  // The reference table's entry of k, then k's value, overwritten mid-loop.
  EXPECT_NE(Both(3, 2, After(prelude(table, false, false), loop(1, outs[1])), {I(6), I(0), I(6)}).rc, 1);
  EXPECT_EQ(Both(3, 2, After(prelude(label, false, false), loop(1, outs[1])), {I(6), I(0), I(6)}).result, I(2));
  // k nil or a function never ends the loop: the run stopped at its second
  // slice.
  InterpreterSetLifeSocketHook(StopAtSecondSlice);
  EXPECT_NE(Both(3, 2, After(prelude(made, false, false), loop(1, outs[0])), {kNil, I(0), I(4)}).rc, 1);
  const std::vector<Ins> function = {{OpPushGlobal0 + 2}, {OpStoreGlobal0 + kGlobalK}, drop};
  EXPECT_NE(Both(3, 2, After(After(prelude(made, false, false), function), loop(1, outs[0])), {I(4), I(0), I(4)}).rc,
            1);
  InterpreterSetLifeSocketHook(CountSlice);
  // 17 instructions a round: slices of every length up to two rounds and
  // more over a thousand rounds, and the slice's end at each place after a
  // loop of two rounds.
  for (int32_t slice = 1; slice <= 40; slice++) {
    InterpreterSetSliceInstructions(slice);
    Both(3, 2, After(prelude(made, false, false), loop(1, outs[1])), {I(1000), I(0), I(1000)});
  }
  InterpreterSetSliceInstructions(20);
  for (int nops = 0; nops < 21; nops++)
    Both(3, 2, Padded(After(prelude(made, false, false), loop(1, outs[1])), nops), {I(2), I(0), I(4)});
  InterpreterSetSliceInstructions(0);
}

// A swap of two fields of a function value (its arity and its locals) is
// seen by the call after it, as is an element updated in place.
TEST_P(FastPath, FunctionFieldsSwappedOrUpdatedAreSeen) {
  const Ins f = {OpPushLocal0}, i = {OpPushLocal0 + 1}, j = {OpPushLocal0 + 2}, t = {OpPushLocal0 + 3},
            get = {OpArrayGet}, set = {OpArraySet}, drop = {OpDrop};
  // f = g; i = 0; j = 1; g 3, then g 3 again after the change, added
  const std::vector<Ins> head = {{OpPushGlobal0 + 2},
                                 {OpStoreLocal0},
                                 drop,
                                 {OpPushInt0},
                                 {OpStoreLocal0 + 1},
                                 drop,
                                 {OpPushInt1},
                                 {OpStoreLocal0 + 2},
                                 drop,
                                 {OpPushInt, 3},
                                 f,
                                 {OpCall}};
  const std::vector<Ins> call = {{OpPushInt, 3}, f, {OpCall}, {OpAdd}, {OpReturn}};
  const std::vector<Ins> swap = {f, i, get, {OpStoreLocal0 + 3}, drop, f, i, f, j, get, set, drop, f, j, t, set, drop};
  const std::vector<Ins> update = {f, i, f, i, get, {OpPushInt1}, {OpSub}, set, drop};
  Both(0, 4, After(After(head, swap), call), {});
  Both(0, 4, After(After(head, update), call), {});
  // The swap as a loop's body: while i < j do (swap; i = i + 1; j = j - 1)
  std::vector<Ins> loop = {{OpPushNil}, i, j, {OpLt}, {OpJumpIfFalse, 33}, drop};
  loop = After(After(loop, swap), {i,
                                   {OpPushInt1},
                                   {OpAdd},
                                   {OpStoreLocal0 + 1},
                                   drop,
                                   j,
                                   {OpPushInt1},
                                   {OpSub},
                                   {OpStoreLocal0 + 2},
                                   {OpJump, 1 - 23},
                                   drop});
  Both(0, 4, After(After(head, loop), call), {});
  // The same two fields moved in from an array in t by a loop: k = 2; t =
  // mktab 2 0; t.0 = f.1; t.1 = f.0; while i < k do (f.i = t.i; i = i + 1)
  const Ins k = {OpPushGlobal0 + 4};
  std::vector<Ins> moves = {{OpPushInt2},
                            {OpStoreGlobal0 + 4},
                            drop,
                            {OpPushInt2},
                            {OpPushInt0},
                            {OpMakeArray},
                            {OpStoreLocal0 + 3},
                            drop,
                            t,
                            {OpPushInt0},
                            f,
                            {OpPushInt1},
                            get,
                            set,
                            drop,
                            t,
                            {OpPushInt1},
                            f,
                            {OpPushInt0},
                            get,
                            set,
                            drop};
  const std::vector<Ins> move_loop = {{OpPushNil},
                                      i,
                                      k,
                                      {OpLt},
                                      {OpJumpIfFalse, 18},
                                      drop,
                                      f,
                                      i,
                                      t,
                                      i,
                                      get,
                                      set,
                                      drop,
                                      i,
                                      {OpPushInt1},
                                      {OpAdd},
                                      {OpStoreLocal0 + 1},
                                      {OpJump, 1},
                                      drop};
  Both(0, 4, After(After(After(head, moves), move_loop), call), {});
}

// A loop whose body ends with its counter's sum stored and the jump back
// to its test, a comparison of the counter with a constant or another
// local, after another counter's sum stored: each comparison with each pair
// of sums, the extreme integers, and the slice's end at each place of a
// round.
TEST_P(FastPath, LoopTestsAfterTheSumAgreeToTheSlice) {
  const Ins i = {OpPushLocal0 + 1}, limit = {OpPushLocal0}, acc = {OpPushLocal0 + 2}, drop = {OpDrop};
  // acc = 0; while i CMP bound do (acc = acc count 1; i = i step 1); acc
  auto loop = [&](Opcode cmp, Ins bound, Opcode step, Opcode count = OpAdd) -> std::vector<Ins> {
    return {{OpPushInt0},
            {OpStoreLocal0 + 2},
            drop,
            {OpPushNil},
            i,
            bound,
            {cmp},
            {OpJumpIfFalse, 19},
            drop,
            acc,
            {OpPushInt1},
            {count},
            {OpStoreLocal0 + 2},
            drop,
            i,
            {OpPushInt1},
            {step},
            {OpStoreLocal0 + 1},
            {OpJump, 4},
            drop,
            acc,
            {OpReturn}};
  };
  // Whether the loop from a start ends within ten rounds.
  auto ends = [](Opcode cmp, Opcode step, int32_t from, int32_t to) {
    for (int round = 0; round < 10; round++, from += step == OpAdd ? 1 : -1) {
      bool holds = Holds(cmp, from, to);
      if (!holds) return true;
    }
    return false;
  };
  for (Opcode cmp : {OpLt, OpGt, OpLe, OpGe, OpEq, OpNe})
    for (Opcode step : {OpAdd, OpSub}) {
      int32_t to = step == OpAdd ? 5 : 0;
      for (Ins bound : {Ins{OpPushInt, to}, limit})
        for (int32_t from : {-3, 0, 3, 5, 8})
          if (ends(cmp, step, from, to))
            for (Opcode count : {OpAdd, OpSub}) Both(2, 1, loop(cmp, bound, step, count), {I(to), I(from)});
    }
  EXPECT_EQ(Both(2, 1, loop(OpLt, limit, OpAdd), {I(0x3fffffff), I(0x3ffffffd)}).result, I(2));
  EXPECT_EQ(Both(2, 1, loop(OpGt, limit, OpSub), {I(-0x40000000), I(-0x3ffffffe)}).result, I(2));
  // 15 instructions a round, just over a slice in all.
  for (int nops = 0; nops < 15 && !GetParam(); nops++) {
    EXPECT_EQ(Both(2, 1, Padded(loop(OpLt, limit, OpAdd), nops), {I(66680), I(0)}).slices, 1) << nops;
    EXPECT_EQ(Both(2, 1, Padded(loop(OpNe, {OpPushInt0}, OpSub), nops), {I(0), I(66680)}).slices, 1) << nops;
    EXPECT_EQ(Both(2, 1, Padded(loop(OpNe, {OpPushInt0}, OpSub, OpSub), nops), {I(0), I(66680)}).slices, 1) << nops;
  }
}

// A native known to compute a float function, called with a local whose
// result a float operator takes, runs inline: nil, NaN and a negative as the
// native takes them, its global redefined between two calls, and the
// slice's end at each place of a round.
TEST_P(FastPath, FloatNativeCallsAgreeToTheSlice) {
  InterpreterKnowFloatNative(Native_sqrt, FloatFunction::kSqrt);
  const Ins root = {OpPushGlobal0 + 6};
  // x root x, then root = g, and + root x (g n = if n < 0 then 0 else n).
  const std::vector<Ins> redefined = {
      {OpPushLocal0}, {OpPushLocal0}, root, {OpCall}, {OpMulF}, {OpPushGlobal0 + 2}, {OpStoreGlobal0 + 6},
      {OpDrop},       {OpPushLocal0}, root, {OpCall}, {OpAddF}, {OpReturn}};
  EXPECT_EQ(Both(1, 0, redefined, {FloatValue(4.0f)}).result, FloatValue(12.0f));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (Value x : {kNil, FloatValue(nan), FloatValue(-nan), FloatValue(-1.0f), FloatValue(-0.0f), FloatValue(2.0f)})
    Both(1, 0, redefined, {x});
  // acc = 0.0; x = 4.0; while n > 0 do (acc = acc + root x; n = n - 1); acc
  const std::vector<Ins> sum =
      CountDown({PushFloat(0.0f), {OpStoreLocal0 + 1}, {OpDrop}, PushFloat(4.0f), {OpStoreLocal0 + 2}, {OpDrop}},
                {{OpPushLocal0 + 1}, {OpPushLocal0 + 2}, root, {OpCall}, {OpAddF}});
  EXPECT_EQ(Both(1, 2, sum, {I(16)}).result, FloatValue(32.0f));
  // 17 instructions a round, just over a slice in all.
  for (int nops = 0; nops < 17 && !GetParam(); nops++)
    EXPECT_EQ(Both(1, 2, Padded(sum, nops), {I(58830)}).slices, 1) << nops;
}

// Calls of bound functions, tail calls, and a native calling script code.
TEST_P(FastPath, CallsAgreeToTheSlice) {
  constexpr int kTwice = OpPushGlobal0 + 5;
  // f n = if n > 0 then f n - 1 else (twice 3 g; n = 3; (mkfun1 g n) ()) as a tail call
  const std::vector<Ins> calls = {{OpPushLocal0},
                                  {OpPushInt0},
                                  {OpGt},
                                  {OpJumpIfFalse, 10},
                                  {OpPushLocal0},
                                  {OpPushInt1},
                                  {OpSub},
                                  {OpPushGlobal0},
                                  {OpTailCall},
                                  {OpReturn},
                                  {OpPushInt, 3},
                                  {OpPushGlobal0 + 2},
                                  {kTwice},
                                  {OpCall},
                                  {OpStoreLocal0},
                                  {OpDrop},
                                  {OpPushGlobal0 + 2},
                                  {OpPushLocal0},
                                  {OpBind},
                                  {OpTailCall},
                                  {OpReturn}};
  EXPECT_EQ(Both(1, 0, calls, {I(0)}).result, I(3));
  EXPECT_EQ(Both(1, 0, calls, {I(5)}).result, I(3));
  // 9 instructions and the nops a round.
  for (int nops = 0; nops < 9 && !GetParam(); nops++)
    EXPECT_EQ(Both(1, 0, Padded(calls, nops), {I(1000000 / (9 + nops) + 1)}).slices, 1) << nops;
  // The same from a loop: acc = 0; while n > 0 do (acc = acc + twice n g + (mkfun1 g 1) (); n = n - 1);
  // twice acc g as a tail call
  const std::vector<Ins> loop = {{OpPushInt0},
                                 {OpStoreLocal0 + 1},
                                 {OpDrop},
                                 {OpPushLocal0},
                                 {OpPushInt0},
                                 {OpGt},
                                 {OpJumpIfFalse, 25},
                                 {OpPushLocal0 + 1},
                                 {OpPushLocal0},
                                 {OpPushGlobal0 + 2},
                                 {kTwice},
                                 {OpCall},
                                 {OpAdd},
                                 {OpPushGlobal0 + 2},
                                 {OpPushInt1},
                                 {OpBind},
                                 {OpCall},
                                 {OpAdd},
                                 {OpStoreLocal0 + 1},
                                 {OpDrop},
                                 {OpPushLocal0},
                                 {OpPushInt1},
                                 {OpSub},
                                 {OpStoreLocal0},
                                 {OpJump, 3},
                                 {OpPushLocal0 + 1},
                                 {OpPushGlobal0 + 2},
                                 {kTwice},
                                 {OpTailCall},
                                 {OpReturn}};
  EXPECT_EQ(Both(1, 1, loop, {I(10)}).result, I(65));
  for (int nops = 0; nops < 3 && !GetParam(); nops++)
    EXPECT_GE(Both(1, 1, Padded(loop, nops), {I(50000)}).slices, 1) << nops;
}

// A bound function called again and again, by the code, by a native and
// as a tail call.
TEST_P(FastPath, BoundCallsAgreeToTheSlice) {
  constexpr int kTwice = OpPushGlobal0 + 5;
  // f n m = if m == 100 then n + 1 else (acc = 0; b = mkfun2 f 100;
  //   while n > 0 do (acc = acc + twice n b + b n + b (b n); n = n - 1); b acc as a tail call)
  // Each native call makes b unknown again: the second call after it on
  // finds b known.
  const std::vector<Ins> bound = CountDown({{OpPushLocal0 + 1},
                                            {OpPushInt, 100},
                                            {OpEq},
                                            {OpJumpIfFalse, 8},
                                            {OpPushLocal0},
                                            {OpPushInt1},
                                            {OpAdd},
                                            {OpReturn},
                                            {OpPushInt0},
                                            {OpStoreLocal0 + 2},
                                            {OpDrop},
                                            {OpPushGlobal0},
                                            {OpPushInt, 100},
                                            {OpBind},
                                            {OpStoreLocal0 + 3},
                                            {OpDrop}},
                                           {{OpPushLocal0 + 2},
                                            {OpPushLocal0},
                                            {OpPushLocal0 + 3},
                                            {kTwice},
                                            {OpCall},
                                            {OpAdd},
                                            {OpPushLocal0},
                                            {OpPushLocal0 + 3},
                                            {OpCall},
                                            {OpAdd},
                                            {OpPushLocal0},
                                            {OpPushLocal0 + 3},
                                            {OpCall},
                                            {OpPushLocal0 + 3},
                                            {OpCall},
                                            {OpAdd}},
                                           2, {{OpPushLocal0 + 2}, {OpPushLocal0 + 3}, {OpTailCall}, {OpReturn}});
  EXPECT_EQ(Both(2, 2, bound, {I(0), I(0)}).result, I(1));
  EXPECT_EQ(Both(2, 2, bound, {I(10), I(0)}).result, I(3 * 10 * 11 / 2 + 5 * 10 + 1));
  // 52 instructions a round and three times the nops, which b runs too: the
  // slice's end at a different place for each count.
  for (int nops = 0; nops < 52 && !GetParam(); nops += 3)
    EXPECT_GE(Both(2, 2, Padded(bound, nops), {I(19300), I(0)}).slices, 1) << nops;
  // Its calls entered at its first step, the comparison, whose room and
  // budget a known bound call takes with the frame's.
  EXPECT_EQ(Both(2, 2, bound, {I(10), I(0)}, 4).result, I(3 * 10 * 11 / 2 + 5 * 10 + 1));
  if (!GetParam()) {
    EXPECT_GE(Both(2, 2, bound, {I(19300), I(0)}, 4).slices, 1);
  }
}

// Calls with a tuple of arguments made for them: of a script function, of
// a bound one with none, of a native that calls script code, of nil, and
// with more fields than the function takes.
TEST_P(FastPath, TupleCallsAgreeToTheSlice) {
  constexpr int kGlobalG = OpPushGlobal0 + 2, kTwice = OpPushGlobal0 + 5;
  // while n > 0 do (acc = acc + exec g with [n] + exec (mkfun1 g n) with [] + exec twice with [n g]; n = n - 1)
  const std::vector<Ins> calls = CountDown({{OpPushInt0}, {OpStoreLocal0 + 1}, {OpDrop}}, {{OpPushLocal0 + 1},
                                                                                           {kGlobalG},
                                                                                           {OpPushLocal0},
                                                                                           {OpMakeTuple1},
                                                                                           {OpCallTuple},
                                                                                           {OpAdd},
                                                                                           {kGlobalG},
                                                                                           {OpPushLocal0},
                                                                                           {OpBind},
                                                                                           {OpMakeTuple, 0},
                                                                                           {OpCallTuple},
                                                                                           {OpAdd},
                                                                                           {kTwice},
                                                                                           {OpPushLocal0},
                                                                                           {kGlobalG},
                                                                                           {OpCons},
                                                                                           {OpCallTuple},
                                                                                           {OpAdd}});
  EXPECT_EQ(Both(1, 1, calls, {I(10)}).result, I(3 * 55));
  // 44 instructions a round, just over a slice in all.
  for (int nops = 0; nops < 44 && !GetParam(); nops++)
    EXPECT_EQ(Both(1, 1, Padded(calls, nops), {I(22750)}).slices, 1) << nops;
  EXPECT_EQ(Both(1, 0, {{OpPushNil}, {OpPushLocal0}, {OpMakeTuple1}, {OpCallTuple}, {OpReturn}}, {I(4)}).result, kNil);
  // exec g with [1 2 n]: g takes n, and 1 and 2 stay below its result.
  const std::vector<Ins> more = {{kGlobalG},    {OpPushInt1}, {OpPushInt2}, {OpPushLocal0}, {OpMakeTuple, 3},
                                 {OpCallTuple}, {OpAdd},      {OpAdd},      {OpReturn}};
  EXPECT_EQ(Both(1, 0, more, {I(4)}).result, I(7));
}

// Calls whose return leaves fewer words than the code after them needs:
// a function of two arguments called where one was pushed for it, by each
// way a call comes, unknown and known (called once before), and a native
// that leaves fewer. What follows then pops into the frame as on the
// checked path, in a frame a fast caller pushed, which its return must not
// trust. The slice's end falls at each step, the returns' among them.
TEST_P(FastPath, ReturnsThatLeaveTooFewWordsAgree) {
  constexpr int kPairGlobal = OpPushGlobal0 + 7;
  const Ins pair = {kPairGlobal}, n = {OpPushLocal0}, b = {OpPushLocal0 + 1};
  // f n = if n > 0 then f (n - 1) else what follows.
  auto recursing = [&](const std::vector<Ins>& body) {
    return After({n, {OpJumpIfFalse, 8}, n, {OpPushInt1}, {OpSub}, {OpPushGlobal0}, {OpCall}, {OpReturn}}, body);
  };
  // b = mkfun1 pair n, then 1 2, the call, and two Adds, which need three
  // words where two are left: the second adds 3 to the pc word, which then
  // names the first byte of code that never runs.
  const std::vector<Ins> setup = {pair, n, {OpBind}, {OpStoreLocal0 + 1}, {OpDrop}, {OpPushInt1}, {OpPushInt2}};
  const std::vector<Ins> tail = {{OpAdd}, {OpAdd}, {OpReturn}, {OpPushInt, 99}, {OpReturn}};
  struct Case {
    const char* name;
    std::vector<Ins> call;
  } cases[] = {
      {"global", {n, pair, {OpCall}}},
      {"sum then global", {n, {OpPushInt1}, {OpSub}, pair, {OpCall}}},
      {"value on the stack", {n, pair, {OpNop}, {OpCall}}},
      {"tuple made for it", {pair, n, {OpMakeTuple1}, {OpCallTuple}}},
      {"tuple", {pair, n, {OpMakeTuple1}, {OpNop}, {OpCallTuple}}},
      {"bound", {b, {OpCall}}},
      {"native", {n, {OpPushGlobal0 + 1}, {OpCall}}},
  };
  for (const Case& c : cases)
    for (bool known : {false, true}) {
      // Known: the same call first where one word more lies below it.
      std::vector<Ins> warm = known ? After({{OpPushInt1}}, After(c.call, {{OpDrop}})) : std::vector<Ins>{};
      std::vector<Ins> body = recursing(After(setup, After(warm, After(c.call, tail))));
      for (int32_t slice = GetParam() ? 0 : 1; slice < (GetParam() ? 1 : 80) && !HasFailure(); slice++) {
        SCOPED_TRACE(std::string(c.name) + (known ? " known" : "") + ", slice " + std::to_string(slice));
        InterpreterSetSliceInstructions(slice);
        Both(1, 1, body, {I(1)});
      }
      InterpreterSetSliceInstructions(0);
    }
  // Arguments reaching into the frame where the code after the call needs
  // no word: the result lands on the frame.
  const std::vector<Ins> into_frame =
      recursing({n, n, pair, {OpCall}, {OpDrop}, {OpPushInt1}, pair, {OpCall}, {OpPushInt2}, {OpReturn}});
  for (int32_t slice = GetParam() ? 0 : 1; slice < (GetParam() ? 1 : 40) && !HasFailure(); slice++) {
    SCOPED_TRACE("into the frame, slice " + std::to_string(slice));
    InterpreterSetSliceInstructions(slice);
    Both(1, 0, into_frame, {I(1)});
  }
  InterpreterSetSliceInstructions(0);
}

TEST_P(FastPath, FaultsAgree) {
  log.clear();
  Outcome o = Both(1, 0, {{OpPushLocal0}, {OpPushLocal0}, {OpPushInt1}, {OpSub}, {OpDiv}, {OpReturn}}, {I(1)});
  EXPECT_EQ(o.rc, ErrDivision);
  // A call of nil, and of a native that leaves two words too few: what
  // follows it then pops into the frame, as the checked path does.
  EXPECT_EQ(Both(0, 1, {{OpPushNil}, {OpCall}, {OpReturn}}, {}).rc, ErrEmptyPrototype);
  Both(0, 1, {{OpPushInt1}, {OpPushInt2}, {OpPushInt, 3}, {OpPushGlobal0 + 1}, {OpCall}, {OpAdd}, {OpReturn}}, {});
  // The same native with nothing below its argument, then pops down to the
  // frame's function and a nil over its code: the array's allocation goes
  // on in the code the frame names, which is none.
  log.clear();
  o = Both(0, 1,
           {{OpPushInt1},
            {OpPushGlobal0 + 1},
            {OpCall},
            {OpDrop},
            {OpDrop},
            {OpDrop},
            {OpDrop},
            {OpPushNil},
            {OpPushInt1},
            {OpPushInt0},
            {OpMakeArray},
            {OpReturn}},
           {});
  EXPECT_EQ(o.rc, ErrSyntax);
  EXPECT_TRUE(log.contains("(!) Interpreter: function without code")) << log.all();
  // A bound function whose argument list was made a cycle (only code the
  // compiler never emits can) is no list, where counting it never ended.
  log.clear();
  o = Both(0, 1,
           {{OpPushGlobal0 + 2},
            {OpPushInt1},
            {OpBind},
            {OpStoreLocal0},
            {OpDrop},
            {OpPushLocal0},
            {OpGetField0 + static_cast<int>(FunBound)},
            {OpDup},
            {OpSetField0 + 1},
            {OpDrop},
            {OpPushLocal0},
            {OpCall},
            {OpReturn}},
           {});
  EXPECT_EQ(o.rc, ErrSyntax);
  EXPECT_TRUE(log.contains("bound arguments are no list")) << log.all();
  // A call of f with its code made nil after a slice's end or a collection
  // (blocks moved), which forget the code looked up last: nil finds no
  // record either.
  const std::vector<Ins> no_code = {{OpPushGlobal0}, {OpPushNil},  {OpSetField0 + static_cast<int>(FunCode)},
                                    {OpDrop},        {OpPushInt1}, {OpPushInt0},
                                    {OpMakeArray},   {OpDrop},     {OpPushGlobal0},
                                    {OpCall},        {OpReturn}};
  for (int32_t slice : {1, 2, 3, 5, 8, 13, 0}) {
    InterpreterSetSliceInstructions(slice);
    log.clear();
    EXPECT_EQ(Both(0, 1, no_code, {}).rc, ErrSyntax) << slice;
    EXPECT_TRUE(log.contains("(!) Interpreter: function without code")) << slice << log.all();
  }
}

// A callee on the checked path that writes the pc its caller returns to,
// into an operand of the caller, sends it on there on the checked path.
TEST_P(FastPath, AReturnIntoAnOperandGoesOnChecked) {
  // The operand's bytes read as PushInt2, Return.
  const int32_t operand = OpPushInt2 | OpReturn << 8;
  const std::vector<Ins> body = {{OpNop},   {OpNop}, {OpPushGlobal0 + 3}, {OpCall}, {OpDrop}, {OpPushInt, operand},
                                 {OpReturn}};
  ASSERT_EQ(Assemble(OnPath(body, false))[kMisreturnPc - 1], OpPushInt);
  Outcome o = Both(0, 1, body, {});
  EXPECT_EQ(o.rc, 1);
  EXPECT_EQ(o.result, I(2));
  std::vector<Ins> far = body;
  far[2].op = OpPushGlobal0 + 4;
  log.clear();
  EXPECT_EQ(Both(0, 1, far, {}).rc, ErrSyntax);
  EXPECT_TRUE(log.contains("(!) Interpreter: pc 1048576 outside the code")) << log.all();
}

// Gives its caller's frame the code of g_recoded_to, as a native may write
// the stack (called with no arguments where the caller's evaluation stack is
// empty, so that the caller's frame begins at the top).
Value g_recoded_to;
int Recoding(Machine* m) {
  StackSetAt(m, StackGetTop(m), 4, g_recoded_to);
  return StackPush(m, kNil);
}

// A call made after a native wrote the caller's frame returns into the
// code the frame names, also where its callee would return at once:
// f () = (g 5; recode (); g 7 + 100), its frame given the code of the same
// with 200 added, and g (the helper) known from its first call.
TEST_P(FastPath, ACallAfterTheCallersFrameWasWrittenReturnsIntoItsCode) {
  const std::vector<std::string> globals = {"f", "g", "recode", "other"};
  Program p(m, globals);
  p.PushFunction(1, 0, kHelper, globals);
  p.Define("g");
  PushNative(m, Recoding, 0);
  p.Define("recode");
  auto body = [](int32_t added) -> std::vector<Ins> {
    return {{OpPushInt, 5}, {OpPushGlobal0 + 1}, {OpCall},
            {OpDrop},       {OpPushGlobal0 + 2}, {OpCall},
            {OpDrop},       {OpPushInt, 7},      {OpPushGlobal0 + 1},
            {OpCall},       {OpPushInt, added},  {OpAdd},
            {OpReturn}};
  };
  p.PushFunction(0, 0, body(200), globals);
  p.Define("other");
  g_recoded_to = BlockGetField(m, RefBlock(p.Get("other")), FunCode);
  p.PushFunction(0, 0, body(100), globals);
  p.Define("f");
  ASSERT_EQ(StackPush(m, p.Get("f")), 0);
  ASSERT_EQ(CallFunctionValue(m), 1);
  EXPECT_EQ(StackPull(m), I(207));
}

// A function value whose code the running code replaces calls the new code.
TEST_P(FastPath, AFunctionsNewCodeRuns) {
  Program p(m, {"f", "g"});
  p.PushFunction(0, 0, {{OpPushInt1}, {OpReturn}});
  p.Define("f");
  p.PushFunction(0, 0, {{OpPushInt2}, {OpReturn}});
  p.Define("g");
  // [f (f.code = g.code; f)] with f called each time
  p.PushFunction(0, 0,
                 {{OpPushGlobal0},
                  {OpCall},
                  {OpPushGlobal0},
                  {OpPushGlobal0 + 1},
                  {OpGetField0 + static_cast<int>(FunCode)},
                  {OpSetField0 + static_cast<int>(FunCode)},
                  {OpDrop},
                  {OpPushGlobal0},
                  {OpCall},
                  {OpCons},
                  {OpReturn}},
                 {"f", "g"});
  ASSERT_EQ(CallFunctionValue(m), 1);
  Value pair = StackPull(m);
  EXPECT_EQ(BlockGetField(m, RefBlock(pair), 0), I(1));
  EXPECT_EQ(BlockGetField(m, RefBlock(pair), 1), I(2));
}

// Tail calls back and forth between a function of one local and one of
// four: the first call into the larger gives it a frame of its own, the
// others go on in it; nothing stays on the stack.
TEST_P(FastPath, TailCallsBetweenFramesOfTwoSizes) {
  Program p(m, {"small", "big"});
  // small n = if n == 0 then 0 else big n; big n = small (n - 1), with three more locals
  p.PushFunction(1, 0,
                 {{OpPushLocal0},
                  {OpPushInt0},
                  {OpEq},
                  {OpJumpIfFalse, 6},
                  {OpPushInt0},
                  {OpReturn},
                  {OpPushLocal0},
                  {OpPushGlobal0 + 1},
                  {OpTailCall},
                  {OpReturn}},
                 {"small", "big"});
  p.Define("small");
  p.PushFunction(1, 3, {{OpPushLocal0}, {OpPushInt1}, {OpSub}, {OpPushGlobal0}, {OpTailCall}, {OpReturn}},
                 {"small", "big"});
  p.Define("big");
  int32_t height = StackGetTop(m);
  ASSERT_EQ(StackPush(m, I(1000)), 0);
  ASSERT_EQ(StackPush(m, p.Get("small")), 0);
  ASSERT_EQ(CallFunctionValue(m), 1);
  EXPECT_EQ(StackPull(m), I(0));
  EXPECT_EQ(StackGetTop(m), height);
}

// A function on the checked path that writes its caller's frame words and
// then tail-calls one of more locals, which gets a frame of its own: the
// words it carries over are as suspect as the frame they came from.
TEST_P(FastPath, ATailCallCarriesAWrittenFrameAsSuspect) {
  const std::vector<std::string> globals = {"x", "y", "f"};
  Program p(m, globals);
  // x () drops into its frame and writes there a caller's frame index
  // below any frame and pc 0, then tail-calls y 1, which has three more
  // locals; f () = x ().
  p.PushFunction(0, 0,
                 {{OpDrop},
                  {OpDrop},
                  {OpPushInt, -0x3fffffff},
                  {OpPushInt0},
                  {OpPushInt1},
                  {OpPushGlobal0 + 1},
                  {OpTailCall},
                  {OpReturn}},
                 globals);
  p.Define("x");
  p.PushFunction(1, 3, {{OpPushLocal0}, {OpReturn}}, globals);
  p.Define("y");
  p.PushFunction(0, 0, {{OpPushGlobal0}, {OpCall}, {OpReturn}}, globals);
  p.Define("f");
  int32_t height = StackGetTop(m);
  log.clear();
  ASSERT_EQ(StackPush(m, p.Get("f")), 0);
  EXPECT_EQ(CallFunctionValue(m), ErrSyntax);
  EXPECT_TRUE(log.contains("(!) Interpreter: broken call frame")) << log.all();
  StackSetTop(m, height);
  m->error = 0;
}

// Code written again between runs runs as written.
TEST_P(FastPath, RewrittenCodeRunsAsWritten) {
  Program p(m, {"f"});
  p.PushFunction(0, 0, {{OpPushInt, 5}, {OpReturn}});
  p.Define("f");
  for (int32_t n : {5, 7}) {
    if (n == 7) {
      std::vector<uint8_t> code = Assemble({{OpPushInt, 7}, {OpReturn}});
      std::memcpy(BlockData(m, RefBlock(BlockGetField(m, RefBlock(p.Get("f")), FunCode))), code.data(), code.size());
    }
    ASSERT_EQ(StackPush(m, p.Get("f")), 0);
    ASSERT_EQ(CallFunctionValue(m), 1);
    EXPECT_EQ(StackPull(m), I(n));
  }
}

// Global globals[0] of p: [globals[1] (); middle; globals[2] ()], run, as
// the pair of the two results.
std::pair<Value, Value> CallsAround(Machine* m, Program& p, const std::vector<std::string>& globals,
                                    const std::vector<Ins>& middle) {
  std::vector<Ins> body =
      After(After({{OpPushGlobal0 + 1}, {OpCall}}, middle), {{OpPushGlobal0 + 2}, {OpCall}, {OpCons}, {OpReturn}});
  p.PushFunction(0, 0, body, globals);
  p.Define(globals[0]);
  EXPECT_EQ(StackPush(m, p.Get(globals[0])), 0);
  EXPECT_EQ(CallFunctionValue(m), 1);
  Value pair = StackPull(m);
  return {BlockGetField(m, RefBlock(pair), 0), BlockGetField(m, RefBlock(pair), 1)};
}

const std::vector<Ins> kOne = {{OpPushInt1}, {OpReturn}};
const std::vector<Ins> kTwo = {{OpPushInt2}, {OpReturn}};

// Leaves its first argument, and gives the function below the code and
// references of the one on top, as a native may write them.
int Redefining(Machine* m) {
  Value source = StackPull(m);
  for (int32_t field : {FunCode, FunRefs})
    BlockSetField(m, RefBlock(StackPeek(m, 0)), field, BlockGetField(m, RefBlock(source), field));
  return 0;
}
// Calls a function of another machine.
Machine* g_other_machine;
Value g_other_function;
int Elsewhere(Machine*) {
  if (int rc = StackPush(g_other_machine, g_other_function); rc != 0) return rc;
  if (int rc = CallFunctionValue(g_other_machine); rc != 1) return rc;
  StackPull(g_other_machine);
  return 0;
}

// The native, then functions answering 1 and 2, defined in p.
struct NamedNative {
  NativeFunction function;
  int32_t arity;
  const char* name;
};
void DefineNativeOneTwo(Machine* m, Program& p, NamedNative native, const char* one, const char* two) {
  PushNative(m, native.function, native.arity);
  p.Define(native.name);
  p.PushFunction(0, 0, kOne);
  p.Define(one);
  p.PushFunction(0, 0, kTwo);
  p.Define(two);
}

// What calls know of a function, after a native that could have changed
// it: a function slid by a collection into the block of one called before
// it, a function whose code a native replaced, and a function of another
// machine in the block of one of this machine's run by a native.
TEST_P(FastPath, NativesThatMoveOrWriteFunctionsAreSeen) {
  {
    Program p(m, {"f", "a", "b", "collect", "one", "two"});
    DefineNativeOneTwo(m, p, {Collecting, 1, "collect"}, "one", "two");
    // Copies of the two side by side, with nothing dead below them.
    for (const char* name : {"one", "two"}) {
      int32_t copy = BlockAlloc(m, kFunctionValueFields, kTuple);
      ASSERT_GE(copy, 0);
      for (int32_t i = 0; i < kFunctionValueFields; i++)
        BlockSetField(m, copy, i, BlockGetField(m, RefBlock(p.Get(name)), i));
      ASSERT_EQ(StackPush(m, RefValue(copy)), 0);
    }
    p.Define("b");
    p.Define("a");
    ASSERT_EQ(HeapCollect(m), 0);
    int32_t a_block = RefBlock(p.Get("a"));
    // a; a = nil; collect 0; b
    EXPECT_EQ(CallsAround(
                  m, p, {"f", "a", "b", "collect"},
                  {{OpPushNil}, {OpStoreGlobal0 + 1}, {OpDrop}, {OpPushInt0}, {OpPushGlobal0 + 3}, {OpCall}, {OpDrop}}),
              std::pair(I(1), I(2)));
    EXPECT_EQ(RefBlock(p.Get("b")), a_block) << "b did not slide into a's block";
  }
  {
    // twice 1 g with g n = collect n + 1: g slides down into the garbage
    // below it in the first call, and the second calls it there.
    Program p(m, {"f", "twice", "collect", "g"});
    ASSERT_GE(BlockAlloc(m, 8, kTuple), 0);
    p.PushFunction(1, 0, {{OpPushLocal0}, {OpIncrement}, {OpPushGlobal0 + 2}, {OpCall}, {OpReturn}},
                   {"f", "twice", "collect", "g"});
    p.Define("g");
    PushNative(m, Twice, 2);
    p.Define("twice");
    PushNative(m, Collecting, 1);
    p.Define("collect");
    int32_t g_block = RefBlock(p.Get("g"));
    p.PushFunction(0, 0, {{OpPushInt1}, {OpPushGlobal0 + 3}, {OpPushGlobal0 + 1}, {OpCall}, {OpReturn}},
                   {"f", "twice", "collect", "g"});
    p.Define("f");
    ASSERT_EQ(StackPush(m, p.Get("f")), 0);
    ASSERT_EQ(CallFunctionValue(m), 1);
    EXPECT_EQ(StackPull(m), I(3));
    // Under stress the garbage went at the next allocation.
    EXPECT_TRUE(GetParam() || RefBlock(p.Get("g")) < g_block) << "g did not slide";
  }
  {
    Program p(m, {"f", "g", "h", "redefine"});
    DefineNativeOneTwo(m, p, {Redefining, 2, "redefine"}, "g", "h");
    // g; redefine g h; g
    EXPECT_EQ(CallsAround(m, p, {"f", "g", "g", "h", "redefine"},
                          {{OpPushGlobal0 + 1}, {OpPushGlobal0 + 3}, {OpPushGlobal0 + 4}, {OpCall}, {OpDrop}}),
              std::pair(I(1), I(2)));
  }
  {
    // Two fresh machines made alike.
    TestMachine mine, other;
    Program q(other.get(), {"f", "g", "elsewhere"});
    q.PushFunction(0, 0, kTwo);
    q.Define("g");
    Machine* m = mine.get();
    Program p(m, {"f", "g", "elsewhere"});
    p.PushFunction(0, 0, kOne);
    p.Define("g");
    ASSERT_EQ(RefBlock(p.Get("g")), RefBlock(q.Get("g")));
    PushNative(m, Elsewhere, 1);
    p.Define("elsewhere");
    g_other_machine = other.get();
    g_other_function = q.Get("g");
    // g; elsewhere 0; g
    EXPECT_EQ(CallsAround(m, p, {"f", "g", "g", "elsewhere"}, {{OpPushInt0}, {OpPushGlobal0 + 3}, {OpCall}, {OpDrop}}),
              std::pair(I(1), I(1)));
  }
}

// One run of the global of p; its result.
Value RunGlobal(Machine* m, const Program& p, const char* name) {
  EXPECT_EQ(StackPush(m, p.Get(name)), 0);
  EXPECT_EQ(CallFunctionValue(m), 1);
  return StackPull(m);
}

// What the runs before knew of a function or its code, after what happens
// between two runs could have made it stale: each case runs f (answering 1)
// beside two (answering 2), does what it names, and runs the global it
// returns.
TEST_P(FastPath, WhatRunsKnewIsSeenToChangeBetweenRuns) {
  struct Case {
    const char* what;
    const char* (*between)(Machine*, Program&);
    Value result;
  };
  const Case cases[] = {
      {"redefined",
       [](Machine* m, Program& p) {
         for (int32_t field : {FunCode, FunRefs})
           BlockSetField(m, RefBlock(p.Get("f")), field, BlockGetField(m, RefBlock(p.Get("two")), field));
         return "f";
       },
       I(2)},
      {"slid by a collection into its block",
       [](Machine* m, Program& p) {
         int32_t f_block = RefBlock(p.Get("f"));
         EXPECT_EQ(StackPush(m, kNil), 0);
         p.Define("f");
         EXPECT_EQ(HeapCollect(m), 0);
         EXPECT_EQ(RefBlock(p.Get("two")), f_block) << "two did not slide into f's block";
         return "two";
       },
       I(2)},
      {"code freed and other code allocated where it was",
       [](Machine* m, Program& p) {
         int32_t code = RefBlock(BlockGetField(m, RefBlock(p.Get("f")), FunCode));
         for (const char* name : {"f", "two", "one", "twos"}) {
           EXPECT_EQ(StackPush(m, kNil), 0);
           p.Define(name);
         }
         EXPECT_EQ(HeapCollect(m), 0);
         p.PushFunction(0, 0, kTwo);
         p.Define("f");
         EXPECT_EQ(RefBlock(BlockGetField(m, RefBlock(p.Get("f")), FunCode)), code) << "no code where f's was";
         return "f";
       },
       I(2)},
      {"defined again, as a later package does",
       [](Machine*, Program& p) {
         p.PushFunction(0, 0, kTwo);
         p.Define("f");
         return "f";
       },
       I(2)},
      {"stored into by a run between",
       [](Machine* m, Program& p) {
         p.PushFunction(0, 0, {{OpPushGlobal0 + 1}, {OpStoreGlobal0}, {OpDrop}, {OpPushInt0}, {OpReturn}},
                        {"f", "two"});
         p.Define("one");
         EXPECT_EQ(RunGlobal(m, p, "one"), I(0));
         return "f";
       },
       I(2)},
      {"written by a native in a run between",
       [](Machine* m, Program& p) {
         PushNative(m, Redefining, 2);
         p.Define("twos");
         p.PushFunction(
             0, 0,
             {{OpPushGlobal0}, {OpPushGlobal0 + 1}, {OpPushGlobal0 + 2}, {OpCall}, {OpDrop}, {OpPushInt0}, {OpReturn}},
             {"f", "two", "twos"});
         p.Define("one");
         EXPECT_EQ(RunGlobal(m, p, "one"), I(0));
         return "f";
       },
       I(2)},
      {"records dropped after a run of a large code",
       [](Machine* m, Program& p) {
         std::vector<uint8_t> large(size_t{2} << 20, OpNop);
         for (uint8_t b : Assemble(kTwo)) large.push_back(b);
         p.PushFunctionBytes(0, 0, large);
         p.Define("two");
         EXPECT_EQ(RunGlobal(m, p, "two"), I(2));
         return "f";
       },
       I(1)},
  };
  for (const Case& c : cases) {
    Program p(m, {"f", "two", "one", "twos"});
    p.PushFunction(0, 0, kOne);
    p.Define("one");
    p.PushFunction(0, 0, kTwo);
    p.Define("twos");
    // Copies of the two side by side, with nothing dead below them.
    for (auto [copy_name, name] : {std::pair("f", "one"), std::pair("two", "twos")}) {
      int32_t copy = BlockAlloc(m, kFunctionValueFields, kTuple);
      ASSERT_GE(copy, 0);
      for (int32_t i = 0; i < kFunctionValueFields; i++)
        BlockSetField(m, copy, i, BlockGetField(m, RefBlock(p.Get(name)), i));
      ASSERT_EQ(StackPush(m, RefValue(copy)), 0);
      p.Define(copy_name);
    }
    ASSERT_EQ(HeapCollect(m), 0);
    EXPECT_EQ(RunGlobal(m, p, "f"), I(1)) << c.what;
    const char* second = c.between(m, p);
    EXPECT_EQ(RunGlobal(m, p, second), c.result) << c.what;
  }
  // Two fresh machines with other code in the same blocks, run in turns.
  TestMachine mine, other;
  Program q(other.get(), {"f"});
  q.PushFunction(0, 0, kTwo);
  q.Define("f");
  Program p(mine.get(), {"f"});
  p.PushFunction(0, 0, kOne);
  p.Define("f");
  ASSERT_EQ(RefBlock(p.Get("f")), RefBlock(q.Get("f")));
  for (int round = 0; round < 2; round++) {
    EXPECT_EQ(RunGlobal(mine.get(), p, "f"), I(1)) << round;
    EXPECT_EQ(RunGlobal(other.get(), q, "f"), I(2)) << round;
  }
}

// Code rewritten in place between two runs is seen however many functions
// the first run met: the last of eleven here.
TEST_P(FastPath, CodeRewrittenAfterManyFunctionsRunsAsWritten) {
  constexpr int32_t kCallees = 10;
  std::vector<std::string> names = {"all"};
  std::vector<Ins> body;
  for (int32_t i = 0; i < kCallees; i++) {
    names.push_back("g" + std::to_string(i));
    body.insert(body.end(), {{OpPushGlobal, i}, {OpCall}});
    if (i + 1 < kCallees) body.push_back({OpDrop});
  }
  body.push_back({OpReturn});
  Program p(m, names);
  for (int32_t i = 0; i < kCallees; i++) {
    p.PushFunction(0, 0, {{OpPushInt, 10 + i}, {OpReturn}});
    p.Define(names[i + 1]);
  }
  p.PushFunction(0, 0, body, std::vector<std::string>(names.begin() + 1, names.end()));
  p.Define("all");
  EXPECT_EQ(RunGlobal(m, p, "all"), I(10 + kCallees - 1));
  std::vector<uint8_t> code = Assemble({{OpPushInt, 7}, {OpReturn}});
  std::memcpy(BlockData(m, RefBlock(BlockGetField(m, RefBlock(p.Get(names.back())), FunCode))), code.data(),
              code.size());
  EXPECT_EQ(RunGlobal(m, p, "all"), I(7));
}

namespace fs = std::filesystem;

// Compiled packages run on the fast path: every function validates, and the
// programs of the benchmarks compute their results.
TEST(FastPathCompiled, FunctionsValidateAndRun) {
  for (bool stressed : {false, true}) {
    CollectorSetStress(stressed);
    ScriptMachine machine;
    Machine* m = machine.get();
    fs::path path = fs::temp_directory_path() / ("vesk-fast-path-" + std::to_string(getpid()) + ".pkg");
    std::ofstream(path) << R"(
typedef Tree = Leaf | Node [Tree Tree];;
var calls = 0;;
fun fib(n) = set calls = calls + 1; if n < 2 then n else (fib n - 1) + (fib n - 2);;
fun make(d) = if d == 0 then [nil nil] else [(make d - 1) (make d - 1)];;
fun check(t) = let t -> [l r] in if l == nil then 1 else 1 + (check l) + (check r);;
fun texts(n, acc) = if n < 0 then acc else texts n - 1 (itoa n) :: acc;;
proto odd = fun [I] I;;
fun even(n) = if n == 0 then 1 else odd n - 1;;
fun odd(n) = if n == 0 then 0 else even n - 1;;
fun leaves(t) = match t with (Leaf -> 1) | (Node [l r] -> (leaves l) + (leaves r));;
fun grow(d) = if d == 0 then Leaf else Node [(grow d - 1) (grow d - 1)];;
fun sum3(a, b, c) = a + b + c;;
fun loop(i, acc) = while i > 0 do { set acc = acc + exec mkfun3 @sum3 i with [1 2]; set i = i - 1 }; acc;;
fun main() = [(fib 16) calls (check make 8) (strlen strcatn texts 999 nil) (even 1001) (leaves grow 6) (loop 100 0)];;
)";
    // In front of the environment of the machine's channel, as scripts are.
    ASSERT_EQ(StackPush(m, BlockGetField(m, RefBlock(MachineGetRoot(m, RootChannel)), 1)), 0);
    LogCapture log;
    ASSERT_EQ(PackageLoad(m, path.string().c_str(), "fast"), 0) << log.all();
    fs::remove(path);
    Value env = StackPeek(m, 0);
    Value package = BlockGetField(m, RefBlock(env), 0);
    int functions = 0;
    for (Value l = BlockGetField(m, RefBlock(package), PackageLabels); ValueIsRef(l);
         l = BlockGetField(m, RefBlock(l), LabelNext)) {
      if (ValueInt(BlockGetField(m, RefBlock(l), LabelKind)) < 0) continue;
      int32_t code = RefBlock(BlockGetField(m, RefBlock(BlockGetField(m, RefBlock(l), LabelValue)), FunCode));
      CodeFacts facts = ValidateCode(BlockData(m, code), static_cast<size_t>(BlockSize(m, code)) * 4);
      EXPECT_EQ(facts.refusal, nullptr) << SoldData(m, RefBlock(BlockGetField(m, RefBlock(l), LabelName))) << ": "
                                        << facts.refusal;
      functions++;
    }
    EXPECT_EQ(functions, 11);
    ASSERT_EQ(StackPush(m, BlockGetField(m, EnvFind(m, env, "main"), LabelValue)), 0);
    ASSERT_EQ(CallFunctionValue(m), 1);
    Value r = StackPull(m);
    const int32_t expected[] = {987, 3193, 511, 2890, 0, 64, 100 * 101 / 2 + 300};
    for (int i = 0; i < 7; i++) EXPECT_EQ(BlockGetField(m, RefBlock(r), i), I(expected[i])) << i;
    EXPECT_TRUE(HeapIsConsistent(m));
    CollectorSetStress(false);
  }
}

}  // namespace
