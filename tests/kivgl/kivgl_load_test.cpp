// The plug-in's load (mode choice, package, types, pixel formats), its
// sessions and handles, and its surfaces in both modes.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/camera.h"
#include "engine/session.h"
#include "kernel/env.h"
#include "kernel/records2d.h"
#include "kernel/veskobj.h"
#include "kivgl/kivgl_fixture.h"
#include "natives/conventions.h"
#include "natives/gl_contexts.h"
#include "natives/handles.h"
#include "natives/surfaces.h"
#include "platform/dialogs/message_box.h"
#include "platform/display/compose.h"
#include "platform/display/window.h"
#include "platform/gl/gl.h"
#include "platform/handles/address_table.h"
#include "platform/messages/window_state.h"
#include "support/log_capture.h"

namespace {

// The channel that owns the sessions, surfaces and bitmaps made below. Natives take it as an
// argument, and ObjectDestroyChannelObjects takes its plain word to release what a test left.
const Arg kChannel = I(7);

// A mode text has to match to the letter: lower case or one trailing space makes it unknown, and
// an unknown text means the software engine.
TEST(KivGlLoadTest, ModeTextsAreComparedWhole) {
  struct Case {
    const char* text;
    const char* line;
    int engine;  // ENGINE_HARDWARE 0, ENGINE_SOFTWARE 1
  } cases[] = {
      {"", "... Automatic ACCELERATED mode\n", 0},
      {"Vesk Software 3D Engine", "... DLL loaded in SOFTWARE mode\n", 1},
      {"OpenGL", "... DLL loaded in HARDWARE mode\n", 0},
      {"opengl", "... Mode unknown\n", 1},
      {"Vesk Software 3D Engine ", "... Mode unknown\n", 1},
  };
  // Each text needs a load of its own, so the machine, the log and the load are made anew. The log
  // comes before the load to catch its lines, and the load is destroyed before the machine it
  // uses.
  for (const Case& c : cases) {
    TestMachine tm;
    Machine* m = tm.get();
    LogCapture log;
    KivGlLoad load(m, c.text);
    EXPECT_EQ(load.result(), 0);
    EXPECT_TRUE(log.contains(c.line)) << c.text << "\n" << log.all();
    EXPECT_TRUE(log.contains("**** ICD ACCELERATED")) << log.all();
    EXPECT_EQ(ShowCall(m, Native2D(m, "_GETengineState"), {}), std::to_string(c.engine)) << c.text;
  }
}

TEST(KivGlLoadTest, RegistersKivEngineItsTypesAndTheBanner) {
  TestMachine tm;
  Machine* m = tm.get();
  LogCapture log;
  KivGlLoad load(m, "");
  // The load leaves the environment on top of the stack, and the package is looked up there.
  int32_t package = PackageListFind(m, StackPeek(m, 0), "KivEngine");
  ASSERT_GE(package, 0);
  // A label added to the package or taken from it changes this number.
  EXPECT_EQ(LabelCount(m, BlockGetField(m, package, PackageLabels)), 330);
  EXPECT_GE(ObjectTypeFind("OBJTYPESURFACE"), 0);
  EXPECT_GE(ObjectTypeFind("OBJTYPE3D"), 0);
  EXPECT_TRUE(log.contains("*************************    Kiv Engine   *************************\n"));
  EXPECT_TRUE(log.contains("*****  SSE1 supported !                                       *****\n"));
  EXPECT_TRUE(log.contains("*****  SSE2 supported !                                       *****\n"));
  EXPECT_TRUE(log.contains("**** Color  : 32                                               ****\n"));
  EXPECT_TRUE(log.contains("**** Depth  : 24                                               ****\n"));
  EXPECT_TRUE(log.contains("**** Buffer : double                                           ****\n"));
  // Every row is built: the last ones to come answer nil arguments with nil
  // and none says it is missing.
  const struct {
    const char* name;
    int arguments;
  } rows[] = {{"M3copyObj", 2},      {"M3getAnimLength", 2},     {"M3getSpriteAngleF", 2},
              {"M3createSphere", 2}, {"M3setRenderCallback", 3}, {"_SDRAWrectangle", 10}};
  // Each native is called with as many nils as it has arguments; a row with a wrong count would
  // not test the native's own answer.
  for (const auto& row : rows) {
    NativeFunction f = Native2D(m, row.name);
    ASSERT_NE(f, nullptr) << row.name;
    EXPECT_EQ(ShowCall(m, f, std::vector<Arg>(static_cast<size_t>(row.arguments), kNilArg)), "nil") << row.name;
  }
  // Looked at after the calls, so that a message written by a native when it is called is caught
  // as well as one from the load.
  EXPECT_EQ(log.all().find("is not built yet"), std::string::npos);
}

TEST(KivGlLoadTest, PixelFormatScoresAndTies) {
  // The bits that make a format usable for an OpenGL window. In the last case the first format
  // lacks them and loses to the second, although its depth is 24 against 0.
  const uint32_t window = kGlFormatDrawToWindow | kGlFormatSupportOpenGl;
  // The chosen format is counted from 1, so 1 is the first of the list.
  struct Case {
    std::vector<GlPixelFormat> formats;
    int color, depth, dbl, accel;
    int chosen;
  } cases[] = {
      // Equal scores: the lower number stays.
      {{{window | kGlFormatDoubleBuffer, true, 32, 24}, {window | kGlFormatDoubleBuffer, true, 32, 24}},
       -1,
       -1,
       1,
       1,
       1},
      // 32-bit colour and 24-bit depth beat 16 and 16.
      {{{window | kGlFormatDoubleBuffer, true, 16, 16}, {window | kGlFormatDoubleBuffer, true, 32, 24}},
       -1,
       -1,
       1,
       1,
       2},
      // Not for a window at all: nothing scores its 0x8000.
      {{{kGlFormatDoubleBuffer, false, 32, 24}, {window, true, 32, 0}}, -1, -1, 1, 1, 2},
  };
  for (const Case& c : cases) {
    GlSetPixelFormats(c.formats.data(), static_cast<int>(c.formats.size()));
    // The wishes are passed by address, so the call gets copies and the table of cases stays as
    // written.
    int color = c.color, depth = c.depth, dbl = c.dbl, accel = c.accel;
    EXPECT_EQ(ChooseGlPixelFormat(0, &color, &depth, &dbl, &accel), c.chosen);
  }
  // Takes the last case's list away, which ends with this test; later loads are to see the usual
  // formats again.
  GlSetPixelFormats(nullptr, 0);
}

TEST(KivGlLoadTest, OnlyGenericFormatsMeanTheSoftwareEngine) {
  TestMachine tm;
  Machine* m = tm.get();
  const GlPixelFormat generic[] = {{kGlFormatDrawToWindow | kGlFormatSupportOpenGl | kGlFormatGeneric, true, 32, 24}};
  // Set before the load, because the load makes the choice. The destructor of KivGlLoad takes the
  // list away again.
  GlSetPixelFormats(generic, 1);
  LogCapture log;
  KivGlLoad load(m, "OpenGL");
  EXPECT_TRUE(log.contains("**** Generic Software                                          ****\n"));
  // With generic formats alone even the exact text "OpenGL" counts as unknown, and the engine
  // state below is 1, software.
  EXPECT_TRUE(log.contains("... Mode unknown\n"));
  EXPECT_EQ(ShowCall(m, Native2D(m, "_GETengineState"), {}), "1");
}

class KivGlSessionTest : public KivGlTest {};

TEST_P(KivGlSessionTest, SessionsAreMadeResetAndReleasedOnce) {
  Value s3d = CallNative(m, N("MX3create"), {kChannel, I(0), I(0), I(0), I(0), I(0)});
  ASSERT_TRUE(ValueIsRef(s3d));
  // Taken before the push. A push lowers the top by one, so the session lies at slot - 1, and
  // StackSetTop(m, slot) further down drops everything the test pushed.
  int32_t slot = StackGetTop(m);
  ASSERT_EQ(StackPush(m, s3d), 0);
  Session3d* s = SessionFromS3d(m, StackGetAt(m, slot, -1));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->openGl, 1);
  // A handle on an engine node, dropped by the reset.
  auto* node = new ShellNode(s);
  NodeLink(node, s->root);
  // The session is on top of the stack here; after the handle is pushed it is one deeper, which is
  // why the next read uses StackPeek(m, 1).
  int32_t nodes = RefBlock(BlockGetField(m, RefBlock(StackPeek(m, 0)), S3dNodes));
  int32_t h = MakeH3dHandle(m, node, nodes);
  ASSERT_GE(h, 0);
  ASSERT_EQ(StackPush(m, RefValue(h)), 0);
  // Read again from the stack and not reused: MakeH3dHandle allocates in between, and the number
  // in hand dates from before that.
  nodes = RefBlock(BlockGetField(m, RefBlock(StackPeek(m, 1)), S3dNodes));
  EXPECT_EQ(FindObjectHandle(m, nodes, node->slot), RefBlock(StackPeek(m, 0)));
  EXPECT_EQ(ObjectFromH3d(m, StackPeek(m, 0)), node);
  EXPECT_EQ(ShowCall(m, N("M3freeMemory"), {Arg::Held(slot - 1)}), "16777216");
  EXPECT_EQ(ShowCall(m, N("M3reset"), {Arg::Held(slot - 1)}), "0");
  // The handle block stays on the stack, but its field 0 is cleared, so the lookup below gives
  // null and not a pointer to a node that has gone.
  EXPECT_EQ(BlockGetField(m, RefBlock(StackPeek(m, 0)), 0), 0);
  EXPECT_EQ(ObjectFromH3d(m, StackPeek(m, 0)), nullptr);
  EXPECT_EQ(ShowCall(m, N("M3destroy"), {Arg::Held(slot - 1)}), "0");
  // After the first release the natives that need a live session answer nil, while M3destroy and
  // M3desalloc answer 0 again with nothing left to release.
  EXPECT_EQ(ShowCall(m, N("M3freeMemory"), {Arg::Held(slot - 1)}), "nil");
  EXPECT_EQ(ShowCall(m, N("M3reset"), {Arg::Held(slot - 1)}), "nil");
  EXPECT_EQ(ShowCall(m, N("M3destroy"), {Arg::Held(slot - 1)}), "0");
  EXPECT_EQ(ShowCall(m, N("M3desalloc"), {Arg::Held(slot - 1)}), "0");
  StackSetTop(m, slot);
  // A nil value is not the same as a released session: here the two releasing natives answer nil
  // as well.
  for (const char* name : {"M3destroy", "M3desalloc", "M3freeMemory", "M3reset"})
    EXPECT_EQ(ShowCall(m, N(name), {kNilArg}), "nil") << name;
}

