/*
 * Keeps the script machine's network channels and servers as tuples in its heap, and opens, finds,
 * counts and closes them. A channel is registered twice, in the list at RootChannels and in a hash
 * table keyed by socket, so its socket has to be set before it is registered and kept until it is
 * removed. RootChannel is the shared selection: lookups set it, accepting takes the server from
 * it, and registering takes the channel from it. Since a push may move blocks, values needed
 * across one stay in stack slots and are read again; slot offsets count from newer entries to
 * older ones.
 */
#include "win/channel.h"

#include <ctime>
#include <string>

#include "kernel/toplevel/baselib.h"
#include "kernel/toplevel/script.h"
#include "kernel/veskobj.h"
#include "win/frames.h"
#include "win/log.h"
#include "win/sockets.h"
#include "win/timer.h"

namespace {

// Counts down, one step for each unplugged channel, so that each gets a number of its own to be
// found by in the socket table.
int32_t g_next_unplugged = kBootChannelSocket;
int32_t g_next_sequence = 0;

constexpr int32_t kFullServerDelayMs = 1000;

// Seconds since 1970 as a script integer; differences of two stay right
// across its wrap.
Value NowValue() { return IntValue(static_cast<int32_t>(std::time(nullptr))); }
int32_t SecondsSince(Value created) { return ValueInt(IntValue(ValueInt(NowValue()) - ValueInt(created))); }

// The order of the tests matters: the block may be looked at only once the value is known to be a
// reference, and its size only once it is a tuple.
bool IsTupleOf(const Machine* m, Value v, int32_t min_fields) {
  return ValueIsRef(v) && BlockIsTuple(m, RefBlock(v)) && BlockSize(m, RefBlock(v)) >= min_fields;
}

Value Field(const Machine* m, Value tuple, int32_t i) { return BlockGetField(m, RefBlock(tuple), i); }

// The fields are already on the stack, first field deepest; the count goes on top for
// StackMakeTuple. Pushing a, b and then calling with 2 leaves the one tuple [a, b].
int MakeTuple(Machine* m, int32_t fields) {
  if (StackPush(m, IntValue(fields)) != 0) return ErrMemory;
  return StackMakeTuple(m);
}

// The cells [item, next] from the root on; true when the item was there.
bool ListUnlink(Machine* m, int32_t root, Value item) {
  // Nothing in the walk pushes, so plain values can be held across it. Items match by identity,
  // and just the first matching cell goes.
  Value previous = kNil;
  for (Value c = MachineGetRoot(m, root); c != kNil; previous = c, c = Field(m, c, 1)) {
    if (Field(m, c, 0) != item) continue;
    // Without a previous cell the item was at the head, so the root itself has to move on to the
    // next cell.
    if (previous == kNil)
      MachineSetRoot(m, root, Field(m, c, 1));
    else
      BlockSetField(m, RefBlock(previous), 1, Field(m, c, 1));
    return true;
  }
  return false;
}

// Pushes [item] in front of the list of a root.
int ListPrepend(Machine* m, int32_t root, Value item) {
  // The item goes on the stack before the root is read, so a block moved by the first push is seen
  // at its new place by the second.
  if (StackPush(m, item) != 0 || StackPush(m, MachineGetRoot(m, root)) != 0 || MakeTuple(m, 2) != 0) return ErrMemory;
  MachineSetRoot(m, root, StackPull(m));
  return 0;
}

// Pushes the Chn [record, env, nil, next sequence number] over a new record.
int PushChannel(Machine* m, Value env) {
  int32_t entry = StackGetTop(m);
  // The number is used up even when the channel then fails to be built or to connect, so sequence
  // numbers can have gaps.
  int32_t sequence = g_next_sequence++;
  if (StackPush(m, env) != 0 || CreateConnectionRecord(m) != 0 || StackPush(m, kNil) != 0 ||
      StackPush(m, IntValue(sequence)) != 0) {
    StackSetTop(m, entry);
    return ErrMemory;
  }
  // [env, record, nil, sequence] must read [record, env, nil, sequence].
  Value record = StackPeek(m, 2);
  // Swaps the two deepest of the four words. The environment had to be pushed first, because
  // building the record could have moved it while it was held just in a local.
  StackPoke(m, 2, StackPeek(m, 3));
  StackPoke(m, 3, record);
  if (MakeTuple(m, kChnFields) != 0) {
    StackSetTop(m, entry);
    return ErrMemory;
  }
  return 0;
}

// The peer name from a text outside the heap.
int SetPeerName(Machine* m, int32_t channel_slot, const char* name) {
  // Making the string can move the channel, hence a slot as the parameter rather than a value: the
  // channel is read from it after the push.
  if (Mpushstrblox(m, name) != 0) return ErrMemory;
  ChannelPopPeerName(m, StackGetAt(m, channel_slot, 0));
  return 0;
}

void SendFullServerFrame(int32_t socket) {
  // The literal is in two parts because a hex escape takes every hex digit that follows: written
  // as one, the F would join \x00. The leading 0x0b is 11, the ten letters and the NUL after the
  // two leading bytes. The zero inside also means the length must come from sizeof, not from a
  // string function.
  static const char kFrame[] =
      "\x0b\x00"
      "FullServer";  // with its NUL: 13 bytes
  SocketSend(socket, kFrame, sizeof kFrame);
}

// Timer callback that carries the socket as its parameter. The timer is periodic, so it deletes
// itself on its first run; otherwise it would send to and close the same socket number again.
int SendFullServer(int32_t index, uintptr_t socket) {
  SendFullServerFrame(static_cast<int32_t>(socket));
  SocketClose(static_cast<int32_t>(socket));
  DeletePeriodicTimer(index);
  return 0;
}

}  // namespace

