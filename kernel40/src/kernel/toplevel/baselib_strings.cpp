// The base package's string and text natives (declared in baselib.h).

#include <cstdio>
#include <cstring>
#include <string>

#include "kernel/numbers.h"
#include "kernel/toplevel/baselib.h"
#include "kernel/toplevel/baselib_text.h"

namespace {

// Turns machine strings and lists into new strings, lists and numbers, and gives the host helpers
// for escaping and splitting text. A native finds its arguments on the machine stack with the last
// one on top; a bare return of 0 leaves a lone nil argument in place as the result. Machine
// allocation can invalidate pointers from StringGet, so the code fetches them again after
// StringAlloc or works on a std::string copy. StringEscape writes the escapes that ReadWord and
// ConfigSplitWords decode through DecodeEscape, so the two sides have to change together.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
// The identity map, which lets Native_strdup share the copy loop of the case conversions.
char Same(char c) { return c; }

bool IsDecimalDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// A copy of the string on the top with every byte mapped.
int CopyMapped(Machine* m, char (*map)(char)) {
  const char* bytes;
  int32_t length;
  if (!StringGet(m, StackPeek(m, 0), &bytes, &length)) return 0;
  int32_t b = StringAlloc(m, length);
  if (b < 0) return ErrMemory;
  // Fetched again because StringAlloc may have moved the source; the first pointer served only to
  // learn the length.
  StringGet(m, StackPeek(m, 0), &bytes, &length);
  char* out = StringData(m, b);
  for (int32_t i = 0; i < length; i++) out[i] = map(bytes[i]);
  return NativeReturn(m, 1, RefValue(b));
}

// Bytes compared unsigned up to the first NUL (the end of a string reads as
// one); nil equals nil and is below any string.
int32_t CompareStrings(Machine* m, Value a, Value b, bool fold) {
  const char* pa;
  const char* pb;
  int32_t la, lb;
  bool ha = StringGet(m, a, &pa, &la);
  bool hb = StringGet(m, b, &pb, &lb);
  // With one side nil the string side is the greater; two nils are equal.
  if (!ha || !hb) return ha == hb ? 0 : ha ? 1 : -1;
  for (int32_t i = 0;; i++) {
    // Past its end a string reads as 0, so a proper prefix sorts first: for "ab" and "abc" the
    // third step gives 0 - 99 = -99. This also ends the loop, at index la at the latest.
    char xa = i < la ? pa[i] : 0;
    char xb = i < lb ? pb[i] : 0;
    if (fold) {
      xa = AsciiLower(xa);
      xb = AsciiLower(xb);
    }
    int d = static_cast<unsigned char>(xa) - static_cast<unsigned char>(xb);
    if (d != 0 || xa == 0) return d;
  }
}

// The caller guarantees length readable bytes at both pointers. An empty pattern matches
// everywhere.
bool MatchesAt(const char* text, const char* pattern, int32_t length, bool fold) {
  if (!fold) return std::memcmp(text, pattern, static_cast<size_t>(length)) == 0;
  for (int32_t i = 0; i < length; i++) {
    char a = AsciiLower(text[i]);
    if (a != AsciiLower(pattern[i])) return false;
    if (a == 0) return true;  // the case-insensitive compare stops at a NUL
  }
  return true;
}

int FindString(Machine* m, bool fold) {
  const char* pattern;
  const char* text;
  int32_t plen, tlen;
  // The arguments are pattern, text and start, so start is on top. A nil among them or a negative
  // start gives nil.
  Value start = StackPeek(m, 0);
  if (start == kNil || !StringGet(m, StackPeek(m, 2), &pattern, &plen) ||
      !StringGet(m, StackPeek(m, 1), &text, &tlen) || ValueInt(start) < 0)
    return NativeReturn(m, 3, kNil);
  // The last position tried is tlen - plen: 3 for a text of 5 bytes and a pattern of 2. A pattern
  // longer than the text makes the bound negative and the loop doesn't run.
  for (int32_t p = ValueInt(start); p <= tlen - plen; p++)
    if (MatchesAt(text + p, pattern, plen, fold)) return NativeReturn(m, 3, IntValue(p));
  return NativeReturn(m, 3, kNil);
}

// Lines given as lists of words, each word escaped, a blank between words.
int BuildLinesOfWords(Machine* m, const char* line_end) {
  // The text grows outside the machine's memory, so nothing allocates there while a pointer from
  // StringGet is in use.
  std::string out;
  for (Value line = StackPeek(m, 0); line != kNil; line = ListTail(m, line)) {
    bool first = true;
    // first is cleared even for a nil word, which adds no bytes but keeps its blank: "a", nil, "b"
    // gives two blanks between a and b.
    for (Value word = ListHead(m, line); word != kNil; word = ListTail(m, word), first = false) {
      if (!first) out += ' ';
      const char* bytes;
      int32_t length;
      if (StringGet(m, ListHead(m, word), &bytes, &length)) StringEscape(&out, bytes, static_cast<size_t>(length));
    }
    // Every line gets its ending, the last and the empty ones too.
    out += line_end;
  }
  return NativeReturnBytes(m, 1, out.data(), static_cast<int64_t>(out.size()));
}

int BuildLines(Machine* m, const char* line_end) {
  std::string out;
  for (Value line = StackPeek(m, 0); line != kNil; line = ListTail(m, line)) {
    const char* bytes;
    int32_t length;
    // Unlike the words above, lines go in unescaped. A nil element becomes an empty line, the
    // counterpart of the nil that Native_lineextr gives for one.
    if (StringGet(m, ListHead(m, line), &bytes, &length)) out.append(bytes, static_cast<size_t>(length));
    out += line_end;
  }
  return NativeReturnBytes(m, 1, out.data(), static_cast<int64_t>(out.size()));
}

// A tab is no word end, so ReadWord keeps it inside a word.
bool IsWordEnd(unsigned char c) { return c == ' ' || c == '\r' || c == '\n'; }
bool IsOutsideText(unsigned char c) { return c < 32 || c >= 128; }

// Decodes the escape whose letter follows a backslash at p: up to three
// decimal digits (the byte of their value modulo 256), n, z or any byte as
// itself. Returns how many bytes it read.
size_t DecodeEscape(const char* p, char* out) {
  if (!IsDecimalDigit(*p)) {
    *out = *p == 'n' ? '\n' : *p == 'z' ? '\0' : *p;
    return 1;
  }
  int value = 0;
  size_t digits = 0;
  // Stops at the first non-digit, so the NUL behind the text bounds the read. "065" gives 65, 'A';
  // "300" gives 300 - 256 = 44, a comma.
  for (; digits < 3 && IsDecimalDigit(p[digits]); digits++) value = value * 10 + (p[digits] - '0');
  *out = static_cast<char>(value & 0xff);
  return digits;
}

// Decodes the word that starts at *i and moves *i past it.
std::string ReadWord(const std::string& text, size_t* i) {
  std::string word;
  const char* p = text.c_str() + *i;
  const char* end = text.c_str() + text.size();
  // The caller starts on a byte that is no word end, so at least one byte is consumed and its loop
  // advances.
  while (p < end && !IsWordEnd(*p)) {
    if (*p != '\\') {
      word += *p++;
    } else if (p + 1 == end) {
      // A backslash as the very last byte has nothing to escape and stays in the word.
      word += *p++;
    } else if (IsOutsideText(p[1])) {
      // A break after a backslash continues the word past the break.
      for (p++; p < end && IsOutsideText(*p);) p++;
    } else {
      char c;
      // An escaped blank arrives here and joins the word, since the word-end test sees only
      // unescaped bytes.
      p += 1 + DecodeEscape(p + 1, &c);
      word += c;
    }
  }
  *i = static_cast<size_t>(p - text.c_str());
  return word;
}

// Pushes the list of lines, each the list of its words.
int SplitLinesOfWords(Machine* m, const std::string& text) {
  // The stack holds the finished line lists with the words of the current line above them.
  // ListFromStack folds the top words into one list, so both counts must match what was pushed.
  int32_t lines = 0;
  int32_t words = 0;
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = text[i];
    if (c == ' ' || c == '\r') {
      i++;
    } else if (c == '\n') {
      i++;
      // A newline with no words before it still makes a line, an empty list.
      if (ListFromStack(m, words) != 0) return ErrMemory;
      lines++;
      words = 0;
    } else {
      std::string word = ReadWord(text, &i);
      if (StackPushBuffer(m, word.data(), static_cast<int32_t>(word.size())) != 0) return ErrMemory;
      words++;
    }
  }
  // Text after the last newline is a line of its own, while a closing newline adds none: "a b\nc"
  // and "a b\nc\n" both give two lines.
  if (words > 0) {
    if (ListFromStack(m, words) != 0) return ErrMemory;
    lines++;
  }
  return ListFromStack(m, lines);
}

