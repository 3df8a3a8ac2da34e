/*
 * Lets scripts run one player and one recorder, each held in a global engine pointer and shown to
 * the script as an object of handle 1. A start native builds the engine object and its script
 * object; the natives that set the buffer function then start the sound running. From there window
 * messages carry the data: a fill message asks the script function for a string to play, and a
 * buffer message hands recorded bytes to it. Destroying the script object runs the release
 * callback, which deletes the engine object. Registration comes first, since it supplies the
 * object types and message ids used everywhere else.
 */
#include "sound/easysound_package.h"

#include <iterator>
#include <vector>

#include "natives/conventions.h"
#include "platform/handles/address_table.h"
#include "sound/pcm_stream_sound.h"
#include "sound/sound_manager.h"
#include "sound/sound_recorder.h"

namespace {

// The single player and recorder are objects of handle 1 and value 1.
constexpr int32_t kOnlyHandle = 1;
// Slot numbers shared by setting and calling: a function stored under one of them is found again
// only by a ReflexBegin with the same number.
constexpr int32_t kReflexOpen = 0, kReflexClose = 1, kReflexBuffer = 2;
// Volume, position notifications, global focus, the precise play cursor.
constexpr int32_t kPlayerBufferFlags = 0x18180;

// Both types stay -1, and both message ids 0, until RegisterEasySoundPackage fills them in.
int32_t play_type = -1, rec_type = -1;
PcmStreamSound* the_player = nullptr;
SoundRecorder* the_recorder = nullptr;
uint32_t play_fill_message = 0, rec_buffer_message = 0;

// Runs as the object's release callback. Clearing the pointer matters as much as the delete:
// natives and late fill messages test it to learn whether a player still exists.
int ReleaseSoundPlayObject(Machine*, int32_t, Value) {
  delete the_player;
  the_player = nullptr;
  return 0;
}

int ReleaseSoundRecObject(Machine*, int32_t, Value) {
  delete the_recorder;
  the_recorder = nullptr;
  return 0;
}

// [channel, value 1] made the object of handle 1, in the channel's place.
int CreateOnlyObject(Machine* m, const Args& args, int32_t type) {
  MachineInterface* k = KivKernel();
  // The channel must take its place on the stack before the value 1 is pushed, because
  // ObjectCreate works on the two in that order.
  args.Answer(args[0]);
  if (k->StackPush(m, IntValue(1)) != 0) return -1;
  return k->ObjectCreate(m, type, kOnlyHandle, -1, -1);
}

bool AnyNil(const Args& args, int32_t count) {
  // Starts at 1 because argument 0 is the channel, which may be nil. With a count of 5 the four
  // numbers 1 to 4 are tested.
  for (int32_t i = 1; i < count; i++)
    if (args.Nil(i)) return true;
  return false;
}

// The close function called and the object destroyed; the engine object
// goes with it.
void CloseObject(Machine* m, int32_t type) {
  MachineInterface* k = KivKernel();
  // The close function has to run while the object still exists, so the destroy comes second. If
  // ReflexBegin fails, the call is skipped and the object is destroyed all the same.
  if (k->ReflexBegin(m, type, kOnlyHandle, kReflexClose) == 0) k->ReflexCall(m, 0);
  k->ObjectDestroyByHandle(m, type, kOnlyHandle);
}

// [object, function, parameter]: sets the reflex; the object, or nil
// without a live engine object.
int SetReflex(Machine* m, int32_t type, int32_t reflex, bool live) {
  Args args(m, 3);
  if (!live || args.Nil(0)) return args.Answer(kNil);
  // On this path the three arguments are left on the stack for ObjectSetReflex, which also leaves
  // the result; only the nil path answers through args.
  return KivKernel()->ObjectSetReflex(m, type, reflex);
}

// The open function is set and called at once.
int SetOpenReflex(Machine* m, int32_t type, bool live) {
  Args args(m, 3);
  if (args.Nil(0) || args.Nil(1)) return args.Answer(kNil);
  MachineInterface* k = KivKernel();
  int r = k->ObjectSetReflex(m, type, kReflexOpen);
  // Creation happened earlier, in the start native, so the open function is called here, as soon
  // as it is known. Without a live engine object it is set but not called.
  if (r == 0 && live && k->ReflexBegin(m, type, kOnlyHandle, kReflexOpen) == 0) k->ReflexCall(m, 0);
  return r;
}

// (channel, rate, frames per block, bits, channels): a running object is
// destroyed, then the new engine object made by `make` becomes the only one.
template <class Engine>
int StartOnly(Machine* m, Engine*& only, int32_t type, bool (*make)(Engine*, const Args&)) {
  Args args(m, 5);
  // Checked before anything is destroyed, so a nil number leaves a running object as it was. A
  // failure in `make` comes later, when the old object is already gone.
  if (!GetSoundManager() || AnyNil(args, 5)) return args.Answer(kNil);
  // The release callback deletes the old engine object and clears `only`, which is a reference to
  // the global. Unlike StopOnly, this path does not call the close function.
  if (only != nullptr) KivKernel()->ObjectDestroyByHandle(m, type, kOnlyHandle);
  auto* made = new Engine();
  if (!make(made, args)) {
    delete made;
    return args.Answer(kNil);
  }
  only = made;
  int r = CreateOnlyObject(m, args, type);
  // A failed creation may already have released the engine object through the callback, which
  // would have cleared `only`. Comparing with `made` prevents a second delete.
  if (r != 0 && only == made) {
    delete made;
    only = nullptr;
  }
  return r;
}

// When `stop` holds, stopped, its close function called and its object
// destroyed; 1.
template <class Engine>
int StopOnly(Machine* m, Engine* only, int32_t type, bool stop) {
  Args args(m, 0);
  // `only` is a copy of the global pointer here and dangles once CloseObject returns, so it must
  // not be used after that. With nothing to stop the answer is still 1.
  if (only != nullptr && stop) {
    only->Stop();
    CloseObject(m, type);
  }
  return args.Answer(IntValue(1));
}

// A block of the playing buffer: the fill function's string, cut or padded
// with silence.
int HandleSoundPlayFillMessage(Machine* m, uint32_t, uint32_t, uint32_t offset, int32_t bytes, int32_t*) {
  if (the_player == nullptr || bytes <= 0) return 0;
  MachineInterface* k = KivKernel();
  auto n = static_cast<uint32_t>(bytes);
  // Remembered because the script function may call any native of this package, including those
  // that delete the player.
  PcmStreamSound* player = the_player;
  if (k->ReflexBegin(m, play_type, kOnlyHandle, kReflexBuffer) != 0) {
    // No function is set, so the block is filled with silence rather than left with old sound.
    player->WriteBlock(offset, n, nullptr, 0);
    return 0;
  }
  if (k->StackPush(m, IntValue(1)) != 0 || k->ReflexCall(m, 1) != 0) return 0;
  // The function may have stopped or replaced the player.
  if (the_player != player) return 0;
  Value answer = k->StackPeek(m, -2);
  // A nil answer also counts as silence. For a string, a block of 4096 bytes and an answer of 4000
  // leaves 96 bytes to pad.
  if (!ValueIsRef(answer)) {
    player->WriteBlock(offset, n, nullptr, 0);
    return 0;
  }
  const char* data = k->StringData(m, RefBlock(answer));
  auto length = static_cast<size_t>(k->BlockGetField0(m, RefBlock(answer)));
  player->WriteBlock(offset, n, reinterpret_cast<const uint8_t*>(data), length);
  return 0;
}

int HandleSoundRecBufferMessage(Machine* m, uint32_t, uint32_t, uint32_t wparam, int32_t, int32_t*) {
  // The handle in the message must be that of the present recorder, so a message still queued from
  // a replaced one is dropped.
  if (the_recorder == nullptr || the_recorder->handle != wparam) return 0;
  MachineInterface* k = KivKernel();
  // Taken before the function is looked up, so a block is used up even when no function is set for
  // it.
  std::vector<uint8_t> block = the_recorder->TakeBlock();
  if (block.empty()) return 0;
  if (k->ReflexBegin(m, rec_type, kOnlyHandle, kReflexBuffer) != 0) return 0;
  // Pushed in the order of the function's type, the string and then the value 1, which makes the
  // two arguments of the call below.
  if (k->StackPushBuffer(m, block.data(), static_cast<int32_t>(block.size())) != 0 || k->StackPush(m, IntValue(1)) != 0)
    return 0;
  k->ReflexCall(m, 2);
  return 0;
}

}  // namespace

