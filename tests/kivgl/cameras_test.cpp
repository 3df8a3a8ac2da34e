// The camera natives: the parameters a scene text gives read back, partial
// and refused changes, the units of the distances, and non-cameras.
#include <gtest/gtest.h>

#include "engine/camera.h"
#include "kivgl/node_fixture.h"

namespace {

using CamerasTest = NodeNativesTest;

// The third line gives the distances along the view and half the viewport's size; the fourth gives
// three more distances, near first and far last. The light is there as a node that is no camera.
const char* kCamera =
    "camera C {\n0 0 0 0 0 0\n300 300 160 120\n10 2000 5000\n}\nlight L {\n0 0 0 0 0 0\npara 0 0\n}\n";

TEST_P(CamerasTest, ReadsAndWritesTheProjection) {
  Load(kCamera);
  int32_t c = Obj("C");
  Arg cam = Arg::Held(c);
  EXPECT_EQ(Call("M3getCamera", {S3d(), cam}), "((300 300) (160 120) (10 2000 5000))");
  // Zero, negative and nil components change nothing.
  const std::vector<Arg> unchanged = {T({T({I(0), I(0)}), T({I(0), I(0)}), T({I(0), I(0), I(0)})}),
                                      T({kNilArg, kNilArg, kNilArg}),
                                      T({T({I(-5), kNilArg}), T({kNilArg, I(-1)}), T({I(-1), kNilArg, I(-9)})})};
  // The call still answers 0 when it takes none of the components.
  for (const Arg& p : unchanged) {
    EXPECT_EQ(Call("M3setCamera", {S3d(), cam, p}), "0");
    EXPECT_EQ(Call("M3getCamera", {S3d(), cam}), "((300 300) (160 120) (10 2000 5000))");
  }
  EXPECT_EQ(Call("M3setCamera", {S3d(), cam, T({kNilArg, T({I(320), I(240)}), kNilArg})}), "0");
  auto* camera = static_cast<CameraNode*>(Node(c));
  // Scripts give the viewport as halves, so 320 and 240 are stored as 640 and 480.
  EXPECT_EQ(camera->viewportWidth, 640);
  EXPECT_EQ(camera->viewportHeight, 480);
  // A negative near distance alone is ignored.
  EXPECT_EQ(Call("M3setCamera", {S3d(), cam, T({T({I(512), I(400)}), kNilArg, T({I(-3), I(100), I(3)})})}), "0");
  EXPECT_EQ(Call("M3getCamera", {S3d(), cam}), "((512 400) (320 240) (10 100 3))");
  // Distances are in hundredths of an engine unit. A far distance of 3 is accepted although the
  // near one is 10, so the order is not checked.
  EXPECT_FLOAT_EQ(camera->zNear, 0.1f);
  EXPECT_FLOAT_EQ(camera->zFar, 0.03f);
  // 0.025 is 2.5 in script units and reads back as 3, rounded and not cut.
  camera->zFar = 0.025f;
  EXPECT_EQ(Call("M3getCamera", {S3d(), cam}), "((512 400) (320 240) (10 100 3))");
}

TEST_P(CamerasTest, RefusesWhatIsNoCamera) {
  Load(kCamera);
  int32_t light = Obj("L"), c = Obj("C");
  const Arg p = T({T({I(1), I(1)}), T({I(1), I(1)}), T({I(1), I(1), I(1)})});
  EXPECT_EQ(Call("M3getCamera", {S3d(), Arg::Held(light)}), "nil");
  EXPECT_EQ(Call("M3setCamera", {S3d(), Arg::Held(light), p}), "nil");
  // A nil in place of the whole tuple is refused, unlike a tuple of nils.
  EXPECT_EQ(Call("M3setCamera", {S3d(), Arg::Held(c), kNilArg}), "nil");
  EXPECT_EQ(Call("M3setCamera", {kNilArg, Arg::Held(c), p}), "nil");
  // The handle outlives its node, and both natives must then give nil.
  Call("M3delObj", {S3d(), Arg::Held(c)});
  EXPECT_EQ(Call("M3getCamera", {S3d(), Arg::Held(c)}), "nil");
  EXPECT_EQ(Call("M3setCamera", {S3d(), Arg::Held(c), p}), "nil");
}

INSTANTIATE_NATIVE_TEST(CamerasTest);

}  // namespace