int HexDigitOrZero(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Other bytes count as 0 instead of failing, so Native_webtostr reads "%4g" as 4 * 16 + 0 = 64,
  // '@'.
  return 0;
}

}  // namespace

// --- natives -----------------------------------------------------------------

int Native_strlen(Machine* m) {
  const char* bytes;
  int32_t length;
  if (!StringGet(m, StackPeek(m, 0), &bytes, &length)) return 0;
  return NativeReturn(m, 1, IntValue(length));
}

int Native_strcat(Machine* m) {
  const char* bytes;
  int32_t la = 0, lb = 0;
  bool ha = StringGet(m, StackPeek(m, 1), &bytes, &la);
  bool hb = StringGet(m, StackPeek(m, 0), &bytes, &lb);
  // One nil counts as an empty string; only two nils give nil.
  if (!ha && !hb) return NativeReturn(m, 2, kNil);
  // The sum is taken in 64 bits so that two long strings can't overflow it before StringAlloc sees
  // the size.
  int32_t b = StringAlloc(m, static_cast<int64_t>(la) + lb);
  if (b < 0) return ErrMemory;
  char* out = StringData(m, b);
  if (StringGet(m, StackPeek(m, 1), &bytes, &la)) std::memcpy(out, bytes, static_cast<size_t>(la));
  if (StringGet(m, StackPeek(m, 0), &bytes, &lb)) std::memcpy(out + la, bytes, static_cast<size_t>(lb));
  return NativeReturn(m, 2, RefValue(b));
}

