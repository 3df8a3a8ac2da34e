/*
 * Loads the 3D plug-in on top of the 2D one for tests and undoes it again. The main window must be
 * attached and the mode text set before the load entry runs, since the load depends on both. The
 * session fixture adds a data folder as the one disk, a saved copy of the settings and a session
 * whose stack slot its helpers use. The script variant does the same load inside the callback of
 * its script machine.
 */
#include "kivgl/kivgl_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "kernel/env.h"
#include "natives/conventions.h"
#include "natives/plugin.h"
#include "platform/dialogs/message_box.h"
#include "platform/gl/gl.h"
#include "win/machine_interface.h"
#include "win/mainwnd.h"
#include "win/partition.h"
#include "win/settings.h"

KivGlLoad::KivGlLoad(Machine* m, const std::string& mode_text) {
  gfx2d_ = std::make_unique<Gfx2DLoad>(m);
  RegisterWindowClasses();
  main_window_ = CreateMainWindow("kivgl test", false);
  MainWindowAttach(main_window_, m);
  Settings().hardware_3d = mode_text;
  MessageBoxReset();
  result_ = VESKloadKivGL(m, MachineInterfaceTable());
}

KivGlLoad::~KivGlLoad() {
  EXPECT_EQ(VESKfreeKivGL(), 0);
  // A test may have put in pixel formats of its own; left there, the next load would choose among
  // them.
  GlSetPixelFormats(nullptr, 0);
  Settings().hardware_3d.clear();
  MainWindowAttach(0, nullptr);
  WndDestroy(main_window_);
  gfx2d_.reset();
}

void KivGlTest::SetUp() {
  load_ = std::make_unique<KivGlLoad>(m, mode());
  ASSERT_EQ(load_->result(), 0);
  env_slot_ = StackGetTop(m);
  NativeTest::SetUp();
}

void KivGlSessionFilesTest::SetUp() {
  KivGlTest::SetUp();
  // The process id and this counter keep the folders of tests and of parallel runs apart.
  static int runs = 0;
  root_ = std::filesystem::temp_directory_path() /
          ("vesk-kivgl-" + std::to_string(getpid()) + "-" + std::to_string(runs++));
  saved_ = std::make_unique<HostSettings>(Settings());
  Settings().disks.clear();
  std::filesystem::create_directories(root_ / "data");
  Settings().disks.push_back({(root_ / "data").string(), "100000000"});
  // Built from the disks in the settings, so the disk has to be entered first.
  BuildPartitionList();
  Value s3d = CallNative(m, N("M3create"), {I(kChannel), I(0), I(0), I(0), I(0), I(0)});
  ASSERT_TRUE(ValueIsRef(s3d));
  ASSERT_EQ(StackPush(m, s3d), 0);
  s3d_ = StackGetTop(m);
}

void KivGlSessionFilesTest::TearDown() {
  // The channel's sessions end while the plug-in is still loaded and before the folder with their
  // files goes.
  ObjectDestroyChannelObjects(m, IntValue(kChannel));
  PartitionListFree();
  Settings() = *saved_;
  std::filesystem::remove_all(root_);
  KivGlTest::TearDown();
}

void KivGlSessionFilesTest::Write(const std::string& name, const std::string& text) {
  std::ofstream(root_ / "data" / name) << text;
}

void KivGlSessionFilesTest::Convert(const std::string& arguments, const std::string& name) {
  ASSERT_EQ(std::system(("convert " + arguments + (root_ / "data" / name).string()).c_str()), 0);
}

Session3d* KivGlSessionFilesTest::Session() { return SessionFromS3d(m, StackGetAt(m, s3d_, 0)); }

int32_t KivGlSessionFilesTest::Keep(Value v) {
  EXPECT_EQ(StackPush(m, v), 0);
  return StackGetTop(m);
}

int32_t KivGlSessionFilesTest::KeepGlSession() {
  return Keep(CallNative(m, N("MX3create"), {I(kChannel), I(0), I(0), I(0), I(0), I(0)}));
}

KivGlScript::KivGlScript(const std::string& source, const std::string& mode_text,
                         const std::function<int(Machine*)>& also) {
  script_ = std::make_unique<Gfx2DScript>(source, [this, mode_text, also](Machine* m) {
    RegisterWindowClasses();
    main_window_ = CreateMainWindow("kivgl script test", false);
    MainWindowAttach(main_window_, m);
    Settings().hardware_3d = mode_text;
    int result = VESKloadKivGL(m, MachineInterfaceTable());
    // A failed load hands its code on, and `also` is not called.
    return result == 0 && also ? also(m) : result;
  });
}

KivGlScript::~KivGlScript() {
  // The script goes before the plug-in is freed, the reverse of KivGlLoad, which frees the plug-in
  // while its machine still stands.
  script_.reset();
  EXPECT_EQ(VESKfreeKivGL(), 0);
  Settings().hardware_3d.clear();
  WndDestroy(main_window_);
}