TEST_P(KivGlSessionTest, DetachedSessionsAndSoftwareSessionsInHardwareMode) {
  Value s3d = CallNative(m, N("M3initialize"), {I(0), I(0), I(0), I(0), I(0), I(0)});
  ASSERT_TRUE(ValueIsRef(s3d));
  int32_t slot = StackGetTop(m);
  ASSERT_EQ(StackPush(m, s3d), 0);
  // The engine is in hardware mode, yet M3initialize makes a session without OpenGL, as M3create
  // does below; MX3create is the one that sets openGl.
  EXPECT_EQ(SessionFromS3d(m, StackPeek(m, 0))->openGl, 0);
  EXPECT_EQ(ShowCall(m, N("M3desalloc"), {Arg::Held(slot - 1)}), "0");
  // The second release finds the session gone and still answers 0.
  EXPECT_EQ(ShowCall(m, N("M3desalloc"), {Arg::Held(slot - 1)}), "0");
  EXPECT_EQ(ShowCall(m, N("M3freeMemory"), {Arg::Held(slot - 1)}), "nil");
  StackSetTop(m, slot);
  Value soft = CallNative(m, N("M3create"), {kChannel, I(0), I(0), I(0), I(0), I(0)});
  EXPECT_EQ(SessionFromS3d(m, soft)->openGl, 0);
  // The second session was not put on the stack; it is released through its channel.
  ObjectDestroyChannelObjects(m, kChannel.word);
}

