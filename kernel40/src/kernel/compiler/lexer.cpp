#include "kernel/compiler/lexer.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "kernel/compiler/parselog.h"
#include "kernel/fault_injection.h"
#include "kernel/log.h"
#include "kernel/numbers.h"

namespace {

constexpr int kEnd = -1;
constexpr int kPushbackSize = 5;
constexpr int kNumberBudget = 128;
constexpr int kStringCountLimit = 16384;
constexpr int32_t kLineStartsStep = 500;

// The scanner's own reads, inlined; the exported forms below serve others.
inline int ReadChar(Scanner* s) {
  int c;
  if (s->pushback_top > 0) {
    c = s->pushback[--s->pushback_top];
  } else if (s->at_end) {
    // Once the end was taken the position lies past the NUL; never read there.
    c = kEnd;
  } else {
    c = static_cast<unsigned char>(s->text[s->position]);
    if (c == 0) c = kEnd;
  }
  s->position++;
  if (c == kEnd)
    s->at_end = true;
  else if (c == '\n')
    s->line++;
  return c;
}

inline void UnreadChar(Scanner* s, int c) {
  if (s->pushback_top == kPushbackSize) return;
  s->pushback[s->pushback_top++] = c;
  if (c == kEnd) {
    s->at_end = false;
    return;
  }
  s->position--;
  if (c == '\n') s->line--;
}

// The scanners' own unread: a character the text holds just before the
// position only steps back, which keeps the pushback free for the fast paths.
inline void GiveBack(Scanner* s, int c) {
  if (s->pushback_top == 0 && !s->at_end && c != kEnd && s->position > 0 &&
      static_cast<unsigned char>(s->text[s->position - 1]) == c) {
    s->position--;
    if (c == '\n') s->line--;
    return;
  }
  UnreadChar(s, c);
}

constexpr bool IsLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool IsDigit(int c) { return c >= '0' && c <= '9'; }
constexpr std::array<bool, 256> kIdentifierChars = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; c++) table[c] = IsLetter(c) || IsDigit(c) || c == '_';
  return table;
}();
bool IsIdentifierChar(int c) { return static_cast<unsigned>(c) < kIdentifierChars.size() && kIdentifierChars[c]; }
bool IsWhite(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

void Clear(Token* t) {
  t->kind = TokNone;
  t->text[0] = 0;
  t->length = 0;
  t->line = 0;
  t->position = 0;
  t->end_line = 0;
  t->end_position = 0;
}

// Every scanner keeps its appends inside the limits of its token kind; the
// check only keeps a future mistake from running off the buffer.
void Append(Token* t, int c) {
  if (t->length >= kTokenTextSize - 1) return;
  t->text[t->length++] = static_cast<char>(c);
  t->text[t->length] = 0;
}

void Fail(Scanner* s, int32_t code, const char* format, ...) {
  s->error = code;
  va_list args;
  va_start(args, format);
  std::vsnprintf(s->error_text, sizeof s->error_text, format, args);
  va_end(args);
  LogPrintf(LogError, "%s", s->error_text);
}

// Comments, the pushback and the end, a character at a time; false when an
// unclosed block comment ends the text.
bool SkipBlankSlowly(Scanner* s) {
  int state = 0;
  int depth = 0;
  for (;;) {
    int c = ReadChar(s);
    if (c == kEnd && state >= 2 && state <= 4) {
      Fail(s, -5, "(!) '*/' expected before end of input\n");
      return false;
    }
    switch (state) {
      case 0:
        if (c == '/') {
          state = 1;
        } else if (c == '\n' && s->mode == ScanCommand) {
          GiveBack(s, c);
          return true;
        } else if (IsWhite(c)) {
        } else if (c >= 0 && c <= ' ') {
          LogPrintf(LogWarning, "(!) Illegal character '\\%02x' in input ignored\n", c);
        } else {
          GiveBack(s, c);
          return true;
        }
        break;
      case 1:
        if (c == '*') {
          depth++;
          state = 2;
        } else if (c == '/') {
          state = 5;
        } else {
          GiveBack(s, c);
          GiveBack(s, '/');
          return true;
        }
        break;
      case 2:
        if (c == '/')
          state = 3;
        else if (c == '*')
          state = 4;
        break;
      case 3:
        if (c == '*') {
          depth++;
          state = 2;
        } else if (c != '/') {
          state = 2;
        }
        break;
      case 4:
        if (c == '/')
          state = --depth == 0 ? 0 : 2;
        else if (c != '*')
          state = 2;
        break;
      case 5:
        if (c == '\n' || c == kEnd) {
          GiveBack(s, c);
          state = 0;
        }
        break;
    }
  }
}

enum class Blank { Failed, Skipped, AtPlain };

// Failed when an unclosed block comment ends the text; AtPlain when the
// next token's first character stands unread in the text.
inline Blank ScanSkipBlank(Scanner* s) {
  // White space between tokens read as ReadChar would; a plain character
  // after it is left unread, where the slow loop would read and unread it.
  if (s->pushback_top == 0 && !s->at_end) {
    // In locals: stores through the scanner could otherwise alias the text.
    const char* text = s->text;
    int32_t at = s->position, line = s->line;
    bool lines = s->mode != ScanCommand;
    int c = static_cast<unsigned char>(text[at]);
    for (; IsWhite(c); c = static_cast<unsigned char>(text[++at])) {
      if (c != '\n') continue;
      if (!lines) break;
      line++;
    }
    s->position = at;
    s->line = line;
    if (c > ' ' && c != '/') return Blank::AtPlain;
  }
  return SkipBlankSlowly(s) ? Blank::Skipped : Blank::Failed;
}

void ScanIdentifier(Scanner* s, Token* t) {
  if (s->pushback_top == 0 && !s->at_end) {
    // The name straight from the text: it holds no line end nor the end.
    // Copied as it is scanned: names are short, and the token holds far
    // more than the longest one.
    const char* from = s->text + s->position;
    int32_t n = 0;
    for (; n <= kIdentifierMax && IsIdentifierChar(static_cast<unsigned char>(from[n])); n++) t->text[n] = from[n];
    int32_t kept = std::min(n, kIdentifierMax);
    t->text[kept] = 0;
    t->length = kept;
    s->position += n;
    if (n > kIdentifierMax) {
      Fail(s, -3, "(!) Identifier too large\n");
      return;
    }
    // The end, read and unread, leaves its mark on the position as before.
    if (from[n] == 0) GiveBack(s, ReadChar(s));
    t->kind = TokIdentifier;
    return;
  }
  int c = ReadChar(s);
  while (IsIdentifierChar(c)) {
    if (t->length == kIdentifierMax) {
      Fail(s, -3, "(!) Identifier too large\n");
      return;
    }
    Append(t, c);
    c = ReadChar(s);
  }
  GiveBack(s, c);
  t->kind = TokIdentifier;
}

void ScanNumber(Scanner* s, Token* t) {
  int budget = kNumberBudget;
  // Every character of the literal and the one ending it spends a unit, save
  // the exponent's sign and first digit.
  auto next = [&](bool costs) {
    int c = ReadChar(s);
    if (costs) budget--;
    return c;
  };
  auto too_large = [&] {
    if (budget > 0) return false;
    Fail(s, -3, "(!) Literal constant too large\n");
    return true;
  };
  int base = s->mode == ScanCommand ? 16 : 10;
  int c = next(true);
  if (c == '0') {
    Append(t, c);
    c = next(true);
    if (IsRadixLetter(c)) {
      base = c == 'b' || c == 'B' ? 2 : c == 'o' || c == 'O' ? 8 : 16;
      Append(t, c);
      c = next(true);
    }
  }
  for (; IsDigitOfBase(c, base); c = next(true)) {
    if (too_large()) return;
    Append(t, c);
  }
  if (too_large()) return;
  int32_t kind = TokInteger;
  if (base == 10 && s->mode != ScanFieldDot && c == '.') {
    kind = TokFloat;
    do {
      Append(t, c);
      c = next(true);
      if (too_large()) return;
    } while (IsDigit(c));
    if (c == 'e' || c == 'E') {
      Append(t, c);
      c = next(false);
      if (c == '-') {
        Append(t, c);
        c = next(false);
      }
      if (!IsDigit(c)) {
        Fail(s, -2, "(!) Exponent expected\n");
        return;
      }
      do {
        Append(t, c);
        c = next(true);
        if (too_large()) return;
      } while (IsDigit(c));
    }
  }
  GiveBack(s, c);
  t->kind = kind;
}

void ScanString(Scanner* s, Token* t) {
  Append(t, ReadChar(s));
  int count = 1;
  for (;;) {
    int c = ReadChar(s);
    if (c == '"') break;
    int escaped = c == '\\' ? ReadChar(s) : 0;
    if (c == kEnd || escaped == kEnd) {
      Fail(s, -2, "(!) '\"' expected before end of input\n");
      return;
    }
    // A continuation counts one but leaves nothing in the text.
    bool continuation = c == '\\' && escaped == '\n';
    count += c == '\\' && !continuation ? 2 : 1;
    // Checked before appending: the limit is what keeps the text in its buffer.
    if (count >= kStringCountLimit) {
      Fail(s, -3, "(!) String literal too large\n");
      return;
    }
    if (continuation) continue;
    Append(t, c);
    if (c == '\\') Append(t, escaped);
  }
  Append(t, '"');
  t->kind = TokString;
}

void ScanChar(Scanner* s, Token* t) {
  Append(t, ReadChar(s));
  int c = ReadChar(s);
  if (c <= ' ') {
    Fail(s, -2, "(!) Non-control character expected after \"'\" in character literal\n");
    return;
  }
  Append(t, c);
  t->kind = TokChar;
}

struct Operator {
  const char* text;
  int32_t kind;
};

constexpr Operator kOperators[] = {
    {".", TokDot},     {"==", TokEqEq},      {"!=", TokNotEq},      {"+", TokPlus},         {"-", TokMinus},
    {"*", TokStar},    {"/", TokSlash},      {"^^", TokCaretCaret}, {"~", TokTilde},        {"&", TokAmp},
    {"|", TokBar},     {"^", TokCaret},      {"<<", TokShiftLeft},  {">>", TokShiftRight},  {"<", TokLess},
    {"<=", TokLessEq}, {">", TokGreater},    {">=", TokGreaterEq},  {"=", TokAssign},       {"+.", TokPlusF},
    {"-.", TokMinusF}, {"*.", TokStarF},     {"/.", TokSlashF},     {"=.", TokEqF},         {"!=.", TokNotEqF},
    {"<.", TokLessF},  {"<=.", TokLessEqF},  {">.", TokGreaterF},   {">=.", TokGreaterEqF}, {"!", TokBang},
    {"&&", TokAndAnd}, {"||", TokOrOr},      {"::", TokColonColon}, {"@", TokAt},           {";", TokSemicolon},
    {"->", TokArrow},  {"<-", TokLeftArrow}, {",", TokComma},       {"(", TokLParen},       {")", TokRParen},
    {"{", TokLBrace},  {"}", TokRBrace},     {"[", TokLBracket},    {"]", TokRBracket},     {";;", TokSemiSemi},
    {":", TokColon},
};

// An operator of at most 3 characters as one number, for one look-up per
// character scanned.
constexpr uint32_t OperatorKey(const char* text) {
  uint32_t key = 0;
  for (int i = 0; i < 4 && text[i] != 0; i++)
    key |= static_cast<uint32_t>(static_cast<unsigned char>(text[i])) << (8 * i);
  return text[0] != 0 && text[1] != 0 && text[2] != 0 && text[3] != 0 ? 0 : key;
}

// The operators by their first character: no first character begins more
// than kSameStartMax of them.
constexpr int kSameStartMax = 7;
struct OperatorEntry {
  uint32_t key;
  int32_t kind;
};
using OperatorsByStart = std::array<std::array<OperatorEntry, kSameStartMax>, 128>;
constexpr OperatorsByStart kByStart = [] {
  OperatorsByStart table{};
  for (const Operator& op : kOperators) {
    auto& row = table[static_cast<unsigned char>(op.text[0])];
    int i = 0;
    while (row[i].key != 0) i++;
    row[i] = {OperatorKey(op.text), op.kind};
  }
  return table;
}();

int32_t OperatorKind(uint32_t key) {
  uint32_t start = key & 0xff;
  if (start >= kByStart.size()) return TokNone;
  for (const OperatorEntry& e : kByStart[start]) {
    if (e.key == 0) break;
    if (e.key == key) return e.kind;
  }
  return TokNone;
}

// Every prefix of an operator is an operator, so growing the text while it
// stays one gives the longest match.
void ScanOperator(Scanner* s, Token* t) {
  if (s->pushback_top == 0 && !s->at_end) {
    // The operator straight from the text: it holds no line end nor the end.
    const char* from = s->text + s->position;
    uint32_t key = static_cast<unsigned char>(from[0]);
    int32_t kind = OperatorKind(key);
    t->text[0] = from[0];
    int32_t n = 1;
    for (; n < 3 && from[n] != 0; n++) {
      uint32_t longer = key | (static_cast<uint32_t>(static_cast<unsigned char>(from[n])) << (8 * n));
      int32_t longer_kind = OperatorKind(longer);
      if (longer_kind == TokNone) break;
      key = longer;
      kind = longer_kind;
      t->text[n] = from[n];
    }
    t->text[n] = 0;
    t->length = n;
    s->position += n;
    // The end, read and unread, leaves its mark on the position as before.
    if (from[n] == 0) GiveBack(s, ReadChar(s));
    t->kind = kind;
    return;
  }
  int c = ReadChar(s);
  Append(t, c);
  uint32_t key = static_cast<uint32_t>(c);
  for (;;) {
    c = ReadChar(s);
    // No operator is longer than 3, nor holds the end.
    uint32_t longer = key | (static_cast<uint32_t>(c & 0xff) << (8 * t->length));
    if (t->length == 3 || c == kEnd || OperatorKind(longer) == TokNone) {
      GiveBack(s, c);
      break;
    }
    Append(t, c);
    key = longer;
  }
  t->kind = OperatorKind(key);
}

// The scanner's own steps, which the exported forms below and the compile
// context's reads share without going through the library's procedure table.
// What a token that begins with the character is.
enum class Start : uint8_t { Nothing, Name, Number, String, Char, Operator };
constexpr std::array<Start, 256> kStarts = [] {
  std::array<Start, 256> starts{};
  for (int c = 0; c < 256; c++) {
    if (IsLetter(c) || c == '_')
      starts[c] = Start::Name;
    else if (IsDigit(c))
      starts[c] = Start::Number;
    else if (c == '"')
      starts[c] = Start::String;
    else if (c == '\'')
      starts[c] = Start::Char;
    else if (IsOperatorChar(c))
      starts[c] = Start::Operator;
  }
  return starts;
}();

void NextToken(Scanner* s, Token* t) {
  Blank blank = ScanSkipBlank(s);
  if (blank == Blank::Failed) return;
  Clear(t);
  t->line = s->line;
  t->position = s->position;
  // A character the text holds is looked at without reading it: reading it
  // and giving it back would leave the scanner as it was.
  bool plain = blank == Blank::AtPlain || (s->pushback_top == 0 && !s->at_end && s->text[s->position] != 0);
  int c = plain ? static_cast<unsigned char>(s->text[s->position]) : ReadChar(s);
  Start start = c == kEnd ? Start::Nothing : kStarts[c];
  if (start != Start::Nothing) {
    if (!plain) GiveBack(s, c);
    switch (start) {
      case Start::Name: ScanIdentifier(s, t); break;
      case Start::Number: ScanNumber(s, t); break;
      case Start::String: ScanString(s, t); break;
      case Start::Char: ScanChar(s, t); break;
      default: ScanOperator(s, t);
    }
  } else {
    if (plain) ReadChar(s);  // taken as the token, or refused
    if (c == kEnd) {
      t->kind = TokEnd;
    } else if (c == '\n' && s->mode == ScanCommand) {
      t->kind = TokNewline;
      Append(t, c);
    } else {
      Fail(s, -1, "(!) Illegal character '\\%02x'\n", c);
    }
  }
  t->end_line = s->line;
  t->end_position = s->position - 1;
}

void Advance(Scanner* s) {
  if (s->pending.kind != TokNone) {
    TokenCopy(&s->current, &s->pending);
    TokenClear(&s->pending);
  } else {
    NextToken(s, &s->current);
  }
}

}  // namespace

