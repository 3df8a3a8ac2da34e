// Glyphs per second drawn by _TXTout (as _DRAWtext into 24- and 8-bit
// bitmaps, and into a window), a script loop calling the native, with the
// 2D plug-in loaded on a script machine.
#include <benchmark/benchmark.h>

#include <string>

#include "gfx2d/gfx2d_fixture.h"
#include "platform/messages/window_state.h"

namespace {

// 43 glyphs a call, 256 calls a run.
constexpr int kGlyphs = 43 * 256;

const char kScript[] = R"(
typeof bmp = ObjBitmap;;
typeof bmp8 = ObjBitmap8;;
typeof win = ObjWin;;
typeof font = ObjFont;;
fun open()= set bmp = _CRbitmap _channel 640 480; set bmp8 = _CRbitmap8 _channel 640 480;
  set win = _CRwindow _channel nil 0 0 640 480 WN_NORMAL "bench";
  set font = _CRfont _channel 0-16 0 0 "DejaVu Sans"; 0;;
fun line()= "The quick brown fox jumps over the lazy dog";;
fun draw24(n)= if n == 0 then 0 else (_DRAWtext bmp font 10 n 0 0xff line; draw24 n-1);;
fun draw8(n)= if n == 0 then 0 else (_DRAWtext8 bmp8 font 10 n 0 0xff line; draw8 n-1);;
fun drawWin(n)= if n == 0 then 0 else (_TXTout win font 10 n 0 0xff line; drawWin n-1);;
)";

void Glyphs(benchmark::State& state, const char* command) {
  WndSetDesktopSize(1024, 768);
  Gfx2DScript script(kScript);
  script.Run("open");
  for (auto _ : state) script.Run(command);
  state.counters["glyphs/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kGlyphs, benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(Glyphs, bitmap24, "draw24 100");
BENCHMARK_CAPTURE(Glyphs, bitmap8, "draw8 100");
BENCHMARK_CAPTURE(Glyphs, window, "drawWin 100");

}  // namespace

BENCHMARK_MAIN();
