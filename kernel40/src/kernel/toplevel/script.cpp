#include "kernel/toplevel/script.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kernel/compiler/lexer.h"
#include "kernel/env.h"
#include "kernel/log.h"
#include "kernel/machine.h"
#include "kernel/numbers.h"
#include "kernel/vm/interp.h"
#include "kernel/vm/opcodes.h"

namespace {

constexpr int32_t kNameBuffer = 132;
constexpr int32_t kTypeBuffer = 256;
constexpr int32_t kChannelEnv = 1;

using ContextPtr = std::unique_ptr<CompileContext, decltype(&CompileContextFree)>;

struct ParameterTypes;

// The command reader (its context also serves the error display), the
// private copy of the text it reads and the parameter types' reader of its
// depth.
struct Runner {
  Runner(Machine* machine, ParameterTypes* parameter_types) : m(machine), types(parameter_types) {}
  Machine* m;
  ParameterTypes* types;
  ContextPtr context{nullptr, CompileContextFree};
  std::string text;
  int32_t height = 0;  // the stack height of every line's start
};

// The parameter types of the function a line calls, read from its type text
// as the line needs them and kept for the next line whose function has the
// same type text: a channel's messages call the same few functions again and
// again.
struct ParameterTypes {
  Scanner scanner;  // not cleared: set before each use
  char text[kTypeBuffer];
  std::vector<std::string> read;  // "" where the text holds no more type
  bool kept = false;
};

// One reader for each depth of command texts run from inside calls: a text
// that a literal's allocation or a call runs never takes over the reader of
// the line under way below it.
struct Readers {
  size_t depth = 0;
  std::vector<std::unique_ptr<ParameterTypes>> by_depth;
};

Readers& TheReaders() {
  thread_local Readers readers;
  return readers;
}

// Takes the reader of the next depth for a text's run, and gives it back.
class DepthReader {
 public:
  DepthReader() : readers_(TheReaders()) {
    size_t depth = readers_.depth++;
    if (readers_.by_depth.size() <= depth) readers_.by_depth.resize(depth + 1);
    if (readers_.by_depth[depth] == nullptr) readers_.by_depth[depth] = std::make_unique<ParameterTypes>();
    types_ = readers_.by_depth[depth].get();
  }
  ~DepthReader() { readers_.depth--; }
  DepthReader(const DepthReader&) = delete;
  DepthReader& operator=(const DepthReader&) = delete;
  ParameterTypes& types() { return *types_; }

 private:
  Readers& readers_;
  ParameterTypes* types_;
};

// The bytes of names, and those of them that are hexadecimal digits: one
// look-up a byte.
enum WordByte : uint8_t { kNameByte = 1, kHexDigit = 2 };
constexpr std::array<uint8_t, 256> kWordBytes = [] {
  std::array<uint8_t, 256> bytes{};
  for (int c = 0; c < 256; c++) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    bool name = hex || (c >= 'g' && c <= 'z') || (c >= 'G' && c <= 'Z') || c == '_';
    bytes[c] = static_cast<uint8_t>((name ? kNameByte : 0) | (hex ? kHexDigit : 0));
  }
  return bytes;
}();

bool IsWordByte(unsigned char c) { return kWordBytes[c] & kNameByte; }

// A plain word is shorter than the longest name and the longest number the
// scanner takes, so reading one never fails.
constexpr int32_t kPlainWordMax = 100;

// The next token of a command text. A plain word after blanks (a name, or
// hexadecimal digits without a radix prefix, ending in a blank or the end)
// is taken straight from the bytes, leaving the token and the scanner as the
// scanner would: a word at the end has read and given back the end. Anything
// else, the end itself and whatever follows a character given back, comes
// from the scanner. A channel's messages are mostly such words.
void Advance(Scanner* s) {
  if (s->pending.kind != TokNone || s->pushback_top != 0 || s->at_end) return ScanAdvance(s);
  const char* text = s->text;
  int32_t at = s->position;
  while (text[at] == ' ') at++;
  auto first = static_cast<unsigned char>(text[at]);
  bool number = first >= '0' && first <= '9';
  uint8_t takes = number ? kHexDigit : kNameByte;
  int32_t end = at;
  while (kWordBytes[static_cast<unsigned char>(text[end])] & takes) end++;
  if (end == at || end - at > kPlainWordMax || (text[end] != ' ' && text[end] != 0) ||
      (first == '0' && IsRadixLetter(static_cast<unsigned char>(text[at + 1]))))
    return ScanAdvance(s);
  Token* t = &s->current;
  TokenClear(t);
  t->kind = number ? TokInteger : TokIdentifier;
  t->length = end - at;
  std::memcpy(t->text, text + at, static_cast<size_t>(t->length));
  t->text[t->length] = 0;
  t->line = t->end_line = s->line;
  t->position = at;
  s->position = end;
  if (text[end] == 0) ScanUnreadChar(s, ScanReadChar(s));
  t->end_position = s->position - 1;
}

