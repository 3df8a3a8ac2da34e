// The 3D plug-in on a kernel machine after the 2D plug-in (whose bitmaps and
// windows it uses): a main window for its hidden OpenGL window, the mode
// text of the configuration, the load entry run through the kernel's
// interface, and the free entry at the end.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "gfx2d/gfx2d_fixture.h"
#include "kernel/records2d.h"
#include "kernel/veskobj.h"
#include "platform/handles/address_table.h"
#include "platform/messages/messages.h"
#include "support/log_capture.h"
#include "win/settings.h"

struct Session3d;

class KivGlLoad {
 public:
  // Loads gfx2d, then kivgl with "3dhardware" set to the text.
  KivGlLoad(Machine* m, const std::string& mode_text);
  ~KivGlLoad();
  KivGlLoad(const KivGlLoad&) = delete;
  KivGlLoad& operator=(const KivGlLoad&) = delete;
  int result() const { return result_; }
  WndHandle main_window() const { return main_window_; }

 private:
  std::unique_ptr<Gfx2DLoad> gfx2d_;
  WndHandle main_window_ = 0;
  int result_ = 0;
};

// Natives of both plug-ins in hardware mode (with a text of "" the automatic
// choice) or software mode, once plainly and once under the collector's stress.
class KivGlTest : public NativeTest {
 protected:
  void SetUp() override;
  virtual const char* mode() const { return ""; }
  // Found in the environment the load left, wherever the stack top is now.
  NativeFunction N(const char* name) { return Native2D(m, StackGetAt(m, env_slot_, 0), name); }
  std::unique_ptr<KivGlLoad> load_;
  int32_t env_slot_ = 0;
};
class KivGlSoftTest : public KivGlTest {
 protected:
  const char* mode() const override { return "Vesk Software 3D Engine"; }
};

// A software session (M3create on a channel of its own) on the stack and one
// data partition in a fresh folder that the test writes its files into.
class KivGlSessionFilesTest : public KivGlTest {
 public:
  static constexpr int32_t kChannel = 7;

 protected:
  void SetUp() override;
  void TearDown() override;
  void Write(const std::string& name, const std::string& text);
  // An image file of the partition made by ImageMagick from its arguments,
  // which end with the format prefix of the output ("PNG24:").
  void Convert(const std::string& arguments, const std::string& name);
  Arg S3d() const { return Arg::Held(s3d_); }
  Session3d* Session();
  // A result kept on the stack; its slot.
  int32_t Keep(Value v);
  // A hardware session (MX3create) kept on the stack; its slot.
  int32_t KeepGlSession();
  std::filesystem::path root_;
  int32_t s3d_ = 0;

 private:
  std::unique_ptr<HostSettings> saved_;
};

// Natives on objects of one channel, destroyed at the end, in hardware mode
// (KivGlTest) or software mode (KivGlSoftTest): values kept on the stack,
// calls shown, and the pixels of bitmaps (and of software surfaces).
template <class Mode>
class KivGlObjects : public Mode {
 public:
  static inline const Arg kChannel = I(7);

 protected:
  void TearDown() override {
    ObjectDestroyChannelObjects(this->m, kChannel.word);
    Mode::TearDown();
  }
  int32_t Keep(Value v) {
    EXPECT_EQ(StackPush(this->m, v), 0);
    return StackGetTop(this->m);
  }
  std::string Call(const char* name, const std::vector<Arg>& args) { return ShowCall(this->m, this->N(name), args); }
  // Blue, green, red of pixel (x, y), top row first.
  uint8_t* BitmapBytes(int32_t slot, int x, int y) {
    Machine* m = this->m;
    Value b = StackGetAt(m, slot, 0);
    int32_t* r = reinterpret_cast<int32_t*>(BlockData(m, RefBlock(BlockGetField(m, RefBlock(b), Handle2DRecord))));
    return AddressTableGetAs<uint8_t>(static_cast<uint32_t>(r[BitmapPixels])) + y * r[BitmapPitch] + x * 3;
  }
  std::vector<uint8_t> Pixels(int32_t slot, int size) {
    std::vector<uint8_t> out;
    for (int y = 0; y < size; y++) out.insert(out.end(), BitmapBytes(slot, 0, y), BitmapBytes(slot, 0, y) + 3 * size);
    return out;
  }
};

// A script machine with both plug-ins, kivgl loaded with "3dhardware" set to
// the mode text, on a main window of its own; the plug-in is freed and the
// window destroyed at the end.
class KivGlScript {
 public:
  // `also` (when given) registers more packages after kivgl's.
  explicit KivGlScript(const std::string& source, const std::string& mode_text = "",
                       const std::function<int(Machine*)>& also = {});
  ~KivGlScript();
  KivGlScript(const KivGlScript&) = delete;
  KivGlScript& operator=(const KivGlScript&) = delete;
  // Runs the command text; 0, or its or the machine's error code.
  int Run(const std::string& commands) { return script_->Run(commands); }
  // The lines printed since the last call.
  std::string Printed() { return script_->Printed(); }

 private:
  WndHandle main_window_ = 0;
  std::unique_ptr<Gfx2DScript> script_;
};