ChannelSettings& Channels() {
  static ChannelSettings settings;
  return settings;
}

// Numbers given out before the call are given out again after it, so channels that outlive it
// could share a socket number or sequence number with new ones.
void ChannelCountersReset() {
  g_next_unplugged = kBootChannelSocket;
  g_next_sequence = 0;
  FrameWatchReset();
}

// --- records ----------------------------------------------------------------------

int CreateConnectionRecord(Machine* m) {
  // The values are positional and read back through the Conn indexes, and their count has to equal
  // kConnectionRecordFields, or the tuple would take too many or too few words. The socket starts
  // as nil, which ChannelGetSocket reports as -1.
  int32_t entry = StackGetTop(m);
  for (Value v : {kNil, kNil, kNil, IntValue(0), IntValue(StateNew), kNil, IntValue(0), IntValue(0), IntValue(0),
                  NowValue(), kNil, IntValue(0), kNil, IntValue(0)}) {
    if (StackPush(m, v) != 0) {
      StackSetTop(m, entry);
      return ErrMemory;
    }
  }
  if (MakeTuple(m, kConnectionRecordFields) != 0) {
    StackSetTop(m, entry);
    return ErrMemory;
  }
  return 0;
}

// Returns the record's block, or -1 when the value is no channel or its record has another size.
// The accessors below rely on that -1 to pass over such values. The block number goes stale at the
// next push.
int32_t ChannelRecord(const Machine* m, Value channel) {
  if (!IsTupleOf(m, channel, 1)) return -1;
  Value record = Field(m, channel, ChnRecord);
  if (!ValueIsRef(record) || !BlockIsTuple(m, RefBlock(record)) ||
      BlockSize(m, RefBlock(record)) != kConnectionRecordFields)
    return -1;
  return RefBlock(record);
}

int32_t ChannelGetSocket(const Machine* m, Value channel) {
  int32_t record = ChannelRecord(m, channel);
  if (record < 0) return -1;
  Value s = BlockGetField(m, record, ConnSocket);
  return s == kNil ? -1 : ValueInt(s);
}

