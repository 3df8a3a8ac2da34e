// The sockets layer started once per test program on a window that records
// its socket events, with a bounded pump, the local address list under the
// test's control, and raw loopback peers (listeners, fake proxies, targets).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/messages/messages.h"
#include "support/log_capture.h"
#include "win/sockets.h"

inline uint32_t Address(const char* dotted) { return inet_addr(dotted); }

// A raw descriptor closed with its owner.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

constexpr int kPeerWaitMs = 5000;

// A listening TCP socket on the address; its port in *port.
inline Fd RawListen(const char* address, uint16_t* port) {
  Fd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  int on = 1;
  setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = Address(address);
  socklen_t len = sizeof a;
  if (bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd.get(), 4) != 0 ||
      getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return Fd();
  *port = ntohs(a.sin_port);
  return fd;
}

inline bool RawWait(int fd, short events, int ms = kPeerWaitMs) {
  pollfd p{fd, events, 0};
  return poll(&p, 1, ms) == 1;
}

// The next connection, and the address it came from.
inline Fd RawAccept(const Fd& listener, uint32_t* peer = nullptr, int ms = kPeerWaitMs) {
  if (!RawWait(listener.get(), POLLIN, ms)) return Fd();
  sockaddr_in a{};
  socklen_t len = sizeof a;
  Fd fd(accept4(listener.get(), reinterpret_cast<sockaddr*>(&a), &len, SOCK_CLOEXEC));
  if (peer != nullptr) *peer = a.sin_addr.s_addr;
  return fd;
}

// Up to n bytes, stopping at the end of the stream or after the wait.
inline std::string RawRead(const Fd& fd, size_t n, int ms = kPeerWaitMs) {
  std::string out;
  char buffer[512];
  while (out.size() < n && RawWait(fd.get(), POLLIN, ms)) {
    ssize_t got = recv(fd.get(), buffer, std::min(sizeof buffer, n - out.size()), 0);
    if (got <= 0) break;
    out.append(buffer, got);
  }
  return out;
}

inline bool RawWrite(const Fd& fd, const std::string& bytes) {
  return send(fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

inline std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

class NetTest : public ::testing::Test {
 protected:
  static constexpr const char* kClass = "SocketLayerTest";
  static constexpr uintptr_t kWatchdogTimer = 0x7fff;

  // Starts the layer once and lets its first look-up answer, so that no later
  // answer changes the address list under a test.
  static void SetUpTestSuite() {
    if (window_ != 0) return;
    ASSERT_TRUE(WndRegisterClass(kClass, Record));
    window_ = WndCreate(kClass);
    ASSERT_NE(window_, 0u);
    LogCapture log;
    ASSERT_EQ(StartSockets(window_), 0);
    ASSERT_TRUE(PumpUntil([] {
      for (const Msg& m : seen_)
        if (m.message == HostLookupMessage) return true;
      return false;
    }));
    for (const Msg& m : seen_)
      if (m.message == HostLookupMessage) HostLookupDone(m.lparam);
    start_log_ = log.all();
  }

  void SetUp() override { seen_.clear(); }

  void TearDown() override {
    for (Sock s : opened_) SocketClose(s);
    LocalAddressesReset();
  }

  // Makes the machine online with this first address.
  static void Online(const char* first = "127.0.0.5") {
    SockAddressList list;
    list.count = 1;
    list.address[0] = Address(first);
    LocalAddressesFromLookup(0, list);
  }

  Sock Keep(Sock s) {
    if (s > 0) opened_.push_back(s);
    return s;
  }

  // Dispatches until done() holds; false when the watchdog came first.
  static bool PumpUntil(const std::function<bool()>& done) {
    watchdog_ = false;
    WndSetTimer(window_, kWatchdogTimer, 10000);
    for (int i = 0; i < 100000 && !done() && !watchdog_; i++) {
      Msg m;
      if (!MsgGet(&m)) break;
      MsgDispatch(m);
    }
    WndKillTimer(window_, kWatchdogTimer);
    return done();
  }

  static int Events(Sock s, uint32_t event) {
    int n = 0;
    for (const Msg& m : seen_)
      n += m.message == SocketEventMessage && static_cast<Sock>(m.wparam) == s && (SockEventOf(m.lparam) & event);
    return n;
  }

  // Pumps until the socket has had an event of the kind.
  static bool Await(Sock s, uint32_t event) {
    return PumpUntil([&] { return Events(s, event) > 0; });
  }

  static inline WndHandle window_ = 0;
  // What the start and its look-up wrote.
  static inline std::string start_log_;
  static inline std::vector<Msg> seen_;
  std::vector<Sock> opened_;

 private:
  static intptr_t Record(WndHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (message == kMsgTimer && wparam == kWatchdogTimer) {
      watchdog_ = true;
      return 0;
    }
    seen_.push_back({window, message, wparam, lparam});
    return 0;
  }

  static inline bool watchdog_ = false;
};
