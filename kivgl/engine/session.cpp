/*
 * Creates, resets and destroys a session, and keeps its current camera, viewport and render lists
 * in step. A session is unusable for drawing until SessionCreateRoot has succeeded. Whoever
 * changes the tree must set listsStale, or the next frame reuses the old lists.
 */
#include "session.h"

#include <new>

#include "camera.h"
#include "platform/gl/gl.h"
#include "platform/handles/address_table.h"

namespace {

void DeleteOwned(PtrList* list) {
  for (int32_t i = 0; i < list->count; i++) delete static_cast<EngineObject*>(list->items[i]);
  PtrListFree(list);
}

}  // namespace

Session3d::Session3d(bool useOpenGL) : openGl(useOpenGL ? 1 : 0) { slot = AddressTableAdd(this); }

// The reset empties the tree and the owning lists while the root still exists; the handle is
// removed last, after everything it leads to.
Session3d::~Session3d() {
  SessionReset(this);
  delete root;
  for (PtrList* l :
       {&materials, &textures, &topologies, &particleTemplates, &particleEffects, &emitters, &callbackTopologies})
    PtrListFree(l);
  AddressTableRemove(slot);
}

bool SessionCreateRoot(Session3d* s) {
  s->root = new (std::nothrow) SceneRoot(s);
  // A root that got no slot counts as a failure too, and is deleted again.
  if (s->root == nullptr || s->root->slot == 0) {
    delete s->root;
    s->root = nullptr;
    return false;
  }
  if (s->openGl && GlAvailable()) {
    const GlCalls& gl = Gl();
    gl.LightModeli(GL_LIGHT_MODEL_TWO_SIDE, 0);
    gl.Enable(GL_CULL_FACE);
    gl.CullFace(GL_BACK);
    gl.Disable(GL_AUTO_NORMAL);
    gl.Enable(GL_NORMALIZE);
  }
  return true;
}

void SessionReset(Session3d* s) {
  if (s->root != nullptr) SceneClear(s->root);
  // Nodes are already gone here, and topologies go before the materials their faces point at, and
  // those before their textures.
  for (PtrList* l : {&s->particleTemplates, &s->topologies, &s->materials, &s->textures, &s->particleEffects})
    DeleteOwned(l);
  PtrListFree(&s->callbackTopologies);
  s->camera = nullptr;
  s->listener = nullptr;
  // A new node may get the old top's address, so the remembered one must not survive.
  s->lastTopNode = nullptr;
  s->listsStale = s->checkMaterials = s->materialsChanged = s->topologiesChanged = 1;
}

void SessionSetCamera(Session3d* s, CameraNode* camera) {
  s->camera = camera;
  if (camera == nullptr) return;
  // Compared with the session's stored size, so switching between cameras of equal size leaves the
  // GL viewport alone.
  if (camera->viewportWidth == s->viewportWidth && camera->viewportHeight == s->viewportHeight) return;
  s->viewportWidth = camera->viewportWidth;
  s->viewportHeight = camera->viewportHeight;
  if (s->openGl && GlAvailable()) Gl().Viewport(0, 0, s->viewportWidth, s->viewportHeight);
}

void SessionSetListener(Session3d* s, SceneNode* node) { s->listener = node; }

void SessionCollectRenderLists(Session3d* s, SceneNode* top) {
  if (!s->listsStale && top == s->lastTopNode) return;
  SceneCollectRenderLists(s->root, top);
  s->listsStale = 0;
  s->lastTopNode = top;
}

Session3d* SessionOfSlot(uint32_t slot) { return AddressTableGetAs<Session3d>(slot); }
