// Scenes over Mesa (llvmpipe): frames per second of 100 meshes of 1,000
// faces each in a 640 x 480 context, static (drawn from display lists) and
// moving (turned every frame, drawn by the direct-mode passes), all four
// passes with fog and a light; the same scene's software frames into a
// 640 x 480 bitmap, filled and in wire; and the load of that 100,000-face
// scene text from a string and from a file.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/frame_gl.h"
#include "engine/mesh.h"
#include "engine/modes.h"
#include "engine/node_update.h"
#include "engine/scanlines.h"
#include "engine/session.h"
#include "engine/software_frame.h"
#include "platform/display/window.h"
#include "platform/gl/gl.h"
#include "platform/messages/window_state.h"
#include "scenefile/scene_reader.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr int kGrid = 10;                  // meshes per row and column
constexpr int kQuadsX = 25, kQuadsY = 20;  // 500 quads: 1,000 faces a mesh

// A camera, a light and 10 x 10 rippled patches with texture coordinates,
// in a shell; the patches fill most of the view.
std::string SceneText() {
  std::string text =
      "material Skin {\ncolor 0xc08040\ntype GOURAUD\n}\n"
      "shell Scene {\n0 0 0 0 0 0\n"
      "camera Eye {\n0 0 -1700 0 0 0\n320 320 320 240\n10 2000 5000\n}\n"
      "light Sun {\n0 0 -1700 0 0 0\npara 32 64\n}\n";
  char line[160];
  for (int gy = 0; gy < kGrid; gy++)
    for (int gx = 0; gx < kGrid; gx++) {
      std::snprintf(line, sizeof line, "mesh Patch%d {\n%d %d 0 0 0 0\n", gy * kGrid + gx, (gx - kGrid / 2) * 320 + 160,
                    (gy - kGrid / 2) * 240 + 120);
      text += line;
      for (int y = 0; y <= kQuadsY; y++)
        for (int x = 0; x <= kQuadsX; x++) {
          double z = 12.0 * std::sin(x * 0.7) * std::cos(y * 0.9);
          std::snprintf(line, sizeof line, "%d %d %.2f\n", x * 10 - 125, y * 10 - 100, z);
          text += line;
        }
      text += "Skin\n";
      for (int y = 0; y < kQuadsY; y++)
        for (int x = 0; x < kQuadsX; x++) {
          int a = y * (kQuadsX + 1) + x, b = a + 1, c = b + kQuadsX + 1, d = a + kQuadsX + 1;
          int u0 = x * 255 / kQuadsX, u1 = (x + 1) * 255 / kQuadsX;
          int v0 = y * 255 / kQuadsY, v1 = (y + 1) * 255 / kQuadsY;
          std::snprintf(line, sizeof line, "%d %d %d %d %d %d %d %d %d %d %d %d\n", a, u0, v0, b, u1, v0, c, u1, v1, d,
                        u0, v1);
          text += line;
        }
      text += "}\n";
    }
  return text + "}\n";
}

const std::string& Text() {
  static const std::string text = SceneText();
  return text;
}

intptr_t Plain(WndHandle w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  return WndDefaultProc(w, message, wparam, lparam);
}

// A window's context made current and a session with the scene loaded.
struct Stage {
  WndHandle window = 0;
  uint32_t dc = 0, context = 0;
  std::unique_ptr<Session3d> session;
  CameraNode* camera = nullptr;
  SceneNode* top = nullptr;

  Stage() {
    HardwareMode = 1;
    WndRegisterClass("scene bench", Plain);
    WndCreateInfo info;
    info.class_name = "scene bench";
    info.style = kStylePopup;
    info.width = kWidth, info.height = kHeight;
    window = WndCreateWindow(info);
    WndSetClientSize(window, kWidth, kHeight, 0);
    dc = GlGetDc(window);
    if (!GlSetPixelFormat(dc, 1) || (context = GlCreateContext(dc, 0)) == 0 || !GlMakeCurrent(dc, context)) return;
    session = std::make_unique<Session3d>(true);
    Session3d* s = session.get();
    if (!SessionCreateRoot(s) || SceneLoadFromString(s, Text().c_str(), s->root, 100, SceneLoadHooks()) != 0) return;
    top = static_cast<SceneNode*>(s->root->firstChild);
    for (TreeNode* n = top->firstChild; n != nullptr; n = n->next)
      if (n->type == kTypeCamera) camera = static_cast<CameraNode*>(n);
  }
  ~Stage() {
    session.reset();
    if (context != 0) GlDeleteContext(context);
    GlReleaseDc(window, dc);
    WndDestroy(window);
    HardwareMode = 0;
  }
  bool Ready(benchmark::State& state) {
    if (camera != nullptr) return true;
    state.SkipWithError(session ? SceneLoadResult().c_str() : "no OpenGL context");
    return false;
  }
  // The share of the frame's pixels that are not the background.
  double Covered() {
    std::vector<uint8_t> pixels(size_t{kWidth} * kHeight * 4);
    Gl().ReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    size_t drawn = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) drawn += pixels[i] != 64 || pixels[i + 1] != 32 ? 1 : 0;
    return static_cast<double>(drawn) / (kWidth * kHeight);
  }
  // One frame as the render natives draw it, finished by the driver.
  void Frame() {
    Session3d* s = session.get();
    SessionSetCamera(s, camera);
    SceneUpdateNodeMatrix(s->root, nullptr, top, KMatrix(), 1.0f, true);
    SessionRenderGl(s, 0.25f, 0.125f, 0.0625f, top, false, false, true);
    Gl().Finish();
  }
};

