// OpenGL without a window system: Mesa's off-screen library (OSMesa) opened
// at run time, one table of GL calls taken from it, pixel formats, the
// drawables of windows and the contexts made on them.
#pragma once

#include <GL/gl.h>  // types and constants only: every call goes through Gl()

#include <cstdint>

#include "platform/messages/messages.h"

// The GL calls the plug-in makes, each taken by its name from OSMesa.
#define VESK_GL_CALLS(X)                                                                          \
  X(void, Viewport, GLint, GLint, GLsizei, GLsizei)                                               \
  X(void, ClearColor, GLfloat, GLfloat, GLfloat, GLfloat)                                         \
  X(void, ClearDepth, GLdouble)                                                                   \
  X(void, Clear, GLbitfield)                                                                      \
  X(void, Finish)                                                                                 \
  X(GLenum, GetError)                                                                             \
  X(const GLubyte*, GetString, GLenum)                                                            \
  X(void, GetFloatv, GLenum, GLfloat*)                                                            \
  X(void, GetIntegerv, GLenum, GLint*)                                                            \
  X(void, GetDoublev, GLenum, GLdouble*)                                                          \
  X(GLboolean, IsEnabled, GLenum)                                                                 \
  X(void, Enable, GLenum)                                                                         \
  X(void, Disable, GLenum)                                                                        \
  X(void, MatrixMode, GLenum)                                                                     \
  X(void, LoadIdentity)                                                                           \
  X(void, PushMatrix)                                                                             \
  X(void, PopMatrix)                                                                              \
  X(void, LoadMatrixf, const GLfloat*)                                                            \
  X(void, Translatef, GLfloat, GLfloat, GLfloat)                                                  \
  X(void, Rotatef, GLfloat, GLfloat, GLfloat, GLfloat)                                            \
  X(void, Scalef, GLfloat, GLfloat, GLfloat)                                                      \
  X(void, MultMatrixd, const GLdouble*)                                                           \
  X(void, Ortho, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble)                      \
  X(void, CullFace, GLenum)                                                                       \
  X(void, LightModeli, GLenum, GLint)                                                             \
  X(void, Lightfv, GLenum, GLenum, const GLfloat*)                                                \
  X(void, Lightf, GLenum, GLenum, GLfloat)                                                        \
  X(void, GetLightfv, GLenum, GLenum, GLfloat*)                                                   \
  X(void, AlphaFunc, GLenum, GLclampf)                                                            \
  X(void, BlendFunc, GLenum, GLenum)                                                              \
  X(void, DrawBuffer, GLenum)                                                                     \
  X(void, ReadBuffer, GLenum)                                                                     \
  X(void, PixelStorei, GLenum, GLint)                                                             \
  X(void, RasterPos2i, GLint, GLint)                                                              \
  X(void, DrawPixels, GLsizei, GLsizei, GLenum, GLenum, const void*)                              \
  X(void, ReadPixels, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)                      \
  X(void, TexImage2D, GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*) \
  X(void, TexSubImage2D, GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*) \
  X(void, GetTexLevelParameteriv, GLenum, GLint, GLenum, GLint*)                                  \
  X(void, GetTexImage, GLenum, GLint, GLenum, GLenum, void*)                                      \
  X(void, PushAttrib, GLbitfield)                                                                 \
  X(void, PopAttrib)                                                                              \
  X(void, PushClientAttrib, GLbitfield)                                                           \
  X(void, PopClientAttrib)                                                                        \
  X(void, WindowPos2i, GLint, GLint)                                                              \
  X(void, Begin, GLenum)                                                                          \
  X(void, End)                                                                                    \
  X(GLuint, GenLists, GLsizei)                                                                    \
  X(void, DeleteLists, GLuint, GLsizei)                                                           \
  X(void, NewList, GLuint, GLenum)                                                                \
  X(void, EndList)                                                                                \
  X(void, CallList, GLuint)                                                                       \
  X(void, Vertex3fv, const GLfloat*)                                                              \
  X(void, Color3fv, const GLfloat*)                                                               \
  X(void, Color3f, GLfloat, GLfloat, GLfloat)                                                     \
  X(void, Color4f, GLfloat, GLfloat, GLfloat, GLfloat)                                            \
  X(void, TexCoord2fv, const GLfloat*)                                                            \
  X(void, Normal3fv, const GLfloat*)                                                              \
  X(void, ShadeModel, GLenum)                                                                     \
  X(void, Materialfv, GLenum, GLenum, const GLfloat*)                                             \
  X(void, Fogi, GLenum, GLint)                                                                    \
  X(void, Fogf, GLenum, GLfloat)                                                                  \
  X(void, Fogfv, GLenum, const GLfloat*)                                                          \
  X(void, Hint, GLenum, GLenum)                                                                   \
  X(void, DepthFunc, GLenum)                                                                      \
  X(void, DepthMask, GLboolean)                                                                   \
  X(void, DepthRange, GLclampd, GLclampd)                                                         \
  X(void, LightModelfv, GLenum, const GLfloat*)                                                   \
  X(void, TexGeni, GLenum, GLenum, GLint)                                                         \
  X(void, GenTextures, GLsizei, GLuint*)                                                          \
  X(void, DeleteTextures, GLsizei, const GLuint*)                                                 \
  X(void, BindTexture, GLenum, GLuint)                                                            \
  X(void, TexParameteri, GLenum, GLenum, GLint)                                                   \
  X(void, TexEnvf, GLenum, GLenum, GLfloat)                                                       \
  X(void, LineWidth, GLfloat)

