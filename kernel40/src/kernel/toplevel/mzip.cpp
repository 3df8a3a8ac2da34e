/*
 * Packs and unpacks strings for natives that take one string from the stack top and return a
 * string, or nil when the input cannot be used. One format is an LZW code stream made and read
 * here, the other a zlib stream behind a header with the plain length. The LZW encoder and decoder
 * build the same dictionary independently and never send it, so entry numbering, code widths and
 * clearing must change on both sides together. Results are built in buffers of their own and
 * handed to the machine at the end.
 */
#include "kernel/toplevel/mzip.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "kernel/log.h"
#include "kernel/machine.h"
#include "kernel/toplevel/baselib.h"
#include "platform/zip/zip.h"

namespace {

constexpr int32_t kDictionarySize = 4096;
constexpr int32_t kClearCode = 256;
constexpr int32_t kEndCode = 257;
constexpr int32_t kFirstFreeCode = 258;
constexpr int32_t kHeaderBytes = 4;
constexpr uint8_t kZipMagic[4] = {0x5F, 0x5A, 0x49, 0x50};
constexpr int32_t kZipHeaderBytes = 8;

// The writer counts the entry it is about to add, the reader does not yet:
// the reader's thresholds are one lower.
int WriteWidth(int32_t entries) { return entries < 512 ? 9 : entries < 1024 ? 10 : entries < 2048 ? 11 : 12; }
// After the first code the writer holds 259 entries and the reader 258, and this gap of one stays
// until a clear. When the writer reaches 512 the reader is at 511, and both take 10 bits for the
// same code.
int ReadWidth(int32_t entries) { return entries <= 510 ? 9 : entries <= 1022 ? 10 : entries <= 2046 ? 11 : 12; }

class BitWriter {
 public:
  BitWriter(uint8_t* out, int64_t capacity) : out_(out), capacity_(capacity) {}
  void Put(uint32_t code, int width) {
    // Fewer than 8 bits wait between calls, so at most 19 are live and older ones may fall off the
    // top. A code must fit its width, or the OR would spoil waiting bits.
    buffer_ = buffer_ << width | code;
    bits_ += width;
    while (bits_ >= 8) {
      bits_ -= 8;
      Byte(buffer_ >> bits_);
    }
  }
  // The last byte is filled with zero bits.
  int64_t Finish() {
    if (bits_ > 0) Byte(buffer_ << (8 - bits_));
    bits_ = 0;
    return written_;
  }

 private:
  void Byte(uint32_t b) {
    // Bytes past the capacity are counted but not stored, so Finish can return the length of a
    // stream that did not fit.
    if (written_ < capacity_) out_[written_] = static_cast<uint8_t>(b);
    written_++;
  }
  uint8_t* out_;
  int64_t capacity_;
  int64_t written_ = 0;
  uint32_t buffer_ = 0;
  int bits_ = 0;
};

// Children of a code are chained through next_sibling, so a look-up walks
// only the entries that extend w. Child codes are never below 258, so 0
// ends a chain.
struct EncodeDictionary {
  uint8_t byte[kDictionarySize];
  uint16_t first_child[kDictionarySize];
  uint16_t next_sibling[kDictionarySize];
  int32_t entries;

  void Reset() {
    // Clearing the heads below 258 is enough, since Add clears the head of each later entry when
    // it takes the slot.
    std::fill(first_child, first_child + kFirstFreeCode, 0);
    entries = kFirstFreeCode;
  }
  int32_t Find(int32_t w, uint8_t c) const {
    for (int32_t k = first_child[w]; k != 0; k = next_sibling[k])
      if (byte[k] == c) return k;
    return -1;
  }
  void Add(int32_t w, uint8_t c) {
    // The caller must see to it that entries is below 4096 here.
    int32_t k = entries++;
    byte[k] = c;
    first_child[k] = 0;
    next_sibling[k] = first_child[w];
    first_child[w] = static_cast<uint16_t>(k);
  }
};

struct DecodeDictionary {
  uint16_t prefix[kDictionarySize];
  uint8_t byte[kDictionarySize];
  uint8_t first[kDictionarySize];
  uint16_t length[kDictionarySize];
  int32_t entries;

