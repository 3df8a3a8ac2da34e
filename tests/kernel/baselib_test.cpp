/*
 * Runs the natives of the base package against tables of arguments and expected results, and
 * checks how the package is registered. Most tests call a native directly on the fixture's machine
 * and compare the shown form of its result, or its raw word for floats. The tests that need
 * function values or labels first register the package into an environment on the stack top and
 * look names up there, so that environment must stay in place while they run. The time tests use a
 * fixture of their own, which fixes the time zone around each test.
 */
#include "kernel/toplevel/baselib.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>

#include "kernel/env.h"
#include "kernel/toplevel/registration.h"
#include "support/native_call.h"

namespace {

using BaseLib = NativeTest;
INSTANTIATE_NATIVE_TEST(BaseLib);

// Gives the word nil for a value that is not a block reference, so a missing name or type shows up
// as a readable mismatch.
std::string SoldAt(Machine* m, Value v) { return ValueIsRef(v) ? SoldData(m, RefBlock(v)) : "nil"; }
// The value must be a block reference, as nil is not checked for here.
Value Field(Machine* m, Value v, int32_t i) { return BlockGetField(m, RefBlock(v), i); }

// --- registration --------------------------------------------------------------

struct Row {
  // The argument count is expected twice in a registered entry: in the label's kind and in the
  // arity of its function value.
  const char* name;
  int32_t nargs;
  const char* type;
};

// The package in registration order with the canonical type texts.
const Row kRows[] = {
    {"rand", 0, "fun [] I"},
    {"srand", 1, "fun [I] I"},
    {"max", 2, "fun [I I] I"},
    {"min", 2, "fun [I I] I"},
    {"abs", 1, "fun [I] I"},
    {"itoa", 1, "fun [I] S"},
    {"itoh", 1, "fun [I] S"},
    {"ftoa", 1, "fun [F] S"},
    {"absf", 1, "fun [F] F"},
    {"PIf", 0, "fun [] F"},
    {"cos", 1, "fun [F] F"},
    {"sin", 1, "fun [F] F"},
    {"tan", 1, "fun [F] F"},
    {"acos", 1, "fun [F] F"},
    {"asin", 1, "fun [F] F"},
    {"atan", 1, "fun [F] F"},
    {"atan2", 2, "fun [F F] F"},
    {"Ef", 0, "fun [] F"},
    {"log", 1, "fun [F] F"},
    {"log10", 1, "fun [F] F"},
    {"exp", 1, "fun [F] F"},
    {"pow", 2, "fun [F F] F"},
    {"sqr", 1, "fun [F] F"},
    {"sqrt", 1, "fun [F] F"},
    {"rootn", 2, "fun [F F] F"},
    {"tabtolist", 1, "fun [tab u0] [u0 r1]"},
    {"tabtolistR", 1, "fun [tab u0] [u0 r1]"},
    {"listtotab", 1, "fun [[u0 r1]] tab u0"},
    {"listtotabR", 1, "fun [[u0 r1]] tab u0"},
    {"atoi", 1, "fun [S] I"},
    {"atof", 1, "fun [S] F"},
    {"htoi", 1, "fun [S] I"},
    {"strlen", 1, "fun [S] I"},
    {"strcat", 2, "fun [S S] S"},
    {"strcmp", 2, "fun [S S] I"},
    {"strcmpi", 2, "fun [S S] I"},
    {"listtostr", 1, "fun [[I r1]] S"},
    {"strtolist", 1, "fun [S] [I r1]"},
    {"substr", 3, "fun [S I I] S"},
    {"strdup", 1, "fun [S] S"},
    {"nth_char", 2, "fun [S I] I"},
    {"set_nth_char", 3, "fun [S I I] S"},
    {"strcatn", 1, "fun [[S r1]] S"},
    {"strfind", 3, "fun [S S I] I"},
    {"strfindi", 3, "fun [S S I] I"},
    {"strlowercase", 1, "fun [S] S"},
    {"struppercase", 1, "fun [S] S"},
    {"ctoa", 1, "fun [I] S"},
    {"mkscript", 1, "fun [Comm] S"},
    {"strextr", 1, "fun [S] [[S r1] r1]"},
    {"strbuild", 1, "fun [[[S r1] r1]] S"},
    {"strbuild2", 1, "fun [[[S r1] r1]] S"},
    {"lineextr", 1, "fun [S] [S r1]"},
    {"linebuild", 1, "fun [[S r1]] S"},
    {"linebuild2", 1, "fun [[S r1]] S"},
    {"time", 0, "fun [] I"},
    {"ctime", 1, "fun [I] S"},
    {"gmtime", 1, "fun [I] [I I I I I I I I]"},
    {"localtime", 1, "fun [I] [I I I I I I I I]"},
    {"hd", 1, "fun [[u0 r1]] u0"},
    {"tl", 1, "fun [[u0 r1]] [u0 r1]"},
    {"sizelist", 1, "fun [[u0 r1]] I"},
    {"nth_list", 2, "fun [[u0 r1] I] u0"},
    {"endlist", 2, "fun [[u0 r1] I] [u0 r1]"},
    {"strtoweb", 1, "fun [S] S"},
    {"webtostr", 1, "fun [S] S"},
    {"listmap", 2, "fun [fun [u0] u1 [u0 r1]] [u1 r1]"},
    {"mzip", 1, "fun [S] S"},
    {"munzip", 1, "fun [S] S"},
    {"zip", 1, "fun [S] S"},
    {"unzip", 1, "fun [S] S"},
    {"_funlist", 1, "fun [Env] [Sold I I Sold r1]"},
    {"_CtoVesk", 1, "fun [Sold] S"},
    {"_isCommTooBig", 1, "fun [Comm] I"},
};
constexpr int32_t kRowCount = sizeof kRows / sizeof kRows[0];

// Registers the package into an empty environment, left on the stack top.
void Register(Machine* m) {
  // Nil is the empty environment. Registration leaves in its place a cell whose field 0 is the
  // package and whose field 1 is the rest of the environment. An ASSERT that fails in here ends
  // only this helper, not the calling test.
  ASSERT_EQ(StackPush(m, kNil), 0);
  ASSERT_EQ(RegisterBasePackage(m), 0);
}

// The function value of a label of the environment on the top.
Value FunctionOf(Machine* m, const char* name) {
  // Walks the environment cells from the newest package on, so a name in a later package hides the
  // same name in an earlier one. A name found nowhere gives nil.
  for (Value env = StackPeek(m, 0); env != kNil; env = Field(m, env, 1)) {
    int32_t label = LabelFind(m, Field(m, Field(m, env, 0), PackageLabels), name);
    if (label >= 0) return BlockGetField(m, label, LabelValue);
  }
  return kNil;
}

TEST_P(BaseLib, RegistersEveryEntryInOrderWithCanonicalTypes) {
  // Pins the size of the table itself, so that a row dropped by mistake fails the build instead of
  // shortening the test.
  static_assert(kRowCount == 74);
  Register(m);
  Value package = Field(m, StackPeek(m, 0), 0);
  EXPECT_EQ(SoldAt(m, Field(m, package, PackageName)), "Vesk");
  Value first = Field(m, package, PackageLabels);
  ASSERT_EQ(LabelCount(m, first), kRowCount);
  std::set<NativeFunction> functions;
  int32_t without_function = 0;
  for (int32_t i = 0; i < kRowCount; i++) {
    // The first row, rand, is therefore at index 73 and the last at index 0.
    Value label = LabelNth(m, first, kRowCount - 1 - i);  // newest first
    EXPECT_EQ(SoldAt(m, Field(m, label, LabelName)), kRows[i].name);
    EXPECT_EQ(Field(m, label, LabelKind), IntValue(kRows[i].nargs)) << kRows[i].name;
    EXPECT_EQ(SoldAt(m, Field(m, label, LabelType)), kRows[i].type) << kRows[i].name;
    Value fv = Field(m, label, LabelValue);
    // A label may stand without a function value. Such rows are counted, not failed, and their
    // names, kinds and types have been checked by now.
    if (fv == kNil) {
      without_function++;
      continue;
    }
    EXPECT_EQ(Field(m, fv, FunArity), IntValue(kRows[i].nargs)) << kRows[i].name;
    // Collected in a set, so two rows wired to the same native leave it one short and the sum
    // below misses 74.
    functions.insert(NativeEntryFunction(m, RefBlock(Field(m, fv, FunCode))));
  }
  // Every wired row has a native of its own.
  EXPECT_EQ(functions.size() + without_function, static_cast<size_t>(kRowCount));
  // A null function would count as one distinct member of the set and could pass the sum above, so
  // it is ruled out apart.
  EXPECT_EQ(functions.count(nullptr), 0u);
}

// --- integers ------------------------------------------------------------------

TEST_P(BaseLib, IntegerNatives) {
  // Script integers have 31 bits, from -1073741824 to 1073741823. The negation of the least one
  // does not fit, so abs gives it back unchanged, and atoi wraps 1073741824 to the same value. The
  // parsers stop at the first character they can't use and give 0 when there was no digit; atoi
  // takes a sign but no leading space, while htoi takes an optional 0x but no sign. itoh prints 32
  // bits, so -2 is fffffffe.
  CheckNativeCases(m, {
                          {"max", Native_max, {I(3), I(-7)}, "3"},
                          {"max", Native_max, {kNilArg, I(1)}, "nil"},
                          {"min", Native_min, {I(3), I(-7)}, "-7"},
                          {"min", Native_min, {I(1), kNilArg}, "nil"},
                          {"abs", Native_abs, {I(-5)}, "5"},
                          {"abs", Native_abs, {I(-1073741824)}, "-1073741824"},
                          {"abs", Native_abs, {kNilArg}, "nil"},
                          {"itoa", Native_itoa, {I(-2)}, "\"-2\""},
                          {"itoa", Native_itoa, {I(1073741823)}, "\"1073741823\""},
                          {"itoa", Native_itoa, {kNilArg}, "nil"},
                          {"itoh", Native_itoh, {I(-2)}, "\"fffffffe\""},
                          {"itoh", Native_itoh, {I(-1)}, "\"ffffffff\""},
                          {"itoh", Native_itoh, {I(255)}, "\"ff\""},
                          {"itoh", Native_itoh, {kNilArg}, "nil"},
                          {"atoi", Native_atoi, {"-12abc"}, "-12"},
                          {"atoi", Native_atoi, {"abc"}, "0"},
                          {"atoi", Native_atoi, {"+7"}, "7"},
                          {"atoi", Native_atoi, {" 7"}, "0"},
                          {"atoi", Native_atoi, {""}, "0"},
                          {"atoi", Native_atoi, {"4294967297"}, "1"},  // wraps in 32 bits
                          {"atoi", Native_atoi, {"1073741824"}, "-1073741824"},
                          {"atoi", Native_atoi, {kNilArg}, "nil"},
                          {"htoi", Native_htoi, {"0x1F"}, "31"},
                          {"htoi", Native_htoi, {"1f"}, "31"},
                          {"htoi", Native_htoi, {"0XfFz"}, "255"},
                          {"htoi", Native_htoi, {"0x"}, "0"},
                          {"htoi", Native_htoi, {"-1"}, "0"},
                          {"htoi", Native_htoi, {"ffffffff"}, "-1"},
                          {"htoi", Native_htoi, {kNilArg}, "nil"},
                      });
}

// A nil seed is refused with nil, while a real seed, even a negative one, gives 0.
TEST_P(BaseLib, RandRepeatsAfterTheSameSeed) {
  EXPECT_EQ(ShowCall(m, Native_srand, {kNilArg}), "nil");
  EXPECT_EQ(ShowCall(m, Native_srand, {I(-5)}), "0");
  std::vector<int32_t> first;
  for (int i = 0; i < 5; i++) {
    int32_t r = ValueInt(CallNative(m, Native_rand, {}));
    EXPECT_GE(r, 0);
    EXPECT_LE(r, 32767);
    first.push_back(r);
  }
  // Seeding again must restart the sequence from its first number, whatever was drawn in between.
  CallNative(m, Native_srand, {I(-5)});
  for (int32_t r : first) EXPECT_EQ(ValueInt(CallNative(m, Native_rand, {})), r);
}

// --- floats --------------------------------------------------------------------

uint32_t Bits(float f) { return static_cast<uint32_t>(FloatValue(f)); }

TEST_P(BaseLib, FloatNativesRoundToSingleWithBitZeroClear) {
  struct FloatCase {
    const char* native;
    NativeFunction f;
    std::vector<Arg> args;
    float expected;
  };
  const float half_pi = static_cast<float>(M_PI / 2);
  // atan2 takes x first and y second: 0 and 1 give half pi, -1 and 0 give pi. atof accepts a comma
  // as the decimal point and reads an exponent only after a fraction, so 2e3 is 2 but 2.0e3 is
  // 2000.
  const std::vector<FloatCase> cases = {
      {"absf", Native_absf, {F(-2.5f)}, 2.5f},
      {"cos", Native_cos, {F(0)}, 1},
      {"sin", Native_sin, {F(0)}, 0},
      {"tan", Native_tan, {F(0)}, 0},
      {"acos", Native_acos, {F(1)}, 0},
      {"asin", Native_asin, {F(1)}, half_pi},
      {"atan", Native_atan, {F(1)}, static_cast<float>(M_PI / 4)},
      {"atan2", Native_atan2, {F(0), F(1)}, half_pi},
      {"atan2", Native_atan2, {F(1), F(0)}, 0},
      {"atan2", Native_atan2, {F(-1), F(0)}, static_cast<float>(M_PI)},
      {"log", Native_log, {F(1)}, 0},
      {"log10", Native_log10, {F(1000)}, 3},
      {"exp", Native_exp, {F(0)}, 1},
      {"pow", Native_pow, {F(2), F(10)}, 1024},
      {"sqr", Native_sqr, {F(-3)}, 9},
      {"sqrt", Native_sqrt, {F(2)}, 1.41421354f},  // its last bit is set before clearing
      {"rootn", Native_rootn, {F(27), F(3)}, 3},
      {"atof", Native_atof, {"1,5"}, 1.5f},
      {"atof", Native_atof, {"2e3"}, 2},
      {"atof", Native_atof, {"2.0e3"}, 2000},
      {"atof", Native_atof, {"-3.25xyz"}, -3.25f},
      {"atof", Native_atof, {"0.0e5"}, 0},
      {"atof", Native_atof, {"x"}, 0},
  };
  for (const FloatCase& c : cases) {
    uint32_t got = static_cast<uint32_t>(CallNative(m, c.f, c.args));
    // The words are compared, not the floats with a tolerance, so a result one step away fails.
    EXPECT_EQ(got, Bits(c.expected)) << c.native;
    EXPECT_EQ(got & 1, 0u) << c.native;
  }
  // Pi in single precision is 0x40490FDB, whose last bit is set. The native gives the even word
  // above it, not the one below that clearing the bit would give, so the exact word is written out
  // here. The word for e is even already.
  EXPECT_EQ(static_cast<uint32_t>(CallNative(m, Native_PIf, {})), 0x40490FDCu);
  EXPECT_EQ(static_cast<uint32_t>(CallNative(m, Native_Ef, {})), 0x402DF854u);
}

// The natives with two arguments are tried with nil on each side, since a check of only the first
// would let the second through.
TEST_P(BaseLib, FloatNativesGiveNilForNil) {
  for (NativeFunction f : {Native_absf, Native_cos, Native_sin, Native_tan, Native_acos, Native_asin, Native_atan,
                           Native_log, Native_log10, Native_exp, Native_sqr, Native_sqrt, Native_ftoa, Native_atof})
    EXPECT_EQ(CallNative(m, f, {kNilArg}), kNil);
  for (NativeFunction f : {Native_atan2, Native_pow, Native_rootn}) {
    EXPECT_EQ(CallNative(m, f, {kNilArg, F(1)}), kNil);
    EXPECT_EQ(CallNative(m, f, {F(1), kNilArg}), kNil);
  }
}

// The output has no exponent form: 1e-7 rounds away to zeros, and 8589934592, which is 2^33, is
// printed in full although it exceeds 32 bits.
TEST_P(BaseLib, FtoaPrintsSixDecimals) {
  CheckNativeCases(m,
                   {
                       {"ftoa", Native_ftoa, {F(1.5f)}, "\"1.500000\""},
                       {"ftoa", Native_ftoa, {F(-0.25f)}, "\"-0.250000\""},
                       {"ftoa", Native_ftoa, {F(1e-7f)}, "\"0.000000\""},
                       {"ftoa", Native_ftoa, {F(8589934592.0f)}, "\"8589934592.000000\""},
                       // The greatest float a script holds, its last bit cleared.
                       {"ftoa", Native_ftoa, {F(3.40282347e38f)}, "\"340282326356119256160033759537265639424.000000\""},
                   });
}

// --- lists and arrays ----------------------------------------------------------

TEST_P(BaseLib, ListAndArrayNatives) {
  const Arg abc = L({"a", "b", "c"});
  // The 1 after the table has results shown as lists in brackets; the second table goes without
  // it, and its arrays show in parentheses. Nil is the empty list, so an empty array gives nil.
  // endlist also gives nil for an index equal to the length, as 3 here, and for one past it or
  // below 0.
  CheckNativeCases(m,
                   {
                       {"tabtolist", Native_tabtolist, {T({I(1), I(2), I(3)})}, "[1 2 3]"},
                       {"tabtolistR", Native_tabtolistR, {T({I(1), I(2), I(3)})}, "[3 2 1]"},
                       {"tabtolist", Native_tabtolist, {T({})}, "nil"},
                       {"tabtolist", Native_tabtolist, {kNilArg}, "nil"},
                       {"tl", Native_tl, {abc}, "[\"b\" \"c\"]"},
                       {"tl", Native_tl, {kNilArg}, "nil"},
                       {"endlist", Native_endlist, {abc, I(0)}, "[\"a\" \"b\" \"c\"]"},
                       {"endlist", Native_endlist, {abc, I(1)}, "[\"b\" \"c\"]"},
                       {"endlist", Native_endlist, {abc, I(3)}, "nil"},
                       {"endlist", Native_endlist, {abc, I(4)}, "nil"},
                       {"endlist", Native_endlist, {abc, I(-1)}, "nil"},
                       {"endlist", Native_endlist, {abc, kNilArg}, "nil"},
                   },
                   1);
  // A nil list counts as an empty one for listtotab and sizelist, which give an empty array and 0
  // and not nil. hd and nth_list have no element to give then, so they answer nil.
  CheckNativeCases(m, {
                          {"listtotab", Native_listtotab, {L({I(1), I(2), I(3)})}, "(1 2 3)"},
                          {"listtotabR", Native_listtotabR, {L({I(1), I(2), I(3)})}, "(3 2 1)"},
                          {"listtotab", Native_listtotab, {kNilArg}, "()"},
                          {"listtotabR", Native_listtotabR, {kNilArg}, "()"},
                          {"hd", Native_hd, {abc}, "\"a\""},
                          {"hd", Native_hd, {kNilArg}, "nil"},
                          {"sizelist", Native_sizelist, {abc}, "3"},
                          {"sizelist", Native_sizelist, {kNilArg}, "0"},
                          {"nth_list", Native_nth_list, {abc, I(0)}, "\"a\""},
                          {"nth_list", Native_nth_list, {abc, I(2)}, "\"c\""},
                          {"nth_list", Native_nth_list, {abc, I(3)}, "nil"},
                          {"nth_list", Native_nth_list, {abc, I(-1)}, "nil"},
                          {"nth_list", Native_nth_list, {abc, kNilArg}, "nil"},
                          {"nth_list", Native_nth_list, {kNilArg, I(0)}, "nil"},
                      });
}

TEST_P(BaseLib, EndlistSharesTheCells) {
  ASSERT_EQ(PushArg(m, L({I(1), I(2), I(3)})), 0);
  // The native consumes its list argument, so a second reference is kept below it to compare with.
  ASSERT_EQ(StackDup(m), 0);
  ASSERT_EQ(StackPush(m, IntValue(1)), 0);
  ASSERT_EQ(Native_endlist(m), 0);
  // The result must be the very cell that follows the head of the kept list. A copy with equal
  // elements would fail, as references are compared here.
  EXPECT_EQ(StackPeek(m, 0), Field(m, StackPeek(m, 1), 1));
}

// Stands for a script function that fails, so that the error's way out through listmap can be
// seen.
int NativeFail(Machine*) { return ErrDivision; }

TEST_P(BaseLib, ListmapCallsTheFunctionOnEachElementInOrder) {
  // A record holds the name, the argument count, the function and the type text, in that order.
  const NativeRecord failing[] = {{"fail", 1, NativeFail, "fun [I] I"}};
  Register(m);
  // Adds a second package on top of the base one. FunctionOf searches both, so itoa and abs are
  // still found.
  ASSERT_EQ(PackageRegisterRecords(m, "failing", 1, failing), 0);
  // The environment stays on the stack; each function value is read just
  // before it is pushed as the first argument.
  EXPECT_EQ(Show(m, CallNative(m, Native_listmap, {Arg::Word(FunctionOf(m, "itoa")), L({I(1), I(-2), I(30)})}), 1),
            "[\"1\" \"-2\" \"30\"]");
  EXPECT_EQ(ShowCall(m, Native_listmap, {Arg::Word(FunctionOf(m, "abs")), L({I(-4)})}, 1), "[4]");
  EXPECT_EQ(ShowCall(m, Native_listmap, {Arg::Word(FunctionOf(m, "abs")), kNilArg}, 1), "nil");
  // A nil function gives nil even though the list has an element.
  EXPECT_EQ(ShowCall(m, Native_listmap, {kNilArg, L({I(1)})}, 1), "nil");
  // The error of the called function must come back unchanged as listmap's own code, not as a nil
  // result.
  EXPECT_EQ(CallNativeCode(m, Native_listmap, {Arg::Word(FunctionOf(m, "fail")), L({I(1), I(2)})}), ErrDivision);
}

// The native hands out the package's own label chain and not a copy, so the two values must be the
// same reference. The chain starts with the label registered last, which is the last row of the
// table.
TEST_P(BaseLib, FunlistGivesTheNewestPackagesLabels) {
  Register(m);
  Value labels = CallNative(m, Native__funlist, {Arg::Word(StackPeek(m, 0))});
  EXPECT_EQ(labels, Field(m, Field(m, StackPeek(m, 0), 0), PackageLabels));
  EXPECT_EQ(SoldAt(m, Field(m, labels, LabelName)), "_isCommTooBig");
  EXPECT_EQ(CallNative(m, Native__funlist, {kNilArg}), kNil);
  // The system environment is buckets of labels, not packages.
  ASSERT_EQ(SystemEnvBuild(m), 0);
  EXPECT_EQ(CallNative(m, Native__funlist, {Arg::Word(StackPeek(m, 0))}), kNil);
}

// --- time ----------------------------------------------------------------------

class BaseLibTime : public NativeTest {
 protected:
  // The zone belongs to the whole process, so the old one is saved first. The flag tells an unset
  // variable from one set to an empty text, which TearDown must restore differently.
  void SetUp() override {
    NativeTest::SetUp();
    const char* old = std::getenv("TZ");
    had_zone_ = old != nullptr;
    if (had_zone_) old_zone_ = old;
    // The sign in such a zone text counts hours west of UTC, which is why two hours east is
    // written -2.
    setenv("TZ", "XST-2", 1);  // two hours east of UTC, no summer time
    // Makes the C library read the variable again; changing the environment alone need not affect
    // later conversions.
    tzset();
  }
  // Restores the zone before the base class ends, so that later tests in the same process see the
  // one they started with.
  void TearDown() override {
    if (had_zone_)
      setenv("TZ", old_zone_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
    NativeTest::TearDown();
  }
  bool had_zone_ = false;
  std::string old_zone_;
};
INSTANTIATE_NATIVE_TEST(BaseLibTime);

TEST_P(BaseLibTime, BrokenDownTimes) {
  // The fields are second, minute, hour, day, month from 1, year, weekday from Sunday as 0, and
  // day of the year from 0. So 951782400 is Tuesday 29 February 2000, day 59. localtime gets 7200
  // seconds less and lands on the same midnight through the zone. ctime pads the day with a zero,
  // as in Jan 01, and keeps the line feed at the end.
  CheckNativeCases(m, {
                          {"gmtime", Native_gmtime, {I(0)}, "(0 0 0 1 1 1970 4 0)"},
                          {"gmtime", Native_gmtime, {I(951782400)}, "(0 0 0 29 2 2000 2 59)"},
                          // Negative integers read as n + 2^31, nil as 2^31 - 1.
                          {"gmtime", Native_gmtime, {I(-1073741824)}, "(4 37 13 10 1 2004 6 9)"},
                          {"gmtime", Native_gmtime, {I(-1)}, "(7 14 3 19 1 2038 2 18)"},
                          {"gmtime", Native_gmtime, {kNilArg}, "(7 14 3 19 1 2038 2 18)"},
                          {"localtime", Native_localtime, {I(0)}, "(0 0 2 1 1 1970 4 0)"},
                          {"localtime", Native_localtime, {I(951782400 - 7200)}, "(0 0 0 29 2 2000 2 59)"},
                          {"ctime", Native_ctime, {I(0)}, "\"Thu Jan 01 02:00:00 1970\\n\""},
                          {"ctime", Native_ctime, {I(951782400 + 86399)}, "\"Wed Mar 01 01:59:59 2000\\n\""},
                          {"ctime", Native_ctime, {kNilArg}, "\"Tue Jan 19 05:14:07 2038\\n\""},
                      });
}

TEST_P(BaseLibTime, TimeReadsBackThroughTheTimeNatives) {
  Value now = CallNative(m, Native_time, {});
  // Seconds since 1970 no longer fit the positive half of a 31-bit integer, so the value reads as
  // negative. Shifting the unsigned word right by one drops the tag bit and gives back the 31 bits
  // as a positive number.
  int64_t seconds = static_cast<uint32_t>(now) >> 1;
  // The clock is cut to the same 31 bits before comparing, and a minute of slack covers a slow
  // run.
  EXPECT_LT(std::llabs(seconds - (static_cast<int64_t>(std::time(nullptr)) & 0x7fffffff)), 60);
  // The raw word is passed on, so this also proves that gmtime undoes the wrap. Field 5 is the
  // year, and the check needs a host clock set to 2025 or later.
  Value fields = CallNative(m, Native_gmtime, {Arg::Word(now)});
  EXPECT_GE(ValueInt(Field(m, fields, 5)), 2025);
}

}  // namespace
