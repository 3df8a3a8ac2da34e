// The "emitter" node block and the "particle" and "effect" resource blocks.
// Their value lines stand at fixed places: each place takes one line, whose
// value counts only when it starts with the place's keyword.
#include <cmath>
#include <cstring>

#include "engine/particles.h"
#include "engine/topology.h"
#include "scene_blocks.h"

namespace {

// Reads particle templates, effects and the emitters that use them. SceneLoadParticle and
// SceneLoadEffect put their objects into the session's lists and SceneLoadEmitter finds them there
// by name, so they have to be read before the emitter. A missing keyword gives the default, yet
// the reader still moves on a line, so leaving a line out shifts the later ones out of place. The
// values a constructor needs are gathered in locals first, and the object is made after them.
constexpr const char* kEmitterEnd = "unexpected end of file - M3DloadEmitter in emitter : %s\n";
constexpr const char* kEmitterEndResult = "unexpected end of file - M3DloadEmitter";
constexpr const char* kEffectEnd = "unexpected end of file - M3DloadEffect in effect : %s\n";
constexpr const char* kEffectEndResult = "unexpected end of file - M3DloadEffect";
constexpr const char* kParticleLateEnd = "unexpected end of file - M3DrecursObj in BaseNode : %s\n";
constexpr const char* kParticleLateEndResult = "unexpected end of file - M3DrecursObj";

// The real of a "KEYWORD X" line times 0.01, else `otherwise`.
float Value(const SceneReadContext* ctx, const char* keyword, float otherwise) {
  // Only the read number is scaled: "life 250" gives 2.5, while the default comes back as it is
  // and must be in final units.
  return TokenIs(ctx, 0, keyword) ? SceneReal(SceneToken(ctx, 1)) * 0.01f : otherwise;
}

// The vector of a "KEYWORD x y z" line times 0.01 (Z negated when asked),
// else `otherwise`.
KVector3 Vector(const SceneReadContext* ctx, const char* keyword, bool negateZ, const KVector3& otherwise) {
  if (!TokenIs(ctx, 0, keyword)) return otherwise;
  float z = SceneReal(SceneToken(ctx, 3)) * 0.01f;
  // "vectorA 100 200 300" gives 1, 2, 3, or 1, 2, -3 with negateZ. Effects ask for the change of
  // sign, emitters do not.
  return KVector3(SceneReal(SceneToken(ctx, 1)) * 0.01f, SceneReal(SceneToken(ctx, 2)) * 0.01f, negateZ ? -z : z);
}

// The index of the word among the words, counted from `first`; 0 for none.
int32_t WordValue(const char* word, const char* const* words, int32_t count, int32_t first) {
  // Since 0 means no match, first has to be at least 1.
  for (int32_t i = 0; i < count; i++)
    if (std::strcmp(word, words[i]) == 0) return first + i;
  return 0;
}

int32_t EmitterMaskWord(const char* word) {
  static const char* const kWords[] = {"infinit", "additive"};
  int32_t i = WordValue(word, kWords, 2, 1);
  // Turns the word's number into a bit: "infinit" gives 1 and "additive" 2. The test for 0 avoids
  // a shift by -1.
  return i == 0 ? 0 : 1 << (i - 1);
}

// The first object of the list with exactly the name, oldest first.
template <class T>
T* Named(const PtrList& list, const char* name) {
  for (int32_t i = 0; i < list.count; i++) {
    auto* o = static_cast<T*>(list.items[i]);
    if (o->name == name) return o;
  }
  return nullptr;
}

// Ranges of the header: truncated to integers; -1 (also none given) keeps
// the default.
void ReadRange(const char* token, float infinity, float* out) {
  // Truncated before the comparison, so -1.5 also counts as -1 and keeps the default.
  float v = std::trunc(SceneRange(token, infinity));
  if (v != -1.0f) *out = v;
}

// A key line "KEYWORD V T" of exactly three tokens.
bool KeyLine(const SceneReadContext* ctx, const char* keyword) {
  return ctx->tokenCount == 3 && TokenIs(ctx, 0, keyword);
}

KVector4 Rgba(const char* token) {
  // Unsigned, so that shifting the top byte down does not drag the sign along. The top byte
  // becomes the first component and the lowest the fourth.
  auto c = static_cast<uint32_t>(SceneColor(token));
  return KVector4(static_cast<float>(c >> 24) / 255.0f, static_cast<float>(c >> 16 & 255) / 255.0f,
                  static_cast<float>(c >> 8 & 255) / 255.0f, static_cast<float>(c & 255) / 255.0f);
}

// The size or spin key lines from the current one; false at the end of input.
bool ReadKeys(SceneReadContext* ctx, const char* keyword, std::vector<ParticleKey>* keys, const std::string& parent) {
  if (!TokenIs(ctx, 0, keyword)) return true;
  // The first key line drops the keys the template was made with; without one they stay.
  keys->clear();
  while (KeyLine(ctx, keyword)) {
    // The line has the value before the time, but the key stores the time first: "tsize 200 5"
    // becomes 5 and 2.0. The time is not scaled.
    keys->push_back({SceneReal(ctx->tokens[2]), SceneReal(ctx->tokens[1]) * 0.01f});
    if (!SceneNext(ctx, kParticleLateEnd, parent, kParticleLateEndResult)) return false;
  }
  return true;
}

// A new template or effect into the session's list, named and with its
// handle; false (deleted, and reported when the list could not grow).
bool KeepResource(EngineObject* o, PtrList* list, const char* reader, const std::string& name) {
  // Null means that SceneCreate failed, so there is nothing to delete.
  if (o == nullptr) return false;
  if (!PtrListAppend(list, o)) {
    delete o;
    SceneReport((std::string("object cannot be made - ") + reader + " : %s\n").c_str(), name, "object cannot be made");
    return false;
  }
  EngineObjectSetNameString(o, name);
  SceneMakeHandle(o, kHandleNode);
  return true;
}

}  // namespace

