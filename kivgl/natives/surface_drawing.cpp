/*
 * Draws simple shapes and text on surfaces for scripts. Each native looks at HardwareMode first:
 * in software mode Delegate2D repeats the call on the 2D plug-in's native, otherwise Begin makes
 * the surface's context current and Shape sends the vertices. Fills come before outlines so that
 * the outline stays visible. Line width and culling belong to the context and outlast a call, so
 * the drawing paths set them back for whatever is drawn next.
 */
#include "surface_drawing.h"

#include <cmath>
#include <string>
#include <vector>

#include "conventions.h"
#include "engine/modes.h"
#include "gl_contexts.h"
#include "kernel/records2d.h"
#include "platform/drawing/text.h"
#include "platform/gl/gl.h"
#include "platform/messages/window_state.h"

namespace {

// Word 3 of an ObjFont's record: its font handle.
constexpr int32_t kFontRecordHandle = 3;
// Longer strings are cut to this many bytes before drawing.
constexpr size_t kTextLimit = 1024;

// Software surfaces are 24-bit bitmaps of the 2D plug-in: the 2D native of
// the shape is called with the same arguments; the result is the surface.
int Delegate2D(Machine* m, int32_t count, const char* native) {
  MachineInterface* k = KivKernel();
  Args args{m, count};
  Value function = k->SystemEnvFind(m, native);
  // Without the 2D native nothing is drawn, and the surface is still the answer.
  if (function == kNil) return args.Answer(args[0]);
  // The function kept, then each argument and the function again: every
  // value still to push lies at depth count as the pushes go on.
  if (k->StackPush(m, function) != 0) return -1;
  // With count 2 the stack is a0, a1, F and depth 2 is a0. Once a0 is pushed, depth 2 is a1, and
  // after that F. The count + 1 pushes thus leave a copy of the arguments with the function on
  // top, ready for the call.
  for (int32_t i = 0; i <= count; i++)
    if (k->StackPush(m, k->StackPeek(m, count)) != 0) return -1;
  int rc = k->CallFunctionValue(m);
  // Only 1 counts as success; a 0 is turned into -1 so that the caller sees a failure.
  if (rc != 1) return rc < 0 ? rc : -1;
  k->StackPull(m);  // the 2D native's result
  k->StackPull(m);  // the function
  return args.Answer(args[0]);
}

// Hardware surfaces: the context made current for pixel coordinates with
// (0, 0) at the top-left; false (nothing drawn) for a nil or released one.
bool Begin(Machine* m, Value surface, WndHandle* window = nullptr) {
  // The reference test comes first because RefBlock has a meaning only for a reference.
  return ValueIsRef(surface) && BeginSurface2D(m, RefBlock(surface), nullptr, window, nullptr);
}

// Colours of surfaces: red in the low byte.
void Colour(int32_t c) {
  // 255 is pure red and 65280 pure green; alpha is always 1.
  Gl().Color4f(static_cast<float>(c & 255) / 255.0f, static_cast<float>((c >> 8) & 255) / 255.0f,
               static_cast<float>((c >> 16) & 255) / 255.0f, 1.0f);
}

void Vertex(double x, double y) {
  const float v[3] = {static_cast<float>(x), static_cast<float>(y), 0};
  Gl().Vertex3fv(v);
}

template <typename Points>
void Shape(GLenum mode, int32_t colour, Points points) {
  // The callback runs between glBegin and glEnd, where OpenGL accepts little more than vertex
  // calls. Line width, culling and shade model must therefore be set before Shape is called.
  const GlCalls& gl = Gl();
  Colour(colour);
  gl.Begin(mode);
  points();
  gl.End();
}

}  // namespace

