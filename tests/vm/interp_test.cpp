/*
 * Tests the bytecode interpreter, both single opcodes and whole compiled functions. A test pushes
 * operands and runs one opcode with MachineExecute, or pushes a function and calls it with
 * CallFunctionValue; both return 1 on success or the fault's code, which is also left in m->error.
 * The stack grows downwards: Height() falls by one per value pushed, and a finished call leaves
 * one result in place of the function and its arguments. Blocks move under stress, so tests that
 * allocate further read their references again from a stack slot instead of keeping them in C++
 * variables.
 */
#include "kernel/vm/interp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kernel/collector.h"
#include "kernel/log.h"
#include "support/assembler.h"
#include "support/heap_check.h"
#include "support/log_capture.h"
#include "support/test_machine.h"

namespace {

constexpr Value I(int32_t n) { return IntValue(n); }
// Results are compared as encoded words, so a float must match bit for bit. The encoding gives up
// bit 0 of the float: 0x3f800001 is stored as 0x3f800000.
Value F(float f) { return FloatValue(f); }

// Every case runs twice: as is, and with a collection (moving every block)
// at every allocation.
class Interp : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { CollectorSetStress(GetParam()); }
  // Stress is a global switch, so it goes off before the heap check and does not leak into tests
  // outside this fixture. The machine is a member and still alive here, which lets the check cover
  // whatever the test left behind.
  void TearDown() override {
    CollectorSetStress(false);
    EXPECT_TRUE(HeapIsConsistent(m));
  }

  void Push(std::initializer_list<Value> values) {
    // A failed ASSERT leaves only this helper, and the calling test carries on. Loops that must
    // stop at a failed push call StackPush themselves.
    for (Value v : values) ASSERT_EQ(StackPush(m, v), 0);
  }
  // Runs one opcode on the values pushed; 1 or the fault's code.
  int Op(int op, std::initializer_list<Value> operands) {
    Push(operands);
    return MachineExecute(m, op);
  }
  // Calls the function on the top with args slid in below it.
  int Call(std::initializer_list<Value> args) {
    // The function sits at slot and the arguments go below it, but a call wants the function on
    // top. So the function is copied to the top, then each value moves up by one. With f at slot
    // and arguments a b, the words f a b f become a b f f, and raising the top by one drops the
    // spare f.
    int32_t slot = Height();
    Push(args);
    // The function is read from its slot again, after the arguments are pushed, and not kept in a
    // local across those pushes.
    Push({StackGetAt(m, slot, 0)});
    for (int32_t i = 0; i <= static_cast<int32_t>(args.size()); i++)
      StackSetAt(m, slot, -i, StackGetAt(m, slot, -i - 1));
    StackSetTop(m, Height() + 1);
    return CallFunctionValue(m);
  }
  int32_t Height() const { return StackGetTop(&tm.m); }

  TestMachine tm;
  // Initialised from tm, so it has to be declared after it.
  Machine* m = tm.get();
  LogCapture log;
};

INSTANTIATE_TEST_SUITE_P(Stress, Interp, ::testing::Bool());

// One opcode, its operands with the deepest first, and the encoded value expected on top
// afterwards.
struct OpCase {
  int op;
  std::vector<Value> operands;
  Value result;
};

// 31-bit limits of the integers.
constexpr int32_t kMax = 0x3fffffff;
// One further from zero than kMax, so negating kMin, or dividing it by -1, wraps back to kMin.
constexpr int32_t kMin = -0x40000000;

