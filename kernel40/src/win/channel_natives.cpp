/*
 * Natives through which scripts open, select, query and close channels and servers, send datagrams
 * and ask for the host's network names. A native finds its arguments on the machine stack, the
 * first deepest, leaves one result in their place and returns 0 or an error code. The code here
 * checks rights and argument shapes, then hands the work to the channel, socket and message
 * functions. Natives that act in another channel go through InChannel, which switches RootChannel
 * and puts it back. The host channel's socket, the life socket choice and the selected address are
 * shared between calls and last until ChannelNativesReset.
 */
#include "win/channel_natives.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/comm.h"
#include "kernel/rights.h"
#include "kernel/toplevel/baselib.h"
#include "kernel/veskobj.h"
#include "kernel/vm/interp.h"
#include "kernel/vm/opcodes.h"
#include "win/channel.h"
#include "win/frames.h"
#include "win/log.h"
#include "win/settings.h"
#include "win/sockets.h"

namespace {

constexpr int32_t kUnpluggedChannelsMax = 500;
constexpr size_t kHostNameSize = 256;

int32_t g_host_channel_socket = -1;
// Latches on the first non-nil channel given to _setsocklife; later calls change nothing until the
// reset.
bool g_life_socket_chosen = false;
// Index handed to LocalAddressText; _setLocalIPnumber stores 0 for a number out of range.
int g_selected_address = 0;

// The i-th of nargs arguments, the first deepest.
Value Arg(const Machine* m, int32_t nargs, int32_t i) { return StackPeek(m, nargs - 1 - i); }

// All the requested bits must be held: asking for RightC | RightD with RightC alone gives false.
bool HasRights(uint32_t bits) { return (Rights() & bits) == bits; }

// Reaching a peer needs C, and D too unless the address is a port of this
// machine (":port").
bool MayReach(const std::string& address) { return HasRights(address.rfind(':', 0) == 0 ? RightC : RightC | RightD); }

Value SystemEnv(const Machine* m) { return MachineGetRoot(m, RootSystemEnv); }

// The Comm's frame, length bytes included.
std::string FrameBytes(Machine* m, Value comm) {
  // A frame is two length bytes followed by the content, so a length of 5 yields 7 bytes. A
  // negative length yields an empty string, which callers must expect.
  int32_t length = CommLength(m, comm);
  if (length < 0) return {};
  return std::string(reinterpret_cast<const char*>(BlockData(m, RefBlock(comm))), static_cast<size_t>(length) + 2);
}

// The Comm's text without its NUL.
std::string CommText(Machine* m, Value comm) {
  std::string frame = FrameBytes(m, comm);
  // Under three bytes there is no content after the length. Going through c_str() ends the copy at
  // the first NUL, or at the string's own terminator if the content has none.
  if (frame.size() < 3) return {};
  return std::string(frame.c_str() + 2);
}

// Keeps RootChannel on the stack while `run` works in the channel of the
// stack slot, and puts it back afterwards whatever run returned.
template <typename Run>
int InChannel(Machine* m, int32_t channel_slot, Run run) {
  int32_t entry = StackGetTop(m);
  if (StackPush(m, MachineGetRoot(m, RootChannel)) != 0) return ErrMemory;
  // Both positions are absolute, so `run` may leave values on the stack: the old channel is still
  // found at `saved`, and the reset to `entry` drops it with everything pushed since. A result
  // that must outlive the call therefore has to be stored in a slot that existed before it.
  int32_t saved = StackGetTop(m);
  MachineSetRoot(m, RootChannel, StackGetAt(m, channel_slot, 0));
  int rc = run();
  MachineSetRoot(m, RootChannel, StackGetAt(m, saved, 0));
  StackSetTop(m, entry);
  return rc;
}

// The peer name's text, false when the channel has none.
bool PeerName(Machine* m, Value channel, std::string* name) {
  int32_t record = ChannelRecord(m, channel);
  // A missing record and a nil name both give false, and `name` is then left untouched.
  if (record < 0 || BlockGetField(m, record, ConnPeerName) == kNil) return false;
  *name = StringBytes(m, BlockGetField(m, record, ConnPeerName));
  return true;
}

// Walks the output queue of a channel with a record.
template <typename Visit>
bool ForEachQueued(Machine* m, Value channel, Visit visit) {
  int32_t record = ChannelRecord(m, channel);
  if (record < 0) return false;
  // Each queue cell is [Comm, next cell]. An empty queue visits nothing and still returns true,
  // which lets callers answer 0 for it and nil for a channel without record.
  for (Value c = BlockGetField(m, record, ConnOutputQueue); c != kNil; c = BlockGetField(m, RefBlock(c), 1))
    visit(BlockGetField(m, RefBlock(c), 0));
  return true;
}

}  // namespace

