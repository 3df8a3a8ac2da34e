#include "kernel/compiler/source.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernel/core_settings.h"
#include "kernel/fault_injection.h"

namespace {

struct CodecTable {
  CodecFunction codecs[kCodecMax];
  int32_t count;
};

CodecTable g_codecs{};

constexpr uint32_t kDelta = 0x9e3779b9;
constexpr int kRounds = 32;

// The cipher's right shifts propagate the sign bit.
uint32_t Sar(uint32_t v, int bits) { return static_cast<uint32_t>(static_cast<int32_t>(v) >> bits); }

uint32_t Mix(uint32_t v) { return ((v << 4) ^ Sar(v, 5)) + v; }

void DecipherBlock(uint32_t& y, uint32_t& z, const uint32_t k[4]) {
  uint32_t sum = kDelta * kRounds;
  for (int i = 0; i < kRounds; i++) {
    z -= Mix(y) ^ (sum + k[Sar(sum, 11) & 3]);
    sum -= kDelta;
    y -= Mix(z) ^ (sum + k[sum & 3]);
  }
}

void EncipherBlock(uint32_t& y, uint32_t& z, const uint32_t k[4]) {
  uint32_t sum = 0;
  for (int i = 0; i < kRounds; i++) {
    y += Mix(z) ^ (sum + k[sum & 3]);
    sum += kDelta;
    z += Mix(y) ^ (sum + k[Sar(sum, 11) & 3]);
  }
}

constexpr int32_t kBlockBytes = 8;
constexpr int32_t kSignatureBytes = 4;
constexpr unsigned char kEncipheredSignature[kSignatureBytes] = {1, 2, 3, 4};

// Runs one cipher direction over the blocks of `in` (n bytes), writing
// `out_n` bytes to `out`: a partial last block is read padded with zeros and
// written only as far as `out_n` reaches. The key chains on the plain words.
template <bool kEncipher>
void CipherBlocks(const unsigned char* in, int32_t n, unsigned char* out, int64_t out_n, const uint32_t key[4]) {
  uint32_t k[4] = {key[0], key[1], key[2], key[3]};
  for (int64_t at = 0; at < n; at += kBlockBytes) {
    unsigned char block[kBlockBytes] = {};
    std::memcpy(block, in + at, static_cast<size_t>(std::min<int64_t>(kBlockBytes, n - at)));
    uint32_t y = ReadLe32(block), z = ReadLe32(block + 4);
    uint32_t plain_y = y, plain_z = z;
    if (kEncipher) {
      EncipherBlock(y, z, k);
    } else {
      DecipherBlock(y, z, k);
      plain_y = y;
      plain_z = z;
    }
    WriteLe32(block, y);
    WriteLe32(block + 4, z);
    std::memcpy(out + at, block, static_cast<size_t>(std::min<int64_t>(kBlockBytes, out_n - at)));
    k[0] = plain_y;
    k[1] = plain_z;
  }
}

bool IsEnciphered(const char* buffer, int32_t n) {
  return n >= kSignatureBytes && std::memcmp(buffer, kEncipheredSignature, kSignatureBytes) == 0;
}

// Undoes the byte-difference form in place; the text's length.
int32_t Undifference(char* buffer, int32_t n) {
  for (int32_t i = 2; i < n; i++) buffer[i - 2] = static_cast<char>(buffer[i] - buffer[i - 1]);
  int32_t length = std::max(n - 2, 0);
  buffer[length] = 0;
  return length;
}

// The whole file in a malloc'd buffer with a NUL after it, or nullptr with
// no_memory telling a failed allocation from a file that cannot be read.
char* ReadWholeFile(const char* path, int32_t* n, bool* no_memory) {
  *no_memory = false;
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return nullptr;
  // A directory opens too, but has no bytes to read.
  struct stat st {};
  char* buffer = nullptr;
  long size = -1;
  if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  if (size >= 0 && size < INT32_MAX && std::fseek(f, 0, SEEK_SET) == 0) {
    buffer = static_cast<char*>(NativeMalloc(static_cast<size_t>(size) + 1));
    *no_memory = buffer == nullptr;
  }
  if (buffer != nullptr) {
    // A file that shrank since its length was taken ends where reading did.
    *n = static_cast<int32_t>(std::fread(buffer, 1, static_cast<size_t>(size), f));
    buffer[*n] = 0;
  }
  std::fclose(f);
  return buffer;
}

}  // namespace