TEST_P(Interp, OperatorsOnTheStack) {
  // The table holds integers, floats and nil but no references, so it stays valid when blocks
  // move. Some rows worked out: 0x8000 * 0x8000 is 2^30, one past kMax, and wraps to kMin; -7 / 2
  // truncates toward zero to -3, which leaves the remainder -1; a shift by 33 acts as a shift by
  // 1, so 1 becomes 2; kMax as a float rounds up to 2^30, since 2^30 - 1 needs more bits than a
  // float's mantissa has.
  const OpCase cases[] = {
      {OpAdd, {I(3), I(4)}, I(7)},
      {OpAdd, {I(kMax), I(1)}, I(kMin)},  // wraps
      {OpAdd, {kNil, I(1)}, kNil},
      {OpSub, {I(3), I(5)}, I(-2)},
      {OpIncrement, {I(kMax)}, I(kMin)},
      {OpDecrement, {I(0)}, I(-1)},
      {OpMul, {I(-6), I(7)}, I(-42)},
      {OpMul, {I(0x8000), I(0x8000)}, I(kMin)},
      {OpMul, {I(0x10000), I(0x10000)}, I(0)},
      {OpDiv, {I(-7), I(2)}, I(-3)},
      {OpDiv, {I(kMin), I(-1)}, I(kMin)},
      {OpMod, {I(-7), I(2)}, I(-1)},
      {OpMod, {I(7), I(-2)}, I(1)},
      {OpMod, {kNil, I(0)}, kNil},  // nil before the zero test
      {OpNeg, {I(kMin)}, I(kMin)},
      {OpNeg, {I(5)}, I(-5)},
      {OpAnd, {I(12), I(10)}, I(8)},
      {OpOr, {I(12), I(10)}, I(14)},
      {OpXor, {I(12), I(10)}, I(6)},
      // Complement and right shift must stay integers, never a reference or nil.
      {OpNot, {I(0)}, I(-1)},
      {OpNot, {I(5)}, I(-6)},
      {OpNot, {kNil}, kNil},
      {OpShr, {I(3), I(1)}, I(1)},
      {OpShr, {I(-8), I(1)}, I(-4)},
      {OpShr, {I(-1), I(40)}, I(-1)},  // count mod 32
      {OpShl, {I(1), I(33)}, I(2)},
      {OpShl, {I(1), I(-1)}, I(0)},  // shifted out of the 31 bits
      {OpShl, {I(1), kNil}, kNil},
      {OpEq, {kNil, kNil}, I(1)},
      {OpEq, {kNil, I(0)}, I(0)},
      {OpNe, {I(2), I(2)}, I(0)},
      {OpLt, {kNil, I(3)}, kNil},
      {OpLt, {I(-1), I(0)}, I(1)},
      {OpGt, {I(kMin), I(kMax)}, I(0)},
      {OpLe, {I(2), I(2)}, I(1)},
      {OpGe, {I(1), I(2)}, I(0)},
      {OpLogicalAnd, {I(2), I(3)}, I(1)},
      {OpLogicalAnd, {I(0), I(3)}, I(0)},
      {OpLogicalOr, {I(0), I(0)}, I(0)},
      {OpLogicalOr, {I(0), I(-4)}, I(1)},
      {OpLogicalNot, {I(0)}, I(1)},
      {OpLogicalNot, {I(9)}, I(0)},
      {OpAddF, {F(1.5f), F(2.25f)}, F(3.75f)},
      {OpAddF, {F(1.0f), F(std::ldexp(1.0f, -23))}, F(1.0f)},  // bit 0 cleared
      {OpSubF, {F(1.0f), F(2.5f)}, F(-1.5f)},
      {OpMulF, {F(-2.0f), F(0.25f)}, F(-0.5f)},
      {OpDivF, {F(1.0f), F(4.0f)}, F(0.25f)},
      {OpDivF, {kNil, F(0.0f)}, kNil},
      {OpNegF, {F(2.0f)}, F(-2.0f)},
      {OpEqF, {F(NAN), F(NAN)}, I(0)},
      {OpNeF, {F(NAN), F(NAN)}, I(1)},
      {OpLtF, {F(-1.0f), F(0.0f)}, I(1)},
      {OpGeF, {F(0.0f), F(-0.0f)}, I(1)},
      {OpGtF, {kNil, F(1.0f)}, kNil},
      {OpIntToFloat, {I(-3)}, F(-3.0f)},
      {OpIntToFloat, {I(kMax)}, F(1073741824.0f)},
      {OpFloatToInt, {F(-2.7f)}, I(-2)},
      {OpFloatToInt, {F(2.7f)}, I(2)},
      {OpFloatToInt, {F(NAN)}, kNil},
      {OpFloatToInt, {F(1e10f)}, I(kMax)},
      {OpFloatToInt, {F(-INFINITY)}, I(kMin)},
      {OpFloatToInt, {kNil}, kNil},
      {OpPushFloat0, {}, F(0.0f)},
      {OpPushFloat1, {}, F(1.0f)},
      {OpPushInt2, {}, I(2)},
      {OpBreak, {}, kNil},
  };
  for (const OpCase& c : cases) {
    int32_t height = Height();
    for (Value v : c.operands) ASSERT_EQ(StackPush(m, v), 0);
    ASSERT_EQ(MachineExecute(m, c.op), 1) << "opcode " << c.op;
    EXPECT_EQ(StackPeek(m, 0), c.result) << "opcode " << c.op;
    // Whatever the number of operands, one result remains, one word below the starting height.
    EXPECT_EQ(Height(), height - 1) << "opcode " << c.op;
    // Drops the result, so the next case starts from the same height.
    StackSetTop(m, height);
  }
  // A nil operand or an out-of-range conversion gives a value, not a fault, so no row may have set
  // the error.
  EXPECT_EQ(m->error, 0);
}

TEST_P(Interp, DivisionByZeroEndsTheRun) {
  // The third member is a filler here: these cases check the fault's code and not a result.
  // Negative zero counts as a zero divisor too.
  const OpCase cases[] = {{OpDiv, {I(1), I(0)}, 0},
                          {OpMod, {I(1), I(0)}, 0},
                          {OpDivF, {F(1.0f), F(0.0f)}, 0},
                          {OpDivF, {F(1.0f), F(-0.0f)}, 0}};
  for (const OpCase& c : cases) {
    // The code of the previous case would otherwise still be there and could hide an opcode that
    // returns a fault without recording it.
    m->error = 0;
    EXPECT_EQ(Op(c.op, {c.operands[0], c.operands[1]}), ErrDivision) << "opcode " << c.op;
    EXPECT_EQ(m->error, ErrDivision);
  }
}

TEST_P(Interp, ConditionalJumps) {
  Program p(m);
  // The condition is true for anything but integer 0, so nil takes the OpJumpIfTrue branch and
  // does not take the OpJumpIfFalse one.
  struct {
    int op;
    Value v;
    Value jumped;
  } cases[] = {{OpJumpIfTrue, kNil, I(1)},  {OpJumpIfTrue, I(0), I(0)},  {OpJumpIfTrue, F(1.0f), I(1)},
               {OpJumpIfFalse, kNil, I(0)}, {OpJumpIfFalse, I(0), I(1)}, {OpJumpIfFalse, I(3), I(0)}};
  for (const auto& c : cases) {
    int32_t height = Height();
    // Jump operands count instructions, not bytes: 4 is OpPushInt1, so the function returns 1 if
    // it jumped and 0 if it fell through.
    p.PushFunction(
        1, 0, {{OpPushLocal0}, {static_cast<uint8_t>(c.op), 4}, {OpPushInt0}, {OpReturn}, {OpPushInt1}, {OpReturn}});
    ASSERT_EQ(Call({c.v}), 1);
    EXPECT_EQ(StackPull(m), c.jumped) << c.op << " on " << c.v;
    EXPECT_EQ(Height(), height);
  }
}

