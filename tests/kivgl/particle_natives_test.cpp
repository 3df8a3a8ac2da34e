// The natives of ParticleEngine on a session: emitters with their settings,
// states, time steps, fathers and link lists; templates with their key
// lists, names and deletion; effects; and the packed particle colours.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/particles.h"
#include "engine/session.h"
#include "engine/topology.h"
#include "kivgl/kivgl_fixture.h"
#include "natives/conventions.h"
#include "natives/handles.h"

namespace {

// Drives the particle natives by name through CallNative and ShowCall, then checks both the answer
// and the engine object behind the handle. SetUp opens a session on one channel and loads a small
// scene. The tests build emitters, templates and effects on it, and TearDown destroys whatever the
// channel holds. Values that must outlive a call are pushed on the machine's stack and named by
// slot number. Lengths, lives and rates go in as hundredths (100 is stored as 1.0), whereas time
// steps are passed as they are stored.
const Arg kChannel = I(7);
const char kScene[] =
    "material M {\ncolor 0xffffff\n}\ntopo T {\n0 0 0\n100 0 0\n0 100 0\nM\n0 1 2\n}\n"
    "mesh K {\n0 0 0 0 0 0\n0 0 0\n100 0 0\n0 100 0\nM\n0 1 2\n}\nshell S {\n0 0 0 0 0 0\n}\n";

// Gives the tests a loaded session and short ways from a stack slot to a handle, an engine object
// or a field of an answer. The scene supplies one object of each sort the natives must tell apart:
// a topology, a mesh and a shell.
class ParticleNativesTest : public KivGlSoftTest {
 protected:
  // The session must come first, because S3d() reads its slot in the calls that follow. The
  // topology's handle is looked up from the engine object at the head of the session's list, while
  // the mesh and the shell are fetched by their scene names.
  void SetUp() override {
    KivGlSoftTest::SetUp();
    s3d_ = Keep(CallNative(m, N("M3create"), {kChannel, I(0), I(0), I(0), I(0), I(0)}));
    ASSERT_EQ(ShowCall(m, N("M3loadString"), {S3d(), kScene, kNilArg}), "0");
    topo_ = Keep(HandleOf(static_cast<EngineObject*>(Session()->topologies.items[0])));
    mesh_ = Keep(CallNative(m, N("M3getObj"), {S3d(), "K"}));
    shell_ = Keep(CallNative(m, N("M3getObj"), {S3d(), "S"}));
  }
  // The channel's objects go before the base fixture is torn down, since destroying them still
  // needs the machine m. This also covers the second session that LinkLists opens on the same
  // channel.
  void TearDown() override {
    ObjectDestroyChannelObjects(m, kChannel.word);
    KivGlSoftTest::TearDown();
  }
  Arg S3d() { return Arg::Held(s3d_); }
  Session3d* Session() { return SessionFromS3d(m, StackGetAt(m, s3d_, 0)); }
  // Pushes the value and returns the stack top after the push, which is the slot StackGetAt and
  // Arg::Held take later. The fixture never pops, so a slot stays good to the end of its test as
  // long as the natives leave the stack balanced.
  int32_t Keep(Value v) {
    EXPECT_EQ(StackPush(m, v), 0);
    return StackGetTop(m);
  }
  // Searches the node table of the fixture's own session by the object's slot; a negative result
  // becomes nil. An object of another session has to be looked up in that session's table instead,
  // as LinkLists does.
  Value HandleOf(const EngineObject* o) {
    int32_t h = FindObjectHandle(m, S3dTable(m, StackGetAt(m, s3d_, 0), S3dNodes), o->slot);
    return h < 0 ? kNil : RefValue(h);
  }
  // The cast is unchecked, so the caller must name the object's real type. The pointer is borrowed
  // from the engine and must not be used once the object has been deleted.
  template <class T>
  T* Object(int32_t slot) {
    return static_cast<T*>(ObjectFromH3d(m, StackGetAt(m, slot, 0)));
  }
  // Field i of a tuple, element i of a list for `list`.
  Value Get(Value v, std::vector<int> path, bool list = false) {
    for (int i : path) {
      // A list cell holds its element in field 0 and the rest of the list in field 1. Element i is
      // therefore reached by i steps along field 1 and then field 0: index 1 takes one step. The
      // flag holds for the whole path, so a tuple inside a list needs two nested calls.
      if (list)
        for (; i > 0; i--) v = BlockGetField(m, RefBlock(v), 1);
      v = BlockGetField(m, RefBlock(v), 0 + (list ? 0 : i));
    }
    return v;
  }
  float FloatAt(Value v, std::vector<int> path) { return ValueFloat(Get(v, path)); }
  // Mask 0, a life of 100 (stored as 1.0) and a nil volume, which leaves the volume to the
  // native's defaults. The new emitter hangs directly under the session's root.
  int32_t NewEmitter() { return Keep(CallNative(m, N("M3createEmitter"), {S3d(), I(0), F(100.0f), kNilArg})); }
  // A template of the numbers' defaults, at one particle an update unless
  // the rate is nil.
  int32_t NewTemplate(const char* name = "", const Arg& rate = F(100)) {
    // The rate is the fifth argument, after the session, shape, mask and life. 100 is stored as
    // 1.0, one particle an update, which lets tests count particles by counting updates; a nil
    // rate is stored as 100.
    int32_t t = Keep(CallNative(m, N("M3createParticle"),
                                {S3d(), Arg::Held(topo_), kNilArg, kNilArg, rate, kNilArg, kNilArg, kNilArg, kNilArg}));
    EXPECT_EQ(ShowCall(m, N("M3renameHPart3d"), {S3d(), Arg::Held(t), name}), "0");
    return t;
  }
  // Stack slots filled in by SetUp, not handles themselves; pass them on through Arg::Held or
  // StackGetAt.
  int32_t s3d_ = 0, topo_ = 0, mesh_ = 0, shell_ = 0;
};

// Blue starts at bit 7 and the alpha fills the bits below, with the lowest bit cleared: 255 * 128
// + 126 = 32766, so an alpha of 127 comes back as 126. Red starts at bit 23 and reaches the sign
// bit of a 31-bit integer: 255 * 2^23 - 2^31 = -8388608. A nil or negative component makes the
// whole colour nil, and unpacking -1 gives nil instead of four components.
TEST_P(ParticleNativesTest, PackedColours) {
  CheckNativeCases(m, {
                          {"make_rgba", N("make_rgba"), {I(0), I(0), I(255), I(127)}, "32766"},
                          {"make_rgba", N("make_rgba"), {I(255), I(0), I(0), I(0)}, "-8388608"},
                          {"make_rgba", N("make_rgba"), {I(1), I(2), kNilArg, I(3)}, "nil"},
                          {"make_rgba", N("make_rgba"), {I(1), I(-1), I(2), I(3)}, "nil"},
                          {"get_rgba", N("get_rgba"), {I(32766)}, "(0 0 255 126)"},
                          {"get_rgba", N("get_rgba"), {I(-8388608)}, "(255 0 0 0)"},
                          {"get_rgba", N("get_rgba"), {I(-1)}, "nil"},
                      });
}

TEST_P(ParticleNativesTest, EmitterSettings) {
  int32_t e = NewEmitter();
  auto* node = Object<EmitterNode>(e);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->parent, Session()->root);
  EXPECT_EQ(node->volumeKind, VOLUME_SPHERE);
  EXPECT_EQ(node->stateFlags, 0);
  // The answer is a tuple with the life in field 1 and the volume in field 2, itself a tuple of
  // kind, vector A and vector B. The path {2, 1, 0} is thus the x of A, which defaults to 100
  // outside and 1.0 inside.
  int32_t got = Keep(CallNative(m, N("M3getEmitter"), {S3d(), Arg::Held(e)}));
  EXPECT_FLOAT_EQ(FloatAt(StackGetAt(m, got, 0), {2, 1, 0}), 100.0f);
  EXPECT_FLOAT_EQ(FloatAt(StackGetAt(m, got, 0), {1}), 100.0f);
  EXPECT_EQ(ValueInt(Get(StackGetAt(m, got, 0), {2, 0})), VOLUME_SPHERE);
  // A volume kind that is given must be a known one: 0 and 5 are refused, both on creation and on
  // setting. A handle to another sort of node, here a shell, is refused as well.
  CheckNativeCases(
      m, {
             {"volume 5", N("M3createEmitter"), {S3d(), I(0), F(1), T({I(5), kNilArg, kNilArg})}, "nil"},
             {"volume 0", N("M3createEmitter"), {S3d(), I(0), F(1), T({I(0), kNilArg, kNilArg})}, "nil"},
             {"no session", N("M3createEmitter"), {kNilArg, I(0), F(1), kNilArg}, "nil"},
             {"a shell", N("M3getEmitter"), {S3d(), Arg::Held(shell_)}, "nil"},
             {"set volume 5", N("M3setEmitter"), {S3d(), Arg::Held(e), I(0), F(1), T({I(5), kNilArg, kNilArg})}, "nil"},
         });
  // A nil volume in a tuple is a sphere; nil components are 0; the life's
  // sign goes.
  int32_t f = Keep(CallNative(m, N("M3createEmitter"),
                              {S3d(), I(3), F(-300.0f), T({kNilArg, T({F(50), kNilArg, F(-200)}), kNilArg})}));
  auto* other = Object<EmitterNode>(f);
  EXPECT_EQ(other->volumeKind, VOLUME_SPHERE);
  EXPECT_FLOAT_EQ(other->life, 3.0f);
  EXPECT_EQ(other->mask, 3);
  EXPECT_FLOAT_EQ(other->vectorA.x, 0.5f);
  EXPECT_FLOAT_EQ(other->vectorA.y, 0.0f);
  EXPECT_FLOAT_EQ(other->vectorA.z, -2.0f);  // Z keeps its sign
  // Setting: a nil A keeps A, a nil B is zero, nil components keep theirs.
  other->vectorB.SetCoord(1, 2, 3);
  // Vector B was filled with 1, 2, 3 beforehand so that its reset to zero shows. Nil for the mask
  // and the life keeps 3 and 3.0, and kind 4 is the line.
  EXPECT_EQ(ShowCall(m, N("M3setEmitter"), {S3d(), Arg::Held(f), kNilArg, kNilArg, T({I(4), kNilArg, kNilArg})}), "0");
  EXPECT_FLOAT_EQ(other->vectorA.x, 0.5f);
  EXPECT_FLOAT_EQ(other->vectorB.z, 0.0f);
  EXPECT_EQ(other->volumeKind, VOLUME_LINE);
  EXPECT_EQ(other->mask, 3);
  EXPECT_FLOAT_EQ(other->life, 3.0f);
  // A nil kind inside a volume tuple is not "keep": it turns the line back into a sphere. Within
  // A, a nil x keeps 0.5 while y becomes 700 / 100 = 7.
  EXPECT_EQ(ShowCall(m, N("M3setEmitter"),
                     {S3d(), Arg::Held(f), I(1), F(50), T({kNilArg, T({kNilArg, F(700), kNilArg}), kNilArg})}),
            "0");
  EXPECT_EQ(other->volumeKind, VOLUME_SPHERE);
  EXPECT_FLOAT_EQ(other->vectorA.x, 0.5f);
  EXPECT_FLOAT_EQ(other->vectorA.y, 7.0f);
  EXPECT_EQ(other->mask, 1);
  EXPECT_FLOAT_EQ(other->life, 0.5f);
  EXPECT_EQ(ShowCall(m, N("M3setEmitter"), {S3d(), I(-1), I(1), F(50), kNilArg}), "nil");
}

