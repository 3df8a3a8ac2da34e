/*
 * Turns a list of triangles into a binary tree of oriented boxes. A model is initialised, started,
 * given its triangles one by one and then built: the build takes the area, mean and second moments
 * of the triangles, lays a box along the widest spread of a group, cuts the group at its mean and
 * recurses down to one triangle. Boxes are worked out in model space and moved into their parent's
 * frame on the way back up. The recursion shares its arrays through gBuild, so two builds must not
 * run at the same time.
 */
#include "exact_model.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "exact_results.h"
#include "mat3.h"

namespace {

// For one triangle, centroid is the plain mean of its corners and second is weighted by area and
// taken about the model origin. In a running sum, centroid is the area-weighted sum and must be
// divided by area to become a point.
struct Moment {
  float area;
  float centroid[3];
  float second[9];
};

// The build's working data, alive for one build only.
struct BuildContext {
  ExactBox* boxes;
  int32_t nextFree;
  Moment* moments;
  ExactTriangle* triangles;
};
BuildContext gBuild;

void MomentClear(Moment* m) { std::memset(m, 0, sizeof *m); }

void MomentAccumulate(Moment* sum, const Moment& m) {
  for (int i = 0; i < 3; i++) sum->centroid[i] += m.area * m.centroid[i];
  for (int i = 0; i < 9; i++) sum->second[i] += m.second[i];
  sum->area += m.area;
}

void MomentMean(float out[3], const Moment& sum) {
  for (int i = 0; i < 3; i++) out[i] = sum.centroid[i] / sum.area;
}

// Moves the second moments from the origin to the group's mean by taking off area times mean times
// mean. The result is not divided by the area, which would scale the eigenvalues alike and leave
// the axes and their order unchanged.
void MomentCovariance(float out[9], const Moment& sum) {
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) out[3 * i + j] = sum.second[3 * i + j] - (sum.centroid[i] / sum.area) * sum.centroid[j];
}

void ComputeTriangleMoment(Moment* m, const float p[3], const float q[3], const float r[3]) {
  float u[3], v[3], n[3];
  mat3::Sub(u, q, p);
  mat3::Sub(v, r, p);
  mat3::Cross(n, u, v);
  m->area = 0.5f * std::sqrt(mat3::Dot(n, n));
  for (int i = 0; i < 3; i++) m->centroid[i] = (p[i] + q[i] + r[i]) * 0.33333334f;
  const float* c = m->centroid;
  for (int i = 0; i < 3; i++)
    for (int j = i; j < 3; j++) {
      const float points = p[i] * p[j] + q[i] * q[j] + r[i] * r[j];
      // This is the integral of the product of two coordinates over the triangle. For the corners
      // (0,0,0), (1,0,0) and (0,1,0) the xx entry is 0.5 * (9 * 1/9 + 1) / 12 = 1/12. A triangle
      // without area would add nothing that way, so it gives its bare corner products.
      const float s = m->area != 0 ? m->area * (9 * c[i] * c[j] + points) * 0.083333336f : points;
      m->second[3 * i + j] = m->second[3 * j + i] = s;
    }
}

