/*
 * Tests the socket layer over loopback, where socket events arrive as window messages: wparam
 * carries the socket, lparam the event and its error. Listener and Connector ask for events before
 * they bind or connect, Await pumps the loop until an event has come, and Events counts what has
 * been seen. The counts are totals since the test began, so a second read event is awaited as
 * number two. An event is signalled once and again only after the call that answers it, such as a
 * receive or an accept; to show that no extra one comes, tests call Settle and then compare an
 * exact count.
 */
#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/sockets/lookup.h"
#include "platform/sockets/sockets.h"
#include "tests/platform/loop_fixture.h"

namespace {

constexpr uint32_t kSocketMessage = 1025;
constexpr uint32_t kLookupMessage = 1026;
const uint32_t kLoopback = htonl(INADDR_LOOPBACK);
constexpr uint32_t kServerEvents = kSockEventRead | kSockEventWrite | kSockEventAccept | kSockEventClose;
constexpr uint32_t kClientEvents = kSockEventRead | kSockEventWrite | kSockEventConnect | kSockEventClose;

class Sockets : public LoopTest {
 protected:
  void TearDown() override {
    // A test may have closed some of these itself; closing such a socket again returns -1, which
    // is ignored here.
    for (Sock s : opened_) SockClose(s);
    LoopTest::TearDown();
  }

  Sock Open(SockType type) {
    Sock s = SockOpen(type);
    EXPECT_GT(s, 0);
    // Recording the socket at once lets TearDown close it even when a later assertion ends the
    // test early.
    opened_.push_back(s);
    return s;
  }

  // A listener on loopback, asking for its events before it binds.
  Sock Listener(uint16_t* port) {
    Sock s = Open(SockType::kStream);
    EXPECT_EQ(SockAsyncSelect(s, window_, kSocketMessage, kServerEvents), 0);
    // Port 0 lets the system pick a free port, which SockLocalAddress then reads back for the
    // caller, so tests don't collide on a fixed number.
    EXPECT_EQ(SockBind(s, kLoopback, 0), 0);
    EXPECT_EQ(SockListen(s, 3), 0);
    EXPECT_EQ(SockLocalAddress(s, nullptr, port), 0);
    return s;
  }

  Sock Connector(uint16_t port) {
    Sock s = Open(SockType::kStream);
    EXPECT_EQ(SockAsyncSelect(s, window_, kSocketMessage, kClientEvents), 0);
    // Asking for events has made the socket non-blocking, so the connect normally reports that it
    // would block and finishes later with a connect event. Success at once is accepted too.
    if (SockConnect(s, kLoopback, port) != 0) {
      EXPECT_EQ(SockLastError(), kSockErrWouldBlock);
    }
    return s;
  }

  Sock Accept(Sock listener, uint32_t* address = nullptr, uint16_t* port = nullptr) {
    Sock s = SockAccept(listener, address, port);
    EXPECT_GT(s, 0);
    opened_.push_back(s);
    return s;
  }

  int Events(Sock s, uint32_t event) const {
    return Count([&](const Msg& m) {
      return m.message == kSocketMessage && static_cast<Sock>(m.wparam) == s && SockEventOf(m.lparam) == event;
    });
  }

  // Pumps until the socket has had `n` events of the kind; the error of the last.
  int Await(Sock s, uint32_t event, int n = 1) {
    // The test is "at least n", so an event that was pumped earlier satisfies it without waiting.
    EXPECT_TRUE(PumpUntil([&] { return Events(s, event) >= n; })) << "socket " << s << " event " << event;
    // Searching from the end finds the latest event of the kind, whose error is returned; -1 means
    // that none came.
    for (auto m = seen_.rbegin(); m != seen_.rend(); ++m)
      if (m->message == kSocketMessage && static_cast<Sock>(m->wparam) == s && SockEventOf(m->lparam) == event)
        return SockErrorOf(m->lparam);
    return -1;
  }

  std::string Receive(Sock s, int size) {
    std::vector<char> buffer(size);
    int n = SockReceive(s, buffer.data(), size, 0);
    // A failure becomes text such as "<code>", which keeps it apart from the empty string of a
    // closed connection.
    return n < 0 ? "<" + std::to_string(SockLastError()) + ">" : std::string(buffer.data(), n);
  }