int32_t ServerGetSocket(const Machine* m, Value server) {
  if (!IsTupleOf(m, server, kSrvFields)) return -1;
  return ValueInt(Field(m, server, SrvSocket));
}

void ChannelSetSocket(Machine* m, Value channel, int32_t socket) {
  int32_t record = ChannelRecord(m, channel);
  if (record >= 0) BlockSetField(m, record, ConnSocket, IntValue(socket));
}

// Pushes one word in either case, nil for a value without a record, so the caller's stack layout
// does not depend on the channel.
int ChannelPushPeerName(Machine* m, Value channel) {
  int32_t record = ChannelRecord(m, channel);
  return StackPush(m, record < 0 ? kNil : BlockGetField(m, record, ConnPeerName));
}

// The name is pulled before the record is checked, so the stack drops by one word even when there
// is nowhere to store it.
void ChannelPopPeerName(Machine* m, Value channel) {
  Value name = StackPull(m);
  int32_t record = ChannelRecord(m, channel);
  if (record >= 0) BlockSetField(m, record, ConnPeerName, name);
}

bool ChannelIsDatagram(const Machine* m, Value channel) {
  int32_t record = ChannelRecord(m, channel);
  return record >= 0 && BlockGetField(m, record, ConnState) == IntValue(StateDatagram);
}

void ChannelSetDatagram(Machine* m, Value channel) {
  int32_t record = ChannelRecord(m, channel);
  if (record >= 0) BlockSetField(m, record, ConnState, IntValue(StateDatagram));
}

int32_t ChannelAge(const Machine* m, Value channel) {
  int32_t record = ChannelRecord(m, channel);
  return record < 0 ? -1 : SecondsSince(BlockGetField(m, record, ConnCreationTime));
}

int32_t ServerAge(const Machine* m, Value server) {
  return IsTupleOf(m, server, kSrvFields) ? SecondsSince(Field(m, server, SrvCreationTime)) : -1;
}

// --- lists and the socket table ------------------------------------------------------

uint32_t SocketHash(int32_t socket) {
  // Unsigned arithmetic wraps by definition and keeps the later modulo from going negative: socket
  // -2 enters as 4294967294. Zero stays zero.
  uint32_t h = static_cast<uint32_t>(socket);
  if (h == 0) return 0;
  h += ~(h << 15);
  h ^= h >> 10;
  h += h << 3;
  h ^= h >> 6;
  h += ~(h << 11);
  h ^= h >> 16;
  return h;
}

namespace {
int32_t BucketOf(int32_t socket) { return static_cast<int32_t>(SocketHash(socket) % kSocketTableBuckets); }
}  // namespace

int SocketTableInsert(Machine* m, Value channel) {
  int32_t entry = StackGetTop(m);
  if (StackPush(m, channel) != 0) return ErrMemory;
  int32_t slot = StackGetTop(m);
  int rc = 0;
  // The table is built at the first insertion, as a tuple of nil buckets, and becomes the root
  // once it is complete.
  if (MachineGetRoot(m, RootSocketTable) == kNil) {
    for (int32_t i = 0; rc == 0 && i < kSocketTableBuckets; i++) rc = StackPush(m, kNil);
    if (rc == 0) rc = MakeTuple(m, kSocketTableBuckets);
    if (rc == 0) MachineSetRoot(m, RootSocketTable, StackPull(m));
  }
  int32_t socket = ChannelGetSocket(m, StackGetAt(m, slot, 0));
  // The bucket is fixed by the socket the channel has now. Changing the socket while the entry
  // exists would make SocketTableRemove search another chain and leave the entry behind.
  int32_t bucket = BucketOf(socket);
  if (rc == 0)
    rc = StackPush(m, IntValue(socket)) != 0 || StackPush(m, StackGetAt(m, slot, 0)) != 0 ||
                 StackPush(m, Field(m, MachineGetRoot(m, RootSocketTable), bucket)) != 0 || MakeTuple(m, 3) != 0
             ? ErrMemory
             : 0;
  // The entry is [socket, channel, next] and goes in front of its chain, so if two channels carry
  // the same socket number, SocketTableFind returns the one added last. The table is read from its
  // root again, as making the entry may have moved it.
  if (rc == 0) BlockSetField(m, RefBlock(MachineGetRoot(m, RootSocketTable)), bucket, StackPeek(m, 0));
  StackSetTop(m, entry);
  return rc;
}

