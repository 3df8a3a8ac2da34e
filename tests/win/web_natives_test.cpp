// The web packages' natives on arguments that need no peer: nil and closed
// values, bad addresses, and the byte rules of _TELNETConvertString.
#include <gtest/gtest.h>

#include <string>

#include "kernel/rights.h"
#include "support/native_call.h"
#include "win/http_server.h"
#include "win/inet.h"
#include "win/telnet.h"

namespace {

// Calls the telnet, HTTP server and INET natives directly and compares the shown text of each
// result with an expected string. Most tests pass a table to CheckNativeCases, whose rows give a
// name, a function, its arguments and the expected text. Row order matters where natives share a
// setting: the post size limit and the proxy are set by one row and read back by a later one. The
// rights mask is process state too, so the test that changes it puts it back.
class WebNatives : public NativeTest {};
// GoogleTest runs TEST_P bodies only for a suite instantiated with parameters; without this line
// none of the tests below would execute.
INSTANTIATE_NATIVE_TEST(WebNatives);

// Tab and NUL become "_", the bytes E9 and 80 become ".", while CR, LF, 7F, space and "~" pass
// through and appear escaped only where the shown form needs it. The NUL is appended as a char
// because a literal converted to std::string would end there. An empty string stays empty and nil
// stays nil.
TEST_P(WebNatives, ConvertStringMakesBytesPrintable) {
  std::string mixed = std::string("a\tb\xe9\r\n") + '\0' + "\x7f\x80 ~";
  CheckNativeCases(m, {
                          {"_TELNETConvertString", Native__TELNETConvertString, {mixed}, "\"a_b.\\r\\n_\\x7f. ~\""},
                          {"_TELNETConvertString", Native__TELNETConvertString, {""}, "\"\""},
                          {"_TELNETConvertString", Native__TELNETConvertString, {kNilArg}, "nil"},
                      });
}

// Nil does not give one uniform answer: HTTPsend and closeHTTPcon return 1, the other natives
// given a nil connection return nil. The setHTTPmaxpostsize rows depend on their order: 100 is
// stored, nil then reports 100 without changing it, and 0 is accepted as a value.
TEST_P(WebNatives, NilConnectionsAndTransfers) {
  CheckNativeCases(m, {
                          {"_TELNETConnect", Native__TELNETConnect, {kNilArg, kNilArg}, "nil"},
                          {"_TELNETConnect", Native__TELNETConnect, {kNilArg, "localhost:23"}, "nil"},
                          {"_TELNETConnect", Native__TELNETConnect, {kNilArg, "127.0.0.1:0"}, "nil"},
                          {"_TELNETConnect", Native__TELNETConnect, {kNilArg, std::string(257, '1')}, "nil"},
                          {"_TELNETSend", Native__TELNETSend, {"x", kNilArg}, "nil"},
                          {"_TELNETGetBuffer", Native__TELNETGetBuffer, {kNilArg}, "nil"},
                          {"_TELNETClose", Native__TELNETClose, {kNilArg}, "nil"},
                          {"HTTPsend", Native_HTTPsend, {kNilArg, "x"}, "1"},
                          {"closeHTTPcon", Native_closeHTTPcon, {kNilArg}, "1"},
                          {"getHTTPstats", Native_getHTTPstats, {kNilArg}, "nil"},
                          {"getHTTPclientIP", Native_getHTTPclientIP, {kNilArg}, "nil"},
                          {"getHTTPbufferSize", Native_getHTTPbufferSize, {kNilArg}, "nil"},
                          {"closeHTTPserver", Native_closeHTTPserver, {kNilArg}, "nil"},
                          {"HTTPsendFile", Native_HTTPsendFile, {kNilArg, "x"}, "nil"},
                          {"setHTTPmaxpostsize", Native_setHTTPmaxpostsize, {I(100)}, "100"},
                          {"setHTTPmaxpostsize", Native_setHTTPmaxpostsize, {kNilArg}, "100"},
                          {"setHTTPmaxpostsize", Native_setHTTPmaxpostsize, {I(0)}, "0"},
                          {"INETGetURL", Native_INETGetURL, {kNilArg, "http://h/", I(0), kNilArg, kNilArg}, "nil"},
                          {"INETGetURL", Native_INETGetURL, {kNilArg, kNilArg, I(0), kNilArg, kNilArg}, "nil"},
                          {"INETStopURL", Native_INETStopURL, {kNilArg}, "nil"},
                      });
}

// Only the RightS bit is cleared; the other rights stay as they were. EXPECT_EQ lets the test go
// on after a mismatch, so the saved mask is restored even then; an ASSERT would return early and
// leave the right off for later tests.
TEST_P(WebNatives, ServingNeedsRightS) {
  uint32_t saved = Rights();
  Rights() = saved & ~static_cast<uint32_t>(RightS);
  EXPECT_EQ(ShowCall(m, Native_startHTTPserver, {kNilArg, I(8080), kNilArg, kNilArg}), "nil");
  Rights() = saved;
}

// INETsetProxy echoes its argument even when it cannot be used, so INETgetProxy shows what was
// kept: "proxy" gains port 80, while port 99999 (above 65535) and a 300-character text both leave
// nil. A good address is set again before the long text and before the disable call, so that the
// nil after each comes from that step and not from an earlier one. long_shown is a named variable
// because the table holds its c_str() pointer.
TEST_P(WebNatives, ProxySetting) {
  const std::string long_text(300, 'p');
  const std::string long_shown = "\"" + long_text + "\"";
  CheckNativeCases(m, {
                          {"INETsetProxy", Native_INETsetProxy, {"10.9.9.9:3128"}, "\"10.9.9.9:3128\""},
                          {"INETgetProxy", Native_INETgetProxy, {}, "\"10.9.9.9:3128\""},
                          {"INETsetProxy", Native_INETsetProxy, {"proxy"}, "\"proxy\""},
                          {"INETgetProxy", Native_INETgetProxy, {}, "\"proxy:80\""},
                          {"INETsetProxy", Native_INETsetProxy, {"proxy:99999"}, "\"proxy:99999\""},
                          {"INETgetProxy", Native_INETgetProxy, {}, "nil"},
                          {"INETsetProxy", Native_INETsetProxy, {"10.9.9.9:3128"}, "\"10.9.9.9:3128\""},
                          {"INETsetProxy", Native_INETsetProxy, {long_text}, long_shown.c_str()},
                          {"INETgetProxy", Native_INETgetProxy, {}, "nil"},
                          {"INETsetProxy", Native_INETsetProxy, {"10.9.9.9:3128"}, "\"10.9.9.9:3128\""},
                          {"INETdisableProxy", Native_INETdisableProxy, {}, "nil"},
                          {"INETgetProxy", Native_INETgetProxy, {}, "nil"},
                      });
  // Disabled reads as nil through the native but as the word "no" through HttpProxySetting.
  EXPECT_EQ(HttpProxySetting(), "no");
}

}  // namespace
