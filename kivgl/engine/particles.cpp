/*
 * Runs particle emitters from update to drawing. SceneUpdateEmitters calls EmitterUpdate, which
 * rebuilds the emitter's world matrices, advances or removes the old particles of each slot, then
 * spawns new ones from the slot's template. Particles are kept in world space, so the matrices
 * must be current before a spawn, and the camera view enters only when a particle's matrix is
 * built for drawing. Mesh particles are drawn right after their emitter's update; billboards come
 * in the separate additive pass, which draws the state the update left.
 */
#include "particles.h"

#include <cmath>
#include <new>

#include "camera.h"
#include "material.h"
#include "platform/gl/gl.h"
#include "platform/random/random.h"
#include "render_groups.h"
#include "scene_root.h"
#include "session.h"
#include "texture.h"
#include "topology.h"

namespace {

constexpr float kRandUnit = 1.0f / 32767.0f;
constexpr float kStartAgeFactor = 3.051851e-06f;  // 0.1 / 32767
constexpr float kJitterFactor = 0.00019175345f;   // 6.28318 / 32767
constexpr float kSignedFactor = 6.1037019e-05f;   // 2 / 32767
constexpr float kConeTurn = 6.28319f;

// Maps a draw of 0 to -1 and one of 32767 to 1.
float Signed(int r) { return static_cast<float>(r) * kSignedFactor - 1.0f; }

void Rotate(const KMatrix& m, float v[3]) {
  const float in[3] = {v[0], v[1], v[2]};
  v[0] = in[0] * m.m[0] + in[1] * m.m[4] + in[2] * m.m[8];
  v[1] = in[0] * m.m[1] + in[1] * m.m[5] + in[2] * m.m[9];
  v[2] = in[0] * m.m[2] + in[1] * m.m[6] + in[2] * m.m[10];
}

// The spawn count of an update: the cycle's share of the rate not spawned
// yet, truncated and kept within the integers.
int32_t SpawnCount(int32_t cycle, float rate, int32_t spawned) {
  // The rate is in particles per update: at 0.5, cycle 3 with one spawned leaves 0.5 and spawns
  // none, cycle 4 leaves 1 and spawns one. The fraction carries over because the total is taken
  // from the whole cycle.
  double n = static_cast<double>(cycle) * rate - spawned;
  if (!(n > 0)) return 0;
  // Converting a double beyond the integer range is undefined, hence the cap.
  return n >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}

// Ages, pushes and moves the slot's particles; those past their life are
// removed, the others keep their order. The survivors' count.
int32_t AdvanceSlot(EmitterNode* e, ParticleSlot* slot) {
  const ParticleTemplate* t = slot->tmpl;
  int32_t kept = 0, live = 0;
  for (int32_t i = 0; i < slot->particles.count; i++) {
    auto* p = static_cast<Particle*>(slot->particles.items[i]);
    // The age is tested before it grows, so a particle that passes its life in this update stays
    // until the next one.
    if (p->age >= t->life) {
      delete p;
      slot->liveCount--;
      continue;
    }
    live++;
    p->age += e->timeStep;
    if (e->hasEffects) EmitterAdvanceParticles(e, p, t->polarity);
    // Keys are sampled at the new age, after the effects, and the move below uses the velocity the
    // effects have just changed.
    ParticleTemplateSampleKeys(t, p);
    for (int k = 0; k < 3; k++) p->position[k] += e->timeStep * p->velocity[k];
    // Survivors slide down over the removed entries in the same array; kept stays at or below i,
    // so no unread entry is overwritten.
    slot->particles.items[kept++] = p;
  }
  slot->particles.count = kept;
  return live;
}

void RefreshChaotic(EmitterNode* e) {
  for (ParticleEffect* f : e->effects) {
    if (f->kind != EFFECT_CHAOTIC1) continue;
    KVector3 target = ParticleDrawBetween(f->vectorA, f->vectorB);
    // Each update moves the push one hundredth of the way to a fresh target: from 0 towards a
    // steady 1 it goes 0.01, then 0.0199. The push wanders smoothly instead of jumping.
    f->vectorC.x = 0.99f * f->vectorC.x + 0.01f * target.x;
    f->vectorC.y = 0.99f * f->vectorC.y + 0.01f * target.y;
    f->vectorC.z = 0.99f * f->vectorC.z + 0.01f * target.z;
  }
}

const Topology* ShapeOf(const ParticleSlot& slot) { return slot.tmpl != nullptr ? slot.tmpl->shape : nullptr; }

// Each live particle of the emitter under its matrix, loaded; the callback
// draws it.
template <typename Draw>
void ForEachParticle(const EmitterNode* e, const float viewAngles[3], const KMatrix& view, Draw draw) {
  KMatrix rotation = ParticleCameraRotation(viewAngles);
  const GlCalls& gl = Gl();
  for (const ParticleSlot& slot : e->slots) {
    const Topology* shape = ShapeOf(slot);
    if (shape == nullptr) continue;
    for (int32_t i = 0; i < slot.particles.count; i++) {
      auto* p = static_cast<const Particle*>(slot.particles.items[i]);
      KMatrix m = ParticleMatrix(slot.tmpl, p, rotation, view);
      // Replaces the current matrix without saving it, so what was loaded before is gone after the
      // loop.
      gl.LoadMatrixf(m.m);
      draw(shape, p);
    }
  }
}

// The wrap of one axis, set only when it differs from the remembered one.
void Wrap(GLenum axis, bool clamp, bool* clamped) {
  if (clamp == *clamped) return;
  Gl().TexParameteri(GL_TEXTURE_2D, axis, clamp ? GL_CLAMP_TO_EDGE : GL_REPEAT);
  *clamped = clamp;
}

}  // namespace

