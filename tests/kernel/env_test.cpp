/*
 * Registers small packages of natives and checks the blocks they turn into: packages, labels,
 * function values and the bucket table built from them. Registration works on the environment in
 * the stack's top slot, so a test first pushes nil there and then finds the slot holding a chain,
 * with the newest package in field 0 and the older environment in field 1. Two things outlast one
 * registration and shape the expected numbers: the native counter, which runs on from package to
 * package until a fresh heap, and a function's address-table handle, which is kept even from one
 * machine to the next.
 */
#include "kernel/env.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/builtins.h"
#include "kernel/log.h"
#include "kernel/toplevel/registration.h"
#include "platform/handles/address_table.h"
#include "support/log_capture.h"
#include "support/test_machine.h"

namespace {

int NativeOne(Machine*) { return 1; }
int NativeTwo(Machine*) { return 2; }

// Nil reads as the marker "<nil>", so a label without a type can be compared in the same way as
// one with a type text.
std::string SoldAt(Machine* m, Value v) { return ValueIsRef(v) ? SoldData(m, RefBlock(v)) : "<nil>"; }

Value Field(Machine* m, Value v, int32_t i) { return BlockGetField(m, RefBlock(v), i); }

// The package at the head of the environment on the top.
Value HeadPackage(Machine* m) { return Field(m, StackPeek(m, 0), 0); }

// A row with a function becomes a function value whose arity is the row's code. "proto2" has a
// code of 2 but no function, so its value stays nil. The rows with a function are the first and
// the last, and CheckMixedPackage relies on that when it predicts their counter numbers.
const NativeRecord kMixed[] = {
    {"two", 2, NativeTwo, "fun[I  I]I"},
    {"proto2", 2, nullptr, "fun [u3 I] u3"},
    {"three", KindVariable, IntValue(3), "I"},
    {"Obj", KindType, {}, nullptr},
    {"Box", KindConstructorArg, IntValue(1), "fun [I] Obj"},
    {"field", KindField, IntValue(4), nullptr},
    {"Empty", KindConstructor, IntValue(0), "fun [] Obj"},
    {"odd", -5, IntValue(9), nullptr},
    {"one", 0, NativeOne, nullptr},
};
constexpr int32_t kMixedCount = sizeof kMixed / sizeof kMixed[0];

// Registers single-entry packages of natives, one per name, in order.
void RegisterEach(Machine* m, std::initializer_list<const char*> names) {
  // A failed ASSERT_EQ returns from this helper alone, so the calling test would go on with fewer
  // packages than it asked for.
  for (const char* name : names) {
    const NativeRecord r[] = {{name, 0, NativeOne, "fun [] I"}};
    ASSERT_EQ(PackageRegisterRecords(m, name, 1, r), 0) << name;
  }
}

// The counter's value before registration is a parameter because the same table is checked twice:
// one pass over kMixed uses up two numbers, so the first run starts at 0 and the second at 2.
void CheckMixedPackage(Machine* m, int32_t counter_before) {
  Value package = HeadPackage(m);
  EXPECT_EQ(SoldAt(m, Field(m, package, PackageName)), "mixed");
  EXPECT_EQ(Field(m, package, 2), IntValue(0));
  Value first = Field(m, package, PackageLabels);
  ASSERT_EQ(LabelCount(m, first), kMixedCount);
  // These are the types as stored, not as written in kMixed: spacing is made regular and type
  // variables are renumbered from zero, so "fun [u3 I] u3" comes back as "fun [u0 I] u0". The row
  // with code -5 loses its integer 9 and reads nil.
  struct Expect {
    Value value;  // checked unless the label holds a function value
    const char* type;
  } expected[] = {
      {0, "fun [I I] I"},
      {kNil, "fun [u0 I] u0"},
      {IntValue(3), "I"},
      {kNil, "<nil>"},
      {IntValue(1), "fun [I] Obj"},
      {IntValue(4), "<nil>"},
      {IntValue(0), "fun [] Obj"},
      {kNil, "<nil>"},
      {0, "<nil>"},
  };
  for (int32_t i = 0; i < kMixedCount; i++) {
    // With nine rows, row 0 ("two") sits at position 8 of the list and row 8 ("one") at position
    // 0.
    Value label = LabelNth(m, first, kMixedCount - 1 - i);  // newest first
    ASSERT_NE(label, kNil);
    EXPECT_EQ(SoldAt(m, Field(m, label, LabelName)), kMixed[i].name);
    EXPECT_EQ(Field(m, label, LabelKind), IntValue(kMixed[i].code)) << kMixed[i].name;
    EXPECT_EQ(SoldAt(m, Field(m, label, LabelType)), expected[i].type) << kMixed[i].name;
    EXPECT_EQ(Field(m, label, LabelNext + 1), kNil);
    if (kMixed[i].target.function == nullptr) {
      EXPECT_EQ(Field(m, label, LabelValue), expected[i].value) << kMixed[i].name;
      continue;
    }
    Value fv = Field(m, label, LabelValue);
    ASSERT_TRUE(ValueIsRef(fv));
    EXPECT_EQ(BlockSize(m, RefBlock(fv)), kFunctionValueFields);
    EXPECT_EQ(Field(m, fv, FunArity), IntValue(kMixed[i].code));
    EXPECT_EQ(Field(m, fv, FunLocals), kNil);
    EXPECT_EQ(Field(m, fv, FunBound), kNil);
    int32_t entry = RefBlock(Field(m, fv, FunCode));
    // The native entry is a raw block, not a tuple: its field 0 holds an address-table handle,
    // which is not a tagged value.
    EXPECT_FALSE(BlockIsTuple(m, entry));
    EXPECT_EQ(BlockSize(m, entry), kNativeEntryFields);
    EXPECT_EQ(NativeEntryFunction(m, entry), kMixed[i].target.function);
    // The first native takes the counter's value, the second the next one.
    EXPECT_EQ(Field(m, fv, FunRefs), IntValue(counter_before + (i == 0 ? 0 : 1)));
  }
  // Two numbers are gone, one for each row with a function; the prototype takes none.
  EXPECT_EQ(NativeCounter(), counter_before + 2);
}

}  // namespace

