/*
 * Holds the one sound manager of the process, made at the first GetSoundManager and dropped by
 * FreeSoundPackages. Buffers enter themselves in its list, and the volume, pause and 3D calls walk
 * that list. The notification threads reach the script through PostSoundMessage.
 */
#include "sound/sound_manager.h"

#include <algorithm>
#include <memory>

#include "natives/plugin.h"
#include "sound/sound_buffer.h"
#include "sound/sound_voice.h"

namespace {

std::unique_ptr<SoundManager> manager;

}  // namespace

WaveFormat PrimaryFormat(const SoundDeviceCaps& caps) {
  return WaveFormat{caps.stereo ? 2u : 1u, 44100, caps.sixteen_bits ? 16u : 8u};
}

int SoundManager::Init() {
  if (!SoundDeviceOpen()) {
    LogKiv(1, "DirectX is not properly installed.\n");
    return 1;
  }
  if (!SoundDeviceSetFormat(PrimaryFormat(SoundDeviceGetCaps()))) return 1;
  ready = true;
  return 0;
}

void SoundManager::Release() {
  ReleaseListener3D();
  SoundDeviceClose();
  // The list does not own the buffers; they outlive it and find Manager() null when they are
  // destroyed later.
  buffers.clear();
  ready = false;
}

void SoundManager::SetMasterVolume(int32_t v) {
  masterVolume = std::clamp(v, 0, 100);
  for (SoundBuffer* b : buffers)
    if (b->owner != nullptr) b->owner->SetVolume(b->owner->volume);
}

void SoundManager::ResumeAll() {
  enabled = true;
  for (SoundBuffer* b : buffers)
    if (b->playRequested) b->Play(b->looping);
}

void SoundManager::PauseAll() {
  for (SoundBuffer* b : buffers) {
    if (!b->playRequested) continue;
    b->Stop();
    // Stop cleared the request; it is set again so that ResumeAll knows which sounds to start.
    b->playRequested = true;
  }
  enabled = false;
}

void SoundManager::Update3DModes(Session3d* s) {
  for (SoundBuffer* b : buffers) b->Set3DMode(b->owner != nullptr && b->owner->session == s);
}

SoundManager* Manager() { return manager.get(); }

bool GetSoundManager() {
  // A manager whose device failed to open is kept, so later calls answer false without trying
  // again.
  if (manager != nullptr) return manager->ready;
  manager = std::make_unique<SoundManager>();
  LogKiv(1, manager->Init() == 0 ? "DirectSound initialized.\n" : "Error initializing DirectSound.\n");
  return manager->ready;
}

int FreeSoundPackages() {
  if (manager != nullptr) {
    manager->Release();
    manager.reset();
  }
  LogKiv(1, "Release DirectSound.\n");
  return 0;
}

SoundMessageIds& SoundMessages() {
  static SoundMessageIds ids;
  return ids;
}

void PostSoundMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) {
  // An id of 0 means the messages are not registered yet, and nothing is posted.
  if (message != 0) WndPost(Globals().main_window, message, wparam, lparam);
}
