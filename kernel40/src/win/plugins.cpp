#include "win/plugins.h"

#include <cstdlib>
#include <cstring>
#include <deque>

#include "kernel/env.h"
#include "kernel/toplevel/baselib.h"
#include "kernel/toplevel/bignum.h"
#include "platform/library/library.h"
#include "win/debug.h"
#include "win/display3d.h"
#include "win/external_programs.h"
#include "win/host_calls.h"
#include "win/http_server.h"
#include "win/inet.h"
#include "win/inet_connect.h"
#include "win/inet_ie.h"
#include "win/log.h"
#include "win/logger.h"
#include "win/mainwnd.h"
#include "win/pack.h"
#include "win/partition.h"
#include "win/proxy_auth.h"
#include "win/settings.h"
#include "win/telnet.h"
#include "win/timer.h"
#include "win/vesksys.h"

namespace {

struct LoadedPlugin {
  PluginLine line;
  void* library;
};

// In load order; an entry leaves once its library is closed, so a second
// FreePlugins after a failed free never calls a released library.
std::deque<LoadedPlugin> loaded;

template <typename F>
void* AsService(F* f) {
  return reinterpret_cast<void*>(f);
}

void* AsWord(uintptr_t v) { return reinterpret_cast<void*>(v); }

void DoNothing() {}

struct Service {
  const char* name;
  void* (*answer)();
};

// Tested in this order. "GRCreateBitmap" and its kin are known names that
// answer 0, as every unknown one does.
const Service kServices[] = {
    {"hvesk", [] { return AsWord(MainWindow()); }},
    {"this_inst", [] { return AsWord(HostCallsGet().instance); }},
    {"FirstPack", [] { return static_cast<void*>(SearchList()); }},
    {"free", [] { return AsService(std::free); }},
    {"3dhardware", [] { return static_cast<void*>(const_cast<char*>(Settings().hardware_3d.c_str())); }},
    {"regX3D", [] { return AsService(DoNothing); }},
    {"mt_start", [] { return AsService(StartPeriodicTimer); }},
    {"mt_del", [] { return AsService(DeletePeriodicTimer); }},
    {"MX3registerDevice", [] { return AsService(RegisterDevice3D); }},
    {"tstveskdead", [] { return AsService(HostCallsGet().check_dead); }},
    {"windowproc", [] { return AsService(MainWindowProc); }},
    {"scexesearch", [] { return AsService(FindExternalProgram); }},
    {"SPstorepack", [] { return AsService(Native__storepack); }},
    {"ActiveXhwnd", [] { return AsWord(HostCallsGet().activex_window); }},
};

struct SystemPackage {
  const char* name;
  int (*registration)(Machine* m);
};

// The fixed order of registration. The earlier of two packages defining a
// name wins, so plug-ins may override vesksys.pkg and Vesk but not
// logger.pkg. Null entries keep the places of packages whose rooms are not
// built yet; each gets its registration function with its room.
const SystemPackage kSystemPackages[] = {
    {"INET.pkg", InetPackageRegister},  // INETie.pkg when HTTPproxy is "ie"
    {"HTTPserver.pkg2.0", HttpServerPackageRegister},
    {"timer.pkg", TimerPackageRegister},
    {"INETCONNECT.pkg", InetConnectPackageRegister},
    {"logger.pkg", RegisterLoggerPackage},
    {"BigNum", RegisterBigNumPackage},
    {"TELNET.pkg", TelnetPackageRegister},
    {"plug-ins", LoadPlugins},
    {"vesksys.pkg", RegisterSystemPackage},
    {"Debug", RegisterDebugPackage},
    {"Vesk", RegisterBasePackage},
    {"Display", RegisterDisplayPackage},
    {"Device3D", RegisterDevice3DPackage},
};

}  // namespace

int LoadPlugins(Machine* m) {
  MachineInterfaceFill();
  const std::vector<PluginLine>& lines = Settings().plugins;
  size_t count = std::min(lines.size(), static_cast<size_t>(kPluginMax));
  for (size_t i = 0; i < count; i++) {
    const PluginLine& line = lines[i];
    void* library = LibraryOpen(line.library.c_str());
    if (library == nullptr) {
      // A wrong library name is the commonest set-up error: say why.
      LogPrintf(LogWarning, "plugin %s not loaded: %s\n", line.library.c_str(), LibraryError());
      continue;
    }
    loaded.push_back({line, library});
    if (line.load_function.empty()) continue;
    auto load = reinterpret_cast<PluginLoadFunction>(LibraryFind(library, line.load_function.c_str()));
    if (load == nullptr) continue;
    if (int r = load(m, MachineInterfaceTable()); r != 0) return r;
  }
  return 0;
}

int FreePlugins() {
  while (!loaded.empty()) {
    LoadedPlugin& p = loaded.front();
    if (!p.line.free_function.empty()) {
      auto free_fn = reinterpret_cast<PluginFreeFunction>(LibraryFind(p.library, p.line.free_function.c_str()));
      if (free_fn != nullptr)
        if (int r = free_fn(); r != 0) return r;
    }
    LibraryClose(p.library);
    loaded.pop_front();
  }
  MmTimerStop();
  ProxyAuthTeardown();
  InternetSessionClose();
  Device3DClear();
  return 0;
}

void* ServiceFind(const char* name) {
  if (name == nullptr) return nullptr;
  for (const Service& s : kServices)
    if (std::strcmp(s.name, name) == 0) return s.answer();
  return nullptr;
}

int RegisterSystemPackages(Machine* m) {
  if (StackPush(m, kNil) != 0) return ErrMemory;
  for (const SystemPackage& p : kSystemPackages) {
    if (p.registration == nullptr) continue;
    if (int r = p.registration(m); r != 0) return r;
  }
  if (int r = SystemEnvBuild(m); r != 0) return r;
  if (StackPush(m, StackPeek(m, 0)) != 0) return ErrMemory;
  if (HostCallsGet().host_register != nullptr) return HostCallsGet().host_register(m);
  return 0;
}
