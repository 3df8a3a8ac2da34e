/*
 * Turns a node tree or a single material back into scene text and hands it piece by piece to the
 * sink's callback. SceneSaveTree first writes the shared resources when asked, then walks the tree
 * with its own stack, opening a block per node and closing it after the children. The set of
 * geometries already written links the two passes: a mesh whose geometry is in it prints a
 * reference, otherwise the vertices and faces go inside the mesh block. Lengths are scaled up and
 * z is negated on the way out in most blocks, so the text has its own units and axis direction.
 */
#include "scene_writer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/animation.h"
#include "engine/camera.h"
#include "engine/mesh.h"
#include "engine/node_kinds.h"
#include "engine/particles.h"
#include "engine/render_groups.h"
#include "engine/texture.h"
#include "engine/topology.h"

namespace {

// Degrees to 1/65536 turns: 90 gives about 16384.0005, which Nearest brings to 16384.
constexpr double kAngleToScript = 182.04445f;  // 65536 / 360 as a single
constexpr float kUnit = 100.0f;                // the reader's unit scale

class Writer {
 public:
  Writer(const SceneWriteSink& sink) : sink_(sink) {}

  // One piece with printf rules, of any length.
  void Print(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char small[1024];
    va_list a;
    va_start(a, format);
    // The first vsnprintf uses up its argument list, so the second pass for a long piece needs
    // this copy, taken beforehand.
    va_list b;
    va_copy(b, a);
    int n = std::vsnprintf(small, sizeof small, format, a);
    va_end(a);
    // A piece of 1023 characters still fits with its terminator; from 1024 on it is formatted
    // again into a string of the exact size. A formatting error sends nothing.
    if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
      sink_.callback(small, sink_.user);
    } else if (n >= 0) {
      std::string big(static_cast<size_t>(n) + 1, '\0');
      std::vsnprintf(big.data(), big.size(), format, b);
      sink_.callback(big.c_str(), sink_.user);
    }
    va_end(b);
  }

  // Geometries that already have a topo block of their own. WriteTopo adds to the set, and the
  // mesh and emitter code consults it.
  std::unordered_set<const Topology*> written;

 private:
  SceneWriteSink sink_;
};

// Printed names: "_" for the empty one.
const char* Name(const EngineObject* o) { return o->name.empty() ? "_" : o->name.c_str(); }

