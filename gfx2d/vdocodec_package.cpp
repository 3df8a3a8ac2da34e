// VDOCODEC.pkg: the frame codec's natives. The encoder keeps its own divisor
// table, so decoding a peer's frame between _JCompInit and _JComp changes
// nothing of what _JComp writes.
#include <vector>

#include "kernel/log.h"
#include "packages.h"
#include "plugin.h"
#include "registration.h"
#include "script_strings.h"
#include "video_codec.h"

namespace {

struct Encoder {
  bool ready = false;
  VideoCoefficients divisors;
};
Encoder encoder;

// fun [I] I: the argument, unclamped.
int Native__JCompInit(Machine* m) {
  encoder.divisors = VideoEncoderDivisors(ValueInt(Kernel()->StackPeek(m, 0)));
  encoder.ready = true;
  return 0;
}

const char* FrameFaultText(VideoFrameFault fault) {
  switch (fault) {
    case VideoFrameFault::kEmpty: return "_JComp : Image nulle\n";
    case VideoFrameFault::kWidth: return "_JComp : La largeur des images n'est pas un multiple de 8\n";
    case VideoFrameFault::kHeight: return "_JComp : La hauteur des images n'est pas un multiple de 8\n";
    default: return "_JComp : image too large\n";
  }
}

// fun [S I I] S: image, width, height.
int Native__JComp(Machine* m) {
  int32_t height = ValueInt(Kernel()->StackPull(m));
  int32_t width = ValueInt(Kernel()->StackPull(m));
  ScriptBytes image;
  const char* fault = nullptr;
  if (!StringBytes(m, Kernel()->StackPeek(m, 0), &image)) {
    fault = "\n_JComp : image is nil\n";
  } else if (!encoder.ready) {
    fault = "\n_JComp : no quality yet: call _JCompInit first\n";
  } else if (VideoFrameFault f = VideoFrameCheck(width, height); f != VideoFrameFault::kNone) {
    fault = FrameFaultText(f);
  } else if (image.length < VideoImageBytes(width, height)) {
    fault = "_JComp : image shorter than width x height x 4 bytes\n";
  }
  if (fault != nullptr) {
    Kernel()->LogPrintf(LogDebug, "%s", fault);
    Kernel()->StackPoke(m, 0, kNil);
    return 0;
  }
  std::vector<uint8_t> stream = VideoEncode(image.data, width, height, encoder.divisors);
  return ReturnNewString(m, stream.data(), stream.size());
}

// fun [S I I I] S: stream, height, width, quality.
int Native__JDecomp(Machine* m) {
  int quality = ValueInt(Kernel()->StackPull(m));
  int32_t width = ValueInt(Kernel()->StackPull(m));
  int32_t height = ValueInt(Kernel()->StackPull(m));
  ScriptBytes stream;
  if (!StringBytes(m, Kernel()->StackPeek(m, 0), &stream) || VideoFrameCheck(width, height) != VideoFrameFault::kNone) {
    Kernel()->StackPoke(m, 0, kNil);
    return 0;
  }
  std::vector<uint8_t> image(VideoImageBytes(width, height));
  VideoDecode(stream.data, stream.length, width, height, VideoDecoderMultipliers(quality), image.data());
  return ReturnNewString(m, image.data(), image.size());
}

constexpr NativeRecord kRows[] = {
    {"_JCompInit", 1, Native__JCompInit, "fun [I] I"},
    {"_JComp", 3, Native__JComp, "fun [S I I] S"},
    {"_JDecomp", 4, Native__JDecomp, "fun [S I I I] S"},
};

}  // namespace

// The codec starts without an encoder at every load.
int RegisterVideoCodecPackage(Machine* m) {
  encoder = {};
  return RegisterPackage2D(m, "VDOCODEC.pkg", kRows);
}
