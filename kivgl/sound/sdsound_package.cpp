/*
 * Script natives that create sound buffers, fill them with PCM bytes and place them in 3D, with
 * listener, wave and MP3 helpers beside them. A device object carries no data of its own: it is
 * the parent under which buffers and listeners are created, and creating one needs a live device.
 * Arguments are read through Args, and a refused request answers nil. The 3D and listener setters
 * share one pattern: fetch a copy of the settings, change it, write it back whole.
 * RegisterSDSoundPackage has to run first, because it fills the type ids that the creating and
 * destroying natives pass on.
 */
#include "sound/sdsound_package.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "natives/conventions.h"
#include "platform/handles/address_table.h"
#include "sound/memory_sound.h"
#include "sound/mp3_file_sound.h"
#include "sound/reader_packages.h"
#include "sound/sound_manager.h"
#include "sound/sound_package.h"
#include "sound/sound_voice.h"
#include "sound/wav_file_sound.h"

namespace {

// Software mixing, frequency, pan and volume control, global focus and the
// precise play cursor; static, 3D and muting at the maximum distance on request.
constexpr int32_t kBufferFlags = 0x180E8;
// Bits that CreateBuffer adds to kBufferFlags. The static bit depends on the script's request, the
// 3D bit on which native was called, and the muting bit on both.
constexpr int32_t kFlagStatic = 0x2, kFlagCtrl3d = 0x10, kFlagMuteAtMax = 0x20000;
// Bits of the script's last argument, numbered differently from the buffer flags they switch on.
// An ask of 5 for a 3D buffer gives 0x180E8 | 0x2 | 0x10 | 0x20000 = 0x380FA; for a plain buffer
// the 4 is ignored and the result is 0x180EA.
constexpr int32_t kAskStatic = 1, kAskMuteAtMax = 4;
// The highest operation mode accepted. It is also the one that clears the enabled flag; modes 0
// and 1 set it.
constexpr uint32_t kModeDisabled = 2;
constexpr float kMaxFactor = 10.0f;

// An empty payload: the natives ask whether a DS value still has an object, not what is in it.
struct DeviceToken {};

// Object type ids, -1 until registration assigns them. Creation, destruction and the parent link
// of buffers and listeners all go by these.
int32_t ds_type = -1, buffer_type = -1, listener_type = -1;

int ReleaseDevice(Machine* m, int32_t h, Value v) { return ReleaseHeldObject<DeviceToken>(m, h, v, nullptr); }
int ReleaseListener(Machine* m, int32_t h, Value v) {
  return ReleaseHeldObject<ListenerToken>(m, h, v, "DSListener destroyed\n");
}
int ReleaseBuffer(Machine* m, int32_t h, Value v) { return ReleaseVoiceObject(m, h, v, "DSBuffer destroyed\n"); }

// The address-table handle of a live DS value, or -1.
int32_t DeviceHandle(Machine* m, Value ds) {
  // The payload is tested before the block is read, so that RefBlock is not applied to a nil or
  // destroyed value.
  if (SoundObjectOf(m, ds) == nullptr) return -1;
  // Field 0 of the object's block holds the handle as an integer. Callers take a negative result
  // as a refusal.
  return ValueInt(KivKernel()->BlockGetField(m, RefBlock(ds), 0));
}

// Answers 0 in every case, since the outcome of the destruction is not looked at.
int DestroyObject(Machine* m, int32_t type) {
  Args args(m, 1);
  KivKernel()->ObjectDestroyByValue(m, type, args[0]);
  return args.Answer(IntValue(0));
}

// Runs the variant with the current channel put below the n arguments.
int WithCurrentChannel(Machine* m, int32_t n, int (*variant)(Machine*)) {
  // Stack index 0 is the top. With n = 2 and a, b on the stack (b on top), the push gives a, b,
  // nil; the loop turns it into a, a, b and the last poke into channel, a, b. The variant then
  // finds the channel as its argument 0.
  MachineInterface* k = KivKernel();
  // A failed push is passed on as -1 before any argument has been moved.
  if (k->StackPush(m, kNil) != 0) return -1;
  // The loop has to climb from index 0: each slot is copied upwards before the next round
  // overwrites it. Going the other way would spread one argument over the whole range.
  for (int32_t i = 0; i < n; i++) k->StackPoke(m, i, k->StackPeek(m, i + 1));
  k->StackPoke(m, n, k->MachineGetRoot(m, RootChannel));
  return variant(m);
}

// A DSBuffer over the voice in the channel of the first argument, a child of the DS.
int MakeBuffer(Machine* m, const Args& args, std::unique_ptr<SoundVoice> voice, int32_t device) {
  // Both callers attach the buffer first, so these setters run with it in place and the voice's
  // stored levels go through them once more.
  voice->SetVolume(voice->volume);
  voice->SetPan(voice->pan);
  // The handle is read while the unique_ptr still owns the voice. After release the deleter handed
  // to CreateSoundObject is what frees it, so nothing may be allowed to return between the two
  // statements.
  uint32_t handle = voice->handle;
  SoundVoice* v = voice.release();
  return CreateSoundObject(
      m, args, buffer_type, 1, handle, [v] { delete v; }, ds_type, device);
}

// Checks the request, then builds the voice and its memory sound step by step. Both stay in
// unique_ptrs until MakeBuffer takes over, so a refusal at any step frees what was made so far.
int CreateBuffer(Machine* m, bool with3d) {
  Args args(m, 7);
  int32_t device = DeviceHandle(m, args[1]);
  // All five numbers are required, and nil is ruled out before Int reads any of them.
  for (int32_t i = 2; i < 7; i++)
    if (args.Nil(i)) return args.Answer(kNil);
  int32_t channels = args.Int(2), rate = args.Int(3), bits = args.Int(4), frames = args.Int(5), ask = args.Int(6);
  // Negative rates and lengths are refused here, before the frame count is cast to unsigned below.
  // Zero passes this test for both.
  if (!GetSoundManager() || device < 0 || (channels != 1 && channels != 2) || (bits != 8 && bits != 16) || rate < 0 ||
      frames < 0)
    return args.Answer(kNil);
  int32_t flags = kBufferFlags | ((ask & kAskStatic) != 0 ? kFlagStatic : 0);
  if (with3d) flags |= kFlagCtrl3d | ((ask & kAskMuteAtMax) != 0 ? kFlagMuteAtMax : 0);
  auto voice = std::make_unique<SoundVoice>(flags);
  // Kept on the voice because as3dSndCreate tests these flags for 3D control before it gives the
  // voice a scene node.
  voice->creationFlags = flags;
  auto sound = std::make_unique<MemorySound>(true);
  if (sound->SetFormat(channels, bits, rate, kMemoryLinear) != 0) return args.Answer(kNil);
  // The script gives the length in sample frames, not bytes: 22050 frames of 16-bit stereo at 4
  // bytes each are 88200 bytes. The product is formed in 64 bits, since 2147483647 such frames
  // come to 8589934588 bytes, which would wrap in 32 bits instead of being refused.
  uint64_t bytes = static_cast<uint64_t>(frames) * sound->format->blockAlign;
  if (bytes > UINT32_MAX) return args.Answer(kNil);
  // The length must be in place before the next call, which receives nothing but the flags.
  sound->dataLength = static_cast<uint32_t>(bytes);
  if (sound->CreateStaticBuffer(flags) != 0) return args.Answer(kNil);
  voice->SetBuffer(std::move(sound));
  return MakeBuffer(m, args, std::move(voice), device);
}

// Follows voice, sound and device buffer, and gives null if any of them is absent. The pointer is
// borrowed: the voice's sound keeps ownership, so callers use it within one native and do not
// store it.
SoundOutBuffer* OutOf(Machine* m, Value buffer) {
  SoundVoice* v = SoundFromAsSnd(m, buffer);
  return v != nullptr && v->buffer != nullptr ? v->buffer->dsBuffer.get() : nullptr;
}

// Adds the 3D test to OutOf, which is why Change3d and Read3d answer nil for a live buffer that
// was made without 3D control.
SoundOutBuffer* Out3dOf(Machine* m, Value buffer) {
  SoundOutBuffer* b = OutOf(m, buffer);
  return b != nullptr && b->spatial() ? b : nullptr;
}

// The device refuses a region longer than the buffer or starting past it.
bool LockRegion(SoundOutBuffer* b, int64_t offset, int64_t n, PcmPieces* p) {
  // The arguments are 64 bits wide so that script numbers and byte counts are compared before they
  // are narrowed. Offset and length are tested separately, not their sum: in a 1000-byte buffer,
  // offset 900 with 300 bytes passes, and Region hands it back as two pieces. A length of zero
  // passes; an offset of exactly 1000 does not.
  if (offset < 0 || offset >= b->bytes() || n < 0 || n > b->bytes()) return false;
  b->Region(static_cast<uint32_t>(offset), static_cast<uint32_t>(n), &p->first, &p->firstBytes, &p->second,
            &p->secondBytes);
  return true;
}

// n bytes of the wave; at its end rewound and read on when looping, else
// the rest is silence. False on a read error.
bool ReadWaveInto(WavFileSound* w, uint8_t* out, uint32_t n, bool loop, uint8_t silence) {
  // With 4 bytes left in a wave of 6 and n = 10, a looping read takes the 4, rewinds and takes all
  // 6. Without looping the same call takes the 4 and fills the other 6 bytes with silence.
  uint32_t got = 0;
  bool rewound = false;
  while (got < n) {
    int64_t r = w->Read(out + got, n - got);
    // Bytes copied before the error stay in the output; the caller learns of the failure but
    // nothing is restored.
    if (r < 0) return false;
    got += static_cast<uint32_t>(r);
    // The flag means "rewound, and no byte read since". Clearing it on progress lets a short wave
    // repeat as often as the region needs, while an empty one stops after a single rewind.
    if (r > 0) rewound = false;
    if (got == n) break;
    // A whole pass that reads nothing ends the loop.
    if (!loop || rewound || w->Rewind() != 0) {
      std::memset(out + got, silence, n - got);
      break;
    }
    rewound = true;
  }
  return true;
}

bool Finite(std::initializer_list<float> values) {
  for (float f : values)
    if (!std::isfinite(f)) return false;
  return true;
}

// Floats of arguments first..first+n-1; false when one is nil or not finite.
template <size_t N>
bool Floats(const Args& args, int32_t first, float (&out)[N]) {
  // The count comes from the array's size, so float f[3] with first = 1 reads arguments 1 to 3.
  // Elements are written as they are checked, so a failure can leave the array half filled;
  // callers therefore pass a local array and copy it out on success.
  for (size_t i = 0; i < N; i++) {
    if (args.Nil(first + static_cast<int32_t>(i))) return false;
    out[i] = ValueToFloat(args[first + static_cast<int32_t>(i)]);
    if (!Finite({out[i]})) return false;
  }
  return true;
}

int AnswerTriple(const Args& args, const float v[3]) {
  return args.AnswerTuple({FloatToValue(v[0]), FloatToValue(v[1]), FloatToValue(v[2])});
}

// A 3D buffer's placement changed by change (false: refused); the buffer or nil.
template <class Change>
int Change3d(Machine* m, int32_t count, Change change) {
  // The count is the native's full argument count, the buffer included. The callback edits a copy,
  // so when it refuses, even after changing some fields, the buffer keeps its former placement.
  Args args(m, count);
  SoundOutBuffer* b = Out3dOf(m, args[0]);
  if (b == nullptr) return args.Answer(kNil);
  SoundSpatial s = b->Spatial();
  if (!change(args, s)) return args.Answer(kNil);
  b->SetSpatial(s);
  return args.Answer(args[0]);
}

// The reading counterpart of Change3d. The callback must give the answer through args itself, as
// nothing is answered after it.
template <class Answer>
int Read3d(Machine* m, Answer answer) {
  Args args(m, 1);
  SoundOutBuffer* b = Out3dOf(m, args[0]);
  if (b == nullptr) return args.Answer(kNil);
  return answer(args, b->Spatial());
}

// The script's listener object only has to be live; it selects nothing. The settings belong to one
// listener shared by the whole mixer, so every DSListener, and the listener natives of the 3D
// package, change the same values.
template <class Change>
int ChangeListener(Machine* m, int32_t count, Change change) {
  Args args(m, count);
  SoundListener l = SoundGetListener();
  // The liveness test comes first, so the callback does not run for a dead listener. A refusal
  // drops the local copy and leaves the mixer's settings alone.
  if (SoundObjectOf(m, args[0]) == nullptr || !change(args, l)) return args.Answer(kNil);
  SoundSetListener(l);
  return args.Answer(args[0]);
}

template <class Answer>
int ReadListener(Machine* m, Answer answer) {
  Args args(m, 1);
  if (SoundObjectOf(m, args[0]) == nullptr) return args.Answer(kNil);
  return answer(args, SoundGetListener());
}

// A factor of the listener within 0..10 (the distance factor above 0).
bool Factor(const Args& args, float* out, bool positive) {
  // Out-of-range values are refused, not clamped: 10 is accepted and 10.5 answers nil. Zero is
  // accepted for the Doppler and rolloff factors but not when positive is set.
  float f[1];
  if (!Floats(args, 1, f) || f[0] < 0 || f[0] > kMaxFactor || (positive && f[0] <= 0)) return false;
  *out = f[0];
  return true;
}

// Zero and negative distances are refused. The minimum and maximum are set by separate natives and
// are not compared with each other.
bool Distance(const Args& args, float* out) {
  float f[1];
  if (!Floats(args, 1, f) || f[0] <= 0) return false;
  *out = f[0];
  return true;
}

// The target must have room for three floats; a plain pointer lets nothing check that. It is
// written only after all three arguments have passed.
bool Vector(const Args& args, float* out) {
  float f[3];
  if (!Floats(args, 1, f)) return false;
  std::memcpy(out, f, sizeof f);
  return true;
}

// A temporary reader of the file a path value names; null when it is no wave.
std::unique_ptr<WavFileSound> OpenWave(Machine* m, Value path, std::string* name) {
  // The name stays empty when the path is nil and is filled before the file is opened. GETwaveData
  // relies on this to tell a missing path from a file that would not open.
  if (!ValueIsRef(path)) return nullptr;
  *name = KivKernel()->StringData(m, RefBlock(path));
  auto w = std::make_unique<WavFileSound>(false);
  if (w->Open(name->c_str()) != 0) return nullptr;
  return w;
}

}  // namespace

