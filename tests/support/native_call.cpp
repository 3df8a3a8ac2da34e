/*
 * Runs a native on arguments built on the machine's stack and prints what it leaves. PushArg
 * builds each argument, Call arranges them and runs the native, and CallNative and CallNativeCode
 * put the stack's top back afterwards, also after a failure.
 */
#include "native_call.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "kernel/collector.h"
#include "kernel/toplevel/baselib.h"

int PushArg(Machine* m, const Arg& arg) {
  switch (arg.kind) {
    case Arg::kWord: return StackPush(m, arg.word);
    case Arg::kHeld: return StackPush(m, StackGetAt(m, arg.word, 0));
    case Arg::kString: return StackPushBuffer(m, arg.bytes.data(), static_cast<int32_t>(arg.bytes.size()));
    case Arg::kList:
    case Arg::kTuple:
      // On a failure the items already pushed stay; Call's callers drop them by resetting the top.
      for (const Arg& item : arg.items)
        if (int rc = PushArg(m, item); rc != 0) return rc;
      if (arg.kind == Arg::kList) return ListFromStack(m, static_cast<int32_t>(arg.items.size()));
      // StackMakeTuple finds the field count on top of the fields.
      if (int rc = StackPush(m, IntValue(static_cast<int32_t>(arg.items.size()))); rc != 0) return rc;
      return StackMakeTuple(m);
  }
  return ErrSyntax;
}

namespace {

// A block below the arguments dies as the native starts, so that the
// native's first allocation (which collects in stress mode) slides them.
int Call(Machine* m, NativeFunction f, const std::vector<Arg>& args, int32_t* before) {
  *before = StackGetTop(m);
  if (int rc = StackPushBuffer(m, "", 0); rc != 0) return rc;
  for (const Arg& a : args)
    if (int rc = PushArg(m, a); rc != 0) return rc;
  // Moves each argument one slot down over the empty string. With before at -10 and two arguments,
  // -12 goes to -11 and -13 to -12; the pull then drops the copy left at -13.
  for (int32_t i = *before - 1; i > StackGetTop(m); i--) StackSetAt(m, i, 0, StackGetAt(m, i - 1, 0));
  StackPull(m);
  return f(m);
}

}  // namespace

Value CallNative(Machine* m, NativeFunction f, const std::vector<Arg>& args) {
  int32_t before;
  int rc = Call(m, f, args, &before);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(StackGetTop(m), before - 1) << "one result in place of the arguments";
  // After a failure there may be no result to read, so nil stands in.
  Value result = rc == 0 ? StackPeek(m, 0) : kNil;
  StackSetTop(m, before);
  return result;
}

int CallNativeCode(Machine* m, NativeFunction f, const std::vector<Arg>& args) {
  int32_t before;
  int rc = Call(m, f, args, &before);
  StackSetTop(m, before);
  return rc;
}

std::string Show(Machine* m, Value v, int lists) {
  if (v == kNil) return "nil";
  if (!ValueIsRef(v)) return std::to_string(ValueInt(v));
  int32_t b = RefBlock(v);
  std::string out;
  if (!BlockIsTuple(m, b)) {
    const char* bytes;
    int32_t length;
    StringGet(m, v, &bytes, &length);
    out = "\"";
    for (int32_t i = 0; i < length; i++) {
      // Unsigned, so that byte 200 prints as \xc8; a negative char would widen to ffffffc8 and not
      // fit the buffer.
      unsigned char c = bytes[i];
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\\' ? "\\\\" : (c < 32 || c > 126) ? hex : std::string(1, c);
    }
    return out + "\"";
  }
  if (lists > 0) {
    out = "[";
    for (Value cell = v; cell != kNil; cell = ListTail(m, cell)) {
      if (cell != v) out += " ";
      out += Show(m, ListHead(m, cell), lists - 1);
    }
    return out + "]";
  }
  out = "(";
  // Fields are shown with lists at 0, so a list inside a tuple prints as tuples.
  for (int32_t i = 0; i < BlockSize(m, b); i++) out += (i ? " " : "") + Show(m, BlockGetField(m, b, i));
  return out + ")";
}

std::string ShowCall(Machine* m, NativeFunction f, const std::vector<Arg>& args, int lists) {
  return Show(m, CallNative(m, f, args), lists);
}

void NativeTest::SetUp() { CollectorSetStress(GetParam()); }
// The setting outlives the fixture, so it is switched off for the tests that follow.
void NativeTest::TearDown() { CollectorSetStress(false); }
