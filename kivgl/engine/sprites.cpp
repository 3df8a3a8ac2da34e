/*
 * Draws opaque sprites in up to three passes: base colour or texture, second texture, and light. A
 * pass walks the list in order, places a sprite with SpritePlaceGl, sets its texture and colour
 * state and sends its quad. Texture state is changed lazily through PassTexture, so a sprite
 * depends on what the one before it left behind, and the last state stays set for the caller. The
 * blend function and the lights are taken as found.
 */
#include "sprites.h"

#include "material.h"
#include "platform/gl/gl.h"
#include "texture.h"

namespace {

const float kWhite[3] = {1, 1, 1};
const float kFacing[3] = {0, 0, 1};

// In range and opaque; a sprite without a material is never drawn.
bool Eligible(const SpriteNode* s) {
  return s->inRange && s->material != nullptr && !MaterialHasType(s->material, MAT_TRANSP);
}

bool Loaded(const Texture* t) { return t != nullptr && t->loaded; }

// The cast is unchecked, so root->sprites may hold only SpriteNode items. draw gets a material
// that is not null.
template <typename Draw>
void EachOpaqueSprite(SceneRoot* root, Draw draw) {
  for (int32_t i = 0; i < root->sprites.count; i++) {
    auto* s = static_cast<const SpriteNode*>(root->sprites.items[i]);
    if (Eligible(s)) draw(s, s->material);
  }
}

// The texture and wrap modes a pass last set, from clamped wraps and no
// texture; a bind that changes the texture answers true.
struct PassTexture {
  // Both modes start unknown, so this sends two GL calls, which act on whichever texture is bound
  // at that moment.
  PassTexture() { SpriteSetWrap(&wrap, 1, 1); }
  bool Bind(const Texture* t) {
    if (t == bound) return false;
    TextureBind(t);
    wrap = SpriteWrap{};  // the wrap modes belong to the texture bound
    bound = t;
    return true;
  }
  SpriteWrap wrap;
  const Texture* bound = nullptr;
};

void Wrap(GLenum axis, bool clamp) { Gl().TexParameteri(GL_TEXTURE_2D, axis, clamp ? GL_CLAMP_TO_EDGE : GL_REPEAT); }

// Sphere-mapped: white, facing the camera, no coordinates of its own.
void DrawSphereMapped(const SpriteNode* s, float alpha) {
  const GlCalls& gl = Gl();
  gl.ShadeModel(GL_FLAT);
  // Texture coordinates are generated with the help of the normal, so one has to be sent.
  // Generation goes off again below, or the next sprite's own coordinates would be ignored.
  gl.Enable(GL_TEXTURE_GEN_S);
  gl.Enable(GL_TEXTURE_GEN_T);
  gl.Color4f(1, 1, 1, alpha);
  gl.Normal3fv(kFacing);
  SpriteDrawQuad(s, nullptr, alpha, nullptr);
  gl.Disable(GL_TEXTURE_GEN_S);
  gl.Disable(GL_TEXTURE_GEN_T);
}

}  // namespace

void SpritePlaceGl(const SpriteNode* s, float cameraRoll) {
  const GlCalls& gl = Gl();
  // renderPosition is already in camera space, so the matrix starts from identity. GL applies the
  // calls to a vertex in reverse: scale, turn, move. With angle 30 and camera roll 10, a sprite
  // with roll set turns by 20.
  gl.LoadIdentity();
  gl.Translatef(s->renderPosition[0], s->renderPosition[1], s->renderPosition[2]);
  gl.Rotatef(s->roll ? s->angle - cameraRoll : s->angle, 0, 0, 1);
  gl.Scalef(s->renderScale, s->renderScale, s->renderScale);
}

void SpriteDrawQuad(const SpriteNode* s, const KVector3* colors, float alpha, const KUV* uvs) {
  const GlCalls& gl = Gl();
  const float w = s->halfWidth, h = s->halfHeight;
  // Counterclockwise from the lower left; colors and uvs need four entries in this order. Without
  // colors, alpha is not used and the caller's current colour applies.
  const float corners[4][3] = {{-w, -h, 0}, {w, -h, 0}, {w, h, 0}, {-w, h, 0}};
  gl.Begin(GL_QUADS);
  for (int k = 0; k < 4; k++) {
    if (colors != nullptr) gl.Color4f(colors[k].x, colors[k].y, colors[k].z, alpha);
    if (uvs != nullptr) gl.TexCoord2fv(&uvs[k].u);
    gl.Vertex3fv(corners[k]);
  }
  gl.End();
}

void SpriteSetWrap(SpriteWrap* w, uint8_t clampS, uint8_t clampT) {
  if (w->s != (clampS ? 1 : 0)) Wrap(GL_TEXTURE_WRAP_S, clampS != 0);
  if (w->t != (clampT ? 1 : 0)) Wrap(GL_TEXTURE_WRAP_T, clampT != 0);
  w->s = clampS ? 1 : 0;
  w->t = clampT ? 1 : 0;
}

