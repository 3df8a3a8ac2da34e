/*
 * Provides the base of the engine's objects: identity and reference counts, the links of the node
 * tree, the local matrix of a node and a growable pointer array. Objects enter the address table
 * on construction and leave it on destruction, so a slot can be turned back into an object.
 */
#include "engine_object.h"

#include <cstdlib>
#include <cstring>

#include "platform/handles/address_table.h"

namespace {

int32_t g_next_id = 0;

}  // namespace

EngineObject::EngineObject() : id(g_next_id++) { slot = AddressTableAdd(this); }

EngineObject::~EngineObject() { AddressTableRemove(slot); }

int32_t EngineObjectNextId() { return g_next_id; }

void EngineObjectAddRef(EngineObject* o) {
  o->refCount++;
  o->referenced = 1;
}

// The count stops at 0 and nothing is deleted here; the referenced byte also stays set.
void EngineObjectRelease(EngineObject* o) {
  if (--o->refCount < 0) o->refCount = 0;
}

void EngineObjectSetName(EngineObject* o, const char* text) { o->name = text == nullptr ? "" : text; }
void EngineObjectSetNameString(EngineObject* o, const std::string& text) { o->name = text; }

void RefAssign(EngineObject** slot, EngineObject* o) {
  if (*slot == o) return;
  if (*slot != nullptr) EngineObjectRelease(*slot);
  *slot = o;
  if (o != nullptr) EngineObjectAddRef(o);
}

EngineObject* EngineObjectOfSlot(uint32_t slot) { return AddressTableGetAs<EngineObject>(slot); }

// Siblings end with a null next, while the first child's prev points to the last child. In A, B,
// C, removing C makes A's prev B, and removing A makes B the first child with prev C.
void NodeUnlink(TreeNode* node) {
  TreeNode* p = node->parent;
  if (p == nullptr) return;
  if (p->firstChild == node) {
    p->firstChild = node->next;
  } else {
    if (node->next == nullptr) p->firstChild->prev = node->prev;
    node->prev->next = node->next;
  }
  if (node->next != nullptr) node->next->prev = node->prev;
  node->next = node->prev = nullptr;
  node->parent = nullptr;
}

// Adds the node in front of its new siblings. A null parent is refused before the unlink, so the
// node keeps its place. The new parent must not be the node or one of its descendants, or the tree
// would contain a cycle.
bool NodeLink(TreeNode* node, TreeNode* newParent) {
  if (newParent == nullptr) return false;
  NodeUnlink(node);
  if (TreeNode* first = newParent->firstChild) {
    node->next = first;
    // The old first child held the link to the last one, which the new first child takes over.
    node->prev = first->prev;
    first->prev = node;
  } else {
    node->prev = node;
    node->next = nullptr;
  }
  newParent->firstChild = node;
  node->parent = newParent;
  return true;
}

void NodeTransformInit(NodeTransform* t) { *t = NodeTransform{}; }

void UpdateLocalMatrix(NodeTransform* t) {
  if (t->dirty == 0) return;
  KMatrix r;
  r.RotateYXZMatrix(t->angles[0] * kDegreesToRadians, t->angles[1] * kDegreesToRadians,
                    t->angles[2] * kDegreesToRadians);
  MatrixProduct(&t->local, r, ScalingMatrix(t->scale));
  // Set after the product, so the position is neither rotated nor scaled.
  t->local.SetTrans(t->position[0], t->position[1], t->position[2]);
  t->dirty = 0;
}

SceneNode::SceneNode(Session3d* owner) : session(owner) { NodeTransformInit(&transform); }

// Capacity goes 2, 4, 8 and so on. A failed allocation leaves the list as it was.
bool PtrListGrow(PtrList* list) {
  int32_t capacity = list->capacity == 0 ? 2 : 2 * list->capacity;
  auto** items = static_cast<void**>(std::malloc(sizeof(void*) * static_cast<size_t>(capacity)));
  if (items == nullptr) return false;
  if (list->count > 0) std::memcpy(items, list->items, sizeof(void*) * static_cast<size_t>(list->count));
  std::free(list->items);
  list->items = items;
  list->capacity = capacity;
  return true;
}

// Frees the array only, not the objects its items point to.
void PtrListFree(PtrList* list) {
  std::free(list->items);
  *list = PtrList{};
}

bool PtrListAppend(PtrList* list, void* item) {
  if (list->count == list->capacity && !PtrListGrow(list)) return false;
  list->items[list->count++] = item;
  return true;
}

bool PtrListHas(const PtrList& list, const void* item) {
  for (int32_t i = 0; i < list.count; i++)
    if (list.items[i] == item) return true;
  return false;
}

bool PtrListRemove(PtrList* list, const void* item) {
  for (int32_t i = 0; i < list->count; i++)
    if (list->items[i] == item) {
      // The last item fills the gap, so order is not kept: removing A from A, B, C leaves C, B.
      list->items[i] = list->items[--list->count];
      return true;
    }
  return false;
}
