// Windows of the platform layer: pointer moves through the input router to
// a window's procedure, and a 1024 by 768 window of 100 children composed
// (and presented, on a display).
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/display/compose.h"
#include "platform/display/screen.h"
#include "platform/messages/input.h"
#include "platform/messages/window_state.h"

namespace {

// Both benchmarks make windows of one shared class before the timed loop and destroy the top one
// after it, so setup and teardown stay out of the measured time. The class's procedure counts the
// mouse moves that reach it, and that count becomes the reported rate.
int64_t moves_seen = 0;

intptr_t Count(WndHandle w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  if (message == kMsgMouseMove) moves_seen++;
  return WndDefaultProc(w, message, wparam, lparam);
}

WndHandle Make(uint32_t style, int x, int y, int w, int h, WndHandle parent) {
  // The static initializer runs on the first call only, so the class is registered once, before a
  // window names it.
  static const bool registered = WndRegisterClassEx({"WindowsBench", Count, 0, kSysColorMenu, 0});
  (void)registered;
  WndCreateInfo info;
  info.class_name = "WindowsBench";
  info.style = style;
  info.x = x;
  info.y = y;
  info.width = w;
  info.height = h;
  info.parent = parent;
  return WndCreateWindow(info);
}

void PointerMoves(benchmark::State& state) {
  WndHandle w = Make(kStylePopup | kStyleVisible, 0, 0, 800, 600, 0);
  int i = 0;
  for (auto _ : state) {
    // x runs from 10 to 709 and y from 10 to 509, inside the 800 by 600 window; i = 700 gives (10,
    // 210).
    InputPointer(10 + i % 700, 10 + i % 500);
    i++;
  }
  state.counters["moves/s"] = benchmark::Counter(static_cast<double>(moves_seen), benchmark::Counter::kIsRate);
  WndDestroy(w);
}
BENCHMARK(PointerMoves);

void Compose100Children(benchmark::State& state) {
  WndHandle top = Make(kStylePopup | kStyleVisible | kStyleCaption | kStyleSysMenu, 0, 0, 1026, 787, 0);
  // Ten columns by ten rows: child 37 lies at (700, 225), with gaps of 10 and 5 between
  // neighbours.
  for (int i = 0; i < 100; i++)
    Make(kStyleChild | kStyleVisible | kStyleBorder, (i % 10) * 100, (i / 10) * 75, 90, 70, top);
  Surface picture(0, 0, 0);
  for (auto _ : state) {
    WndInvalidate(top, nullptr, false);  // something changed: the whole picture again
    ComposeWindow(top, &picture);
    ScreenIdle();
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  WndDestroy(top);
}
BENCHMARK(Compose100Children);

}  // namespace

BENCHMARK_MAIN();
