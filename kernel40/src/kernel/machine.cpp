#include "kernel/machine.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/collector.h"
#include "kernel/core_settings.h"
#include "kernel/env.h"
#include "kernel/fault_injection.h"
#include "kernel/log.h"

int ErrorAtLine(int line, const char* file, int code) {
  LogPrintf(LogError, "line %d in %s\n", line, file);
  return code;
}

namespace {

int g_described_code = 0;
std::string g_described_message;

}  // namespace

void MachineFailureDescribe(int code, const char* message) {
  g_described_code = code;
  g_described_message = message;
}

void LogMachineError(int code) {
  if (code != 0 && code == g_described_code) {
    g_described_code = 0;
    LogWrite(LogError, g_described_message.c_str());
    return;
  }
  const char* text = nullptr;
  switch (code) {
    case ErrMemory: text = "out of memory\n"; break;
    case ErrSyntax: text = "syntax error\n"; break;
    case ErrBytecode: text = "return error (wrong bytecode)\n"; break;
    case ErrDivision: text = "division by zero error\n"; break;
    case ErrNotFound: text = "file or function not found\n"; break;
    case ErrLink: text = "link error\n"; break;
    case ErrIndex: text = "index too large\n"; break;
    case ErrEmptyPrototype: text = "empty prototype\n"; break;
    case ErrCannotWrite: text = "cannot write file\n"; break;
    case ErrClosedMachine: text = "closed machine\n"; break;
    default: return;
  }
  LogWrite(LogError, text);
}

// The word array comes from malloc, so that growth can use realloc, which
// for a large array moves its pages instead of copying them.
int HeapInit(Machine* m, int32_t words) {
  if (words <= 0) return ErrMemory;
  int32_t* heap = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * static_cast<size_t>(words)));
  if (heap == nullptr) return ErrMemory;
  m->heap = heap;
  m->capacity = words;
  m->origin = heap + words;
  m->base = m->top = m->used = 0;
  m->reserve = kStackReserve;
  m->spare = 0;
  m->error = 0;
  NativeCounterReset();
  g_heap_generation++;
  return 0;
}

void HeapRelease(Machine* m) {
  std::free(m->heap);
  *m = Machine{};
  g_heap_generation++;
}

int32_t HeapLimitWords() { return std::min(CoreConfig().memory_max_words, kHeapMaxWords); }

// Words are counted in 64 bits here: a request computed from script data may
// be near the 32-bit range, and must fail rather than wrap.
static int64_t FreeGap(const Machine* m) { return static_cast<int64_t>(m->capacity) + m->top - m->used; }

// Grows the heap so that, beyond what is in use, the stack, the reserve and
// words more, headroom words are free.
static int GrowWithHeadroom(Machine* m, int32_t words, int64_t headroom) {
  int64_t needed = static_cast<int64_t>(m->used) - m->top + m->reserve + words + headroom;
  if (needed < m->capacity) return ErrMemory;
  int64_t steps = (needed - m->capacity + kHeapStep - 1) / kHeapStep;
  int64_t capacity = m->capacity + steps * kHeapStep;
  int32_t limit = HeapLimitWords();
  LogPrintf(LogTrace, "Try malloc %llx/%x\n", static_cast<unsigned long long>(capacity), limit);
  if (capacity > limit || FaultInjected(FaultSite::kHeapGrowth)) return ErrMemory;
  int32_t* heap = static_cast<int32_t*>(std::realloc(m->heap, sizeof(int32_t) * static_cast<size_t>(capacity)));
  if (heap == nullptr) return ErrMemory;
  // The blocks stay at the front; the stack moves to the new end.
  int32_t stack_words = -m->top;
  std::memmove(heap + capacity - stack_words, heap + m->capacity - stack_words, sizeof(int32_t) * stack_words);
  m->heap = heap;
  m->capacity = static_cast<int32_t>(capacity);
  m->origin = heap + capacity;
  LogWrite(LogTrace, "Ok\n");
  return 0;
}

int HeapGrow(Machine* m, int32_t words) { return GrowWithHeadroom(m, words, kHeapStep); }

// The free words a collection leaves for a request of words: at least a
// whole step, and five halves as many as are live, so that a program whose
// live data grows collects a bounded number of times each time it doubles
// and one that churns through short-lived data collects rarely (marking at
// most 0.4 live words for each word allocated); never more than the limit
// leaves.
static int64_t HeadroomAfterCollection(const Machine* m, int32_t words) {
  int64_t live = static_cast<int64_t>(m->used) - m->top;
  int64_t within_limit = HeapLimitWords() - (live + m->reserve + words);
  return std::max<int64_t>(kHeapStep, std::min(live * 5 / 2, within_limit));
}

int HeapEnsure(Machine* m, int32_t size, int32_t words) {
  bool fits = FreeGap(m) >= static_cast<int64_t>(words) + m->reserve;
  if (fits && !CollectorStressDue()) return 0;
  HeapCollect(m);
  // A stress collection of a request that fitted never grows the heap.
  if (fits) return 0;
  int64_t headroom = HeadroomAfterCollection(m, words);
  if (FreeGap(m) >= static_cast<int64_t>(words) + m->reserve + headroom) return 0;
  if (GrowWithHeadroom(m, words, headroom) == 0) return 0;
  // Where the limit or the system refuse that much, a whole step of
  // headroom still does, as it did before the heap grew in proportion.
  if (headroom > kHeapStep) {
    if (FreeGap(m) >= static_cast<int64_t>(words) + m->reserve + kHeapStep) return 0;
    if (HeapGrow(m, words) == 0) return 0;
  }
  m->error = ErrMemory;
  LogPrintf(LogError, "size of required block : %d\n", size);
  return ErrMemory;
}

