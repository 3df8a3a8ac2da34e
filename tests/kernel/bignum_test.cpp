/*
 * Checks the 128-bit integer natives by calling them through the registered package, as a script
 * would find them. Test values are held as unsigned 128-bit numbers, pushed as raw little-endian
 * blocks, and read back from the result the same way. The environment stays on the stack for the
 * whole test, and each call leaves the stack as it found it. Reference tables cover arithmetic,
 * comparison and decimal texts, while the random natives are checked by seeding the generator
 * again and repeating the draws.
 */
#include "kernel/toplevel/bignum.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kernel/env.h"
#include "kernel/toplevel/baselib.h"
#include "platform/random/random.h"
#include "support/native_call.h"

namespace {

using U128 = unsigned __int128;

// Operands are hex texts, and a null one is left out of the call, so the same table serves natives
// with fewer arguments.
struct ArithmeticCase {
  const char* native;
  std::array<const char*, 3> args;
  const char* result;  // nullptr: nil
};
struct CompareCase {
  const char* a;
  const char* b;
  int result;
};
// The hex must be lower case without leading zeros, since it is also compared with the text that
// comes out.
struct DecimalCase {
  const char* hex;
  const char* decimal;
};

#include "bignum_reference.inc"

// Each digit shifts the value by 4 bits, so more than 32 digits would lose the highest ones. An
// empty text gives 0.
U128 FromHex(std::string_view hex) {
  U128 v = 0;
  for (char c : hex) v = v << 4 | static_cast<U128>(std::stoi(std::string(1, c), nullptr, 16));
  return v;
}

std::string ToHex(U128 v) {
  std::string text;
  // The body runs once even for 0, which gives the digit 0 and not an empty text.
  do {
    text.insert(text.begin(), "0123456789abcdef"[static_cast<int>(v & 15)]);
    v >>= 4;
  } while (v != 0);
  return text;
}

struct Nil {};
using BigList = std::vector<U128>;
// The value at a stack index, pushed again: one block as two arguments.
struct Slot {
  int32_t index;
};
using Operand = std::variant<Nil, U128, int32_t, std::string, BigList, Slot>;

// BigN arguments are raw blocks that the shared argument kinds do not make,
// so the arguments are pushed here and the native found by name.
class BigNum : public NativeTest {
 protected:
  // Starts from nil as the empty environment and notes its stack index. Blocks can move on
  // allocation, so the index is kept, not the value, and Package and Labels read through it anew
  // each time.
  void SetUp() override {
    NativeTest::SetUp();
    ASSERT_EQ(StackPush(m, kNil), 0);
    ASSERT_EQ(RegisterBigNumPackage(m), 0);
    env_slot_ = StackGetTop(m);
  }

  Value Package() { return BlockGetField(m, RefBlock(StackGetAt(m, env_slot_, 0)), 0); }
  Value Labels() { return BlockGetField(m, RefBlock(Package()), PackageLabels); }

  void Push(const Operand& arg) {
    if (const U128* v = std::get_if<U128>(&arg)) {
      int32_t b = BlockAlloc(m, kBigNFields, kRawBlock);
      ASSERT_GE(b, 0);
      // Byte 0 is the lowest, whatever the byte order of the host.
      for (int i = 0; i < kBigNBytes; i++) BlockData(m, b)[i] = static_cast<uint8_t>(*v >> (8 * i));
      ASSERT_EQ(StackPush(m, RefValue(b)), 0);
    } else if (const int32_t* n = std::get_if<int32_t>(&arg)) {
      ASSERT_EQ(StackPush(m, IntValue(*n)), 0);
    } else if (const std::string* s = std::get_if<std::string>(&arg)) {
      ASSERT_EQ(StackPushBuffer(m, s->data(), static_cast<int32_t>(s->size())), 0);
    } else if (const BigList* list = std::get_if<BigList>(&arg)) {
      // The elements are pushed in order and then gathered from the stack into one list.
      for (U128 v : *list) Push(v);
      ASSERT_EQ(ListFromStack(m, static_cast<int32_t>(list->size())), 0);
    } else if (const Slot* slot = std::get_if<Slot>(&arg)) {
      ASSERT_EQ(StackPush(m, StackGetAt(m, slot->index, 0)), 0);
    } else {
      ASSERT_EQ(StackPush(m, kNil), 0);
    }
  }

