/*
 * Keeps the rights of the process in one shared word and turns them to and from letters, a
 * letter's index in the table being its bit number.
 */
#include "kernel/rights.h"

#include <cstring>

namespace {

constexpr char kLetters[] = "CSDMRWK";

}  // namespace

uint32_t& Rights() {
  static uint32_t rights = kRightsAll;
  return rights;
}

uint32_t RightsParse(const char* letters) {
  uint32_t rights = 0;
  // D has index 2 and sets 0x04; a null text clears the whole set.
  for (const char* p = letters; p != nullptr && *p != 0; p++)
    if (const char* at = std::strchr(kLetters, *p); at != nullptr) rights |= 1u << (at - kLetters);
  return Rights() = rights;
}

void RightsToLetters(char* out, size_t size, uint32_t rights) {
  if (size == 0) return;
  size_t n = 0;
  for (size_t bit = 0; kLetters[bit] != 0 && n + 1 < size; bit++)
    if (rights & (1u << bit)) out[n++] = kLetters[bit];
  out[n] = 0;
}
