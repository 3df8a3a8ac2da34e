/*
 * Gives scripts their proxy functions: one reads the kept detection result, three pass SOCKS
 * settings on to the SOCKS code, and _defineproxy ignores its arguments and answers 0. Arguments
 * are read from the machine's stack with the last one on top. The argument counts in the table
 * must match those given to NativeReturn.
 */
#include "win/proxy_natives.h"

#include <strings.h>

#include <string>

#include "kernel/natives.h"
#include "win/partition.h"
#include "win/proxy_detect.h"
#include "win/socks.h"

namespace {

int Native__defineproxy(Machine* m) { return NativeReturn(m, 3, IntValue(0)); }

int Native__definesocks(Machine* m) {
  if (!CacheIsActive()) {
    OptionalText server(m, StackPeek(m, 1)), mask(m, StackPeek(m, 0));
    SocksDefineText(server.get(), mask.get());
  }
  return NativeReturn(m, 2, IntValue(0));
}

int Native__definesocksVersion(Machine* m) {
  // Exactly "5" selects version 5; any other text, and nil, selects 4.
  if (!CacheIsActive()) SocksSetVersion(StringBytes(m, StackPeek(m, 0)) == "5" && StackPeek(m, 0) != kNil ? 5 : 4);
  return NativeReturn(m, 1, IntValue(0));
}

int Native__definesocksAuthentication(Machine* m) {
  std::string text = StringBytes(m, StackPeek(m, 0));
  // Only the first three letters count, in either case, so "YES" and "yesterday" both turn
  // authentication on.
  if (!CacheIsActive()) SocksSetAuthentication(strncasecmp(text.c_str(), "yes", 3) == 0 ? 1 : 0);
  return NativeReturn(m, 1, IntValue(0));
}

int Native__autodetectproxy(Machine* m) {
  const ProxyFound& found = LastProxyDetection();
  for (const std::string& text : {found.http, found.socks, std::string("255.255.255.0")})
    if (StackPushBuffer(m, text.data(), static_cast<int32_t>(text.size())) != 0) return ErrMemory;
  // The three texts are already on the stack; the 3 pushed on top tells StackMakeTuple how many to
  // gather.
  if (StackPush(m, IntValue(3)) != 0 || StackMakeTuple(m) != 0) return ErrMemory;
  return 0;
}

constexpr NativeRecord kProxyNatives[] = {
    {"_autodetectproxy", 0, Native__autodetectproxy, "fun[] [S S S]"},
    {"_defineproxy", 3, Native__defineproxy, "fun [S S S] I"},
    {"_definesocks", 2, Native__definesocks, "fun[S S] I"},
    {"_definesocksVersion", 1, Native__definesocksVersion, "fun [S] I"},
    {"_definesocksAuthentication", 1, Native__definesocksAuthentication, "fun [S] I"},
};

}  // namespace

std::span<const NativeRecord> ProxyNatives() { return kProxyNatives; }
