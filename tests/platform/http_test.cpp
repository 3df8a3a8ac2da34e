/*
 * Runs HTTP transfers against a small server on the loopback address. The server answers on its
 * own thread and transfers run on workers, which report to the test's window by messages; the test
 * thread pumps these and takes each chunk by the transfer's handle. A worker waits after
 * announcing a chunk, and the tests use that pause to check pacing, cancelling and stopping.
 * Failures and the end of a body arrive through the same message as the chunks.
 */
#include "platform/http/http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "loop_fixture.h"

namespace {

constexpr uint32_t kHttpMessage = kMsgUser + 0x10;

// Serves each connection a 200 answer with a body of `size` bytes, then
// closes it; stops with the test.
class Origin {
 public:
  // The port is left at 0, so the system picks a free one and getsockname reads it back. The
  // thread starts last because Serve uses the listening socket and the body at once.
  explicit Origin(size_t size) : body_(size, 'v') {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 8);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~Origin() {
    // On Linux the shutdown wakes a blocked accept4, which a close alone does not promise. Serve
    // then returns and the join can finish; it also waits for a connection still being served.
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  int port() const { return port_; }

 private:
  void Serve() {
    for (;;) {
      int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      std::string head;
      char b[1024];
      while (head.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = recv(c, b, sizeof b, 0);
        if (n <= 0) break;
        head.append(b, n);
      }
      // No length is sent, so the close after the loop is what tells the client that the body is
      // complete.
      std::string answer = "HTTP/1.0 200 OK\r\n\r\n" + body_;
      for (size_t sent = 0; sent < answer.size();) {
        // A cancelled transfer closes its end early. MSG_NOSIGNAL turns the broken pipe into an
        // error return; the signal would end the whole test program.
        ssize_t n = send(c, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      close(c);
    }
  }

  std::string body_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

class HttpTest : public LoopTest {
 protected:
  HttpRequest Request(const std::string& url) {
    HttpRequest r;
    r.url = url;
    r.proxy = "no";
    return r;
  }
  int Messages(uint32_t handle) {
    return Count([&](const Msg& m) { return m.message == kHttpMessage && static_cast<uint32_t>(m.lparam) == handle; });
  }
  // Read as signed, wparam is the size of a waiting chunk when positive, and the end or a failure
  // when zero or below.
  bool Ended(uint32_t handle) {
    return Count([&](const Msg& m) {
             return m.message == kHttpMessage && static_cast<uint32_t>(m.lparam) == handle &&
                    static_cast<intptr_t>(m.wparam) <= 0;
           }) > 0;
  }
  // Takes the newest message whatever its kind, so it is meant for just after a wait for Ended.
  intptr_t Last() const { return static_cast<intptr_t>(seen_.back().wparam); }
};

TEST_F(HttpTest, ChunksOneAtATimeThenTheEnd) {
  Origin origin(1 << 20);
  uint32_t h = HttpTransferStart(Request(origin.Url()), window_, kHttpMessage);
  ASSERT_NE(h, 0u);
  // The next chunk waits until this one is taken.
  ASSERT_TRUE(PumpUntil([&] { return Messages(h) > 0; }));
  Settle();
  EXPECT_EQ(Messages(h), 1);
  size_t total = 0;
  auto take = [&](uintptr_t announced) {
    std::string chunk;
    EXPECT_TRUE(HttpTransferTake(h, &chunk));
    EXPECT_EQ(chunk.size(), announced);
    total += chunk.size();
  };
  // The first message came before react_ was set, so its chunk is taken by hand. That frees the
  // worker, and react_ takes the later ones as they arrive.
  take(seen_.back().wparam);
  react_ = [&](const Msg& m) -> intptr_t {
    if (m.message == kHttpMessage && static_cast<intptr_t>(m.wparam) > 0) take(m.wparam);
    return 0;
  };
  ASSERT_TRUE(PumpUntil([&] { return Ended(h); }));
  EXPECT_EQ(Last(), kHttpEnd);
  // The total is the body alone, 1048576 bytes; the answer's head is not handed out.
  EXPECT_EQ(total, 1u << 20);
  HttpTransferRelease(h);
  std::string chunk;
  EXPECT_FALSE(HttpTransferTake(h, &chunk));
}

TEST_F(HttpTest, CancelWakesAWaitingWorker) {
  Origin origin(1 << 20);
  uint32_t h = HttpTransferStart(Request(origin.Url()), window_, kHttpMessage);
  ASSERT_TRUE(PumpUntil([&] { return Messages(h) > 0; }));
  EXPECT_TRUE(HttpTransferCancel(h));
  EXPECT_FALSE(HttpTransferCancel(h));
  std::string chunk;
  EXPECT_FALSE(HttpTransferTake(h, &chunk));
  // The worker may end a little after the cancel returns, so this polls for up to 500 times 10 ms,
  // five seconds.
  for (int i = 0; i < 500 && HttpTransfersRunning() > 0; i++) usleep(10000);
  EXPECT_EQ(HttpTransfersRunning(), 0);
  Settle();
  // A cancelled transfer sends no closing message; the one announced chunk stays the last word.
  EXPECT_EQ(Messages(h), 1);
}

TEST_F(HttpTest, StopAllWaitsForEveryWorker) {
  Origin origin(1 << 20);
  uint32_t a = HttpTransferStart(Request(origin.Url()), window_, kHttpMessage);
  uint32_t b = HttpTransferStart(Request(origin.Url()), window_, kHttpMessage);
  ASSERT_TRUE(PumpUntil([&] { return Messages(a) > 0 && Messages(b) > 0; }));
  HttpTransfersStopAll();
  // No polling here: the call itself must not return before both waiting workers are gone.
  EXPECT_EQ(HttpTransfersRunning(), 0);
}

bool RefuseAll(const void*, uint32_t, int) { return false; }

TEST_F(HttpTest, RefusedTargetsAndSchemesFailTheRequest) {
  Origin origin(10);
  HttpRequest refused = Request(origin.Url());
  refused.peer_check = RefuseAll;
  for (const HttpRequest& r : {refused, Request("file:///etc/passwd"), Request("gopher://127.0.0.1/")}) {
    // Emptied for each request, so that Last cannot read the answer to the one before.
    seen_.clear();
    uint32_t h = HttpTransferStart(r, window_, kHttpMessage);
    // A refusal still gives a handle and comes by message, as a failure during the transfer would.
    ASSERT_TRUE(PumpUntil([&] { return Ended(h); })) << r.url;
    EXPECT_EQ(Last(), kHttpRequestFailed) << r.url;
    HttpTransferRelease(h);
  }
}

TEST_F(HttpTest, ConnectTest) {
  Origin origin(10);
  EXPECT_EQ(HttpConnectTest(Request(origin.Url()), 10), 1);
  HttpRequest refused = Request(origin.Url());
  refused.peer_check = RefuseAll;
  EXPECT_EQ(HttpConnectTest(refused, 10), 0);
  uint32_t h = HttpConnectTestStart(Request(origin.Url()), 10, window_, kMsgUser, 81);
  ASSERT_TRUE(
      PumpUntil([&] { return Count([](const Msg& m) { return m.message == kMsgUser && m.wparam == 81; }) > 0; }));
  EXPECT_EQ(HttpConnectTestResult(h), 1);
  // Reading the result uses the handle up, so the second read finds nothing and answers -1.
  EXPECT_EQ(HttpConnectTestResult(h), -1);
}

}  // namespace
