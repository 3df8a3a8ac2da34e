/*
 * Reads and writes whole files as bytes, and builds a WAV in memory before writing it out in one
 * go.
 */
#include "support/sound_files.h"

#include <fstream>
#include <iterator>

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteWav(const std::filesystem::path& path, uint16_t channels, uint32_t rate, uint16_t bits,
              const std::vector<uint8_t>& data) {
  std::vector<uint8_t> w = {'R', 'I', 'F', 'F'};
  auto text = [&](const char* four) { w.insert(w.end(), four, four + 4); };
  auto le = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) w.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  // Counts what follows this field: WAVE, the fmt, LIST and data chunks with their headers, and
  // the samples. 100 data bytes give 146.
  le(static_cast<uint32_t>(4 + 24 + 10 + 8 + data.size()), 4);
  text("WAVE");
  text("fmt ");
  le(16, 4);
  le(1, 2);
  le(channels, 2);
  le(rate, 4);
  le(rate * channels * bits / 8, 4);
  le(channels * bits / 8, 2);
  le(bits, 2);
  text("LIST");
  // The size is 1, yet two bytes follow: RIFF pads odd chunks to an even length.
  le(1, 4);
  w.insert(w.end(), {'x', 0});
  text("data");
  le(static_cast<uint32_t>(data.size()), 4);
  w.insert(w.end(), data.begin(), data.end());
  WriteBytes(path, w);
}