// Whether reading the type text again would say nothing: no character the
// reader warns about, no number and no name too long for it.
bool QuietTypeText(const char* text, size_t length) {
  if (length > static_cast<size_t>(kIdentifierMax)) return false;
  for (size_t i = 0; i < length; i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    bool digit = c >= '0' && c <= '9';
    if (digit && (i == 0 || !IsWordByte(static_cast<unsigned char>(text[i - 1])))) return false;
    if (!IsWordByte(c) && c != ' ' && c != '[' && c != ']') return false;
  }
  return true;
}

// Starts reading the parameter types of a type text, unless they were kept.
void StartParameterTypes(ParameterTypes& p, const char* text, size_t length) {
  if (p.kept && std::strcmp(p.text, text) == 0) return;
  std::memcpy(p.text, text, length + 1);
  p.read.clear();
  p.kept = QuietTypeText(text, length);
  ScannerInit(&p.scanner, p.text);
  ScanAdvance(&p.scanner);  // "fun"
  ScanAdvance(&p.scanner);  // "["
}

// Shows where a line failed and skips the rest of it; a line break or the
// end that was the failing token has already ended it.
void Reject(Runner& r, bool skip_rest) {
  Scanner* s = &r.context->scanner;
  ShowErrorLine(r.context.get(), &s->current);
  LogWrite(LogWarning, "(!) Function call was skipped since it could not be resolved\n");
  StackSetTop(r.m, r.height);
  if (skip_rest) ScanSkipLine(s);
}

bool EndsLine(const Token& t) { return t.kind == TokNewline || t.kind == TokEnd; }

// Reads one whole type from the type reader, stretching [from, to] over its
// tokens; false when the text ends or holds no type there.
bool ReadType(Scanner* s, int32_t* from, int32_t* to) {
  ScanAdvance(s);
  const Token& t = s->current;
  if (s->error != 0 || t.kind == TokEnd) return false;
  if (*from < 0) *from = t.position;
  *to = t.end_position;
  if (t.kind == TokLBracket) {
    for (;;) {
      ScanAdvance(s);
      if (s->error != 0 || s->current.kind == TokEnd) return false;
      if (s->current.kind == TokRBracket) {
        *to = s->current.end_position;
        return true;
      }
      TokenCopy(&s->pending, &s->current);  // the element's first token
      if (!ReadType(s, from, to)) return false;
    }
  }
  if (t.kind != TokIdentifier) return false;
  if (std::strcmp(t.text, "fun") == 0) return ReadType(s, from, to) && ReadType(s, from, to);
  if (std::strcmp(t.text, "tab") == 0) return ReadType(s, from, to);
  return true;
}

// The text of the i-th parameter's type, empty when there is none.
const std::string& ParameterType(ParameterTypes& p, size_t i) {
  while (p.read.size() <= i) {
    int32_t from = -1, to = -1;
    p.read.emplace_back();
    if (ReadType(&p.scanner, &from, &to)) p.read.back().assign(p.text + from, static_cast<size_t>(to - from + 1));
  }
  return p.read[i];
}

// Pushes the literal of the current token; its type letter, "" for nil, or
// nullptr when the token is no literal (after the line's messages).
int PushLiteral(Runner& r, int32_t args, const char** type) {
  const Token& t = r.context->scanner.current;
  int32_t n = 0;
  switch (t.kind) {
    case TokIdentifier:
      if (std::strcmp(t.text, "nil") == 0 || std::strcmp(t.text, "NIL") == 0) {
        *type = "";
        return StackPush(r.m, kNil);
      }
      [[fallthrough]];
    case TokInteger:
      HexParse(t.text, &n);
      *type = "I";
      return StackPush(r.m, IntValue(n));
    case TokString: *type = "S"; return StackPushLiteral(r.m, t.text);
    case TokNewline: LogPrintf(LogWarning, "(!) Function expects %d argument(s)\n", args); break;
    default: LogWrite(LogWarning, "(!) Only integer and string literals are valid in commands\n"); break;
  }
  *type = nullptr;
  return 0;
}

