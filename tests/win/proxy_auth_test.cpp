/*
 * Checks the steps that get proxy credentials to a request: the tab-separated messages that ask
 * for and return them, their storage, the realm read from a 407 answer, the header line put into
 * the request, and the lookup of the user who owns a TCP socket. Messages are built by the Text
 * functions and read back by the Parse functions. Each field ends with a tab, so a field can hold
 * neither a tab nor a line break. The stored credentials are process-wide and are reset by
 * ProxyAuthInit and ProxyAuthTeardown.
 */
#include "win/proxy_auth.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sockets/socket_owner.h"
#include "win/inet.h"

namespace {

// The longest field a message may carry. Tests append one more character to cross the limit.
const std::string kLong(kProxyAuthFieldMax, 'x');

TEST(ProxyAuthMessages, RequestsReadBack) {
  ProxyAuthRequest r;
  r.kind = ProxyKindInternet;
  r.from_supervisor = 1;
  r.request_id = 42;
  r.retry = 1;
  r.firewall = "WinInet Library";
  r.domain = kLong;
  std::string text = ProxyAuthRequestText(r);
  EXPECT_EQ(text, "@ProxyHttpRequestAuthentication\t255\t1\t42\t1\tWinInet Library\t" + kLong + "\t");
  ProxyAuthRequest back;
  // The parser accepts the message with two underscores in front. The text does contain the 1 for
  // from_supervisor, but the parser leaves the member at 0, so a receiver cannot pick the flag up
  // from a message.
  ASSERT_TRUE(ProxyAuthRequestParse("__" + text, &back));
  EXPECT_EQ(back.kind, 255);
  EXPECT_EQ(back.from_supervisor, 0) << "the flag never travels";
  EXPECT_EQ(back.request_id, 42);
  EXPECT_EQ(back.retry, 1);
  EXPECT_EQ(back.firewall, "WinInet Library");
  EXPECT_EQ(back.domain, kLong);
}

TEST(ProxyAuthMessages, RepliesReadBackWithOrWithoutCredentials) {
  ProxyAuthReply ok;
  ok.kind = ProxyKindInet;
  ok.request_id = 3;
  ok.ok = 1;
  ok.basic = "dTpwIHc=";
  ok.user = "u";
  ok.password = "p w";
  EXPECT_EQ(ProxyAuthReplyText(ok), "@ProxyHttpAuthentication\t15\t3\t1\tdTpwIHc=\tu\tp w\t");
  ProxyAuthReply back;
  ASSERT_TRUE(ProxyAuthReplyParse("__" + ProxyAuthReplyText(ok), &back));
  EXPECT_EQ(back.password, "p w");
  ProxyAuthReply cancel;
  cancel.kind = ProxyKindInet;
  cancel.request_id = 3;
  cancel.ok = 0;
  cancel.user = "ignored";
  // With ok at 0 the text ends after that field, even though a user name is set: a cancelled reply
  // carries no credentials.
  EXPECT_EQ(ProxyAuthReplyText(cancel), "@ProxyHttpAuthentication\t15\t3\t0\t");
  ASSERT_TRUE(ProxyAuthReplyParse(ProxyAuthReplyText(cancel), &back));
  EXPECT_EQ(back.ok, 0);
}

TEST(ProxyAuthMessages, BrokenMessagesAreRefused) {
  const std::string request = "__@ProxyHttpRequestAuthentication\t";
  const std::string reply = "__@ProxyHttpAuthentication\t";
  // Each text breaks one rule of an otherwise valid message, so an accepted one points to the
  // check that is missing. The twenty nines exceed even an unsigned 64-bit number and must be
  // refused, not wrapped into a valid id.
  const std::vector<std::string> requests = {
      request + "15\t0\t1\t0\tf\td",       // last field without its tab
      request + "15\t0\t1\t0\tf\t",        // a field missing
      request + "15\t0\t1\t0\tf\td\te\t",  // one too many
      request + "16\t0\t1\t0\tf\td\t",     // no such kind
      request + "15\t0\t0\t0\tf\td\t",     // no request id 0
      request + "15\t0\t1\t2\tf\td\t",     // retry is 0 or 1
      request + "15\t0\t+1\t0\tf\td\t",    // decimal digits only
      request + "15\t0\t99999999999999999999\t0\tf\td\t",
      request + "15\t0\t1\t0\t" + kLong + "x\td\t",  // 256 characters
      "__@ProxyHttpRequestAuthenticationX\t15\t0\t1\t0\tf\td\t",
  };
  for (const std::string& text : requests) {
    ProxyAuthRequest r;
    EXPECT_FALSE(ProxyAuthRequestParse(text, &r)) << text;
  }
  // The number of fields depends on ok: 1 needs all three credential fields and 0 allows none of
  // them.
  const std::vector<std::string> replies = {
      reply + "15\t1\t1\t",           // ok without credentials
      reply + "15\t1\t0\tb\tu\tp\t",  // Cancel with them
      reply + "15\t1\t1\tb\tu\t" + kLong + "x\t",
      reply + "15\t1\t1\tb\tu\tp",
  };
  for (const std::string& text : replies) {
    ProxyAuthReply r;
    EXPECT_FALSE(ProxyAuthReplyParse(text, &r)) << text;
  }
}

TEST(ProxyAuthMessages, UnsendableFieldsBuildNothing) {
  ProxyAuthRequest r;
  r.kind = ProxyKindInet;
  r.request_id = 1;
  // A tab inside a field would be read as the end of that field, so the builder answers an empty
  // string instead of a message that parses differently.
  r.domain = "a\tb";
  EXPECT_EQ(ProxyAuthRequestText(r), "");
  r.domain = kLong + "x";
  EXPECT_EQ(ProxyAuthRequestText(r), "");
  ProxyAuthReply ok;
  ok.kind = ProxyKindInet;
  ok.request_id = 1;
  ok.ok = 1;
  ok.user = "u\r\n";
  EXPECT_EQ(ProxyAuthReplyText(ok), "");
}

TEST(ProxyAuthCredentials, StoredWithTheirBase64FormWhenTheyFitAField) {
  ProxyAuthInit();
  EXPECT_FALSE(ProxyCredentialsKnown());
  ASSERT_TRUE(ProxyCredentialsSet("Aladdin", "open sesame"));
  EXPECT_TRUE(ProxyCredentialsKnown());
  EXPECT_EQ(ProxyCredentialBasic(), "QWgmTVQrizupeAZnTFYvy4DjXS==");
  EXPECT_EQ(ProxyCredentialPassword(), "open sesame");
  // Past 190 bytes the base64 form passes a field: the old ones stay.
  EXPECT_FALSE(ProxyCredentialsSet(std::string(100, 'u'), std::string(100, 'p')));
  EXPECT_FALSE(ProxyCredentialsSet("u", "a\tb"));
  // Both refused calls must leave the earlier pair untouched, not half replaced.
  EXPECT_EQ(ProxyCredentialUser(), "Aladdin");
  ProxyAuthTeardown();
  EXPECT_FALSE(ProxyCredentialsKnown());
  EXPECT_EQ(ProxyCredentialPassword(), "");
}

TEST(ProxyAuthRealm, BasicChallenges) {
  struct Case {
    const char* head;
    const char* realm;
  } cases[] = {
      {"HTTP/1.0 407 X\r\nProxy-Authenticate: Basic realm=\"corp\"\r\nA: b", "corp"},
      {"HTTP/1.0 407 X\r\nProxy-Authenticate: Basic realm=\"my corp", "my corp"},
      {"HTTP/1.0 407 X\r\nProxy-Authenticate: Digest realm=\"corp\"\r\n", ""},
      {"HTTP/1.0 407 X\r\nX-Proxy-Authenticate: Basic realm=\"corp\"\r\n", ""},
      {"HTTP/1.0 407 X\r\n", ""},
  };
  // Only a Basic challenge in a header whose name starts the line gives a realm. A head cut off
  // before the closing quote still gives the text read so far.
  for (const Case& c : cases) EXPECT_EQ(ProxyAuthRealm(c.head), c.realm) << c.head;
  // A realm that is too long is shortened to the field limit, so it can still be sent in a
  // message.
  EXPECT_EQ(ProxyAuthRealm("H\r\nProxy-Authenticate: Basic realm=\"" + std::string(300, 'r')).size(),
            kProxyAuthFieldMax);
}

TEST(InetWithCredentials, TheLineGoesBeforeTheFirstHostLineOrReplacesTheOldOne) {
  const std::string line = "Proxy-Authorization: Basic Yjpj\r\n";
  struct Case {
    std::string request;
    std::string expected;
  } cases[] = {
      {"GET http://h:80/ HTTP/1.0\r\nHost: h\r\n\r\n", "GET http://h:80/ HTTP/1.0\r\n" + line + "Host: h\r\n\r\n"},
      // Only a line that starts with Host: counts, not the path or another header.
      {"GET http://h:80/Host: HTTP/1.0\r\nX-Forwarded-Host: a\r\nHost: h\r\n\r\n",
       "GET http://h:80/Host: HTTP/1.0\r\nX-Forwarded-Host: a\r\n" + line + "Host: h\r\n\r\n"},
      {"GET / HTTP/1.0\r\nProxy-Authorization: Basic old\r\nHost: h\r\n\r\n",
       "GET / HTTP/1.0\r\n" + line + "Host: h\r\n\r\n"},
      {"GET / HTTP/1.0\r\nX-Host: h\r\n\r\n", ""},
  };
  // An earlier authorization line is removed, so the result holds just the new one. A request
  // without a real Host: line has no place for it and gives an empty string.
  for (const Case& c : cases) EXPECT_EQ(InetWithCredentials(c.request, "Yjpj"), c.expected) << c.request;
}

TEST(SocketOwner, TheLineOfThePeersSocketGivesItsUser) {
  // The layout is that of /proc/net/tcp, with addresses and ports in hexadecimal: C350 is port
  // 50000 and 04B0 is port 1200. Both ends of one loopback connection are listed, along with a
  // listening socket on port 1200.
  const std::string table =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0100007F:04B0 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1 1\n"
      "   1: 0100007F:C350 0100007F:04B0 01 00000000:00000000 00:00000000 00000000 65534        0 2 1\n"
      "   2: 0100007F:04B0 0100007F:C350 01 00000000:00000000 00:00000000 00000000     0        0 3 1\n";
  const uint32_t loopback = 0x0100007F;
  uint32_t uid = 1;
  // The first address and port are the local side of the wanted row. Swapping the two ends picks
  // the other row, so the uid changes from 65534 to 0. The listening row has the same local port
  // but no peer, and must not be taken for the connection.
  ASSERT_TRUE(TcpTableOwner(table, loopback, 0xC350, loopback, 0x04B0, &uid));
  EXPECT_EQ(uid, 65534u);
  ASSERT_TRUE(TcpTableOwner(table, loopback, 0x04B0, loopback, 0xC350, &uid));
  EXPECT_EQ(uid, 0u);
  EXPECT_FALSE(TcpTableOwner(table, loopback, 0xC351, loopback, 0x04B0, &uid));
}

}  // namespace
