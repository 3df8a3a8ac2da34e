// Procedural topologies: a callback's answer turned into a topology's
// vertices and faces, and callbacks run by the render natives from a script.
#include <gtest/gtest.h>

#include "engine/material.h"
#include "engine/topology.h"
#include "kernel/records2d.h"
#include "kivgl/kivgl_fixture.h"
#include "natives/conventions.h"
#include "natives/handles.h"
#include "natives/render_callbacks.h"

namespace {

// The smallest scene the tests need: mesh P draws topology T, whose one face uses the unlit red
// material M. The fixture takes entry 0 of the session's topology list for T, so T has to stay the
// first topology that this text makes.
const char kScene[] =
    "material M {\ncolor 0xff0000\ntype NOLIGHT\n}\n"
    "topo T {\n0 0 0\n1 0 0\n0 1 0\nM\n0 1 2\n}\n"
    "camera C {\n0 0 -500 0 0 0\n32 32 32 32\n10 2000 5000\n"
    "mesh P {\n0 0 500 0 0 0\ntopo T\n}\n}\n";

// The registered handle of the session's object of that name in a list.
Value HandleNamed(Machine* m, Value s3d, const PtrList& list, S3dField table, const std::string& name) {
  // Walks the engine's list by name, then goes from the object's slot to its handle in the given
  // table of the session's block. The answer is nil both when no object has the name and when the
  // object found has no handle registered.
  for (int32_t i = 0; i < list.count; i++) {
    auto* o = static_cast<EngineObject*>(list.items[i]);
    if (o->name != name) continue;
    int32_t t = RefBlock(KivKernel()->BlockGetField(m, RefBlock(s3d), table));
    int32_t h = FindObjectHandle(m, t, o->slot);
    return h < 0 ? kNil : RefValue(h);
  }
  return kNil;
}

// Each test gets a session with the scene loaded and T as the topology to overwrite. The session
// and material values stay on the machine's stack and are read back by their kept index, and S()
// and Topo() look their objects up anew at each use.
class RenderCallbackResultTest : public KivGlObjects<KivGlSoftTest> {
 protected:
  void SetUp() override {
    KivGlObjects<KivGlSoftTest>::SetUp();
    s3d_ = Keep(CallNative(m, N("M3create"), {kChannel, I(0), I(0), I(0), I(0), I(0)}));
    ASSERT_EQ(ShowCall(m, N("M3loadString"), {Arg::Held(s3d_), kScene, kNilArg}), "0");
    mat_ = Keep(HandleNamed(m, StackGetAt(m, s3d_, 0), S()->materials, S3dMaterials, "M"));
  }
  Session3d* S() { return SessionFromS3d(m, StackGetAt(m, s3d_, 0)); }
  Topology* Topo() { return static_cast<Topology*>(S()->topologies.items[0]); }
  Arg Mat() { return Arg::Held(mat_); }
  // The answer pushed and converted into the topology.
  void Apply(const Arg& answer) {
    // The converter takes no value argument, so the answer has to be on the stack before the call.
    // A failed assertion here leaves only this helper, and the calling test goes on.
    ASSERT_EQ(PushArg(m, answer), 0);
    // Cleared first, so that a 1 afterwards can only come from this conversion and not from
    // loading the scene or from an earlier answer.
    S()->topologiesChanged = 0;
    EXPECT_EQ(ApplyRenderCallbackResult(m, S(), Topo()), 0);
  }
  // Builds one vertex as a callback answers it: a tuple of three float coordinates, then the two
  // colours as integers.
  static Arg Vertex(float x, float y, float z, int32_t c1, int32_t c2) {
    return T({T({F(x), F(y), F(z)}), I(c1), I(c2)});
  }
  // Builds the 16 elements of a face: the material, then for each of the three corners its vertex
  // index and two pairs of texture coordinates. The parameter u sets the u of both pairs at the
  // second corner; above 1 it takes the face out of the plain texture range.
  Arg Face(int32_t a, int32_t b, int32_t c, float u = 1.0f) {
    return T({Mat(), I(a), F(0), F(0), F(0), F(0), I(b), F(u), F(0), F(u), F(0), I(c), F(0), F(1), F(0), F(1)});
  }
  int32_t s3d_ = 0, mat_ = 0;
};

TEST_P(RenderCallbackResultTest, VerticesAndFacesReplaceTheGeometry) {
  Apply(T({L({Vertex(100, 0, 50, 0xFF0000, 0x0000FF), Vertex(0, 0, 0, 0, 0), Vertex(0, 100, 0, 0, 0)}),
           L({Face(0, 1, 5, 2.0f)})}));
  Topology* t = Topo();
  ASSERT_EQ(t->vertexCount, 3);
  ASSERT_EQ(t->vertices.size(), 3u);
  // Positions are divided by 100 and z changes sign: (100, 0, 50) becomes (1, 0, -0.5). The
  // colours are split from the high byte down, so 0xFF0000 fills x and 0x0000FF fills z.
  const TopologyVertex& v = t->vertices[0];
  EXPECT_FLOAT_EQ(v.position.x, 1.0f);
  EXPECT_FLOAT_EQ(v.position.y, 0.0f);
  EXPECT_FLOAT_EQ(v.position.z, -0.5f);
  EXPECT_EQ(v.normal.SqLength(), 0.0f);
  EXPECT_FLOAT_EQ(v.color1.x, 1.0f);
  EXPECT_FLOAT_EQ(v.color1.z, 0.0f);
  EXPECT_FLOAT_EQ(v.color2.z, 1.0f);
  ASSERT_EQ(t->faceCount, 1);
  const TopologyFace& f = t->faces[0];
  // Only three vertices were given, yet index 5 is neither refused nor clamped. It is stored as it
  // came, and the face and the topology are both marked instead.
  EXPECT_EQ(f.vertexIndex[2], 5);
  EXPECT_EQ(f.ancestorRefs, 1);  // 5 counts on into the parent meshes
  EXPECT_EQ(t->usesAncestorVertices, 1);
  EXPECT_EQ(f.faceIndex, 0);
  EXPECT_FLOAT_EQ(f.uv1[1].u, 2.0f);
  EXPECT_FLOAT_EQ(f.uv2[2].v, 1.0f);
  EXPECT_EQ(f.uv1InRangeU, 0);  // 2.0 repeats the texture
  EXPECT_EQ(f.uv1InRangeV, 1);
  EXPECT_EQ(f.material->name, "M");
  // The scene's triangle used M as well, so a count of one means that the old face's reference is
  // gone and only the new face holds one.
  EXPECT_EQ(f.material->refCount, 1);
  EXPECT_EQ(S()->topologiesChanged, 1);
  EXPECT_EQ(t->geometryChanged, 1);
  EXPECT_EQ(t->groupsChanged, 1);
}

TEST_P(RenderCallbackResultTest, NilKeepsTheGeometryAndABadElementEndsTheConversion) {
  // A nil answer means no change, which differs from an answer with two empty lists: that one
  // empties the topology, as the first case below shows.
  Apply(kNilArg);
  EXPECT_EQ(Topo()->faceCount, 1);  // the scene's triangle
  EXPECT_EQ(S()->topologiesChanged, 0);
  // One answer, given as its vertex and face lists, with the counts that must be left after the
  // conversion.
  struct Case {
    const char* name;
    std::vector<Arg> vertices, faces;
    int32_t vertexCount, faceCount;
  };
  const Arg v = Vertex(0, 0, 0, 0, 0);
  // What came before the bad element is kept and the rest is dropped, even if it is well formed.
  // In "nil vertex" the third vertex is lost, leaving 1, and the face is not read either, though
  // its index 0 exists. In "no material" the first of three faces stays and the third is lost.
  const Case cases[] = {
      {"empty", {}, {}, 0, 0},
      {"nil vertex", {v, kNilArg, v}, {Face(0, 0, 0)}, 1, 0},
      {"nil position", {v, T({kNilArg, I(0), I(0)})}, {}, 1, 0},
      {"nil coordinate", {T({T({F(0), kNilArg, F(0)}), I(0), I(0)})}, {}, 0, 0},
      {"no material",
       {v, v, v},
       {Face(0, 1, 2),
        T({kNilArg, I(0), F(0), F(0), F(0), F(0), I(1), F(0), F(0), F(0), F(0), I(2), F(0), F(0), F(0), F(0)}),
        Face(0, 1, 2)},
       3,
       1},
      {"negative index", {v, v, v}, {Face(0, -1, 2)}, 3, 0},
  };
  // The cases share one topology, so each starts from what the last one left. The counts hold only
  // because a conversion replaces the geometry instead of adding to it, and the change is flagged
  // even when the conversion stops early.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Apply(T({L(c.vertices), L(c.faces)}));
    EXPECT_EQ(Topo()->vertexCount, c.vertexCount);
    EXPECT_EQ(Topo()->faceCount, c.faceCount);
    EXPECT_EQ(Topo()->faces.size(), static_cast<size_t>(c.faceCount));
    EXPECT_EQ(S()->topologiesChanged, 1);
  }
  // The materials of the replaced faces were released.
  EXPECT_EQ(static_cast<Material*>(S()->materials.items[0])->refCount, 0);
}

