// The process's device and its outputs: a WAV file on a virtual clock, or
// SDL2 audio pulling the mix from its callback.
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/sound/sound_internal.h"
#include "platform/wave/wave_file.h"

namespace {

// Ten milliseconds of sound a period.
constexpr uint32_t kPeriodsPerSecond = 100;

// Mixes into a WAV file from its own thread, one period at a time, for as long as some buffer
// plays; with nothing playing the file does not grow. It shares the device's mutex, which also
// guards stopping_, so whoever destroys it must not hold that mutex.
class FileOutput : public SoundOutput {
 public:
  explicit FileOutput(FILE* file) : file_(file) {
    thread_ = std::thread([this] { Run(); });
  }
  ~FileOutput() override {
    {
      std::lock_guard<std::mutex> lock(SoundDevice().mutex);
      // Set under the mutex so the change cannot fall between the thread's test of the condition
      // and its sleep, which would lose the wake and hang the join.
      stopping_ = true;
      wake_.notify_all();
    }
    thread_.join();
    std::fclose(file_);
  }
  void Wake() override { wake_.notify_all(); }

 private:
  void Run() {
    SoundDeviceRecord& d = SoundDevice();
    std::vector<std::shared_ptr<SoundSignals>> raised;
    std::vector<uint8_t> period;
    bool real = SoundRealClock();
    std::unique_lock<std::mutex> lock(d.mutex);
    while (true) {
      wake_.wait(lock, [this] { return stopping_ || SoundAnyPlaying(); });
      if (stopping_) return;
      WaveFormat format = d.format;
      // At 44100 Hz in 16-bit stereo this is 441 frames of 4 bytes, 1764 bytes. The division drops
      // fractions, so 22050 Hz gives 220 frames.
      period.resize(format.samples_per_second / kPeriodsPerSecond * d.FrameBytes());
      SoundMix(period.data(), period.size(), &raised);
      // Written before the lock goes: a buffer seen stopped has its end in
      // the file.
      std::fseek(file_, 0, SEEK_END);
      std::fwrite(period.data(), 1, period.size(), file_);
      written_ += static_cast<uint32_t>(period.size());
      // The header is rewritten with the running total after each period, so the file can be read
      // while the device is still open.
      WaveFileWriteHeader(file_, format, written_);
      std::fflush(file_);
      lock.unlock();
      // Waits without the mutex, so threads woken by the signals can call Play, Stop or
      // SetPosition before the next period is mixed.
      SoundAwaitIdle(&raised);
      if (real) std::this_thread::sleep_for(std::chrono::milliseconds(1000 / kPeriodsPerSecond));
      lock.lock();
    }
  }

