// The base of every engine object, the tree links of nodes and of the scene
// root, the common part of scene nodes with their local transform, and the
// growable pointer list.
#pragma once

#include <cstdint>
#include <string>

#include "kmath.h"

// Type codes; 0 to 8 are scene nodes, a walk up the parents stops above 8.
enum EngineObjectType : int32_t {
  kTypeMesh = 0,
  kTypeCamera = 1,
  kTypeLight = 2,
  kTypeShell = 3,
  kTypeCollision = 4,
  kTypeSprite = 5,
  kTypeAnim = 6,
  kTypeEmitter = 7,
  kTypeSound = 8,
  kTypeTopology = 10,
  kTypeTexture = 12,
  kTypeMaterial = 13,
  kTypeParticleTemplate = 15,
  kTypeParticleEffect = 16,
  kTypeSceneRoot = 20,
};
inline bool IsSceneNodeType(int32_t type) { return type >= kTypeMesh && type <= kTypeSound; }

class EngineObject {
 public:
  EngineObject();
  virtual ~EngineObject();
  EngineObject(const EngineObject&) = delete;
  EngineObject& operator=(const EngineObject&) = delete;

  std::string name;
  int32_t type = -1;
  int32_t refCount = 0;
  uint8_t referenced = 0;
  int32_t id = 0;
  // The object's address-table handle, the word its script handle holds
  // (0 when the table was full: such an object is not to be kept).
  uint32_t slot = 0;
};

// The next id an object will get (ids only grow).
int32_t EngineObjectNextId();
void EngineObjectAddRef(EngineObject* o);
void EngineObjectRelease(EngineObject* o);
void EngineObjectSetName(EngineObject* o, const char* text);
void EngineObjectSetNameString(EngineObject* o, const std::string& text);
// Counted replacement of the object a slot holds.
void RefAssign(EngineObject** slot, EngineObject* o);
// The same for a slot of a kind of object.
template <typename T>
void RefAssign(T** slot, T* o) {
  EngineObject* held = *slot;
  RefAssign(&held, o);
  *slot = o;
}
// The engine object of an address-table handle, null for a stale one.
EngineObject* EngineObjectOfSlot(uint32_t slot);

class TreeNode : public EngineObject {
 public:
  TreeNode* next = nullptr;
  TreeNode* prev = nullptr;  // of the first child: the last child
  TreeNode* parent = nullptr;
  TreeNode* firstChild = nullptr;
};

// Moves the node under the new parent as its first child; false (nothing
// done) for a null parent.
bool NodeLink(TreeNode* node, TreeNode* newParent);
// Takes the node out of its parent's children (links cleared).
void NodeUnlink(TreeNode* node);

struct NodeTransform {
  float position[3] = {0, 0, 0};
  float angles[3] = {0, 0, 0};  // degrees, composed YXZ
  float scale = 1.0f;
  uint8_t dirty = 1;
  KMatrix local;
  float unit = 100.0f;
};
void NodeTransformInit(NodeTransform* t);
// Rebuilds the local matrix when dirty: R·S, then the position.
void UpdateLocalMatrix(NodeTransform* t);

struct Session3d;

class SceneNode : public TreeNode {
 public:
  explicit SceneNode(Session3d* session);
  NodeTransform transform;
  Session3d* session;
  KMatrix renderMatrix;
  float renderPosition[3] = {0, 0, 0};
  float renderScale = 1.0f;
  float nearRange = 0;
  float farRange = -10.0f;
  uint8_t inRange = 0;
};

// A scene node of type 3 with nothing more.
class ShellNode : public SceneNode {
 public:
  explicit ShellNode(Session3d* session) : SceneNode(session) { type = kTypeShell; }
};

struct PtrList {
  int32_t capacity = 0;
  int32_t count = 0;
  void** items = nullptr;
};
bool PtrListGrow(PtrList* list);
void PtrListFree(PtrList* list);
// Appends, growing when full; false (nothing appended) when it cannot grow.
bool PtrListAppend(PtrList* list, void* item);
// Takes the item out, the last item moving into its place; false when it is
// not listed.
bool PtrListRemove(PtrList* list, const void* item);
bool PtrListHas(const PtrList& list, const void* item);