int Native_strcatn(Machine* m) {
  const char* bytes;
  int32_t length;
  // The first pass adds up the lengths and the second copies, so one allocation is enough. Nil
  // elements are skipped in both, and an empty list gives an empty string, not nil.
  int64_t total = 0;
  for (Value cell = StackPeek(m, 0); cell != kNil; cell = ListTail(m, cell))
    if (StringGet(m, ListHead(m, cell), &bytes, &length)) total += length;
  int32_t b = StringAlloc(m, total);
  if (b < 0) return ErrMemory;
  char* out = StringData(m, b);
  for (Value cell = StackPeek(m, 0); cell != kNil; cell = ListTail(m, cell)) {
    if (!StringGet(m, ListHead(m, cell), &bytes, &length)) continue;
    std::memcpy(out, bytes, static_cast<size_t>(length));
    out += length;
  }
  return NativeReturn(m, 1, RefValue(b));
}

int Native_strcmp(Machine* m) {
  int32_t d = CompareStrings(m, StackPeek(m, 1), StackPeek(m, 0), false);
  // Reduced to -1, 0 or 1, whereas Native_strcmpi returns the byte difference itself: "a" against
  // "c" gives -1 here and -2 there.
  return NativeReturn(m, 2, IntValue(d < 0 ? -1 : d > 0 ? 1 : 0));
}

int Native_strcmpi(Machine* m) {
  return NativeReturn(m, 2, IntValue(CompareStrings(m, StackPeek(m, 1), StackPeek(m, 0), true)));
}

