// The machine's rights: a bit set of the process that natives only clear and
// that machines started from this one inherit as letters.
#pragma once

#include <cstddef>
#include <cstdint>

enum RightBit : uint32_t {
  RightC = 0x01,
  RightS = 0x02,
  RightD = 0x04,
  RightM = 0x08,  // with it the cache is not activated at start
  RightR = 0x10,
  RightW = 0x20,
  RightK = 0x40,
};

// Every bit of the word is set until the command line names the rights.
constexpr uint32_t kRightsAll = 0xffffffffu;
// Room for every letter and the NUL.
constexpr size_t kRightsLettersSize = 8;

uint32_t& Rights();

// Replaces Rights by the bits of the letters C S D M R W K found in the text
// (other characters are ignored); the new value.
uint32_t RightsParse(const char* letters);

// Writes the letters of the set bits in the order C S D M R W K and a NUL,
// cut to size - 1 letters.
void RightsToLetters(char* out, size_t size, uint32_t rights);
