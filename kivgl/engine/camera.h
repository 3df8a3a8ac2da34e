// The camera and light nodes: a camera turns its place in the tree into a
// view and a projection each frame; a light programs one OpenGL light.
#pragma once

#include <cstdint>

#include "engine_object.h"

class CameraNode : public SceneNode {
 public:
  explicit CameraNode(Session3d* session);
  float halfAngle = 0;  // degrees
  float zNear = 0, zFar = 0, fogStart = 0;
  KMatrix viewMatrix;
  KMatrix projection;
  int32_t viewportWidth = 0, viewportHeight = 0;
  int32_t focalX = 0, focalY = 0;
  float viewAngles[3] = {0, 0, 0};
  float viewPosition[3] = {0, 0, 0};
  KMatrix worldMatrix;
};

// Light kinds.
constexpr int32_t kLightAmbient = 0;
constexpr int32_t kLightPara = 1;
constexpr int32_t kLightOmni = 2;
constexpr int32_t kLightSpot = 3;

class LightNode : public SceneNode {
 public:
  explicit LightNode(Session3d* session);
  uint8_t plainLight = 1;
  int32_t kind = kLightAmbient;
  float ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
  float diffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
  float specular[4] = {0, 0, 0, 1.0f};
  int32_t spotCutoff = 180;
  float constantAttenuation = 1.0f;
  float quadraticAttenuation = 0;
  float range = 0;
  int32_t intensity1 = 0, intensity2 = 0;
  int32_t rangeValue = 0;
  float frameDirection[3] = {0, 0, 0};
};

// The perspective of the camera's viewport and focal length (in hardware
// mode the matrix our gluPerspective makes, read back by no context), the
// world matrix, the view angles, position and matrix.
void CameraComputePerspective(CameraNode* camera);
// The orthographic projection, view angles, position and matrix.
void CameraComputeOrtho(CameraNode* camera);
// A plain light's grey of an intensity in 1/64 steps, alpha 1.
void LightGreyColor(float intensity, float rgba[4]);
// A colour's intensity in 1/64 steps: (r + g + b) x 64 / 3, truncated.
int32_t LightColorIntensity(const float rgba[4]);
// Programs and enables GL_LIGHT0 + n from the node, in camera space.
void LightApplyGl(const LightNode* light, int n);