int Native_listtostr(Machine* m) {
  // Counts the cells first, since the string needs its size before it is filled. Each element
  // gives its low byte, so 321 becomes 65, 'A'.
  int64_t n = 0;
  for (Value cell = StackPeek(m, 0); cell != kNil; cell = ListTail(m, cell)) n++;
  int32_t b = StringAlloc(m, n);
  if (b < 0) return ErrMemory;
  char* out = StringData(m, b);
  // nil reads as -1, whose low byte is 255.
  for (Value cell = StackPeek(m, 0); cell != kNil; cell = ListTail(m, cell))
    *out++ = static_cast<char>(ValueInt(ListHead(m, cell)) & 0xff);
  return NativeReturn(m, 1, RefValue(b));
}

int Native_strtolist(Machine* m) {
  Value s = StackPeek(m, 0);
  if (!ValueIsRef(s)) return 0;
  // A copy, because the pushes below may move the string while it is being read.
  std::string bytes = StringBytes(m, s);
  // Elements are 0 to 255 here, while Native_nth_char returns signed bytes.
  for (unsigned char c : bytes)
    if (StackPush(m, IntValue(c)) != 0) return ErrMemory;
  if (ListFromStack(m, static_cast<int32_t>(bytes.size())) != 0) return ErrMemory;
  return NativeReturnTop(m, 1);
}

int Native_substr(Machine* m) {
  const char* bytes;
  int32_t length;
  Value start = StackPeek(m, 1);
  Value count = StackPeek(m, 0);
  if (start == kNil || count == kNil || !StringGet(m, StackPeek(m, 2), &bytes, &length))
    return NativeReturn(m, 3, kNil);
  int64_t from = ValueInt(start) > 0 ? ValueInt(start) : 0;
  // The end is computed from the start as given, not from the clamped one, so a negative start
  // uses up part of the count: start -2 and count 5 give bytes 0 to 2. The 64-bit sum can't
  // overflow.
  int64_t to = static_cast<int64_t>(ValueInt(start)) + ValueInt(count);
  if (to > length) to = length;
  // A start past the end or a negative count gives an empty string.
  int64_t n = to > from ? to - from : 0;
  int32_t b = StringAlloc(m, n);
  if (b < 0) return ErrMemory;
  StringGet(m, StackPeek(m, 2), &bytes, &length);
  std::memcpy(StringData(m, b), bytes + from, static_cast<size_t>(n));
  return NativeReturn(m, 3, RefValue(b));
}

int Native_strdup(Machine* m) { return CopyMapped(m, Same); }
int Native_strlowercase(Machine* m) { return CopyMapped(m, AsciiLower); }
int Native_struppercase(Machine* m) { return CopyMapped(m, AsciiUpper); }

int Native_nth_char(Machine* m) {
  const char* bytes;
  int32_t length;
  Value index = StackPeek(m, 0);
  if (index == kNil || !StringGet(m, StackPeek(m, 1), &bytes, &length)) return NativeReturn(m, 2, kNil);
  int32_t i = ValueInt(index);
  // An index outside the string gives 0, which can't be told from a stored NUL; nil is kept for
  // nil arguments.
  if (i < 0 || i >= length) return NativeReturn(m, 2, IntValue(0));
  // Bytes from 128 come out negative: 200 gives 200 - 256 = -56.
  return NativeReturn(m, 2, IntValue(static_cast<signed char>(bytes[i])));
}

int Native_set_nth_char(Machine* m) {
  const char* bytes;
  int32_t length;
  Value s = StackPeek(m, 2);
  Value index = StackPeek(m, 1);
  Value byte = StackPeek(m, 0);
  if (index == kNil || byte == kNil || !StringGet(m, s, &bytes, &length)) return NativeReturn(m, 3, kNil);
  int32_t i = ValueInt(index);
  // Writes into the argument's own block, so every holder of the string sees the change;
  // Native_strdup gives a separate copy. An index out of range changes nothing.
  if (i >= 0 && i < length) StringData(m, RefBlock(s))[i] = static_cast<char>(ValueInt(byte) & 0xff);
  return NativeReturn(m, 3, s);
}

int Native_ctoa(Machine* m) {
  Value n = StackPeek(m, 0);
  if (n == kNil) return 0;
  char c = static_cast<char>(ValueInt(n) & 0xff);
  return NativeReturnBytes(m, 1, &c, 1);
}