// Runs the line whose first token is current: 0 when it ran or was
// skipped, else the code that stops the text.
int RunLine(Runner& r) {
  Machine* m = r.m;
  Scanner* s = &r.context->scanner;
  const Token& t = s->current;
  if (t.kind != TokIdentifier) {
    Reject(r, !EndsLine(t));
    return 0;
  }
  Value channel = MachineGetRoot(m, RootChannel);
  if (channel == kNil) {
    LogWrite(LogError, "(!) Environment is null\n");
    return ERROR_AT_LINE(ErrSyntax);
  }
  // The scanner refuses longer identifiers, so a name is never cut.
  static_assert(kIdentifierMax < kNameBuffer);
  char name[kNameBuffer];
  size_t name_length = strnlen(t.text, kIdentifierMax);
  std::memcpy(name, t.text, name_length);
  name[name_length] = 0;
  int32_t from = t.position, to = t.end_position;

  Value env = ValueIsRef(channel) && BlockSize(m, RefBlock(channel)) > kChannelEnv
                  ? BlockGetField(m, RefBlock(channel), kChannelEnv)
                  : kNil;
  int32_t label = EnvFind(m, env, name);
  if (label < 0) {
    LogPrintf(LogWarning, "(!) Function '%s' is not defined in channel environment\n", name);
    Reject(r, true);
    return 0;
  }
  int32_t args = ValueInt(BlockGetField(m, label, LabelKind));
  if (args < 0) {
    LogPrintf(LogWarning, "(!) '%s' is not a function\n", name);
    Reject(r, true);
    return 0;
  }
  Value type = BlockGetField(m, label, LabelType);
  const char* type_text = ValueIsRef(type) ? SoldData(m, RefBlock(type)) : "";
  size_t type_length = std::strlen(type_text);
  if (type_length >= static_cast<size_t>(kTypeBuffer)) {
    LogPrintf(LogWarning, "(!) Type of '%s' is longer than %d bytes\n", name, kTypeBuffer - 1);
    Reject(r, true);
    return 0;
  }
  ParameterTypes& types = *r.types;
  StartParameterTypes(types, type_text, type_length);
  if (StackPush(m, RefValue(label)) != 0) return ErrMemory;

  for (int32_t i = 0; i < args; i++) {
    Advance(s);
    const char* literal = nullptr;
    if (s->error == 0) {
      int rc = PushLiteral(r, args, &literal);
      if (rc != 0) return rc;
    }
    if (literal == nullptr) {
      Reject(r, s->error != 0 || !EndsLine(t));
      return 0;
    }
    to = t.end_position;
    const std::string& parameter = ParameterType(types, static_cast<size_t>(i));
    bool variable = parameter[0] == 'u';
    if (parameter != "I" && parameter != "S" && !variable) {
      LogWrite(LogWarning, "(!) Warning: Function expects an argument of unsupported type\n");
      ShowErrorLine(r.context.get(), &t);
    }
    if (*literal != 0 && !variable && parameter != literal) {
      LogPrintf(LogWarning, "(!) Argument #%d should be of type '%s', not '%s'\n", i + 1, parameter.c_str(), literal);
      Reject(r, true);
      return 0;
    }
  }
  Advance(s);
  if (s->error != 0 || !EndsLine(t)) {
    if (s->error == 0) LogPrintf(LogWarning, "(!) Function expects %d argument(s)\n", args);
    Reject(r, true);
    return 0;
  }

  // Asked once: every message a channel runs passes here, mostly untraced.
  if (LogWanted(LogTrace)) {
    LogWrite(LogTrace, "> exec: ");
    EchoTokenText(s, from, to);
    LogWrite(LogTrace, "\n");
  }
  Value function = BlockGetField(m, RefBlock(StackGetAt(m, r.height, -1)), LabelValue);
  if (StackPush(m, function) != 0) return ErrMemory;
  int rc = MachineExecute(m, OpCall);
  if (rc != 1) return rc;
  StackSetTop(m, r.height);
  return 0;
}

}  // namespace

int ScriptRun(Machine* m, const char* text) {
  DepthReader reader;
  Runner r(m, &reader.types());
  r.context.reset(CompileContextNew());
  if (r.context == nullptr) return ErrMemory;
  r.text = text;
  r.height = StackGetTop(m);
  Scanner* s = &r.context->scanner;
  ScannerInit(s, r.text.c_str());
  s->mode = ScanCommand;
  for (;;) {
    Advance(s);
    if (s->error != 0) {
      Reject(r, true);
      continue;
    }
    if (s->current.kind == TokNewline) continue;
    if (s->current.kind == TokEnd) return 0;
    int rc = RunLine(r);
    // A line that the end closed was the last: the scanner gives only the end after it.
    if (rc != 0 || s->current.kind == TokEnd) return rc;
  }
}
