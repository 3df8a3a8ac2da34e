/*
 * Gives scripts three kinds of object: a wave file to read and seek, an MP3 decoder fed with
 * strings, and a sound recorder. The Register functions obtain an object type from the kernel and
 * store it, and the create functions use that type, so registration has to come first. A native
 * reads its arguments through Args, finds its C++ object with SoundObjectOf, and answers nil on
 * failure. Destroying goes through the kernel by type, and the release callbacks free the object.
 * Recorded blocks arrive as window messages, which are turned into calls of the script function
 * set by asRecorderInit.
 */
#include "sound/reader_packages.h"

#include <iterator>
#include <string>
#include <vector>

#include "natives/conventions.h"
#include "platform/handles/address_table.h"
#include "sound/mp3_file_sound.h"
#include "sound/sound_manager.h"
#include "sound/sound_package.h"
#include "sound/sound_recorder.h"
#include "sound/wav_file_sound.h"

namespace {

// kWaveCurrent and kWaveLoop share the value 1 without conflict: one is an origin for asWaveSeek,
// the other a flag for asWaveRead.
constexpr int32_t kWaveBegin = 0, kWaveCurrent = 1, kWaveEnd = 2, kWaveLoop = 1;
int32_t wave_type = -1, mp3_type = -1, recorder_type = -1;
// The one recorder that may exist at a time; null allows asRecorderCreate to make another.
SoundRecorder* the_recorder = nullptr;

int ReleaseAsWaveObject(Machine* m, int32_t h, Value v) {
  return ReleaseHeldObject<WavFileSound>(m, h, v, "AsWave destroyed.\n");
}
int ReleaseAsMp3Object(Machine* m, int32_t h, Value v) {
  return ReleaseHeldObject<Mp3FileSound>(m, h, v, "AsMp3 destroyed\n");
}

int ReleaseAsRecorderObject(Machine* m, int32_t handle, Value value) {
  auto* r = AddressTableGetAs<SoundRecorder>(static_cast<uint32_t>(handle));
  // The slot is emptied before the delete, so a block message that arrives later no longer matches
  // a recorder.
  if (r == the_recorder) the_recorder = nullptr;
  delete r;
  if (ValueIsRef(value)) KivKernel()->BlockSetField(m, RefBlock(value), 0, IntValue(0));
  LogKiv(1, "AsRecorder destroyed\n");
  return 0;
}

int Destroy(Machine* m, int32_t type) {
  Args args(m, 1);
  // A value without a live object, such as one already destroyed, answers nil and does not reach
  // the kernel.
  if (SoundObjectOf(m, args[0]) == nullptr) return args.Answer(kNil);
  KivKernel()->ObjectDestroyByValue(m, type, args[0]);
  return args.Answer(IntValue(0));
}

// The recorder's block as a string to reflex 0.
int HandleRecorderBufferMessage(Machine* m, uint32_t, uint32_t, uint32_t wparam, int32_t, int32_t*) {
  auto* r = AddressTableGetAs<SoundRecorder>(wparam);
  // A message can still be queued when its recorder is gone, so the handle must lead to the
  // current recorder.
  if (r == nullptr || r != the_recorder) return 0;
  MachineInterface* k = KivKernel();
  // The block is taken before the reflex is begun, so it is taken even when the script has no
  // function to receive it.
  std::vector<uint8_t> block = r->TakeBlock();
  if (k->ReflexBegin(m, recorder_type, static_cast<int32_t>(wparam), 0) != 0) return 0;
  // The data pointer of an empty vector may be null; a static byte gives the kernel a valid
  // address with length 0.
  static const uint8_t kEmpty = 0;
  if (k->StackPushBuffer(m, block.empty() ? &kEmpty : block.data(), static_cast<int32_t>(block.size())) != 0) return 0;
  k->ReflexCall(m, 1);
  return 0;
}

}  // namespace

int AnswerSoundBytes(Machine* m, const Args& args, const uint8_t* bytes, size_t n) {
  MachineInterface* k = KivKernel();
  static const uint8_t kEmpty = 0;
  if (k->StackPushBuffer(m, n == 0 ? &kEmpty : bytes, static_cast<int32_t>(n)) != 0) return -1;
  // The new string is pulled off the stack again so that Answer can put it in place of the
  // arguments.
  Value s = k->StackPull(m);
  return args.Answer(s);
}

