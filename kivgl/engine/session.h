// The engine state behind one script session: its tree's root, the
// resources it owns, the current camera and listener, the viewport and the
// change flags.
#pragma once

#include <cstdint>

#include "engine_object.h"
#include "scene_root.h"

class CameraNode;
class SceneNode;

constexpr uint8_t kLightSaturated = 0;
constexpr uint8_t kLightClassic = 1;

struct Session3d {
  explicit Session3d(bool useOpenGL);
  ~Session3d();  // SessionDestroy
  Session3d(const Session3d&) = delete;
  Session3d& operator=(const Session3d&) = delete;

  SceneRoot* root = nullptr;
  // Owning lists of EngineObjects, deleted through their destructors.
  PtrList materials, textures, topologies, particleTemplates, particleEffects;
  // Not owning.
  PtrList emitters, callbackTopologies;
  CameraNode* camera = nullptr;
  SceneNode* listener = nullptr;
  int32_t viewportWidth = 0, viewportHeight = 0;
  uint8_t listsStale = 1;
  SceneNode* lastTopNode = nullptr;
  uint8_t checkMaterials = 1;
  uint8_t materialsChanged = 1;
  uint8_t topologiesChanged = 1;
  uint8_t ortho = 0;
  uint8_t depthHalfRange = 0;
  uint8_t fogOn = 0;
  int32_t defaultTextureFilter = 1;
  uint8_t lightModel = kLightSaturated;
  uint8_t openGl;
  // The session's address-table handle, the word its S3d holds (0: none).
  uint32_t slot = 0;
};

// Makes the root (false when memory is short); in OpenGL mode sets the
// state every session relies on, on the current context.
bool SessionCreateRoot(Session3d* s);
// Deletes every node and owned resource, clears camera and listener, marks
// everything changed; viewport, texture filter, light model and mode stay.
void SessionReset(Session3d* s);
// Makes the camera current; a new viewport size is stored and, in OpenGL
// mode, applied.
void SessionSetCamera(Session3d* s, CameraNode* camera);
void SessionSetListener(Session3d* s, SceneNode* node);
// Collects the render lists for the top node when they are stale or were
// collected for another.
void SessionCollectRenderLists(Session3d* s, SceneNode* top);
// The session behind an address-table handle, null for a stale one.
Session3d* SessionOfSlot(uint32_t slot);