// Handles are numbered per object type and not per native: M3create takes 0, MX3createSession 1
// and M3create again 2, all of type OBJTYPE3D.
TEST_P(KivGlSessionTest, SessionObjectsTakeHandlesFromZeroInOrder) {
  for (int32_t expected : {0, 1, 2}) {
    // The middle round uses the short form, which takes the channel alone.
    Value s3d = CallNative(
        m, N(expected == 1 ? "MX3createSession" : "M3create"),
        expected == 1 ? std::vector<Arg>{kChannel} : std::vector<Arg>{kChannel, I(0), I(0), I(0), I(0), I(0)});
    ASSERT_TRUE(ValueIsRef(s3d));
    int32_t object = ObjectFindByValue(m, ObjectTypeFind("OBJTYPE3D"), s3d);
    ASSERT_GE(object, 0);
    EXPECT_EQ(ObjectFindByHandle(m, ObjectTypeFind("OBJTYPE3D"), expected), object);
  }
  // The channel's end releases every session.
  ObjectDestroyChannelObjects(m, kChannel.word);
}

INSTANTIATE_NATIVE_TEST(KivGlSessionTest);

// A 2D window value over a window of the layer with client pixels.
int32_t PushWindowValue(Machine* m, WndHandle w) {
  int32_t record = BlockAllocZero(m, kWindowRecordFields, 0);
  reinterpret_cast<int32_t*>(BlockData(m, record))[WindowHandle] = static_cast<int32_t>(w);
  // The record must be on the stack while the second block is allocated, or a collection at that
  // moment could take it. StackPull then moves it into the handle.
  EXPECT_EQ(StackPush(m, RefValue(record)), 0);
  int32_t handle = BlockAlloc(m, kHandleBlock2DFields, 1);
  BlockSetField(m, handle, Handle2DKind, IntValue(Kind2DWindow));
  BlockSetField(m, handle, Handle2DParent, kNil);
  BlockSetField(m, handle, Handle2DRecord, StackPull(m));
  BlockSetField(m, handle, Handle2DSource, kNil);
  EXPECT_EQ(StackPush(m, RefValue(handle)), 0);
  return StackGetTop(m);
}