uint32_t ReadLe32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void WriteLe32(unsigned char* p, uint32_t w) {
  p[0] = static_cast<unsigned char>(w);
  p[1] = static_cast<unsigned char>(w >> 8);
  p[2] = static_cast<unsigned char>(w >> 16);
  p[3] = static_cast<unsigned char>(w >> 24);
}

void PackageDecipher(char* buffer, int32_t n, const uint32_t key[4]) {
  std::memset(buffer, ' ', static_cast<size_t>(std::min(n, kSignatureBytes)));
  if (n <= kSignatureBytes) return;
  auto* body = reinterpret_cast<unsigned char*>(buffer) + kSignatureBytes;
  CipherBlocks<false>(body, n - kSignatureBytes, body, n - kSignatureBytes, key);
}

int64_t PackageEncipheredSize(int32_t n) {
  return kSignatureBytes + (static_cast<int64_t>(n) + kBlockBytes - 1) / kBlockBytes * kBlockBytes;
}

void PackageEncipher(const char* text, int32_t n, const uint32_t key[4], char* out) {
  std::memcpy(out, kEncipheredSignature, kSignatureBytes);
  CipherBlocks<true>(reinterpret_cast<const unsigned char*>(text), n,
                     reinterpret_cast<unsigned char*>(out) + kSignatureBytes,
                     PackageEncipheredSize(n) - kSignatureBytes, key);
}

int CodecClearAll() {
  g_codecs.count = 0;
  return 0;
}

int CodecAdd(CodecFunction codec) {
  if (g_codecs.count >= kCodecMax) return -1;
  g_codecs.codecs[g_codecs.count++] = codec;
  return 0;
}

int CodecApplyAll(char** buffer, int32_t* length) {
  int32_t n = *length;
  int result = 0;
  for (int32_t i = 0; i < g_codecs.count && result == 0; i++) {
    CodecFunction codec = g_codecs.codecs[i];
    int32_t needed = n;
    result = codec(*buffer, n, n, &needed);
    if (result != -1) continue;
    // The new buffer always holds the bytes it replaces, whatever was asked.
    int32_t capacity = std::max(needed, n);
    char* grown = static_cast<char*>(NativeMalloc(static_cast<size_t>(capacity) + 1));
    if (grown == nullptr) break;
    std::memcpy(grown, *buffer, static_cast<size_t>(n));
    std::memset(grown + n, 0, static_cast<size_t>(capacity - n) + 1);
    std::free(*buffer);
    *buffer = grown;
    needed = capacity;
    result = codec(grown, capacity, n, &needed);
    // A length beyond what the codec was given ends at the buffer's end.
    n = std::clamp(needed, 0, capacity);
  }
  (*buffer)[n] = 0;
  *length = n;
  return result;
}

int SourceLoadFile(CompileContext* c, const char* path) {
  int32_t n = 0;
  bool no_memory = false;
  char* buffer = ReadWholeFile(path, &n, &no_memory);
  if (buffer == nullptr) return no_memory ? kSourceNoMemory : -1;
  SourceFree(c);
  c->encoded = CodecApplyAll(&buffer, &n) != 0;
  if (IsEnciphered(buffer, n)) {
    PackageDecipher(buffer, n, CoreConfig().package_key);
    c->encoded = true;
  } else if (n > 0 && buffer[0] == 0) {
    n = Undifference(buffer, n);
    c->encoded = true;
  }
  c->file_buffer = buffer;
  c->file_length = n;
  c->put_back = false;
  ScannerInit(&c->scanner, buffer);
  return 0;
}