TEST(PackageRegister, BothLayoutsGiveTheSameLabels) {
  TestMachine tm;
  Machine* m = tm.get();
  EXPECT_EQ(NativeCounter(), 0);  // reset by the fresh heap
  ASSERT_EQ(StackPush(m, kNil), 0);
  int32_t height = StackGetTop(m);
  ASSERT_EQ(PackageRegisterRecords(m, "mixed", kMixedCount, kMixed), 0);
  EXPECT_EQ(StackGetTop(m), height);
  EXPECT_EQ(Field(m, StackPeek(m, 0), 1), kNil);  // the old environment
  CheckMixedPackage(m, 0);

  // The same rows again as four parallel arrays, so that a difference between the two entry points
  // shows up as a failure in the shared check.
  const char* names[kMixedCount];
  NativeWord functions[kMixedCount];
  int32_t codes[kMixedCount];
  const char* types[kMixedCount];
  for (int32_t i = 0; i < kMixedCount; i++) {
    names[i] = kMixed[i].name;
    functions[i] = kMixed[i].target;
    codes[i] = kMixed[i].code;
    types[i] = kMixed[i].type;
  }
  ASSERT_EQ(PackageRegister(m, "mixed", kMixedCount, names, functions, codes, types), 0);
  CheckMixedPackage(m, 2);
  Value env = StackPeek(m, 0);
  // The second package went in front of the first although both are called "mixed"; the older one
  // is still there one link down, and a search by name stops at the newer.
  EXPECT_EQ(SoldAt(m, Field(m, Field(m, Field(m, env, 1), 0), PackageName)), "mixed");
  EXPECT_EQ(PackageListFind(m, env, "mixed"), RefBlock(Field(m, env, 0)));
  EXPECT_EQ(PackageListFind(m, env, "other"), -1);
}

// The first record of each pair is valid, so the failure comes when a label has already been made.
// The half-built package must then vanish: same stack height, and the top still nil. The cases are
// a name used twice, a result type variable that no argument mentions, and a type text that does
// not parse.
TEST(PackageRegister, FailuresLeaveTheEnvironment) {
  struct Case {
    NativeRecord second;
    int code;
  } cases[] = {
      {{"a", 1, NativeOne, "fun [I] I"}, -2},  // repeated name
      {{"b", 1, NativeOne, "fun [I] u0"}, -2},
      {{"c", 1, NativeOne, "fun [I] ]"}, -2},
  };
  TestMachine tm;
  Machine* m = tm.get();
  ASSERT_EQ(StackPush(m, kNil), 0);
  int32_t height = StackGetTop(m);
  for (const Case& c : cases) {
    const NativeRecord records[] = {{"a", 0, NativeOne, "fun [] I"}, c.second};
    LogCapture log;
    EXPECT_EQ(PackageRegisterRecords(m, "p", 2, records), c.code) << c.second.name;
    EXPECT_EQ(StackGetTop(m), height);
    EXPECT_EQ(StackPeek(m, 0), kNil);
    EXPECT_NE(log.at(LogError).find("line "), std::string::npos);
  }
  // A type text beyond 4,094 characters.
  std::string long_type = "[" + std::string(4094, 'I') + "]";
  // The text is 4,096 characters long, 4,094 letters and two brackets. It is refused with -3,
  // apart from the -2 of a malformed type.
  const NativeRecord too_long[] = {{"x", -1, IntValue(0), long_type.c_str()}};
  Value env = StackPeek(m, 0);
  EXPECT_EQ(PackageRegisterRecords(m, "q", 1, too_long), -3);
  EXPECT_EQ(StackPeek(m, 0), env);
}

