#include "kivgl/kivgl_fixture.h"

#include "natives/plugin.h"
#include "platform/dialogs/message_box.h"
#include "platform/gl/gl.h"
#include "win/machine_interface.h"
#include "win/mainwnd.h"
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
