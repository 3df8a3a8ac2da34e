// Reading scene texts into a session: the two entry points, what the
// caller supplies (handles, file look-ups, the log) and the result text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/engine_object.h"
#include "engine/session.h"

enum SceneHandleKind : int32_t { kHandleNode = 0, kHandleMaterial = 1, kHandleTexture = 2 };

struct SceneLoadHooks {
  void* context = nullptr;
  // Gives a new object its script handle; a failure is not examined.
  void (*makeHandle)(void* context, EngineObject* object, SceneHandleKind kind) = nullptr;
  // Opens an included file found like the main file; null when refused or
  // missing.
  FILE* (*openInclude)(void* context, const char* name) = nullptr;
  // The full path of a texture file found like the main file; false when
  // refused or missing.
  bool (*findFile)(void* context, const char* name, std::string* path) = nullptr;
  // A log line at level 1: the format with its one argument.
  void (*log)(void* context, const char* format, const char* argument) = nullptr;
};

constexpr int32_t kSceneMaxIncludes = 16;
constexpr int32_t kSceneMaxBlockDepth = 256;

// 0 when no report was made, else 1; nothing read for a null parent.
int SceneLoadFromFile(Session3d* s, FILE* file, TreeNode* parent, float unit, const SceneLoadHooks& hooks);
// 0 at the end of the text, -1 at the first failure.
int SceneLoadFromString(Session3d* s, const char* text, TreeNode* parent, float unit, const SceneLoadHooks& hooks);
// The result text of the last load: "File Loaded", or the short texts of
// its reports.
const std::string& SceneLoadResult();
