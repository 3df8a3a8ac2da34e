/*
 * Lets scripts append to a topology's vertex array and read or change its positions and colours.
 * The position natives are one-line wrappers that choose integer or float form and hand over to a
 * shared worker. A worker resolves session and topology through Target, tests its arguments, and
 * answers nil before touching anything if a test fails. Values are converted on the way in and
 * out, so the array holds engine units. Changes to existing vertices end in MarkTopology, which
 * tells the next frame what to refresh; appending sets only the topology's own geometry flag.
 */
#include "vertices.h"

#include "conventions.h"
#include "topologies.h"

namespace {

// kSet replaces a position and kDelta adds to it; kMorph blends two given positions and ignores
// the one stored.
enum class Change { kSet, kDelta, kMorph };

void ReadPosition(Machine* m, Value tuple, bool floats, float out[3]) {
  if (floats)
    ReadScriptVectorF(m, tuple, out);
  else
    ReadScriptVector(m, tuple, out);
}

// Leaves one script vector on the machine's stack; a nonzero result means the push failed, and
// callers building a list must stop there.
int PushPosition(Machine* m, const KVector3& p, bool floats) {
  const float v[3] = {p.x, p.y, p.z};
  return floats ? PushScriptVectorF(m, v) : PushScriptVector(m, v);
}

// A blending factor, or false for nil (and the integer -1 in the integer form).
bool MorphFactor(const Args& args, int32_t i, bool floats, float* f) {
  if (args.Nil(i) || (!floats && args.NilOrMinusOne(i))) return false;
  *f = floats ? ValueToFloat(args[i]) : static_cast<float>(args.Int(i)) * kMorphUnit;
  return true;
}

// Null for nil, a negative index or one at or past vertexCount. The pointer goes into the vector,
// so it must not be kept across an append, which can move the elements.
TopologyVertex* VertexAt(Topology* t, Value index) {
  int32_t i = ValueInt(index);
  return index != kNil && i >= 0 && i < t->vertexCount ? &t->vertices[static_cast<size_t>(i)] : nullptr;
}

// The session and the topology of (s, h, ...), the mesh's when allowed.
Topology* Target(Machine* m, const Args& args, bool meshes, Session3d** s) {
  *s = SessionFromS3d(m, args[0]);
  // Both handles must resolve. The topology may belong to a session other than s, which is why
  // changes are reported through MarkTopology, which marks both.
  if (*s == nullptr) return nullptr;
  return meshes ? ShownTopologyFromH3d(m, args[1]) : TopologyFromH3d(m, args[1]);
}

// Takes (s, h, position) or (s, h, list) and answers the index of the last vertex added: a list of
// 3 appended to 8 vertices answers 10. Nil elements are skipped and take up no index.
int Append(Machine* m, bool floats, bool list) {
  Args args{m, 3};
  Session3d* s;
  Topology* t = Target(m, args, false, &s);
  if (t == nullptr || args.Nil(2)) return args.Answer(kNil);
  int32_t last = 0;
  auto add = [&](Value position) {
    TopologyVertex v;
    float p[3];
    ReadPosition(m, position, floats, p);
    v.position = KVector3(p[0], p[1], p[2]);
    t->vertices.push_back(v);
    // vertexCount must grow with every push_back, since the bounds tests and list lengths here
    // rely on it matching the vector's size.
    last = t->vertexCount++;
  };
  if (!list) {
    add(args[2]);
  } else {
    for (ListWalk w(m, args[2]); !w.Done(); w.Next())
      if (w.Item() != kNil) add(w.Item());
  }
  // Only the geometry: the faces appended next mark the session.
  t->geometryChanged = 1;
  return args.Answer(IntValue(last));
}

// A topology without vertices answers nil, not an empty list.
int ListPositions(Machine* m, bool floats) {
  Args args{m, 2};
  Session3d* s;
  Topology* t = Target(m, args, true, &s);
  if (t == nullptr || t->vertexCount == 0) return args.Answer(kNil);
  return args.AnswerBuilt([&] {
    for (const TopologyVertex& v : t->vertices)
      if (PushPosition(m, v.position, floats) != 0) return -1;
    // Collects exactly vertexCount stack entries, so the loop above must have pushed one for each
    // vertex.
    return MakeListOfTop(m, t->vertexCount);
  });
}

int GetPosition(Machine* m, bool floats) {
  Args args{m, 3};
  Session3d* s;
  Topology* t = Target(m, args, false, &s);
  TopologyVertex* v = t != nullptr ? VertexAt(t, args[2]) : nullptr;
  if (v == nullptr) return args.Answer(kNil);
  KVector3 p = v->position;
  return args.AnswerBuilt([&] { return PushPosition(m, p, floats); });
}

// Works on the three components in turn, treating x, y and z as consecutive floats. In a morph, f
// = 0 gives a and f = 1 gives b: a = 10, b = 20, f = 0.25 gives 12.5.
void Apply(KVector3* p, Change change, const float a[3], const float b[3], float f) {
  float* c = &p->x;
  for (int32_t k = 0; k < 3; k++) {
    if (change == Change::kSet) c[k] = a[k];
    if (change == Change::kDelta) c[k] += a[k];
    if (change == Change::kMorph) c[k] = b[k] * f + a[k] * (1 - f);
  }
}

// (s, h, index, value) or (s, h, index, first, second, factor).
int ChangeOne(Machine* m, Change change, bool floats) {
  bool morph = change == Change::kMorph;
  Args args{m, morph ? 6 : 4};
  Session3d* s;
  // Setting a single vertex needs the topology's own handle; shifting and blending also take a
  // mesh and work on the topology it shows.
  Topology* t = Target(m, args, change != Change::kSet, &s);
  TopologyVertex* v = t != nullptr ? VertexAt(t, args[2]) : nullptr;
  float f = 0;
  if (v == nullptr || args.Nil(3) || (morph && (args.Nil(4) || !MorphFactor(args, 5, floats, &f))))
    return args.Answer(kNil);
  float a[3], b[3] = {0, 0, 0};
  ReadPosition(m, args[3], floats, a);
  if (morph) ReadPosition(m, args[4], floats, b);
  Apply(&v->position, change, a, b, f);
  // A moved vertex affects the box and normals as well as the grouped faces and any display list.
  MarkTopology(s, t, kMarkGeometry | kMarkFaces | kMarkNotStatic);
  return args.Answer(IntValue(0));
}

// The morph blends the script values and converts the blend.
void MorphScript(Machine* m, Value a, Value b, bool floats, float f, float out[3]) {
  for (int32_t k = 0; k < 3; k++) {
    Value x = TupleField(m, a, k), y = TupleField(m, b, k);
    // Integers become floats before blending, so fractions survive: 1 and 2 at 0.5 give 1.5, which
    // is only then scaled.
    float ax = floats ? ValueToFloat(x) : static_cast<float>(ValueInt(x));
    float bx = floats ? ValueToFloat(y) : static_cast<float>(ValueInt(y));
    out[k] = (ax * (1 - f) + bx * f) * kScriptUnit;
  }
  // The stored z axis runs opposite to the script's.
  out[2] = -out[2];
}

// (s, h, list) or (s, h, first, second, factor): vertices from 0 along the
// list(s), a nil element leaving its vertex, the shorter end stopping.
int ChangeAll(Machine* m, Change change, bool floats) {
  bool morph = change == Change::kMorph;
  Args args{m, morph ? 5 : 3};
  Session3d* s;
  Topology* t = Target(m, args, true, &s);
  float f = 0;
  if (t == nullptr || args.Nil(2) || (morph && (args.Nil(3) || !MorphFactor(args, 4, floats, &f))))
    return args.Answer(kNil);
  // Without a morph the second walk runs over nil, and its Done and Item are not consulted.
  ListWalk first(m, args[2]), second(m, morph ? args[3] : kNil);
  int32_t i = 0;
  for (; i < t->vertexCount; i++, first.Next(), second.Next()) {
    if (first.Done() || (morph && second.Done())) break;
    Value a = first.Item(), b = morph ? second.Item() : kNil;
    // The loop's step still runs, so a nil uses up its place: in (p, nil, q), q goes to vertex 2.
    // In a morph, nil in either list leaves the vertex alone.
    if (a == kNil || (morph && b == kNil)) continue;
    float p[3];
    KVector3& position = t->vertices[static_cast<size_t>(i)].position;
    if (morph) {
      MorphScript(m, a, b, floats, f, p);
      // p already holds the finished blend, so it is stored with kSet; the last two arguments are
      // unused in that mode.
      Apply(&position, Change::kSet, p, p, 0);
    } else {
      ReadPosition(m, a, floats, p);
      Apply(&position, change, p, p, 0);
    }
  }
  // i counts the places walked, nil ones included. With 8 vertices and a list of 5 it ends at 5,
  // and kMarkNotStatic is left out; it is set only when the walk reached the last vertex.
  MarkTopology(s, t, kMarkGeometry | kMarkFaces | (i == t->vertexCount ? kMarkNotStatic : 0));
  return args.Answer(IntValue(0));
}

// Any set other than 0 means color2, so callers must rule out the -1 of TextureSetIndex first. Set
// number 1 arrives here as 0, and 2 or 3 as 1.
KVector3& ColorOf(TopologyVertex* v, int32_t set) { return set == 0 ? v->color1 : v->color2; }

int32_t ColorValue(const KVector3& c) {
  const float rgb[3] = {c.x, c.y, c.z};
  return ColorToScript(rgb);
}

void SetColor(KVector3* c, int32_t color) {
  float rgb[3];
  ColorFromScript(color, rgb);
  *c = KVector3(rgb[0], rgb[1], rgb[2]);
}

// The colour that (s, h, vertex index, set, ...) names; null for any failure.
KVector3* VertexColorArg(Machine* m, const Args& args, Session3d** s, Topology** t) {
  *t = Target(m, args, false, s);
  TopologyVertex* v = *t != nullptr ? VertexAt(*t, args[2]) : nullptr;
  int32_t set = TextureSetIndex(args[3]);
  return v != nullptr && set >= 0 ? &ColorOf(v, set) : nullptr;
}

}  // namespace