  // Calls the package's native of that name; the result is valid until the
  // next allocation. A block that dies as the native starts lies below the
  // arguments, so that under stress the native's first allocation slides
  // them.
  Value Call(const char* name, const std::vector<Operand>& args) {
    int32_t before = StackGetTop(m);
    // This is the block meant to die; nothing else refers to it.
    EXPECT_EQ(StackPushBuffer(m, "", 0), 0);
    for (const Operand& arg : args) Push(arg);
    // Moves each argument one slot towards the base, over the block's reference, and the pull then
    // drops the doubled last one. With before at 100, the block is at 99 and two arguments at 98
    // and 97; they end at 99 and 98. Without arguments the loop does nothing and the pull removes
    // the block itself.
    for (int32_t i = before - 1; i > StackGetTop(m); i--) StackSetAt(m, i, 0, StackGetAt(m, i - 1, 0));
    StackPull(m);
    int32_t label = LabelFind(m, Labels(), name);
    EXPECT_GE(label, 0) << name;
    if (label < 0) return kNil;
    Value fv = BlockGetField(m, label, LabelValue);
    // A wrong number of operands in a test would make the native read foreign stack slots, so the
    // count is compared with the registered arity.
    EXPECT_EQ(BlockGetField(m, RefBlock(fv), FunArity), IntValue(static_cast<int32_t>(args.size()))) << name;
    EXPECT_EQ(NativeEntryFunction(m, RefBlock(BlockGetField(m, RefBlock(fv), FunCode)))(m), 0) << name;
    EXPECT_EQ(StackGetTop(m), before - 1) << name << ": one result in place of the arguments";
    Value result = StackPeek(m, 0);
    // Takes the result off the stack again, so that slots noted earlier keep their meaning and
    // calls can follow one another.
    StackSetTop(m, before);
    return result;
  }

  std::optional<U128> BigOf(Value v) {
    if (v == kNil) return std::nullopt;
    EXPECT_EQ(BlockSize(m, RefBlock(v)), kBigNFields);
    U128 x = 0;
    // Goes from the highest byte down, the reverse of what Push does.
    for (int i = kBigNBytes; i-- > 0;) x = x << 8 | BlockData(m, RefBlock(v))[i];
    return x;
  }
  std::string Hex(Value v) {
    std::optional<U128> x = BigOf(v);
    return x ? ToHex(*x) : "nil";
  }
  std::optional<std::string> StringOf(Value v) {
    if (v == kNil) return std::nullopt;
    return StringBytes(m, v);
  }
  std::optional<int32_t> IntOf(Value v) {
    if (v == kNil) return std::nullopt;
    return ValueInt(v);
  }
  // Follows the cells through field 1 until nil. The elements must not be nil, as each is
  // dereferenced.
  std::vector<U128> ListOf(Value list) {
    std::vector<U128> out;
    for (; list != kNil; list = BlockGetField(m, RefBlock(list), 1))
      out.push_back(*BigOf(BlockGetField(m, RefBlock(list), 0)));
    return out;
  }
  int32_t env_slot_ = 0;
};
INSTANTIATE_NATIVE_TEST(BigNum);

}  // namespace

TEST_P(BigNum, RegistersTheTypeAndEveryNative) {
  EXPECT_STREQ(SoldData(m, RefBlock(BlockGetField(m, RefBlock(Package()), PackageName))), "BigNum");
  // The count includes the label of the type BigN, checked next.
  EXPECT_EQ(LabelCount(m, Labels()), 28);
  EXPECT_GE(LabelFindType(m, Labels(), "BigN"), 0);
}

TEST_P(BigNum, ArithmeticMatchesPythonIntegers) {
  for (const ArithmeticCase& c : kArithmeticCases) {
    std::vector<Operand> args;
    for (const char* a : c.args)
      if (a != nullptr) args.emplace_back(FromHex(a));
    EXPECT_EQ(Hex(Call(c.native, args)), c.result != nullptr ? c.result : "nil")
        << c.native << " " << c.args[0] << " " << c.args[1] << " " << (c.args[2] ? c.args[2] : "");
  }
}

