/*
 * Lets scripts make, find, copy and edit a session's materials, exchange the ones that faces use,
 * and load their textures from files. Natives resolve their handles and test their arguments
 * before they change anything, and answer nil when a test fails. A mesh reaches its materials
 * through the faces of its topologies, so the natives that take an object first collect topologies
 * and then walk their faces. Edits are flagged on the material and on its session, and the fills
 * for one material, one mesh or a whole subtree all end in FillMaterialTextures.
 */
#include "materials.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "conventions.h"
#include "engine/material.h"
#include "engine/mesh.h"
#include "engine/texture.h"
#include "engine/topology.h"
#include "handles.h"
#include "scene_save.h"
#include "textures.h"
#include "topologies.h"

namespace {

constexpr float kMultitexUnit = 0.0000152587890625f;  // 2^-16
constexpr float kTexelShift = 0.00390625f;            // 1/256

MachineInterface* K() { return KivKernel(); }

// 0xBBGGRR and 0xRRGGBB into each other.
int32_t SwapRedBlue(int32_t c) { return ((c >> 16) & 255) | (c & 0xFF00) | ((c & 255) << 16); }

// The session of args[0] and the material of args[i]; false for nil or gone.
bool SessionMaterial(const Args& args, int32_t i, Session3d** s, Material** mat) {
  *s = SessionFromS3d(args.machine(), args[0]);
  *mat = SessionMaterialFromHMat3d(args.machine(), *s, args[i]);
  // Callers may use *s and *mat only after a true answer.
  return *mat != nullptr;
}

// The topologies of a mesh: its displayed one, or in level-of-detail mode
// its list; false for a plain mesh without a displayed topology.
bool MeshTopologies(const MeshNode* mesh, std::vector<Topology*>* out) {
  if (mesh->lodMode == 0) {
    if (mesh->displayedTopology == nullptr) return false;
    out->push_back(mesh->displayedTopology);
    return true;
  }
  for (Topology* t : mesh->lodTopologies)
    if (t != nullptr) out->push_back(t);
  // True even when the list held no topology: a mesh in level-of-detail mode is accepted and there
  // is simply nothing to do.
  return true;
}

// The distinct materials of the topology's faces in face order (null once
// for faces without one), added to `out`.
void FaceMaterials(const Topology* t, std::vector<const EngineObject*>* out) {
  for (int32_t i = 0; i < t->faceCount; i++) {
    const EngineObject* mat = t->faces[i].material;
    // The linear search keeps first-seen order, which the script's list follows: faces with A, B,
    // A and none add A, B, null. It covers all of `out`, so what an earlier topology added is not
    // repeated either.
    if (std::find(out->begin(), out->end(), mat) == out->end()) out->push_back(mat);
  }
}

// Depth first through a chain of siblings: a node before its descendants.
void SubtreeMaterials(const TreeNode* first, std::vector<const EngineObject*>* out) {
  for (const TreeNode* n = first; n != nullptr; n = n->next) {
    if (n->type == kTypeMesh) {
      // Only the displayed topology counts here, in level-of-detail mode too; the fill natives go
      // through MeshTopologies and take the whole list.
      const Topology* t = static_cast<const MeshNode*>(n)->displayedTopology;
      if (t != nullptr) FaceMaterials(t, out);
    }
    if (n->firstChild != nullptr) SubtreeMaterials(n->firstChild, out);
  }
}

// The list of the collected materials in place of the arguments.
int AnswerMaterials(const Args& args, const std::vector<const EngineObject*>& materials) {
  return AnswerHandleList(args, S3dMaterials, materials, true);
}

// A new material of the session, appended to its list; null when it cannot
// be made.
Material* NewSessionMaterial(Session3d* s, const std::string& name) {
  auto* mat = new (std::nothrow) Material(s->openGl != 0);
  if (mat == nullptr) return nullptr;
  // Fails for a material without a slot, a software one without its colour ramp, or a list that
  // cannot grow. The append is tested last, so a material that is deleted here was never in the
  // session's list.
  if (mat->slot == 0 || (!mat->isGl && !mat->colorRamp) || !PtrListAppend(&s->materials, mat)) {
    delete mat;
    return nullptr;
  }
  EngineObjectSetNameString(mat, name);
  return mat;
}

// Copies the appearance but not the name, which the new material got when it was made.
void CopyMaterialSettings(const Material* from, Material* to) {
  std::copy(from->ambient, from->ambient + 4, to->ambient);
  std::copy(from->diffuse, from->diffuse + 4, to->diffuse);
  std::copy(from->specular, from->specular + 4, to->specular);
  std::copy(from->emission, from->emission + 4, to->emission);
  MaterialSetTexture(to, from->texture);
  MaterialSetTextureBis(to, from->textureBis);
  // Assigned after the texture setters, so the copy ends with exactly the source's bits whatever
  // the setters do to them.
  to->typeBits = from->typeBits;
  to->transparencyOrder = from->transparencyOrder;
  std::copy(from->flatColorRgb, from->flatColorRgb + 3, to->flatColorRgb);
  std::copy(from->faceColor1Rgb, from->faceColor1Rgb + 3, to->faceColor1Rgb);
  std::copy(from->faceColor2Rgb, from->faceColor2Rgb + 3, to->faceColor2Rgb);
  to->flatColor = from->flatColor;
  to->faceColor1 = from->faceColor1;
  to->faceColor2 = from->faceColor2;
  to->textureBisAlpha = from->textureBisAlpha;
  to->alpha = from->alpha;
  to->transparency = from->transparency;
  // The ramp is computed from the flat colour and the transparency, so it is rebuilt once both are
  // copied; sharing the source's ramp would tie the two materials together.
  if (to->colorRamp) BuildColorRamp(to->flatColor, to->transparency, to->colorRamp.get());
}

// A new material of the name with the source's settings, as the result.
int AnswerMaterialCopy(const Args& args, Session3d* s, const Material* source, const std::string& name,
                       Material** made) {
  // `made` is written before the first return, so the caller can test it on every path. It is null
  // only when no material could be made, not when just the handle failed.
  Material* copy = NewSessionMaterial(s, name);
  *made = copy;
  if (copy == nullptr) return args.Answer(kNil);
  CopyMaterialSettings(source, copy);
  copy->changed = 1;
  s->materialsChanged = 1;
  return AnswerNewResource(args, copy, S3dMaterials);
}

// The session's flag says that some material changed, the material's own flag says which one. Both
// are needed after an edit.
void MarkChanged(Session3d* s, Material* mat) {
  mat->changed = 1;
  s->materialsChanged = 1;
}

// Every face of the topology that uses `from` takes `to`; the count.
int32_t SwapFaceMaterials(Topology* t, Material* from, Material* to) {
  int32_t n = 0;
  for (int32_t i = 0; i < t->faceCount; i++) {
    TopologyFace& f = t->faces[i];
    if (f.material != from) continue;
    // The face's hold on its material is counted, so the exchange goes through RefAssign instead
    // of a plain assignment.
    RefAssign(&f.material, to);
    n++;
  }
  return n;
}

void FillTopologies(const std::vector<Topology*>& topologies) {
  std::vector<const EngineObject*> materials;
  // Collecting across all topologies first means that a material shared between levels of detail
  // is filled once.
  for (const Topology* t : topologies) FaceMaterials(t, &materials);
  for (const EngineObject* mat : materials)
    if (mat != nullptr) FillMaterialTextures(const_cast<Material*>(static_cast<const Material*>(mat)));
}

// Starts at the children: the node's own topologies are the caller's to fill, and the recursion
// keeps to that by filling c before it descends into it.
void FillSubtreeMaterials(const TreeNode* node) {
  for (const TreeNode* c = node->firstChild; c != nullptr; c = c->next) {
    std::vector<Topology*> topologies;
    if (c->type == kTypeMesh && MeshTopologies(static_cast<const MeshNode*>(c), &topologies))
      FillTopologies(topologies);
    if (c->firstChild != nullptr) FillSubtreeMaterials(c);
  }
}

void FillTexture(Material* mat, Texture* t) {
  if (t == nullptr) return;
  // A loaded texture is not read again unless a reload is asked for. If it has changed, this
  // material is marked all the same, since it draws with that texture.
  if (t->loaded && t->needsReload != 1) {
    if (t->changed) mat->changed = 1;
    return;
  }
  t->decodedPixels.reset();
  t->uploadPixels.reset();
  t->hasAlpha = 0;
  std::string path;
  // A file that is not found or cannot be loaded ends the fill quietly: neither the material nor
  // the texture is marked, and the fill natives still answer 0.
  if (!FindTextureFile(t->name, &path) || !TextureLoadFile(t, path.c_str())) return;
  t->uploadPixels.reset();
  // Effects have to be applied before the upload, or the uploaded image would lack them.
  TextureApplyEffects(t);
  TextureUpload(t);
  // A successful load turns texturing on, even if the script had cleared that bit with setType.
  mat->typeBits |= MAT_TEXTURED;
  mat->changed = 1;
  // Another material that shares the texture, filled while this flag is still set, picks up the
  // change in the branch for loaded textures.
  t->changed = 1;
}

// The colour of args[2] into the first three floats of a light vector.
int SetLightColor(Machine* m, float (Material::*vector)[4]) {
  // The member pointer selects the vector, so the ambient, diffuse and specular natives share one
  // body. GetLightColor works the same way.
  Args args{m, 3};
  Session3d* s;
  Material* mat;
  if (!SessionMaterial(args, 1, &s, &mat) || args.NilOrMinusOne(2)) return args.Answer(kNil);
  float* v = mat->*vector;
  ColorFromScript(args.Int(2), v);
  MarkChanged(s, mat);
  return args.Answer(IntValue(0));
}

int GetLightColor(Machine* m, float (Material::*vector)[4]) {
  Args args{m, 2};
  Session3d* s;
  Material* mat;
  if (!SessionMaterial(args, 1, &s, &mat)) return args.Answer(kNil);
  return args.Answer(IntValue(ColorToScript(mat->*vector)));
}

// Indexed by `which`: 0 for the first texture, 1 for the second.
Texture* Material::*const kTextureSlots[2] = {&Material::texture, &Material::textureBis};

int TextureOfMaterial(Machine* m, int which) {
  Args args{m, 2};
  Session3d* s;
  Material* mat;
  if (!SessionMaterial(args, 1, &s, &mat)) return args.Answer(kNil);
  // A material without a texture gives nil, as does a texture that has no handle in the table.
  return args.Answer(HandleOfObject(m, args[0], S3dTextures, mat->*kTextureSlots[which]));
}

int ChangeMaterialTexture(Machine* m, int which) {
  Args args{m, 3};
  Session3d* s;
  Material* mat;
  if (!SessionMaterial(args, 1, &s, &mat)) return args.Answer(kNil);
  // Nil takes the texture away. A handle that yields no texture of the session is refused instead,
  // so a stale handle cannot clear the texture by accident.
  Texture* t = nullptr;
  if (!args.Nil(2)) {
    t = SessionTextureFromHTx3d(m, s, args[2]);
    if (t == nullptr) return args.Answer(kNil);
  }
  (which == 0 ? MaterialSetTexture : MaterialSetTextureBis)(mat, t);
  MarkChanged(s, mat);
  return args.Answer(IntValue(0));
}

// Adds (du, dv) to the first set's coordinates of the faces that use the
// material; nil for an object without a topology.
int ShiftTexture(const Args& args, float du, float dv) {
  Session3d* s;
  Material* mat;
  if (!SessionMaterial(args, 2, &s, &mat)) return args.Answer(kNil);
  Topology* t = ShownTopologyFromH3d(args.machine(), args[1]);
  if (t == nullptr) return args.Answer(kNil);
  for (int32_t i = 0; i < t->faceCount; i++) {
    TopologyFace& f = t->faces[i];
    if (f.material != mat) continue;
    for (KUV& uv : f.uv1) uv.u += du, uv.v += dv;
    // The range flags are derived from the coordinates, so they are set anew once all of the
    // face's coordinates have moved.
    FaceSetRanges(f.uv1, &f.uv1InRangeU, &f.uv1InRangeV);
  }
  // Reached even when no face uses the material; the native then still answers 0.
  MarkTopology(s, t, kMarkFaces | kMarkNotStatic);
  return args.Answer(IntValue(0));
}

}  // namespace