int SceneLoadEmitter(Session3d* s, SceneReadContext* ctx, TreeNode* parent, float unit) {
  const std::string name = ctx->tokens[1];
  if (!SceneNext(ctx, kEmitterEnd, name, kEmitterEndResult)) return -1;
  if (ctx->tokenCount < 6)
    return SceneReport("position expected - M3DloadEmitter in emitter : %s\n", name,
                       "position expected - M3DloadEmitter");
  // The emitter's constructor needs values from later lines, so the header is held in locals and
  // SceneApplyHeader cannot be used. A seventh token is not read here.
  float position[3], angles[3];
  ScenePosition(ctx, 0, unit, position);
  angles[1] = SceneAngle(ctx->tokens[3]);
  angles[0] = SceneAngle(ctx->tokens[4]);
  angles[2] = SceneAngle(ctx->tokens[5]);
  // Here -1 stands for "not given"; ReadRange never stores it, so the tests after creation can
  // rely on it.
  float nearRange = -1, farRange = -1;
  if (ctx->tokenCount >= 9) {
    ReadRange(ctx->tokens[7], 0.0f, &nearRange);
    ReadRange(ctx->tokens[8], -10.0f, &farRange);
  }
  int32_t mask = 0;
  do {
    if (!SceneNext(ctx, kEmitterEnd, name, kEmitterEndResult)) return -1;
    // The line that ends the mask lines is already the "life" place, which is why life is read
    // without another SceneNext.
    if (!TokenIs(ctx, 0, "mask")) break;
    mask += EmitterMaskWord(SceneToken(ctx, 1));
    // A second word counts only on a line of exactly three tokens.
    if (ctx->tokenCount == 3) mask += EmitterMaskWord(ctx->tokens[2]);
  } while (true);
  float life = Value(ctx, "life", 0.0f);
  if (!SceneNext(ctx, kEmitterEnd, name, kEmitterEndResult)) return -1;
  static const char* const kVolumes[] = {"cone", "sphere", "plan", "line"};
  // The words are numbered upwards from VOLUME_CONE, so they must keep the order of those
  // constants; 0 is no known volume.
  int32_t volume = TokenIs(ctx, 0, "volume") ? WordValue(SceneToken(ctx, 1), kVolumes, 4, VOLUME_CONE) : 0;
  if (!SceneNext(ctx, kEmitterEnd, name, kEmitterEndResult)) return -1;
  KVector3 a = Vector(ctx, "vectorA", false, KVector3());
  if (!SceneNext(ctx, kEmitterEnd, name, kEmitterEndResult)) return -1;
  KVector3 b = Vector(ctx, "vectorB", false, KVector3());
  auto* e = SceneCreate<EmitterNode>("M3DloadEmitter", name, s, mask, life, volume, a, b);
  if (e == nullptr) return -1;
  // A range that was not given leaves the value the constructor chose.
  if (nearRange != -1) e->nearRange = nearRange;
  if (farRange != -1) e->farRange = farRange;
  NodeLink(e, parent);
  EngineObjectSetNameString(e, name);
  for (int i = 0; i < 3; i++) e->transform.position[i] = position[i], e->transform.angles[i] = angles[i];
  e->transform.unit = unit;
  e->transform.dirty = 1;
  if (!SceneNext(ctx, kEmitterEnd, name, kEmitterEndResult)) return -1;
  // All "particle" lines come before the "effect" lines; one after them is left to the child
  // blocks.
  while (ctx->tokenCount == 2 && TokenIs(ctx, 0, "particle")) {
    EmitterAddTemplate(e, Named<ParticleTemplate>(s->particleTemplates, ctx->tokens[1]));
    if (!SceneNext(ctx, kEmitterEnd, name, kEmitterEndResult)) return -1;
  }
  while (ctx->tokenCount == 2 && TokenIs(ctx, 0, "effect")) {
    EmitterAddEffect(e, Named<ParticleEffect>(s->particleEffects, ctx->tokens[1]));
    if (!SceneNext(ctx, kEmitterEnd, name, kEmitterEndResult)) return -1;
  }
  // The handle is made once templates and effects are attached, so a block that fails earlier
  // leaves a linked emitter without one.
  SceneMakeHandle(e, kHandleNode);
  if (SceneRecursChildren(s, ctx, e, unit) != 0) return -1;
  if (TokenIs(ctx, 0, "}")) return 0;
  return SceneReport("} expected - M3DloadEmitter in emitter : %s\n", name, "} expected ");
}