INSTANTIATE_NATIVE_TEST(RenderCallbackResultTest);

// The variable Answer picks what geometry returns: 0 the quad of two faces, 1 no change, and 2 two
// empty lists. Each callback prints when it runs and pixel prints one fixed point of the image, so
// the printed text records both the order of the calls and their effect on the picture.
const char kScript[] = R"(
typeof Mat = HMat3d;;
var Answer = 0;;

fun vertex(x, y)= [[x y 0.0] 0xff0000 0x0000ff];;
fun quad()= [(vertex 0.0 0.0) :: (vertex 400.0 0.0) :: (vertex 400.0 400.0) :: (vertex 0.0 400.0) :: nil
	[Mat 0 0.0 0.0 0.0 0.0 1 1.0 0.0 1.0 0.0 2 1.0 1.0 1.0 1.0] ::
	[Mat 0 0.0 0.0 0.0 0.0 2 1.0 1.0 1.0 1.0 3 0.0 1.0 0.0 1.0] :: nil];;
fun geometry(h)= _fooS strcat "called " itoa Answer;
	if Answer == 0 then quad else if Answer == 1 then CB_NOCHANGE else [nil nil];;
fun other(h)= _fooS "other"; CB_NOCHANGE;;

fun pixel(s, b)= _Surface2Bitmap b 0 0 s 0 0 64 64 nil; _fooS strcat "pixel " itoa _GETpixel24 b 44 20; 0;;