void FillMaterialTextures(Material* material) {
  FillTexture(material, material->texture);
  FillTexture(material, material->textureBis);
}

// Reads the session's own list, so materials that no face uses are included. One without a handle
// is left out here, where listOfMaterials puts nil in its place.
int Native_M3listALLMaterials(Machine* m) {
  Args args{m, 1};
  Session3d* s = SessionFromS3d(m, args[0]);
  if (s == nullptr) return args.Answer(kNil);
  return AnswerListedHandles(args, s->materials, S3dMaterials);
}

int Native_M3listOfMaterials(Machine* m) {
  Args args{m, 2};
  Session3d* s = SessionFromS3d(m, args[0]);
  Topology* t = s == nullptr ? nullptr : ShownTopologyFromH3d(m, args[1]);
  if (t == nullptr) return args.Answer(kNil);
  std::vector<const EngineObject*> materials;
  FaceMaterials(t, &materials);
  return AnswerMaterials(args, materials);
}

int Native_M3recListOfMaterials(Machine* m) {
  Args args{m, 2};
  Session3d* s = SessionFromS3d(m, args[0]);
  SceneNode* node = s == nullptr ? nullptr : SceneNodeFromH3d(m, args[1]);
  if (node == nullptr) return args.Answer(kNil);
  std::vector<const EngineObject*> materials;
  // The node itself may have no topology; its descendants are still searched. The walk starts at
  // the first child, so the node's siblings stay out.
  if (Topology* t = ShownTopologyFromH3d(m, args[1])) FaceMaterials(t, &materials);
  if (node->firstChild != nullptr) SubtreeMaterials(node->firstChild, &materials);
  return AnswerMaterials(args, materials);
}