  std::vector<Sock> opened_;
};

TEST_F(Sockets, TcpPairSignalsAcceptConnectWriteReadAndClose) {
  uint16_t port = 0;
  Sock listener = Listener(&port);
  Sock client = Connector(port);

  EXPECT_EQ(Await(listener, kSockEventAccept), 0);
  uint32_t peer = 0;
  uint16_t peer_port = 0, client_port = 0;
  Sock server = Accept(listener, &peer, &peer_port);
  // The client's own port must equal the peer port that the accept reported, which shows that the
  // two sockets are the ends of one connection.
  ASSERT_EQ(SockLocalAddress(client, nullptr, &client_port), 0);
  EXPECT_EQ(peer, kLoopback);
  EXPECT_EQ(peer_port, client_port);
  EXPECT_NE(server, client);

  EXPECT_EQ(Await(client, kSockEventConnect), 0);
  Await(client, kSockEventWrite);
  Await(server, kSockEventWrite);  // the accepted socket keeps the listener's events

  // Read is signalled once, and again only after a receive.
  ASSERT_EQ(SockSend(client, "hello", 5), 5);
  Await(server, kSockEventRead);
  // This arrives while the first read event is still unanswered, so the count stays at one.
  ASSERT_EQ(SockSend(client, "world", 5), 5);
  Settle();
  EXPECT_EQ(Events(server, kSockEventRead), 1);
  // Ten bytes are waiting and three are taken; the seven left cause the second read event. Once
  // those are drained too, there is no third.
  EXPECT_EQ(Receive(server, 3), "hel");
  Await(server, kSockEventRead, 2);
  EXPECT_EQ(Receive(server, 64), "loworld");
  Settle();
  EXPECT_EQ(Events(server, kSockEventRead), 2);
  EXPECT_EQ(Receive(server, 64), "<" + std::to_string(kSockErrWouldBlock) + ">");

  // The close waits behind the data sent before it, and comes once.
  ASSERT_EQ(SockSend(client, "bye", 3), 3);
  ASSERT_EQ(SockClose(client), 0);
  Await(server, kSockEventRead, 3);
  Settle();
  // The peer has closed, but "bye" is still unread, so the close event is held back until the
  // receive below.
  EXPECT_EQ(Events(server, kSockEventClose), 0);
  EXPECT_EQ(Receive(server, 64), "bye");
  EXPECT_EQ(Await(server, kSockEventClose), 0);
  // After an orderly close a receive returns zero bytes and not an error.
  EXPECT_EQ(Receive(server, 64), "");
  Settle();
  EXPECT_EQ(Events(server, kSockEventClose), 1);
  EXPECT_EQ(Events(server, kSockEventWrite), 1);
  EXPECT_EQ(Events(client, kSockEventWrite), 1);
  EXPECT_EQ(Events(client, kSockEventConnect), 1);
  // The listener asked for read and write as well, but gets neither.
  EXPECT_EQ(Events(listener, kSockEventRead) + Events(listener, kSockEventWrite), 0);
}

TEST_F(Sockets, AcceptIsSignalledAgainOnlyAfterAnAccept) {
  uint16_t port = 0;
  Sock listener = Listener(&port);
  Sock first = Connector(port);
  Sock second = Connector(port);
  Await(first, kSockEventConnect);
  Await(second, kSockEventConnect);  // both now wait in the backlog
  Settle();
  // Two connections wait, yet only one accept event has come; the first accept brings out the
  // second.
  EXPECT_EQ(Events(listener, kSockEventAccept), 1);
  Accept(listener);
  Await(listener, kSockEventAccept, 2);
  Accept(listener);
  Settle();
  EXPECT_EQ(Events(listener, kSockEventAccept), 2);
  // The backlog is empty now, and the listener is non-blocking, so a third accept fails at once.
  EXPECT_EQ(SockAccept(listener, nullptr, nullptr), kSockInvalid);
  EXPECT_EQ(SockLastError(), kSockErrWouldBlock);
}

TEST_F(Sockets, WriteIsSignalledAgainOnlyAfterASendWouldHaveBlocked) {
  uint16_t port = 0;
  Sock listener = Listener(&port);
  Sock client = Connector(port);
  Await(listener, kSockEventAccept);
  Sock server = Accept(listener);
  Await(client, kSockEventWrite);

  // The server reads nothing during the sends. Up to 4096 chunks of 64 KiB make 256 MiB, far more
  // than the socket buffers are expected to hold, so the loop should end by blocking.
  std::vector<char> chunk(64 * 1024, 'x');
  bool blocked = false;
  for (int i = 0; i < 4096 && !blocked; i++)
    if (SockSend(client, chunk.data(), chunk.size()) < 0) {
      EXPECT_EQ(SockLastError(), kSockErrWouldBlock);
      blocked = true;
    }
  ASSERT_TRUE(blocked);
  Settle();
  // Still the one event from connecting: a full buffer gives no new one.
  EXPECT_EQ(Events(client, kSockEventWrite), 1);

  for (int i = 0; i < 1000 && Events(client, kSockEventWrite) < 2; i++) {
    // The accepted socket is non-blocking like its listener, so this ends when nothing is left to
    // read. Emptying it makes room at the client, whose write event is then pumped below; the
    // outer loop repeats this because more data may be on its way.
    while (SockReceive(server, chunk.data(), chunk.size(), 0) > 0) {
    }
    Settle(1);
  }
  EXPECT_EQ(Events(client, kSockEventWrite), 2);
}

TEST_F(Sockets, RefusedConnectCarriesTheMappedError) {
  // A bound stream socket that does not listen refuses connections.
  Sock closed_port = Open(SockType::kStream);
  uint16_t port = 0;
  ASSERT_EQ(SockBind(closed_port, kLoopback, 0), 0);
  ASSERT_EQ(SockLocalAddress(closed_port, nullptr, &port), 0);

  Sock client = Connector(port);
  // An asynchronous connect reports its failure in the error part of the connect event, not
  // through the call's result.
  EXPECT_EQ(Await(client, kSockEventConnect), kSockErrConnectionRefused);
  Settle();
  // A failed connect must not look writable, readable or closed as well.
  EXPECT_EQ(Events(client, kSockEventWrite) + Events(client, kSockEventRead) + Events(client, kSockEventClose), 0);
  EXPECT_EQ(Events(client, kSockEventConnect), 1);
}

TEST_F(Sockets, ABlockingConnectionMadeAsynchronousSignalsWrite) {
  uint16_t port = 0;
  Sock listener = Listener(&port);
  Sock client = Open(SockType::kStream);
  // No events were asked for on this socket, so the call waits and returns 0. The system completes
  // the connection in the backlog, so this works before the accept.
  ASSERT_EQ(SockConnect(client, kLoopback, port), 0);  // blocking, as before a proxy handshake
  Await(listener, kSockEventAccept);
  Sock server = Accept(listener);
  ASSERT_EQ(SockSend(server, "hi", 2), 2);
  EXPECT_EQ(Receive(client, 2), "hi");

  ASSERT_EQ(SockAsyncSelect(client, window_, kSocketMessage, kClientEvents), 0);
  Await(client, kSockEventWrite);
  Settle();
  // The connection was complete before events were asked for, so there is no connect event to
  // report, only that the socket is writable.
  EXPECT_EQ(Events(client, kSockEventConnect), 0);
  EXPECT_EQ(Events(client, kSockEventWrite), 1);
}

TEST_F(Sockets, SendingToADroppedPeerFailsWithoutASignal) {
  uint16_t port = 0;
  Sock listener = Listener(&port);
  Sock client = Open(SockType::kStream);
  ASSERT_EQ(SockConnect(client, kLoopback, port), 0);
  Await(listener, kSockEventAccept);
  Sock server = Accept(listener);
  ASSERT_EQ(SockClose(server), 0);

  int error = 0;
  // The first sends may still succeed, because the reset from the closed peer takes time to
  // arrive. By default a later send would raise SIGPIPE and end the process; here it has to come
  // back as an ordinary error.
  for (int i = 0; i < 1000 && error == 0; i++)
    if (SockSend(client, "x", 1) < 0) error = SockLastError();
  EXPECT_EQ(error, kSockErrConnectionReset);
}

TEST_F(Sockets, ErrorsOfBusyPortsAndUnknownSockets) {
  uint16_t port = 0;
  // The result is dropped, but opened_ keeps the socket open, so its port stays busy for the bind
  // below.
  Listener(&port);
  Sock again = Open(SockType::kStream);
  EXPECT_EQ(SockBind(again, kLoopback, port), -1);
  EXPECT_EQ(SockLastError(), kSockErrAddressInUse);

  // Datagram ports are numbered apart from stream ports, so the clash is checked for them
  // separately.
  Sock udp = Open(SockType::kDatagram);
  ASSERT_EQ(SockBind(udp, kLoopback, 0), 0);
  ASSERT_EQ(SockLocalAddress(udp, nullptr, &port), 0);
  Sock udp_again = Open(SockType::kDatagram);
  EXPECT_EQ(SockBind(udp_again, kLoopback, port), -1);
  EXPECT_EQ(SockLastError(), kSockErrAddressInUse);

  // Opened directly and not through Open, so TearDown does not close this number a second time.
  Sock gone = SockOpen(SockType::kStream);
  ASSERT_EQ(SockClose(gone), 0);
  char byte;
  EXPECT_EQ(SockClose(gone), -1);
  EXPECT_EQ(SockLastError(), kSockErrNotSocket);
  EXPECT_EQ(SockSend(gone, "x", 1), -1);
  EXPECT_EQ(SockReceive(gone, &byte, 1, 0), -1);
  EXPECT_EQ(SockLastError(), kSockErrNotSocket);
  // This socket is still open, so the refusal comes from the window handle 0.
  EXPECT_EQ(SockAsyncSelect(again, 0, kSocketMessage, kClientEvents), -1);  // no such window
  EXPECT_EQ(SockLastError(), kSockErrInvalid);
}

TEST_F(Sockets, UdpDatagramsOnLoopback) {
  Sock receiver = Open(SockType::kDatagram);
  uint16_t port = 0;
  ASSERT_EQ(SockBind(receiver, kLoopback, 0), 0);
  ASSERT_EQ(SockLocalAddress(receiver, nullptr, &port), 0);
  ASSERT_EQ(SockAllowBroadcast(receiver), 0);
  ASSERT_EQ(SockAsyncSelect(receiver, window_, kSocketMessage, kServerEvents), 0);
  // A datagram socket needs no connection, so it is writable as soon as events are asked for.
  Await(receiver, kSockEventWrite);

  Sock sender = Open(SockType::kDatagram);
  uint16_t sender_port = 0;
  ASSERT_EQ(SockBind(sender, kLoopback, 0), 0);
  ASSERT_EQ(SockLocalAddress(sender, nullptr, &sender_port), 0);

  // The frame contains zero bytes, so it is sent by its size and compared with memcmp, not as a
  // string.
  const char frame[12] = {10, 0, 'h', 'e', 'l', 'l', 'o', 'w', 'o', 'r', 'l', 0};
  ASSERT_EQ(SockSendTo(sender, frame, sizeof frame, kLoopback, port), 12);
  Await(receiver, kSockEventRead);
  char buffer[1024];
  uint32_t from = 0;
  uint16_t from_port = 0;
  ASSERT_EQ(SockReceive(receiver, buffer, sizeof buffer, 0, &from, &from_port), 12);
  EXPECT_EQ(std::memcmp(buffer, frame, 12), 0);
  EXPECT_EQ(from, kLoopback);
  EXPECT_EQ(from_port, sender_port);

  // A datagram longer than the buffer fails the read.
  std::vector<char> big(2000, 'b');
  ASSERT_EQ(SockSendTo(sender, big.data(), big.size(), kLoopback, port), 2000);
  Await(receiver, kSockEventRead, 2);
  // 2000 bytes do not fit into 1024. The failed receive still uses up the datagram, so the next
  // one finds nothing and would block.
  EXPECT_EQ(SockReceive(receiver, buffer, sizeof buffer, 0), -1);
  EXPECT_EQ(SockLastError(), kSockErrMessageSize);
  EXPECT_EQ(SockReceive(receiver, buffer, sizeof buffer, 0), -1);
  EXPECT_EQ(SockLastError(), kSockErrWouldBlock);
  Settle();
  EXPECT_EQ(Events(receiver, kSockEventRead), 2);
  EXPECT_EQ(Events(receiver, kSockEventWrite), 1);
}

struct NameCase {
  const char* name;
  int error;
};
// The failing name is refused by the resolver itself, so no query leaves the machine.
const NameCase kNames[] = {{"localhost", 0}, {"no such host", kSockErrHostNotFound}};

TEST_F(Sockets, HostLookupAnswersWithItsMessage) {
  for (const NameCase& c : kNames) {
    SCOPED_TRACE(c.name);
    SockAddressList answer;
    // The list is filled through this pointer by the time the message comes, so it has to stay
    // alive until then.
    uint32_t task = SockLookupStart(window_, kLookupMessage, c.name, &answer);
    ASSERT_NE(task, 0u);
    // Messages of the first name stay in seen_, so the task number is needed to tell the second
    // answer from it.
    auto answered = [&](const Msg& m) { return m.message == kLookupMessage && m.wparam == task; };
    ASSERT_TRUE(PumpUntil([&] { return Count(answered) == 1; }));
    const Msg& m = *std::find_if(seen_.begin(), seen_.end(), answered);
    EXPECT_EQ(SockErrorOf(m.lparam), c.error);
    if (c.error == 0) {
      ASSERT_GE(answer.count, 1);
      EXPECT_EQ(answer.address[0], kLoopback);
    }
  }
}

TEST_F(Sockets, BlockingLookups) {
  for (const NameCase& c : kNames) {
    SockAddressList answer;
    EXPECT_EQ(SockResolveName(c.name, &answer), c.error) << c.name;
    // Addresses are present exactly when the lookup succeeded.
    EXPECT_EQ(answer.count > 0, c.error == 0) << c.name;
  }
  char name[256];
  ASSERT_TRUE(SockResolveAddress(kLoopback, name, sizeof name));
  EXPECT_STREQ(name, "localhost");
  // The size includes the terminating zero: 4 leaves room for "loc", and the cut name still counts
  // as success.
  ASSERT_TRUE(SockResolveAddress(kLoopback, name, 4));
  EXPECT_STREQ(name, "loc");
  ASSERT_TRUE(SockHostName(name, sizeof name));
  EXPECT_GT(std::strlen(name), 0u);
}

}  // namespace