int AnswerWaveInfo(const Args& args, const WavFileSound& w) {
  if (!w.format) return args.Answer(kNil);
  return args.AnswerTuple({IntValue(static_cast<int32_t>(w.dataLength)), IntValue(w.format->channels),
                           IntValue(static_cast<int32_t>(w.format->samplesPerSecond)),
                           IntValue(w.format->bitsPerSample)});
}

int Native_asWaveCreate(Machine* m) {
  Args args(m, 2);
  if (!ValueIsRef(args[1])) return args.Answer(kNil);
  std::string path = KivKernel()->StringData(m, RefBlock(args[1]));
  auto* sound = new WavFileSound(false);
  if (sound->Open(path.c_str()) != 0) {
    LogKiv(1, "%s is not a wav file.\n", path.c_str());
    // No script object holds the sound yet, so a failed open has to delete it here.
    delete sound;
    return args.Answer(kNil);
  }
  return CreateHeldObject(m, args, wave_type, sound);
}

int Native_asWaveDestroy(Machine* m) { return Destroy(m, wave_type); }

int Native_asWaveGetInfo(Machine* m) {
  Args args(m, 1);
  auto* w = static_cast<WavFileSound*>(SoundObjectOf(m, args[0]));
  if (w == nullptr) return args.Answer(kNil);
  return AnswerWaveInfo(args, *w);
}

int Native_asWaveRead(Machine* m) {
  Args args(m, 3);
  auto* w = static_cast<WavFileSound*>(SoundObjectOf(m, args[0]));
  if (w == nullptr) return args.Answer(kNil);
  // A nil count asks for all that is left, and a negative one becomes 0.
  int64_t n = args.Nil(1) ? w->remaining() : std::max(args.Int(1), 0);
  // Looping needs an explicit count, since "all that is left" would be reached by the first pass.
  bool loop = !args.Nil(1) && !args.Nil(2) && args.Int(2) == kWaveLoop;
  std::vector<uint8_t> bytes(static_cast<size_t>(n));
  size_t got = 0;
  while (got < bytes.size()) {
    int64_t r = w->Read(bytes.data() + got, static_cast<uint32_t>(bytes.size() - got));
    if (r > 0) got += static_cast<size_t>(r);
    // A pass that reads nothing ends the loop.
    if (got == bytes.size() || !loop || r <= 0 || w->Rewind() != 0) break;
  }
  return AnswerSoundBytes(m, args, bytes.data(), got);
}

int Native_asWaveSeek(Machine* m) {
  Args args(m, 3);
  auto* w = static_cast<WavFileSound*>(SoundObjectOf(m, args[0]));
  // An offset of -1 is treated like nil, so a step back by a single byte cannot be asked for.
  if (w == nullptr || args.NilOrMinusOne(1) || args.NilOrMinusOne(2)) return args.Answer(kNil);
  int64_t length = w->dataLength;
  int64_t position = args.Int(1);
  int64_t p = position;
  // The current position is derived from what remains: 1000 bytes with 600 remaining means 400
  // were read.
  int64_t read = length - w->remaining();
  // With 1000 bytes and 400 read, -300 from the beginning gives 300, -500 from the current place
  // gives 0, and both 200 and -200 from the end give 800. The sign matters only for the current
  // origin; an unknown origin uses the offset as an absolute position, clamped below.
  switch (args.Int(2)) {
    case kWaveBegin: p = std::min<int64_t>(std::llabs(position), length); break;
    case kWaveCurrent: p = std::clamp<int64_t>(read + position, 0, length); break;
    case kWaveEnd: p = std::max<int64_t>(length - std::llabs(position), 0); break;
    default: break;
  }
  w->SeekData(static_cast<uint32_t>(std::clamp<int64_t>(p, 0, length)));
  return args.Answer(IntValue(0));
}

int Native_asMp3Create(Machine* m) {
  Args args(m, 1);
  // No file is opened: the object serves asMp3Decode, which brings its own bytes.
  return CreateHeldObject(m, args, mp3_type, new Mp3FileSound(false));
}

int Native_asMp3Destroy(Machine* m) { return Destroy(m, mp3_type); }