int Native_M3createMaterial(Machine* m) {
  Args args{m, 2};
  Session3d* s = SessionFromS3d(m, args[0]);
  if (s == nullptr || args.Nil(1)) return args.Answer(kNil);
  Material* mat = NewSessionMaterial(s, K()->StringData(m, RefBlock(args[1])));
  if (mat == nullptr) return args.Answer(kNil);
  s->materialsChanged = 1;
  return AnswerNewResource(args, mat, S3dMaterials);
}

int Native_M3getMat(Machine* m) {
  Args args{m, 2};
  Session3d* s = SessionFromS3d(m, args[0]);
  if (s == nullptr || args.Nil(1)) return args.Answer(kNil);
  const std::string name = K()->StringData(m, RefBlock(args[1]));
  // Names may repeat. The highest id wins whatever the list order: of two materials with ids 3 and
  // 9, the one with 9 is answered. No match gives nil.
  const Material* found = nullptr;
  for (int32_t i = 0; i < s->materials.count; i++) {
    const auto* mat = static_cast<const Material*>(s->materials.items[i]);
    if (mat->name == name && (found == nullptr || mat->id > found->id)) found = mat;
  }
  return args.Answer(HandleOfObject(m, args[0], S3dMaterials, found));
}

int Native_M3materialName(Machine* m) {
  Args args{m, 2};
  // No type test follows, so this names whatever resource the handle stands for; materialCount
  // resolves its argument in the same way.
  EngineObject* o = SessionFromS3d(m, args[0]) == nullptr ? nullptr : ResourceFromHandle(m, args[1]);
  if (o == nullptr) return args.Answer(kNil);
  return args.AnswerBuilt([&] { return K()->Mpushstrblox(m, o->name.c_str()); });
}

