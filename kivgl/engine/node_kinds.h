// The collision, sound and sprite nodes, and the engine's packed colours
// (0xRRGGBB) as bytes.
#pragma once

#include <cstdint>

#include "engine_object.h"

class Material;

constexpr int32_t kVolumeNone = -1;
constexpr int32_t kVolumeSphere = 0;
constexpr int32_t kVolumeBox = 1;

// A bounding volume with at most two sub-volumes, which it owns; they are
// not in the scene tree and have no handles.
class CollisionNode : public SceneNode {
 public:
  CollisionNode(Session3d* session, int32_t kind);
  // Deletes the sub-volume tree, first shape first, without recursion.
  ~CollisionNode() override;
  int32_t kind;
  float centre[3] = {0, 0, 0};
  float halfAxes[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  float radius = 0;
  CollisionNode* firstShape = nullptr;
  CollisionNode* secondShape = nullptr;
};

// The sound subsystem's object bound to the node is destroyed with the node.
constexpr int32_t kSoundLinkedToH3d = 1;

// A place of a sound (or of the listener) in the scene; the sound package
// binds the sound.
class SoundNode : public SceneNode {
 public:
  SoundNode(Session3d* session, int32_t flags);
  ~SoundNode() override;
  void* sound = nullptr;
  int32_t flags;
};
// Told of each sound node's deletion, while its sound is still bound: the
// sound package unbinds it there.
extern void (*SoundNodeDeleted)(SoundNode* node);

// A camera-facing textured rectangle; corners (-w, -h), (w, -h), (w, h),
// (-w, h).
class SpriteNode : public SceneNode {
 public:
  explicit SpriteNode(Session3d* session);
  // Releases the material (counted, never deleted here).
  ~SpriteNode() override;
  Material* material = nullptr;
  float halfWidth = 0, halfHeight = 0;
  KUV texCoords[4] = {KUV(0, 0), KUV(1, 0), KUV(1, 1), KUV(0, 1)};
  KUV texCoordsBis[4] = {KUV(0, 0), KUV(1, 0), KUV(1, 1), KUV(0, 1)};
  uint8_t clampS = 1, clampT = 1, clampBisS = 1, clampBisT = 1;
  KVector3 colors[4] = {KVector3(1, 1, 1), KVector3(1, 1, 1), KVector3(1, 1, 1), KVector3(1, 1, 1)};
  KVector3 colorsBis[4] = {KVector3(1, 1, 1), KVector3(1, 1, 1), KVector3(1, 1, 1), KVector3(1, 1, 1)};
  uint8_t roll = 1;  // 1: the angle stays relative to the world when the camera rolls
  float angle = 0;   // degrees about the view axis
};

// Counted replacement of the sprite's material.
void SpriteSetMaterial(SpriteNode* sprite, Material* material);

// Red from bits 16 to 23, green from 8 to 15, blue from 0 to 7.
void ColorToBytes(int32_t color, uint8_t* r, uint8_t* g, uint8_t* b);
// The packed colour of three bytes, never above 0xFFFFFF.
int32_t BytesToColor(int32_t r, int32_t g, int32_t b);
