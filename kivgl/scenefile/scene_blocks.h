// The block readers of scene texts and the reader state they share. Each
// reader starts on its block's opening line and returns 0 or -1 (after a
// report, or without one where the object could not be made).
#pragma once

#include <cstdint>
#include <string>

#include "engine/engine_object.h"
#include "engine/session.h"
#include "scene_reader.h"
#include "scene_text.h"

struct SceneReaderState {
  const SceneLoadHooks* hooks = nullptr;
  int32_t includeDepth = 0;
  int32_t blockDepth = 0;
  bool reported = false;
  bool negativeIndexLogged = false;
};
SceneReaderState& ReaderState();

// A report: the log line (its %s given the name) and the short text; -1.
// Only the first report of a load is made.
int SceneReport(const char* logFormat, const std::string& name, const std::string& resultText);
// A log line that is no report.
void SceneLog(const char* logFormat, const std::string& argument);
void SceneMakeHandle(EngineObject* object, SceneHandleKind kind);
bool SceneFindFile(const std::string& name, std::string* path);
// Keeps an object the address table took, else deletes it; false then (and
// the load reports it under the reader's name).
bool SceneKeep(EngineObject* object, const char* reader, const std::string& name);
// A freshly made object, or a report and -1 when it could not be made.
template <class T, class... A>
T* SceneCreate(const char* reader, const std::string& name, A... args) {
  T* o = new (std::nothrow) T(args...);
  if (o == nullptr || !SceneKeep(o, reader, name)) return nullptr;
  return o;
}
// The next non-empty line, or the report of that end of input.
bool SceneNext(SceneReadContext* ctx, const char* logFormat, const std::string& name, const char* resultText);

// The node header line (position, angles, scale, ranges).
void SceneApplyHeader(SceneReadContext* ctx, SceneNode* node, float unit, bool ranges);
// A range token: its real, or `infinity` for "RANGE_INFINITY".
float SceneRange(const char* token, float infinity);
// (x / u, y / u, -(z / u)) of three tokens from index i.
void ScenePosition(const SceneReadContext* ctx, int32_t i, float unit, float out[3]);

// Dispatchers.
int SceneLoadTopLevel(Session3d* s, SceneReadContext* ctx, TreeNode* parent, float unit);
int SceneRecursChildren(Session3d* s, SceneReadContext* ctx, TreeNode* node, float unit);
// Skips an unknown block from its opening line; 0, or -1 at the end of input.
int SceneSkipUnknown(SceneReadContext* ctx);

int SceneLoadTopo(Session3d* s, SceneReadContext* ctx, float unit);
int SceneLoadMesh(Session3d* s, SceneReadContext* ctx, TreeNode* parent, float unit);
int SceneLoadMaterial(Session3d* s, SceneReadContext* ctx);
int SceneLoadCamera(Session3d* s, SceneReadContext* ctx, TreeNode* parent, float unit);
int SceneLoadShell(Session3d* s, SceneReadContext* ctx, TreeNode* parent, float unit);
int SceneLoadColl(Session3d* s, SceneReadContext* ctx, TreeNode* parent, float unit);
int SceneLoadLight(Session3d* s, SceneReadContext* ctx, TreeNode* parent, float unit, bool colorLight);
int SceneLoadEmitter(Session3d* s, SceneReadContext* ctx, TreeNode* parent, float unit);
int SceneLoadParticle(Session3d* s, SceneReadContext* ctx, const TreeNode* parent);
int SceneLoadEffect(Session3d* s, SceneReadContext* ctx);
int SceneLoadAnim(Session3d* s, SceneReadContext* ctx, TreeNode* parent, float unit);
