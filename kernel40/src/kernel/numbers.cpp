#include "kernel/numbers.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

// The value of every byte as a hexadecimal digit, -1 for the others: every
// character of every number a channel message carries is looked up here.
constexpr std::array<int8_t, 256> kDigitValues = [] {
  std::array<int8_t, 256> values{};
  for (int c = 0; c < 256; c++)
    values[c] = static_cast<int8_t>(c >= '0' && c <= '9'   ? c - '0'
                                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                           : -1);
  return values;
}();

// -1 for anything that is not a hexadecimal digit.
int DigitValue(int c) { return c >= 0 && c < 256 ? kDigitValues[c] : -1; }

int RadixBase(int c) {
  switch (c) {
    case 'b':
    case 'B': return 2;
    case 'o':
    case 'O': return 8;
    default: return 16;
  }
}

// Accumulates the digits of base at p in 32 bits, wrapping; returns past them.
const unsigned char* AccumulateDigits(const unsigned char* p, int base, uint32_t* value) {
  for (int d; (d = kDigitValues[*p]) >= 0 && d < base; p++) *value = *value * base + static_cast<uint32_t>(d);
  return p;
}

bool IsDecimalDigit(int c) { return c >= '0' && c <= '9'; }

}  // namespace

bool IsDigitOfBase(int c, int base) {
  int d = DigitValue(c);
  return d >= 0 && d < base;
}

bool IsRadixLetter(int c) {
  switch (c) {
    case 'B':
    case 'O':
    case 'X':
    case 'b':
    case 'o':
    case 'x': return true;
    default: return false;
  }
}

bool ParseIntegerLiteral(const char* text, int32_t* out) {
  *out = 0;
  if (text == nullptr || *text == 0) return false;
  auto p = reinterpret_cast<const unsigned char*>(text);
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') p++;
  int base = 10;
  if (p[0] == '0' && IsRadixLetter(p[1])) {
    base = RadixBase(p[1]);
    p += 2;
  }
  uint32_t value = 0;
  p = AccumulateDigits(p, base, &value);
  *out = static_cast<int32_t>(negative ? 0u - value : value);
  return *p == 0;
}

bool ParseDecimal(const char* text, int32_t* out) {
  *out = 0;
  if (text == nullptr || *text == 0) return false;
  auto p = reinterpret_cast<const unsigned char*>(text);
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') p++;
  uint32_t value = 0;
  p = AccumulateDigits(p, 10, &value);
  *out = static_cast<int32_t>(negative ? 0u - value : value);
  return *p == 0;
}

bool HexParse(const char* text, int32_t* out) {
  *out = 0;
  if (text == nullptr || *text == 0) return false;
  uint32_t value = 0;
  auto p = AccumulateDigits(reinterpret_cast<const unsigned char*>(text), 16, &value);
  *out = static_cast<int32_t>(value);
  return *p == 0;
}

bool ParseFloatLiteral(const char* text, float* out) {
  *out = 0;
  if (text == nullptr || *text == 0) return false;
  const char* p = text;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') p++;
  double mantissa = 0;
  double divisor = 1;
  for (; IsDecimalDigit(*p); p++) mantissa = mantissa * 10 + (*p - '0');
  bool separator = *p == '.' || *p == ',';
  if (separator) {
    for (p++; IsDecimalDigit(*p); p++) {
      mantissa = mantissa * 10 + (*p - '0');
      divisor *= 10;
    }
  }
  double value = mantissa / divisor;
  if (separator && value != 0 && (*p == 'e' || *p == 'E')) {
    p++;
    bool divide = *p == '-';
    if (*p == '-' || *p == '+') p++;
    // Past a few hundred the result is already 0 or infinite; the cap keeps
    // the count from overflowing.
    int power = 0;
    for (; IsDecimalDigit(*p); p++)
      if (power < 100000) power = power * 10 + (*p - '0');
    double scale = std::pow(10.0, power);
    value = divide ? value / scale : value * scale;
  }
  *out = static_cast<float>(negative ? -value : value);
  return *p == 0;
}

// The same texts as "%d" and "%x" give, without a formatted print's cost.
bool DecimalToText(int32_t n, char* buffer) {
  *std::to_chars(buffer, buffer + 63, n).ptr = 0;
  return true;
}

bool HexToText(int32_t n, char* buffer) {
  *std::to_chars(buffer, buffer + 63, static_cast<uint32_t>(n), 16).ptr = 0;
  return true;
}

bool FloatToText(float f, char* buffer) { return std::snprintf(buffer, 64, "%f", static_cast<double>(f)) > 0; }