EmitterNode::EmitterNode(Session3d* owner, int32_t m, float l, int32_t volume, const KVector3& a, const KVector3& b)
    : SceneNode(owner) {
  type = kTypeEmitter;
  EmitterSetParams(this, m, l, volume, a, b);
  // An emitter the list cannot take is never updated, nothing worse.
  if (owner != nullptr) PtrListAppend(&owner->emitters, this);
}

EmitterNode::~EmitterNode() {
  if (session != nullptr) {
    PtrList& list = session->emitters;
    for (int32_t i = 0; i < list.count; i++)
      if (list.items[i] == this) {
        // The last entry fills the gap, which is quick but changes the order of the session's
        // emitters.
        list.items[i] = list.items[--list.count];
        break;
      }
  }
  for (ParticleSlot& slot : slots) ParticleSlotFree(&slot);
}

int32_t EmitterVolumeKind(int32_t kind) { return kind >= VOLUME_CONE && kind <= VOLUME_LINE ? kind : VOLUME_SPHERE; }

void EmitterSetParams(EmitterNode* e, int32_t mask, float life, int32_t volumeKind, const KVector3& a,
                      const KVector3& b) {
  e->mask = mask;
  e->life = std::fabs(life);
  e->volumeKind = EmitterVolumeKind(volumeKind);
  e->vectorA = a;
  e->vectorB = b;
}

int32_t EmitterAddTemplate(EmitterNode* e, ParticleTemplate* t) {
  if (t != nullptr) {
    ParticleSlot slot;
    slot.tmpl = t;
    e->slots.push_back(slot);
  }
  return static_cast<int32_t>(e->slots.size());
}

int32_t EmitterAddEffect(EmitterNode* e, ParticleEffect* effect) {
  if (effect != nullptr) {
    e->effects.push_back(effect);
    e->hasEffects = 1;
  }
  return static_cast<int32_t>(e->effects.size());
}

SceneNode* EmitterFather(const EmitterNode* e) {
  if (e->fatherSlot == 0) return nullptr;
  // The father is looked up by slot at each use, not kept as a pointer; an empty slot or one
  // holding something other than a scene node counts as no father.
  EngineObject* o = EngineObjectOfSlot(e->fatherSlot);
  return o != nullptr && IsSceneNodeType(o->type) ? static_cast<SceneNode*>(o) : nullptr;
}

