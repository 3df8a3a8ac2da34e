// Reflexes per second: pointer moves injected through the input router reach
// a script window's cursor-move reflex, through the kernel's hook and the
// interpreter, with the 2D plug-in loaded as the launcher loads it.
#include <benchmark/benchmark.h>

#include "gfx2d/gfx2d_fixture.h"
#include "platform/messages/input.h"
#include "platform/messages/window_state.h"

namespace {

const char kScript[] = R"(
var moves = 0;;
fun onCursor(w, p, x, y, k)= set moves = moves + 1; 0;;
fun open()= _CBcursorMove _CRwindow _channel nil 0 0 800 600 WN_NORMAL "bench" @onCursor 0; 0;;
fun report()= _fooS strcat "moves " itoa moves; 0;;
)";

void PointerMovesToReflexes(benchmark::State& state) {
  Gfx2DScript script(kScript);
  script.Run("open");
  WndHandle w = WndChildren(0).front();
  int x = 0, y = 0;
  WndClientToScreen(w, &x, &y);
  int i = 0;
  for (auto _ : state) {
    InputPointer(x + i % 700, y + (i / 700) % 500);
    i++;
  }
  state.counters["reflexes/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  script.Printed();
  script.Run("report");
  state.SetLabel(script.Printed().substr(0, 40));
}
BENCHMARK(PointerMovesToReflexes);

}  // namespace

BENCHMARK_MAIN();
