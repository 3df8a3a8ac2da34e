/*
 * Feeds command texts to ScriptRun and checks which natives were called with which arguments, what
 * was logged and whether the stack is back at its old height. The natives are small recorders that
 * append to g_calls, and their declared types drive the argument checks under test. A line that
 * can't be resolved is reported and skipped, while an error from a running function ends the whole
 * text. Tests of the Script fixture run twice, without and with a collection forced at
 * allocations, so that values held across an allocation are put to the test too.
 */
#include "kernel/toplevel/script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/collector.h"
#include "kernel/log.h"
#include "support/heap_check.h"
#include "support/log_capture.h"
#include "support/script_machine.h"
#include "win/channel.h"

namespace {

std::vector<std::string> g_calls;

std::string Show(Machine* m, Value v) {
  // Nil is handled first, so that it is neither printed as a number nor followed as a reference.
  // Other references are read as string blocks, so a recorder must not be given a different kind
  // of block.
  if (v == kNil) return "nil";
  if (!ValueIsRef(v)) return std::to_string(ValueInt(v));
  int32_t b = RefBlock(v);
  return "\"" + std::string(StringData(m, b), StringLength(m, b)) + "\"";
}

// Each native records its name and arguments, and returns 0 (the integer).
template <int kArgs>
int Record(Machine* m, const char* name) {
  std::string call = name;
  // The last argument is on top of the stack, so counting the index down lists them in the order
  // they were written.
  for (int i = kArgs - 1; i >= 0; i--) call += " " + Show(m, StackPeek(m, i));
  g_calls.push_back(call);
  // Either way one result is left: without arguments it is pushed, otherwise the arguments but one
  // are pulled and the last slot is overwritten. With two arguments that is one pull and one poke.
  if (kArgs == 0) return StackPush(m, IntValue(0));
  for (int i = 1; i < kArgs; i++) StackPull(m);
  StackPoke(m, 0, IntValue(0));
  return 0;
}

int Show2(Machine* m) { return Record<2>(m, "show"); }
int Poly(Machine* m) { return Record<1>(m, "poly"); }
int Pair(Machine* m) { return Record<2>(m, "pair"); }
int Ch(Machine* m) { return Record<1>(m, "ch"); }
int Zero(Machine* m) { return Record<0>(m, "zero"); }
int Long(Machine* m) { return Record<1>(m, "long"); }
int Fails(Machine* m) {
  // Leaves the recorded call and its result on the stack before the error is returned, so a test
  // can see that the function did run.
  Record<0>(m, "fails");
  return ErrDivision;
}

// A parameter type longer than a command's type buffer.
std::string LongType() {
  std::string tuple = "[";
  // 130 letters and 129 spaces are 259 characters, 261 with the brackets, which is more than the
  // 255 bytes the message below allows.
  for (int i = 0; i < 130; i++) tuple += i ? " I" : "I";
  return "fun [" + tuple + "]] I";
}
// Has to stand before kNatives, which keeps a pointer into this string; objects of one file are
// initialized from top to bottom.
const std::string kLongType = LongType();

// Functions give their number of parameters and a type that the arguments are checked against. The
// last row is a variable, there to be refused when a line tries to call it.
const NativeRecord kNatives[] = {
    {"show", 2, Show2, "fun [I S] I"},
    {"poly", 1, Poly, "fun [u0] I"},
    {"pair", 2, Pair, "fun [[I S] fun [I] I] I"},
    {"ch", 1, Ch, "fun [Chn] I"},
    {"zero", 0, Zero, "fun [] I"},
    {"fails", 0, Fails, "fun [] I"},
    {"long", 1, Long, kLongType.c_str()},
    {"k", KindVariable, IntValue(3), "I"},
};

class Script : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    g_calls.clear();
    // The members below are built before SetUp runs, so the machine starts up without forced
    // collections and just the test itself runs under them.
    CollectorSetStress(GetParam());
  }
  void TearDown() override {
    CollectorSetStress(false);
    EXPECT_TRUE(HeapIsConsistent(m));
  }
  // The order of the members matters: m is taken from sm, and log starts capturing when the
  // machine is already there.
  ScriptMachine sm{"test.pkg", sizeof kNatives / sizeof kNatives[0], kNatives};
  Machine* m = sm.get();
  LogCapture log;
};

