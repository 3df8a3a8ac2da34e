// A session frees its topologies, materials and textures when it goes, so
// no native may link one session's objects to another session's resources:
// they would be freed under the objects that hold them.
#include <gtest/gtest.h>

#include "engine/mesh.h"
#include "engine/texture.h"
#include "kivgl/geometry_fixture.h"

namespace {

// Two sessions live side by side, and each native that could join an object of one to a resource
// of the other is called with such a mix and has to answer nil, or leave the foreign entry out.
// The foreign handles are made first, then the session's own topology and meshes, then a table of
// cases runs over them. At the end the second session is destroyed and the first one's objects are
// inspected, so a link that slipped through would show.
class SessionResourcesTest : public GeometryTest {};

TEST_P(SessionResourcesTest, AnotherSessionsResourcesAreNotLinked) {
  int32_t other = Keep(CallNative(m, N("M3create"), {I(kChannel), I(0), I(0), I(0), I(0), I(0)}));
  const Arg there = Arg::Held(other);
  // The material brings a texture with it, so the first entries of both tables can serve as
  // foreign handles.
  ASSERT_EQ(ShowCall(m, N("M3loadString"), {there, "material X {\ntexture t.png\n}\n", kNilArg}), "0");
  Session3d* otherSession = SessionFromS3d(m, StackGetAt(m, other, 0));
  const Arg foreignMat = Arg::Held(Keep(HandleOfObject(m, StackGetAt(m, other, 0), S3dMaterials,
                                                       static_cast<Material*>(otherSession->materials.items[0]))));
  const Arg foreignTex = Arg::Held(Keep(
      HandleOfObject(m, StackGetAt(m, other, 0), S3dTextures, static_cast<Texture*>(otherSession->textures.items[0]))));
  int32_t foreignTopo = Keep(CallNative(m, N("M3createTopo"), {there}));
  // Three vertices make the indices 0, 1, 2 valid in the foreign topology, so a nil for a face
  // there does not come from a bad index.
  for (int32_t z = 0; z < 3; z++)
    ASSERT_NE(ShowCall(m, N("M3topoAddVertex"), {there, Arg::Held(foreignTopo), Vec(z, 1, 0)}), "nil");
  int32_t topo = NewTopo({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  ASSERT_EQ(AddFace(topo, 0, 1, 2), "0");
  int32_t mesh = Keep(CallNative(m, N("M3createMesh"), {S3d(), Arg::Held(topo)}));
  // A second mesh, for the level list, so that the first keeps its plain base topology for the
  // check at the end.
  int32_t lod = Keep(CallNative(m, N("M3createMesh"), {S3d(), Arg::Held(topo)}));
  ASSERT_EQ(Call("M3meshSetType", {S3d(), Arg::Held(lod), I(2)}), "0");
  const Arg corners = Corners({0, 0, 255, 0, 0, 255});
  // The mix is tried both ways round: the first session with foreign resources, and the other
  // session with this one's topology or material.
  CheckNativeCases(
      m,
      {
          {"mesh of a foreign topology", N("M3createMesh"), {S3d(), Arg::Held(foreignTopo)}, "nil"},
          {"foreign topology set", N("M3meshSetTopology"), {S3d(), Arg::Held(mesh), Arg::Held(foreignTopo)}, "nil"},
          {"face of a foreign material",
           N("M3topoAddFace"),
           {S3d(), Arg::Held(topo), Vec(0, 1, 2), corners, kNilArg, foreignMat},
           "nil"},
          {"own material on a foreign topology",
           N("M3topoAddFace"),
           {there, Arg::Held(foreignTopo), Vec(0, 1, 2), corners, kNilArg, Mat(0)},
           "nil"},
          {"foreign face material", N("M3setFaceMaterial"), {S3d(), Arg::Held(topo), I(0), foreignMat}, "nil"},
          {"foreign texture", N("M3chgMaterialTexture"), {S3d(), Mat(0), foreignTex}, "nil"},
          {"foreign second texture", N("M3chgMaterialTextureBIS"), {S3d(), Mat(0), foreignTex}, "nil"},
          {"foreign material swapped in", N("M3chgObjMaterial"), {S3d(), Arg::Held(mesh), Mat(0), foreignMat}, "nil"},
          {"own material into a foreign topology",
           N("M3chgObjMaterial"),
           {there, Arg::Held(topo), foreignMat, foreignMat},
           "nil"},
          {"copy into a foreign topology", N("M3copyObjMaterial"), {there, Arg::Held(topo), Mat(0)}, "nil"},
          {"texture copy for a foreign material", N("M3copyMaterialTexture"), {there, Mat(0)}, "nil"},
          {"foreign material read", N("M3getMaterialColor"), {S3d(), foreignMat, I(0)}, "nil"},
          {"foreign texture read", N("M3textureGetType"), {S3d(), foreignTex}, "nil"},
          // The foreign entry is left out of the list, the own one kept.
          {"foreign level",
           N("M3meshSetMultiTopo"),
           {S3d(), Arg::Held(lod), L({T({Arg::Held(foreignTopo), I(100)}), T({Arg::Held(topo), I(200)})})},
           "0"},
      });
  auto* lodMesh = static_cast<MeshNode*>(Object(lod));
  // Of the two entries passed, the foreign one at 100 and the own one at 200, one remains.
  ASSERT_EQ(lodMesh->lodTopologies.size(), 1u);
  EXPECT_EQ(lodMesh->lodTopologies[0], Topo(topo));
  // With the other session gone, this one's objects hold only its own.
  ASSERT_EQ(ShowCall(m, N("M3destroy"), {there}), "0");
  // From here the foreign handles must not be used; what is read below belongs to the first
  // session.
  EXPECT_EQ(static_cast<MeshNode*>(Object(mesh))->baseTopology, Topo(topo));
  // A face that had taken the foreign material would hold a pointer that is not in this session's
  // list.
  for (const TopologyFace& f : Topo(topo)->faces) EXPECT_TRUE(PtrListHas(Session()->materials, f.material));
  const auto* material = static_cast<const Material*>(Session()->materials.items[0]);
  // Material 0 was the target of both texture calls, so either one taking effect would leave a
  // pointer here.
  EXPECT_EQ(material->texture, nullptr);
  EXPECT_EQ(material->textureBis, nullptr);
}

INSTANTIATE_NATIVE_TEST(SessionResourcesTest);

}  // namespace
