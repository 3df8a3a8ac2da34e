// The particle engine on a fixed time step: the spawn cycle, life and
// stopping of emitters, spawn volumes, key sampling and sorting, effects,
// fathers, and the bookkeeping of slots and the session's emitters.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/particles.h"
#include "engine/scene_root.h"
#include "engine/session.h"
#include "engine/topology.h"
#include "platform/random/random.h"

namespace {

// Steps emitters by hand, one EmitterUpdate call per time step, and reads the particles straight
// from their slots. The fixture supplies a session with a root, one shape and a fixed random seed;
// its helpers register templates and effects with the session and link emitters under the root. A
// test then adds templates to an emitter, sets kEmitterRunning itself and updates. Particle ages,
// matrices and key lists are often written directly, so that one rule can be checked without the
// others. Sampling, sorting and effects are also called without an update.
class ParticlesTest : public ::testing::Test {
 protected:
  Session3d session{false};
  Topology* shape = nullptr;
  // Passed as the camera's placement wherever a test is not about placement, so that camera space
  // and world space coincide.
  const KMatrix identity;
  void SetUp() override {
    // A fatal failure here keeps the test body from running; Emitter links its nodes under
    // session.root and needs it.
    ASSERT_TRUE(SessionCreateRoot(&session));
    shape = new Topology(&session);
    PtrListAppend(&session.topologies, shape);
    // A fixed seed makes the random births repeat from run to run, which the checks on drawn
    // colours and places rely on.
    PlatformSrand(7);
  }
  // The rate counts particles per update: 1.0 gives one with each update, 0.5 one with every
  // second.
  ParticleTemplate* Template(float life, float rate, int32_t mask = 0) {
    auto* t = new ParticleTemplate(&session, shape, mask, life, rate, 1.0f, 1.0f, 0.0f, 1.0f);
    PtrListAppend(&session.particleTemplates, t);
    return t;
  }
  ParticleEffect* Effect(int32_t kind, KVector3 a, KVector3 b = {}, KVector3 c = {}) {
    auto* f = new ParticleEffect(&session, kind, a, b, c);
    PtrListAppend(&session.particleEffects, f);
    return f;
  }
  // The emitter comes back stopped. A test has to set kEmitterRunning before an update spawns
  // anything.
  EmitterNode* Emitter(float life, int32_t volume = VOLUME_SPHERE, KVector3 a = {1, 0, 0}, int32_t mask = 0) {
    auto* e = new EmitterNode(&session, mask, life, volume, a, KVector3());
    NodeLink(e, session.root);
    return e;
  }
  // Unlinks first, so that the tree holds no pointer to the deleted node.
  static void Drop(EmitterNode* e) {
    NodeUnlink(e);
    delete e;
  }
  // The slot must hold a particle already: items[0] is read without a look at the count.
  static Particle* First(EmitterNode* e, size_t slot = 0) {
    return static_cast<Particle*>(e->slots[slot].particles.items[0]);
  }
  static int32_t Count(const EmitterNode* e, size_t slot = 0) { return e->slots[slot].particles.count; }
};

// The total owed after n updates of a cycle is rate * n, truncated, and an update spawns what is
// missing from it. At 2.5 the totals run 2, 5, 7, 10, so the updates spawn 2, 3, 2, 3.
TEST_F(ParticlesTest, SpawnCycleAndFractionalRates) {
  struct Case {
    float rate;
    std::vector<int32_t> spawned;  // by the updates of cycles 1, 2, ...
  };
  const Case cases[] = {{0.5f, {0, 1, 0, 1}}, {2.5f, {2, 3, 2, 3}}, {1.0f, {1, 1, 1}}, {0.0f, {0, 0}}};
  for (const Case& c : cases) {
    // A fresh emitter for each rate, since the cycle is expected to count from 1. The long lives
    // of emitter and template keep every particle, so the growth of the count is what was spawned.
    EmitterNode* e = Emitter(1000.0f);
    EmitterAddTemplate(e, Template(1000.0f, c.rate));
    e->stateFlags |= kEmitterRunning;
    int32_t before = 0;
    for (size_t i = 0; i < c.spawned.size(); i++) {
      EmitterUpdate(e, identity);
      EXPECT_EQ(e->cycle, static_cast<int32_t>(i) + 1);
      EXPECT_EQ(Count(e) - before, c.spawned[i]) << "rate " << c.rate << " update " << i;
      before = Count(e);
    }
    Drop(e);
  }
}

TEST_F(ParticlesTest, TheCycleRestartsAfter101UpdatesDroppingTheFraction) {
  EmitterNode* e = Emitter(1000.0f);
  EmitterAddTemplate(e, Template(1e6f, 0.3f));
  e->stateFlags |= kEmitterRunning;
  for (int i = 0; i < 101; i++) EmitterUpdate(e, identity);
  EXPECT_EQ(e->cycle, 101);
  EXPECT_EQ(Count(e), 30);  // 30.3 truncated
  // Update 102 does not go on to cycle 102 but begins again at 1.
  EmitterUpdate(e, identity);
  EXPECT_EQ(e->cycle, 1);
  // The tally starts over with the cycle: 0.3 * 1 truncates to 0, where one carried over would
  // still read 30.
  EXPECT_EQ(e->slots[0].spawnedInCycle, 0);
}

TEST_F(ParticlesTest, StoppedEmittersAndTheirLife) {
  // The elapsed time is compared with the life before the update adds its 0.01. With a life of
  // 0.015 the updates starting at 0 and 0.01 both spawn, and the one starting at 0.02 stops the
  // emitter.
  EmitterNode* e = Emitter(0.015f);
  EmitterAddTemplate(e, Template(1000.0f, 1.0f));
  // A new emitter is stopped.
  EXPECT_EQ(EmitterUpdate(e, identity), 0);
  EXPECT_EQ(Count(e), 0);
  EXPECT_EQ(e->stateFlags & kEmitterHadLive, 0);
  e->stateFlags |= kEmitterRunning;
  // The result is the number of live particles, not of those just spawned; later calls return 2
  // without spawning.
  EXPECT_EQ(EmitterUpdate(e, identity), 1);  // elapsed 0.01
  EXPECT_EQ(EmitterUpdate(e, identity), 2);  // elapsed 0.02, above the life
  // The next update stops it; its particles live on.
  EXPECT_EQ(EmitterUpdate(e, identity), 2);
  EXPECT_EQ(e->stateFlags & kEmitterRunning, 0);
  EXPECT_EQ(e->stateFlags & kEmitterHadLive, kEmitterHadLive);
  // Enabled again past its life, it stops again without spawning.
  e->stateFlags |= kEmitterRunning;
  EXPECT_EQ(EmitterUpdate(e, identity), 2);
  EXPECT_EQ(e->stateFlags & kEmitterRunning, 0);
  // Without its life, the mask keeps it going.
  e->mask = PCL_INFINIT;
  // The mask does not start a stopped emitter: the last update cleared the running bit, so it is
  // set again here.
  e->stateFlags |= kEmitterRunning;
  EXPECT_EQ(EmitterUpdate(e, identity), 3);
  // Life 0: the first running update spawns, the next stops.
  EmitterNode* z = Emitter(0.0f);
  EmitterAddTemplate(z, Template(1000.0f, 1.0f));
  z->stateFlags |= kEmitterRunning;
  // An elapsed time of 0 does not exceed a life of 0, so the comparison is strict and one particle
  // is born.
  EXPECT_EQ(EmitterUpdate(z, identity), 1);
  // The 1 is the particle of the update before, still alive; nothing new was spawned.
  EXPECT_EQ(EmitterUpdate(z, identity), 1);
  EXPECT_EQ(z->stateFlags & kEmitterRunning, 0);
}

TEST_F(ParticlesTest, ParticlesDieOnceTheirAgeReachesTheLife) {
  EmitterNode* e = Emitter(1000.0f);
  ParticleTemplate* t = Template(0.03f, 1.0f);
  EmitterAddTemplate(e, t);
  e->stateFlags |= kEmitterRunning;
  EmitterUpdate(e, identity);
  // Stopped so that no further births hide the death of the one particle.
  e->stateFlags &= ~kEmitterRunning;
  Particle* p = First(e);
  // Written by hand because a particle may be born with an age above 0; from 0.025 the next two
  // updates are certain.
  p->age = 0.025f;
  EXPECT_EQ(EmitterUpdate(e, identity), 1);  // tested before ageing: 0.035
  EXPECT_NEAR(p->age, 0.035f, 1e-6f);
  // The age of 0.035 has now passed the life of 0.03 and the particle is removed, so p is not read
  // from here on.
  EXPECT_EQ(EmitterUpdate(e, identity), 0);
  EXPECT_EQ(Count(e), 0);
  EXPECT_EQ(e->slots[0].liveCount, 0);
  // With nothing left alive the bit goes off, though it stayed on while a stopped emitter still
  // had particles.
  EXPECT_EQ(e->stateFlags & kEmitterHadLive, 0);
}

TEST_F(ParticlesTest, SlotsOfOneTemplateAndEmittersWithoutSlots) {
  EmitterNode* e = Emitter(1000.0f);
  ParticleTemplate* t = Template(1000.0f, 1.0f);
  // The result is the number of slots. The same template may fill several, each spawning on its
  // own, and a null template adds none.
  EXPECT_EQ(EmitterAddTemplate(e, t), 1);
  EXPECT_EQ(EmitterAddTemplate(e, t), 2);
  EXPECT_EQ(EmitterAddTemplate(e, nullptr), 2);
  e->stateFlags |= kEmitterRunning;
  EXPECT_EQ(EmitterUpdate(e, identity), 2);
  // Removing the template's slots frees their particles.
  EmitterRemoveSlots(e, t);
  EXPECT_TRUE(e->slots.empty());
  // Without slots bit 0 stays as it was.
  EXPECT_EQ(EmitterUpdate(e, identity), 0);
  EXPECT_EQ(e->stateFlags & kEmitterHadLive, kEmitterHadLive);
}

TEST_F(ParticlesTest, SpawnVolumes) {
  struct Case {
    int32_t volume;
    float speed;  // of the new particle's velocity
    bool atOrigin;
  };
  // A = (2, 3, 4), life 2: sphere speed A.x / life, cone A.y / life.
  const Case cases[] = {
      {VOLUME_LINE, 0, false}, {VOLUME_PLAN, 0, false}, {VOLUME_SPHERE, 1.0f, true}, {VOLUME_CONE, 1.5f, true}};
  for (const Case& c : cases) {
    EmitterNode* e = Emitter(1000.0f, c.volume, KVector3(2, 3, 4));
    // The template's life of 2 is the divisor of the speeds: the sphere gives 2 / 2 = 1, the cone
    // 3 / 2 = 1.5.
    EmitterAddTemplate(e, Template(2.0f, 1.0f));
    e->stateFlags |= kEmitterRunning;
    EmitterUpdate(e, identity);
    Particle* p = First(e);
    const float* v = p->velocity;
    EXPECT_NEAR(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), c.speed, 1e-5f) << c.volume;
    // Line and plan particles are born at rest but spread out; sphere and cone ones start at the
    // centre and fly off.
    EXPECT_EQ(p->position[0] == 0 && p->position[2] == 0, c.atOrigin) << c.volume;
    EXPECT_EQ(p->position[1], 0.0f);
    EXPECT_LE(std::fabs(p->position[0]), 2.0f);
    // Only the plan spreads along z, by up to A.z = 4 either way; for the others the bound of 0
    // demands exactly 0.
    EXPECT_LE(std::fabs(p->position[2]), c.volume == VOLUME_PLAN ? 4.0f : 0.0f);
    // Allows for a particle that does not start at age 0; the bound is a tenth of its life of 2.
    EXPECT_LE(p->age, 0.2f);
    Drop(e);
  }
  EXPECT_EQ(EmitterVolumeKind(5), VOLUME_SPHERE);
  EXPECT_EQ(EmitterVolumeKind(0), VOLUME_SPHERE);
}