void TokenClear(Token* t) { Clear(t); }

void TokenCopy(Token* to, const Token* from) {
  if (to == from) return;
  to->kind = from->kind;
  to->length = from->length;
  std::memcpy(to->text, from->text, from->length + 1);
  to->line = from->line;
  to->position = from->position;
  to->end_line = from->end_line;
  to->end_position = from->end_position;
}

void ScannerInit(Scanner* s, const char* text) {
  s->text = text;
  s->mode = ScanSource;
  s->line = 0;
  s->position = 0;
  TokenClear(&s->pending);
  TokenClear(&s->current);
  s->at_end = false;
  s->pushback_top = 0;
  s->error = 0;
  s->error_text[0] = 0;
}

int ScanReadChar(Scanner* s) { return ReadChar(s); }

void ScanUnreadChar(Scanner* s, int c) { UnreadChar(s, c); }

void ScanNextToken(Scanner* s, Token* t) { NextToken(s, t); }

void ScanAdvance(Scanner* s) { Advance(s); }

void ScanSkipLine(Scanner* s) {
  for (int c = ReadChar(s); c != '\n' && c != kEnd; c = ReadChar(s)) {
  }
  s->error = 0;
  s->error_text[0] = 0;
  TokenClear(&s->pending);
  TokenClear(&s->current);
}