  DecodeDictionary() {
    for (int32_t c = 0; c < 256; c++) {
      byte[c] = first[c] = static_cast<uint8_t>(c);
      length[c] = 1;
    }
    entries = kFirstFreeCode;
  }
  void Add(int32_t p, uint8_t c) {
    int32_t k = entries++;
    prefix[k] = static_cast<uint16_t>(p);
    byte[k] = c;
    first[k] = first[p];
    length[k] = static_cast<uint16_t>(length[p] + 1);
  }
  // A prefix is always an older entry, so the walk ends.
  bool Emit(int32_t code, int64_t max_output, std::vector<uint8_t>* out) const {
    size_t at = out->size();
    if (static_cast<int64_t>(at) + length[code] > max_output) return false;
    out->resize(at + length[code]);
    // Prefixes lead from the last byte to the first, so the output is filled backwards.
    for (size_t i = at + length[code]; i-- > at; code = prefix[code]) (*out)[i] = byte[code];
    return true;
  }
};

// The longest string that the heap limit could hold at all, beside the
// stack. Longer requests fail softly instead of ending the machine.
int64_t StringRoom(const Machine* m) {
  int64_t fields = static_cast<int64_t>(HeapLimitWords()) + m->top - m->reserve - kBlockHeaderWords;
  // The lower bound of -1 lies below every length, so that even an empty zip text is refused.
  return std::clamp<int64_t>(fields * 4 - 5, -1, INT32_MAX - 8);
}

uint32_t ReadLe32(const char* p) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(p);
  return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

}  // namespace

int64_t LzwEncode(const uint8_t* in, int64_t n, uint8_t* out, int64_t capacity) {
  auto dict = std::make_unique<EncodeDictionary>();
  dict->Reset();
  BitWriter writer(out, capacity);
  // w is the code of the longest known string ending at the last byte read, or -1 before the
  // first. ABABABA goes out as 65, 66, 258 (AB), 260 (ABA) and 257: 45 bits, so 6 bytes.
  int32_t w = -1;
  for (int64_t i = 0; i < n; i++) {
    uint8_t c = in[i];
    if (w < 0) {
      w = c;
      continue;
    }
    int32_t k = dict->Find(w, c);
    if (k >= 0) {
      w = k;
      continue;
    }
    writer.Put(static_cast<uint32_t>(w), WriteWidth(dict->entries));
    if (dict->entries == kDictionarySize) {
      // The reader is at 4096 entries by now and expects 12 bits. Both sides then restart at 258
      // entries and 9 bits, while c carries over as the start of the next string.
      writer.Put(kClearCode, WriteWidth(kDictionarySize + 1));
      dict->Reset();
    } else {
      dict->Add(w, c);
    }
    w = c;
  }
  int32_t entries = dict->entries;
  // The end code's width is chosen as if the last code had added an entry, which keeps the writer
  // one ahead. Empty input gives the end code alone, 9 bits padded to 2 bytes.
  if (w >= 0) writer.Put(static_cast<uint32_t>(w), WriteWidth(entries++));
  writer.Put(kEndCode, WriteWidth(entries));
  return writer.Finish();
}

bool LzwDecode(const uint8_t* in, int64_t n, int64_t max_output, std::vector<uint8_t>* out) {
  auto dict = std::make_unique<DecodeDictionary>();
  int64_t pos = 0;
  uint32_t buffer = 0;
  int bits = 0;
  // The previous code, or -1 at the start and after a clear, when there is no string to extend
  // yet.
  int32_t p = -1;
  for (;;) {
    int width = ReadWidth(dict->entries);
    // A sound stream holds its end code, so running out of input is damage
    // (and reading on would never end once the dictionary is full).
    while (bits < width) {
      if (pos == n) return false;
      buffer = buffer << 8 | in[pos++];
      bits += 8;
    }
    bits -= width;
    int32_t code = static_cast<int32_t>((buffer >> bits) & ((1u << width) - 1));
    if (code == kEndCode) return true;
    if (code == kClearCode) {
      dict->entries = kFirstFreeCode;
      p = -1;
      continue;
    }
    // The encoder's entry after p was p's string plus the first byte of the string that follows. A
    // code equal to entries names that very entry, so its last byte is p's own first byte: in 65,
    // 66, 258, 260 the last code arrives at 260 entries and becomes AB plus A.
    if (p < 0) {
      if (code >= dict->entries) return false;
    } else if (code < dict->entries) {
      if (dict->entries < kDictionarySize) dict->Add(p, dict->first[code]);
    } else if (code == dict->entries) {
      // Codes have 12 bits at most, so the dictionary has room here.
      dict->Add(p, dict->first[p]);
    } else {
      return false;
    }
    if (!dict->Emit(code, max_output, out)) return false;
    p = code;
  }
}