namespace sdsound {

// Neither the numbers nor the window in the arguments are looked at in this function; what decides
// is whether there is a sound manager. No parent is passed, unlike for buffers and listeners.
int Native__CreateDirectSound(Machine* m) {
  Args args(m, 6);
  if (!GetSoundManager()) return args.Answer(kNil);
  return CreateHeldObject(m, args, ds_type, new DeviceToken());
}

// The count given to WithCurrentChannel is one less than what the variant reads: 5 here, 6 in
// CreateDirectSound. The same holds for the other natives that supply the channel.
int Native__InitDirectSound(Machine* m) { return WithCurrentChannel(m, 5, Native__CreateDirectSound); }

int Native__ReleaseDirectSound(Machine* m) { return DestroyObject(m, ds_type); }

int Native__CreateSoundBuffer(Machine* m) { return CreateBuffer(m, false); }
int Native__CRSoundBuffer(Machine* m) { return WithCurrentChannel(m, 6, Native__CreateSoundBuffer); }
int Native__CreateSoundBuffer3D(Machine* m) { return CreateBuffer(m, true); }
int Native__CRSoundBuffer3D(Machine* m) { return WithCurrentChannel(m, 6, Native__CreateSoundBuffer3D); }

int Native__CopySoundBuffer(Machine* m) {
  Args args(m, 3);
  int32_t device = DeviceHandle(m, args[1]);
  SoundVoice* source = SoundFromAsSnd(m, args[2]);
  if (device < 0 || source == nullptr || source->buffer == nullptr) return args.Answer(kNil);
  // The copy is tested apart from its source, because MakeBuffer needs a voice that has a device
  // buffer of its own to answer for.
  auto copy = std::make_unique<SoundVoice>(*source);
  if (copy->buffer == nullptr || copy->buffer->dsBuffer == nullptr) return args.Answer(kNil);
  return MakeBuffer(m, args, std::move(copy), device);
}

int Native__DUPSoundBuffer(Machine* m) { return WithCurrentChannel(m, 2, Native__CopySoundBuffer); }

int Native__DSSoundBuffer(Machine* m) { return DestroyObject(m, buffer_type); }

int Native__CreateListener3D(Machine* m) {
  Args args(m, 2);
  int32_t device = DeviceHandle(m, args[1]);
  if (device < 0) return args.Answer(kNil);
  // release hands the token to the script object, and ReleaseListener is the callback that later
  // disposes of it. The token holds no position or factors as far as these natives go; those are
  // read from the shared listener.
  return CreateHeldObject(m, args, listener_type, CreateListener3D().release(), ds_type, device);
}

int Native__CRListener3D(Machine* m) { return WithCurrentChannel(m, 1, Native__CreateListener3D); }

int Native__DSListener3D(Machine* m) { return DestroyObject(m, listener_type); }

// Writes the bytes of a script string into the buffer as they are, with no conversion to its
// sample format. A nil offset means the start, and a string longer than the buffer is refused
// rather than cut.
int Native__SETSoundBuffer(Machine* m) {
  Args args(m, 3);
  SoundOutBuffer* b = OutOf(m, args[0]);
  if (b == nullptr || !ValueIsRef(args[1])) return args.Answer(kNil);
  MachineInterface* k = KivKernel();
  const char* data = k->StringData(m, RefBlock(args[1]));
  // The length is taken from the string's block and not by looking for a terminator, since PCM
  // data may contain zero bytes anywhere.
  int64_t n = k->BlockGetField0(m, RefBlock(args[1]));
  PcmPieces p;
  if (!LockRegion(b, args.Nil(2) ? 0 : args.Int(2), n, &p)) return args.Answer(kNil);
  std::memcpy(p.first, data, p.firstBytes);
  // The second piece goes on in the string where the first one stopped.
  std::memcpy(p.second, data + p.firstBytes, p.secondBytes);
  return args.Answer(args[0]);
}

// The arguments are the buffer, the byte offset in it, the wave, the number of bytes, the start
// position in the wave and the loop flag. The byte count is the one number that may not be nil.
int Native__SETSoundBufferFromWave(Machine* m) {
  Args args(m, 6);
  SoundVoice* v = SoundFromAsSnd(m, args[0]);
  SoundBuffer* sound = v != nullptr ? v->buffer.get() : nullptr;
  auto* w = static_cast<WavFileSound*>(SoundObjectOf(m, args[2]));
  if (sound == nullptr || sound->dsBuffer == nullptr || w == nullptr || args.Nil(3)) return args.Answer(kNil);
  if (!args.Nil(5) && args.Int(5) != 0) sound->looping = true;
  // A nil position continues from wherever the wave's reader stands, which lets a script refill a
  // buffer in portions. The seek happens before the region is checked, so a refused region still
  // leaves the wave moved.
  if (!args.Nil(4) && (args.Int(4) < 0 || w->SeekData(static_cast<uint32_t>(args.Int(4))) != 0))
    return args.Answer(kNil);
  PcmPieces p;
  if (!LockRegion(sound->dsBuffer.get(), args.Nil(1) ? 0 : args.Int(1), args.Int(3), &p)) return args.Answer(kNil);
  // A nil loop argument repeats the wave while filling but leaves the buffer's own looping flag as
  // it was. A non-zero one does both; zero does neither and does not clear a flag set earlier.
  bool loop = args.Nil(5) || args.Int(5) != 0;
  // Silence of 8-bit samples is their midpoint, not zero.
  uint8_t silence = sound->format->bitsPerSample == 8 ? 0x80 : 0;
  // Both calls advance the same wave reader, so the first piece must be filled before the second
  // or the sound would be out of order. A piece of zero bytes reads nothing.
  if (!ReadWaveInto(w, p.first, p.firstBytes, loop, silence) ||
      !ReadWaveInto(w, p.second, p.secondBytes, loop, silence))
    return args.Answer(kNil);
  return args.Answer(args[0]);
}

// There is nothing to apply here: the listener setters write straight to the mixer. The answer
// merely tells whether the listener is live.
int Native__COMMITSoundSettings(Machine* m) {
  Args args(m, 1);
  return args.Answer(SoundObjectOf(m, args[0]) == nullptr ? kNil : IntValue(1));
}

int Native__CreateSoundStream(Machine* m) { return Args(m, 4).Answer(kNil); }
int Native__CRSoundStream(Machine* m) { return Args(m, 3).Answer(kNil); }

int Native__OPENwave(Machine* m) { return WithCurrentChannel(m, 1, Native_asWaveCreate); }

// Positions are byte offsets from 0 to the size minus one. The negative test precedes the cast,
// which would otherwise turn -1 into a huge unsigned number.
int Native__SETPlayPosition(Machine* m) {
  Args args(m, 2);
  SoundOutBuffer* b = OutOf(m, args[0]);
  if (b == nullptr || args.Nil(1) || args.Int(1) < 0 || static_cast<uint32_t>(args.Int(1)) >= b->bytes())
    return args.Answer(kNil);
  b->SetPosition(static_cast<uint32_t>(args.Int(1)));
  return args.Answer(args[0]);
}

int Native__GETPlayPosition(Machine* m) {
  Args args(m, 1);
  SoundOutBuffer* b = OutOf(m, args[0]);
  return args.Answer(b == nullptr ? kNil : IntValue(static_cast<int32_t>(b->Position())));
}

// The mixer reads at the play cursor and nowhere ahead of it: the first
// byte safe to write is the play cursor itself.
int Native__GETWritePosition(Machine* m) { return Native__GETPlayPosition(m); }

// The mode is stored alongside the enabled flag derived from it, so the getter gives back exactly
// the number that was set.
int Native__SETOperationMode(Machine* m) {
  return Change3d(m, 2, [](const Args& a, SoundSpatial& s) {
    if (a.Nil(1) || a.Int(1) < 0 || static_cast<uint32_t>(a.Int(1)) > kModeDisabled) return false;
    s.mode = static_cast<uint32_t>(a.Int(1));
    s.enabled = s.mode != kModeDisabled;
    return true;
  });
}

int Native__GETOperationMode(Machine* m) {
  return Read3d(m,
                [](const Args& a, const SoundSpatial& s) { return a.Answer(IntValue(static_cast<int32_t>(s.mode))); });
}

// The range runs from kSoundVolumeMin up to 0, both included, and a value outside it is refused.
int Native__SETConeOutsideVolume(Machine* m) {
  return Change3d(m, 2, [](const Args& a, SoundSpatial& s) {
    if (a.Nil(1) || a.Int(1) < kSoundVolumeMin || a.Int(1) > 0) return false;
    s.outside_volume = a.Int(1);
    return true;
  });
}

int Native__GETConeOutsideVolume(Machine* m) {
  return Read3d(m, [](const Args& a, const SoundSpatial& s) { return a.Answer(IntValue(s.outside_volume)); });
}

int Native__SETMinDistance(Machine* m) {
  return Change3d(m, 2, [](const Args& a, SoundSpatial& s) { return Distance(a, &s.min_distance); });
}

int Native__SETMaxDistance(Machine* m) {
  return Change3d(m, 2, [](const Args& a, SoundSpatial& s) { return Distance(a, &s.max_distance); });
}

int Native__GETMinDistance(Machine* m) {
  return Read3d(m, [](const Args& a, const SoundSpatial& s) { return a.Answer(FloatToValue(s.min_distance)); });
}

int Native__GETMaxDistance(Machine* m) {
  return Read3d(m, [](const Args& a, const SoundSpatial& s) { return a.Answer(FloatToValue(s.max_distance)); });
}

// The coordinates are stored as given, without the Z negation that PlaceSessionSounds applies to
// scene nodes. For a buffer bound to a scene node, that function overwrites the position and cone
// orientation whenever it places the session's sounds.
int Native__SETPosition3D(Machine* m) {
  return Change3d(m, 4, [](const Args& a, SoundSpatial& s) { return Vector(a, s.position); });
}

int Native__SETVelocity3D(Machine* m) {
  return Change3d(m, 4, [](const Args& a, SoundSpatial& s) { return Vector(a, s.velocity); });
}

int Native__SETConeOrientation(Machine* m) {
  return Change3d(m, 4, [](const Args& a, SoundSpatial& s) { return Vector(a, s.cone_orientation); });
}

int Native__SETConeAngles(Machine* m) {
  return Change3d(m, 3, [](const Args& a, SoundSpatial& s) {
    // Both angles are checked before either is stored. 0 and 360 are allowed, and the inside angle
    // is not compared with the outside one.
    for (int32_t i = 1; i <= 2; i++)
      if (a.Nil(i) || a.Int(i) < 0 || a.Int(i) > 360) return false;
    s.inside_angle = static_cast<uint32_t>(a.Int(1));
    s.outside_angle = static_cast<uint32_t>(a.Int(2));
    return true;
  });
}

int Native__GETPosition3D(Machine* m) {
  return Read3d(m, [](const Args& a, const SoundSpatial& s) { return AnswerTriple(a, s.position); });
}

int Native__GETVelocity3D(Machine* m) {
  return Read3d(m, [](const Args& a, const SoundSpatial& s) { return AnswerTriple(a, s.velocity); });
}

int Native__GETConeOrientation(Machine* m) {
  return Read3d(m, [](const Args& a, const SoundSpatial& s) { return AnswerTriple(a, s.cone_orientation); });
}

int Native__GETConeAngles(Machine* m) {
  return Read3d(m, [](const Args& a, const SoundSpatial& s) {
    // The outside angle comes first here, while the setter takes the inside angle first: setting
    // 30 and 90 reads back as [90 30].
    return a.AnswerTuple(
        {IntValue(static_cast<int32_t>(s.outside_angle)), IntValue(static_cast<int32_t>(s.inside_angle))});
  });
}

int Native__SETDistanceFactor(Machine* m) {
  return ChangeListener(m, 2, [](const Args& a, SoundListener& l) { return Factor(a, &l.distance_factor, true); });
}

int Native__SETDopplerFactor(Machine* m) {
  return ChangeListener(m, 2, [](const Args& a, SoundListener& l) { return Factor(a, &l.doppler_factor, false); });
}

int Native__SETRollOffFactor(Machine* m) {
  return ChangeListener(m, 2, [](const Args& a, SoundListener& l) { return Factor(a, &l.rolloff, false); });
}

// Lasts until PlaceSessionSounds next runs for a session with an active listener node: position,
// front and top are then taken from that node. Velocity and the three factors are left as the
// script set them.
int Native__SETListenerPosition3D(Machine* m) {
  return ChangeListener(m, 4, [](const Args& a, SoundListener& l) { return Vector(a, l.position); });
}

int Native__SETListenerVelocity3D(Machine* m) {
  return ChangeListener(m, 4, [](const Args& a, SoundListener& l) { return Vector(a, l.velocity); });
}

int Native__SETListenerOrientation(Machine* m) {
  return ChangeListener(m, 7, [](const Args& a, SoundListener& l) {
    // Arguments 1 to 3 are the front vector and 4 to 6 the top. All six are read before either is
    // stored, so a bad top cannot leave a new front behind. Their length and the angle between
    // them are not checked.
    float f[6];
    if (!Floats(a, 1, f)) return false;
    std::memcpy(l.front, f, sizeof l.front);
    std::memcpy(l.top, f + 3, sizeof l.top);
    return true;
  });
}

int Native__GETDistanceFactor(Machine* m) {
  return ReadListener(m,
                      [](const Args& a, const SoundListener& l) { return a.Answer(FloatToValue(l.distance_factor)); });
}

int Native__GETDopplerFactor(Machine* m) {
  return ReadListener(m,
                      [](const Args& a, const SoundListener& l) { return a.Answer(FloatToValue(l.doppler_factor)); });
}

int Native__GETRollOffFactor(Machine* m) {
  return ReadListener(m, [](const Args& a, const SoundListener& l) { return a.Answer(FloatToValue(l.rolloff)); });
}

int Native__GETListenerPosition3D(Machine* m) {
  return ReadListener(m, [](const Args& a, const SoundListener& l) { return AnswerTriple(a, l.position); });
}

int Native__GETListenerVelocity3D(Machine* m) {
  return ReadListener(m, [](const Args& a, const SoundListener& l) { return AnswerTriple(a, l.velocity); });
}

int Native__GETListenerOrientation3D(Machine* m) {
  return ReadListener(m, [m](const Args& a, const SoundListener& l) {
    // Front is pushed first so that it becomes element 0 of the outer pair. Each inner triple must
    // be on the stack before MakeTupleOfTop joins the top two, and a failed push ends the build
    // with -1.
    return a.AnswerBuilt([&] {
      if (PushTuple(m, {FloatToValue(l.front[0]), FloatToValue(l.front[1]), FloatToValue(l.front[2])}) != 0 ||
          PushTuple(m, {FloatToValue(l.top[0]), FloatToValue(l.top[1]), FloatToValue(l.top[2])}) != 0)
        return -1;
      return MakeTupleOfTop(m, 2);
    });
  });
}

// Works from a path alone: the reader is local and is gone when the native returns, so the script
// has no Wave to close.
int Native__GETwaveInfo(Machine* m) {
  Args args(m, 1);
  std::string name;
  auto w = OpenWave(m, args[0], &name);
  if (w == nullptr) return args.Answer(kNil);
  return AnswerWaveInfo(args, *w);
}

// Turns the arguments [wave, n, position, loop] into the three that Native_asWaveRead takes, after
// moving the reader to the wanted position. A nil n rewinds to the start and also drops the loop
// argument.
int Native__READwave(Machine* m) {
  Args args(m, 4);
  MachineInterface* k = KivKernel();
  auto* w = static_cast<WavFileSound*>(SoundObjectOf(m, args[0]));
  if (w == nullptr) return args.Answer(kNil);
  if (args.Nil(1)) {
    if (w->SeekData(0) != 0) return args.Answer(kNil);
  } else {
    int64_t position = args.Nil(2) ? 0 : args.Int(2);
    // The bytes already read, which is the current position. With 1000 bytes of data and 600
    // remaining it is 400, so asking for position 400 needs no seek. A nil position means 0, not
    // "go on from here".
    int64_t read = static_cast<int64_t>(w->dataLength) - w->remaining();
    if (position != read && (position < 0 || w->SeekData(static_cast<uint32_t>(position)) != 0))
      return args.Answer(kNil);
  }
  // [wave, n, loop] for the reader's own read.
  Value loop = args.Nil(1) ? kNil : args[3];
  // Pulling removes loop from the top, which leaves position there to be overwritten with the
  // saved loop value. The arguments are deliberately left unanswered in args, because the native
  // called next consumes them.
  k->StackPull(m);
  k->StackPoke(m, 0, loop);
  return Native_asWaveRead(m);
}

int Native__GETwaveData(Machine* m) {
  Args args(m, 1);
  std::string name;
  auto w = OpenWave(m, args[0], &name);
  if (w == nullptr) {
    if (!name.empty()) LogKiv(1, "%s is not a wav file.\n", name.c_str());
    return args.Answer(kNil);
  }
  std::vector<uint8_t> data(w->dataLength);
  // The read may give fewer bytes than the header promised; the answer is cut to what really
  // arrived.
  int64_t got = w->Read(data.data(), w->dataLength);
  if (got < 0) return args.Answer(kNil);
  return AnswerSoundBytes(m, args, data.data(), static_cast<size_t>(got));
}

int Native__GetMP3FrameInfo(Machine* m) {
  Args args(m, 1);
  MachineInterface* k = KivKernel();
  // The probe opens no file here; it is used for its header parser and for the info that the
  // parser fills in.
  Mp3FileSound probe(false);
  uint32_t length = 0;
  if (ValueIsRef(args[0]))
    length = probe.ParseFrameHeader(reinterpret_cast<const uint8_t*>(k->StringData(m, RefBlock(args[0]))),
                                    static_cast<uint32_t>(k->BlockGetField0(m, RefBlock(args[0]))));
  // A failed parse may have filled some fields, so they are all reset. The script then gets a
  // tuple of zeros, with the same two nils as on success, instead of a plain nil.
  if (length == 0) probe.info = {};
  return args.AnswerTuple({IntValue(static_cast<int32_t>(probe.info.channels)), kNil, kNil,
                           IntValue(static_cast<int32_t>(probe.info.sampleRate)),
                           IntValue(static_cast<int32_t>(length)), IntValue(static_cast<int32_t>(probe.info.bitrate))});
}

}  // namespace sdsound