// sum n = if n then n + sum (n - 1) else 0: deep enough to grow the heap
// while frames are pushed.
TEST_P(Interp, RecursionThroughGlobals) {
  Program p(m, {"sum"});
  // The first argument is local 0. OpPushGlobal0 means the first name in the list given with the
  // function, here "sum" itself, looked up when the call runs.
  p.PushFunction(1, 0,
                 {{OpPushLocal0},
                  {OpJumpIfTrue, 4},
                  {OpPushInt0},
                  {OpReturn},
                  {OpPushLocal0},
                  {OpPushLocal0},
                  {OpDecrement},
                  {OpPushGlobal0},
                  {OpCall},
                  {OpAdd},
                  {OpReturn}},
                 {"sum"});
  p.Define("sum");
  const int32_t n = 60000;
  // The true sum for 60000 is 1800030000, beyond kMax, so the 31-bit result wraps to -347453648.
  // Adding the encoded words in unsigned arithmetic wraps the same way, without the undefined
  // overflow of signed addition.
  uint32_t expected = 0;
  for (int32_t i = 1; i <= n; i++) expected += static_cast<uint32_t>(I(i));
  int32_t height = Height();
  Push({I(n), p.Get("sum")});
  ASSERT_EQ(CallFunctionValue(m), 1);
  EXPECT_EQ(StackPull(m), static_cast<Value>(expected));
  EXPECT_EQ(Height(), height);
}

int32_t g_probe_top;
int Probe(Machine* m) {
  // Records how deep the stack is at the end of the loop. Returning 0 with the argument untouched
  // makes that argument the native's result.
  g_probe_top = StackGetTop(m);
  return 0;
}

// loop n acc = if n then loop (n - 1) (acc + 1) else probe acc, the
// recursive call a tail call: a million steps keep the stack height.
TEST_P(Interp, TailCallReusesTheFrame) {
  Program p(m, {"loop", "probe"});
  // Instruction 6 starts the branch for n other than 0. Arguments are pushed in order and the
  // function last, so the step passes n - 1, then acc + 1, then loop.
  p.PushFunction(2, 0,
                 {{OpPushLocal0},
                  {OpJumpIfTrue, 6},
                  {OpPushLocal0 + 1},
                  {OpPushGlobal0 + 1},
                  {OpTailCall},
                  {OpReturn},
                  {OpPushLocal0},
                  {OpDecrement},
                  {OpPushLocal0 + 1},
                  {OpIncrement},
                  {OpPushGlobal0},
                  {OpTailCall},
                  {OpReturn}},
                 {"loop", "probe"});
  p.Define("loop");
  PushNative(m, Probe, 1);
  p.Define("probe");
  int32_t height = Height();
  int32_t probe_top[2];
  // One step gives the reference depth. If each tail call left even a single word behind, the
  // million-step run would reach the probe at a different top.
  const int32_t steps[2] = {1, 1000000};
  for (int k = 0; k < 2; k++) {
    Push({I(steps[k]), I(0), p.Get("loop")});
    ASSERT_EQ(CallFunctionValue(m), 1);
    probe_top[k] = g_probe_top;
    EXPECT_EQ(StackPull(m), I(steps[k]));
    EXPECT_EQ(Height(), height);
  }
  EXPECT_EQ(probe_top[0], probe_top[1]);
}

// outer x = (set l1 = 7; entry x + l1); entry x = three x 2 3 (needs more
// words than entry's frame has: a new frame); three a b c = small
// (a*100 + b*10 + c) through its locals (fits: the frame stays);
// small v = v + 1000.
TEST_P(Interp, TailCallsGrowAndShrinkTheFrame) {
  Program p(m, {"outer", "entry", "three", "small"});
  // Globals are numbered per function through its own name list, so OpPushGlobal0 is entry here,
  // three in entry and small in three. A store leaves its value on the stack, hence the OpDrop
  // after it.
  p.PushFunction(1, 1,
                 {{OpPushInt, 7},
                  {OpStoreLocal0 + 1},
                  {OpDrop},
                  {OpPushLocal0},
                  {OpPushGlobal0},
                  {OpCall},
                  {OpPushLocal0 + 1},
                  {OpAdd},
                  {OpReturn}},
                 {"entry"});
  p.Define("outer");
  p.PushFunction(1, 0, {{OpPushLocal0}, {OpPushInt2}, {OpPushInt, 3}, {OpPushGlobal0}, {OpTailCall}, {OpReturn}},
                 {"three"});
  p.Define("entry");
  // Three arguments and four further locals make numbers 0 to 6, so local 6 is the last word of
  // the frame.
  p.PushFunction(3, 4,
                 {{OpPushLocal0},
                  {OpPushInt, 100},
                  {OpMul},
                  {OpPushLocal0 + 1},
                  {OpPushInt, 10},
                  {OpMul},
                  {OpAdd},
                  {OpPushLocal0 + 2},
                  {OpAdd},
                  {OpStoreLocal0 + 6},
                  {OpDrop},
                  {OpPushLocal0 + 6},
                  {OpPushGlobal0},
                  {OpTailCall},
                  {OpReturn}},
                 {"small"});
  p.Define("three");
  p.PushFunction(1, 0, {{OpPushLocal0}, {OpPushInt, 1000}, {OpAdd}, {OpReturn}});
  p.Define("small");
  int32_t height = Height();
  Push({I(5), p.Get("outer")});
  ASSERT_EQ(CallFunctionValue(m), 1);
  // With x = 5, three gets 5 2 3 and makes 523, small adds 1000, and outer adds its local 7. That
  // 7 comes out right only if the resizing below left outer's frame alone.
  EXPECT_EQ(StackPull(m), I(523 + 1000 + 7));
  EXPECT_EQ(Height(), height);
}

