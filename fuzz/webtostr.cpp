// webtostr on any text, and strtoweb followed by webtostr giving the
// bytes back.
#include <string>

#include "kernel/toplevel/baselib.h"
#include "support/fuzz_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Machine* m = FuzzMachine();
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::string decoded, encoded, back;
  FuzzCallOnBytes(m, Native_webtostr, input);
  FuzzPopBytes(m, &decoded);
  FuzzCallOnBytes(m, Native_strtoweb, input);
  FUZZ_CHECK(FuzzPopBytes(m, &encoded));
  FuzzCallOnBytes(m, Native_webtostr, encoded);
  FUZZ_CHECK(FuzzPopBytes(m, &back) && back == input);
  return 0;
}