TEST_P(BigNum, CompareIsSigned) {
  for (const CompareCase& c : kCompareCases)
    EXPECT_EQ(IntOf(Call("BigCmp", {FromHex(c.a), FromHex(c.b)})), c.result) << c.a << " " << c.b;
}

TEST_P(BigNum, DecimalAndHexadecimalTexts) {
  for (const DecimalCase& c : kDecimalCases) {
    EXPECT_EQ(StringOf(Call("BigToDec", {FromHex(c.hex)})), c.decimal);
    EXPECT_EQ(Hex(Call("BigFromDec", {std::string(c.decimal)})), c.hex);
    EXPECT_EQ(StringOf(Call("BigToAsc", {FromHex(c.hex)})), c.hex);
    EXPECT_EQ(Hex(Call("BigFromAsc", {std::string(c.hex)})), c.hex);
  }
}

// BigFromAsc counts digits and not size, so 34 digits are refused even with leading zeros.
// BigFromDec wraps instead: 2^128 + 5 gives 5. BigFromString puts the first byte lowest, so bytes
// 1 and 2 make 0x201, and more than 16 bytes give 0, not nil.
TEST_P(BigNum, TextsIn) {
  struct Case {
    const char* native;
    std::string text;
    const char* hex;
  } cases[] = {
      {"BigFromAsc", "", "0"},
      {"BigFromAsc", "00000000000000000000000000000000ab", "nil"},  // 34 digits
      {"BigFromAsc", std::string(32, 'F'), "ffffffffffffffffffffffffffffffff"},
      {"BigFromAsc", std::string(33, 'f'), "nil"},
      {"BigFromAsc", "aBcD", "abcd"},
      {"BigFromAsc", "0x10", "nil"},
      {"BigFromAsc", "-1", "nil"},
      {"BigFromAsc", " 1", "nil"},
      {"BigFromDec", "", "0"},
      {"BigFromDec", "-", "0"},
      {"BigFromDec", "-5", "fffffffffffffffffffffffffffffffb"},
      {"BigFromDec", "340282366920938463463374607431768211456", "0"},  // 2^128 wraps
      {"BigFromDec", "340282366920938463463374607431768211461", "5"},
      {"BigFromDec", "12a", "nil"},
      {"BigFromDec", "+5", "nil"},
      {"BigFromDec", "5-", "nil"},
      {"BigFromDec", "--5", "nil"},
      {"BigFromString", "", "0"},
      {"BigFromString", std::string("\x01\x02", 2), "201"},
      {"BigFromString", std::string("\0\0\x01", 3), "10000"},
      {"BigFromString", std::string(15, '\0') + "\x80", "80000000000000000000000000000000"},
      {"BigFromString", std::string(17, '\x01'), "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Hex(Call(c.native, {c.text})), c.hex) << c.native << " " << c.text;
}

// BigToString drops the high zero bytes, which leaves nothing for 0. BigToStringn gives exactly n
// bytes, padding with zeros or cutting the high end, and refuses 16 and -1.
TEST_P(BigNum, BytesOut) {
  struct Case {
    const char* native;
    std::vector<Operand> args;
    std::optional<std::string> bytes;
  } cases[] = {
      {"BigToString", {U128(0)}, ""},
      {"BigToString", {U128(0x201)}, std::string("\x01\x02", 2)},
      {"BigToString", {U128(0x10000)}, std::string("\0\0\x01", 3)},
      {"BigToString", {~U128(0)}, std::string(16, '\xff')},
      {"BigToStringn", {U128(0x201), 0}, ""},
      {"BigToStringn", {U128(0x201), 4}, std::string("\x01\x02\0\0", 4)},
      {"BigToStringn", {~U128(0), 15}, std::string(15, '\xff')},
      {"BigToStringn", {U128(0x201), 16}, std::nullopt},
      {"BigToStringn", {U128(0x201), -1}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(StringOf(Call(c.native, c.args)), c.bytes) << c.native;
}

// BigFromInt keeps the 32-bit pattern without extending the sign, so -5 becomes 4294967291.
// BigToInt keeps the low 31 bits as a signed number: 0x40000000 turns negative and 0x80000000
// gives 0.
TEST_P(BigNum, Integers) {
  EXPECT_EQ(Hex(Call("BigFromInt", {-5})), "fffffffb");
  EXPECT_EQ(StringOf(Call("BigToDec", {U128(0xfffffffb)})), "4294967291");
  EXPECT_EQ(StringOf(Call("BigToDec", {FromHex("fffffffffffffffffffffffffffffffb")})), "-5");
  struct Case {
    U128 big;
    int32_t n;
  } cases[] = {
      {0xfffffffb, -5}, {(U128(1) << 32) + 5, 5}, {0x40000000, -0x40000000}, {0x80000000, 0}, {0x3fffffff, 0x3fffffff}};
  for (const Case& c : cases) EXPECT_EQ(IntOf(Call("BigToInt", {c.big})), c.n) << ToHex(c.big);
}

TEST_P(BigNum, NilArgumentsGiveNil) {
  for (int32_t i = 0; i < LabelCount(m, Labels()); i++) {
    Value label = LabelNth(m, Labels(), i);
    int32_t arity = ValueInt(BlockGetField(m, RefBlock(label), LabelKind));
    if (arity <= 0) continue;
    // Copied out of the block before the call, because the call allocates and may move it.
    std::string name = SoldData(m, RefBlock(BlockGetField(m, RefBlock(label), LabelName)));
    EXPECT_EQ(Call(name.c_str(), std::vector<Operand>(static_cast<size_t>(arity), Nil{})), kNil) << name;
  }
  // One nil beside good operands must be enough for nil.
  EXPECT_EQ(Call("BigAdd", {U128(1), Nil{}}), kNil);
  EXPECT_EQ(Call("BigExpn", {U128(1), U128(1), Nil{}}), kNil);
}

TEST_P(BigNum, ArgumentsStayUnchanged) {
  U128 minus_three = ~U128(0) - 2;
  Push(minus_three);
  // Both operands are the same block, so a native that used an operand as its work space would
  // spoil the other or the value kept here.
  Slot kept{StackGetTop(m)};
  EXPECT_EQ(Hex(Call("BigMul", {kept, kept})), "9");
  EXPECT_EQ(BigOf(StackPull(m)), minus_three);
}

TEST_P(BigNum, RandomLimbsComeFromRand) {
  PlatformSrand(77);
  std::optional<U128> r = BigOf(Call("BigRand", {}));
  PlatformSrand(77);
  U128 expected = 0;
  // Eight draws are laid 16 bits apart, the first one lowest.
  for (int i = 0; i < 8; i++) expected |= static_cast<U128>(PlatformRand()) << (16 * i);
  // The two top bits are clear, so the number is never negative when read as signed.
  expected &= ~(U128(3) << 126);
  EXPECT_EQ(r, expected);
}

// Sizes from 1 to 127 bits are accepted. One bit can only give 1. Of the 3-bit primes 5 and 7,
// only 5 fits, because 7 - 1 is a multiple of 3 and such primes are not drawn.
TEST_P(BigNum, PrimalDrawsPrimesOfTheSize) {
  for (Operand bits : std::vector<Operand>{0, -1, 128, Nil{}}) EXPECT_EQ(Call("BigPrimal", {bits}), kNil);
  EXPECT_EQ(Hex(Call("BigPrimal", {1})), "1");
  for (uint32_t seed = 0; seed < 4; seed++) {
    PlatformSrand(seed);
    EXPECT_EQ(Hex(Call("BigPrimal", {2})), "3");
    EXPECT_EQ(Hex(Call("BigPrimal", {3})), "5");
  }
  PlatformSrand(1);
  for (int32_t bits : {4, 8, 20, 31, 64, 100, 127}) {
    U128 p = *BigOf(Call("BigPrimal", {bits}));
    // The highest bit of the asked size must be set, with nothing above it.
    EXPECT_EQ(p >> (bits - 1), 1u) << bits;
    EXPECT_NE((p - 1) % 3, 0u) << bits;
    if (bits <= 31) {
      // Trial division up to the square root is a full proof and still quick at 31 bits.
      for (U128 d = 2; d * d <= p; d++) ASSERT_NE(p % d, 0u) << ToHex(p);
    } else {
      // Larger numbers get Fermat's test instead: for a prime p, base^(p-1) mod p is 1. It is
      // strong evidence but no proof.
      for (U128 base : {2, 3, 5, 7, 11, 13})
        EXPECT_EQ(Hex(Call("BigExpn", {base, p - 1, p})), "1") << bits << " bits, base " << ToHex(base);
    }
  }
}

// The text is filled up to a multiple of n and followed by one trailer block. Ten bytes with n = 4
// need 2 filler bytes, which makes 3 blocks and the trailer.
TEST_P(BigNum, ListFromStringSplitsWithFillerAndTrailer) {
  struct Case {
    int32_t length, n;
    size_t blocks;
    int filler;
  } cases[] = {{10, 4, 4, 2}, {8, 4, 3, 0}, {0, 4, 1, 0}, {3, 1, 4, 0}, {16, 15, 3, 14}, {7, 15, 2, 8}, {45, 15, 4, 0}};
  for (const Case& c : cases) {
    std::string text;
    for (int32_t i = 0; i < c.length; i++) text += static_cast<char>(i * 37 + 1);
    PlatformSrand(5);
    std::vector<U128> blocks = ListOf(Call("BigListFromString", {text, c.n}));
    ASSERT_EQ(blocks.size(), c.blocks) << c.length << "/" << c.n;
    // Expected: the text's bytes, then one rand byte per filler position;
    // the trailer's byte 0 counts the filler.
    PlatformSrand(5);
    std::string expected = text;
    if (c.filler > 0) {
      std::string random;
      // A whole block is drawn even for a short filler, and none without filler; the trailer's
      // bytes match only if the draws here keep that count.
      for (int i = 0; i < kBigNBytes; i++) random += static_cast<char>(PlatformRand());
      // The filler is taken at the positions it fills in the last block: for 10 bytes and n = 4,
      // random bytes 2 and 3.
      expected += random.substr(static_cast<size_t>(c.n - c.filler), static_cast<size_t>(c.filler));
    }
    std::string trailer;
    for (int i = 0; i < kBigNBytes; i++) trailer += static_cast<char>(PlatformRand());
    trailer[0] = static_cast<char>(c.filler);
    expected += trailer.substr(0, static_cast<size_t>(c.n));
    std::string joined;
    for (U128 b : blocks) {
      // Only the low n bytes of a block carry data; the rest must be zero.
      EXPECT_EQ(b >> (8 * c.n), 0u);
      for (int32_t i = 0; i < c.n; i++) joined += static_cast<char>(b >> (8 * i));
    }
    EXPECT_EQ(joined, expected) << c.length << "/" << c.n;

    EXPECT_EQ(StringOf(Call("BigListToString", {blocks, c.n})), text) << c.length << "/" << c.n;
  }
  for (int32_t n : {0, 16, -1}) EXPECT_EQ(Call("BigListFromString", {std::string("abc"), n}), kNil) << n;
}

// The low byte of the last block says how many bytes to drop from the end of the others. It may
// exceed n: 5 dropped from two blocks of 4 leaves abc. Dropping exactly what is there gives an
// empty text, and asking for more gives nil.
TEST_P(BigNum, ListToStringRefusesTrailersThatAskTooMuch) {
  struct Case {
    std::vector<U128> list;
    int32_t n;
    std::optional<std::string> text;
  } cases[] = {
      {{0}, 4, ""},
      {{3}, 4, std::nullopt},
      {{0x64636261, 5}, 4, std::nullopt},
      {{0x64636261, 4}, 4, ""},
      {{0x64636261, 3}, 4, "a"},
      {{0x64636261, 0x65, 5}, 4, "abc"},
      {{0x64636261, 0}, 0, std::nullopt},
      {{0x64636261, 0}, 16, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StringOf(Call("BigListToString", {c.list, c.n})), c.text) << c.list.size() << "/" << c.n;
  }
}

// The second reading may equal the first, as the clock need not advance between two calls.
TEST_P(BigNum, TimeFillsTheLowSixtyFourBits) {
  U128 first = *BigOf(Call("BigTime", {}));
  U128 second = *BigOf(Call("BigTime", {}));
  EXPECT_EQ(second >> 64, 0u);
  EXPECT_GE(second, first);
  EXPECT_EQ(Hex(Call("BigNul", {})), "0");
}