int Digits(Machine* m) {  // a b c -> a*100 + b*10 + c
  // The last argument is on top, so c comes off first; the two initialisers run left to right. The
  // result then overwrites a, leaving one word for the three arguments.
  Value c = StackPull(m), b = StackPull(m);
  StackPoke(m, 0, I(ValueInt(StackPeek(m, 0)) * 100 + ValueInt(b) * 10 + ValueInt(c)));
  return 0;
}

TEST_P(Interp, BindFixesTheLastUnboundArgument) {
  Program p(m);
  // Both a compiled function and a native see the bound values after the
  // explicit ones, the one bound first last.
  for (bool native : {false, true}) {
    int32_t height = Height();
    // This is argument a, pushed below the function so that it is already in place when the fully
    // bound function is called.
    Push({I(1)});
    if (native) {
      PushNative(m, Digits, 3);
    } else {
      p.PushFunction(3, 0,
                     {{OpPushLocal0},
                      {OpPushInt, 100},
                      {OpMul},
                      {OpPushLocal0 + 1},
                      {OpPushInt, 10},
                      {OpMul},
                      {OpAdd},
                      {OpPushLocal0 + 2},
                      {OpAdd},
                      {OpReturn}});
    }
    Push({I(3)});
    ASSERT_EQ(MachineExecute(m, OpBind), 1);
    // Used at once, before the next bind can allocate and move the block. Binding one of three
    // arguments leaves an arity of 2.
    Value once = StackPeek(m, 0);
    EXPECT_EQ(BlockGetField(m, RefBlock(once), FunArity), I(2));
    Push({I(2)});
    ASSERT_EQ(MachineExecute(m, OpBind), 1);
    ASSERT_EQ(CallFunctionValue(m), 1);
    // 3 was bound first and becomes c, 2 was bound second and becomes b, and the explicit 1 is a:
    // 100 + 20 + 3.
    EXPECT_EQ(StackPull(m), I(123)) << (native ? "native" : "compiled");
    EXPECT_EQ(Height(), height);
  }
  // Binding to nil is no fault: function and argument are replaced by nil.
  EXPECT_EQ(Op(OpBind, {kNil, I(1)}), 1);
  EXPECT_EQ(StackPull(m), kNil);
}

int g_calls;
int CountCall(Machine* m) {
  // Counts the calls, so that a nil result can be told from a function that ran.
  g_calls++;
  return StackPush(m, I(42));
}

TEST_P(Interp, CallTupleSpreadsTheFields) {
  PushNative(m, Digits, 3);
  // The last value is the field count, which StackMakeTuple takes off together with the fields.
  // The function lies below the tuple, the reverse of an ordinary call.
  Push({I(4), I(5), I(6), I(3)});
  ASSERT_EQ(StackMakeTuple(m), 0);
  ASSERT_EQ(MachineExecute(m, OpCallTuple), 1);
  EXPECT_EQ(StackPull(m), I(456));

  g_calls = 0;
  PushNative(m, CountCall, 0);
  Push({I(0)});
  ASSERT_EQ(StackMakeTuple(m), 0);  // no fields: no arguments
  ASSERT_EQ(MachineExecute(m, OpCallTuple), 1);
  EXPECT_EQ(StackPull(m), I(42));
  PushNative(m, CountCall, 0);
  ASSERT_EQ(Op(OpCallTuple, {kNil}), 1);
  EXPECT_EQ(StackPull(m), kNil);
  // The empty tuple made one call and the nil tuple none: nil is not taken as an empty argument
  // list.
  EXPECT_EQ(g_calls, 1);
}

int Fails(Machine*) { return ErrNotFound; }

TEST_P(Interp, Natives) {
  int32_t height = Height();
  PushNative(m, Digits, 3);
  EXPECT_EQ(Call({I(1), I(2), I(3)}), 1);
  EXPECT_EQ(StackPull(m), I(123));
  EXPECT_EQ(Height(), height);

  // An entry whose address is gone pops the arguments and gives nil.
  PushNative(m, Digits, 3);
  // The native's address is in field 0 of the code block that the function's FunCode field refers
  // to. Clearing it leaves the arity intact, so the call still knows how many words to pop.
  BlockSetField0(m, RefBlock(BlockGetField(m, RefBlock(StackPeek(m, 0)), FunCode)), 0);
  EXPECT_EQ(Call({I(1), I(2), I(3)}), 1);
  EXPECT_EQ(StackPull(m), kNil);
  EXPECT_EQ(Height(), height);

  PushNative(m, Fails, 0);
  EXPECT_EQ(CallFunctionValue(m), ErrNotFound);
  EXPECT_EQ(m->error, ErrNotFound);
  m->error = 0;
  // Unlike arithmetic on nil, calling nil is a fault.
  EXPECT_EQ(Op(OpCall, {kNil}), ErrEmptyPrototype);
  EXPECT_EQ(m->error, ErrEmptyPrototype);
}

// apply f x: calls f with x on a nested interpreter and returns its result,
// nil when the call failed (and goes on).
int Apply(Machine* m) {
  // On entry x is on top and f one word above it. After x is pushed again, f is at depth 2, which
  // is why the second peek uses 2.
  int32_t height = StackGetTop(m);
  StackPush(m, StackPeek(m, 0));
  StackPush(m, StackPeek(m, 2));
  if (CallFunctionValue(m) != 1) {
    // A failed run may leave words of its own on the stack, so the top is put back before nil is
    // pushed in place of a result.
    StackSetTop(m, height);
    StackPush(m, kNil);
  }
  // Offset 1 is f's slot. The result goes there and the top is set to it, which drops x and the
  // rest and leaves one word for the two arguments.
  StackSetAt(m, height, 1, StackPeek(m, 0));
  StackSetTop(m, height + 1);
  return 0;
}

