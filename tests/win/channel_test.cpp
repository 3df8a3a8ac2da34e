#include "win/channel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "kernel/collector.h"
#include "kernel/rights.h"
#include "kernel/toplevel/baselib.h"
#include "kernel/toplevel/registration.h"
#include "kernel/veskobj.h"
#include "support/log_capture.h"
#include "support/native_call.h"
#include "support/script_machine.h"
#include "win/channel_natives.h"
#include "win/frames.h"
#include "win/host_calls.h"
#include "win/mainwnd.h"
#include "win/net_fixture.h"
#include "win/proxy_auth.h"
#include "win/settings.h"
#include "win/sockets.h"
#include "win/timer.h"

namespace {

// --- the receiving machine's functions ------------------------------------------------

std::vector<std::string> g_calls;

// The caller builds `what` from its arguments first, because they leave the stack here. Either
// path leaves one value, integer 0: pushed when there were no arguments, put in their place by
// NativeReturn otherwise.
int Note(Machine* m, std::string what, int32_t nargs) {
  g_calls.push_back(std::move(what));
  if (nargs == 0) return StackPush(m, IntValue(0));
  return NativeReturn(m, nargs, IntValue(0));
}

// Reads the current-channel root at the moment of the call, so a recorded "where ..." proves which
// channel a script ran in. A negative record means there is no channel and gives "none".
std::string PeerOfCurrent(Machine* m) {
  int32_t record = ChannelRecord(m, MachineGetRoot(m, RootChannel));
  return record < 0 ? "none" : StringBytes(m, BlockGetField(m, record, ConnPeerName));
}

// A frame's text is looked up with "__" in front, so the message "hello" runs `__hello`. The names
// with one underscore are the events raised on the local side, and "accepted" and "opened" serve
// as start scripts.
const NativeRecord kNatives[] = {
    {"__hello", 0, +[](Machine* m) { return Note(m, "hello", 0); }, "fun [] I"},
    {"__where", 0, +[](Machine* m) { return Note(m, "where " + PeerOfCurrent(m), 0); }, "fun [] I"},
    {"__add", 2,
     +[](Machine* m) {
       // The last argument is on top: for "add 4 5" the stack holds 4 at depth 1 and 5 at depth 0,
       // so depth 1 is read first to record them in the order sent.
       return Note(
           m, "add " + std::to_string(ValueInt(StackPeek(m, 1))) + " " + std::to_string(ValueInt(StackPeek(m, 0))), 2);
     },
     "fun [I I] I"},
    {"__text", 1,
     +[](Machine* m) { return Note(m, "text " + std::to_string(StringBytes(m, StackPeek(m, 0)).size()), 1); },
     "fun [S] I"},
    {"__fail", 0,
     +[](Machine* m) {
       // Returns an error code and leaves no result on the stack, so whoever calls it directly has
       // to restore the stack height and clear `m->error`.
       g_calls.push_back("fail");
       return static_cast<int>(ErrDivision);
     },
     "fun [] I"},
    {"__bye", 0,
     +[](Machine* m) {
       // Note pushes the result before the channel is closed, so "bye" is recorded ahead of the
       // "_closed" that the closing brings about.
       Note(m, "bye", 0);
       return CloseCurrentChannel(m);
     },
     "fun [] I"},
    {"__FullServer", 0, +[](Machine* m) { return Note(m, "FullServer", 0); }, "fun [] I"},
    {"probe", 0, +[](Machine* m) { return Note(m, "probe", 0); }, "fun [] I"},
    {"_connected", 0, +[](Machine* m) { return Note(m, "_connected", 0); }, "fun [] I"},
    {"_closed", 0, +[](Machine* m) { return Note(m, "_closed", 0); }, "fun [] I"},
    {"_fullserver", 0, +[](Machine* m) { return Note(m, "_fullserver", 0); }, "fun [] I"},
    {"accepted", 0, +[](Machine* m) { return Note(m, "accepted", 0); }, "fun [] I"},
    {"opened", 0, +[](Machine* m) { return Note(m, "opened", 0); }, "fun [] I"},
};

// Compares whole texts: "add 1 1" does not count for "add 1".
int Count(const std::string& call) {
  int n = 0;
  for (const std::string& c : g_calls) n += c == call;
  return n;
}

// The bytes of a frame: its length, the text and its NUL.
std::string Frame(const std::string& text) {
  // The length counts the NUL but not its own two bytes, low byte first. "hello" gives 6, 0, five
  // letters and the NUL, 8 bytes in all.
  size_t length = text.size() + 1;
  return Bytes({static_cast<int>(length & 0xff), static_cast<int>(length >> 8)}) + text + std::string(1, '\0');
}

// A Comm built by hand: a raw block holding the frame.
int PushComm(Machine* m, const std::string& text) {
  // The size is rounded up to whole 4-byte words: "lost" makes a 7-byte frame, (7 + 3) / 4 = 2
  // words, and the zeroed allocation leaves the spare byte 0. The text is copied in right after
  // the allocation and the block pushed at once, with no other allocation while only a local
  // variable refers to it.
  std::string frame = Frame(text);
  int32_t b = BlockAllocZero(m, static_cast<int32_t>(frame.size() + 3) / 4, kRawBlock);
  if (b < 0) return ErrMemory;
  std::memcpy(BlockData(m, b), frame.data(), frame.size());
  return StackPush(m, RefValue(b));
}

// Tallies of the calls made to the host. It is global because the lambdas that fill it capture
// nothing.
struct HostCounts {
  int dead_tests = 0;
  int ended = 0;
};
HostCounts g_host;

// Answers 0 to every dead test and counts it. With `count_ends` the end of the machine is only
// counted as well, which lets a test continue after it; without, `end_machine` keeps the default
// of HostCalls.
HostCalls CountingHost(bool count_ends) {
  HostCalls calls;
  calls.check_dead = [](int) {
    g_host.dead_tests++;
    return 0;
  };
  if (count_ends)
    calls.end_machine = [](int) {
      g_host.ended++;
      return 0;
    };
  return calls;
}

// --- machine without network ---------------------------------------------------------------

class Machine1 : public ::testing::TestWithParam<bool> {
 protected:
  // The process-wide tables and settings are reset before the machine is built on them. Collector
  // stress comes last, so building the machine is not slowed by it and only the test body runs
  // under it.
  void SetUp() override {
    ObjectTablesReset();
    ChannelNativesReset();
    Channels() = ChannelSettings{};
    Rights() = kRightsAll;
    g_calls.clear();
    sm_ = std::make_unique<ScriptMachine>("test.pkg", sizeof kNatives / sizeof kNatives[0], kNatives);
    m = sm_->get();
    CollectorSetStress(GetParam());
  }
  // Stress goes off first, then the channels are closed while the machine still exists; `sm_` is
  // released only after that. The result of the close is ignored, since a test may have closed the
  // machine already.
  void TearDown() override {
    CollectorSetStress(false);
    Native__closemachine(m);
    SetHostMessageCallback(nullptr);
    SetLifeSocket(-1);
    sm_.reset();
    Rights() = kRightsAll;
  }