int32_t HostChannelSocket() { return g_host_channel_socket; }

void ChannelNativesReset() {
  g_host_channel_socket = -1;
  g_life_socket_chosen = false;
  g_selected_address = 0;
}

// --- channels and environments ----------------------------------------------------

int Native__channel(Machine* m) { return StackPush(m, MachineGetRoot(m, RootChannel)); }

int Native__setchannel(Machine* m) {
  // Nil leaves the current channel selected. The argument stays on the stack as the result in both
  // cases.
  if (StackPeek(m, 0) != kNil) MachineSetRoot(m, RootChannel, StackPeek(m, 0));
  return 0;
}

int Native__openchannel(Machine* m) {
  Value address = Arg(m, 3, 0);
  // A nil address asks for an unplugged channel, which needs no right but is refused once 500
  // exist: with 499 one more is opened. Any other address must pass MayReach.
  bool allowed =
      address == kNil ? CountUnpluggedChannels(m) < kUnpluggedChannelsMax : MayReach(StringBytes(m, address));
  if (!allowed) return NativeReturn(m, 3, kNil);
  // The environment is the last argument, hence slot 0. It is replaced in place because
  // OpenChannel takes its three values from this same stack.
  if (Arg(m, 3, 2) == kNil) StackPoke(m, 0, SystemEnv(m));
  // The system's own log texts, kept in their language.
  LogWrite(LogDebug, "ouverture d'un canal\n");
  return OpenChannel(m);
}

int Native__closechannel(Machine* m) {
  Value channel = MachineGetRoot(m, RootChannel);
  // Without a current channel this is an error, whereas _killchannel just returns its nil
  // argument. Both pass false to CloseChannel, so "_closed" does not run.
  if (channel == kNil) return ERROR_AT_LINE(ErrSyntax);
  if (int rc = CloseChannel(m, channel, false); rc != 0) return rc;
  return StackPush(m, IntValue(0));
}

int Native__killchannel(Machine* m) {
  if (StackPeek(m, 0) == kNil) return 0;
  if (int rc = CloseChannel(m, StackPeek(m, 0), false); rc != 0) return rc;
  StackPoke(m, 0, IntValue(0));
  return 0;
}

int Native__closemachine(Machine* m) {
  if (int rc = CloseAllConnections(m); rc != 0) return rc;
  // Set only once all connections are closed; a failed close returns its own code before reaching
  // this. The end of the machine is signalled through this field, since the return value is that
  // of an ordinary push.
  m->error = ErrClosedMachine;
  return StackPush(m, IntValue(0));
}

int Native__envchannel(Machine* m) {
  Value channel = StackPeek(m, 0);
  // Tests the tuple's shape and not its record, so a provisional channel [nil, Env] also gives its
  // environment: its size 2 is above ChnEnv, which is 1.
  bool has_env = ValueIsRef(channel) && BlockIsTuple(m, RefBlock(channel)) && BlockSize(m, RefBlock(channel)) > ChnEnv;
  StackPoke(m, 0, has_env ? BlockGetField(m, RefBlock(channel), ChnEnv) : kNil);
  return 0;
}

int Native__setenv(Machine* m) {
  Value channel = Arg(m, 2, 0);
  // The same shape test as in _envchannel, needed here before writing the field; anything that
  // fails it is answered with nil.
  if (!ValueIsRef(channel) || !BlockIsTuple(m, RefBlock(channel)) || BlockSize(m, RefBlock(channel)) <= ChnEnv)
    return NativeReturn(m, 2, kNil);
  Value env = Arg(m, 2, 1);
  BlockSetField(m, RefBlock(channel), ChnEnv, env == kNil ? SystemEnv(m) : env);
  return NativeReturn(m, 2, IntValue(0));
}