// Cyclic Jacobi on the symmetric a (overwritten): the eigenvectors as the
// columns of v and the eigenvalues in d, unwritten when 50 sweeps do not
// converge. The number of sweeps.
int JacobiEigen(float a[9], float v[9], float d[3]) {
  constexpr int kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  // dd is the current diagonal, b the diagonal at the start of the sweep and z the changes
  // gathered during it. Rebuilding dd from b plus z after a sweep limits the rounding drift.
  float vv[9], b[3], dd[3], z[3] = {0, 0, 0};
  mat3::Identity(vv);
  for (int i = 0; i < 3; i++) b[i] = dd[i] = a[4 * i];
  auto at = [a](int r, int c) -> float& { return a[3 * r + c]; };
  auto rotate = [](float& x, float& y, float s, float tau) {
    const float g = x, h = y;
    x = g - s * (h + g * tau);
    y = h + s * (g - h * tau);
  };
  for (int sweep = 0; sweep < 50; sweep++) {
    const float sm = std::fabs(at(0, 1)) + std::fabs(at(0, 2)) + std::fabs(at(1, 2));
    if (sm == 0) {
      mat3::Copy(v, vv);
      for (int i = 0; i < 3; i++) d[i] = dd[i];
      return sweep;
    }
    const float threshold = sweep < 3 ? sm * 0.022222223f : 0.0f;
    for (const auto& pq : kPairs) {
      const int p = pq[0], q = pq[1];
      float& apq = at(p, q);
      const float g = 100.0f * std::fabs(apq);
      // After four sweeps, an entry so small that even 100 times its size leaves both diagonal
      // values unchanged in float is cleared, not rotated. This lets the sum reach the exact zero
      // tested above.
      if (sweep > 3 && std::fabs(dd[p]) + g == std::fabs(dd[p]) && std::fabs(dd[q]) + g == std::fabs(dd[q])) {
        apq = 0;
      } else if (std::fabs(apq) > threshold) {
        float h = dd[q] - dd[p], t;
        if (std::fabs(h) + g == std::fabs(h)) {
          t = apq / h;
        } else {
          const float theta = 0.5f * h / apq;
          // The smaller root of t² + 2·theta·t - 1 = 0 keeps the rotation at 45 degrees or less.
          // With both diagonal values 2 and apq 1, theta is 0 and t is 1, so the diagonal becomes
          // 1 and 3, the true eigenvalues.
          t = 1.0f / (std::fabs(theta) + std::sqrt(1.0f + theta * theta));
          if (theta < 0) t = -t;
        }
        const float c = 1.0f / std::sqrt(1 + t * t), s = t * c, tau = s / (1.0f + c);
        h = t * apq;
        z[p] -= h, z[q] += h, dd[p] -= h, dd[q] += h;
        apq = 0;
        for (int j = 0; j < p; j++) rotate(at(j, p), at(j, q), s, tau);
        for (int j = p + 1; j < q; j++) rotate(at(p, j), at(j, q), s, tau);
        for (int j = q + 1; j < 3; j++) rotate(at(p, j), at(q, j), s, tau);
        for (int j = 0; j < 3; j++) rotate(vv[3 * j + p], vv[3 * j + q], s, tau);
      }
    }
    for (int i = 0; i < 3; i++) b[i] += z[i], dd[i] = b[i], z[i] = 0;
  }
  std::fprintf(stderr, "eigen: too many iterations in Jacobi transform (%d).\n", 50);
  return 50;
}

void SwapColumns(float r[9], int a, int b) {
  for (int i = 0; i < 3; i++) {
    const float t = r[3 * i + a];
    r[3 * i + a] = r[3 * i + b];
    r[3 * i + b] = t;
  }
}

// The eigenvectors of the covariance k as columns, the largest eigenvalue's
// first. Without convergence the identity stands (the root's orientation).
int EigenAxesSorted(float r[9], const float k[9]) {
  float a[9], e[3] = {0, 0, 0};
  mat3::Copy(a, k);
  mat3::Identity(r);
  const int sweeps = JacobiEigen(a, r, e);
  // Only the first column is put in its place, since the split uses that axis alone; the other two
  // may come in either order. For eigenvalues (1, 3, 2) the third beats the first but not the
  // second, so column 1 moves to the front.
  if (e[2] > e[0]) {
    SwapColumns(r, 0, e[2] > e[1] ? 2 : 1);
  } else if (!(e[0] > e[1])) {
    SwapColumns(r, 0, 1);
  }
  return sweeps;
}

float Length(const float v[3]) { return std::sqrt(mat3::Dot(v, v)); }

// Any unit vector perpendicular to the unit vector a.
void Perpendicular(float out[3], const float a[3]) {
  const float x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
  mat3::Cross(out, a, std::fabs(a[0]) < 0.9f ? x : y);
  const float l = Length(out);
  for (int i = 0; i < 3; i++) out[i] /= l;
}

