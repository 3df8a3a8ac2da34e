/*
 * Feeds short texts to the scanner, the compile context and the number parsers, and compares what
 * comes back with hand-written expectations. The scanner tests build a scanner over a text they
 * own, step it to its end token or first error, and check tokens, error code, positions and
 * captured log output. The context tests go one level up, where a result code and a text stand for
 * each token and a token can be put back or the whole text rewound. The number tests call the
 * parsers directly, without a scanner. A log capture has to exist before the call whose messages
 * it should collect, so where it is created decides what a test sees.
 */
#include "kernel/compiler/lexer.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kernel/log.h"
#include "kernel/numbers.h"
#include "support/log_capture.h"

namespace {

// Kind and text alone, without position, so a table can spell out tokens briefly. The defaulted
// equality is what lets whole vectors be compared in one expectation.
struct Lexed {
  int32_t kind;
  std::string text;
  bool operator==(const Lexed&) const = default;
};

// Found by the test framework through the argument's namespace, it turns a failed comparison into
// readable tokens instead of raw bytes.
void PrintTo(const Lexed& t, std::ostream* os) { *os << "{" << t.kind << ", \"" << t.text << "\"}"; }

// Owns both the scanner and its source, so the pointer given to ScannerInit lives as long as the
// scanner does. Construct it in place, as the tests do: moving a box may carry a short string's
// characters to a new address and leave the scanner with the old one.
struct ScannerBox {
  std::unique_ptr<Scanner> s = std::make_unique<Scanner>();
  std::string text;
  ScannerBox(std::string source, int32_t mode = ScanSource) : text(std::move(source)) {
    ScannerInit(s.get(), text.c_str());
    // Set after ScannerInit, so the requested mode stands whatever initialisation left in the
    // field.
    s->mode = mode;
  }
  Scanner* operator->() { return s.get(); }
  Scanner* get() { return s.get(); }
};

// Tokens up to the end token or the first error, the end token left out.
std::vector<Lexed> ScanAll(Scanner* s) {
  // The same vector comes back for a clean end and for a stop at an error, so callers that care
  // must look at error or current.kind afterwards. On a clean end, current still holds the end
  // token.
  std::vector<Lexed> out;
  for (;;) {
    ScanAdvance(s);
    // The error is tested before the token is stored, so whatever current holds after a failed
    // advance never reaches the result.
    if (s->error != 0 || s->current.kind == TokEnd) return out;
    out.push_back({s->current.kind, s->current.text});
  }
}

// One input, the mode to scan it in, and the full list of tokens expected before the end token.
struct TokenCase {
  int32_t mode;
  const char* text;
  std::vector<Lexed> tokens;
};

class Tokens : public testing::TestWithParam<TokenCase> {};

// The list alone can't tell a finished scan from one cut short by an error, hence the separate
// checks of error and of the end token. The empty log also rules out warnings, which leave error
// at 0.
TEST_P(Tokens, ScanAsExpected) {
  const TokenCase& c = GetParam();
  LogCapture log;
  ScannerBox s(c.text, c.mode);
  EXPECT_EQ(ScanAll(s.get()), c.tokens);
  EXPECT_EQ(s->error, 0);
  EXPECT_EQ(s->current.kind, TokEnd);
  EXPECT_EQ(log.all(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Lexer, Tokens,
    testing::Values(
        TokenCase{ScanSource, "/* a /* b */ c */ x", {{TokIdentifier, "x"}}},
        TokenCase{ScanSource, "/* a /* b **/ c */ x /**/", {{TokIdentifier, "x"}}},
        TokenCase{ScanSource, "/*/ c */ x", {{TokIdentifier, "x"}}},
        TokenCase{ScanSource, "x // note", {{TokIdentifier, "x"}}},
        TokenCase{
            ScanSource, "a//1\n\t\f\v\rb_2 _", {{TokIdentifier, "a"}, {TokIdentifier, "b_2"}, {TokIdentifier, "_"}}},
        TokenCase{ScanSource, "0x1F 0O17 0B1", {{TokInteger, "0x1F"}, {TokInteger, "0O17"}, {TokInteger, "0B1"}}},
        TokenCase{ScanSource, "0b102", {{TokInteger, "0b10"}, {TokInteger, "2"}}},
        TokenCase{ScanSource, "08 0x", {{TokInteger, "08"}, {TokInteger, "0x"}}},
        TokenCase{ScanSource, "0x1.5", {{TokInteger, "0x1"}, {TokDot, "."}, {TokInteger, "5"}}},
        TokenCase{ScanSource,
                  "3.5 3. 3.e2 3.5e-2 0.5E1",
                  {{TokFloat, "3.5"}, {TokFloat, "3."}, {TokFloat, "3.e2"}, {TokFloat, "3.5e-2"}, {TokFloat, "0.5E1"}}},
        TokenCase{ScanSource,
                  "1e5 12ab",
                  {{TokInteger, "1"}, {TokIdentifier, "e5"}, {TokInteger, "12"}, {TokIdentifier, "ab"}}},
        TokenCase{ScanFieldDot, "1.5", {{TokInteger, "1"}, {TokDot, "."}, {TokInteger, "5"}}},
        TokenCase{ScanSource, "'a 'Z'\xe9", {{TokChar, "'a"}, {TokChar, "'Z"}, {TokChar, "'\xe9"}}},
        TokenCase{ScanSource,
                  "a<-b x-.1",
                  {{TokIdentifier, "a"},
                   {TokLeftArrow, "<-"},
                   {TokIdentifier, "b"},
                   {TokIdentifier, "x"},
                   {TokMinusF, "-."},
                   {TokInteger, "1"}}},
        TokenCase{ScanSource,
                  "<<= ==. ;;; ->> ^^^ !==",
                  {{TokShiftLeft, "<<"},
                   {TokAssign, "="},
                   {TokEqEq, "=="},
                   {TokDot, "."},
                   {TokSemiSemi, ";;"},
                   {TokSemicolon, ";"},
                   {TokArrow, "->"},
                   {TokGreater, ">"},
                   {TokCaretCaret, "^^"},
                   {TokCaret, "^"},
                   {TokNotEq, "!="},
                   {TokAssign, "="}}},
        TokenCase{ScanSource,
                  "a/b/.c/",
                  {{TokIdentifier, "a"},
                   {TokSlash, "/"},
                   {TokIdentifier, "b"},
                   {TokSlashF, "/."},
                   {TokIdentifier, "c"},
                   {TokSlash, "/"}}},
        TokenCase{ScanSource, "\"a\\\"b\\\\\" \"\"", {{TokString, "\"a\\\"b\\\\\""}, {TokString, "\"\""}}},
        TokenCase{ScanSource, "\"a\\\nb\\n\xff\"", {{TokString, "\"ab\\n\xff\""}}},
        TokenCase{ScanCommand,
                  "f 10 ff 1f 1e5\ng",
                  {{TokIdentifier, "f"},
                   {TokInteger, "10"},
                   {TokIdentifier, "ff"},
                   {TokInteger, "1f"},
                   {TokInteger, "1e5"},
                   {TokNewline, "\n"},
                   {TokIdentifier, "g"}}},
        TokenCase{ScanCommand,
                  "0b11 1.5 // c\n/* \n */\n",
                  {{TokInteger, "0b11"},
                   {TokInteger, "1"},
                   {TokDot, "."},
                   {TokInteger, "5"},
                   {TokNewline, "\n"},
                   {TokNewline, "\n"}}}));

// Each operator alone scans as one token of its own kind.
TEST(Lexer, EveryOperator) {
  // Includes the longer forms that begin with shorter ones, such as "<", "<=", "<." and "<=.", so
  // a scanner that settles too early on a prefix fails here.
  const Lexed operators[] = {
      {TokDot, "."},     {TokEqEq, "=="},      {TokNotEq, "!="},      {TokPlus, "+"},         {TokMinus, "-"},
      {TokStar, "*"},    {TokSlash, "/"},      {TokCaretCaret, "^^"}, {TokTilde, "~"},        {TokAmp, "&"},
      {TokBar, "|"},     {TokCaret, "^"},      {TokShiftLeft, "<<"},  {TokShiftRight, ">>"},  {TokLess, "<"},
      {TokLessEq, "<="}, {TokGreater, ">"},    {TokGreaterEq, ">="},  {TokAssign, "="},       {TokPlusF, "+."},
      {TokMinusF, "-."}, {TokStarF, "*."},     {TokSlashF, "/."},     {TokEqF, "=."},         {TokNotEqF, "!=."},
      {TokLessF, "<."},  {TokLessEqF, "<=."},  {TokGreaterF, ">."},   {TokGreaterEqF, ">=."}, {TokBang, "!"},
      {TokAndAnd, "&&"}, {TokOrOr, "||"},      {TokColonColon, "::"}, {TokAt, "@"},           {TokSemicolon, ";"},
      {TokArrow, "->"},  {TokLeftArrow, "<-"}, {TokComma, ","},       {TokLParen, "("},       {TokRParen, ")"},
      {TokLBrace, "{"},  {TokRBrace, "}"},     {TokLBracket, "["},    {TokRBracket, "]"},     {TokSemiSemi, ";;"},
      {TokColon, ":"},
  };
  for (const Lexed& op : operators) {
    // The x behind the operator proves that looking ahead for a longer operator gives back what it
    // didn't use: "<=.x" must be the operator and then x, with nothing swallowed.
    ScannerBox s(op.text + "x");
    EXPECT_EQ(ScanAll(s.get()), (std::vector<Lexed>{op, {TokIdentifier, "x"}})) << op.text;
  }
}

// Pairs an input with the error code and the exact message, line end included, that it has to
// produce.
struct ErrorCase {
  int32_t mode;
  const char* text;
  int32_t error;
  const char* message;
};

class LexErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(LexErrors, FailWithMessage) {
  const ErrorCase& c = GetParam();
  LogCapture log;
  ScannerBox s(c.text, c.mode);
  // The tokens are dropped on purpose, since several inputs have good ones before the fault, such
  // as the a in "a \x80".
  ScanAll(s.get());
  EXPECT_EQ(s->error, c.error);
  // Comparing both the error level and the whole log with the same text shows that the message is
  // logged as an error, once, and that nothing else is logged at another level.
  EXPECT_EQ(log.at(LogError), c.message);
  EXPECT_EQ(log.all(), c.message);
}

// The codes group the faults: -5 for an unclosed comment, -2 for a malformed or unclosed literal,
// -1 for an illegal character. An exponent takes a minus sign or a digit but no plus, so "3.5e+2"
// fails while "3.5e-2" is a valid token in the table further up. The illegal byte is reported in
// hexadecimal, which is why '#' appears as 23. A space counts as a missing character after the
// quote, just like the end of input.
INSTANTIATE_TEST_SUITE_P(
    Lexer, LexErrors,
    testing::Values(
        ErrorCase{ScanSource, "/* a /* b */", -5, "(!) '*/' expected before end of input\n"},
        ErrorCase{ScanSource, "x /* a *", -5, "(!) '*/' expected before end of input\n"},
        ErrorCase{ScanSource, "x /* a /", -5, "(!) '*/' expected before end of input\n"},
        ErrorCase{ScanSource, "3.5e+2", -2, "(!) Exponent expected\n"},
        ErrorCase{ScanSource, "3.5e", -2, "(!) Exponent expected\n"},
        ErrorCase{ScanSource, "3.5e-x", -2, "(!) Exponent expected\n"},
        ErrorCase{ScanSource, "a \x80", -1, "(!) Illegal character '\\80'\n"},
        ErrorCase{ScanSource, "#", -1, "(!) Illegal character '\\23'\n"},
        ErrorCase{ScanSource, "\x7f", -1, "(!) Illegal character '\\7f'\n"},
        ErrorCase{ScanSource, "' ", -2, "(!) Non-control character expected after \"'\" in character literal\n"},
        ErrorCase{ScanSource, "'", -2, "(!) Non-control character expected after \"'\" in character literal\n"},
        ErrorCase{ScanSource, "\"abc", -2, "(!) '\"' expected before end of input\n"},
        ErrorCase{ScanSource, "\"abc\\", -2, "(!) '\"' expected before end of input\n"}));

// Control characters below the space are dropped and scanning goes on, whereas 0x7f in the error
// table stops it with -1. That is why error stays 0 and both names come through.
TEST(Lexer, IllegalBlankIsSkippedWithWarning) {
  LogCapture log;
  // Split in two because a hexadecimal escape takes every hex digit that follows: written
  // together, the b would become part of the \x1f escape.
  ScannerBox s(
      "a\x01 \x1f"
      "b");
  EXPECT_EQ(ScanAll(s.get()), (std::vector<Lexed>{{TokIdentifier, "a"}, {TokIdentifier, "b"}}));
  EXPECT_EQ(s->error, 0);
  EXPECT_EQ(log.at(LogWarning),
            "(!) Illegal character '\\01' in input ignored\n(!) Illegal character '\\1f' in input ignored\n");
  EXPECT_EQ(log.at(LogError), "");
}

// A null message selects the accepting checks. For refused texts kind is 0 as a filler and isn't
// compared.
struct LimitCase {
  const char* what;
  std::string text;
  int32_t kind;         // of the one token when accepted
  const char* message;  // nullptr when accepted
};

// The last accepted size of each kind of token and the first refused one.
TEST(Lexer, Limits) {
  // Number limits count the prefix: "0x" and 124 digits make 126 characters, the same total as the
  // longest decimal.
  const std::string digits126(126, '7');
  // "1." with 123 zeros is 125 characters and the e makes 126, the limit. The sign and first
  // exponent digit come on top, so "e-5" reaches 128 characters in all and "e5" reaches 127; one
  // more zero is refused either way.
  const std::string zeros123(123, '0');
  // A string may hold 16382 characters between its quotes, and an escape counts as both of its
  // characters: 8191 escaped backslashes just fit, and one a in front of them makes 16383. The
  // accepted token keeps its quotes, so its text and length come to 16384.
  const LimitCase cases[] = {
      {"identifier 127", std::string(127, 'a'), TokIdentifier, nullptr},
      {"identifier 128", std::string(128, 'a'), 0, "(!) Identifier too large\n"},
      {"decimal 126", digits126, TokInteger, nullptr},
      {"decimal 127", digits126 + "7", 0, "(!) Literal constant too large\n"},
      {"hex 126", "0x" + std::string(124, 'f'), TokInteger, nullptr},
      {"hex 127", "0x" + std::string(125, 'f'), 0, "(!) Literal constant too large\n"},
      // The exponent's sign and first digit are free.
      {"float 128", "1." + zeros123 + "e-5", TokFloat, nullptr},
      {"float 129", "1.0" + zeros123 + "e-5", 0, "(!) Literal constant too large\n"},
      {"float no sign", "1." + zeros123 + "e5", TokFloat, nullptr},
      {"float no sign long", "1.0" + zeros123 + "e5", 0, "(!) Literal constant too large\n"},
      {"string 16382", "\"" + std::string(16382, 'a') + "\"", TokString, nullptr},
      {"string 16383", "\"" + std::string(16383, 'a') + "\"", 0, "(!) String literal too large\n"},
      {"escapes at limit", "\"" + std::string(8191 * 2, '\\') + "\"", TokString, nullptr},
      {"escape over limit", "\"a" + std::string(8191 * 2, '\\') + "\"", 0, "(!) String literal too large\n"},
      {"bytes at limit", "\"" + std::string(16382, '\xff') + "\"", TokString, nullptr},
  };
  for (const LimitCase& c : cases) {
    // Fresh for each row, so a message from one refused text can't be mistaken for the next row's.
    LogCapture log;
    ScannerBox s(c.text);
    // One advance is enough: when the current text equals the whole input, the input was a single
    // token.
    ScanAdvance(s.get());
    if (c.message == nullptr) {
      EXPECT_EQ(s->error, 0) << c.what;
      EXPECT_EQ(s->current.kind, c.kind) << c.what;
      EXPECT_EQ(s->current.text, c.text) << c.what;
      EXPECT_EQ(s->current.length, static_cast<int32_t>(c.text.size())) << c.what;
    } else {
      // Every kind of token reports the same code when it is too large, and the message tells them
      // apart.
      EXPECT_EQ(s->error, -3) << c.what;
      EXPECT_EQ(log.at(LogError), c.message) << c.what;
    }
  }
}

TEST(Lexer, ContinuationsCountButLeaveNoText) {
  std::string continued;
  // Each pair of backslash and line end counts as one towards the string limit although it leaves
  // no text. Thus 16382 pairs are accepted and give an empty string, while a single a before them
  // makes 16383 and is refused.
  for (int i = 0; i < 16382; i++) continued += "\\\n";
  ScannerBox ok("\"" + continued + "\" x");
  EXPECT_EQ(ScanAll(ok.get()), (std::vector<Lexed>{{TokString, "\"\""}, {TokIdentifier, "x"}}));
  EXPECT_EQ(ok->current.line, 16382);

  LogCapture log;
  ScannerBox over("\"a" + continued + "\"");
  ScanAll(over.get());
  EXPECT_EQ(over->error, -3);
  EXPECT_EQ(log.at(LogError), "(!) String literal too large\n");
}

// Positions are offsets into the whole text and don't restart at each line, while lines count from
// 0. Mixed in are a string that runs over a line end and a comment that does the same, both of
// which must move the line for the tokens after them.
TEST(Lexer, LinesAndPositions) {
  ScannerBox s("ab\n  \"x\\\ny\" 12\n/*\n*/ <=. ");
  struct Where {
    int32_t line, position, end_line, end_position;
  };
  const Where expected[] = {{0, 0, 0, 1}, {1, 5, 2, 10}, {2, 12, 2, 13}, {4, 21, 4, 23}};
  for (const Where& w : expected) {
    ScanAdvance(s.get());
    EXPECT_EQ(s->current.line, w.line) << s->current.text;
    EXPECT_EQ(s->current.position, w.position) << s->current.text;
    EXPECT_EQ(s->current.end_line, w.end_line) << s->current.text;
    EXPECT_EQ(s->current.end_position, w.end_position) << s->current.text;
  }
}

// Where the end token stands after each kind of last token: diagnostics of
// a package's last line are placed from it.
TEST(Lexer, EndPositionAfterTheLastToken) {
  // The result is the text's length plus one when a blank, a comment or a closing quote comes
  // last, and plus two when a name, number or operator does: "ab " has 3 characters and gives 4,
  // but "ab" has 2 and gives 4 too. The second step comes from meeting the end while still looking
  // for more of the token; putting the end back doesn't undo the step, as the ReadAndUnread test
  // shows.
  const struct {
    const char* text;
    int32_t position;
  } cases[] = {{"ab", 4},   {"ab ", 4}, {"ab\n", 4},  {"a+", 4},      {"a::", 5},
               {"a<=.", 6}, {"12", 4},  {"\"x\"", 4}, {"a /* */", 8}, {"", 1}};
  for (const auto& c : cases) {
    ScannerBox s(c.text);
    ScanAll(s.get());
    EXPECT_EQ(s->current.kind, TokEnd) << c.text;
    EXPECT_EQ(s->current.position, c.position) << c.text;
    EXPECT_EQ(s->current.line, std::string(c.text).find('\n') == std::string::npos ? 0 : 1) << c.text;
  }
}

TEST(Lexer, ReadAndUnread) {
  ScannerBox s("a\n\xff");
  EXPECT_EQ(ScanReadChar(s.get()), 'a');
  EXPECT_EQ(ScanReadChar(s.get()), '\n');
  EXPECT_EQ(s->line, 1);
  // Putting back a line end has to lower the line again, or the next read would count it twice.
  ScanUnreadChar(s.get(), '\n');
  EXPECT_EQ(s->line, 0);
  EXPECT_EQ(s->position, 1);
  EXPECT_EQ(ScanReadChar(s.get()), '\n');
  // Bytes come back as values from 0 to 255, so 0xff stays distinct from the -1 that means the
  // end.
  EXPECT_EQ(ScanReadChar(s.get()), 0xff);
  ScanUnreadChar(s.get(), 0xff);
  EXPECT_EQ(ScanReadChar(s.get()), 0xff);
  EXPECT_EQ(ScanReadChar(s.get()), -1);
  EXPECT_TRUE(s->at_end);
  ScanUnreadChar(s.get(), -1);
  EXPECT_FALSE(s->at_end);
  // Three bytes plus the read of the end make 4. Putting the end back clears at_end but leaves the
  // position where it was.
  EXPECT_EQ(s->position, 4);
  // Reading on past the end keeps giving the end, never the bytes behind it.
  for (int i = 0; i < 3; i++) EXPECT_EQ(ScanReadChar(s.get()), -1);
  EXPECT_EQ(s->line, 1);
}

// Characters come back last in, first out. The text is read to its end first, so all that is read
// afterwards, up to the end, must come from the pushed-back ones.
TEST(Lexer, PushbackHoldsFive) {
  ScannerBox s("xyz");
  for (int i = 0; i < 3; i++) ScanReadChar(s.get());
  // Six are put back but five fit, so the last one, r, is dropped and the five already held
  // survive. Reading then starts with q.
  for (int c : {'z', 'y', 'x', 'p', 'q', 'r'}) ScanUnreadChar(s.get(), c);
  std::string read;
  for (int c = ScanReadChar(s.get()); c != -1; c = ScanReadChar(s.get())) read += static_cast<char>(c);
  EXPECT_EQ(read, "qpxyz");
}

TEST(Lexer, EndTokenRepeats) {
  ScannerBox s("x");
  ScanAll(s.get());
  for (int i = 0; i < 3; i++) {
    ScanAdvance(s.get());
    EXPECT_EQ(s->current.kind, TokEnd);
  }
  // No line end is left to find here, so the skip must stop at the end of the text, and the
  // scanner must still answer with the end token afterwards.
  ScanSkipLine(s.get());
  ScanAdvance(s.get());
  EXPECT_EQ(s->current.kind, TokEnd);
}

// A token placed in pending is handed out before any text is read, and its kind goes back to
// TokNone so that it isn't delivered twice.
TEST(Lexer, PendingTokenComesFirst) {
  ScannerBox s("b");
  s->pending.kind = TokIdentifier;
  std::strcpy(s->pending.text, "a");
  // The length is kept apart from the text, so code that fills the slot by hand has to set both.
  s->pending.length = 1;
  EXPECT_EQ(ScanAll(s.get()), (std::vector<Lexed>{{TokIdentifier, "a"}, {TokIdentifier, "b"}}));
  EXPECT_EQ(s->pending.kind, TokNone);
}

// After an error the scanner can go on with the next line: the skip drops the rest of the bad
// line, here " 2" and its line end, and clears both the error and the current token. Command mode
// makes line ends visible, so g coming first proves that this one was consumed.
TEST(Lexer, SkipLineRecoversAfterError) {
  LogCapture log;
  ScannerBox s("f 1 $ 2\ng 3", ScanCommand);
  EXPECT_EQ(ScanAll(s.get()), (std::vector<Lexed>{{TokIdentifier, "f"}, {TokInteger, "1"}}));
  EXPECT_EQ(s->error, -1);
  ScanSkipLine(s.get());
  EXPECT_EQ(s->error, 0);
  EXPECT_EQ(s->current.kind, TokNone);
  EXPECT_EQ(ScanAll(s.get()), (std::vector<Lexed>{{TokIdentifier, "g"}, {TokInteger, "3"}}));
}

// The input separates the modes: in command mode "1f" is one integer and the line end is a token.
// Getting the same list twice therefore shows that the reset rewound the text without touching the
// mode.
TEST(Lexer, ResetKeepsTheMode) {
  ScannerBox s("a\n1f", ScanCommand);
  const std::vector<Lexed> tokens = {{TokIdentifier, "a"}, {TokNewline, "\n"}, {TokInteger, "1f"}};
  EXPECT_EQ(ScanAll(s.get()), tokens);
  ScanReset(s.get());
  EXPECT_EQ(s->line, 0);
  EXPECT_EQ(ScanAll(s.get()), tokens);
}

// The range includes both ends, so 2 to 3 gives the two characters of 12. The second range starts
// at the opening quote and ends beyond the text, and must be cut to what is there.
TEST(Lexer, EchoStaysInsideTheText) {
  ScannerBox s("f 12 \"x\"");
  ScanAll(s.get());
  LogCapture log;
  EchoTokenText(s.get(), 2, 3);
  EchoTokenText(s.get(), 5, s->current.end_position + 10);
  EXPECT_EQ(log.at(LogTrace), "12\"x\"");
}

// Contexts.

struct ContextDeleter {
  void operator()(CompileContext* c) const { CompileContextFree(c); }
};
using Context = std::unique_ptr<CompileContext, ContextDeleter>;

Context NewContext(const char* text) {
  Context c(CompileContextNew());
  // An expectation and not an assertion, because a fatal assertion returns without a value and
  // can't be used in a function that returns one.
  EXPECT_EQ(SourceSetText(c.get(), text), 0);
  return c;
}

TEST(CompileContext, SourceTextLimit) {
  Context c(CompileContextNew());
  EXPECT_EQ(SourceSetText(c.get(), std::string(4095, ' ').c_str()), -3);
  // The same context that refused 4095 characters with -3 must accept 4094, so a refusal doesn't
  // spoil it for the next text.
  EXPECT_EQ(SourceSetText(c.get(), std::string(4094, ' ').c_str()), 0);
  // Blanks alone give no token, so the first call already reports the end, which is -2.
  EXPECT_EQ(CompileNextToken(c.get()), -2);
}

TEST(CompileContext, PutBackAndRewind) {
  Context c = NewContext("fun f = 1;;");
  // Joins result code and text, so one string checks both. At the end the code is -2 and the text
  // is empty, hence "-2:".
  auto next = [&] {
    int r = CompileNextToken(c.get());
    return std::to_string(r) + ":" + c->token_text;
  };
  EXPECT_EQ(next(), "0:fun");
  EXPECT_EQ(next(), "0:f");
  // The flag makes the next call deliver the current token once more and is cleared by that call,
  // so a token can be put back once at a time.
  c->put_back = true;
  EXPECT_EQ(next(), "0:f");
  EXPECT_FALSE(c->put_back);
  EXPECT_EQ(next(), "0:=");
  EXPECT_EQ(next(), "0:1");
  EXPECT_EQ(next(), "0:;;");
  EXPECT_EQ(next(), "-2:");
  EXPECT_EQ(next(), "-2:");
  // Set just before the rewind to show that rewinding cancels it. Otherwise the next call would
  // repeat the end instead of starting over at fun.
  c->put_back = true;
  CompileRewind(c.get());
  EXPECT_EQ(next(), "0:fun");
}

TEST(CompileContext, RescanAtTheEndReadsNothingPastIt) {
  // The buffer keeps what a longer text left behind its NUL.
  Context c = NewContext("t.xyz");
  // The shorter text puts its NUL over the x, leaving "yz" behind it as bait: a read past the end
  // would turn them into a name.
  ASSERT_EQ(SourceSetText(c.get(), "t."), 0);
  for (const char* token : {"t", "."}) {
    EXPECT_EQ(CompileNextToken(c.get()), 0);
    EXPECT_STREQ(c->token_text, token);
  }
  EXPECT_EQ(CompileNextToken(c.get()), -2);
  c->put_back = true;
  // Runs with the end token put back, when the scanner has already met the end. The rescan has to
  // arrive at the end again and not step over the NUL.
  CompileRescan(c.get());
  EXPECT_EQ(CompileNextToken(c.get()), -2);
  EXPECT_EQ(c->scanner.current.kind, TokEnd);
}

// An error is sticky: the third call repeats -1 instead of going on to b, and the single log line
// shows that it doesn't scan the bad character again. Token text keeps the last good token, unlike
// at the end, where it is emptied. A rewind clears the state.
TEST(CompileContext, ErrorHoldsUntilRewind) {
  LogCapture log;
  Context c = NewContext("a # b");
  EXPECT_EQ(CompileNextToken(c.get()), 0);
  EXPECT_EQ(CompileNextToken(c.get()), -1);
  EXPECT_EQ(CompileNextToken(c.get()), -1);
  EXPECT_STREQ(c->token_text, "a");
  EXPECT_EQ(log.at(LogError), "(!) Illegal character '\\23'\n");
  CompileRewind(c.get());
  EXPECT_EQ(CompileNextToken(c.get()), 0);
  EXPECT_STREQ(c->token_text, "a");
}

TEST(CompileContext, MessageIsCutToFit) {
  Context c(CompileContextNew());
  CompileSetMessage(c.get(), "%s expected", ";;");
  EXPECT_STREQ(c->message, ";; expected");
  // Has to be longer than the message buffer for the cut to happen. With "unknown " in front the
  // full message would be 2008 characters; what is kept fills the buffer except for the final NUL.
  const std::string name(2000, 'x');
  CompileSetMessage(c.get(), "unknown %s", name.c_str());
  EXPECT_EQ(std::strlen(c->message), static_cast<size_t>(kCompileMessageSize - 1));
  EXPECT_EQ(std::string(c->message, 10), "unknown xx");
}

// One context for all, so a line table left from an earlier text would show.
TEST(CompileContext, ShowErrorLine) {
  struct Case {
    const char* text;
    const char* token;  // scanned up to; "" for the end
    const char* shown;
  };
  const Case cases[] = {
      {"first\nsecond line\nthird", "line", "(!) Line #2:\nsecond ??line\n"},
      {"first\nsecond line\nthird", "third", "(!) Line #3:\n??third\n"},
      {"a\n", "", "(!) Line #2:\n\n"},
      {"xy\nz", "z", "(!) Line #2:\n??z\n"},
  };
  Context c(CompileContextNew());
  for (const Case& k : cases) {
    ASSERT_EQ(SourceSetText(c.get(), k.text), 0);
    // Stops at the wanted token or at the first result other than 0. An empty token text matches
    // no real token, so that row runs on to the end.
    while (CompileNextToken(c.get()) == 0 && std::strcmp(c->token_text, k.token) != 0) {
    }
    LogCapture log;
    ShowErrorLine(c.get(), &c->scanner.current);
    EXPECT_EQ(log.at(LogError), k.shown) << k.text;
  }
}

TEST(CompileContext, ShowErrorLineCutsALongLine) {
  std::string before, after;
  // Puts 2000 characters before the token and 2000 after it. With the token that is 4002, still
  // below the limit for a text.
  for (int i = 0; i < 1000; i++) before += "a ", after += " b";
  Context c(CompileContextNew());
  ASSERT_EQ(SourceSetText(c.get(), (before + "zz" + after).c_str()), 0);
  while (CompileNextToken(c.get()) == 0 && std::strcmp(c->token_text, "zz") != 0) {
  }
  LogCapture log;
  ShowErrorLine(c.get(), &c->scanner.current);
  // Up to 200 characters are shown on each side, the right-hand count starting with the token
  // itself, and dots mark each side that was cut.
  EXPECT_EQ(log.at(LogError),
            "(!) Line #1:\n..." + before.substr(2000 - 200) + "??" + ("zz" + after).substr(0, 200) + "...\n");
}

TEST(CompileContext, ShowErrorOnlyForPlainFiles) {
  Context c = NewContext("a $");
  EXPECT_EQ(CompileNextToken(c.get()), 0);
  {
    LogCapture log;
    EXPECT_EQ(CompileNextToken(c.get()), -1);
    // Drops the message that the failed scan itself logged, so that the check sees just what
    // CompileShowError adds, which is nothing for a text that didn't come from a file.
    log.clear();
    CompileShowError(c.get());
    EXPECT_EQ(log.all(), "");
  }

  // Stands in for a loaded file: the buffer is set by hand and the scanner pointed at the same
  // memory, so the failing line can be found in it.
  c->file_buffer = strdup("x = 1;;\ny $");
  ScannerInit(&c->scanner, c->file_buffer);
  while (CompileNextToken(c.get()) == 0) {
  }
  {
    LogCapture log;
    CompileShowError(c.get());
    EXPECT_EQ(log.all(), "(!) Line #2:\ny ??$\n");
  }
  {
    LogCapture log;
    // With the flag set, the same error must no longer print the line, just the notice, so the
    // deciphered source doesn't reach the log.
    c->encoded = true;
    CompileShowError(c.get());
    EXPECT_EQ(log.all(), "(!) File is encrypted!\n");
  }
}

// Conversions.

TEST(Numbers, IntegerParsers) {
  // The function pointer lets three parsers share one table. The flag whole tells whether the
  // entire text was used; the value is written either way.
  struct Case {
    bool (*parse)(const char*, int32_t*);
    const char* text;
    int32_t value;
    bool whole;
  };
  // Values wrap at 32 bits instead of failing: 4294967297 is 2^32 + 1 and gives 1, and ffffffff
  // gives -1. A text that stops being a number keeps what was read so far, so "0b102" gives 2 and
  // false. A leading 0 doesn't mean octal, so "08" is 8.
  const Case cases[] = {
      {ParseIntegerLiteral, "-0x10", -16, true},
      {ParseIntegerLiteral, "12ab", 12, false},
      {ParseIntegerLiteral, "+0X1f", 31, true},
      {ParseIntegerLiteral, "0o17", 15, true},
      {ParseIntegerLiteral, "0b102", 2, false},
      {ParseIntegerLiteral, "0x", 0, true},
      {ParseIntegerLiteral, "08", 8, true},
      {ParseIntegerLiteral, "4294967297", 1, true},
      {ParseIntegerLiteral, "-2147483648", INT32_MIN, true},
      {ParseIntegerLiteral, "", 0, false},
      {ParseIntegerLiteral, nullptr, 0, false},
      {ParseDecimal, "-12", -12, true},
      {ParseDecimal, "4294967295", -1, true},
      {ParseDecimal, "0x10", 0, false},
      {ParseDecimal, "", 0, false},
      {ParseDecimal, nullptr, 0, false},
      {HexParse, "fF", 255, true},
      {HexParse, "ffffffff", -1, true},
      {HexParse, "10g", 16, false},
      {HexParse, "-1", 0, false},
      {HexParse, "", 0, false},
      {HexParse, nullptr, 0, false},
  };
  for (const Case& c : cases) {
    // No row expects 77, so a parser that forgets to write its result on failure is caught.
    int32_t value = 77;
    const char* shown = c.text ? c.text : "(null)";
    EXPECT_EQ(c.parse(c.text, &value), c.whole) << shown;
    EXPECT_EQ(value, c.value) << shown;
  }
}

TEST(Numbers, FloatParser) {
  struct Case {
    const char* text;
    float value;
    bool whole;
  };
  // A comma works as the decimal point. An exponent is read only after a fraction, so "1e5" stops
  // at 1 and isn't whole. A plus sign is accepted here although the scanner refuses it, and an
  // exponent too large for the type gives infinity rather than a failure.
  const Case cases[] = {
      {"2,5", 2.5f, true},   {"3.5e-2", 0.035f, true}, {"-1.5E+2", -150.0f, true}, {"3.", 3.0f, true},
      {".5", 0.5f, true},    {"12", 12.0f, true},      {"1e5", 1.0f, false},       {"0.0e5", 0.0f, false},
      {"2.5x", 2.5f, false}, {"", 0.0f, false},        {"1.0e99", INFINITY, true},
  };
  for (const Case& c : cases) {
    float value = 77;
    EXPECT_EQ(ParseFloatLiteral(c.text, &value), c.whole) << c.text;
    EXPECT_FLOAT_EQ(value, c.value) << c.text;
  }
  float value = 77;
  EXPECT_FALSE(ParseFloatLiteral(nullptr, &value));
}

TEST(Numbers, CharacterClasses) {
  struct Digit {
    int c, base;
    bool is;
  };
  // Letters count as digits up to f, whatever the base, so g isn't one even in base 36. The end
  // marker -1 and bytes above 127 must be refused as well.
  const Digit digits[] = {{'f', 16, true}, {'F', 16, true},  {'f', 15, false}, {'1', 2, true},  {'2', 2, false},
                          {'9', 10, true}, {'a', 10, false}, {'g', 36, false}, {-1, 16, false}, {0xe1, 16, false}};
  for (const Digit& d : digits) EXPECT_EQ(IsDigitOfBase(d.c, d.base), d.is) << d.c << " base " << d.base;

  const std::string operators = "!&()*+,-./:;<=>@[]^{}|~";
  const std::string radix = "BOXbox";
  for (int c = -1; c < 256; c++) {
    // The test for c > 0 keeps -1 from being cast to the byte 0xff and searched for as if it were
    // a character.
    EXPECT_EQ(IsOperatorChar(c), c > 0 && operators.find(static_cast<char>(c)) != std::string::npos) << c;
    EXPECT_EQ(IsRadixLetter(c), c > 0 && radix.find(static_cast<char>(c)) != std::string::npos) << c;
  }
}

TEST(Numbers, Texts) {
  char buffer[64];
  ASSERT_TRUE(DecimalToText(-5, buffer));
  EXPECT_STREQ(buffer, "-5");
  // Hexadecimal text treats the number as unsigned, so -1 becomes eight f digits without a sign,
  // in lower case and without a prefix.
  ASSERT_TRUE(HexToText(-1, buffer));
  EXPECT_STREQ(buffer, "ffffffff");
  ASSERT_TRUE(HexToText(0xAB, buffer));
  EXPECT_STREQ(buffer, "ab");
  ASSERT_TRUE(FloatToText(1.5f, buffer));
  EXPECT_STREQ(buffer, "1.500000");
  // The longest result: a sign, 39 digits, the point and six decimals make 47 characters, so the
  // buffer of 64 has room for it and its NUL.
  ASSERT_TRUE(FloatToText(-FLT_MAX, buffer));
  EXPECT_EQ(std::string(buffer).substr(0, 5), "-3402");
}

}  // namespace
