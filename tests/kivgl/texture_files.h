// Texture file tests: a private folder for the files they write, BMP files
// built in memory, and the output of the reference tools (ImageMagick,
// djpeg) read back.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// The command's standard output; its exit status in status when given.
inline std::vector<uint8_t> CommandOutput(const std::string& command, int* status = nullptr) {
  FILE* p = popen(command.c_str(), "r");
  std::vector<uint8_t> out;
  int c;
  while ((c = std::fgetc(p)) != EOF) out.push_back(static_cast<uint8_t>(c));
  int code = pclose(p);
  if (status != nullptr) *status = code;
  return out;
}

inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A 40-byte-header BMP file of the size and depth, with the pixel rows.
inline std::vector<uint8_t> Bmp(int32_t width, int32_t height, uint16_t bits, uint32_t compression,
                                const std::vector<uint8_t>& pixels) {
  std::vector<uint8_t> b(54 + pixels.size());
  std::copy(pixels.begin(), pixels.end(), b.begin() + 54);
  b[0] = 'B', b[1] = 'M';
  Put32(b, 2, static_cast<uint32_t>(54 + pixels.size()));
  Put32(b, 10, 54);
  Put32(b, 14, 40);
  Put32(b, 18, static_cast<uint32_t>(width));
  Put32(b, 22, static_cast<uint32_t>(height));
  b[26] = 1;
  b[28] = static_cast<uint8_t>(bits);
  Put32(b, 30, compression);
  return b;
}

class TextureFilesTest : public ::testing::Test {
 protected:
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vesk-tex-" + std::to_string(getpid()));
  void SetUp() override { std::filesystem::create_directories(dir); }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string Path(const std::string& name) { return (dir / name).string(); }
  // RGBA rows of ImageMagick's reading, top row first.
  std::vector<uint8_t> Rgba(const std::string& file) { return CommandOutput("convert " + file + " -depth 8 rgba:-"); }
  void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(Path(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
};
