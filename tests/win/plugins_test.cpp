/*
 * Checks what the host offers to plug-ins and how plug-ins are loaded: the function table, the
 * lookup of services by name, the plug-in lines, the registration order of the system packages,
 * and the device and display mode lists. The plug-in tests queue lines in Settings().plugins, run
 * LoadPlugins or RegisterSystemPackages on a fresh machine, and then read counters exported by the
 * test library. The function table, settings, host calls and device table outlive a single test,
 * so tests put what they depend on into a known state first or clear it afterwards.
 */
#include "win/plugins.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kernel/env.h"
#include "kernel/toplevel/baselib.h"
#include "kernel/toplevel/registration.h"
#include "kernel/veskobj.h"
#include "kernel/vm/interp.h"
#include "platform/library/library.h"
#include "support/log_capture.h"
#include "support/test_machine.h"
#include "win/display3d.h"
#include "win/external_programs.h"
#include "win/host_calls.h"
#include "win/log.h"
#include "win/logger.h"
#include "win/mainwnd.h"
#include "win/pack.h"
#include "win/partition_fixture.h"
#include "win/settings.h"
#include "win/timer.h"
#include "win/vesksys.h"

namespace {

// Must stay the first test of the program: the counter is process-wide.
TEST(MachineInterfaceTest, UniqueNumbersStartAtOne) {
  // The literal values hold only while nothing in the process has drawn a number yet, so a
  // shuffled or repeated run would see higher ones.
  EXPECT_EQ(NewUniqueNumber(), 1);
  EXPECT_EQ(NewUniqueNumber(), 2);
}

// Turns a function of any signature into the void* form in which table entries and service answers
// are compared.
template <typename F>
void* Address(F* f) {
  return reinterpret_cast<void*>(f);
}

TEST(MachineInterfaceTest, EntriesKeepTheirPlaces) {
  PartitionDirs dirs;
  dirs.Build({{"a", ""}, {"b", ""}});
  // Entry 33 is compared with the search list below. Without this check, an empty list would let
  // that comparison pass as null against null.
  ASSERT_NE(SearchList(), nullptr);
  MachineInterface* t = MachineInterfaceTable();
  // A non-null value planted before the fill proves that MachineInterfaceFill resets the spare
  // entry, since entry 54 is expected to be null.
  t->plugin54 = Address(std::abort);
  MachineInterfaceFill();
  // Viewing the struct as an array of pointers ties each index to a position in its layout. A
  // member inserted or moved would still compile for code that uses names, but it shifts the
  // entries checked here.
  void* const* entry = reinterpret_cast<void* const*>(t);
  const struct {
    int index;
    void* expected;
  } cases[] = {
      {0, Address(StackPush)},
      {2, Address(StackPull)},
      {19, Address(BlockAlloc)},
      {20, Address(BlockAllocZero)},
      {21, Address(Mpushstrblox)},
      {22, Address(StackMakeTuple)},
      {23, Address(Native_strcat)},
      {24, Address(PackageRegister)},
      {26, Address(FileFind)},
      {27, Address(FileWritePath)},
      {32, Address(std::fread)},
      {33, SearchList()},
      {34, Address(ObjectCreate)},
      {41, Address(ObjectTypeRegister)},
      {44, Address(WindowMessageNewId)},
      {45, Address(ServiceFind)},
      {46, nullptr},
      {47, Address(ObjectDestroyByValue)},
      {51, Address(CallFunctionValue)},
      {52, Address(SystemEnvFind)},
      {53, Address(Native_strcatn)},
      {54, nullptr},
      {55, Address(LogWrite)},
      {56, Address(NewUniqueNumber)},
  };
  for (const auto& c : cases) EXPECT_EQ(entry[c.index], c.expected) << "entry " << c.index;
  // Covers the entries that the case list leaves out: 46 and 54 may be null, and any other null
  // means that the fill missed an entry.
  for (int i = 0; i < kMachineInterfaceEntries; i++) {
    if (i != 46 && i != 54) {
      EXPECT_NE(entry[i], nullptr) << "entry " << i;
    }
  }

  // Entry 33 is a snapshot: activating the cache moves the search list only.
  const Partition* filled = SearchList();
  CacheActivate();
  EXPECT_NE(SearchList(), filled);
  EXPECT_EQ(t->first_partition, filled);
}

TEST(MachineInterfaceTest, InlineAccessorsWorkThroughTheTable) {
  TestMachine tm;
  Machine* m = tm.get();
  MachineInterfaceFill();
  MachineInterface* t = MachineInterfaceTable();
  // The calls go through the table's own entries. The 5 is pushed and then overwritten in place by
  // 6; the string lands above it, so depth 0 means the 6 first and the string afterwards.
  ASSERT_EQ(t->StackPush(m, IntValue(5)), 0);
  t->StackPoke(m, 0, IntValue(6));
  EXPECT_EQ(t->StackPeek(m, 0), IntValue(6));
  ASSERT_EQ(t->Mpushstrblox(m, "abc"), 0);
  EXPECT_STREQ(t->StringData(m, RefBlock(t->StackPeek(m, 0))), "abc");
  t->MachineSetRoot(m, RootMachineName, IntValue(9));
  EXPECT_EQ(t->MachineGetRoot(m, RootMachineName), IntValue(9));
}

int CheckDead(int) { return 0; }
// Kept at namespace scope because the callback is a plain function with no context argument. A
// test that relies on the count resets it first.
int host_registrations = 0;
// Succeeds on the first call after a reset and answers 5 from then on, so one machine can register
// and the next one fails.
int HostRegister(Machine*) { return ++host_registrations == 1 ? 0 : 5; }

TEST(ServiceTest, NamesAnswerExactlyTheirService) {
  // Must be set before the cases are built: one of them holds the pointer from c_str(), and
  // assigning the string later could move its characters. The comparison is by address, not by
  // text.
  Settings().hardware_3d = "soft";
  HostCallsSet({.check_dead = CheckDead, .instance = 0x1234, .activex_window = 0x77});
  const struct {
    const char* name;
    void* expected;
  } cases[] = {
      {"hvesk", reinterpret_cast<void*>(static_cast<uintptr_t>(MainWindow()))},
      {"this_inst", reinterpret_cast<void*>(0x1234)},
      {"FirstPack", SearchList()},
      {"free", Address(std::free)},
      {"3dhardware", const_cast<char*>(Settings().hardware_3d.c_str())},
      {"mt_start", Address(StartPeriodicTimer)},
      {"mt_del", Address(DeletePeriodicTimer)},
      {"MX3registerDevice", Address(RegisterDevice3D)},
      {"tstveskdead", Address(CheckDead)},
      {"windowproc", Address(MainWindowProc)},
      {"scexesearch", Address(FindExternalProgram)},
      {"SPstorepack", Address(Native__storepack)},
      {"ActiveXhwnd", reinterpret_cast<void*>(0x77)},
      // Known, but answered 0; and names that only resemble a service.
      {"GRCreateBitmap", nullptr},
      {"GRCopyBitmap", nullptr},
      {"hveskx", nullptr},
      {"hves", nullptr},
      {"MT_START", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(ServiceFind(c.name), c.expected) << c.name;
  EXPECT_EQ(ServiceFind(nullptr), nullptr);
  // There is no known address to compare this answer with, so the test checks that it is not null
  // and that it can be called without arguments.
  auto nothing = reinterpret_cast<void (*)()>(ServiceFind("regX3D"));
  ASSERT_NE(nothing, nullptr);
  nothing();
  // Drops the pointers to this test's callback and made-up handles so that later tests do not see
  // them.
  HostCallsSet({});
}

// Fixture for tests that queue plug-in lines. Counters are read through plugin_, so they can still
// be inspected after FreePlugins has let go of the plug-ins.
class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Our own reference keeps the plug-in's counters across its loads.
    plugin_ = LibraryOpen(VESK_TEST_PLUGIN);
    ASSERT_NE(plugin_, nullptr);
    Settings().plugins.clear();
  }
  void TearDown() override {
    // Frees whatever the test left loaded, and a free function that still fails here fails the
    // test. The fixture's own handle is closed last, after the plug-ins' free functions have run.
    EXPECT_EQ(FreePlugins(), 0);
    Settings().plugins.clear();
    HostCallsSet({});
    LibraryClose(plugin_);
  }
  // Queues one plug-in line; lines load in the order of these calls. An empty function name means
  // that nothing is called at that stage.
  void Line(const std::string& library, const std::string& load = "", const std::string& free = "") {
    Settings().plugins.push_back({library, load, free});
  }
  // The name must be an exported function without arguments, because the looked-up address is
  // called directly.
  int Count(const char* name) { return reinterpret_cast<int (*)()>(LibraryFind(plugin_, name))(); }
  // The export is a variable that holds a function pointer, so the lookup gives the variable's
  // address and one dereference is needed to reach the native.
  NativeFunction PluginShadow() { return *static_cast<NativeFunction*>(LibraryFind(plugin_, "vesk_test_shadow")); }
  // The native behind a function value of the system environment.
  NativeFunction NativeOf(Machine* m, const char* name) {
    // An unknown name gives -1, which is tested before the value is used as a reference. For a
    // function, the path goes from its block through the FunCode field to the block of the native
    // entry.
    Value f = SystemEnvFind(m, name);
    if (f == -1 || !ValueIsRef(f)) return nullptr;
    return NativeEntryFunction(m, RefBlock(BlockGetField(m, RefBlock(f), FunCode)));
  }
  void* plugin_ = nullptr;
};

TEST_F(PluginTest, PluginRegistersAPackageWhoseNativeRuns) {
  TestMachine tm;
  Machine* m = tm.get();
  Line(VESK_TEST_PLUGIN, "vesk_test_load", "vesk_test_free");
  // The order matters: the nil goes on the stack first, the plug-ins load, and SystemEnvBuild
  // leaves the environment on top, where it is pulled and made the root before names are looked
  // up.
  ASSERT_EQ(StackPush(m, kNil), 0);
  ASSERT_EQ(LoadPlugins(m), 0);
  ASSERT_EQ(SystemEnvBuild(m), 0);
  MachineSetRoot(m, RootSystemEnv, StackPull(m));

  Value add = SystemEnvFind(m, "_testplugin_add");
  ASSERT_NE(add, -1);
  // Arguments go first and the function value last. The call answers 1 and leaves 2 + 40 = 42 on
  // top of the stack.
  ASSERT_EQ(StackPush(m, IntValue(2)), 0);
  ASSERT_EQ(StackPush(m, IntValue(40)), 0);
  ASSERT_EQ(StackPush(m, add), 0);
  ASSERT_EQ(CallFunctionValue(m), 1);
  EXPECT_EQ(StackPull(m), IntValue(42));

  // What the plug-in stored in the spare entry after its load stays.
  EXPECT_NE(MachineInterfaceTable()->plugin54, nullptr);
  // The counter goes 0, 1, 1: the first FreePlugins runs the free function, and the second finds
  // nothing left to free.
  EXPECT_EQ(Count("vesk_test_frees"), 0);
  EXPECT_EQ(FreePlugins(), 0);
  EXPECT_EQ(Count("vesk_test_frees"), 1);
  EXPECT_EQ(FreePlugins(), 0);
  EXPECT_EQ(Count("vesk_test_frees"), 1);
}

TEST_F(PluginTest, LinesLoadInOrderAndStopAtAFailingLoad) {
  TestMachine tm;
  LogCapture log;
  Line("libvesk-no-such-plugin.so", "vesk_test_count");
  Line(VESK_TEST_PLUGIN);                           // library only: nothing called
  Line(VESK_TEST_PLUGIN, "vesk_no_such_function");  // missing export: skipped
  Line(VESK_TEST_PLUGIN, "vesk_test_count");
  Line(VESK_TEST_PLUGIN, "vesk_test_fail");
  Line(VESK_TEST_PLUGIN, "vesk_test_count");
  // The 7 is the failing function's own answer, passed on unchanged. The counter stays at 1
  // because the failing line comes between the two counting lines, while the library that cannot
  // be opened and the missing export did not stop the loading.
  EXPECT_EQ(LoadPlugins(tm.get()), 7);
  EXPECT_EQ(Count("vesk_test_loads"), 1);
  std::string warnings = log.at(LogWarning);
  EXPECT_NE(warnings.find("libvesk-no-such-plugin.so"), std::string::npos) << warnings;
  EXPECT_NE(warnings.find("cannot open"), std::string::npos) << warnings;
}

TEST_F(PluginTest, OnlyTheFirst32LinesLoad) {
  TestMachine tm;
  // Queues one line more than the limit. The extra line is dropped without an error, so the answer
  // is still 0 and the counter stops at kPluginMax.
  for (int i = 0; i < kPluginMax + 1; i++) Line(VESK_TEST_PLUGIN, "vesk_test_count");
  EXPECT_EQ(LoadPlugins(tm.get()), 0);
  EXPECT_EQ(Count("vesk_test_loads"), kPluginMax);
}

TEST_F(PluginTest, AFailingFreeStopsAndTheRestStayLoaded) {
  TestMachine tm;
  Line(VESK_TEST_PLUGIN, "", "vesk_test_free");
  Line(VESK_TEST_PLUGIN, "", "vesk_test_free_fails_once");
  Line(VESK_TEST_PLUGIN, "", "vesk_test_free");
  ASSERT_EQ(LoadPlugins(tm.get()), 0);
  // The 3 comes from the second line's free function. Only the first line has been counted by
  // then; the second pass gets past the failed one and counts the third line, giving 2.
  EXPECT_EQ(FreePlugins(), 3);
  EXPECT_EQ(Count("vesk_test_frees"), 1);
  // A second pass resumes at the failed one; the first is not freed again.
  EXPECT_EQ(FreePlugins(), 0);
  EXPECT_EQ(Count("vesk_test_frees"), 2);
}

}  // namespace

