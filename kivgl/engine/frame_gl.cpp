/*
 * Draws a frame with fixed-function OpenGL by laying several passes over the same meshes and
 * letting blending combine them. SessionRenderGl sets projection and fog, runs the session's
 * update and culling, programs the lights, then draws either wire outlines or the shaded passes.
 * The base pass writes depth; the second-texture and lighting passes match it with an EQUAL test
 * and leave it alone, so the base pass has to come first. DrawPass picks a mesh's display list by
 * pass index or calls a direct-mode function instead.
 */
#include "frame_gl.h"

#include "change_propagation.h"
#include "material.h"
#include "mesh.h"
#include "mesh_passes.h"
#include "node_update.h"
#include "particles.h"
#include "platform/gl/gl.h"
#include "sprites.h"
#include "texture.h"
#include "transparent.h"

namespace {

constexpr int kMaxProgrammedLights = 8;

// The pass of each visible mesh: its list under its render matrix, or its
// direct-mode twin from camera space under the identity.
void DrawPass(SceneRoot* root, int pass, void (*twin)(const MeshNode*)) {
  const GlCalls& gl = Gl();
  for (int32_t i = 0; i < root->meshes.count; i++) {
    auto* mesh = static_cast<const MeshNode*>(root->meshes.items[i]);
    const Topology* t = mesh->displayedTopology;
    if (!mesh->visible || t == nullptr) continue;
    if (TopologyDrawnFromLists(t)) {
      gl.LoadMatrixf(mesh->renderMatrix.m);
      if (t->displayLists[pass] != -1) gl.CallList(static_cast<GLuint>(t->displayLists[pass]));
    } else {
      gl.LoadIdentity();
      twin(mesh);
    }
  }
}

void Fog(const float rgba[4]) { Gl().Fogfv(GL_FOG_COLOR, rgba); }

}  // namespace

void SceneSetupGlLights(SceneRoot* root, const KMatrix& view) {
  const GlCalls& gl = Gl();
  if (root->lights.count == 0) {
    // With w 0 the light is directional. Column 2 of the view matrix is the world z axis in camera
    // space, so the light keeps its world direction as the camera turns; an identity view gives
    // (0, 0, 1).
    const float position[4] = {view.m[8], view.m[9], view.m[10], 0};
    const float black[4] = {0, 0, 0, 1}, diffuse[4] = {0.45f, 0.45f, 0.45f, 1}, ambient[4] = {0.25f, 0.25f, 0.25f, 1};
    gl.Enable(GL_LIGHT0);
    gl.Lightfv(GL_LIGHT0, GL_POSITION, position);
    gl.Lightfv(GL_LIGHT0, GL_AMBIENT, black);
    gl.Lightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    gl.Lightfv(GL_LIGHT0, GL_SPECULAR, black);
    gl.Lightf(GL_LIGHT0, GL_SPOT_EXPONENT, 0);
    gl.Lightf(GL_LIGHT0, GL_SPOT_CUTOFF, 180);
    gl.Lightf(GL_LIGHT0, GL_CONSTANT_ATTENUATION, 1);
    gl.Lightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, 0);
    gl.Lightf(GL_LIGHT0, GL_QUADRATIC_ATTENUATION, 0);
    gl.LightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    for (int n = 1; n < kMaxProgrammedLights; n++) gl.Disable(GL_LIGHT0 + static_cast<GLenum>(n));
    return;
  }
  GLint offered = kMaxProgrammedLights;
  gl.GetIntegerv(GL_MAX_LIGHTS, &offered);
  if (offered > kMaxProgrammedLights) offered = kMaxProgrammedLights;
  float sum[4] = {0.45f, 0.45f, 0.45f, 1};
  for (int32_t i = 0; i < root->lights.count; i++) {
    auto* light = static_cast<const LightNode*>(root->lights.items[i]);
    if (i < offered) LightApplyGl(light, i);
    if (light->plainLight)
      for (int c = 0; c < 3; c++) sum[c] += light->ambient[c];
  }
  gl.LightModelfv(GL_LIGHT_MODEL_AMBIENT, sum);
  for (int n = root->lights.count; n < kMaxProgrammedLights; n++) gl.Disable(GL_LIGHT0 + static_cast<GLenum>(n));
}