// A leaf box on its triangle: the longest edge, the normal and their cross
// product as axes. A segment takes a normal perpendicular to it and a point
// the model axes, so that its box still holds the triangle.
ExactStatus BoxFitTriangle(ExactBox* b, int32_t index) {
  const ExactTriangle& tri = gBuild.triangles[index];
  float u12[3], u23[3], u31[3];
  mat3::Sub(u12, tri.p1, tri.p2);
  mat3::Sub(u23, tri.p2, tri.p3);
  mat3::Sub(u31, tri.p3, tri.p1);
  const float d12 = mat3::Dot(u12, u12), d23 = mat3::Dot(u23, u23), d31 = mat3::Dot(u31, u31);
  const float* longest = d12 > d23 ? (d12 > d31 ? u12 : u31) : (d23 > d31 ? u23 : u31);
  float a0[3], a1[3], a2[3];
  const float l0 = Length(longest);
  mat3::Cross(a2, u12, u23);
  const float l2 = Length(a2);
  if (l0 == 0) {
    a0[0] = 1, a0[1] = 0, a0[2] = 0;
    a2[0] = 0, a2[1] = 0, a2[2] = 1;
  } else {
    for (int i = 0; i < 3; i++) a0[i] = longest[i] / l0;
    // A zero cross product means that the corners lie on one line, and one that is not finite
    // cannot be normalised. Either way the longest edge alone fixes the box.
    if (l2 == 0 || !std::isfinite(l2)) {
      Perpendicular(a2, a0);
    } else {
      for (int i = 0; i < 3; i++) a2[i] /= l2;
    }
  }
  mat3::Cross(a1, a2, a0);
  for (int i = 0; i < 3; i++) {
    b->rotation[3 * i] = a0[i];
    b->rotation[3 * i + 1] = a1[i];
    b->rotation[3 * i + 2] = a2[i];
  }
  float lo[3], hi[3];
  const float* points[3] = {tri.p1, tri.p2, tri.p3};
  for (int k = 0; k < 3; k++) {
    float p[3];
    mat3::TMulVec(p, b->rotation, points[k]);
    for (int i = 0; i < 3; i++) {
      lo[i] = k == 0 ? p[i] : std::fmin(lo[i], p[i]);
      hi[i] = k == 0 ? p[i] : std::fmax(hi[i], p[i]);
    }
  }
  float mid[3];
  for (int i = 0; i < 3; i++) mid[i] = (lo[i] + hi[i]) / 2, b->halfSizes[i] = (hi[i] - lo[i]) / 2;
  mat3::MulVec(b->centre, b->rotation, mid);
  // Bit 0 is free to mark a leaf because a triangle's address is a multiple of 4. The link points
  // into the model's own array, so that array must not move or be freed while the tree is in use.
  b->link = reinterpret_cast<uintptr_t>(&tri) | 1u;
  return ExactOk;
}

ExactStatus BoxSplit(ExactBox* b, int32_t* t, int32_t n);

// A child box of its group (the first n indices at t), split and then
// expressed in its parent's frame.
ExactStatus BoxChild(ExactBox* child, const ExactBox* parent, int32_t* t, int32_t n, const Moment& sum) {
  if (n < 2) {
    BoxFitTriangle(child, t[0]);
  } else {
    float k[9];
    MomentMean(child->centre, sum);
    MomentCovariance(k, sum);
    if (EigenAxesSorted(child->rotation, k) > 30) mat3::Identity(child->rotation);
    const ExactStatus s = BoxSplit(child, t, n);
    if (s != ExactOk) return s;
  }
  // The change of frame waits until the child's subtree is finished, because the split compares
  // the child with model-space triangles and places the grandchildren against its model-space box.
  // The parent is still in model space too: its own conversion comes after both of its children.
  float r[9], d[3];
  mat3::TMul(r, parent->rotation, child->rotation);
  mat3::Copy(child->rotation, r);
  mat3::Sub(d, child->centre, parent->centre);
  mat3::TMulVec(child->centre, parent->rotation, d);
  return ExactOk;
}