// Integers of the text are the nearest to the product, so that a text read
// and written again keeps its numbers.
int32_t Nearest(double v) {
  // Halves go up: 2.5 gives 3 and -2.5 gives -2. NaN and values outside 32 bits are settled before
  // the cast, which would be undefined for them.
  double r = std::floor(v + 0.5);
  if (std::isnan(r)) return 0;
  if (r >= INT32_MAX) return INT32_MAX;
  if (r <= INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(r);
}

// The mask keeps a channel within its byte so that it cannot spill into its neighbour; a value
// above 1 wraps, 1.2 giving 306 and then 50.
int32_t Channel(float c) { return Nearest(static_cast<double>(c) * 255) & 255; }
// Packs as 0xRRGGBB: (1, 0.5, 0) becomes 255, 128, 0 and prints as ff8000.
int32_t PackedColor(const KVector3& c) { return Channel(c.x) << 16 | Channel(c.y) << 8 | Channel(c.z); }
int32_t PackedColor(const float rgb[3]) { return Channel(rgb[0]) << 16 | Channel(rgb[1]) << 8 | Channel(rgb[2]); }

void WriteTransform(Writer& w, const SceneNode* n) {
  const NodeTransform& t = n->transform;
  double u = t.unit;
  // Positions use the node's own unit, with z negated before rounding. The angles go out in the
  // order 1, 0, 2, and the scale as a percentage, so 1 prints as 100.
  w.Print(" %d %d %d  %d %d %d %d\n", Nearest(t.position[0] * u), Nearest(t.position[1] * u),
          Nearest(-(t.position[2] * u)), Nearest(t.angles[1] * kAngleToScript), Nearest(t.angles[0] * kAngleToScript),
          Nearest(t.angles[2] * kAngleToScript), Nearest(static_cast<double>(t.scale) * 100));
}

void WriteVertices(Writer& w, const Topology* t, double u) {
  for (const TopologyVertex& v : t->vertices) {
    w.Print(" %f %f %f", v.position.x * u, v.position.y * u, v.position.z * -u);
    w.Print(" %x %x\n", PackedColor(v.color1), PackedColor(v.color2));
  }
}

// Not masked like a colour channel, so coordinates beyond one repeat survive: 2.0 prints as 510.
int32_t TexCoord(float c) { return Nearest(static_cast<double>(c) * 255); }

void WriteGroups(Writer& w, Topology* t) {
  // The group lists read below hang off t->groups, so regrouping has to come first. This is also
  // why the topology is not const here.
  TopologyRegroup(t);
  const RenderGroups& g = *t->groups;
  for (const auto* list : {&g.smoothLitGroups, &g.flatLitGroups, &g.unlitGroups})
    for (const MaterialGroup& group : *list) {
      const Material* mat = group.material;
      w.Print("%s\n", Name(mat));
      for (const TopologyFace* f : group.faces) {
        for (int k = 0; k < 3; k++) {
          int32_t i = f->vertexIndex[k];
          const KUV &a = f->uv1[k], &b = f->uv2[k];
          // A corner takes five numbers with two textures, three with only the first, and
          // otherwise just the vertex index, even if only the second texture is set.
          if (mat->texture != nullptr && mat->textureBis != nullptr)
            w.Print("  %d %d %d %d %d", i, TexCoord(a.u), TexCoord(a.v), TexCoord(b.u), TexCoord(b.v));
          else if (mat->texture != nullptr)
            w.Print("  %d %d %d", i, TexCoord(a.u), TexCoord(a.v));
          else
            w.Print("  %d", i);
        }
        w.Print("\n");
      }
    }
}

void WriteTopo(Writer& w, Topology* t) {
  w.written.insert(t);
  w.Print("topo %s {\n", Name(t));
  // A shared geometry belongs to no single mesh, so it is written with the fixed scale; one
  // written inside a mesh uses that mesh's unit.
  WriteVertices(w, t, kUnit);
  WriteGroups(w, t);
  w.Print("}\n");
}

// The shapes of an emitter's templates, once each.
void WriteEmitterTopos(Writer& w, const EmitterNode* e) {
  for (const ParticleSlot& slot : e->slots) {
    Topology* shape = slot.tmpl != nullptr ? slot.tmpl->shape : nullptr;
    if (shape != nullptr && w.written.count(shape) == 0) WriteTopo(w, shape);
  }
}

// The shared geometries a mesh refers to, once each.
void WriteMeshTopos(Writer& w, const MeshNode* mesh) {
  // Detail levels are referred to only by name inside the mesh block, so each needs a topo block
  // whatever its reference count. Without levels, a geometry held by one owner is left for
  // WriteMesh to write in place.
  if (mesh->lodMode) {
    for (Topology* t : mesh->lodTopologies)
      if (w.written.count(t) == 0) WriteTopo(w, t);
    return;
  }
  Topology* t = mesh->displayedTopology;
  if (t != nullptr && t->refCount > 1 && w.written.count(t) == 0) WriteTopo(w, t);
}

void WriteMesh(Writer& w, const MeshNode* mesh) {
  w.Print("mesh %s {\n", Name(mesh));
  WriteTransform(w, mesh);
  if (mesh->lodMode) {
    for (size_t i = 0; i < mesh->lodTopologies.size(); i++) {
      // Distances are held squared in engine units. A stored 25 gives the root 5 and prints as
      // 500, which SceneLodDistance turns back into 25. The largest float stands for no limit and
      // has its own word.
      float d2 = mesh->lodDistances[i];
      if (d2 == FLT_MAX)
        w.Print("topo %s RANGE_INFINITY\n", Name(mesh->lodTopologies[i]));
      else
        w.Print("topo %s %d\n", Name(mesh->lodTopologies[i]), Nearest(std::sqrt(static_cast<double>(d2)) * 100));
    }
    return;
  }
  Topology* t = mesh->displayedTopology;
  if (t == nullptr) return;
  // The set is filled only in the resource pass, so a save without resources writes this geometry
  // in place even when it is shared.
  if (w.written.count(t) != 0) {
    w.Print("topo %s\n", Name(t));
    return;
  }
  WriteVertices(w, t, mesh->transform.unit);
  WriteGroups(w, t);
}

void WriteCamera(Writer& w, const CameraNode* c) {
  w.Print("camera %s {\n", Name(c));
  WriteTransform(w, c);
  // The second line holds near plane, fog start and far plane at the fixed scale, not at the
  // node's unit: a near plane of 1.5 prints as 150.
  w.Print(" %d %d %d %d\n%d %d %d\n", c->focalX, c->focalY, c->viewportWidth / 2, c->viewportHeight / 2,
          Nearest(static_cast<double>(c->zNear) * kUnit), Nearest(static_cast<double>(c->fogStart) * kUnit),
          Nearest(static_cast<double>(c->zFar) * kUnit));
}

void WriteLight(Writer& w, const LightNode* l) {
  static const char* const kKinds[] = {"ambient", "para", "omni", "spot"};
  bool known = l->kind >= 0 && l->kind < 4;
  w.Print("%s %s {\n", l->plainLight ? "light" : "colorlight", Name(l));
  WriteTransform(w, l);
  // A plain light prints one number for ambient, two for para and three for omni and spot. The
  // coloured form has the same fields for every kind; an unknown kind only loses its leading word.
  if (l->plainLight) {
    if (l->kind == kLightAmbient) w.Print("ambient %d\n", l->intensity1);
    if (l->kind == kLightPara) w.Print("para %d %d\n", l->intensity1, l->intensity2);
    if (l->kind == kLightOmni || l->kind == kLightSpot)
      w.Print("%s %d %d %d\n", kKinds[l->kind], l->intensity1, l->intensity2, l->rangeValue);
    return;
  }
  if (known) w.Print("%s ", kKinds[l->kind]);
  w.Print("%x %x %x %d %d %d\n", PackedColor(l->ambient), PackedColor(l->diffuse), PackedColor(l->specular),
          l->spotCutoff, Nearest(static_cast<double>(l->constantAttenuation) * 100),
          Nearest(static_cast<double>(l->quadraticAttenuation) * 100));
}

// A collision shape and its sub-shapes, without recursion.
void WriteShape(Writer& w, const CollisionNode* top) {
  // Items: a shape to write, or one of the separators between sub-shapes.
  struct Item {
    const CollisionNode* shape;
    const char* text;
  };
  // The last item pushed is written first, so the parts of a shape are pushed back to front. A
  // shape with sub-shapes A and B comes out as its own volume, then "(", A, "|", B, ")".
  std::vector<Item> pending{{top, nullptr}};
  while (!pending.empty()) {
    Item item = pending.back();
    pending.pop_back();
    if (item.shape == nullptr) {
      w.Print("%s", item.text);
      continue;
    }
    const CollisionNode* s = item.shape;
    auto x = [](float v) { return static_cast<double>(v) * kUnit; };
    if (s->kind == kVolumeSphere) {
      w.Print("Sph\n");
      w.Print(" %f %f %f %f\n", x(s->centre[0]), x(s->centre[1]), -x(s->centre[2]), x(s->radius));
    } else if (s->kind == kVolumeBox) {
      w.Print("Obb\n");
      const float* c = s->centre;
      const float(*a)[3] = s->halfAxes;
      // The centre and the three half axes each have z negated, so the box is mirrored as a whole.
      w.Print(" %f %f %f %f %f %f %f %f %f %f %f %f\n", x(c[0]), x(c[1]), -x(c[2]), x(a[0][0]), x(a[0][1]), -x(a[0][2]),
              x(a[1][0]), x(a[1][1]), -x(a[1][2]), x(a[2][0]), x(a[2][1]), -x(a[2][2]));
    }
    // A second sub-shape is written only along with a first one. A shape that is neither sphere
    // nor box prints no volume of its own, but its sub-shapes still follow.
    if (s->firstShape == nullptr) continue;
    pending.push_back({nullptr, ")\n"});
    if (s->secondShape != nullptr) {
      pending.push_back({s->secondShape, nullptr});
      pending.push_back({nullptr, "|\n"});
    }
    pending.push_back({s->firstShape, nullptr});
    pending.push_back({nullptr, "(\n"});
  }
}

void WriteCollision(Writer& w, const CollisionNode* c) {
  w.Print("coll %s {\n", Name(c));
  WriteTransform(w, c);
  // The node's own volume is not printed, only its sub-shapes, and at this level they stand
  // without parentheses.
  if (c->firstShape == nullptr) return;
  WriteShape(w, c->firstShape);
  if (c->secondShape == nullptr) return;
  w.Print("|\n");
  WriteShape(w, c->secondShape);
}

double Hundred(float v) { return static_cast<double>(v) * kUnit; }

void WriteVector(Writer& w, const char* key, const KVector3& v, bool negateZ) {
  w.Print("\t%s %f %f %f\n", key, Hundred(v.x), Hundred(v.y), negateZ ? -Hundred(v.z) : Hundred(v.z));
}

void WriteEmitter(Writer& w, const EmitterNode* e) {
  static const char* const kVolumes[] = {"cone", "sphere", "plan", "line"};
  w.Print("emitter %s {\n", Name(e));
  WriteTransform(w, e);
  if (e->mask == 0)
    w.Print("\tmask 0\n");
  else
    w.Print("\tmask%s%s\n", (e->mask & PCL_INFINIT) ? " infinit" : "", (e->mask & PCL_ADDITIVE) ? " additive" : "");
  w.Print("\tlife %f\n", Hundred(e->life));
  // The name table starts with the kind of value 1, hence the subtraction. A kind outside the
  // range gets no volume line.
  if (e->volumeKind >= VOLUME_CONE && e->volumeKind <= VOLUME_LINE)
    w.Print("\tvolume %s\n", kVolumes[e->volumeKind - 1]);
  WriteVector(w, "vectorA", e->vectorA, false);
  WriteVector(w, "vectorB", e->vectorB, false);
  for (const ParticleSlot& slot : e->slots)
    if (slot.tmpl != nullptr) w.Print("\tparticle %s\n", Name(slot.tmpl));
  for (const ParticleEffect* effect : e->effects) w.Print("\teffect %s\n", Name(effect));
}

// 0xRRGGBBAA.
uint32_t PackedRgba(const KVector4& c) {
  // The channels are made unsigned before shifting, because a red of 128 or more would not fit a
  // signed int after 24 places. (1, 0, 0, 0.5) packs to ff000080.
  return static_cast<uint32_t>(Channel(c.x)) << 24 | static_cast<uint32_t>(Channel(c.y)) << 16 |
         static_cast<uint32_t>(Channel(c.z)) << 8 | static_cast<uint32_t>(Channel(c.w));
}

void WriteKeys(Writer& w, const char* timed, const std::vector<ParticleKey>& keys) {
  // A list with one key is covered by the plain size or spin line, so timed lines appear only from
  // two keys on. Values are scaled by 100, times are not.
  if (keys.size() >= 2)
    for (const ParticleKey& k : keys) w.Print("\t%s %f %f\n", timed, Hundred(k.value), static_cast<double>(k.time));
}

void WriteTemplate(Writer& w, const ParticleTemplate* t) {
  w.Print("particle %s {\n", Name(t));
  if (t->mask & PCL_BILLBOARD) w.Print("\tmask billboard\n");
  if (t->mask & PCL_RAINBOW) w.Print("\tmask rainbow\n");
  if (t->mask & PCL_JITTER) w.Print("\tmask jitter\n");
  w.Print("\tlife %f\n\trate %f\n\tweight %f\n", Hundred(t->life), Hundred(t->rate), Hundred(t->weight));
  // The engine keeps one key in each list; a list emptied all the same
  // writes no line.
  if (!t->sizeKeys.empty()) w.Print("\tsize %f\n", Hundred(t->sizeKeys[0].value));
  if (!t->spinKeys.empty()) w.Print("\tspin %f\n", Hundred(t->spinKeys[0].value));
  w.Print("\tpolarity %f\n", Hundred(t->polarity));
  if (t->shape != nullptr) w.Print("\ttopo %s\n", Name(t->shape));
  WriteKeys(w, "tsize", t->sizeKeys);
  WriteKeys(w, "tspin", t->spinKeys);
  // One colour key gives a single untimed line, two or more give a timed line each, and an empty
  // list gives none.
  if (t->colorKeys.size() == 1) w.Print("\tcolor %x\n", PackedRgba(t->colorKeys[0].color));
  if (t->colorKeys.size() >= 2)
    for (const ParticleColorKey& k : t->colorKeys)
      w.Print("\ttcolor %x %f\n", PackedRgba(k.color), static_cast<double>(k.time));
  w.Print("}\n");
}

void WriteEffect(Writer& w, const ParticleEffect* e) {
  static const char* const kKinds[] = {nullptr,    "constant", "electric", "magnetic",
                                       "helicoid", "chaotic0", nullptr,    "chaotic1"};
  w.Print("effect %s {\n", Name(e));
  // Kinds 0 and 6 have no word in the table; like kinds outside it, they leave out the type line.
  if (e->kind >= 0 && e->kind < 8 && kKinds[e->kind] != nullptr) w.Print("\ttype %s\n", kKinds[e->kind]);
  WriteVector(w, "vectorA", e->vectorA, true);
  WriteVector(w, "vectorB", e->vectorB, true);
  WriteVector(w, "vectorC", e->vectorC, true);
  w.Print("}\n");
}

// Runs of up to seven keys a line, each run opened by the keyword.
template <class Key, class WriteKey>
void WriteAnimKeys(Writer& w, const char* keyword, const std::vector<Key>& keys, WriteKey writeKey) {
  for (size_t i = 0; i < keys.size(); i++) {
    // The keyword opens a new line at keys 0, 7, 14 and so on, so 16 keys make runs of 7, 7 and 2.
    // The leading line break leaves an empty line before the first run, which the line reader
    // passes over.
    if (i % 7 == 0) w.Print("\n %s", keyword);
    writeKey(keys[i]);
  }
  if (!keys.empty()) w.Print("\n");
}

// The length and the keys; no transform line.
void WriteAnim(Writer& w, const AnimNode* a) {
  const double f = kUnit;
  w.Print("anim %s {\n", Name(a));
  w.Print("length %d\n", a->length);
  WriteAnimKeys(w, "position", a->positionKeys, [&](const AnimPositionKey& k) {
    w.Print(" %d %f %f %f", k.time, k.position.x * f, k.position.y * f, -(k.position.z * f));
  });
  WriteAnimKeys(w, "rotation", a->rotationKeys, [&](const AnimRotationKey& k) {
    // Mirroring the z axis of a quaternion rotation flips the signs of x and y and keeps z and w,
    // which matches the negated z of the positions.
    w.Print(" %d %f %f %f %f", k.time, -static_cast<double>(k.rotation.x), -static_cast<double>(k.rotation.y),
            static_cast<double>(k.rotation.z), static_cast<double>(k.rotation.w));
  });
}

// The node's own block without its closing line; false for a kind that has
// none.
bool WriteBlock(Writer& w, const TreeNode* n) {
  // Each case leaves its block open so that the children land inside it; the true result obliges
  // SceneSaveTree to print the closing brace.
  switch (n->type) {
    case kTypeMesh: WriteMesh(w, static_cast<const MeshNode*>(n)); return true;
    case kTypeCamera: WriteCamera(w, static_cast<const CameraNode*>(n)); return true;
    case kTypeLight: WriteLight(w, static_cast<const LightNode*>(n)); return true;
    case kTypeShell:
      w.Print("shell %s {\n", Name(n));
      WriteTransform(w, static_cast<const SceneNode*>(n));
      return true;
    case kTypeCollision: WriteCollision(w, static_cast<const CollisionNode*>(n)); return true;
    case kTypeEmitter: WriteEmitter(w, static_cast<const EmitterNode*>(n)); return true;
    case kTypeAnim: WriteAnim(w, static_cast<const AnimNode*>(n)); return true;
    default: return false;
  }
}

// The descendants of top in tree order (top itself when asked), without
// recursion: deep trees and long sibling chains are written alike.
template <class Visit>
void Descend(const TreeNode* top, bool withTop, Visit visit) {
  std::vector<const TreeNode*> pending;
  auto pushChildren = [&](const TreeNode* n) {
    size_t mark = pending.size();
    for (const TreeNode* c = n->firstChild; c != nullptr; c = c->next) pending.push_back(c);
    // Children are pushed first to last and then reversed above the mark, so the first child is
    // popped next and its whole subtree comes before its siblings. The siblings of top are never
    // followed.
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(mark), pending.end());
  };
  if (withTop)
    pending.push_back(top);
  else
    pushChildren(top);
  while (!pending.empty()) {
    const TreeNode* n = pending.back();
    pending.pop_back();
    visit(n);
    pushChildren(n);
  }
}

}  // namespace