TEST_P(Interp, NativesReenterTheInterpreter) {
  Program p(m, {"apply", "double", "crash"});
  PushNative(m, Apply, 2);
  p.Define("apply");
  p.PushFunction(1, 0, {{OpPushLocal0}, {OpPushLocal0}, {OpAdd}, {OpReturn}});
  p.Define("double");
  p.PushFunction(1, 0, {{OpPushLocal0}, {OpPushInt0}, {OpDiv}, {OpReturn}});
  p.Define("crash");
  // main g x = (apply g x) + 1. A fault in the nested run leaves the
  // machine's error set, though the outer run goes on.
  struct {
    const char* inner;
    Value result;
    // The error is not reset between the cases, so the one expecting 0 has to come before the one
    // that faults. In the second, 21 / 0 fails, apply gives nil, and nil + 1 is nil again.
    int error;
  } cases[] = {{"double", I(43), 0}, {"crash", kNil, ErrDivision}};
  for (const auto& c : cases) {
    int32_t height = Height();
    Push({p.Get(c.inner), I(21)});
    p.PushFunction(2, 0,
                   {{OpPushLocal0}, {OpPushLocal0 + 1}, {OpPushGlobal0}, {OpCall}, {OpPushInt1}, {OpAdd}, {OpReturn}},
                   {"apply"});
    ASSERT_EQ(CallFunctionValue(m), 1);
    EXPECT_EQ(StackPull(m), c.result);
    EXPECT_EQ(Height(), height);
    EXPECT_EQ(m->error, c.error);
  }
}

Program* g_program;
int Recurse(Machine* m) {
  StackPush(m, g_program->Get("recurse"));
  int rc = CallFunctionValue(m);
  // The two conventions differ: a run reports success as 1, a native as 0. Passing any other code
  // on unchanged lets the fault at the deepest level end every level above it.
  return rc == 1 ? 0 : rc;
}

TEST_P(Interp, NestedRunsAreLimited) {
  Program p(m, {"recurse"});
  // Recurse finds itself by name through this pointer, so it is set before the call and is good
  // only while p lives.
  g_program = &p;
  PushNative(m, Recurse, 0);
  p.Define("recurse");
  Push({p.Get("recurse")});
  EXPECT_EQ(CallFunctionValue(m), ErrSyntax);
  EXPECT_EQ(m->error, ErrSyntax);
  EXPECT_TRUE(log.contains("(!) More than 200 nested interpreter runs\n"));
}

TEST_P(Interp, Arrays) {
  ASSERT_EQ(Op(OpMakeArray, {I(3), I(7)}), 1);
  Value a = StackPeek(m, 0);
  ASSERT_EQ(BlockSize(m, RefBlock(a)), 3);
  for (int i = 0; i < 3; i++) EXPECT_EQ(BlockGetField(m, RefBlock(a), i), I(7));
  int32_t array = Height();  // the array stays at this slot
  // Reads the reference from its slot each time, as the array may have moved since the last
  // opcode.
  auto arr = [&] { return StackGetAt(m, array, 0); };

  const OpCase cases[] = {
      {OpArraySize, {}, I(3)},          {OpArrayGet, {I(2)}, I(7)},
      {OpArrayGet, {I(3)}, kNil},  // outside: nil, never a word past the block
      {OpArrayGet, {I(-1)}, kNil},      {OpArrayGet, {kNil}, kNil},
      {OpArraySet, {I(1), I(9)}, I(9)}, {OpArraySet, {I(3), I(5)}, kNil},  // outside: nothing stored
      {OpArraySet, {kNil, I(5)}, kNil},
  };
  for (const OpCase& c : cases) {
    Push({arr()});
    for (Value v : c.operands) Push({v});
    ASSERT_EQ(MachineExecute(m, c.op), 1);
    EXPECT_EQ(StackPull(m), c.result) << "opcode " << c.op;
  }
  // The store at index 1 took effect, and the refused store at index 3 left the last element as it
  // was.
  EXPECT_EQ(BlockGetField(m, RefBlock(arr()), 1), I(9));
  EXPECT_EQ(BlockGetField(m, RefBlock(arr()), 2), I(7));
  EXPECT_EQ(Op(OpArrayGet, {kNil, I(0)}), 1);
  EXPECT_EQ(StackPull(m), kNil);
  EXPECT_EQ(Op(OpArraySize, {kNil}), 1);
  EXPECT_EQ(StackPull(m), kNil);
  // A nil size gives nil, whereas a negative or too large one is a fault, as IllegalArraySizes
  // checks.
  EXPECT_EQ(Op(OpMakeArray, {kNil, I(1)}), 1);
  EXPECT_EQ(StackPull(m), kNil);
}

TEST_P(Interp, ArrayCheck) {
  ASSERT_EQ(Op(OpMakeArray, {I(3), I(0)}), 1);
  int32_t height = Height();
  auto a = [&] { return StackGetAt(m, height, 0); };
  // Valid indexes run from 0 to 2 for this array. A nil index passes, as does any index on a nil
  // array below, so the check leaves nil to the access that follows.
  for (Value index : {I(0), I(2), kNil}) {
    ASSERT_EQ(Op(OpArrayCheck, {a(), index}), 1);
    EXPECT_EQ(StackPeek(m, 0), index);  // nothing popped
    EXPECT_EQ(StackPeek(m, 1), a());
    StackSetTop(m, height);
  }
  ASSERT_EQ(Op(OpArrayCheck, {kNil, I(5)}), 1);
  StackSetTop(m, height);
  struct {
    Value index;
    const char* message;
  } failing[] = {{I(3), "(!) Array index (3) is out of bounds. (Array size is 3.)\n"},
                 {I(-1), "(!) Array index (-1) is out of bounds. (Array size is 3.)\n"}};
  for (const auto& c : failing) {
    log.clear();
    m->error = 0;
    EXPECT_EQ(Op(OpArrayCheck, {a(), c.index}), ErrSyntax);
    // The log entry starts with the line prefix; the bounds message comes after it.
    EXPECT_EQ(log.at(LogError).find("line "), 0u);
    EXPECT_TRUE(log.contains(c.message)) << log.all();
    StackSetTop(m, height);
  }
}