TEST_F(ParticlesTest, RainbowColoursAndJitterAnglesAtBirth) {
  EmitterNode* e = Emitter(1000.0f);
  // A rate of 50 gives all the particles in a single update, enough draws for each of the three
  // keys to turn up.
  ParticleTemplate* t = Template(1000.0f, 50.0f, PCL_RAINBOW | PCL_JITTER);
  t->colorKeys = {{0, KVector4(1, 0, 0, 1)}, {50, KVector4(0, 1, 0, 1)}, {100, KVector4(0, 0, 1, 1)}};
  EmitterAddTemplate(e, t);
  e->stateFlags |= kEmitterRunning;
  EmitterUpdate(e, identity);
  ASSERT_EQ(Count(e), 50);
  int seen[3] = {0, 0, 0};
  for (int32_t i = 0; i < Count(e); i++) {
    auto* p = static_cast<Particle*>(e->slots[0].particles.items[i]);
    // Each key has a different channel at 1, so the channel found at 1 tells which key was drawn.
    int key = p->color[0] == 1 ? 0 : p->color[1] == 1 ? 1 : 2;
    EXPECT_EQ(p->color[0] + p->color[1] + p->color[2], 1.0f);
    seen[key]++;
    for (float r : p->rotation) {
      EXPECT_GE(r, 0.0f);
      // Just above two pi, which leaves room for rounding at a full turn.
      EXPECT_LE(r, 6.2832f);
    }
  }
  for (int n : seen) EXPECT_GT(n, 0);
  // The birth colour stays as the particle ages.
  auto* p = First(e);
  float red = p->color[0];
  EmitterUpdate(e, identity);
  EXPECT_EQ(p->color[0], red);
}

