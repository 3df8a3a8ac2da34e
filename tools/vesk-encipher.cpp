// vesk-encipher: writes a package file in the enciphered form that the
// kernel reads, from a plain source file.
//
//   vesk-encipher [-k K0 K1 K2 K3] SOURCE OUTPUT
//
// The key words are hexadecimal; without -k the kernel's default key is used
// (the package_key setting of kry.ini must then be left at its default).
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kernel/compiler/source.h"
#include "kernel/core_settings.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: vesk-encipher [-k K0 K1 K2 K3] SOURCE OUTPUT\n");
  return 2;
}

bool ParseWord(const char* text, uint32_t* word) {
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(text, &end, 16);
  if (errno != 0 || end == text || *end != 0 || v > UINT32_MAX) return false;
  *word = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t key[4];
  std::memcpy(key, CoreSettings{}.package_key, sizeof key);
  int i = 1;
  if (i < argc && std::strcmp(argv[i], "-k") == 0) {
    if (argc - i < 5) return Usage();
    for (int w = 0; w < 4; w++)
      if (!ParseWord(argv[i + 1 + w], &key[w])) return Usage();
    i += 5;
  }
  if (argc - i != 2) return Usage();

  std::ifstream in(argv[i], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "vesk-encipher: cannot read %s\n", argv[i]);
    return 1;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The kernel reads no package file of 2 GB or more.
  if (text.size() >= INT32_MAX - 16) {
    std::fprintf(stderr, "vesk-encipher: %s is too large\n", argv[i]);
    return 1;
  }
  int32_t n = static_cast<int32_t>(text.size());
  std::vector<char> out(static_cast<size_t>(PackageEncipheredSize(n)));
  PackageEncipher(text.data(), n, key, out.data());

  std::ofstream file(argv[i + 1], std::ios::binary | std::ios::trunc);
  file.write(out.data(), static_cast<std::streamsize>(out.size()));
  file.close();
  if (!file) {
    std::fprintf(stderr, "vesk-encipher: cannot write %s\n", argv[i + 1]);
    return 1;
  }
  return 0;
}
