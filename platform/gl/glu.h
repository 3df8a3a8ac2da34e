// The few GLU functions the plug-in uses, over the call table and in double
// as GLU defines them: libGLU cannot reach an OSMesa context.
#pragma once

#include "platform/gl/gl.h"

// The perspective of the vertical field of view (degrees), aspect and
// clipping planes, in OpenGL memory order; false (out untouched) where GLU
// gives up: a zero depth range, sine or aspect.
bool GluPerspectiveMatrix(GLdouble fovy, GLdouble aspect, GLdouble z_near, GLdouble z_far, GLdouble out[16]);
// Multiplies the current matrix by that perspective.
void GluPerspective(GLdouble fovy, GLdouble aspect, GLdouble z_near, GLdouble z_far);
// glOrtho with near -1 and far 1.
void GluOrtho2D(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top);
// Loads level 0 and every smaller level of the texture: the image scaled to
// powers of two no larger than the implementation's limit, each level the
// 2 x 2 box average of the one before. 0, or GL_INVALID_VALUE / GL_INVALID_ENUM.
GLint GluBuild2DMipmaps(GLenum target, GLint components, GLsizei width, GLsizei height, GLenum format, GLenum type,
                        const void* data);