TEST_F(ParticlesTest, NewParticlesTakeTheEmittersWorldPlacement) {
  // A zero extent gives the sphere a speed of 0, so the particle stays where it was born.
  EmitterNode* e = Emitter(1000.0f, VOLUME_SPHERE, KVector3(0, 0, 0));
  EmitterAddTemplate(e, Template(1000.0f, 1.0f));
  // Camera space at (1, 0, 0) under a camera placed at (0, 0, 5).
  e->renderMatrix = TranslationMatrix(1, 0, 0);
  e->stateFlags |= kEmitterRunning;
  EmitterUpdate(e, TranslationMatrix(0, 0, 5));
  // The update derives this from the camera's placement and the render matrix: (1, 0, 0) moved by
  // (0, 0, 5) is (1, 0, 5).
  EXPECT_FLOAT_EQ(e->worldPosition.z, 5.0f);
  Particle* p = First(e);
  EXPECT_FLOAT_EQ(p->position[0], 1.0f);
  EXPECT_FLOAT_EQ(p->position[2], 5.0f);
}

TEST_F(ParticlesTest, FathersPlaceNewParticlesAndADeletedFatherIsNone) {
  EmitterNode* e = Emitter(1000.0f, VOLUME_CONE, KVector3(0, 1, 0));
  EmitterAddTemplate(e, Template(1.0f, 1.0f));
  auto* father = new ShellNode(&session);
  NodeLink(father, session.root);
  KMatrix turned;
  turned.RotateZMatrix(kHalfPi);
  turned.SetTrans(10, 0, 0);
  father->renderMatrix = turned;
  // The emitter refers to its father by slot rather than by pointer, so once the father is deleted
  // the lookup can answer null.
  e->fatherSlot = father->slot;
  e->stateFlags |= kEmitterRunning;
  EmitterUpdate(e, identity);
  Particle* p = First(e);
  // The cone's velocity (0, 1, 0) is turned by the father, not moved.
  EXPECT_NEAR(p->velocity[0], -1.0f, 1e-5f);
  EXPECT_NEAR(p->velocity[1], 0.0f, 1e-5f);
  EXPECT_NEAR(p->position[0], 10.0f, 1e-5f);
  NodeUnlink(father);
  delete father;
  EXPECT_EQ(EmitterFather(e), nullptr);
  EmitterUpdate(e, identity);
  // The second particle, born after the father was gone, starts at the emitter's own place, x = 0
  // instead of 10.
  EXPECT_NEAR(static_cast<Particle*>(e->slots[0].particles.items[1])->position[0], 0.0f, 1e-5f);
}

