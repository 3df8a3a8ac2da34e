// Type texts: the input holds two, split at its first line feed. Each is
// read and printed, its printed form reads back to the same print, and the
// two are unified and printed again.
#include <cstring>
#include <string>

#include "kernel/compiler/types.h"
#include "support/fuzz_machine.h"

namespace {

// Pushes the term of the text; false, with nothing pushed, when it does
// not read.
bool Read(Machine* m, const std::string& text) {
  FUZZ_CHECK(StackPushText(m, text.c_str()) == 0);
  int32_t height = StackGetTop(m);
  if (TypeTermRead(m) == 0) return true;
  FUZZ_CHECK(StackGetTop(m) == height);
  StackPull(m);
  return false;
}

// The canonical text of the term on the top, which stays; "" when it is
// too long or too deep to print.
std::string Print(Machine* m) {
  FUZZ_CHECK(StackPush(m, StackPeek(m, 0)) == 0);
  int32_t height = StackGetTop(m);
  int rc = TypeTermPrint(m);
  FUZZ_CHECK(StackGetTop(m) == height);
  std::string text = rc == 0 ? SoldData(m, RefBlock(StackPeek(m, 0))) : "";
  StackPull(m);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Machine* m = FuzzMachine();
  // A type text ends at its first NUL, as the Sold holding it does.
  std::string input(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
  size_t split = input.find('\n');
  std::string texts[2] = {input.substr(0, split), split == std::string::npos ? "" : input.substr(split + 1)};
  int32_t entry = StackGetTop(m);
  TypeArenaScope terms(m);
  int read = 0;
  for (const std::string& text : texts) {
    if (!Read(m, text)) continue;
    read++;
    std::string printed = Print(m);
    if (printed.empty()) continue;
    FUZZ_CHECK(Read(m, printed));
    FUZZ_CHECK(Print(m) == printed);
    StackPull(m);
  }
  if (read == 2) {
    TypeUnifyReport(m, StackPeek(m, 1), StackPeek(m, 0));
    Print(m);
    StackPull(m);
    Print(m);
  }
  StackSetTop(m, entry);
  FuzzCheckHeap(m, {reinterpret_cast<const char*>(data), size});
  return 0;
}