void SocketTableRemove(Machine* m, Value channel) {
  Value table = MachineGetRoot(m, RootSocketTable);
  if (table == kNil) return;
  int32_t bucket = BucketOf(ChannelGetSocket(m, channel));
  Value previous = kNil;
  for (Value e = Field(m, table, bucket); e != kNil; previous = e, e = Field(m, e, 2)) {
    // Compares the channel and not the socket, so another channel with the same number keeps its
    // entry.
    if (Field(m, e, 1) != channel) continue;
    if (previous == kNil)
      BlockSetField(m, RefBlock(table), bucket, Field(m, e, 2));
    else
      BlockSetField(m, RefBlock(previous), 2, Field(m, e, 2));
    return;
  }
}

Value SocketTableFind(const Machine* m, int32_t socket) {
  Value table = MachineGetRoot(m, RootSocketTable);
  // -1 is what ChannelGetSocket gives for a channel without a socket, so it must not match one.
  // Other negative numbers are looked up, as unplugged channels use them.
  if (socket == -1 || table == kNil) return kNil;
  for (Value e = Field(m, table, BucketOf(socket)); e != kNil; e = Field(m, e, 2))
    if (Field(m, e, 0) == IntValue(socket)) return Field(m, e, 1);
  return kNil;
}

// Takes its channel from RootChannel, which the caller must have set, with the socket already
// stored in the record.
int ChannelListAdd(Machine* m) {
  if (ListPrepend(m, RootChannels, MachineGetRoot(m, RootChannel)) != 0) return ErrMemory;
  return SocketTableInsert(m, MachineGetRoot(m, RootChannel));
}

void ChannelListRemove(Machine* m, Value channel) {
  // The list decides: a channel that was not in it is taken as unregistered, and the table is left
  // alone.
  if (ListUnlink(m, RootChannels, channel)) SocketTableRemove(m, channel);
}

int ServerListAdd(Machine* m, Value server) { return ListPrepend(m, RootServers, server); }

void ServerListRemove(Machine* m, Value server) { ListUnlink(m, RootServers, server); }

// A miss also clears RootChannel, so no earlier selection stays in force when this returns -1.
int SelectChannelBySocket(Machine* m, int32_t socket) {
  Value channel = SocketTableFind(m, socket);
  MachineSetRoot(m, RootChannel, channel);
  if (channel != kNil) return 0;
  LogPrintf(LogInfo, "(!) There is no channel for socket %d\n", socket);
  return -1;
}

int SelectServerBySocket(Machine* m, int32_t socket) {
  for (Value c = MachineGetRoot(m, RootServers); c != kNil; c = Field(m, c, 1)) {
    if (ServerGetSocket(m, Field(m, c, 0)) != socket) continue;
    // From here RootChannel holds a server tuple, not a channel; AcceptConnection expects to find
    // it there.
    MachineSetRoot(m, RootChannel, Field(m, c, 0));
    return 0;
  }
  MachineSetRoot(m, RootChannel, kNil);
  return -1;
}

int32_t CountConnections(const Machine* m) {
  int32_t n = 0;
  for (Value c = MachineGetRoot(m, RootChannels); c != kNil; c = Field(m, c, 1)) {
    Value channel = Field(m, c, 0);
    int32_t socket = ChannelGetSocket(m, channel);
    // Unplugged channels have negative sockets and do not count towards the capacity that
    // AcceptConnection checks; neither do datagram channels nor the one on LifeSocket.
    if (socket >= 0 && socket != LifeSocket() && !ChannelIsDatagram(m, channel)) n++;
  }
  return n;
}

