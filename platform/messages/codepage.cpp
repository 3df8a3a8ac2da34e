/*
 * Converts text between code page 1252 and UTF-8 through a table for the bytes 0x80 to 0x9F; the
 * other bytes stand for the code point of the same value. The whole-text functions take one
 * character at a time through the single-character ones, so both directions share the table and
 * the '?' for what has no counterpart.
 */
#include "platform/messages/codepage.h"

namespace {

// The bytes 0x80 to 0x9F; 0 where the code page has no character.
constexpr char16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Three bytes are the longest form written, enough because the table's entries are 16-bit: byte
// 0x80 gives 0x20AC, written as E2 82 AC.
void AppendUtf8(std::string* out, char32_t c) {
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else if (c < 0x800) {
    *out += static_cast<char>(0xC0 | (c >> 6));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out += static_cast<char>(0xE0 | (c >> 12));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

uint8_t Cp1252FromCodePoint(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<uint8_t>(c);
  for (int i = 0; i < 32; i++)
    if (kHigh[i] != 0 && kHigh[i] == c) return static_cast<uint8_t>(0x80 + i);
  return '?';
}

char32_t CodePointFromCp1252(uint8_t byte) {
  if (byte < 0x80 || byte >= 0xA0) return byte;
  return kHigh[byte - 0x80] != 0 ? kHigh[byte - 0x80] : U'?';
}

std::string Cp1252FromUtf8(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    // Also catches a sequence cut off by the end of the text, which keeps text[i + k] below within
    // bounds.
    if (extra < 0 || i + extra >= text.size() + (extra == 0 ? 1 : 0)) {
      out += '?';
      i++;
      continue;
    }
    char32_t c = extra == 0 ? b : b & (0x3F >> extra);
    bool valid = true;
    for (int k = 1; k <= extra; k++) {
      unsigned char n = static_cast<unsigned char>(text[i + k]);
      if ((n & 0xC0) != 0x80) valid = false;
      c = (c << 6) | (n & 0x3F);
    }
    // Only the lead byte is skipped, so a good character right after it is still read: C3 41 gives
    // "?A".
    if (!valid) {
      out += '?';
      i++;
      continue;
    }
    out += static_cast<char>(Cp1252FromCodePoint(c));
    i += extra + 1;
  }
  return out;
}

std::string Utf8FromCp1252(const std::string& text) {
  std::string out;
  for (char b : text) AppendUtf8(&out, CodePointFromCp1252(static_cast<uint8_t>(b)));
  return out;
}
