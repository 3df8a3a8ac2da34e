/*
 * Tests the registry of object types, the machine's list of objects, the reflexes stored in them
 * and the hooks for window messages. The fixture registers three types whose destructors append to
 * g_destroyed, and Create puts objects on the list, after which the tests find, change and destroy
 * them and compare the order of the recorded calls. The type and hook tables outlive a single
 * machine, so they are reset before and after each test. A reflex is stored first, then
 * ReflexBegin puts its call group on the stack, further arguments are pushed, and ReflexCall runs
 * it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/collector.h"
#include "kernel/env.h"
#include "kernel/log.h"
#include "kernel/machine.h"
#include "kernel/veskobj.h"
#include "kernel/vm/reflex_call.h"
#include "platform/handles/address_table.h"
#include "support/heap_check.h"
#include "support/log_capture.h"
#include "support/test_machine.h"

namespace {

struct Destroyed {
  int32_t type;
  int32_t handle;
  // Nothing tells the collector about this copy, so a reference in it goes stale once a collection
  // moves the block. Tests under stress compare just the handles.
  Value value;
};
std::vector<Destroyed> g_destroyed;
// A destructor gets the handle and the value but not its type, so each one names its type through
// these. SetUp fills them in.
int32_t g_window, g_button, g_timer;  // type numbers

int Record(int32_t type, int32_t handle, Value value) {
  g_destroyed.push_back({type, handle, value});
  return 0;
}
int DestroyWindow(Machine*, int32_t h, Value v) { return Record(g_window, h, v); }
int DestroyButton(Machine*, int32_t h, Value v) { return Record(g_button, h, v); }
// A timer's destructor allocates (collecting under stress) and, for a handle
// that is a multiple of 3, destroys the timer of the handle below, as plug-in
// code may.
int DestroyTimer(Machine* m, int32_t h, Value v) {
  // Recording comes before the nested destruction, so g_destroyed lists the outer object first: 6,
  // then 5.
  Record(g_timer, h, v);
  EXPECT_EQ(Mpushstrblox(m, "scratch"), 0);
  // The scratch string has to go again, as the test for closing a channel expects the stack back
  // at its base.
  StackPull(m);
  return h % 3 == 0 ? ObjectDestroyByHandle(m, g_timer, h - 1) : 0;
}

class Objects : public testing::Test {
 protected:
  // Numbers are given in order of registration, so after the reset the window is 4, the button 5
  // and the timer 6. The first argument is the number of reflexes an object has room for; the
  // second tells whether the destructor runs when the caller leaves it to the type (flag 0).
  void SetUp() override {
    ObjectTablesReset();
    g_destroyed.clear();
    g_window = ObjectTypeRegister(3, 1, DestroyWindow, "OBJTYPWINDOW");
    g_button = ObjectTypeRegister(2, 0, DestroyButton, "OBJTYPBUTTON");
    g_timer = ObjectTypeRegister(0, 0, DestroyTimer, "OBJTYPTIMER");
  }
  void TearDown() override {
    // An ASSERT that fails returns from the test at once and could leave stress on for the tests
    // after it.
    CollectorSetStress(false);
    ObjectTablesReset();
  }

  // Pushes the value [tag] and makes it an object of the channel.
  void Create(int32_t type, int32_t handle, Value channel, int32_t parent_type = 0, int32_t parent_handle = 0) {
    // The stack goes from [channel, handle, 1] to [channel, [handle]], and ObjectCreate leaves the
    // tuple alone on top. A fresh tuple per object gives each its own identity for the searches by
    // value. The default parent type 0 is below the first registered number, 4, so it names no
    // type.
    ASSERT_EQ(StackPush(m, channel), 0);
    ASSERT_EQ(StackPush(m, IntValue(handle)), 0);
    ASSERT_EQ(StackPush(m, IntValue(1)), 0);
    ASSERT_EQ(StackMakeTuple(m), 0);
    ASSERT_EQ(ObjectCreate(m, type, handle, parent_type, parent_handle), 0);
  }
  int32_t Find(int32_t type, int32_t handle) { return ObjectFindByHandle(m, type, handle); }
  std::vector<int32_t> DestroyedHandles() {
    std::vector<int32_t> handles;
    for (const Destroyed& d : g_destroyed) handles.push_back(d.handle);
    return handles;
  }

  TestMachine tm;
  Machine* m = tm.get();
};

// A native reflex (object value, parameter, x): param + x, after switching
// the current channel.
int AddReflex(Machine* m) {
  Value x = StackPull(m);
  Value parameter = StackPull(m);
  // The switch to 99 shows whether ReflexCall sets the channel again after the function has
  // changed it.
  MachineSetRoot(m, RootChannel, IntValue(99));
  // Two arguments are pulled and the object's value is overwritten, so three arguments become one
  // result.
  StackPoke(m, 0, IntValue(ValueInt(parameter) + ValueInt(x)));
  return 0;
}
// Leaves its arguments where they are, so the caller has to restore the stack after an error.
int FailingReflex(Machine*) { return ErrDivision; }

// Pushes one function value for f, a tuple with a reference to a native entry. The entry holds the
// index of f in the address table, since a pointer may be wider than a field.
void PushNative(Machine* m, NativeFunction f, int32_t arity) {
  int32_t entry = BlockAllocZero(m, kNativeEntryFields, kRawBlock);
  ASSERT_GE(entry, 0);
  BlockSetField0(m, entry, static_cast<int32_t>(AddressTableAdd(reinterpret_cast<void*>(f))));
  ASSERT_EQ(StackPush(m, RefValue(entry)), 0);
  // The list is built in full before the first push, so StackPeek still sees the entry and makes
  // it the third field.
  for (Value v : {IntValue(arity), kNil, StackPeek(m, 0), IntValue(0), kNil}) ASSERT_EQ(StackPush(m, v), 0);
  ASSERT_EQ(StackPush(m, IntValue(kFunctionValueFields)), 0);
  ASSERT_EQ(StackMakeTuple(m), 0);
  Value function = StackPull(m);
  // The tuple takes the place of the entry that was pushed first, which leaves a net push of one.
  StackPoke(m, 0, function);
}

}  // namespace

TEST_F(Objects, TypesAreNumberedFromFourAndFoundByNewestName) {
  EXPECT_EQ(g_window, 4);
  EXPECT_EQ(g_timer, 6);
  // A name may be registered twice: the second registration gets its own number and hides the
  // first from searches by name.
  int32_t again = ObjectTypeRegister(0, 0, nullptr, "OBJTYPBUTTON");
  EXPECT_EQ(ObjectTypeFind("OBJTYPBUTTON"), again);
  EXPECT_EQ(ObjectTypeFind("OBJTYPNONE"), -1);
  EXPECT_EQ(ObjectTypeFind(nullptr), -1);
  EXPECT_EQ(ObjectTypeRegister(-1, 0, nullptr, "NEG"), -1);
  // Names count by their first 31 bytes.
  std::string longer(40, 'n');
  int32_t truncated = ObjectTypeRegister(0, 0, nullptr, longer.c_str());
  EXPECT_EQ(ObjectTypeFind(longer.substr(0, 31).c_str()), truncated);
  int32_t last = truncated;
  while (last < kObjectTypeCount - 1) last = ObjectTypeRegister(0, 0, nullptr, "FILL");
  // Numbers run from 4 to kObjectTypeCount - 1, which is 59, so there is room for 56 types.
  EXPECT_EQ(last, 59);
  EXPECT_EQ(ObjectTypeRegister(0, 0, nullptr, "ONE TOO MANY"), -1);
  EXPECT_EQ(ObjectTypeFind("ONE TOO MANY"), -1);
  // The reset drops the names and also starts the numbering again at 4.
  ObjectTablesReset();
  EXPECT_EQ(ObjectTypeFind("OBJTYPWINDOW"), -1);
  EXPECT_EQ(ObjectTypeRegister(0, 0, nullptr, "FIRST"), 4);
}

TEST_F(Objects, CreateBuildsTheRecordInFrontOfTheList) {
  Create(g_button, 0x2a, IntValue(3), g_window, 7);
  Value value = StackPeek(m, 0);
  // The stack grows downwards, so a single value lies at base - 1.
  EXPECT_EQ(StackGetTop(m), m->base - 1);  // [channel, value] became [value]
  // A list cell holds the record in field 0 and the next cell in field 1; nil ends the list.
  Value cell = MachineGetRoot(m, RootObjects);
  EXPECT_EQ(BlockGetField(m, RefBlock(cell), 1), kNil);
  int32_t r = RefBlock(BlockGetField(m, RefBlock(cell), 0));
  // A record has six fixed fields and two for each reflex, its function and its parameter. A
  // button has two reflexes, hence ten fields, and fields 6 to 9 stay nil until one is stored.
  ASSERT_EQ(BlockSize(m, r), 6 + 2 * 2);
  EXPECT_EQ(BlockGetField(m, r, ObjectValue), value);
  EXPECT_EQ(BlockGetField(m, r, ObjectChannel), IntValue(3));
  EXPECT_EQ(BlockGetField(m, r, ObjectType), IntValue(g_button));
  EXPECT_EQ(BlockGetField(m, r, ObjectParentType), IntValue(g_window));
  for (auto [field, handle] : {std::pair{ObjectHandle, 0x2a}, std::pair{ObjectParentHandle, 7}}) {
    int32_t c = RefBlock(BlockGetField(m, r, field));
    EXPECT_FALSE(BlockIsTuple(m, c));
    // The handle sits as a raw number in a block of its own that is not a tuple, so it is read
    // with BlockGetField0 and not as a Value.
    EXPECT_EQ(BlockSize(m, c), kHandleCellFields);
    EXPECT_EQ(BlockGetField0(m, c), handle);
  }
  for (int32_t i = 6; i < 10; i++) EXPECT_EQ(BlockGetField(m, r, i), kNil);

  Create(g_window, 1, IntValue(3));
  EXPECT_EQ(RefBlock(BlockGetField(m, RefBlock(MachineGetRoot(m, RootObjects)), 0)), Find(g_window, 1));
  EXPECT_TRUE(HeapIsConsistent(m));
}

// A nil channel is merely traced, with the handle in hexadecimal, and the object is created all
// the same. A type number just outside the table, on either side, is an error that leaves the
// stack as it was.
TEST_F(Objects, CreateReportsNilChannelsAndBadTypes) {
  LogCapture log;
  Create(g_window, 0x1f, kNil);
  EXPECT_EQ(log.at(LogTrace), "Object Channel is nil 1f OBJTYPWINDOW\n");
  EXPECT_GE(Find(g_window, 0x1f), 0);
  for (int32_t type : {-1, kObjectTypeCount}) {
    int32_t top = StackGetTop(m);
    log.clear();
    EXPECT_EQ(ObjectCreate(m, type, 1, 0, 0), ErrSyntax);
    EXPECT_EQ(StackGetTop(m), top);
    EXPECT_NE(log.at(LogError).find(" in veskobj.cpp\n"), std::string::npos);
  }
}

TEST_F(Objects, FindsTakeTheNewestMatch) {
  Create(g_window, 1, IntValue(10));
  Create(g_button, 2, IntValue(10), g_window, 1);
  Create(g_button, 3, IntValue(20), g_window, 1);
  // The three values lie on the stack with the newest on top, so index 1 is that of button 2.
  Value value2 = StackPeek(m, 1);
  EXPECT_EQ(ObjectFindByParent(m, g_window, 1), Find(g_button, 3));
  EXPECT_EQ(ObjectFindByChannel(m, IntValue(10)), Find(g_button, 2));
  EXPECT_EQ(ObjectFindByValue(m, g_button, value2), Find(g_button, 2));
  EXPECT_EQ(ObjectFindByValue(m, g_window, value2), -1);
  EXPECT_EQ(Find(g_window, 2), -1);
  // A nil HandleCell counts as the handle -1.
  BlockSetField(m, Find(g_button, 2), ObjectHandle, kNil);
  EXPECT_EQ(Find(g_button, -1), ObjectFindByValue(m, g_button, value2));
  // The search above does find this record as -1, but with a nil cell there is no place to write
  // the new handle to, so the replacement is refused.
  EXPECT_EQ(ObjectReplaceHandle(m, g_button, -1, 5), -1);
  EXPECT_EQ(ObjectReplaceHandle(m, g_button, 3, 30), 0);
  EXPECT_EQ(Find(g_button, 3), -1);
  EXPECT_GE(Find(g_button, 30), 0);
  // Window 1 and button 2 move together, while the button in channel 20 stays.
  EXPECT_EQ(ObjectMoveToChannel(m, IntValue(10), IntValue(11)), 0);
  EXPECT_EQ(ObjectFindByChannel(m, IntValue(10)), -1);
  EXPECT_EQ(BlockGetField(m, Find(g_window, 1), ObjectChannel), IntValue(11));
  EXPECT_EQ(BlockGetField(m, Find(g_button, 30), ObjectChannel), IntValue(20));
}

// A negative flag suppresses the destructor, a positive one runs it, and 0 leaves it to the type:
// yes for windows, no for buttons. Type 0, which is not registered, and a number past the table
// run nothing and still return 0.
TEST_F(Objects, DestructorsRunByTheFlagRule) {
  struct Case {
    int32_t type;
    int32_t flag;
    bool runs;
  };
  for (Case c : {Case{g_window, -1, false}, Case{g_window, 0, true}, Case{g_window, 1, true}, Case{g_button, -1, false},
                 Case{g_button, 0, false}, Case{g_button, 1, true}, Case{g_button, 2, true}, Case{0, 1, false},
                 Case{kObjectTypeCount, 1, false}}) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.flag);
    g_destroyed.clear();
    EXPECT_EQ(ObjectRunDestructor(m, c.type, 5, IntValue(6), c.flag), 0);
    ASSERT_EQ(g_destroyed.size(), c.runs ? 1u : 0u);
    if (c.runs) {
      EXPECT_EQ(g_destroyed[0].value, IntValue(6));
    }
  }
}

TEST_F(Objects, DestroyTakesChildrenAndGrandchildren) {
  Create(g_window, 1, IntValue(1));
  Create(g_button, 2, IntValue(1), g_window, 1);  // not destroyed by default
  Create(g_window, 3, IntValue(1), g_window, 1);
  Create(g_window, 4, IntValue(1), g_window, 3);
  Create(g_window, 5, IntValue(1));
  Create(g_button, 1, IntValue(1));  // same handle, other type: no child
  // Six values are on the stack and window 1 was pushed first, so it is at index 5.
  Value window1 = StackPeek(m, 5);
  ASSERT_EQ(ObjectDestroyByValue(m, g_window, window1), 0);
  // The parent comes first, then window 3 and its own child 4. Button 2 leaves the list as well,
  // but children are destroyed by their type's default, so its destructor is not called.
  EXPECT_EQ(DestroyedHandles(), (std::vector<int32_t>{1, 3, 4}));
  EXPECT_EQ(g_destroyed[0].value, window1);
  for (int32_t h : {1, 3, 4}) EXPECT_EQ(Find(g_window, h), -1);
  EXPECT_EQ(Find(g_button, 2), -1);
  EXPECT_GE(Find(g_window, 5), 0);
  EXPECT_GE(Find(g_button, 1), 0);

  g_destroyed.clear();
  EXPECT_EQ(ObjectDestroyByHandle(m, g_window, 1), 0);  // gone already
  EXPECT_EQ(ObjectDestroyByValue(m, g_window, window1), 0);
  EXPECT_TRUE(g_destroyed.empty());
  // Destroyed directly and not as a child, a button does get its destructor call, although its
  // type's default is not to run it.
  EXPECT_EQ(ObjectDestroyByHandle(m, g_button, 1), 0);
  EXPECT_EQ(DestroyedHandles(), std::vector<int32_t>{1});
  int32_t window5 = Find(g_window, 5);
  EXPECT_EQ(ObjectDestroy(m, window5, 1), 0);
  EXPECT_EQ(ObjectDestroy(m, window5, 1), 0);  // a stale record: nothing more
  EXPECT_EQ(DestroyedHandles(), (std::vector<int32_t>{1, 5}));
}

// Destructors that allocate (collecting at each allocation) and destroy other
// objects of the list while the channel's objects are walked.
TEST_F(Objects, ClosingAChannelDestroysEachOfItsObjectsOnce) {
  const int32_t channels[] = {200, 100, 100, 200, 100, 100};
  // Timers 2, 3, 5 and 6 belong to channel 100, timers 1 and 4 to channel 200.
  for (int32_t h = 1; h <= 6; h++) {
    Create(g_timer, h, IntValue(channels[h - 1]));
    // Without the value on the stack, the list of objects is what keeps it alive during the
    // collections below.
    StackPull(m);
  }
  Create(g_window, 9, IntValue(100));
  StackPull(m);
  CollectorSetStress(true);
  EXPECT_EQ(ObjectDestroyChannelObjects(m, IntValue(100)), 0);
  CollectorSetStress(false);
  // Newest first: window 9; timer 6 takes 5, the next in the walk; 4 is of the
  // other channel; 3 takes 2.
  EXPECT_EQ(DestroyedHandles(), (std::vector<int32_t>{9, 6, 5, 3, 2}));
  EXPECT_GE(Find(g_timer, 4), 0);
  EXPECT_GE(Find(g_timer, 1), 0);
  EXPECT_EQ(ObjectFindByChannel(m, IntValue(100)), -1);
  EXPECT_EQ(StackGetTop(m), m->base);
  EXPECT_TRUE(HeapIsConsistent(m));
}

TEST_F(Objects, ReflexesAreStoredAndPrepared) {
  Create(g_window, 1, IntValue(10));
  Value window = StackPeek(m, 0);
  LogCapture log;
  for (int32_t reflex : {-1, 3}) {
    ASSERT_EQ(StackPush(m, IntValue(0)), 0);
    ASSERT_EQ(StackPush(m, IntValue(0)), 0);
    // The function and the parameter are taken off the stack even when the reflex number is
    // refused, which leaves the window on top.
    EXPECT_EQ(ObjectSetReflex(m, g_window, reflex), ErrSyntax);
    EXPECT_EQ(StackPeek(m, 0), window);
  }
  EXPECT_NE(log.at(LogError).find(" in veskobj.cpp\n"), std::string::npos);
  int32_t top = StackGetTop(m);
  // ReflexBegin tells three failures apart: -1 for an object without that function, 1 for no such
  // object, and ErrSyntax for a reflex number the type does not have. None of them pushes
  // anything.
  EXPECT_EQ(ReflexBegin(m, g_window, 1, 2), -1);  // no function yet
  EXPECT_EQ(ReflexBegin(m, g_window, 2, 2), 1);   // no such object
  EXPECT_EQ(ReflexBegin(m, g_window, 1, 3), ErrSyntax);
  EXPECT_EQ(StackGetTop(m), top);

  // Stack [value, function, parameter]; an unknown value stores nothing.
  for (Value v : {IntValue(77), IntValue(50), IntValue(51)}) ASSERT_EQ(StackPush(m, v), 0);
  EXPECT_EQ(ObjectSetReflex(m, g_window, 2), 0);
  EXPECT_EQ(StackPull(m), IntValue(77));
  // Plain integers can stand for the function and the parameter here, because this test stores and
  // prepares the reflex but does not call it.
  for (Value v : {IntValue(50), IntValue(51)}) ASSERT_EQ(StackPush(m, v), 0);
  EXPECT_EQ(ObjectSetReflex(m, g_window, 2), 0);
  EXPECT_EQ(StackGetTop(m), top);

  CollectorSetStress(true);
  EXPECT_EQ(ReflexBegin(m, g_window, 1, 2), 0);
  CollectorSetStress(false);
  EXPECT_EQ(MachineGetRoot(m, RootChannel), IntValue(10));
  // The call group is, from the bottom, the object's channel, the function, the object's value and
  // the parameter. Arguments of the call itself go on top of it.
  EXPECT_EQ(StackGetTop(m), top - 4);
  EXPECT_EQ(StackPeek(m, 3), IntValue(10));
  EXPECT_EQ(StackPeek(m, 2), IntValue(50));
  EXPECT_EQ(StackPeek(m, 1), StackGetAt(m, top, 0));  // the value, as moved
  EXPECT_EQ(StackPeek(m, 0), IntValue(51));
  StackSetTop(m, top);
  // ReflexPrepare takes the record instead of a handle and, unlike ReflexBegin, accepts a reflex
  // that was not set: it pushes the group with nil as the function.
  EXPECT_EQ(ReflexPrepare(m, Find(g_window, 1), 0), 0);
  EXPECT_EQ(StackPeek(m, 2), kNil);
  EXPECT_EQ(ReflexPrepare(m, Find(g_window, 1), 3), ErrSyntax);
}

TEST_F(Objects, ReflexCallRunsInTheObjectsChannel) {
  struct Case {
    NativeFunction native;
    int rc;
  };
  for (Case c : {Case{AddReflex, 0}, Case{FailingReflex, ErrDivision}}) {
    StackSetTop(m, m->base);
    m->error = 0;
    // The window of the first round is still on the list under the same type and handle. The
    // second round works because searches take the newest match.
    Create(g_window, 1, IntValue(10));
    PushNative(m, c.native, 3);
    ASSERT_EQ(StackPush(m, IntValue(40)), 0);  // [window, function, parameter]
    ASSERT_EQ(ObjectSetReflex(m, g_window, 0), 0);
    // A channel other than the object's 10 shows that ReflexBegin makes the switch.
    MachineSetRoot(m, RootChannel, IntValue(1));
    int32_t top = StackGetTop(m);
    ASSERT_EQ(ReflexBegin(m, g_window, 1, 0), 0);
    ASSERT_EQ(StackPush(m, IntValue(2)), 0);
    EXPECT_EQ(ReflexCall(m, 1), c.rc);
    EXPECT_EQ(StackGetTop(m), top);
    EXPECT_EQ(MachineGetRoot(m, RootChannel), IntValue(10));
    // ReflexCall has already dropped the group, so the result is read from the slot it left
    // behind. The saved channel was at top - 1 and the result at top - 2; it is 40 + 2 = 42.
    EXPECT_EQ(c.rc == 0 ? StackPeek(m, -2) : m->error, c.rc == 0 ? IntValue(42) : c.rc);
  }
  m->error = 0;
  EXPECT_EQ(ReflexCall(m, 1), ErrSyntax);  // no group on the stack
}

namespace {

std::vector<std::string> g_calls;
int g_after_each;

// Returns 1 to pass the message on. The 5 it leaves in the result must not reach the next hook,
// which has to see 0 again.
int Declines(Machine*, uint32_t, uint32_t message, uint32_t, int32_t, int32_t* result) {
  g_calls.push_back("declines " + std::to_string(message) + " preset " + std::to_string(*result));
  *result = 5;
  return 1;
}
// Returns 0, which ends the offer and keeps the result: 1 + 1045 + 2 - 3 = 1045 in the test below.
int Handles(Machine*, uint32_t window, uint32_t message, uint32_t wparam, int32_t lparam, int32_t* result) {
  g_calls.push_back("handles " + std::to_string(*result));
  *result = static_cast<int32_t>(window + message + wparam) + lparam;
  return 0;
}

}  // namespace

TEST_F(Objects, MessageIdsAndHooks) {
  EXPECT_EQ(WindowMessageNewId(), 1045);
  EXPECT_EQ(WindowMessageNewId(), 1046);
  g_calls.clear();
  g_after_each = 0;
  ASSERT_EQ(WindowMessageHook(1045, Declines), 0);
  // A null hook is accepted but passed over, and the callback is not run for it: the count of 2
  // below comes from Declines and the first Handles.
  ASSERT_EQ(WindowMessageHook(1045, nullptr), 0);
  ASSERT_EQ(WindowMessageHook(1046, Handles), 0);
  ASSERT_EQ(WindowMessageHook(1045, Handles), 0);
  ASSERT_EQ(WindowMessageHook(1045, Handles), 0);  // never reached
  int32_t result = -1;
  auto count = [] { g_after_each++; };
  EXPECT_TRUE(WindowMessageOffer(m, 1, 1045, 2, -3, &result, count));
  EXPECT_EQ(result, 1045);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"declines 1045 preset 0", "handles 0"}));
  EXPECT_EQ(g_after_each, 2);
  EXPECT_FALSE(WindowMessageOffer(m, 1, 1047, 0, 0, &result, count));
  // With no hook for the message, the caller's result keeps its old value.
  EXPECT_EQ(result, 1045);

  // Fills the hook table until it refuses. The hooks already there must then still be told apart
  // by message number, 8 from 7.
  while (WindowMessageHook(7, Handles) == 0) {
  }
  EXPECT_FALSE(WindowMessageOffer(m, 0, 8, 0, 0, &result, nullptr));
  EXPECT_TRUE(WindowMessageOffer(m, 0, 7, 0, 1, &result, nullptr));
  ObjectTablesReset();
  EXPECT_EQ(WindowMessageNewId(), 1045);
  EXPECT_FALSE(WindowMessageOffer(m, 0, 7, 0, 1, &result, nullptr));
  // After the reset exactly kWindowMessageHookCount hooks fit, so the reset has given back the
  // places used above.
  for (int i = 0; i < kWindowMessageHookCount; i++) ASSERT_EQ(WindowMessageHook(7, Handles), 0);
  EXPECT_EQ(WindowMessageHook(7, Handles), -1);
  WindowMessageHooksClear();
  EXPECT_EQ(WindowMessageHook(7, Handles), 0);
}
