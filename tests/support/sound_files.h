// Files of the sound tests: raw bytes and PCM WAVs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
// A PCM WAV with a LIST chunk before its data, as editors write them.
void WriteWav(const std::filesystem::path& path, uint16_t channels, uint32_t rate, uint16_t bits,
              const std::vector<uint8_t>& data);
