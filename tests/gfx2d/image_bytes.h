// Helpers of the image file tests: a FILE over bytes, little-endian byte
// building, the notes joined, and ImageMagick and libjpeg's tools run in a
// temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image_buffer.h"

using Bytes = std::vector<uint8_t>;

// `size` little-endian bytes of v (zeros past its 8).
inline void Put(Bytes* b, uint64_t v, int size) {
  for (int i = 0; i < size; i++) b->push_back(i < 8 ? static_cast<uint8_t>(v >> (8 * i)) : 0);
}

// The bytes as a FILE read from memory; closed by the caller.
inline FILE* BytesFile(const Bytes& bytes) {
  static Bytes empty_guard(1);
  return fmemopen(const_cast<uint8_t*>(bytes.empty() ? empty_guard.data() : bytes.data()),
                  bytes.empty() ? 0 : bytes.size(), "rb");
}

// A reader's result on the bytes.
template <class Reader>
bool ReadFromBytes(const Bytes& bytes, Reader read) {
  FILE* f = BytesFile(bytes);
  bool ok = read(f);
  fclose(f);
  return ok;
}

inline std::string NotesText(const ImageNotes& notes) {
  std::string all;
  for (const ImageNote& n : notes) all += n.text;
  return all;
}

// A temporary folder with the tools run in it.
class ToolFolder {
 public:
  ToolFolder() {
    char pattern[] = "/tmp/vesk-images-XXXXXX";
    if (mkdtemp(pattern) != nullptr) dir_ = pattern;
  }
  ~ToolFolder() { std::system(("rm -rf " + dir_).c_str()); }
  std::string File(const std::string& name) const { return dir_ + "/" + name; }
  // The command's standard output and error.
  std::string Run(const std::string& command) const {
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr) return out;
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
    pclose(p);
    return out;
  }
  Bytes Read(const std::string& name) const {
    std::ifstream in(File(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  void Write(const std::string& name, const Bytes& bytes) const {
    std::ofstream(File(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }

 private:
  std::string dir_;
};
