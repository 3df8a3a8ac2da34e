/*
 * Turns a camera's render matrix into view angles, a view matrix and a projection, and loads a
 * light node into one OpenGL light. Both read the render matrix and position of the node, so these
 * must be up to date before the calls. The perspective and orthographic paths differ in their
 * projection and share the view computation.
 */
#include "camera.h"

#include <cmath>

#include "modes.h"
#include "platform/gl/gl.h"
#include "platform/gl/glu.h"
#include "world_matrix.h"

CameraNode::CameraNode(Session3d* session) : SceneNode(session) { type = kTypeCamera; }

LightNode::LightNode(Session3d* session) : SceneNode(session) { type = kTypeLight; }

void LightGreyColor(float intensity, float rgba[4]) {
  rgba[0] = rgba[1] = rgba[2] = intensity / 64.0f;
  rgba[3] = 1.0f;
}

// The factor is 64 / 3, the inverse of LightGreyColor: a grey of 0.5 sums to 1.5 and gives 32.
int32_t LightColorIntensity(const float rgba[4]) {
  return static_cast<int32_t>((rgba[0] + rgba[1] + rgba[2]) * 21.333334f);
}

namespace {

// View angles and position from the render matrix without its scale, and the
// view matrix that undoes that placement.
void ComputeView(CameraNode* c) {
  KMatrix r = c->renderMatrix;
  // Dividing by the accumulated scale leaves a pure rotation, which the angle extraction needs;
  // the translation is dropped because the position is taken from renderPosition.
  r *= 1.0f / c->renderScale;
  r.SetTrans(0, 0, 0);
  KVector3 angles = r.GetAnglesYXZ();
  c->viewAngles[0] = angles.x, c->viewAngles[1] = angles.y, c->viewAngles[2] = angles.z;
  for (int i = 0; i < 3; i++) c->viewPosition[i] = c->renderPosition[i];
  c->viewMatrix = ViewMatrix(angles, c->viewPosition);
}

}  // namespace

// Viewport height, focalY and the two depth planes must be set first, with zNear and zFar
// different, since they end up in divisors.
void CameraComputePerspective(CameraNode* c) {
  // Integer division drops the odd row: a height of 481 gives 240, and with focalY 240 the half
  // angle is 45 degrees.
  int32_t half_height = c->viewportHeight / 2;
  c->halfAngle =
      std::atan2(static_cast<float>(half_height), static_cast<float>(c->focalY)) * 180.0f / static_cast<float>(M_PI);
  if (HardwareMode) {
    GLdouble m[16];
    float aspect = static_cast<float>(c->viewportWidth) / static_cast<float>(c->viewportHeight);
    c->projection.ZeroMatrix();
    // The perspective call takes the full vertical angle, hence twice the half angle.
    if (GluPerspectiveMatrix(2.0 * c->halfAngle, aspect, c->zNear, c->zFar, m))
      for (int i = 0; i < 16; i++) c->projection.m[i] = static_cast<float>(m[i]);
    else
      c->projection.IdentityMatrix();  // what gluPerspective leaves on an identity
  } else {
    // The same frustum built directly: top is the half height scaled from the focal distance to
    // the near plane, and right follows from the aspect ratio.
    float top = c->zNear * static_cast<float>(half_height) / static_cast<float>(c->focalY);
    float right = top * static_cast<float>(c->viewportWidth) / static_cast<float>(c->viewportHeight);
    c->projection.ZeroMatrix();
    c->projection.m[0] = c->zNear / right;
    c->projection.m[5] = c->zNear / top;
    // Together with m[11], which puts -z into w, this maps the near plane to -1 and the far plane
    // to 1. For planes 1 and 3, m[10] is -2 and m[14] is -3: z = -1 gives -1 / 1, z = -3 gives 3 /
    // 3.
    c->projection.m[10] = -(c->zFar + c->zNear) / (c->zFar - c->zNear);
    c->projection.m[11] = -1;
    c->projection.m[14] = -2 * c->zFar * c->zNear / (c->zFar - c->zNear);
  }
  c->worldMatrix = c->renderMatrix;
  ComputeView(c);
}

// Leaves halfAngle and worldMatrix as they were, unlike the perspective version.
void CameraComputeOrtho(CameraNode* c) {
  c->projection.IdentityMatrix();
  c->projection.m[0] = static_cast<float>(c->focalX) * 0.2f / static_cast<float>(c->viewportWidth);
  c->projection.m[5] = static_cast<float>(c->focalY) * 0.2f / static_cast<float>(c->viewportHeight);
  // With m[10] zero and m[14] one, the depth comes out as 1 whatever the point's z.
  c->projection.m[10] = 0;
  c->projection.m[14] = 1;
  ComputeView(c);
}