int Native__SDRAWrectangle(Machine* m) {
  if (!HardwareMode) return Delegate2D(m, 10, "_DRAWrectangle");
  Args args{m, 10};
  if (!Begin(m, args[0])) return args.Answer(args[0]);
  const int32_t x = args.Int(1), y = args.Int(2), w = args.Int(3), h = args.Int(4);
  const int32_t brush = args.Int(9);
  const GlCalls& gl = Gl();
  if (args.Int(8) != 0) {
    gl.ShadeModel(GL_FLAT);
    // Culling isn't switched off here, so the order of the corners decides whether the quad shows;
    // it runs clockwise on the screen.
    Shape(GL_QUADS, brush, [&] { Vertex(x + w, y), Vertex(x + w, y + h), Vertex(x, y + h), Vertex(x, y); });
  }
  if (args.Int(5) != 0) {
    gl.LineWidth(static_cast<float>(args.Int(6)));
    // The outline takes the brush colour too.
    Shape(GL_LINE_LOOP, brush, [&] { Vertex(x, y), Vertex(x + w, y), Vertex(x + w, y + h), Vertex(x, y + h); });
    gl.LineWidth(1);
  }
  return args.Answer(args[0]);
}

int Native__SDRAWline(Machine* m) {
  if (!HardwareMode) return Delegate2D(m, 8, "_DRAWline");
  Args args{m, 8};
  if (!Begin(m, args[0])) return args.Answer(args[0]);
  if (args.Int(5) != 0) {
    Gl().LineWidth(static_cast<float>(args.Int(6)));
    Shape(GL_LINES, args.Int(7), [&] { Vertex(args.Int(1), args.Int(2)), Vertex(args.Int(3), args.Int(4)); });
    Gl().LineWidth(1);
  }
  return args.Answer(args[0]);
}

int Native__SDRAWcircle(Machine* m) {
  if (!HardwareMode) return Delegate2D(m, 9, "_DRAWcircle");
  Args args{m, 9};
  if (!Begin(m, args[0])) return args.Answer(args[0]);
  const double cx = args.Int(1), cy = args.Int(2);
  const int32_t r = args.Int(3), brush = args.Int(8);
  const GlCalls& gl = Gl();
  // Angle 0 is the lowest point, as y grows downwards, and growing angles run counter-clockwise on
  // the screen.
  auto at = [&](double angle) { Vertex(cx + r * std::sin(angle), cy + r * std::cos(angle)); };
  // 2r points lie π/r apart: radius 10 gives 20 points at 18 degrees. A radius of 0 would divide
  // by zero. Culling is off meanwhile, since the fan winds the other way from the rectangle's
  // quad.
  if (args.Int(7) != 0 && r > 0) {
    gl.Disable(GL_CULL_FACE);
    Shape(GL_TRIANGLE_FAN, brush, [&] {
      for (int32_t i = 0; i < 2 * r; i++) at(i * M_PI / r);
    });
    gl.Enable(GL_CULL_FACE);
  }
  if (args.Int(4) != 0) {
    gl.LineWidth(static_cast<float>(args.Int(5)));
    // The outline has r / 2 points, 4π/r apart: radius 10 gives 5 points at 72 degrees. Below
    // radius 2 there are none, and no outline.
    const int32_t n = r / 2;
    if (n > 0)
      Shape(GL_LINE_LOOP, brush, [&] {
        for (int32_t i = 0; i < n; i++) at(i * 12.566370614 / r);
      });
  }
  gl.LineWidth(1);
  return args.Answer(args[0]);
}

