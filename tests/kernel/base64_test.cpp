/*
 * Checks base64 at two levels: the codec functions, which work on caller buffers and report
 * lengths and codes, and the script natives, which take and give strings or nil. The natives run
 * through a fixture that turns nil into an empty optional, so a refusal stays distinct from an
 * empty string. Expected texts come from short hand-written examples and from an included
 * reference table whose bytes are held as hex.
 */
#include "kernel/toplevel/base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "kernel/log.h"
#include "kernel/toplevel/baselib.h"
#include "support/log_capture.h"
#include "support/native_call.h"

namespace {

// The bytes are kept as hex digits so that zero bytes survive in a C string.
struct ToolCase {
  const char* hex;
  const char* encoded;
};

const ToolCase kToolCases[] = {
#include "base64_reference.inc"
};

// Reads two digits at a time; an odd digit at the end is ignored.
std::string FromHex(std::string_view hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return bytes;
}

class Base64Natives : public NativeTest {
 protected:
  // An empty optional is passed as nil, and a nil result comes back as one.
  std::optional<std::string> Run(NativeFunction f, std::optional<std::string_view> arg) {
    Value v = CallNative(m, f, {arg ? Arg(std::string(*arg)) : kNilArg});
    if (v == kNil) return std::nullopt;
    return StringBytes(m, v);
  }
};
INSTANTIATE_NATIVE_TEST(Base64Natives);

}  // namespace

// Encoding takes 4 characters for each started group of 3 bytes, so 4 bytes need 8, and a negative
// count gives 0. Decoding allows 3 bytes for each whole group of 4 characters but at least 3, so 5
// characters give 3 and 8 give 6.
TEST(Base64Codec, Lengths) {
  struct Case {
    int64_t n, encoded, decoded;
  } cases[] = {{-1, 0, 3}, {0, 0, 3}, {1, 4, 3}, {3, 4, 3}, {4, 8, 3}, {5, 8, 3}, {8, 12, 6}, {12, 16, 9}};
  for (const Case& c : cases) {
    EXPECT_EQ(Base64EncodedLength(c.n), c.encoded) << c.n;
    EXPECT_EQ(Base64DecodedLength(c.n), c.decoded) << c.n;
  }
}

// The views with an explicit length carry a zero byte, which a plain C string would cut off.
TEST_P(Base64Natives, EncodesAndDecodesTheExamples) {
  struct Case {
    std::string_view bytes;
    const char* text;
  } cases[] = {
      {"abc", "YWJj"},      {"a", "YQ=="},         {"ab", "YWI="},         {std::string_view("\0", 1), "AA=="},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string_view("a\0b", 3), "YQBi"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(Native_base64_encode, c.bytes), c.text);
    EXPECT_EQ(Run(Native_base64_decode, c.text), c.bytes) << c.text;
  }
}

TEST_P(Base64Natives, MatchesTheBase64Tool) {
  for (const ToolCase& c : kToolCases) {
    std::string bytes = FromHex(c.hex);
    EXPECT_EQ(Run(Native_base64_encode, bytes), c.encoded) << c.hex;
    EXPECT_EQ(Run(Native_base64_decode, c.encoded), bytes) << c.encoded;
  }
}

// Only the last two characters count as padding, and bytes outside the
// alphabet are decoded without complaint.
TEST_P(Base64Natives, DecodedLengthFollowsTheLastTwoCharacters) {
  // Four characters give 3 bytes, less one for each = in the last two places. So ab=c gives 2
  // although it ends in a letter, and Q=JD keeps 3 because its = stands too early.
  struct Case {
    const char* text;
    size_t length;
  } cases[] = {{"QQ==", 1}, {"QUI=", 2}, {"QUJD", 3}, {"QUJDRA==", 4}, {"Q=JD", 3}, {"ab=c", 2}, {"a*~\x80", 3}};
  for (const Case& c : cases) {
    std::optional<std::string> bytes = Run(Native_base64_decode, c.text);
    ASSERT_TRUE(bytes.has_value()) << c.text;
    EXPECT_EQ(bytes->size(), c.length) << c.text;
  }
}

// Nil and the empty string are refused with the same message. The six characters of YWJjZA fail
// the rule that the length is a multiple of 4.
TEST_P(Base64Natives, NativesRefuseWithTheirMessages) {
  constexpr const char* kDecodeHead = "\nbase64 decoding error : ";
  struct Case {
    NativeFunction native;
    std::optional<std::string_view> arg;
    std::string message;
  } cases[] = {
      {Native_base64_encode, std::nullopt, "base64 encoding error : source or destination NULL"},
      {Native_base64_encode, "", "base64 encoding error : source or destination NULL"},
      {Native_base64_decode, std::nullopt, std::string(kDecodeHead) + "source or destination error"},
      {Native_base64_decode, "", std::string(kDecodeHead) + "source or destination error"},
      {Native_base64_decode, "YWJjZA",
       std::string(kDecodeHead) + "the source string to decode is not a base64 string : its length must be (4*n)"},
  };
  for (const Case& c : cases) {
    // A fresh capture for each case keeps an earlier message from satisfying a later check.
    LogCapture log;
    EXPECT_EQ(Run(c.native, c.arg), std::nullopt) << c.message;
    EXPECT_NE(log.at(LogInfo).find(c.message), std::string::npos) << log.all();
  }
}

// The length is room on the way in and size on the way out. Code 1 with a nonzero length tells the
// room needed, as 8 for 4 bytes; bad input sets the length to 0.
TEST(Base64Codec, BuffersReportTheRoomTheyNeed) {
  char text[8];
  int64_t length = 3;
  EXPECT_EQ(Base64Encode(text, &length, "abcd", 4), 1);
  EXPECT_EQ(length, 8);
  // The length is already 8 here, so it is the null destination that gives code 1.
  EXPECT_EQ(Base64Encode(nullptr, &length, "abcd", 4), 1);
  EXPECT_EQ(length, 8);
  EXPECT_EQ(Base64Encode(text, &length, nullptr, 4), 1);
  EXPECT_EQ(length, 0);
  length = 8;
  // Exactly 8 characters of room are enough: no terminator is counted.
  EXPECT_EQ(Base64Encode(text, &length, "abcd", 4), 0);
  EXPECT_EQ(std::string(text, static_cast<size_t>(length)), "YWJjZA==");

  uint8_t bytes[4];
  length = 3;
  EXPECT_EQ(Base64Decode(bytes, &length, "YWJjZA==", 8), 1);
  EXPECT_EQ(length, 4);
  // A length that is not a multiple of 4 has its own code, 2.
  EXPECT_EQ(Base64Decode(bytes, &length, "YWJjZA=", 7), 2);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(Base64Decode(bytes, &length, "", 0), 1);
  EXPECT_EQ(length, 0);
  length = 4;
  EXPECT_EQ(Base64Decode(bytes, &length, "YWJjZA==", 8), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), static_cast<size_t>(length)), "abcd");
}
