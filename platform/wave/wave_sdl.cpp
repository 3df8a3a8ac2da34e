// The default device: SDL2 audio, whose callback plays or fills the queued
// buffers on SDL's audio thread.
#include <SDL.h>

#include "platform/wave/wave_internal.h"

namespace {

class SdlBackend : public WaveBackend {
 public:
  SdlBackend(WaveDeviceRecord* device, SDL_AudioDeviceID id) : device_(device), id_(id) {}
  ~SdlBackend() override {
    SDL_CloseAudioDevice(id_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  // Recording runs from the start on; playback from the open.
  void Wake() override { SDL_PauseAudioDevice(id_, device_->direction == WaveDirection::kIn && !device_->started); }

  static void Callback(void* context, Uint8* stream, int length) {
    WaveDeviceRecord* device = static_cast<WaveDeviceRecord*>(context);
    std::lock_guard<std::mutex> lock(device->mutex);
    device->Transfer(stream, static_cast<size_t>(length));
  }

 private:
  WaveDeviceRecord* device_;
  SDL_AudioDeviceID id_;
};

}  // namespace

std::unique_ptr<WaveBackend> WaveSdlBackend(WaveDeviceRecord* device, int* error) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    *error = kWaveErrNoDriver;
    return nullptr;
  }
  bool capture = device->direction == WaveDirection::kIn;
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(device->format.samples_per_second);
  want.format = device->format.bits_per_sample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
  want.channels = static_cast<Uint8>(device->format.channels);
  want.samples = 1024;
  want.callback = SdlBackend::Callback;
  want.userdata = device;
  SDL_AudioSpec have{};
  // SDL converts to and from what the card takes.
  SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, capture ? 1 : 0, &want, &have, 0);
  if (id == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    *error = kWaveErrBadDeviceId;
    return nullptr;
  }
  auto backend = std::make_unique<SdlBackend>(device, id);
  if (!capture) SDL_PauseAudioDevice(id, 0);
  return backend;
}
