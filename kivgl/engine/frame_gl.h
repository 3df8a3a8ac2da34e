// One OpenGL frame of a session's scene into the current context's back
// buffer: fixed state, projection and fog from the current camera, the
// per-frame update, the lights, then the passes (or the wire outlines).
#pragma once

#include "camera.h"
#include "session.h"

// The frame of the subtree under top, in the colour r, g, b (also the fog's).
void SessionRenderGl(Session3d* s, float r, float g, float b, SceneNode* top, bool wire, bool ortho, bool clear);
// The OpenGL lights of the light list in camera space (the modelview the
// identity); a default light when there is none. Lights past what OpenGL
// offers are not programmed; the ambient sum counts them all.
void SceneSetupGlLights(SceneRoot* root, const KMatrix& view);
