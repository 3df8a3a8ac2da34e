/*
 * Implements the number, list, array and time natives of the base package and the table that
 * registers them together with the string and compression natives. A native peeks at its
 * arguments, the last one at depth 0, and puts one result in their place; returning 0 without
 * touching the stack leaves a nil argument as the result. Values needed after an allocation are
 * kept in stack slots and read again from there, because blocks may move. Failed pushes and
 * allocations in the list and time code end the native with ErrMemory.
 */
#include "kernel/toplevel/baselib.h"

#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "kernel/comm.h"
#include "kernel/env.h"
#include "kernel/float_functions.h"
#include "kernel/numbers.h"
#include "kernel/toplevel/mzip.h"
#include "kernel/toplevel/registration.h"
#include "kernel/vm/interp.h"
#include "platform/random/random.h"

namespace {

// Replaces the single argument by the text up to its first NUL, so it does not suit bytes that may
// hold NULs.
int ReturnText(Machine* m, const char* text) { return NativeReturnBytes(m, 1, text, std::strlen(text)); }

// The maths is done in long double and rounded to a float once, here.
int ReturnFloat(Machine* m, int32_t nargs, long double x) {
  return NativeReturn(m, nargs, FloatValue(static_cast<float>(x)));
}

// nil stays nil; otherwise f of the argument.
int FloatUnary(Machine* m, long double (*f)(long double)) {
  Value a = StackPeek(m, 0);
  if (a == kNil) return 0;
  return ReturnFloat(m, 1, f(ValueFloat(a)));
}

// The first script argument lies deeper, at depth 1. Nil on either side gives nil, and both
// arguments are popped in either case.
int FloatBinary(Machine* m, long double (*f)(long double, long double)) {
  Value a = StackPeek(m, 1);
  Value b = StackPeek(m, 0);
  if (a == kNil || b == kNil) return NativeReturn(m, 2, kNil);
  return ReturnFloat(m, 2, f(ValueFloat(a), ValueFloat(b)));
}

// Follows FloatBinary, over integers: for max of 3 and 7, a is 3 from depth 1 and b is 7 from
// depth 0.
int IntBinary(Machine* m, int32_t (*f)(int32_t, int32_t)) {
  Value a = StackPeek(m, 1);
  Value b = StackPeek(m, 0);
  if (a == kNil || b == kNil) return NativeReturn(m, 2, kNil);
  return NativeReturn(m, 2, IntValue(f(ValueInt(a), ValueInt(b))));
}

// The integer as text through one of the number printers.
int IntToText(Machine* m, bool (*print)(int32_t, char*)) {
  Value a = StackPeek(m, 0);
  if (a == kNil) return 0;
  char text[64];
  return ReturnText(m, print(ValueInt(a), text) ? text : "");
}

// Shared by atoi and htoi. The parser's return value is not looked at, so a text that is only
// partly a number gives the value stored when parsing stopped. A value that is not a reference,
// such as nil, is left as the result.
int TextToInt(Machine* m, bool (*parse)(const char*, int32_t*), bool skip_hex_prefix) {
  Value s = StackPeek(m, 0);
  if (!ValueIsRef(s)) return 0;
  std::string text = StringBytes(m, s);
  const char* p = text.c_str();
  // The hex parser is handed the digits alone: "0x1F" is read from "1F". The test of p[1] is in
  // range because an empty text already fails at p[0].
  if (skip_hex_prefix && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
  int32_t n;
  parse(p, &n);
  return NativeReturn(m, 1, IntValue(n));
}

}  // namespace

// --- numbers -----------------------------------------------------------------

int Native_rand(Machine* m) { return StackPush(m, IntValue(PlatformRand())); }

int Native_srand(Machine* m) {
  Value n = StackPeek(m, 0);
  if (n == kNil) return 0;
  // A negative seed is passed on as its unsigned 32-bit pattern.
  PlatformSrand(static_cast<uint32_t>(ValueInt(n)));
  return NativeReturn(m, 1, IntValue(0));
}

int Native_max(Machine* m) {
  return IntBinary(m, [](int32_t a, int32_t b) { return a > b ? a : b; });
}

int Native_min(Machine* m) {
  return IntBinary(m, [](int32_t a, int32_t b) { return a < b ? a : b; });
}

int Native_abs(Machine* m) {
  Value a = StackPeek(m, 0);
  if (a == kNil) return 0;
  // The most negative integer's opposite wraps back to itself.
  int32_t n = ValueInt(a);
  return NativeReturn(m, 1, IntValue(n < 0 ? -n : n));
}

int Native_itoa(Machine* m) { return IntToText(m, DecimalToText); }
int Native_itoh(Machine* m) { return IntToText(m, HexToText); }
int Native_atoi(Machine* m) { return TextToInt(m, ParseDecimal, false); }
int Native_htoi(Machine* m) { return TextToInt(m, HexParse, true); }

int Native_ftoa(Machine* m) {
  Value a = StackPeek(m, 0);
  if (a == kNil) return 0;
  char text[64];
  // A printer that reports failure gives an empty string, not nil.
  return ReturnText(m, FloatToText(ValueFloat(a), text) ? text : "");
}

int Native_atof(Machine* m) {
  Value s = StackPeek(m, 0);
  if (!ValueIsRef(s)) return 0;
  float f;
  // The temporary string lives until the end of this statement, so its characters stay valid while
  // the parser reads them.
  ParseFloatLiteral(StringBytes(m, s).c_str(), &f);
  return NativeReturn(m, 1, FloatValue(f));
}

// The functions passed here are the long double forms of the C library, with no range check of
// their own: acos of 2 gives NaN, not nil.
int Native_absf(Machine* m) { return FloatUnary(m, fabsl); }
int Native_cos(Machine* m) { return FloatUnary(m, cosl); }
int Native_sin(Machine* m) { return FloatUnary(m, sinl); }
int Native_tan(Machine* m) { return FloatUnary(m, tanl); }
int Native_acos(Machine* m) { return FloatUnary(m, acosl); }
int Native_asin(Machine* m) { return FloatUnary(m, asinl); }
int Native_atan(Machine* m) { return FloatUnary(m, atanl); }
int Native_log(Machine* m) { return FloatUnary(m, logl); }
int Native_log10(Machine* m) { return FloatUnary(m, log10l); }
int Native_exp(Machine* m) { return FloatUnary(m, expl); }
// Goes through FloatFunctionOf instead of FloatUnary. RegisterBasePackage also names this function
// to the interpreter as kSqrt, so the two must keep meaning the same operation.
int Native_sqrt(Machine* m) {
  Value a = StackPeek(m, 0);
  if (a == kNil) return 0;
  return NativeReturn(m, 1, FloatFunctionOf(FloatFunction::kSqrt, a));
}

int Native_sqr(Machine* m) {
  return FloatUnary(m, [](long double x) { return x * x; });
}

// The first argument is the x coordinate.
int Native_atan2(Machine* m) {
  // The C function takes y first, hence the swap: a script call with x 0 and y 1 gives half of pi.
  return FloatBinary(m, [](long double x, long double y) { return atan2l(y, x); });
}

int Native_pow(Machine* m) { return FloatBinary(m, powl); }

int Native_rootn(Machine* m) {
  // The root is computed as a power: for 8 and 3 this is 8 to the power 1/3, about 2.
  return FloatBinary(m, [](long double a, long double b) { return powl(a, 1.0L / b); });
}

// Pushes a ready-made value word as it stands, without a conversion by FloatValue; there is no
// argument to pop.
int Native_PIf(Machine* m) { return StackPush(m, static_cast<Value>(0x40490FDC)); }
int Native_Ef(Machine* m) { return StackPush(m, static_cast<Value>(0x402DF854)); }

// --- lists and arrays --------------------------------------------------------

namespace {

// Pushes the elements one by one, from the last down when reverse is set, then has ListFromStack
// gather the n pushed values into a list that replaces the array.
int TabToList(Machine* m, bool reverse) {
  Value tab = StackPeek(m, 0);
  if (!ValueIsRef(tab)) return 0;
  // The slot number of the array stays valid while the pushes raise the top, which a depth from
  // the top would not.
  int32_t slot = StackGetTop(m);
  int32_t n = BlockSize(m, RefBlock(tab));
  for (int32_t i = 0; i < n; i++) {
    // Each push may move the array.
    Value v = BlockGetField(m, RefBlock(StackGetAt(m, slot, 0)), reverse ? n - 1 - i : i);
    if (StackPush(m, v) != 0) return ErrMemory;
  }
  if (ListFromStack(m, n) != 0) return ErrMemory;
  return NativeReturnTop(m, 1);
}

int32_t ListLength(Machine* m, Value list) {
  int32_t n = 0;
  for (; list != kNil; list = ListTail(m, list)) n++;
  return n;
}

// The cells are counted first because the array is allocated at its final size. Nil has no cells
// and gives an array of size 0, not nil.
int ListToTab(Machine* m, bool reverse) {
  int32_t n = ListLength(m, StackPeek(m, 0));
  int32_t b = BlockAlloc(m, n, kTuple);
  if (b < 0) return ErrMemory;
  // The list is fetched only now, since the allocation may have moved its cells. The loop
  // allocates nothing, so b and cell stay valid. With n of 3 and reverse set, the first head goes
  // to index 2.
  Value cell = StackPeek(m, 0);
  for (int32_t i = 0; i < n; i++, cell = ListTail(m, cell))
    BlockSetField(m, b, reverse ? n - 1 - i : i, ListHead(m, cell));
  return NativeReturn(m, 1, RefValue(b));
}

// The list after its first n cells; nil when it has no more.
Value ListDrop(Machine* m, Value list, int32_t n) {
  for (; n > 0 && list != kNil; n--) list = ListTail(m, list);
  return list;
}

}  // namespace

int Native_tabtolist(Machine* m) { return TabToList(m, false); }
int Native_tabtolistR(Machine* m) { return TabToList(m, true); }
int Native_listtotab(Machine* m) { return ListToTab(m, false); }
int Native_listtotabR(Machine* m) { return ListToTab(m, true); }

int Native_hd(Machine* m) {
  Value l = StackPeek(m, 0);
  return l == kNil ? 0 : NativeReturn(m, 1, ListHead(m, l));
}

int Native_tl(Machine* m) {
  Value l = StackPeek(m, 0);
  return l == kNil ? 0 : NativeReturn(m, 1, ListTail(m, l));
}

int Native_sizelist(Machine* m) { return NativeReturn(m, 1, IntValue(ListLength(m, StackPeek(m, 0)))); }

// Positions count from 0: the first n cells are dropped and the head of the rest is the result.
// For a list of three, n of 2 gives the last element and n of 3 gives nil, as a nil or negative n
// does.
int Native_nth_list(Machine* m) {
  Value n = StackPeek(m, 0);
  if (n == kNil || ValueInt(n) < 0) return NativeReturn(m, 2, kNil);
  Value cell = ListDrop(m, StackPeek(m, 1), ValueInt(n));
  return NativeReturn(m, 2, cell == kNil ? kNil : ListHead(m, cell));
}

int Native_endlist(Machine* m) {
  Value n = StackPeek(m, 0);
  if (n == kNil || ValueInt(n) < 0) return NativeReturn(m, 2, kNil);
  // The result shares its cells with the argument and is not a copy; n of 0 gives the list itself.
  return NativeReturn(m, 2, ListDrop(m, StackPeek(m, 1), ValueInt(n)));
}

// Calls the function on the elements from first to last and appends each result at the tail, so
// the order is kept. The cursor overwrites the argument's stack slot only; the cells of the source
// list are not changed.
int Native_listmap(Machine* m) {
  if (StackPeek(m, 1) == kNil) return NativeReturn(m, 2, kNil);
  // Slots: function, rest of the list (the cursor), then head and last cell
  // of the result.
  int32_t cursor = StackGetTop(m);
  // Both slots start as nil, which marks the result as still empty. They bring the slots in use to
  // four, the number popped at the end.
  if (StackPush(m, kNil) != 0 || StackPush(m, kNil) != 0) return ErrMemory;
  while (StackGetAt(m, cursor, 0) != kNil) {
    if (StackPush(m, ListHead(m, StackGetAt(m, cursor, 0))) != 0) return ErrMemory;
    // The function goes on top of its argument for the call; index 1 from the cursor is the slot
    // just below it.
    if (StackPush(m, StackGetAt(m, cursor, 1)) != 0) return ErrMemory;
    int rc = CallFunctionValue(m);
    // Any code but 1 ends the map and is passed up unchanged, and the partial list is given up.
    if (rc != 1) return rc;
    // The call's result stays on the stack during this allocation, so a collection can still find
    // it. It is pulled only once the cell exists to hold it.
    int32_t b = BlockAlloc(m, 2, kTuple);
    if (b < 0) return ErrMemory;
    BlockSetField(m, b, 0, StackPull(m));
    BlockSetField(m, b, 1, kNil);
    // Depth 1 is the head and depth 0 the last cell. The first cell becomes both; a later one is
    // linked behind the last cell, and only depth 0 moves on to it.
    if (StackPeek(m, 1) == kNil)
      StackPoke(m, 1, RefValue(b));
    else
      BlockSetField(m, RefBlock(StackPeek(m, 0)), 1, RefValue(b));
    StackPoke(m, 0, RefValue(b));
    StackSetAt(m, cursor, 0, ListTail(m, StackGetAt(m, cursor, 0)));
  }
  // Pops the function, the cursor, the head and the last cell, leaving the head as the result.
  return NativeReturn(m, 4, StackPeek(m, 1));
}

// Gives the labels field of the package in the front cell of an environment chain, without copying
// it. A reference of another shape gives nil.
int Native__funlist(Machine* m) {
  // Only a chain cell holding a package qualifies: the system environment,
  // the last tail of every chain, is a hash of buckets.
  Value env = StackPeek(m, 0);
  if (!ValueIsRef(env)) return 0;
  int32_t cell = RefBlock(env);
  if (!BlockIsTuple(m, cell) || BlockSize(m, cell) != 2) return NativeReturn(m, 1, kNil);
  Value package = BlockGetField(m, cell, 0);
  // A package is recognised by shape alone, a tuple of exactly kPackageFields fields, so a change
  // to that layout changes what passes here.
  if (!ValueIsRef(package) || !BlockIsTuple(m, RefBlock(package)) || BlockSize(m, RefBlock(package)) != kPackageFields)
    return NativeReturn(m, 1, kNil);
  return NativeReturn(m, 1, BlockGetField(m, RefBlock(package), PackageLabels));
}

// --- time --------------------------------------------------------------------

namespace {

// The word halved as an unsigned number: negative integers read as n + 2^31.
time_t TimeArg(Value v) { return static_cast<time_t>(static_cast<uint32_t>(v) >> 1); }

// Builds the script's eight-field time tuple; convert decides between UTC and local time. A time
// that the C library cannot convert gives nil.
int TimeTuple(Machine* m, struct tm* (*convert)(const time_t*, struct tm*)) {
  time_t t = TimeArg(StackPeek(m, 0));
  struct tm tm;
  if (convert(&t, &tm) == nullptr) return NativeReturn(m, 1, kNil);
  // The C structure counts months from 0 and years from 1900, so a stored 0 and 100 become month 1
  // and year 2000. Weekdays stay counted from 0 for Sunday, and days of the year from 0.
  const int32_t fields[] = {tm.tm_sec,     tm.tm_min,         tm.tm_hour, tm.tm_mday,
                            tm.tm_mon + 1, tm.tm_year + 1900, tm.tm_wday, tm.tm_yday};
  for (int32_t f : fields)
    if (StackPush(m, IntValue(f)) != 0) return ErrMemory;
  // The field count is pushed above the eight values, where StackMakeTuple expects it; it must
  // match the length of the array above.
  if (StackPush(m, IntValue(8)) != 0 || StackMakeTuple(m) != 0) return ErrMemory;
  return NativeReturnTop(m, 1);
}

}  // namespace

int Native_time(Machine* m) {
  // Seconds past 2^30 wrap in the integer; the time natives read them back.
  return StackPush(m, IntValue(static_cast<int32_t>(static_cast<uint32_t>(std::time(nullptr)))));
}

// The runtime's fixed-width form, the day of the month with two digits.
int Native_ctime(Machine* m) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  time_t t = TimeArg(StackPeek(m, 0));
  struct tm tm;
  if (localtime_r(&t, &tm) == nullptr) return NativeReturn(m, 1, kNil);
  char text[64];
  // Names come from the fixed tables, so the text does not depend on the locale. Day 5 prints as
  // 05, and a newline ends the text.
  std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %d\n", kDays[tm.tm_wday], kMonths[tm.tm_mon], tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_year + 1900);
  return ReturnText(m, text);
}