int32_t CountUnpluggedChannels(const Machine* m) {
  int32_t n = 0;
  for (Value c = MachineGetRoot(m, RootChannels); c != kNil; c = Field(m, c, 1))
    if (ChannelGetSocket(m, Field(m, c, 0)) < 0) n++;
  return n;
}

// --- opening and closing -----------------------------------------------------------------

int RunScriptValue(Machine* m, Value script) {
  if (script == kNil) return 0;
  return ScriptRun(m, StringBytes(m, script).c_str());
}

namespace {

// The arguments [address, script, env] at args (the env's slot), the new
// channel or nil written into result_slot; RootChannel is left to the caller.
int CreateChannel(Machine* m, int32_t args, int32_t result_slot) {
  if (StackGetAt(m, args, 0) == kNil) return ERROR_AT_LINE(ErrSyntax);
  if (PushChannel(m, StackGetAt(m, args, 0)) != 0) return ErrMemory;
  StackSetAt(m, result_slot, 0, StackPull(m));
  // Has to come before ChannelListAdd, which registers whatever RootChannel holds, and it also
  // makes the new channel current for the script run at the end.
  MachineSetRoot(m, RootChannel, StackGetAt(m, result_slot, 0));
  Value address = StackGetAt(m, args, 2);
  char peer[kAddressBufferSize] = "unplugged";
  if (address == kNil) {
    LogPrintf(LogDebug, "unplugged channel %d\n", g_next_unplugged);
    ChannelSetSocket(m, StackGetAt(m, result_slot, 0), g_next_unplugged--);
  } else {
    uint32_t ip = 0;
    int port = 0;
    Sock s = TcpConnect(StringBytes(m, address).c_str(), &ip, &port);
    if (s < 0) {
      // A refused connection is a normal result: the slot becomes nil and the code 0, so the
      // calling script gets nil instead of an error, and nothing is registered.
      StackSetAt(m, result_slot, 0, kNil);
      return 0;
    }
    ChannelSetSocket(m, StackGetAt(m, result_slot, 0), s);
    FormatAddressPort(peer, sizeof peer, ip, port);
  }
  if (SetPeerName(m, result_slot, peer) != 0 || ChannelListAdd(m) != 0) return ErrMemory;
  return RunScriptValue(m, StackGetAt(m, args, 1));
}

// The end of an opening over three arguments, with the caller's channel
// saved just below the new one's slot: puts that channel back and leaves the
// new one, or nil when the opening failed, in the first argument's place.
int EndOpen(Machine* m, int32_t args, int32_t result_slot, int rc) {
  // With args at slot 10, the arguments fill 10 to 12, the saved channel is at 9 and the new one
  // at 8. The result is read from 8 first; then the top becomes 12, which leaves just the first
  // argument's slot, and the result overwrites it.
  MachineSetRoot(m, RootChannel, StackGetAt(m, result_slot, 1));
  Value result = rc == 0 ? StackGetAt(m, result_slot, 0) : kNil;
  StackSetTop(m, args + 2);
  StackPoke(m, 0, result);
  return rc;
}

}  // namespace

// The two pushes lay out what EndOpen expects: the caller's channel, then the result slot above
// it.
int OpenChannel(Machine* m) {
  int32_t args = StackGetTop(m);
  if (StackPush(m, MachineGetRoot(m, RootChannel)) != 0 || StackPush(m, kNil) != 0) return ErrMemory;
  int32_t result_slot = StackGetTop(m);
  return EndOpen(m, args, result_slot, CreateChannel(m, args, result_slot));
}

