/*
 * Finds the touching triangles of two models, each a tree of boxes with a triangle in every leaf,
 * at rest or during a straight move. BeginTest places the second root box in the first one's frame
 * and stores the transform between the models; CollideBoxes then walks both trees, drops box pairs
 * that stay apart and hands leaf pairs to the triangle tests. The leaf code reads the transform
 * from, and writes contacts and times to, one shared result object, so a new test replaces the
 * last one's contacts and two tests must not run at once.
 */
#include "exact_collide.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "mat3.h"

namespace {

ExactCollisionResults gResults;

// Box B (half sizes b, axes the columns of r, centre t) against box A (half
// sizes a, at the origin on the unit axes) along the 15 axes, in order: the
// axis's value s (t on it) and its reach r. With w in place of t, s becomes
// the change of s over a move w.
struct BoxAxes {
  float s[15], r[15];
};
void BoxAxesCompute(BoxAxes* out, const float R[9], const float T[3], const float a[3], const float b[3]) {
  float f[9];
  // The small addition widens every reach. When edges of the boxes are nearly parallel their cross
  // product is almost zero, and rounding in s could otherwise pass for a separation.
  for (int i = 0; i < 9; i++) f[i] = std::fabs(R[i]) + 1e-6f;
  auto Rm = [R](int i, int j) { return R[3 * i + j]; };
  auto Rf = [&f](int i, int j) { return f[3 * i + j]; };
  float* s = out->s;
  float* r = out->r;
  s[0] = T[0], r[0] = a[0] + b[0] * Rf(0, 0) + b[1] * Rf(0, 1) + b[2] * Rf(0, 2);
  s[1] = T[0] * Rm(0, 0) + T[1] * Rm(1, 0) + T[2] * Rm(2, 0);
  r[1] = b[0] + a[0] * Rf(0, 0) + a[1] * Rf(1, 0) + a[2] * Rf(2, 0);
  s[2] = T[1], r[2] = a[1] + b[0] * Rf(1, 0) + b[1] * Rf(1, 1) + b[2] * Rf(1, 2);
  s[3] = T[2], r[3] = a[2] + b[0] * Rf(2, 0) + b[1] * Rf(2, 1) + b[2] * Rf(2, 2);
  s[4] = T[0] * Rm(0, 1) + T[1] * Rm(1, 1) + T[2] * Rm(2, 1);
  r[4] = b[1] + a[0] * Rf(0, 1) + a[1] * Rf(1, 1) + a[2] * Rf(2, 1);
  s[5] = T[0] * Rm(0, 2) + T[1] * Rm(1, 2) + T[2] * Rm(2, 2);
  r[5] = b[2] + a[0] * Rf(0, 2) + a[1] * Rf(1, 2) + a[2] * Rf(2, 2);
  // From here on the axes are an edge of A crossed with an edge of B. They are not brought to unit
  // length; s and r grow by the same factor, so comparing them still holds.
  s[6] = T[2] * Rm(1, 0) - T[1] * Rm(2, 0),
  r[6] = a[1] * Rf(2, 0) + a[2] * Rf(1, 0) + b[1] * Rf(0, 2) + b[2] * Rf(0, 1);
  s[7] = T[2] * Rm(1, 1) - T[1] * Rm(2, 1),
  r[7] = a[1] * Rf(2, 1) + a[2] * Rf(1, 1) + b[0] * Rf(0, 2) + b[2] * Rf(0, 0);
  s[8] = T[2] * Rm(1, 2) - T[1] * Rm(2, 2),
  r[8] = a[1] * Rf(2, 2) + a[2] * Rf(1, 2) + b[0] * Rf(0, 1) + b[1] * Rf(0, 0);
  s[9] = T[0] * Rm(2, 0) - T[2] * Rm(0, 0),
  r[9] = a[0] * Rf(2, 0) + a[2] * Rf(0, 0) + b[1] * Rf(1, 2) + b[2] * Rf(1, 1);
  s[10] = T[0] * Rm(2, 1) - T[2] * Rm(0, 1);
  r[10] = a[0] * Rf(2, 1) + a[2] * Rf(0, 1) + b[0] * Rf(1, 2) + b[2] * Rf(1, 0);
  s[11] = T[0] * Rm(2, 2) - T[2] * Rm(0, 2);
  r[11] = a[0] * Rf(2, 2) + a[2] * Rf(0, 2) + b[0] * Rf(1, 1) + b[1] * Rf(1, 0);
  s[12] = T[1] * Rm(0, 0) - T[0] * Rm(1, 0);
  r[12] = a[0] * Rf(1, 0) + a[1] * Rf(0, 0) + b[1] * Rf(2, 2) + b[2] * Rf(2, 1);
  s[13] = T[1] * Rm(0, 1) - T[0] * Rm(1, 1);
  r[13] = a[0] * Rf(1, 1) + a[1] * Rf(0, 1) + b[0] * Rf(2, 2) + b[2] * Rf(2, 0);
  s[14] = T[1] * Rm(0, 2) - T[0] * Rm(1, 2);
  r[14] = a[0] * Rf(1, 2) + a[1] * Rf(0, 2) + b[0] * Rf(2, 1) + b[1] * Rf(2, 0);
}

// The number (1 to 15) of the first separating axis, 0 when none separates.
int BoxesDisjoint(const float R[9], const float T[3], const float a[3], const float b[3]) {
  BoxAxes x;
  BoxAxesCompute(&x, R, T, a, b);
  // Touching counts as overlap. For two unaligned-free cubes of half size 1 with T (3, 0, 0), s[0]
  // is 3 and r[0] about 2, so the answer is 1.
  for (int i = 0; i < 15; i++)
    if (std::fabs(x.s[i]) > x.r[i]) return i + 1;
  return 0;
}

// 0 apart for the whole move, 1 they may touch during it, -1 overlapping at
// its start.
int BoxesSweptDisjoint(const float R[9], const float T[3], const float a[3], const float b[3], const float W[3]) {
  BoxAxes x, move;
  BoxAxesCompute(&x, R, T, a, b);
  // Reaches do not depend on the position, so only the s values of this second run are used.
  BoxAxesCompute(&move, R, W, a, b);
  float latest = -1;
  for (int i = 0; i < 15; i++) {
    const float s = x.s[i], r = x.r[i], v = move.s[i];
    // Axes that overlap at the start are passed over without working out when they part, which is
    // why the answer 1 only means that the boxes may touch.
    if (std::fabs(s) <= r) continue;
    if ((s > 0 && v >= 0) || (s < 0 && v <= 0)) return 0;
    // The share of the move after which the gap closes: s 5, r 3 and v -4 give (3 - 5) / -4 = 0.5.
    // The test above has ruled out a v of 0.
    const float entry = s > 0 ? (r - s) / v : -(r + s) / v;
    if (entry < 0 || entry > 1) return 0;
    latest = std::fmax(latest, entry);
  }
  return latest >= 0 ? 1 : -1;
}

// The 17 candidate axes of two triangles: both normals, the nine edge
// cross products, then each triangle's edges crossed with its normal.
void TriangleAxes(float axes[17][3], const float p[3][3], const float q[3][3]) {
  float e[3][3], f[3][3], n[3], m[3];
  for (int i = 0; i < 3; i++) mat3::Sub(e[i], p[(i + 1) % 3], p[i]), mat3::Sub(f[i], q[(i + 1) % 3], q[i]);
  mat3::Cross(n, e[0], e[1]);
  mat3::Cross(m, f[0], f[1]);
  for (int i = 0; i < 3; i++) axes[0][i] = n[i], axes[1][i] = m[i];
  int k = 2;
  // Parallel edges give a zero axis, on which both intervals shrink to 0 and cannot separate.
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) mat3::Cross(axes[k++], e[i], f[j]);
  // These axes lie in the triangle's own plane. Coplanar triangles need them, since there all nine
  // edge products point along the common normal.
  for (int i = 0; i < 3; i++) mat3::Cross(axes[k++], e[i], n);
  for (int i = 0; i < 3; i++) mat3::Cross(axes[k++], f[i], m);
}

