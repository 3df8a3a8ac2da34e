/*
 * Script natives that create, change, query and delete particle emitters, particle templates and
 * effects, bound to their script names by the row table at the end. The handle natives wrap their
 * arguments in Args, resolve the session and the object, convert numbers between script and engine
 * units, act on the engine object and answer nil for a refusal. Templates and effects are held in
 * session lists and emitters point at them, so a deletion detaches them from the session's
 * emitters first. The colour, size and spin keys of a template share one setter and one getter;
 * templates and effects share lookup by name, renaming and deletion.
 */
#include "particles.h"

#include <cmath>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "conventions.h"
#include "engine/particles.h"
#include "engine/scene_root.h"
#include "engine/topology.h"
#include "handles.h"

namespace {

// Engine to script factor, undoing PercentToFactor's 0.01: a life of 0.5 in the engine reads as 50
// in a script.
constexpr float kToScript = 100.0f;
// Packed alpha is even and at most 126, so ColorOfPacked reaches 126 / 127, about 0.992, and never
// 1.
constexpr float kAlphaUnit = 0.007874016f;  // 1 / 127

// --- arguments ---------------------------------------------------------------------

template <class T>
T* OfKind(Machine* m, Value h, int32_t kind) {
  EngineObject* o = ObjectFromH3d(m, h);
  // The cast itself checks nothing: `kind` must be the type tag that belongs to T, or a wrong
  // object would be read as a T.
  return o != nullptr && o->type == kind ? static_cast<T*>(o) : nullptr;
}

// Compares addresses only and never reads through `item`.
bool ListHas(const PtrList& list, const void* item) {
  for (int32_t i = 0; i < list.count; i++)
    if (list.items[i] == item) return true;
  return false;
}

// Fills the gap with the last item, so order is not kept: taking A out of [A, B, C] leaves [C, B].
// Newest goes by id and does not depend on the order. An item that is not there changes nothing.
void ListRemove(PtrList* list, const void* item) {
  for (int32_t i = 0; i < list->count; i++)
    if (list->items[i] == item) {
      list->items[i] = list->items[--list->count];
      return;
    }
}

// The template or effect behind a handle when it is one of the session's:
// an object of another session would outlive its slots here.
ParticleTemplate* SessionTemplate(Machine* m, const Session3d* s, Value h) {
  auto* t = OfKind<ParticleTemplate>(m, h, kTypeParticleTemplate);
  return t != nullptr && ListHas(s->particleTemplates, t) ? t : nullptr;
}
ParticleEffect* SessionEffect(Machine* m, const Session3d* s, Value h) {
  auto* f = OfKind<ParticleEffect>(m, h, kTypeParticleEffect);
  return f != nullptr && ListHas(s->particleEffects, f) ? f : nullptr;
}
// A topology of the session, as a template's shape must be.
Topology* SessionTopology(Machine* m, const Session3d* s, Value h) {
  auto* t = OfKind<Topology>(m, h, kTypeTopology);
  return t != nullptr && t->session == s ? t : nullptr;
}

// The object of that kind behind the second argument with a live session
// first, or null.
template <class T>
T* Resource(Machine* m, const Args& args, int32_t kind) {
  // The session is only tested here; a native that needs it fetches it again from args[0].
  return SessionFromS3d(m, args[0]) == nullptr ? nullptr : OfKind<T>(m, args[1], kind);
}

// The emitter of the second argument with a live session first, or null.
EmitterNode* Emitter(Machine* m, const Args& args) {
  // A handle of -1 counts as nil and is turned away before it is resolved.
  return args.NilOrMinusOne(1) ? nullptr : Resource<EmitterNode>(m, args, kTypeEmitter);
}

// A vector of three floats times 0.01 (Z kept); nil components keep `keep`.
KVector3 ReadVector(Machine* m, Value tuple, const KVector3& keep) {
  // `keep` is already in engine units and is not scaled: with keep (1, 2, 3), the tuple [50 nil
  // nil] gives (0.5, 2, 3).
  float out[3] = {keep.x, keep.y, keep.z};
  for (int i = 0; i < 3; i++) {
    Value v = TupleField(m, tuple, i);
    if (v != kNil) out[i] = PercentToFactor(ValueToFloat(v));
  }
  return KVector3(out[0], out[1], out[2]);
}

KVector3 ReadVectorF(Machine* m, Value tuple) {
  float v[3];
  ReadScriptVectorF(m, tuple, v);
  return KVector3(v[0], v[1], v[2]);
}

// Only a given argument is scaled. `otherwise` is an engine value, so a default of 1.0 equals what
// a script writes as 100.
float ScaledFloat(const Args& args, int32_t i, float otherwise) {
  return args.Nil(i) ? otherwise : PercentToFactor(ValueToFloat(args[i]));
}

// --- results -----------------------------------------------------------------------

// The registered handles of the objects as a list (nil for one without).
int AnswerHandles(Machine* m, const Args& args, const std::vector<const EngineObject*>& objects) {
  return args.AnswerBuilt([&] {
    // The callback runs once per index and reports 1 after a push or -1 when the kernel's stack
    // refuses it.
    return PushListOnS3d(m, static_cast<int32_t>(objects.size()), [&](int32_t i, Value s3d) {
      return KivKernel()->StackPush(m, HandleOfObject(m, s3d, S3dNodes, objects[static_cast<size_t>(i)])) == 0 ? 1 : -1;
    });
  });
}

// A new object's handle in the H3d table; -1 (result nil) when the heap is full.
int AnswerNewHandle(Machine* m, const Args& args, const EngineObject* o) {
  // The handle is hung on the table of the S3d in args[0], the same table DropObjectHandle clears
  // in DeleteResource.
  int32_t handle = MakeH3dHandle(m, o, S3dTable(m, args[0], S3dNodes));
  if (handle < 0) {
    args.Answer(kNil);
    return -1;
  }
  return args.Answer(RefValue(handle));
}

// Keeps a new engine object the address table took and the list held; null
// (the object deleted) otherwise.
template <class T>
T* Keep(T* o, PtrList* list) {
  if (o == nullptr) return nullptr;
  // Slot 0 means the address table had no room. The list is tried only after that, so an object
  // deleted here was never left in the list.
  if (o->slot == 0 || (list != nullptr && !PtrListAppend(list, o))) {
    delete o;
    return nullptr;
  }
  return o;
}

// --- colours -----------------------------------------------------------------------

int32_t PackedColor(int32_t r, int32_t g, int32_t b, int32_t a) {
  // Red sits in bits 23 to 30, green in 15 to 22, blue in 7 to 14 and alpha in bits 1 to 6.
  // Components are masked, not clamped: a red of 256 becomes 0 and an alpha of 127 becomes 126.
  uint32_t v = static_cast<uint32_t>(r & 255) << 23 | static_cast<uint32_t>(g & 255) << 15 |
               static_cast<uint32_t>(b & 255) << 7 | static_cast<uint32_t>(a & 0x7E);
  // Copies bit 30 into bit 31, so a red of 128 or more makes the number negative: (255, 0, 0, 0)
  // packs to 0x7F800000 and comes out as -8388608.
  return static_cast<int32_t>(v << 1) >> 1;  // bit 30 is the sign
}

// The masks throw away the sign copies that the right shift of a negative number brings in:
// -8388608 >> 23 is -1, and & 255 gives red 255 again.
KVector4 ColorOfPacked(int32_t n) {
  return KVector4(static_cast<float>((n >> 23) & 255) * kOneOver255, static_cast<float>((n >> 15) & 255) * kOneOver255,
                  static_cast<float>((n >> 7) & 255) * kOneOver255, static_cast<float>(n & 0x7E) * kAlphaUnit);
}

// The way back from ColorOfPacked for M3getParticleColors. The masks wrap instead of clamping, so
// components have to lie in 0 to 1; 1.0 gives 255 and 0.2 gives 51.
int32_t PackedOfColor(const KVector4& c) {
  int32_t a = RoundHalfUp(c.w * 127) & 127;
  uint32_t v = static_cast<uint32_t>(RoundHalfUp(c.x * 255) & 255) << 23 |
               static_cast<uint32_t>(RoundHalfUp(c.y * 255) & 255) << 15 |
               static_cast<uint32_t>(RoundHalfUp(c.z * 255) & 255) << 7 | static_cast<uint32_t>(a);
  return static_cast<int32_t>(v << 1) >> 1;
}

// --- key lists ---------------------------------------------------------------------

float KeyTime(Value v) {
  // Key times run from 0 to 100 and are not scaled by 0.01, unlike the key values: -5 becomes 0
  // and 250 becomes 100.
  float t = ValueToFloat(v);
  // A NaN would pass both comparisons below unchanged and could not be ordered against other
  // times, so it takes the end of the range.
  if (std::isnan(t)) return 100.0f;
  return t < 0 ? 0.0f : t > 100 ? 100.0f : t;
}

// Tells SetKeys and GetKeys which key list of the template to use and how its values are
// converted.
enum class KeyList { Colors, Sizes, Spins };

// The three key setters: the old keys go first, a nil element leaves the
// list empty (answer nil), else the elements' keys in list order; the count.
int SetKeys(Machine* m, KeyList which) {
  Args args{m, 3};
  // A nil list is refused before anything is cleared, so the old keys survive it; a nil element
  // inside the list does not spare them.
  auto* t = args.Nil(2) ? nullptr : Resource<ParticleTemplate>(m, args, kTypeParticleTemplate);
  if (t == nullptr) return args.Answer(kNil);
  // For Colors this binds to the spin keys but is not used: colour keys have an element type of
  // their own and are handled apart in each branch.
  std::vector<ParticleKey>& values = which == KeyList::Sizes ? t->sizeKeys : t->spinKeys;
  if (which == KeyList::Colors)
    t->colorKeys.clear();
  else
    values.clear();
  // A walk of its own ahead of any push, so that a nil in the middle cannot leave half a list: [k1
  // nil k2] stores no key rather than one.
  for (ListWalk w(m, args[2]); !w.Done(); w.Next())
    if (w.Item() == kNil) return args.Answer(kNil);
  int32_t count = 0;
  for (ListWalk w(m, args[2]); !w.Done(); w.Next(), count++) {
    Value e = w.Item();
    Value first = TupleField(m, e, 0);
    float time = KeyTime(TupleField(m, e, 1));
    // The first field of an element is a packed colour, a size or a spin. Sizes are scaled as they
    // are, spins lose their fraction first: 45.7 is stored as 0.45 for a spin and 0.457 for a
    // size.
    if (which == KeyList::Colors)
      t->colorKeys.push_back({time, ColorOfPacked(ValueInt(first))});
    else if (which == KeyList::Sizes)
      values.push_back({time, PercentToFactor(ValueToFloat(first))});
    else
      values.push_back({time, PercentToFactor(std::trunc(ValueToFloat(first)))});
  }
  // Only size keys are sorted here. Colour and spin keys stay in the script's order, so after this
  // call FirstValue of the spins is the first element's value whatever its time.
  if (which == KeyList::Sizes) ParticleTemplateSortKeys(t);
  return args.Answer(IntValue(count));
}

int GetKeys(Machine* m, KeyList which) {
  Args args{m, 2};
  auto* t = Resource<ParticleTemplate>(m, args, kTypeParticleTemplate);
  if (t == nullptr) return args.Answer(kNil);
  // Each key becomes a [value time] pair in script form before any pushing starts; colours are
  // packed again, sizes and spins multiplied by 100, times left as they are.
  std::vector<std::pair<Value, Value>> pairs;
  if (which == KeyList::Colors)
    for (const ParticleColorKey& k : t->colorKeys)
      pairs.push_back({IntValue(PackedOfColor(k.color)), FloatToValue(k.time)});
  else
    for (const ParticleKey& k : which == KeyList::Sizes ? t->sizeKeys : t->spinKeys)
      pairs.push_back({FloatToValue(k.value * kToScript), FloatToValue(k.time)});
  return args.AnswerBuilt([&] {
    // The tuples are pushed in key order and stay on the stack until MakeListOfTop folds exactly
    // that many into one list; a failed push ends the build with -1.
    for (const auto& [value, time] : pairs)
      if (PushTuple(m, {value, time}) != 0) return -1;
    return MakeListOfTop(m, static_cast<int32_t>(pairs.size()));
  });
}

// What M3setParticle and M3getParticle take for the single size or spin of a template; 0 when it
// has no keys.
float FirstValue(const std::vector<ParticleKey>& keys) { return keys.empty() ? 0.0f : keys.front().value; }

// Every slot of the template in the emitters of the tree below the node
// restarts its count as if the new rate had always held.
void RescaleTemplateSlots(TreeNode* first, const ParticleTemplate* t, float rate) {
  // An explicit stack replaces recursion, so a deep tree costs heap and not call stack. It starts
  // with `first` and its siblings, then each popped node adds its children.
  std::vector<TreeNode*> pending;
  for (TreeNode* n = first; n != nullptr; n = n->next) pending.push_back(n);
  while (!pending.empty()) {
    TreeNode* n = pending.back();
    pending.pop_back();
    for (TreeNode* c = n->firstChild; c != nullptr; c = c->next) pending.push_back(c);
    if (n->type != kTypeEmitter) continue;
    auto* e = static_cast<EmitterNode*>(n);
    // The count is whole steps elapsed times rate, cut to an integer: elapsed 50, time step 10 and
    // rate 0.5 give 2.5, so 2. It divides by the time step, which M3setEmitterTimestep refuses to
    // set to 0. SaturatedInt replaces a plain cast, which is undefined for a float beyond the int
    // range.
    for (ParticleSlot& slot : e->slots)
      if (slot.tmpl == t) slot.liveCount = SaturatedInt(std::trunc(e->elapsed / e->timeStep * rate));
  }
}

// The session's newest object of the name among the list, or null.
const EngineObject* Newest(const PtrList& list, const std::string& name) {
  const EngineObject* found = nullptr;
  for (int32_t i = 0; i < list.count; i++) {
    auto* o = static_cast<const EngineObject*>(list.items[i]);
    // Names need not be unique; among equal ones the highest id wins, wherever it stands in the
    // list.
    if (o->name == name && (found == nullptr || o->id > found->id)) found = o;
  }
  return found;
}

// `list` is a pointer to a member of Session3d, so one body serves templates and effects.
int FindByName(Machine* m, const PtrList Session3d::*list) {
  Args args{m, 2};
  Session3d* s = SessionFromS3d(m, args[0]);
  if (s == nullptr || args.Nil(1)) return args.Answer(kNil);
  const EngineObject* o = Newest(s->*list, KivKernel()->StringData(m, RefBlock(args[1])));
  return args.Answer(HandleOfObject(m, args[0], S3dNodes, o));
}

// Takes the session's template or effect out of every emitter of the
// session and out of the session, deletes it and drops its handle; 0, or
// nil when refused.
template <class T>
int DeleteResource(Machine* m, T* (*find)(Machine*, const Session3d*, Value), PtrList Session3d::*list,
                   void (*detach)(EmitterNode*, const T*)) {
  Args args{m, 2};
  Session3d* s = SessionFromS3d(m, args[0]);
  // `find` also demands membership of this session, so a handle of another session is refused
  // before anything is detached.
  T* o = s == nullptr ? nullptr : find(m, s, args[1]);
  if (o == nullptr) return args.Answer(kNil);
  // Emitters hold plain pointers to the object, which would dangle after the delete below;
  // detaching and leaving the session's list both have to come first.
  for (int32_t i = 0; i < s->emitters.count; i++) detach(static_cast<EmitterNode*>(s->emitters.items[i]), o);
  ListRemove(&(s->*list), o);
  delete o;
  // Goes by the argument's own block, since the object is already gone.
  DropObjectHandle(m, S3dTable(m, args[0], S3dNodes), RefBlock(args[1]));
  return args.Answer(IntValue(0));
}

// The link natives: the old links go first, a nil element answers nil, else
// each element is linked in list order (one of another session or deleted
// links nothing); the element count.
int LinkList(Machine* m, void (*drop)(EmitterNode*), void (*link)(Machine*, EmitterNode*, Value)) {
  Args args{m, 3};
  EmitterNode* e = Emitter(m, args);
  if (e == nullptr) return args.Answer(kNil);
  // Runs before the elements are looked at, so a list refused for a nil element still leaves the
  // emitter without links.
  drop(e);
  int32_t count = 0;
  // Counts and checks in one pass, then links in a second, so no element is linked when a later
  // one is nil.
  for (ListWalk w(m, args[2]); !w.Done(); w.Next(), count++)
    if (w.Item() == kNil) return args.Answer(kNil);
  for (ListWalk w(m, args[2]); !w.Done(); w.Next()) link(m, e, w.Item());
  return args.Answer(IntValue(count));
}

// --- emitters ----------------------------------------------------------------------

int Native_M3createEmitter(Machine* m) {
  Args args{m, 4};
  Session3d* s = SessionFromS3d(m, args[0]);
  if (s == nullptr) return args.Answer(kNil);
  // Without a volume tuple the emitter is a sphere with vector (1, 0, 0). The same default holds
  // for each nil field of a given tuple.
  int32_t volume = VOLUME_SPHERE;
  KVector3 a(1, 0, 0), b;
  if (!args.Nil(3)) {
    Value kind = TupleField(m, args[3], 0), va = TupleField(m, args[3], 1), vb = TupleField(m, args[3], 2);
    if (kind != kNil) volume = ValueInt(kind);
    // Tested before anything is allocated, so a bad volume leaves no object behind.
    if (volume < VOLUME_CONE || volume > VOLUME_LINE) return args.Answer(kNil);
    // Once a vector is given, its nil components come from KVector3() and not from the default
    // above: [nil 50 nil] does not keep the 1 in x.
    if (va != kNil) a = ReadVector(m, va, KVector3());
    if (vb != kNil) b = ReadVector(m, vb, KVector3());
  }
  float life = ScaledFloat(args, 2, 0.0f);
  // No list is passed: the emitter gets its place in the scene through NodeLink below.
  auto* e = Keep(new (std::nothrow) EmitterNode(s, args.Int(1), life, volume, a, b), nullptr);
  if (e == nullptr) return args.Answer(kNil);
  NodeLink(e, s->root);
  return AnswerNewHandle(m, args, e);
}

int Native_M3setEmitter(Machine* m) {
  Args args{m, 5};
  EmitterNode* e = Emitter(m, args);
  if (e == nullptr) return args.Answer(kNil);
  // Starts from the current volume and vectors, which all stay when the whole tuple is nil.
  int32_t volume = e->volumeKind;
  KVector3 a = e->vectorA, b = e->vectorB;
  if (!args.Nil(4)) {
    Value kind = TupleField(m, args[4], 0), va = TupleField(m, args[4], 1), vb = TupleField(m, args[4], 2);
    // Inside a given tuple the nil fields differ: a nil kind goes back to the sphere, a nil first
    // vector keeps the old one and a nil second vector is reset to KVector3().
    volume = kind == kNil ? VOLUME_SPHERE : ValueInt(kind);
    if (volume < VOLUME_CONE || volume > VOLUME_LINE) return args.Answer(kNil);
    if (va != kNil) a = ReadVector(m, va, a);
    b = vb == kNil ? KVector3() : ReadVector(m, vb, b);
  }
  // A mask of -1 means "keep", the same as nil, so -1 itself cannot be set as a mask from here.
  int32_t mask = args.NilOrMinusOne(2) ? e->mask : args.Int(2);
  EmitterSetParams(e, mask, ScaledFloat(args, 3, e->life), volume, a, b);
  return args.Answer(IntValue(0));
}

int Native_M3getEmitter(Machine* m) {
  Args args{m, 2};
  const EmitterNode* e = Emitter(m, args);
  if (e == nullptr) return args.Answer(kNil);
  const KVector3 &a = e->vectorA, &b = e->vectorB;
  return args.AnswerBuilt([&] {
    MachineInterface* k = KivKernel();
    if (k->StackPush(m, IntValue(e->mask)) != 0 || k->StackPush(m, FloatToValue(e->life * kToScript)) != 0 ||
        k->StackPush(m, IntValue(e->volumeKind)) != 0)
      return -1;
    for (const KVector3* v : {&a, &b})
      if (PushTuple(
              m, {FloatToValue(v->x * kToScript), FloatToValue(v->y * kToScript), FloatToValue(v->z * kToScript)}) != 0)
        return -1;
    // Five values are on the stack: mask, life, volume kind and the two vectors. The first call
    // folds the top three into [kind a b], the second folds mask, life and that tuple into the
    // answer, so their order matters.
    if (MakeTupleOfTop(m, 3) != 0) return -1;
    return MakeTupleOfTop(m, 3);
  });
}

// Takes 2 to run, 0 to stop and 4 to restart, the values of PCL_ENABLE, PCL_DISABLE and
// PCL_RESTART in the table below, and answers the resulting state; other numbers answer nil and
// change nothing.
int Native_M3setEmitterState(Machine* m) {
  Args args{m, 3};
  EmitterNode* e = Emitter(m, args);
  if (e == nullptr || args.NilOrMinusOne(2)) return args.Answer(kNil);
  switch (args.Int(2)) {
    // Running resumes from the present cycle and elapsed time.
    case 2: e->stateFlags |= kEmitterRunning; return args.Answer(IntValue(2));
    // Stopping rewinds the clock but leaves the slots' live counts as they are; only a restart
    // zeroes those.
    case 0:
      e->stateFlags &= ~kEmitterRunning;
      e->cycle = 0;
      e->elapsed = 0;
      return args.Answer(IntValue(0));
    case 4:
      e->cycle = 0;
      for (ParticleSlot& slot : e->slots) slot.liveCount = 0;
      e->elapsed = 0;
      e->stateFlags |= kEmitterRunning;
      // A restarted emitter is a running one, hence 2 and not 4.
      return args.Answer(IntValue(2));
    default: return args.Answer(kNil);
  }
}

int Native_M3getEmitterState(Machine* m) {
  Args args{m, 2};
  const EmitterNode* e = Emitter(m, args);
  if (e == nullptr) return args.Answer(kNil);
  // Only a running emitter reports its live count. An answer of 0 therefore means either stopped
  // or running with no live particles.
  return args.Answer(IntValue((e->stateFlags & kEmitterRunning) != 0 ? e->liveCount : 0));
}

int Native_M3setEmitterTimestep(Machine* m) {
  Args args{m, 3};
  EmitterNode* e = Emitter(m, args);
  if (e == nullptr || args.Nil(2)) return args.Answer(kNil);
  // The step is taken in absolute value and without the 0.01 scale, so -20 sets 20.
  float step = std::fabs(ValueToFloat(args[2]));
  // A step that is not a finite number would spoil the elapsed time for good.
  if (step != 0 && std::isfinite(step)) {
    // Stretches the elapsed time with the step so that elapsed / timeStep, on which the slot
    // counts rest, does not jump: from step 10 and elapsed 50 to step 20 gives elapsed 100, still
    // 5 steps. It needs the old step, so it comes before the assignment.
    e->elapsed = step / e->timeStep * e->elapsed;
    e->timeStep = step;
  }
  // Answers the step in force, which is the old one when the argument was zero or not finite.
  return args.Answer(FloatToValue(e->timeStep));
}

int Native_M3getEmitterTimestep(Machine* m) {
  Args args{m, 2};
  const EmitterNode* e = Emitter(m, args);
  return args.Answer(e == nullptr ? kNil : FloatToValue(e->timeStep));
}

int Native_M3setParticleFather(Machine* m) {
  Args args{m, 3};
  EmitterNode* e = Emitter(m, args);
  if (e == nullptr || args.Nil(2)) return args.Answer(kNil);
  // A nil argument was refused above, but a handle that yields no object clears the father; an
  // object that is no scene node is refused.
  EngineObject* father = ObjectFromH3d(m, args[2]);
  if (father != nullptr && !IsSceneNodeType(father->type)) return args.Answer(kNil);
  // Kept as the address-table slot and not as a pointer; 0 stands for no father, as Keep treats 0
  // as no slot.
  e->fatherSlot = father == nullptr ? 0 : father->slot;
  return args.Answer(IntValue(0));
}

int Native_M3linkParticleList(Machine* m) {
  return LinkList(
      m,
      [](EmitterNode* e) {
        // The live count is zeroed with the slots, so M3getEmitterState does not go on reporting
        // particles of templates that are no longer linked. New templates are looked up in the
        // emitter's own session.
        EmitterRemoveSlots(e, nullptr);
        e->liveCount = 0;
      },
      [](Machine* m, EmitterNode* e, Value h) { EmitterAddTemplate(e, SessionTemplate(m, e->session, h)); });
}

int Native_M3getLinkedParticleList(Machine* m) {
  Args args{m, 2};
  const EmitterNode* e = Emitter(m, args);
  if (e == nullptr) return args.Answer(kNil);
  std::vector<const EngineObject*> templates;
  // One handle per slot in slot order.
  for (const ParticleSlot& slot : e->slots) templates.push_back(slot.tmpl);
  return AnswerHandles(m, args, templates);
}

int Native_M3linkEffectList(Machine* m) {
  return LinkList(
      m,
      [](EmitterNode* e) {
        // The flag and the vector describe the same links and are reset together.
        e->hasEffects = 0;
        e->effects.clear();
      },
      [](Machine* m, EmitterNode* e, Value h) { EmitterAddEffect(e, SessionEffect(m, e->session, h)); });
}

int Native_M3getLinkedEffectList(Machine* m) {
  Args args{m, 2};
  const EmitterNode* e = Emitter(m, args);
  if (e == nullptr) return args.Answer(kNil);
  return AnswerHandles(m, args, std::vector<const EngineObject*>(e->effects.begin(), e->effects.end()));
}

// --- templates ---------------------------------------------------------------------

int Native_M3createParticle(Machine* m) {
  Args args{m, 9};
  Session3d* s = SessionFromS3d(m, args[0]);
  // The shape is required and has to be a topology of this very session; nil, another kind or
  // another session's topology refuses the call.
  Topology* shape = s == nullptr || args.Nil(1) ? nullptr : SessionTopology(m, s, args[1]);
  if (shape == nullptr) return args.Answer(kNil);
  int32_t flags = args.NilOrMinusOne(2) ? 0 : args.Int(2);
  // The defaults are engine values, not script ones: nil for argument 3 gives 100.0, which a
  // script would have to write as 10000.
  auto* t = Keep(new (std::nothrow)
                     ParticleTemplate(s, shape, flags, ScaledFloat(args, 3, 100.0f), ScaledFloat(args, 4, 100.0f),
                                      ScaledFloat(args, 5, 0.0f), ScaledFloat(args, 6, 1.0f),
                                      ScaledFloat(args, 7, 0.0f), ScaledFloat(args, 8, 0.0f)),
                 &s->particleTemplates);
  if (t == nullptr) return args.Answer(kNil);
  return AnswerNewHandle(m, args, t);
}

int Native_M3setParticle(Machine* m) {
  Args args{m, 10};
  auto* t = Resource<ParticleTemplate>(m, args, kTypeParticleTemplate);
  if (t == nullptr) return args.Answer(kNil);
  Session3d* s = SessionFromS3d(m, args[0]);
  // A nil or unusable shape is no error here: the template keeps the one it has.
  Topology* shape = args.Nil(2) ? nullptr : SessionTopology(m, s, args[2]);
  float rate = ScaledFloat(args, 5, t->rate);
  // The comparison needs the old rate, so it has to run before ParticleTemplateSet. Only a changed
  // rate touches the emitters, and the walk starts below the root of the scene.
  if (rate != t->rate) RescaleTemplateSlots(s->root->firstChild, t, rate);
  // Nil arguments fall back to the present value; for size and spin that is the first key's, since
  // the call carries one number for each.
  ParticleTemplateSet(t, shape != nullptr ? shape : t->shape, args.NilOrMinusOne(3) ? t->mask : args.Int(3),
                      ScaledFloat(args, 4, t->life), rate, ScaledFloat(args, 6, t->weight),
                      ScaledFloat(args, 7, FirstValue(t->sizeKeys)), ScaledFloat(args, 8, FirstValue(t->spinKeys)),
                      ScaledFloat(args, 9, t->polarity));
  return args.Answer(IntValue(0));
}

int Native_M3getParticle(Machine* m) {
  Args args{m, 2};
  const auto* t = Resource<ParticleTemplate>(m, args, kTypeParticleTemplate);
  if (t == nullptr) return args.Answer(kNil);
  // Fields come in the order M3setParticle takes them. Size and spin show only the first key;
  // M3getParticleSizes and M3getParticleSpins give the whole lists.
  return args.AnswerTuple({HandleOfObject(m, args[0], S3dNodes, t->shape), IntValue(t->mask),
                           FloatToValue(t->life * kToScript), FloatToValue(t->rate * kToScript),
                           FloatToValue(t->weight * kToScript), FloatToValue(FirstValue(t->sizeKeys) * kToScript),
                           FloatToValue(FirstValue(t->spinKeys) * kToScript), FloatToValue(t->polarity * kToScript)});
}

int Native_M3setParticleColors(Machine* m) { return SetKeys(m, KeyList::Colors); }
int Native_M3getParticleColors(Machine* m) { return GetKeys(m, KeyList::Colors); }
int Native_M3setParticleSizes(Machine* m) { return SetKeys(m, KeyList::Sizes); }
int Native_M3getParticleSizes(Machine* m) { return GetKeys(m, KeyList::Sizes); }
int Native_M3setParticleSpins(Machine* m) { return SetKeys(m, KeyList::Spins); }
int Native_M3getParticleSpins(Machine* m) { return GetKeys(m, KeyList::Spins); }

int Native_make_rgba(Machine* m) {
  Args args{m, 4};
  // A component of -1 is refused like nil, although the mask in PackedColor would turn it into
  // 255.
  for (int32_t i = 0; i < 4; i++)
    if (args.NilOrMinusOne(i)) return args.Answer(kNil);
  return args.Answer(IntValue(PackedColor(args.Int(0), args.Int(1), args.Int(2), args.Int(3))));
}

int Native_get_rgba(Machine* m) {
  Args args{m, 1};
  // Turning away -1 costs no colour of make_rgba: bit 0 is always clear there, so even (255, 255,
  // 255, 126) packs to -2.
  if (args.NilOrMinusOne(0)) return args.Answer(kNil);
  int32_t n = args.Int(0);
  return args.AnswerTuple(
      {IntValue((n >> 23) & 255), IntValue((n >> 15) & 255), IntValue((n >> 7) & 255), IntValue(n & 0x7E)});
}

// Names of templates and effects alike.
int Native_M3HPart3dName(Machine* m) {
  Args args{m, 2};
  // The kind is not asked for, which is why the table can use this native and the renaming one for
  // templates and effects alike.
  EngineObject* o = SessionFromS3d(m, args[0]) == nullptr ? nullptr : ObjectFromH3d(m, args[1]);
  if (o == nullptr) return args.Answer(kNil);
  // A copy, so that the text pushed does not depend on the object while the answer is built.
  std::string name = o->name;
  return args.AnswerBuilt([&] { return KivKernel()->Mpushstrblox(m, name.c_str()); });
}

int Native_M3renameHPart3d(Machine* m) {
  Args args{m, 3};
  EngineObject* o = SessionFromS3d(m, args[0]) == nullptr ? nullptr : ObjectFromH3d(m, args[1]);
  if (o == nullptr || args.Nil(2)) return args.Answer(kNil);
  EngineObjectSetName(o, KivKernel()->StringData(m, RefBlock(args[2])));
  return args.Answer(IntValue(0));
}

int Native_M3delPart3d(Machine* m) {
  // EmitterRemoveSlots is the detach step, called once for each emitter of the session before the
  // template is deleted.
  return DeleteResource(m, SessionTemplate, &Session3d::particleTemplates, EmitterRemoveSlots);
}

int Native_M3getHPart3d(Machine* m) { return FindByName(m, &Session3d::particleTemplates); }

// --- effects -----------------------------------------------------------------------

int Native_M3createEffect(Machine* m) {
  Args args{m, 5};
  Session3d* s = SessionFromS3d(m, args[0]);
  // The kind and the first vector are required; the other two vectors may be nil and then stay
  // KVector3().
  if (s == nullptr || args.NilOrMinusOne(1) || args.Nil(2)) return args.Answer(kNil);
  int32_t kind = args.Int(1);
  // The range test takes EFFECT_CONSTANT as the lowest kind and EFFECT_CHAOTIC1 as the highest, so
  // a kind added outside them needs new bounds here and in M3setEffect.
  if (kind < EFFECT_CONSTANT || kind > EFFECT_CHAOTIC1) return args.Answer(kNil);
  KVector3 b, c;
  if (!args.Nil(3)) b = ReadVectorF(m, args[3]);
  if (!args.Nil(4)) c = ReadVectorF(m, args[4]);
  auto* f = Keep(new (std::nothrow) ParticleEffect(s, kind, ReadVectorF(m, args[2]), b, c), &s->particleEffects);
  if (f == nullptr) return args.Answer(kNil);
  return AnswerNewHandle(m, args, f);
}

int Native_M3setEffect(Machine* m) {
  Args args{m, 6};
  auto* f = Resource<ParticleEffect>(m, args, kTypeParticleEffect);
  if (f == nullptr) return args.Answer(kNil);
  int32_t kind = args.NilOrMinusOne(2) ? f->kind : args.Int(2);
  if (kind < EFFECT_CONSTANT || kind > EFFECT_CHAOTIC1) return args.Answer(kNil);
  // Starts from the present vectors; a nil argument keeps its vector whole.
  KVector3 v[3] = {f->vectorA, f->vectorB, f->vectorC};
  for (int i = 0; i < 3; i++)
    if (!args.Nil(3 + i)) v[i] = ReadVectorF(m, args[3 + i]);
  ParticleEffectSet(f, kind, v[0], v[1], v[2]);
  return args.Answer(IntValue(0));
}

int Native_M3getEffect(Machine* m) {
  Args args{m, 2};
  const auto* f = Resource<ParticleEffect>(m, args, kTypeParticleEffect);
  if (f == nullptr) return args.Answer(kNil);
  const KVector3* vectors[] = {&f->vectorA, &f->vectorB, &f->vectorC};
  int32_t kind = f->kind;
  // The vectors are copied into float arrays, the form PushScriptVectorF takes, before the stack
  // is used.
  float v[3][3];
  for (int i = 0; i < 3; i++) v[i][0] = vectors[i]->x, v[i][1] = vectors[i]->y, v[i][2] = vectors[i]->z;
  return args.AnswerBuilt([&] {
    MachineInterface* k = KivKernel();
    if (k->StackPush(m, IntValue(kind)) != 0) return -1;
    for (const float* vector : v)
      if (PushScriptVectorF(m, vector) != 0) return -1;
    return MakeTupleOfTop(m, 4);
  });
}

int Native_M3delEffect3d(Machine* m) {
  return DeleteResource(m, SessionEffect, &Session3d::particleEffects, EmitterRemoveEffect);
}

int Native_M3getHEffect3d(Machine* m) { return FindByName(m, &Session3d::particleEffects); }

// Each row holds a name, a number, a value or function, and a type text. The number is -3 for a
// handle type, -1 for a constant and otherwise the argument count, which must equal the count the
// native gives to Args, or it would read the wrong stack entries.
constexpr NativeRecord kParticleEngine[] = {
    {"HPart3d", -3, {}, nullptr},
    {"HEffect3d", -3, {}, nullptr},
    {"EFFECT_CONSTANT", -1, IntValue(EFFECT_CONSTANT), "I"},
    {"EFFECT_ELECTRIC", -1, IntValue(EFFECT_ELECTRIC), "I"},
    {"EFFECT_MAGNETIC", -1, IntValue(EFFECT_MAGNETIC), "I"},
    {"EFFECT_HELICOID", -1, IntValue(EFFECT_HELICOID), "I"},
    {"EFFECT_CHAOTIC0", -1, IntValue(EFFECT_CHAOTIC0), "I"},
    {"EFFECT_PLANCOLL", -1, IntValue(EFFECT_PLANCOLL), "I"},
    {"EFFECT_CHAOTIC1", -1, IntValue(EFFECT_CHAOTIC1), "I"},
    {"VOLUME_CONE", -1, IntValue(VOLUME_CONE), "I"},
    {"VOLUME_SPHERE", -1, IntValue(VOLUME_SPHERE), "I"},
    {"VOLUME_PLAN", -1, IntValue(VOLUME_PLAN), "I"},
    {"VOLUME_LINE", -1, IntValue(VOLUME_LINE), "I"},
    {"PCL_ENABLE", -1, IntValue(2), "I"},
    {"PCL_RESTART", -1, IntValue(4), "I"},
    {"PCL_DISABLE", -1, IntValue(0), "I"},
    {"PCL_BILLBOARD", -1, IntValue(PCL_BILLBOARD), "I"},
    {"PCL_RAINBOW", -1, IntValue(PCL_RAINBOW), "I"},
    {"PCL_JITTER", -1, IntValue(PCL_JITTER), "I"},
    {"PCL_INFINIT", -1, IntValue(PCL_INFINIT), "I"},
    {"PCL_ADDITIVE", -1, IntValue(PCL_ADDITIVE), "I"},
    {"make_rgba", 4, Native_make_rgba, "fun [I I I I] I"},
    {"get_rgba", 1, Native_get_rgba, "fun [I] [I I I I]"},
    {"M3createEmitter", 4, Native_M3createEmitter, "fun [S3d I F [I [F F F] [F F F]]] H3d"},
    {"M3setEmitter", 5, Native_M3setEmitter, "fun [S3d H3d I F [I [F F F] [F F F]]] I"},
    {"M3getEmitter", 2, Native_M3getEmitter, "fun [S3d H3d] [I F [I [F F F] [F F F]]]"},
    {"M3setEmitterState", 3, Native_M3setEmitterState, "fun [S3d H3d I] I"},
    {"M3getEmitterState", 2, Native_M3getEmitterState, "fun [S3d H3d] I"},
    {"M3setEmitterTimestep", 3, Native_M3setEmitterTimestep, "fun [S3d H3d F] F"},
    {"M3getEmitterTimestep", 2, Native_M3getEmitterTimestep, "fun [S3d H3d] F"},
    {"M3setParticleFather", 3, Native_M3setParticleFather, "fun [S3d H3d H3d] I"},
    {"M3createParticle", 9, Native_M3createParticle, "fun [S3d H3d I F F F F F F] HPart3d"},
    {"M3setParticle", 10, Native_M3setParticle, "fun [S3d HPart3d H3d I F F F F F F] I"},
    {"M3getParticle", 2, Native_M3getParticle, "fun [S3d HPart3d] [H3d I F F F F F F] I"},
    {"M3setParticleColors", 3, Native_M3setParticleColors, "fun [S3d HPart3d [[I F] r1]] I"},
    {"M3getParticleColors", 2, Native_M3getParticleColors, "fun [S3d HPart3d]\t[[I F] r1]"},
    {"M3setParticleSizes", 3, Native_M3setParticleSizes, "fun [S3d HPart3d [[F F] r1]] I"},
    {"M3getParticleSizes", 2, Native_M3getParticleSizes, "fun [S3d HPart3d]\t[[F F] r1]"},
    {"M3setParticleSpins", 3, Native_M3setParticleSpins, "fun [S3d HPart3d [[F F] r1]] I"},
    {"M3getParticleSpins", 2, Native_M3getParticleSpins, "fun [S3d HPart3d]\t[[F F] r1]"},
    {"M3linkParticleList", 3, Native_M3linkParticleList, "fun [S3d H3d [HPart3d r1]] I"},
    {"M3getLinkedParticleList", 2, Native_M3getLinkedParticleList, "fun [S3d H3d] [HPart3d r1]"},
    {"M3createEffect", 5, Native_M3createEffect, "fun [S3d I [F F F] [F F F] [F F F]] HEffect3d"},
    {"M3setEffect", 6, Native_M3setEffect, "fun [S3d HEffect3d I [F F F] [F F F] [F F F]]\tI"},
    {"M3getEffect", 2, Native_M3getEffect, "fun [S3d HEffect3d] [I [F F F] [F F F] [F F F]]"},
    {"M3linkEffectList", 3, Native_M3linkEffectList, "fun [S3d H3d [HEffect3d r1]] I"},
    {"M3getLinkedEffectList", 2, Native_M3getLinkedEffectList, "fun [S3d H3d] [HEffect3d r1]"},
    {"M3HPart3dName", 2, Native_M3HPart3dName, "fun [S3d HPart3d] S"},
    {"M3renameHPart3d", 3, Native_M3renameHPart3d, "fun [S3d HPart3d S] I"},
    {"M3delPart3d", 2, Native_M3delPart3d, "fun [S3d HPart3d] I"},
    {"M3getHPart3d", 2, Native_M3getHPart3d, "fun [S3d S] HPart3d"},
    {"M3HEffect3dName", 2, Native_M3HPart3dName, "fun [S3d HEffect3d] S"},
    {"M3renameHEffect3d", 3, Native_M3renameHPart3d, "fun [S3d HEffect3d S] I"},
    {"M3delEffect3d", 2, Native_M3delEffect3d, "fun [S3d HEffect3d] I"},
    {"M3getHEffect3d", 2, Native_M3getHEffect3d, "fun [S3d S] HEffect3d"},
};
// Fails the build when a row is added or lost without this number being changed with it.
static_assert(std::size(kParticleEngine) == 55);

}  // namespace

int RegisterParticleEnginePackage(Machine* m) {
  return PackageRegisterRows(KivKernel(), m, "ParticleEngine", kParticleEngine, std::size(kParticleEngine));
}