// The reentrant forms fill the tm that TimeTuple owns, not a buffer shared by the whole process.
int Native_gmtime(Machine* m) { return TimeTuple(m, gmtime_r); }
int Native_localtime(Machine* m) { return TimeTuple(m, localtime_r); }

// --- registration ------------------------------------------------------------

namespace {

constexpr const char* kFloatUnary = "fun [F] F";
constexpr const char* kFloatBinary = "fun [F F] F";
constexpr const char* kLinesType = "fun [[[S r1] r1]] S";

// A row holds the script name, the argument count, the function and the script type. The count
// must agree with both the type and the number of values the function pops: pow has 2, two F
// arguments, and FloatBinary pops two. A mismatch would leave the stack out of step.
const NativeRecord kBasePackage[] = {
    {"rand", 0, Native_rand, "fun [] I"},
    {"srand", 1, Native_srand, "fun [I] I"},
    {"max", 2, Native_max, "fun [I I] I"},
    {"min", 2, Native_min, "fun [I I] I"},
    {"abs", 1, Native_abs, "fun [I] I"},
    {"itoa", 1, Native_itoa, "fun [I] S"},
    {"itoh", 1, Native_itoh, "fun [I] S"},
    {"ftoa", 1, Native_ftoa, "fun [F] S"},
    {"absf", 1, Native_absf, kFloatUnary},
    {"PIf", 0, Native_PIf, "fun [] F"},
    {"cos", 1, Native_cos, kFloatUnary},
    {"sin", 1, Native_sin, kFloatUnary},
    {"tan", 1, Native_tan, kFloatUnary},
    {"acos", 1, Native_acos, kFloatUnary},
    {"asin", 1, Native_asin, kFloatUnary},
    {"atan", 1, Native_atan, kFloatUnary},
    {"atan2", 2, Native_atan2, kFloatBinary},
    {"Ef", 0, Native_Ef, "fun [] F"},
    {"log", 1, Native_log, kFloatUnary},
    {"log10", 1, Native_log10, kFloatUnary},
    {"exp", 1, Native_exp, kFloatUnary},
    {"pow", 2, Native_pow, kFloatBinary},
    {"sqr", 1, Native_sqr, kFloatUnary},
    {"sqrt", 1, Native_sqrt, kFloatUnary},
    {"rootn", 2, Native_rootn, kFloatBinary},
    {"tabtolist", 1, Native_tabtolist, "fun [tab u0] [u0 r1]"},
    {"tabtolistR", 1, Native_tabtolistR, "fun [tab u0] [u0 r1]"},
    {"listtotab", 1, Native_listtotab, "fun [[u0 r1]] tab u0"},
    {"listtotabR", 1, Native_listtotabR, "fun [[u0 r1]] tab u0"},
    {"atoi", 1, Native_atoi, "fun [S] I"},
    {"atof", 1, Native_atof, "fun [S] F"},
    {"htoi", 1, Native_htoi, "fun [S] I"},
    {"strlen", 1, Native_strlen, "fun [S] I"},
    {"strcat", 2, Native_strcat, "fun [S S] S"},
    {"strcmp", 2, Native_strcmp, "fun [S S] I"},
    {"strcmpi", 2, Native_strcmpi, "fun [S S] I"},
    {"listtostr", 1, Native_listtostr, "fun [[I r1]] S"},
    {"strtolist", 1, Native_strtolist, "fun [S] [I r1]"},
    {"substr", 3, Native_substr, "fun [S I I] S"},
    {"strdup", 1, Native_strdup, "fun [S] S"},
    {"nth_char", 2, Native_nth_char, "fun [S I] I"},
    {"set_nth_char", 3, Native_set_nth_char, "fun [S I I] S"},
    {"strcatn", 1, Native_strcatn, "fun [[S r1]] S"},
    {"strfind", 3, Native_strfind, "fun [S S I] I"},
    {"strfindi", 3, Native_strfindi, "fun [S S I] I"},
    {"strlowercase", 1, Native_strlowercase, "fun [S] S"},
    {"struppercase", 1, Native_struppercase, "fun [S] S"},
    {"ctoa", 1, Native_ctoa, "fun [I] S"},
    {"mkscript", 1, Native_mkscript, "fun [Comm] S"},
    {"strextr", 1, Native_strextr, "fun [S] [[S r1] r1]"},
    {"strbuild", 1, Native_strbuild, kLinesType},
    {"strbuild2", 1, Native_strbuild2, kLinesType},
    {"lineextr", 1, Native_lineextr, "fun [S] [S r1]"},
    {"linebuild", 1, Native_linebuild, "fun [[S r1]] S"},
    {"linebuild2", 1, Native_linebuild2, "fun [[S r1]] S"},
    {"time", 0, Native_time, "fun [] I"},
    {"ctime", 1, Native_ctime, "fun [I] S"},
    {"gmtime", 1, Native_gmtime, "fun [I] [I I I I I I I I]"},
    {"localtime", 1, Native_localtime, "fun [I] [I I I I I I I I]"},
    {"hd", 1, Native_hd, "fun [[u0 r1]] u0"},
    {"tl", 1, Native_tl, "fun [[u0 r1]] [u0 r1]"},
    {"sizelist", 1, Native_sizelist, "fun [[u0 r1]] I"},
    {"nth_list", 2, Native_nth_list, "fun [[u0 r1] I] u0"},
    {"endlist", 2, Native_endlist, "fun [[u0 r1] I] [u0 r1]"},
    {"strtoweb", 1, Native_strtoweb, "fun [S] S"},
    {"webtostr", 1, Native_webtostr, "fun [S] S"},
    {"listmap", 2, Native_listmap, "fun [fun [u0] u1 [u0 r1]] [u1 r1]"},
    {"mzip", 1, Native_mzip, "fun [S] S"},
    {"munzip", 1, Native_munzip, "fun [S] S"},
    {"zip", 1, Native_zip, "fun [S] S"},
    {"unzip", 1, Native_unzip, "fun [S] S"},
    {"_funlist", 1, Native__funlist, "fun [Env] [Sold I I Sold r1]"},
    {"_CtoVesk", 1, Native__CtoVesk, "fun [Sold] S"},
    {"_isCommTooBig", 1, Native__isCommTooBig, "fun [Comm] I"},
};

}  // namespace

int RegisterBasePackage(Machine* m) {
  InterpreterKnowFloatNative(Native_sqrt, FloatFunction::kSqrt);
  // The row count is worked out from the table, so a new native needs only its row here.
  return PackageRegisterRecords(m, "Vesk", sizeof kBasePackage / sizeof kBasePackage[0], kBasePackage);
}