// States 0 and 2 stop and enable an emitter; 4 restarts it and is answered with 2, the state it
// ends up in. Other numbers, such as 3 and -1, are refused with nil.
TEST_P(ParticleNativesTest, StatesAndTimeSteps) {
  int32_t e = NewEmitter();
  int32_t t = NewTemplate();
  auto* node = Object<EmitterNode>(e);
  ASSERT_EQ(ShowCall(m, N("M3linkParticleList"), {S3d(), Arg::Held(e), L({Arg::Held(t)})}), "1");
  CheckNativeCases(m, {
                          {"3", N("M3setEmitterState"), {S3d(), Arg::Held(e), I(3)}, "nil"},
                          {"-1", N("M3setEmitterState"), {S3d(), Arg::Held(e), I(-1)}, "nil"},
                          {"enable", N("M3setEmitterState"), {S3d(), Arg::Held(e), I(2)}, "2"},
                      });
  // Two updates at one particle each leave two particles alive. They are still counted in the
  // total of three further down.
  EmitterUpdate(node, KMatrix());
  EmitterUpdate(node, KMatrix());
  EXPECT_EQ(ShowCall(m, N("M3getEmitterState"), {S3d(), Arg::Held(e)}), "2");
  // A count that the updates could not have produced, so the zero after the restart must come from
  // the restart itself. The cycle and the elapsed time are cleared along with it.
  node->slots[0].liveCount = 9;
  EXPECT_EQ(ShowCall(m, N("M3setEmitterState"), {S3d(), Arg::Held(e), I(4)}), "2");
  EXPECT_EQ(node->slots[0].liveCount, 0);
  EXPECT_EQ(node->cycle, 0);
  EXPECT_EQ(node->elapsed, 0.0f);
  // Restarted past its life, it runs again from an elapsed time of 0.
  node->life = 0.005f;
  node->elapsed = 1.0f;
  // The elapsed time of 1.0 is past the life of 0.005, so this update emits nothing and clears the
  // running flag.
  EmitterUpdate(node, KMatrix());
  EXPECT_EQ(node->stateFlags & kEmitterRunning, 0);
  EXPECT_EQ(ShowCall(m, N("M3setEmitterState"), {S3d(), Arg::Held(e), I(4)}), "2");
  // The restart keeps the particles already alive: two from the first updates and one from this
  // one make the 3 returned. The life is shorter than one step of 0.01, so the emitter runs here
  // because its elapsed time was put back to 0.
  EXPECT_EQ(EmitterUpdate(node, KMatrix()), 3);
  EXPECT_EQ(node->cycle, 1);
  EXPECT_EQ(ShowCall(m, N("M3setEmitterState"), {S3d(), Arg::Held(e), I(0)}), "0");
  // Stopped, it answers 0 with its particles alive.
  EXPECT_EQ(node->slots[0].particles.count, 3);
  EXPECT_EQ(ShowCall(m, N("M3getEmitterState"), {S3d(), Arg::Held(e)}), "0");
  // Time steps: 0 changes nothing; a new step keeps the count of updates.
  node->elapsed = 1.0f;
  // A step of 0 is answered with the step in force, here the initial 0.01.
  EXPECT_FLOAT_EQ(ValueFloat(CallNative(m, N("M3setEmitterTimestep"), {S3d(), Arg::Held(e), F(0)})), 0.01f);
  // The sign is dropped, and the elapsed time is rescaled with the step: 1.0 at 0.01 is 100
  // updates, and 100 updates at 0.02 make 2.0. Without the rescaling the emitter's age in updates
  // would halve.
  EXPECT_FLOAT_EQ(ValueFloat(CallNative(m, N("M3setEmitterTimestep"), {S3d(), Arg::Held(e), F(-0.02f)})), 0.02f);
  EXPECT_FLOAT_EQ(node->elapsed, 2.0f);
  // NaN leaves the step at 0.02, just as 0 does; otherwise it would spread into the elapsed time.
  EXPECT_FLOAT_EQ(ValueFloat(CallNative(m, N("M3setEmitterTimestep"), {S3d(), Arg::Held(e), F(NAN)})), 0.02f);
  EXPECT_FLOAT_EQ(ValueFloat(CallNative(m, N("M3getEmitterTimestep"), {S3d(), Arg::Held(e)})), 0.02f);
  EXPECT_EQ(ShowCall(m, N("M3getEmitterTimestep"), {S3d(), Arg::Held(shell_)}), "nil");
}

