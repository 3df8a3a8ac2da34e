// sound.pkg: one player and one recorder streaming PCM buffers through the
// platform's wave devices. The devices post to the kernel's main window,
// whose hooks run every refill, reflex and release on the machine's thread;
// a buffer is released only once its device gave it back.
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "kernel/log.h"
#include "packages.h"
#include "platform/wave/wave.h"
#include "plugin.h"
#include "registration.h"
#include "script_strings.h"

namespace {

constexpr int kMaxBuffers = 32;
constexpr int32_t kPlayerHandle = 4, kRecorderHandle = 2;
constexpr Value kPlayerValue = IntValue(2), kRecorderValue = IntValue(1);

// Reflexes of "OBJTYPSOUND".
enum SoundReflex : int32_t { RecOpen, RecBuf, RecClose, PlayOpen, PlayBuf, PlayClose, kSoundReflexes };

int32_t sound_type = -1;

struct SoundBuffer {
  std::vector<uint8_t> samples;
  WaveHeader header;
};

struct SoundStream {
  SoundStream(WaveDirection d, int32_t h, Value v) : direction(d), handle(h), value(v) {}
  WaveDirection direction;
  int32_t handle;
  Value value;
  int count = 8;
  WaveDevice device = 0;
  std::vector<std::unique_ptr<SoundBuffer>> buffers;
  int queued = 0;
  bool active = false;
  bool stopping = false;
  uint8_t silence = 128;
};

SoundStream player(WaveDirection::kOut, kPlayerHandle, kPlayerValue);
SoundStream recorder(WaveDirection::kIn, kRecorderHandle, kRecorderValue);

// Unprepares and frees every buffer (all are back from the device).
void ReleaseBuffers(SoundStream& s) {
  for (auto& b : s.buffers) WaveUnprepare(&b->header);
  s.buffers.clear();
  s.queued = 0;
  s.active = false;
}

// Gives every queued buffer back, releases them and closes the device, which
// then posts its close message.
void CloseStream(SoundStream& s) {
  WaveReset(s.device);
  ReleaseBuffers(s);
  WaveClose(s.device);
  s.device = 0;
}

// The buffer a done or data message names, or null for one not (or no
// longer) of this stream.
SoundBuffer* BufferOf(SoundStream& s, int32_t lparam) {
  WaveHeader* header = WaveHeaderFromMessage(lparam);
  if (header == nullptr || header->user >= s.buffers.size()) return nullptr;
  SoundBuffer* b = s.buffers[header->user].get();
  return &b->header == header ? b : nullptr;
}

// Reflex 4's samples for buffer i: silence without a reflex, the previous
// samples for nil or an error, else the string cut or padded with silence.
void FillPlayBuffer(Machine* m, SoundBuffer& b, uint32_t index) {
  if (Kernel()->ReflexBegin(m, sound_type, kPlayerHandle, PlayBuf) != 0) {
    std::fill(b.samples.begin(), b.samples.end(), player.silence);
    return;
  }
  if (Kernel()->StackPush(m, IntValue(static_cast<int32_t>(index))) != 0 || Kernel()->ReflexCall(m, 1) != 0) return;
  ScriptBytes given;
  if (!StringBytes(m, Kernel()->StackPeek(m, -2), &given)) return;
  size_t n = std::min(given.length, b.samples.size());
  std::copy(given.data, given.data + n, b.samples.begin());
  std::fill(b.samples.begin() + static_cast<ptrdiff_t>(n), b.samples.end(), player.silence);
}

// Rate, samples per buffer and channels of at least 1, a buffer within 31
// bits; bits below 8 become 8, above 8 become 16.
bool StreamFormat(int32_t rate, int32_t samples, int32_t bits, int32_t channels, WaveFormat* format, size_t* bytes) {
  if (rate < 1 || samples < 1 || channels < 1) return false;
  format->samples_per_second = static_cast<uint32_t>(rate);
  format->channels = static_cast<uint32_t>(channels);
  format->bits_per_sample = bits <= 8 ? 8 : 16;
  uint64_t size = static_cast<uint64_t>(channels) * (format->bits_per_sample / 8) * static_cast<uint64_t>(samples);
  if (size > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return false;
  *bytes = static_cast<size_t>(size);
  return true;
}

// Allocates and prepares the stream's buffers; false when one cannot be had.
bool MakeBuffers(SoundStream& s, size_t bytes) {
  try {
    for (int i = 0; i < s.count; ++i) {
      auto b = std::make_unique<SoundBuffer>();
      b->samples.assign(bytes, s.silence);
      b->header.data = b->samples.data();
      b->header.length = static_cast<uint32_t>(bytes);
      b->header.user = static_cast<uint32_t>(i);
      b->header.loops = s.direction == WaveDirection::kOut ? 1 : 0;
      if (WavePrepare(&b->header) != kWaveOk) return false;
      s.buffers.push_back(std::move(b));
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Queues every buffer in index order; false (the device closed again) when
// one cannot be.
bool QueueAll(SoundStream& s) {
  for (auto& b : s.buffers) {
    if (WaveQueue(s.device, &b->header) != kWaveOk) {
      CloseStream(s);
      return false;
    }
    ++s.queued;
  }
  return true;
}

const char* WaveInOpenError(int code) {
  switch (code) {
    case kWaveErrBadDeviceId: return "Bad device ID\n";
    case kWaveErrAllocated: return "Device allready allocated\n";
    case kWaveErrNoDriver: return "No driver\n";
    case kWaveErrNoMemory: return "No memory\n";
    case kWaveErrBadFormat: return "Bad Format\n";
    default: return nullptr;
  }
}

// [channel, rate, samples, bits, channels] -> the object, or nil.
int StartStream(Machine* m, SoundStream& s) {
  int32_t channels = ValueInt(Kernel()->StackPull(m));
  int32_t bits = ValueInt(Kernel()->StackPull(m));
  int32_t samples = ValueInt(Kernel()->StackPull(m));
  int32_t rate = ValueInt(Kernel()->StackPull(m));
  WaveFormat format;
  size_t bytes = 0;
  if (s.active || !StreamFormat(rate, samples, bits, channels, &format, &bytes)) {
    Kernel()->StackPoke(m, 0, kNil);
    return 0;
  }
  s.silence = format.bits_per_sample == 8 ? 128 : 0;
  if (int code = WaveOpen(s.direction, format, MainWindow2D(), &s.device); code != kWaveOk) {
    const char* text = s.direction == WaveDirection::kIn ? WaveInOpenError(code) : nullptr;
    if (text != nullptr) Kernel()->LogPrintf(LogDebug, "%s", text);
    s.device = 0;
    Kernel()->StackPoke(m, 0, kNil);
    return 0;
  }
  // The object does not exist yet: the first fill of the player is silence.
  bool started = MakeBuffers(s, bytes) && QueueAll(s);
  if (started && s.direction == WaveDirection::kIn) started = WaveStart(s.device) == kWaveOk;
  if (!started) {
    if (s.device != 0) CloseStream(s);
    ReleaseBuffers(s);
    Kernel()->StackPoke(m, 0, kNil);
    return 0;
  }
  s.stopping = false;
  s.active = true;
  if (int r = Kernel()->StackPush(m, s.value); r != 0) return r;
  return Kernel()->ObjectCreate(m, sound_type, s.handle, -1, -1);
}

int Native__sndPlayStart(Machine* m) { return StartStream(m, player); }
int Native__sndRecStart(Machine* m) { return StartStream(m, recorder); }

int ReturnOne(Machine* m) { return Kernel()->StackPush(m, IntValue(1)); }

void StopPlayer() {
  WaveReset(player.device);
  player.stopping = true;
}

void StopRecorder() {
  if (recorder.device != 0) {
    WaveReset(recorder.device);
    WaveClose(recorder.device);
    recorder.device = 0;
  }
  recorder.stopping = true;
}

int Native__sndPlayStop(Machine* m) {
  StopPlayer();
  return ReturnOne(m);
}

int Native__sndRecStop(Machine* m) {
  StopRecorder();
  return ReturnOne(m);
}

int Native__sndSetPending(Machine* m) {
  player.stopping = true;
  return ReturnOne(m);
}

int Native__sndUnsetPending(Machine* m) {
  player.stopping = false;
  return ReturnOne(m);
}

int SetBufferCount(Machine* m, SoundStream& s) {
  int32_t n = ValueInt(Kernel()->StackPeek(m, 0));
  if (n >= 1 && n <= kMaxBuffers && !s.active) s.count = n;
  Kernel()->StackPoke(m, 0, IntValue(s.count));
  return 0;
}

int Native__sndSetPlayBuffersN(Machine* m) { return SetBufferCount(m, player); }
int Native__sndSetRecBuffersN(Machine* m) { return SetBufferCount(m, recorder); }

// [object, function, parameter] -> the object.
template <SoundReflex kReflex>
int SetReflex(Machine* m) {
  return Kernel()->ObjectSetReflex(m, sound_type, kReflex);
}

int Native__sndSetRflxRecOpen(Machine* m) { return SetReflex<RecOpen>(m); }
int Native__sndSetRflxRecBuf(Machine* m) { return SetReflex<RecBuf>(m); }
int Native__sndSetRflxRecClose(Machine* m) { return SetReflex<RecClose>(m); }
int Native__sndSetRflxPlayOpen(Machine* m) { return SetReflex<PlayOpen>(m); }
int Native__sndSetRflxPlayBuf(Machine* m) { return SetReflex<PlayBuf>(m); }
int Native__sndSetRflxPlayClose(Machine* m) { return SetReflex<PlayClose>(m); }

// Fires a reflex without arguments; 0 or the reflex's error.
int FireReflex(Machine* m, int32_t handle, SoundReflex reflex) {
  if (Kernel()->ReflexBegin(m, sound_type, handle, reflex) != 0) return 0;
  return Kernel()->ReflexCall(m, 0);
}

int HandleOpen(Machine* m, int32_t handle, SoundReflex reflex, int32_t* result) {
  *result = 0;
  return FireReflex(m, handle, reflex);
}

// Fires the close reflex of the stream's object and destroys it: the reflex
// is taken before the object goes, so that a stream started again from the
// reflex keeps its new object. A close of an earlier device (the stream
// restarted since) is not this object's.
int HandleClose(Machine* m, SoundStream& s, uint32_t device, SoundReflex reflex, int32_t* result) {
  *result = 0;
  if (s.active && s.device != device) return 0;
  bool fire = Kernel()->ReflexBegin(m, sound_type, s.handle, reflex) == 0;
  Kernel()->ObjectDestroyByHandle(m, sound_type, s.handle);
  return fire ? Kernel()->ReflexCall(m, 0) : 0;
}

int HandleWaveOutOpen(Machine* m, uint32_t, uint32_t, uint32_t, int32_t, int32_t* result) {
  return HandleOpen(m, kPlayerHandle, PlayOpen, result);
}
int HandleWaveInOpen(Machine* m, uint32_t, uint32_t, uint32_t, int32_t, int32_t* result) {
  return HandleOpen(m, kRecorderHandle, RecOpen, result);
}
int HandleWaveOutClose(Machine* m, uint32_t, uint32_t, uint32_t wparam, int32_t, int32_t* result) {
  return HandleClose(m, player, wparam, PlayClose, result);
}
int HandleWaveInClose(Machine* m, uint32_t, uint32_t, uint32_t wparam, int32_t, int32_t* result) {
  return HandleClose(m, recorder, wparam, RecClose, result);
}

// Requeues a returned buffer; a failure closes the device (its close reflex
// fires) instead of leaving it open without buffers. 1, or 0 after the error.
int Requeue(SoundStream& s, SoundBuffer& b) {
  if (WaveQueue(s.device, &b.header) == kWaveOk) {
    ++s.queued;
    return 1;
  }
  CloseStream(s);
  return 0;
}

int HandleWaveOutDone(Machine* m, uint32_t, uint32_t, uint32_t, int32_t lparam, int32_t*) {
  SoundBuffer* b = BufferOf(player, lparam);
  if (b == nullptr) return 1;
  --player.queued;
  if (!player.stopping) {
    FillPlayBuffer(m, *b, b->header.user);
    return Requeue(player, *b);
  }
  if (player.queued == 0) {
    ReleaseBuffers(player);
    player.stopping = false;
    WaveClose(player.device);
    player.device = 0;
  }
  return 1;
}

// A stopping recorder is released once its last buffer is back; true while
// it stops.
bool DrainRecorder() {
  if (!recorder.stopping) return false;
  if (recorder.queued == 0) {
    ReleaseBuffers(recorder);
    recorder.stopping = false;
  }
  return true;
}

int HandleWaveInData(Machine* m, uint32_t, uint32_t, uint32_t, int32_t lparam, int32_t*) {
  SoundBuffer* b = BufferOf(recorder, lparam);
  if (b == nullptr) return 1;
  --recorder.queued;
  if (DrainRecorder()) return 1;
  int32_t top = Kernel()->StackGetTop(m);
  if (Kernel()->ReflexBegin(m, sound_type, kRecorderHandle, RecBuf) == 0) {
    // The whole buffer, whatever the device recorded.
    if (Kernel()->StackPushBuffer(m, b->samples.data(), static_cast<int32_t>(b->samples.size())) == 0 &&
        Kernel()->StackPush(m, IntValue(static_cast<int32_t>(b->header.user))) == 0) {
      Kernel()->ReflexCall(m, 2);
    }
    Kernel()->StackSetTop(m, top);
  }
  // The reflex may have stopped the recorder.
  if (DrainRecorder()) return 1;
  return Requeue(recorder, *b);
}

// The destructor: a channel closing or the close message stop the stream.
int ReleaseSoundObject(Machine*, int32_t handle, Value) {
  if (handle == kRecorderHandle && recorder.active) StopRecorder();
  if (handle == kPlayerHandle && player.active) StopPlayer();
  return 0;
}

constexpr NativeRecord kRows[] = {
    {"SoundRec", -3, {}, nullptr},
    {"SoundPlay", -3, {}, nullptr},
    {"_sndPlayStart", 5, Native__sndPlayStart, "fun [Chn I I I I] SoundPlay"},
    {"_sndPlayStop", 0, Native__sndPlayStop, "fun [] I"},
    {"_sndRecStart", 5, Native__sndRecStart, "fun [Chn I I I I] SoundRec"},
    {"_sndRecStop", 0, Native__sndRecStop, "fun [] I"},
    {"_sndSetPending", 0, Native__sndSetPending, "fun [] I"},
    {"_sndUnsetPending", 0, Native__sndUnsetPending, "fun [] I"},
    {"_sndSetPlayBuffersN", 1, Native__sndSetPlayBuffersN, "fun [I] I"},
    {"_sndSetRecBuffersN", 1, Native__sndSetRecBuffersN, "fun [I] I"},
    {"_sndSetRflxRecOpen", 3, Native__sndSetRflxRecOpen, "fun [SoundRec fun [SoundRec u0] u1 u0] SoundRec"},
    {"_sndSetRflxRecClose", 3, Native__sndSetRflxRecClose, "fun [SoundRec fun [SoundRec u0] u1 u0] SoundRec"},
    {"_sndSetRflxRecBuf", 3, Native__sndSetRflxRecBuf, "fun [SoundRec fun [SoundRec u0 S I] u1 u0] SoundRec"},
    {"_sndSetRflxPlayOpen", 3, Native__sndSetRflxPlayOpen, "fun [SoundPlay fun [SoundPlay u0] u1 u0] SoundPlay"},
    {"_sndSetRflxPlayClose", 3, Native__sndSetRflxPlayClose, "fun [SoundPlay fun [SoundPlay u0] u1 u0] SoundPlay"},
    {"_sndSetRflxPlayBuf", 3, Native__sndSetRflxPlayBuf, "fun [SoundPlay fun [SoundPlay u0 I] S u0] SoundPlay"},
};

}  // namespace

int RegisterSoundType(Machine*) {
  // A load starts with both streams idle at 8 buffers.
  player.count = recorder.count = 8;
  sound_type = Kernel()->ObjectTypeRegister(kSoundReflexes, 0, ReleaseSoundObject, "OBJTYPSOUND");
  const struct {
    uint32_t message;
    WindowMessageHandler handler;
  } hooks[] = {
      {kMsgWaveOutOpen, HandleWaveOutOpen}, {kMsgWaveOutClose, HandleWaveOutClose},
      {kMsgWaveOutDone, HandleWaveOutDone}, {kMsgWaveInOpen, HandleWaveInOpen},
      {kMsgWaveInClose, HandleWaveInClose}, {kMsgWaveInData, HandleWaveInData},
  };
  for (const auto& h : hooks) {
    if (int r = Kernel()->WindowMessageHook(h.message, h.handler); r != 0) return r;
  }
  return sound_type < 0 ? -1 : 0;
}

int RegisterSoundPackage(Machine* m) { return RegisterPackage2D(m, "sound.pkg", kRows); }

void CloseSoundStreams() {
  for (SoundStream* s : {&player, &recorder}) {
    // A stopped recorder's device is closed already, its buffers back.
    if (s->device != 0) CloseStream(*s);
    ReleaseBuffers(*s);
    s->stopping = false;
  }
}