// The flags passed to Append are floats, then list.
int Native_M3topoAddVertex(Machine* m) { return Append(m, false, false); }
int Native_M3topoAddVertexF(Machine* m) { return Append(m, true, false); }
int Native_M3topoAddVertices(Machine* m) { return Append(m, false, true); }
int Native_M3topoAddVerticesF(Machine* m) { return Append(m, true, true); }
int Native_M3listOfVertices(Machine* m) { return ListPositions(m, false); }
int Native_M3listOfVerticesF(Machine* m) { return ListPositions(m, true); }
int Native_M3topoSetVertex(Machine* m) { return ChangeOne(m, Change::kSet, false); }
int Native_M3topoSetVertexF(Machine* m) { return ChangeOne(m, Change::kSet, true); }
int Native_M3topoGetVertex(Machine* m) { return GetPosition(m, false); }
int Native_M3topoGetVertexF(Machine* m) { return GetPosition(m, true); }
int Native_M3setVertices(Machine* m) { return ChangeAll(m, Change::kSet, false); }
int Native_M3setVerticesF(Machine* m) { return ChangeAll(m, Change::kSet, true); }
int Native_M3deltaVertex(Machine* m) { return ChangeOne(m, Change::kDelta, false); }
int Native_M3deltaVertexF(Machine* m) { return ChangeOne(m, Change::kDelta, true); }
int Native_M3deltaVertices(Machine* m) { return ChangeAll(m, Change::kDelta, false); }
int Native_M3deltaVerticesF(Machine* m) { return ChangeAll(m, Change::kDelta, true); }
int Native_M3morphVertex(Machine* m) { return ChangeOne(m, Change::kMorph, false); }
int Native_M3morphVertexF(Machine* m) { return ChangeOne(m, Change::kMorph, true); }
int Native_M3morphVertices(Machine* m) { return ChangeAll(m, Change::kMorph, false); }
int Native_M3morphVerticesF(Machine* m) { return ChangeAll(m, Change::kMorph, true); }