WndHandle ClientWindow(int width, int height) {
  WndCreateInfo info;
  info.class_name = "GenericClass";
  info.style = kStylePopup;
  info.x = info.y = 0;
  info.width = width, info.height = height;
  WndHandle w = WndCreateWindow(info);
  // The creation size is that of the whole window; this call makes the client area exactly width x
  // height, so that pixel positions in the tests hold.
  WndSetClientSize(w, width, height, 0);
  return w;
}

class KivGlSurfaceTest : public KivGlTest {
 protected:
  // Surfaces and bitmaps of the channel go first, while the plug-in is still there, also when a
  // failed assertion ended the test early.
  void TearDown() override {
    ObjectDestroyChannelObjects(m, kChannel.word);
    KivGlTest::TearDown();
  }
  std::string Call(const char* name, const std::vector<Arg>& args) { return ShowCall(m, N(name), args); }
  // A 24-bit bitmap of gfx2d, kept on the stack; its slot.
  int32_t Bitmap(int w, int h) {
    Value b = CallNative(m, N("_CRbitmap"), {kChannel, I(w), I(h)});
    EXPECT_EQ(StackPush(m, b), 0);
    return StackGetTop(m);
  }
  uint8_t* BitmapBytes(int32_t slot, int x, int y) {
    Value b = StackGetAt(m, slot, 0);
    // The record holds a number of the address table in place of a pointer, so it has to be looked
    // up. Rows are BitmapPitch bytes apart and pixels 3 bytes, blue first: pixel (3, 2) begins at
    // 2 * pitch + 9.
    int32_t* r = reinterpret_cast<int32_t*>(BlockData(m, RefBlock(BlockGetField(m, RefBlock(b), Handle2DRecord))));
    return AddressTableGetAs<uint8_t>(static_cast<uint32_t>(r[BitmapPixels])) + y * r[BitmapPitch] + x * 3;
  }
};