int Native_asMp3GetFrameInfo(Machine* m) {
  Args args(m, 1);
  if (!ValueIsRef(args[0])) return args.Answer(kNil);
  MachineInterface* k = KivKernel();
  // The length is passed explicitly because frame data may contain zero bytes, which would cut a C
  // string short.
  std::string bytes(k->StringData(m, RefBlock(args[0])), static_cast<size_t>(k->BlockGetField0(m, RefBlock(args[0]))));
  // A temporary sound receives the parsed fields, so no script object is needed or changed. The 16
  // in the answer is fixed, as the decoder's output is 16-bit.
  Mp3FileSound probe(false);
  if (probe.ParseFrameHeader(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size())) ==
      0) {
    LogKiv(1, "Not a Mp3 frame");
    return args.Answer(kNil);
  }
  return args.AnswerTuple({IntValue(static_cast<int32_t>(probe.info.channels)),
                           IntValue(static_cast<int32_t>(probe.info.sampleRate)), IntValue(16),
                           IntValue(static_cast<int32_t>(probe.info.bitrate))});
}

int Native_asMp3Decode(Machine* m) {
  Args args(m, 2);
  auto* mp3 = static_cast<Mp3FileSound*>(SoundObjectOf(m, args[0]));
  if (mp3 == nullptr || !ValueIsRef(args[1])) return args.Answer(kNil);
  MachineInterface* k = KivKernel();
  std::string input(k->StringData(m, RefBlock(args[1])), static_cast<size_t>(k->BlockGetField0(m, RefBlock(args[1]))));
  std::vector<uint8_t> out(kMp3FrameCapacity + 8);
  uint32_t produced = 0;
  Mp3Status s = mp3->DecodeFrame(reinterpret_cast<const uint8_t*>(input.data()), static_cast<uint32_t>(input.size()),
                                 out.data(), &produced);
  // Both this case and an error answer nil, but here the decoder is not reset, so the next call
  // goes on from its present state.
  if (s == Mp3Status::kNeedMore) return args.Answer(kNil);
  if (s == Mp3Status::kError) {
    LogKiv(1, "Error in MP3 file.");
    // Clears the decoder after damaged input, so that the next string starts afresh.
    mp3->ResetDecoder();
    return args.Answer(kNil);
  }
  return AnswerSoundBytes(m, args, out.data(), produced);
}

int Native_asRecorderCreate(Machine* m) {
  Args args(m, 2);
  if (!GetSoundManager() || the_recorder != nullptr) return args.Answer(kNil);
  auto* r = new SoundRecorder();
  // Claims the slot before the script object is made; the cleanup passed below gives it back and
  // deletes the recorder.
  the_recorder = r;
  return CreateSoundObject(m, args, recorder_type, 1, r->handle, [r] {
    the_recorder = nullptr;
    delete r;
  });
}

int Native_asRecorderDestroy(Machine* m) { return Destroy(m, recorder_type); }

int Native_asRecorderInit(Machine* m) {
  Args args(m, 9);
  auto* r = static_cast<SoundRecorder*>(SoundObjectOf(m, args[0]));
  if (r == nullptr || args.Nil(1)) return args.Answer(kNil);
  // Buffer length in milliseconds and the three format values are required; only the level,
  // argument 7, may be nil and then is 0.
  for (int32_t i = 3; i <= 6; i++)
    if (args.NilOrMinusOne(i)) return args.Answer(kNil);
  int32_t level = args.Nil(7) ? 0 : args.Int(7);
  // Arguments 5 and 6 change places here, because Init takes them in the other order.
  if (r->Init(args.Int(4), args.Int(6), args.Int(5), level) != 0) {
    r->Release();
    return args.Answer(kNil);
  }
  // Must follow Init, which sets the format that turns milliseconds into bytes.
  if (r->CreateCapture(MsToBytes(args.Int(3), *r->format), SoundMessages().recorder) != 0) {
    LogKiv(1, "Recorder device not available.\n");
    return args.Answer(kNil);
  }
  // [recorder, function, parameter] below the six integers.
  MachineInterface* k = KivKernel();
  // Raising the top by six drops the integers and leaves the three values that ObjectSetReflex
  // binds as reflex 0, the one HandleRecorderBufferMessage calls.
  k->StackSetTop(m, k->StackGetTop(m) + 6);
  return k->ObjectSetReflex(m, recorder_type, 0);
}