int OpenDatagramChannel(Machine* m) {
  int32_t args = StackGetTop(m);  // [env +2, port +1, script +0]
  if (StackGetAt(m, args, 2) == kNil) return ERROR_AT_LINE(ErrSyntax);
  if (StackPush(m, MachineGetRoot(m, RootChannel)) != 0 || PushChannel(m, StackGetAt(m, args, 2)) != 0)
    return ErrMemory;
  int32_t channel_slot = StackGetTop(m);
  Value port = StackGetAt(m, args, 1);
  // A nil or negative port is never bound and ends like a failed bind, with nil as the result and
  // code 0.
  Sock s = port == kNil || ValueInt(port) < 0 ? kSockInvalid : UdpBind(ValueInt(port));
  int rc = 0;
  if (s < 0) {
    StackSetAt(m, channel_slot, 0, kNil);
  } else {
    Value channel = StackGetAt(m, channel_slot, 0);
    // State and socket are set before registration, since the table entry is filed under the
    // socket.
    ChannelSetDatagram(m, channel);
    ChannelSetSocket(m, channel, s);
    MachineSetRoot(m, RootChannel, channel);
    rc = ChannelListAdd(m);
    if (rc == 0) rc = RunScriptValue(m, StackGetAt(m, args, 0));
  }
  return EndOpen(m, args, channel_slot, rc);
}

int OpenServer(Machine* m) {
  int32_t args = StackGetTop(m);  // [env +2, port +1, script +0]
  Value port = StackGetAt(m, args, 1);
  // A nil port or a failed listen returns nil to the script in place of the three arguments. Once
  // listening, any failure must close the socket, because no server tuple holds it yet.
  Sock s = port == kNil ? kSockInvalid : TcpListen(ValueInt(port));
  if (s < 0) return NativeReturn(m, 3, kNil);
  // Each field is read as it is pushed: a push may move the blocks.
  if (StackPush(m, StackGetAt(m, args, 0)) != 0 || StackPush(m, IntValue(s)) != 0 ||
      StackPush(m, StackGetAt(m, args, 2)) != 0 || StackPush(m, StackGetAt(m, args, 1)) != 0 ||
      StackPush(m, NowValue()) != 0 || MakeTuple(m, kSrvFields) != 0 || ServerListAdd(m, StackPeek(m, 0)) != 0) {
    SocketClose(s);
    return ErrMemory;
  }
  return NativeReturnTop(m, 3);
}

void CloseServer(Machine* m, Value server) {
  // The socket is closed first, while the tuple still names it; the server then leaves the list by
  // identity.
  SocketClose(ServerGetSocket(m, server));
  ServerListRemove(m, server);
}

