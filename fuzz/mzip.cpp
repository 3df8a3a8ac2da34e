// munzip and unzip on any bytes; and what mzip and zip make of them comes
// back whole.
#include <string>

#include "support/fuzz_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Machine* m = FuzzMachine();
  static const NativeFunction mzip = FuzzNative(m, "mzip"), munzip = FuzzNative(m, "munzip"),
                              zip = FuzzNative(m, "zip"), unzip = FuzzNative(m, "unzip");
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::string out;
  for (NativeFunction expand : {munzip, unzip}) {
    FuzzCallOnBytes(m, expand, input);
    FuzzPopBytes(m, &out);
  }
  for (auto [pack, expand] : {std::pair{mzip, munzip}, std::pair{zip, unzip}}) {
    std::string packed;
    FuzzCallOnBytes(m, pack, input);
    FUZZ_CHECK(FuzzPopBytes(m, &packed));
    FuzzCallOnBytes(m, expand, packed);
    FUZZ_CHECK(FuzzPopBytes(m, &out) && out == input);
  }
  return 0;
}