TEST_P(ParticleNativesTest, Fathers) {
  int32_t e = NewEmitter();
  auto* node = Object<EmitterNode>(e);
  // A father must be a node such as a shell. A topology is refused although its handle comes from
  // the same table, and nil is refused too, so it does not serve to clear the father.
  CheckNativeCases(m, {
                          {"topology", N("M3setParticleFather"), {S3d(), Arg::Held(e), Arg::Held(topo_)}, "nil"},
                          {"nil", N("M3setParticleFather"), {S3d(), Arg::Held(e), kNilArg}, "nil"},
                          {"shell", N("M3setParticleFather"), {S3d(), Arg::Held(e), Arg::Held(shell_)}, "0"},
                      });
  // The emitter records its father by slot number and EmitterFather turns that into a node. Once
  // the shell is deleted it gives null, not a dangling pointer.
  EXPECT_EQ(EmitterFather(node), Object<SceneNode>(shell_));
  ASSERT_EQ(ShowCall(m, N("M3delObj"), {S3d(), Arg::Held(shell_)}), "0");
  EXPECT_EQ(EmitterFather(node), nullptr);
  // Plants the mesh as father so that a change can be seen. The handle of the deleted shell is
  // then accepted with 0 and clears the father, unlike nil, which is refused.
  node->fatherSlot = Object<SceneNode>(mesh_)->slot;
  EXPECT_EQ(ShowCall(m, N("M3setParticleFather"), {S3d(), Arg::Held(e), Arg::Held(shell_)}), "0");
  EXPECT_EQ(node->fatherSlot, 0u);
}