int AcceptConnection(Machine* m, int32_t listener) {
  uint32_t ip = 0;
  int port = 0;
  Sock s = TcpAccept(listener, &ip, &port);
  if (s < 0) return 0;
  LogPrintf(LogTrace, "Connection from %x:%x\n", ip, static_cast<unsigned>(port));
  const ChannelSettings& settings = Channels();
  int32_t capacity = settings.supervisor ? settings.supervisor_connection_capacity : settings.connection_capacity;
  int32_t entry = StackGetTop(m);
  // RootChannel holds the server on entry but is overwritten below, so the server is kept in a
  // slot, which the lambda reads afresh on each call.
  if (StackPush(m, MachineGetRoot(m, RootChannel)) != 0) return ErrMemory;
  int32_t server_slot = StackGetTop(m);
  auto server_env = [&] {
    Value server = StackGetAt(m, server_slot, 0);
    return IsTupleOf(m, server, kSrvFields) ? Field(m, server, SrvEnv) : kNil;
  };
  int rc = 0;
  // The new connection is not counted yet: with a capacity of 2, the third is turned away while
  // two are open.
  if (CountConnections(m) >= capacity) {
    LogWrite(LogError, "Vesk Full\n");
    // The peer learns why before the socket closes; no slot: at once.
    if (StartPeriodicTimer(kFullServerDelayMs, static_cast<uintptr_t>(s), SendFullServer) < 0) {
      SendFullServerFrame(s);
      SocketClose(s);
    }
    if (!settings.supervisor) {
      rc = StackPush(m, kNil) != 0 || StackPush(m, server_env()) != 0 || MakeTuple(m, 2) != 0 ? ErrMemory : 0;
      if (rc == 0) {
        MachineSetRoot(m, RootChannel, StackPeek(m, 0));
        rc = ScriptRun(m, "_fullserver");
      }
    }
    StackSetTop(m, entry);
    return rc;
  }
  char peer[kAddressBufferSize];
  FormatAddressPort(peer, sizeof peer, ip, port);
  rc = PushChannel(m, server_env());
  int32_t channel_slot = StackGetTop(m);
  if (rc == 0) {
    ChannelSetSocket(m, StackGetAt(m, channel_slot, 0), s);
    rc = SetPeerName(m, channel_slot, peer);
  }
  if (rc == 0) {
    // The server's script runs before the channel is registered, unlike in CreateChannel, so
    // during it the channel is not found by socket and not counted as a connection.
    MachineSetRoot(m, RootChannel, StackGetAt(m, channel_slot, 0));
    Value server = StackGetAt(m, server_slot, 0);
    rc = RunScriptValue(m, IsTupleOf(m, server, kSrvFields) ? Field(m, server, SrvScript) : kNil);
  }
  if (rc == 0) {
    // Set again because the script may have selected another channel, and ChannelListAdd would
    // then register that one.
    MachineSetRoot(m, RootChannel, StackGetAt(m, channel_slot, 0));
    rc = ChannelListAdd(m);
  }
  // An unregistered channel would leave its socket open for good.
  if (rc != 0) SocketClose(s);
  StackSetTop(m, entry);
  return rc;
}

int CloseChannel(Machine* m, Value channel, bool call_closed) {
  if (channel == kNil) return 0;
  int32_t entry = StackGetTop(m);
  if (StackPush(m, channel) != 0) return ErrMemory;
  int32_t slot = StackGetTop(m);
  channel = StackGetAt(m, slot, 0);
  // Removal has to come first, while the record still holds the socket that leads to the table
  // bucket. The socket is then closed and only after that overwritten with -1, so it can be
  // neither lost nor used later.
  ChannelListRemove(m, channel);
  SocketClose(ChannelGetSocket(m, channel));
  ChannelSetSocket(m, channel, -1);
  if (call_closed) {
    // The script runs on RootChannel, which CloseCurrentChannel has as the channel being closed.
    // It finds the channel already unlinked and without a socket, but with its environment intact;
    // that is cleared just below.
    int rc = ScriptRun(m, "_closed");
    if (rc != 0) {
      StackSetTop(m, entry);
      return rc;
    }
  }
  channel = StackGetAt(m, slot, 0);
  if (IsTupleOf(m, channel, ChnEnv + 1)) BlockSetField(m, RefBlock(channel), ChnEnv, kNil);
  int rc = ObjectDestroyChannelObjects(m, channel);
  StackSetTop(m, entry);
  return rc;
}

int CloseCurrentChannel(Machine* m) {
  Value channel = MachineGetRoot(m, RootChannel);
  if (channel == kNil) return ERROR_AT_LINE(ErrSyntax);
  return CloseChannel(m, channel, true);
}

int CloseAllConnections(Machine* m) {
  // Takes the head anew on each round instead of following the cells, because closing unlinks that
  // cell and may move blocks. CloseChannel unlinks before its later steps, so each successful
  // round shortens the list. An error ends the whole call, with the servers still open.
  for (Value c; (c = MachineGetRoot(m, RootChannels)) != kNil;)
    if (int rc = CloseChannel(m, BlockGetField(m, RefBlock(c), 0), false); rc != 0) return rc;
  LogWrite(LogDebug, "delete servers\n");
  for (Value c; (c = MachineGetRoot(m, RootServers)) != kNil;) {
    LogWrite(LogDebug, "close one server\n");
    CloseServer(m, BlockGetField(m, RefBlock(c), 0));
  }
  return 0;
}