void SessionRenderGl(Session3d* s, float r, float g, float b, SceneNode* top, bool wire, bool ortho, bool clear) {
  const GlCalls& gl = Gl();
  CameraNode* camera = s->camera;
  SceneRoot* root = s->root;
  // 1, 2: fixed state, depth range, clearing.
  gl.LightModeli(GL_LIGHT_MODEL_TWO_SIDE, 0);
  gl.CullFace(GL_BACK);
  gl.Enable(GL_CULL_FACE);
  gl.Enable(GL_NORMALIZE);
  gl.TexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
  gl.TexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
  gl.DrawBuffer(GL_BACK);
  s->depthHalfRange = 1;
  // The scene takes the front half of the depth range, so its far plane lands on 0.5, the value
  // the clear below writes.
  gl.DepthRange(0, 0.5);
  if (clear) {
    gl.ClearColor(r, g, b, 1);
    gl.ClearDepth(0.5);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  if (camera == nullptr || top == nullptr) return;
  // 3: projection.
  gl.MatrixMode(GL_PROJECTION);
  if (ortho)
    CameraComputeOrtho(camera);
  else
    CameraComputePerspective(camera);
  s->ortho = ortho ? 1 : 0;
  gl.LoadMatrixf(camera->projection.m);
  // 4: fog, half the colour under the saturated light model.
  const float full[4] = {r, g, b, 1};
  // Linear fog divides by end minus start, so the two must lie at least 0.1 apart. With zFar 100,
  // a start of 99.95 turns fog off.
  if (camera->zFar - 0.1f >= camera->fogStart) {
    gl.Enable(GL_FOG);
    gl.Fogi(GL_FOG_MODE, GL_LINEAR);
    gl.Fogf(GL_FOG_START, camera->fogStart);
    gl.Fogf(GL_FOG_END, camera->zFar);
    gl.Hint(GL_FOG_HINT, GL_FASTEST);
    const float half[4] = {r * 0.5f, g * 0.5f, b * 0.5f, 1};
    // Outside the classic model the lighting pass yields 2·source·destination, so a fully fogged
    // pixel stored at 0.4 returns to 0.8 under that pass's white fog.
    Fog(s->lightModel == kLightClassic ? full : half);
    s->fogOn = 1;
  } else {
    gl.Disable(GL_FOG);
    s->fogOn = 0;
  }
  // 5 to 11: lists, change propagation, matrices, vertices, culling.
  SessionUpdateFrame(s, top);
  SceneTransformMeshes(root);
  SceneRefreshMeshes(root, true);
  SceneCullMeshes(root, camera, static_cast<float>(s->viewportWidth), static_cast<float>(s->viewportHeight), ortho);
  // 13: lights in camera space.
  gl.MatrixMode(GL_MODELVIEW);
  // OpenGL transforms a light position by the modelview in force when it is set, so the identity
  // has to be loaded first.
  gl.LoadIdentity();
  SceneSetupGlLights(root, camera->viewMatrix);
  SessionClearChangeFlags(s);
  if (wire) {
    for (GLenum cap : {GL_DEPTH_TEST, GL_TEXTURE_2D, GL_BLEND, GL_LIGHTING, GL_DITHER, GL_ALPHA_TEST}) gl.Disable(cap);
    gl.LoadIdentity();
    for (int32_t i = 0; i < root->meshes.count; i++) {
      auto* mesh = static_cast<const MeshNode*>(root->meshes.items[i]);
      if (mesh->visible) MeshDrawWire(mesh, 1.0f);
    }
    return;
  }
  // 15: base pass, its sprites, then the emitters.
  const float roll = camera->viewAngles[2];
  gl.Enable(GL_DEPTH_TEST);
  gl.Enable(GL_TEXTURE_2D);
  gl.Disable(GL_BLEND);
  gl.Disable(GL_LIGHTING);
  gl.Disable(GL_DITHER);
  gl.AlphaFunc(GL_GREATER, 0.7f);
  gl.DepthFunc(GL_LEQUAL);
  // The depth written here is what the later EQUAL passes compare with; giving a mesh another
  // matrix in one of them would make its fragments miss.
  gl.DepthMask(GL_TRUE);
  DrawPass(root, 0, MeshDrawBasePass);
  SceneDrawSpritesBase(root, roll);
  SceneUpdateEmitters(root, camera);
  // 16: second-texture pass.
  gl.Enable(GL_TEXTURE_2D);
  gl.Enable(GL_BLEND);
  gl.Disable(GL_LIGHTING);
  gl.DepthFunc(GL_EQUAL);
  gl.DepthMask(GL_FALSE);
  gl.AlphaFunc(GL_NOTEQUAL, 0);
  gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  DrawPass(root, 1, MeshDrawSecondTexturePass);
  SceneDrawSpritesSecondTexture(root, roll);
  // 17: lighting pass.
  const float white[4] = {1, 1, 1, 1};
  // White is neutral in the multiply that follows, so the fog colour laid down by the base pass is
  // not tinted a second time.
  if (s->fogOn) Fog(white);
  gl.Enable(GL_LIGHTING);
  gl.Enable(GL_BLEND);
  gl.Disable(GL_TEXTURE_2D);
  gl.DepthFunc(GL_EQUAL);
  gl.DepthMask(GL_FALSE);
  gl.ShadeModel(GL_SMOOTH);
  // Classic lighting multiplies and so cannot brighten; otherwise the product is doubled, and
  // light of 0.5 keeps the base colour while 1.0 doubles it.
  gl.BlendFunc(GL_DST_COLOR, s->lightModel == kLightClassic ? GL_ZERO : GL_SRC_COLOR);
  DrawPass(root, 2, MeshDrawLightingPass);
  SceneDrawSpritesLighting(root, roll);
  // 18: fog pass, saturated model only; the full fog colour comes back.
  if (s->fogOn) {
    if (s->lightModel != kLightClassic) {
      gl.Disable(GL_LIGHTING);
      DrawPass(root, 3, MeshDrawFogPass);
    }
    Fog(full);
  }
  // 19: the transparent primitives.
  gl.Enable(GL_TEXTURE_2D);
  gl.Enable(GL_BLEND);
  gl.Disable(GL_LIGHTING);
  gl.DepthFunc(GL_LEQUAL);
  // Transparent surfaces are hidden by solid ones but do not hide one another, so their draw order
  // decides the result.
  gl.DepthMask(GL_FALSE);
  gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  gl.Enable(GL_ALPHA_TEST);
  gl.AlphaFunc(GL_NOTEQUAL, 0);
  SceneDrawTransparent(root, camera);
  // 20: leave.
  gl.Enable(GL_TEXTURE_2D);
  gl.Disable(GL_BLEND);
  gl.Disable(GL_LIGHTING);
  gl.DepthFunc(GL_LEQUAL);
  // glClear obeys the depth mask, so the next frame's depth clear would do nothing with writes
  // left off.
  gl.DepthMask(GL_TRUE);
}
