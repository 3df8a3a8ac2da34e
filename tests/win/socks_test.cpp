/*
 * Tests the SOCKS client first by its settings and error texts, then against a scripted fake
 * proxy, and last against danted and microsocks where they can be started. The settings are shared
 * by the whole process, so SocksClient resets them before each test and removes the server
 * afterwards. The fake proxy answers from its own thread and records what the client sent; a
 * conversation is judged by its result and its log, and mostly by those bytes too. The real
 * servers run as child processes and are reached through TcpConnect, which shows that the socket
 * layer uses the proxy by itself.
 */
#include "win/socks.h"

#include <fcntl.h>
#include <netinet/tcp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/win/net_fixture.h"
#include "win/log.h"
#include "win/sockets.h"

namespace {

// Proxy and target have loopback addresses of their own, so the peer address of a connection tells
// whether it came through the proxy.
constexpr const char* kProxy = "127.0.0.3";
constexpr const char* kTarget = "127.0.0.2";
constexpr const char* kBlocked = "127.0.0.4";  // the real proxies' rules refuse it
constexpr uint16_t kTargetPort = 0x1234;

const std::string kV4Request = Bytes({4, 1, 0x12, 0x34, 127, 0, 0, 2, 0});
// Both methods, 0 for none and 2 for user name and password, are offered even while authentication
// is off, so a proxy can still ask for it.
const std::string kV5Greeting = Bytes({5, 2, 0, 2});
const std::string kV5Request = Bytes({5, 1, 0, 1, 127, 0, 0, 2, 0x12, 0x34});
const std::string kV5Granted = Bytes({5, 0, 0, 1, 127, 0, 0, 3, 0x40, 0x00});

// The expected log text for an error index, compared to the byte, spelling included. Indexes 0 to
// 2 have no text and must not be passed, as a std::string cannot be built from a null pointer; 3
// to 16 are valid.
std::string Entry(int index) {
  static const char* const kTexts[] = {
      nullptr,
      nullptr,
      nullptr,
      "proxy socks ERROR   : could not connect socket to proxy\n",
      "proxy socks ERROR   : SOCKS 4 : could not send the command request\n",
      "proxy socks ERROR   : SOCKS 4 : could not receive acknowledgement of the command request from proxy\n",
      "proxy socks ERROR   : SOCKS 4 : proxy socks has rejected the command request\n",
      "proxy socks ERROR   : SOCKS 5 : could not send request for authentication methods enumeration\n",
      "proxy socks ERROR   : SOCKS 5 : could not receive authentication methods enumeration from proxy\n",
      "proxy socks ERROR   : SOCKS 5 : unable to manage authentication method the proxy socks asked\n",
      "proxy socks ERROR   : SOCKS 5 : access rejected. Authentication needed\n",
      "proxy socks ERROR   : SOCKS 5 : could not send authentication to proxy\n",
      "proxy socks ERROR   : SOCKS 5 : could not receive aknowledgement of the authentication from proxy\n",
      "proxy socks ERROR   : SOCKS 5 : authentication failed\n",
      "proxy socks ERROR   : SOCKS 5 : could not send the command request\n",
      "proxy socks ERROR   : SOCKS 5 : could not receive the aknowledgement of the command request from proxy\n",
      "proxy socks ERROR   : SOCKS 5 : proxy socks has been unable to process the command request\n",
  };
  return kTexts[index];
}

std::string WithDetail(int index, const std::string& detail) { return Entry(index) + "\t : " + detail + "\n"; }

class SocksClient : public NetTest {
 protected:
  // What an earlier test left in the shared settings is put back here. The server is not set: a
  // test that needs one calls UseProxy or defines it itself.
  void SetUp() override {
    NetTest::SetUp();
    Online();
    SocksSetVersion(4);
    SocksSetAuthentication(0);
    SocksSetUser(nullptr);
    SocksSetPassword(nullptr);
    SocksSetTimeout(5000);
  }

  void TearDown() override {
    // Without a server later tests in the same process cannot be sent to a proxy that is gone. The
    // time limit goes back to the value a fresh SocksSettings holds.
    SocksDefine(nullptr, "0", "0.0.0.0");
    SocksSetUser(nullptr);
    SocksSetPassword(nullptr);
    SocksSetTimeout(SocksSettings{}.timeout_ms);
    NetTest::TearDown();
  }