TEST_P(ParticleNativesTest, LinkLists) {
  int32_t e = NewEmitter();
  int32_t t = NewTemplate();
  int32_t f = Keep(CallNative(m, N("M3createEffect"), {S3d(), I(1), T({F(0), F(0), F(0)}), kNilArg, kNilArg}));
  auto* node = Object<EmitterNode>(e);
  // Linking the same template twice is allowed and makes two separate slots, which are listed back
  // in the order given.
  EXPECT_EQ(ShowCall(m, N("M3linkParticleList"), {S3d(), Arg::Held(e), L({Arg::Held(t), Arg::Held(t)})}), "2");
  EXPECT_EQ(node->slots.size(), 2u);
  EXPECT_EQ(ShowCall(m, N("M3getLinkedParticleList"), {S3d(), Arg::Held(e)}, 1),
            "[" + Show(m, StackGetAt(m, t, 0)) + " " + Show(m, StackGetAt(m, t, 0)) + "]");
  // A nil element drops the links and answers nil; nil links nothing.
  EXPECT_EQ(ShowCall(m, N("M3linkParticleList"), {S3d(), Arg::Held(e), L({Arg::Held(t), kNilArg})}), "nil");
  EXPECT_TRUE(node->slots.empty());
  EXPECT_EQ(ShowCall(m, N("M3linkParticleList"), {S3d(), Arg::Held(e), kNilArg}), "0");
  EXPECT_EQ(ShowCall(m, N("M3getLinkedParticleList"), {S3d(), Arg::Held(e)}), "nil");
  // An effect may be linked twice as well. The hasEffects flag must follow the list: it is 1 with
  // two entries and returns to 0 when a nil list empties it.
  EXPECT_EQ(ShowCall(m, N("M3linkEffectList"), {S3d(), Arg::Held(e), L({Arg::Held(f), Arg::Held(f)})}), "2");
  EXPECT_EQ(node->hasEffects, 1);
  EXPECT_EQ(node->effects.size(), 2u);
  EXPECT_EQ(ShowCall(m, N("M3linkEffectList"), {S3d(), Arg::Held(e), kNilArg}), "0");
  EXPECT_EQ(node->hasEffects, 0);
  EXPECT_EQ(ShowCall(m, N("M3getLinkedEffectList"), {S3d(), Arg::Held(e)}), "nil");
  // Another session's template or effect is not linked: deleting it there
  // would leave this emitter holding it.
  int32_t other = Keep(CallNative(m, N("M3create"), {kChannel, I(0), I(0), I(0), I(0), I(0)}));
  ASSERT_EQ(ShowCall(m, N("M3loadString"), {Arg::Held(other), kScene, kNilArg}), "0");
  auto* otherTopo = static_cast<EngineObject*>(SessionFromS3d(m, StackGetAt(m, other, 0))->topologies.items[0]);
  // HandleOf searches the fixture's session, so the handle is looked up by hand in the other
  // session's table.
  int32_t otherTopoHandle =
      Keep(RefValue(FindObjectHandle(m, S3dTable(m, StackGetAt(m, other, 0), S3dNodes), otherTopo->slot)));
  // A shape from another session is refused outright: the template would point at a topology that
  // can go away with its own session.
  EXPECT_EQ(
      ShowCall(m, N("M3createParticle"),
               {S3d(), Arg::Held(otherTopoHandle), kNilArg, kNilArg, kNilArg, kNilArg, kNilArg, kNilArg, kNilArg}),
      "nil");
  int32_t foreign = Keep(CallNative(
      m, N("M3createParticle"),
      {Arg::Held(other), Arg::Held(otherTopoHandle), kNilArg, kNilArg, kNilArg, kNilArg, kNilArg, kNilArg, kNilArg}));
  // The answer counts the elements of the list, not the links made: the foreign template is
  // skipped, so the result is 1 while the emitter has no slots.
  EXPECT_EQ(ShowCall(m, N("M3linkParticleList"), {S3d(), Arg::Held(e), L({Arg::Held(foreign)})}), "1");
  EXPECT_TRUE(node->slots.empty());
  EXPECT_EQ(ShowCall(m, N("M3delPart3d"), {S3d(), Arg::Held(foreign)}), "nil");
}

