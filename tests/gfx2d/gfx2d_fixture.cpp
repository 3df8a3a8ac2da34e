/*
 * Brings the 2D plug-in up for a test and takes it down again. Tests of single natives load it on
 * a bare machine and look its functions up in the environment left on the stack top; script tests
 * load it while a script machine is being built, add a package from source text and then run
 * command texts, reading back what was logged. Both ways reset the object tables and fill the
 * kernel's interface before the load, and clear the message hooks and the kernel after the plug-in
 * is freed, because that state outlives a single machine.
 */
#include "gfx2d/gfx2d_fixture.h"

#include "kernel/collector.h"
#include "kernel/toplevel/loadpak.h"
#include "kernel/toplevel/script.h"
#include "kernel/veskobj.h"
#include "platform/messages/dialogs.h"
#include "platform/messages/input.h"
#include "platform/messages/window_state.h"
#include "plugin.h"
#include "win/host_calls.h"
#include "win/log.h"
#include "win/machine_interface.h"
#include "win/mainwnd.h"
#include "window_messages.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

Gfx2DLoad::Gfx2DLoad(Machine* m) {
  ObjectTablesReset();
  MachineInterfaceFill();
  // The nil is the empty environment the load starts from; its packages end up in this stack
  // place.
  EXPECT_EQ(StackPush(m, kNil), 0);
  result_ = VESKloadGFX2D(m, MachineInterfaceTable());
}

Gfx2DLoad::~Gfx2DLoad() {
  EXPECT_EQ(VESKfreeGFX2D(), 0);
  WindowMessageHooksClear();
  SetKernel(nullptr, nullptr);
}

NativeFunction Native2D(Machine* m, const char* name) { return Native2D(m, StackPeek(m, 0), name); }

// Goes from the name to its label, from the label's value to the function block, and from there to
// the native entry in its code. An unknown name, or a label whose value is not a block, such as an
// integer constant, gives null.
NativeFunction Native2D(Machine* m, Value env, const char* name) {
  int32_t label = EnvFind(m, env, name);
  if (label < 0) return nullptr;
  Value f = BlockGetField(m, label, LabelValue);
  if (!ValueIsRef(f)) return nullptr;
  return NativeEntryFunction(m, RefBlock(BlockGetField(m, RefBlock(f), FunCode)));
}

void Gfx2DTest::SetUp() {
  load_ = std::make_unique<Gfx2DLoad>(m);
  ASSERT_EQ(load_->result(), 0);
  NativeTest::SetUp();
}

void Gfx2DScriptTest::SetUp() {
  WndSetDesktopSize(1024, 768);
  InputReset();
}
// Runs after a failed test too, so collecting at every allocation does not carry over to the next
// one.
void Gfx2DScriptTest::TearDown() { CollectorSetStress(false); }
void Gfx2DScriptTest::Stress() { CollectorSetStress(GetParam()); }

Gfx2DScript::Gfx2DScript(const std::string& source, const std::function<int(Machine*)>& also) {
  ObjectTablesReset();
  MachineInterfaceFill();
  InputReset();
  // The host's dialog templates, as krywin holds them.
  for (int id : {101, 102}) DialogRegisterTemplate(id, {kStylePopup | kStyleCaption | kStyleSysMenu, 200, 100});
  ResetPointerState2D();
  machine_ = std::make_unique<ScriptMachine>([this, &also](Machine* m) {
    load_result_ = VESKloadGFX2D(m, MachineInterfaceTable());
    if (load_result_ == 0 && also) load_result_ = also(m);
    return load_result_;
  });
  EXPECT_EQ(load_result_, 0);
  MainWindowAttach(0, m());
  // Named for the test; a benchmark runs it outside any.
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // (a parameterised test's name holds a slash)
  std::string name = std::string(test != nullptr ? test->name() : "gfx2d_script") + ".pkg";
  std::replace(name.begin(), name.end(), '/', '_');
  // The unnamed stream is closed at the end of this statement, so the text is on disk before
  // PackageLoad opens the file.
  std::ofstream(name) << source;
  Machine* mm = m();
  Value channel = MachineGetRoot(mm, RootChannel);
  // Field 1 of the channel is its environment. It goes onto the stack for PackageLoad to extend,
  // and the result is pulled and stored back; the root is read again then, so no value is held
  // across the load.
  EXPECT_EQ(StackPush(mm, BlockGetField(mm, RefBlock(channel), 1)), 0);
  EXPECT_EQ(PackageLoad(mm, name.c_str(), name.c_str()), 0) << log_.all();
  BlockSetField(mm, RefBlock(MachineGetRoot(mm, RootChannel)), 1, StackPull(mm));
  std::remove(name.c_str());
  log_.clear();
}

Gfx2DScript::~Gfx2DScript() {
  // The script's objects go as a closing channel's do, so bitmaps free their pixels.
  ObjectDestroyChannelObjects(m(), MachineGetRoot(m(), RootChannel));
  // Windows go and pending paints are drained while the plug-in and the machine still exist; the
  // machine itself is released last.
  for (WndHandle w : WndChildren(0)) WndDestroy(w);
  while (WndNextPaint() != 0) {
  }
  EXPECT_EQ(VESKfreeGFX2D(), 0);
  MainWindowAttach(0, nullptr);
  WindowMessageHooksClear();
  SetKernel(nullptr, nullptr);
  machine_.reset();
}

int Gfx2DScript::Run(const std::string& commands) {
  int rc = ScriptRun(m(), commands.c_str());
  return rc != 0 ? rc : m()->error;
}

std::string Gfx2DScript::Printed() {
  std::string out = log_.at(LogInfo);
  log_.clear();
  return out;
}

namespace {
// Static storage lets the hook, which captures nothing, reach the list. It is shared by all
// DeadTests, and each new one empties it.
std::vector<int>& DeadPlaces() {
  static std::vector<int> places;
  return places;
}
}  // namespace

DeadTests::DeadTests() : places(DeadPlaces()) {
  places.clear();
  HostCalls calls;
  calls.check_dead = [](int where) {
    DeadPlaces().push_back(where);
    return 0;
  };
  HostCallsSet(calls);
}

// Puts back an empty HostCalls, not the one in force before, so two of these must not overlap.
DeadTests::~DeadTests() { HostCallsSet(HostCalls{}); }

WndHandle ChildOfClass(const char* class_name) {
  for (WndHandle top : WndChildren(0))
    for (WndHandle c : WndChildren(top)) {
      char name[64] = {};
      WndGetClassName(c, name, sizeof(name));
      if (std::string(name) == class_name) return c;
    }
  return 0;
}
