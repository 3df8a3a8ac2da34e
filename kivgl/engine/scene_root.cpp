/*
 * Builds the per-kind render lists from the tree and tears the tree down, both without recursion.
 * The lists only point at nodes; the tree owns them through firstChild and next. Deleting nodes
 * therefore leaves list entries dangling until the lists are freed or collected again, which is
 * why clearing and destruction do both.
 */
#include "scene_root.h"

#include <vector>

namespace {

PtrList* ListOf(SceneRoot* root, int32_t type) {
  switch (type) {
    case kTypeMesh: return &root->meshes;
    case kTypeCamera: return &root->cameras;
    case kTypeLight: return &root->lights;
    case kTypeShell: return &root->shells;
    case kTypeSprite: return &root->sprites;
    case kTypeEmitter: return &root->emitters;
    case kTypeSound: return &root->sounds;
    default: return nullptr;
  }
}

void List(SceneRoot* root, TreeNode* node) {
  // A list that cannot grow drops the node rather than write past its storage.
  if (PtrList* list = ListOf(root, node->type)) PtrListAppend(list, node);
}

void FreeLists(SceneRoot* root) {
  for (PtrList* l :
       {&root->meshes, &root->lights, &root->cameras, &root->shells, &root->emitters, &root->sounds, &root->sprites})
    PtrListFree(l);
}

}  // namespace

SceneRoot::SceneRoot(Session3d* owner) : session(owner) { type = kTypeSceneRoot; }

SceneRoot::~SceneRoot() {
  NodeDeleteChain(firstChild);
  firstChild = nullptr;
  FreeLists(this);
}

// The walk goes down first, then to the next sibling, and climbs through parent until an ancestor
// has one. It ends on reaching node again, so node's own siblings are not visited and the parent
// links must be right.
void SceneCollectChildren(SceneRoot* root, TreeNode* node) {
  TreeNode* c = node->firstChild;
  while (c != nullptr) {
    List(root, c);
    if (c->firstChild != nullptr) {
      c = c->firstChild;
      continue;
    }
    while (c != node && c->next == nullptr) c = c->parent;
    c = c == node ? nullptr : c->next;
  }
}

void SceneCollectRenderLists(SceneRoot* root, SceneNode* top) {
  for (PtrList* l :
       {&root->meshes, &root->lights, &root->cameras, &root->shells, &root->emitters, &root->sounds, &root->sprites})
    l->count = 0;
  List(root, top);
  SceneCollectChildren(root, top);
}

void NodeDeleteChain(TreeNode* first, NodeDeleted deleted, void* context) {
  // Each entry is a chain of siblings still to delete.
  std::vector<TreeNode*> pending;
  TreeNode* p = first;
  while (p != nullptr || !pending.empty()) {
    if (p == nullptr) {
      p = pending.back();
      pending.pop_back();
    }
    // Child, sibling and slot are read now because the node is gone after the delete.
    TreeNode *child = p->firstChild, *next = p->next;
    uint32_t slot = p->slot;
    delete p;
    if (deleted != nullptr) deleted(slot, context);
    if (child != nullptr) {
      // With A holding B and C, and D after A, the order is A, B, C, D: D waits here while A's
      // children go.
      if (next != nullptr) pending.push_back(next);
      p = child;
    } else {
      p = next;
    }
  }
}

void SceneClear(SceneRoot* root) {
  NodeDeleteChain(root->firstChild);
  root->firstChild = nullptr;
  FreeLists(root);
}