INSTANTIATE_TEST_SUITE_P(Stress, Script, ::testing::Bool());

TEST_P(Script, LiteralsBecomeArguments) {
  const struct {
    const char* text;
    const char* call;
  } cases[] = {
      {"show 10 \"a\"", "show 16 \"a\""},  // integers are hexadecimal
      {"show ff \"\"", "show 255 \"\""},   // a name reads as hexadecimal
      {"show FF \"x\\ny\\\"\"", "show 255 \"x\ny\"\""},
      {"show ffffffff NIL", "show -1 nil"},
      {"show nil nil", "show nil nil"},
      {"poly \"s\"", "poly \"s\""},
      {"poly 7", "poly 7"},
      {"\n\n  zero  \n", "zero"},
      // Whole types per parameter: the tuple is one parameter, the function
      // type the next.
      {"pair nil nil", "pair nil nil"},
  };
  for (const auto& c : cases) {
    g_calls.clear();
    // Each native leaves a result, which ScriptRun has to drop, or the stack would grow with each
    // line.
    int32_t height = StackGetTop(m);
    EXPECT_EQ(ScriptRun(m, c.text), 0) << c.text;
    ASSERT_EQ(g_calls.size(), 1u) << c.text;
    EXPECT_EQ(g_calls[0], c.call);
    EXPECT_EQ(StackGetTop(m), height);
  }
  // The warning does not prevent a call: each case above has recorded exactly one, and no error is
  // left in the machine.
  EXPECT_TRUE(log.contains("(!) Warning: Function expects an argument of unsupported type\n"));
  EXPECT_EQ(m->error, 0);
}

TEST_P(Script, EachLineRunsAndIsTraced) {
  EXPECT_EQ(ScriptRun(m, "show 1 \"a b\"\nzero\npoly 2"), 0);  // no final line break
  EXPECT_EQ(g_calls, (std::vector<std::string>{"show 1 \"a b\"", "zero", "poly 2"}));
  for (const char* trace : {"> exec: show 1 \"a b\"\n", "> exec: zero\n", "> exec: poly 2\n"})
    EXPECT_TRUE(log.contains(trace)) << trace;
}

TEST_P(Script, RejectedLinesAreSkipped) {
  const struct {
    const char* line;
    const char* message;
  } cases[] = {
      {"show 1 \"a\" 2", "(!) Function expects 2 argument(s)\n"},
      {"show 1", "(!) Function expects 2 argument(s)\n"},  // the break ends the line
      {"show \"a\" \"b\"", "(!) Argument #1 should be of type 'I', not 'S'\n"},
      {"show 1 2", "(!) Argument #2 should be of type 'S', not 'I'\n"},
      {"pair 1 nil", "(!) Argument #1 should be of type '[I S]', not 'I'\n"},
      {"pair nil 1", "(!) Argument #2 should be of type 'fun [I] I', not 'I'\n"},
      {"ch 5", "(!) Argument #1 should be of type 'Chn', not 'I'\n"},
      {"show 1 -2", "(!) Only integer and string literals are valid in commands\n"},
      {"show 1 'c", "(!) Only integer and string literals are valid in commands\n"},
      {"nothere 1", "(!) Function 'nothere' is not defined in channel environment\n"},
      {"add 1 2", "(!) Function 'add' is not defined in channel environment\n"},
      {"k", "(!) 'k' is not a function\n"},
      {"12 show", "(!) Line #1:\n??12 show\n"},
      {"long 1", "(!) Type of 'long' is longer than 255 bytes\n"},
  };
  for (const auto& c : cases) {
    g_calls.clear();
    log.clear();
    int32_t height = StackGetTop(m);
    // The second line shows that a skipped line does not stop the text, and that ScriptRun still
    // returns 0.
    std::string text = std::string(c.line) + "\nzero";
    EXPECT_EQ(ScriptRun(m, text.c_str()), 0) << c.line;
    EXPECT_TRUE(log.contains(c.message)) << c.line << "\n" << log.all();
    EXPECT_TRUE(log.contains("(!) Line #1:\n")) << c.line;
    EXPECT_TRUE(log.contains("(!) Function call was skipped since it could not be resolved\n")) << c.line;
    EXPECT_EQ(g_calls, std::vector<std::string>{"zero"}) << c.line;
    EXPECT_EQ(StackGetTop(m), height);
  }
  // The end of the text where an argument should be.
  g_calls.clear();
  // The same line followed by a line break gives the message about the number of arguments
  // instead, as in the table above.
  EXPECT_EQ(ScriptRun(m, "show 1"), 0);
  EXPECT_TRUE(log.contains("(!) Only integer and string literals are valid in commands\n"));
  EXPECT_TRUE(g_calls.empty());
}