  // The proxy on kProxy at the port, its network alone reached directly.
  static void UseProxy(uint16_t port, int version) {
    SocksDefine(kProxy, std::to_string(port).c_str(), "255.255.255.255");
    ASSERT_EQ(SocksSetVersion(version), 0);
  }

  // SocksConnect on a fresh blocking socket to kTarget:kTargetPort.
  int Connect(Sock* out = nullptr) {
    Sock s = Keep(SockOpen(SockType::kStream));
    if (out != nullptr) *out = s;
    return SocksConnect(s, Address(kTarget), htons(kTargetPort));
  }
};

// --- settings, the rule of use and the error texts -----------------------------

TEST_F(SocksClient, Setters) {
  EXPECT_EQ(SocksSetVersion(5), 0);
  EXPECT_EQ(SocksSetVersion(3), -1);
  EXPECT_EQ(Socks().version, 5);
  EXPECT_EQ(SocksSetAuthentication(1), 0);
  EXPECT_EQ(SocksSetAuthentication(2), -1);
  EXPECT_EQ(Socks().authentication, 1);

  using Setter = int (*)(const char*);
  // field points into the live settings, so it shows each change at once. 254 characters are the
  // most a name or password may have; 255 are refused, and a null pointer empties the setting.
  for (auto [set, field] : {std::pair<Setter, const char*>{SocksSetUser, Socks().user},
                            std::pair<Setter, const char*>{SocksSetPassword, Socks().password}}) {
    std::string longest(254, 'u');
    EXPECT_EQ(set(longest.c_str()), 0);
    EXPECT_EQ(set((longest + "u").c_str()), -1);
    EXPECT_EQ(std::string(field), longest);  // the old one stays
    EXPECT_EQ(set(nullptr), 0);
    EXPECT_STREQ(field, "");
  }
  EXPECT_EQ(SocksSetTimeout(0), -1);
}

TEST_F(SocksClient, ServerTexts) {
  struct Case {
    const char* text;
    const char* mask;
    const char* server;
    int port;
    const char* expected_mask;
  };
  for (const Case& c :
       {Case{"127.0.0.3:1081", nullptr, "127.0.0.3", 1081, "255.255.255.0"},
        Case{"127.0.0.9", "255.255.0.0", "127.0.0.9", 1080, "255.255.0.0"},
        Case{"localhost:99", nullptr, "127.0.0.1", 99, "255.255.255.0"},
        // Removing the server puts the port back to 1080.
        Case{"no", nullptr, "0.0.0.0", 1080, "255.255.255.0"}, Case{"NO", "255.0.0.0", "0.0.0.0", 1080, "255.0.0.0"},
        Case{nullptr, nullptr, "0.0.0.0", 1080, "255.255.255.0"}}) {
    SocksDefineText(c.text, c.mask);
    EXPECT_EQ(Socks().server, Address(c.server)) << (c.text ? c.text : "none");
    EXPECT_EQ(Socks().port, c.port) << (c.text ? c.text : "none");
    EXPECT_EQ(Socks().mask, Address(c.expected_mask)) << (c.text ? c.text : "none");
  }
  // A mask or port that cannot be read leaves the old one.
  SocksDefine("127.0.0.3", "70000", "255.255.255.256");
  EXPECT_EQ(Socks().port, 1080);
  EXPECT_EQ(Socks().mask, Address("255.255.255.0"));
}

TEST_F(SocksClient, RuleOfUse) {
  struct Case {
    const char* server;
    const char* mask;
    const char* target;
    bool proxied;
  };
  for (const Case& c :
       {Case{"10.1.2.3", "255.255.255.0", "10.1.2.77", false}, Case{"10.1.2.3", "255.255.255.0", "10.1.3.77", true},
        Case{"10.1.2.3", "255.255.255.0", "127.0.0.1", false},
        Case{"10.1.2.3", "0.0.0.0", "10.1.3.77", false},  // no mask: all direct
        Case{"127.0.0.3", "255.255.255.255", "127.0.0.2", true}}) {
    SocksDefine(c.server, nullptr, c.mask);
    EXPECT_EQ(SocksUsedFor(Address(c.target)), c.proxied) << c.server << " " << c.mask << " " << c.target;
  }
  SocksDefine(nullptr, nullptr, nullptr);
  EXPECT_FALSE(SocksUsedFor(Address("10.1.3.77")));
}

TEST_F(SocksClient, ErrorTexts) {
  struct Case {
    int index;
    int detail;
    std::string text;
  };
  // What the detail means depends on the index. For 6 it is the reply code less 90, so 91 gives 1
  // and 0 gives -90; for 9 it is the method byte from the proxy, and for 16 the reply byte. A
  // value without a text adds no detail line, but 16 has a common text for unassigned codes such
  // as 9 and 255.
  const std::vector<Case> cases = {
      {0, 0, ""},
      {1, 0, ""},
      {2, 0, ""},
      {3, 0, Entry(3)},
      {3, 7, Entry(3)},  // no details
      {6, 91 - 90, WithDetail(6, "request rejected or failed")},
      {6, 93 - 90, WithDetail(6, "request rejected because the client program and identd report different user-ids")},
      {6, 0 - 90, Entry(6)},
      {6, 94 - 90, Entry(6)},
      {9, 0x00, Entry(9)},
      {9, 0x01, WithDetail(9, "GSSAPI AUTHENTICATION")},
      {9, 0x02, WithDetail(9, "USERNAME / PASSWORD AUTHENTICATION")},
      {9, 0x7f, WithDetail(9, "IANA ASSIGNED AUTHENTICATION")},
      {9, 0x80, WithDetail(9, "PRIVATE METHOD AUTHENTICATION")},
      {9, 0xfe, WithDetail(9, "PRIVATE METHOD AUTHENTICATION")},
      {9, 0xff, WithDetail(9, "NO ACCEPTABLE METHOD")},
      {16, 0x00, Entry(16)},
      {16, 0x01, WithDetail(16, "general SOCKS server failure")},
      {16, 0x08, WithDetail(16, "Address type not supported")},
      {16, 0x09, WithDetail(16, "...[unassigned] error code...")},
      {16, 0xff, WithDetail(16, "...[unassigned] error code...")},
  };
  for (const Case& c : cases) {
    LogCapture log;
    EXPECT_EQ(SocksReportError(1, c.index, c.detail), c.index);
    EXPECT_EQ(log.all(), c.text) << c.index << " " << c.detail;
    if (!c.text.empty()) {
      // Message and detail must arrive as one entry, and at LogInfo even though the text says
      // ERROR.
      EXPECT_EQ(log.entries().size(), 1u);
      EXPECT_EQ(log.entries()[0].level, LogInfo);
    }
  }
}

TEST_F(SocksClient, NoServerGivesOneSilently) {
  LogCapture log;
  EXPECT_EQ(Connect(), SocksNoServer);
  EXPECT_EQ(log.all(), "");
}

// --- a fake proxy speaking crafted bytes ----------------------------------------

// Accepts one connection on kProxy and plays its script: read exactly the
// expected bytes, then write the reply in pieces (each its own segment, so
// the client meets short reads); then closes, or with `hold` waits for the
// client to close.
class FakeProxy {
 public:
  struct Step {
    size_t expect;                    // bytes to read first
    std::vector<std::string> pieces;  // then written one by one
  };

