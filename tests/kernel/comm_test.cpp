#include "kernel/comm.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kernel/toplevel/baselib.h"
#include "support/native_call.h"

namespace {

using Comm = NativeTest;
INSTANTIATE_NATIVE_TEST(Comm);

const std::string kEmptyFrame("\0\0", 2);

// The frame of a message text: its length word, the text, the NUL.
std::string FrameOf(const std::string& text) {
  size_t length = text.size() + 1;
  return std::string{static_cast<char>(length & 0xff), static_cast<char>(length >> 8)} + text + '\0';
}

// The operands of one constructor call; with a name, a defcomvar's.
struct CommArgs {
  const char* descriptor;
  Arg tuple;
  std::optional<Arg> name = std::nullopt;
};

// Builds the Comm and leaves it on the stack top; the builder's code.
int PushComm(Machine* m, const CommArgs& a) {
  int32_t height = StackGetTop(m);
  if (a.name && PushArg(m, *a.name) != 0) return ErrMemory;
  if (PushArg(m, a.tuple) != 0) return ErrMemory;
  if ((a.descriptor ? StackPushText(m, a.descriptor) : StackPush(m, kNil)) != 0) return ErrMemory;
  int rc = CommBuild(m, a.name.has_value());
  EXPECT_EQ(StackGetTop(m), height - 1) << "one result in place of the operands";
  return rc;
}

// The frame bytes of the Comm on the top (nullopt for nil), after checking
// that its block has exactly the frame's size.
std::optional<std::string> TopFrame(Machine* m) {
  Value v = StackPeek(m, 0);
  if (v == kNil) return std::nullopt;
  int32_t length = CommLength(m, v);
  EXPECT_EQ(BlockSize(m, RefBlock(v)), (length + 2 + 3) / 4);
  return std::string(reinterpret_cast<const char*>(BlockData(m, RefBlock(v))), static_cast<size_t>(length) + 2);
}

std::optional<std::string> Build(Machine* m, const CommArgs& a) {
  EXPECT_EQ(PushComm(m, a), 0);
  std::optional<std::string> frame = TopFrame(m);
  StackPull(m);
  return frame;
}

// A native's result on the Comm on the top, which stays there.
std::string Inspect(Machine* m, NativeFunction f) {
  int32_t height = StackGetTop(m);
  EXPECT_EQ(StackDup(m), 0);
  EXPECT_EQ(f(m), 0);
  Value v = StackPeek(m, 0);
  std::string shown = v == kNil ? "nil" : ValueIsRef(v) ? StringBytes(m, v) : std::to_string(ValueInt(v));
  StackSetTop(m, height);
  return shown;
}

TEST_P(Comm, WritesTheMessageText) {
  struct Case {
    CommArgs args;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{"move I S", T({I(255), "a\"b"})}, "move ff \"a\\\"b\""},
      {{"n I I I I", T({I(-2), I(0), I(0x3fffffff), I(-0x40000000)})}, "n fffffffe 0 3fffffff c0000000"},
      {{"s S", T({std::string("\0\n\"\\\t\r\x01\x80\xff", 9)})}, "s \"\\z\\n\\\"\\\\\t\r\x01\x80\xff\""},
      {{"x I S", T({kNilArg, kNilArg})}, "x NIL NIL"},
      {{"s S S", T({"", "b c"})}, "s \"\" \"b c\""},
      {{"hello", T({})}, "hello"},
      {{" I S", T({I(1), "x"}), "go"}, "go 1 \"x\""},
  };
  for (const Case& c : cases) EXPECT_EQ(Build(m, c.args), FrameOf(c.text)) << c.text;
}

TEST_P(Comm, NilOperandsAndUnusableNamesGiveNil) {
  const std::vector<CommArgs> cases = {
      {"x I", kNilArg},
      {nullptr, T({I(1)})},
      {" I", T({I(1)}), kNilArg},
      {" I", kNilArg, "go"},
      {"", T({}), "go\nrm"},
      {"", T({}), std::string("go\0rm", 5)},
      // A system message ("@...") is the kernel's own to send.
      {"", T({}), "@ping"},
  };
  for (const CommArgs& c : cases) EXPECT_EQ(Build(m, c), std::nullopt) << c.descriptor;
}