TEST_P(KivGlSurfaceTest, HardwareSurfacesFillCopyAndShow) {
  // The state reads 2 with no surface, 1 with a windowed one and 0 with a fullscreen one.
  EXPECT_EQ(Call("_GETsurfaceState", {}), "2");
  // Sizes out of range are refused, here a width of 0 and a height of 9000, and leave no surface
  // behind.
  EXPECT_EQ(Call("_CRsurface", {kChannel, I(0), I(10)}), "nil");
  EXPECT_EQ(Call("_CRsurface", {kChannel, I(10), I(9000)}), "nil");
  Value surface = CallNative(m, N("_CRsurface"), {kChannel, I(16), I(8)});
  ASSERT_TRUE(ValueIsRef(surface));
  ASSERT_EQ(StackPush(m, surface), 0);
  int32_t s = StackGetTop(m);
  EXPECT_EQ(Call("_GETsurfaceState", {}), "1");
  // One surface is alive, so a fullscreen one is refused whatever its size.
  EXPECT_EQ(Call("_CRfullscreenSurface", {kChannel, I(640), I(480)}), "nil");
  EXPECT_EQ(Call("_GETsurfaceSize", {Arg::Held(s)}), "(16 8)");
  // The fill colour has red in its low byte, so 255 is pure red.
  Call("_FILLsurface", {Arg::Held(s), I(255)});
  // A picture copied in near the edges and out again: the last row stays.
  int32_t picture = Bitmap(4, 4);
  // Blue holds the column and green the row, ten to a step, so a pixel seen later tells where it
  // came from.
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) {
      uint8_t* p = BitmapBytes(picture, x, y);
      p[0] = static_cast<uint8_t>(10 * x), p[1] = static_cast<uint8_t>(10 * y), p[2] = 200;
    }
  // The 4 x 4 picture goes to (12, 4) of the 16 x 8 surface and so reaches its right and bottom
  // edges, columns 12 to 15 and rows 4 to 7.
  Call("_Bitmap2Surface", {Arg::Held(s), I(12), I(4), Arg::Held(picture), I(0), I(0), I(4), I(4), kNilArg});
  int32_t out = Bitmap(16, 8);
  Call("_Surface2Bitmap", {Arg::Held(out), I(0), I(0), Arg::Held(s), I(0), I(0), I(16), I(8), kNilArg});
  // The fill reaches the copy: red.
  uint8_t* red = BitmapBytes(out, 0, 0);
  EXPECT_EQ(red[2], 255);
  EXPECT_EQ(red[0], 0);
  // The window: the frame lands in its pixels at (3, 2).
  WndHandle w = ClientWindow(40, 30);
  int32_t win = PushWindowValue(m, w);
  Call("_BLTsurface", {Arg::Held(win), I(3), I(2), Arg::Held(s), I(0), I(0), I(16), I(8)});
  // Field 3 of the surface's handle block holds the child window that the frame is shown in. The
  // child is what sits at (3, 2), so the positions checked below are the surface's own, without
  // that offset.
  WndHandle child = static_cast<WndHandle>(BlockGetField(m, RefBlock(StackGetAt(m, s, 0)), 3));
  EXPECT_EQ(WndParent(child), w);
  Surface* pixels = WndClientPixels(child);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(pixels->At(0, 0), 0xFF0000u);
  EXPECT_EQ(pixels->At(12, 4), (200u << 16) | (0u << 8) | 0u);  // the picture's first pixel
  // Pixel (13, 5) is the picture's (1, 1): blue 10 * 1, green 10 * 1, red 200.
  EXPECT_EQ(pixels->At(13, 5), (200u << 16) | (10u << 8) | 10u);
  EXPECT_EQ(pixels->At(12, 7), 0xFF0000u);  // the last row is never drawn
  EXPECT_EQ(Call("_DSsurface", {Arg::Held(s)}), "0");
  EXPECT_EQ(Call("_GETsurfaceState", {}), "2");
  // Releasing twice is allowed: the second call answers 0, and the size of the released surface is
  // nil.
  EXPECT_EQ(Call("_DSsurface", {Arg::Held(s)}), "0");
  EXPECT_EQ(Call("_GETsurfaceSize", {Arg::Held(s)}), "nil");
  // The child went with its surface; the window itself stays and is destroyed by the test.
  EXPECT_FALSE(WndExists(child));
  WndDestroy(w);
}

struct Heard {
  uint32_t message;
  intptr_t lparam;
};
// A window procedure is a plain function with no place for a test's own data, so the messages are
// gathered in a global that the test clears before use.
std::vector<Heard> g_heard;

intptr_t Recording(WndHandle w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  g_heard.push_back({message, lparam});
  return WndDefaultProc(w, message, wparam, lparam);
}

