// The 2D plug-in on a kernel machine: the kernel's interface handed to it,
// its load entry run on an empty environment, and its natives found by their
// script names in the environment it registered.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kernel/env.h"
#include "platform/messages/messages.h"
#include "support/log_capture.h"
#include "support/native_call.h"
#include "support/script_machine.h"

// Loads gfx2d on the machine (the environment it builds stays on the stack
// top); VESKfreeGFX2D and a cleared kernel at the end.
class Gfx2DLoad {
 public:
  explicit Gfx2DLoad(Machine* m);
  ~Gfx2DLoad();
  Gfx2DLoad(const Gfx2DLoad&) = delete;
  Gfx2DLoad& operator=(const Gfx2DLoad&) = delete;
  int result() const { return result_; }

 private:
  int result_ = 0;
};

// The native registered under the name in the environment on the stack top
// (or in env), or null.
NativeFunction Native2D(Machine* m, const char* name);
NativeFunction Native2D(Machine* m, Value env, const char* name);

// Natives of the loaded plug-in, run once plainly and once collecting at
// every allocation.
class Gfx2DTest : public NativeTest {
 protected:
  void SetUp() override;
  NativeFunction N(const char* name) { return Native2D(m, name); }
  std::unique_ptr<Gfx2DLoad> load_;
};

// Scripts of the window packages, headless on a 1024 by 768 desktop with no
// input held, run once plainly and once with the collector collecting at
// every allocation from Stress() on (called once the script is loaded, so
// the natives and reflexes run under it and the compile does not).
class Gfx2DScriptTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override;
  void TearDown() override;
  void Stress();
};

// While it lives, the dead-machine tests the host is asked for are kept in
// places, in order, and each lets the machine go on.
struct DeadTests {
  DeadTests();
  ~DeadTests();
  DeadTests(const DeadTests&) = delete;
  DeadTests& operator=(const DeadTests&) = delete;
  std::vector<int>& places;
};

// The first child window of the class among the top-level windows'
// children, topmost first; 0 for none.
WndHandle ChildOfClass(const char* class_name);

// A script machine whose system environment holds gfx2d's packages (loaded
// through the kernel's interface) and the channel natives, the main window's
// procedure serving it, and a package of the test loaded into its boot
// channel. Its windows go at the end, while the machine still runs.
class Gfx2DScript {
 public:
  // `also` (when given) loads another plug-in after gfx2d, on the machine.
  explicit Gfx2DScript(const std::string& source, const std::function<int(Machine*)>& also = {});
  ~Gfx2DScript();
  Gfx2DScript(const Gfx2DScript&) = delete;
  Gfx2DScript& operator=(const Gfx2DScript&) = delete;
  Machine* m() { return machine_->get(); }
  // Runs the command text; 0, or its or the machine's error code.
  int Run(const std::string& commands);
  // The lines the scripts printed since the last call (_fooS, _fooI ...).
  std::string Printed();

 private:
  int load_result_ = 0;
  std::unique_ptr<ScriptMachine> machine_;
  LogCapture log_;
};
