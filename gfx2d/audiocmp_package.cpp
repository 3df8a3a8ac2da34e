// AudioCmp.pkg: the sound transforms' natives, GSM coders (GsmCodec: a
// one-field raw block holding the coder's address-table handle, 0 once
// destroyed) and the process-wide noise level of the GSM encoders.
#include <gsm/gsm.h>

#include "audio_compression.h"
#include "packages.h"
#include "platform/handles/address_table.h"
#include "plugin.h"
#include "registration.h"
#include "script_strings.h"

namespace {

constexpr int32_t kDefaultNoiseLevel = 50;
// Shared by the 8-bit and 16-bit encoders and by all coders, so a change affects every later
// encode call.
int32_t noise_level = kDefaultNoiseLevel;

int ReturnBytes(Machine* m, const Bytes& bytes) {
  // A result that cannot be allocated is nil.
  if (ReturnNewString(m, bytes.data(), bytes.size()) != 0) Kernel()->StackPoke(m, 0, kNil);
  return 0;
}

// fun [S] S natives that make a new string.
template <Bytes (*Transform)(const uint8_t*, size_t)>
int NewStringNative(Machine* m) {
  ScriptBytes in;
  // When the argument yields no bytes it stays on the stack as the answer, and the call still
  // succeeds.
  if (!StringBytes(m, Kernel()->StackPeek(m, 0), &in)) return 0;
  // The transform finishes into its own vector before ReturnBytes allocates the script string, so
  // the input bytes are no longer needed by then.
  return ReturnBytes(m, Transform(in.data, in.length));
}

int Native__AudioCrunch4bit(Machine* m) { return NewStringNative<AudioCrunch4>(m); }
int Native__AudioDecrunch4bit(Machine* m) { return NewStringNative<AudioDecrunch4>(m); }
int Native__AudioCrunch2bit(Machine* m) { return NewStringNative<AudioCrunch2>(m); }
int Native__AudioDecrunch2bit(Machine* m) { return NewStringNative<AudioDecrunch2>(m); }
int Native__AudioUninterpol2(Machine* m) { return NewStringNative<AudioHalveRate>(m); }
int Native__AudioInterpol2(Machine* m) { return NewStringNative<AudioDoubleRate>(m); }

// The coder behind a GsmCodec, or null for nil or a destroyed one.
gsm_state* Coder(Machine* m, Value codec) {
  if (!ValueIsRef(codec)) return nullptr;
  // The block holds a table handle and not the address itself, so each use goes through the table.
  return AddressTableGetAs<gsm_state>(static_cast<uint32_t>(Kernel()->BlockGetField0(m, RefBlock(codec))));
}

// fun [] GsmCodec
int Native__AudioGsmInit(Machine* m) {
  // The block comes first, so that running out of memory here leaves no coder to free.
  int32_t block = Kernel()->BlockAlloc(m, 1, kRawBlock);
  if (block < 0) return ErrMemory;
  gsm coder = gsm_create();
  uint32_t handle = AddressTableAdd(coder);
  // Without a handle nothing could reach the coder again, so it is freed at once and the script
  // gets nil.
  if (handle == 0) {
    if (coder != nullptr) gsm_destroy(coder);
    return Kernel()->StackPush(m, kNil);
  }
  Kernel()->BlockSetField0(m, block, static_cast<int32_t>(handle));
  return Kernel()->StackPush(m, RefValue(block));
}

// fun [GsmCodec] I
int Native__AudioGsmDestroy(Machine* m) {
  Value codec = Kernel()->StackPeek(m, 0);
  gsm_state* coder = Coder(m, codec);
  if (coder != nullptr) {
    gsm_destroy(coder);
    AddressTableRemove(static_cast<uint32_t>(Kernel()->BlockGetField0(m, RefBlock(codec))));
    // Clearing the handle makes every later use of this block find no coder, so a second destroy
    // answers 0 and coding with it gives nil.
    Kernel()->BlockSetField0(m, RefBlock(codec), 0);
  }
  // The codec argument is replaced by the answer: 1 when a coder was destroyed, 0 otherwise.
  Kernel()->StackPoke(m, 0, IntValue(coder != nullptr ? 1 : 0));
  return 0;
}

// fun [I] I: nil sets and returns -1.
int Native__AudioGsmSetNoiseLevel(Machine* m) {
  Value level = Kernel()->StackPeek(m, 0);
  // A level of -1 turns silent frames off, because the encoder drops a frame only when its mean
  // distance, which is at least 0, is below the level.
  noise_level = level == kNil ? -1 : ValueInt(level);
  Kernel()->StackPoke(m, 0, IntValue(noise_level));
  return 0;
}

// fun [S GsmCodec] S, sample_bytes 1 or 2.
template <bool kEncode, int kSampleBytes>
int GsmNative(Machine* m) {
  // The codec is the last argument and so on top; pulling it leaves the string there, in the slot
  // that takes the result.
  gsm_state* coder = Coder(m, Kernel()->StackPull(m));
  ScriptBytes in;
  // A missing string or a missing coder both give nil, and the coder's state is not advanced.
  if (!StringBytes(m, Kernel()->StackPeek(m, 0), &in) || coder == nullptr) {
    Kernel()->StackPoke(m, 0, kNil);
    return 0;
  }
  // Both directions are compiled in each instance and the constant picks one. Decoding does not
  // use the noise level, since silent frames are already marked in the stream.
  return ReturnBytes(m, kEncode ? AudioGsmEncode(coder, in.data, in.length, kSampleBytes, noise_level)
                                : AudioGsmDecode(coder, in.data, in.length, kSampleBytes));
}

int Native__AudioGsmEncode(Machine* m) { return GsmNative<true, 1>(m); }
int Native__AudioGsmEncode16(Machine* m) { return GsmNative<true, 2>(m); }
int Native__AudioGsmDecode(Machine* m) { return GsmNative<false, 1>(m); }
int Native__AudioGsmDecode16(Machine* m) { return GsmNative<false, 2>(m); }

// fun [S I I] S in place: samples, threshold, run length.
template <void (*Gate)(uint8_t*, size_t, int, int)>
int GateNative(Machine* m) {
  // The arguments come off in reverse order, run length before threshold; swapping these two lines
  // would exchange their meanings.
  int run_length = ValueInt(Kernel()->StackPull(m));
  int threshold = ValueInt(Kernel()->StackPull(m));
  ScriptBytes samples;
  // The string stays on the stack and is itself the result, so no allocation can fail here. A
  // value without bytes is returned as it came.
  if (StringBytes(m, Kernel()->StackPeek(m, 0), &samples)) Gate(samples.data, samples.length, threshold, run_length);
  return 0;
}

int Native__AudioNoiseGate8(Machine* m) { return GateNative<AudioNoiseGate8>(m); }
int Native__AudioNoiseGate16(Machine* m) { return GateNative<AudioNoiseGate16>(m); }

// fun [S] S in place.
template <void (*Normalise)(uint8_t*, size_t)>
int NormaliseNative(Machine* m) {
  ScriptBytes samples;
  // As with the gate, the samples are rewritten where they are and the argument left on the stack
  // is the answer.
  if (StringBytes(m, Kernel()->StackPeek(m, 0), &samples)) Normalise(samples.data, samples.length);
  return 0;
}

int Native__AudioNormalyse8(Machine* m) { return NormaliseNative<AudioNormalise8>(m); }
int Native__AudioNormalyse16(Machine* m) { return NormaliseNative<AudioNormalise16>(m); }

// fun [S] I
template <int32_t (*Level)(const uint8_t*, size_t)>
int LevelNative(Machine* m) {
  ScriptBytes samples;
  if (StringBytes(m, Kernel()->StackPeek(m, 0), &samples)) {
    // The level overwrites the string on the stack. When there are no bytes to read, the argument
    // is left there instead.
    Kernel()->StackPoke(m, 0, IntValue(Level(samples.data, samples.length)));
  }
  return 0;
}

int Native__AudioGetLevel8(Machine* m) { return LevelNative<AudioLevel8>(m); }
int Native__AudioGetLevel16(Machine* m) { return LevelNative<AudioLevel16>(m); }

// The counts in the function rows must equal what the natives take from the stack: the
// one-argument natives overwrite the top slot, the GSM coders pull one value first and the gates
// two.
constexpr NativeRecord kRows[] = {
    {"GsmCodec", -3, {}, nullptr},
    {"_AudioCrunch4bit", 1, Native__AudioCrunch4bit, "fun [S] S"},
    {"_AudioDecrunch4bit", 1, Native__AudioDecrunch4bit, "fun [S] S"},
    {"_AudioCrunch2bit", 1, Native__AudioCrunch2bit, "fun [S] S"},
    {"_AudioDecrunch2bit", 1, Native__AudioDecrunch2bit, "fun [S] S"},
    {"_AudioUninterpol2", 1, Native__AudioUninterpol2, "fun [S] S"},
    {"_AudioInterpol2", 1, Native__AudioInterpol2, "fun [S] S"},
    {"_AudioGsmInit", 0, Native__AudioGsmInit, "fun [] GsmCodec"},
    {"_AudioGsmDestroy", 1, Native__AudioGsmDestroy, "fun [GsmCodec] I"},
    {"_AudioGsmSetNoiseLevel", 1, Native__AudioGsmSetNoiseLevel, "fun [I] I"},
    {"_AudioGsmEncode", 2, Native__AudioGsmEncode, "fun [S GsmCodec] S"},
    {"_AudioGsmEncode16", 2, Native__AudioGsmEncode16, "fun [S GsmCodec] S"},
    {"_AudioGsmDecode", 2, Native__AudioGsmDecode, "fun [S GsmCodec] S"},
    {"_AudioGsmDecode16", 2, Native__AudioGsmDecode16, "fun [S GsmCodec] S"},
    {"_AudioNoiseGate8", 3, Native__AudioNoiseGate8, "fun [S I I] S"},
    {"_AudioNoiseGate16", 3, Native__AudioNoiseGate16, "fun [S I I] S"},
    {"_AudioNormalyse8", 1, Native__AudioNormalyse8, "fun [S] S"},
    {"_AudioNormalyse16", 1, Native__AudioNormalyse16, "fun [S] S"},
    {"_AudioGetLevel8", 1, Native__AudioGetLevel8, "fun [S] I"},
    {"_AudioGetLevel16", 1, Native__AudioGetLevel16, "fun [S] I"},
};

}  // namespace

int RegisterAudioCmpPackage(Machine* m) {
  // Each registration restores the default, so a level set by a script before it does not carry
  // over.
  noise_level = kDefaultNoiseLevel;
  return RegisterPackage2D(m, "AudioCmp.pkg", kRows);
}
