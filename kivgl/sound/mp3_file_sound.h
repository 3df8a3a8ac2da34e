// A sound whose data is an MPEG audio layer III file, decoded to 16-bit PCM
// while it plays: the first frame found past an ID3v2 tag, the length from
// an ID3v1 tag, a Xing header or the first frame's bitrate, seeks through
// the Xing table, and damaged data skipped to the next header.
#pragma once

#include <cstdio>
#include <memory>

#include "platform/sound/mp3_decoder.h"
#include "sound/sound_buffer.h"

struct Mp3Info {
  uint32_t dataBytes = 0;
  uint32_t sampleRate = 0;
  uint32_t channels = 0;
  uint32_t dataStart = 0;
  uint32_t isVbr = 0;
  uint32_t lsf = 0;
  uint32_t bitrate = 0;
  uint32_t durationMs = 0;
};

struct XingHeader {
  uint32_t mpeg1 = 0;
  uint32_t sampleRate = 0;
  uint32_t flags = 0;
  uint32_t frames = 0;
  uint32_t bytes = 0;
  int32_t vbrScale = -1;
  uint8_t toc[100] = {};
};

constexpr uint32_t kMp3FrameCapacity = 4608;

class Mp3FileSound : public SoundBuffer {
 public:
  explicit Mp3FileSound(bool registered);
  Mp3FileSound(const Mp3FileSound& source);
  ~Mp3FileSound() override;

  int Open(const char* path) override;
  int OpenNext(const char* path) override;
  int64_t Read(uint8_t* destination, uint32_t bytes) override;
  int Close() override;
  int Rewind() override;
  int SeekData(uint32_t offset) override;
  uint32_t GetDurationMs() override { return info.durationMs; }
  bool HasSameFormat(const char* path) override;

  // The frame length of the first layer III header in the bytes (0 when
  // none), filling channels, rate, lsf, bitrate and duration of info.
  uint32_t ParseFrameHeader(const uint8_t* bytes, uint32_t length);
  // One frame of the script's bytes through this sound's decoder.
  Mp3Status DecodeFrame(const uint8_t* input, uint32_t bytes, uint8_t* out, uint32_t* produced);
  void ResetDecoder();

  Mp3Info info;
  XingHeader xing;
  uint32_t frameBytes = 0;

 private:
  int64_t SyncSearch(uint32_t offset);
  // Opens the file and measures it; 1 when it is not an MP3 file.
  int OpenFile(const char* path);
  FILE* file_ = nullptr;
  std::unique_ptr<Mp3Decoder> decoder_;
  uint8_t inputBuffer_[2048] = {};
  int resyncCount_ = 0;
  int goodFrames_ = 0;
};

// Measures an open file; false when no layer III frame starts it.
bool ParseMp3Info(FILE* f, Mp3Info* info, XingHeader* xing);
bool ParseXing(const uint8_t* frame, XingHeader* xing);
bool IsMp3File(const char* path);
bool IsFrameHeader(uint32_t h);
