#include "kernel/builtins.h"

#include <cstring>

const Builtin kBuiltins[kBuiltinCount] = {
    {"sizetab", 1, "fun [tab u0] I", 51},
    {"mktab", 2, "fun [I u0] tab u0", 50},
    {"add", 2, "fun [I I] I", 81},
    {"sub", 2, "fun [I I] I", 83},
    {"mul", 2, "fun [I I] I", 85},
    {"div", 2, "fun [I I] I", 86},
    {"mod", 2, "fun [I I] I", 87},
    {"neg", 1, "fun [I] I", 88},
    {"and", 2, "fun [I I] I", 89},
    {"or", 2, "fun [I I] I", 90},
    {"eor", 2, "fun [I I] I", 91},
    {"not", 1, "fun [I] I", 92},
    // Shifts work on the encoded words, so any one type will do.
    {"shl", 2, "fun [u0 u0] I", 93},
    {"shr", 2, "fun [u0 u0] I", 94},
    {"eq", 2, "fun [I I] I", 95},
    {"ne", 2, "fun [I I] I", 96},
    {"lt", 2, "fun [I I] I", 97},
    {"gt", 2, "fun [I I] I", 98},
    {"le", 2, "fun [I I] I", 99},
    {"ge", 2, "fun [I I] I", 100},
    {"andb", 2, "fun [I I] I", 101},
    {"orb", 2, "fun [I I] I", 102},
    {"non", 1, "fun [I] I", 103},
    {"itof", 1, "fun [I] F", 107},
    {"ftoi", 1, "fun [F] I", 108},
    {"addf", 2, "fun [F F] F", 109},
    {"subf", 2, "fun [F F] F", 110},
    {"mulf", 2, "fun [F F] F", 111},
    {"divf", 2, "fun [F F] F", 112},
    {"negf", 1, "fun [F] F", 113},
    {"eqf", 2, "fun [F F] I", 114},
    {"nef", 2, "fun [F F] I", 115},
    {"ltf", 2, "fun [F F] I", 116},
    {"gtf", 2, "fun [F F] I", 117},
    {"lef", 2, "fun [F F] I", 118},
    {"gef", 2, "fun [F F] I", 119},
    {"break", 0, "fun [] I", 122},
    {"assert", 1, "fun [I] I", 123},
    // Partial application: each fixes the last argument of a function.
    {"mknode", 2, "fun [fun [u0 u1] u2 u1] fun [u0] u2", 12},
    {"mkfun1", 2, "fun [fun [u0] u1 u0] fun [] u1", 12},
    {"mkfun2", 2, "fun [fun [u0 u1] u2 u1] fun [u0] u2", 12},
    {"mkfun3", 2, "fun [fun [u0 u1 u2] u3 u2] fun [u0 u1] u3", 12},
    {"mkfun4", 2, "fun [fun [u0 u1 u2 u3] u4 u3] fun [u0 u1 u2] u4", 12},
    {"mkfun5", 2, "fun [fun [u0 u1 u2 u3 u4] u5 u4] fun [u0 u1 u2 u3] u5", 12},
    {"mkfun6", 2, "fun [fun [u0 u1 u2 u3 u4 u5] u6 u5] fun [u0 u1 u2 u3 u4] u6", 12},
    {"mkfun7", 2, "fun [fun [u0 u1 u2 u3 u4 u5 u6] u7 u6] fun [u0 u1 u2 u3 u4 u5] u7", 12},
    {"mkfun8", 2, "fun [fun [u0 u1 u2 u3 u4 u5 u6 u7] u8 u7] fun [u0 u1 u2 u3 u4 u5 u6] u8", 12},
};

namespace {

// The table's positions grouped by the first byte of their names, each group
// in table order, so that a look-up compares only names sharing that byte
// and still finds the first of the table.
static_assert(kBuiltinCount < 128, "positions are kept in int8_t");

struct FirstByteGroups {
  int8_t positions[kBuiltinCount];
  int8_t start[257];  // group of byte c: positions[start[c]] to positions[start[c + 1]]
};

const FirstByteGroups& Groups() {
  static const FirstByteGroups groups = [] {
    FirstByteGroups g{};
    int next[256] = {};
    for (const Builtin& b : kBuiltins) next[static_cast<unsigned char>(b.name[0])]++;
    for (int c = 0; c < 256; c++) {
      g.start[c + 1] = static_cast<int8_t>(g.start[c] + next[c]);
      next[c] = g.start[c];
    }
    for (int i = 0; i < kBuiltinCount; i++)
      g.positions[next[static_cast<unsigned char>(kBuiltins[i].name[0])]++] = static_cast<int8_t>(i);
    return g;
  }();
  return groups;
}

}  // namespace

int BuiltinFind(const char* name) {
  const FirstByteGroups& g = Groups();
  unsigned char c = static_cast<unsigned char>(name[0]);
  for (int k = g.start[c]; k < g.start[c + 1]; k++)
    if (std::strcmp(kBuiltins[g.positions[k]].name, name) == 0) return g.positions[k];
  return -1;
}