struct GlCalls {
#define VESK_GL_MEMBER(ret, name, ...) ret (*name)(__VA_ARGS__) = nullptr;
  VESK_GL_CALLS(VESK_GL_MEMBER)
#undef VESK_GL_MEMBER
};

// Opens libOSMesa.so.8 once and fills the table; false when the library or
// any call is missing (then nothing here makes a context).
bool GlAvailable();
// The table; every member is null while GlAvailable() is false.
const GlCalls& Gl();

// --- pixel formats -----------------------------------------------------------------
// Flags keep the values of the Win32 pixel-format descriptor.
constexpr uint32_t kGlFormatDoubleBuffer = 0x00000001;
constexpr uint32_t kGlFormatDrawToWindow = 0x00000004;
constexpr uint32_t kGlFormatDrawToBitmap = 0x00000008;
constexpr uint32_t kGlFormatSupportOpenGl = 0x00000020;
constexpr uint32_t kGlFormatGeneric = 0x00000040;
constexpr uint32_t kGlFormatGenericAccelerated = 0x00001000;

struct GlPixelFormat {
  uint32_t flags = 0;
  bool rgba = true;  // false: colour-index
  int32_t color_bits = 0;
  int32_t depth_bits = 0;
};
// Fills format n (1-based) when it exists; the number of formats either way.
// The layer offers full-driver formats: RGBA 32 with depth 24, 16 or 0, each
// double and single buffered.
int GlDescribePixelFormat(int n, GlPixelFormat* out);
// Replaces the offered formats (tests); null and 0 bring the layer's back.
void GlSetPixelFormats(const GlPixelFormat* formats, int count);

// --- drawables and contexts (address-table handles, 0 for none) -------------------
// The drawable of a window: an RGBA buffer of its client size; 0 for an
// unknown window.
uint32_t GlGetDc(WndHandle window);
WndHandle GlDcWindow(uint32_t dc);
// Forgets the drawable (no longer current); false for another window's.
bool GlReleaseDc(WndHandle window, uint32_t dc);
// The format the drawable's contexts take; false for a format that is not
// offered or a drawable that has one.
bool GlSetPixelFormat(uint32_t dc, int format);
// A context on the drawable's format sharing display lists and textures
// with `share` (0: none) from its creation; 0 when Mesa refuses.
uint32_t GlCreateContext(uint32_t dc, uint32_t share);
// The context (made not current first); false for an unknown one.
bool GlDeleteContext(uint32_t context);
// Makes the context current on the drawable, whose buffer first follows its
// window's client size (a new buffer keeps the overlap); (0, 0) makes none
// current. False for an unknown handle or when Mesa refuses.
bool GlMakeCurrent(uint32_t dc, uint32_t context);
uint32_t GlCurrentContext();
uint32_t GlCurrentDc();
// glFinish, then the buffer, rows flipped, into the window's client pixels.
// False when the drawable or its window is gone.
bool GlSwapBuffers(uint32_t dc);
