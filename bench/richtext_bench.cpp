// Lines per second appended in alternating formats to a rich text of
// 10,000 lines, through richtext.pkg as scripts call it.
#include <benchmark/benchmark.h>

#include "gfx2d/gfx2d_fixture.h"

namespace {

const char kScript[] = R"(
typeof rt = ObjRichText;;
fun rep(s, n)= if n == 0 then "" else let rep s (n/2) -> h in let strcat h h -> hh in
  if (n - (n/2)*2) == 1 then strcat hh s else hh;;
fun open()= set rt = _CRrichText _channel _CRwindow _channel nil 0 0 600 400 WN_NORMAL "bench" 0 0 580 380 0 ""; 0;;
fun reset()= _SETtextRichText rt rep "x\n" 10000 "DejaVu Sans" 10 0 0; 0;;
fun addBold()= _ADDtextRichText rt "bold line\n" "DejaVu Sans" 10 255 2; 0;;
fun addItalic()= _ADDtextRichText rt "italic line\n" "DejaVu Serif" 12 65280 4; 0;;
fun count()= _fooS itoa _GETlineCountRichText rt; 0;;
)";

void AppendAlternatingFormats(benchmark::State& state) {
  Gfx2DScript script(kScript);
  script.Run("open");
  script.Run("reset");
  int appended = 0;
  for (auto _ : state) {
    script.Run(appended % 2 == 0 ? "addBold" : "addItalic");
    // The text holds less than 32,000 bytes: start again from 10,000 lines.
    if (++appended % 1000 == 0) {
      state.PauseTiming();
      script.Run("reset");
      state.ResumeTiming();
    }
  }
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  script.Printed();
  script.Run("count");
  state.SetLabel("lines " + script.Printed().substr(0, 12));
}
BENCHMARK(AppendAlternatingFormats);

}  // namespace

BENCHMARK_MAIN();
