/*
 * Sets each node kind's type tag, lets go of what it holds on deletion, and converts packed
 * colours.
 */
#include "node_kinds.h"

#include <vector>

#include "material.h"

CollisionNode::CollisionNode(Session3d* session, int32_t volumeKind) : SceneNode(session), kind(volumeKind) {
  type = kTypeCollision;
}

CollisionNode::~CollisionNode() {
  // Pre-order: each shape, then its sub-volumes, before the second shape.
  std::vector<CollisionNode*> pending{secondShape, firstShape};
  while (!pending.empty()) {
    CollisionNode* n = pending.back();
    pending.pop_back();
    if (n == nullptr) continue;
    pending.push_back(n->secondShape);
    pending.push_back(n->firstShape);
    // Detached before the delete, so n's own destructor finds two null shapes and has nothing to
    // walk; its sub-volumes are already on the stack.
    n->firstShape = n->secondShape = nullptr;
    delete n;
  }
}

SoundNode::SoundNode(Session3d* session, int32_t soundFlags) : SceneNode(session), flags(soundFlags) {
  type = kTypeSound;
}

void (*SoundNodeDeleted)(SoundNode* node) = nullptr;

SoundNode::~SoundNode() {
  // This runs before the base destructor, so the hook still sees a whole scene node.
  if (SoundNodeDeleted != nullptr) SoundNodeDeleted(this);
}

SpriteNode::SpriteNode(Session3d* session) : SceneNode(session) { type = kTypeSprite; }

SpriteNode::~SpriteNode() {
  if (material != nullptr) EngineObjectRelease(material);
}

void SpriteSetMaterial(SpriteNode* sprite, Material* material) { RefAssign(&sprite->material, material); }

void ColorToBytes(int32_t color, uint8_t* r, uint8_t* g, uint8_t* b) {
  *r = static_cast<uint8_t>(color >> 16);
  *g = static_cast<uint8_t>(color >> 8);
  *b = static_cast<uint8_t>(color);
}

// The masks keep a value from spilling into its neighbour: 256 becomes 0, and -1 becomes 255.
int32_t BytesToColor(int32_t r, int32_t g, int32_t b) { return ((r & 255) << 16) | ((g & 255) << 8) | (b & 255); }
