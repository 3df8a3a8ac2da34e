// The host: start-up, the message loop, the machine's end and the teardown.
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "kernel/veskobj.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell.h"
#include "platform/sockets/sockets.h"
#include "win/channel.h"
#include "win/config.h"
#include "win/console.h"
#include "win/entry.h"
#include "win/frames.h"
#include "win/host_calls.h"
#include "win/log.h"
#include "win/machine_start.h"
#include "win/mainwnd.h"
#include "win/message_box.h"
#include "win/partition.h"
#include "win/plugins.h"
#include "win/settings.h"
#include "win/sockets.h"
#include "win/timer.h"

namespace {

constexpr char kVersionText[] = "4.0ap10";
constexpr uint32_t kFirstTickMs = 1000;
constexpr uint32_t kLaterTickMs = 60000;
// How long a slave waits for the supervisor it started to listen.
constexpr auto kSupervisorWait = std::chrono::seconds(10);
constexpr auto kSupervisorPoll = std::chrono::milliseconds(100);
// The file association's open command names the launcher's folder.
constexpr char kOpenCommandKey[] = "vesk_file\\shell\\open\\command";
constexpr size_t kOpenCommandSize = 1024;

bool g_activex = false;
VeskRegisterCallback g_register_callback = nullptr;
WndHandle g_host_window = 0;
bool g_keep_message_callback = false;
bool g_torn_down = false;
int g_quit_code = 0;
int g_first_instance_fd = -1;

// The first process of the user holds an abstract socket name, which the
// system frees when the process ends whatever way it ends.
bool TakeFirstInstanceName() {
  if (g_first_instance_fd >= 0) return false;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string name = "Vesk_first-" + std::to_string(getuid());
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    close(fd);
    return false;
  }
  g_first_instance_fd = fd;
  return true;
}

// Opens a stream socket, applies try_port to it and closes it again.
template <typename Try>
bool ProbePort(Try try_port) {
  Sock s = SockOpen(SockType::kStream);
  if (s < 0) return false;
  bool ok = try_port(s);
  SockClose(s);
  return ok;
}

// Free when a socket can be bound to the port on every local address; stream
// sockets reuse their address, so connections of earlier runs waiting to
// expire do not make the port busy.
bool SupervisorPortFree(int port) {
  return ProbePort([port](Sock s) { return SockBind(s, htonl(INADDR_ANY), static_cast<uint16_t>(port)) == 0; });
}

// A connection probe: binding again could take the port from under the
// supervisor while it starts.
bool SupervisorListens(int port) {
  return ProbePort([port](Sock s) { return SockConnect(s, htonl(INADDR_LOOPBACK), static_cast<uint16_t>(port)) == 0; });
}

// The launcher is the program this process runs, unless an embedding
// program runs it: then it is the one of the current directory.
std::string LauncherPath() {
  if (g_activex) return Settings().launcher_path;
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return Settings().launcher_path;
  return std::string(path, static_cast<size_t>(n));
}

