// Particle templates with their key lists, particle effects, and how both
// act on one particle at each emitter update.
#include <algorithm>
#include <cmath>

#include "particles.h"
#include "platform/random/random.h"
#include "topology.h"

namespace {

constexpr float kTurn = 6.28318f;

// The place of pct in a list of two keys or more: the key i that ends its
// segment and the weight t of key i - 1. Past the last key the last key's
// value holds (t = 0), and a segment of no length takes its end key.
template <typename Key>
float SegmentWeight(const std::vector<Key>& keys, float pct, size_t* end) {
  // Starting at 1 means key i - 1 exists; the scan relies on keys sorted by ascending time.
  size_t i = 1;
  while (i < keys.size() && keys[i].time < pct) i++;
  if (i == keys.size()) {
    *end = i - 1;
    return 0.0f;
  }
  *end = i;
  float span = keys[i].time - keys[i - 1].time;
  // The weight falls from 1 at the start key to 0 at the end key: keys at 0 and 100 with pct 25
  // give 0.75, so three quarters of the first value count.
  return span == 0.0f ? 0.0f : (keys[i].time - pct) / span;
}

float Interpolate(const std::vector<ParticleKey>& keys, float pct) {
  size_t i = 0;
  float t = SegmentWeight(keys, pct, &i);
  return (1.0f - t) * keys[i].value + t * keys[i - 1].value;
}

float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void Cross(const KVector3& a, const KVector3& b, KVector3* out) {
  out->SetCoord(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

void Helicoid(const EmitterNode* e, const ParticleEffect* f, Particle* p) {
  // A turn of no age has no angle: such an effect does nothing.
  if (f->vectorB.z == 0.0f) return;
  const KVector3& a = f->vectorA;
  // The size of vectorB.z is the age one turn takes: 4 with an age of 1 gives a quarter turn,
  // which leaves c near 0 and s near the size of vectorB.y.
  float angle = p->age * kTurn / std::fabs(f->vectorB.z);
  float c = std::fabs(f->vectorB.x) * std::cos(angle), s = std::fabs(f->vectorB.y) * std::sin(angle);
  // The terms of the dot product of a and u cancel, so u is at right angles to a, and w to both;
  // together they span the plane the particle circles in.
  KVector3 u(a.y + a.z, a.z - a.x, -a.x - a.y), w;
  Cross(a, u, &w);
  ParticleNormalise(&u);
  ParticleNormalise(&w);
  KVector4 push, turned;
  push = a;
  TransformPointV4(&turned, e->worldRotation, push);
  p->velocity[0] += turned.x, p->velocity[1] += turned.y, p->velocity[2] += turned.z;
  KVector4 offset(c * u.x + s * w.x, c * u.y + s * w.y, c * u.z + s * w.z, 0);
  TransformPointV4(&turned, e->worldRotation, offset);
  // The position is replaced, not advanced. Travel along the axis comes from the velocity, which
  // gains the push at each update and is applied for one time step afterwards in AdvanceSlot.
  p->position[0] = e->worldPosition.x + turned.x;
  p->position[1] = e->worldPosition.y + turned.y;
  p->position[2] = e->worldPosition.z + turned.z;
}

void PlaneCollision(const EmitterNode* e, const ParticleEffect* f, Particle* p) {
  const float n[3] = {f->vectorA.x, f->vectorA.y, f->vectorA.z};
  float next[3];
  // The next position relative to the plane's point vectorB, so the hit is found before the
  // particle moves.
  for (int k = 0; k < 3; k++) next[k] = p->position[k] + e->timeStep * p->velocity[k] - (&f->vectorB.x)[k];
  // vectorC.z is the reach of the contact zone on either side; the dot product is a true distance
  // only for a unit vectorA.
  if (!(std::fabs(Dot(next, n)) < f->vectorC.z)) return;
  float along = Dot(p->velocity, n);
  for (int k = 0; k < 3; k++) {
    float vn = along * n[k], vt = p->velocity[k] - vn;
    // Sliding speed is scaled by vectorC.x, and the normal part is reversed and scaled by
    // vectorC.y: normal (0, 1, 0), velocity (2, -3, 0), factors 1 and 0.5 give (2, 1.5, 0).
    p->velocity[k] = f->vectorC.x * vt - f->vectorC.y * vn;
  }
}

void ApplyEffect(const EmitterNode* e, const ParticleEffect* f, Particle* p, float polarity) {
  float* v = p->velocity;
  const KVector3 &a = f->vectorA, &b = f->vectorB;
  switch (f->kind) {
    case EFFECT_CONSTANT: v[0] += e->timeStep * a.x, v[1] += e->timeStep * a.y, v[2] += e->timeStep * a.z; break;
    case EFFECT_ELECTRIC: {
      if (!(p->weight > 0)) break;
      KVector3 d(p->position[0] - a.x - e->worldPosition.x, p->position[1] - a.y - e->worldPosition.y,
                 p->position[2] - a.z - e->worldPosition.z);
      ParticleNormalise(&d);
      // d points away from the charge at the emitter's position plus a, so a negative k attracts:
      // polarity -1, weight 2, step 0.1 and b.x 10 give -0.5. Distance plays no part in the
      // strength.
      float k = (polarity / p->weight) * e->timeStep * b.x;
      v[0] += d.x * k, v[1] += d.y * k, v[2] += d.z * k;
      break;
    }
    case EFFECT_MAGNETIC: {
      if (!(p->weight > 0)) break;
      KVector3 turn;
      Cross(a, KVector3(v[0], v[1], v[2]), &turn);
      float k = b.x / p->weight;
      v[0] += k * turn.x, v[1] += k * turn.y, v[2] += k * turn.z;
      break;
    }
    case EFFECT_HELICOID: Helicoid(e, f, p); break;
    case EFFECT_CHAOTIC0: {
      KVector3 push = ParticleDrawBetween(a, b);
      v[0] += push.x, v[1] += push.y, v[2] += push.z;
      break;
    }
    case EFFECT_PLANCOLL: PlaneCollision(e, f, p); break;
    // vectorC is a push shared by the emitter's particles; RefreshChaotic lets it drift once per
    // update.
    case EFFECT_CHAOTIC1: v[0] += f->vectorC.x, v[1] += f->vectorC.y, v[2] += f->vectorC.z; break;
    default: break;
  }
}

}  // namespace

ParticleTemplate::ParticleTemplate(Session3d*, Topology* s, int32_t m, float l, float r, float w, float size,
                                   float spin, float p)
    : mask(m), life(l), rate(r), weight(w), polarity(p) {
  type = kTypeParticleTemplate;
  RefAssign(&shape, s);
  sizeKeys.push_back({0, size});
  spinKeys.push_back({0, spin});
  // The default colour keys fade from white to black, while the one-key size and spin lists act as
  // constants.
  colorKeys.push_back({0, KVector4(1, 1, 1, 1)});
  colorKeys.push_back({100, KVector4(0, 0, 0, 1)});
}

ParticleTemplate::~ParticleTemplate() { RefAssign(&shape, static_cast<Topology*>(nullptr)); }

ParticleEffect::ParticleEffect(Session3d*, int32_t k, const KVector3& a, const KVector3& b, const KVector3& c)
    : kind(k), vectorA(a), vectorB(b), vectorC(c) {
  type = kTypeParticleEffect;
}

void ParticleTemplateSet(ParticleTemplate* t, Topology* shape, int32_t mask, float life, float rate, float weight,
                         float size, float spin, float polarity) {
  RefAssign(&t->shape, shape);
  t->life = life;
  t->rate = rate;
  t->weight = weight;
  // Only a single-key list, a constant, takes the new value; an animated list keeps its keys.
  if (t->sizeKeys.size() == 1) t->sizeKeys[0].value = size;
  if (t->spinKeys.size() == 1) t->spinKeys[0].value = spin;
  t->polarity = polarity;
  t->mask = mask;
}

void ParticleTemplateSortKeys(ParticleTemplate* t) {
  auto byTime = [](const auto& a, const auto& b) { return a.time < b.time; };
  // SegmentWeight needs ascending times, and the stable sort keeps keys of equal time in the order
  // they had.
  std::stable_sort(t->sizeKeys.begin(), t->sizeKeys.end(), byTime);
  std::stable_sort(t->spinKeys.begin(), t->spinKeys.end(), byTime);
  std::stable_sort(t->colorKeys.begin(), t->colorKeys.end(), byTime);
}

void ParticleTemplateSampleKeys(const ParticleTemplate* t, Particle* p) {
  float pct = p->age * 100.0f / t->life;
  // A rainbow particle keeps the colour drawn at its spawn.
  if (t->colorKeys.size() >= 2 && (t->mask & PCL_RAINBOW) == 0) {
    size_t i = 0;
    float w = SegmentWeight(t->colorKeys, pct, &i);
    for (int c = 0; c < 4; c++) p->color[c] = (1.0f - w) * t->colorKeys[i].color[c] + w * t->colorKeys[i - 1].color[c];
  }
  if (t->sizeKeys.size() >= 2) p->size = Interpolate(t->sizeKeys, pct);
  float spin = t->spinKeys.size() == 1 ? t->spinKeys[0].value
               : t->spinKeys.empty()   ? 0.0f
                                       : Interpolate(t->spinKeys, pct);
  p->spin += spin;
  if (p->spin != 0 && (t->mask & PCL_JITTER) != 0 && (t->mask & PCL_BILLBOARD) == 0)
    for (float& r : p->rotation) r += spin;
}

void ParticleEffectSet(ParticleEffect* f, int32_t kind, const KVector3& a, const KVector3& b, const KVector3& c) {
  f->kind = kind;
  f->vectorA = a;
  f->vectorB = b;
  f->vectorC = c;
}

void ParticleNormalise(KVector3* v) {
  float len = v->Length();
  if (len > -1e-6f && len < 1e-6f) len = 1.0f;
  v->x /= len, v->y /= len, v->z /= len;
}

KVector3 ParticleDrawBetween(const KVector3& a, const KVector3& b) {
  // One draw serves all three coordinates, so the result lies on the segment from a to b, not
  // anywhere in their box.
  float u = static_cast<float>(PlatformRand()) / static_cast<float>(kPlatformRandMax);
  return KVector3(a.x + u * (b.x - a.x), a.y + u * (b.y - a.y), a.z + u * (b.z - a.z));
}

void EmitterAdvanceParticles(EmitterNode* e, Particle* p, float polarity) {
  // Effects run in list order, each one working on the velocity and position left by those before
  // it.
  for (const ParticleEffect* f : e->effects) ApplyEffect(e, f, p, polarity);
}