int Native__removepkg(Machine* m) {
  Value env = StackPeek(m, 0);
  // An environment is a chain of [package, rest] cells. Nil and the system environment have
  // nothing to remove, and a rest that is the system environment is turned into nil, so this
  // native never returns it.
  Value rest = env == kNil || env == SystemEnv(m) ? kNil : BlockGetField(m, RefBlock(env), 1);
  StackPoke(m, 0, rest == SystemEnv(m) ? kNil : rest);
  return 0;
}

int Native__envfirstname(Machine* m) {
  Value env = StackPeek(m, 0);
  if (env == kNil || env == SystemEnv(m)) return NativeReturn(m, 1, kNil);
  // Names the package of the first cell only. Nil and the system environment were answered above,
  // so the block read here belongs to an added package.
  Value package = BlockGetField(m, RefBlock(env), 0);
  std::string name = SoldData(m, RefBlock(BlockGetField(m, RefBlock(package), PackageName)));
  return NativeReturnBytes(m, 1, name.data(), static_cast<int64_t>(name.size()));
}

int Native__chgchn(Machine* m) {
  Value from = Arg(m, 2, 0);
  Value to = Arg(m, 2, 1);
  if (from == kNil) return NativeReturn(m, 2, kNil);
  // A nil target moves nothing and comes back as the result, so nil covers both a missing source
  // and a missing target.
  if (to != kNil) ObjectMoveToChannel(m, from, to);
  return NativeReturn(m, 2, to);
}

int Native__setsocklife(Machine* m) {
  if (!g_life_socket_chosen && StackPeek(m, 0) != kNil) {
    // A channel without record gives socket -1, and that still uses up the single choice.
    SetLifeSocket(ChannelGetSocket(m, StackPeek(m, 0)));
    g_life_socket_chosen = true;
  }
  return 0;
}

// --- scripts and remote messages -------------------------------------------------------

int Native__script(Machine* m) {
  if (StackPeek(m, 0) == kNil) return 0;
  if (int rc = RunScriptValue(m, StackPeek(m, 0)); rc != 0) return rc;
  StackPoke(m, 0, IntValue(0));
  return 0;
}

int Native__scriptc(Machine* m) {
  // The position is taken before anything is pushed, so the arguments remain reachable inside
  // InChannel, where the top has moved. Positions grow with depth: args + 1 is the channel's slot,
  // the cell that StackGetAt(m, args, 1) reads.
  int32_t args = StackGetTop(m);  // [channel +1, script +0]
  if (StackGetAt(m, args, 1) != kNil && StackGetAt(m, args, 0) != kNil) {
    int rc = InChannel(m, args + 1, [&] { return RunScriptValue(m, StackGetAt(m, args, 0)); });
    if (rc != 0) return rc;
  }
  return NativeReturn(m, 2, IntValue(0));
}

int Native_execch(Machine* m) {
  int32_t args = StackGetTop(m);  // [channel +2, function +1, arguments +0]
  if (StackGetAt(m, args, 2) == kNil || StackGetAt(m, args, 1) == kNil) return NativeReturn(m, 3, kNil);
  int rc = InChannel(m, args + 2, [&]() -> int {
    // The function goes below its argument tuple, and both are copies: the original slots stay in
    // place for NativeReturn to remove.
    if (StackPush(m, StackGetAt(m, args, 1)) != 0 || StackPush(m, StackGetAt(m, args, 0)) != 0) return ErrMemory;
    int run = MachineExecute(m, OpCallTuple);
    // Only 1 means that a result is on the stack; any other value is passed on as the native's
    // return code.
    if (run != 1) return run;
    // InChannel drops everything above its entry position, the result included, so the result is
    // moved into the channel's slot. That slot has already been read and is free to be
    // overwritten.
    StackSetAt(m, args, 2, StackPeek(m, 0));
    return 0;
  });
  if (rc != 0) return rc;
  return NativeReturn(m, 3, StackGetAt(m, args, 2));
}