  // Runs a native on the arguments pushed since `height`; the result, valid
  // until the next allocation, and the stack back at `height`.
  Value Call(NativeFunction f, int32_t height) {
    // The stack grows downwards, so `height` must be read before the arguments are pushed. With a
    // height of 100 and two arguments the top is 98 on entry and 99 after the native, which has
    // replaced them by one result; the top is then set back to 100.
    EXPECT_EQ(f(m), 0);
    EXPECT_EQ(StackGetTop(m), height - 1);
    Value result = StackPeek(m, 0);
    // From here the stack no longer holds the result. A test that needs it across an allocation
    // has to use Keep instead.
    StackSetTop(m, height);
    return result;
  }
  // The same with the result kept on the stack: its slot.
  int32_t Keep(NativeFunction f) {
    // Hands out the slot rather than the value, so that At can read the value afresh after later
    // allocations. The slot is also the stack height at that moment, which lets tests pass it as
    // `height` to Call.
    EXPECT_EQ(f(m), 0);
    return StackGetTop(m);
  }
  Value At(int32_t slot) { return StackGetAt(m, slot, 0); }
  // A failed ASSERT leaves only this helper, not the test that called it. The same holds for the
  // other void helpers.
  void Push(Value v) { ASSERT_EQ(StackPush(m, v), 0); }
  void PushS(const char* text) { ASSERT_EQ(Mpushstrblox(m, text), 0); }

  // _openchannel with no address: an unplugged channel kept on the stack.
  int32_t Unplugged() {
    // The first nil is the address and the second the start script: with no address nothing is
    // connected, and no script runs.
    Push(kNil);
    Push(kNil);
    Push(kNil);
    return Keep(Native__openchannel);
  }
  Value Boot() { return SocketTableFind(m, kBootChannelSocket); }