void ScanReset(Scanner* s) {
  int32_t mode = s->mode;
  ScannerInit(s, s->text);
  s->mode = mode;
}

void EchoTokenText(Scanner* s, int32_t from, int32_t to) {
  if (from < 0) from = 0;
  if (to < from) return;
  // Positions of tokens at the end lie past the NUL.
  // Asked for every command a channel runs, mostly with tracing off.
  if (!LogWanted(LogTrace)) return;
  int32_t length = static_cast<int32_t>(strnlen(s->text, static_cast<size_t>(to) + 1));
  int32_t end = std::min(to + 1, length);
  char piece[1024];
  for (int32_t i = from; i < end;) {
    size_t n = std::min(static_cast<size_t>(end - i), sizeof piece - 1);
    std::memcpy(piece, s->text + i, n);
    piece[n] = 0;
    LogWrite(LogTrace, piece);
    i += static_cast<int32_t>(n);
  }
}

// Only what is read before it is written is set: clearing the whole
// context (its buffers are tens of kilobytes) would cost more than reading
// a short command text, which is what most contexts are made for.
namespace {

// One freed context kept per thread: a channel runs a command text per
// message, and a block this large costs more to allocate and free than a
// short command costs to read.
struct SpareContext {
  CompileContext* context = nullptr;
  ~SpareContext() { std::free(context); }
};
thread_local SpareContext t_spare;

}  // namespace