namespace {

TEST_F(PluginTest, SystemPackagesRegisterInTheirOrder) {
  TestMachine tm;
  Machine* m = tm.get();
  Line(VESK_TEST_PLUGIN, "vesk_test_load");
  int32_t top = StackGetTop(m);
  ASSERT_EQ(RegisterSystemPackages(m), 0);
  // The stack grows downwards, so two pushed values lower the top by 2.
  ASSERT_EQ(StackGetTop(m), top - 2);
  // Host environment (5) over the system environment (6), the same value.
  EXPECT_EQ(StackPeek(m, 0), StackPeek(m, 1));
  MachineSetRoot(m, RootSystemEnv, StackPeek(m, 1));

  for (const char* name : {"_starttimer", "_openlog", "BigFromString", "_testplugin_add", "_tickcount", "_break",
                           "strcat", "_ENUMdisplaySettings", "MX3getDeviceList"})
    EXPECT_NE(SystemEnvFind(m, name), -1) << name;
  // Plug-ins come after logger.pkg and before vesksys.pkg.
  EXPECT_EQ(NativeOf(m, "_version"), PluginShadow());
  // The plug-in's _version wins because it was registered before the one in vesksys.pkg, while the
  // logger's function keeps its place because it came earlier still.
  EXPECT_EQ(NativeOf(m, "_getlogmask"), Native__getlogmask);

  // The device the plug-in announced while it loaded.
  ASSERT_EQ(Native_MX3getDeviceList(m), 0);
  Value list = StackPull(m);
  ASSERT_NE(list, kNil);
  Value device = ListHead(m, list);
  EXPECT_EQ(StringBytes(m, BlockGetField(m, RefBlock(device), 0)), "plugin device");
  EXPECT_EQ(StringBytes(m, BlockGetField(m, RefBlock(device), 1)), "plugin-id");
  EXPECT_EQ(ListTail(m, list), kNil);
}

TEST_F(PluginTest, FailuresStopTheRegistration) {
  Line(VESK_TEST_PLUGIN, "vesk_test_fail");
  {
    TestMachine tm;
    EXPECT_EQ(RegisterSystemPackages(tm.get()), 7);
  }
  // The failing plug-in must be gone before the second half, or registration could end with its 7
  // instead of the host's answer.
  ASSERT_EQ(FreePlugins(), 0);
  Settings().plugins.clear();
  host_registrations = 0;
  HostCallsSet({.host_register = HostRegister});
  // Each round uses a new machine while the call count carries over, so the first host
  // registration succeeds and the second one's 5 is passed on.
  for (int expected : {0, 5}) {
    TestMachine tm;
    EXPECT_EQ(RegisterSystemPackages(tm.get()), expected);
  }
}

TEST(Device3DTest, ListIsNewestFirstAndTheTableHolds16) {
  TestMachine tm;
  Machine* m = tm.get();
  LogCapture log;
  // Plug-ins loaded by other tests may have left devices in the table, and the checks below need
  // it empty.
  Device3DClear();
  EXPECT_EQ(RegisterDevice3D(nullptr, "x"), -1);
  EXPECT_EQ(RegisterDevice3D("A", nullptr), -1);
  EXPECT_EQ(log.at(LogError), "(!) Device name is null\n(!) Device id for 'A' is null\n");
  ASSERT_EQ(Native_MX3getDeviceList(m), 0);
  EXPECT_EQ(StackPull(m), kNil);

  ASSERT_EQ(RegisterDevice3D("A", "a"), 0);
  ASSERT_EQ(RegisterDevice3D("B", "b"), 0);
  ASSERT_EQ(Native_MX3getDeviceList(m), 0);
  Value list = StackPull(m);
  EXPECT_EQ(StringBytes(m, BlockGetField(m, RefBlock(ListHead(m, list)), 0)), "B");
  EXPECT_EQ(StringBytes(m, BlockGetField(m, RefBlock(ListHead(m, ListTail(m, list))), 1)), "a");

  // A and B are already registered, so counting from 2 fills the table to exactly 16 and E is the
  // seventeenth.
  for (int i = 2; i < kDevice3DMax; i++) ASSERT_EQ(RegisterDevice3D("D", "d"), 0);
  log.clear();
  EXPECT_EQ(RegisterDevice3D("E", "e"), -1);
  EXPECT_EQ(log.at(LogError), "(!) Device table overflow. Only 16 devices can be registered\n");
  ASSERT_EQ(Native_MX3getDeviceList(m), 0);
  int n = 0;
  for (Value cell = StackPull(m); cell != kNil; cell = ListTail(m, cell)) n++;
  EXPECT_EQ(n, kDevice3DMax);
  Device3DClear();
}

TEST(DisplayTest, ModesAtTheCurrentFrequencyLastFirst) {
  TestMachine tm;
  Machine* m = tm.get();
  const std::vector<DisplayMode> modes = {
      {640, 480, 16, 75}, {800, 600, 32, 60}, {800, 600, 16, 75}, {1024, 768, 32, 60}};
  // Only modes with the current frequency of 60 are kept, and in reverse order: 1024x768 comes
  // before 800x600. Current size and depth play no part, and a frequency that no mode has, such as
  // 50 below, gives nil.
  ASSERT_EQ(PushDisplayModeList(m, modes, {1024, 768, 32, 60}), 0);
  std::vector<std::vector<int32_t>> got;
  for (Value cell = StackPull(m); cell != kNil; cell = ListTail(m, cell)) {
    int32_t b = RefBlock(ListHead(m, cell));
    got.push_back(
        {ValueInt(BlockGetField(m, b, 0)), ValueInt(BlockGetField(m, b, 1)), ValueInt(BlockGetField(m, b, 2))});
  }
  EXPECT_EQ(got, (std::vector<std::vector<int32_t>>{{1024, 768, 32}, {800, 600, 32}}));
  ASSERT_EQ(PushDisplayModeList(m, modes, {640, 480, 8, 50}), 0);
  EXPECT_EQ(StackPull(m), kNil);
}

}  // namespace