// On entry the rotation is set and the centre holds the triangles' mean.
ExactStatus BoxSplit(ExactBox* b, int32_t* t, int32_t n) {
  if (n == 1) return BoxFitTriangle(b, t[0]);
  const float axis[3] = {b->rotation[0], b->rotation[3], b->rotation[6]};
  // Taken before the centre is overwritten with the middle of the box further down.
  const float split = mat3::Dot(axis, b->centre);
  float lo[3], hi[3];
  mat3::TMulVec(lo, b->rotation, gBuild.triangles[t[0]].p1);
  for (int c = 0; c < 3; c++) hi[c] = lo[c];
  Moment sums[2];
  MomentClear(&sums[0]);
  MomentClear(&sums[1]);
  int32_t k = 0;
  for (int32_t i = 0; i < n; i++) {
    const ExactTriangle& tri = gBuild.triangles[t[i]];
    for (const float* point : {tri.p1, tri.p2, tri.p3}) {
      float p[3];
      mat3::TMulVec(p, b->rotation, point);
      for (int c = 0; c < 3; c++) lo[c] = std::fmin(lo[c], p[c]), hi[c] = std::fmax(hi[c], p[c]);
    }
    const Moment& m = gBuild.moments[t[i]];
    // Two triangles are always parted, one to a side. Otherwise a centroid exactly on the plane
    // goes to the second group.
    const bool first = n == 2 ? i == 0 : mat3::Dot(axis, m.centroid) < split;
    MomentAccumulate(&sums[first ? 0 : 1], m);
    if (first) {
      const int32_t swap = t[i];
      t[i] = t[k];
      t[k++] = swap;
    }
  }
  // The plane parted nothing, as when the triangles share one centroid. Halving the list by
  // position, 5 into 2 and 3, makes both groups smaller so that the recursion ends, and the sums
  // are redone to match.
  if (k == 0 || k == n) {
    k = n / 2;
    MomentClear(&sums[0]);
    MomentClear(&sums[1]);
    for (int32_t i = 0; i < n; i++) MomentAccumulate(&sums[i < k ? 0 : 1], gBuild.moments[t[i]]);
  }
  float mid[3];
  for (int c = 0; c < 3; c++) mid[c] = (lo[c] + hi[c]) / 2, b->halfSizes[c] = (hi[c] - lo[c]) / 2;
  mat3::MulVec(b->centre, b->rotation, mid);
  ExactBox* children = gBuild.boxes + gBuild.nextFree;
  b->link = reinterpret_cast<uintptr_t>(children);
  // The pair is reserved before either child recurses, which keeps siblings side by side. Parting
  // n triangles takes n - 1 splits of two boxes each, so with the root 2n - 1 boxes are used, 5
  // for 3 triangles, within the 2n allocated.
  gBuild.nextFree += 2;
  const ExactStatus s = BoxChild(&children[0], b, t, k, sums[0]);
  if (s != ExactOk) return s;
  return BoxChild(&children[1], b, t + k, n - k, sums[1]);
}

ExactStatus ExactModelBuildHierarchy(ExactModel* model) {
  const int32_t n = model->triangleCount;
  std::free(model->boxes);
  model->boxCount = 2 * n;
  model->boxes = static_cast<ExactBox*>(std::malloc(sizeof(ExactBox) * static_cast<size_t>(2 * n)));
  if (model->boxes == nullptr) return ExactModelNoMemory;
  auto* moments = static_cast<Moment*>(std::malloc(sizeof(Moment) * static_cast<size_t>(n)));
  auto* indices = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * static_cast<size_t>(n)));
  // Clearing gBuild keeps pointers to the freed arrays from outliving the build. After a failure
  // the unfinished tree goes too, and boxes is left null.
  auto release = [&](bool boxesToo) {
    std::free(moments);
    std::free(indices);
    if (boxesToo) std::free(model->boxes), model->boxes = nullptr;
    gBuild = BuildContext{};
  };
  if (moments == nullptr || indices == nullptr) {
    release(true);
    return ExactModelNoMemory;
  }
  gBuild = BuildContext{model->boxes, 1, moments, model->triangles};
  float smallest = 0;
  bool someZero = false;
  for (int32_t i = 0; i < n; i++) {
    const ExactTriangle& tri = model->triangles[i];
    ComputeTriangleMoment(&moments[i], tri.p1, tri.p2, tri.p3);
    const float a = moments[i].area;
    if (a == 0) someZero = true;
    if (a != 0 && (smallest == 0 || a < smallest)) smallest = a;
  }
  // Without weight, a group of zero-area triangles would divide by zero in its mean. Such a
  // triangle takes the smallest nonzero area of the model: 0, 2 and 0.5 become 0.5, 2 and 0.5. If
  // no triangle has an area, each counts as 1.
  if (someZero) {
    std::fputs("----\n", stderr);
    std::fputs("Warning!  Some triangles have zero area!\n", stderr);
    std::fputs("----\n", stderr);
    if (smallest == 0) smallest = 1.0f;
    for (int32_t i = 0; i < n; i++)
      if (moments[i].area == 0) moments[i].area = smallest;
  }
  Moment sum;
  MomentClear(&sum);
  for (int32_t i = 0; i < n; i++) MomentAccumulate(&sum, moments[i]);
  ExactBox* root = &model->boxes[0];
  const float inverse = 1.0f / sum.area;
  float k[9];
  for (int i = 0; i < 3; i++) root->centre[i] = sum.centroid[i] * inverse;
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) k[3 * i + j] = sum.second[3 * i + j] - sum.centroid[i] * sum.centroid[j] * inverse;
  EigenAxesSorted(root->rotation, k);
  for (int32_t i = 0; i < n; i++) indices[i] = i;
  const ExactStatus s = BoxSplit(root, indices, n);
  release(s != ExactOk);
  return s == ExactOk ? ExactOk : ExactModelNoMemory;
}

}  // namespace