TEST_P(KivGlSurfaceTest, ChildInputReachesTheWindowAndItsEndEndsTheSurface) {
  WndRegisterClass("kivgl recording", Recording);
  WndCreateInfo info;
  info.class_name = "kivgl recording";
  info.style = kStylePopup;
  info.x = info.y = 0;
  info.width = 300, info.height = 200;
  WndHandle w = WndCreateWindow(info);
  int32_t win = PushWindowValue(m, w);
  Value surface = CallNative(m, N("_CRsurface"), {kChannel, I(32), I(16)});
  ASSERT_EQ(StackPush(m, surface), 0);
  int32_t s = StackGetTop(m);
  // The child exists from the first blit on and sits at (100, 50) in the window; the position
  // expected below follows from this.
  Call("_BLTsurface", {Arg::Held(win), I(100), I(50), Arg::Held(s), I(0), I(0), I(32), I(16)});
  auto child = static_cast<WndHandle>(BlockGetField(m, RefBlock(StackGetAt(m, s, 0)), 3));
  // Creating and showing the windows has already been recorded, and is dropped here.
  g_heard.clear();
  // The position is packed with y in the high half and x in the low one: (5, 7) in the child must
  // arrive as (105, 57) in the window. The key message has no position and must arrive unchanged.
  WndSend(child, kMsgLButtonDown, 1, (7 << 16) | 5);
  WndSend(child, kMsgKeyDown, 65, 0);
  constexpr uint32_t kSentinel = kMsgUser + 77;
  // Posted after the input, so once it comes out of the queue, whatever the child posted on before
  // has been dispatched too, and the loop can end.
  WndPost(w, kSentinel, 0, 0);
  Msg msg;
  while (MsgGet(&msg)) {
    MsgDispatch(msg);
    if (msg.message == kSentinel) break;
  }
  std::vector<std::pair<uint32_t, intptr_t>> heard;
  // The window also hears other messages, so the two kinds that were sent are picked out, in their
  // order.
  for (const Heard& h : g_heard)
    if (h.message == kMsgLButtonDown || h.message == kMsgKeyDown) heard.push_back({h.message, h.lparam});
  EXPECT_EQ(heard, (std::vector<std::pair<uint32_t, intptr_t>>{{kMsgLButtonDown, (57 << 16) | 105}, {kMsgKeyDown, 0}}));
  // The window's end takes the surface with it, once.
  WndDestroy(w);
  EXPECT_FALSE(WndExists(child));
  EXPECT_EQ(Call("_GETsurfaceState", {}), "2");
  EXPECT_EQ(Call("_GETsurfaceSize", {Arg::Held(s)}), "nil");
  // The surface ended with its window, so this release finds nothing to do and must not count it
  // down a second time.
  EXPECT_EQ(Call("_DSsurface", {Arg::Held(s)}), "0");
  EXPECT_EQ(SurfaceCount(), 0);
}

TEST_P(KivGlSurfaceTest, TheFullscreenSurfaceAndItsWindow) {
  Value surface = CallNative(m, N("_CRfullscreenSurface"), {kChannel, I(64), I(48)});
  ASSERT_TRUE(ValueIsRef(surface));
  ASSERT_EQ(StackPush(m, surface), 0);
  int32_t s = StackGetTop(m);
  EXPECT_EQ(Call("_GETsurfaceState", {}), "0");
  // While the fullscreen surface stands, both a windowed and a second fullscreen one are refused.
  EXPECT_EQ(Call("_CRsurface", {kChannel, I(8), I(8)}), "nil");
  EXPECT_EQ(Call("_CRfullscreenSurface", {kChannel, I(64), I(48)}), "nil");
  Value window = CallNative(m, N("_GETwindowFromFullscreenSurface"), {Arg::Held(s)});
  ASSERT_TRUE(ValueIsRef(window));
  EXPECT_EQ(Show(m, BlockGetField(m, RefBlock(window), Handle2DKind)), "1");
  EXPECT_EQ(Call("_GETsurfaceSize", {Arg::Held(s)}), "(64 48)");
  // Red is the low byte of the fill colour, so 0xFF0000 is blue; the window's pixels are 0xRRGGBB
  // and show it as 0x0000FF.
  Call("_FILLsurface", {Arg::Held(s), I(0xFF0000)});
  Value shown = CallNative(m, N("_BLTsurfaceFullScreen"), {Arg::Held(s)});
  ASSERT_TRUE(ValueIsRef(shown));
  // The native answers with a 2D window value; the window of the layer is read from its record to
  // get at the pixels.
  auto w = static_cast<WndHandle>(reinterpret_cast<int32_t*>(
      BlockData(m, RefBlock(BlockGetField(m, RefBlock(shown), Handle2DRecord))))[WindowHandle]);
  EXPECT_EQ(WndClientPixels(w)->At(10, 10), 0x0000FFu);
  EXPECT_EQ(Call("_BLTsurface", {kNilArg, I(0), I(0), Arg::Held(s), I(0), I(0), I(1), I(1)}), "nil");
  EXPECT_EQ(Call("_DSsurface", {Arg::Held(s)}), "0");
  EXPECT_EQ(Call("_GETsurfaceState", {}), "2");
  // The window belongs to the surface and goes with it, so the test does not destroy it.
  EXPECT_FALSE(WndExists(w));
}

