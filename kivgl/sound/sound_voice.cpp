/*
 * Ties a script's sound to the data it plays and turns script volume and pan into device units. A
 * voice registers its handle when constructed and holds either a buffer or a listener token, since
 * setting one clears the other. The listener functions share two process-wide variables: whether a
 * listener was made, and which session is heard.
 */
#include "sound/sound_voice.h"

#include <algorithm>
#include <cmath>

#include "engine/session.h"
#include "platform/handles/address_table.h"
#include "sound/memory_sound.h"
#include "sound/mp3_file_sound.h"
#include "sound/sound3d_package.h"
#include "sound/sound_manager.h"
#include "sound/wav_file_sound.h"

namespace {

bool listener_made = false;
Session3d* active_listener_session = nullptr;

int32_t Master() { return Manager() != nullptr ? Manager()->masterVolume : 100; }

std::unique_ptr<SoundBuffer> CopyOf(const SoundBuffer& b) {
  // The flags pick the concrete type for the cast; a buffer with none of them set gives null, and
  // the copied voice then has no data.
  if (b.isWav) return std::make_unique<WavFileSound>(static_cast<const WavFileSound&>(b));
  if (b.isMp3) return std::make_unique<Mp3FileSound>(static_cast<const Mp3FileSound&>(b));
  if (b.memoryFlags != 0) return std::make_unique<MemorySound>(static_cast<const MemorySound&>(b));
  return nullptr;
}

}  // namespace

SoundVoice::SoundVoice(int32_t flags) : creationFlags(flags | kVoiceBaseFlags) { handle = AddressTableAdd(this); }

// The copy gets its own handle, and SetBuffer makes it the owner of the copied data. Node, session
// and listener token are not carried over.
SoundVoice::SoundVoice(const SoundVoice& s) : creationFlags(s.creationFlags), volume(s.volume), pan(s.pan) {
  handle = AddressTableAdd(this);
  if (s.buffer != nullptr) SetBuffer(CopyOf(*s.buffer));
}

SoundVoice::~SoundVoice() {
  ForgetVoiceNode(this);
  Clear();
  AddressTableRemove(handle);
}

void SoundVoice::Clear() {
  buffer.reset();
  listenerToken.reset();
}

void SoundVoice::SetBuffer(std::unique_ptr<SoundBuffer> b) {
  Clear();
  buffer = std::move(b);
  if (buffer != nullptr) buffer->owner = this;
}

void SoundVoice::SetListenerToken(std::unique_ptr<ListenerToken> t) {
  Clear();
  listenerToken = std::move(t);
}

int32_t VoiceAttenuation(int32_t v, int32_t master) {
  // 100 under master 100 gives 0, and 50 gives x = 0.5 and -1505. The floor at 0.01 also keeps
  // zero away from the logarithm.
  double x = v * master * 0.0001;
  return x < 0.01 ? kSoundVolumeMin : static_cast<int32_t>(std::trunc(5000 * std::log10(x)));
}

// The curve flattens outwards and is symmetric: 100 gives 5827, -100 gives -5827.
int32_t VoicePan(int32_t p) { return static_cast<int32_t>(std::trunc(10000 * std::tanh(p / 150.0))); }

int SoundVoice::SetVolume(int32_t v) {
  volume = std::clamp(v, 0, 100);
  if (buffer != nullptr && buffer->dsBuffer != nullptr) buffer->dsBuffer->SetVolume(VoiceAttenuation(volume, Master()));
  return 0;
}

int SoundVoice::SetPan(int32_t p) {
  pan = std::clamp(p, -100, 100);
  // A buffer made without pan control refuses the pan, as the device does.
  if (buffer != nullptr && buffer->dsBuffer != nullptr && (creationFlags & kSoundCtrlPan) != 0)
    buffer->dsBuffer->SetPan(VoicePan(pan));
  return 0;
}

std::unique_ptr<ListenerToken> CreateListener3D() {
  // The token is returned even when the manager is not ready, but then HasListener3D stays as it
  // was.
  if (Manager() != nullptr && Manager()->ready) listener_made = true;
  return std::make_unique<ListenerToken>();
}

bool HasListener3D() { return listener_made; }

void ReleaseListener3D() {
  listener_made = false;
  active_listener_session = nullptr;
}

Session3d* ActiveListenerSession() { return active_listener_session; }

void SetActiveListener(Session3d* session, SceneNode* node) {
  if (session != active_listener_session) {
    // Modes are updated only when one session replaces another, and before the switch, so
    // ActiveListenerSession still names the old session during the call.
    if (active_listener_session != nullptr && Manager() != nullptr) Manager()->Update3DModes(session);
    active_listener_session = session;
  }
  SessionSetListener(session, node);
}