TEST(PackageRegister, ReusesOneHandlePerFunction) {
  uint32_t handle = 0;
  for (int start = 0; start < 2; start++) {
    TestMachine tm;
    Machine* m = tm.get();
    ASSERT_EQ(StackPush(m, kNil), 0);
    RegisterEach(m, {"n1", "n2"});
    // Depth 0 is the package of "n2" and depth 1 that of "n1". Both name NativeOne, so over two
    // machines four entries are compared.
    for (int depth = 0; depth < 2; depth++) {
      Value env = StackPeek(m, 0);
      for (int i = 0; i < depth; i++) env = Field(m, env, 1);
      Value fv = Field(m, Field(m, Field(m, env, 0), PackageLabels), LabelValue);
      uint32_t h = static_cast<uint32_t>(BlockGetField0(m, RefBlock(Field(m, fv, FunCode))));
      // Zero means that no handle has been seen yet; the first one found becomes the reference for
      // the other three.
      if (handle == 0) handle = h;
      EXPECT_EQ(h, handle);
    }
  }
  // A handle removed by someone else is replaced, never left stale.
  AddressTableRemove(handle);
  TestMachine tm;
  Machine* m = tm.get();
  ASSERT_EQ(StackPush(m, kNil), 0);
  RegisterEach(m, {"n3"});
  Value fv = Field(m, Field(m, HeadPackage(m), PackageLabels), LabelValue);
  EXPECT_EQ(NativeEntryFunction(m, RefBlock(Field(m, fv, FunCode))), &NativeOne);
}

// The hash is the sum of the bytes after the first, each read as signed. "abc" gives 98 + 99 =
// 197, and "a\xff\xfe" gives -1 + -2 = -3, so a caller that indexes a table must bring negative
// sums into range.
TEST(SystemEnv, NameHashIgnoresTheFirstByteAndSignsTheOthers) {
  EXPECT_EQ(NameHash(""), 0);
  EXPECT_EQ(NameHash("a"), 0);
  EXPECT_EQ(NameHash("ab"), NameHash("xb"));
  EXPECT_EQ(NameHash("abc"), 'b' + 'c');
  EXPECT_EQ(NameHash("a\xff\xfe"), -3);
}