void ParticleSlotFree(ParticleSlot* slot) {
  for (int32_t i = 0; i < slot->particles.count; i++) delete static_cast<Particle*>(slot->particles.items[i]);
  PtrListFree(&slot->particles);
}

void EmitterRemoveSlots(EmitterNode* e, const ParticleTemplate* t) {
  size_t kept = 0;
  for (ParticleSlot& slot : e->slots) {
    if (t == nullptr || slot.tmpl == t)
      ParticleSlotFree(&slot);
    else
      e->slots[kept++] = slot;
  }
  // The tail holds slots already freed or copied forward, so it is cut without freeing particles
  // again.
  e->slots.resize(kept);
}

void EmitterRemoveEffect(EmitterNode* e, const ParticleEffect* effect) {
  std::erase(e->effects, effect);
  if (e->effects.empty()) e->hasEffects = 0;
}

int32_t EmitterUpdate(EmitterNode* e, const KMatrix& cameraWorld) {
  e->liveCount = 0;
  // renderMatrix is in camera space; the camera's world matrix in front turns it into a world
  // matrix, so both must belong to the same frame.
  MatrixProduct(&e->worldMatrix, cameraWorld, e->renderMatrix);
  e->worldPosition.SetCoord(e->worldMatrix.m[12], e->worldMatrix.m[13], e->worldMatrix.m[14]);
  // Rebuilding from three angles leaves out the scale and translation, so worldRotation is a pure
  // rotation.
  KVector3 angles = e->worldMatrix.GetAnglesYXZ();
  e->worldRotation = RotationMatrixYXZ(
      KVector3(angles.x * kDegreesToRadians, angles.y * kDegreesToRadians, angles.z * kDegreesToRadians));
  if (SceneNode* father = EmitterFather(e)) MatrixProduct(&e->fatherWorldMatrix, cameraWorld, father->renderMatrix);
  if (e->hasEffects) RefreshChaotic(e);
  bool running = (e->stateFlags & kEmitterRunning) != 0;
  // Without PCL_INFINIT an emitter past its life stops spawning, but its live particles still
  // advance below until they die.
  if (e->elapsed > e->life && (e->mask & PCL_INFINIT) == 0) {
    e->stateFlags &= ~kEmitterRunning;
    running = false;
  } else if (running) {
    e->elapsed += e->timeStep;
    e->cycle = e->cycle >= kEmitterCycleLength ? 1 : e->cycle + 1;
  }
  for (size_t i = 0; i < e->slots.size(); i++) {
    ParticleSlot* slot = &e->slots[i];
    // Old particles advance before the spawn, so a new one stays at its birth place until the next
    // update.
    e->liveCount += AdvanceSlot(e, slot);
    if (!running) continue;
    if (e->cycle == 1) slot->spawnedInCycle = 0;
    int32_t n = SpawnCount(e->cycle, slot->tmpl->rate, slot->spawnedInCycle);
    for (int32_t k = 0; k < n; k++) {
      int32_t before = slot->particles.count;
      EmitterSpawnParticle(e, slot);
      if (slot->particles.count == before) break;  // memory is short: the rest would fail too
      e->liveCount++;
    }
  }
  if (e->liveCount == 0) {
    if (!e->slots.empty()) e->stateFlags &= ~kEmitterHadLive;
    return 0;
  }
  e->stateFlags |= kEmitterHadLive;
  return e->liveCount;
}

