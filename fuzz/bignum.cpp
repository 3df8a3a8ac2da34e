// BigNum texts: the first byte chooses the reader (bytes, hexadecimal,
// decimal, or blocks of 1 to 15 bytes); a number read prints to a text that
// reads back to the same number.
#include <cstring>
#include <string>

#include "kernel/toplevel/bignum.h"
#include "support/fuzz_machine.h"

// Runs one input through the machine's own natives, passing values on its stack. The block form
// must give back the same bytes, while a number from the other readers goes through both printers
// and their matching readers. The machine outlives the call, so the stack's top is noted at the
// start and restored at the end.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Machine* m = FuzzMachine();
  static const NativeFunction from_string = FuzzNative(m, "BigFromString"), from_asc = FuzzNative(m, "BigFromAsc"),
                              to_asc = FuzzNative(m, "BigToAsc"), from_dec = FuzzNative(m, "BigFromDec"),
                              to_dec = FuzzNative(m, "BigToDec"), from_list = FuzzNative(m, "BigListFromString"),
                              to_list = FuzzNative(m, "BigListToString");
  if (size == 0) return 0;
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  int32_t entry = StackGetTop(m);
  switch (data[0] % 4) {
    // Byte 7 comes here, since 7 % 4 is 3, and gives blocks of 1 + 7 / 4 % 15 = 2 bytes.
    case 3: {
      // [S I] -> [BigN r1] -> the bytes again.
      int32_t n = 1 + data[0] / 4 % 15;
      FUZZ_CHECK(StackPushBuffer(m, input.data(), static_cast<int32_t>(input.size())) == 0);
      FUZZ_CHECK(StackPush(m, IntValue(n)) == 0 && from_list(m) == 0);
      FUZZ_CHECK(StackPush(m, IntValue(n)) == 0 && to_list(m) == 0);
      std::string back;
      FUZZ_CHECK(FuzzPopBytes(m, &back) && back == input);
      break;
    }
    default: {
      NativeFunction from = data[0] % 4 == 0 ? from_string : data[0] % 4 == 1 ? from_asc : from_dec;
      FuzzCallOnBytes(m, from, input);
      // Nil means the reader took no number from the text, so there is nothing to print.
      if (StackPeek(m, 0) == kNil) break;
      // The number stays at this place for both rounds; each printer gets a pushed copy.
      int32_t number = StackGetTop(m);
      for (auto [print, read] : {std::pair{to_asc, from_asc}, std::pair{to_dec, from_dec}}) {
        FUZZ_CHECK(StackPush(m, StackGetAt(m, number, 0)) == 0 && print(m) == 0);
        std::string text;
        FUZZ_CHECK(FuzzPopBytes(m, &text));
        FuzzCallOnBytes(m, read, text);
        Value again = StackPull(m);
        // The number read again is compared by its block's contents, not by reference.
        FUZZ_CHECK(again != kNil && std::memcmp(BlockData(m, RefBlock(again)),
                                                BlockData(m, RefBlock(StackGetAt(m, number, 0))), kBigNBytes) == 0);
      }
      break;
    }
  }
  StackSetTop(m, entry);
  return 0;
}