int Native_strfind(Machine* m) { return FindString(m, false); }
int Native_strfindi(Machine* m) { return FindString(m, true); }

int Native_strextr(Machine* m) {
  Value s = StackPeek(m, 0);
  if (!ValueIsRef(s)) return 0;
  std::string text = StringBytes(m, s);
  // The stack top and error state from before the split, so that a failure halfway can drop the
  // partial lists and leave the argument on top for the nil return.
  int32_t slot = StackGetTop(m);
  int32_t error = m->error;
  if (SplitLinesOfWords(m, text) != 0) {
    // Running out of room here gives nil and does not end the machine.
    StackSetTop(m, slot);
    m->error = error;
    return NativeReturn(m, 1, kNil);
  }
  return NativeReturnTop(m, 1);
}

int Native_strbuild(Machine* m) { return BuildLinesOfWords(m, "\n"); }
int Native_strbuild2(Machine* m) { return BuildLinesOfWords(m, "\r\n"); }
int Native_linebuild(Machine* m) { return BuildLines(m, "\n"); }
int Native_linebuild2(Machine* m) { return BuildLines(m, "\r\n"); }

int Native_lineextr(Machine* m) {
  Value s = StackPeek(m, 0);
  if (!ValueIsRef(s)) return 0;
  std::string text = StringBytes(m, s);
  int32_t lines = 0;
  // It keeps the newline that closes a text from counting as an empty line: "a\n\nb" gives "a",
  // nil, "b".
  bool after_text = false;  // a line's text ended and its newline is still due
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == '\r') {
      // Skipped without touching after_text, so "\r\n" closes a line just as "\n" does. A lone
      // carriage return still parts two texts.
      i++;
    } else if (c == '\n') {
      i++;
      if (after_text) {
        after_text = false;
        continue;
      }
      if (StackPush(m, kNil) != 0) return ErrMemory;
      lines++;
    } else {
      size_t end = text.find_first_of("\r\n", i);
      if (end == std::string::npos) end = text.size();
      if (StackPushBuffer(m, text.data() + i, static_cast<int32_t>(end - i)) != 0) return ErrMemory;
      lines++;
      after_text = true;
      i = end;
    }
  }
  if (ListFromStack(m, lines) != 0) return ErrMemory;
  return NativeReturnTop(m, 1);
}

