#include "kernel/toplevel/bignum.h"

#include <chrono>
#include <cstring>
#include <optional>
#include <string>

#include "kernel/env.h"
#include "kernel/machine.h"
#include "kernel/toplevel/baselib.h"
#include "kernel/toplevel/registration.h"
#include "platform/random/random.h"

namespace {

// Unsigned throughout: wrapping is the defined result, never overflow.
using U128 = unsigned __int128;
using MaybeBig = std::optional<U128>;

constexpr U128 kSignBit = U128(1) << 127;
constexpr int kMillerRabinTrials = 16;
constexpr int32_t kMaxBlockBytes = 15;

bool IsNegative(U128 a) { return (a & kSignBit) != 0; }
U128 Magnitude(U128 a) { return IsNegative(a) ? -a : a; }
// The shift loops behind the modular operations double a modulus, so only
// 1 .. 2^127 - 1 have a result.
bool IsModulus(U128 n) { return n != 0 && !IsNegative(n); }

U128 BigLoad(const uint8_t* bytes, int32_t count = kBigNBytes) {
  U128 v = 0;
  for (int32_t i = count; i-- > 0;) v = v << 8 | bytes[i];
  return v;
}
void BigStore(U128 v, uint8_t* bytes) {
  for (int32_t i = 0; i < kBigNBytes; i++) bytes[i] = static_cast<uint8_t>(v >> (8 * i));
}

// For a negative a the result is n - (|a| mod n): n itself, not 0, when n
// divides a.
U128 BigModulo(U128 a, U128 n) {
  U128 r = Magnitude(a) % n;
  return IsNegative(a) ? n - r : r;
}

// Truncates toward zero.
MaybeBig BigDivide(U128 a, U128 b) {
  if (b == 0) return std::nullopt;
  U128 q = Magnitude(a) / Magnitude(b);
  return IsNegative(a) != IsNegative(b) ? -q : q;
}

U128 BigMulMod(U128 a, U128 b, U128 n) {
  a = BigModulo(a, n);
  b = BigModulo(b, n);
  U128 r = 0;
  for (; a != 0; a >>= 1) {
    if ((a & 1) != 0) {
      r += b;
      if (r >= n) r -= n;
    }
    b += b;
    if (b >= n) b -= n;
  }
  return r;
}

// The result starts at 1 unreduced: e = 0 gives 1 even for n = 1.
U128 BigPowMod(U128 a, U128 e, U128 n) {
  U128 base = BigModulo(a, n);
  U128 r = 1;
  for (; e != 0; e >>= 1) {
    if ((e & 1) != 0) r = BigMulMod(r, base, n);
    base = BigMulMod(base, base, n);
  }
  return r;
}

// Equal to Euclid's walk over BigModulo wherever that walk is defined (a
// positive b), and it ends for every pair; the gcd with 0 is the other
// operand, sign included.
U128 BigGcd(U128 a, U128 b) {
  if (a == 0) return b;
  if (b == 0) return a;
  U128 x = Magnitude(b);
  U128 y = Magnitude(a);
  while (x != 0) {
    U128 r = y % x;
    y = x;
    x = r;
  }
  return y;
}

// Extended Euclid; s0 * a = gcd(a, n) (mod n). n is a modulus or 0 (then 1).
U128 BigInverse(U128 a, U128 n) {
  U128 r0 = a, r1 = n, s0 = 1, s1 = 0;
  while (r1 != 0) {
    U128 q = *BigDivide(r0, r1);
    U128 s2 = BigModulo(s0 - BigMulMod(q, s1, n), n);
    s0 = s1;
    s1 = s2;
    U128 r2 = BigModulo(r0, r1);
    r0 = r1;
    r1 = r2;
  }
  return s0;
}

// One rand value per limb, limb 0 first; 0 <= r < 2^126.
U128 BigRandomFill() {
  U128 v = 0;
  for (int i = 0; i < 8; i++) v |= static_cast<U128>(PlatformRand() & 0xffff) << (16 * i);
  return v & ~(U128(3) << 126);
}

// An odd number of exactly bits bits, 2 <= bits <= 127.
U128 BigRandomBits(int bits) {
  U128 v;
  do v = BigRandomFill() | 1;
  while (v == 1);
  v |= U128(1) << (bits - 1);
  return v & ((U128(1) << bits) - 1);
}

// n >= 3. It makes s squarings, one more than the textbook trial, so n - 1
// after the last squaring also passes.
bool MillerRabinTrial(U128 n) {
  if ((n & 1) == 0) return false;
  U128 base;
  do base = BigModulo(BigRandomFill(), n);
  while (base == 0);
  U128 d = n - 1;
  int s = 0;
  for (; (d & 1) == 0; d >>= 1) s++;
  U128 x = BigPowMod(base, d, n);
  if (x == 1 || x == n - 1) return true;
  for (int i = 0; i < s; i++) {
    x = BigMulMod(x, x, n);
    if (x == 1) return false;
    if (x == n - 1) return true;
  }
  return false;
}

// p - 1 is never divisible by 3.
U128 BigRandomPrime(int bits) {
  for (;;) {
    U128 p = BigRandomBits(bits);
    if (BigGcd(p - 1, 3) != 1) continue;
    int passed = 0;
    while (passed < kMillerRabinTrials && MillerRabinTrial(p)) passed++;
    if (passed == kMillerRabinTrials) return p;
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

MaybeBig FromHex(const char* text, int32_t length) {
  if (length > 32) return std::nullopt;
  U128 v = 0;
  for (int32_t i = 0; i < length; i++) {
    int d = HexDigit(text[i]);
    if (d < 0) return std::nullopt;
    v = v << 4 | static_cast<U128>(d);
  }
  return v;
}

std::string ToHex(U128 v) {
  std::string text;
  do {
    text.insert(text.begin(), "0123456789abcdef"[static_cast<int>(v & 15)]);
    v >>= 4;
  } while (v != 0);
  return text;
}

// Digits beyond 128 bits wrap.
MaybeBig FromDecimal(const char* text, int32_t length) {
  bool negative = length > 0 && text[0] == '-';
  U128 v = 0;
  for (int32_t i = negative ? 1 : 0; i < length; i++) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    v = v * 10 + static_cast<U128>(text[i] - '0');
  }
  return negative ? -v : v;
}

std::string ToDecimal(U128 v) {
  U128 magnitude = Magnitude(v);
  std::string text;
  do {
    text.insert(text.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  } while (magnitude != 0);
  if (IsNegative(v)) text.insert(text.begin(), '-');
  return text;
}

// --- argument and result helpers --------------------------------------------

bool BigArg(Machine* m, int32_t depth, U128* v) {
  Value x = StackPeek(m, depth);
  if (!ValueIsRef(x)) return false;
  *v = BigLoad(BlockData(m, RefBlock(x)));
  return true;
}

bool IntArg(Machine* m, int32_t depth, int32_t* n) {
  Value x = StackPeek(m, depth);
  if (x == kNil) return false;
  *n = ValueInt(x);
  return true;
}

// Pushes a new BigN of v; the block is filled before anything else allocates.
int PushBig(Machine* m, U128 v) {
  int32_t b = BlockAlloc(m, kBigNFields, kRawBlock);
  if (b < 0) return ErrMemory;
  BigStore(v, BlockData(m, b));
  return StackPush(m, RefValue(b));
}

int ReturnBig(Machine* m, int32_t nargs, MaybeBig v) {
  if (!v) return NativeReturn(m, nargs, kNil);
  int rc = PushBig(m, *v);
  return rc != 0 || nargs == 0 ? rc : NativeReturnTop(m, nargs);
}

// The count lowest bytes of v.
int ReturnBytes(Machine* m, int32_t nargs, U128 v, int32_t count) {
  uint8_t bytes[kBigNBytes];
  BigStore(v, bytes);
  return NativeReturnBytes(m, nargs, bytes, count);
}

int ReturnText(Machine* m, int32_t nargs, const std::string& text) {
  return NativeReturnBytes(m, nargs, text.data(), static_cast<int64_t>(text.size()));
}

template <typename Op>
int Unary(Machine* m, Op op) {
  U128 a;
  if (!BigArg(m, 0, &a)) return NativeReturn(m, 1, kNil);
  return op(a);
}

template <typename Op>
int Binary(Machine* m, Op op) {
  U128 a, b;
  if (!BigArg(m, 1, &a) || !BigArg(m, 0, &b)) return NativeReturn(m, 2, kNil);
  return ReturnBig(m, 2, op(a, b));
}

// (a, b, n) with a modulus n, else nil.
template <typename Op>
int Modular(Machine* m, Op op) {
  U128 a, b, n;
  if (!BigArg(m, 2, &a) || !BigArg(m, 1, &b) || !BigArg(m, 0, &n) || !IsModulus(n)) return NativeReturn(m, 3, kNil);
  return ReturnBig(m, 3, op(a, b, n));
}

template <typename Parse>
int FromText(Machine* m, Parse parse) {
  const char* text;
  int32_t length;
  if (!StringGet(m, StackPeek(m, 0), &text, &length)) return NativeReturn(m, 1, kNil);
  return ReturnBig(m, 1, parse(text, length));
}

// --- natives -----------------------------------------------------------------

int BigFromString(Machine* m) {
  return FromText(m, [](const char* text, int32_t length) -> MaybeBig {
    if (length > kBigNBytes) return 0;
    return BigLoad(reinterpret_cast<const uint8_t*>(text), length);
  });
}

int BigToString(Machine* m) {
  return Unary(m, [m](U128 a) {
    int32_t count = 0;
    for (U128 v = a; v != 0; v >>= 8) count++;
    return ReturnBytes(m, 1, a, count);
  });
}

int BigFromAsc(Machine* m) { return FromText(m, FromHex); }

int BigToAsc(Machine* m) {
  return Unary(m, [m](U128 a) { return ReturnText(m, 1, ToHex(a)); });
}

int BigRand(Machine* m) { return ReturnBig(m, 0, BigRandomFill()); }

int BigPrimal(Machine* m) {
  int32_t bits;
  if (!IntArg(m, 0, &bits) || bits <= 0 || bits > 127) return NativeReturn(m, 1, kNil);
  return ReturnBig(m, 1, bits == 1 ? 1 : BigRandomPrime(bits));
}

int BigAdd(Machine* m) {
  return Binary(m, [](U128 a, U128 b) -> MaybeBig { return a + b; });
}

int BigSub(Machine* m) {
  return Binary(m, [](U128 a, U128 b) -> MaybeBig { return a - b; });
}

int BigXor(Machine* m) {
  return Binary(m, [](U128 a, U128 b) -> MaybeBig { return a ^ b; });
}

int BigMod(Machine* m) {
  return Binary(m, [](U128 a, U128 n) -> MaybeBig {
    if (!IsModulus(n)) return std::nullopt;
    return BigModulo(a, n);
  });
}

int BigMuln(Machine* m) { return Modular(m, BigMulMod); }

int BigExpn(Machine* m) { return Modular(m, BigPowMod); }

int BigInvn(Machine* m) {
  return Binary(m, [](U128 a, U128 n) -> MaybeBig {
    if (IsNegative(n)) return std::nullopt;
    return BigInverse(a, n);
  });
}

int BigDiv(Machine* m) { return Binary(m, BigDivide); }

// Two's-complement products wrap the same for either sign.
int BigMul(Machine* m) {
  return Binary(m, [](U128 a, U128 b) -> MaybeBig { return a * b; });
}

int BigPgcd(Machine* m) {
  return Binary(m, [](U128 a, U128 b) -> MaybeBig { return BigGcd(a, b); });
}

int BigCmp(Machine* m) {
  U128 a, b;
  if (!BigArg(m, 1, &a) || !BigArg(m, 0, &b)) return NativeReturn(m, 2, kNil);
  // Flipping the sign bit orders signed values as unsigned ones.
  a ^= kSignBit;
  b ^= kSignBit;
  return NativeReturn(m, 2, IntValue(a > b ? 1 : a == b ? 0 : -1));
}

int BigToStringn(Machine* m) {
  U128 a;
  int32_t count;
  if (!BigArg(m, 1, &a) || !IntArg(m, 0, &count) || count < 0 || count > kMaxBlockBytes)
    return NativeReturn(m, 2, kNil);
  return ReturnBytes(m, 2, a, count);
}

// Every element but the last gives its n lowest bytes; the last one's low
// byte counts the filler bytes to drop from the end.
int BigListToString(Machine* m) {
  Value list = StackPeek(m, 1);
  int32_t n;
  if (!IntArg(m, 0, &n) || n < 1 || n > kMaxBlockBytes) return NativeReturn(m, 2, kNil);
  std::string out;
  MaybeBig last;
  for (Value cell = list; ValueIsRef(cell); cell = BlockGetField(m, RefBlock(cell), 1)) {
    Value element = BlockGetField(m, RefBlock(cell), 0);
    if (!ValueIsRef(element)) return NativeReturn(m, 2, kNil);
    if (last) {
      uint8_t bytes[kBigNBytes];
      BigStore(*last, bytes);
      out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
    }
    last = BigLoad(BlockData(m, RefBlock(element)));
  }
  size_t filler = last ? static_cast<size_t>(*last & 0xff) : 0;
  if (!last || filler > out.size()) return NativeReturn(m, 2, kNil);
  out.resize(out.size() - filler);
  return ReturnText(m, 2, out);
}

// Blocks of n bytes; the last partial one is filled up with random bytes,
// and a trailer block of random bytes has the filler count in byte 0.
int BigListFromString(Machine* m) {
  const char* text;
  int32_t length;
  int32_t n;
  if (!StringGet(m, StackPeek(m, 1), &text, &length) || !IntArg(m, 0, &n) || n < 1 || n > kMaxBlockBytes)
    return NativeReturn(m, 2, kNil);
  std::string bytes(text, static_cast<size_t>(length));  // the pushes below allocate
  const uint8_t* in = reinterpret_cast<const uint8_t*>(bytes.data());
  auto random_block = [](uint8_t block[kBigNBytes]) {
    for (int32_t i = 0; i < kBigNBytes; i++) block[i] = static_cast<uint8_t>(PlatformRand());
  };
  int32_t whole = length / n;
  int32_t rest = length % n;
  int rc = 0;
  for (int32_t i = 0; i < whole && rc == 0; i++) rc = PushBig(m, BigLoad(in + static_cast<size_t>(i) * n, n));
  uint8_t block[kBigNBytes];
  if (rest > 0 && rc == 0) {
    random_block(block);
    std::memcpy(block, in + static_cast<size_t>(whole) * n, static_cast<size_t>(rest));
    rc = PushBig(m, BigLoad(block, n));
  }
  if (rc == 0) {
    random_block(block);
    block[0] = static_cast<uint8_t>(rest > 0 ? n - rest : 0);
    rc = PushBig(m, BigLoad(block, n));
  }
  if (rc == 0) rc = ListFromStack(m, whole + (rest > 0) + 1);
  return rc != 0 ? rc : NativeReturnTop(m, 2);
}

int BigNul(Machine* m) { return ReturnBig(m, 0, 0); }

// The integer's 32-bit two's complement: -5 becomes 2^32 - 5.
int BigFromInt(Machine* m) {
  int32_t n;
  if (!IntArg(m, 0, &n)) return NativeReturn(m, 1, kNil);
  return ReturnBig(m, 1, static_cast<uint32_t>(n));
}

// The low 32 bits as a signed integer; the script integer keeps bits 0-30.
int BigToInt(Machine* m) {
  return Unary(m, [m](U128 a) { return NativeReturn(m, 1, IntValue(static_cast<int32_t>(static_cast<uint32_t>(a)))); });
}

int BigNeg(Machine* m) {
  return Unary(m, [m](U128 a) { return ReturnBig(m, 1, -a); });
}

int BigFromDec(Machine* m) { return FromText(m, FromDecimal); }

int BigToDec(Machine* m) {
  return Unary(m, [m](U128 a) { return ReturnText(m, 1, ToDecimal(a)); });
}

// A monotonic nanosecond count stands in for the time-stamp counter.
int BigTime(Machine* m) {
  auto ticks = std::chrono::steady_clock::now().time_since_epoch();
  return ReturnBig(m, 0, static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(ticks).count()));
}

const NativeRecord kBigNumPackage[] = {
    {"BigN", KindType, {}, nullptr},
    {"BigFromString", 1, BigFromString, "fun [S] BigN"},
    {"BigToString", 1, BigToString, "fun [BigN] S"},
    {"BigFromAsc", 1, BigFromAsc, "fun [S] BigN"},
    {"BigToAsc", 1, BigToAsc, "fun [BigN] S"},
    {"BigRand", 0, BigRand, "fun [] BigN"},
    {"BigPrimal", 1, BigPrimal, "fun [I] BigN"},
    {"BigAdd", 2, BigAdd, "fun [BigN BigN] BigN"},
    {"BigSub", 2, BigSub, "fun [BigN BigN] BigN"},
    {"BigXor", 2, BigXor, "fun [BigN BigN] BigN"},
    {"BigMod", 2, BigMod, "fun [BigN BigN] BigN"},
    {"BigMuln", 3, BigMuln, "fun [BigN BigN BigN] BigN"},
    {"BigExpn", 3, BigExpn, "fun [BigN BigN BigN] BigN"},
    {"BigInvn", 2, BigInvn, "fun [BigN BigN] BigN"},
    {"BigDiv", 2, BigDiv, "fun [BigN BigN] BigN"},
    {"BigMul", 2, BigMul, "fun [BigN BigN] BigN"},
    {"BigPgcd", 2, BigPgcd, "fun [BigN BigN] BigN"},
    {"BigCmp", 2, BigCmp, "fun [BigN BigN] I"},
    {"BigToStringn", 2, BigToStringn, "fun [BigN I] S"},
    {"BigListToString", 2, BigListToString, "fun [[BigN r1] I] S"},
    {"BigListFromString", 2, BigListFromString, "fun [S I] [BigN r1]"},
    {"BigNul", 0, BigNul, "fun [] BigN"},
    {"BigFromInt", 1, BigFromInt, "fun [I] BigN"},
    {"BigToInt", 1, BigToInt, "fun [BigN] I"},
    {"BigNeg", 1, BigNeg, "fun [BigN] BigN"},
    {"BigFromDec", 1, BigFromDec, "fun [S] BigN"},
    {"BigToDec", 1, BigToDec, "fun [BigN] S"},
    {"BigTime", 0, BigTime, "fun [] BigN"},
};

}  // namespace

int RegisterBigNumPackage(Machine* m) {
  return PackageRegisterRecords(m, "BigNum", sizeof kBigNumPackage / sizeof kBigNumPackage[0], kBigNumPackage);
}