namespace easysound {

int Native__sndPlayStart(Machine* m) {
  return StartOnly<PcmStreamSound>(m, the_player, play_type, [](PcmStreamSound* p, const Args& args) {
    p->message = play_fill_message;
    // The script passes rate, frames, bits, channels as arguments 1 to 4, while SetFormat wants
    // channels, bits, rate, frames. The format must be set before the buffer is created from it.
    return p->SetFormat(args.Int(4), args.Int(3), args.Int(1), args.Int(2)) == 0 &&
           p->CreateStreamingBuffer(kPlayerBufferFlags) == 0;
  });
}

int Native__sndPlayStop(Machine* m) { return StopOnly(m, the_player, play_type, true); }
// A playing player is stopped, closed and destroyed just as by _sndPlayStop; one that is not
// playing is kept.
int Native__sndSetPending(Machine* m) {
  return StopOnly(m, the_player, play_type, the_player != nullptr && the_player->IsPlaying());
}

int Native__sndUnsetPending(Machine* m) {
  Args args(m, 0);
  if (the_player != nullptr && !the_player->IsPlaying()) the_player->Play(true);
  return args.Answer(IntValue(1));
}

int Native__sndSetRflxPlayBuf(Machine* m) {
  int r = SetReflex(m, play_type, kReflexBuffer, the_player != nullptr);
  // Playing starts after the function is set, so that the first fill message already finds it.
  if (r == 0 && the_player != nullptr) the_player->Play(true);
  return r;
}

int Native__sndSetRflxPlayClose(Machine* m) { return SetReflex(m, play_type, kReflexClose, the_player != nullptr); }
int Native__sndSetRflxPlayOpen(Machine* m) { return SetOpenReflex(m, play_type, the_player != nullptr); }

int Native__sndRecStart(Machine* m) {
  return StartOnly<SoundRecorder>(m, the_recorder, rec_type, [](SoundRecorder* r, const Args& args) {
    // The test for a positive count comes before the cast to unsigned below. Init must precede
    // CreateCapture, which needs the format's blockAlign: 1024 frames of 16-bit stereo give blocks
    // of 4096 bytes.
    int32_t frames = args.Int(2);
    // No noise gate: every block passes.
    return frames > 0 && r->Init(args.Int(4), args.Int(3), args.Int(1), 0) == 0 &&
           r->CreateCapture(static_cast<uint32_t>(frames) * r->format->blockAlign, rec_buffer_message) == 0;
  });
}

int Native__sndRecStop(Machine* m) { return StopOnly(m, the_recorder, rec_type, true); }

int Native__sndSetRflxRecBuf(Machine* m) {
  Args args(m, 3);
  if (the_recorder == nullptr || args.Nil(0)) return args.Answer(kNil);
  int r = KivKernel()->ObjectSetReflex(m, rec_type, kReflexBuffer);
  if (r != 0) return r;
  // Recording starts once its function is in place. If it fails, the object that ObjectSetReflex
  // left as the result is taken as a single argument and replaced by nil.
  if (the_recorder->Start() != 0) return Args(m, 1).Answer(kNil);
  return 0;
}

int Native__sndSetRflxRecClose(Machine* m) { return SetReflex(m, rec_type, kReflexClose, the_recorder != nullptr); }
int Native__sndSetRflxRecOpen(Machine* m) { return SetOpenReflex(m, rec_type, the_recorder != nullptr); }

}  // namespace easysound