TEST_F(ParticlesTest, SamplingKeys) {
  // With a life of 1 the age is the fraction of life, and key times are percentages of it: age 0.5
  // is time 50.
  ParticleTemplate* t = Template(1.0f, 1.0f);
  struct Case {
    std::vector<ParticleKey> sizes;
    float age;
    float size;
  };
  // Before the first key its segment is extended backwards: at time 10, keys (20, 1) and (60, 3)
  // give 1 + 2 * (10 - 20) / 40 = 0.5. Past the last key the value holds.
  const Case cases[] = {
      {{{0, 1}, {100, 3}}, 0.5f, 2.0f},
      {{{0, 1}, {100, 3}}, 1.01f, 3.0f},         // past the last key
      {{{20, 1}, {60, 3}}, 0.9f, 3.0f},          // the last key below 100
      {{{20, 1}, {60, 3}}, 0.1f, 0.5f},          // before the first: the line goes on
      {{{0, 1}, {50, 4}, {50, 8}}, 0.5f, 4.0f},  // equal times keep their order
      {{{0, 2}, {0, 6}}, 0.0f, 6.0f},            // a segment of no length
      {{{0, 5}}, 0.5f, 9.0f},                    // one key: the birth size stays
  };
  for (const Case& c : cases) {
    t->sizeKeys = c.sizes;
    Particle p;
    p.age = c.age;
    // A value none of the keys can produce, so that a size left alone is recognised.
    p.size = 9.0f;
    ParticleTemplateSampleKeys(t, &p);
    EXPECT_NEAR(p.size, c.size, 1e-5f) << c.age;
  }
  // Default colours at half the life; keys at 0 and 50 at a quarter.
  Particle p;
  p.age = 0.5f;
  ParticleTemplateSampleKeys(t, &p);
  EXPECT_FLOAT_EQ(p.color[0], 0.5f);
  EXPECT_FLOAT_EQ(p.color[3], 1.0f);
  // A quarter of the life is time 25, half-way between these keys, so each channel comes out at
  // half the second key's.
  t->colorKeys = {{0, KVector4(0, 0, 0, 0)}, {50, KVector4(1, 0.5f, 0, 1)}};
  p.age = 0.25f;
  ParticleTemplateSampleKeys(t, &p);
  EXPECT_FLOAT_EQ(p.color[0], 0.5f);
  EXPECT_FLOAT_EQ(p.color[1], 0.25f);
  EXPECT_FLOAT_EQ(p.color[3], 0.5f);
  // Rainbow templates keep the birth colour.
  t->mask = PCL_RAINBOW;
  p.age = 0.5f;
  // At age 0.5 the keys would give a red of 1; the 0.5 left by the previous sample shows that they
  // were not applied.
  ParticleTemplateSampleKeys(t, &p);
  EXPECT_FLOAT_EQ(p.color[0], 0.5f);
}

