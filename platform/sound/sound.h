// The process's sound device: secondary buffers mixed with their volume, pan
// and frequency into one output, play cursors that raise signals at chosen
// offsets, and capture buffers filled from the default input.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/wave/wave.h"

// Auto-reset signals waited on together with a quit request by one thread.
class SoundSignals {
 public:
  explicit SoundSignals(size_t count) : raised_(count, false) {}
  size_t count() const { return raised_.size(); }
  void Raise(size_t index);  // any thread
  void Quit();               // any thread
  // Blocks until a signal or the quit request is pending: the lowest raised
  // index (cleared), or count() for the quit request (cleared; the waiter
  // is gone for good).
  size_t Wait();
  // Until the waiter is back in Wait with nothing pending (or gone), or the
  // timeout: the device's virtual clock moves on only then.
  void WaitIdle(int timeout_ms);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<bool> raised_;
  bool quit_ = false;
  bool waiting_ = false;
  bool ended_ = false;
};

// Where a cursor raises which signal: when it moves past offset.
struct SoundNotification {
  uint32_t offset = 0;
  std::shared_ptr<SoundSignals> signals;
  size_t index = 0;
};

// Attenuation limits in hundredths of a decibel, pan from full left to full
// right, frequencies a buffer takes.
constexpr int32_t kSoundVolumeMin = -10000;
constexpr int32_t kSoundPanLeft = -10000, kSoundPanRight = 10000;
constexpr uint32_t kSoundFrequencyMin = 100, kSoundFrequencyMax = 100000;

struct SoundDeviceCaps {
  bool stereo = true;
  bool sixteen_bits = true;
};

// Opens the output: a WAV file named by VESK_SOUND_OUT on a virtual clock
// (each period mixed as soon as the threads it signalled are idle again;
// VESK_SOUND_CLOCK=real keeps the rate), else SDL2 audio. False when none.
bool SoundDeviceOpen();
// Stops every buffer's mixing and closes the output.
void SoundDeviceClose();
bool SoundDeviceIsOpen();
SoundDeviceCaps SoundDeviceGetCaps();
// The format the mix is made in and played; PCM 8 or 16 bits, 1 or 2 channels.
bool SoundDeviceSetFormat(const WaveFormat& format);

// The 3D placement of a buffer; positions and distances in the listener's
// units.
struct SoundSpatial {
  float position[3] = {0, 0, 0};
  float cone_orientation[3] = {0, 0, 1};
  uint32_t inside_angle = 360, outside_angle = 360;
  int32_t outside_volume = 0;
  float min_distance = 1.0f, max_distance = 1e9f;
  bool enabled = true;  // false: heard as a plain buffer
  // Kept for scripts that read them back; the mix has no Doppler.
  float velocity[3] = {0, 0, 0};
  uint32_t mode = 0;  // normal, head-relative or disabled
};

struct SoundListener {
  float position[3] = {0, 0, 0};
  float front[3] = {0, 0, 1};
  float top[3] = {0, 1, 0};
  float rolloff = 1.0f;
  // Kept for scripts that read them back; the mix has no Doppler.
  float velocity[3] = {0, 0, 0};
  float distance_factor = 1.0f, doppler_factor = 1.0f;
};
SoundListener SoundGetListener();
void SoundSetListener(const SoundListener& listener);

// A secondary buffer. Its memory may be written while it plays, as the
// cursor reads it; only the owner writes it.
class SoundOutBuffer {
 public:
  // Null when the device is not open, the format is not PCM 8 or 16 bits of
  // 1 or 2 channels, or bytes is 0.
  static std::shared_ptr<SoundOutBuffer> Create(const WaveFormat& format, uint32_t bytes, bool spatial);
  // A buffer of the same memory and format, stopped at 0.
  std::shared_ptr<SoundOutBuffer> Duplicate();
  ~SoundOutBuffer();
  SoundOutBuffer(const SoundOutBuffer&) = delete;
  SoundOutBuffer& operator=(const SoundOutBuffer&) = delete;

  uint32_t bytes() const { return bytes_; }
  bool spatial() const { return spatial_; }
  // The memory of n bytes from offset, wrapping past the end: the second
  // piece is empty unless it wraps.
  void Region(uint32_t offset, uint32_t n, uint8_t** first, uint32_t* first_bytes, uint8_t** second,
              uint32_t* second_bytes);

  void Play(bool loop);
  void Stop();
  bool Playing();
  uint32_t Position();
  void SetPosition(uint32_t offset);
  void SetVolume(int32_t hundredths_db);
  int32_t Volume();
  void SetPan(int32_t pan);
  int32_t Pan();
  void SetFrequency(uint32_t hz);
  uint32_t Frequency();
  void SetNotifications(std::vector<SoundNotification> notifications);
  SoundSpatial Spatial();
  void SetSpatial(const SoundSpatial& spatial);

  struct State;

 private:
  SoundOutBuffer(const WaveFormat& format, std::shared_ptr<std::vector<uint8_t>> memory, bool spatial);
  WaveFormat format_;
  std::shared_ptr<std::vector<uint8_t>> memory_;
  uint32_t bytes_;
  bool spatial_;
  std::unique_ptr<State> state_;
};

// A circular capture buffer filled from the default input (a WAV named by
// VESK_SOUND_IN on the virtual clock, read once, else SDL2 capture), raising
// signals as its write cursor passes offsets.
class SoundCaptureBuffer {
 public:
  // Null when the format is not PCM 8 or 16 bits of 1 or 2 channels, bytes
  // is 0 or no input opens.
  static std::unique_ptr<SoundCaptureBuffer> Create(const WaveFormat& format, uint32_t bytes);
  ~SoundCaptureBuffer();
  SoundCaptureBuffer(const SoundCaptureBuffer&) = delete;
  SoundCaptureBuffer& operator=(const SoundCaptureBuffer&) = delete;
  uint32_t bytes() const { return static_cast<uint32_t>(memory_.size()); }
  const uint8_t* Memory() const { return memory_.data(); }
  void SetNotifications(std::vector<SoundNotification> notifications);
  bool Start();
  void Stop();
  bool Capturing();

  struct Input;

 private:
  explicit SoundCaptureBuffer(uint32_t bytes);
  std::vector<uint8_t> memory_;
  std::unique_ptr<Input> input_;
};