int Native_M3listOfColorVertices(Machine* m) {
  Args args{m, 3};
  Session3d* s;
  Topology* t = Target(m, args, true, &s);
  int32_t set = TextureSetIndex(args[2]);
  if (t == nullptr || set < 0 || t->vertexCount == 0) return args.Answer(kNil);
  return args.AnswerBuilt([&] {
    MachineInterface* k = KivKernel();
    for (TopologyVertex& v : t->vertices)
      if (k->StackPush(m, IntValue(ColorValue(ColorOf(&v, set)))) != 0) return -1;
    return MakeListOfTop(m, t->vertexCount);
  });
}

int Native_M3topoSetColorVertex(Machine* m) {
  Args args{m, 5};
  Session3d* s;
  Topology* t;
  KVector3* c = VertexColorArg(m, args, &s, &t);
  if (c == nullptr || args.Nil(4)) return args.Answer(kNil);
  SetColor(c, args.Int(4));
  // Positions are untouched, so the box and normals stay valid and kMarkGeometry is not needed.
  MarkTopology(s, t, kMarkFaces | kMarkNotStatic);
  return args.Answer(IntValue(0));
}

int Native_M3topoGetColorVertex(Machine* m) {
  Args args{m, 4};
  Session3d* s;
  Topology* t;
  KVector3* c = VertexColorArg(m, args, &s, &t);
  return args.Answer(c != nullptr ? IntValue(ColorValue(*c)) : kNil);
}

int Native_M3setColorVertices(Machine* m) {
  Args args{m, 4};
  Session3d* s;
  Topology* t = Target(m, args, true, &s);
  int32_t set = TextureSetIndex(args[2]);
  if (t == nullptr || set < 0 || args.Nil(3)) return args.Answer(kNil);
  ListWalk w(m, args[3]);
  int32_t i = 0;
  // Stops at the shorter of list and vertex array; a nil element keeps its vertex's colour but
  // still counts in i.
  for (; i < t->vertexCount && !w.Done(); i++, w.Next())
    if (w.Item() != kNil) SetColor(&ColorOf(&t->vertices[static_cast<size_t>(i)], set), ValueInt(w.Item()));
  // As with positions, a list too short to reach the last vertex does not set kMarkNotStatic.
  MarkTopology(s, t, kMarkFaces | (i == t->vertexCount ? kMarkNotStatic : 0));
  return args.Answer(IntValue(0));
}