namespace {

struct LightRow {
  float position[4];
  float ambient[4];
  const float* diffuse;
  const float* specular;
  bool spot;  // GL_SPOT_DIRECTION is set to -Z
  float exponent, cutoff, constant, quadratic;
};

}  // namespace

// OpenGL transforms the position and spot direction by the modelview matrix current at the call.
// The values here are already in camera space, so that matrix should be the identity.
void LightApplyGl(const LightNode* l, int n) {
  const GlCalls& gl = Gl();
  GLenum light = GL_LIGHT0 + static_cast<GLenum>(n);
  gl.Enable(light);
  const float* m = l->renderMatrix.m;
  const float z[3] = {m[8], m[9], m[10]};
  const float* p = l->renderPosition;
  static const float kBlack[4] = {0, 0, 0, 1};
  // Used by the plain omni and spot lights alone, which therefore need a nonzero range.
  float k = 1.0f / (l->range * l->range);
  LightRow row;
  if (l->plainLight) {
    float half[4] = {0.5f * l->diffuse[0], 0.5f * l->diffuse[1], 0.5f * l->diffuse[2], 0.5f * l->diffuse[3]};
    switch (l->kind) {
      case kLightAmbient: row = {{0, 0, 0, 1}, {0, 0, 0, 1}, kBlack, kBlack, false, 0, 180, 1, 0}; break;
      // A fourth component of 0 makes the light directional, 1 gives it a place. Plain lights take
      // +Z here, the others -Z.
      case kLightPara: row = {{z[0], z[1], z[2], 0}, {0, 0, 0, 1}, l->diffuse, l->specular, false, 0, 180, 1, 0}; break;
      case kLightOmni:
        // The quadratic term gives a factor of about 1 at the range: with range 10, k is 0.01, and
        // distance 20 gives 1 / (0.01 x 400) = 0.25. The tiny constant keeps the divisor above
        // zero at the light itself.
        row = {{p[0], p[1], p[2], 1},
               {half[0], half[1], half[2], half[3]},
               l->diffuse,
               l->specular,
               false,
               0,
               180,
               0.0001f * k,
               k};
        break;
      case kLightSpot:
        // A plain spot has a fixed 30 degree cutoff and ignores spotCutoff.
        row = {{p[0], p[1], p[2], 1}, {half[0], half[1], half[2], half[3]}, l->diffuse, l->specular, true, 1, 30, k, k};
        break;
      default: return;
    }
  } else {
    const float* a = l->ambient;
    switch (l->kind) {
      case kLightAmbient: row = {{0, 0, 0, 1}, {a[0], a[1], a[2], a[3]}, kBlack, kBlack, false, 0, 180, 1, 0}; break;
      case kLightPara:
        row = {{-z[0], -z[1], -z[2], 0}, {a[0], a[1], a[2], a[3]}, l->diffuse, l->specular, false, 0, 180, 1, 0};
        break;
      case kLightOmni:
        row = {{p[0], p[1], p[2], 1},  {a[0], a[1], a[2], a[3]}, l->diffuse, l->specular, false, 0, 180,
               l->constantAttenuation, l->quadraticAttenuation};
        break;
      case kLightSpot:
        row = {{p[0], p[1], p[2], 1},
               {a[0], a[1], a[2], a[3]},
               l->diffuse,
               l->specular,
               true,
               1,
               static_cast<float>(l->spotCutoff),
               l->constantAttenuation,
               l->quadraticAttenuation};
        break;
      default: return;
    }
  }
  gl.Lightfv(light, GL_POSITION, row.position);
  gl.Lightfv(light, GL_AMBIENT, row.ambient);
  gl.Lightfv(light, GL_DIFFUSE, row.diffuse);
  gl.Lightfv(light, GL_SPECULAR, row.specular);
  if (row.spot) {
    const float direction[3] = {-z[0], -z[1], -z[2]};
    gl.Lightfv(light, GL_SPOT_DIRECTION, direction);
  }
  gl.Lightf(light, GL_SPOT_EXPONENT, row.exponent);
  gl.Lightf(light, GL_SPOT_CUTOFF, row.cutoff);
  gl.Lightf(light, GL_CONSTANT_ATTENUATION, row.constant);
  gl.Lightf(light, GL_LINEAR_ATTENUATION, 0);
  gl.Lightf(light, GL_QUADRATIC_ATTENUATION, row.quadratic);
}
