// 3D surfaces over Mesa (llvmpipe): swaps of a 640 x 480 surface shown in a
// window, and copies of a 512 x 512 picture into a surface and back out, per
// second, with both plug-ins loaded on a kernel machine.
#include <benchmark/benchmark.h>

#include "kernel/records2d.h"
#include "kernel/veskobj.h"
#include "kivgl/kivgl_fixture.h"
#include "platform/display/window.h"
#include "platform/messages/window_state.h"

namespace {

// Natives are called straight from C++, with no script, on a machine that Bench sets up. Values
// they take are held on the machine's stack and named by slot: Keep pushes one and gives its slot,
// and Arg::Held passes it on. Both benchmarks look up their natives and make their objects before
// the loop, so that work is not timed.
const Arg kChannel = I(7);

// Both plug-ins, a window value and the natives the benchmarks call.
struct Bench {
  // The order of the members matters: load needs the machine, and env must be read after the load,
  // as N looks names up in that slot.
  TestMachine tm;
  Machine* m = tm.get();
  KivGlLoad load{m, ""};
  int32_t env = StackGetTop(m);
  NativeFunction N(const char* name) { return Native2D(m, StackGetAt(m, env, 0), name); }
  // Pushes the value; its slot.
  int32_t Keep(Value v) {
    StackPush(m, v);
    return StackGetTop(m);
  }
  int32_t Window(int width, int height) {
    WndCreateInfo info;
    info.class_name = "GenericClass";
    info.style = kStylePopup;
    info.width = width, info.height = height;
    WndHandle w = WndCreateWindow(info);
    int32_t record = BlockAllocZero(m, kWindowRecordFields, 0);
    reinterpret_cast<int32_t*>(BlockData(m, record))[WindowHandle] = static_cast<int32_t>(w);
    // The record waits on the stack while the handle block is allocated; StackPull then moves it
    // into that block, leaving the stack level for Keep.
    StackPush(m, RefValue(record));
    int32_t handle = BlockAlloc(m, kHandleBlock2DFields, 1);
    BlockSetField(m, handle, Handle2DKind, IntValue(Kind2DWindow));
    BlockSetField(m, handle, Handle2DParent, kNil);
    BlockSetField(m, handle, Handle2DRecord, StackPull(m));
    BlockSetField(m, handle, Handle2DSource, kNil);
    return Keep(RefValue(handle));
  }
  // Runs before the members are destroyed, so the machine is still there to destroy the channel's
  // objects.
  ~Bench() { ObjectDestroyChannelObjects(m, kChannel.word); }
};

void SurfaceSwaps(benchmark::State& state) {
  Bench b;
  int32_t w = b.Window(640, 480);
  int32_t s = b.Keep(CallNative(b.m, b.N("_CRsurface"), {kChannel, I(640), I(480)}));
  CallNative(b.m, b.N("_FILLsurface"), {Arg::Held(s), I(0x336699)});
  NativeFunction blt = b.N("_BLTsurface");
  for (auto _ : state) CallNative(b.m, blt, {Arg::Held(w), I(0), I(0), Arg::Held(s), I(0), I(0), I(640), I(480)});
  state.counters["swaps/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(SurfaceSwaps)->Unit(benchmark::kMillisecond);

void SurfaceCopies(benchmark::State& state) {
  Bench b;
  int32_t s = b.Keep(CallNative(b.m, b.N("_CRsurface"), {kChannel, I(513), I(513)}));
  int32_t picture = b.Keep(CallNative(b.m, b.N("_CRbitmap"), {kChannel, I(512), I(512)}));
  NativeFunction in = b.N("_Bitmap2Surface"), out = b.N("_Surface2Bitmap");
  for (auto _ : state) {
    CallNative(b.m, in, {Arg::Held(s), I(0), I(0), Arg::Held(picture), I(0), I(0), I(512), I(512), kNilArg});
    CallNative(b.m, out, {Arg::Held(picture), I(0), I(0), Arg::Held(s), I(0), I(0), I(512), I(512), kNilArg});
  }
  // An iteration copies once in and once out, so 100 iterations count as 200 copies.
  state.counters["copies/s"] =
      benchmark::Counter(static_cast<double>(2 * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(SurfaceCopies)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