int Native__on(Machine* m) {
  int32_t args = StackGetTop(m);  // [channel +1, Comm +0]
  if (StackGetAt(m, args, 1) != kNil && StackGetAt(m, args, 0) != kNil) {
    int rc = InChannel(m, args + 1, [&]() -> int {
      // Pushes a second reference to the Comm for QueueChannelMessage; the argument itself stays
      // in its slot until NativeReturn.
      if (StackPush(m, StackGetAt(m, args, 0)) != 0) return ErrMemory;
      return QueueChannelMessage(m);
    });
    if (rc != 0) return rc;
  }
  return NativeReturn(m, 2, IntValue(0));
}

int Native__onX(Machine* m) {
  HostMessageCallback callback = GetHostMessageCallback();
  if (callback != nullptr && StackPeek(m, 0) != kNil) {
    // The text is copied out of the machine first. The pointer given to the callback belongs to
    // this local string, so the host must copy what it wants to keep after the call.
    std::string text = CommText(m, StackPeek(m, 0));
    LogPrintf(LogTrace, ">>onX : %s\n", text.c_str());
    callback(text.c_str());
  }
  return 0;
}

int Native__setX(Machine* m) {
  // Nil keeps the earlier choice, while a channel without record stores -1, the same value as no
  // choice.
  if (StackPeek(m, 0) != kNil) g_host_channel_socket = ChannelGetSocket(m, StackPeek(m, 0));
  return 0;
}

int Native__waitingfifo(Machine* m) {
  int32_t n = 0;
  bool found = ForEachQueued(m, StackPeek(m, 0), [&](Value) { n++; });
  return NativeReturn(m, 1, found ? IntValue(n) : kNil);
}

int Native__sizewaitingfifo(Machine* m) {
  int32_t bytes = 0;
  // CommLength leaves out the two length bytes, so waiting Comms of 10 and 20 bytes count as 30,
  // although their frames take 34.
  bool found = ForEachQueued(m, StackPeek(m, 0), [&](Value comm) { bytes += CommLength(m, comm); });
  return NativeReturn(m, 1, found ? IntValue(bytes) : kNil);
}

int Native__setsizefifo(Machine* m) {
  int32_t record = ChannelRecord(m, Arg(m, 2, 0));
  Value bytes = Arg(m, 2, 1);
  // The script gives bytes and the record holds four-byte words, rounded down: 4096 and 4099 both
  // store 1024. Nil is stored as nil. A channel without record is left alone, and the channel is
  // returned either way.
  if (record >= 0) BlockSetField(m, record, ConnOutputLimit, bytes == kNil ? kNil : IntValue(ValueInt(bytes) >> 2));
  return NativeReturn(m, 2, Arg(m, 2, 0));
}

// --- servers and datagram channels ------------------------------------------------------

int Native__setserver(Machine* m) {
  if (!HasRights(RightS)) return NativeReturn(m, 3, kNil);
  // Slot 2 is the first of the three arguments, the environment. OpenServer reads it from there,
  // so the default has to be in place before the call.
  if (Arg(m, 3, 0) == kNil) StackPoke(m, 2, SystemEnv(m));
  return OpenServer(m);
}

int Native__closeserver(Machine* m) {
  if (StackPeek(m, 0) == kNil) return 0;
  CloseServer(m, StackPeek(m, 0));
  return NativeReturn(m, 1, IntValue(0));
}

int Native__servertime(Machine* m) {
  Value server = StackPeek(m, 0);
  return NativeReturn(m, 1, server == kNil ? kNil : IntValue(ServerAge(m, server)));
}

// Binding a port is serving, as _setserver is.
int Native__setUDP(Machine* m) {
  if (!HasRights(RightS)) return NativeReturn(m, 3, kNil);
  return OpenDatagramChannel(m);
}

int Native__sendUDP(Machine* m) {
  Value address = Arg(m, 2, 0);
  Value comm = Arg(m, 2, 1);
  if (address != kNil && comm != kNil) {
    std::string text = StringBytes(m, address);
    // The datagram carries the two length bytes ahead of the content, as FrameBytes returns them.
    std::string frame = FrameBytes(m, comm);
    if (MayReach(text)) UdpSendShared(text.c_str(), frame.data(), static_cast<int>(frame.size()));
  }
  // Nil arguments and a refused address also end here, so 0 does not tell whether anything was
  // sent.
  return NativeReturn(m, 2, IntValue(0));
}