int Native_M3materialCount(Machine* m) {
  Args args{m, 2};
  EngineObject* o = SessionFromS3d(m, args[0]) == nullptr ? nullptr : ResourceFromHandle(m, args[1]);
  if (o == nullptr) return args.Answer(kNil);
  return args.Answer(IntValue(o->refCount));
}

int Native_M3copyMaterial(Machine* m) {
  Args args{m, 3};
  Session3d* s;
  Material* source;
  if (!SessionMaterial(args, 1, &s, &source) || args.Nil(2)) return args.Answer(kNil);
  Material* copy;
  return AnswerMaterialCopy(args, s, source, K()->StringData(m, RefBlock(args[2])), &copy);
}

// Gives the object a material of its own: the faces that use the source move to a copy with the
// same name, and other topologies keep the source.
int Native_M3copyObjMaterial(Machine* m) {
  Args args{m, 3};
  Session3d* s;
  Material* source;
  if (!SessionMaterial(args, 2, &s, &source)) return args.Answer(kNil);
  Topology* t = ShownTopologyFromH3d(m, args[1]);
  if (t == nullptr || t->session != s) return args.Answer(kNil);
  bool used = false;
  // The use must be established before the reference count is looked at: a count of 1 means
  // something here only if the one holder is in this topology.
  for (int32_t i = 0; i < t->faceCount && !used; i++) used = t->faces[i].material == source;
  if (!used) return args.Answer(kNil);
  // With a single reference nobody else is affected by edits, so the material is answered as it is
  // and nothing is copied.
  if (source->refCount == 1) return args.Answer(HandleOfObject(m, args[0], S3dMaterials, source));
  Material* copy;
  int rc = AnswerMaterialCopy(args, s, source, source->name, &copy);
  // Tested by the pointer, because rc alone does not tell whether a material was made.
  if (copy != nullptr) {
    SwapFaceMaterials(t, source, copy);
    MarkTopology(s, t, kMarkFaces);
  }
  return rc;
}