// Needed before ExactModelStart on fresh memory, because starting frees whatever the two pointers
// hold.
void ExactModelInit(ExactModel* model) {
  ExactResultsEnsure();
  std::memset(model, 0, sizeof *model);
}

// Leaves the counts and the build state alone; ExactModelStart relies on this when it reads the
// old state after freeing.
void ExactModelFree(ExactModel* model) {
  ExactResultsEnsure();
  std::free(model->boxes);
  std::free(model->triangles);
  model->boxes = nullptr;
  model->triangles = nullptr;
}

// Drops the old content whatever the state. Starting over an unfinished build is reported as
// ExactOutOfSequence, yet the model is reset and takes triangles all the same.
ExactStatus ExactModelStart(ExactModel* model) {
  ExactModelFree(model);
  const bool wasBuilding = model->buildState == kExactBuilding;
  model->boxCount = model->triangleCount = model->triangleCapacity = 0;
  model->buildState = kExactBuilding;
  return wasBuilding ? ExactOutOfSequence : ExactOk;
}

ExactStatus ExactModelAddTriangle(ExactModel* model, const float p1[3], const float p2[3], const float p3[3],
                                  int32_t id) {
  ExactResultsEnsure();
  // The leaves of a built tree point into the triangle array, which growing would move.
  if (model->buildState == kExactBuilt) return ExactOutOfSequence;
  if (model->triangleCount == model->triangleCapacity) {
    // The capacity runs 1, 2, 4, 8, so the fifth triangle copies four. The old array is freed only
    // after the copy, so a failed allocation leaves the model as it was.
    const int32_t capacity = model->triangleCapacity == 0 ? 1 : 2 * model->triangleCapacity;
    auto* grown = static_cast<ExactTriangle*>(std::malloc(sizeof(ExactTriangle) * static_cast<size_t>(capacity)));
    if (grown == nullptr) return ExactModelNoMemory;
    if (model->triangleCount > 0)
      std::memcpy(grown, model->triangles, sizeof(ExactTriangle) * static_cast<size_t>(model->triangleCount));
    std::free(model->triangles);
    model->triangles = grown;
    model->triangleCapacity = capacity;
  }
  ExactTriangle& t = model->triangles[model->triangleCount++];
  t.id = id;
  for (int i = 0; i < 3; i++) t.p1[i] = p1[i], t.p2[i] = p2[i], t.p3[i] = p3[i];
  return ExactOk;
}

ExactStatus ExactModelBuild(ExactModel* model) {
  ExactResultsEnsure();
  if (model->triangleCount == 0) return ExactModelEmpty;
  const ExactStatus s = ExactModelBuildHierarchy(model);
  if (s == ExactOk) model->buildState = kExactBuilt;
  return s;
}