int Native_strtoweb(Machine* m) {
  static const char kHex[] = "0123456789abcdef";
  const char* bytes;
  int32_t length;
  if (!StringGet(m, StackPeek(m, 0), &bytes, &length)) return 0;
  std::string out;
  for (int32_t i = 0; i < length; i++) {
    // Unsigned, so that c >> 4 stays within 0 to 15 as an index into kHex. Byte 233 becomes "%e9".
    unsigned char c = bytes[i];
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return NativeReturnBytes(m, 1, out.data(), static_cast<int64_t>(out.size()));
}

int Native_webtostr(Machine* m) {
  const char* bytes;
  int32_t length;
  if (!StringGet(m, StackPeek(m, 0), &bytes, &length)) return 0;
  std::string out;
  for (int32_t i = 0; i < length; i++) {
    char c = bytes[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      // Two bytes must follow the percent sign; a cut-off escape makes the whole result nil.
      if (i >= length - 2) return NativeReturn(m, 1, kNil);
      out += static_cast<char>(HexDigitOrZero(bytes[i + 1]) * 16 + HexDigitOrZero(bytes[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return NativeReturnBytes(m, 1, out.data(), static_cast<int64_t>(out.size()));
}

int Native__CtoVesk(Machine* m) {
  Value text = StackPeek(m, 0);
  if (!ValueIsRef(text)) return 0;
  // A text without its NUL ends with its block.
  size_t room = static_cast<size_t>(BlockSize(m, RefBlock(text))) * 4;
  // The search for the NUL is bounded by the block's size in bytes, four to each unit of
  // BlockSize.
  size_t length = strnlen(SoldData(m, RefBlock(text)), room);
  int32_t b = StringAlloc(m, static_cast<int64_t>(length));
  if (b < 0) return ErrMemory;
  std::memcpy(StringData(m, b), SoldData(m, RefBlock(StackPeek(m, 0))), length);
  return NativeReturn(m, 1, RefValue(b));
}

// --- host helpers --------------------------------------------------------------

void StringEscape(std::string* out, const char* bytes, size_t length) {
  for (size_t i = 0; i < length; i++) {
    unsigned char c = bytes[i];
    if (c == '\\' || c == ' ') {
      *out += '\\';
      *out += static_cast<char>(c);
    } else if (c == '\n') {
      *out += "\\n";
    } else if (c == 0) {
      *out += "\\z";
    } else if (IsOutsideText(c)) {
      // Always three digits, so that a digit following in the text isn't read as part of the
      // escape: byte 7 and then '1' give "\0071".
      char digits[8];
      std::snprintf(digits, sizeof digits, "\\%03u", c);
      *out += digits;
    } else {
      *out += static_cast<char>(c);
    }
  }
}

int SplitCommandLine(char* line, char* argv[], int capacity) {
  size_t length = std::strlen(line);  // NULs are written into the line as it goes
  int count = 0;
  bool quoted = false;
  bool at_start = true;
  for (size_t i = 0; i < length; i++) {
    unsigned char c = line[i];
    // The NUL written here ends the argument before it, so the argv pointers are valid only as
    // long as line is.
    if (!quoted && c < 33) {
      line[i] = 0;
      at_start = true;
      continue;
    }
    if (at_start) {
      // Reached only after a separator, so the arguments already stored are terminated; the rest
      // of the line is ignored.
      if (count == capacity) break;
      argv[count++] = line + i;
      at_start = false;
    }
    if (c == '"') {
      quoted = !quoted;
    } else if (quoted && c == '\\') {
      // Inside quotes a backslash shields the next byte, so \" doesn't close them. The backslash
      // stays in the argument; outside quotes it is an ordinary byte.
      if (i + 1 == length) break;
      i++;
    }
  }
  return count;
}

const char* ConfigReadLine(const char* cursor, char* line, size_t size) {
  auto p = reinterpret_cast<const unsigned char*>(cursor);
  while (*p != 0 && *p < 32) p++;
  // Blank lines never come back, since the skip above runs over them.
  if (*p == 0 || size == 0) return nullptr;
  size_t n = 0;
  for (; *p >= 32; p++) {
    // Keeps one byte for the NUL: a size of 4 takes 3 bytes. On this failure line holds a partial
    // copy without a NUL.
    if (n + 1 >= size) return nullptr;
    line[n++] = static_cast<char>(*p);
  }
  line[n] = 0;
  // Steps over one control byte, and the next call skips the rest of a "\r\n". At the text's NUL
  // the cursor stays, so the next call returns nullptr. A tab ends a line too.
  if (*p != 0) p++;
  return reinterpret_cast<const char*>(p);
}

int ConfigSplitWords(char* line, char* words[], int capacity) {
  int count = 0;
  bool open = false;
  // r reads and w writes in the same buffer. Decoding only shortens a word, "\065" from four bytes
  // to one, so w never passes r.
  char* w = line;
  char* r = line;
  while (*r != 0) {
    if (*r == ' ') {
      // The NUL goes where the decoded word ends, which may be before the blank.
      if (open) *w = 0;
      open = false;
      r++;
      continue;
    }
    if (!open) {
      if (count == capacity) break;
      open = true;
      w = r;
      words[count++] = r;
    }
    if (*r != '\\') {
      *w++ = *r++;
      continue;
    }
    // A lone backslash at the end is dropped here, while ReadWord keeps it.
    if (r[1] == 0) break;
    // Decoding never writes ahead of the reading.
    r += 1 + DecodeEscape(r + 1, w++);
  }
  // Ends a word that ran to the end of the line or to the trailing backslash.
  if (open) *w = 0;
  return count;
}

int32_t HexToInt(const char* text) {
  int32_t value;
  HexParse(text, &value);
  return value;
}