TEST_F(ParticlesTest, SpinKeysTurnJitteringParticles) {
  ParticleTemplate* t = Template(1.0f, 1.0f, PCL_JITTER);
  // One spin key is enough to act, unlike one size key: each sample adds its 0.1 to the particle's
  // spin.
  t->spinKeys = {{0, 0.1f}};
  Particle p;
  ParticleTemplateSampleKeys(t, &p);
  ParticleTemplateSampleKeys(t, &p);
  EXPECT_FLOAT_EQ(p.spin, 0.2f);
  EXPECT_FLOAT_EQ(p.rotation[0], 0.2f);
  EXPECT_FLOAT_EQ(p.rotation[2], 0.2f);
  t->mask = PCL_JITTER | PCL_BILLBOARD;
  ParticleTemplateSampleKeys(t, &p);
  // The billboard bit holds the rotation at 0.2 while the spin itself goes on to 0.3, as the check
  // after the lists are cleared shows.
  EXPECT_FLOAT_EQ(p.rotation[1], 0.2f);
  // Empty lists read nothing.
  t->spinKeys.clear();
  t->sizeKeys.clear();
  t->colorKeys.clear();
  ParticleTemplateSampleKeys(t, &p);
  EXPECT_FLOAT_EQ(p.spin, 0.3f);
  EmitterNode* e = Emitter(1000.0f);
  EmitterAddTemplate(e, t);
  e->stateFlags |= kEmitterRunning;
  EmitterUpdate(e, identity);
  // Without keys a newborn falls back to size 0 and a full red channel instead of reading a first
  // key.
  EXPECT_EQ(First(e)->size, 0.0f);
  EXPECT_EQ(First(e)->color[0], 1.0f);
}

