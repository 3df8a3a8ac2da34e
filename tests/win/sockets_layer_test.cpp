/*
 * Exercises the Windows socket layer over real loopback connections, with a fixture that gathers
 * the socket events. The tests begin with the list of local addresses, which also decides whether
 * the layer counts as offline, and go on to the guard that then refuses targets, the reading of
 * address texts, and TCP and UDP traffic. Receiving and accepting return at once, so a test waits
 * with Await for the event before it expects data or a connection. The last two tests swap the
 * host's end_machine call for a counter and put the empty set of calls back at their end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>

#include "kernel/vm/interp.h"
#include "support/assembler.h"
#include "support/test_machine.h"
#include "tests/win/net_fixture.h"
#include "win/host_calls.h"
#include "win/log.h"
#include "win/sockets.h"

namespace {

using Sockets = NetTest;

// The buffer starts as junk, so an index outside the list must be seen to write an empty text. The
// call gives 0 for such an index too.
std::string Text(int index) {
  char out[kAddressBufferSize] = "junk";
  EXPECT_EQ(LocalAddressText(out, sizeof out, index), 0);
  return out;
}

// A lookup's answer of n addresses 10.0.x.y (x.y = the index + 1).
SockAddressList Answer(int n) {
  SockAddressList list;
  list.count = n;
  for (int i = 0; i < n; i++) list.address[i] = htonl(0x0a000000u + i + 1);
  return list;
}

TEST_F(Sockets, StartLooksUpTheHostsAddresses) {
  char host[256];
  ASSERT_TRUE(SockHostName(host, sizeof host));
  // The suite waited for the answer; whatever the host, it left a list.
  EXPECT_TRUE(std::regex_search(start_log_, std::regex("^wsastartup\n>\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\n"
                                                       "BSD request\n>" +
                                                       std::string(host) + "\n>>resultat gethostbyname\n 0:")))
      << start_log_;
  EXPECT_GE(LocalAddressCount(), 1);
  EXPECT_LE(LocalAddressCount(), kLocalAddressesMax);
}

TEST_F(Sockets, LookupAnswersFillOrResetTheList) {
  LocalAddressesFromLookup(0, Answer(40));
  ASSERT_EQ(LocalAddressCount(), 32);  // the first 32, in order
  EXPECT_EQ(Text(0), "10.0.0.1");
  EXPECT_EQ(Text(31), "10.0.0.32");
  EXPECT_EQ(Text(32), "");
  EXPECT_EQ(Text(-1), "");

  struct Case {
    const char* name;
    intptr_t lparam;
    SockAddressList answer;
  };
  SockAddressList zero_first = Answer(3);
  zero_first.address[0] = 0;
  for (const Case& c : {Case{"error", SockEventParam(0, kSockErrHostNotFound), Answer(3)},
                        Case{"first address 0", 0, zero_first}, Case{"empty", 0, Answer(0)}}) {
    LocalAddressesFromLookup(0, Answer(2));
    LocalAddressesFromLookup(c.lparam, c.answer);
    EXPECT_EQ(LocalAddressCount(), 1) << c.name;
    EXPECT_EQ(Text(0), "127.0.0.1") << c.name;
    EXPECT_EQ(IsTargetAllowed(Address("10.0.0.1")), 0) << c.name;  // offline again
  }
}

TEST_F(Sockets, OfflineGuardRefusesAllButLoopback) {
  uint16_t port = 0;
  Fd listener = RawListen("127.0.0.1", &port);
  ASSERT_TRUE(listener);
  std::string p = std::to_string(port);
  uint32_t address = 0;
  int out_port = 0;
  {
    LogCapture log;
    EXPECT_EQ(TcpConnect("10.0.0.1:1200", &address, &out_port), kSockInvalid);
    EXPECT_TRUE(log.contains("do not connect\n"));
    EXPECT_EQ(UdpSendShared("10.0.0.1:1200", "x", 1), -1);
    EXPECT_TRUE(log.contains("do not send udp\n"));
    Sock udp = Keep(UdpBind(0));
    ASSERT_GT(udp, 0);
    // The refusal texts of UdpSendShared and UdpSendOn differ by one space, which tells the two
    // apart in the shared log.
    EXPECT_EQ(UdpSendOn(udp, "10.0.0.1:1200", "x", 1), -1);
    EXPECT_TRUE(log.contains("do not sendudp\n"));
    char out[256];
    EXPECT_EQ(ResolveNameGuarded(out, sizeof out, "localhost"), nullptr);
    EXPECT_TRUE(log.contains("do not perform gethostbyname\n"));
    EXPECT_EQ(ResolveAddressGuarded(out, sizeof out, "127.0.0.1"), nullptr);
    EXPECT_TRUE(log.contains("do not perform gethostbyaddr\n"));
  }
  // An empty host means loopback, so both texts reach the same listener and give the same address.
  for (std::string text : {":" + p, "127.0.0.1:" + p}) {
    Sock s = Keep(TcpConnect(text.c_str(), &address, &out_port));
    ASSERT_GT(s, 0) << text;
    EXPECT_EQ(address, LoopbackAddress());
    EXPECT_EQ(out_port, port);
    EXPECT_TRUE(Await(s, kSockEventConnect));
  }

  Online();
  EXPECT_EQ(IsTargetAllowed(Address("10.0.0.1")), 1);
  char out[256];
  EXPECT_STREQ(ResolveNameGuarded(out, sizeof out, "localhost"), "127.0.0.1");
  EXPECT_STREQ(ResolveAddressGuarded(out, sizeof out, "127.0.0.1"), "localhost");
  // A name is not an address: nothing is looked up for 255.255.255.255.
  EXPECT_EQ(ResolveAddressGuarded(out, sizeof out, "localhost"), nullptr);
}

TEST_F(Sockets, AddressTexts) {
  struct Case {
    const char* text;
    int port;
    const char* host;
  };
  // No colon gives -1, while a colon without digits gives 0. Digits are read from the first colon
  // and stop at the second, so a:1:2 has port 1, and a number too large for an int ends at
  // INT32_MAX. The range of a real port is not checked here.
  for (const Case& c : {Case{"abc", -1, "abc"}, Case{"abc:x", 0, "abc"}, Case{"h:80", 80, "h"}, Case{":1200", 1200, ""},
                        Case{"a:1:2", 1, "a"}, Case{"a:99999999999", INT32_MAX, "a"}}) {
    char host[8] = "junk";
    EXPECT_EQ(SplitHostPort(c.text, host, sizeof host), c.port) << c.text;
    EXPECT_STREQ(host, c.host) << c.text;
  }
  char host[4];
  EXPECT_EQ(SplitHostPort("abcdefg:5", host, sizeof host), 5);
  EXPECT_STREQ(host, "abc");  // cut to the buffer

  struct Dotted {
    const char* text;
    bool ok;
  };
  // Four numbers of 0 to 255 pass. A trailing space, an empty part and the four digits of 0001 are
  // each refused, so nothing is trimmed or skipped.
  for (const Dotted& d :
       {Dotted{"1.2.3.4", true}, Dotted{"255.255.255.255", true}, Dotted{"0.0.0.0", true}, Dotted{"1.2.3", false},
        Dotted{"1.2.3.4.5", false}, Dotted{"256.1.1.1", false}, Dotted{"1.2.3.4 ", false}, Dotted{"0001.2.3.4", false},
        Dotted{"a.b.c.d", false}, Dotted{"", false}, Dotted{"localhost", false}, Dotted{"1..2.3", false}}) {
    // 7 is a mark: a refused text must leave the caller's value as it was.
    uint32_t a = 7;
    EXPECT_EQ(ParseDottedAddress(d.text, &a), d.ok) << d.text;
    if (d.ok) {
      EXPECT_EQ(a, Address(d.text)) << d.text;
    } else {
      EXPECT_EQ(a, 7u) << d.text;
    }
  }

  char out[kAddressBufferSize];
  EXPECT_STREQ(FormatAddressPort(out, sizeof out, Address("10.1.2.3"), 1200), "10.1.2.3:1200");
  EXPECT_STREQ(FormatAddress(out, sizeof out, Address("255.0.0.7")), "255.0.0.7");
  char name[256];
  EXPECT_GT(std::strlen(HostNameOrLocalhost(name, sizeof name)), 0u);
}

TEST_F(Sockets, NamesAndLongTextsAreRefused) {
  Online();
  uint16_t port = 0;
  Sock udp = Keep(UdpBind(0));
  ASSERT_GT(udp, 0);
  ASSERT_EQ(SockLocalAddress(udp, nullptr, &port), 0);
  std::string p = std::to_string(port);
  // 256 characters: leading zeros before the port.
  std::string longest = "127.0.0.1:" + std::string(246 - p.size(), '0') + p;
  // The address and its colon take 10 characters, zeros and port the other 246; for port 50000
  // that is 241 zeros.
  ASSERT_EQ(longest.size(), 256u);
  // One more zero makes 257 characters with the same address and port, so only the length can
  // cause the refusal.
  std::string too_long = "127.0.0.1:0" + longest.substr(10);

  uint32_t address;
  int out_port;
  Sock tcp = Keep(TcpConnect(longest.c_str(), &address, &out_port));
  EXPECT_GT(tcp, 0);
  EXPECT_EQ(out_port, port);
  EXPECT_EQ(UdpSendShared(longest.c_str(), "a", 1), 0);
  EXPECT_EQ(UdpSendOn(udp, longest.c_str(), "b", 1), 0);
  // In turn: one character over the limit, a name instead of an address, no port, and a port above
  // 65535.
  for (const std::string& bad :
       {too_long, std::string("localhost:") + p, std::string("127.0.0.1"), std::string("127.0.0.1:70000")}) {
    EXPECT_EQ(TcpConnect(bad.c_str(), &address, &out_port), kSockInvalid) << bad;
    EXPECT_EQ(UdpSendShared(bad.c_str(), "x", 1), -1) << bad;
    EXPECT_EQ(UdpSendOn(udp, bad.c_str(), "x", 1), -1) << bad;
  }
  // Only the two good datagrams arrived.
  std::string got;
  // Each round takes one datagram, and seen_ is cleared so that the next Await needs a fresh
  // event. A datagram that does not come ends the loop and leaves got short.
  for (int i = 0; i < 2 && Await(udp, kSockEventRead); i++) {
    char buffer[16];
    uint32_t from;
    int from_port;
    int n = SocketReceiveFrom(udp, buffer, sizeof buffer, &from, &from_port);
    if (n > 0) got.append(buffer, n);
    EXPECT_EQ(from, LoopbackAddress());
    seen_.clear();
  }
  EXPECT_EQ(got, "ab");
  char buffer[16];
  // 0 means nothing is waiting, so no refused text sent its x here.
  EXPECT_EQ(SocketReceiveFrom(udp, buffer, sizeof buffer, nullptr, nullptr), 0);
}

TEST_F(Sockets, TcpServerConnectionAndItsEnd) {
  LogCapture log;
  Sock server = Keep(TcpListen(0));
  ASSERT_GT(server, 0);
  uint16_t port = 0;
  ASSERT_EQ(SockLocalAddress(server, nullptr, &port), 0);
  EXPECT_TRUE(log.contains("create Tcp server " + std::to_string(server) + " on 0\n"));
  EXPECT_EQ(TcpListen(port), -2);
  EXPECT_TRUE(log.contains("Tcp port " + std::to_string(port) + " busy\n"));

  std::string text = "127.0.0.1:" + std::to_string(port);
  uint32_t address;
  int out_port;
  Sock client = Keep(TcpConnect(text.c_str(), &address, &out_port));
  ASSERT_GT(client, 0);
  ASSERT_TRUE(Await(server, kSockEventAccept));
  uint32_t peer = 0;
  int peer_port = 0;
  Sock accepted = Keep(TcpAccept(server, &peer, &peer_port));
  ASSERT_GT(accepted, 0);
  EXPECT_EQ(peer, LoopbackAddress());
  uint16_t client_port = 0;
  ASSERT_EQ(SockLocalAddress(client, nullptr, &client_port), 0);
  EXPECT_EQ(peer_port, client_port);
  EXPECT_EQ(TcpAccept(server, &peer, &peer_port), kSockInvalid);  // nobody waits

  ASSERT_TRUE(Await(client, kSockEventConnect));
  char buffer[16];
  // An open connection without data gives 0 and a closed one -1, unlike plain recv, where 0 means
  // the peer closed.
  EXPECT_EQ(SocketReceiveFrom(accepted, buffer, sizeof buffer, nullptr, nullptr), 0);  // nothing yet
  EXPECT_EQ(SocketSend(client, "hello", 5), 5);
  ASSERT_TRUE(Await(accepted, kSockEventRead));
  EXPECT_EQ(SocketReceiveFrom(accepted, buffer, sizeof buffer, nullptr, nullptr), 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");

  EXPECT_EQ(SocketClose(client), 0);
  opened_.erase(std::find(opened_.begin(), opened_.end(), client));
  ASSERT_TRUE(Await(accepted, kSockEventClose));
  EXPECT_EQ(SocketReceiveFrom(accepted, buffer, sizeof buffer, nullptr, nullptr), -1);  // the peer closed
  EXPECT_EQ(SocketSend(client, "x", 1), -1);                                            // a closed socket
  EXPECT_EQ(SocketClose(-1), 0);
}

TEST_F(Sockets, UdpBindIsBusyOnceTaken) {
  LogCapture log;
  Sock first = Keep(UdpBind(0));
  ASSERT_GT(first, 0);
  uint16_t port = 0;
  ASSERT_EQ(SockLocalAddress(first, nullptr, &port), 0);
  EXPECT_TRUE(log.contains("create Udp server " + std::to_string(first) + " on 0\n"));
  EXPECT_EQ(UdpBind(port), -2);
  // Ports outside 0 to 65535 give the same -2 as a port in use.
  EXPECT_EQ(UdpBind(70000), -2);
  EXPECT_EQ(TcpListen(-1), -2);
}

// A plain function cannot carry state, so the count and the last code live in globals. A test sets
// g_ends to 0 before it counts.
int g_ends;
int g_end_code;
int CountEnd(int code) {
  g_ends++;
  g_end_code = code;
  return 0;
}

TEST_F(Sockets, LifeSocket) {
  HostCallsSet({.end_machine = CountEnd});
  g_ends = 0;
  SetLifeSocket(kSockInvalid);
  EXPECT_EQ(CheckLifeSocket(), 0);

  uint16_t port = 0;
  Fd listener = RawListen("127.0.0.1", &port);
  ASSERT_TRUE(listener);
  uint32_t address;
  int out_port;
  Sock life = Keep(TcpConnect((":" + std::to_string(port)).c_str(), &address, &out_port));
  ASSERT_GT(life, 0);
  Fd peer = RawAccept(listener);
  ASSERT_TRUE(peer);
  ASSERT_TRUE(Await(life, kSockEventConnect));
  SetLifeSocket(life);
  EXPECT_EQ(CheckLifeSocket(), 0);  // nothing waiting
  // Unread data must not be taken for a break.
  ASSERT_TRUE(RawWrite(peer, "data"));
  ASSERT_TRUE(Await(life, kSockEventRead));
  EXPECT_EQ(CheckLifeSocket(), 0);
  char buffer[8];
  EXPECT_EQ(SocketReceiveFrom(life, buffer, sizeof buffer, nullptr, nullptr), 4);  // the peek left it
  EXPECT_EQ(g_ends, 0);

  peer = Fd();
  ASSERT_TRUE(Await(life, kSockEventClose));
  {
    LogCapture log;
    // The check itself calls end_machine with code 0 and then returns -1. Later checks find
    // nothing to report, so the machine is not ended again.
    EXPECT_EQ(CheckLifeSocket(), -1);
    EXPECT_EQ(log.at(LogError), "Broken LifeSocket\n");
  }
  EXPECT_EQ(g_ends, 1);
  EXPECT_EQ(g_end_code, 0);
  EXPECT_EQ(CheckLifeSocket(), 0);  // ended once
  EXPECT_EQ(g_ends, 1);
  HostCallsSet({});
}

// The layer's check stops a long computation once the supervisor is gone.
TEST_F(Sockets, BrokenLifeSocketStopsARunningScript) {
  HostCallsSet({.end_machine = CountEnd});
  g_ends = 0;
  uint16_t port = 0;
  Fd listener = RawListen("127.0.0.1", &port);
  uint32_t address;
  int out_port;
  Sock life = Keep(TcpConnect((":" + std::to_string(port)).c_str(), &address, &out_port));
  ASSERT_GT(life, 0);
  Fd peer = RawAccept(listener);
  ASSERT_TRUE(Await(life, kSockEventConnect));
  // The connection is broken before the script starts, so a check made during the run can find it.
  peer = Fd();
  ASSERT_TRUE(Await(life, kSockEventClose));
  SetLifeSocket(life);

  TestMachine tm;
  Machine* m = tm.get();
  Program p(m);
  // A countdown from n: 7 instructions a step.
  std::vector<Ins> code = {{OpPushLocal0}, {OpJumpIfFalse, 7}, {OpPushLocal0}, {OpDecrement}, {OpStoreLocal0},
                           {OpDrop},       {OpJump, 0},        {OpPushNil},    {OpReturn}};
  // Left alone, the countdown would take about 7 million instructions. Index 0 starts a step, and
  // a false value jumps to index 7, which pushes nil and returns. The argument goes on the stack
  // before the function.
  ASSERT_EQ(StackPush(m, IntValue(1000000)), 0);
  p.PushFunction(1, 0, code);
  LogCapture log;
  // A result of 1 would mean that the countdown ran to its return.
  EXPECT_NE(CallFunctionValue(m), 1);
  EXPECT_EQ(g_ends, 1);
  EXPECT_TRUE(log.contains("Broken LifeSocket\n"));
  HostCallsSet({});
}

}  // namespace
