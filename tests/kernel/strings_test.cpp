/*
 * Runs the string natives on a test machine and compares the printed form of their results with
 * expected texts, then checks the plain C++ text helpers without a machine. Table rows give a
 * label, a native, its arguments and the expected output. Where the identity of a block, its raw
 * contents or a chain of calls matters, a test pushes the arguments itself and the native works on
 * the top of the stack. One fixture caps the heap through the shared core settings, so it must
 * restore the limit afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/core_settings.h"
#include "kernel/toplevel/baselib.h"
#include "kernel/toplevel/baselib_text.h"
#include "support/native_call.h"

namespace {

using Strings = NativeTest;
INSTANTIATE_NATIVE_TEST(Strings);

// As a signed char this byte is 200 - 256 = -56, as an unsigned one 200 (0xc8). The cases below
// use it to pin which reading a native takes, and that case changes leave it alone.
const std::string kByte200(1, static_cast<char>(200));
// The explicit length keeps the NUL and the b; built from the bare literal, the string would end
// after the a.
const std::string kWithNul("a\0b", 3);

// Lengths come from the stored size, so an embedded NUL is counted. An index outside the string
// reads as 0, while a nil argument gives nil, so the two stay distinguishable. nth_char returns
// the byte signed.
TEST_P(Strings, Measures) {
  CheckNativeCases(m, {
                          {"strlen", Native_strlen, {"hello"}, "5"},
                          {"strlen", Native_strlen, {kWithNul}, "3"},
                          {"strlen", Native_strlen, {""}, "0"},
                          {"strlen", Native_strlen, {kNilArg}, "nil"},
                          {"nth_char", Native_nth_char, {"abc", I(1)}, "98"},
                          {"nth_char", Native_nth_char, {kByte200, I(0)}, "-56"},
                          {"nth_char", Native_nth_char, {"abc", I(3)}, "0"},
                          {"nth_char", Native_nth_char, {"abc", I(-1)}, "0"},
                          {"nth_char", Native_nth_char, {"abc", kNilArg}, "nil"},
                          {"nth_char", Native_nth_char, {kNilArg, I(0)}, "nil"},
                      });
}

// strcat takes one nil as empty and gives nil for two. substr cuts the asked range down to the
// string: start -2 with length 5 covers positions -2 to 2, which leaves "abc". The huge starts and
// lengths check that adding them does not wrap into a valid range. ctoa keeps the low byte: 266
// becomes 10, a newline.
TEST_P(Strings, Copies) {
  CheckNativeCases(m, {
                          {"strcat", Native_strcat, {"ab", "cd"}, "\"abcd\""},
                          {"strcat", Native_strcat, {kNilArg, "cd"}, "\"cd\""},
                          {"strcat", Native_strcat, {"ab", kNilArg}, "\"ab\""},
                          {"strcat", Native_strcat, {kNilArg, kNilArg}, "nil"},
                          {"strcat", Native_strcat, {kWithNul, ""}, "\"a\\x00b\""},
                          {"strdup", Native_strdup, {kWithNul}, "\"a\\x00b\""},
                          {"strdup", Native_strdup, {kNilArg}, "nil"},
                          {"substr", Native_substr, {"abcde", I(1), I(2)}, "\"bc\""},
                          {"substr", Native_substr, {"abcde", I(-2), I(5)}, "\"abc\""},
                          {"substr", Native_substr, {"abcde", I(4), I(10)}, "\"e\""},
                          {"substr", Native_substr, {"abcde", I(7), I(1)}, "\"\""},
                          {"substr", Native_substr, {"abcde", I(2), I(-1)}, "\"\""},
                          {"substr", Native_substr, {"abcde", I(1073741823), I(1073741823)}, "\"\""},
                          {"substr", Native_substr, {"abcde", I(-1073741824), I(-1073741824)}, "\"\""},
                          {"substr", Native_substr, {"abcde", I(0), I(1073741823)}, "\"abcde\""},
                          {"substr", Native_substr, {"abcde", kNilArg, I(1)}, "nil"},
                          {"substr", Native_substr, {"abcde", I(0), kNilArg}, "nil"},
                          {"substr", Native_substr, {kNilArg, I(0), I(1)}, "nil"},
                          {"strlowercase", Native_strlowercase, {"AbZ-" + kByte200}, "\"abz-\\xc8\""},
                          {"struppercase", Native_struppercase, {"aBz-" + kByte200}, "\"ABZ-\\xc8\""},
                          {"strlowercase", Native_strlowercase, {kNilArg}, "nil"},
                          {"ctoa", Native_ctoa, {I(65)}, "\"A\""},
                          {"ctoa", Native_ctoa, {I(-1)}, "\"\\xff\""},
                          {"ctoa", Native_ctoa, {I(256 + 10)}, "\"\\n\""},
                          {"ctoa", Native_ctoa, {kNilArg}, "nil"},
                          {"_CtoVesk", Native__CtoVesk, {kNilArg}, "nil"},
                      });
  // The closing 1 goes with results that are flat lists; the lists of lists further down pass 2.
  // strtolist gives byte 200 as 200, unlike nth_char's -56. In listtostr 361 keeps its low byte
  // 105, an i, and a nil item becomes 0xff, whereas strcatn skips a nil item.
  CheckNativeCases(m,
                   {
                       {"strcatn", Native_strcatn, {L({"ab", kNilArg, "", "c"})}, "\"abc\""},
                       {"strcatn", Native_strcatn, {kNilArg}, "\"\""},
                       {"strtolist", Native_strtolist, {"A" + kByte200}, "[65 200]"},
                       {"strtolist", Native_strtolist, {""}, "nil"},
                       {"strtolist", Native_strtolist, {kNilArg}, "nil"},
                       {"listtostr", Native_listtostr, {L({I(72), I(256 + 105), kNilArg})}, "\"Hi\\xff\""},
                       {"listtostr", Native_listtostr, {kNilArg}, "\"\""},
                   },
                   1);
}

TEST_P(Strings, SetNthCharWritesInPlace) {
  ASSERT_EQ(PushArg(m, "abc"), 0);
  // One index inside the three-character string and one beyond either end. The duplicate pushed in
  // each round is what the native consumes, so the original stays on the stack for the next round.
  for (int32_t index : {1, -1, 3}) {
    ASSERT_EQ(StackDup(m), 0);
    ASSERT_EQ(StackPush(m, IntValue(index)), 0);
    // A value above 255 shows that the low byte alone is stored.
    ASSERT_EQ(StackPush(m, IntValue(0x100 + 'X')), 0);
    ASSERT_EQ(Native_set_nth_char(m), 0);
    EXPECT_EQ(StackPull(m), StackPeek(m, 0)) << "the same string";
  }
  // After the three rounds just position 1 has changed, so the writes at -1 and 3 were ignored
  // rather than wrapped or clamped.
  EXPECT_EQ(Show(m, StackPeek(m, 0)), "\"aXc\"");
  EXPECT_EQ(ShowCall(m, Native_set_nth_char, {"abc", I(0), kNilArg}), "nil");
  EXPECT_EQ(ShowCall(m, Native_set_nth_char, {kNilArg, I(0), I(65)}), "nil");
}

TEST_P(Strings, CtoVeskStopsAtTheNulOrTheBlocksEnd) {
  ASSERT_EQ(StackPushText(m, "name"), 0);
  EXPECT_EQ(Show(m, CallNative(m, Native__CtoVesk, {Arg::Word(StackPeek(m, 0))})), "\"name\"");
  // A raw block filled to its end without a NUL.
  int32_t b = BlockAlloc(m, 1, kRawBlock);
  // A negative result would not be a usable block, so stop before BlockData turns it into an
  // address.
  ASSERT_GE(b, 0);
  // Four bytes fill the one-word block exactly. A string copy would also write a NUL, past the end
  // of the block.
  std::memcpy(BlockData(m, b), "wxyz", 4);
  ASSERT_EQ(StackPush(m, RefValue(b)), 0);
  EXPECT_EQ(Show(m, CallNative(m, Native__CtoVesk, {Arg::Word(StackPeek(m, 0))})), "\"wxyz\"");
}

TEST_P(Strings, StringsWhoseLengthPassesTheirBlockReadOnlyTheBlock) {
  ASSERT_EQ(PushArg(m, "abcdefgh"), 0);
  // Field 0 holds the string's length. The text needs 9 bytes with its NUL, which rounds up to
  // three words or 12 bytes, so a length of 1000 is cut to 12 - 1 = 11, and index 999 counts as
  // outside.
  BlockSetField0(m, RefBlock(StackPeek(m, 0)), 1000);
  EXPECT_EQ(ShowCall(m, Native_strlen, {Arg::Word(StackPeek(m, 0))}), "11");  // the block's bytes less a NUL
  EXPECT_EQ(ShowCall(m, Native_nth_char, {Arg::Word(StackPeek(m, 0)), I(999)}), "0");
}

// strcmp answers -1, 0 or 1, but strcmpi gives the difference of the lowered bytes: a against c is
// 97 - 99 = -2. Nil sorts before the empty string. strfind looks past NULs and accepts a start
// equal to the text's length, where an empty pattern still matches; one further gives nil.
TEST_P(Strings, Comparisons) {
  CheckNativeCases(m, {
                          {"strcmp", Native_strcmp, {"abc", "abd"}, "-1"},
                          {"strcmp", Native_strcmp, {"abd", "abc"}, "1"},
                          {"strcmp", Native_strcmp, {"abc", "abc"}, "0"},
                          {"strcmp", Native_strcmp, {"ab", "abc"}, "-1"},
                          {"strcmp", Native_strcmp, {kByte200, "a"}, "1"},  // unsigned bytes
                          {"strcmp", Native_strcmp, {kWithNul, "a"}, "0"},  // up to the first NUL
                          {"strcmp", Native_strcmp, {kNilArg, kNilArg}, "0"},
                          {"strcmp", Native_strcmp, {kNilArg, ""}, "-1"},
                          {"strcmp", Native_strcmp, {"", kNilArg}, "1"},
                          {"strcmpi", Native_strcmpi, {"HeLLo", "hello"}, "0"},
                          {"strcmpi", Native_strcmpi, {"a", "C"}, "-2"},
                          {"strcmpi", Native_strcmpi, {"[", "a"}, "-6"},  // compared in lower case
                          {"strcmpi", Native_strcmpi, {kNilArg, "a"}, "-1"},
                          {"strfind", Native_strfind, {"ab", "xxab", I(0)}, "2"},
                          {"strfind", Native_strfind, {"ab", "xxab", I(2)}, "2"},
                          {"strfind", Native_strfind, {"ab", "xxab", I(3)}, "nil"},
                          {"strfind", Native_strfind, {"ab", "xxab", I(100)}, "nil"},
                          {"strfind", Native_strfind, {"ab", "xxab", I(-1)}, "nil"},
                          {"strfind", Native_strfind, {"AB", "xxab", I(0)}, "nil"},
                          {"strfind", Native_strfind, {"", "xx", I(2)}, "2"},
                          {"strfind", Native_strfind, {"", "xx", I(3)}, "nil"},
                          {"strfind", Native_strfind, {"longer", "long", I(0)}, "nil"},
                          {"strfind", Native_strfind, {std::string("\0c", 2), kWithNul + "c", I(0)}, "nil"},
                          {"strfind", Native_strfind, {std::string("\0b", 2), kWithNul, I(0)}, "1"},
                          {"strfind", Native_strfind, {kNilArg, "x", I(0)}, "nil"},
                          {"strfind", Native_strfind, {"x", kNilArg, I(0)}, "nil"},
                          {"strfind", Native_strfind, {"x", "x", kNilArg}, "nil"},
                          {"strfindi", Native_strfindi, {"AB", "xxab", I(0)}, "2"},
                          {"strfindi", Native_strfindi, {"ab", "xxAB", I(3)}, "nil"},
                          // The case-insensitive compare stops at a NUL in both.
                          {"strfindi", Native_strfindi, {std::string("a\0x", 3), kWithNul, I(0)}, "0"},
                      });
}

// --- word and line texts -------------------------------------------------------

TEST_P(Strings, LinesOfWordsRoundTrip) {
  // A blank, a backslash and a byte above 127 each need an escape. The expected text looks long
  // because the printed form doubles a backslash and the C++ literal doubles it again: four in the
  // source stand for one in the built text.
  const std::string odd_word = " \\" + kByte200;
  // A nil line becomes an empty line and a nil word an empty word, hence the two blanks in "a  b".
  // strbuild escapes what would break up a word, with three decimal digits for the tab (009).
  // linebuild copies its lines unescaped, so "b c" keeps its blank.
  CheckNativeCases(
      m, {
             {"strbuild", Native_strbuild, {L({L({"a", "b"}), kNilArg, L({"c"})})}, "\"a b\\n\\nc\\n\""},
             {"strbuild2", Native_strbuild2, {L({L({"a", "b"}), kNilArg, L({"c"})})}, "\"a b\\r\\n\\r\\nc\\r\\n\""},
             {"strbuild", Native_strbuild, {L({L({"a", kNilArg, "b"})})}, "\"a  b\\n\""},
             {"strbuild", Native_strbuild, {L({L({odd_word})})}, "\"\\\\ \\\\\\\\\\\\200\\n\""},
             {"strbuild", Native_strbuild, {L({L({std::string("\n\0\t~", 4)})})}, "\"\\\\n\\\\z\\\\009~\\n\""},
             {"strbuild", Native_strbuild, {kNilArg}, "\"\""},
             {"linebuild", Native_linebuild, {L({"a", kNilArg, "b c"})}, "\"a\\n\\nb c\\n\""},
             {"linebuild2", Native_linebuild2, {L({"a", kNilArg})}, "\"a\\r\\n\\r\\n\""},
             {"linebuild", Native_linebuild, {kNilArg}, "\"\""},
         });
  // Number escapes are decimal, at most three digits, and keep the low byte: \2651 is 265 - 256 =
  // 9, a tab, followed by the character 1. In the continuation cases the tab after the break
  // vanishes with it, but the further blanks in the first one still end the word. A lone CR is a
  // blank here, not a line break.
  CheckNativeCases(m,
                   {
                       {"strextr", Native_strextr, {"a b\n\nc\n"}, "[[\"a\" \"b\"] nil [\"c\"]]"},
                       {"strextr", Native_strextr, {"\\ \\\\\\200\n"}, "[[\" \\\\\\xc8\"]]"},
                       {"strextr", Native_strextr, {"  a \r b\r\nc"}, "[[\"a\" \"b\"] [\"c\"]]"},
                       {"strextr", Native_strextr, {"a\n\n"}, "[[\"a\"] nil]"},
                       {"strextr", Native_strextr, {"\\n\\z\\65\\2651\\q"}, "[[\"\\n\\x00A\\x091q\"]]"},
                       // A backslash before a break continues the word after it.
                       {"strextr", Native_strextr, {"ab\\\n\t  cd"}, "[[\"ab\" \"cd\"]]"},
                       {"strextr", Native_strextr, {"ab\\\n\tcd e"}, "[[\"abcd\" \"e\"]]"},
                       {"strextr", Native_strextr, {"ab\\"}, "[[\"ab\\\\\"]]"},
                       {"strextr", Native_strextr, {""}, "nil"},
                       {"strextr", Native_strextr, {kNilArg}, "nil"},
                   },
                   2);
  // Here a lone CR does end a line, and CR CR LF counts as a single break, so the third case has
  // one empty line and not two. A break at the very end adds no extra line.
  CheckNativeCases(m,
                   {
                       {"lineextr", Native_lineextr, {"a\n\nb"}, "[\"a\" nil \"b\"]"},
                       {"lineextr", Native_lineextr, {"a\r\nb\r\n"}, "[\"a\" \"b\"]"},
                       {"lineextr", Native_lineextr, {"a\r\r\n\r\nb"}, "[\"a\" nil \"b\"]"},
                       {"lineextr", Native_lineextr, {"\nx y"}, "[nil \"x y\"]"},
                       {"lineextr", Native_lineextr, {"a\rb"}, "[\"a\" \"b\"]"},
                       {"lineextr", Native_lineextr, {""}, "nil"},
                       {"lineextr", Native_lineextr, {kNilArg}, "nil"},
                   },
                   1);
}

TEST_P(Strings, EscapedWordsReadBackUnchanged) {
  std::string every_byte;
  // The counter is an int because a char could not reach 256 and the loop would not end.
  for (int c = 0; c < 256; c++) every_byte += static_cast<char>(c);
  const Arg lines = L({L({every_byte, "plain"})});
  ASSERT_EQ(PushArg(m, lines), 0);
  // Printed before the calls, because strbuild replaces the list on the stack with its text and
  // strextr then replaces that text with a new list.
  const std::string expected = Show(m, StackPeek(m, 0), 2);
  ASSERT_EQ(Native_strbuild(m), 0);
  ASSERT_EQ(Native_strextr(m), 0);
  EXPECT_EQ(Show(m, StackPeek(m, 0), 2), expected);
}

// Letters and digits pass unchanged, a blank becomes + and other bytes become % with two
// lower-case hex digits. Decoding takes either case and reads non-hex digits as 0, so %zz gives a
// NUL, but an escape cut off by the end of the text makes the whole result nil.
TEST_P(Strings, UrlEncoding) {
  CheckNativeCases(m,
                   {
                       {"strtoweb", Native_strtoweb, {" /a"}, "\"+%2fa\""},
                       {"strtoweb", Native_strtoweb, {"Az09-" + kByte200 + std::string(1, '\0')}, "\"Az09%2d%c8%00\""},
                       {"strtoweb", Native_strtoweb, {kNilArg}, "nil"},
                       {"webtostr", Native_webtostr, {"+%2fa"}, "\" /a\""},
                       {"webtostr", Native_webtostr, {"%C8%zz"}, "\"\\xc8\\x00\""},
                       {"webtostr", Native_webtostr, {"ab%4"}, "nil"},
                       {"webtostr", Native_webtostr, {"ab%"}, "nil"},
                       {"webtostr", Native_webtostr, {"%41"}, "\"A\""},
                       {"webtostr", Native_webtostr, {""}, "\"\""},
                       {"webtostr", Native_webtostr, {kNilArg}, "nil"},
                   });
}

// --- running out of room -------------------------------------------------------

// Plain collections only: at every allocation they would cost the square of
// the many small blocks these texts need.
class StringsFullHeap : public ::testing::Test {
 protected:
  // The limit is a global setting that outlives the test, so the old value is saved before it is
  // changed. googletest runs TearDown even when the assertion on the filler fails, so the limit is
  // put back in that case too.
  void SetUp() override {
    limit_ = CoreConfig().memory_max_words;
    CoreConfig().memory_max_words = kHeapStep;  // no growth
    // A filler on the stack leaves about 40,000 words of room.
    ASSERT_EQ(PushArg(m, std::string((kHeapStep - 40000) * 4, 'f')), 0);
  }
  void TearDown() override { CoreConfig().memory_max_words = limit_; }
  TestMachine machine_;
  Machine* m = machine_.get();
  int32_t limit_ = 0;
};

// The inputs fit in the free room and the results do not. The two strcat operands take about
// 12,500 words each and their joined copy another 25,000, which passes 40,000. strtolist needs a
// list cell for each of 40,000 characters.
TEST_F(StringsFullHeap, StrextrGivesNilOtherNativesRunOut) {
  std::string words;
  for (int i = 0; i < 20000; i++) words += "a ";
  EXPECT_EQ(ShowCall(m, Native_strextr, {words}), "nil");
  // The nil alone would not show whether an error was recorded as well, so the machine's error is
  // checked separately.
  EXPECT_EQ(m->error, 0);
  EXPECT_EQ(CallNativeCode(m, Native_strtolist, {words}), ErrMemory);
  EXPECT_EQ(CallNativeCode(m, Native_strcat, {std::string(50000, 'x'), std::string(50000, 'y')}), ErrMemory);
}

// --- host helpers ----------------------------------------------------------------

std::vector<std::string> Split(int (*split)(char*, char**, int), std::string line, int capacity = 16) {
  // The line is taken by value because the splitters end words inside the buffer they are given,
  // and the pointers they store point into it.
  std::vector<char*> starts(static_cast<size_t>(capacity));
  int n = split(line.data(), starts.data(), capacity);
  // Copies the words out while the buffer still exists. The splitter must return no more than the
  // capacity, or this range would run past the vector.
  return std::vector<std::string>(starts.begin(), starts.begin() + n);
}

using Words = std::vector<std::string>;

// Quotes hold blanks together but stay in the word, also when they open in its middle. An escaped
// quote does not close the group, and an unclosed one runs to the end of the text. Words beyond
// the capacity are dropped and not counted.
TEST(HostText, SplitCommandLine) {
  EXPECT_EQ(Split(SplitCommandLine, "word \"a b\""), (Words{"word", "\"a b\""}));
  EXPECT_EQ(Split(SplitCommandLine, "  x\t\ty\n"), (Words{"x", "y"}));
  EXPECT_EQ(Split(SplitCommandLine, "\"a\\\" b\" c"), (Words{"\"a\\\" b\"", "c"}));
  EXPECT_EQ(Split(SplitCommandLine, "p\"q r\"s t"), (Words{"p\"q r\"s", "t"}));
  EXPECT_EQ(Split(SplitCommandLine, "\"open \\"), (Words{"\"open \\"}));
  EXPECT_EQ(Split(SplitCommandLine, ""), Words{});
  EXPECT_EQ(Split(SplitCommandLine, "a b c d", 2), (Words{"a", "b"}));
}

TEST(HostText, ConfigReadLine) {
  const char* text = "\r\n\nport 1200\r\n\tlog yes\tx\n";
  std::vector<std::string> lines;
  char line[16];
  // The result is the position to read from next, and null ends the loop. The buffer is reused, so
  // each line is copied out. A tab ends a line just as a break does, and empty lines are skipped.
  for (const char* p = text; (p = ConfigReadLine(p, line, sizeof line)) != nullptr;) lines.push_back(line);
  EXPECT_EQ(lines, (Words{"port 1200", "log yes", "x"}));
  EXPECT_EQ(ConfigReadLine("", line, sizeof line), nullptr);
  // A line of size - 1 bytes fits, one more does not.
  char small[4];
  // Three bytes and the closing NUL fill the buffer of four. A longer line is refused with null
  // rather than cut short.
  EXPECT_NE(ConfigReadLine("abc", small, sizeof small), nullptr);
  EXPECT_EQ(ConfigReadLine("abcd", small, sizeof small), nullptr);
  const char* end = "abc";
  // Staying on the NUL lets the next call see empty text and return null; a cursor one further
  // would read beyond the string.
  EXPECT_EQ(ConfigReadLine(end, small, sizeof small), end + 3) << "the cursor stays on the NUL";
}

// Escapes are decoded in place of being kept: \032 is decimal 32, a blank that does not split the
// word. A lone backslash at the end is dropped, where strextr keeps it.
TEST(HostText, ConfigSplitWords) {
  EXPECT_EQ(Split(ConfigSplitWords, "key a\\032b"), (Words{"key", "a b"}));
  EXPECT_EQ(Split(ConfigSplitWords, "k  a\\ b \\n\\c\\\\"), (Words{"k", "a b", "\nc\\"}));
  EXPECT_EQ(Split(ConfigSplitWords, "a\\2651 b\\"), (Words{"a\t1", "b"}));
  EXPECT_EQ(Split(ConfigSplitWords, "x\\zy"), (Words{"x"}));  // the NUL ends the word's text
  EXPECT_EQ(Split(ConfigSplitWords, "   "), Words{});
  EXPECT_EQ(Split(ConfigSplitWords, "a b c", 2), (Words{"a", "b"}));
}

TEST(HostText, StringEscapeAndHexToInt) {
  std::string out = "exe ";
  // The count of 10 is needed because the text contains a NUL. The escaped form is appended, and
  // the blank already in out stays unescaped.
  StringEscape(&out, "a b\\\n\0\r\x7f\xc8~", 10);
  EXPECT_EQ(out, "exe a\\ b\\\\\\n\\z\\013\x7f\\200~");
  // Reading stops at the first character that is not a hex digit, so FFz gives 15 * 16 + 15 = 255
  // and a text without leading digits gives 0.
  EXPECT_EQ(HexToInt("1f"), 31);
  EXPECT_EQ(HexToInt("FFz"), 255);
  EXPECT_EQ(HexToInt(""), 0);
  EXPECT_EQ(HexToInt("x1"), 0);
}

}  // namespace
