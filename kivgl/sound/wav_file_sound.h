// A sound whose data comes from an uncompressed RIFF WAVE file.
#pragma once

#include <cstdio>

#include "sound/sound_buffer.h"

class WavFileSound : public SoundBuffer {
 public:
  explicit WavFileSound(bool registered) : SoundBuffer(registered) { isWav = true; }
  WavFileSound(const WavFileSound& source) : SoundBuffer(source) { isWav = true; }
  ~WavFileSound() override;

  int Open(const char* path) override;
  int OpenNext(const char* path) override;
  int64_t Read(uint8_t* destination, uint32_t bytes) override;
  int Close() override;
  int Rewind() override;
  int SeekData(uint32_t offset) override;
  bool HasSameFormat(const char* path) override;
  // Bytes of the data not yet read.
  uint32_t remaining() const { return remaining_; }

 private:
  // Opens the file and reads its format; the stream and format replace the
  // current ones only when both succeed.
  int OpenStreamAndFormat(const char* path);
  FILE* file_ = nullptr;
  long dataOffset_ = 0;
  uint32_t remaining_ = 0;
};

// A RIFF WAVE file with a PCM "fmt " chunk of at least 16 bytes.
bool IsWavFile(const char* path);