void Interval(const float axis[3], const float points[3][3], float* lo, float* hi) {
  *lo = *hi = mat3::Dot(axis, points[0]);
  for (int i = 1; i < 3; i++) {
    const float d = mat3::Dot(axis, points[i]);
    *lo = std::fmin(*lo, d), *hi = std::fmax(*hi, d);
  }
}

// 1 with the entry time when the q's reach the p's along the axis during
// the move, 0 when they do not, -1 when the intervals overlap at its start.
int ProjectTrianglesSwept(const float axis[3], const float p[3][3], const float q[3][3], const float v[3],
                          float* time) {
  float pmin, pmax, qmin, qmax;
  Interval(axis, p, &pmin, &pmax);
  Interval(axis, q, &qmin, &qmax);
  const float w = mat3::Dot(axis, v);
  float gap;
  // The gap is signed as the way q has to travel: p at 5 to 6 and q at 1 to 2 give 3, and with w 6
  // the time is 0.5. A move the other way gives a negative time, and a w of 0 an infinite one, so
  // both fail the range check. The length of the axis cancels out.
  if (pmin - qmax > 0) {
    gap = pmin - qmax;
  } else if (pmax - qmin < 0) {
    gap = pmax - qmin;
  } else {
    return -1;
  }
  *time = gap / w;
  return *time > 0 && *time <= 1 ? 1 : 0;
}