TEST_P(KivGlSurfaceTest, KeysOfTheCopiesOut) {
  ASSERT_EQ(StackPush(m, CallNative(m, N("_CRsurface"), {kChannel, I(8), I(8)})), 0);
  int32_t a = StackGetTop(m);
  ASSERT_EQ(StackPush(m, CallNative(m, N("_CRsurface"), {kChannel, I(8), I(8)})), 0);
  int32_t b = StackGetTop(m);
  Call("_FILLsurface", {Arg::Held(a), I(255)});  // pure red
  // _Surface2Bitmap compares blue·65536 + green·256 + red: red is 255.
  int32_t bitmap = Bitmap(8, 8);
  // Green is the same number in both byte orders, and it differs from the red of the surface, so a
  // pixel that was left out can be told from a copied one.
  Call("_FILLbitmap", {Arg::Held(bitmap), I(0x00FF00)});
  Call("_Surface2Bitmap", {Arg::Held(bitmap), I(0), I(0), Arg::Held(a), I(0), I(0), I(8), I(8), I(255)});
  EXPECT_EQ(BitmapBytes(bitmap, 3, 3)[1], 255);  // kept green
  // Read in this native's order, 0xFF0000 is blue. The surface has none, so the red pixels are
  // copied.
  Call("_Surface2Bitmap", {Arg::Held(bitmap), I(0), I(0), Arg::Held(a), I(0), I(0), I(8), I(8), I(0xFF0000)});
  EXPECT_EQ(BitmapBytes(bitmap, 3, 3)[2], 255);  // copied red
  // _Surface2Surface takes 0xRRGGBB: pure red is left out.
  Call("_FILLsurface", {Arg::Held(b), I(0xFF0000)});
  Call("_Surface2Surface", {Arg::Held(b), I(0), I(0), Arg::Held(a), I(0), I(0), I(8), I(8), I(0xFF0000)});
  // A surface's pixels are looked at by copying it out to the bitmap without a key.
  Call("_Surface2Bitmap", {Arg::Held(bitmap), I(0), I(0), Arg::Held(b), I(0), I(0), I(8), I(8), kNilArg});
  EXPECT_EQ(BitmapBytes(bitmap, 3, 3)[0], 255);  // still blue
  Call("_Surface2Surface", {Arg::Held(b), I(0), I(0), Arg::Held(a), I(0), I(0), I(8), I(8), kNilArg});
  Call("_Surface2Bitmap", {Arg::Held(bitmap), I(0), I(0), Arg::Held(b), I(0), I(0), I(8), I(8), kNilArg});
  EXPECT_EQ(BitmapBytes(bitmap, 3, 3)[2], 255);  // red now
  // Nil arguments other than the key copy nothing and answer the first.
  EXPECT_EQ(Call("_Surface2Bitmap", {kNilArg, I(0), I(0), Arg::Held(b), I(0), I(0), I(8), I(8), kNilArg}), "nil");
}

// A surface, its window and a session on one channel can end in different orders. Each round must
// finish with no surface and a dead session, whichever goes first.
TEST_P(KivGlSurfaceTest, SurfacesAndSessionsReleaseInEveryOrder) {
  // 0: _DSsurface first; 1: the window first; 2: the channel's end takes all.
  for (int order = 0; order < 3; order++) {
    // The round's values lie above this mark, and StackSetTop at its end drops them for the next
    // round.
    int32_t base = StackGetTop(m);
    WndHandle w = ClientWindow(40, 30);
    int32_t win = PushWindowValue(m, w);
    ASSERT_EQ(StackPush(m, CallNative(m, N("_CRsurface"), {kChannel, I(16), I(8)})), 0);
    int32_t s = StackGetTop(m);
    ASSERT_EQ(StackPush(m, CallNative(m, N("MX3create"), {kChannel, I(0), I(0), I(0), I(0), I(0)})), 0);
    int32_t session = StackGetTop(m);
    // Ties the surface to the window, so that the end of the window matters to the surface.
    Call("_BLTsurface", {Arg::Held(win), I(0), I(0), Arg::Held(s), I(0), I(0), I(16), I(8)});
    if (order == 0) Call("_DSsurface", {Arg::Held(s)});
    if (order <= 1) WndDestroy(w);
    if (order == 1) Call("M3destroy", {Arg::Held(session)});
    // Runs in every round: in round 0 it still has the session to release, in round 1 nothing, and
    // in round 2 both objects, with the window still standing.
    ObjectDestroyChannelObjects(m, kChannel.word);
    if (order == 2) WndDestroy(w);
    EXPECT_EQ(Call("_GETsurfaceState", {}), "2") << order;
    EXPECT_EQ(Call("M3freeMemory", {Arg::Held(session)}), "nil") << order;
    StackSetTop(m, base);
  }
}

