#include "win/http_server.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  const char* name;
  std::string bytes;
  int64_t limit;
  HttpRequestCheck::State state;
  int64_t size;  // for kOverflow
};

using S = HttpRequestCheck;

TEST(HttpRequestExamine, Table) {
  const Case cases[] = {
      {"head without its empty line", "GET / HTTP/1.0\r\nA: b\r\n", 0, S::kWaiting, 0},
      {"whole head", "GET / HTTP/1.0\r\nA: b\r\n\r\n", 0, S::kComplete, 0},
      {"request line alone", "GET / HTTP/1.0\r\n\r\n", 0, S::kComplete, 0},
      {"body short", "POST / HTTP/1.0\r\nContent-Length: 10\r\n\r\nabcd", 0, S::kWaiting, 0},
      {"body whole", "POST / HTTP/1.0\r\nContent-Length: 10\r\n\r\nabcdefghij", 0, S::kComplete, 0},
      {"any case, blanks around", "POST / HTTP/1.0\r\ncontent-LENGTH:\t 3 \r\n\r\nabc", 0, S::kComplete, 0},
      {"X-Strength is no length", "GET / HTTP/1.0\r\nX-Strength: 5000\r\n\r\n", 0, S::kComplete, 0},
      {"length in the request line", "GET /ength:9 HTTP/1.0\r\n\r\n", 0, S::kComplete, 0},
      {"length after the head", "GET / HTTP/1.0\r\n\r\nContent-Length: 9\r\n", 0, S::kComplete, 0},
      {"letters in the length", "POST / HTTP/1.0\r\nContent-Length: 12x\r\n\r\n", 0, S::kBadLength, 0},
      {"empty length", "POST / HTTP/1.0\r\nContent-Length:\r\n\r\n", 0, S::kBadLength, 0},
      {"negative length", "POST / HTTP/1.0\r\nContent-Length: -1\r\n\r\n", 0, S::kBadLength, 0},
      {"huge length", "POST / HTTP/1.0\r\nContent-Length: 99999999999999999999\r\n\r\n", 0, S::kBadLength, 0},
      {"two lengths that differ", "POST / HTTP/1.0\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 0,
       S::kBadLength, 0},
      {"two equal lengths", "POST / HTTP/1.0\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\nab", 0, S::kComplete, 0},
      {"over the limit", std::string(101, 'x'), 100, S::kOverflow, 101},
      {"at the limit", std::string(100, 'x'), 100, S::kWaiting, 0},
      {"announced over the limit", "POST / HTTP/1.0\r\nContent-Length: 500\r\n\r\n", 100, S::kOverflow, 500},
      {"announced at the limit", "POST / HTTP/1.0\r\nContent-Length: 60\r\n\r\n", 60, S::kWaiting, 0},
  };
  for (const Case& c : cases) {
    HttpRequestCheck check = HttpRequestExamine(c.bytes, c.limit);
    EXPECT_EQ(check.state, c.state) << c.name;
    if (c.state == S::kOverflow) {
      EXPECT_EQ(check.size, c.size) << c.name;
    }
  }
}

}  // namespace
