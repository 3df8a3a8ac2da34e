// The plug-in's load: object types, hooks and packages in their order, and
// the two small packages every other 2D package builds on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx2d/gfx2d_fixture.h"
#include "kernel/veskobj.h"
#include "object_types.h"
#include "platform/messages/messages.h"
#include "popup_menu.h"

namespace {

// Package names of the environment on the stack top, oldest first.
std::vector<std::string> PackageNames(Machine* m) {
  // The environment is a list with the newest package first: field 0 of a cell is the package,
  // field 1 the rest. Inserting at the front turns that into load order.
  std::vector<std::string> names;
  for (Value cell = StackPeek(m, 0); cell != kNil; cell = BlockGetField(m, RefBlock(cell), 1)) {
    Value package = BlockGetField(m, RefBlock(cell), 0);
    names.insert(names.begin(), SoldData(m, RefBlock(BlockGetField(m, RefBlock(package), PackageName))));
  }
  return names;
}

int32_t PackageLabelCount(Machine* m, const char* name) {
  // The -1 keeps a package that is not there apart from one that has no labels.
  int32_t package = PackageListFind(m, StackPeek(m, 0), name);
  return package < 0 ? -1 : LabelCount(m, BlockGetField(m, package, PackageLabels));
}

TEST(Gfx2DLoadTest, RegistersTypesHooksAndPackagesInOrder) {
  TestMachine tm;
  Machine* m = tm.get();
  Gfx2DLoad load(m);
  ASSERT_EQ(load.result(), 0);

  // The order here must be that of ObjectType2D, since the index serves as the enum value as well:
  // entry 3, OBJTYPFONT, must have the number kFirstObjectType + 3.
  const char* types[] = {"OBJTYPWINDOW", "OBJTYPBUTTON",     "OBJTYPTEXT",     "OBJTYPFONT",
                         "OBJTYPCHECK",  "OBJTYPMENU",       "OBJTYPMENUITEM", "OBJTYPCOMBOBOX",
                         "OBJTYPBITMAP", "OBJTYPCURSOR",     "OBJTYPLISTBOX",  "OBJTYPRICHTEXT",
                         "OBJTYPTREE",   "OBJTYPLISTBITMAP", "OBJTYPLISTTAB",  "OBJTYPHEADER"};
  for (int i = 0; i < kObjectTypes2D; i++) {
    EXPECT_EQ(ObjectTypeFind(types[i]), kFirstObjectType + i) << types[i];
    EXPECT_EQ(ObjectTypeNumber(static_cast<ObjectType2D>(i)), kFirstObjectType + i) << types[i];
  }
  // The hooks took no message number; the popup menu's is the first.
  EXPECT_EQ(PopupMenuMessage(), static_cast<uint32_t>(kFirstWindowMessageId));

  // The whole list is compared, so a package added, dropped or loaded at another place fails here.
  // The counts below do the same for the labels of chosen packages and must change with them.
  EXPECT_EQ(PackageNames(m), (std::vector<std::string>{"types.pkg", "const.pkg", "window.pkg", "text.pkg", "button.pkg", "menu.pkg", "box.pkg", "bitmap.pkg", "font.pkg", "cursor.pkg", "listbox.pkg", "richtext.pkg", "wtree.pkg", "listbitmap.pkg", "listtab.pkg", "help.pkg", "iwnhead.pkg", "wave.pkg", "COLORS.pkg", "sound.pkg", "AudioCmp.pkg", "PRINTER.pkg", "VIDEO.pkg", "VDOCODEC.pkg", "TASKICON.pkg", "AlphaBitmap.pkg-1.1", "JPEG.pkg", "DLG.pkg", "txtsys.pkg", "ACTIVEX.pkg", "osversion.pkg"}));
  EXPECT_EQ(PackageLabelCount(m, "types.pkg"), 23);
  EXPECT_EQ(PackageLabelCount(m, "const.pkg"), 112);
  EXPECT_EQ(PackageLabelCount(m, "window.pkg"), 49);
  EXPECT_EQ(PackageLabelCount(m, "button.pkg"), 28);
  EXPECT_EQ(PackageLabelCount(m, "bitmap.pkg"), 70);
  EXPECT_EQ(PackageLabelCount(m, "COLORS.pkg"), 6);
  EXPECT_EQ(PackageLabelCount(m, "sound.pkg"), 16);
  EXPECT_EQ(PackageLabelCount(m, "wave.pkg"), 58);
  // Only the order of these two types is checked, not their numbers.
  EXPECT_GT(ObjectTypeFind("OBJTYPAVMEDIA"), ObjectTypeFind("OBJTYPSOUND"));
  EXPECT_EQ(PackageLabelCount(m, "AudioCmp.pkg"), 20);
  EXPECT_EQ(PackageLabelCount(m, "VDOCODEC.pkg"), 3);
  EXPECT_EQ(PackageLabelCount(m, "help.pkg"), 1);
  EXPECT_EQ(PackageLabelCount(m, "PRINTER.pkg"), 4);
  EXPECT_EQ(PackageLabelCount(m, "VIDEO.pkg"), 15);
  EXPECT_EQ(PackageLabelCount(m, "DLG.pkg"), 22);
  EXPECT_EQ(PackageLabelCount(m, "txtsys.pkg"), 3);
  EXPECT_EQ(PackageLabelCount(m, "osversion.pkg"), 11);
  EXPECT_EQ(PackageLabelCount(m, "TASKICON.pkg"), 12);
  EXPECT_EQ(PackageLabelCount(m, "richtext.pkg"), 29);
  EXPECT_EQ(PackageLabelCount(m, "ACTIVEX.pkg"), 1);
  // The notification icons' type comes first after the sixteen.
  EXPECT_EQ(ObjectTypeFind("OBJTYPTASKICON"), kFirstObjectType + kObjectTypes2D);

  // Both classes are served by the kernel's window procedure.
  for (const char* name : {"GenericClass2D", "NoBackgroundClass2D"}) {
    // A window of the class can be made only if the load has registered it, so a handle other than
    // 0 is the proof.
    WndHandle w = WndCreate(name);
    EXPECT_NE(w, 0u) << name;
    WndDestroy(w);
  }
}

TEST(Gfx2DLoadTest, ConstantsKeepTheirValuesAndSharedFlags) {
  TestMachine tm;
  Machine* m = tm.get();
  Gfx2DLoad load(m);
  const struct {
    const char* name;
    int32_t value;
  } cases[] = {{"WINDOW_MINIMIZED", 1}, {"WN_CHILDINSIDE", 0x10},      {"WN_CHILD", 0x10},
               {"WN_NORMAL", 0x1C0},    {"WN_NOBACKGROUND", 0x400000}, {"WN_TRANSPARENCY", 0x400000},
               {"ET_NOEDIT", 0x40000},  {"PM_VCENTER_ALIGN", 0x40},    {"RTF_FLAG_OFFSET", 0x10}};
  for (const auto& c : cases) {
    int32_t label = EnvFind(m, StackPeek(m, 0), c.name);
    // An assertion that stops the test, because a negative label must not be used as a block in
    // the reads below.
    ASSERT_GE(label, 0) << c.name;
    // Fields hold tagged values, so the plain number is wrapped with IntValue before comparing.
    // The kind is checked as well: the name must stand for a variable, not a function.
    EXPECT_EQ(BlockGetField(m, label, LabelValue), IntValue(c.value)) << c.name;
    EXPECT_EQ(BlockGetField(m, label, LabelKind), IntValue(KindVariable)) << c.name;
  }
}

// Called directly: a call through the test helper allocates around it.
TEST(Gfx2DLoadTest, FredIsTheStackTopLessTheWordsInUse) {
  TestMachine tm;
  Machine* m = tm.get();
  Gfx2DLoad load(m);
  // Taken before the call, because the native pushes its result and so changes the stack it has
  // measured.
  int32_t expected = m->top - m->used;
  ASSERT_EQ(Native2D(m, "_FRED")(m), 0);
  EXPECT_EQ(StackPull(m), IntValue(expected));
}

class TypesPackageTest : public Gfx2DTest {};

// The parts are added as red + green * 256 + blue * 65536 with no masking, so an oversized part
// runs into the next one: red 256 gives 256, the same as green 1, and green 256 gives 65536, the
// same as blue 1. A red of -1 comes out as -1. Script integers run from -2^30 to 2^30 - 1, which
// is why 16384 * 65536 = 2^30 comes back negative.
TEST_P(TypesPackageTest, MakeRgbCarriesUnmaskedPartsAndWraps) {
  CheckNativeCases(m, {
                          {"make_rgb", N("make_rgb"), {I(255), I(0), I(0)}, "255"},
                          {"make_rgb", N("make_rgb"), {I(0), I(0), I(255)}, "16711680"},
                          {"make_rgb", N("make_rgb"), {I(256), I(0), I(0)}, "256"},
                          {"make_rgb", N("make_rgb"), {I(0), I(256), I(0)}, "65536"},
                          {"make_rgb", N("make_rgb"), {I(-1), I(0), I(0)}, "-1"},
                          // 2^30 is beyond a script integer: the word wraps.
                          {"make_rgb", N("make_rgb"), {I(0), I(0), I(16384)}, "-1073741824"},
                      });
}

// Runs the cases in both modes of the fixture, so make_rgb is also called while the collector runs
// at every allocation.
INSTANTIATE_NATIVE_TEST(TypesPackageTest);

}  // namespace
