/*
 * Mixes several sample buffers into one with a volume for each input and a master volume. A native
 * reads its two stack arguments into C++ vectors with ReadMix, runs Mix8 or Mix16 on them and
 * returns the samples with the number of clipped ones. Both mixers sum the scaled inputs at 64
 * bits in Accumulate and limit the range only after the master volume, so loud inputs of opposite
 * sign can still cancel out. Unusable input gives nil.
 */
#include "win/mixing.h"

#include <limits>

#include "kernel/natives.h"

namespace {

int64_t SaturatingProduct(int64_t a, int64_t b) {
  int64_t r;
  if (!__builtin_mul_overflow(a, b, &r)) return r;
  // An overflowing product has no zero factor, so the signs alone tell which limit it passed.
  return (a < 0) != (b < 0) ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
}

int64_t SaturatingSum(int64_t a, int64_t b) {
  int64_t r;
  if (!__builtin_add_overflow(a, b, &r)) return r;
  // A sum can overflow only when both terms have the same sign, so the sign of one is enough.
  return b < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
}

// Adds every input of exactly `bytes` bytes, `count` samples read by `sample`.
template <typename Sample>
std::vector<int64_t> Accumulate(const std::vector<MixInput>& inputs, size_t bytes, size_t count, Sample sample) {
  std::vector<int64_t> sum(count, 0);
  for (const MixInput& in : inputs) {
    // An input of another length is left out whole; it is neither cut nor padded.
    if (in.samples.size() != bytes) continue;
    // A volume of 256 is unity: 100 * 256 >> 8 is 100, and volume 128 gives 50. The shift is made
    // for each input, before the sum.
    for (size_t i = 0; i < count; i++) sum[i] = SaturatingSum(sum[i], SaturatingProduct(in.volume, sample(in, i)) >> 8);
  }
  return sum;
}

// [[volume samples] ...] and the master volume on the stack, as the mixers read them.
bool ReadMix(Machine* m, std::vector<MixInput>* inputs, int64_t* master) {
  Value v = StackPeek(m, 0);
  *master = v == kNil || ValueInt(v) < 0 ? 0 : ValueInt(v);
  // The list is the first argument and so lies below the master volume.
  for (Value cell = StackPeek(m, 1); cell != kNil; cell = ListTail(m, cell)) {
    Value pair = ListHead(m, cell);
    MixInput in{0, {}};
    bool has_samples = false;
    // A nil or too short pair still becomes an input, silent and without samples. In first place
    // it ends the reading instead.
    if (pair != kNil && BlockSize(m, RefBlock(pair)) >= 2) {
      Value volume = BlockGetField(m, RefBlock(pair), 0);
      in.volume = volume == kNil || ValueInt(volume) < 0 ? 0 : ValueInt(volume);
      Value samples = BlockGetField(m, RefBlock(pair), 1);
      has_samples = samples != kNil;
      in.samples = StringBytes(m, samples);
    }
    // The first pair decides the length; without samples there is no mix.
    if (inputs->empty() && !has_samples) return false;
    inputs->push_back(std::move(in));
  }
  return !inputs->empty();
}

// Samples, clip count and the tuple size 2 are pushed in that order for StackMakeTuple, then the
// tuple replaces the two arguments.
int ReturnMix(Machine* m, const MixResult& r) {
  if (StackPushBuffer(m, r.samples.data(), static_cast<int32_t>(r.samples.size())) != 0 ||
      StackPush(m, IntValue(r.clips)) != 0 || StackPush(m, IntValue(2)) != 0 || StackMakeTuple(m) != 0)
    return ErrMemory;
  return NativeReturnTop(m, 2);
}

// The mixer is a template argument, so each instance is a plain function that fits a native
// record.
template <bool (*Mix)(const std::vector<MixInput>&, int64_t, MixResult*)>
int NativeMix(Machine* m) {
  std::vector<MixInput> inputs;
  int64_t master;
  MixResult result;
  if (!ReadMix(m, &inputs, &master) || !Mix(inputs, master, &result)) return NativeReturn(m, 2, kNil);
  return ReturnMix(m, result);
}

}  // namespace

bool Mix8(const std::vector<MixInput>& inputs, int64_t master, MixResult* out) {
  if (inputs.empty() || inputs[0].samples.empty()) return false;
  size_t n = inputs[0].samples.size();
  auto sum = Accumulate(inputs, n, n, [](const MixInput& in, size_t i) {
    // Unsigned samples rest at 128, so that is subtracted before scaling and added again on
    // output.
    return static_cast<int64_t>(static_cast<unsigned char>(in.samples[i])) - 128;
  });
  out->samples.assign(n, 0);
  out->clips = 0;
  for (size_t i = 0; i < n; i++) {
    // The product still carries the master's factor of 256, so the limits are 128 * 256. With
    // master 256 a sum of 100 gives 25600 and the byte 228; a sum of 130 gives 33280, which is
    // stored as 255 and counted as a clip.
    int64_t v = SaturatingProduct(master, sum[i]);
    if (v >= 32768 || v < -32768) out->clips++;
    out->samples[i] = static_cast<char>(v >= 32768 ? 255 : v < -32768 ? 0 : (v >> 8) + 128);
  }
  return true;
}

bool Mix16(const std::vector<MixInput>& inputs, int64_t master, MixResult* out) {
  if (inputs.empty() || inputs[0].samples.size() < 2) return false;
  // Whole samples only: 5 bytes count as 2 samples and give 4 bytes of output.
  size_t n = inputs[0].samples.size() / 2;
  auto sum = Accumulate(inputs, 2 * n, n, [](const MixInput& in, size_t i) {
    auto lo = static_cast<unsigned char>(in.samples[2 * i]);
    auto hi = static_cast<unsigned char>(in.samples[2 * i + 1]);
    // The bytes are joined low first and reinterpreted as signed: 00 80 becomes -32768, FF FF
    // becomes -1.
    return static_cast<int64_t>(static_cast<int16_t>(static_cast<uint16_t>(lo | hi << 8)));
  });
  out->samples.assign(2 * n, 0);
  out->clips = 0;
  for (size_t i = 0; i < n; i++) {
    int64_t v = SaturatingProduct(master, sum[i]);
    // The limits are 32768 * 256, for the same reason as in Mix8.
    if (v >= 0x800000 || v < -0x800000) out->clips++;
    int64_t s = v >= 0x800000 ? 32767 : v < -0x800000 ? -32768 : v >> 8;
    auto word = static_cast<uint16_t>(static_cast<int16_t>(s));
    out->samples[2 * i] = static_cast<char>(word & 0xff);
    out->samples[2 * i + 1] = static_cast<char>(word >> 8);
  }
  return true;
}

namespace {

// The number is the count of arguments on the stack; it must agree with the type text and with the
// count the native removes on return.
constexpr NativeRecord kMixNatives[] = {
    {"_mix8", 2, NativeMix<Mix8>, "fun[[[I S] r1] I] [S I]"},
    {"_mix16", 2, NativeMix<Mix16>, "fun[[[I S] r1] I] [S I]"},
};

}  // namespace

std::span<const NativeRecord> MixNatives() { return kMixNatives; }