// A text of one line without a break, as a channel's messages come: plain
// words are read straight from the bytes, everything else by the scanner,
// and both give the same calls, traces and error displays.
TEST_P(Script, OneLineTexts) {
  const struct {
    const char* text;
    const char* call;     // "" for a line skipped
    const char* warning;  // before the skip's
    const char* shown;    // the trace of the call, or the error display
  } cases[] = {
      {"poly 1f", "poly 31", "", "> exec: poly 1f\n"},
      {"  poly   ff  ", "poly 255", "", "> exec: poly   ff\n"},
      {"poly NIL", "poly nil", "", "> exec: poly NIL\n"},
      {"poly abc_d", "poly 2748", "", "> exec: poly abc_d\n"},  // a name read as far as it is hexadecimal
      {"poly 012", "poly 18", "", "> exec: poly 012\n"},
      {"zero", "zero", "", "> exec: zero\n"},
      // Not plain: a radix prefix, a name after digits, a string.
      {"poly 0b11", "poly 2833", "", "> exec: poly 0b11\n"},
      {"poly 0x1f", "poly 0", "", "> exec: poly 0x1f\n"},
      {"poly \"s\"", "poly \"s\"", "", "> exec: poly \"s\"\n"},
      {"poly 12g", "", "(!) Function expects 1 argument(s)\n", "(!) Line #1:\npoly 12??g\n"},
      // Errors of plain texts.
      {"show 1", "", "(!) Only integer and string literals are valid in commands\n", "(!) Line #1:\nshow 1\n"},
      {"poly", "", "(!) Only integer and string literals are valid in commands\n", "(!) Line #1:\npoly\n"},
      {"poly 1 2", "", "(!) Function expects 1 argument(s)\n", "(!) Line #1:\npoly 1 ??2\n"},
      {"show 1 2", "", "(!) Argument #2 should be of type 'S', not 'I'\n", "(!) Line #1:\nshow 1 ??2\n"},
      {"nothere 1", "", "(!) Function 'nothere' is not defined in channel environment\n",
       "(!) Line #1:\n??nothere 1\n"},
      {"k", "", "(!) 'k' is not a function\n", "(!) Line #1:\n??k\n"},
      {"12 show", "", "", "(!) Line #1:\n??12 show\n"},
  };
  // Arguments are read as hexadecimal: 0b11 is 11 * 256 + 17 = 2833, abc_d stops at the underscore
  // and gives 0xabc = 2748, and 012 is 18. In an error display the two question marks stand right
  // before the word that was refused.
  for (const auto& c : cases) {
    g_calls.clear();
    log.clear();
    int32_t height = StackGetTop(m);
    EXPECT_EQ(ScriptRun(m, c.text), 0) << c.text;
    if (*c.call != 0) {
      EXPECT_EQ(g_calls, std::vector<std::string>{c.call}) << c.text;
      EXPECT_TRUE(log.at(LogTrace).find(c.shown) != std::string::npos) << c.text << "\n" << log.all();
      EXPECT_EQ(log.at(LogWarning) + log.at(LogError), "") << c.text;
    } else {
      EXPECT_TRUE(g_calls.empty()) << c.text;
      // Compared as a whole, so a further warning would fail the test as well.
      EXPECT_EQ(log.at(LogWarning),
                std::string(c.warning) + "(!) Function call was skipped since it could not be resolved\n")
          << c.text;
      EXPECT_EQ(log.at(LogError), c.shown) << c.text;
      // The trace is written for lines that are called, so a skipped one must not appear there.
      EXPECT_EQ(log.at(LogTrace).find("> exec:"), std::string::npos) << c.text;
    }
    EXPECT_EQ(StackGetTop(m), height) << c.text;
  }
}

