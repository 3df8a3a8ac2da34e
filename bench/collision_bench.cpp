// Exact collision on many triangles: the box tree of a sphere of 19,800
// triangles built, and two such spheres tested statically (crossing, all
// contacts and the first one) and swept into each other, per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "Collision/exact_collide.h"
#include "Collision/exact_model.h"

namespace {

constexpr int kRings = 100, kSegments = 100;  // 19,800 triangles

struct Sphere {
  ExactModel model;
  Sphere() {
    ExactModelInit(&model);
    ExactModelStart(&model);
    auto point = [](int ring, int seg, float out[3]) {
      const float t = 3.1415927f * static_cast<float>(ring) / kRings;
      const float p = 6.2831855f * static_cast<float>(seg) / kSegments;
      out[0] = std::sin(t) * std::cos(p), out[1] = std::sin(t) * std::sin(p), out[2] = std::cos(t);
    };
    int32_t id = 0;
    for (int r = 0; r < kRings; r++)
      for (int s = 0; s < kSegments; s++) {
        float a[3], b[3], c[3], d[3];
        point(r, s, a), point(r + 1, s, b), point(r + 1, s + 1, c), point(r, s + 1, d);
        // The triangles that close on a pole would have no area.
        if (r != kRings - 1) ExactModelAddTriangle(&model, a, b, c, id++);
        if (r != 0) ExactModelAddTriangle(&model, a, c, d, id++);
      }
  }
  ~Sphere() { ExactModelFree(&model); }
};

ExactPlacement At(float x) { return ExactPlacement{{1, 0, 0, 0, 1, 0, 0, 0, 1}, {x, 0, 0}, 1}; }

void BM_Build(benchmark::State& state) {
  Sphere s;
  for (auto _ : state) benchmark::DoNotOptimize(ExactModelBuild(&s.model));
  state.counters["triangles"] = s.model.triangleCount;
}
BENCHMARK(BM_Build)->Unit(benchmark::kMillisecond);

void BM_Collide(benchmark::State& state) {
  Sphere a, b;
  ExactModelBuild(&a.model);
  ExactModelBuild(&b.model);
  const int32_t flag = static_cast<int32_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(ExactCollide(At(0), &a.model, At(1.5f), &b.model, flag));
  state.counters["contacts"] = ExactResults().contactCount;
}
BENCHMARK(BM_Collide)->Arg(0)->Arg(kExactFirstContact)->Unit(benchmark::kMicrosecond);

void BM_Sweep(benchmark::State& state) {
  Sphere a, b;
  ExactModelBuild(&a.model);
  ExactModelBuild(&b.model);
  const float move[3] = {2, 0, 0}, still[3] = {0, 0, 0};
  for (auto _ : state) benchmark::DoNotOptimize(ExactSweptCollide(At(0), move, &a.model, At(3), still, &b.model, 1));
  state.counters["contacts"] = ExactResults().contactCount;
  state.counters["time"] = ExactResults().earliestTime;
}
BENCHMARK(BM_Sweep)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