TEST_P(ParticleNativesTest, TemplatesAndTheirKeys) {
  // The shape must be a topology; a mesh is refused even though it has faces of its own.
  EXPECT_EQ(ShowCall(m, N("M3createParticle"),
                     {S3d(), Arg::Held(mesh_), kNilArg, kNilArg, kNilArg, kNilArg, kNilArg, kNilArg, kNilArg}),
            "nil");
  int32_t t = NewTemplate("", kNilArg);
  auto* tmpl = Object<ParticleTemplate>(t);
  // The fields are the shape, the mask and then numbers in hundredths. The default life and rate
  // of 10000 are 100 inside, and the default size of 100 is 1.0.
  int32_t got = Keep(CallNative(m, N("M3getParticle"), {S3d(), Arg::Held(t)}));
  EXPECT_EQ(Show(m, Get(StackGetAt(m, got, 0), {0})), Show(m, StackGetAt(m, topo_, 0)));
  EXPECT_EQ(ValueInt(Get(StackGetAt(m, got, 0), {1})), 0);
  for (auto [field, value] : std::vector<std::pair<int, float>>{{2, 10000}, {3, 10000}, {4, 0}, {5, 100}, {6, 0}})
    EXPECT_FLOAT_EQ(FloatAt(StackGetAt(m, got, 0), {field}), value) << field;
  // Sizes are sorted, read back in their new order; times are clamped.
  EXPECT_EQ(ShowCall(m, N("M3setParticleSizes"), {S3d(), Arg::Held(t), L({T({F(100), F(50)}), T({F(200), F(0)})})}),
            "2");
  int32_t sizes = Keep(CallNative(m, N("M3getParticleSizes"), {S3d(), Arg::Held(t)}));
  EXPECT_FLOAT_EQ(ValueFloat(Get(Get(StackGetAt(m, sizes, 0), {0}, true), {0})), 200.0f);
  EXPECT_FLOAT_EQ(ValueFloat(Get(Get(StackGetAt(m, sizes, 0), {1}, true), {1})), 50.0f);
  EXPECT_FLOAT_EQ(tmpl->sizeKeys[0].value, 2.0f);
  struct Case {
    const char* native;
    float value, time;
    float stored, storedTime;
  };
  // Spins lose their fraction before the division, so 150.7 is stored as 1.5, while sizes keep it
  // and give 1.507. Key times are held within 0 to 100: 130 becomes 100, -5 becomes 0, and NaN
  // ends up at 100.
  const Case cases[] = {
      {"M3setParticleSpins", 150.7f, 0, 1.5f, 0}, {"M3setParticleSizes", 150.7f, 0, 1.507f, 0},
      {"M3setParticleSizes", 1, 130, 0.01f, 100}, {"M3setParticleSizes", 1, -5, 0.01f, 0},
      {"M3setParticleSizes", 1, NAN, 0.01f, 100},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(ShowCall(m, N(c.native), {S3d(), Arg::Held(t), L({T({F(c.value), F(c.time)})})}), "1");
    const ParticleKey& k = std::string(c.native) == "M3setParticleSpins" ? tmpl->spinKeys[0] : tmpl->sizeKeys[0];
    EXPECT_FLOAT_EQ(k.value, c.stored) << c.native << " " << c.value;
    EXPECT_FLOAT_EQ(k.time, c.storedTime) << c.native << " " << c.time;
  }
  // Colours keep their order until sizes are set.
  int32_t red = ValueInt(CallNative(m, N("make_rgba"), {I(255), I(0), I(0), I(127)}));
  ASSERT_EQ(ShowCall(m, N("M3setParticleColors"), {S3d(), Arg::Held(t), L({T({I(red), F(80)}), T({I(0), F(10)})})}),
            "2");
  EXPECT_EQ(tmpl->colorKeys[0].time, 80.0f);
  EXPECT_FLOAT_EQ(tmpl->colorKeys[0].color.w, 126 / 127.0f);
  // The times come back as floats, but Show prints a value's word as an integer. The expected text
  // is therefore built from the integer reading of the float values 80 and 10.
  EXPECT_EQ(ShowCall(m, N("M3getParticleColors"), {S3d(), Arg::Held(t)}, 1),
            "[(" + std::to_string(red & ~1) + " " + std::to_string(ValueInt(FloatValue(80))) + ") (0 " +
                std::to_string(ValueInt(FloatValue(10))) + ")]");
  // Setting the sizes also sorts the colour keys, so the key at time 10 moves ahead of the one at
  // 80. Code that reads colours by index must not assume that the order survives this call.
  ASSERT_EQ(ShowCall(m, N("M3setParticleSizes"), {S3d(), Arg::Held(t), L({T({F(1), F(0)})})}), "1");
  EXPECT_EQ(tmpl->colorKeys[0].time, 10.0f);
  // A nil element empties the list.
  EXPECT_EQ(ShowCall(m, N("M3setParticleColors"), {S3d(), Arg::Held(t), L({T({I(red), F(80)}), kNilArg})}), "nil");
  EXPECT_TRUE(tmpl->colorKeys.empty());
  EXPECT_EQ(ShowCall(m, N("M3getParticleColors"), {S3d(), Arg::Held(t)}), "nil");
  EXPECT_EQ(ShowCall(m, N("M3setParticleColors"), {S3d(), Arg::Held(t), kNilArg}), "nil");
  // Setting: several size keys are left alone; nil numbers keep theirs.
  tmpl->sizeKeys = {{0, 1}, {50, 2}, {100, 3}};
  // The nil shape and rate keep the topology and 100, and the life becomes 300 / 100 = 3. The size
  // of 900 is not applied, because it would otherwise overwrite a key of the three-step curve.
  EXPECT_EQ(ShowCall(m, N("M3setParticle"),
                     {S3d(), Arg::Held(t), kNilArg, I(-1), F(300), kNilArg, kNilArg, F(900), kNilArg, kNilArg}),
            "0");
  EXPECT_FLOAT_EQ(tmpl->life, 3.0f);
  EXPECT_FLOAT_EQ(tmpl->rate, 100.0f);
  EXPECT_EQ(tmpl->sizeKeys[0].value, 1.0f);
  EXPECT_EQ(tmpl->shape, Object<Topology>(topo_));
  EXPECT_EQ(ShowCall(m, N("M3setParticle"),
                     {S3d(), Arg::Held(shell_), kNilArg, I(-1), F(300), kNilArg, kNilArg, F(900), kNilArg, kNilArg}),
            "nil");
}

