// The system package's natives of channels, servers, datagrams,
// environments, remote messages and the host's network identity.
#pragma once

#include <cstdint>
#include <span>

#include "kernel/env.h"

// Their registration entries, for the system package's table.
std::span<const NativeRecord> ChannelNatives();

// The socket of the channel _setX chose, whose channel runs the embedding
// host's texts; -1 until one is chosen.
int32_t HostChannelSocket();

// No host channel, no life socket chosen, the first local address selected:
// machine initialisation.
void ChannelNativesReset();

int Native__channel(Machine* m);
int Native__setchannel(Machine* m);
int Native__openchannel(Machine* m);
int Native__closechannel(Machine* m);
int Native__killchannel(Machine* m);
int Native__closemachine(Machine* m);
int Native__envchannel(Machine* m);
int Native__setenv(Machine* m);
int Native__removepkg(Machine* m);
int Native__envfirstname(Machine* m);
int Native__chgchn(Machine* m);
int Native__setsocklife(Machine* m);
int Native__script(Machine* m);
int Native__scriptc(Machine* m);
int Native_execch(Machine* m);
int Native__on(Machine* m);
int Native__onX(Machine* m);
int Native__setX(Machine* m);
int Native__waitingfifo(Machine* m);
int Native__sizewaitingfifo(Machine* m);
int Native__setsizefifo(Machine* m);
int Native__setserver(Machine* m);
int Native__closeserver(Machine* m);
int Native__servertime(Machine* m);
int Native__setUDP(Machine* m);
int Native__sendUDP(Machine* m);
int Native__sendUDPchn(Machine* m);
int Native__reduceCapacity(Machine* m);
int Native__channelname(Machine* m);
int Native__channelIP(Machine* m);
int Native__channelport(Machine* m);
int Native__channeltime(Machine* m);
int Native__hostname(Machine* m);
int Native__hostIP(Machine* m);
int Native__hostIPall(Machine* m);
int Native__setLocalIPnumber(Machine* m);
int Native__gethostbyname(Machine* m);
int Native__getnamebyIP(Machine* m);
