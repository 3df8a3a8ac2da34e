// Base64 decoding of any text, and encoding followed by decoding giving
// the bytes back.
#include <string>

#include "kernel/toplevel/base64.h"
#include "support/fuzz_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Machine* m = FuzzMachine();
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::string decoded, encoded, back;
  FuzzCallOnBytes(m, Native_base64_decode, input);
  // A text of a length not 4 * n decodes to nothing.
  FUZZ_CHECK(FuzzPopBytes(m, &decoded) == (size > 0 && size % 4 == 0));
  FuzzCallOnBytes(m, Native_base64_encode, input);
  FUZZ_CHECK(FuzzPopBytes(m, &encoded) == (size > 0));
  if (size == 0) return 0;
  FuzzCallOnBytes(m, Native_base64_decode, encoded);
  FUZZ_CHECK(FuzzPopBytes(m, &back) && back == input);
  return 0;
}