namespace {

using namespace easysound;
// The second column must equal the count each native gives to Args, since that is how many stack
// values it takes. The two rows without a native declare the object types.
constexpr NativeRecord kEasySoundRows[] = {
    {"SoundPlay", -3, {}, nullptr},
    {"SoundRec", -3, {}, nullptr},
    {"_sndPlayStart", 5, Native__sndPlayStart, "fun [Chn I I I I] SoundPlay"},
    {"_sndPlayStop", 0, Native__sndPlayStop, "fun [] I"},
    {"_sndRecStart", 5, Native__sndRecStart, "fun [Chn I I I I] SoundRec"},
    {"_sndRecStop", 0, Native__sndRecStop, "fun [] I"},
    {"_sndSetPending", 0, Native__sndSetPending, "fun [] I"},
    {"_sndSetRflxPlayBuf", 3, Native__sndSetRflxPlayBuf, "fun [SoundPlay fun [SoundPlay u0 I] S u0] SoundPlay"},
    {"_sndSetRflxPlayClose", 3, Native__sndSetRflxPlayClose, "fun [SoundPlay fun [SoundPlay u0] u1 u0] SoundPlay"},
    {"_sndSetRflxPlayOpen", 3, Native__sndSetRflxPlayOpen, "fun [SoundPlay fun [SoundPlay u0] u1 u0] SoundPlay"},
    {"_sndSetRflxRecBuf", 3, Native__sndSetRflxRecBuf, "fun [SoundRec fun [SoundRec u0 S I] u1 u0] SoundRec"},
    {"_sndSetRflxRecClose", 3, Native__sndSetRflxRecClose, "fun [SoundRec fun [SoundRec u0] u1 u0] SoundRec"},
    {"_sndSetRflxRecOpen", 3, Native__sndSetRflxRecOpen, "fun [SoundRec fun [SoundRec u0] u1 u0] SoundRec"},
    {"_sndUnsetPending", 0, Native__sndUnsetPending, "fun [] I"},
};

}  // namespace

int RegisterEasySoundPackage(Machine* m) {
  MachineInterface* k = KivKernel();
  play_type = k->ObjectTypeRegister(3, 1, ReleaseSoundPlayObject, "SoundPlay");
  rec_type = k->ObjectTypeRegister(3, 1, ReleaseSoundRecObject, "SoundRec");
  // The ids are handed out at run time, so they must be fetched before the hooks that are keyed by
  // them.
  rec_buffer_message = static_cast<uint32_t>(k->WindowMessageNewId());
  play_fill_message = static_cast<uint32_t>(k->WindowMessageNewId());
  k->WindowMessageHook(rec_buffer_message, HandleSoundRecBufferMessage);
  k->WindowMessageHook(play_fill_message, HandleSoundPlayFillMessage);
  return PackageRegisterRows(k, m, "EasySound deprecated", kEasySoundRows, std::size(kEasySoundRows));
}