TEST_P(Script, ParameterTypesHoldForEachCallOfAFunction) {
  // A line that stopped at an early argument, then calls of the same
  // function and of others of other types.
  EXPECT_EQ(ScriptRun(m, "show \"a\" \"b\"\nshow 1 \"c\"\npair nil 1\npair nil nil\nshow 2 3\npoly 4\nshow 5 \"d\""),
            0);
  // Of the seven lines the first, third and fifth are refused. The good calls after them show that
  // no expected type is left over from a line that stopped halfway.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"show 1 \"c\"", "pair nil nil", "poly 4", "show 5 \"d\""}));
  for (const char* message :
       {"(!) Argument #1 should be of type 'I', not 'S'\n", "(!) Argument #2 should be of type 'fun [I] I', not 'I'\n",
        "(!) Argument #2 should be of type 'S', not 'I'\n"})
    EXPECT_TRUE(log.contains(message)) << message << log.all();
}

TEST_P(Script, ErrorContextMarksTheArgument) {
  EXPECT_EQ(ScriptRun(m, "zero\nshow \"a\" \"b\""), 0);
  // The line number counts from 1 over the whole text, and the mark stands before the argument
  // rather than at the start of the line.
  EXPECT_NE(log.at(LogError).find("(!) Line #2:\nshow ??\"a\" \"b\"\n"), std::string::npos) << log.all();
}

// Unlike a line that can't be resolved, an error from the function itself is returned and kept in
// the machine, and the third line is not run.
TEST_P(Script, AFailingCallStopsTheText) {
  EXPECT_EQ(ScriptRun(m, "zero\nfails\nzero"), ErrDivision);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"zero", "fails"}));
  EXPECT_EQ(m->error, ErrDivision);
}

TEST_P(Script, NoCurrentChannel) {
  MachineSetRoot(m, RootChannel, kNil);
  EXPECT_EQ(ScriptRun(m, "\nzero"), ErrSyntax);
  std::string errors = log.at(LogError);
  // Position 0 means that this message comes before the one that names the source file.
  EXPECT_EQ(errors.find("(!) Environment is null\n"), 0u);
  EXPECT_NE(errors.find("script.cpp"), std::string::npos);
  EXPECT_TRUE(g_calls.empty());
}

TEST(ScriptMachine, RootsInStartOrderAndAnUnpluggedChannel) {
  ScriptMachine sm("test.pkg", sizeof kNatives / sizeof kNatives[0], kNatives);
  Machine* m = sm.get();
  // The roots take the first slots of the stack, which grows downwards, so its base is the
  // negative of their number.
  EXPECT_EQ(m->base, -kMachineRootCount);
  Value sysenv = MachineGetRoot(m, RootSystemEnv);
  EXPECT_EQ(MachineGetRoot(m, RootHostEnv), sysenv);
  Value channel = MachineGetRoot(m, RootChannel);
  // Field 0 of the channel is its connection record and field 1 its environment, here the system
  // environment itself.
  ASSERT_EQ(BlockSize(m, RefBlock(channel)), 4);
  EXPECT_EQ(BlockGetField(m, RefBlock(channel), 1), sysenv);
  Value record = BlockGetField(m, RefBlock(channel), 0);
  ASSERT_EQ(BlockSize(m, RefBlock(record)), kConnectionRecordFields);
  EXPECT_EQ(BlockGetField(m, RefBlock(record), 0), IntValue(kUnpluggedSocket));
  EXPECT_EQ(Show(m, BlockGetField(m, RefBlock(record), 1)), "\"unplugged\"");
  Value channels = MachineGetRoot(m, RootChannels);
  EXPECT_EQ(BlockGetField(m, RefBlock(channels), 0), channel);
  // The list of channels has a single cell, which holds the current channel.
  EXPECT_EQ(BlockGetField(m, RefBlock(channels), 1), kNil);
  EXPECT_GE(EnvFind(m, sysenv, "show"), 0);
}

}  // namespace