int Native_mzip(Machine* m) {
  const char* bytes;
  int32_t n;
  if (!StringGet(m, StackPeek(m, 0), &bytes, &n)) return NativeReturn(m, 1, kNil);
  const uint8_t* in = reinterpret_cast<const uint8_t*>(bytes);
  std::vector<uint8_t> text(kHeaderBytes + static_cast<size_t>(n));
  // The capacity is the room behind the header. A longer stream is overwritten by the stored
  // input, so the result has at most n + 4 bytes.
  int64_t coded = LzwEncode(in, n, text.data() + kHeaderBytes, n);
  LogPrintf(LogDebug, "crunching result :%lld/%d\n", static_cast<long long>(coded), n);
  if (coded <= n) {
    std::memcpy(text.data(), "Mzip", kHeaderBytes);
    text.resize(kHeaderBytes + static_cast<size_t>(coded));
  } else {
    std::memcpy(text.data(), "mzip", kHeaderBytes);
    std::memcpy(text.data() + kHeaderBytes, in, static_cast<size_t>(n));
  }
  int rc = NativeReturnBytes(m, 1, text.data(), static_cast<int64_t>(text.size()));
  if (rc != 0) LogWrite(LogDebug, "error on crunching\n");
  return rc;
}

int Native_munzip(Machine* m) {
  const char* bytes;
  int32_t n;
  if (!StringGet(m, StackPeek(m, 0), &bytes, &n)) return NativeReturn(m, 1, kNil);
  const uint8_t* in = reinterpret_cast<const uint8_t*>(bytes);
  std::vector<uint8_t> out;
  bool ok = n >= kHeaderBytes && (in[0] == 'M' || in[0] == 'm') && std::memcmp(in + 1, "zip", 3) == 0;
  if (ok && in[0] == 'm') {
    out.assign(in + kHeaderBytes, in + n);
  } else if (ok) {
    ok = LzwDecode(in + kHeaderBytes, n - kHeaderBytes, StringRoom(m), &out);
  }
  int rc = ok ? NativeReturnBytes(m, 1, out.data(), static_cast<int64_t>(out.size())) : NativeReturn(m, 1, kNil);
  if (!ok || rc != 0) LogWrite(LogDebug, "error on decrunching\n");
  return rc;
}

int Native_zip(Machine* m) {
  const char* bytes;
  int32_t n;
  if (!StringGet(m, StackPeek(m, 0), &bytes, &n)) return NativeReturn(m, 1, kNil);
  uint64_t bound = ZipBound(static_cast<uint64_t>(n));
  std::vector<uint8_t> text(kZipHeaderBytes + bound);
  // Carries the room in and the size of the stream out.
  uint64_t length = bound;
  int z = ZipCompress(text.data() + kZipHeaderBytes, &length, reinterpret_cast<const uint8_t*>(bytes),
                      static_cast<uint64_t>(n));
  if (z != kZipOk) {
    LogPrintf(LogDebug, "zip error %d\n", z);
    return NativeReturn(m, 1, kNil);
  }
  std::memcpy(text.data(), kZipMagic, 4);
  // Low byte first, as ReadLe32 expects: 261 becomes 5, 1, 0, 0.
  for (int i = 0; i < 4; i++) text[4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(n) >> (8 * i));
  int64_t total = kZipHeaderBytes + static_cast<int64_t>(length);
  LogPrintf(LogDebug, "zip %lld/%d\n", static_cast<long long>(total), n);
  return NativeReturnBytes(m, 1, text.data(), total);
}

int Native_unzip(Machine* m) {
  const char* bytes;
  int32_t n;
  if (!StringGet(m, StackPeek(m, 0), &bytes, &n) || n <= 7) return NativeReturn(m, 1, kNil);
  if (std::memcmp(bytes, kZipMagic, 4) != 0) {
    LogWrite(LogDebug, "not a zip file\n");
    return NativeReturn(m, 1, kNil);
  }
  // The stated length sizes the buffer, but only as far as a string of it
  // could ever be made.
  uint32_t stated = ReadLe32(bytes + 4);
  std::unique_ptr<uint8_t[]> out;
  // Preset so that a refused length and a failed allocation both end in the error branch below.
  int z = kZipMemoryError;
  uint64_t length = stated;
  if (stated <= StringRoom(m)) out.reset(new (std::nothrow) uint8_t[std::max<uint32_t>(stated, 1)]);
  if (out != nullptr)
    z = ZipUncompress(out.get(), &length, reinterpret_cast<const uint8_t*>(bytes + kZipHeaderBytes),
                      static_cast<uint64_t>(n - kZipHeaderBytes));
  if (z != kZipOk) {
    LogPrintf(LogDebug, "unzip error %d\n", z);
    return NativeReturn(m, 1, kNil);
  }
  LogPrintf(LogDebug, "unzip %lld/%d\n", static_cast<long long>(length), n);
  return NativeReturnBytes(m, 1, out.get(), static_cast<int64_t>(length));
}
