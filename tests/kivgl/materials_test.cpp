// The material natives on a software session: defaults, the colour and type
// encodings, lists of a session's and an object's materials, copies, the
// faces' materials and texture coordinates, textures and their files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/material.h"
#include "engine/mesh.h"
#include "engine/session.h"
#include "engine/texture.h"
#include "engine/topology.h"
#include "kernel/natives.h"
#include "kivgl/kivgl_fixture.h"
#include "natives/conventions.h"
#include "natives/topologies.h"

namespace {

// The helpers hand out stack slots instead of handles or pointers. Arg::Held passes the value in a
// slot to a native, and MaterialAt and TopologyOf resolve it to the engine's object.
class MaterialsTest : public KivGlSessionFilesTest {
 protected:
  int32_t NewMaterial(const char* name) { return Keep(CallNative(m, N("M3createMaterial"), {S3d(), name})); }
  Material* MaterialAt(int32_t slot) { return MaterialFromHMat3d(m, StackGetAt(m, slot, 0)); }
  // The names of the objects behind a list of handles; "nil" for nil.
  std::vector<std::string> Names(Value list) {
    std::vector<std::string> names;
    for (Value c = list; c != kNil; c = ListTail(m, c)) {
      EngineObject* o = ResourceFromHandle(m, ListHead(m, c));
      // The nil check decides before o->name is read, so a nil element never dereferences its
      // object.
      names.push_back(ListHead(m, c) == kNil ? "nil" : o->name);
    }
    return names;
  }
  // A nil list and an empty one both give an empty vector here, so the tests that expect nil use
  // ShowCall instead.
  std::vector<std::string> ListNames(const char* native, const std::vector<Arg>& args) {
    return Names(CallNative(m, N(native), args));
  }
  int32_t Object(const char* name) { return Keep(CallNative(m, N("M3getObj"), {S3d(), name})); }
  // The cast is unchecked: the slot must hold a mesh. A shell such as S would be read as the wrong
  // type.
  Topology* TopologyOf(int32_t mesh) {
    return static_cast<MeshNode*>(ObjectFromH3d(m, StackGetAt(m, mesh, 0)))->displayedTopology;
  }
};

// These blocks go before the meshes in the loaded text, so that the material names exist when the
// faces refer to them.
const char* kMaterials = "material m1 {\n}\nmaterial m2 {\n}\nmaterial m3 {\n}\n";
// Faces of T use m1, m2, m1, m3; U has none; V uses m1 and m2.
const char* kMeshes =
    "topo T {\n0 0 0\n100 0 0\n0 100 0\nm1\n0 1 2\nm2\n0 1 2\nm1\n0 1 2\nm3\n0 1 2\n}\n"
    "topo U {\n0 0 0\n}\n"
    "topo V {\n0 0 0\n100 0 0\n0 100 0\nm1\n0 1 2\nm2\n0 1 2\n}\n"
    "mesh A {\n0 0 0 0 0 0\ntopo T\n}\n"
    "mesh Bare {\n0 0 0 0 0 0\ntopo U\n}\n"
    "shell S {\n0 0 0 0 0 0\nmesh S1 {\n0 0 0 0 0 0\ntopo V\n}\nmesh S2 {\n0 0 0 0 0 0\ntopo V\n}\n}\n";

TEST_P(MaterialsTest, ANewMaterialAnswersItsDefaults) {
  int32_t stone = NewMaterial("stone");
  Arg h = Arg::Held(stone);
  // 16777215 is 0xFFFFFF, white. The type 8 is what the saved text writes as LIGHT, and the
  // multitexture value is in 65536ths, so 32768 stands for 0.5.
  CheckNativeCases(m, {
                          {"M3getType", N("M3getType"), {S3d(), h}, "8"},
                          {"M3getRealType", N("M3getRealType"), {S3d(), h}, "8"},
                          {"M3getMaterialFlat", N("M3getMaterialFlat"), {S3d(), h}, "16777215"},
                          {"M3getMaterialTransparency", N("M3getMaterialTransparency"), {S3d(), h}, "1"},
                          {"M3getMaterialAmbient", N("M3getMaterialAmbient"), {S3d(), h}, "16777215"},
                          {"M3getMaterialDiffuse", N("M3getMaterialDiffuse"), {S3d(), h}, "16777215"},
                          {"M3getMaterialSpecular", N("M3getMaterialSpecular"), {S3d(), h}, "0"},
                          {"M3getMaterialMultitex", N("M3getMaterialMultitex"), {S3d(), h}, "32768"},
                          {"M3getMaterialTransparencyOrder", N("M3getMaterialTransparencyOrder"), {h}, "0"},
                          {"M3getMaterialColor 1", N("M3getMaterialColor"), {S3d(), h, I(1)}, "16777215"},
                          {"M3getMaterialColor 2", N("M3getMaterialColor"), {S3d(), h, I(2)}, "16777215"},
                          {"M3getMaterialColor 3", N("M3getMaterialColor"), {S3d(), h, I(3)}, "nil"},
                          {"M3textureFromMaterial", N("M3textureFromMaterial"), {S3d(), h}, "nil"},
                          {"M3textureBISFromMaterial", N("M3textureBISFromMaterial"), {S3d(), h}, "nil"},
                          {"M3materialName", N("M3materialName"), {S3d(), h}, "\"stone\""},
                          {"M3materialCount", N("M3materialCount"), {S3d(), h}, "0"},
                          {"M3saveMat",
                           N("M3saveMat"),
                           {S3d(), h},
                           "\"material stone {\\ncolor ffffff\\nfacecolor1 ffffff\\nfacecolor2 ffffff\\ntype "
                           "LIGHT\\n}\\n\""},
                          {"M3saveMaterial",
                           N("M3saveMaterial"),
                           {S3d(), h},
                           "\"material stone {\\ncolor ffffff\\nfacecolor1 ffffff\\nfacecolor2 ffffff\\ntype "
                           "LIGHT\\n}\\n\""},
                      });
  // Transparency counts down from opaque in 255ths: 255 - 254 = 1, which is the default read
  // above.
  EXPECT_EQ(MaterialAt(stone)->alpha, 254.0f / 255.0f);
  EXPECT_EQ(Session()->materials.count, 1);
}

TEST_P(MaterialsTest, SettersTheirEncodingsAndRefusals) {
  int32_t mat = NewMaterial("m");
  Arg h = Arg::Held(mat);
  struct Row {
    const char* setter;
    std::vector<Arg> extra;  // after the S3d and the material
    const char* answer;
    const char* getter;
    std::vector<Arg> getterExtra;
    const char* readBack;
  };
  // The rows run in order on one material. A refused row therefore reads back the value that an
  // earlier row stored, which shows that the refusal changed nothing. -3 is taken as a type
  // although 513 is not, and type 1 has the real type 0 because no texture is set.
  const std::vector<Row> rows = {
      {"M3setMaterialFlat", {I(0x0000FF)}, "0", "M3getMaterialFlat", {}, "255"},
      {"M3setMaterialFlat", {I(-1)}, "nil", "M3getMaterialFlat", {}, "255"},
      {"M3setMaterialAmbient", {I(0xFF0000)}, "0", "M3getMaterialAmbient", {}, "16711680"},
      {"M3setMaterialDiffuse", {I(0x00FF00)}, "0", "M3getMaterialDiffuse", {}, "65280"},
      {"M3setMaterialSpecular", {I(0x808080)}, "0", "M3getMaterialSpecular", {}, "8421504"},
      {"M3setMaterialSpecular", {kNilArg}, "nil", "M3getMaterialSpecular", {}, "8421504"},
      {"M3setMaterialColor", {I(1), I(0x0000FF)}, "0", "M3getMaterialColor", {I(1)}, "255"},
      {"M3setMaterialColor", {I(2), I(0x123456)}, "0", "M3getMaterialColor", {I(2)}, "1193046"},
      {"M3setMaterialColor", {I(3), I(5)}, "nil", "M3getMaterialColor", {I(1)}, "255"},
      {"M3setMaterialColor", {I(1), I(-1)}, "nil", "M3getMaterialColor", {I(1)}, "255"},
      {"M3setMaterialTransparency", {I(255)}, "0", "M3getMaterialTransparency", {}, "255"},
      {"M3setMaterialTransparency", {I(256)}, "nil", "M3getMaterialTransparency", {}, "255"},
      {"M3setMaterialTransparency", {I(-1)}, "nil", "M3getMaterialTransparency", {}, "255"},
      {"M3setType", {I(512)}, "0", "M3getType", {}, "512"},
      {"M3setType", {I(513)}, "nil", "M3getType", {}, "512"},
      {"M3setType", {I(-3)}, "0", "M3getType", {}, "-3"},
      {"M3setType", {I(1)}, "0", "M3getRealType", {}, "0"},
      {"M3setMaterialMultitex", {I(65536)}, "0", "M3getMaterialMultitex", {}, "65536"},
      {"M3setMaterialMultitex", {I(98304)}, "0", "M3getMaterialMultitex", {}, "98304"},
  };
  for (const Row& r : rows) {
    // Both calls start with the session and the material; the row adds only what differs.
    std::vector<Arg> set = {S3d(), h}, get = {S3d(), h};
    set.insert(set.end(), r.extra.begin(), r.extra.end());
    get.insert(get.end(), r.getterExtra.begin(), r.getterExtra.end());
    EXPECT_EQ(ShowCall(m, N(r.setter), set), r.answer) << r.setter;
    EXPECT_EQ(ShowCall(m, N(r.getter), get), r.readBack) << r.setter << " then " << r.getter;
  }
  Material* mm = MaterialAt(mat);
  // The natives take red in the lowest byte, so 0x0000FF gives the floats 1, 0, 0.
  EXPECT_EQ(std::vector<float>(mm->flatColorRgb, mm->flatColorRgb + 3), (std::vector<float>{1, 0, 0}));
  // The packed field has the bytes the other way round, with red on top.
  EXPECT_EQ(mm->flatColor, 0xFF0000);
  EXPECT_EQ(std::vector<float>(mm->faceColor1Rgb, mm->faceColor1Rgb + 3), (std::vector<float>{1, 0, 0}));
  EXPECT_EQ(mm->ambient[3], 1.0f);
  // Transparency 255 is the last accepted value, and (255 - 255) / 255 = 0. The refused 256 and -1
  // did not disturb it.
  EXPECT_EQ(mm->alpha, 0.0f);
  // 98304 / 65536 = 1.5, so the weight of the second texture may go above 1.
  EXPECT_EQ(mm->textureBisAlpha, 1.5f);
  EXPECT_EQ(mm->changed, 1);
  ASSERT_NE(mm->colorRamp, nullptr);  // a software session keeps its ramp
  // A negative order is answered with 0, as a success, yet the stored order is 0 and not -5.
  EXPECT_EQ(ShowCall(m, N("M3setMaterialTransparencyOrder"), {h, I(-5)}), "0");
  EXPECT_EQ(mm->transparencyOrder, 0);
  EXPECT_EQ(ShowCall(m, N("M3setMaterialTransparencyOrder"), {h, I(3)}), "0");
  EXPECT_EQ(ShowCall(m, N("M3getMaterialTransparencyOrder"), {h}), "3");
  // The transparency order natives take no session, so the nil here stands for the material.
  EXPECT_EQ(ShowCall(m, N("M3setMaterialTransparencyOrder"), {kNilArg, I(3)}), "nil");
  // Nil sessions and materials.
  for (const char* native : {"M3getType", "M3getMaterialFlat", "M3materialName", "M3saveMat", "M3fillMat"}) {
    EXPECT_EQ(ShowCall(m, N(native), {kNilArg, h}), "nil") << native;
    EXPECT_EQ(ShowCall(m, N(native), {S3d(), kNilArg}), "nil") << native;
  }
  EXPECT_EQ(ShowCall(m, N("M3createMaterial"), {S3d(), kNilArg}), "nil");
}

TEST_P(MaterialsTest, SavedTextWritesTypesTexturesAndLoadsBack) {
  int32_t mat = NewMaterial("");
  Arg h = Arg::Held(mat);
  // The image must exist before M3createTexture, which takes it by file name.
  Convert("-size 32x32 xc:red PNG24:", "a.png");
  int32_t tex = Keep(CallNative(m, N("M3createTexture"), {S3d(), "a.png"}));
  ASSERT_EQ(ShowCall(m, N("M3chgMaterialTexture"), {S3d(), h, Arg::Held(tex)}), "0");
  ASSERT_EQ(ShowCall(m, N("M3chgMaterialTextureBIS"), {S3d(), h, Arg::Held(tex)}), "0");
  // This comes after the textures because it replaces the whole type; any bits that the texture
  // calls had set are lost. The light bit is left out, so the text below says NOLIGHT.
  ASSERT_EQ(ShowCall(m, N("M3setType"), {S3d(), h, I(MAT_TEXTURED | MAT_GOURAUD | MAT_TRANSP | MAT_ENV)}), "0");
  ASSERT_EQ(ShowCall(m, N("M3setMaterialTransparency"), {S3d(), h, I(40)}), "0");
  ASSERT_EQ(ShowCall(m, N("M3setMaterialFlat"), {S3d(), h, I(0x0000FF)}), "0");
  const char* text =
      "\"material _ {\\ncolor ff0000\\nfacecolor1 ffffff\\nfacecolor2 ffffff\\ntexture a.png\\ntexturebis a.png "
      "0.500000\\ntype NOLIGHT\\ntype GOURAUD\\ntype TEXTURED\\ntype ENV\\ntype TRANSPARENCY40\\n}\\n\"";
  EXPECT_EQ(ShowCall(m, N("M3saveMat"), {S3d(), h}), text);
  // The count is of uses, not of materials: the one material holds this texture both as its first
  // and as its second.
  EXPECT_EQ(ShowCall(m, N("M3materialCount"), {S3d(), Arg::Held(tex)}), "2");
  EXPECT_EQ(ShowCall(m, N("M3textureFromMaterial"), {S3d(), h}), Show(m, StackGetAt(m, tex, 0)));
  // The text loads back as the same material.
  std::string body = Show(m, CallNative(m, N("M3saveMat"), {S3d(), h}));
  // Show puts quotes around the string and escapes its line ends. The first and last characters go
  // here, and the loop below turns each backslash and n back into a line end.
  body = body.substr(1, body.size() - 2);
  std::string plain;
  // The comma expression steps over the n as well. Looking at i + 1 is fine on the last character,
  // since std::string allows reading the terminating null there.
  for (size_t i = 0; i < body.size(); i++) plain += body[i] == '\\' && body[i + 1] == 'n' ? (i++, '\n') : body[i];
  ASSERT_EQ(ShowCall(m, N("M3loadString"), {S3d(), plain, kNilArg}), "0");
  int32_t back = Keep(CallNative(m, N("M3getMat"), {S3d(), "_"}));
  // The set type was 23, and the loader adds 128 for the texturebis line: 23 + 128 = 151.
  EXPECT_EQ(ShowCall(m, N("M3getType"), {S3d(), Arg::Held(back)}), "151");
  // The text has red first, as ff0000, while the native answers with red in the low byte, as 255.
  EXPECT_EQ(ShowCall(m, N("M3getMaterialFlat"), {S3d(), Arg::Held(back)}), "255");
  // Removing the texture keeps the bit; the real type drops it.
  ASSERT_EQ(ShowCall(m, N("M3chgMaterialTexture"), {S3d(), h, kNilArg}), "0");
  EXPECT_EQ(ShowCall(m, N("M3getType"), {S3d(), h}), "23");
  // The texture bit is 1, so 23 without it is 22.
  EXPECT_EQ(ShowCall(m, N("M3getRealType"), {S3d(), h}), "22");
  EXPECT_EQ(ShowCall(m, N("M3textureFromMaterial"), {S3d(), h}), "nil");
}

TEST_P(MaterialsTest, ListsFindsAndCopies) {
  ASSERT_EQ(ShowCall(m, N("M3loadString"), {S3d(), std::string(kMaterials) + kMeshes, kNilArg}), "0");
  // This second m2 is made after the load, so the faces of T and V still point to the older one.
  // The checks below depend on the two sharing a name.
  int32_t newer = NewMaterial("m2");
  using Names = std::vector<std::string>;
  // The session's list runs from oldest to newest and keeps both materials named m2.
  EXPECT_EQ(ListNames("M3listALLMaterials", {S3d()}), (Names{"m1", "m2", "m3", "m2"}));
  int32_t a = Object("A"), bare = Object("Bare"), shell = Object("S");
  // T has four faces but m1 appears once: the list holds each material once, in the order of first
  // use.
  EXPECT_EQ(ListNames("M3listOfMaterials", {S3d(), Arg::Held(a)}), (Names{"m1", "m2", "m3"}));
  EXPECT_EQ(ShowCall(m, N("M3listOfMaterials"), {S3d(), Arg::Held(bare)}), "nil");
  // A shell has no topology of its own. Only the recursive native goes down to S1 and S2, and it
  // still lists their shared materials once.
  EXPECT_EQ(ShowCall(m, N("M3listOfMaterials"), {S3d(), Arg::Held(shell)}), "nil");
  EXPECT_EQ(ListNames("M3recListOfMaterials", {S3d(), Arg::Held(shell)}), (Names{"m1", "m2"}));
  // The newest of a name; the list of a session without materials is nil.
  EXPECT_EQ(MaterialFromHMat3d(m, CallNative(m, N("M3getMat"), {S3d(), "m2"})), MaterialAt(newer));
  // Names are matched with their case.
  EXPECT_EQ(ShowCall(m, N("M3getMat"), {S3d(), "M2"}), "nil");
  int32_t other = Keep(CallNative(m, N("M3create"), {I(kChannel), I(0), I(0), I(0), I(0), I(0)}));
  EXPECT_EQ(ShowCall(m, N("M3listALLMaterials"), {Arg::Held(other)}), "nil");

  // A copy carries every setting but the name; faces keep their materials.
  int32_t m3 = Keep(CallNative(m, N("M3getMat"), {S3d(), "m3"}));
  ASSERT_EQ(ShowCall(m, N("M3setMaterialSpecular"), {S3d(), Arg::Held(m3), I(0x102030)}), "0");
  int32_t copy = Keep(CallNative(m, N("M3copyMaterial"), {S3d(), Arg::Held(m3), "c"}));
  EXPECT_EQ(ShowCall(m, N("M3materialName"), {S3d(), Arg::Held(copy)}), "\"c\"");
  EXPECT_EQ(ShowCall(m, N("M3getMaterialSpecular"), {S3d(), Arg::Held(copy)}), "1056816");
  EXPECT_EQ(ShowCall(m, N("M3materialCount"), {S3d(), Arg::Held(copy)}), "0");

  // The object's own copy: m3 has one face, m1 two.
  int32_t m1 = Keep(CallNative(m, N("M3getMat"), {S3d(), "m1"}));
  // A single face in the object uses m3, so no copy is made and the same handle comes back.
  EXPECT_EQ(ShowCall(m, N("M3copyObjMaterial"), {S3d(), Arg::Held(a), Arg::Held(m3)}), Show(m, StackGetAt(m, m3, 0)));
  // No face of A uses this material, so there is nothing to copy.
  EXPECT_EQ(ShowCall(m, N("M3copyObjMaterial"), {S3d(), Arg::Held(a), Arg::Held(copy)}), "nil");
  // Two faces of A use m1, so this makes a new material of the same name and moves both faces to
  // it.
  int32_t own = Keep(CallNative(m, N("M3copyObjMaterial"), {S3d(), Arg::Held(a), Arg::Held(m1)}));
  Topology* t = TopologyOf(a);
  EXPECT_EQ(t->faces[0].material, MaterialAt(own));
  EXPECT_EQ(t->faces[2].material, MaterialAt(own));
  EXPECT_EQ(MaterialAt(own)->name, "m1");
  // The references follow the faces: m1 had three, two from T and one from V, and two of them
  // moved to the new material.
  EXPECT_EQ(MaterialAt(own)->refCount, 2);
  EXPECT_EQ(MaterialAt(m1)->refCount, 1);  // V's face: its two meshes share it
  EXPECT_EQ(t->groupsChanged, 1);

  // Changing the faces of m2 to m3 in A, then in a topology handle.
  EXPECT_EQ(ShowCall(m, N("M3chgObjMaterial"), {S3d(), Arg::Held(a), Arg::Held(newer), Arg::Held(m3)}), "0");
  int32_t m2 = Keep(CallNative(m, N("M3getMat"), {S3d(), "m2"}));
  EXPECT_EQ(t->faces[1].material->name, "m2");  // the older m2, not the handle given
  // The shell is refused because it has no topology, although the meshes below it do use
  // materials.
  EXPECT_EQ(ShowCall(m, N("M3chgObjMaterial"), {S3d(), Arg::Held(shell), Arg::Held(m2), Arg::Held(m3)}), "nil");
  EXPECT_EQ(ShowCall(m, N("M3chgObjMaterial"), {S3d(), Arg::Held(a), kNilArg, Arg::Held(m3)}), "nil");
}

TEST_P(MaterialsTest, ShiftedTextureCoordinatesAndTheirRanges) {
  ASSERT_EQ(ShowCall(m, N("M3loadString"), {S3d(), std::string(kMaterials) + kMeshes, kNilArg}), "0");
  int32_t a = Object("A");
  int32_t m1 = Keep(CallNative(m, N("M3getMat"), {S3d(), "m1"}));
  Topology* t = TopologyOf(a);
  // Integer shifts are in 256ths of the texture, so 256 moves u by 1.0: the face's corners go from
  // 0 and 1 to 1 and 2.
  EXPECT_EQ(ShowCall(m, N("M3shiftTextureXY"), {S3d(), Arg::Held(a), Arg::Held(m1), I(256), I(0)}), "0");
  EXPECT_EQ(t->faces[0].uv1[0].u, 1.0f);
  EXPECT_EQ(t->faces[0].uv1[1].u, 2.0f);
  // The flag covers the whole face, so one corner at 2.0 clears it. V was shifted by 0 and stays
  // in range.
  EXPECT_EQ(t->faces[0].uv1InRangeU, 0);
  EXPECT_EQ(t->faces[0].uv1InRangeV, 1);
  EXPECT_EQ(t->faces[1].uv1[1].u, 1.0f);  // m2's face untouched
  EXPECT_EQ(t->faces[0].uv2[1].u, 1.0f);  // the second set too
  EXPECT_EQ(t->isStatic, 0);
  // The float native counts in whole textures: u returns from 2.0 to 1.0 and v goes from 1.0 to
  // 1.25.
  EXPECT_EQ(ShowCall(m, N("M3shiftTextureXYF"), {S3d(), Arg::Held(a), Arg::Held(m1), F(-1.0f), F(0.25f)}), "0");
  EXPECT_EQ(t->faces[2].uv1[1].u, 1.0f);
  EXPECT_EQ(t->faces[2].uv1[2].v, 1.25f);
  // The ranges are worked out again after each shift, so a flag can come back. A coordinate of
  // exactly 1.0 is still in range.
  EXPECT_EQ(t->faces[2].uv1InRangeU, 1);
  EXPECT_EQ(t->faces[2].uv1InRangeV, 0);
  CheckNativeCases(
      m, {
             {"integer nil", N("M3shiftTextureXY"), {S3d(), Arg::Held(a), Arg::Held(m1), I(-1), I(0)}, "nil"},
             {"float nil", N("M3shiftTextureXYF"), {S3d(), Arg::Held(a), Arg::Held(m1), kNilArg, F(0)}, "nil"},
             {"no topology", N("M3shiftTextureXY"), {S3d(), Arg::Held(Object("S")), Arg::Held(m1), I(1), I(1)}, "nil"},
         });
}

TEST_P(MaterialsTest, FillsLoadTexturesFromThePartitions) {
  Convert("-size 64x64 xc:\"rgb(10,20,30)\" PNG24:", "t.png");
  // At load time t.png exists and missing.png does not, so M gets its second texture without its
  // first. The mesh sits two shells deep to test the recursion.
  const std::string scene =
      std::string("material M {\ntexture missing.png\ntexturebis t.png 0.5\n}\n") +
      "material N {\ntexture t.png\n}\n"
      "topo T {\n0 0 0\n100 0 0\n0 100 0\nM\n0 1 2\nN\n0 1 2\n}\n"
      "shell S {\n0 0 0 0 0 0\nshell Inner {\n0 0 0 0 0 0\nmesh A {\n0 0 0 0 0 0\ntopo T\n}\n}\n}\n";
  ASSERT_EQ(ShowCall(m, N("M3loadString"), {S3d(), scene, kNilArg}), "0");
  int32_t mat = Keep(CallNative(m, N("M3getMat"), {S3d(), "M"}));
  Material* mm = MaterialAt(mat);
  // The second texture loaded, the primary did not: the real type shows neither.
  EXPECT_EQ(ShowCall(m, N("M3getType"), {S3d(), Arg::Held(mat)}), "137");
  EXPECT_EQ(ShowCall(m, N("M3getRealType"), {S3d(), Arg::Held(mat)}), "8");
  // The fill answers 0 even though the file is still absent, so only the texture's loaded field
  // tells whether it worked.
  EXPECT_EQ(ShowCall(m, N("M3fillMat"), {S3d(), Arg::Held(mat)}), "0");
  EXPECT_EQ(mm->texture->loaded, 0);
  Convert("-size 32x32 xc:blue PNG24:", "missing.png");
  // The flags are cleared so that the checks below can only see what the recursive fill sets.
  Session()->materialsChanged = Session()->checkMaterials = 0;
  mm->changed = 0;
  // A loaded texture not marked for reload is not read again.
  Texture* bis = mm->textureBis;
  // The address of the pixel buffer stands for its identity: finding the same one afterwards shows
  // that the buffer was not replaced.
  const uint8_t* before = bis->softPixels.get();
  int32_t shell = Keep(CallNative(m, N("M3getObj"), {S3d(), "S"}));
  // A fill tries an unloaded texture again, and the file exists by now. The call gets from S
  // through Inner to the mesh A.
  EXPECT_EQ(ShowCall(m, N("M3recursFillMatObj"), {S3d(), Arg::Held(shell)}), "0");
  EXPECT_EQ(mm->texture->loaded, 1);
  EXPECT_EQ(bis->softPixels.get(), before);
  EXPECT_EQ(mm->changed, 1);
  EXPECT_EQ(Session()->checkMaterials, 1);
  EXPECT_EQ(ShowCall(m, N("M3getRealType"), {S3d(), Arg::Held(mat)}), "137");
  // The pixels are stored as red, green, blue, so the blue image starts with 0, 0, 255. Reading
  // them as int makes a failure print numbers and not characters.
  EXPECT_EQ(std::vector<int>(mm->texture->softPixels.get(), mm->texture->softPixels.get() + 3),
            (std::vector<int>{0, 0, 255}));
  int32_t mesh = Keep(CallNative(m, N("M3getObj"), {S3d(), "A"}));
  EXPECT_EQ(ShowCall(m, N("M3fillMatObj"), {S3d(), Arg::Held(mesh)}), "0");
  // The plain native looks only at the object itself, so it refuses the shell that the recursive
  // one accepted.
  EXPECT_EQ(ShowCall(m, N("M3fillMatObj"), {S3d(), Arg::Held(shell)}), "nil");
}

INSTANTIATE_NATIVE_TEST(MaterialsTest);

}  // namespace