// A reply to the sender of the channel's last datagram needs no right, as an
// answer on an accepted connection needs none; other targets are reached.
int Native__sendUDPchn(Machine* m) {
  Value channel = Arg(m, 3, 0);
  Value address = Arg(m, 3, 1);
  Value comm = Arg(m, 3, 2);
  if (channel != kNil && address != kNil && comm != kNil) {
    std::string text = StringBytes(m, address);
    std::string peer;
    // The whole text is compared, port included: the same host on another port is no reply and
    // goes through MayReach.
    bool reply = PeerName(m, channel, &peer) && peer == text;
    std::string frame = FrameBytes(m, comm);
    if (reply || MayReach(text))
      UdpSendOn(ChannelGetSocket(m, channel), text.c_str(), frame.data(), static_cast<int>(frame.size()));
  }
  return NativeReturn(m, 3, IntValue(0));
}

int Native__reduceCapacity(Machine* m) {
  Value n = StackPeek(m, 0);
  int32_t& capacity = Channels().connection_capacity;
  // The capacity can only go down: from 64, a request for 40 is taken and a later one for 50 gets
  // nil. Zero and the present value are accepted.
  if (n == kNil || ValueInt(n) < 0 || ValueInt(n) > capacity) return NativeReturn(m, 1, kNil);
  capacity = ValueInt(n);
  return 0;
}

// --- peer and host identity ---------------------------------------------------------------

int Native__channelname(Machine* m) {
  int32_t record = ChannelRecord(m, StackPeek(m, 0));
  return NativeReturn(m, 1, record < 0 ? kNil : BlockGetField(m, record, ConnPeerName));
}

int Native__channelIP(Machine* m) {
  std::string name;
  if (!PeerName(m, StackPeek(m, 0), &name)) return NativeReturn(m, 1, kNil);
  // Without a colon find gives npos, and substr then keeps the whole name.
  name = name.substr(0, name.find(':'));
  return NativeReturnBytes(m, 1, name.data(), static_cast<int64_t>(name.size()));
}

int Native__channelport(Machine* m) {
  std::string name;
  if (!PeerName(m, StackPeek(m, 0), &name)) return NativeReturn(m, 1, kNil);
  size_t colon = name.find(':');
  // -1 means that the name has no colon; a colon without digits after it gives 0.
  return NativeReturn(m, 1, IntValue(colon == std::string::npos ? -1 : std::atoi(name.c_str() + colon + 1)));
}

int Native__channeltime(Machine* m) {
  Value channel = StackPeek(m, 0);
  // Nil is answered for a nil channel, -1 for a channel that has no record.
  return NativeReturn(m, 1, channel == kNil ? kNil : IntValue(ChannelAge(m, channel)));
}

int Native__hostname(Machine* m) {
  char name[kHostNameSize];
  HostNameOrLocalhost(name, sizeof name);
  return Mpushstrblox(m, name);
}

int Native__hostIP(Machine* m) {
  const std::string& forced = Settings().forced_ip;
  // A configured address takes precedence over the one selected by _setLocalIPnumber.
  if (!forced.empty()) return StackPushBuffer(m, forced.data(), static_cast<int32_t>(forced.size()));
  char text[kAddressBufferSize];
  LocalAddressText(text, sizeof text, g_selected_address);
  return Mpushstrblox(m, text);
}

int Native__hostIPall(Machine* m) {
  // Read once, so that the number of texts pushed is the number ListFromStack takes.
  int n = LocalAddressCount();
  for (int i = 0; i < n; i++) {
    char text[kAddressBufferSize];
    LocalAddressText(text, sizeof text, i);
    if (Mpushstrblox(m, text) != 0) return ErrMemory;
  }
  return ListFromStack(m, n);
}

int Native__setLocalIPnumber(Machine* m) {
  Value n = StackPeek(m, 0);
  // Nil, a negative number or one past the last address selects the first address. The argument
  // remains as the result.
  g_selected_address = n != kNil && ValueInt(n) >= 0 && ValueInt(n) < LocalAddressCount() ? ValueInt(n) : 0;
  return 0;
}