ExactStatus ExactAddContact(int32_t id1, int32_t id2) {
  ExactCollisionResults& r = gResults;
  if (r.contacts == nullptr) {
    r.contacts = static_cast<ExactContact*>(std::malloc(sizeof(ExactContact) * 10));
    if (r.contacts == nullptr) return ExactCollideNoMemory;
    r.contactCapacity = 10;
    r.contactCount = 0;
  }
  if (r.contactCount == r.contactCapacity) {
    auto* grown =
        static_cast<ExactContact*>(std::malloc(sizeof(ExactContact) * 2 * static_cast<size_t>(r.contactCapacity)));
    // The old array is let go only after the new one exists, so the contacts found so far survive
    // a failed growth.
    if (grown == nullptr) return ExactCollideNoMemory;
    std::memcpy(grown, r.contacts, sizeof(ExactContact) * static_cast<size_t>(r.contactCount));
    std::free(r.contacts);
    r.contacts = grown;
    r.contactCapacity *= 2;
  }
  r.contacts[r.contactCount++] = ExactContact{id1, id2};
  return ExactOk;
}

// The first leaf's triangle in the second model's coordinates.
void MapLeafTriangle(const ExactTriangle* t, float p[3][3]) {
  const ExactCollisionResults& r = gResults;
  const float* points[3] = {t->p1, t->p2, t->p3};
  for (int i = 0; i < 3; i++) mat3::MulVecScaledAdd(p[i], r.modelScale, r.modelRotation, points[i], r.modelTranslation);
}

void TrianglePoints(const ExactTriangle* t, float q[3][3]) {
  for (int i = 0; i < 3; i++) q[0][i] = t->p1[i], q[1][i] = t->p2[i], q[2][i] = t->p3[i];
}

// The second triangle needs no mapping, as the comparison takes place in its own model's
// coordinates.
ExactStatus ExactLeafContact(const ExactBox* b1, const ExactBox* b2) {
  float p[3][3], q[3][3];
  MapLeafTriangle(b1->Triangle(), p);
  TrianglePoints(b2->Triangle(), q);
  if (!TrianglesIntersect(p[0], p[1], p[2], q[0], q[1], q[2])) return ExactOk;
  return ExactAddContact(b1->Triangle()->id, b2->Triangle()->id);
}

ExactStatus ExactSweptLeafContact(const ExactBox* b1, const ExactBox* b2) {
  ExactCollisionResults& r = gResults;
  float p[3][3], q[3][3];
  MapLeafTriangle(b1->Triangle(), p);
  TrianglePoints(b2->Triangle(), q);
  // TrianglesSweptContact may lower the shared earliest time; comparing with this copy shows
  // whether this pair did it.
  const float before = r.earliestTime;
  const int answer = TrianglesSweptContact(p[0], p[1], p[2], q[0], q[1], q[2], r.relativeMotion);
  if (answer == 0) return ExactOk;
  const int32_t id1 = b1->Triangle()->id, id2 = b2->Triangle()->id;
  // An overlap at the start outranks a later touch: once the state is -1, no other pair can set it
  // back to 1.
  if (answer < 0) {
    r.sweptState = -1;
  } else if (r.sweptState != -1) {
    r.sweptState = 1;
  }
  // The pair that set the earliest time, whatever the state.
  if (r.earliestTime != before) r.earliestPair[0] = id1, r.earliestPair[1] = id2;
  return ExactAddContact(id1, id2);
}