int StackPush(Machine* m, Value v) {
  m->origin[--m->top] = v;
  if (StackFreeGap(m) < m->reserve) return HeapEnsure(m, 0, 0);
  return 0;
}

int StackDup(Machine* m) { return StackPush(m, StackPeek(m, 0)); }

Value StackPull(Machine* m) {
  if (m->top >= m->base) return 0;
  return m->origin[m->top++];
}

int32_t BlockAlloc(Machine* m, int32_t n, int32_t kind) {
  // The header holds n * 2 + kind in 32 bits.
  if (n < 0 || n > (INT32_MAX >> 1) - kBlockHeaderWords) {
    m->error = ErrMemory;
    LogPrintf(LogError, "size of required block : %d\n", n);
    return -1;
  }
  if (HeapEnsure(m, n, n + kBlockHeaderWords) != 0) return -1;
  int32_t b = m->used;
  m->heap[b] = n * 2 + kind;
  m->heap[b + 1] = 0;
  m->used += n + kBlockHeaderWords;
  return b;
}

int32_t BlockAllocZero(Machine* m, int32_t n, int32_t kind) {
  int32_t b = BlockAlloc(m, n, kind);
  if (b >= 0 && n > 0) std::memset(m->heap + b + kBlockHeaderWords, 0, sizeof(int32_t) * n);
  return b;
}

int StackMakeTuple(Machine* m) {
  Value count = StackPeek(m, 0);
  if (count == kNil) return 0;
  int32_t n = ValueInt(count);
  if (n < 0 || n > -m->top - 1) return ERROR_AT_LINE(ErrSyntax);
  int32_t b = BlockAlloc(m, n, kTuple);
  if (b < 0) return ErrMemory;
  for (int32_t i = 0; i < n; i++) BlockSetField(m, b, i, StackPeek(m, n - i));
  m->top += n;
  StackPoke(m, 0, RefValue(b));
  return 0;
}

// A raw block of `fields` fields whose last word is cleared, so the bytes
// after a text's NUL are always zero.
static int32_t AllocText(Machine* m, int32_t fields) {
  int32_t b = BlockAlloc(m, fields, kRawBlock);
  if (b >= 0 && fields > 0) BlockSetField(m, b, fields - 1, 0);
  return b;
}

int StackPushBuffer(Machine* m, const void* bytes, int32_t length) {
  if (bytes == nullptr) return StackPush(m, kNil);
  if (length < 0 || length > INT32_MAX - 8) return ERROR_AT_LINE(ErrSyntax);
  int32_t b = AllocText(m, StringFields(length));
  if (b < 0) return ErrMemory;
  BlockSetField0(m, b, length);
  char* data = StringData(m, b);
  std::memcpy(data, bytes, static_cast<size_t>(length));
  data[length] = 0;
  return StackPush(m, RefValue(b));
}

int Mpushstrblox(Machine* m, const char* text) {
  if (text == nullptr) return StackPush(m, kNil);
  return StackPushBuffer(m, text, static_cast<int32_t>(std::strlen(text)));
}

int StackPushText(Machine* m, const char* text) {
  if (text == nullptr) return StackPush(m, kNil);
  int32_t length = static_cast<int32_t>(std::strlen(text));
  int32_t b = AllocText(m, SoldFields(length));
  if (b < 0) return ErrMemory;
  std::memcpy(BlockData(m, b), text, static_cast<size_t>(length) + 1);
  return StackPush(m, RefValue(b));
}

static bool IsDecimal(unsigned char c) { return c >= '0' && c <= '9'; }

// Decoding never grows the text, so `out` needs at most length - 2 bytes.
int32_t LiteralDecode(const char* quoted, int32_t length, char* out) {
  const unsigned char* in = reinterpret_cast<const unsigned char*>(quoted) + 1;
  const unsigned char* end = reinterpret_cast<const unsigned char*>(quoted) + length - 1;
  int32_t n = 0;
  while (in < end) {
    unsigned char c = *in++;
    if (c != '\\') {
      out[n++] = static_cast<char>(c);
      continue;
    }
    if (in == end) break;  // a lone backslash before the closing quote
    c = *in;
    if (IsDecimal(c)) {
      int value = 0;
      for (int digits = 0; digits < 3 && in < end && IsDecimal(*in); digits++) value = value * 10 + (*in++ - '0');
      out[n++] = static_cast<char>(value & 0xff);
    } else if (c == 'n') {
      in++;
      out[n++] = '\n';
    } else if (c == 'z') {
      in++;
      out[n++] = 0;
    } else if (c < 32) {
      // A line continuation: the break and the indentation after it vanish.
      while (in < end && *in < 32) in++;
      if (in < end) out[n++] = static_cast<char>(*in++);
    } else {
      in++;
      out[n++] = static_cast<char>(c);
    }
  }
  return n;
}

int StackPushLiteral(Machine* m, const char* quoted) {
  int32_t length = static_cast<int32_t>(std::strlen(quoted));
  if (length < 2 || quoted[0] != '"' || quoted[length - 1] != '"') return ERROR_AT_LINE(ErrSyntax);
  int32_t b = AllocText(m, StringFields(length));
  if (b < 0) return ErrMemory;
  char* out = StringData(m, b);
  int32_t n = LiteralDecode(quoted, length, out);
  out[n] = 0;
  BlockSetField0(m, b, n);
  return StackPush(m, RefValue(b));
}
