// The media plug-in on a kernel machine after the 2D plug-in (whose bitmaps
// it fills): a main window for its messages and the load entry run through
// the kernel's interface; clips that ffmpeg makes once per test program.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "gfx2d/gfx2d_fixture.h"
#include "platform/messages/messages.h"

class AvMediaLoad {
 public:
  explicit AvMediaLoad(Machine* m);
  ~AvMediaLoad();
  AvMediaLoad(const AvMediaLoad&) = delete;
  AvMediaLoad& operator=(const AvMediaLoad&) = delete;
  int result() const { return result_; }

 private:
  std::unique_ptr<Gfx2DLoad> gfx2d_;
  WndHandle main_window_ = 0;
  int result_ = 0;
};

// The clips, made by ffmpeg in a folder of the test program:
// (sound plays into the file device, "played.wav" there);
// "columns.avi": 32 x 16 pixels of the colours ClipColor gives, 10 frames a second for one second, uncompressed;
// "tone.wav": half a second of sound.
std::string ClipPath(const char* name);
// The blue, green, red bytes of the clip's pixel (x, y).
void ClipColor(int x, int y, uint8_t bgr[3]);
constexpr int kClipWidth = 32, kClipHeight = 16;

// Dispatches the loop's messages until done() holds (bounded); whether it did.
bool PumpUntil(const std::function<bool()>& done);
// Dispatches the messages queued now.
void PumpQueued();

// A script machine with both plug-ins loaded and a main window of its own,
// which goes after the machine.
class AvMediaScript {
 public:
  explicit AvMediaScript(const std::string& source);
  ~AvMediaScript();
  AvMediaScript(const AvMediaScript&) = delete;
  AvMediaScript& operator=(const AvMediaScript&) = delete;
  Gfx2DScript& script() { return *script_; }
  // Dispatches the loop's messages until the script printed text (bounded),
  // then those queued after; all it printed, or nothing when text never came.
  std::string PrintedThrough(const std::string& text);

 private:
  WndHandle main_ = 0;
  std::unique_ptr<Gfx2DScript> script_;
};

// Natives of both plug-ins, once plainly and once under the collector's
// stress; what the tests make belongs to kChannel, closed at the end.
class AvMediaTest : public NativeTest {
 protected:
  static constexpr int32_t kChannel = 9;
  void SetUp() override;
  void TearDown() override;
  NativeFunction N(const char* name) { return Native2D(m, StackGetAt(m, env_slot_, 0), name); }
  // A result kept on the stack; its slot.
  int32_t Keep(Value v);
  std::string Call(const char* native, const std::vector<Arg>& args) { return ShowCall(m, N(native), args); }
  std::unique_ptr<AvMediaLoad> load_;
  int32_t env_slot_ = 0;
};