TEST_P(Comm, MalformedOperandsAreInternalFaults) {
  const std::vector<CommArgs> cases = {
      {"x F", T({F(1.0f)})}, {"x IS", T({I(1), "s"})}, {"x I", T({"s"})},         {"x S", T({I(1)})},
      {"x I I", T({I(1)})},  {"x I", "not a tuple"},   {"go I", T({I(1)}), "go"},
  };
  for (const CommArgs& c : cases) {
    EXPECT_EQ(PushComm(m, c), ErrSyntax) << c.descriptor;
    EXPECT_EQ(StackPull(m), kNil) << c.descriptor;
  }
}

// The frame holds 2 + text + NUL <= 16383 bytes: a text of 16380 bytes is the
// largest, however the limit is reached.
TEST_P(Comm, TooLongMessagesAreEmpty) {
  auto a = [](int32_t n) { return std::string(n, 'a'); };
  auto with_lines = [&](int32_t n, int lines) { return std::string(lines, '\n') + a(n - lines); };
  struct Case {
    CommArgs args;
    std::string text;  // empty: the empty Comm
  };
  const std::vector<Case> cases = {
      {{"s S", T({a(16376)})}, "s \"" + a(16376) + "\""},
      {{"s S", T({a(16377)})}, ""},
      {{"s S", T({with_lines(16375, 1)})}, "s \"\\n" + a(16374) + "\""},
      {{"s S", T({with_lines(16375, 2)})}, ""},
      {{"s S I", T({a(16374), I(1)})}, "s \"" + a(16374) + "\" 1"},
      {{"s S I", T({a(16374), I(0x10)})}, ""},
      {{"s S I", T({a(16375), kNilArg})}, ""},
      {{"s S S", T({a(20000), ""})}, ""},
      {{"", T({}), a(16380)}, a(16380)},
      {{"", T({}), a(16381)}, ""},
      {{"", T({}), a(16382)}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    ASSERT_EQ(PushComm(m, c.args), 0);
    EXPECT_EQ(TopFrame(m), c.text.empty() ? kEmptyFrame : FrameOf(c.text));
    EXPECT_EQ(Inspect(m, Native__isCommTooBig), c.text.empty() ? "1" : "0");
    EXPECT_EQ(Inspect(m, Native_mkscript), c.text.empty() ? "nil" : c.text + "\n");
    StackPull(m);
  }
}

// The receiver decodes what the writer quoted; no raw line feed or NUL is
// left to split the frame.
TEST_P(Comm, EveryByteComesBackFromTheQuotedString) {
  std::string bytes;
  for (int c = 0; c < 256; c++) bytes += static_cast<char>(c);
  std::optional<std::string> frame = Build(m, {"s S", T({bytes + bytes})});
  ASSERT_TRUE(frame);
  std::string literal = frame->substr(4, frame->size() - 5);
  EXPECT_EQ(literal.find_first_of(std::string("\n\0", 2)), std::string::npos);
  std::string decoded(literal.size(), '\0');
  int32_t n = LiteralDecode(literal.data(), static_cast<int32_t>(literal.size()), decoded.data());
  decoded.resize(static_cast<size_t>(n));
  EXPECT_EQ(decoded, bytes + bytes);
}

TEST_P(Comm, InspectionNatives) {
  struct Case {
    CommArgs args;
    const char* script;
    const char* too_big;
  };
  const std::vector<Case> cases = {
      {{"ab", T({})}, "ab\n", "0"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(PushComm(m, c.args), 0);
    EXPECT_EQ(Inspect(m, Native_mkscript), c.script);
    EXPECT_EQ(Inspect(m, Native__isCommTooBig), c.too_big);
    StackPull(m);
  }
  CheckNativeCases(m, {
                          {"mkscript", Native_mkscript, {kNilArg}, "nil"},
                          {"_isCommTooBig", Native__isCommTooBig, {kNilArg}, "nil"},
                      });
}

}  // namespace