TEST_P(Interp, IllegalArraySizes) {
  for (int32_t size : {-1, kMax}) {
    log.clear();
    m->error = 0;
    EXPECT_EQ(Op(OpMakeArray, {I(size), I(0)}), ErrSyntax);
    EXPECT_EQ(m->error, ErrSyntax);
    EXPECT_TRUE(log.contains("(!) Size of new array is illegal (" + std::to_string(size) + ")\n")) << log.all();
  }
}

TEST_P(Interp, TuplesAndFields) {
  Push({I(1), I(2)});
  ASSERT_EQ(MachineExecute(m, OpCons), 1);
  Value cell = StackPeek(m, 0);
  EXPECT_EQ(BlockGetField(m, RefBlock(cell), 0), I(1));
  EXPECT_EQ(BlockGetField(m, RefBlock(cell), 1), I(2));
  // The tuple stays in this slot and each case pushes a copy of the reference, so the stores of
  // one case show in the block checked afterwards.
  int32_t slot = Height();
  const OpCase cases[] = {
      {OpGetField0 + 1, {}, I(2)},
      {OpGetField0 + 2, {}, kNil},  // no such field
      {OpSetField0, {I(5)}, I(5)},
      {OpSetField0 + 7, {I(5)}, kNil},
  };
  for (const OpCase& c : cases) {
    Push({StackGetAt(m, slot, 0)});
    for (Value v : c.operands) Push({v});
    ASSERT_EQ(MachineExecute(m, c.op), 1);
    EXPECT_EQ(StackPull(m), c.result) << "opcode " << c.op;
  }
  EXPECT_EQ(BlockGetField(m, RefBlock(StackGetAt(m, slot, 0)), 0), I(5));
  EXPECT_EQ(Op(OpGetField0, {kNil}), 1);
  EXPECT_EQ(StackPull(m), kNil);
  EXPECT_EQ(Op(OpSetField0, {kNil, I(3)}), 1);
  EXPECT_EQ(StackPull(m), kNil);
  ASSERT_EQ(Op(OpMakeTuple1, {I(8)}), 1);
  EXPECT_EQ(BlockSize(m, RefBlock(StackPeek(m, 0))), 1);
}

std::string StringAt(Machine* m, Value v) {
  // Built from pointer and length, so a zero byte inside the string does not cut it short.
  return ValueIsRef(v) ? std::string(StringData(m, RefBlock(v)), StringLength(m, RefBlock(v))) : "<nil>";
}

TEST_P(Interp, OperandInstructions) {
  Program p(m, {"g"});
  // [string, 0x12345678, byte, float bits with bit 0 clear, tuple of 3, global g, set global g]
  p.PushFunction(0, 1,
                 {PushString(std::string("a\0b", 3)),
                  {OpPushInt, 0x12345678},
                  {OpPushByte, 200},
                  {OpPushFloat, 0x3f800001},
                  {OpPushInt0},
                  {OpPushInt1},
                  {OpPushInt2},
                  {OpMakeTuple, 3},
                  {OpGetField, 2},
                  {OpPushGlobal, 0},
                  {OpPushInt, 77},
                  {OpStoreGlobal, 0},
                  {OpStoreLocal, 0},
                  {OpPushLocal, 0},
                  {OpMakeTuple, 8},
                  {OpReturn}},
                 {"g"});
  Push({I(-5)});
  p.Define("g");
  ASSERT_EQ(CallFunctionValue(m), 1);
  // The eight fields are the values in push order. OpMakeTuple 3 and OpGetField 2 together leave
  // one value, the 2. The global is read as -5 before 77 is stored. Both stores leave that 77 on
  // the stack as field 6, and reading the local back gives field 7.
  Value t = StackPull(m);
  ASSERT_EQ(BlockSize(m, RefBlock(t)), 8);
  auto field = [&](int i) { return BlockGetField(m, RefBlock(t), i); };
  EXPECT_EQ(StringAt(m, field(0)), std::string("a\0b", 3));
  EXPECT_EQ(field(1), I(0x12345678));
  // The byte operand is unsigned: 200 does not turn into -56.
  EXPECT_EQ(field(2), I(200));
  EXPECT_EQ(field(3), 0x3f800000);
  EXPECT_EQ(field(4), I(2));
  EXPECT_EQ(field(5), I(-5));
  EXPECT_EQ(field(6), I(77));
  EXPECT_EQ(field(7), I(77));
  EXPECT_EQ(p.Get("g"), I(77));
}

TEST_P(Interp, Assertions) {
  Program p(m);
  struct {
    Value v;
    const char* text;
  } failing[] = {{kNil, "Null assertion"}, {I(0), "Assertion violated"}};
  for (const auto& c : failing) {
    log.clear();
    m->error = 0;
    p.PushFunction(1, 0, {{OpPushLocal0}, {OpAssert, 12}, {OpReturn}});
    // The message names the function by its block number, so it is taken while the function is
    // still on top.
    int32_t fv = RefBlock(StackPeek(m, 0));
    EXPECT_EQ(Call({c.v}), ErrSyntax);
    char expected[64];
    std::snprintf(expected, sizeof expected, "(!) Function 0x%x, line #12: %s\n", fv, c.text);
    std::string errors = log.at(LogError);
    // The assertion's own message comes first in the error log, and the entry with the line prefix
    // follows it.
    EXPECT_EQ(errors.find(expected), 0u) << errors;
    EXPECT_NE(errors.find("line ", 1), std::string::npos);
  }
  p.PushFunction(1, 0, {{OpPushLocal0}, {OpAssert, 12}, {OpReturn}});
  m->error = 0;
  EXPECT_EQ(Call({I(1)}), 1);
  // A passed assertion replaces the tested value with nil, which the function then returns.
  EXPECT_EQ(StackPull(m), kNil);
}

