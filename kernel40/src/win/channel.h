// Channels and servers: their records, the channel and server lists, the
// socket-to-channel table, opening (connect, unplugged, datagram, accept)
// with the connection capacity, and closing.
//
// ConnectionRecord [socket, peer name, output queue, sent count, state,
//                   input buffer, input position, input length, input phase,
//                   creation time, output limit, queued words, queue's
//                   last cell, frame start]
// Chn              [ConnectionRecord, Env, name, sequence number]
// Srv              [start script, listening socket, Env, port, creation time]
// RootSocketTable  19 buckets of [socket, Chn, next] chains
//
// Functions taking a Chn also take a provisional channel [nil, Env] and
// anything else that holds no record: it counts as a channel without one.
#pragma once

#include <cstdint>

#include "kernel/machine.h"

enum ConnectionRecordField : int32_t {
  ConnSocket = 0,
  ConnPeerName = 1,
  ConnOutputQueue = 2,
  ConnSentCount = 3,
  ConnState = 4,
  ConnInputBuffer = 5,
  ConnInputPosition = 6,
  ConnInputLength = 7,
  ConnInputPhase = 8,
  ConnCreationTime = 9,
  ConnOutputLimit = 10,
  // Words of the Comms waiting and the queue's last cell: the queue's size
  // and its end without a walk.
  ConnQueuedWords = 11,
  ConnOutputTail = 12,
  // Tick (milliseconds, 30 bits) at which the frame being read began.
  ConnFrameStart = 13,
  kConnectionRecordFields = 14,
};

enum ConnectionState : int32_t {
  StateNew = 0,
  StateWriteBlocked = 1,
  StateConnected = 2,
  StateDatagram = 4,
};

enum ChannelField : int32_t { ChnRecord = 0, ChnEnv = 1, ChnName = 2, ChnSequence = 3, kChnFields = 4 };

enum ServerField : int32_t {
  SrvScript = 0,
  SrvSocket = 1,
  SrvEnv = 2,
  SrvPort = 3,
  SrvCreationTime = 4,
  kSrvFields = 5,
};

constexpr int32_t kBootChannelSocket = -16384;
constexpr int32_t kSocketTableBuckets = 19;

struct ChannelSettings {
  // Most connections a machine accepts (outgoing ones count); only lowered
  // at run time.
  int32_t connection_capacity = 64;
  int32_t supervisor_connection_capacity = 256;
  // The process runs the supervisor (machine start decides).
  bool supervisor = false;
};
ChannelSettings& Channels();

// Unplugged sockets from -16384 down and sequence numbers from 0: machine
// initialisation.
void ChannelCountersReset();

// --- records ----------------------------------------------------------------------
// Pushes a new ConnectionRecord; 0 or ErrMemory.
int CreateConnectionRecord(Machine* m);
// Block index of the channel's record, or -1.
int32_t ChannelRecord(const Machine* m, Value channel);
// -1 for a channel without record.
int32_t ChannelGetSocket(const Machine* m, Value channel);
int32_t ServerGetSocket(const Machine* m, Value server);
void ChannelSetSocket(Machine* m, Value channel, int32_t socket);
// Pushes the peer name (nil without record) / pops a value into it.
int ChannelPushPeerName(Machine* m, Value channel);
void ChannelPopPeerName(Machine* m, Value channel);
bool ChannelIsDatagram(const Machine* m, Value channel);
void ChannelSetDatagram(Machine* m, Value channel);
// Seconds since creation; -1 for a channel without record.
int32_t ChannelAge(const Machine* m, Value channel);
int32_t ServerAge(const Machine* m, Value server);

// --- lists and the socket table ------------------------------------------------------
uint32_t SocketHash(int32_t socket);
int SocketTableInsert(Machine* m, Value channel);
void SocketTableRemove(Machine* m, Value channel);
Value SocketTableFind(const Machine* m, int32_t socket);
// Registers RootChannel: in front of RootChannels, then in the socket table.
int ChannelListAdd(Machine* m);
void ChannelListRemove(Machine* m, Value channel);
int ServerListAdd(Machine* m, Value server);
void ServerListRemove(Machine* m, Value server);
// 0 with RootChannel the channel (or server) of the socket, else -1 with
// RootChannel nil.
int SelectChannelBySocket(Machine* m, int32_t socket);
int SelectServerBySocket(Machine* m, int32_t socket);
// Registered TCP channels with a socket, the life socket left out.
int32_t CountConnections(const Machine* m);
int32_t CountUnpluggedChannels(const Machine* m);

// --- opening and closing -----------------------------------------------------------------
// Runs a script string in the current channel (nil runs nothing): the start
// scripts and the natives _script and _scriptc.
int RunScriptValue(Machine* m, Value script);
// Stack [address or nil, start script, Env] becomes [Chn or nil]: an
// unplugged channel for nil, else a TCP connect. RootChannel is kept.
// 0, or the start script's error.
int OpenChannel(Machine* m);
// Stack [Env, port, start script] becomes [Chn or nil]: a channel on a
// bound UDP socket. RootChannel is kept.
int OpenDatagramChannel(Machine* m);
// One connection from the listener; RootChannel holds its Srv. The new
// channel stays current. The stack height is kept.
int AcceptConnection(Machine* m, int32_t listener);
// Stack [Env, port, start script] becomes [Srv or nil]: a listening socket
// whose accepted connections become channels of that environment running the
// script; the server goes in front of RootServers.
int OpenServer(Machine* m);
// Closes the listening socket and unlinks the server.
void CloseServer(Machine* m, Value server);
// Unregisters, closes the socket, runs "_closed" in the current channel with
// the flag set, then drops the environment and the channel's objects.
int CloseChannel(Machine* m, Value channel, bool call_closed);
int CloseCurrentChannel(Machine* m);
// Closes every channel (without "_closed") and every server; 0 or the
// first failure.
int CloseAllConnections(Machine* m);
