// The object behind a script's sound: it outlives the data it plays, keeping
// volume, pan, creation flags and the link to a 3D scene; and the process's
// one 3D listener with the session whose listener is heard.
#pragma once

#include <cstdint>
#include <memory>

class SoundBuffer;
class SoundNode;
struct Session3d;
class SceneNode;

constexpr int32_t kVoiceBaseFlags = 0x18180;

struct ListenerToken {};

class SoundVoice {
 public:
  explicit SoundVoice(int32_t flags);
  // Volume, pan and flags of the source, with a copy of its data.
  explicit SoundVoice(const SoundVoice& source);
  SoundVoice& operator=(const SoundVoice&) = delete;
  ~SoundVoice();
  void Clear();
  void SetBuffer(std::unique_ptr<SoundBuffer> b);
  void SetListenerToken(std::unique_ptr<ListenerToken> t);
  int SetVolume(int32_t v);
  int SetPan(int32_t p);

  std::unique_ptr<SoundBuffer> buffer;
  std::unique_ptr<ListenerToken> listenerToken;
  SoundNode* node = nullptr;
  Session3d* session = nullptr;
  int32_t creationFlags;
  int32_t volume = 75;
  int32_t pan = 0;
  bool enabled3D = false;
  // Its address-table handle: the object handle and every message's wParam.
  uint32_t handle = 0;
};

// Attenuation in hundredths of a decibel of a voice volume under the master
// volume, and the device pan of a script pan.
int32_t VoiceAttenuation(int32_t volume, int32_t master);
int32_t VoicePan(int32_t pan);

std::unique_ptr<ListenerToken> CreateListener3D();
bool HasListener3D();
void ReleaseListener3D();
Session3d* ActiveListenerSession();
void SetActiveListener(Session3d* session, SceneNode* node);