TEST_P(Interp, InternalErrorOpcodes) {
  for (int op : {OpAddLocFail, OpRemLocFail}) {
    log.clear();
    EXPECT_EQ(MachineExecute(m, op), ErrSyntax);
    std::string errors = log.at(LogError);
    EXPECT_EQ(errors.find("line "), 0u);
    EXPECT_NE(errors.find(op == OpAddLocFail ? "Interpreter::exec(): internal error: 'addloc'\n"
                                             : "Interpreter::exec(): internal error: 'remloc'\n"),
              std::string::npos);
  }
}

TEST_P(Interp, MalformedCodeFailsCleanly) {
  Program p(m);
  // Raw byte lists stand where the operand itself has to be wrong: e8 03 00 00 is a little-endian
  // length of 1000 with a single byte after it, and OpPushInt is followed by only one byte of its
  // operand.
  struct {
    int32_t arity, locals;
    std::vector<uint8_t> code;
    const char* message;
  } cases[] = {
      {0, 0, Assemble({{OpJump, 100}}), "jump target 100"},
      {1, 0, Assemble({{OpPushLocal0}, {OpJumpIfFalse, 4096}}), "jump target 4096"},
      {0, 0, Assemble({{OpPushInt1}}), "outside the code"},  // runs off the end
      {1, 0, Assemble({{OpPushLocal0 + 1}, {OpReturn}}), "local 1 outside the frame"},
      {1, 1, Assemble({{OpPushInt1}, {OpStoreLocal, 9}, {OpReturn}}), "local 9 outside the frame"},
      {0, 0, Assemble({{OpPushGlobal0}, {OpReturn}}), "global 0"},
      {0, 0, {OpPushString, 0xe8, 0x03, 0, 0, OpReturn}, "string of 1000 bytes"},
      {0, 0, {OpPushInt, 1}, "operand past the end"},
      {0, 0, Assemble({{OpPushInt1}, {OpCall}, {OpReturn}}), "is no function"},
      {-1, 0, Assemble({{OpPushNil}, {OpReturn}}), "-1 arguments are not on the stack"},
      {0, -2, Assemble({{OpPushNil}, {OpReturn}}), "bad count of locals"},
      // Pops into its own frame and overwrites the caller's locals base with 1.
      {0, 0, Assemble({{OpDrop}, {OpDrop}, {OpDrop}, {OpPushInt1}, {OpPushInt1}, {OpPushInt1}, {OpReturn}}),
       "broken call frame"},
  };
  for (const auto& c : cases) {
    log.clear();
    m->error = 0;
    int32_t height = Height();
    p.PushFunctionBytes(c.arity, c.locals, c.code);
    // A nonzero arity gets one argument. For -1 that argument is there as well, so the refusal
    // comes from the arity itself.
    EXPECT_EQ(Call(c.arity ? std::initializer_list<Value>{I(0)} : std::initializer_list<Value>{}), ErrSyntax)
        << c.message;
    EXPECT_EQ(m->error, ErrSyntax);
    EXPECT_TRUE(log.contains(c.message)) << log.all();
    EXPECT_TRUE(log.contains("interp.cpp")) << log.all();
    // A refused or broken call may leave words behind, so the next case starts from the saved
    // height.
    StackSetTop(m, height);
  }
  // Instructions that need a running function are refused at the entry.
  for (int op : {OpReturn, OpPushGlobal0, OpPushLocal0, OpPushInt}) {
    m->error = 0;
    EXPECT_EQ(Op(op, {I(1)}), ErrSyntax) << op;
  }
}

// Each short form of locals, globals and fields reaches its own number.
TEST_P(Interp, ShortFormsUseTheirNumbers) {
  std::vector<std::string> names;
  for (int i = 0; i < 8; i++) names.push_back("g" + std::to_string(i));
  Program p(m, names);
  for (int i = 0; i < 8; i++) {
    Push({I(10 + i)});
    p.Define(names[i]);
  }
  // [[args, fields then set], [stored locals], [globals], [stored globals], [fields of the first]]
  std::vector<Ins> code;
  auto add = [&](std::initializer_list<Ins> ins) { code.insert(code.end(), ins); };
  for (int i = 0; i < 8; i++) add({{static_cast<uint8_t>(OpPushLocal0 + i)}});
  // The function has eight arguments and one local, number 8. The store leaves the tuple on the
  // stack too, so local 8 and the first element of the result are the same block.
  add({{OpMakeTuple, 8}, {OpStoreLocal, 8}});
  for (int i = 0; i < 8; i++) add({{OpPushInt, 100 + i}, {static_cast<uint8_t>(OpStoreLocal0 + i)}, {OpDrop}});
  for (int i = 0; i < 8; i++) add({{static_cast<uint8_t>(OpPushLocal0 + i)}});
  add({{OpMakeTuple, 8}});
  for (int i = 0; i < 8; i++) add({{static_cast<uint8_t>(OpPushGlobal0 + i)}});
  add({{OpMakeTuple, 8}});
  for (int i = 0; i < 8; i++) add({{OpPushInt, 200 + i}, {static_cast<uint8_t>(OpStoreGlobal0 + i)}, {OpDrop}});
  for (int i = 0; i < 8; i++) add({{static_cast<uint8_t>(OpPushGlobal0 + i)}});
  add({{OpMakeTuple, 8}});
  // The fields of the first tuple (kept in local 8), then each overwritten.
  for (int i = 0; i < 8; i++) add({{OpPushLocal, 8}, {static_cast<uint8_t>(OpGetField0 + i)}});
  add({{OpMakeTuple, 8}});
  for (int i = 0; i < 8; i++)
    add({{OpPushLocal, 8}, {OpPushInt, 300 + i}, {static_cast<uint8_t>(OpSetField0 + i)}, {OpDrop}});
  add({{OpMakeTuple, 5}, {OpReturn}});
  p.PushFunction(8, 1, code, names);
  ASSERT_EQ(Call({I(0), I(1), I(2), I(3), I(4), I(5), I(6), I(7)}), 1);
  Value t = StackPull(m);
  auto field = [&](Value tuple, int i) { return BlockGetField(m, RefBlock(tuple), i); };
  // The first base is 300 and not 0 because the OpSetField0 forms overwrite the shared argument
  // tuple after it was put on the stack. The last is 0 because its fields were read before that.
  // So field 3 of the first tuple is 303, and of the last 3.
  const int32_t first[5] = {300, 100, 10, 200, 0};
  for (int k = 0; k < 5; k++)
    for (int i = 0; i < 8; i++) EXPECT_EQ(field(field(t, k), i), I(first[k] + i)) << k << " " << i;
}