  // RawListen stores the port before the thread exists, so port() is right as soon as the object
  // is built, and a client may connect before the thread accepts.
  explicit FakeProxy(std::vector<Step> script, bool hold = false) : listener_(RawListen(kProxy, &port_)) {
    thread_ = std::thread([this, hold, script = std::move(script)] {
      Fd c = RawAccept(listener_);
      if (!c) return;
      int on = 1;
      // Without TCP_NODELAY the kernel might join small pieces into one segment, and the client
      // would not meet a short read.
      setsockopt(c.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      for (const Step& step : script) {
        std::string got = RawRead(c, step.expect);
        received_ += got;
        if (got.size() < step.expect) return;
        for (const std::string& piece : step.pieces) {
          if (!RawWrite(c, piece)) return;
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      }
      while (hold && !stop_ && !RawRead(c, 1).empty()) {
      }
    });
  }
  ~FakeProxy() { Received(); }
  uint16_t port() const { return port_; }
  // What the client sent; read after the client closed.
  std::string Received() {
    // Joining first makes received_ readable without a lock, since the thread is its only writer.
    // The destructor comes here too, because destroying a joinable std::thread ends the program; a
    // second call skips the join.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return received_;
  }

 private:
  // port_ has to stand before listener_: members are set up in this order, and the other way round
  // the 0 would overwrite the port that RawListen stored.
  uint16_t port_ = 0;
  Fd listener_;
  std::atomic<bool> stop_{false};
  std::string received_;
  std::thread thread_;
};

TEST_F(SocksClient, Socks4Conversations) {
  struct Case {
    const char* name;
    std::vector<std::string> reply;
    int result;
    std::string log;
  };
  // A reply has 8 bytes, and the second is the code. The first case delivers them as 1, 3 and 4
  // bytes, with 0x5a, which is 90, for granted. Two bytes and a close count as a failed receive
  // although the code has already come.
  const std::vector<Case> cases = {
      {"granted in pieces", {Bytes({0}), Bytes({0x5a, 0, 0}), Bytes({0, 0, 0, 0})}, SocksSuccess, ""},
      {"rejected 91", {Bytes({0, 91, 0, 0, 0, 0, 0, 0})}, Socks4Rejected, WithDetail(6, "request rejected or failed")},
      {"code 0", {Bytes({0, 0, 0, 0, 0, 0, 0, 0})}, Socks4Rejected, Entry(6)},
      {"short reply then close", {Bytes({0, 0x5a})}, Socks4ReceiveFailed, Entry(5)},
      {"nothing then close", {}, Socks4ReceiveFailed, Entry(5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeProxy proxy({{kV4Request.size(), c.reply}});
    UseProxy(proxy.port(), 4);
    Sock s;
    LogCapture log;
    EXPECT_EQ(Connect(&s), c.result);
    EXPECT_EQ(log.all(), c.log);
    SocketClose(s);
    EXPECT_EQ(proxy.Received(), kV4Request);
  }
}

TEST_F(SocksClient, Socks5Conversations) {
  // The length of a reply follows from its address type: 10 bytes with IPv4, 4 + 16 + 2 = 22 with
  // IPv6, and for this name 5 + 9 + 2 = 16, where the fifth byte counts the letters.
  const std::string domain_reply = Bytes({5, 0, 0, 3, 9}) + "localhost" + Bytes({0x40, 0});
  const std::string ipv6_reply = Bytes({5, 0, 0, 4}) + std::string(16, '\1') + Bytes({0x40, 0});
  struct Case {
    const char* name;
    std::vector<FakeProxy::Step> script;
    int result;
    std::string log;
  };
  // A script waits for 4 bytes of greeting and, if it gets that far, 10 of request. One reply is
  // cut after 3 bytes, before the address type, and one after 6, a letter into the name. An
  // unknown address type leaves the length open and counts as a failed receive. A wrong version
  // fails even with a good code; the log still describes the second byte, so 4, 2 names the
  // password method, while code 0 adds no detail.
  const std::vector<Case> cases = {
      {"no authentication", {{4, {Bytes({5, 0})}}, {10, {kV5Granted}}}, SocksSuccess, ""},
      {"reply in pieces",
       {{4, {Bytes({5}), Bytes({0})}}, {10, {kV5Granted.substr(0, 3), kV5Granted.substr(3)}}},
       SocksSuccess,
       ""},
      {"bound address as a name",
       {{4, {Bytes({5, 0})}}, {10, {domain_reply.substr(0, 6), domain_reply.substr(6)}}},
       SocksSuccess,
       ""},
      {"bound address IPv6", {{4, {Bytes({5, 0})}}, {10, {ipv6_reply}}}, SocksSuccess, ""},
      {"bad address type",
       {{4, {Bytes({5, 0})}}, {10, {Bytes({5, 0, 0, 7, 1, 2, 3, 4, 5, 6})}}},
       Socks5CommandReceiveFailed,
       Entry(15)},
      {"reply cut short",
       {{4, {Bytes({5, 0})}}, {10, {Bytes({5, 0, 0, 1, 127})}}},
       Socks5CommandReceiveFailed,
       Entry(15)},
      {"refused",
       {{4, {Bytes({5, 0})}}, {10, {Bytes({5, 5, 0, 1, 0, 0, 0, 0, 0, 0})}}},
       Socks5CommandFailed,
       WithDetail(16, "Connection refused")},
      {"wrong version in the reply",
       {{4, {Bytes({5, 0})}}, {10, {Bytes({4, 0, 0, 1, 0, 0, 0, 0, 0, 0})}}},
       Socks5CommandFailed,
       Entry(16)},
      {"no acceptable method",
       {{4, {Bytes({5, 0xff})}}},
       Socks5MethodUnsupported,
       WithDetail(9, "NO ACCEPTABLE METHOD")},
      {"not a SOCKS 5 proxy",
       {{4, {Bytes({4, 2})}}},
       Socks5MethodUnsupported,
       WithDetail(9, "USERNAME / PASSWORD AUTHENTICATION")},
      {"authentication asked while off", {{4, {Bytes({5, 2})}}}, Socks5AuthenticationNeeded, Entry(10)},
      {"greeting answer cut short", {{4, {Bytes({5})}}}, Socks5GreetingReceiveFailed, Entry(8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeProxy proxy(c.script);
    UseProxy(proxy.port(), 5);
    Sock s;
    LogCapture log;
    EXPECT_EQ(Connect(&s), c.result);
    EXPECT_EQ(log.all(), c.log);
    SocketClose(s);
    std::string sent = proxy.Received();
    EXPECT_EQ(sent.substr(0, 4), kV5Greeting);
    if (c.script.size() > 1) {
      EXPECT_EQ(sent.substr(4), kV5Request);
    }
  }
}

// The reply is read whole, so what follows it is the connection's data.
TEST_F(SocksClient, DataAfterTheReplyIsTheTargets) {
  const std::string domain_reply = Bytes({5, 0, 0, 3, 9}) + "localhost" + Bytes({0x40, 0});
  // Reply and DATA go out in one write, so a client that reads beyond the 16 bytes of the reply
  // would swallow the start of the data.
  FakeProxy proxy({{4, {Bytes({5, 0})}}, {10, {domain_reply + "DATA"}}});
  UseProxy(proxy.port(), 5);
  Sock s;
  ASSERT_EQ(Connect(&s), SocksSuccess);
  ASSERT_EQ(SockSetTimeout(s, kPeerWaitMs), 0);
  char buffer[16];
  int n = SockReceive(s, buffer, sizeof buffer, 0);
  EXPECT_EQ(std::string(buffer, n > 0 ? n : 0), "DATA");
}

TEST_F(SocksClient, Socks5Authentication) {
  const std::string user = "alice";
  const std::string password = "s3cr3t-pw";
  // Name and password each have their length in front: 1 + 1 + 5 + 1 + 9 = 17 bytes.
  const std::string record = Bytes({1, 5}) + user + Bytes({9}) + password;
  struct Case {
    const char* name;
    std::string answer;
    int result;
    std::string log;
  };
  for (const Case& c : {Case{"accepted", Bytes({1, 0}), SocksSuccess, ""},
                        Case{"refused", Bytes({1, 1}), Socks5AuthenticationFailed, Entry(13)},
                        Case{"wrong version", Bytes({5, 0}), Socks5AuthenticationFailed, Entry(13)},
                        Case{"no answer", "", Socks5AuthenticationReceiveFailed, Entry(12)}}) {
    SCOPED_TRACE(c.name);
    // An empty answer sends nothing and the proxy then closes, which makes the case without an
    // answer.
    std::vector<FakeProxy::Step> script = {{4, {Bytes({5, 2})}}, {record.size(), {c.answer}}};
    if (c.result == SocksSuccess) script.push_back({10, {kV5Granted}});
    FakeProxy proxy(script);
    UseProxy(proxy.port(), 5);
    SocksSetAuthentication(1);
    SocksSetUser(user.c_str());
    SocksSetPassword(password.c_str());
    Sock s;
    LogCapture log;
    EXPECT_EQ(Connect(&s), c.result);
    EXPECT_EQ(log.all(), c.log);
    SocketClose(s);
    EXPECT_EQ(proxy.Received().substr(4, record.size()), record);
  }
}

TEST_F(SocksClient, SilentProxyTimesOut) {
  // hold keeps the connection open after the greeting, so the limit of 200 ms is what ends the
  // wait. Result and text are the same as for a proxy that closes too early.
  FakeProxy proxy({{4, {}}}, true);
  UseProxy(proxy.port(), 5);
  SocksSetTimeout(200);
  LogCapture log;
  Sock s;
  EXPECT_EQ(Connect(&s), Socks5GreetingReceiveFailed);
  EXPECT_EQ(log.all(), Entry(8));
  SocketClose(s);
}

TEST_F(SocksClient, ProxyNotListening) {
  // The listener lives only inside the inner block, which leaves a port where nobody listens any
  // more and a connection is refused.
  uint16_t port = 0;
  { Fd closed = RawListen(kProxy, &port); }
  UseProxy(port, 4);
  LogCapture log;
  EXPECT_EQ(Connect(), SocksConnectFailed);
  EXPECT_EQ(log.all(), Entry(3));
}

// --- real proxies ---------------------------------------------------------------

// A server program in a process group of its own, stopped with it.
class Peer {
 public:
  // The argument array is made before fork, because the child of a process with threads is limited
  // to async-signal-safe calls, and allocating is not one. Its pointers lead into argv, which must
  // stay alive until execv.
  Peer(const std::vector<std::string>& argv, uint16_t port) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      // Parent and child both set the group, so it exists whichever of them runs first.
      setpgid(0, 0);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 1);
      dup2(null, 2);
      execv(args[0], args.data());
      _exit(127);
    }
    if (pid_ < 0) return;
    setpgid(pid_, pid_);
    // Up to 100 tries with 50 ms between them, about 5 seconds. A server that exits early is
    // reaped here, and pid_ becomes -1 so that the destructor does not signal a number that is no
    // longer its child.
    for (int i = 0; i < 100 && !ready_; i++) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      ready_ = Answers(port);
      if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~Peer() {
    // With pid_ at -1, the kill below would aim at process 1.
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);
    // 60 rounds of 50 ms give the server 3 seconds to stop; after that its group is killed and the
    // child reaped, so no zombie stays.
    for (int i = 0; i < 60; i++) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  bool ready() const { return ready_; }

 private:
  static bool Answers(uint16_t port) {
    Fd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = Address(kProxy);
    a.sin_port = htons(port);
    return connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }

  pid_t pid_ = -1;
  bool ready_ = false;
};

// The probe closes on return and nothing reserves the number after that, so the server is started
// right away.
uint16_t FreePort() {
  uint16_t port = 0;
  Fd probe = RawListen(kProxy, &port);
  return port;
}

class RealProxy : public SocksClient {
 protected:
  void SetUp() override {
    SocksClient::SetUp();
    dir_ = std::filesystem::temp_directory_path() / ("vesk-socks-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    // The server goes first, as its log and pid file are in the directory.
    peer_.reset();
    std::filesystem::remove_all(dir_);
    SocksClient::TearDown();
  }

  // Dante for SOCKS 4 and 5 without authentication; kBlocked is refused.
  bool StartDante() {
    const char* danted = "/usr/sbin/danted";
    if (access(danted, X_OK) != 0) return false;
    port_ = FreePort();
    const passwd* me = getpwuid(getuid());
    std::string user = me != nullptr ? me->pw_name : "root";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // server reads it. Dante takes the first rule that matches, so the block has to stand before
    // the pass, which also covers kBlocked. The external line makes outgoing connections come from
    // kProxy, as RoundTrip expects.
    std::ofstream(dir_ / "danted.conf") << "logoutput: " << (dir_ / "danted.log").string() << "\n"
                                        << "internal: " << kProxy << " port = " << port_ << "\n"
                                        << "external: " << kProxy << "\n"
                                        << "clientmethod: none\nsocksmethod: none\n"
                                        << "user.privileged: " << user << "\nuser.unprivileged: " << user << "\n"
                                        << "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                                        << "socks block { from: 0.0.0.0/0 to: " << kBlocked << "/32 }\n"
                                        << "socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 command: connect }\n";
    peer_ = std::make_unique<Peer>(
        std::vector<std::string>{danted, "-f", (dir_ / "danted.conf").string(), "-p", (dir_ / "danted.pid").string()},
        port_);
    return peer_->ready();
  }

  bool StartMicrosocks(const std::string& user, const std::string& password) {
    const char* microsocks = "/usr/bin/microsocks";
    if (access(microsocks, X_OK) != 0) return false;
    port_ = FreePort();
    peer_ = std::make_unique<Peer>(std::vector<std::string>{microsocks, "-i", kProxy, "-p", std::to_string(port_), "-b",
                                                            kProxy, "-u", user, "-P", password},
                                   port_);
    return peer_->ready();
  }

  // TcpConnect through the proxy to a target on kTarget, then a message each
  // way; what went wrong, or "" when all arrived.
  std::string RoundTrip(int version) {
    uint16_t target_port = 0;
    Fd target = RawListen(kTarget, &target_port);
    if (!target) return "no target listener";
    UseProxy(port_, version);
    std::string text = std::string(kTarget) + ":" + std::to_string(target_port);
    uint32_t address;
    int out_port;
    Sock s = Keep(TcpConnect(text.c_str(), &address, &out_port));
    if (s <= 0) return "TcpConnect failed";
    uint32_t peer = 0;
    Fd inside = RawAccept(target, &peer);
    if (!inside) return "the target saw no connection";
    // A direct connection would not have the proxy's address as its source.
    if (peer != Address(kProxy)) return "the connection did not come from the proxy";
    if (SocketSend(s, "ping", 4) != 4) return "send failed";
    if (RawRead(inside, 4) != "ping") return "the target did not get ping";
    if (!RawWrite(inside, "pong")) return "the target could not answer";
    // SocketReceiveFrom does not wait, so the event has to come first.
    if (!Await(s, kSockEventRead)) return "no read event";
    char buffer[8];
    int n = SocketReceiveFrom(s, buffer, sizeof buffer, nullptr, nullptr);
    return n == 4 && std::string(buffer, 4) == "pong" ? "" : "pong did not arrive";
  }

  // TcpConnect to a target the proxy refuses; the socket must not survive.
  int Refused(const char* target, int version) {
    UseProxy(port_, version);
    // No listener is set up on kTargetPort, as the refusal has to come before the proxy connects
    // to the target.
    std::string text = std::string(target) + ":" + std::to_string(kTargetPort);
    uint32_t address;
    int out_port;
    return Keep(TcpConnect(text.c_str(), &address, &out_port));
  }

  std::filesystem::path dir_;
  std::unique_ptr<Peer> peer_;
  uint16_t port_ = 0;
};

TEST_F(RealProxy, DanteSocks4And5) {
  if (!StartDante()) GTEST_SKIP() << "danted (Debian dante-server, see ./vesk setup) did not start on " << kProxy;
  for (int version : {4, 5}) {
    SCOPED_TRACE(version);
    EXPECT_EQ(RoundTrip(version), "");
  }
  {
    LogCapture log;
    EXPECT_EQ(Refused(kBlocked, 4), kSockInvalid);
    EXPECT_TRUE(log.contains(WithDetail(6, "request rejected or failed"))) << log.all();
  }
  {
    LogCapture log;
    EXPECT_EQ(Refused(kBlocked, 5), kSockInvalid);
    EXPECT_TRUE(log.contains(WithDetail(16, "connection not allowed by ruleset"))) << log.all();
  }
}

TEST_F(RealProxy, MicrosocksUserNameAndPassword) {
  const std::string password = "pw-for-the-test";
  if (!StartMicrosocks("vesk", password))
    GTEST_SKIP() << "microsocks (Debian microsocks, see ./vesk setup) did not start on " << kProxy;
  // One capture spans the three attempts, so the last check finds the real password missing from
  // the log after refused logins and a good one.
  LogCapture log;
  SocksSetUser("vesk");
  SocksSetPassword(password.c_str());
  {
    SCOPED_TRACE("authentication off");
    EXPECT_EQ(Refused(kTarget, 5), kSockInvalid);
    EXPECT_TRUE(log.contains(Entry(10)));
  }
  SocksSetAuthentication(1);
  EXPECT_EQ(RoundTrip(5), "");
  SocksSetPassword("wrong");
  EXPECT_EQ(Refused(kTarget, 5), kSockInvalid);
  EXPECT_TRUE(log.contains(Entry(13)));
  EXPECT_EQ(log.all().find(password), std::string::npos);
}

}  // namespace
