// The kernel's sockets layer: the machine's own addresses, the offline guard,
// TCP servers and connections (direct or through SOCKS), UDP, and the life
// socket whose loss ends a slave. Machine thread only.
//
// Addresses are IPv4 in network order; ports are in host order unless a
// name says otherwise. Failures are negative or empty results, never
// exceptions; a socket a failing call created is closed before it returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/messages/messages.h"
#include "platform/sockets/address_text.h"
#include "platform/sockets/lookup.h"
#include "platform/sockets/sockets.h"

// Messages of the main window: wparam the socket, lparam the event in the
// low word and the error in the high word (SockEventOf, SockErrorOf).
constexpr uint32_t SocketEventMessage = 1025;
// The host-name look-up's answer: lparam the error in the high word.
constexpr uint32_t HostLookupMessage = 1026;

constexpr int kLocalAddressesMax = 32;
// Longest host:port text the connect and send operations take.
constexpr size_t kAddressTextMax = 256;

// Start and stop; StartSockets also installs the interpreter's life-socket
// check. 0, or -1.
int StartSockets(WndHandle window);
int StopSockets();

// The local address list: never empty, 127.0.0.1 alone when nothing better
// is known (the machine is then offline).
void RefreshHostAddresses(WndHandle window);
// The answer of the look-up RefreshHostAddresses started.
void HostLookupDone(intptr_t lparam);
// Takes the addresses of a look-up's answer; an error in the lparam's high
// word or a first address of 0 resets the list.
void LocalAddressesFromLookup(intptr_t lparam, const SockAddressList& answer);
void LocalAddressesReset();
int LocalAddressCount();
// The dotted entry, or an empty text for an index out of range; 0.
int LocalAddressText(char* out, size_t size, int index);

// The offline guard: 1 when the machine is online or the target is
// 127.0.0.1, else 0.
int IsTargetAllowed(uint32_t target);
uint32_t FirstLocalAddress();

// What decides where a script's clients may connect, read at one moment so
// that a worker thread can apply it.
struct PeerRules {
  bool remote_right = false;  // C and D
  bool local_right = false;   // C
  bool online = false;
  std::vector<uint32_t> own;  // the local address list
  int supervisor_port = 0;
};
PeerRules PeerRulesNow();
// Right C, and D unless the address is this machine's (loopback or the
// local list); the offline guard; never this machine's supervisor port. The
// log text of a refusal, or nullptr. Any thread.
const char* PeerRefusal(const PeerRules& rules, uint32_t address, int port);
// PeerRefusal's answer as a yes, for the rules behind the pointer.
bool PeerRulesAllow(const void* rules, uint32_t address, int port);
// PeerRefusal with the rules of now; a refusal is logged.
bool PeerAllowed(uint32_t address, int port);
// Blocking look-ups behind the guard: the buffer, or nullptr for nothing.
const char* ResolveNameGuarded(char* out, size_t size, const char* name);
const char* ResolveAddressGuarded(char* out, size_t size, const char* dotted);
// The host name, or "localhost".
const char* HostNameOrLocalhost(char* out, size_t size);

// A listening stream socket on any address; -1, or -2 busy, -3 listen error.
Sock TcpListen(int port);
// The accepted socket (it keeps the listener's events) and its peer, or -1.
Sock TcpAccept(Sock listener, uint32_t* address, int* port);
// Connects to "host:port" (a dotted host; empty means 127.0.0.1), through
// SOCKS when its rule says so. Direct connections complete later with the
// connect event; SOCKS ones are complete on return. The socket, or -1.
Sock TcpConnect(const char* address_text, uint32_t* address, int* port);
// The connection of TcpConnect to an address (network order) and port, its
// events sent as `message`; a SOCKS failure logs "WHO : error connecting
// socket %d". The socket, or -1.
Sock TcpConnectAsync(uint32_t address, int port, uint32_t message, const char* who);
// A datagram socket bound on any address; -1, or -2 busy.
Sock UdpBind(int port);
// One datagram to "host:port"; 0, or -1 for a bad text or a refused target.
int UdpSendShared(const char* address_text, const void* bytes, int count);
int UdpSendOn(Sock s, const char* address_text, const void* bytes, int count);
// The count sent; 0 when it would block, -1 on failure.
int SocketSend(Sock s, const void* bytes, int count);
// Sends until all went out or a send would block, so that the write event
// comes again for the rest: the count sent, or -1 on failure.
int SocketSendAll(Sock s, const void* bytes, int count);
// The count read; 0 when nothing waits, -1 when the peer closed or on
// failure. The sender is filled after a successful read.
int SocketReceiveFrom(Sock s, void* buffer, int size, uint32_t* address, int* port);
// Closes a socket number that is not negative; 0.
int SocketClose(Sock s);

// The life socket: -1 until a channel's socket is chosen.
Sock LifeSocket();
void SetLifeSocket(Sock s);
// 0, or -1 when the life socket broke: the machine is ended through the
// host's end_machine (win/host_calls.h); without one the break is only
// logged.
int CheckLifeSocket();