// A slot's live count has to match the elapsed time and the rate, so a new rate recomputes it for
// emitters already linked to the template. An elapsed time of 0.5 at a step of 0.01 is 50 updates,
// and a rate of 300 is 3 particles each: 150.
TEST_P(ParticleNativesTest, ANewRateRescalesTheSlotsCounts) {
  int32_t e = NewEmitter();
  int32_t t = NewTemplate();
  ASSERT_EQ(ShowCall(m, N("M3linkParticleList"), {S3d(), Arg::Held(e), L({Arg::Held(t)})}), "1");
  // Below a shell, as the scene reader would put it.
  auto* node = Object<EmitterNode>(e);
  // Moves the emitter off the root's own level, so the change of rate must find it deeper in the
  // tree.
  NodeLink(node, Object<SceneNode>(shell_));
  node->elapsed = 0.5f;
  ASSERT_EQ(ShowCall(m, N("M3setParticle"),
                     {S3d(), Arg::Held(t), kNilArg, kNilArg, kNilArg, F(300), kNilArg, kNilArg, kNilArg, kNilArg}),
            "0");
  EXPECT_EQ(node->slots[0].liveCount, 150);  // 50 updates at 3 a frame
}

TEST_P(ParticleNativesTest, NamesAndDeletion) {
  int32_t e = NewEmitter();
  // Both templates get the same name on purpose. A lookup gives the newer one, and falls back to
  // the older one once the newer is deleted.
  int32_t first = NewTemplate("P");
  int32_t second = NewTemplate("P");
  EXPECT_EQ(ShowCall(m, N("M3HPart3dName"), {S3d(), Arg::Held(first)}), "\"P\"");
  EXPECT_EQ(Show(m, CallNative(m, N("M3getHPart3d"), {S3d(), "P"})), Show(m, StackGetAt(m, second, 0)));
  ASSERT_EQ(ShowCall(m, N("M3linkParticleList"), {S3d(), Arg::Held(e), L({Arg::Held(second), Arg::Held(first)})}), "2");
  auto* node = Object<EmitterNode>(e);
  node->stateFlags |= kEmitterRunning;
  // Gives the slots live particles before the deletion, so that removing a template also has to
  // deal with particles made from it.
  EmitterUpdate(node, KMatrix());
  // Deleting takes the template out of the emitter's slots and leaves the other link in place. The
  // old handle then answers nil everywhere it is tried, including a second deletion.
  EXPECT_EQ(ShowCall(m, N("M3delPart3d"), {S3d(), Arg::Held(second)}), "0");
  EXPECT_EQ(ShowCall(m, N("M3HPart3dName"), {S3d(), Arg::Held(second)}), "nil");
  EXPECT_EQ(ShowCall(m, N("M3delPart3d"), {S3d(), Arg::Held(second)}), "nil");
  EXPECT_EQ(ShowCall(m, N("M3getLinkedParticleList"), {S3d(), Arg::Held(e)}, 1),
            "[" + Show(m, StackGetAt(m, first, 0)) + "]");
  EXPECT_EQ(Show(m, CallNative(m, N("M3getHPart3d"), {S3d(), "P"})), Show(m, StackGetAt(m, first, 0)));
  EXPECT_EQ(Session()->particleTemplates.count, 1);
  EXPECT_EQ(ShowCall(m, N("M3delPart3d"), {S3d(), Arg::Held(first)}), "0");
  EXPECT_EQ(ShowCall(m, N("M3getHPart3d"), {S3d(), "P"}), "nil");
  EXPECT_TRUE(node->slots.empty());
  EXPECT_EQ(ShowCall(m, N("M3delPart3d"), {S3d(), Arg::Held(e)}), "nil");
}