int Native__SDRAWtext(Machine* m) {
  if (!HardwareMode) return Delegate2D(m, 7, "_DRAWtext");
  Args args{m, 7};
  MachineInterface* k = KivKernel();
  const GlCalls& gl = Gl();
  // Argument 4, the alignment, may be nil because it isn't used.
  for (int32_t i : {0, 1, 2, 3, 5, 6})
    if (args.Nil(i)) {
      gl.Disable(GL_CULL_FACE);
      return args.Answer(args[0]);
    }
  std::string text = k->StringData(m, RefBlock(args[6]));
  if (text.size() > kTextLimit) text.resize(kTextLimit);
  Value record = k->BlockGetField(m, RefBlock(args[1]), Handle2DRecord);
  const Font* font =
      ValueIsRef(record)
          ? FontFromHandle(static_cast<uint32_t>(k->BlockGetField(m, RefBlock(record), kFontRecordHandle)))
          : nullptr;
  WndHandle window = 0;
  if (font == nullptr || !Begin(m, args[0], &window)) return args.Answer(args[0]);
  gl.Disable(GL_CULL_FACE);
  // The glyphs are laid on the frame as it is: read back, drawn with the
  // text's top at y from x (the alignment is not used), written again.
  Rect client = WndClientRect(window);
  const int32_t w = client.width(), h = client.height();
  if (w > 0 && h > 0) {
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.ReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // OpenGL gives the bottom row first while the text drawing wants the top row first: with h =
    // 100, row 0 is taken from row 99. Each pixel is packed with red in bits 16 to 23.
    for (int32_t y = 0; y < h; y++)
      for (int32_t x = 0; x < w; x++) {
        const uint8_t* p = rgba.data() + (static_cast<size_t>(h - 1 - y) * w + x) * 4;
        pixels[static_cast<size_t>(y) * w + x] = static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
      }
    DrawTextOut(DrawTargetOfPixels(pixels.data(), w, h), *font, text, args.Int(2), args.Int(3),
                kTextAlignLeft | kTextAlignTop, static_cast<uint32_t>(args.Int(5)));
    // The same flip backwards. Only the three colour bytes are replaced; alpha stays as it was
    // read.
    for (int32_t y = 0; y < h; y++)
      for (int32_t x = 0; x < w; x++) {
        uint8_t* p = rgba.data() + (static_cast<size_t>(h - 1 - y) * w + x) * 4;
        const uint32_t c = pixels[static_cast<size_t>(y) * w + x];
        p[0] = static_cast<uint8_t>(c >> 16), p[1] = static_cast<uint8_t>(c >> 8), p[2] = static_cast<uint8_t>(c);
      }
    // The raster position is set in window coordinates, bypassing the matrices: (0, 0) is the
    // bottom-left corner, where the first row of the block belongs.
    gl.WindowPos2i(0, 0);
    gl.DrawPixels(w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  }
  gl.Enable(GL_CULL_FACE);
  return args.Answer(args[0]);
}

int Native__SDRAWpoly(Machine* m) {
  if (!HardwareMode) return Delegate2D(m, 8, "_DRAWpoly24");
  Args args{m, 8};
  MachineInterface* k = KivKernel();
  const int32_t count = args.Int(1);
  // Begin stands last, so a bad count or a table that is too short is refused without touching the
  // current context.
  if (count < 3 || args.Nil(2) || !ValueIsRef(args[2]) || k->BlockSize(m, RefBlock(args[2])) < count ||
      !Begin(m, args[0]))
    return args.Answer(args[0]);
  std::vector<std::pair<int32_t, int32_t>> points;
  // The points are gathered before anything is drawn, so one nil point leaves the surface
  // untouched instead of half a shape.
  for (int32_t i = 0; i < count; i++) {
    Value p = k->BlockGetField(m, RefBlock(args[2]), i);
    if (!ValueIsRef(p)) return args.Answer(args[0]);
    points.emplace_back(ValueInt(k->BlockGetField(m, RefBlock(p), 0)), ValueInt(k->BlockGetField(m, RefBlock(p), 1)));
  }
  const GlCalls& gl = Gl();
  if (args.Int(6) != 0) {
    gl.Disable(GL_CULL_FACE);
    // The fan spreads from the first point, which covers a convex polygon exactly.
    Shape(GL_TRIANGLE_FAN, args.Int(7), [&] {
      for (auto [x, y] : points) Vertex(x, y);
      Vertex(points[0].first, points[0].second);
    });
    gl.Enable(GL_CULL_FACE);
  }
  if (args.Int(3) != 0) {
    gl.LineWidth(static_cast<float>(args.Int(4)));
    Shape(GL_LINE_LOOP, args.Int(5), [&] {
      for (auto [x, y] : points) Vertex(x, y);
    });
    gl.LineWidth(1);
  }
  return args.Answer(args[0]);
}