fun frames()=
	let M3create _channel 0 0 0 0 0 -> session in
	let _CRsurface _channel 64 64 -> surface in
	let _CRbitmap _channel 64 64 -> copy in
	let _CRbitmap _channel 64 64 -> scan in
	(
		M3loadString session "material M {\ncolor 0xff0000\ntype NOLIGHT\n}\ntopo T {\n0 0 0\n1 0 0\n0 1 0\nM\n0 1 2\n}\ntopo U {\n0 0 0\n1 0 0\n0 1 0\nM\n0 1 2\n}\ncamera C {\n0 0 -500 0 0 0\n32 32 32 32\n10 2000 5000\nmesh P {\n0 0 500 0 0 0\ntopo T\n}\nmesh Q {\n-300 0 500 0 0 0\n0 0 0\n1 0 0\n0 1 0\nM\n0 1 2\n}\n}\n" nil;
		set Mat = M3getMat session "M";
		let M3getTopo session "T" -> topo in
		let M3getObj session "C" -> eye in
		(
			MX3render session surface eye 0 0 0;
			pixel surface copy;
			_fooS if nil == M3setRenderCallback session (M3getObj session "P") @geometry then "mesh refused" else "mesh taken";
			_fooS if topo == M3setRenderCallback session topo @geometry then "registered" else "refused";
			MX3render session surface eye 0 0 0;
			pixel surface copy;
			set Answer = 1;
			MX3render session surface eye 0 0 0;
			pixel surface copy;
			M3scanline session scan eye 0 0 0;
			_fooS "scanline";
			M3setRenderCallback session topo @other;
			MX3render session surface eye 0 0 0;
			M3setRenderCallback session topo @geometry;
			set Answer = 2;
			MX3render session surface eye 0 0 0;
			pixel surface copy;
			set Answer = 0;
			MX3render session surface eye 0 0 0;
			M3setRenderCallback session topo nil;
			MX3render session surface eye 0 0 0;
			pixel surface copy;
			M3setRenderCallback session topo @geometry;
			M3meshSetTopology session (M3getObj session "P") (M3getTopo session "U");
			MX3render session surface eye 0 0 0;
			MX3render session surface eye 0 0 0;
			_fooS if nil == M3getTopo session "T" then "released" else "kept";
			0
		)
	);;
)";

// Missing lines count as much as printed ones. No "called" precedes "scanline", so M3scanline runs
// no callback. After the callback is set to nil the next pixel is still 255, so the last quad
// stays in the topology. At the end two frames give a single "called 0": the first still calls for
// T, which no mesh uses any more, and the second finds it released.
TEST(RenderCallbacksScriptTest, CallbacksRunBeforeEachFrameOfTheRenderNatives) {
  KivGlScript s(kScript, "Vesk Software 3D Engine");
  ASSERT_EQ(s.Run("frames"), 0);
  // Red is 255 (red in the low byte): the scene's triangle lies left of the
  // pixel, the callback's quad over it. Another mesh keeps the material
  // used while the topology is empty. A registered topology that the
  // release pass deletes is not called again.
  EXPECT_EQ(s.Printed(),
            "pixel 0\nmesh refused\nregistered\ncalled 0\npixel 255\ncalled 1\npixel 255\nscanline\n"
            "other\ncalled 2\npixel 0\ncalled 0\npixel 255\ncalled 0\nreleased\n");
}

}  // namespace