void SceneDrawSpritesBase(SceneRoot* root, float cameraRoll) {
  const GlCalls& gl = Gl();
  PassTexture pass;
  EachOpaqueSprite(root, [&](const SpriteNode* s, const Material* m) {
    const bool colour1 = MaterialHasType(m, MAT_COLOR1), vertex = colour1 && MaterialHasType(m, MAT_COLOR_VERTEX);
    SpritePlaceGl(s, cameraRoll);
    if (MaterialHasType(m, MAT_TEXTURED) && Loaded(m->texture)) {
      gl.Enable(GL_TEXTURE_2D);
      if (pass.Bind(m->texture)) {
        if (m->texture->hasAlpha) {
          gl.Enable(GL_BLEND);
          gl.Enable(GL_ALPHA_TEST);
          gl.AlphaFunc(GL_GREATER, 0.7f);
        } else {
          gl.Disable(GL_BLEND);
          gl.Disable(GL_ALPHA_TEST);
        }
      }
      if (MaterialHasType(m, MAT_ENV)) {
        // Set without asking the cache, then recorded, so a later sprite with the same texture
        // changes them back if it clamps.
        Wrap(GL_TEXTURE_WRAP_S, false);
        Wrap(GL_TEXTURE_WRAP_T, false);
        pass.wrap.s = pass.wrap.t = 0;
        DrawSphereMapped(s, 1);
        return;
      }
      SpriteSetWrap(&pass.wrap, s->clampS, s->clampT);
      gl.ShadeModel(vertex ? GL_SMOOTH : GL_FLAT);
      if (!vertex) gl.Color3fv(colour1 ? m->faceColor1Rgb : kWhite);
      SpriteDrawQuad(s, vertex ? s->colors : nullptr, 1, s->texCoords);
      return;
    }
    gl.Disable(GL_TEXTURE_2D);
    gl.Disable(GL_BLEND);
    gl.Disable(GL_ALPHA_TEST);
    // Blend and alpha test were just turned off; forgetting the texture makes the next textured
    // sprite set them up again, even with the same image.
    pass.bound = nullptr;
    gl.ShadeModel(vertex ? GL_SMOOTH : GL_FLAT);
    if (!vertex) gl.Color3fv(colour1 ? m->faceColor1Rgb : m->flatColorRgb);
    SpriteDrawQuad(s, vertex ? s->colors : nullptr, 1, nullptr);
  });
}

void SceneDrawSpritesSecondTexture(SceneRoot* root, float cameraRoll) {
  const GlCalls& gl = Gl();
  PassTexture pass;
  EachOpaqueSprite(root, [&](const SpriteNode* s, const Material* m) {
    if (!MaterialHasType(m, MAT_TEXTURED_BIS) || !Loaded(m->textureBis)) return;
    SpritePlaceGl(s, cameraRoll);
    gl.Enable(GL_TEXTURE_2D);
    if (pass.Bind(m->textureBis)) {
      if (m->textureBis->hasAlpha) {
        gl.Enable(GL_ALPHA_TEST);
        // Looser than the base pass, which drops alpha of 0.7 and below: here a fragment goes only
        // when its alpha is 0.
        gl.AlphaFunc(GL_NOTEQUAL, 0);
      } else {
        gl.Disable(GL_ALPHA_TEST);
      }
    }
    SpriteSetWrap(&pass.wrap, s->clampBisS, s->clampBisT);
    const float a = m->textureBisAlpha;
    const bool colour2 = MaterialHasType(m, MAT_COLOR2), vertex = colour2 && MaterialHasType(m, MAT_COLOR_VERTEX);
    gl.ShadeModel(vertex ? GL_SMOOTH : GL_FLAT);
    if (!vertex) {
      const float* c = colour2 ? m->faceColor2Rgb : kWhite;
      gl.Color4f(c[0], c[1], c[2], a);
    }
    SpriteDrawQuad(s, vertex ? s->colorsBis : nullptr, a, s->texCoordsBis);
  });
}

void SceneDrawSpritesLighting(SceneRoot* root, float cameraRoll) {
  const GlCalls& gl = Gl();
  gl.ShadeModel(GL_FLAT);
  EachOpaqueSprite(root, [&](const SpriteNode* s, const Material* m) {
    if (!MaterialHasType(m, MAT_LIGHT)) return;
    // One normal and flat shading give the quad a single lit colour, computed from the sprite's
    // own material.
    gl.Materialfv(GL_FRONT_AND_BACK, GL_AMBIENT, m->ambient);
    gl.Materialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, m->diffuse);
    gl.Materialfv(GL_FRONT_AND_BACK, GL_SPECULAR, m->specular);
    gl.Materialfv(GL_FRONT_AND_BACK, GL_EMISSION, m->emission);
    SpritePlaceGl(s, cameraRoll);
    gl.Color3fv(kWhite);
    gl.Normal3fv(kFacing);
    SpriteDrawQuad(s, nullptr, 1, nullptr);
  });
}