int SceneSaveTree(Session3d* s, const SceneWriteSink& sink, TreeNode* node, bool resources, int32_t mode) {
  Writer w(sink);
  // A mode of -1 leaves out the node's own block and writes only what lies below it. The node must
  // not be null in either case.
  bool withTop = mode != -1;
  if (resources) {
    // Geometries come before the templates and meshes that name them, and this pass must precede
    // the tree walk because it fills the set that WriteMesh checks.
    Descend(node, withTop, [&](const TreeNode* n) {
      if (n->type == kTypeMesh) WriteMeshTopos(w, static_cast<const MeshNode*>(n));
      if (n->type == kTypeEmitter) WriteEmitterTopos(w, static_cast<const EmitterNode*>(n));
    });
    // Templates and effects come from the whole session, not just from the emitters of this tree.
    for (int32_t i = 0; i < s->particleTemplates.count; i++)
      WriteTemplate(w, static_cast<const ParticleTemplate*>(s->particleTemplates.items[i]));
    for (int32_t i = 0; i < s->particleEffects.count; i++)
      WriteEffect(w, static_cast<const ParticleEffect*>(s->particleEffects.items[i]));
  }
  // Each level: the next child to write and whether the level's block
  // closes after its children.
  struct Level {
    const TreeNode* next;
    bool closes;
  };
  // With the top left out, the && skips WriteBlock, so neither its opening nor its closing line is
  // printed.
  std::vector<Level> levels{{node->firstChild, withTop && WriteBlock(w, node)}};
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == nullptr) {
      if (level.closes) w.Print("}\n");
      levels.pop_back();
      continue;
    }
    const TreeNode* n = level.next;
    // The sibling is stored before the push below, which may move the vector and leave the level
    // reference dangling.
    level.next = n->next;
    // A node without a block form gets no braces, yet its children are still written, and so
    // appear under the nearest enclosing block.
    levels.push_back({n->firstChild, WriteBlock(w, n)});
  }
  return 0;
}