int Native_M3chgObjMaterial(Machine* m) {
  Args args{m, 4};
  Session3d* s;
  Material* from;
  if (!SessionMaterial(args, 2, &s, &from)) return args.Answer(kNil);
  Material* to = SessionMaterialFromHMat3d(m, s, args[3]);
  EngineObject* o = ObjectFromH3d(m, args[1]);
  if (to == nullptr || o == nullptr) return args.Answer(kNil);
  std::vector<Topology*> topologies;
  // Takes a topology directly, or a mesh, for which every listed level of detail is changed so
  // that the material does not switch back with the level.
  if (o->type == kTypeTopology)
    topologies.push_back(static_cast<Topology*>(o));
  else if (o->type != kTypeMesh || !MeshTopologies(static_cast<MeshNode*>(o), &topologies))
    return args.Answer(kNil);
  // All topologies are checked before the first is changed, so a refusal never leaves a mesh half
  // exchanged.
  for (const Topology* t : topologies)
    if (t->session != s) return args.Answer(kNil);
  for (Topology* t : topologies) {
    SwapFaceMaterials(t, from, to);
    MarkTopology(s, t, kMarkFaces);
  }
  s->topologiesChanged = 1;
  return args.Answer(IntValue(0));
}

int Native_M3getType(Machine* m) {
  Args args{m, 2};
  Session3d* s;
  Material* mat;
  if (!SessionMaterial(args, 1, &s, &mat)) return args.Answer(kNil);
  return args.Answer(IntValue(mat->typeBits));
}

// Answers the type without the texture bits that cannot take effect yet because their texture is
// absent or not loaded. The stored bits stay, so the answer changes once the textures are filled.
int Native_M3getRealType(Machine* m) {
  Args args{m, 2};
  Session3d* s;
  Material* mat;
  if (!SessionMaterial(args, 1, &s, &mat)) return args.Answer(kNil);
  auto loaded = [](const Texture* t) { return t != nullptr && t->loaded; };
  int32_t bits = mat->typeBits;
  // The second texture depends on the first. With both bits set and only the second loaded, both
  // are cleared; with only the first loaded, just MAT_TEXTURED_BIS goes.
  if ((bits & MAT_TEXTURED) != 0 && !loaded(mat->texture))
    bits &= ~(MAT_TEXTURED | MAT_TEXTURED_BIS);
  else if ((bits & MAT_TEXTURED_BIS) != 0 && !loaded(mat->textureBis))
    bits &= ~MAT_TEXTURED_BIS;
  return args.Answer(IntValue(bits));
}

int Native_M3setType(Machine* m) {
  Args args{m, 3};
  Session3d* s;
  Material* mat;
  if (!SessionMaterial(args, 1, &s, &mat) || args.NilOrMinusOne(2) || args.Int(2) > 512) return args.Answer(kNil);
  // The new bits replace the old ones entirely, so a script that wants to add one has to include
  // those it got from getType. 512 itself is still accepted.
  mat->typeBits = args.Int(2);
  MarkChanged(s, mat);
  return args.Answer(IntValue(0));
}

int Native_M3getMaterialFlat(Machine* m) {
  Args args{m, 2};
  Session3d* s;
  Material* mat;
  if (!SessionMaterial(args, 1, &s, &mat)) return args.Answer(kNil);
  return args.Answer(IntValue(SwapRedBlue(mat->flatColor)));
}