namespace {

using namespace sdsound;

// Each row gives a name, an argument count, a function or constant and a script type. Rows with -3
// name a type and rows with -1 carry a constant. A count must match the one its native passes to
// Args. Playback, volume, pan and frequency go straight to the natives of the general sound
// package.
constexpr NativeRecord kSDSoundRows[] = {
    {"DS", -3, {}, nullptr},
    {"DSBuffer", -3, {}, nullptr},
    {"DSListener3D", -3, {}, nullptr},
    {"MP3", -3, {}, nullptr},
    {"Wave", -3, {}, nullptr},
    {"DSSCL_NORMAL", -1, IntValue(1), "I"},
    {"DSSCL_PRIORITY", -1, IntValue(2), "I"},
    {"DSSCL_EXCLUSIVE", -1, IntValue(3), "I"},
    {"_CreateDirectSound", 6, Native__CreateDirectSound, "fun [Chn I I I I ObjWin] DS"},
    {"_InitDirectSound", 5, Native__InitDirectSound, "fun [I I I I ObjWin] DS"},
    {"_ReleaseDirectSound", 1, Native__ReleaseDirectSound, "fun [DS] I"},
    {"_CreateSoundBuffer", 7, Native__CreateSoundBuffer, "fun [Chn DS I I I I I] DSBuffer"},
    {"_CRSoundBuffer", 6, Native__CRSoundBuffer, "fun [DS I I I I I] DSBuffer"},
    {"_CopySoundBuffer", 3, Native__CopySoundBuffer, "fun [Chn DS DSBuffer] DSBuffer"},
    {"_DUPSoundBuffer", 2, Native__DUPSoundBuffer, "fun [DS DSBuffer] DSBuffer"},
    {"_DSSoundBuffer", 1, Native__DSSoundBuffer, "fun [DSBuffer] I"},
    {"_CreateSoundBuffer3D", 7, Native__CreateSoundBuffer3D, "fun [Chn DS I I I I I] DSBuffer"},
    {"_CRSoundBuffer3D", 6, Native__CRSoundBuffer3D, "fun [DS I I I I I] DSBuffer"},
    {"_CRListener3D", 1, Native__CRListener3D, "fun [DS] DSListener3D"},
    {"_CreateListener3D", 2, Native__CreateListener3D, "fun [Chn DS] DSListener3D"},
    {"_DSListener3D", 1, Native__DSListener3D, "fun [DSListener3D] I"},
    {"_SETSoundBuffer", 3, Native__SETSoundBuffer, "fun [DSBuffer S I] DSBuffer"},
    {"_SETSoundBufferFromWave", 6, Native__SETSoundBufferFromWave, "fun [DSBuffer I Wave I I I] DSBuffer"},
    {"_COMMITSoundSettings", 1, Native__COMMITSoundSettings, "fun [DSListener3D] I"},
    {"_CreateSoundStream", 4, Native__CreateSoundStream, "fun [Chn DS P I] DSStream"},
    {"_CRSoundStream", 3, Native__CRSoundStream, "fun [DS P I] DSStream"},
    {"_PLAYSoundBuffer", 2, Native_asSndPlay, "fun [DSBuffer I] DSBuffer"},
    {"_STOPSoundBuffer", 1, Native_asSndStop, "fun [DSBuffer] DSBuffer"},
    {"_SETVolume", 2, Native_asSndSetVolume, "fun [DSBuffer I] DSBuffer"},
    {"_SETFrequency", 2, Native_asSndSetFrequency, "fun [DSBuffer I] DSBuffer"},
    {"_SETPan", 2, Native_asSndSetPan, "fun [DSBuffer I] DSBuffer"},
    {"_GETVolume", 1, Native_asSndGetVolume, "fun [DSBuffer] I"},
    {"_GETFrequency", 1, Native_asSndGetFrequency, "fun [DSBuffer] I"},
    {"_GETPan", 1, Native_asSndGetPan, "fun [DSBuffer] I"},
    {"_CLOSEwave", 1, Native_asWaveDestroy, "fun [Wave] I"},
    {"_SEEKwave", 3, Native_asWaveSeek, "fun [Wave I I] I"},
    {"_CRmp3", 1, Native_asMp3Create, "fun [Chn] MP3"},
    {"_DSmp3", 1, Native_asMp3Destroy, "fun [MP3] I"},
    {"_DecodeMp3", 2, Native_asMp3Decode, "fun [MP3 S] S"},
    {"_OPENwave", 1, Native__OPENwave, "fun [P] Wave"},
    {"_SETPlayPosition", 2, Native__SETPlayPosition, "fun [DSBuffer I] DSBuffer"},
    {"_GETPlayPosition", 1, Native__GETPlayPosition, "fun [DSBuffer] I"},
    {"_GETWritePosition", 1, Native__GETWritePosition, "fun [DSBuffer] I"},
    {"_SETOperationMode", 2, Native__SETOperationMode, "fun [DSBuffer I] DSBuffer"},
    {"_GETOperationMode", 1, Native__GETOperationMode, "fun [DSBuffer] I"},
    {"_SETConeOutsideVolume", 2, Native__SETConeOutsideVolume, "fun [DSBuffer I] DSBuffer"},
    {"_GETConeOutsideVolume", 1, Native__GETConeOutsideVolume, "fun [DSBuffer] I"},
    {"_SETMinDistance", 2, Native__SETMinDistance, "fun [DSBuffer F] DSBuffer"},
    {"_SETMaxDistance", 2, Native__SETMaxDistance, "fun [DSBuffer F] DSBuffer"},
    // The distances are floats: typed as what they answer.
    {"_GETMinDistance", 1, Native__GETMinDistance, "fun [DSBuffer] F"},
    {"_GETMaxDistance", 1, Native__GETMaxDistance, "fun [DSBuffer] F"},
    {"_SETPosition3D", 4, Native__SETPosition3D, "fun [DSBuffer F F F] DSBuffer"},
    {"_SETVelocity3D", 4, Native__SETVelocity3D, "fun [DSBuffer F F F] DSBuffer"},
    {"_SETConeOrientation", 4, Native__SETConeOrientation, "fun [DSBuffer F F F] DSBuffer"},
    {"_SETConeAngles", 3, Native__SETConeAngles, "fun [DSBuffer I I] DSBuffer"},
    {"_GETPosition3D", 1, Native__GETPosition3D, "fun [DSBuffer] [F F F]"},
    {"_GETVelocity3D", 1, Native__GETVelocity3D, "fun [DSBuffer] [F F F]"},
    {"_GETConeOrientation", 1, Native__GETConeOrientation, "fun [DSBuffer] [F F F]"},
    {"_GETConeAngles", 1, Native__GETConeAngles, "fun [DSBuffer] [I I]"},
    {"_SETDistanceFactor", 2, Native__SETDistanceFactor, "fun [DSListener3D F] DSListener3D"},
    {"_SETDopplerFactor", 2, Native__SETDopplerFactor, "fun [DSListener3D F] DSListener3D"},
    {"_SETRollOffFactor", 2, Native__SETRollOffFactor, "fun [DSListener3D F] DSListener3D"},
    {"_SETListenerPosition3D", 4, Native__SETListenerPosition3D, "fun [DSListener3D F F F] DSListener3D"},
    {"_SETListenerVelocity3D", 4, Native__SETListenerVelocity3D, "fun [DSListener3D F F F] DSListener3D"},
    {"_SETListenerOrientation", 7, Native__SETListenerOrientation, "fun [DSListener3D F F F F F F] DSListener3D"},
    {"_GETDistanceFactor", 1, Native__GETDistanceFactor, "fun [DSListener3D] F"},
    {"_GETDopplerFactor", 1, Native__GETDopplerFactor, "fun [DSListener3D] F"},
    {"_GETRollOffFactor", 1, Native__GETRollOffFactor, "fun [DSListener3D] F"},
    {"_GETListenerPosition3D", 1, Native__GETListenerPosition3D, "fun [DSListener3D] [F F F]"},
    {"_GETListenerVelocity3D", 1, Native__GETListenerVelocity3D, "fun [DSListener3D] [F F F]"},
    // Front and top: typed as the two triples it answers.
    {"_GETListenerOrientation3D", 1, Native__GETListenerOrientation3D, "fun [DSListener3D] [[F F F] [F F F]]"},
    {"_GETwaveInfo", 1, Native__GETwaveInfo, "fun [P] [I I I I]"},
    {"_READwave", 4, Native__READwave, "fun [Wave I I I] S"},
    {"_GETwaveData", 1, Native__GETwaveData, "fun [P] S"},
    {"_GetMP3FrameInfo", 1, Native__GetMP3FrameInfo, "fun [S] [I I I I I I]"},
};
// 5 types, 3 constants and 67 natives. A row added or lost by accident stops the build here.
static_assert(std::size(kSDSoundRows) == 75);

}  // namespace

// The types are registered before the rows, so no script can reach a native while the ids are
// still -1.
int RegisterSDSoundPackage(Machine* m) {
  MachineInterface* k = KivKernel();
  ds_type = k->ObjectTypeRegister(0, 0, ReleaseDevice, "DSobj");
  // Destroyed by default: buffers and listeners die with their device
  // rather than outliving it unreachable.
  buffer_type = k->ObjectTypeRegister(0, 1, ReleaseBuffer, "DSBufferObj");
  listener_type = k->ObjectTypeRegister(0, 1, ReleaseListener, "DSListenerObj");
  return PackageRegisterRows(k, m, "SDSound deprecated", kSDSoundRows, std::size(kSDSoundRows));
}