TEST_F(ParticlesTest, SortingIsStableAndSettingKeepsKeyLists) {
  ParticleTemplate* t = Template(1.0f, 1.0f);
  t->sizeKeys = {{50, 1}, {0, 2}, {50, 3}};
  ParticleTemplateSortKeys(t);
  std::vector<float> values;
  for (const ParticleKey& k : t->sizeKeys) values.push_back(k.value);
  // The two keys at time 50 keep their order, 1 before 3.
  EXPECT_EQ(values, (std::vector<float>{2, 1, 3}));
  // Only a list of one key takes a new value.
  ParticleTemplateSet(t, shape, 0, 2.0f, 3.0f, 4.0f, 9.0f, 7.0f, 5.0f);
  // Three size keys are left as they are, while the single spin key below takes the new 7.
  EXPECT_EQ(t->sizeKeys[0].value, 2.0f);
  EXPECT_EQ(t->spinKeys[0].value, 7.0f);
  EXPECT_EQ(t->life, 2.0f);
  // Setting the shape the template already has must not count a second reference.
  EXPECT_EQ(shape->refCount, 1);
}

TEST_F(ParticlesTest, Effects) {
  EmitterNode* e = Emitter(1000.0f);
  // Set by hand because no EmitterUpdate runs here to derive it. The base particle at (5, 2, 3) is
  // then 4 units away along x alone.
  e->worldPosition.SetCoord(1, 2, 3);
  struct Case {
    ParticleEffect effect;
    float weight;
    float velocity[3], position[3];  // after the effect
  };
  Particle base;
  base.velocity[0] = 1;
  base.position[0] = 5, base.position[1] = 2, base.position[2] = 3;
  const float step = e->timeStep;
  // With a step of 0.01 the electric push is 0.5 / 2 * 0.01 * 50 = 0.125. The magnetic one adds A
  // x velocity * B.x / weight, here (0, 1, 0) * 2 / 2, without the step. A weight of 0 leaves the
  // velocity alone in both, and so does an unknown kind such as 99.
  Case cases[] = {
      {{&session, EFFECT_CONSTANT, {100, 0, 0}, {}, {}}, 1, {1 + step * 100, 0, 0}, {5, 2, 3}},
      // Pushed away from the emitter by polarity / weight * step * B.x.
      {{&session, EFFECT_ELECTRIC, {}, {50, 0, 0}, {}}, 2, {1 + 0.5f / 2 * step * 50, 0, 0}, {5, 2, 3}},
      {{&session, EFFECT_ELECTRIC, {}, {50, 0, 0}, {}}, 0, {1, 0, 0}, {5, 2, 3}},
      {{&session, EFFECT_MAGNETIC, {0, 0, 1}, {2, 0, 0}, {}}, 2, {1, 1, 0}, {5, 2, 3}},
      {{&session, EFFECT_MAGNETIC, {0, 0, 1}, {2, 0, 0}, {}}, 0, {1, 0, 0}, {5, 2, 3}},
      // A multiple of (1, -1, 1) has no plane: the particle sits on the emitter.
      {{&session, EFFECT_HELICOID, {2, -2, 2}, {1, 1, 1}, {}}, 1, {3, -2, 2}, {1, 2, 3}},
      {{&session, EFFECT_HELICOID, {2, -2, 2}, {1, 1, 0}, {}}, 1, {1, 0, 0}, {5, 2, 3}},
      // The plane x = 5 (within 0.5): the normal part reflects.
      {{&session, EFFECT_PLANCOLL, {1, 0, 0}, {5, 0, 0}, {1, 1, 0.5f}}, 1, {-1, 0, 0}, {5, 2, 3}},
      {{&session, EFFECT_PLANCOLL, {1, 0, 0}, {9, 0, 0}, {1, 1, 0.5f}}, 1, {1, 0, 0}, {5, 2, 3}},
      {{&session, EFFECT_CHAOTIC1, {}, {}, {0, 3, 0}}, 1, {1, 3, 0}, {5, 2, 3}},
      {{&session, 99, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, 1, {1, 0, 0}, {5, 2, 3}},
  };
  for (Case& c : cases) {
    e->effects = {&c.effect};
    Particle p = base;
    p.weight = c.weight;
    // The 0.5 is the polarity used by the electric rows. The call does not move particles by their
    // velocity: only the helicoid changes a position.
    EmitterAdvanceParticles(e, &p, 0.5f);
    for (int k = 0; k < 3; k++) {
      EXPECT_NEAR(p.velocity[k], c.velocity[k], 1e-5f) << c.effect.kind << " v" << k;
      EXPECT_NEAR(p.position[k], c.position[k], 1e-5f) << c.effect.kind << " p" << k;
    }
  }
  // Chaotic0 draws between A and B.
  ParticleEffect chaos(&session, EFFECT_CHAOTIC0, {1, 1, 1}, {2, 2, 2}, {});
  e->effects = {&chaos};
  Particle p;
  EmitterAdvanceParticles(e, &p, 0);
  EXPECT_GE(p.velocity[0], 1.0f);
  EXPECT_LE(p.velocity[0], 2.0f);
  // One draw serves all the components, so with equal corners they come out identical.
  EXPECT_EQ(p.velocity[0], p.velocity[2]);
  // The list points at locals of this test, which are gone before the fixture's session is torn
  // down.
  e->effects.clear();
}

TEST_F(ParticlesTest, EffectsRemovedAndEmittersLeaveTheSession) {
  EmitterNode* e = Emitter(1000.0f);
  ParticleEffect* f = Effect(EFFECT_CONSTANT, {1, 0, 0});
  ParticleEffect* g = Effect(EFFECT_CHAOTIC1, {0, 0, 0}, {1, 1, 1});
  // The result is the length of the list: the same effect may be added twice, and null adds
  // nothing.
  EXPECT_EQ(EmitterAddEffect(e, f), 1);
  EXPECT_EQ(EmitterAddEffect(e, f), 2);
  EXPECT_EQ(EmitterAddEffect(e, g), 3);
  EXPECT_EQ(EmitterAddEffect(e, nullptr), 3);
  // The wandering vector moves one hundredth of the way each update.
  EmitterUpdate(e, identity);
  // The target is drawn between 0 and 1 and vectorC starts at 0, so one step takes it to 0.01 at
  // most.
  EXPECT_GE(g->vectorC.x, 0.0f);
  EXPECT_LE(g->vectorC.x, 0.01f);
  // Removes both entries of f at once, leaving only g of the three.
  EmitterRemoveEffect(e, f);
  EXPECT_EQ(e->effects.size(), 1u);
  EXPECT_EQ(e->hasEffects, 1);
  EmitterRemoveEffect(e, g);
  EXPECT_EQ(e->hasEffects, 0);
  EmitterNode* other = Emitter(1.0f);
  ASSERT_EQ(session.emitters.count, 2);
  Drop(e);
  ASSERT_EQ(session.emitters.count, 1);
  EXPECT_EQ(session.emitters.items[0], other);
  // Resetting the session also takes out the emitter still linked, so other is not used
  // afterwards.
  SessionReset(&session);
  EXPECT_EQ(session.emitters.count, 0);
}

}  // namespace
