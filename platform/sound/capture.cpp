// Capture buffers: a circular memory written by the input, whose write
// cursor raises the buffer's signals as it passes their offsets.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <thread>

#include "platform/sound/sound_internal.h"
#include "platform/wave/wave_file.h"

// Holds what the capture buffer shares with its input thread, guarded by mutex once that input
// runs. Sound comes either from RunFile, a thread that sleeps on wake, or from SdlCallback on
// SDL's own thread; Create sets up one of the two, and both end in Write. memory points into the
// buffer's own vector, which must keep its size and place while the input lives.
struct SoundCaptureBuffer::Input {
  std::mutex mutex;
  std::condition_variable wake;
  std::vector<SoundNotification> notifications;
  uint8_t* memory = nullptr;
  uint32_t bytes = 0;
  uint32_t cursor = 0;
  bool capturing = false;
  bool stopping = false;
  // File input.
  FILE* file = nullptr;
  // Bytes of sound left in the file; at 0 RunFile sleeps until stopping is set, even while
  // capturing stays true.
  uint32_t remaining = 0;
  uint32_t period = 0;
  std::thread thread;
  // SDL input.
  SDL_AudioDeviceID sdl = 0;

  // With the mutex held: writes n bytes at the cursor, raising what it passes.
  void Write(const uint8_t* data, uint32_t n, std::vector<std::shared_ptr<SoundSignals>>* raised) {
    uint32_t start = cursor;
    // Goes byte by byte so that a run over the end wraps: with bytes 1000 and cursor 990, 20 bytes
    // fill 990 to 999 and then 0 to 9, leaving the cursor at 10.
    for (uint32_t i = 0; i < n; i++) {
      memory[cursor] = data[i];
      cursor = (cursor + 1) % bytes;
    }
    SoundRaiseCrossed(notifications, start, n, bytes, raised);
  }

  void RunFile() {
    std::vector<uint8_t> chunk(period);
    std::vector<std::shared_ptr<SoundSignals>> raised;
    std::unique_lock<std::mutex> lock(mutex);
    while (true) {
      wake.wait(lock, [this] { return stopping || (capturing && remaining > 0); });
      if (stopping) return;
      auto n = static_cast<uint32_t>(std::fread(chunk.data(), 1, std::min(period, remaining), file));
      // A read of nothing, at the end or on an error, ends the input instead of repeating the same
      // request forever.
      remaining = n == 0 ? 0 : remaining - n;
      Write(chunk.data(), n, &raised);
      // The mutex is free during the wait on raised signals, so a thread they wake can call Stop
      // or SetNotifications meanwhile.
      lock.unlock();
      SoundAwaitIdle(&raised);
      if (SoundRealClock()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      lock.lock();
    }
  }

  // The device runs from Create on, so sound arriving before Start or after Stop is dropped here
  // and the cursor stays put.
  static void SdlCallback(void* context, Uint8* stream, int length) {
    auto* input = static_cast<Input*>(context);
    std::vector<std::shared_ptr<SoundSignals>> raised;
    std::lock_guard<std::mutex> lock(input->mutex);
    if (input->capturing) input->Write(stream, static_cast<uint32_t>(length), &raised);
  }
};

SoundCaptureBuffer::SoundCaptureBuffer(uint32_t bytes) : memory_(bytes, 0), input_(std::make_unique<Input>()) {
  input_->memory = memory_.data();
  input_->bytes = bytes;
}

std::unique_ptr<SoundCaptureBuffer> SoundCaptureBuffer::Create(const WaveFormat& format, uint32_t bytes) {
  if (!SoundFormatValid(format) || bytes == 0) return nullptr;
  std::unique_ptr<SoundCaptureBuffer> b(new SoundCaptureBuffer(bytes));
  std::fill(b->memory_.begin(), b->memory_.end(), format.bits_per_sample == 8 ? 128 : 0);
  Input& in = *b->input_;
  const char* path = std::getenv("VESK_SOUND_IN");
  if (path != nullptr && path[0] != 0) {
    in.file = std::fopen(path, "rb");
    if (in.file == nullptr || !WaveFileSeekData(in.file, format, &in.remaining)) {
      if (in.file != nullptr) std::fclose(in.file);
      // Cleared because b is destroyed on this return, and its destructor closes a file it still
      // finds.
      in.file = nullptr;
      return nullptr;
    }
    uint32_t frame = format.channels * format.bits_per_sample / 8;
    // Ten milliseconds in whole frames: 16-bit stereo at 44100 Hz gives 441 frames of 4 bytes,
    // 1764 bytes.
    in.period = std::max(1u, format.samples_per_second / 100) * frame;
    in.thread = std::thread([&in] { in.RunFile(); });
    return b;
  }
  in.sdl = SoundSdlOpen(format, true, Input::SdlCallback, &in);
  if (in.sdl == 0) return nullptr;
  SDL_PauseAudioDevice(in.sdl, 0);
  return b;
}

SoundCaptureBuffer::~SoundCaptureBuffer() {
  Input& in = *input_;
  if (in.thread.joinable()) {
    {
      std::lock_guard<std::mutex> lock(in.mutex);
      in.stopping = true;
      in.wake.notify_all();
    }
    // Joined with the mutex released, since the thread must take it again to see stopping. Only
    // then can the file be closed.
    in.thread.join();
  }
  if (in.file != nullptr) std::fclose(in.file);
  if (in.sdl != 0) {
    SDL_CloseAudioDevice(in.sdl);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
}

void SoundCaptureBuffer::SetNotifications(std::vector<SoundNotification> notifications) {
  std::lock_guard<std::mutex> lock(input_->mutex);
  input_->notifications = std::move(notifications);
}

bool SoundCaptureBuffer::Start() {
  std::lock_guard<std::mutex> lock(input_->mutex);
  input_->capturing = true;
  input_->wake.notify_all();
  return true;
}

void SoundCaptureBuffer::Stop() {
  std::lock_guard<std::mutex> lock(input_->mutex);
  input_->capturing = false;
}

bool SoundCaptureBuffer::Capturing() {
  std::lock_guard<std::mutex> lock(input_->mutex);
  return input_->capturing;
}
