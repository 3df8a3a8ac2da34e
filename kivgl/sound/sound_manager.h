// The process's sound device as the engine sees it: its master volume, the
// pause of every sound, the buffers that live, and the messages the sound
// threads post to the machine's thread.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/sound/sound.h"

class SoundBuffer;
struct Session3d;

class SoundManager {
 public:
  // Opens the device and gives it its primary format; 0, or 1.
  int Init();
  void Release();
  void SetMasterVolume(int32_t v);
  void ResumeAll();
  void PauseAll();
  void Update3DModes(Session3d* s);

  bool ready = false;
  bool enabled = true;
  int32_t masterVolume = 100;
  std::vector<SoundBuffer*> buffers;
};

// Stereo when the device has it, else mono; 16 bits likewise, else 8.
WaveFormat PrimaryFormat(const SoundDeviceCaps& caps);
// The manager, or null before the first use.
SoundManager* Manager();
// Makes the manager at first (logging the device's state); its ready flag.
bool GetSoundManager();
// Releases and forgets the manager; 0.
int FreeSoundPackages();

// The window messages of the sound threads, numbered at registration.
struct SoundMessageIds {
  uint32_t event = 0;
  uint32_t next = 0;
  uint32_t recorder = 0;
};
SoundMessageIds& SoundMessages();
// Posts to the machine's main window.
void PostSoundMessage(uint32_t message, uintptr_t wparam, intptr_t lparam = 0);