  std::unique_ptr<ScriptMachine> sm_;
  // Borrowed from `sm_`, so it dangles once TearDown has released that.
  Machine* m = nullptr;
};

TEST_P(Machine1, UnpluggedChannels) {
  EXPECT_EQ(ChannelGetSocket(m, Boot()), kBootChannelSocket);
  int32_t c = Unplugged();
  // Unplugged channels have no real socket and are numbered downwards from the boot channel's
  // number, which keeps each one findable in the socket table.
  EXPECT_EQ(ChannelGetSocket(m, At(c)), kBootChannelSocket - 1);
  EXPECT_EQ(Show(m, BlockGetField(m, RefBlock(At(c)), ChnSequence)), "1");
  EXPECT_EQ(BlockGetField(m, RefBlock(At(c)), ChnEnv), MachineGetRoot(m, RootSystemEnv));
  int32_t h = StackGetTop(m);
  // A native takes its argument off the stack, so the channel is pushed again for each call.
  for (NativeFunction f : {Native__channelname, Native__channelIP}) {
    Push(At(c));
    EXPECT_EQ(Show(m, Call(f, h)), "\"unplugged\"");
  }
  Push(At(c));
  EXPECT_EQ(Show(m, Call(Native__channelport, h)), "-1");
  Push(At(c));
  EXPECT_NE(Show(m, Call(Native__channeltime, h)), "-1");
  // A nil channel is not a fault for these four: they succeed and answer nil.
  for (NativeFunction f : {Native__channelname, Native__channelIP, Native__channelport, Native__channeltime}) {
    Push(kNil);
    EXPECT_EQ(Call(f, h), kNil);
  }
  // The current channel stays the caller's; the table finds every channel.
  EXPECT_EQ(MachineGetRoot(m, RootChannel), Boot());
  // Each new channel is dropped from the stack at once, so under collector stress only the
  // machine's own roots keep it alive. The boot channel, the first one and these 40 make the 42
  // numbers looked up below.
  for (int i = 0; i < 40; i++) StackSetTop(m, Unplugged() + 1);
  for (int32_t s = kBootChannelSocket; s > kBootChannelSocket - 42; s--)
    EXPECT_EQ(ChannelGetSocket(m, SocketTableFind(m, s)), s);
  // -1 is the number of a closed channel and must not match any entry.
  EXPECT_EQ(SocketTableFind(m, -1), kNil);
  EXPECT_EQ(SocketHash(0) % kSocketTableBuckets, 0u);
}

TEST_P(Machine1, The501stUnpluggedChannelIsRefused) {
  // Asks the machine for the count instead of counting the loop's own channels, so the limit is
  // reached exactly, whatever was open before. Dropping each channel keeps the stack from growing
  // with them.
  while (CountUnpluggedChannels(m) < 500) {
    int32_t c = Unplugged();
    ASSERT_NE(At(c), kNil);
    StackSetTop(m, c + 1);
  }
  // The refusal is a nil result and not an error: Keep has checked that the native returned 0.
  EXPECT_EQ(At(Unplugged()), kNil);
}

TEST_P(Machine1, OpeningNeedsRights) {
  struct Case {
    uint32_t rights;
    const char* address;
    bool tried;
  };
  LocalAddressesReset();  // offline: no traffic leaves the machine
  LogCapture log;
  for (const Case& c : std::vector<Case>{{RightC, ":1", true},
                                         {RightC | RightD, "127.0.0.1:1", true},
                                         {RightC, "127.0.0.1:1", false},
                                         {RightD, ":1", false},
                                         {RightC, "10.0.0.1:1200", false},
                                         {RightC | RightD, "10.0.0.1:1200", true}}) {
    log.clear();
    Rights() = c.rights;
    int32_t h = StackGetTop(m);
    PushS(c.address);
    Push(kNil);
    Push(kNil);
    Value chn = Call(Native__openchannel, h);
    // The log decides whether an attempt was made. The result could not, because a permitted
    // connection to a port where nobody listens may give nil too.
    EXPECT_EQ(log.contains("ouverture d'un canal"), c.tried) << c.address << " " << c.rights;
    if (!c.tried) {
      EXPECT_EQ(chn, kNil) << c.address;
    }
  }
  // Offline, an outside address is refused by the guard.
  EXPECT_TRUE(log.contains("do not connect"));
  // Opening a server or a UDP channel takes more than the two rights that suffice for connecting,
  // and the lack of it again shows as nil.
  for (NativeFunction f : {Native__setserver, Native__setUDP}) {
    Rights() = RightC | RightD;
    int32_t h = StackGetTop(m);
    Push(kNil);
    Push(IntValue(0));
    Push(kNil);
    EXPECT_EQ(Call(f, h), kNil);
  }
}

TEST_P(Machine1, QueuesAndLimits) {
  int32_t c = Unplugged();
  int32_t h = StackGetTop(m);
  Push(At(c));
  Push(IntValue(10));
  EXPECT_EQ(Call(Native__setsizefifo, h), At(c));
  // The field does not hold the argument as given: 10 is stored as 2. Nil, tried next, removes the
  // limit.
  EXPECT_EQ(BlockGetField(m, ChannelRecord(m, At(c)), ConnOutputLimit), IntValue(2));
  Push(At(c));
  Push(kNil);
  Call(Native__setsizefifo, h);
  EXPECT_EQ(BlockGetField(m, ChannelRecord(m, At(c)), ConnOutputLimit), kNil);
  // An unplugged channel other than the boot channel keeps nothing.
  Push(At(c));
  ASSERT_EQ(PushComm(m, "hello"), 0);
  EXPECT_EQ(Call(Native__on, h), IntValue(0));
  Push(At(c));
  EXPECT_EQ(Call(Native__waitingfifo, h), IntValue(0));
  Push(At(c));
  EXPECT_EQ(Call(Native__sizewaitingfifo, h), IntValue(0));

  struct Capacity {
    int32_t n;
    const char* result;
    int32_t after;
  };
  // The cases build on each other, because the capacity can only go down. From 64, 100 and -1 are
  // refused; 10 is taken, after which 11 is refused for being above 10; 0 is still allowed. A
  // refusal answers nil and leaves the value as it was.
  for (const Capacity& k :
       std::vector<Capacity>{{100, "nil", 64}, {-1, "nil", 64}, {10, "10", 10}, {11, "nil", 10}, {0, "0", 0}}) {
    Push(IntValue(k.n));
    EXPECT_EQ(Show(m, Call(Native__reduceCapacity, h)), k.result) << k.n;
    EXPECT_EQ(Channels().connection_capacity, k.after) << k.n;
  }
}

std::vector<std::string> g_host_texts;

TEST_P(Machine1, TheBootChannelHandsItsMessagesToTheHost) {
  // The callback is a plain function without captures, so it writes to a global, which has to be
  // emptied for each run.
  SetHostMessageCallback(+[](const char* text) { g_host_texts.push_back(text); });
  g_host_texts.clear();
  int32_t h = StackGetTop(m);
  Push(Boot());
  ASSERT_EQ(PushComm(m, "ready \"x\" 1"), 0);
  Call(Native__on, h);
  int32_t c = Unplugged();
  Push(At(c));
  ASSERT_EQ(PushComm(m, "lost"), 0);
  // `c` is the slot of the channel on top of the stack and so also the height before these
  // arguments. "lost" goes to an unplugged channel that is not the boot channel and must not reach
  // the host, while `_onX` below takes a message without any channel and does reach it.
  Call(Native__on, c);
  ASSERT_EQ(PushComm(m, "to host"), 0);
  EXPECT_NE(Call(Native__onX, c), kNil);
  EXPECT_EQ(g_host_texts, (std::vector<std::string>{"ready \"x\" 1", "to host"}));
}

TEST_P(Machine1, ScriptsRunInTheirChannelAndTheCallersComesBack) {
  int32_t c = Unplugged();
  int32_t h = StackGetTop(m);
  // _scriptc: "__where" runs in the given channel, even when a line fails.
  Push(At(c));
  PushS("__where\n__fail\n__where");
  // Called directly, because Call expects success. The script stops at the failing line, so the
  // second "__where" is not recorded, and the stack and the error are then put right by hand.
  EXPECT_EQ(Native__scriptc(m), ErrDivision);
  StackSetTop(m, h);
  m->error = 0;
  EXPECT_EQ(g_calls, (std::vector<std::string>{"where unplugged", "fail"}));
  EXPECT_EQ(MachineGetRoot(m, RootChannel), Boot());
  Push(kNil);
  PushS("__hello");
  // With a nil channel the script is not run at all, yet the result is 0; the number of recorded
  // calls stays at 2.
  EXPECT_EQ(Call(Native__scriptc, h), IntValue(0));
  EXPECT_EQ(g_calls.size(), 2u);

  // execch: the function gets the tuple's fields in the channel.
  Push(At(c));
  // The function is passed as a value taken from its label in the system environment. The 2 pushed
  // after 4 and 5 is the field count from which StackMakeTuple gathers them into one argument.
  Push(BlockGetField(m, EnvFind(m, MachineGetRoot(m, RootSystemEnv), "__add"), LabelValue));
  Push(IntValue(4));
  Push(IntValue(5));
  Push(IntValue(2));
  ASSERT_EQ(StackMakeTuple(m), 0);
  EXPECT_EQ(Call(Native_execch, h), IntValue(0));
  EXPECT_EQ(g_calls.back(), "add 4 5");
  EXPECT_EQ(MachineGetRoot(m, RootChannel), Boot());

  Push(At(c));
  // Unlike `_scriptc` and `execch`, which put the caller's channel back, `_setchannel` switches
  // for good.
  EXPECT_EQ(Call(Native__setchannel, h), At(c));
  EXPECT_EQ(MachineGetRoot(m, RootChannel), At(c));
  ASSERT_EQ(Native__channel(m), 0);
  EXPECT_EQ(StackPull(m), At(c));
}

TEST_P(Machine1, Environments) {
  int32_t h = StackGetTop(m);
  // [pkgB, [pkgA, system environment]]
  Push(MachineGetRoot(m, RootSystemEnv));
  ASSERT_EQ(PackageRegisterRecords(m, "pkgA", 1, kNatives), 0);
  int32_t one = StackGetTop(m);
  Push(At(one));
  ASSERT_EQ(PackageRegisterRecords(m, "pkgB", 1, kNatives), 0);
  int32_t two = StackGetTop(m);
  int32_t base = StackGetTop(m);
  Push(At(two));
  // Removing a package answers the rest of the list. That rest may not be the bare system
  // environment: removing pkgA, the last package before it, gives nil, and so does the system
  // environment itself.
  EXPECT_EQ(Call(Native__removepkg, base), At(one));
  Push(At(one));
  EXPECT_EQ(Call(Native__removepkg, base), kNil);
  Push(MachineGetRoot(m, RootSystemEnv));
  EXPECT_EQ(Call(Native__removepkg, base), kNil);
  Push(At(two));
  EXPECT_EQ(Show(m, Call(Native__envfirstname, base)), "\"pkgB\"");
  Push(MachineGetRoot(m, RootSystemEnv));
  EXPECT_EQ(Call(Native__envfirstname, base), kNil);

  int32_t c = Unplugged();
  Push(At(c));
  Push(At(two));
  EXPECT_EQ(Call(Native__setenv, c), IntValue(0));
  Push(At(c));
  EXPECT_EQ(Call(Native__envchannel, c), At(two));
  Push(At(c));
  Push(kNil);
  // A nil environment does not leave the channel without one; it goes back to the system
  // environment. A nil channel, tried last, is answered with nil.
  Call(Native__setenv, c);
  Push(At(c));
  EXPECT_EQ(Call(Native__envchannel, c), MachineGetRoot(m, RootSystemEnv));
  Push(kNil);
  Push(At(two));
  EXPECT_EQ(Call(Native__setenv, c), kNil);
  StackSetTop(m, h);
}

TEST_P(Machine1, LifeSocketIsChosenOnce) {
  int32_t a = Unplugged();
  int32_t b = Unplugged();
  for (int32_t slot : {a, b}) {
    int32_t h = StackGetTop(m);
    Push(At(slot));
    // The second call returns its channel just as the first did, although it changes nothing. Only
    // LifeSocket() tells that the first choice stayed.
    EXPECT_EQ(Call(Native__setsocklife, h), At(slot));
  }
  EXPECT_EQ(LifeSocket(), ChannelGetSocket(m, At(a)));
}

TEST_P(Machine1, ClosingTheMachineAndItsFaults) {
  LogCapture log;
  int32_t c = Unplugged();
  int32_t h = StackGetTop(m);
  // Closing a closed channel runs nothing and closes nothing.
  Push(At(c));
  // Killing the channel sets its socket to -1 and drops its environment, but the object stays on
  // the stack and usable. Closing it once more succeeds and runs no "_closed".
  EXPECT_EQ(Call(Native__killchannel, h), IntValue(0));
  EXPECT_EQ(ChannelGetSocket(m, At(c)), -1);
  EXPECT_EQ(BlockGetField(m, RefBlock(At(c)), ChnEnv), kNil);
  EXPECT_EQ(CloseChannel(m, At(c), false), 0);
  EXPECT_TRUE(g_calls.empty());

  ASSERT_EQ(Native__closemachine(m), 0);
  EXPECT_EQ(StackPull(m), IntValue(0));
  // The native succeeds, and the closed state is left in `m->error`. It is cleared below so that
  // the remaining checks meet only their own faults.
  EXPECT_EQ(m->error, ErrClosedMachine);
  EXPECT_EQ(MachineGetRoot(m, RootChannels), kNil);
  EXPECT_TRUE(log.contains("delete servers\n"));
  m->error = 0;

  // With no current channel there is nothing to close, and a UDP channel given neither an
  // environment nor a current channel has nowhere to look up names. Both are errors here and not
  // nil results.
  MachineSetRoot(m, RootChannel, kNil);
  EXPECT_EQ(Native__closechannel(m), ErrSyntax);
  Push(kNil);
  Push(IntValue(0));
  Push(kNil);
  EXPECT_EQ(Native__setUDP(m), ErrSyntax);
  StackSetTop(m, h);
  // A message for no current channel.
  EXPECT_EQ(ChannelReceive(m, reinterpret_cast<const uint8_t*>("\x02\x00x"), 4, 0, 0), ErrSyntax);
  EXPECT_TRUE(log.contains("Nil environment"));
}

// Runs each test twice, without and with collector stress. The second run brings out values held
// across an allocation without a root.
INSTANTIATE_TEST_SUITE_P(Collector, Machine1, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Stress" : "Plain"; });

// --- channels on loopback ---------------------------------------------------------------------

// A connection to 127.0.0.1, from the address `from` when given.
Fd RawConnect(uint16_t port, const char* from = nullptr) {
  // Gives an empty Fd on failure. Binding happens only for a given `from`, with port 0 so that the
  // system picks one; the structure is then reused for the destination. The system completes the
  // handshake for a listening socket, so this returns before the machine has accepted anything.
  Fd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = from == nullptr ? 0 : Address(from);
  if (from != nullptr && bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return Fd();
  a.sin_port = htons(port);
  a.sin_addr.s_addr = Address("127.0.0.1");
  if (connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return Fd();
  return fd;
}

// A datagram socket on 127.0.0.1; its port in *port.
Fd RawUdp(uint16_t* port) {
  // Binding to port 0 takes any free port, which getsockname then reports. `*port` is written only
  // on success.
  Fd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = Address("127.0.0.1");
  socklen_t len = sizeof a;
  if (bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return Fd();
  *port = ntohs(a.sin_port);
  return fd;
}

// One call sends one datagram. It tells that the bytes left, not that anyone received them.
bool RawSendTo(const Fd& fd, uint16_t port, const std::string& bytes) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = Address("127.0.0.1");
  return sendto(fd.get(), bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) ==
         static_cast<ssize_t>(bytes.size());
}

uint16_t LocalPort(Sock s) {
  uint32_t address = 0;
  uint16_t port = 0;
  SockLocalAddress(s, &address, &port);
  return port;
}

// Adds real sockets and an event loop to the machine fixture. The two windows are created once and
// live through all tests, while each test attaches its own machine to the main one.
class Loopback : public Machine1 {
 protected:
  static void SetUpTestSuite() {
    // Window classes and the socket window are set up once per process, so a repeated run of the
    // suite must not do it again.
    if (window_ != 0) return;
    ASSERT_TRUE(WndRegisterClass("ChannelTestMain", MainWindowProc));
    ASSERT_TRUE(WndRegisterClass("ChannelTestWatch", Watch));
    window_ = WndCreate("ChannelTestMain");
    watch_ = WndCreate("ChannelTestWatch");
    ASSERT_EQ(StartSockets(window_), 0);
  }
  void SetUp() override {
    // Timers are cleared before the new machine exists. The timer package is registered with the
    // system environment on the stack, and what it leaves there is pulled so that tests start from
    // a level stack.
    TimersReset();
    Machine1::SetUp();
    g_host = {};
    Push(MachineGetRoot(m, RootSystemEnv));
    ASSERT_EQ(TimerPackageRegister(m), 0);
    StackPull(m);
    // From here socket events for the main window reach this machine, so it has to be complete by
    // now.
    MainWindowAttach(window_, m);
    HostCallsSet(CountingHost(true));
  }
  void TearDown() override {
    // The base class closes the channels while the window is still attached, then destroys the
    // machine. No message may be dispatched between that and the detaching on the next line.
    Machine1::TearDown();
    MainWindowAttach(0, nullptr);
    HostCallsSet({});
    TimersReset();
  }

  // Dispatches until done() holds; false when the watchdog came first.
  bool PumpUntil(const std::function<bool()>& done) {
    watchdog_ = false;
    WndSetTimer(watch_, 1, 10000);
    // What done() waits for may come from outside the loop (a raw peer
    // draining its socket), so look again at least every 20 ms.
    WndSetTimer(watch_, 2, 20);
    // The condition is tested before each fetch, so that nothing is waited for when it already
    // holds. The loop also ends after 10 seconds or 200000 messages.
    for (int i = 0; i < 200000 && !done() && !watchdog_; i++) {
      Msg msg;
      if (!MsgGet(&msg)) break;
      MsgDispatch(msg);
    }
    WndKillTimer(watch_, 1);
    WndKillTimer(watch_, 2);
    // The condition is evaluated once more here. One that reads from a socket must therefore stay
    // true when asked again after it has held.
    return done();
  }
  bool PumpFor(const std::string& call, int n = 1) {
    // Counts from the last time g_calls was cleared, so a test waiting for a second occurrence
    // without clearing has to pass 2.
    return PumpUntil([&] { return Count(call) >= n; });
  }

  // A server on a free port with the start script "accepted", kept on the stack.
  int32_t Server(uint16_t* port) {
    // Arguments are the environment, port 0 for any free port, and the start script. The real port
    // is known only afterwards and is read from the server's socket.
    Push(kNil);
    Push(IntValue(0));
    PushS("accepted");
    int32_t slot = Keep(Native__setserver);
    *port = LocalPort(ServerGetSocket(m, At(slot)));
    return slot;
  }
  int32_t Connect(uint16_t port, const char* script) {
    // An address that starts with the colon means this machine, so both ends of the connection
    // belong to `m`.
    std::string address = ":" + std::to_string(port);
    PushS(address.c_str());
    script == nullptr ? Push(kNil) : PushS(script);
    Push(kNil);
    return Keep(Native__openchannel);
  }
  // A raw peer accepted by the server, its channel confirmed.
  Fd Peer(uint16_t port, const char* from = nullptr) {
    // The counts are taken before connecting, so events of earlier peers do not end the wait.
    // Waiting for both calls means a test can clear g_calls afterwards without a late "_connected"
    // slipping in.
    int accepted = Count("accepted");
    int connected = Count("_connected");
    Fd fd = RawConnect(port, from);
    EXPECT_TRUE(PumpUntil([&] { return Count("accepted") > accepted && Count("_connected") > connected; }));
    return fd;
  }
  // The newest channel: the one accepted last.
  Value Newest() { return BlockGetField(m, RefBlock(MachineGetRoot(m, RootChannels)), 0); }
  void On(int32_t channel_slot, const std::string& text) {
    int32_t h = StackGetTop(m);
    Push(At(channel_slot));
    ASSERT_EQ(PushComm(m, text), 0);
    EXPECT_EQ(Call(Native__on, h), IntValue(0));
  }
  bool PeerClosed(const Fd& fd) {
    // A recv of 0 is the orderly end of the stream. Bytes still unread are taken off one per pass,
    // so pending data does not hide the end.
    return PumpUntil([&] {
      char c;
      return RawWait(fd.get(), POLLIN, 0) && recv(fd.get(), &c, 1, MSG_DONTWAIT) == 0;
    });
  }
  // A test takes this count and pumps until it rises, to be sure that bytes already written have
  // been read, even when they complete no frame.
  int ReadsDone(const LogCapture& log) {
    int n = 0;
    for (const LoggedText& e : log.entries()) n += e.text == "READ_OK\n";
    return n;
  }

  // Static because the window procedure Watch gets no fixture object and because the windows
  // outlive each test.
  static inline WndHandle window_ = 0;
  static inline WndHandle watch_ = 0;
  static inline bool watchdog_ = false;

 private:
  // Timer 1 is the watchdog; timer 2 only wakes the loop.
  static intptr_t Watch(WndHandle, uint32_t message, uintptr_t id, intptr_t) {
    if (message == kMsgTimer && id == 1) watchdog_ = true;
    return 0;
  }
};

TEST_P(Loopback, ACommRunsTheFunctionOnTheOtherSide) {
  uint16_t port;
  Server(&port);
  int32_t client = Connect(port, "opened");
  ASSERT_NE(At(client), kNil);
  // The start script of an outgoing channel runs inside the opening native, before any message is
  // pumped.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"opened"}));
  On(client, "where");
  // The accepted side sees the client under the client's own local port, not the server's, which
  // shows that the function ran at the other end.
  ASSERT_TRUE(PumpFor("where 127.0.0.1:" + std::to_string(LocalPort(ChannelGetSocket(m, At(client))))));
  EXPECT_EQ(Count("accepted"), 1);
  // Two, because each end of the connection raises its own event and both ends are in this
  // machine.
  EXPECT_TRUE(PumpFor("_connected", 2));
  EXPECT_GT(g_host.dead_tests, 0);

  // The accepted side answers; arguments arrive as sent.
  Push(Newest());
  int32_t accepted = StackGetTop(m);
  EXPECT_NE(At(accepted), At(client));
  // Integers in a message are hexadecimal: 1a arrives as 26.
  On(accepted, "add 1a 2");
  ASSERT_TRUE(PumpFor("add 26 2"));

  // Killing one end closes the other with "_closed"; the killer runs none.
  int32_t h = StackGetTop(m);
  Push(At(client));
  Call(Native__killchannel, h);
  ASSERT_TRUE(PumpFor("_closed"));
  EXPECT_EQ(ChannelGetSocket(m, At(accepted)), -1);
  EXPECT_EQ(Count("_closed"), 1);
}

TEST_P(Loopback, CraftedFrames) {
  uint16_t port;
  Server(&port);
  Fd survivor = Peer(port);
  // Bytes sent by a raw peer, with the calls that must follow, the log line and whether the
  // channel is closed. The calls are compared exactly, so a frame that should be dropped but runs
  // makes the case fail.
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> calls;
    const char* log;  // nullptr: none expected
    bool closes;
  };
  // The logged 132 bytes are these 130 and the "__" put in front of the name.
  const std::string long_name(130, 'a');
  // A bad text inside a sound frame costs only that frame, and the next one runs. A failing
  // function also discards the frames waiting behind it, so "hello" after "fail" is lost, but the
  // channel stays open. Wrong lengths and a missing NUL close the channel. The sizes in the log
  // are (length + 2) * 2 in hexadecimal: 0 gives 4, and 0x3ffe gives 8000.
  const std::vector<Case> cases = {
      {"one frame", Frame("hello"), {"hello"}, nullptr, false},
      {"two frames in one write", Frame("hello") + Frame("add 3 4"), {"hello", "add 3 4"}, nullptr, false},
      {"carriage return", Frame("add 1\r2"), {"add 1 2"}, nullptr, false},
      {"line feed",
       Frame("hello\nprobe") + Frame("add 5 6"),
       {"add 5 6"},
       "#HACK : line break or NUL inside a message\n",
       false},
      {"inner NUL",
       Frame(std::string("hello\0probe", 11)) + Frame("add 5 6"),
       {"add 5 6"},
       "#HACK : line break or NUL inside a message\n",
       false},
      {"unknown system message", Frame("@Other 1") + Frame("add 1 1"), {"add 1 1"}, nullptr, false},
      {"failing message", Frame("fail") + Frame("hello"), {"fail"}, nullptr, false},
      {"empty frame", Bytes({0, 0}) + Frame("hello"), {}, "#HACK : bad size 4\n", true},
      {"frame too long", Bytes({0xfe, 0x3f}), {}, "#HACK : bad size 8000\n", true},
      {"no NUL", Bytes({6, 0}) + "helloX", {}, "#HACK : message without its NUL\n", true},
      {"long name", Frame(long_name), {}, "#HACK : function name of 132 bytes\n", true},
  };
  LogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has its own connection, since some end it. Calls and log are cleared only after
    // that, because connecting records calls too.
    Fd peer = Peer(port);
    g_calls.clear();
    log.clear();
    ASSERT_TRUE(RawWrite(peer, c.bytes));
    if (c.closes) {
      EXPECT_TRUE(PumpFor("_closed"));
      EXPECT_TRUE(PeerClosed(peer));
      EXPECT_EQ(g_calls, (std::vector<std::string>{"_closed"}));
    } else {
      ASSERT_TRUE(PumpUntil([&] { return g_calls.size() >= c.calls.size(); }));
      // The failing case leaves an error in the machine; it is cleared so that the closing frame
      // can run.
      m->error = 0;
      // A last frame shows that nothing else ran meanwhile.
      ASSERT_TRUE(RawWrite(peer, Frame("add 9 9")));
      ASSERT_TRUE(PumpFor("add 9 9"));
      std::vector<std::string> expected = c.calls;
      expected.push_back("add 9 9");
      EXPECT_EQ(g_calls, expected);
    }
    if (c.log != nullptr) {
      EXPECT_TRUE(log.contains(c.log)) << log.all();
    }
  }
  // Other channels kept working throughout.
  g_calls.clear();
  ASSERT_TRUE(RawWrite(survivor, Frame("hello")));
  EXPECT_TRUE(PumpFor("hello"));
}

TEST_P(Loopback, FramesAfterOneThatClosesItsChannelDoNotRun) {
  uint16_t port;
  Server(&port);
  Fd peer = Peer(port);
  g_calls.clear();
  // All three frames go out in one write, so the last one can already be waiting in the machine
  // when "bye" closes the channel. It has to be discarded then.
  ASSERT_TRUE(RawWrite(peer, Frame("hello") + Frame("bye") + Frame("add 1 2")));
  ASSERT_TRUE(PumpFor("_closed"));
  EXPECT_TRUE(PeerClosed(peer));
  EXPECT_EQ(g_calls, (std::vector<std::string>{"hello", "bye", "_closed"}));
}

TEST_P(Loopback, SplitFramesAreRebuilt) {
  uint16_t port;
  Server(&port);
  Fd peer = Peer(port);
  LogCapture log;
  // The three frames take 8, 10 and 3010 bytes and so begin at 0, 8 and 18 of the stream. The
  // pieces end at bytes 1, 6, 15, 215 and 2215, none of them on a frame boundary.
  std::string bytes = Frame("hello") + Frame("add 1 2") + Frame("text \"" + std::string(3000, 'x') + "\"");
  // Cut after a first length byte, inside a text, inside a second length.
  for (size_t cut : {size_t{1}, size_t{5}, size_t{9}, size_t{200}, size_t{2000}}) {
    ASSERT_TRUE(RawWrite(peer, bytes.substr(0, cut)));
    // Reads happen only while pumping, so the count can be taken after the write. Waiting for the
    // read before the next piece goes out keeps the system from joining the pieces again.
    int reads = ReadsDone(log);
    ASSERT_TRUE(PumpUntil([&] { return ReadsDone(log) > reads; }));
    bytes.erase(0, cut);
  }
  ASSERT_TRUE(RawWrite(peer, bytes));
  ASSERT_TRUE(PumpFor("text 3000"));
  EXPECT_EQ(g_calls, (std::vector<std::string>{"accepted", "_connected", "hello", "add 1 2", "text 3000"}));
}

TEST_P(Loopback, WhatThePeerSentBeforeClosingIsRun) {
  uint16_t port;
  Server(&port);
  Fd peer = Peer(port);
  g_calls.clear();
  std::string text = Frame("text \"" + std::string(600, 'y') + "\"");
  ASSERT_TRUE(RawWrite(peer, text + text + text));
  // Closes the peer before anything is pumped, so data and end of stream are both pending when the
  // machine first looks. The three frames have to run before "_closed".
  peer = Fd();
  ASSERT_TRUE(PumpFor("_closed"));
  EXPECT_EQ(Count("text 600"), 3);
  EXPECT_EQ(g_calls.back(), "_closed");
}

TEST_P(Loopback, SystemMessagesGoToTheirHandlers) {
  // Static so that the handlers, which capture nothing, can reach it; hence the clear on each run.
  static std::vector<std::string> texts;
  texts.clear();
  SetSystemMessageHandlers(
      +[](Machine*, const char* t) {
        texts.push_back(std::string("request ") + t);
        return 0;
      },
      +[](Machine*, const char* t) {
        texts.push_back(std::string("answer ") + t);
        return 0;
      });
  uint16_t port;
  Server(&port);
  Fd peer = Peer(port);
  for (bool supervisor : {false, true}) {
    Channels().supervisor = supervisor;
    // A machine that is not the supervisor ignores the request and takes only the answer, so the
    // first round adds one text and the second two. "hello" comes last, and once it has run both
    // system messages are dealt with.
    ASSERT_TRUE(RawWrite(
        peer, Frame("@ProxyHttpRequestAuthentication 1") + Frame("@ProxyHttpAuthentication \"a\"") + Frame("hello")));
    ASSERT_TRUE(PumpFor("hello", supervisor ? 2 : 1));
  }
  SetSystemMessageHandlers(nullptr, nullptr);
  EXPECT_EQ(texts, (std::vector<std::string>{"answer __@ProxyHttpAuthentication \"a\"",
                                             "request __@ProxyHttpRequestAuthentication 1",
                                             "answer __@ProxyHttpAuthentication \"a\""}));
}

// The supervisor's side of proxy authentication over real channels: requests
// arriving while the dialog is open wait and are answered in order; one from
// another address is dropped; the dialog (headless here) answers from the
// test's queue.
TEST_P(Loopback, ProxyRequestsWaitForTheDialogInOrderAndStrangersAreDropped) {
  LogCapture log;
  ProxyAuthInit();
  // Without a display the dialog takes its answer from the queue. That one queued answer has to
  // serve both requests below.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  Channels().supervisor = true;
  uint16_t port;
  Server(&port);
  int32_t saved_port = Settings().port;
  Settings().port = port;
  PasswordAnswer answer;
  answer.ok = true;
  answer.user = "u";
  answer.password = "p w";
  PasswordDialogQueueAnswer(answer);

  // Another loopback address stands in for another user's machine. The log line is awaited because
  // the stranger gets no reply to wait for.
  Fd stranger = Peer(port, "127.0.0.2");
  ASSERT_TRUE(RawWrite(stranger, Frame("@ProxyHttpRequestAuthentication\t15\t0\t7\t0\tf\td\t")));
  ASSERT_TRUE(PumpUntil([&] { return log.contains("#HACK : proxy authentication request not from this user"); }));
  EXPECT_EQ(ProxyAuthState(), 0);

  Fd peer = Peer(port);
  // Both requests are in one write, so the second arrives while the first is still being handled.
  // They differ in kind and number, which makes the order of the two replies visible.
  ASSERT_TRUE(RawWrite(peer, Frame("@ProxyHttpRequestAuthentication\t15\t0\t1\t0\tproxy\tcorp\t") +
                                 Frame("@ProxyHttpRequestAuthentication\t255\t1\t2\t0\tWinInet Library\tcorp\t")));
  std::string expected = Frame("@ProxyHttpAuthentication\t15\t1\t1\tdTpwIHc=\tu\tp w\t") +
                         Frame("@ProxyHttpAuthentication\t255\t2\t1\tdTpwIHc=\tu\tp w\t");
  std::string got;
  // Asks only for the bytes still lacking, so the extra evaluation at the end of the pump does no
  // harm.
  ASSERT_TRUE(PumpUntil([&] {
    got += RawRead(peer, expected.size() - got.size(), 0);
    return got.size() >= expected.size();
  }));
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(log.contains("Proxy authentication: request of channel"));
  // The password travels in the reply but must not appear in the log.
  EXPECT_FALSE(log.contains("p w"));
  EXPECT_EQ(ProxyAuthState(), 0);
  EXPECT_EQ(ProxyAuthQueueLength(), 0u);
  // A closed connection would be readable too, so this shows that the stranger was neither
  // answered nor disconnected.
  EXPECT_FALSE(RawWait(stranger.get(), POLLIN, 0));

  Settings().port = saved_port;
  Channels().supervisor = false;
  ProxyAuthTeardown();
}

// A slave's side: it asks only on its life channel, and takes an answer
// only there and only for a request it made.
TEST_P(Loopback, ProxyAnswersCountOnlyOnTheLifeChannelForARequestMade) {
  LogCapture log;
  ProxyAuthInit();
  Channels().supervisor = false;
  uint16_t port;
  Server(&port);
  SetLifeSocket(-1);
  // Without a life channel there is nobody to ask, and the call says so at once.
  EXPECT_FALSE(ProxyAuthAsk(m, ProxyKindInet, 5, 0, "proxy", "corp"));

  Fd peer = Peer(port);
  auto answer = [](int64_t id) {
    return Frame("@ProxyHttpAuthentication\t15\t" + std::to_string(id) + "\t1\tdTpwIHc=\tu\tp w\t");
  };
  // Sent while no life socket is set. It is refused for the channel it came on, before its number
  // matters.
  ASSERT_TRUE(RawWrite(peer, answer(1)));
  ASSERT_TRUE(PumpUntil([&] { return log.contains("#HACK : proxy authentication answer off the life channel"); }));
  EXPECT_FALSE(ProxyCredentialsKnown());

  SetLifeSocket(ChannelGetSocket(m, Newest()));
  ASSERT_TRUE(ProxyAuthAsk(m, ProxyKindInet, 5, 0, "proxy", "my corp"));
  std::string length = RawRead(peer, 2);
  ASSERT_EQ(length.size(), 2u);
  // The low byte comes first. The casts keep a byte of 128 or more from turning negative when it
  // is widened.
  std::string text = RawRead(peer, static_cast<uint8_t>(length[0]) | (static_cast<uint8_t>(length[1]) << 8));
  ProxyAuthRequest request;
  ASSERT_TRUE(ProxyAuthRequestParse(text.substr(0, text.size() - 1), &request)) << text;
  EXPECT_EQ(request.domain, "my corp");
  // A number nobody asked under changes nothing, and the open request survives it: the right
  // number is still accepted afterwards.
  ASSERT_TRUE(RawWrite(peer, answer(request.request_id + 1)));
  ASSERT_TRUE(PumpUntil([&] { return log.contains("waits"); }));
  EXPECT_FALSE(ProxyCredentialsKnown()) << "an answer to no request plants nothing";
  ASSERT_TRUE(RawWrite(peer, answer(request.request_id)));
  ASSERT_TRUE(PumpUntil([] { return ProxyCredentialsKnown(); }));
  EXPECT_EQ(ProxyCredentialPassword(), "p w");
  SetLifeSocket(-1);
  ProxyAuthTeardown();
}

TEST_P(Loopback, CapacityRefusesWithFullServer) {
  uint16_t port;
  Server(&port);
  LogCapture log;
  // The outgoing connection itself counts.
  Channels().connection_capacity = CountConnections(m) + 1;
  int32_t client = Connect(port, nullptr);
  ASSERT_NE(At(client), kNil);
  ASSERT_TRUE(PumpFor("FullServer"));
  EXPECT_TRUE(PumpFor("_closed"));
  EXPECT_TRUE(log.contains("Vesk Full\n"));
  // The refusing side raises "_fullserver" once, while the refused side gets the frame
  // "FullServer", runs `__FullServer` and then sees the close. The start script "accepted" is left
  // out.
  EXPECT_EQ(Count("_fullserver"), 1);
  EXPECT_EQ(Count("accepted"), 0);

  // The supervisor runs no script; a raw peer reads the frame, then the end.
  g_calls.clear();
  Channels().supervisor = true;
  // The supervisor has a limit of its own, here already reached. The raw peer's end does not
  // belong to the machine, so only the accepted side would count.
  Channels().supervisor_connection_capacity = CountConnections(m);
  Fd peer = RawConnect(port);
  std::string got;
  // A recv of -1 means nothing has come yet and the pump goes on; only 0, the end of the stream,
  // finishes the wait.
  ASSERT_TRUE(PumpUntil([&] {
    char buffer[32];
    ssize_t n;
    while ((n = recv(peer.get(), buffer, sizeof buffer, MSG_DONTWAIT)) > 0) got.append(buffer, static_cast<size_t>(n));
    return n == 0;
  }));
  EXPECT_EQ(got, Frame("FullServer"));
  EXPECT_TRUE(g_calls.empty());
}

TEST_P(Loopback, OutputLimitAndBlockedWrites) {
  uint16_t port;
  Server(&port);
  int32_t client = Connect(port, nullptr);
  ASSERT_TRUE(PumpFor("_connected", 2));
  LogCapture log;
  int32_t h = StackGetTop(m);
  Push(At(client));
  // The limit is smaller than the message, so it stays queued and is logged. It is not lost: once
  // the limit is lifted it goes out ahead of the next message, and exactly once.
  Push(IntValue(4));
  Call(Native__setsizefifo, h);
  On(client, "add 1 1");
  EXPECT_TRUE(log.contains("problemSock"));
  Push(At(client));
  EXPECT_EQ(Call(Native__waitingfifo, h), IntValue(1));
  Push(At(client));
  EXPECT_EQ(Call(Native__sizewaitingfifo, h), IntValue(8));
  Push(At(client));
  Push(kNil);
  Call(Native__setsizefifo, h);
  On(client, "add 2 2");
  ASSERT_TRUE(PumpFor("add 2 2"));
  EXPECT_EQ(Count("add 1 1"), 1);

  // A peer that does not read: sends block, the rest goes on write events.
  uint16_t raw_port = 0;
  Fd listener = RawListen("127.0.0.1", &raw_port);
  int small = 4096;
  // Sockets accepted from a listener inherit its buffer size, so a small one set here makes the
  // writer block after fewer messages.
  setsockopt(listener.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  int32_t writer = Connect(raw_port, nullptr);
  Fd peer = RawAccept(listener);
  ASSERT_TRUE(PumpFor("_connected", 3));
  const std::string frame = Frame("text \"" + std::string(8000, 'z') + "\"");
  int sent = 0;
  // PushComm adds the length and the NUL itself, so both are cut off the frame: 2 bytes in front
  // and 1 behind. Nothing is pumped in this loop, so no write event can empty the queue before the
  // write has blocked.
  for (; sent < 4000 && !log.contains("UNCOMPLETED WRITE"); sent++) On(writer, frame.substr(2, frame.size() - 3));
  ASSERT_TRUE(log.contains("UNCOMPLETED WRITE"));
  EXPECT_EQ(BlockGetField(m, ChannelRecord(m, At(writer)), ConnState), IntValue(StateWriteBlocked));
  std::string got;
  ASSERT_TRUE(PumpUntil([&] {
    char buffer[65536];
    for (ssize_t n; (n = recv(peer.get(), buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) got.append(buffer, n);
    // The total must come to the frame size times the number sent. Together with the intact last
    // frame it shows that resuming a partial write neither loses nor repeats bytes.
    return got.size() >= frame.size() * sent;
  }));
  EXPECT_EQ(got.size(), frame.size() * sent);
  EXPECT_EQ(got.substr(got.size() - frame.size()), frame);
}

TEST_P(Loopback, Datagrams) {
  LogCapture log;
  Push(MachineGetRoot(m, RootSystemEnv));
  Push(IntValue(0));
  PushS("opened");
  int32_t udp = Keep(Native__setUDP);
  ASSERT_NE(At(udp), kNil);
  uint16_t port = LocalPort(ChannelGetSocket(m, At(udp)));
  uint16_t a_port, b_port;
  Fd a = RawUdp(&a_port);
  Fd b = RawUdp(&b_port);
  struct Case {
    const char* what;
    std::string bytes;
    const char* call;
    const char* log;
  };
  // A datagram must hold exactly one frame. In the second case the text and its NUL take 8 bytes
  // while the length says 9, so it is dropped. None of the bad ones closes the channel, as the
  // good datagram sent after each still runs.
  const std::vector<Case> cases = {
      {"one frame", Frame("add 1 2"), "add 1 2", nullptr},
      {"length off by one", Bytes({9, 0}) + "add 3 3" + std::string(1, '\0'), nullptr, nullptr},
      {"line feed", Frame("hello\nprobe"), nullptr, "#HACK : line break or NUL inside a message\n"},
      {"system message", Frame("@ProxyHttpAuthentication 1"), nullptr, nullptr},
      {"empty", "", nullptr, "datagram dropped"},
      {"over the buffer", Frame(std::string(1500, 'q')), nullptr, "datagram dropped"},
      {"empty frame", Bytes({0, 0}), nullptr, "#HACK : bad size 4\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_calls.clear();
    log.clear();
    ASSERT_TRUE(RawSendTo(b, port, c.bytes));
    // Follows the tested datagram from another socket, so its arrival shows that the first one has
    // been dealt with. It also makes `a` the last sender, on which the reply further down depends.
    ASSERT_TRUE(RawSendTo(a, port, Frame("add 9 9")));
    ASSERT_TRUE(PumpFor("add 9 9"));
    std::vector<std::string> expected;
    if (c.call != nullptr) expected.push_back(c.call);
    expected.push_back("add 9 9");
    EXPECT_EQ(g_calls, expected);
    if (c.log != nullptr) {
      EXPECT_TRUE(log.contains(c.log)) << log.all();
    }
  }
  // Sends: without C only a reply to the last sender leaves.
  Rights() = 0;
  g_calls.clear();
  std::string to_self = ":" + std::to_string(port);
  std::string to_a = "127.0.0.1:" + std::to_string(a_port);
  std::string to_b = "127.0.0.1:" + std::to_string(b_port);
  auto send = [&](NativeFunction f, const std::string& address, const char* text) {
    int32_t top = StackGetTop(m);
    if (f == Native__sendUDPchn) Push(At(udp));
    PushS(address.c_str());
    ASSERT_EQ(PushComm(m, text), 0);
    // A send that is refused gives 0 like one that leaves, so what really went out is checked at
    // the receivers.
    EXPECT_EQ(Call(f, top), IntValue(0));
  };
  send(Native__sendUDP, to_self, "add 7 7");
  send(Native__sendUDPchn, to_b, "add 8 8");
  send(Native__sendUDPchn, to_a, "hello");
  std::string reply = RawRead(a, Frame("hello").size());
  EXPECT_EQ(reply, Frame("hello"));
  Rights() = kRightsAll;
  send(Native__sendUDPchn, to_b, "add 2 2");
  // The refused "add 8 8" has the same size and would have come first in this socket's queue.
  // Reading "add 2 2" here proves that it never left.
  EXPECT_EQ(RawRead(b, Frame("add 2 2").size()), Frame("add 2 2"));
  send(Native__sendUDP, to_self, "add 4 4");
  ASSERT_TRUE(PumpFor("add 4 4"));
  EXPECT_EQ(g_calls, (std::vector<std::string>{"add 4 4"}));
  // An address without a port is no error; the send gives 0 and the test goes on.
  send(Native__sendUDP, "nocolon", "hello");
  // A dropped datagram still names its sender.
  log.clear();
  // The length claims 11 bytes and only 5 follow, so nothing runs and no call can be waited for.
  // The test waits for the read in the log instead.
  ASSERT_TRUE(RawSendTo(b, port, Bytes({11, 0}) + "hello"));
  ASSERT_TRUE(PumpUntil([&] { return ReadsDone(log) > 0; }));
  Push(At(udp));
  EXPECT_EQ(Show(m, Call(Native__channelname, udp)), "\"127.0.0.1:" + std::to_string(b_port) + "\"");
}

TEST_P(Loopback, MainWindowSocketBranches) {
  LogCapture log;
  uint16_t port;
  Server(&port);
  Fd peer = Peer(port);
  Push(Newest());
  int32_t accepted = StackGetTop(m);
  Sock s = ChannelGetSocket(m, At(accepted));
  // No channel for a socket: logged, nothing else.
  WndSend(window_, SocketEventMessage, 999999, SockEventParam(kSockEventWrite, 0));
  EXPECT_TRUE(log.contains("(!) There is no channel for socket 999999\n"));
  // The life socket: a read goes to the channel, a close ends the machine.
  SetLifeSocket(s);
  // The channel on the life socket is not counted as a connection, so it takes no place from the
  // capacity.
  EXPECT_EQ(CountConnections(m), 0);
  int dead = g_host.dead_tests;
  WndSend(window_, SocketEventMessage, static_cast<uintptr_t>(s), SockEventParam(kSockEventRead, 0));
  EXPECT_TRUE(log.contains("READ " + std::to_string(s) + "\n"));
  EXPECT_EQ(g_host.dead_tests, dead + 1);
  EXPECT_EQ(g_host.ended, 0);
  // The close of the life socket goes to the host and not to the channel. The counting host only
  // notes it, so the channel stays open and serves for the error event below.
  WndSend(window_, SocketEventMessage, static_cast<uintptr_t>(s), SockEventParam(kSockEventClose, 0));
  EXPECT_TRUE(log.contains("Broken LifeSocket\n"));
  EXPECT_EQ(g_host.ended, 1);
  // Makes the socket an ordinary one again. Otherwise the error would not be handled as that of a
  // normal channel.
  SetLifeSocket(-1);
  // An error event closes the channel with "_closed".
  g_calls.clear();
  WndSend(window_, SocketEventMessage, static_cast<uintptr_t>(s), SockEventParam(kSockEventRead, 10054));
  EXPECT_TRUE(log.contains("Error #10054 on socket #" + std::to_string(s) + "\n"));
  EXPECT_EQ(g_calls, (std::vector<std::string>{"_closed"}));
  EXPECT_TRUE(PeerClosed(peer));
}

INSTANTIATE_TEST_SUITE_P(Collector, Loopback, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Stress" : "Plain"; });

// --- hooks ---------------------------------------------------------------------------------------

int g_first_hook_calls = 0;

// Both windows share one procedure, but only `main` is attached to the machine. A hook may change
// the current channel: for another window the change is undone after the message, for the main
// window it stays.
TEST(MainWindowHooks, HooksInOrderAndTheChannelOfForeignWindowsRestored) {
  ObjectTablesReset();
  ScriptMachine sm("test.pkg", sizeof kNatives / sizeof kNatives[0], kNatives);
  Machine* m = sm.get();
  // Static, so the class is registered once even when the test is repeated in the same process.
  static bool registered = WndRegisterClass("ChannelTestPlugin", MainWindowProc);
  ASSERT_TRUE(registered);
  WndHandle main = WndCreate("ChannelTestPlugin");
  WndHandle plugin = WndCreate("ChannelTestPlugin");
  MainWindowAttach(main, m);
  g_host = {};
  HostCallsSet(CountingHost(false));
  uint32_t message = static_cast<uint32_t>(WindowMessageNewId());
  g_first_hook_calls = 0;
  ASSERT_EQ(WindowMessageHook(
                message,
                +[](Machine*, uint32_t, uint32_t, uint32_t, int32_t, int32_t*) {
                  // Returns 1 and leaves the result alone, and the hook registered after it still
                  // runs. That one sets the result, so sending 41 gives 42.
                  g_first_hook_calls++;
                  return 1;
                }),
            0);
  ASSERT_EQ(WindowMessageHook(
                message,
                +[](Machine* m, uint32_t, uint32_t, uint32_t wparam, int32_t, int32_t* result) {
                  MachineSetRoot(m, RootChannel, kNil);
                  *result = static_cast<int32_t>(wparam) + 1;
                  return 0;
                }),
            0);
  Value before = MachineGetRoot(m, RootChannel);
  int32_t top = StackGetTop(m);
  EXPECT_EQ(WndSend(plugin, message, 41, 0), 42);
  EXPECT_EQ(MachineGetRoot(m, RootChannel), before);
  EXPECT_EQ(StackGetTop(m), top);
  EXPECT_EQ(g_first_hook_calls, 1);
  // One message passed to two hooks makes two dead tests.
  EXPECT_EQ(g_host.dead_tests, 2);
  // The main window's own switch stays.
  EXPECT_EQ(WndSend(main, message, 1, 0), 2);
  EXPECT_EQ(MachineGetRoot(m, RootChannel), kNil);
  // An unhooked message goes to the default procedure.
  EXPECT_EQ(WndSend(plugin, message + 1, 0, 0), 0);
  // Detached while `sm` is still alive and before the windows go, so that no message sent during
  // their destruction reaches the machine.
  MainWindowAttach(0, nullptr);
  HostCallsSet({});
  WndDestroy(plugin);
  WndDestroy(main);
}

}  // namespace