int SceneLoadParticle(Session3d* s, SceneReadContext* ctx, const TreeNode* parent) {
  const std::string name = ctx->tokens[1];
  // Errors after the template is made name the parent, which may be null and then gives an empty
  // name.
  const std::string parentName = parent != nullptr ? parent->name : "";
  int32_t mask = 0;
  do {
    if (!SceneNext(ctx, kEmitterEnd, name, kEmitterEndResult)) return -1;
    if (!TokenIs(ctx, 0, "mask")) break;
    static const char* const kWords[] = {"billboard", "rainbow", "jitter"};
    int32_t i = WordValue(SceneToken(ctx, 1), kWords, 3, 1);
    // One word a line: billboard 1, rainbow 2, jitter 4, so billboard and jitter together give 5.
    // An unknown word adds nothing.
    mask += i == 0 ? 0 : 1 << (i - 1);
  } while (true);
  // Life, rate, weight, size, spin, polarity, then the shape.
  static const char* const kPlaces[] = {"life", "rate", "weight", "size", "spin", "polarity"};
  // These defaults are final and do not pass through the factor 0.01: a missing "size" line gives
  // 100, but "size 100" gives 1.
  float values[6] = {0, 0, 0, 100.0f, 100.0f, 0};
  for (int i = 0; i < 6; i++) {
    // The first place is the line that ended the mask lines, so the loop reads a new one only from
    // the second on.
    if (i > 0 && !SceneNext(ctx, kEmitterEnd, name, kEmitterEndResult)) return -1;
    values[i] = Value(ctx, kPlaces[i], values[i]);
  }
  if (!SceneNext(ctx, kEmitterEnd, name, kEmitterEndResult)) return -1;
  Topology* shape =
      ctx->tokenCount == 2 && TokenIs(ctx, 0, "topo") ? Named<Topology>(s->topologies, ctx->tokens[1]) : nullptr;
  // A template needs a geometry already in the session's list; without it the block fails before
  // anything is made.
  if (shape == nullptr)
    return SceneReport("topology expected - M3DloadParticle in particle : %s\n", name, "topology expected");
  auto* t = SceneCreate<ParticleTemplate>("M3DloadParticle", name, s, shape, mask, values[0], values[1], values[2],
                                          values[3], values[4], values[5]);
  if (!KeepResource(t, &s->particleTemplates, "M3DloadParticle", name)) return -1;
  if (!SceneNext(ctx, kEmitterEnd, name, kEmitterEndResult)) return -1;
  // Size keys come before spin keys, and both calls may leave the current line untouched when they
  // find no key.
  if (!ReadKeys(ctx, "tsize", &t->sizeKeys, parentName) || !ReadKeys(ctx, "tspin", &t->spinKeys, parentName)) return -1;
  if (TokenIs(ctx, 0, "color")) {
    // A plain "color" is a single key at time 0, replacing the template's own keys. It excludes
    // "tcolor" lines, as only one branch runs.
    t->colorKeys = {{0, Rgba(SceneToken(ctx, 1))}};
    if (!SceneNext(ctx, kParticleLateEnd, parentName, kParticleLateEndResult)) return -1;
  } else if (KeyLine(ctx, "tcolor")) {
    t->colorKeys.clear();
    while (KeyLine(ctx, "tcolor")) {
      t->colorKeys.push_back({SceneReal(ctx->tokens[2]), Rgba(ctx->tokens[1])});
      if (!SceneNext(ctx, kParticleLateEnd, parentName, kParticleLateEndResult)) return -1;
    }
  }
  // The "}" must be alone on its line; anything left over is reported with the text for the end of
  // input.
  if (ctx->tokenCount == 1 && TokenIs(ctx, 0, "}")) return 0;
  return SceneReport(kParticleLateEnd, parentName, kParticleLateEndResult);
}

