// The texture natives: textures made from partition files (with effect
// prefixes), found, renamed, filled, freed, copied for a material, their
// filters and the keyed colour, in software and OpenGL sessions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/material.h"
#include "engine/session.h"
#include "engine/texture.h"
#include "kivgl/kivgl_fixture.h"
#include "natives/conventions.h"
#include "natives/topologies.h"

namespace {

// Calls the texture natives as a script would and then looks into the Texture behind the handle,
// since an answer of 0 does not show what happened to the pixels. A texture is made from a file in
// the partition, with the commands in its name's prefix applied on loading; later calls rename,
// free, refill or key it, and materials count as its holders. Pixels are checked in softPixels for
// software and read back for OpenGL. The tests keep textures in stack slots and fetch them from
// there when needed.
class TexturesTest : public KivGlSessionFilesTest {
 protected:
  void SetUp() override {
    KivGlSessionFilesTest::SetUp();
    Convert("-size 32x32 xc:red PNG24:", "red.png");
  }
  int32_t NewTexture(Arg s3d, const char* name) { return Keep(CallNative(m, N("M3createTexture"), {s3d, name})); }
  Texture* TextureAt(int32_t slot) { return TextureFromHTx3d(m, StackGetAt(m, slot, 0)); }
};

TEST_P(TexturesTest, CreationFindsThePartitionFileBehindThePrefix) {
  // Four ways to fail: no such file, a file that is no image, a path leading out of the partition
  // and a nil session.
  EXPECT_EQ(ShowCall(m, N("M3createTexture"), {S3d(), "none.png"}), "nil");
  Write("text.png", "not an image");
  EXPECT_EQ(ShowCall(m, N("M3createTexture"), {S3d(), "text.png"}), "nil");
  EXPECT_EQ(ShowCall(m, N("M3createTexture"), {S3d(), "../red.png"}), "nil");
  EXPECT_EQ(ShowCall(m, N("M3createTexture"), {kNilArg, "red.png"}), "nil");
  // A failed creation must not leave a half-made texture in the session's list.
  EXPECT_EQ(Session()->textures.count, 0);
  EXPECT_EQ(ShowCall(m, N("M3listALLTextures"), {S3d()}), "nil");
  // The file looked for is red.png, the part after the prefix. Y moves each channel one place up,
  // so the file's 255, 0, 0 is stored as 0, 255, 0. Asking for the same name twice makes two
  // textures.
  int32_t first = NewTexture(S3d(), "%Y%red.png");
  int32_t second = NewTexture(S3d(), "%Y%red.png");
  ASSERT_NE(TextureAt(first), nullptr);
  Texture* t = TextureAt(first);
  EXPECT_EQ(t->loaded, 1);
  EXPECT_EQ(t->needsReload, 0);
  EXPECT_EQ(t->fileName, "%Y%red.png");
  // Y rotates the channels: red ends in the blue byte.
  EXPECT_EQ(std::vector<int>(t->softPixels.get(), t->softPixels.get() + 3), (std::vector<int>{0, 255, 0}));
  // Names are compared with their prefix: "red.png" finds nothing although both textures were made
  // from that file. The count is 0 because no material holds the texture yet.
  CheckNativeCases(m, {
                          {"M3textureName", N("M3textureName"), {S3d(), Arg::Held(first)}, "\"%Y%red.png\""},
                          {"M3textureCount", N("M3textureCount"), {S3d(), Arg::Held(first)}, "0"},
                          {"M3getTexture none", N("M3getTexture"), {S3d(), "red.png"}, "nil"},
                          {"M3textureGetType", N("M3textureGetType"), {S3d(), Arg::Held(first)}, "0"},
                          {"M3isTextureFilled", N("M3isTextureFilled"), {S3d(), Arg::Held(first)}, "1"},
                      });
  // The first of equal names.
  EXPECT_EQ(TextureFromHTx3d(m, CallNative(m, N("M3getTexture"), {S3d(), "%Y%red.png"})), TextureAt(first));
  Value list = CallNative(m, N("M3listALLTextures"), {S3d()});
  // The list follows the order of creation.
  EXPECT_EQ(Show(m, list, 1), "[" + Show(m, StackGetAt(m, first, 0)) + " " + Show(m, StackGetAt(m, second, 0)) + "]");
}

TEST_P(TexturesTest, FiltersOfNewTexturesAndOfOne) {
  int32_t before = NewTexture(S3d(), "red.png");
  // The default is taken over when a texture is made, so the older one keeps type 0. A nil
  // argument leaves the default at 2, as the next texture shows.
  CheckNativeCases(m, {
                          {"default mipmaps", N("M3textureSetGeneralDefaultType"), {S3d(), I(2)}, "0"},
                          {"default nil", N("M3textureSetGeneralDefaultType"), {S3d(), kNilArg}, "nil"},
                          {"old texture", N("M3textureGetType"), {S3d(), Arg::Held(before)}, "0"},
                      });
  int32_t after = NewTexture(S3d(), "red.png");
  EXPECT_EQ(ShowCall(m, N("M3textureGetType"), {S3d(), Arg::Held(after)}), "2");
  struct Row {
    int32_t flags;
    const char* type;
  };
  // Only the bit of value 2 is kept: 6 gives 2 and 1 gives 0. The rows alternate, so each one has
  // to change the type.
  for (Row r : {Row{6, "2"}, Row{1, "0"}, Row{2, "2"}, Row{0, "0"}}) {
    EXPECT_EQ(ShowCall(m, N("M3textureSetType"), {S3d(), Arg::Held(before), I(r.flags)}), "0");
    EXPECT_EQ(ShowCall(m, N("M3textureGetType"), {S3d(), Arg::Held(before)}), r.type) << r.flags;
  }
  EXPECT_EQ(ShowCall(m, N("M3textureSetType"), {S3d(), Arg::Held(before), kNilArg}), "nil");
  ASSERT_EQ(ShowCall(m, N("M3textureSetGeneralDefaultType"), {S3d(), I(1)}), "0");
  EXPECT_EQ(ShowCall(m, N("M3textureGetType"), {S3d(), Arg::Held(NewTexture(S3d(), "red.png"))}), "0");
}

TEST_P(TexturesTest, RenameFillAndFree) {
  int32_t tex = NewTexture(S3d(), "red.png");
  Arg h = Arg::Held(tex);
  Texture* t = TextureAt(tex);
  Convert("-size 64x32 xc:blue PNG24:", "blue.png");
  Write("text.png", "not an image");
  struct Step {
    const char* native;
    std::vector<Arg> extra;
    const char* answer;
    const char* filled;
  };
  // The steps run on one texture, each from the state the last one left. Renaming does not look
  // for the file, so even "gone.png" answers 0; it only marks the texture as not filled. Filling
  // tells a missing file, 0 with nothing changed, from one that cannot be decoded, nil.
  const std::vector<Step> steps = {
      {"M3renameTexture", {"blue.png"}, "0", "0"},  // pixels kept, marked for reload
      {"M3fillTexture", {}, "0", "1"},
      {"M3freeTexture", {}, "0", "0"},
      {"M3fillTexture", {}, "0", "1"},
      {"M3renameTexture", {"gone.png"}, "0", "0"},
      {"M3fillTexture", {}, "0", "0"},  // not found: nothing changes
      {"M3renameTexture", {"text.png"}, "0", "0"},
      {"M3fillTexture", {}, "nil", "0"},  // found but no image
      {"M3renameTexture", {kNilArg}, "nil", "0"},
  };
  for (const Step& st : steps) {
    std::vector<Arg> args = {S3d(), h};
    args.insert(args.end(), st.extra.begin(), st.extra.end());
    EXPECT_EQ(ShowCall(m, N(st.native), args), st.answer) << st.native;
    EXPECT_EQ(ShowCall(m, N("M3isTextureFilled"), {S3d(), h}), st.filled) << st.native;
  }
  // The rename to nil was refused and left the earlier name.
  EXPECT_EQ(t->name, "text.png");
  EXPECT_EQ(t->loaded, 0);
  EXPECT_EQ(t->uploadPixels, nullptr);
  EXPECT_EQ(t->decodedPixels, nullptr);
  EXPECT_EQ(Session()->checkMaterials, 1);
  // A failed fill does not spoil the texture: with a good name it loads again and takes the new
  // file's size.
  ASSERT_EQ(ShowCall(m, N("M3renameTexture"), {S3d(), h, "blue.png"}), "0");
  ASSERT_EQ(ShowCall(m, N("M3fillTexture"), {S3d(), h}), "0");
  EXPECT_EQ(t->width, 64);
  EXPECT_EQ(t->height, 32);
  ASSERT_EQ(ShowCall(m, N("M3freeTexture"), {S3d(), h}), "0");
  EXPECT_EQ(t->softPixels, nullptr);
}

TEST_P(TexturesTest, KeyedColourInBothModes) {
  // All pixels are a red of 250 except one blue point, so 32 * 32 - 1 = 1023 of them should be
  // keyed.
  Convert("-size 32x32 xc:\"rgb(250,0,0)\" -fill \"rgb(0,0,250)\" -draw \"point 0,0\" PNG24:", "key.png");
  int32_t soft = NewTexture(S3d(), "key.png");
  int32_t gl = KeepGlSession();
  ASSERT_NE(SessionFromS3d(m, StackGetAt(m, gl, 0)), nullptr);
  int32_t hard = NewTexture(Arg::Held(gl), "key.png");
  for (auto [s3d, tex] : {std::pair{S3d(), soft}, std::pair{Arg::Held(gl), hard}}) {
    // The colour is given with red in the high byte but answered with red in the low byte, so
    // 0xFF0000 comes back as 255.
    EXPECT_EQ(ShowCall(m, N("M3setTransparencyColor"), {s3d, Arg::Held(tex), I(0xFF0000)}), "0");
    EXPECT_EQ(ShowCall(m, N("M3getTransparencyColor"), {s3d, Arg::Held(tex)}), "255");
    EXPECT_EQ(ShowCall(m, N("M3setTransparencyColor"), {s3d, Arg::Held(tex), kNilArg}), "nil");
    Texture* t = TextureAt(tex);
    EXPECT_EQ(t->keyTolerance, 5);
    EXPECT_EQ(t->hasAlpha, 1);
    EXPECT_EQ(t->keyColor[0], 255);
  }
  // Near red (sum of differences 5 < 15) is keyed, the blue point is not.
  auto count = [](const uint8_t* p, int32_t step, std::vector<int> pixel) {
    int32_t n = 0;
    // step is the size of a stored pixel, 3 bytes in software and 4 when read back from OpenGL; as
    // many bytes as pixel has are compared.
    for (int32_t i = 0; i < 32 * 32; i++) n += std::vector<int>(p + i * step, p + i * step + pixel.size()) == pixel;
    return n;
  };
  Texture* s = TextureAt(soft);
  // Software has no alpha to clear, so near reds of 250 are replaced by the exact key, 255.
  EXPECT_EQ(count(s->softPixels.get(), 3, {255, 0, 0}), 32 * 32 - 1);
  EXPECT_EQ(count(s->softPixels.get(), 3, {0, 0, 250}), 1);
  Texture* h = TextureAt(hard);
  // The second session may have come up without OpenGL, and then there is nothing to read back.
  if (h->isGl) {
    std::unique_ptr<uint8_t[]> p = TextureReadBack(h);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(count(p.get(), 4, {0, 0, 0, 0}), 32 * 32 - 1);
    EXPECT_EQ(count(p.get(), 4, {0, 0, 250, 255}), 1);
  }
  // Pixels read back carry the name's commands already: X is not applied
  // twice.
  int32_t rotated = NewTexture(S3d(), "%X%key.png");
  ASSERT_EQ(ShowCall(m, N("M3setTransparencyColor"), {S3d(), Arg::Held(rotated), I(0x00FF00)}), "0");
  // One X turns 250, 0, 0 into 0, 0, 250; a second would give 0, 250, 0. The green key is far from
  // these pixels and changes none.
  EXPECT_EQ(count(TextureAt(rotated)->softPixels.get(), 3, {0, 0, 250}), 32 * 32 - 1);
  // An unloaded texture keeps the key for its next load.
  ASSERT_EQ(ShowCall(m, N("M3freeTexture"), {S3d(), Arg::Held(soft)}), "0");
  EXPECT_EQ(ShowCall(m, N("M3setTransparencyColor"), {S3d(), Arg::Held(soft), I(0x0000FA)}), "0");
  EXPECT_EQ(s->softPixels, nullptr);
  // Blue 250 is answered in the high byte: 250 * 65536 = 16384000.
  EXPECT_EQ(ShowCall(m, N("M3getTransparencyColor"), {S3d(), Arg::Held(soft)}), "16384000");
}

TEST_P(TexturesTest, MaterialsGetTexturesOfTheirOwn) {
  int32_t gl = KeepGlSession();
  for (Arg s3d : {S3d(), Arg::Held(gl)}) {
    int32_t a = Keep(CallNative(m, N("M3createMaterial"), {s3d, "a"}));
    int32_t b = Keep(CallNative(m, N("M3createMaterial"), {s3d, "b"}));
    int32_t tex = NewTexture(s3d, "%X%red.png");
    // A material without a texture has nothing to copy.
    EXPECT_EQ(ShowCall(m, N("M3copyMaterialTexture"), {s3d, Arg::Held(a)}), "nil");
    ASSERT_EQ(ShowCall(m, N("M3chgMaterialTexture"), {s3d, Arg::Held(a), Arg::Held(tex)}), "0");
    // Its only holder gets the texture itself.
    EXPECT_EQ(ShowCall(m, N("M3copyMaterialTexture"), {s3d, Arg::Held(a)}), Show(m, StackGetAt(m, tex, 0)));
    // With b as a second holder, a can no longer have the shared texture to itself, so the next
    // call must make a copy.
    ASSERT_EQ(ShowCall(m, N("M3chgMaterialTexture"), {s3d, Arg::Held(b), Arg::Held(tex)}), "0");
    int32_t own = Keep(CallNative(m, N("M3copyMaterialTexture"), {s3d, Arg::Held(a)}));
    Texture* copy = TextureAt(own);
    Texture* source = TextureAt(tex);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, source);
    // The copy replaces the shared texture in a alone; b keeps the source, and each of the two is
    // left with one holder.
    EXPECT_EQ(MaterialFromHMat3d(m, StackGetAt(m, a, 0))->texture, copy);
    EXPECT_EQ(MaterialFromHMat3d(m, StackGetAt(m, b, 0))->texture, source);
    EXPECT_EQ(source->refCount, 1);
    EXPECT_EQ(copy->refCount, 1);
    EXPECT_EQ(copy->name, "%X%red.png");
    EXPECT_EQ(copy->fileName, "%X%red.png");
    EXPECT_EQ(copy->width, 32);
    EXPECT_EQ(copy->needsReload, 1);
    if (source->isGl) {
      // OpenGL pixels are read back: effects are not applied twice.
      EXPECT_EQ(copy->loaded, 1);
      std::unique_ptr<uint8_t[]> p = TextureReadBack(copy);
      ASSERT_NE(p, nullptr);
      // Red after one X is 0, 0, 255; applying the prefix again would have given 0, 255, 0.
      EXPECT_EQ(std::vector<int>(p.get(), p.get() + 4), (std::vector<int>{0, 0, 255, 255}));
    } else {
      // The software copy has no pixels yet, only the name and the reload mark.
      EXPECT_EQ(copy->loaded, 0);
    }
  }
}

INSTANTIATE_NATIVE_TEST(TexturesTest);

}  // namespace
