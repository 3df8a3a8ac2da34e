// A sound without data of its own: each block its notification thread
// refills is asked of the machine's thread, which fills it from a script
// function (the player of EasySound).
#pragma once

#include "sound/sound_buffer.h"

class PcmStreamSound : public SoundBuffer {
 public:
  PcmStreamSound() : SoundBuffer(true) { isPcmStream = true; }
  ~PcmStreamSound() override;

  int Open(const char*) override { return 1; }
  int OpenNext(const char*) override { return 1; }
  // Silence now; while playing, the block's offset and length are posted
  // as `message` so the machine's thread writes it.
  int64_t Read(uint8_t* destination, uint32_t bytes) override;
  int Close() override;
  int Rewind() override { return 0; }
  int SeekData(uint32_t) override { return 1; }
  // The last argument is the block's size in frames.
  int SetFormat(int32_t channels, int32_t bits, int32_t rate, int32_t frames) override;
  // Copies the bytes into the block at offset, padding with silence.
  void WriteBlock(uint32_t offset, uint32_t bytes, const uint8_t* data, size_t n);

  uint32_t message = 0;
};