TEST_P(KivGlSurfaceTest, RefusedFullscreenModesGiveTheMarkBack) {
  for (int answer : {kMessageBoxYes, kMessageBoxNo}) {
    // The box is shown inside the native, so its answer has to wait in the queue before the call.
    MessageBoxQueueAnswer(answer);
    EXPECT_EQ(Call("_CRfullscreenSurface", {kChannel, I(0), I(480)}), "nil");
    // The refused attempt must put the state back to 2; left at fullscreen, it would block the
    // surfaces made after it.
    EXPECT_EQ(Call("_GETsurfaceState", {}), "2");
  }
  EXPECT_STREQ(MessageBoxLastCaption(), "ERROR");
  EXPECT_STREQ(MessageBoxLastText(), "Program Will Now Close.");
  // Counted over both rounds: three boxes for two refused calls, so the two answers do not lead to
  // the same number of boxes. The last one is the closing message after No.
  EXPECT_EQ(MessageBoxCount(), 3);
}

INSTANTIATE_NATIVE_TEST(KivGlSurfaceTest);

class KivGlSoftSurfaceTest : public KivGlSoftTest {
 protected:
  // The same order as in the hardware tests: the channel's objects first, then the load they
  // depend on.
  void TearDown() override {
    ObjectDestroyChannelObjects(m, kChannel.word);
    KivGlSoftTest::TearDown();
  }
  std::string Call(const char* name, const std::vector<Arg>& args) { return ShowCall(m, N(name), args); }
};

TEST_P(KivGlSoftSurfaceTest, SoftwareSurfacesAreBitmaps) {
  EXPECT_EQ(Call("_CRsurface", {kChannel, I(0), I(10)}), "nil");
  EXPECT_EQ(Call("_GETsurfaceState", {}), "2");
  EXPECT_EQ(Call("_GETsurfaceSize", {kNilArg}), "(nil nil)");
  // Software mode has no fullscreen surfaces: the size is good and no surface is alive, and the
  // answer is still nil.
  EXPECT_EQ(Call("_CRfullscreenSurface", {kChannel, I(64), I(48)}), "nil");
  Value surface = CallNative(m, N("_CRsurface"), {kChannel, I(5), I(3)});
  ASSERT_TRUE(ValueIsRef(surface));
  ASSERT_EQ(StackPush(m, surface), 0);
  int32_t s = StackGetTop(m);
  EXPECT_EQ(Call("_GETsurfaceState", {}), "1");
  EXPECT_EQ(Call("_GETsurfaceSize", {Arg::Held(s)}), "(5 3)");
  Call("_FILLsurface", {Arg::Held(s), I(255)});
  // The 2D plug-in reads it as its own bitmap: red.
  EXPECT_EQ(Call("_GETpixel24", {Arg::Held(s), I(4), I(2)}), std::to_string(0xFF0000 >> 16 | 0));
  // The second release answers 0 like the first, and so does the release of nil at the end, where
  // M3destroy would answer nil.
  EXPECT_EQ(Call("_DSsurface", {Arg::Held(s)}), "0");
  EXPECT_EQ(Call("_DSsurface", {Arg::Held(s)}), "0");
  EXPECT_EQ(Call("_GETsurfaceState", {}), "2");
  EXPECT_EQ(Call("_DSsurface", {kNilArg}), "0");
}

INSTANTIATE_NATIVE_TEST(KivGlSoftSurfaceTest);

}  // namespace