void EmitterSpawnParticle(EmitterNode* e, ParticleSlot* slot) {
  const ParticleTemplate* t = slot->tmpl;
  auto* p = new (std::nothrow) Particle();
  if (p == nullptr) return;
  // The starting age lies between 0 and a tenth of the life, 0 to 0.5 for a life of 5, so
  // particles spawned together do not all die together.
  p->age = static_cast<float>(PlatformRand()) * kStartAgeFactor * t->life;
  p->weight = t->weight;
  p->size = t->sizeKeys.empty() ? 0.0f : t->sizeKeys.front().value;
  p->spin = t->spinKeys.empty() ? 0.0f : t->spinKeys.front().value;
  const KVector4 white(1, 1, 1, 1);
  const KVector4* color = t->colorKeys.empty() ? &white : &t->colorKeys.front().color;
  if ((t->mask & PCL_RAINBOW) != 0 && !t->colorKeys.empty())
    color = &t->colorKeys[static_cast<size_t>(PlatformRand()) % t->colorKeys.size()].color;
  for (int c = 0; c < 4; c++) p->color[c] = (*color)[c];
  if ((t->mask & PCL_JITTER) != 0)
    for (int axis = 2; axis >= 0; axis--) p->rotation[axis] = static_cast<float>(PlatformRand()) * kJitterFactor;
  const KVector3& a = e->vectorA;
  float* pos = p->position;
  float* vel = p->velocity;
  switch (e->volumeKind) {
    case VOLUME_LINE: pos[0] = Signed(PlatformRand()) * a.x; break;
    case VOLUME_PLAN:
      pos[0] = Signed(PlatformRand()) * a.x;
      pos[2] = Signed(PlatformRand()) * a.z;
      break;
    case VOLUME_CONE: {
      // Three draws are thrown away; dropping them would shift the random sequence for everything
      // drawn later.
      for (int k = 0; k < 3; k++) PlatformRand();
      float angle = static_cast<float>(PlatformRand()) * kRandUnit * kConeTurn;
      KVector3 d(std::cos(angle) * a.x, a.y, std::sin(angle) * a.z);
      ParticleNormalise(&d);
      // The speed a.y / life covers a distance a.y in one life. With a (3, 4, 3), life 2 and angle
      // 0, d is (0.6, 0.8, 0) and the velocity (1.2, 1.6, 0).
      vel[0] = d.x * (a.y / t->life), vel[1] = d.y * (a.y / t->life), vel[2] = d.z * (a.y / t->life);
      break;
    }
    default: {
      KVector3 d;
      d.x = Signed(PlatformRand());
      d.y = Signed(PlatformRand());
      d.z = Signed(PlatformRand());
      ParticleNormalise(&d);
      // With no effects acting, a whole life at this speed carries the particle a distance a.x
      // from the centre.
      vel[0] = d.x * (a.x / t->life), vel[1] = d.y * (a.x / t->life), vel[2] = d.z * (a.x / t->life);
      break;
    }
  }
  float placed[3];
  TransformPoint(e->worldRotation, pos, placed);
  for (int k = 0; k < 3; k++) pos[k] = placed[k] + (&e->worldPosition.x)[k];
  Rotate(e->worldRotation, vel);
  if (EmitterFather(e) != nullptr) {
    TransformPoint(e->fatherWorldMatrix, pos, placed);
    for (int k = 0; k < 3; k++) pos[k] = placed[k];
    // A velocity is a direction: the father turns it, its place does not.
    Rotate(e->fatherWorldMatrix, vel);
  }
  // On failure the particle is deleted here and the count stays as it was, which is how
  // EmitterUpdate knows to stop.
  if (!PtrListAppend(&slot->particles, p)) {
    delete p;
    return;
  }
  slot->liveCount++;
  slot->spawnedInCycle++;
}

KMatrix ParticleCameraRotation(const float viewAngles[3]) {
  return RotationMatrixYXZ(KVector3(viewAngles[0] * kDegreesToRadians, viewAngles[1] * kDegreesToRadians,
                                    viewAngles[2] * kDegreesToRadians));
}

KMatrix ParticleMatrix(const ParticleTemplate* t, const Particle* p, const KMatrix& cameraRotation,
                       const KMatrix& view) {
  KMatrix m;
  // Built from the outside in, so a vertex is scaled first, then turned, placed and taken to
  // camera space. Billboards spin in their own plane and then take the camera's rotation; that
  // choice wins when PCL_JITTER is set too.
  MatrixProduct(&m, view, TranslationMatrix(p->position[0], p->position[1], p->position[2]));
  if ((t->mask & PCL_BILLBOARD) != 0) {
    MatrixProduct(&m, m, cameraRotation);
    MatrixProduct(&m, m, RotationMatrixZ(p->spin));
  } else if ((t->mask & PCL_JITTER) != 0) {
    MatrixProduct(&m, m, RotationMatrixYXZ(KVector3(p->rotation[0], p->rotation[1], p->rotation[2])));
  }
  MatrixProduct(&m, m, ScalingMatrix(p->size));
  return m;
}