void FramesStatic(benchmark::State& state) {
  Stage stage;
  if (!stage.Ready(state)) return;
  stage.Frame();  // compiles the display lists
  for (auto _ : state) stage.Frame();
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["covered"] = stage.Covered();
}
BENCHMARK(FramesStatic)->Unit(benchmark::kMillisecond);

void FramesMoving(benchmark::State& state) {
  Stage stage;
  if (!stage.Ready(state)) return;
  Session3d* s = stage.session.get();
  for (int32_t i = 0; i < s->topologies.count; i++) static_cast<Topology*>(s->topologies.items[i])->isStatic = 0;
  float turn = 0;
  for (auto _ : state) {
    turn += 1.0f;
    for (TreeNode* n = stage.top->firstChild; n != nullptr; n = n->next)
      if (n->type == kTypeMesh) {
        auto* mesh = static_cast<MeshNode*>(n);
        mesh->transform.angles[1] = turn;
        mesh->transform.dirty = 1;
      }
    stage.Frame();
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["covered"] = stage.Covered();
}
BENCHMARK(FramesMoving)->Unit(benchmark::kMillisecond);

// Software frames of the scene in a software session into a 24-bit bitmap.
void FramesSoftware(benchmark::State& state, bool wire) {
  HardwareMode = 0;
  ScanlineDepthReserve(kScanlineDepthEntries);
  BuildShadeTables();
  Session3d s(false);
  if (!SessionCreateRoot(&s) || SceneLoadFromString(&s, Text().c_str(), s.root, 100, SceneLoadHooks()) != 0) {
    state.SkipWithError(SceneLoadResult().c_str());
    return;
  }
  auto* top = static_cast<SceneNode*>(s.root->firstChild);
  CameraNode* camera = nullptr;
  for (TreeNode* n = top->firstChild; n != nullptr; n = n->next)
    if (n->type == kTypeCamera) camera = static_cast<CameraNode*>(n);
  const int32_t pitch = kWidth * 3;
  std::vector<uint8_t> pixels(static_cast<size_t>(pitch) * kHeight);
  const BitmapView view{pixels.data(), pitch, kWidth, kHeight};
  for (auto _ : state) {
    SessionSetCamera(&s, camera);
    SceneUpdateNodeMatrix(s.root, nullptr, top, KMatrix(), 1.0f, true);
    SessionRenderSoft(&s, view, 0.25f, 0.125f, 0.0625f, top, wire, false, true);
  }
  size_t drawn = 0;
  for (size_t i = 0; i < pixels.size(); i += 3) drawn += pixels[i] != 16 || pixels[i + 1] != 32 ? 1 : 0;
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["covered"] = static_cast<double>(drawn) / (kWidth * kHeight);
}
void FramesSoftwareFilled(benchmark::State& state) { FramesSoftware(state, false); }
void FramesSoftwareWire(benchmark::State& state) { FramesSoftware(state, true); }
BENCHMARK(FramesSoftwareFilled)->Unit(benchmark::kMillisecond);
BENCHMARK(FramesSoftwareWire)->Unit(benchmark::kMillisecond);

// Loads of the whole text into a fresh session, from the string or a file.
void Load(benchmark::State& state, bool fromFile) {
  const std::string& text = Text();
  FILE* file = nullptr;
  if (fromFile) {
    file = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), file);
  }
  for (auto _ : state) {
    state.PauseTiming();  // making and deleting the session is not the load
    auto s = std::make_unique<Session3d>(false);
    if (!SessionCreateRoot(s.get())) {
      state.SkipWithError("no root");
      break;
    }
    if (file != nullptr) std::rewind(file);
    state.ResumeTiming();
    int status = file != nullptr ? SceneLoadFromFile(s.get(), file, s->root, 100, SceneLoadHooks())
                                 : SceneLoadFromString(s.get(), text.c_str(), s->root, 100, SceneLoadHooks());
    if (status != 0) {
      state.SkipWithError(SceneLoadResult().c_str());
      break;
    }
    state.PauseTiming();
    s.reset();
    state.ResumeTiming();
  }
  if (file != nullptr) std::fclose(file);
  state.counters["faces/s"] =
      benchmark::Counter(100000.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["MB/s"] =
      benchmark::Counter(static_cast<double>(text.size()) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}
void LoadString(benchmark::State& state) { Load(state, false); }
void LoadFile(benchmark::State& state) { Load(state, true); }
BENCHMARK(LoadString)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
