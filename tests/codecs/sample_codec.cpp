// A codec library for the tests: texts that begin with "VXR1" are runs, each
// a count digit (1 to 9) and the byte it repeats.
#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr char kMagic[] = "VXR1";
constexpr int32_t kMagicLength = 4;

}  // namespace

extern "C" int codec(char* data, int32_t capacity, int32_t length, int32_t* needed) {
  if (length < kMagicLength || (length - kMagicLength) % 2 != 0 || std::memcmp(data, kMagic, kMagicLength) != 0)
    return 0;
  std::string out;
  for (int32_t i = kMagicLength; i < length; i += 2) {
    if (data[i] < '1' || data[i] > '9') return 0;
    out.append(static_cast<size_t>(data[i] - '0'), data[i + 1]);
  }
  int32_t size = static_cast<int32_t>(out.size());
  // A longer text needs the kernel's larger buffer; a shorter one is
  // decoded in place and ends at a NUL.
  if (size > capacity) {
    *needed = size;
    return -1;
  }
  std::memcpy(data, out.data(), out.size());
  if (size < capacity) data[size] = 0;
  *needed = size;
  return 1;
}
