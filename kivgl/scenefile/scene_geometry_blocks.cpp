// The "topo" and "mesh" blocks: vertex lines, polygon groups and the three
// geometry forms of a mesh.
#include <cstring>

#include "engine/material.h"
#include "engine/mesh.h"
#include "engine/render_groups.h"
#include "engine/topology.h"
#include "scene_blocks.h"

namespace {

// Builds geometries out of vertex and polygon lines and hangs them on mesh nodes. LoadGeometry
// reads the vertices before the polygon groups, because faces compare their indices with the
// vertex count reached by then. MeshGeometry chooses between one named geometry, a list of them by
// distance, and lines written inside the mesh block. The line readers share the current line in
// ctx and stop at the first line of another form, so the order of the calls decides how a line is
// understood.
constexpr const char* kVrtEnd = "unexpected end of file - M3Dloadvrt in Mesh : %s\n";
constexpr const char* kPolEnd = "unexpected end of file - M3Dloadpol in Mesh : %s\n";
constexpr const char* kPol2End = "unexpected end of file - M3Dloadpol2 in Mesh : %s\n";
constexpr const char* kMeshEnd = "unexpected end of file - M3DloadMesh in Mesh : %s\n";

// Three tokens could also be a vertex or a triangle; the "{" in third place marks a child block
// and makes the readers stop before it.
bool OpensChild(const SceneReadContext* ctx) { return ctx->tokenCount == 3 && TokenIs(ctx, 2, "{"); }

void ColorRgb(const char* token, KVector3* out) {
  float rgb[3];
  ColorChannels(SceneColor(token), rgb);
  *out = KVector3(rgb[0], rgb[1], rgb[2]);
}

int LoadVertices(SceneReadContext* ctx, Topology* t, float unit) {
  // Three tokens are a position, a fourth adds color1 and a fifth color2. Any other count ends the
  // list and leaves the line for LoadGroups.
  while (ctx->tokenCount >= 3 && ctx->tokenCount <= 5 && !OpensChild(ctx)) {
    TopologyVertex v;
    float p[3];
    ScenePosition(ctx, 0, unit, p);
    v.position = KVector3(p[0], p[1], p[2]);
    if (ctx->tokenCount >= 4) ColorRgb(ctx->tokens[3], &v.color1);
    if (ctx->tokenCount >= 5) ColorRgb(ctx->tokens[4], &v.color2);
    t->vertices.push_back(v);
    // Must grow with the vector, since AddFace checks its indices against this count.
    t->vertexCount++;
    t->geometryChanged = 1;
    if (!SceneNext(ctx, kVrtEnd, t->name, "unexpected end of file - M3Dloadvrt ")) return -1;
  }
  return 0;
}

// Corners and per-corner token widths of a polygon line; false for none.
bool PolygonShape(int32_t tokens, int* corners, int* width) {
  // The tokens are corners times width: 12 is four corners of 3, 15 is three corners of 5. Width 1
  // is a bare index, 3 adds one UV pair and 5 adds two. On false the outputs are not touched.
  switch (tokens) {
    case 3: *corners = 3, *width = 1; return true;
    case 4: *corners = 4, *width = 1; return true;
    case 9: *corners = 3, *width = 3; return true;
    case 12: *corners = 4, *width = 3; return true;
    case 15: *corners = 3, *width = 5; return true;
    case 20: *corners = 4, *width = 5; return true;
    default: return false;
  }
}

void AddFace(Topology* t, Material* material, const SceneReadContext* ctx, int width, const int corner[3]) {
  TopologyFace f;
  FaceInit(&f);
  // Every face takes its own reference, so a quad adds two to the material's count.
  if (material != nullptr) EngineObjectAddRef(material);
  f.material = material;
  for (int k = 0; k < 3; k++) {
    // With width 5, corner 2 starts at token 10 and has its UVs in tokens 11 to 14.
    const char* const* c = ctx->tokens + corner[k] * width;
    f.vertexIndex[k] = SceneInt(c[0]);
    // An index at or past the geometry's own vertices is kept, not refused: with 8 vertices, index
    // 8 is the first to mark the face, and through it the geometry, as using an ancestor's
    // vertices.
    if (f.vertexIndex[k] >= t->vertexCount) f.ancestorRefs = 1;
    if (width >= 3) {
      // UVs are written in 255ths, so 255 becomes 1.0 and 510 becomes 2.0. Bare indices leave the
      // UVs as FaceInit set them.
      f.uv1[k] = KUV(SceneReal(c[1]) / 255.0f, SceneReal(c[2]) / 255.0f);
      // With a single pair the second UV set repeats the first.
      f.uv2[k] = width == 5 ? KUV(SceneReal(c[3]) / 255.0f, SceneReal(c[4]) / 255.0f) : f.uv1[k];
    }
  }
  // The range flags depend on all three corners, so they are set after the loop.
  FaceSetRanges(f.uv1, &f.uv1InRangeU, &f.uv1InRangeV);
  FaceSetRanges(f.uv2, &f.uv2InRangeU, &f.uv2InRangeV);
  if (f.ancestorRefs) t->usesAncestorVertices = 1;
  // Takes the count before it grows, which numbers the faces in the order they are added.
  f.faceIndex = t->faceCount++;
  t->faces.push_back(f);
  t->geometryChanged = t->groupsChanged = 1;
}

int LoadPolygons(SceneReadContext* ctx, Topology* t, Material* material) {
  int corners = 0, width = 0;
  while (!OpensChild(ctx) && PolygonShape(ctx->tokenCount, &corners, &width)) {
    bool negative = false;
    // All corners are checked before a face is added, so one negative index drops both triangles
    // of a quad and not just half of it.
    for (int k = 0; k < corners; k++) negative = negative || SceneInt(ctx->tokens[k * width]) < 0;
    if (negative) {
      // A polygon with a negative index refers to no vertex: left out.
      if (!ReaderState().negativeIndexLogged)
        SceneLog("negative vertex index skipped - M3Dloadpol2 in Mesh : %s\n", t->name);
      // The flag lives in the shared reader state, not in the geometry, so other meshes also skip
      // without a log line once it is set.
      ReaderState().negativeIndexLogged = true;
    } else {
      // A quad 0 1 2 3 is cut along the diagonal from 0 to 2; both triangles keep the winding of
      // the line.
      const int first[3] = {0, 1, 2};
      const int second[3] = {0, 2, 3};
      AddFace(t, material, ctx, width, first);
      if (corners == 4) AddFace(t, material, ctx, width, second);
    }
    if (!SceneNext(ctx, kPol2End, t->name, "unexpected end of file - M3Dloadpol2")) return -1;
  }
  return 0;
}

Material* NewestMaterial(Session3d* s, const char* name) {
  Material* found = nullptr;
  for (int32_t i = 0; i < s->materials.count; i++) {
    auto* m = static_cast<Material*>(s->materials.items[i]);
    // Several materials can share a name. Comparing ids picks the newest whatever the order of the
    // list, while OldestTopology simply takes the first match.
    if (m->name == name && (found == nullptr || m->id > found->id)) found = m;
  }
  return found;
}

int LoadGroups(Session3d* s, SceneReadContext* ctx, Topology* t) {
  // The "light" line is optional and its value is not used; the next line is read only when it is
  // there.
  if (ctx->tokenCount == 2 && TokenIs(ctx, 0, "light") &&
      !SceneNext(ctx, kPolEnd, t->name, "unexpected end of file - M3Dloadpol"))
    return -1;
  while (ctx->tokenCount == 1) {
    // A closing "}" is also a single token, so it has to be tested before the word is taken for a
    // material name. It stays current for the caller to check.
    if (TokenIs(ctx, 0, "}")) return 0;
    std::string name = ctx->tokens[0];
    Material* m = NewestMaterial(s, name.c_str());
    if (m == nullptr)
      return SceneReport("unexpected name of material - M3Dloadpol in Mesh : %s\n", t->name,
                         "unexpected name of material : " + name);
    if (!SceneNext(ctx, kPolEnd, t->name, "unexpected end of file - M3Dloadpol")) return -1;
    if (LoadPolygons(ctx, t, m) != 0) return -1;
  }
  // A line of several tokens ends the groups and is left for the child blocks.
  return 0;
}

// A new empty geometry in the session's list, named and with its handle.
Topology* NewTopology(Session3d* s, const char* reader, const std::string& name) {
  auto* t = SceneCreate<Topology>(reader, name, s);
  if (t == nullptr) return nullptr;
  // Until the append succeeds nothing else holds the geometry, so it is deleted here. The handle
  // is made only after that.
  if (!PtrListAppend(&s->topologies, t)) {
    delete t;
    SceneReport("object cannot be made - M3DloadTopo : %s\n", name, "object cannot be made");
    return nullptr;
  }
  EngineObjectSetNameString(t, name);
  SceneMakeHandle(t, kHandleNode);
  return t;
}

int LoadGeometry(Session3d* s, SceneReadContext* ctx, Topology* t, float unit) {
  if (LoadVertices(ctx, t, unit) != 0 || LoadGroups(s, ctx, t) != 0) return -1;
  // Raised whether or not a line added anything, so an empty geometry also reaches TopologyRegroup
  // marked as changed.
  t->geometryChanged = t->groupsChanged = 1;
  TopologyRegroup(t);
  return 0;
}

Topology* OldestTopology(Session3d* s, const char* name) {
  for (int32_t i = 0; i < s->topologies.count; i++) {
    auto* t = static_cast<Topology*>(s->topologies.items[i]);
    if (t->name == name) return t;
  }
  return nullptr;
}

int MeshGeometry(Session3d* s, SceneReadContext* ctx, MeshNode* mesh, float unit) {
  const std::string& name = mesh->name;
  // The token count tells the forms apart: "topo NAME" shares one geometry, "topo NAME DISTANCE"
  // starts a list, and other lines are taken as geometry written in place.
  if (ctx->tokenCount == 2 && TokenIs(ctx, 0, "topo")) {
    Topology* t = OldestTopology(s, ctx->tokens[1]);
    if (t == nullptr) return SceneReport("topology expected - M3DloadMesh in Mesh : %s\n", name, "topology expected");
    MeshNodeSetTopology(mesh, t);
    return SceneNext(ctx, kMeshEnd, name, "unexpected end of file - M3Dloadpol") ? 0 : -1;
  }
  if (ctx->tokenCount == 3 && TokenIs(ctx, 0, "topo")) {
    // The list replaces the single geometry, so that one is cleared before the levels are added.
    MeshNodeSetTopology(mesh, nullptr);
    mesh->lodMode = 1;
    for (;;) {
      Topology* t = OldestTopology(s, ctx->tokens[1]);
      if (t == nullptr) return SceneReport("topology expected - M3DloadMesh in Mesh : %s\n", name, "topology expected");
      MeshAddLodTopology(mesh, t, SceneLodDistance(ctx->tokens[2]));
      if (!SceneNext(ctx, kMeshEnd, name, "unexpected end of file - M3Dloadpol")) return -1;
      // The first line with another keyword ends the list and stays current for the children; a
      // further "topo" line must again have three tokens.
      if (!TokenIs(ctx, 0, "topo")) return 0;
      if (ctx->tokenCount != 3)
        return SceneReport("topology expected - M3DloadMesh in Mesh : %s\n", name, "topology expected");
    }
  }
  // Geometry written in place takes the mesh's name and joins the session's list, so later "topo"
  // lines can find it by that name unless an older geometry has it too.
  Topology* t = NewTopology(s, "M3DloadMesh", name);
  if (t == nullptr) return -1;
  MeshNodeSetTopology(mesh, t);
  return LoadGeometry(s, ctx, t, unit);
}

}  // namespace