namespace {

template <typename Resolve>
int ResolveNative(Machine* m, Resolve resolve) {
  if (StackPeek(m, 0) == kNil) return 0;
  char out[kHostNameSize];
  // The temporary holding the question lives until the end of this statement, so `resolve` must
  // answer with text in `out` or of longer life, or with nullptr for no answer.
  const char* answer = resolve(out, sizeof out, StringBytes(m, StackPeek(m, 0)).c_str());
  if (answer == nullptr) return NativeReturn(m, 1, kNil);
  return NativeReturnBytes(m, 1, answer, static_cast<int64_t>(std::strlen(answer)));
}

}  // namespace

int Native__gethostbyname(Machine* m) { return ResolveNative(m, ResolveNameGuarded); }

int Native__getnamebyIP(Machine* m) { return ResolveNative(m, ResolveAddressGuarded); }

// --- registration ---------------------------------------------------------------------

namespace {

// The second column is the number of arguments and has to agree with the slots the function reads
// and removes. The KindVariable entry is a variable, so it has nil where the others have their
// function.
const NativeRecord kChannelNatives[] = {
    {"_channel", 0, Native__channel, "fun [] Chn"},
    {"_setchannel", 1, Native__setchannel, "fun [Chn] Chn"},
    {"_openchannel", 3, Native__openchannel, "fun [S S Env] Chn"},
    {"_closechannel", 0, Native__closechannel, "fun [] I"},
    {"_killchannel", 1, Native__killchannel, "fun [Chn] I"},
    {"_closemachine", 0, Native__closemachine, "fun [] I"},
    {"_envchannel", 1, Native__envchannel, "fun [Chn] Env"},
    {"_setenv", 2, Native__setenv, "fun [Chn Env] I"},
    {"_removepkg", 1, Native__removepkg, "fun [Env] Env"},
    {"_envfirstname", 1, Native__envfirstname, "fun [Env] S"},
    {"_chgchn", 2, Native__chgchn, "fun [Chn Chn] Chn"},
    {"_setsocklife", 1, Native__setsocklife, "fun [Chn] Chn"},
    {"_masterchannel", KindVariable, kNil, "Chn"},
    {"_script", 1, Native__script, "fun [S] I"},
    {"_scriptc", 2, Native__scriptc, "fun [Chn S] I"},
    {"execch", 3, Native_execch, "fun [Chn fun u0 u1 u0] u1"},
    {"_on", 2, Native__on, "fun [Chn Comm] I"},
    {"_onX", 1, Native__onX, "fun [Comm] Comm"},
    {"_setX", 1, Native__setX, "fun [Chn] Chn"},
    {"_waitingfifo", 1, Native__waitingfifo, "fun [Chn] I"},
    {"_sizewaitingfifo", 1, Native__sizewaitingfifo, "fun [Chn] I"},
    {"_setsizefifo", 2, Native__setsizefifo, "fun [Chn I] Chn"},
    {"_setserver", 3, Native__setserver, "fun [Env I S] Srv"},
    {"_closeserver", 1, Native__closeserver, "fun [Srv] I"},
    {"_servertime", 1, Native__servertime, "fun [Srv] I"},
    {"_setUDP", 3, Native__setUDP, "fun [Env I S] Chn"},
    {"_sendUDP", 2, Native__sendUDP, "fun [S Comm] I"},
    {"_sendUDPchn", 3, Native__sendUDPchn, "fun [Chn S Comm] I"},
    {"_reduceCapacity", 1, Native__reduceCapacity, "fun [I] I"},
    {"_channelname", 1, Native__channelname, "fun [Chn] S"},
    {"_channelIP", 1, Native__channelIP, "fun [Chn] S"},
    {"_channelport", 1, Native__channelport, "fun [Chn] I"},
    {"_channeltime", 1, Native__channeltime, "fun [Chn] I"},
    {"_hostname", 0, Native__hostname, "fun [] S"},
    {"_hostIP", 0, Native__hostIP, "fun [] S"},
    {"_hostIPall", 0, Native__hostIPall, "fun[][S r1]"},
    {"_setLocalIPnumber", 1, Native__setLocalIPnumber, "fun[I] I"},
    {"_gethostbyname", 1, Native__gethostbyname, "fun [S] S"},
    {"_getnamebyIP", 1, Native__getnamebyIP, "fun [S] S"},
};

}  // namespace

// The span refers to the static table, so it stays valid as long as the process runs.
std::span<const NativeRecord> ChannelNatives() { return kChannelNatives; }