int g_slices;
bool g_broken;
bool CountSlice(Machine*) {
  g_slices++;
  // Returning true tells the interpreter to end the run.
  return g_broken;
}

// A loop of 7 instructions per step: with the entry call, k nops, 4 to end
// and 7 per step, a run has 7 * steps + 5 + k instructions.
TEST_P(Interp, LifeSocketBetweenSlices) {
  InterpreterSetLifeSocketHook(CountSlice);
  Program p(m);
  auto run = [&](int nops, int32_t steps) {
    std::vector<Ins> code(nops, Ins{OpNop});
    int loop = nops;
    // The loop starts after the nops, so both jump targets are shifted by their number; loop + 7
    // is OpPushNil. The last pass runs the first two instructions and then the final two, the 4
    // that end the run.
    std::vector<Ins> body = {{OpPushLocal0},  {OpJumpIfFalse, loop + 7},
                             {OpPushLocal0},  {OpDecrement},
                             {OpStoreLocal0}, {OpDrop},
                             {OpJump, loop},  {OpPushNil},
                             {OpReturn}};
    code.insert(code.end(), body.begin(), body.end());
    p.PushFunction(1, 0, code);
    g_slices = 0;
    m->error = 0;
    return Call({I(steps)});
  };
  g_broken = false;
  // 7 * 142856 + 5 + 3 is 1000000: the run ends just as its slice is used up, and the hook is not
  // called. A fourth nop leaves one instruction over, which needs a second slice and so one call.
  EXPECT_EQ(run(3, 142856), 1);  // exactly 1,000,000
  EXPECT_EQ(g_slices, 0);
  EXPECT_EQ(run(4, 142856), 1);  // one more
  EXPECT_EQ(g_slices, 1);
  // 7 * 285714 + 5 + 4 is 2000007, just into a third slice, so the hook is called twice.
  EXPECT_EQ(run(4, 2 * 142857), 1);
  EXPECT_EQ(g_slices, 2);
  g_broken = true;
  EXPECT_EQ(run(4, 142856), ErrSyntax);
  EXPECT_EQ(g_slices, 1);
  EXPECT_EQ(m->error, ErrSyntax);
  // The hook is global and outlives the test, so it is taken out before other tests run.
  InterpreterSetLifeSocketHook(nullptr);
}

// The builder's own cases are in the comm tests; here only what the opcodes
// do with its results.
TEST_P(Interp, CommConstructorsRaiseTheBuildersCode) {
  for (int op : {OpMakeComm, OpMakeCommVar}) {
    m->error = 0;
    int32_t height = Height();
    // OpMakeCommVar takes one operand more than OpMakeComm, and it lies below the other two.
    if (op == OpMakeCommVar) Push({kNil});
    EXPECT_EQ(Op(op, {kNil, kNil}), 1);
    EXPECT_EQ(Height(), height - 1);
    EXPECT_EQ(StackPeek(m, 0), kNil);
    StackSetTop(m, height);

    if (op == OpMakeCommVar) {
      ASSERT_EQ(Mpushstrblox(m, "go"), 0);
    }
    // A count of 0 makes a tuple without fields. The text goes on top of it, as the opcode's last
    // operand.
    Push({IntValue(0)});
    ASSERT_EQ(StackMakeTuple(m), 0);
    ASSERT_EQ(StackPushText(m, op == OpMakeComm ? "x F" : " F"), 0);
    EXPECT_EQ(MachineExecute(m, op), ErrSyntax);
    EXPECT_EQ(m->error, ErrSyntax);
    // Even when the opcode raises the builder's code, its operands are gone and a single nil
    // stands in their place.
    EXPECT_EQ(Height(), height - 1);
    EXPECT_EQ(StackPeek(m, 0), kNil);
    StackSetTop(m, height);
  }
}

TEST(Exception, TextIsCutAndCopied) {
  Exception e(-4, "%s", std::string(300, 'x').c_str());
  EXPECT_EQ(e.Code(), -4);
  // 300 characters are cut to 255, and the text is still terminated, as the string built from it
  // shows.
  EXPECT_EQ(e.Length(), 255);
  EXPECT_EQ(std::string(e.Text()), std::string(255, 'x'));
  Exception copy = e;
  // The copy has a buffer of its own with the same text, so it does not depend on the life of the
  // original.
  EXPECT_NE(copy.Text(), e.Text());
  EXPECT_STREQ(copy.Text(), e.Text());
  Exception empty(-1);
  EXPECT_EQ(empty.Length(), 0);
  EXPECT_STREQ(empty.Text(), "");
}

}  // namespace
