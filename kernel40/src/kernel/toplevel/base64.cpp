/*
 * Converts bytes to base64 text and back, moving three bytes or four characters at a time through
 * a 24-bit group. Each native sizes a buffer with a length function, runs its coder and returns
 * the bytes written, or logs a message and returns nil when the coder's code is not 0.
 */
#include "kernel/toplevel/base64.h"

#include <string>

#include "kernel/log.h"
#include "kernel/machine.h"
#include "kernel/toplevel/baselib.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// The low six bits of 64 are clear, so the decoder's mask with 63 makes padding add only zero bits
// to the group.
constexpr uint32_t kPadMark = 64;

// Other bytes keep their own value, as the decoder does not refuse them.
uint32_t CharValue(uint8_t c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  if (c == '=') return kPadMark;
  return c;
}

}  // namespace

int64_t Base64EncodedLength(int64_t n) { return n <= 0 ? 0 : (n + 2) / 3 * 4; }

int64_t Base64DecodedLength(int64_t n) { return n <= 4 ? 3 : n * 3 / 4; }

int Base64Encode(char* out, int64_t* length, const void* bytes, int64_t n) {
  if (bytes == nullptr || n <= 0) {
    *length = 0;
    return 1;
  }
  int64_t needed = Base64EncodedLength(n);
  if (out == nullptr || *length < needed) {
    *length = needed;
    return 1;
  }
  const uint8_t* in = static_cast<const uint8_t*>(bytes);
  for (int64_t i = 0, o = 0; i < n; i += 3, o += 4) {
    int64_t left = n - i;
    uint32_t group = static_cast<uint32_t>(in[i]) << 16;
    if (left > 1) group |= static_cast<uint32_t>(in[i + 1]) << 8;
    if (left > 2) group |= in[i + 2];
    for (int k = 0; k < 4; k++) {
      uint32_t value = (group >> (18 - 6 * k)) & 63;
      // With one byte left, k of 2 and 3 become padding; with two left, only k of 3 does.
      out[o + k] = k > left ? '=' : kAlphabet[value];
    }
  }
  *length = needed;
  return 0;
}

int Base64Decode(uint8_t* out, int64_t* length, const char* text, int64_t n) {
  if (text == nullptr || n <= 0) {
    *length = 0;
    return 1;
  }
  if (n % 4 != 0) {
    *length = 0;
    return 2;
  }
  // n is at least 4 here, so both reads stay inside the text. "TQ==" needs 3 - 1 - 1 = 1 byte.
  int64_t needed = Base64DecodedLength(n) - (text[n - 1] == '=') - (text[n - 2] == '=');
  if (out == nullptr || *length < needed) {
    *length = needed;
    return 1;
  }
  const uint8_t* in = reinterpret_cast<const uint8_t*>(text);
  for (int64_t i = 0, o = 0; i < n && o < needed; i += 4, o += 3) {
    uint32_t group = 0;
    for (int k = 0; k < 4; k++) group = group << 6 | (CharValue(in[i + k]) & 63);
    // The first byte is bits 16 to 23 of the group. Stopping at needed drops the bytes that
    // padding stands for.
    for (int k = 0; k < 3 && o + k < needed; k++) out[o + k] = static_cast<uint8_t>(group >> (16 - 8 * k));
  }
  *length = needed;
  return 0;
}

int Native_base64_encode(Machine* m) {
  const char* bytes = nullptr;
  int32_t n = 0;
  // A failed read counts as no input, and so does an empty string: the encoder returns 1 for both
  // and the result is nil.
  if (!StringGet(m, StackPeek(m, 0), &bytes, &n)) n = 0;
  std::string text(static_cast<size_t>(Base64EncodedLength(n)), '\0');
  int64_t length = static_cast<int64_t>(text.size());
  if (Base64Encode(text.data(), &length, bytes, n) != 0) {
    LogWrite(LogInfo, "base64 encoding error : source or destination NULL\n");
    return NativeReturn(m, 1, kNil);
  }
  return NativeReturnBytes(m, 1, text.data(), length);
}

int Native_base64_decode(Machine* m) {
  const char* text = nullptr;
  int32_t n = 0;
  if (!StringGet(m, StackPeek(m, 0), &text, &n)) n = 0;
  // The buffer can be larger than the result when the text is padded; the decoder lowers length to
  // the real count, and just that many bytes are returned.
  std::string bytes(static_cast<size_t>(Base64DecodedLength(n)), '\0');
  int64_t length = static_cast<int64_t>(bytes.size());
  int rc = Base64Decode(reinterpret_cast<uint8_t*>(bytes.data()), &length, text, n);
  if (rc != 0) {
    LogWrite(LogInfo, "\nbase64 decoding error : ");
    LogWrite(LogInfo, rc == 2 ? "the source string to decode is not a base64 string : its length must be (4*n)\n"
                              : "source or destination error\n");
    return NativeReturn(m, 1, kNil);
  }
  return NativeReturnBytes(m, 1, bytes.data(), length);
}
