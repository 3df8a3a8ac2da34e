// IPv4 sockets with asynchronous events to a window, as asynchronous select
// gives them. Machine thread only, except SockLastError (per thread).
#pragma once

#include <cstdint>

#include "platform/messages/messages.h"
#include "platform/sockets/socket_errors.h"

// Positive and 30-bit; a closed socket's number is not reused soon.
using Sock = int32_t;
constexpr Sock kSockInvalid = -1;

enum class SockType { kStream, kDatagram };

// Events of the socket-event message: wparam the socket, lparam the event in
// the low word and the error in the high word.
constexpr uint32_t kSockEventRead = 0x01;
constexpr uint32_t kSockEventWrite = 0x02;
constexpr uint32_t kSockEventAccept = 0x08;
constexpr uint32_t kSockEventConnect = 0x10;
constexpr uint32_t kSockEventClose = 0x20;

constexpr intptr_t SockEventParam(uint32_t event, int error) {
  return static_cast<intptr_t>((static_cast<uint32_t>(error) << 16) | (event & 0xffff));
}
constexpr uint32_t SockEventOf(intptr_t lparam) { return static_cast<uint32_t>(lparam) & 0xffff; }
constexpr int SockErrorOf(intptr_t lparam) { return static_cast<int>((static_cast<uint32_t>(lparam) >> 16) & 0xffff); }

// Every call below that fails answers -1 (kSockInvalid) and sets this thread's
// error, a Winsock code.
int SockLastError();

// Addresses are in network order, ports in host order.
Sock SockOpen(SockType type);
int SockClose(Sock s);
int SockBind(Sock s, uint32_t address, uint16_t port);
// The longest queue of pending connections the system allows.
extern const int kSockListenMax;
int SockListen(Sock s, int backlog);
// The accepted socket inherits the listener's asynchronous events.
Sock SockAccept(Sock listener, uint32_t* address, uint16_t* port);
// On an asynchronous socket: -1 with kSockErrWouldBlock, then the connect event.
int SockConnect(Sock s, uint32_t address, uint16_t port);
// The count sent.
int SockSend(Sock s, const void* bytes, int count);
int SockSendTo(Sock s, const void* bytes, int count, uint32_t address, uint16_t port);
// The count read, 0 when the peer closed. A datagram longer than the buffer
// fails with kSockErrMessageSize. The sender is filled when known.
constexpr int kSockPeek = 1;
int SockReceive(Sock s, void* buffer, int size, int flags, uint32_t* from_address = nullptr,
                uint16_t* from_port = nullptr);
int SockAllowBroadcast(Sock s);
// Bounds each blocking connect, send and receive (SO_SNDTIMEO, SO_RCVTIMEO);
// one that runs out fails with kSockErrWouldBlock.
int SockSetTimeout(Sock s, int milliseconds);
int SockLocalAddress(Sock s, uint32_t* address, uint16_t* port);
int SockPeerAddress(Sock s, uint32_t* address, uint16_t* port);
// The user id owning the other end of a connected loopback stream socket:
// the socket of this machine whose local address is s's peer and whose
// remote address is s's local one (/proc/net/tcp). False when none is
// found.
bool SockPeerOwner(Sock s, uint32_t* uid);

// Makes the socket non-blocking and reports the events of the mask to the
// window as `message`. Read is signalled again only after a receive, accept
// only after an accept; write once the socket is connected (or accepted, or
// a datagram socket) and again only after a send would have blocked; connect
// once, with its error; close once, after the data waiting has been read.
// A mask of 0 stops the events.
int SockAsyncSelect(Sock s, WndHandle window, uint32_t message, uint32_t events);