int Native_M3setMaterialFlat(Machine* m) {
  Args args{m, 3};
  Session3d* s;
  Material* mat;
  if (!SessionMaterial(args, 1, &s, &mat) || args.NilOrMinusOne(2)) return args.Answer(kNil);
  // The material keeps the flat colour with red and blue exchanged: the script's 0x0000FF is
  // stored as 0xFF0000. The swap is its own inverse, so the getter applies the same one; bits
  // above the low 24 are dropped.
  MaterialSetFlatColor(mat, SwapRedBlue(args.Int(2)));
  MarkChanged(s, mat);
  return args.Answer(IntValue(0));
}

int Native_M3getMaterialTransparency(Machine* m) {
  Args args{m, 2};
  Session3d* s;
  Material* mat;
  if (!SessionMaterial(args, 1, &s, &mat)) return args.Answer(kNil);
  return args.Answer(IntValue(mat->transparency));
}

int Native_M3setMaterialTransparency(Machine* m) {
  Args args{m, 3};
  Session3d* s;
  Material* mat;
  // Read ahead of the tests, which is harmless: nil reads as -1 and is refused below. 0 and 255
  // are both accepted.
  int32_t t = args.Int(2);
  if (!SessionMaterial(args, 1, &s, &mat) || args.NilOrMinusOne(2) || t < 0 || t > 255) return args.Answer(kNil);
  MaterialSetTransparency(mat, t);
  MarkChanged(s, mat);
  return args.Answer(IntValue(0));
}

int Native_M3getMaterialColor(Machine* m) {
  Args args{m, 3};
  Session3d* s;
  Material* mat;
  if (!SessionMaterial(args, 1, &s, &mat)) return args.Answer(kNil);
  switch (args.Int(2)) {
    case 1: return args.Answer(IntValue(mat->faceColor1));
    case 2: return args.Answer(IntValue(mat->faceColor2));
    default: return args.Answer(kNil);
  }
}

int Native_M3setMaterialColor(Machine* m) {
  Args args{m, 4};
  Session3d* s;
  Material* mat;
  int32_t index = args.Int(2), c = args.Int(3);
  if (!SessionMaterial(args, 1, &s, &mat) || args.NilOrMinusOne(3) || (index != 1 && index != 2))
    return args.Answer(kNil);
  // Both references are bound to the same index, so the word and its floats cannot drift apart.
  int32_t& word = index == 1 ? mat->faceColor1 : mat->faceColor2;
  float* rgb = index == 1 ? mat->faceColor1Rgb : mat->faceColor2Rgb;
  // Unlike the flat colour, the word keeps the script's byte order, and getMaterialColor answers
  // it without a swap.
  word = c;
  // Red from the low byte.
  ColorChannels(SwapRedBlue(c), rgb);
  MarkChanged(s, mat);
  return args.Answer(IntValue(0));
}

// There is no session argument: the material is found from its handle alone and the session is not
// flagged.
int Native_M3setMaterialTransparencyOrder(Machine* m) {
  Args args{m, 2};
  Material* mat = MaterialFromHMat3d(m, args[0]);
  if (mat == nullptr || args.NilOrMinusOne(1)) return args.Answer(kNil);
  // Negative orders are raised to 0, so -5 is stored as 0; -1 was already refused together with
  // nil.
  mat->transparencyOrder = std::max(0, args.Int(1));
  return args.Answer(IntValue(0));
}

int Native_M3getMaterialTransparencyOrder(Machine* m) {
  Args args{m, 1};
  Material* mat = MaterialFromHMat3d(m, args[0]);
  return args.Answer(mat == nullptr ? kNil : IntValue(mat->transparencyOrder));
}

int Native_M3setMaterialAmbient(Machine* m) { return SetLightColor(m, &Material::ambient); }
int Native_M3getMaterialAmbient(Machine* m) { return GetLightColor(m, &Material::ambient); }
int Native_M3setMaterialDiffuse(Machine* m) { return SetLightColor(m, &Material::diffuse); }
int Native_M3getMaterialDiffuse(Machine* m) { return GetLightColor(m, &Material::diffuse); }
int Native_M3setMaterialSpecular(Machine* m) { return SetLightColor(m, &Material::specular); }
int Native_M3getMaterialSpecular(Machine* m) { return GetLightColor(m, &Material::specular); }

