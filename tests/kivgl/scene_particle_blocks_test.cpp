// The scene texts' emitter, particle and effect blocks: their positional
// lines, masks and key lines, look-ups by name, and their reports.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/particles.h"
#include "engine/session.h"
#include "engine/topology.h"
#include "scenefile/scene_reader.h"

namespace {

// One material and a topology of a single triangle, put ahead of the texts that hold particle
// blocks. A template's topo line is refused unless a topology of that name is already loaded, and
// the face line of T needs M in the same way.
const char kTopo[] = "material M {\ncolor 0xffffff\n}\ntopo T {\n0 0 0\n100 0 0\n0 100 0\nM\n0 1 2\n}\n";
// Left open on purpose: the caller adds the body lines and the closing brace, or leaves them out
// to provoke a report.
const char kEmitterHead[] = "emitter E {\n0 0 0 0 0 0\n";
// These four lines are positional, so their order matters: life, volume, vectorA, vectorB. Mask
// lines go before them, particle and effect lines after.
const char kEmitterBody[] = "life 150\nvolume plan\nvectorA 100 200 300\nvectorB 1 2 3\n";

// Each test loads text into a session of its own and then inspects the nodes and resources left
// there. The hooks' lambdas capture nothing and find their way back through the context pointer,
// which must therefore be the fixture itself.
class SceneParticleBlocksTest : public ::testing::Test {
 protected:
  Session3d session{false};
  std::vector<std::string> log;
  int handles = 0;
  SceneLoadHooks hooks;
  void SetUp() override {
    // The root has to exist first, since Load hangs new nodes under session.root and FirstEmitter
    // reads its child list.
    ASSERT_TRUE(SessionCreateRoot(&session));
    hooks.context = this;
    hooks.makeHandle = [](void* c, EngineObject*, SceneHandleKind) {
      static_cast<SceneParticleBlocksTest*>(c)->handles++;
    };
    // The reader hands over a format and one argument. They are joined here so that the tests
    // compare finished lines; a line past 2047 characters would be cut.
    hooks.log = [](void* c, const char* format, const char* arg) {
      char line[2048];
      std::snprintf(line, sizeof line, format, arg);
      static_cast<SceneParticleBlocksTest*>(c)->log.push_back(line);
    };
  }
  // Gives 0 on success and -1 on failure, with the reason left in SceneLoadResult.
  int Load(const std::string& text) { return SceneLoadFromString(&session, text.c_str(), session.root, 100, hooks); }
  // New nodes go to the front of the child list, so this is the top-level node read last. The cast
  // is unchecked: the text must end with an emitter block.
  EmitterNode* FirstEmitter() { return static_cast<EmitterNode*>(session.root->firstChild); }
  // Neither the index nor the type is checked here, so the text must have made at least i + 1
  // templates.
  ParticleTemplate* Template(int i) { return static_cast<ParticleTemplate*>(session.particleTemplates.items[i]); }
  ParticleEffect* Effect(int i) { return static_cast<ParticleEffect*>(session.particleEffects.items[i]); }
};

TEST_F(SceneParticleBlocksTest, Emitters) {
  // The two templates share the name P and differ only in life, so the look-up by name has a real
  // choice to make.
  const std::string text = std::string(kTopo) +
                           "particle P {\nlife 100\nrate 100\nweight 0\nsize 100\nspin 0\npolarity 0\ntopo T\n}\n"
                           "particle P {\nlife 200\nrate 100\nweight 0\nsize 100\nspin 0\npolarity 0\ntopo T\n}\n"
                           "effect F {\ntype constant\nvectorA 0 0 0\nvectorB 0 0 0\nvectorC 0 0 0\n}\n"
                           "emitter E {\n100 200 300 16384 0 0 200\nmask infinit additive\n" +
                           kEmitterBody +
                           "particle P\nparticle None\nparticle P\neffect F\neffect F\n"
                           "shell S {\n0 0 0 0 0 0\n}\n}\n";
  ASSERT_EQ(Load(text), 0) << SceneLoadResult();
  EmitterNode* e = FirstEmitter();
  ASSERT_EQ(e->type, kTypeEmitter);
  EXPECT_EQ(e->name, "E");
  // The seventh header number, 200, does not become the scale; a shell's header would turn it into
  // 2.
  EXPECT_EQ(e->transform.scale, 1.0f);
  // Positions are divided by 100 and Z changes sign, so 300 becomes -3. Angles count 65536 to the
  // full turn, so 16384 becomes 90 degrees.
  EXPECT_FLOAT_EQ(e->transform.position[2], -3.0f);
  EXPECT_FLOAT_EQ(e->transform.angles[1], 90.0f);
  EXPECT_EQ(e->mask, PCL_INFINIT | PCL_ADDITIVE);
  EXPECT_FLOAT_EQ(e->life, 1.5f);
  EXPECT_EQ(e->volumeKind, VOLUME_PLAN);
  EXPECT_FLOAT_EQ(e->vectorA.z, 3.0f);  // not converted, Z kept
  EXPECT_FLOAT_EQ(e->vectorB.x, 0.01f);
  // The first template of the name, twice; the unknown name skipped.
  ASSERT_EQ(e->slots.size(), 2u);
  EXPECT_EQ(e->slots[0].tmpl, Template(0));
  EXPECT_EQ(e->slots[1].tmpl, Template(0));
  EXPECT_EQ(e->effects.size(), 2u);
  // Stays 1 with two effects attached, so it works as a flag and not as a count.
  EXPECT_EQ(e->hasEffects, 1);
  EXPECT_EQ(e->firstChild->name, "S");
  EXPECT_EQ(handles, 7);  // material, topology, two templates, effect, emitter, shell
  EXPECT_EQ(session.emitters.count, 1);
}

TEST_F(SceneParticleBlocksTest, EmitterHeadersAndMasks) {
  struct Case {
    std::string lines;  // header, then mask lines
    int32_t mask;
    float nearRange, farRange;
  };
  // The 100 in seventh place brings the ranges to places eight and nine. Ranges are cut to whole
  // numbers: 2.7 gives 2 and 9.9 gives 9. A repeated mask word leaves its bit as it was (2, not
  // 4), and infinit behind the unknown word x is not taken, so only the 4 of additive remains.
  const Case cases[] = {
      {"0 0 0 0 0 0 100 2.7 9.9\n", 0, 2.0f, 9.0f},
      {"0 0 0 0 0 0 100 RANGE_INFINITY RANGE_INFINITY\n", 0, 0.0f, -10.0f},
      {"0 0 0 0 0 0 100 -1.5 5\n", 0, 0.0f, 5.0f},  // truncates to -1: the default
      {"0 0 0 0 0 0 100 8\n", 0, 0.0f, -10.0f},     // ranges need nine tokens
      {"0 0 0 0 0 0\nmask infinit\nmask infinit\n", 2, 0.0f, -10.0f},
      {"0 0 0 0 0 0\nmask 0\nmask additive x infinit\nmask other additive\n", 4, 0.0f, -10.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    // A load adds to what the session holds, so each case starts from an emptied one.
    SessionReset(&session);
    ASSERT_EQ(Load("emitter E {\n" + c.lines + kEmitterBody + "}\n"), 0) << SceneLoadResult();
    EmitterNode* e = FirstEmitter();
    EXPECT_EQ(e->mask, c.mask);
    // Exact comparison works because the expected ranges are small whole numbers, which a float
    // holds exactly.
    EXPECT_EQ(e->nearRange, c.nearRange);
    EXPECT_EQ(e->farRange, c.farRange);
  }
  // Lines not starting with their keyword count for nothing.
  SessionReset(&session);
  // The four lines stand where life, volume, vectorA and vectorB belong, and each is used up in
  // its place. The volume line has its keyword but an unknown word, cube, which gives the sphere.
  ASSERT_EQ(Load(std::string(kEmitterHead) + "x\nvolume cube\ny\nz\n}\n"), 0) << SceneLoadResult();
  EXPECT_EQ(FirstEmitter()->life, 0.0f);
  EXPECT_EQ(FirstEmitter()->volumeKind, VOLUME_SPHERE);
  EXPECT_EQ(FirstEmitter()->vectorA.x, 0.0f);
}

// P has every line, Q lacks size and spin and gives its colours by time, and R has no key lines.
// That tells apart the three places a template's keys can come from.
TEST_F(SceneParticleBlocksTest, Templates) {
  const std::string text = std::string(kTopo) +
                           "particle P {\nmask billboard\nmask jitter\nmask other\nlife 250\nrate 150\nweight 30\n"
                           "size 40\nspin 5\npolarity -20\ntopo T\ntsize 100 0\ntsize 300 100\ntspin 7 50\n"
                           "color ff000080\n}\n"
                           "particle Q {\nlife 1\nrate 1\nweight 1\nx\ny\npolarity 1\ntopo T\n"
                           "tcolor 00ff00ff 10\ntcolor 0000ffff 90\n}\n"
                           "particle R {\nlife 1\nrate 1\nweight 1\nsize 1\nspin 1\npolarity 1\ntopo T\n}\n";
  ASSERT_EQ(Load(text), 0) << SceneLoadResult();
  ASSERT_EQ(session.particleTemplates.count, 3);
  ParticleTemplate* p = Template(0);
  EXPECT_EQ(p->name, "P");
  EXPECT_EQ(p->mask, PCL_BILLBOARD | PCL_JITTER);
  EXPECT_FLOAT_EQ(p->life, 2.5f);
  EXPECT_FLOAT_EQ(p->rate, 1.5f);
  EXPECT_FLOAT_EQ(p->weight, 0.3f);
  EXPECT_FLOAT_EQ(p->polarity, -0.2f);
  EXPECT_EQ(p->shape, session.topologies.items[0]);
  // One reference for each of the three templates that name T.
  EXPECT_EQ(p->shape->refCount, 3);
  // The tsize lines replace the value of the size line, 40. In "tsize 300 100" the value comes
  // first and is divided by 100, while the time is kept: 3 at time 100.
  ASSERT_EQ(p->sizeKeys.size(), 2u);
  EXPECT_FLOAT_EQ(p->sizeKeys[0].value, 1.0f);
  EXPECT_FLOAT_EQ(p->sizeKeys[1].time, 100.0f);
  EXPECT_FLOAT_EQ(p->sizeKeys[1].value, 3.0f);
  ASSERT_EQ(p->spinKeys.size(), 1u);
  EXPECT_FLOAT_EQ(p->spinKeys[0].time, 50.0f);
  EXPECT_FLOAT_EQ(p->spinKeys[0].value, 0.07f);
  // A color line leaves a single key. Its digits run red, green, blue, alpha, so ff000080 gives x
  // = 1 and w = 128/255.
  ASSERT_EQ(p->colorKeys.size(), 1u);
  EXPECT_FLOAT_EQ(p->colorKeys[0].color.x, 1.0f);
  EXPECT_FLOAT_EQ(p->colorKeys[0].color.w, 128 / 255.0f);
  // Missing size and spin lines give 100; tcolor keys replace the defaults.
  ParticleTemplate* q = Template(1);
  // This 100 is not divided: a written "size 100" would give 1.
  EXPECT_FLOAT_EQ(q->sizeKeys[0].value, 100.0f);
  EXPECT_FLOAT_EQ(q->spinKeys[0].value, 100.0f);
  ASSERT_EQ(q->colorKeys.size(), 2u);
  EXPECT_FLOAT_EQ(q->colorKeys[0].color.y, 1.0f);
  EXPECT_FLOAT_EQ(q->colorKeys[1].time, 90.0f);
  // Without key lines the constructor's keys stay.
  EXPECT_EQ(Template(2)->colorKeys.size(), 2u);
  EXPECT_FLOAT_EQ(Template(2)->sizeKeys[0].value, 0.01f);
}

TEST_F(SceneParticleBlocksTest, Effects) {
  struct Case {
    const char* type;
    int32_t kind;
  };
  // Constant with a capital and plancoll match none of the accepted words and leave kind 0; the
  // load succeeds all the same.
  const Case cases[] = {{"constant", EFFECT_CONSTANT},
                        {"electric", EFFECT_ELECTRIC},
                        {"magnetic", EFFECT_MAGNETIC},
                        {"helicoid", EFFECT_HELICOID},
                        {"chaotic0", EFFECT_CHAOTIC0},
                        {"chaotic1", EFFECT_CHAOTIC1},
                        {"plancoll", 0},
                        {"Constant", 0}};
  for (const Case& c : cases) {
    // Without the reset, Effect(0) would stay the effect of the first case.
    SessionReset(&session);
    ASSERT_EQ(Load(std::string("effect F {\ntype ") + c.type + "\nvectorA 100 200 300\nx\nvectorC 0 0 -50\n}\n"), 0)
        << SceneLoadResult();
    ParticleEffect* f = Effect(0);
    EXPECT_EQ(f->kind, c.kind) << c.type;
    // Effect vectors change sign in Z, unlike an emitter's vectorA. The line x stands in vectorB's
    // place and leaves it at zero.
    EXPECT_FLOAT_EQ(f->vectorA.z, -3.0f);
    EXPECT_FLOAT_EQ(f->vectorB.x, 0.0f);
    EXPECT_FLOAT_EQ(f->vectorC.z, 0.5f);
    EXPECT_EQ(f->name, "F");
  }
  // Inside a node block the resource blocks are skipped.
  SessionReset(&session);
  // Both blocks are complete and T is loaded, so it is only their place inside the shell that
  // keeps them out.
  ASSERT_EQ(Load(std::string(kTopo) +
                 "shell S {\n0 0 0 0 0 0\neffect F {\ntype constant\nvectorA 0 0 0\nvectorB 0 0 0\nvectorC 0 0 0\n}\n"
                 "particle P {\nlife 1\nrate 1\nweight 1\nsize 1\nspin 1\npolarity 1\ntopo T\n}\n}\n"),
            0)
      << SceneLoadResult();
  EXPECT_EQ(session.particleEffects.count, 0);
  EXPECT_EQ(session.particleTemplates.count, 0);
}

TEST_F(SceneParticleBlocksTest, Reports) {
  // A broken text with the line it sends to the log hook and the text SceneLoadResult then gives.
  // The two are worded differently, so each is held on its own.
  struct Case {
    std::string text;
    std::string logLine;
    std::string result;
  };
  // Stops short of the topo line, so that a case can leave it out, name a missing topology or give
  // a good one.
  const std::string particle =
      std::string(kTopo) + "particle P {\nlife 1\nrate 1\nweight 1\nsize 1\nspin 1\npolarity 1\n";
  const std::string effect = "effect F {\ntype constant\nvectorA 0 0 0\nvectorB 0 0 0\nvectorC 0 0 0\n";
  // Where a text breaks off decides which reader reports. A particle cut off before or right after
  // its topo line is reported in the emitter's words under the name P; cut off among its key
  // lines, it is reported for the root, whose name is empty.
  const std::vector<Case> cases = {
      {"emitter E {\n0 0 0\n", "position expected - M3DloadEmitter in emitter : E\n",
       " position expected - M3DloadEmitter"},
      {"emitter E {\n", "unexpected end of file - M3DloadEmitter in emitter : E\n",
       " unexpected end of file - M3DloadEmitter"},
      {std::string(kEmitterHead) + "life 1\nvolume cone\n", "unexpected end of file - M3DloadEmitter in emitter : E\n",
       " unexpected end of file - M3DloadEmitter"},
      {std::string(kEmitterHead) + kEmitterBody + "x y\n", "} expected - M3DloadEmitter in emitter : E\n",
       " } expected "},
      {particle, "unexpected end of file - M3DloadEmitter in emitter : P\n",
       " unexpected end of file - M3DloadEmitter"},
      {particle + "topo T\n", "unexpected end of file - M3DloadEmitter in emitter : P\n",
       " unexpected end of file - M3DloadEmitter"},
      {particle + "tsize 100 0\n}\n", "topology expected - M3DloadParticle in particle : P\n", " topology expected"},
      {particle + "topo None\n}\n", "topology expected - M3DloadParticle in particle : P\n", " topology expected"},
      {particle + "topo T\ntsize 100 0\n", "unexpected end of file - M3DrecursObj in BaseNode : \n",
       " unexpected end of file - M3DrecursObj"},
      {particle + "topo T\n} x\n", "unexpected end of file - M3DrecursObj in BaseNode : \n",
       " unexpected end of file - M3DrecursObj"},
      {particle + "topo T\ncolor ff\ntcolor ff 1\n}\n", "unexpected end of file - M3DrecursObj in BaseNode : \n",
       " unexpected end of file - M3DrecursObj"},
      {"effect F {\ntype constant\n", "unexpected end of file - M3DloadEffect in effect : F\n",
       " unexpected end of file - M3DloadEffect"},
      {effect, "unexpected end of file - M3DloadEffect in effect : F\n", " unexpected end of file - M3DloadEffect"},
      {effect + "x\n", "} expected - M3DloadEffect in effect : F\n", " } expected "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    log.clear();
    SessionReset(&session);
    EXPECT_EQ(Load(c.text), -1);
    // One failure makes one line, however many blocks are still open, and the next line indexes
    // it.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], c.logLine);
    EXPECT_EQ(SceneLoadResult(), c.result);
  }
}

}  // namespace
