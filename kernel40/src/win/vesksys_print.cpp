/*
 * Turns one argument into a line of log text. Each native picks an appender, AppendHex for numbers
 * or AppendText for strings, and hands it to PrintValue, or to PrintList, which wraps it in a walk
 * over the list and passes that walk on to PrintValue as the appender.
 */
#include "win/vesksys_print.h"

#include <string>

#include "kernel/numbers.h"
#include "win/log.h"

namespace {

void AppendHex(std::string& out, Value v) {
  if (v == kNil) {
    out += "NIL";
    return;
  }
  char digits[64];
  HexToText(ValueInt(v), digits);
  out += digits;
}

auto AppendText(Machine* m) {
  return [m](std::string& out, Value v) { out += ValueIsRef(v) ? StringData(m, RefBlock(v)) : "NIL"; };
}

// The argument stays in its slot as the result.
template <typename Append>
int PrintValue(Machine* m, Append append) {
  // Leaves before any text is built, so an unwanted level costs no walk over the list.
  if (!LogWanted(LogInfo)) return 0;
  std::string line;
  append(line, StackPeek(m, 0));
  line += '\n';
  LogWrite(LogInfo, line.c_str());
  return 0;
}

template <typename Append>
int PrintList(Machine* m, Append append) {
  return PrintValue(m, [&](std::string& out, Value list) {
    for (Value l = list; ValueIsRef(l); l = BlockGetField(m, RefBlock(l), 1)) {
      append(out, BlockGetField(m, RefBlock(l), 0));
      out += ':';
    }
    // An empty list gives NIL alone; the strings a and b give a:b:NIL.
    out += "NIL";
  });
}

int Native_fooS(Machine* m) { return PrintValue(m, AppendText(m)); }

int Native_fooI(Machine* m) { return PrintValue(m, AppendHex); }

int Native_fooIList(Machine* m) { return PrintList(m, AppendHex); }

int Native_fooSList(Machine* m) { return PrintList(m, AppendText(m)); }

constexpr NativeRecord kPrintNatives[] = {
    {"_fooS", 1, Native_fooS, "fun [S] S"},
    {"_fooI", 1, Native_fooI, "fun [u0] u0"},
    {"_fooIList", 1, Native_fooIList, "fun [[u0 r1]] [u0 r1]"},
    {"_fooSList", 1, Native_fooSList, "fun [[S r1]] [S r1]"},
};

}  // namespace

std::span<const NativeRecord> SystemPrintNatives() { return kPrintNatives; }
