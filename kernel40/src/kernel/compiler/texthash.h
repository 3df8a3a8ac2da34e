// The hash of the compiler's tables keyed by text (label names, type texts):
// short keys looked up once or more per use, where a byte loop costs less
// than the library's hash. Transparent, so a string_view finds a string key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const {
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return static_cast<size_t>(h);
  }
};