  FILE* file_;
  uint32_t written_ = 0;
  bool stopping_ = false;
  std::condition_variable wake_;
  std::thread thread_;
};

class SdlOutput : public SoundOutput {
 public:
  explicit SdlOutput(SDL_AudioDeviceID id) : id_(id) {}
  ~SdlOutput() override {
    SDL_CloseAudioDevice(id_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  // Runs on SDL's audio thread. SoundMix fills the whole stream, with silence when nothing plays,
  // so no stale bytes are heard.
  static void Callback(void*, Uint8* stream, int length) {
    std::vector<std::shared_ptr<SoundSignals>> raised;
    std::lock_guard<std::mutex> lock(SoundDevice().mutex);
    SoundMix(stream, static_cast<size_t>(length), &raised);
  }

 private:
  SDL_AudioDeviceID id_;
};

// Atomic because SoundDeviceIsOpen and SoundDeviceOpen read it without the device's mutex.
std::atomic<bool> device_open = false;

// Makes the output of the device's format; the mutex is not held.
std::unique_ptr<SoundOutput> MakeOutput() {
  bool chosen = false;
  auto file = SoundFileOutput(&chosen);
  // Once a file is chosen, failing to open it yields no output at all; SDL is not tried in its
  // place.
  return chosen ? std::move(file) : SoundSdlOutput();
}

}  // namespace

SoundDeviceRecord& SoundDevice() {
  static SoundDeviceRecord device;
  return device;
}

// Serves both playback and capture. The device comes back paused, and a result other than 0 holds
// one reference to SDL's audio subsystem, which the owner gives back with SDL_QuitSubSystem after
// closing the device.
uint32_t SoundSdlOpen(const WaveFormat& f, bool capture, void (*callback)(void*, uint8_t*, int), void* context) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(f.samples_per_second);
  want.format = f.bits_per_sample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
  want.channels = static_cast<Uint8>(f.channels);
  want.samples = 1024;
  want.callback = callback;
  want.userdata = context;
  SDL_AudioSpec have{};
  // SDL converts to and from what the card takes.
  SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, capture ? 1 : 0, &want, &have, 0);
  if (id == 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return id;
}

// Without the real clock the file threads do not sleep between periods; only the wait on raised
// signals holds them back.
bool SoundRealClock() {
  const char* clock = std::getenv("VESK_SOUND_CLOCK");
  return clock != nullptr && std::strcmp(clock, "real") == 0;
}

std::unique_ptr<SoundOutput> SoundFileOutput(bool* chosen) {
  const char* path = std::getenv("VESK_SOUND_OUT");
  *chosen = path != nullptr && path[0] != 0;
  if (!*chosen) return nullptr;
  // This mode empties an existing file, so each new output starts the recording afresh.
  FILE* file = std::fopen(path, "w+b");
  if (file == nullptr) return nullptr;
  WaveFileWriteHeader(file, SoundDevice().format, 0);
  return std::make_unique<FileOutput>(file);
}

std::unique_ptr<SoundOutput> SoundSdlOutput() {
  SDL_AudioDeviceID id = SoundSdlOpen(SoundDevice().format, false, SdlOutput::Callback, nullptr);
  if (id == 0) return nullptr;
  auto output = std::make_unique<SdlOutput>(id);
  SDL_PauseAudioDevice(id, 0);
  return output;
}

bool SoundDeviceOpen() {
  if (device_open) return true;
  // Made before the mutex is taken. A file thread may already be running by then, but it touches
  // the output's file only once a buffer plays.
  auto output = MakeOutput();
  if (output == nullptr) return false;
  std::lock_guard<std::mutex> lock(SoundDevice().mutex);
  SoundDevice().output = std::move(output);
  device_open = true;
  return true;
}

void SoundDeviceClose() {
  std::unique_ptr<SoundOutput> output;
  {
    std::lock_guard<std::mutex> lock(SoundDevice().mutex);
    for (auto* b : SoundDevice().buffers) b->playing = false;
    // The output is only moved out here and destroyed after the block: its destructor joins a
    // thread, or closes an SDL device whose callback may be waiting for this same mutex, and would
    // deadlock under the lock.
    output = std::move(SoundDevice().output);
    device_open = false;
  }
  output.reset();
  SoundDevice().format = WaveFormat{2, 44100, 16};
  SoundDevice().listener = SoundListener{};
}

bool SoundDeviceIsOpen() { return device_open; }

SoundDeviceCaps SoundDeviceGetCaps() { return SoundDeviceCaps{}; }

bool SoundDeviceSetFormat(const WaveFormat& format) {
  if (!device_open || !SoundFormatValid(format)) return false;
  std::unique_ptr<SoundOutput> old;
  {
    std::lock_guard<std::mutex> lock(SoundDevice().mutex);
    const WaveFormat& f = SoundDevice().format;
    if (f.channels == format.channels && f.bits_per_sample == format.bits_per_sample &&
        f.samples_per_second == format.samples_per_second) {
      return true;
    }
    old = std::move(SoundDevice().output);
  }
  // The old output must be gone before the format changes, so that no mix runs with a period sized
  // for one format and samples written in another. It also closes the file before MakeOutput opens
  // the same path again.
  old.reset();
  SoundDevice().format = format;
  auto output = MakeOutput();
  std::lock_guard<std::mutex> lock(SoundDevice().mutex);
  SoundDevice().output = std::move(output);
  // If the new output cannot be made, the device counts as closed, though it keeps the new format.
  device_open = SoundDevice().output != nullptr;
  return device_open;
}
