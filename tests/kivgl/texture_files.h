// Texture file tests: a private folder for the files they write and the
// output of the reference tools (ImageMagick, djpeg) read back.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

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