void EmitterDrawMeshParticles(const EmitterNode* e, const float viewAngles[3], const KMatrix& view) {
  if ((e->stateFlags & kEmitterHadLive) == 0) return;
  ForEachParticle(e, viewAngles, view, [](const Topology* shape, const Particle*) {
    if (shape->displayLists[0] != -1) Gl().CallList(static_cast<GLuint>(shape->displayLists[0]));
  });
}

void EmitterDrawBillboards(const EmitterNode* e, const float viewAngles[3], const KMatrix& view) {
  if ((e->stateFlags & kEmitterHadLive) == 0) return;
  const GlCalls& gl = Gl();
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  bool clampS = true, clampT = true;
  const Texture* bound = nullptr;
  ForEachParticle(e, viewAngles, view, [&](const Topology* shape, const Particle* p) {
    if (!shape->groups) return;
    for (const TopologyFace* f : shape->groups->translucentFaces) {
      const Texture* tx = f->material != nullptr ? f->material->texture : nullptr;
      // Texturing needs the texture, the material's type bit and a finished load; otherwise the
      // face is drawn in the particle's plain colour.
      bool textured = tx != nullptr && MaterialHasType(f->material, MAT_TEXTURED) && tx->loaded;
      if (textured) {
        gl.Enable(GL_TEXTURE_2D);
        if (tx != bound) TextureBind(tx);
        bound = tx;
        Wrap(GL_TEXTURE_WRAP_S, f->uv1InRangeU != 0, &clampS);
        Wrap(GL_TEXTURE_WRAP_T, f->uv1InRangeV != 0, &clampT);
      } else {
        gl.Disable(GL_TEXTURE_2D);
      }
      // A face reaching past the shape's own vertices has nothing to draw.
      bool own = true;
      for (int32_t index : f->vertexIndex) own = own && index >= 0 && index < shape->vertexCount;
      if (!own) continue;
      gl.Begin(GL_TRIANGLES);
      gl.Color4f(p->color[0], p->color[1], p->color[2], p->color[3]);
      for (int k = 0; k < 3; k++) {
        if (textured) gl.TexCoord2fv(&f->uv1[k].u);
        gl.Vertex3fv(&shape->vertices[static_cast<size_t>(f->vertexIndex[k])].position.x);
      }
      gl.End();
    }
  });
}

void SceneUpdateEmitters(SceneRoot* root, const CameraNode* camera) {
  for (int32_t i = 0; i < root->emitters.count; i++) {
    auto* e = static_cast<EmitterNode*>(root->emitters.items[i]);
    EmitterUpdate(e, camera->worldMatrix);
    // Emitters out of range are still updated, so their particles age unseen; only the drawing is
    // skipped.
    if (e->inRange) EmitterDrawMeshParticles(e, camera->viewAngles, camera->viewMatrix);
  }
}

void SceneDrawAdditiveEmitters(SceneRoot* root, const CameraNode* camera) {
  const GlCalls& gl = Gl();
  gl.ShadeModel(GL_FLAT);
  // Colours scaled by alpha are added to the frame, so the order of blending does not change the
  // sum, and black adds nothing.
  gl.BlendFunc(GL_SRC_ALPHA, GL_ONE);
  for (int32_t i = 0; i < root->emitters.count; i++) {
    auto* e = static_cast<const EmitterNode*>(root->emitters.items[i]);
    if (e->inRange && (e->mask & PCL_ADDITIVE) != 0) EmitterDrawBillboards(e, camera->viewAngles, camera->viewMatrix);
  }
  gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // Clears the last particle's matrix left by ForEachParticle.
  gl.LoadIdentity();
}