void StartSupervisor() {
  HostSettings& s = Settings();
  int pid = ShellStartDetached(LauncherPath(), {}, s.current_directory);
  if (pid < 0) {
    LogPrintf(LogError, "(!) cannot start the supervisor %s\n", LauncherPath().c_str());
    ConsoleShow();
    return;
  }
  LogPrintf(LogAlways, "started a supervisor on port %d (process %d); it keeps running\n", s.port, pid);
  auto until = std::chrono::steady_clock::now() + kSupervisorWait;
  while (!SupervisorListens(s.port) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(kSupervisorPoll);
}

void Teardown() {
  if (g_torn_down) return;
  g_torn_down = true;
  WindowMessageHooksClear();
  FreePlugins();
  WndDestroy(MainWindow());
  MainWindowAttach(0, nullptr);
  HeapRelease(ProcessMachine());
  PartitionListFree();
  LogSetEnabled(false);
  LogCloseFile();
  if (!g_activex) MsgPostQuit(g_quit_code);
}

// A start that fails (a script that cannot be opened) ends the machine
// with a failure, which the launcher's exit status shows.
void StartMachineOnce() {
  MachineState() = 1;
  if (MachineStart() != 0 && !g_activex) EndVeskMachine(-1);
}

void StartMachineFromLoop() {
  WndKillTimer(MainWindow(), kMachineTimerId);
  StartMachineOnce();
  WndSetTimer(MainWindow(), kMachineTimerId, kLaterTickMs);
}

void MachineTimerTick() {
  if (MachineState() == 0) {
    LogWrite(LogTrace, ">>end TimeOut\n");
    StartMachineFromLoop();
  } else if (Settings().refresh_ip) {
    RefreshHostAddresses(MainWindow());
  }
}

void HostLookupAnswer(intptr_t lparam) {
  HostLookupDone(lparam);
  if (MachineState() == 0) StartMachineFromLoop();
}

void RegisterHostHooks(void* instance) {
  HostCalls calls;
  calls.check_dead = MachineCheckDead;
  calls.end_machine = EndVeskMachine;
  calls.teardown = Teardown;
  calls.machine_timer = MachineTimerTick;
  calls.host_lookup = HostLookupAnswer;
  calls.host_register = g_register_callback;
  calls.instance = reinterpret_cast<uintptr_t>(instance);
  calls.activex_window = g_host_window;
  HostCallsSet(calls);
}

// Headless: the console is shown on standard output. It outlives an
// embedded start, whose entry returns while the machine runs.
Console& HostConsole() {
  static Console console(true);
  return console;
}

bool WindowClassesReady() {
  static bool registered = false;
  return registered || (registered = RegisterWindowClasses());
}

// An embedding program runs from its own folder; the system's files lie in
// the folder of the launcher that the file association opens. A quoted
// launcher path ends at its closing quote, so that a separator in the
// arguments cannot move the folder.
void EnterLauncherFolder() {
  std::optional<std::string> command = RegistryGet(RegistryRoot::ClassesRoot, kOpenCommandKey, nullptr);
  if (!command || command->size() >= kOpenCommandSize) return;
  std::string path = *command;
  if (!path.empty() && path[0] == '"') path = path.substr(1, path.find('"', 1) - 1);
  size_t separator = path.find_last_of("\\/");
  if (separator == std::string::npos) return;
  path.resize(separator + 1);
  if (chdir(path.c_str()) != 0) LogPrintf(LogWarning, "(!) cannot enter the folder %s\n", path.c_str());
}

// 1 when the loop may run, 0 when the start ends here.
int StartHost(void* instance, const char* command_line) {
  MachineState() = 0;
  g_torn_down = false;
  g_quit_code = 0;
  HostSettings& s = Settings();
  s.first_instance = 0;
  std::string line = command_line != nullptr ? command_line : "";
  if (strcasecmp(line.c_str(), "/autostart") == 0) {
    s.first_instance = 2;
    line.clear();
  }
  if (TakeFirstInstanceName() && s.first_instance == 0) s.first_instance = 1;
  if (ParseCommandLine(line.c_str()) != 0) return 0;
  LogAttachConsole(&HostConsole());
  LogSetEnabled(true);
  TimersReset();
  ReadConfigFile(line.c_str());
  if (strcasecmp(line.c_str(), "/INSTALL") == 0) return 0;
  RegisterHostHooks(instance);
  WndHandle window = CreateMainWindow(s.script_path.c_str(), s.script_path.empty() && s.supervisor_debug);
  if (window == 0) return 0;
  MainWindowAttach(window, ProcessMachine());
  LogPrintf(LogAlways, "Log File of Vesk Virtual Machine\n%s\n", kVersionText);
  if (StartSockets(window) != 0) {
    MessageBoxShow("Tcp-Ip protocol is not installed\nYou need to install it first", "Error");
    return 0;
  }
  SetLifeSocket(-1);
  if (!s.script_path.empty() && SupervisorPortFree(s.port)) StartSupervisor();
  WndSetTimer(window, kMachineTimerId, kFirstTickMs);
  return 1;
}

}  // namespace

extern "C" int VESKWinMain(void* instance, void*, const char* command_line, int, int) {
  if (!g_keep_message_callback) SetHostMessageCallback(nullptr);
  g_register_callback = nullptr;
  g_host_window = 0;
  g_activex = false;
  if (!WindowClassesReady()) return 0;
  int code = 0;
  if (StartHost(instance, command_line) == 1) {
    Msg msg;
    while (MsgGet(&msg)) MsgDispatch(msg);
    code = static_cast<int>(msg.wparam);
  }
  LogAttachConsole(nullptr);
  return code;
}

extern "C" int VESKWinMainActiveX(void* instance, void*, const char* command_line, int,
                                  VeskRegisterCallback register_callback, int, WndHandle host_window,
                                  VeskMessageCallback message_callback) {
  g_register_callback = register_callback;
  SetHostMessageCallback(message_callback);
  g_host_window = host_window;
  g_activex = true;
  EnterLauncherFolder();
  if (WindowClassesReady() && StartHost(instance, command_line) == 1) return static_cast<int>(TeardownMessage);
  MessageBoxShow("Cannot open the ActiveX", "ERROR");
  return 0;
}

extern "C" int VeskStart(void* instance, const char* command_line, int show, int memory_size,
                         VeskMessageCallback callback) {
  SetHostMessageCallback(callback);
  g_keep_message_callback = true;
  VESKWinMain(instance, nullptr, command_line, show, memory_size);
  g_keep_message_callback = false;
  return 0;
}

extern "C" int EndVeskMachine(int code) {
  LogPrintf(LogError, "EndVeskMachine %d\n", code);
  if (MachineState() != 1) return 0;
  MachineState() = -1;
  g_quit_code = code;
  Machine* m = ProcessMachine();
  if (MachineHasRoots(m)) CloseAllConnections(m);
  StopSockets();
  LogWrite(LogError, "SCKend-\n");
  if (code != 0 && Settings().logwin) {
    ConsoleShow();
    MessageBoxShow("RunTime Error", Settings().script_path.c_str());
  }
  WndKillTimer(MainWindow(), kMachineTimerId);
  LogPrintf(LogError, "flagactiveX=%d\n", g_activex ? 1 : 0);
  WndPost(MainWindow(), TeardownMessage, 0, 0);
  return 0;
}

extern "C" int VeskSendMessage(const char* text) {
  if (MachineState() == 1 && text != nullptr) HostMessageDeliver(ProcessMachine(), text);
  return 0;
}

extern "C" void* VeskWritable() { return SearchList(); }

extern "C" void* CBEndVesk(void* pointer) { return pointer; }