// The walk of both trees: R, T, s place b2 in b1's frame; W is b2's move
// against b1 in b1's frame, null for the static test.
ExactStatus CollideBoxes(const ExactBox* b1, const ExactBox* b2, const float R[9], const float T[3], float s,
                         const float* W) {
  // Asked on entry to every call, so the first contact also ends the branches still waiting
  // further up.
  if (gResults.firstContactOnly && gResults.contactCount > 0) return ExactOk;
  // Lengths are in the first model's units, so only the second box is scaled; s stays the same all
  // the way down.
  const float d[3] = {s * b2->halfSizes[0], s * b2->halfSizes[1], s * b2->halfSizes[2]};
  if (W == nullptr ? BoxesDisjoint(R, T, b1->halfSizes, d) != 0 : BoxesSweptDisjoint(R, T, b1->halfSizes, d, W) == 0)
    return ExactOk;
  if (b1->IsLeaf() && b2->IsLeaf()) return W == nullptr ? ExactLeafContact(b1, b2) : ExactSweptLeafContact(b1, b2);
  // A leaf cannot be split, so the other box is; with two inner boxes the one with the longer
  // first half size is split. The choice steers the order of the walk.
  const bool intoFirst = b2->IsLeaf() || (!b1->IsLeaf() && b1->halfSizes[0] > b2->halfSizes[0]);
  // The two children lie next to each other, and the second is walked first, which also sets the
  // order of the contacts.
  for (int c = 1; c >= 0; c--) {
    float r[9], t[3];
    ExactStatus status;
    if (intoFirst) {
      const ExactBox* child = b1->FirstChild() + c;
      float shifted[3], w[3];
      // Going into the first tree changes the frame: rotation and offset are re-expressed in the
      // child's axes. The move is a direction, so it is turned but not shifted.
      mat3::TMul(r, child->rotation, R);
      mat3::Sub(shifted, T, child->centre);
      mat3::TMulVec(t, child->rotation, shifted);
      if (W != nullptr) mat3::TMulVec(w, child->rotation, W);
      status = CollideBoxes(child, b2, r, t, s, W == nullptr ? nullptr : w);
    } else {
      const ExactBox* child = b2->FirstChild() + c;
      // Going into the second tree keeps the first box's frame, so W passes on unchanged.
      mat3::Mul(r, R, child->rotation);
      mat3::MulVecScaledAdd(t, s, R, child->centre, T);
      status = CollideBoxes(b1, child, r, t, s, W);
    }
    if (status != ExactOk) return status;
  }
  return ExactOk;
}

// R, T and s place the second root box in the first one's frame and units; tR1 is the first root
// box's rotation in the world, which the swept test needs to turn the move.
struct RootFrames {
  float R[9], T[3], s;
  float tR1[9];
};

// The common start of both tests; false when a model is not built.
bool BeginTest(RootFrames* f, const ExactPlacement& a, const ExactModel* model1, const ExactPlacement& b,
               const ExactModel* model2, int32_t flag) {
  ExactResultsEnsure();
  // Leaving here keeps the contacts of the preceding test, since the count is cleared further
  // down.
  if (model1->buildState != kExactBuilt || model2->buildState != kExactBuilt) return false;
  ExactCollisionResults& r = gResults;
  r.firstContactOnly = flag == kExactFirstContact;
  const ExactBox& B1 = model1->boxes[0];
  const ExactBox& B2 = model2->boxes[0];
  float tR2[9], tT1[3], tT2[3], gap[3];
  mat3::Mul(f->tR1, a.rotation, B1.rotation);
  mat3::MulVecScaledAdd(tT1, a.scale, a.rotation, B1.centre, a.translation);
  mat3::Mul(tR2, b.rotation, B2.rotation);
  mat3::MulVecScaledAdd(tT2, b.scale, b.rotation, B2.centre, b.translation);
  mat3::TMul(f->R, f->tR1, tR2);
  mat3::Sub(gap, tT2, tT1);
  mat3::TMulVecScaled(f->T, 1.0f / a.scale, f->tR1, gap);
  // Both scales are divided by, so neither may be 0. Scales 2 and 6 give s = 3 here and a
  // modelScale of 1/3 below.
  f->s = b.scale * (1.0f / a.scale);
  // A second transform, from the first model's coordinates to the second's, for the triangles in
  // the leaves; the one above serves the boxes.
  mat3::TMul(r.modelRotation, b.rotation, a.rotation);
  mat3::Sub(gap, a.translation, b.translation);
  mat3::TMulVecScaled(r.modelTranslation, 1.0f / b.scale, b.rotation, gap);
  r.modelScale = a.scale * (1.0f / b.scale);
  r.contactCount = 0;
  return true;
}

}  // namespace