CompileContext* CompileContextNew() {
  CompileContext* c = std::exchange(t_spare.context, nullptr);
  if (c == nullptr) c = static_cast<CompileContext*>(NativeMalloc(sizeof(CompileContext)));
  if (c == nullptr) return nullptr;
  c->line_starts = nullptr;
  c->line_count = c->line_capacity = 0;
  c->file_buffer = nullptr;
  c->file_length = 0;
  c->text_buffer[0] = 0;
  c->encoded = c->put_back = false;
  c->token_text[0] = 0;
  c->message[0] = 0;
  c->parsed = nullptr;
  ScannerInit(&c->scanner, c->text_buffer);
  return c;
}

void CompileContextFree(CompileContext* c) {
  if (c == nullptr) return;
  SourceFree(c);
  if (t_spare.context == nullptr) {
    t_spare.context = c;
    return;
  }
  std::free(c);
}

int SourceSetText(CompileContext* c, const char* text) {
  size_t length = std::strlen(text);
  if (length > static_cast<size_t>(kSourceTextMax)) return -3;
  SourceFree(c);
  std::memcpy(c->text_buffer, text, length + 1);
  c->put_back = false;
  ScannerInit(&c->scanner, c->text_buffer);
  return 0;
}

namespace {

void DropLineStarts(CompileContext* c) {
  std::free(c->line_starts);
  c->line_starts = nullptr;
  c->line_count = 0;
  c->line_capacity = 0;
}

}  // namespace

