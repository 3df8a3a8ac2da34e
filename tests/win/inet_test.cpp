#include "win/inet.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "win/proxy_detect.h"

namespace {

TEST(InetParseUrl, Table) {
  struct Case {
    const char* url;
    bool ok;
    const char* host;
    int port;
    const char* path;
  };
  const Case cases[] = {
      {"http://host/a/b?x=1", true, "host", 80, "a/b?x=1"},
      {"HTTP://host", true, "host", 80, ""},
      {"http://10.1.2.3:81/", true, "10.1.2.3", 81, ""},
      {"http://h:65535/p", true, "h", 65535, "p"},
      {"http://h:0/", false, "", 0, ""},
      {"http://h:65536/", false, "", 0, ""},
      {"http://h:80x/", false, "", 0, ""},
      {"http://h:/", false, "", 0, ""},
      {"http:///path", false, "", 0, ""},
      {"ftp://host/", false, "", 0, ""},
      {"http://host/a\r\nX: y", false, "", 0, ""},
      {"http://host/a\nb", false, "", 0, ""},
      {"http://us er@host/", false, "", 0, ""},
      {"", false, "", 0, ""},
  };
  for (const Case& c : cases) {
    InetUrl u;
    ASSERT_EQ(InetParseUrl(c.url, &u), c.ok) << c.url;
    if (!c.ok) continue;
    EXPECT_EQ(u.host, c.host) << c.url;
    EXPECT_EQ(u.port, c.port) << c.url;
    EXPECT_EQ(u.path, c.path) << c.url;
  }
  InetUrl u;
  EXPECT_FALSE(InetParseUrl(std::string("http://host/a") + '\0' + "b", &u));
  // A view shorter than the scheme, with no NUL after it, is read no further.
  const char shorter[] = {'h', 't'};
  EXPECT_FALSE(InetParseUrl(std::string_view(shorter, sizeof shorter), &u));
  EXPECT_TRUE(InetParseUrl("http://h/" + std::string(kInetUrlMax - 9, 'a'), &u));
  EXPECT_FALSE(InetParseUrl("http://h/" + std::string(kInetUrlMax - 8, 'a'), &u));
  EXPECT_FALSE(InetParseUrl("http://" + std::string(256, 'h') + "/", &u));
}

TEST(InetBuildHead, DirectProxiedAndBodies) {
  InetUrl plain{"host", 80, "a/b?x=1"};
  EXPECT_EQ(InetBuildHead("GET", plain, "User-Agent: VESK\r\nPragma: no-cache\r\n", false, -1),
            "GET /a/b?x=1 HTTP/1.0\r\nUser-Agent: VESK\r\nPragma: no-cache\r\nHost: host\r\n\r\n");
  InetUrl port81{"10.1.2.3", 81, ""};
  EXPECT_EQ(InetBuildHead("POST", port81, "", true, 3),
            "POST http://10.1.2.3:81/ HTTP/1.0\r\nHost: 10.1.2.3:81\r\nContent-length: 3\r\n\r\n");
  EXPECT_EQ(InetBuildHead("PUT", plain, "X: 1\r\n", true, 0),
            "PUT http://host:80/a/b?x=1 HTTP/1.0\r\nX: 1\r\nHost: host\r\nContent-length: 0\r\n\r\n");
  for (const char* method : {"", "GET /x HTTP/1.0\r\nX:", "GE T", "GET\n", "G\tET"})
    EXPECT_EQ(InetBuildHead(method, plain, "", false, -1), "") << method;
  std::string near(1024 - std::string("GET / HTTP/1.0\r\nHost: host\r\n\r\n").size(), 'x');
  InetUrl at_limit{"host", 80, ""};
  EXPECT_EQ(InetBuildHead("GET", at_limit, near.substr(0, near.size() - 2) + "\r\n", false, -1).size(), 1024u);
  EXPECT_EQ(InetBuildHead("GET", at_limit, near + "\r\n", false, -1), "");
}

TEST(ProxyAuthParse407, StatusCodes) {
  EXPECT_EQ(ProxyAuthParse407("HTTP/1.0 407 Proxy Authentication Required\r\nX: y"), 1);
  EXPECT_EQ(ProxyAuthParse407("HTTP/1.1 407\r\n"), 1);
  EXPECT_EQ(ProxyAuthParse407("HTTP/1.0 4070 Odd"), 0);
  EXPECT_EQ(ProxyAuthParse407("HTTP/1.0 200 OK\r\nX: 407"), 0);
  EXPECT_EQ(ProxyAuthParse407("HTTP/1.0"), 0);
  EXPECT_EQ(ProxyAuthParse407(""), 0);
}

TEST(PrefsJsParse, Table) {
  struct Case {
    const char* text;
    bool reported;
    const char* http;
    const char* socks;
  };
  const Case cases[] = {
      {"", false, "no", "no"},
      {"user_pref(\"network.proxy.type\", 5);", false, "no", "no"},
      {"user_pref(\"network.proxy.type\", 0);", true, "no", "no"},
      {"user_pref(\"network.proxy.type\", 2);", true, "ie", "no"},
      {"user_pref(\"network.proxy.http\", \"p.example\");\nuser_pref(\"network.proxy.http_port\", 3128);\n"
       "user_pref(\"network.proxy.type\", 1);",
       true, "p.example:3128", "no"},
      {"user_pref(\"network.proxy.http\", \"p\");user_pref(\"network.proxy.type\", 1);", true, "p:80", "no"},
      {"user_pref(\"network.proxy.socks\", \"s\");user_pref(\"network.proxy.socks_port\", 9050);"
       "user_pref(\"network.proxy.type\", 1);",
       true, "no", "s:9050"},
      {"user_pref(\"network.proxy.socks\", \"s\");user_pref(\"network.proxy.type\", 1);", true, "no", "s:1080"},
      {"user_pref(\"network.proxy.http\", \"p\");user_pref(\"network.proxy.http_port\", 99999);"
       "user_pref(\"network.proxy.type\", 1);",
       true, "no", "no"},
      {"user_pref(\"network.proxy.http\", \"a b\");user_pref(\"network.proxy.type\", 1);", true, "no", "no"},
  };
  for (const Case& c : cases) {
    ProxyFound found;
    EXPECT_EQ(PrefsJsParse(c.text, &found), c.reported) << c.text;
    EXPECT_EQ(found.http, c.http) << c.text;
    EXPECT_EQ(found.socks, c.socks) << c.text;
  }
  ProxyFound found;
  std::string long_host =
      "user_pref(\"network.proxy.http\", \"" + std::string(256, 'h') + "\");user_pref(\"network.proxy.type\", 1);";
  EXPECT_TRUE(PrefsJsParse(long_host, &found));
  EXPECT_EQ(found.http, "no");
}

TEST(ProxyFromVariable, Table) {
  struct Case {
    const char* value;
    bool socks;
    const char* result;
  };
  const Case cases[] = {
      {"http://proxy:3128/", false, "proxy:3128"},
      {"http://user:secret@proxy:3128", false, "proxy:3128"},
      {"proxy:8080", false, "proxy:8080"},
      {"proxy", false, "proxy"},
      {"http://proxy:0/", false, ""},
      {"http://:3128/", false, ""},
      {"socks5://s:1080", false, ""},
      {"socks5://u:p@s:1080", true, "s:1080"},
      {"SOCKS4://s:1081/", true, "s:1081"},
      {"http://s:1080", true, ""},
      {"s:1080", true, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ProxyFromVariable(c.value, c.socks), c.result) << c.value;
}

TEST(FirefoxDetect, NewestProfileByWriteTime) {
  char dir[] = "/tmp/vesk-firefox-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string root = std::string(dir) + "/.mozilla/firefox";
  auto write = [&](const char* profile, const char* text, time_t mtime) {
    std::string path = root + "/" + profile;
    ASSERT_EQ(system(("mkdir -p " + path).c_str()), 0);
    path += "/prefs.js";
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(text, f);
    std::fclose(f);
    // A recent access time must not make an old profile the newest.
    timeval times[2] = {{time(nullptr), 0}, {mtime, 0}};
    ASSERT_EQ(utimes(path.c_str(), times), 0);
  };
  ProxyFound found;
  EXPECT_FALSE(FirefoxDetect(dir, &found));
  time_t now = time(nullptr);
  write("a.old", "user_pref(\"network.proxy.type\", 2);", now - 86400);
  write("b.new", "user_pref(\"network.proxy.http\", \"n\");user_pref(\"network.proxy.type\", 1);", now - 60);
  write("c.older", "user_pref(\"network.proxy.type\", 0);", now - 2 * 86400);
  EXPECT_TRUE(FirefoxDetect(dir, &found));
  EXPECT_EQ(found.http, "n:80");
  write("d.system", "user_pref(\"network.proxy.type\", 5);", now);
  EXPECT_FALSE(FirefoxDetect(dir, &found));
  EXPECT_EQ(system((std::string("rm -rf ") + dir).c_str()), 0);
}

}  // namespace
