#include "gfx2d/gfx2d_fixture.h"

#include "kernel/collector.h"
#include "win/machine_interface.h"
#include "kernel/veskobj.h"
#include "plugin.h"

Gfx2DLoad::Gfx2DLoad(Machine* m) {
  ObjectTablesReset();
  MachineInterfaceFill();
  EXPECT_EQ(StackPush(m, kNil), 0);
  result_ = VESKloadGFX2D(m, MachineInterfaceTable());
}

Gfx2DLoad::~Gfx2DLoad() {
  EXPECT_EQ(VESKfreeGFX2D(), 0);
  WindowMessageHooksClear();
  SetKernel(nullptr, nullptr);
}

NativeFunction Native2D(Machine* m, const char* name) { return Native2D(m, StackPeek(m, 0), name); }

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
