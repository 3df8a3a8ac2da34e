// Channel frames: the reader that rebuilds each message from a channel's
// bytes and runs it, the output queue with its partial writes and limit,
// datagrams, the "@" system messages and the socket events driving them.
//
// A frame is a 16-bit little-endian length L (1..16381), then the message
// text and its NUL, which L counts. The receiver runs the text with "__" in
// front of it, so a peer can only call functions whose names begin "__".
#pragma once

#include <cstdint>

#include "kernel/machine.h"

constexpr int32_t kFrameLengthMin = 1;
constexpr int32_t kFrameLengthMax = 16381;
// Most bytes one read event takes, and the largest datagram.
constexpr int32_t kChannelReadSize = 1024;

// The embedding host's receiver of the texts queued on the boot channel;
// the text lives only during the call.
using HostMessageCallback = void (*)(const char* text);
void SetHostMessageCallback(HostMessageCallback callback);
HostMessageCallback GetHostMessageCallback();

// Receivers of the proxy-authentication system messages, with the
// receiving channel current: the supervisor's side of
// "__@ProxyHttpRequestAuthentication" and every machine's side of
// "__@ProxyHttpAuthentication". Without one (or in a datagram) the message
// is dropped and logged.
using SystemMessageHandler = int (*)(Machine* m, const char* text);
void SetSystemMessageHandlers(SystemMessageHandler request_side, SystemMessageHandler answer_side);

// One socket event (read 1, write 2, accept 8, close 32; others ignored) of a
// channel, datagram or server socket; -1 after an error or close, else 0.
int DispatchSocketEvent(Machine* m, int32_t socket, uint32_t event, int error);

// Feeds received bytes (outside the heap) to the current channel; a datagram
// channel takes them as one datagram from the sender. The stack height is
// kept; a failure becomes the machine's error. 0 or the failure.
int ChannelReceive(Machine* m, const uint8_t* bytes, int32_t count, uint32_t address, int port);

// Pops the Comm on the top into the current channel's queue and sends when
// the channel is connected and under its limit. 0 or an error.
int QueueChannelMessage(Machine* m);
// Writes the current channel's queue until it is empty or the socket would
// block; a failure becomes the machine's error. 0 or the failure.
int FlushChannelOutput(Machine* m);

// A frame begun and unfinished after the frametimeout setting closes its
// channel ("_closed" runs); a watch timer looks each second while any frame
// is under way. Machine initialisation forgets the watch.
void FrameWatchReset();