int Native_M3textureFromMaterial(Machine* m) { return TextureOfMaterial(m, 0); }
int Native_M3textureBISFromMaterial(Machine* m) { return TextureOfMaterial(m, 1); }
int Native_M3chgMaterialTexture(Machine* m) { return ChangeMaterialTexture(m, 0); }
int Native_M3chgMaterialTextureBIS(Machine* m) { return ChangeMaterialTexture(m, 1); }

int Native_M3getMaterialMultitex(Machine* m) {
  Args args{m, 2};
  Session3d* s;
  Material* mat;
  if (!SessionMaterial(args, 1, &s, &mat)) return args.Answer(kNil);
  // The inverse of the setter's scaling: a stored 0.5 answers 32768.
  return args.Answer(IntValue(RoundHalfUp(mat->textureBisAlpha * 65536.0f)));
}

int Native_M3setMaterialMultitex(Machine* m) {
  Args args{m, 3};
  Session3d* s;
  Material* mat;
  if (!SessionMaterial(args, 1, &s, &mat) || args.NilOrMinusOne(2)) return args.Answer(kNil);
  // 65536 stands for 1, so 32768 is stored as 0.5. Larger values are not clamped here.
  mat->textureBisAlpha = static_cast<float>(args.Int(2)) * kMultitexUnit;
  MarkChanged(s, mat);
  return args.Answer(IntValue(0));
}

int Native_M3fillMat(Machine* m) {
  Args args{m, 2};
  Session3d* s;
  Material* mat;
  if (!SessionMaterial(args, 1, &s, &mat)) return args.Answer(kNil);
  FillMaterialTextures(mat);
  // Set whether or not a texture was loaded, so the session looks at its materials again after
  // each fill.
  s->materialsChanged = s->checkMaterials = 1;
  return args.Answer(IntValue(0));
}

int Native_M3fillMatObj(Machine* m) {
  Args args{m, 2};
  Session3d* s = SessionFromS3d(m, args[0]);
  EngineObject* o = s == nullptr ? nullptr : ObjectFromH3d(m, args[1]);
  std::vector<Topology*> topologies;
  // The object itself must be a mesh with topologies to fill; its children are not visited.
  if (o == nullptr || o->type != kTypeMesh || !MeshTopologies(static_cast<MeshNode*>(o), &topologies))
    return args.Answer(kNil);
  FillTopologies(topologies);
  s->materialsChanged = s->checkMaterials = 1;
  return args.Answer(IntValue(0));
}

int Native_M3recursFillMatObj(Machine* m) {
  Args args{m, 2};
  Session3d* s = SessionFromS3d(m, args[0]);
  SceneNode* node = s == nullptr ? nullptr : SceneNodeFromH3d(m, args[1]);
  if (node == nullptr) return args.Answer(kNil);
  std::vector<Topology*> topologies;
  // A node that is no mesh, or a mesh without a displayed topology, is no error here: its
  // descendants are filled anyway.
  if (node->type == kTypeMesh && MeshTopologies(static_cast<MeshNode*>(node), &topologies)) FillTopologies(topologies);
  FillSubtreeMaterials(node);
  s->materialsChanged = s->checkMaterials = 1;
  return args.Answer(IntValue(0));
}

int Native_M3shiftTextureXY(Machine* m) {
  Args args{m, 5};
  if (args.NilOrMinusOne(3) || args.NilOrMinusOne(4)) return args.Answer(kNil);
  // The integer unit is 1/256 of the texture's width or height: 64 shifts by 0.25.
  return ShiftTexture(args, static_cast<float>(args.Int(3)) * kTexelShift,
                      static_cast<float>(args.Int(4)) * kTexelShift);
}

int Native_M3shiftTextureXYF(Machine* m) {
  Args args{m, 5};
  // Only nil is refused: in the float form -1.0 is an ordinary shift by one whole texture.
  if (args.Nil(3) || args.Nil(4)) return args.Answer(kNil);
  return ShiftTexture(args, ValueToFloat(args[3]), ValueToFloat(args[4]));
}

int Native_M3saveMat(Machine* m) {
  Args args{m, 2};
  Session3d* s;
  Material* mat;
  if (!SessionMaterial(args, 1, &s, &mat)) return args.Answer(kNil);
  // The lambda holds s and mat by reference, so it has to run before this native returns.
  return AnswerSceneText(args, m, [&](const SceneWriteSink& sink) { SceneSaveMaterial(s, sink, mat); });
}