int Native_asRecorderStart(Machine* m) {
  Args args(m, 1);
  auto* r = static_cast<SoundRecorder*>(SoundObjectOf(m, args[0]));
  if (r == nullptr || r->Start() != 0) return args.Answer(kNil);
  // Answers the recorder itself, so that a script can chain calls.
  return args.Answer(args[0]);
}

int Native_asRecorderStop(Machine* m) {
  Args args(m, 1);
  auto* r = static_cast<SoundRecorder*>(SoundObjectOf(m, args[0]));
  if (r == nullptr || r->Stop() != 0) return args.Answer(kNil);
  return args.Answer(args[0]);
}

namespace {

// In a function's row the number is its argument count, which must agree with both the Args count
// in the native and the type text. Type rows carry -3 and constants -1.
constexpr NativeRecord kWaveRows[] = {
    {"AsWave", -3, {}, nullptr},
    {"AS_WAVE_BEGIN", -1, IntValue(kWaveBegin), "I"},
    {"AS_WAVE_CURRENT", -1, IntValue(kWaveCurrent), "I"},
    {"AS_WAVE_END", -1, IntValue(kWaveEnd), "I"},
    {"AS_WAVE_LOOP", -1, IntValue(kWaveLoop), "I"},
    {"asWaveCreate", 2, Native_asWaveCreate, "fun [Chn P] AsWave"},
    {"asWaveDestroy", 1, Native_asWaveDestroy, "fun [AsWave] I"},
    {"asWaveGetInfo", 1, Native_asWaveGetInfo, "fun [AsWave] [I I I I]"},
    {"asWaveRead", 3, Native_asWaveRead, "fun [AsWave I I] S"},
    {"asWaveSeek", 3, Native_asWaveSeek, "fun [AsWave I I] I"},
};
constexpr NativeRecord kMp3Rows[] = {
    {"AsMp3", -3, {}, nullptr},
    {"asMp3Create", 1, Native_asMp3Create, "fun [Chn] AsMp3"},
    {"asMp3Destroy", 1, Native_asMp3Destroy, "fun [AsMp3] I"},
    {"asMp3GetFrameInfo", 1, Native_asMp3GetFrameInfo, "fun [S] [I I I I]"},
    {"asMp3Decode", 2, Native_asMp3Decode, "fun [AsMp3 S] S"},
};
constexpr NativeRecord kRecorderRows[] = {
    {"AsRecorder", -3, {}, nullptr},
    {"asRecorderCreate", 2, Native_asRecorderCreate, "fun [Chn I] AsRecorder"},
    {"asRecorderDestroy", 1, Native_asRecorderDestroy, "fun [AsRecorder] I"},
    {"asRecorderInit", 9, Native_asRecorderInit, "fun [AsRecorder fun [AsRecorder u0 S] u1 u0 I I I I I I] AsRecorder"},
    {"asRecorderStart", 1, Native_asRecorderStart, "fun [AsRecorder] AsRecorder"},
    {"asRecorderStop", 1, Native_asRecorderStop, "fun [AsRecorder] AsRecorder"},
};

}  // namespace

int RegisterAsWavePackage(Machine* m) {
  MachineInterface* k = KivKernel();
  wave_type = k->ObjectTypeRegister(0, 1, ReleaseAsWaveObject, "AsWave");
  return PackageRegisterRows(k, m, "Wave", kWaveRows, std::size(kWaveRows));
}

int RegisterAsMp3Package(Machine* m) {
  MachineInterface* k = KivKernel();
  mp3_type = k->ObjectTypeRegister(0, 1, ReleaseAsMp3Object, "AsMp3");
  return PackageRegisterRows(k, m, "Mp3", kMp3Rows, std::size(kMp3Rows));
}

int RegisterAsRecorderPackage(Machine* m) {
  MachineInterface* k = KivKernel();
  recorder_type = k->ObjectTypeRegister(1, 1, ReleaseAsRecorderObject, "AsRecorder");
  // The message id must exist before the hook is set, and asRecorderInit later passes the same id
  // to the capture.
  SoundMessages().recorder = static_cast<uint32_t>(k->WindowMessageNewId());
  k->WindowMessageHook(SoundMessages().recorder, HandleRecorderBufferMessage);
  return PackageRegisterRows(k, m, "Recorder", kRecorderRows, std::size(kRecorderRows));
}
