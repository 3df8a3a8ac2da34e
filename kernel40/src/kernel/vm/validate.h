// Validation of a function's code, once, before it runs on the
// interpreter's fast path: what that path then need not check again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The need of a byte that starts no instruction reachable from 0.
constexpr uint16_t kNoInstruction = 0xffff;

// What a walk of the code from byte 0 found. Valid code has every reachable
// instruction whole inside the code, no instruction overlapping another, every
// jump target inside the code, no way to run off its end, and pops no word
// of the frame below its evaluation stack.
struct CodeFacts {
  const char* refusal = nullptr;  // why the code is not valid; null when it is
  int32_t locals = 0;             // highest local number used + 1
  int32_t globals = 0;            // highest global number used + 1
  // Per byte: the evaluation-stack words (above the frame) that running the
  // instruction starting there, and whatever follows it up to the next
  // return from a call, needs; kNoInstruction where none starts.
  std::vector<uint16_t> need;
};

CodeFacts ValidateCode(const uint8_t* code, size_t length);