// The line table describes the source that goes with the file buffer.
void SourceFree(CompileContext* c) {
  ParseLogFree(c);
  std::free(c->file_buffer);
  c->file_buffer = nullptr;
  c->file_length = 0;
  DropLineStarts(c);
}

int CompileScanToken(CompileContext* c) {
  Scanner* s = &c->scanner;
  Advance(s);
  if (s->error != 0) return -1;
  // Most tokens are short: a copy of a fixed size is a few moves, and both
  // buffers are far longer.
  constexpr int32_t kShortToken = 16;
  if (s->current.length < kShortToken)
    std::memcpy(c->token_text, s->current.text, kShortToken);
  else
    std::memcpy(c->token_text, s->current.text, s->current.length + 1);
  return s->current.kind == TokEnd ? -2 : 0;
}

void CompileRewind(CompileContext* c) {
  ScanReset(&c->scanner);
  c->put_back = false;
}

void CompileRescan(CompileContext* c) {
  if (!c->put_back) return;
  Scanner* s = &c->scanner;
  s->position = s->current.position;
  s->line = s->current.line;
  s->pushback_top = 0;
  // The end token's position lies past the NUL: scanning it again must not
  // read there.
  s->at_end = s->current.kind == TokEnd;
  c->put_back = false;
}

namespace {

// Bytes of an echoed source line shown on each side of the error.
constexpr int32_t kEchoAround = 200;

bool AddLineStart(CompileContext* c, int32_t offset) {
  if (c->line_count == c->line_capacity) {
    int32_t capacity = c->line_capacity + kLineStartsStep;
    auto* grown = static_cast<int32_t*>(NativeRealloc(c->line_starts, capacity * sizeof(int32_t)));
    if (grown == nullptr) return false;
    c->line_starts = grown;
    c->line_capacity = capacity;
  }
  c->line_starts[c->line_count++] = offset;
  return true;
}

bool BuildLineStarts(CompileContext* c) {
  const char* text = c->scanner.text;
  if (!AddLineStart(c, 0)) return false;
  for (int32_t i = 0; text[i] != 0; i++)
    if (text[i] == '\n' && text[i + 1] != 0 && !AddLineStart(c, i + 1)) return false;
  return true;
}

// Where the line begins, -1 past the last; without the table (no memory
// for it) the text is walked.
int32_t LineStart(const CompileContext* c, int32_t line) {
  if (line < 0) return -1;
  if (c->line_starts != nullptr) return line < c->line_count ? c->line_starts[line] : -1;
  const char* text = c->scanner.text;
  int32_t at = 0;
  for (int32_t n = 0; n < line; n++) {
    while (text[at] != 0 && text[at] != '\n') at++;
    if (text[at] == 0 || text[at + 1] == 0) return -1;
    at++;
  }
  return at;
}

}  // namespace

