// Particle systems: the emitter node that spawns, moves, ages and draws
// particles in world space, the templates that describe them (shape, life,
// rate and key lists) and the force effects that push them. Time is
// simulated: every update advances one fixed time step.
#pragma once

#include <cstdint>
#include <vector>

#include "engine_object.h"
#include "kmath.h"

class CameraNode;
class SceneRoot;
class Topology;
struct Session3d;

// Emitter mask bits.
constexpr int32_t PCL_INFINIT = 1;
constexpr int32_t PCL_ADDITIVE = 2;
// Template mask bits.
constexpr int32_t PCL_BILLBOARD = 1;
constexpr int32_t PCL_RAINBOW = 2;
constexpr int32_t PCL_JITTER = 4;

constexpr int32_t VOLUME_CONE = 1;
constexpr int32_t VOLUME_SPHERE = 2;
constexpr int32_t VOLUME_PLAN = 3;
constexpr int32_t VOLUME_LINE = 4;

constexpr int32_t EFFECT_CONSTANT = 1;
constexpr int32_t EFFECT_ELECTRIC = 2;
constexpr int32_t EFFECT_MAGNETIC = 3;
constexpr int32_t EFFECT_HELICOID = 4;
constexpr int32_t EFFECT_CHAOTIC0 = 5;
constexpr int32_t EFFECT_PLANCOLL = 6;
constexpr int32_t EFFECT_CHAOTIC1 = 7;

// Emitter state flags.
constexpr int32_t kEmitterHadLive = 1;
constexpr int32_t kEmitterRunning = 2;
constexpr float kEmitterDefaultStep = 0.01f;
constexpr int32_t kEmitterCycleLength = 101;

struct ParticleKey {
  float time;  // percent of the particle's life
  float value;
};
struct ParticleColorKey {
  float time;
  KVector4 color;  // r, g, b, a in 0..1
};

class ParticleTemplate : public EngineObject {
 public:
  // The session is not kept; the shape gains a reference.
  ParticleTemplate(Session3d* session, Topology* shape, int32_t mask, float life, float rate, float weight, float size,
                   float spin, float polarity);
  ~ParticleTemplate() override;  // releases the shape
  Topology* shape = nullptr;     // counted
  int32_t mask;
  float life, rate, weight, polarity;
  std::vector<ParticleKey> spinKeys, sizeKeys;
  std::vector<ParticleColorKey> colorKeys;
};

class ParticleEffect : public EngineObject {
 public:
  ParticleEffect(Session3d* session, int32_t kind, const KVector3& a, const KVector3& b, const KVector3& c);
  int32_t kind;
  KVector3 vectorA, vectorB, vectorC;
};

// One live particle, in world space.
struct Particle {
  float age = 0, size = 0, spin = 0, weight = 0;
  float rotation[3] = {0, 0, 0};  // radians, for jittering particles
  float color[4] = {0, 0, 0, 0};
  float velocity[3] = {0, 0, 0};
  float position[3] = {0, 0, 0};
};

struct ParticleSlot {
  int32_t liveCount = 0;  // bookkeeping the script interface rewrites
  int32_t spawnedInCycle = 0;
  ParticleTemplate* tmpl = nullptr;  // not owned
  PtrList particles;                 // of owned Particle, oldest first
};

class EmitterNode : public SceneNode {
 public:
  EmitterNode(Session3d* session, int32_t mask, float life, int32_t volumeKind, const KVector3& a, const KVector3& b);
  ~EmitterNode() override;  // leaves the session's emitters, frees particles
  int32_t stateFlags = 0;
  int32_t liveCount = 0;
  uint8_t hasEffects = 0;
  float timeStep = kEmitterDefaultStep;
  int32_t cycle = 0;
  int32_t mask = 0;
  float life = 0;
  float elapsed = 0;
  // The father by its address-table handle, so that a deleted father reads
  // as none (0: no father).
  uint32_t fatherSlot = 0;
  KVector3 worldPosition;
  KMatrix worldRotation, worldMatrix, fatherWorldMatrix;
  int32_t volumeKind = VOLUME_SPHERE;
  KVector3 vectorA, vectorB;
  std::vector<ParticleSlot> slots;
  std::vector<ParticleEffect*> effects;  // not owned
};

// The volume kind an emitter keeps: 1 to 4, anything else 2.
int32_t EmitterVolumeKind(int32_t kind);
void EmitterSetParams(EmitterNode* e, int32_t mask, float life, int32_t volumeKind, const KVector3& a,
                      const KVector3& b);
// The slot or effect count; null adds nothing.
int32_t EmitterAddTemplate(EmitterNode* e, ParticleTemplate* t);
int32_t EmitterAddEffect(EmitterNode* e, ParticleEffect* effect);
// The father node, null when none is set or it has been deleted.
SceneNode* EmitterFather(const EmitterNode* e);
// Frees the slot's particles and its list.
void ParticleSlotFree(ParticleSlot* slot);
// Removes the slots of the template, or every slot for null, with their
// particles; the others keep their order.
void EmitterRemoveSlots(EmitterNode* e, const ParticleTemplate* t);
// Removes every occurrence of the effect; has-effects clears with the last.
void EmitterRemoveEffect(EmitterNode* e, const ParticleEffect* effect);

// One simulation step; cameraWorld is the current camera's world matrix,
// the render matrices are those of this frame (camera space). The live count.
int32_t EmitterUpdate(EmitterNode* e, const KMatrix& cameraWorld);
void EmitterSpawnParticle(EmitterNode* e, ParticleSlot* slot);
// The effects in attach order on one particle.
void EmitterAdvanceParticles(EmitterNode* e, Particle* p, float polarity);

// The drawing matrix of a particle: scale, the template's rotation (spin
// facing the camera, or the jitter angles), position, then the view.
KMatrix ParticleMatrix(const ParticleTemplate* t, const Particle* p, const KMatrix& cameraRotation,
                       const KMatrix& view);
// The camera rotation of the view angles (degrees).
KMatrix ParticleCameraRotation(const float viewAngles[3]);
// Every live particle through the first display list of its shape.
void EmitterDrawMeshParticles(const EmitterNode* e, const float viewAngles[3], const KMatrix& view);
// The translucent faces of every live particle's shape, one triangle at a
// time in the particle's colour (additive emitters).
void EmitterDrawBillboards(const EmitterNode* e, const float viewAngles[3], const KMatrix& view);

// The frame's emitter step: each listed emitter updated once, its mesh
// particles drawn when in range.
void SceneUpdateEmitters(SceneRoot* root, const CameraNode* camera);
// The additive emitters in range, blended (source alpha, one) in flat shading.
void SceneDrawAdditiveEmitters(SceneRoot* root, const CameraNode* camera);

// Divides by the length, or by 1 when the length is below 1e-6.
void ParticleNormalise(KVector3* v);
// a + u (b - a) for one uniform draw u in [0, 1] of the shared generator.
KVector3 ParticleDrawBetween(const KVector3& a, const KVector3& b);

void ParticleTemplateSet(ParticleTemplate* t, Topology* shape, int32_t mask, float life, float rate, float weight,
                         float size, float spin, float polarity);
// Stable sort of the size, spin and colour keys by time.
void ParticleTemplateSortKeys(ParticleTemplate* t);
// Colour, size, spin and rotation of the particle from its age.
void ParticleTemplateSampleKeys(const ParticleTemplate* t, Particle* p);
void ParticleEffectSet(ParticleEffect* effect, int32_t kind, const KVector3& a, const KVector3& b, const KVector3& c);