int SceneLoadTopo(Session3d* s, SceneReadContext* ctx, float unit) {
  Topology* t = NewTopology(s, "M3DloadTopo", ctx->tokens[1]);
  if (t == nullptr) return -1;
  if (!SceneNext(ctx, "unexpected end of file - M3DloadTopo in Topo : %s\n", t->name,
                 "unexpected end of file - M3DloadTopo"))
    return -1;
  // On failure the geometry stays in the session's list with what was read so far.
  if (LoadGeometry(s, ctx, t, unit) != 0) return -1;
  if (TokenIs(ctx, 0, "}")) return 0;
  return SceneReport("} expected - M3DloadTopo in Topo : %s\n", t->name, "} expected in M3DloadTopo");
}

int SceneLoadMesh(Session3d* s, SceneReadContext* ctx, TreeNode* parent, float unit) {
  auto* mesh = SceneCreate<MeshNode>("M3DloadMesh", ctx->tokens[1], s);
  if (mesh == nullptr) return -1;
  // Linked before its lines are read, so a mesh whose block fails stays in the tree.
  NodeLink(mesh, parent);
  EngineObjectSetName(mesh, ctx->tokens[1]);
  SceneMakeHandle(mesh, kHandleNode);
  const std::string& name = mesh->name;
  if (!SceneNext(ctx, kMeshEnd, name, "unexpected end of file - M3DloadMesh")) return -1;
  // SceneApplyHeader needs these six tokens, as it reads the three angles unchecked.
  if (ctx->tokenCount < 6) return SceneReport(kMeshEnd, name, "unexpected end of file - M3DloadMesh");
  SceneApplyHeader(ctx, mesh, unit, true);
  if (!SceneNext(ctx, kMeshEnd, name, "unexpected end of file - M3DloadMesh")) return -1;
  if (MeshGeometry(s, ctx, mesh, unit) != 0) return -1;
  if (SceneRecursChildren(s, ctx, mesh, unit) != 0) return -1;
  if (TokenIs(ctx, 0, "}")) return 0;
  return SceneReport("} expected - M3DloadMesh in Mesh : %s\n", name, "} expected ");
}