TEST_P(ParticleNativesTest, Effects) {
  // Kinds 0 and 8 lie outside the accepted range. The first vector is required, whereas the second
  // may be nil and is then zero.
  CheckNativeCases(m,
                   {
                       {"kind 8", N("M3createEffect"), {S3d(), I(8), T({F(0), F(0), F(0)}), kNilArg, kNilArg}, "nil"},
                       {"kind 0", N("M3createEffect"), {S3d(), I(0), T({F(0), F(0), F(0)}), kNilArg, kNilArg}, "nil"},
                       {"no vector", N("M3createEffect"), {S3d(), I(1), kNilArg, kNilArg, kNilArg}, "nil"},
                   });
  int32_t f = Keep(CallNative(m, N("M3createEffect"), {S3d(), I(4), T({F(0), F(0), F(100)}), kNilArg, kNilArg}));
  auto* effect = Object<ParticleEffect>(f);
  ASSERT_NE(effect, nullptr);
  // An effect's z is negated on the way in and again on the way out: 100 is stored as -1.0 and
  // read back as 100. An emitter's vector keeps the sign of its z, so the two conversions must not
  // be merged.
  EXPECT_FLOAT_EQ(effect->vectorA.z, -1.0f);
  EXPECT_FLOAT_EQ(effect->vectorB.x, 0.0f);
  int32_t got = Keep(CallNative(m, N("M3getEffect"), {S3d(), Arg::Held(f)}));
  EXPECT_EQ(ValueInt(Get(StackGetAt(m, got, 0), {0})), 4);
  EXPECT_FLOAT_EQ(FloatAt(StackGetAt(m, got, 0), {1, 2}), 100.0f);
  // A nil kind and one new vector change that vector alone.
  EXPECT_EQ(ShowCall(m, N("M3setEffect"), {S3d(), Arg::Held(f), kNilArg, kNilArg, T({F(200), F(0), F(0)}), kNilArg}),
            "0");
  EXPECT_EQ(effect->kind, 4);
  EXPECT_FLOAT_EQ(effect->vectorA.z, -1.0f);
  EXPECT_FLOAT_EQ(effect->vectorB.x, 2.0f);
  EXPECT_EQ(ShowCall(m, N("M3setEffect"), {S3d(), Arg::Held(f), I(9), kNilArg, kNilArg, kNilArg}), "nil");
  // Deleting takes it out of every emitter, in the tree or not.
  EXPECT_EQ(ShowCall(m, N("M3renameHEffect3d"), {S3d(), Arg::Held(f), "E"}), "0");
  EXPECT_EQ(ShowCall(m, N("M3HEffect3dName"), {S3d(), Arg::Held(f)}), "\"E\"");
  EXPECT_EQ(Show(m, CallNative(m, N("M3getHEffect3d"), {S3d(), "E"})), Show(m, StackGetAt(m, f, 0)));
  int32_t e = NewEmitter();
  int32_t loose = NewEmitter();
  // Takes one emitter out of the tree while its handle stays valid. A deletion that only walked
  // the tree from the root would leave this one pointing at a destroyed effect.
  NodeUnlink(Object<EmitterNode>(loose));
  for (int32_t h : {e, loose})
    ASSERT_EQ(ShowCall(m, N("M3linkEffectList"), {S3d(), Arg::Held(h), L({Arg::Held(f), Arg::Held(f)})}), "2");
  // Both links in each emitter must go, and hasEffects must drop to 0 with the last of them.
  EXPECT_EQ(ShowCall(m, N("M3delEffect3d"), {S3d(), Arg::Held(f)}), "0");
  for (int32_t h : {e, loose}) {
    EXPECT_TRUE(Object<EmitterNode>(h)->effects.empty());
    EXPECT_EQ(Object<EmitterNode>(h)->hasEffects, 0);
  }
  EXPECT_EQ(ShowCall(m, N("M3getEffect"), {S3d(), Arg::Held(f)}), "nil");
  EXPECT_EQ(ShowCall(m, N("M3getHEffect3d"), {S3d(), "E"}), "nil");
  // Puts the loose emitter back under the root before TearDown destroys the session.
  NodeLink(Object<EmitterNode>(loose), Session()->root);
}

INSTANTIATE_NATIVE_TEST(ParticleNativesTest);

}  // namespace