int SceneSaveMaterial(Session3d*, const SceneWriteSink& sink, const Material* m) {
  Writer w(sink);
  w.Print("material %s {\ncolor %x\n", Name(m), m->flatColor);
  // A face colour of -1 counts as not set and has no line.
  if (m->faceColor1 != -1) w.Print("facecolor1 %x\n", m->faceColor1);
  if (m->faceColor2 != -1) w.Print("facecolor2 %x\n", m->faceColor2);
  // The first texture needs both the flag and the pointer, the second only the pointer; its own
  // flag is written with the types below.
  if (MaterialHasType(m, MAT_TEXTURED) && m->texture != nullptr) w.Print("texture %s\n", m->texture->fileName.c_str());
  if (m->textureBis != nullptr) w.Print("texturebis %s %f\n", m->textureBis->fileName.c_str(), m->textureBisAlpha);
  w.Print(MaterialHasType(m, MAT_LIGHT) ? "type LIGHT\n" : "type NOLIGHT\n");
  static const struct {
    int32_t bit;
    const char* line;
  } kTypes[] = {
      {MAT_GOURAUD, "type GOURAUD\n"}, {MAT_TEXTURED, "type TEXTURED\n"}, {MAT_TEXTURED_BIS, "type TEXTURED_BIS\n"},
      {MAT_COLOR1, "type COLOR1\n"},   {MAT_COLOR2, "type COLOR2\n"},     {MAT_COLOR_VERTEX, "type COLOR_VERTEX\n"},
      {MAT_ENV, "type ENV\n"}};
  for (const auto& t : kTypes)
    if (MaterialHasType(m, t.bit)) w.Print("%s", t.line);
  // The level is joined to the word without a space, so 2 prints as "type TRANSPARENCY2" and the
  // line keeps two tokens.
  if (MaterialHasType(m, MAT_TRANSP)) w.Print("type TRANSPARENCY%d\n", m->transparency);
  w.Print("}\n");
  return 0;
}
