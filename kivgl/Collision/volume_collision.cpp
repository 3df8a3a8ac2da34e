/*
 * Finds whether the collision volumes, spheres and boxes, of two scene subtrees meet, either as
 * they stand or while the first subtree makes a straight move against the second. The two tests
 * refresh the world matrices, gather the collision nodes of both subtrees and try them pair by
 * pair. A pair starts with its outer volumes and goes on to their sub-volumes only when those
 * meet, so the innermost volumes decide. Boxes are compared along separating axes and two spheres
 * by distance; over a move the same comparisons become quadratics in time.
 */
#include "volume_collision.h"

#include <cmath>
#include <vector>

#include "engine/node_kinds.h"

namespace {

float DotVector4(const KVector4& a, const KVector4& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
KVector4 CrossVector4(const KVector4& a, const KVector4& b) {
  return KVector4(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0);
}
KVector4 SubVector4(const KVector4& a, const KVector4& b) {
  return KVector4(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w);
}

// A volume as its scene node places it.
struct Placed {
  const CollisionNode* v;
  KVector4 centre;
  float radius;
  KVector4 axes[3];
};

Placed Place(const CollisionNode* v, const KMatrix& m, float s) {
  Placed p{v, {}, v->radius * s, {}};
  TransformPointV4(&p.centre, m, KVector4(v->centre[0], v->centre[1], v->centre[2], 0));
  // DotVector4 counts w as well, so differences of centres need w = 0 to give plain 3D distances.
  p.centre.w = 0;
  for (int i = 0; i < 3; i++)
    TransformVector4(m, KVector4(v->halfAxes[i][0], v->halfAxes[i][1], v->halfAxes[i][2], 0), p.axes[i]);
  return p;
}

// The axis need not have unit length, since the distance and both reaches grow with it alike.
// Touching counts as overlap: centres 3 apart along an axis of length 2 give p = 6, and reaches of
// 4 and 2 give 36 - 36 = 0. A zero axis, from parallel edges, also gives 0 and so never separates.
bool AxisOverlap(const KVector4& d, float ra, float rb, const KVector4& axis) {
  const float p = DotVector4(d, axis);
  return p * p - (ra + rb) * (ra + rb) <= 0;
}

// The 15 axes of two boxes and the reaches along them, in their order.
struct BoxBoxAxes {
  KVector4 u[15];
  float ra[15], rb[15];
};
void BoxBoxAxesCompute(BoxBoxAxes* out, const Placed& a, const Placed& b) {
  auto reach = [](const KVector4& u, const KVector4* h) {
    return std::fabs(DotVector4(u, h[0])) + std::fabs(DotVector4(u, h[1])) + std::fabs(DotVector4(u, h[2]));
  };
  for (int i = 0; i < 3; i++) {
    out->u[i] = a.axes[i];
    // A half axis dotted with itself is the box's whole reach along it, provided that its half
    // axes are perpendicular to one another.
    out->ra[i] = DotVector4(a.axes[i], a.axes[i]);
    out->rb[i] = reach(a.axes[i], b.axes);
    out->u[3 + i] = b.axes[i];
    out->rb[3 + i] = DotVector4(b.axes[i], b.axes[i]);
    out->ra[3 + i] = reach(b.axes[i], a.axes);
  }
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      const int k = 6 + 3 * i + j;
      out->u[k] = CrossVector4(a.axes[i], b.axes[j]);
      out->ra[k] = reach(out->u[k], a.axes);
      out->rb[k] = reach(out->u[k], b.axes);
    }
}

bool BoxBoxOverlap(const Placed& a, const Placed& b) {
  BoxBoxAxes x;
  BoxBoxAxesCompute(&x, a, b);
  const KVector4 d = SubVector4(b.centre, a.centre);
  for (int k = 0; k < 15; k++)
    if (!AxisOverlap(d, x.ra[k], x.rb[k], x.u[k])) return false;
  return true;
}

float Length(const KVector4& v) { return std::sqrt(DotVector4(v, v)); }

// The pairs of sub-volumes tried after two volumes meet: each side's shapes,
// except that a side with one shape stays whole against two on the other.
struct SubPairs {
  const CollisionNode* a[2];
  const CollisionNode* b[2];
  int na, nb;
};
int Shapes(const CollisionNode* v, const CollisionNode* out[2]) {
  int n = 0;
  for (const CollisionNode* s : {v->firstShape, v->secondShape})
    if (s != nullptr) out[n++] = s;
  return n;
}
SubPairs SubPairsOf(const CollisionNode* a, const CollisionNode* b) {
  SubPairs p{};
  const CollisionNode *sa[2] = {nullptr, nullptr}, *sb[2] = {nullptr, nullptr};
  const int na = Shapes(a, sa), nb = Shapes(b, sb);
  // At least one side goes a level down unless neither has shapes, so the recursion ends. One
  // shape against two keeps the single side whole and gives 2 pairs, while one against one
  // descends on both sides. A count of 0 tells the callers that there is nothing further down.
  const bool keepA = na == 0 || (na == 1 && nb == 2), keepB = nb == 0 || (nb == 1 && na == 2);
  p.na = keepA ? 1 : na;
  p.nb = keepB ? 1 : nb;
  for (int i = 0; i < 2; i++) p.a[i] = keepA ? a : sa[i], p.b[i] = keepB ? b : sb[i];
  if (na == 0 && nb == 0) p.na = p.nb = 0;
  return p;
}

struct Placement {
  const KMatrix& m;
  float s;
};

// Sub-volumes are placed with the same matrix and scale as the volume above them, so their centres
// and half axes are given in the same node's space. A pair with a kind other than sphere or box
// passes here and leaves the answer to its sub-volumes.
bool VolumePairOverlap(const CollisionNode* a, Placement pa, const CollisionNode* b, Placement pb) {
  const Placed x = Place(a, pa.m, pa.s), y = Place(b, pb.m, pb.s);
  const KVector4 d = SubVector4(y.centre, x.centre);
  bool overlap = true;
  if (a->kind == kVolumeSphere && b->kind == kVolumeSphere) {
    const float r = x.radius + y.radius;
    // Strictly below 0, so spheres that just touch do not overlap, unlike boxes: radii 2 and 3 at
    // distance 5 give 25 - 25 = 0.
    overlap = DotVector4(d, d) - r * r < 0;
  } else if (a->kind == kVolumeBox && b->kind == kVolumeBox) {
    overlap = BoxBoxOverlap(x, y);
  } else if ((a->kind == kVolumeSphere && b->kind == kVolumeBox) ||
             (a->kind == kVolumeBox && b->kind == kVolumeSphere)) {
    const Placed& box = a->kind == kVolumeBox ? x : y;
    const float r = a->kind == kVolumeSphere ? x.radius : y.radius;
    for (const KVector4& h : box.axes) overlap = overlap && AxisOverlap(d, DotVector4(h, h), r * Length(h), h);
  }
  if (!overlap) return false;
  const SubPairs p = SubPairsOf(a, b);
  if (p.na == 0) return true;
  for (int i = 0; i < p.na; i++)
    for (int j = 0; j < p.nb; j++)
      if (VolumePairOverlap(p.a[i], pa, p.b[j], pb)) return true;
  return false;
}

// The collision nodes of the subtree in pre-order, leaving out the skipped
// node with its subtree (the root's siblings are not visited).
std::vector<CollisionNode*> CollisionNodesOf(SceneNode* root, const SceneNode* skip) {
  std::vector<CollisionNode*> out;
  if (root == skip) return out;
  std::vector<TreeNode*> pending{root};
  while (!pending.empty()) {
    TreeNode* n = pending.back();
    pending.pop_back();
    if (n->type == kTypeCollision) out.push_back(static_cast<CollisionNode*>(n));
    std::vector<TreeNode*> children;
    for (TreeNode* c = n->firstChild; c != nullptr; c = c->next)
      if (c != skip) children.push_back(c);
    // Pushed in reverse so that the first child is popped next, which gives the pre-order.
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  return out;
}

// The node is placed through its ancestors first, since its descendants build on its matrix.
void PlaceInWorld(SceneNode* node) {
  NodeComputeWorldMatrix(node);
  NodePropagateWorldMatrix(node, node->renderMatrix, node->renderScale);
}

// For f(t) = a t² + b t + c over the move: whether and when it first falls
// below 0 from a start at or above 0.
bool EarliestRoot(float a, float b, float c, float* t) {
  *t = 1;
  if (!(c >= 0 && b < 0)) return false;
  const float disc = b * b - 4 * a * c;
  // Below 0 at the end of the move, so the smaller root lies within it. A distance of 3, a reach
  // of 1 and a move of 3 give 9t² - 18t + 8, and t = (18 - 6) / 18 = 2/3.
  if (a + b + c < 0) {
    *t = a == 0 ? -c / b : (-b - std::sqrt(disc)) / (2 * a);
    return true;
  }
  // At or above 0 at the end, so a contact needs a dip in between: f must have stopped falling by
  // t = 1 and have real roots. With b below 0 this also turns away a = 0 before the division.
  if (2 * a + b < 0 || disc < 0) return false;
  *t = (-b - std::sqrt(disc)) / (2 * a);
  return true;
}

// -1 overlapping on the axis now, 1 with the entry time, 0 no entry.
int SweptAxisEntry(const KVector4& d, float ra, float rb, const KVector4& v, const KVector4& u, float* t) {
  const float p = DotVector4(d, u), q = p * p - (ra + rb) * (ra + rb);
  if (q <= 0) {
    *t = -1;
    return -1;
  }
  const float w = DotVector4(v, u);
  // Moving by v takes t·w off the distance p, and these are the coefficients of (p - t·w)² - (ra +
  // rb)².
  return EarliestRoot(w * w, -2 * p * w, q, t) ? 1 : 0;
}

// The latest entry time over the axes and its axis: 1, -1 overlapping at
// the start (normal unwritten), 0 some axis is never entered.
int LatestEntry(const KVector4& d, const KVector4* u, const float* ra, const float* rb, int count, const KVector4& v,
                float* fraction, KVector4* normal) {
  *fraction = 1;
  // The bodies meet once the last axis closes, so entries of -1, 0.25 and 0.6 give 0.6 and that
  // axis as the normal. It keeps the length of the axis and is not a unit vector.
  float best = -1;
  int bestAxis = -1;
  for (int k = 0; k < count; k++) {
    float t;
    if (SweptAxisEntry(d, ra[k], rb[k], v, u[k], &t) == 0) return 0;
    if (t > best) best = t, bestAxis = k;
  }
  *fraction = best;
  if (best < 0) return -1;
  *normal = u[bestAxis];
  return 1;
}

int SweptBoxBox(const Placed& a, const Placed& b, const KVector4& v, float* fraction, KVector4* normal) {
  BoxBoxAxes x;
  BoxBoxAxesCompute(&x, a, b);
  return LatestEntry(SubVector4(b.centre, a.centre), x.u, x.ra, x.rb, 15, v, fraction, normal);
}

// The box moves by v against the sphere.
int SweptSphereBox(const Placed& box, const Placed& sphere, const KVector4& v, float* fraction, KVector4* normal) {
  float ra[3], rb[3];
  for (int i = 0; i < 3; i++) {
    ra[i] = DotVector4(box.axes[i], box.axes[i]);
    rb[i] = sphere.radius * Length(box.axes[i]);
  }
  return LatestEntry(SubVector4(sphere.centre, box.centre), box.axes, ra, rb, 3, v, fraction, normal);
}

// A pair without a test of its own (a volume of no kind) counts as
// overlapping at the start, as in the static test.
int SweptVolumePair(const CollisionNode* a, Placement pa, const CollisionNode* b, Placement pb, const KVector4& v,
                    float* outT, KVector4* outNormal) {
  const Placed x = Place(a, pa.m, pa.s), y = Place(b, pb.m, pb.s);
  // Two spheres leave this at zero, for which VolumeSweptCollision gives a zero response.
  KVector4 normal(0, 0, 0, 0);
  float t = -1;
  if (a->kind == kVolumeSphere && b->kind == kVolumeSphere) {
    const KVector4 d = SubVector4(y.centre, x.centre);
    const float r = x.radius + y.radius, q = DotVector4(d, d) - r * r;
    if (q >= 0) EarliestRoot(DotVector4(v, v), -2 * DotVector4(d, v), q, &t);
  } else {
    int answer = 2;
    KVector4 back;
    // SweptSphereBox treats the box as the moving side, so a sphere's move is turned round for it.
    ScaleVector3(&back, -1, v);
    if (a->kind == kVolumeBox && b->kind == kVolumeBox) answer = SweptBoxBox(x, y, v, &t, &normal);
    if (a->kind == kVolumeSphere && b->kind == kVolumeBox) answer = SweptSphereBox(y, x, back, &t, &normal);
    if (a->kind == kVolumeBox && b->kind == kVolumeSphere) answer = SweptSphereBox(x, y, v, &t, &normal);
    if (answer == 0) t = 1;
  }
  if (t >= 1) {
    *outT = 1;
    return 0;
  }
  const int code = t < 0 ? -1 : 1;
  const SubPairs p = SubPairsOf(a, b);
  if (p.na == 0) {
    *outT = t;
    *outNormal = normal;
    return code;
  }
  if (p.na * p.nb == 1) return SweptVolumePair(p.a[0], pa, p.b[0], pb, v, outT, outNormal);
  // A contact cuts the move short, so the next time is a fraction of the shortened move: 0.5 and
  // then 0.5 make 0.25 of the whole. The normal is written only on a contact and so belongs to the
  // earliest one found.
  KVector4 m = v;
  *outT = 1;
  for (int i = 0; i < p.na; i++)
    for (int j = 0; j < p.nb; j++) {
      float ti;
      const int answer = SweptVolumePair(p.a[i], pa, p.b[j], pb, m, &ti, outNormal);
      if (answer < 0) {
        *outT = -1;
        return answer;
      }
      if (answer > 0) m *= ti, *outT *= ti;
    }
  return *outT < 1 ? 1 : 0;
}

}  // namespace

// Climbs until there is no parent or a type above kTypeSound is met. Nodes of kTypeAnim are passed
// over and add neither matrix nor scale. Scales multiply, so 2 under 0.5 gives 1.
void NodeComputeWorldMatrix(SceneNode* node) {
  KMatrix m;
  float s = 1;
  for (TreeNode* l = node; l != nullptr && l->type <= kTypeSound; l = l->parent) {
    if (l->type == kTypeAnim) continue;
    auto* sn = static_cast<SceneNode*>(l);
    UpdateLocalMatrix(&sn->transform);
    KMatrix next;  // the node's own transform applied first
    MatrixProduct(&next, sn->transform.local, m);
    m = next;
    s *= sn->transform.scale;
  }
  node->renderMatrix = m;
  node->renderScale = s;
}

// Writes the descendants only; the matrix and scale passed in must already be those of the node
// itself.
void NodePropagateWorldMatrix(SceneNode* node, const KMatrix& matrix, float scale) {
  for (TreeNode* c = node->firstChild; c != nullptr; c = c->next) {
    auto* sn = static_cast<SceneNode*>(c);
    UpdateLocalMatrix(&sn->transform);
    MatrixProduct(&sn->renderMatrix, matrix, sn->transform.local);
    sn->renderScale = scale * sn->transform.scale;
    if (sn->firstChild != nullptr) NodePropagateWorldMatrix(sn, sn->renderMatrix, sn->renderScale);
  }
}

int VolumeIntersectionTest(SceneNode* a, SceneNode* b, CollisionNode** pairA, CollisionNode** pairB) {
  if (a == b) return -1;
  *pairA = *pairB = nullptr;
  PlaceInWorld(a);
  PlaceInWorld(b);
  // Each search leaves out the other subtree, so when one node lies inside the other its volumes
  // are not tested against themselves.
  const std::vector<CollisionNode*> second = CollisionNodesOf(b, a);
  for (CollisionNode* n : CollisionNodesOf(a, b))
    for (CollisionNode* m : second)
      if (VolumePairOverlap(n, {n->renderMatrix, n->renderScale}, m, {m->renderMatrix, m->renderScale})) {
        *pairA = n, *pairB = m;
        return 1;
      }
  return 0;
}

// Gives 1 for a contact, 0 for none, and -1 for an overlap at the start or the same node given
// twice; in the last case no output is written. The response is written only with 1.
int VolumeSweptCollision(SceneNode* a, SceneNode* b, const KVector3& move, float* fraction, KVector3* response,
                         float margin, CollisionNode** pairA, CollisionNode** pairB) {
  if (a == b) return -1;
  PlaceInWorld(a);
  PlaceInWorld(b);
  *pairA = *pairB = nullptr;
  const KVector4 v(move.x, move.y, move.z, 0);
  KVector4 m = v, normal(0, 0, 0, 0);
  // Every contact shortens the move, so a later pair only counts strictly
  // before the contacts already found.
  float f = 1;
  const std::vector<CollisionNode*> second = CollisionNodesOf(b, a);
  for (CollisionNode* n : CollisionNodesOf(a, b))
    for (CollisionNode* o : second) {
      float t;
      const int answer =
          SweptVolumePair(n, {n->renderMatrix, n->renderScale}, o, {o->renderMatrix, o->renderScale}, m, &t, &normal);
      if (answer == 0) continue;
      *pairA = n, *pairB = o;
      if (answer < 0) {
        *fraction = -1;
        return -1;
      }
      m *= t;
      f *= t;
    }
  if (f >= 1) {
    *fraction = 1;
    return 0;
  }
  *fraction = f;
  const float n2 = DotVector4(normal, normal);
  if (n2 == 0) {
    response->SetCoord(0, 0, 0);
  } else {
    // The response cancels the rest of the move along the normal and backs off by margin. With
    // normal (2,0,0), move (4,0,0), f = 0.5 and margin 0.1, k is 1 and g is 0.05, so x becomes 2 *
    // -1.05 = -2.1. Unless along is 0, a normal of opposite sign gives the same response.
    const float along = DotVector4(normal, v), k = along / n2 * (1 - f), g = margin / std::sqrt(n2);
    const float factor = along > 0 ? -k - g : g - k;
    response->SetCoord(normal.x * factor, normal.y * factor, normal.z * factor);
  }
  return 1;
}
