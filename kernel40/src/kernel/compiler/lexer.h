// The scanner shared by the compiler, the type-text reader and the command
// runner, and the per-compilation record that drives it.
#pragma once

#include <cstdint>

enum TokenKind : int32_t {
  TokNone = 0,
  TokEnd = 1,
  TokInteger = 2,
  TokFloat = 3,
  TokIdentifier = 4,
  TokString = 5,
  TokChar = 6,
  TokDot = 7,          // .
  TokEqEq = 8,         // ==
  TokNotEq = 9,        // !=
  TokPlus = 10,        // +
  TokMinus = 11,       // -
  TokStar = 12,        // *
  TokSlash = 13,       // /
  TokCaretCaret = 14,  // ^^
  TokTilde = 15,       // ~
  TokAmp = 16,         // &
  TokBar = 17,         // |
  TokCaret = 18,       // ^
  TokShiftLeft = 19,   // <<
  TokShiftRight = 20,  // >>
  TokLess = 21,        // <
  TokLessEq = 22,      // <=
  TokGreater = 23,     // >
  TokGreaterEq = 24,   // >=
  TokAssign = 25,      // =
  TokPlusF = 26,       // +.
  TokMinusF = 27,      // -.
  TokStarF = 28,       // *.
  TokSlashF = 29,      // /.
  TokEqF = 30,         // =.
  TokNotEqF = 31,      // !=.
  TokLessF = 32,       // <.
  TokLessEqF = 33,     // <=.
  TokGreaterF = 34,    // >.
  TokGreaterEqF = 35,  // >=.
  TokBang = 36,        // !
  TokAndAnd = 37,      // &&
  TokOrOr = 38,        // ||
  TokColonColon = 39,  // ::
  TokAt = 40,          // @
  TokSemicolon = 41,   // ;
  TokArrow = 42,       // ->
  TokLeftArrow = 43,   // <-
  TokComma = 44,       // ,
  TokLParen = 45,      // (
  TokRParen = 46,      // )
  TokLBrace = 47,      // {
  TokRBrace = 48,      // }
  TokLBracket = 49,    // [
  TokRBracket = 50,    // ]
  TokSemiSemi = 51,    // ;;
  TokColon = 52,       // :
  TokNewline = 53,     // command mode only
};

enum ScanMode : int32_t {
  ScanSource = 0,
  ScanCommand = 1,   // unprefixed integers are hexadecimal, newline is a token
  ScanFieldDot = 2,  // after a field dot: a decimal integer never becomes a float
};

constexpr int32_t kTokenTextSize = 16385;
constexpr int32_t kIdentifierMax = 127;
constexpr int32_t kSourceTextMax = 4094;
constexpr int32_t kCompileMessageSize = 1024;

struct Token {
  int32_t kind;
  char text[kTokenTextSize];
  int32_t length;
  int32_t line;
  int32_t position;
  int32_t end_line;
  int32_t end_position;
};

void TokenClear(Token* t);
void TokenCopy(Token* to, const Token* from);

struct Scanner {
  const char* text;  // NUL-terminated, not owned
  int32_t mode;
  int32_t line;
  int32_t position;
  Token pending;
  Token current;
  bool at_end;
  int32_t pushback[5];
  int32_t pushback_top;  // number of characters held
  int32_t error;
  // The message of the last lexical error: its code is also a run-time
  // error's, whose message would mislead.
  char error_text[80];
};

void ScannerInit(Scanner* s, const char* text);
int ScanReadChar(Scanner* s);
void ScanUnreadChar(Scanner* s, int c);
void ScanAdvance(Scanner* s);
void ScanNextToken(Scanner* s, Token* t);
void ScanSkipLine(Scanner* s);
void ScanReset(Scanner* s);
void EchoTokenText(Scanner* s, int32_t from, int32_t to);

struct ParseLog;

struct CompileContext {
  Scanner scanner;
  int32_t* line_starts;  // built by ShowErrorLine on first use
  int32_t line_count;
  int32_t line_capacity;
  char* file_buffer;  // source bytes read from a file, owned
  int32_t file_length;
  char text_buffer[4096];
  bool encoded;
  bool put_back;
  char token_text[kTokenTextSize];
  char message[kCompileMessageSize];
  // The type pass's parse of the source, replayed by the code pass; owned,
  // dropped with the source.
  ParseLog* parsed;
};

// Contexts are large; make them with these rather than on the stack.
CompileContext* CompileContextNew();
void CompileContextFree(CompileContext* c);

// Copies a text of at most 4,094 characters and starts a fresh scanner on it;
// -3 for a longer text.
int SourceSetText(CompileContext* c, const char* text);
void SourceFree(CompileContext* c);
// 0 for a token, -1 when the scanner failed (already logged), -2 at the end.
// A put-back token is taken again without a call: the parser puts back
// most of the tokens it reads.
int CompileScanToken(CompileContext* c);
inline int CompileNextToken(CompileContext* c) {
  if (c->put_back) {
    c->put_back = false;
    return 0;
  }
  return CompileScanToken(c);
}
void CompileRewind(CompileContext* c);
// Makes a put-back token be scanned again from its first character, under the
// mode in force now: an accessor's field-dot mode must not outlive it.
void CompileRescan(CompileContext* c);
void ShowErrorLine(CompileContext* c, const Token* t);
void CompileShowError(CompileContext* c);
// Writes a compile error into the context's message, cut to fit.
void CompileSetMessage(CompileContext* c, const char* format, ...) __attribute__((format(printf, 2, 3)));
