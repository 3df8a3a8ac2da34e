// Calling natives the way the interpreter does: arguments built on the stack
// (so they survive the allocations of their neighbours), the native called,
// its one result read back in a printable form.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/env.h"
#include "support/test_machine.h"

// One argument: a plain word, a string, a list or tuple of arguments, or the
// value held in a stack slot (an index as StackGetTop gives it) read when it
// is pushed, so that a value kept on the stack survives the collections of
// the arguments before it.
struct Arg {
  enum Kind { kWord, kString, kList, kTuple, kHeld } kind = kWord;
  Value word = kNil;
  std::string bytes;
  std::vector<Arg> items;

  Arg(const char* s) : kind(kString), bytes(s) {}
  Arg(std::string s) : kind(kString), bytes(std::move(s)) {}
  static Arg Word(Value v) {
    Arg a("");
    a.kind = kWord;
    a.word = v;
    return a;
  }
  static Arg Held(int32_t slot) {
    Arg a("");
    a.kind = kHeld;
    a.word = slot;
    return a;
  }
  static Arg Group(Kind kind, std::vector<Arg> items) {
    Arg a("");
    a.kind = kind;
    a.items = std::move(items);
    return a;
  }
};

inline Arg I(int32_t n) { return Arg::Word(IntValue(n)); }
inline Arg F(float f) { return Arg::Word(FloatValue(f)); }
inline Arg L(std::vector<Arg> items) { return Arg::Group(Arg::kList, std::move(items)); }
inline Arg T(std::vector<Arg> items) { return Arg::Group(Arg::kTuple, std::move(items)); }
inline const Arg kNilArg = Arg::Word(kNil);

// Pushes one argument; 0 or the allocation's code.
int PushArg(Machine* m, const Arg& arg);

// Pushes the arguments, calls the native, expects 0 and one result in their
// place, and pops it. The result is only valid until the next allocation.
Value CallNative(Machine* m, NativeFunction f, const std::vector<Arg>& args);
// The code the native returned, the stack left as it was before the call.
int CallNativeCode(Machine* m, NativeFunction f, const std::vector<Arg>& args);

// nil; integers in decimal; strings in double quotes (\n, \r, \\, and \xHH
// for other bytes outside 32..126); tuples as (a b); lists as [a b] down to
// `lists` levels of nesting.
std::string Show(Machine* m, Value v, int lists = 0);
// The result of a call shown at once.
std::string ShowCall(Machine* m, NativeFunction f, const std::vector<Arg>& args, int lists = 0);

// A test machine, run once as it is and once with the collector collecting
// at every allocation, so that a native holding a block index across an
// allocation shows.
// One row of a table of calls: the native's script name, its function, the
// arguments and the printed result.
struct NativeCase {
  const char* native;
  NativeFunction f;
  std::vector<Arg> args;
  const char* expected;
};

inline void CheckNativeCases(Machine* m, const std::vector<NativeCase>& cases, int lists = 0) {
  for (const NativeCase& c : cases) EXPECT_EQ(ShowCall(m, c.f, c.args, lists), c.expected) << c.native;
}

class NativeTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override;
  void TearDown() override;
  TestMachine machine_;
  Machine* m = machine_.get();
};

#define INSTANTIATE_NATIVE_TEST(fixture)                                                                           \
  INSTANTIATE_TEST_SUITE_P(Collector, fixture, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) { \
    return std::string(info.param ? "Stress" : "Plain");                                                           \
  })
