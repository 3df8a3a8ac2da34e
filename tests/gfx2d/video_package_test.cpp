// VIDEO.pkg: the capture drivers' names with the synthetic source, and the
// frame string helpers (a shorter second string counts as zeros).
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bitmap_fixture.h"

namespace {

// Calls the natives by name and compares the printed form of each result with the expected text,
// where nil prints as nil. The string cases live in one table that a single loop runs. The driver
// names depend on VESK_CAPTURE, so that test sets the variable between calls and TearDown removes
// it before the base class cleans up, which keeps it from leaking into the next test.
class VideoPackage : public Gfx2DTest {
 protected:
  void TearDown() override {
    unsetenv("VESK_CAPTURE");
    Gfx2DTest::TearDown();
  }
};
INSTANTIATE_NATIVE_TEST(VideoPackage);

// The printed form of a string of bytes (others than letters as \xNN).
std::string Q(std::initializer_list<int> bytes) {
  std::string s = "\"";
  for (int b : bytes) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02x", b);
    // isalpha needs a value from 0 to 255, so callers write a wrapped byte as 256 - 'b' (158,
    // printed \x9e) and not as a negative number.
    s += std::isalpha(b) ? std::string(1, static_cast<char>(b)) : hex;
  }
  return s + "\"";
}

TEST_P(VideoPackage, StringHelpers) {
  const struct {
    const char* what;
    const char* native;
    std::vector<Arg> args;
    std::string expected;
  } cases[] = {
      {"rows of 2 swapped", "_InvertCapBitmap", {"abcdef", I(2)}, "\"efcdab\""},
      {"one row", "_InvertCapBitmap", {"abcd", I(4)}, "\"abcd\""},
      {"rows that do not divide", "_InvertCapBitmap", {"abcdef", I(4)}, "nil"},
      {"row below 1", "_InvertCapBitmap", {"abc", I(0)}, "\"abc\""},
      {"nil image", "_InvertCapBitmap", {kNilArg, I(2)}, "nil"},
      {"copy", "_c15to24", {"xyz"}, "\"xyz\""},
      {"copy too", "_c24to15", {""}, "\"\""},
      {"3 to 4", "_c15to32", {"abcdefg"}, Q({'a', 'b', 'c', 0, 'd', 'e', 'f', 0})},
      {"4 to 3",
       "_c32to15",
       {"abc\x01"
        "def"},
       "\"abc\""},
      {"difference", "_DifStr", {"abc", "bcd"}, Q({1, 1, 1})},
      {"difference wraps", "_DifStr", {"b", "a"}, Q({255})},
      {"difference, b shorter", "_DifStr", {"abc", "b"}, Q({1, 256 - 'b', 256 - 'c'})},
      {"sum", "_AddStr", {"\x01\x01\x01", "abc"}, "\"bcd\""},
      {"sum, a shorter", "_AddStr", {"\x01", "abc"}, "\"bbc\""},
      {"nil", "_DifStr", {kNilArg, "a"}, "nil"},
      {"nil too", "_AddStr", {"a", kNilArg}, "nil"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShowCall(m, N(c.native), c.args), c.expected) << c.what;
}

TEST_P(VideoPackage, DriverNames) {
  NativeFunction names = N("_ENUMcapDevices");
  struct stat st;
  if (stat("/dev/video0", &st) != 0) {
    EXPECT_EQ(ShowCall(m, names, {I(0)}), "nil");  // no device, no synthetic source
  }
  // The final 1 overwrites an existing value; without it the second setenv would leave "pattern"
  // in place.
  setenv("VESK_CAPTURE", "pattern", 1);
  EXPECT_EQ(ShowCall(m, names, {I(0)}), "\"VESK test pattern\"");
  setenv("VESK_CAPTURE", "/tmp/frames.raw", 1);
  EXPECT_EQ(ShowCall(m, names, {I(0)}), "\"VESK frame file\"");
  // VESK_CAPTURE still names a source here, so these nils come from the index alone.
  for (Arg n : {I(10), I(-1), kNilArg}) EXPECT_EQ(ShowCall(m, names, {n}), "nil");
}

}  // namespace