TEST(SystemEnv, BuildOrderAndLookUp) {
  TestMachine tm;
  Machine* m = tm.get();
  ASSERT_EQ(StackPush(m, kNil), 0);
  // "ab", "cb" and "xb" share a bucket; "a\xff" hashes below zero.
  const NativeRecord first[] = {{"ab", 0, NativeOne, "fun [] I"}, {"cb", -1, IntValue(1), "I"},
                                {"dup", -1, IntValue(1), "I"},    {"add", 0, NativeOne, "fun [] I"},
                                {"mod", KindType, {}, nullptr},   {"a\xff", -1, IntValue(7), "I"}};
  const NativeRecord second[] = {{"xb", -1, IntValue(2), "I"}, {"dup", -1, IntValue(2), "I"}};
  ASSERT_EQ(PackageRegisterRecords(m, "first", 6, first), 0);
  ASSERT_EQ(PackageRegisterRecords(m, "second", 2, second), 0);
  int32_t height = StackGetTop(m);
  // The package chain on the top is replaced by one tuple of buckets, so the height stays the
  // same.
  ASSERT_EQ(SystemEnvBuild(m), 0);
  EXPECT_EQ(StackGetTop(m), height);
  Value sysenv = StackPeek(m, 0);
  ASSERT_TRUE(ValueIsRef(sysenv));
  EXPECT_EQ(BlockSize(m, RefBlock(sysenv)), kSystemEnvBuckets);
  // SystemEnvFind is given no environment and looks in this root, so the root must be set before
  // the first such call below.
  MachineSetRoot(m, RootSystemEnv, sysenv);

  std::string bucket;
  // A bucket is a list of cells with the label in field 0 and the next cell in field 1. It runs in
  // registration order, although a package's own label list runs newest first. That order is what
  // makes the first "dup" win.
  for (Value c = Field(m, sysenv, 'b'); ValueIsRef(c); c = Field(m, c, 1))
    bucket += SoldAt(m, Field(m, Field(m, c, 0), LabelName)) + " ";
  EXPECT_EQ(bucket, "ab cb xb ");

  EXPECT_EQ(SystemEnvFind(m, "dup"), IntValue(1));  // first registered wins
  EXPECT_EQ(SystemEnvFind(m, "a\xff"), IntValue(7));
  EXPECT_EQ(SystemEnvFind(m, "add"), -1);  // a built-in name
  EXPECT_EQ(SystemEnvFind(m, "none"), -1);
  // The built-in name stays hidden even when the table is searched directly, though the "first"
  // package registered an "add" of its own.
  EXPECT_EQ(EnvFind(m, sysenv, "add"), -1);
  EXPECT_EQ(EnvFind(m, sysenv, "mod"), -1);
  EXPECT_GE(EnvFindType(m, sysenv, "mod"), 0);  // types know no built-ins
  EXPECT_EQ(EnvFindType(m, sysenv, "dup"), -1);

  // A loaded package in front shadows the system packages, built-ins too.
  const NativeRecord loaded[] = {{"dup", -1, IntValue(5), "I"}, {"add", -1, IntValue(6), "I"}};
  // This puts a package in front of the bucket table, giving a chain that ends in the system
  // environment. A search tries the package first, so "dup" is 5, and goes on to the table for
  // "cb", which is 1.
  ASSERT_EQ(PackageRegisterRecords(m, "loaded", 2, loaded), 0);
  Value env = StackPeek(m, 0);
  EXPECT_EQ(BlockGetField(m, EnvFind(m, env, "dup"), LabelValue), IntValue(5));
  EXPECT_EQ(BlockGetField(m, EnvFind(m, env, "add"), LabelValue), IntValue(6));
  EXPECT_EQ(BlockGetField(m, EnvFind(m, env, "cb"), LabelValue), IntValue(1));
  EXPECT_EQ(SystemEnvFind(m, "add"), -1);  // never sees a channel's packages
  EXPECT_EQ(EnvFind(m, kNil, "cb"), -1);

  // A chain that ends in nil before the system environment finds nothing
  // beyond its own packages.
  ASSERT_EQ(StackPush(m, kNil), 0);
  // The system root is still set at this point, so the missing "cb" shows that EnvFind follows the
  // links it is given and does not fall back on the root.
  ASSERT_EQ(PackageRegisterRecords(m, "alone", 2, loaded), 0);
  EXPECT_GE(EnvFind(m, StackPeek(m, 0), "add"), 0);
  EXPECT_EQ(EnvFind(m, StackPeek(m, 0), "cb"), -1);
}