void ShowErrorLine(CompileContext* c, const Token* t) {
  if (c->line_starts == nullptr && !BuildLineStarts(c)) DropLineStarts(c);
  LogPrintf(LogError, "(!) Line #%d:\n", t->line + 1);
  // A token past the last line (the end after a final newline) shows no text.
  int32_t start = LineStart(c, t->line);
  if (start >= 0) {
    const char* text = c->scanner.text;
    int32_t end = start;
    while (text[end] != 0 && text[end] != '\n') end++;
    // A long line is shown only around the error.
    bool marked = t->position >= start && t->position < end;
    int32_t centre = marked ? t->position : start;
    int32_t from = std::max(start, centre - kEchoAround);
    int32_t to = std::min(end, centre + kEchoAround);
    if (from > start) LogPrintf(LogError, "...");
    if (marked) LogPrintf(LogError, "%.*s??", static_cast<int>(centre - from), text + from);
    LogPrintf(LogError, "%.*s", static_cast<int>(to - centre), text + centre);
    if (to < end) LogPrintf(LogError, "...");
  }
  LogPrintf(LogError, "\n");
}

void CompileShowError(CompileContext* c) {
  if (c->encoded) {
    LogPrintf(LogError, "(!) File is encrypted!\n");
  } else if (c->file_buffer != nullptr) {
    ShowErrorLine(c, &c->scanner.current);
  }
}

void CompileSetMessage(CompileContext* c, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(c->message, sizeof c->message, format, args);
  va_end(args);
}
