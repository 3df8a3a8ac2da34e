// The sprites of the OpenGL frame's base, second-texture and lighting
// passes, and the placement and quad of one sprite that the transparency
// step shares. Sprites whose material is translucent are left to that step.
#pragma once

#include "node_kinds.h"
#include "scene_root.h"

// The modelview of the sprite: its camera-space position, turned about the
// view axis by its angle (less the camera's roll when it keeps its angle to
// the world), scaled by its render scale.
void SpritePlaceGl(const SpriteNode* sprite, float cameraRoll);
// The quad in the plane z = 0, corners in order; per corner its colour
// (with the alpha) and its texture coordinates, each where given.
void SpriteDrawQuad(const SpriteNode* sprite, const KVector3* colors, float alpha, const KUV* uvs);
// Wrap modes of the bound texture as a pass last set them, set only on
// change; a bind makes them unknown.
struct SpriteWrap {
  int8_t s = -1, t = -1;  // -1 unknown, 1 clamped, 0 repeated
};
void SpriteSetWrap(SpriteWrap* w, uint8_t clampS, uint8_t clampT);

// The passes, in list order; cameraRoll is the z of the camera's view angles.
void SceneDrawSpritesBase(SceneRoot* root, float cameraRoll);
void SceneDrawSpritesSecondTexture(SceneRoot* root, float cameraRoll);
void SceneDrawSpritesLighting(SceneRoot* root, float cameraRoll);