TEST(Labels, ListHelpers) {
  TestMachine tm;
  Machine* m = tm.get();
  ASSERT_EQ(StackPush(m, kNil), 0);
  int32_t slot = StackGetTop(m);
  ASSERT_EQ(LabelAdd(m, slot, "T", KindType), 0);
  ASSERT_EQ(LabelAdd(m, slot, "f", 2), 0);
  LogCapture log;
  // LabelAdd refuses a name already in the list even when the kinds differ: "T" is there as a type
  // and is now offered with code 0. LabelPrepend makes no such check, which is how the list comes
  // to hold two labels named "f".
  EXPECT_EQ(LabelAdd(m, slot, "T", 0), -2);
  EXPECT_NE(log.at(LogError).find("line "), std::string::npos);
  ASSERT_EQ(LabelPrepend(m, slot, "f", KindType), 0);  // types are looked up apart

  Value first = StackGetAt(m, slot, 0);
  EXPECT_EQ(LabelCount(m, first), 3);
  EXPECT_EQ(LabelCount(m, kNil), 0);
  // The list is now the type "f", the "f" of code 2, then "T". LabelFind goes by name alone, so it
  // stops at the newest "f" even though that is a type.
  EXPECT_EQ(LabelFind(m, first, "f"), RefBlock(first));
  EXPECT_EQ(LabelFindType(m, first, "f"), RefBlock(first));
  EXPECT_EQ(LabelFind(m, first, "T"), RefBlock(LabelNth(m, first, 2)));
  EXPECT_EQ(LabelFind(m, first, "t"), -1);  // exact case
  EXPECT_EQ(LabelNth(m, first, 3), kNil);
  Value t = LabelNth(m, first, 2);
  EXPECT_EQ(Field(m, t, LabelValue), IntValue(0));
  EXPECT_EQ(Field(m, t, LabelKind), IntValue(KindType));
  EXPECT_EQ(Field(m, t, LabelType), kNil);

  ASSERT_EQ(StackPush(m, kNil), 0);
  int32_t names = StackGetTop(m);
  // Unlike LabelAdd, NameListAdd accepts a name twice; the later number hides the earlier one.
  ASSERT_EQ(NameListAdd(m, names, "x", 4), 0);
  ASSERT_EQ(NameListAdd(m, names, "y", 7), 0);
  ASSERT_EQ(NameListAdd(m, names, "x", 9), 0);
  EXPECT_EQ(NameListFind(m, StackGetAt(m, names, 0), "x"), 9);  // newest first
  EXPECT_EQ(NameListFind(m, StackGetAt(m, names, 0), "y"), 7);
  EXPECT_EQ(NameListFind(m, StackGetAt(m, names, 0), "z"), -1);
}

// The name passed in points into the heap that the call itself makes move. If the callee read it
// after the move without care, it would read freed memory, so the stored copy is compared with the
// original text.
TEST(Labels, NamesFromTheHeapSurviveItsGrowth) {
  TestMachine tm(256);
  Machine* m = tm.get();
  ASSERT_EQ(StackPushText(m, "moving"), 0);
  ASSERT_EQ(StackPush(m, kNil), 0);
  int32_t slot = StackGetTop(m);
  // Leaves too little room for the name's copy, so the heap moves; the fill
  // stays reachable so that a collection cannot make the room instead.
  auto fill = [m] {
    // Block and header together take all but 18 words of the gap, and the push that keeps the
    // block reachable takes one more. The 17 left are one above the stack's reserve of 16.
    int32_t b = BlockAlloc(m, StackFreeGap(m) - 18 - kBlockHeaderWords, kRawBlock);
    ASSERT_GE(b, 0);
    ASSERT_EQ(StackPush(m, RefValue(b)), 0);
    ASSERT_EQ(StackFreeGap(m), 17);
  };
  for (int i = 0; i < 2; i++) {
    fill();
    int32_t* heap = m->heap;
    // The pointer is fetched anew in each round, since the round before moved the heap. Offset 1
    // from the slot is the text pushed just before it.
    const char* name = SoldData(m, RefBlock(StackGetAt(m, slot, 1)));
    ASSERT_EQ(i == 0 ? LabelAdd(m, slot, name, 0) : NameListAdd(m, slot, name, 0), 0);
    // Without a move the round would prove nothing, so the move itself is checked.
    EXPECT_NE(m->heap, heap);
    EXPECT_EQ(SoldAt(m, Field(m, StackGetAt(m, slot, 0), 0)), "moving");
  }
}

TEST(Builtins, FindsNamesInTableOrder) {
  EXPECT_EQ(BuiltinFind("sizetab"), 0);
  EXPECT_EQ(BuiltinFind("mkfun8"), kBuiltinCount - 1);
  EXPECT_EQ(BuiltinFind("Add"), -1);
  // The result indexes kBuiltins directly, so a -1 here would read before the table; the name must
  // be present.
  const Builtin& add = kBuiltins[BuiltinFind("add")];
  EXPECT_EQ(add.args, 2);
  EXPECT_STREQ(add.type, "fun [I I] I");
  EXPECT_EQ(add.opcode, 81);
}

// The look-up groups names by their first byte: every entry is still found at
// its own position, and names sharing a first byte or a prefix are told apart.
TEST(Builtins, FindsEveryEntryAndOnlyExactNames) {
  for (int i = 0; i < kBuiltinCount; i++) EXPECT_EQ(BuiltinFind(kBuiltins[i].name), i) << kBuiltins[i].name;
  // Near misses: the empty name, prefixes of real names, a name with extra letters, a wrong last
  // digit, and a first byte above 127, which must not become a negative index.
  for (const char* name : {"", "s", "su", "subff", "mkfun", "mkfun9", "\xff", "zz"})
    EXPECT_EQ(BuiltinFind(name), -1) << name;
}
