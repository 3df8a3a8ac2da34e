/*
 * Tests whether a URL answers, either blocking the machine thread until the result is known or on
 * a worker. A worker's test is tied together by two numbers: the script object is found by a
 * request number, the worker by its handle, and g_requests leads from the second to the first. The
 * worker's message to the main window reaches TestDone, which collects the result, destroys the
 * object and calls the script function. Registration has to come first, since it makes the object
 * type and hooks the message.
 */
#include "win/inet_connect.h"

#include <map>
#include <memory>
#include <string>

#include "kernel/env.h"
#include "kernel/natives.h"
#include "kernel/rights.h"
#include "kernel/toplevel/registration.h"
#include "kernel/veskobj.h"
#include "kernel/vm/reflex_call.h"
#include "platform/http/http.h"
#include "win/inet.h"
#include "win/log.h"
#include "win/mainwnd.h"
#include "win/sockets.h"

namespace {

enum TestField : int32_t { TestUrl = 0, TestResult = 1, kTestFields = 2 };

int32_t g_type = -1;
int32_t g_next_request = 0;
// The request number of each running test, by the worker's handle.
std::map<uint32_t, int32_t> g_requests;

Value Arg(const Machine* m, int32_t nargs, int32_t i) { return StackPeek(m, nargs - 1 - i); }

// Connected means the offline guard lets the connection through, which the
// peer check applies to every connection the test makes.
HttpRequest TestRequest(const std::string& url) {
  HttpRequest r;
  r.url = url;
  r.agent = "VESK INETisConnected";
  r.proxy = HttpProxySetting();
  r.peer_check = PeerRulesAllow;
  r.peer_context = std::make_shared<const PeerRules>(PeerRulesNow());
  return r;
}

bool Usable(const std::string& url) {
  // The length 3 is needed: without it the string would end before the NUL, and a URL holding one
  // would pass.
  return (Rights() & RightC) != 0 && url.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

// A test's worker answered: the object's function hears (url, parameter,
// result) in the object's channel.
int TestDone(Machine* m, uint32_t, uint32_t, uint32_t wparam, int32_t lparam, int32_t* result) {
  // kMsgUser is not this package's own message, so wparam tells a test's answer from other uses.
  if (wparam != ConnectTestCode) return 1;
  *result = 0;
  auto handle = static_cast<uint32_t>(lparam);
  // Collected before the lookups, so the worker's result is fetched even when the object has gone
  // meanwhile.
  int answer = HttpConnectTestResult(handle);
  auto it = g_requests.find(handle);
  if (it == g_requests.end()) return 0;
  int32_t number = it->second;
  g_requests.erase(it);
  int32_t record = ObjectFindByHandle(m, g_type, number);
  if (record < 0) return 0;
  Value value = BlockGetField(m, record, ObjectValue);
  BlockSetField(m, RefBlock(value), TestResult, IntValue(answer));
  if (ReflexBegin(m, g_type, number, 0) != 0) {
    ObjectDestroyByHandle(m, g_type, number);
    return 0;
  }
  // ReflexBegin has already put the function and its arguments on the stack, so the object can go
  // before the call.
  ObjectDestroyByHandle(m, g_type, number);
  // The group holds the value [url, result]: the function takes the url.
  StackPoke(m, 1, BlockGetField(m, RefBlock(StackPeek(m, 1)), TestUrl));
  // The stack holds [channel, function, url, parameter]; the result goes on top as the one extra
  // argument of ReflexCall. If the push fails, the channel saved at depth 3 is restored and the
  // four entries are dropped by hand.
  if (StackPush(m, IntValue(answer)) != 0) {
    MachineSetRoot(m, RootChannel, StackPeek(m, 3));
    StackSetTop(m, StackGetTop(m) + 4);
    return 0;
  }
  ReflexCall(m, 1);
  return 0;
}

const NativeRecord kInetConnectPackage[] = {
    {"INETisConnected", 1, Native_INETisConnected, "fun [S] I"},
    {"_rflINETisConnected", 3, Native__rflINETisConnected, "fun [S fun [S u0 I] u1 u0] I"},
};

}  // namespace

int InetConnectPackageRegister(Machine* m) {
  g_type = ObjectTypeRegister(1, 0, nullptr, "INETCONNECT");
  if (g_type < 0) return -1;
  if (WindowMessageHook(kMsgUser, TestDone) != 0) return -1;
  g_requests.clear();
  return PackageRegisterRecords(m, "INETCONNECT.pkg", sizeof kInetConnectPackage / sizeof kInetConnectPackage[0],
                                kInetConnectPackage);
}

// --- INETCONNECT.pkg ------------------------------------------------------------------------

int Native_INETisConnected(Machine* m) {
  Value url = StackPeek(m, 0);
  if (url == kNil) {
    LogWrite(LogInfo, "INETisConnected url NULL\n");
    return 0;
  }
  std::string text = StringBytes(m, url);
  if (!Usable(text)) return NativeReturn(m, 1, IntValue(0));
  return NativeReturn(m, 1, IntValue(HttpConnectTest(TestRequest(text), kConnectTestSeconds)));
}

int Native__rflINETisConnected(Machine* m) {
  Value url = Arg(m, 3, 0);
  if (url == kNil) {
    LogWrite(LogInfo, "_rflINETisConnected url NULL\n");
    return NativeReturn(m, 3, kNil);
  }
  if (Arg(m, 3, 1) == kNil) {
    LogWrite(LogInfo, "_rflINETisConnected  : a callback has to be assigned!\n");
    return NativeReturn(m, 3, kNil);
  }
  std::string text = StringBytes(m, url);
  if (!Usable(text)) return NativeReturn(m, 3, kNil);
  int32_t number = ++g_next_request;
  // [url, function, parameter] + [channel, [url, 0]] becomes the object.
  if (StackPush(m, MachineGetRoot(m, RootChannel)) != 0 || StackPush(m, Arg(m, 4, 0)) != 0 ||
      StackPush(m, IntValue(0)) != 0 || StackPush(m, IntValue(kTestFields)) != 0 || StackMakeTuple(m) != 0 ||
      ObjectCreate(m, g_type, number, 0, 0) != 0)
    return ErrMemory;
  // With the object on top, depth 2 is the function; once that is pushed, depth 2 is the
  // parameter. The same expression therefore copies both, in order.
  if (StackPush(m, StackPeek(m, 2)) != 0 || StackPush(m, StackPeek(m, 2)) != 0) return ErrMemory;
  if (int rc = ObjectSetReflex(m, g_type, 0); rc != 0) return rc;
  uint32_t handle =
      HttpConnectTestStart(TestRequest(text), kConnectTestSeconds, MainWindow(), kMsgUser, ConnectTestCode);
  if (handle == 0) {
    LogWrite(LogDebug, "thread error\n");
    ObjectDestroyByHandle(m, g_type, number);
    return NativeReturn(m, 4, kNil);
  }
  // The answer comes as a window message handled on this thread, so the entry is in place before
  // TestDone looks for it.
  g_requests[handle] = number;
  return NativeReturn(m, 4, IntValue(0));
}