int SceneLoadEffect(Session3d* s, SceneReadContext* ctx) {
  const std::string name = ctx->tokens[1];
  if (!SceneNext(ctx, kEffectEnd, name, kEffectEndResult)) return -1;
  static const char* const kKinds[] = {"constant", "electric", "magnetic", "helicoid", "chaotic0"};
  int32_t kind = 0;
  if (TokenIs(ctx, 0, "type")) {
    const char* word = SceneToken(ctx, 1);
    // The five words need consecutive constants in this order from EFFECT_CONSTANT on; "chaotic1"
    // is tested apart and so does not depend on that run. Other words give 0.
    kind = std::strcmp(word, "chaotic1") == 0 ? EFFECT_CHAOTIC1 : WordValue(word, kKinds, 5, EFFECT_CONSTANT);
  }
  KVector3 v[3];
  static const char* const kVectors[] = {"vectorA", "vectorB", "vectorC"};
  for (int i = 0; i < 3; i++) {
    if (!SceneNext(ctx, kEffectEnd, name, kEffectEndResult)) return -1;
    // Passing v[i] as the default keeps the empty vector when the keyword is not at its place.
    v[i] = Vector(ctx, kVectors[i], true, v[i]);
  }
  auto* f = SceneCreate<ParticleEffect>("M3DloadEffect", name, s, kind, v[0], v[1], v[2]);
  // KeepResource also takes the null of a failed SceneCreate.
  if (!KeepResource(f, &s->particleEffects, "M3DloadEffect", name)) return -1;
  if (!SceneNext(ctx, kEffectEnd, name, kEffectEndResult)) return -1;
  // The vectors are the last values, so the next line has to close the block.
  if (TokenIs(ctx, 0, "}")) return 0;
  return SceneReport("} expected - M3DloadEffect in effect : %s\n", name, "} expected ");
}