ExactCollisionResults& ExactResults() { return gResults; }

// Clears the pointer without freeing it, so an array still in use would be lost;
// ExactResultsEnsure therefore calls this just once.
void ExactResultsInit() {
  gResults.contactCount = 0;
  gResults.contacts = nullptr;
  gResults.contactCapacity = 0;
  gResults.initialised = true;
}

void ExactResultsEnsure() {
  if (!gResults.initialised) ExactResultsInit();
}

bool TrianglesIntersect(const float p1[3], const float p2[3], const float p3[3], const float q1[3], const float q2[3],
                        const float q3[3]) {
  float p[3][3], q[3][3], axes[17][3];
  const float* ps[3] = {p1, p2, p3};
  const float* qs[3] = {q1, q2, q3};
  // Moving p1 to the origin keeps the numbers small, so less is lost to rounding when the models
  // lie far out.
  for (int i = 0; i < 3; i++) mat3::Sub(p[i], ps[i], p1), mat3::Sub(q[i], qs[i], p1);
  TriangleAxes(axes, p, q);
  for (const float* axis : axes) {
    float pmin, pmax, qmin, qmax;
    Interval(axis, p, &pmin, &pmax);
    Interval(axis, q, &qmin, &qmax);
    if (pmin > qmax || qmin > pmax) return false;
  }
  return true;
}

int TrianglesSweptContact(const float p1[3], const float p2[3], const float p3[3], const float q1[3], const float q2[3],
                          const float q3[3], const float v[3]) {
  float p[3][3], q[3][3], axes[17][3];
  const float* ps[3] = {p1, p2, p3};
  const float* qs[3] = {q1, q2, q3};
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) p[i][j] = ps[i][j], q[i][j] = qs[i][j];
  TriangleAxes(axes, p, q);
  float latest = -1;
  bool faceAxis = false;
  for (int k = 0; k < 17; k++) {
    float time = 0;
    const int answer = ProjectTrianglesSwept(axes[k], p, q, v, &time);
    if (answer == 0) return 0;
    // Contact begins when the last separated axis closes, hence the largest time counts.
    if (answer == 1 && time > latest) {
      latest = time;
      // The two normals come first, so this ends up true exactly when one of them separated the
      // triangles at the start.
      if (k < 2) faceAxis = true;
    }
  }
  // No axis held them apart at the start, so they already overlap and the shared time stays as it
  // is.
  if (latest < 0) return -1;
  // A touch that only edge axes held off is still answered with 1, but leaves the earliest time
  // alone.
  if (latest < gResults.earliestTime && faceAxis) gResults.earliestTime = latest;
  return 1;
}

ExactStatus ExactCollide(const ExactPlacement& a, const ExactModel* model1, const ExactPlacement& b,
                         const ExactModel* model2, int32_t flag) {
  RootFrames f;
  if (!BeginTest(&f, a, model1, b, model2, flag)) return ExactModelUnbuilt;
  // ExactOk means that the walk ended without an error, with or without contact; contactCount
  // tells which.
  return CollideBoxes(&model1->boxes[0], &model2->boxes[0], f.R, f.T, f.s, nullptr);
}

ExactStatus ExactSweptCollide(const ExactPlacement& a, const float move1[3], const ExactModel* model1,
                              const ExactPlacement& b, const float move2[3], const ExactModel* model2, int32_t flag) {
  RootFrames f;
  if (!BeginTest(&f, a, model1, b, model2, flag)) return ExactModelUnbuilt;
  ExactCollisionResults& r = gResults;
  float relative[3], W[3];
  // The first model is treated as standing still and the second makes the whole move: moves of 1
  // and -1 along x become -2.
  mat3::Sub(relative, move2, move1);
  mat3::TMulVecScaled(W, 1.0f / a.scale, f.tR1, relative);
  // The same move again in the second model's coordinates, where the leaf triangles are compared;
  // W serves the boxes.
  mat3::TMulVecScaled(r.relativeMotion, 1.0f / b.scale, b.rotation, relative);
  r.sweptState = 0;
  // Only a time below 1 replaces this, so a touch right at the end of the move is recorded as a
  // contact while earliestPair stays -1.
  r.earliestTime = 1.0f;
  r.earliestPair[0] = r.earliestPair[1] = -1;
  return CollideBoxes(&model1->boxes[0], &model2->boxes[0], f.R, f.T, f.s, W);
}
