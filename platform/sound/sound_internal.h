// The device record the mixer and the outputs share, under one mutex.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/sound/sound.h"

// What plays the mix: stopped and joined by its destructor.
class SoundOutput {
 public:
  virtual ~SoundOutput() = default;
  // A buffer started: an idle output mixes again.
  virtual void Wake() {}
};

struct SoundOutBuffer::State {
  WaveFormat format;
  const uint8_t* memory = nullptr;
  uint32_t bytes = 0;
  bool playing = false;
  bool looping = false;
  double cursor = 0;  // in frames
  uint32_t frequency = 0;
  int32_t volume = 0;
  int32_t pan = 0;
  bool spatial = false;
  SoundSpatial placement;
  std::vector<SoundNotification> notifications;
};

struct SoundDeviceRecord {
  std::mutex mutex;
  std::vector<SoundOutBuffer::State*> buffers;
  WaveFormat format{2, 44100, 16};
  SoundListener listener;
  std::unique_ptr<SoundOutput> output;
  uint32_t FrameBytes() const { return format.channels * format.bits_per_sample / 8; }
};
SoundDeviceRecord& SoundDevice();

// With the mutex held: mixes the playing buffers into n bytes of the output
// format, moving their cursors; the signals raised are added to raised.
void SoundMix(uint8_t* out, size_t n, std::vector<std::shared_ptr<SoundSignals>>* raised);
bool SoundAnyPlaying();
// Raises the notifications whose offset lies in the advance bytes from start
// of a circular memory of size bytes.
void SoundRaiseCrossed(const std::vector<SoundNotification>& notifications, uint32_t start, uint64_t advance,
                       uint32_t size, std::vector<std::shared_ptr<SoundSignals>>* raised);
// Waits for each raised signal set to be idle again (the virtual clock).
void SoundAwaitIdle(std::vector<std::shared_ptr<SoundSignals>>* raised);
bool SoundFormatValid(const WaveFormat& format);
bool SoundRealClock();

// An SDL2 audio device of the format, paused; 0 when none opens.
uint32_t SoundSdlOpen(const WaveFormat& format, bool capture, void (*callback)(void*, uint8_t*, int), void* context);
std::unique_ptr<SoundOutput> SoundFileOutput(bool* chosen);
std::unique_ptr<SoundOutput> SoundSdlOutput();
