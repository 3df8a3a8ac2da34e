/*
 * Brings up the process's one machine, runs its first script and decides when it is finished.
 * MachineStart initialises the heap, partitions and packages through MachineInit, has
 * BuildBootTexts turn the settings into two texts, then runs the boot text in a channel of its
 * own. The starter script is only stored in the settings here. Afterwards MachineCheckDead is the
 * place where an error, or the lack of remaining work, ends the machine. The machine, its state
 * and the supervisor flag are process-wide, so the order of these steps matters.
 */
#include "win/machine_start.h"

#include <cstdio>
#include <cstring>

#include "kernel/comm.h"
#include "kernel/env.h"
#include "kernel/rights.h"
#include "kernel/toplevel/baselib.h"
#include "kernel/toplevel/script.h"
#include "kernel/veskobj.h"
#include "kernel/vm/interp.h"
#include "win/channel.h"
#include "win/channel_natives.h"
#include "win/host_calls.h"
#include "win/log.h"
#include "win/partition.h"
#include "win/plugins.h"
#include "win/quota_sweep.h"
#include "win/settings.h"
#include "win/sockets.h"

namespace {

Machine g_machine{};
int32_t g_state = 0;
bool g_supervisor = false;

constexpr char kAddressPrefix[] = "vesk://";
constexpr char kSupervisorBoot[] =
    "_load \"locked/lib/common.pkg\"\n"
    "_load \"locked/lib/locale.pkg\"\n"
    "_load \"locked/lib/treeview.pkg\"\n"
    "_load \"locked/lib/texteditor.pkg\"\n"
    "_load \"locked/supervisor.pkg\"\n";

// The length test comes first, because the subtraction would wrap for a text shorter than the
// suffix.
bool EndsWith(const std::string& text, const char* suffix) {
  size_t n = std::strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

std::string Quoted(const std::string& bytes) {
  std::string out;
  AppendQuotedLiteral(&out, bytes);
  return out;
}

// Accepts both kinds of slash: "apps/demo.pkg" gives 5, and a path without a slash gives 0, so the
// whole path is the name and the directory part is empty.
size_t BaseNameStart(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? 0 : slash + 1;
}

// The port goes in as decimal text after a colon, so port 2000 becomes ":2000", whereas the
// supervisor's main gets it in hexadecimal.
std::string SlaveBoot(const HostSettings& s, const std::string& name) {
  return "_load \"locked/scriptstart.pkg\"\nmain " + Quoted(":" + std::to_string(s.port)) + " " + Quoted(name);
}

std::FILE* OpenScript(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) LogPrintf(LogError, "(!) cannot open the script %s\n", path.c_str());
  return f;
}

// The file's bytes, which must leave room for the buffer's NUL; false when
// it cannot be read or is too long.
bool ReadScriptFile(const std::string& path, std::string* text) {
  std::FILE* f = OpenScript(path);
  if (f == nullptr) return false;
  text->resize(kStarterScriptSize);
  size_t n = std::fread(text->data(), 1, kStarterScriptSize, f);
  std::fclose(f);
  // The read asks for one byte more than is allowed, so a full count of 15360 means the file is
  // too long; 15359 bytes is the longest script accepted.
  if (n >= kStarterScriptSize) {
    LogPrintf(LogError, "(!) the script %s is longer than %zu bytes\n", path.c_str(), kStarterScriptSize - 1);
    return false;
  }
  text->resize(n);
  return true;
}

// A package's script loads it by its base name, so its directory is searched
// last, after every configured partition.
void AddScriptDirectory(HostSettings* s) {
  const std::string& path = s->script_path;
  size_t start = BaseNameStart(path);
  std::string dir = path.substr(0, start);
  // A relative directory is anchored with "./": "demo.pkg" gives "./", "apps/demo.pkg" gives
  // "./apps/", while "/opt/demo.pkg" keeps "/opt/".
  if (dir.empty() || dir[0] != '/') dir = "./" + dir;
  s->disks.push_back({dir, ""});
}

// Indexing an empty argument is allowed and yields the NUL, so a missing argument simply does not
// count as '$'.
bool ScriptIsFile(const HostSettings& s) { return !s.script_path.empty() && s.script_argument[0] == '$'; }

// The text decoded as the base native webtostr decodes it; false on failure.
bool WebDecode(Machine* m, const std::string& text, std::string* out) {
  // The native runs on a pushed copy of the text and leaves its answer on the top. The bytes are
  // copied out before the height is restored, and the restore happens on failure too, so the
  // caller's stack is unchanged either way.
  int32_t entry = StackGetTop(m);
  bool ok = StackPushBuffer(m, text.data(), static_cast<int32_t>(text.size())) == 0 && Native_webtostr(m) == 0 &&
            StackPeek(m, 0) != kNil;
  if (ok) *out = StringBytes(m, StackPeek(m, 0));
  StackSetTop(m, entry);
  return ok;
}

// A channel list cell holds the channel in field 0 and the next cell in field 1.
int32_t ChannelSocket(Machine* m, Value cell) { return ChannelGetSocket(m, BlockGetField(m, RefBlock(cell), 0)); }

}  // namespace

Machine* ProcessMachine() { return &g_machine; }

int32_t& MachineState() { return g_state; }

bool SupervisorMode() { return g_supervisor; }
void SupervisorModeSet(bool on) { g_supervisor = on; }

// The heap must exist before anything is pushed, and the partition list is rebuilt before the
// system packages are registered. A failing step returns its code at once and leaves the earlier
// steps as they are.
int MachineInit(Machine* m, int32_t words) {
  // The system's own log texts, kept in their language.
  LogPrintf(LogAlways, "masque d'affichage : %x\n", static_cast<unsigned>(Settings().echo));
  LogWrite(LogTrace, "initialisation de vesk\n");
  if (int rc = HeapInit(m, words); rc != 0) return rc;
  ObjectTablesReset();
  // These three nil slots go below whatever the package registration pushes and the five further
  // down go above it, so the order of the pushes fixes where each slot lies.
  for (int i = 0; i < 3; i++)
    if (StackPush(m, kNil) != 0) return ErrMemory;
  LogWrite(LogTrace, "recherche des repertoires de packages\n");
  PartitionListFree();
  BuildPartitionList();
  ChannelNativesReset();
  ChannelCountersReset();
  LogWrite(LogTrace, "chargement des packages systeme\n");
  if (int rc = RegisterSystemPackages(m); rc != 0) return rc;
  LogPrintf(LogTrace, "fin chargement des packages systeme = %d\n", NativeCounter());
  for (int i = 0; i < 5; i++)
    if (StackPush(m, kNil) != 0) return ErrMemory;
  // The base is taken last, so that it marks the stack height with all the slots above already in
  // place.
  m->base = m->top;
  return 0;
}

int BuildBootTexts(Machine* m, HostSettings* s, std::string* boot, std::string* starter) {
  starter->clear();
  if (s->script_path.empty()) {
    s->script_path = "vesk.vesk";
    s->script_argument = "$";
    char call[32];
    // Port 2000 gives "main 7d0". The longest call, with eight hexadecimal digits, takes 15 bytes
    // with its NUL and fits the buffer.
    std::snprintf(call, sizeof call, "main %x\n", static_cast<unsigned>(s->port));
    *boot = std::string(kSupervisorBoot) + call;
  } else if (s->script_argument[0] == '$') {
    size_t start = BaseNameStart(s->script_path);
    std::string name = s->script_path.substr(start);
    *boot = SlaveBoot(*s, name);
    LogPrintf(LogTrace, "ouverture script %s\n", s->script_path.c_str());
    if (EndsWith(name, ".pkg")) {
      // A package is loaded from its directory rather than run as commands.
      std::FILE* f = OpenScript(s->script_path);
      // The package is opened only to find out now whether it can be read; its content is loaded
      // later by base name, through the directory AddScriptDirectory added.
      if (f == nullptr) return -1;
      std::fclose(f);
      *starter = "_load " + Quoted(name) + "\nmain\n";
    } else if (!ReadScriptFile(s->script_path, starter)) {
      return -1;
    }
  } else if (s->script_argument.compare(0, sizeof kAddressPrefix - 1, kAddressPrefix) != 0) {
    *boot = SlaveBoot(*s, s->script_path);
    LogWrite(LogTrace, "script en parametre\n");
    if (!WebDecode(m, s->script_argument, starter)) return -1;
  } else {
    *boot = SlaveBoot(*s, s->script_path);
    LogWrite(LogTrace, "std user\n");
    *starter = "_load \"locked/urlstart.pkg\"\nmain " + Quoted(s->script_argument) + " NIL NIL";
  }
  // Equality is refused as well, because the NUL needs the last byte of the buffer.
  if (boot->size() >= kBootTextSize || starter->size() >= kStarterScriptSize) {
    LogWrite(LogError, "(!) boot text too long\n");
    return -1;
  }
  return 0;
}

int MachineStart() {
  Machine* m = &g_machine;
  HostSettings& s = Settings();
  // Has to be read before BuildBootTexts, which fills in a script path for the supervisor and
  // would make this test false.
  g_supervisor = s.script_path.empty();
  Channels().supervisor = g_supervisor;
  // Comes before MachineInit, since that is where the partition list is built.
  if (ScriptIsFile(s)) AddScriptDirectory(&s);
  LogPrintf(LogTrace, "initialisation %d\n", kMachineStartWords);
  if (MachineInit(m, kMachineStartWords) != 0) return -1;
  std::string boot;
  if (BuildBootTexts(m, &s, &boot, &s.starter_script) != 0) return -1;
  // A failing boot text is not reported as -1. Its code is left in the machine's error, where the
  // dead test finds it.
  m->error = OpenScriptChannel(m, nullptr, boot.c_str());
  MachineCheckDead(kDeadAfterStart);
  // The supervisor keeps the cache to its quota, once per process.
  static bool sweeping = false;
  // The flag is set only when the thread has started, so after a failure a later start in the same
  // process tries again.
  if (g_supervisor && !sweeping && CachePartition() != nullptr)
    sweeping = StartQuotaThread(CachePartition()->path, CachePartition()->quota) == 0;
  // Without RightM the cache is switched on, but only after the boot text has run, because an
  // active cache restricts natives such as _refine and _deletepack.
  if ((Rights() & RightM) == 0) {
    CacheActivate();
    PackCookieSet("__");
  }
  return 0;
}

// An error takes precedence over the channel test, so 1 is returned for a machine that simply ran
// out of channels and servers.
int32_t MachineIsDead(const Machine* m) {
  if (m->error != 0) return m->error;
  return MachineGetRoot(m, RootChannels) == kNil && MachineGetRoot(m, RootServers) == kNil ? 1 : 0;
}

// Walks the channel list and stops at the first channel that still counts as work; an empty list
// with no server is done.
bool ScriptWorkDone(Machine* m) {
  if (MachineGetRoot(m, RootServers) != kNil) return false;
  for (Value cell = MachineGetRoot(m, RootChannels); cell != kNil; cell = BlockGetField(m, RefBlock(cell), 1)) {
    int32_t socket = ChannelSocket(m, cell);
    // The sign test keeps a channel with a negative socket from passing as the life channel when
    // the life socket has the same negative value.
    if (socket == LifeSocket() && socket >= 0) continue;
    // The boot channel is ignored only while no object belongs to it; a timer or a window made by
    // the script keeps the machine alive.
    if (socket == kBootChannelSocket && ObjectFindByChannel(m, BlockGetField(m, RefBlock(cell), 0)) < 0) continue;
    return false;
  }
  return true;
}

int MachineCheckDead(int where) {
  // Before the start and after the end the state is not 1, so a late call from an event does
  // nothing.
  if (g_state != 1) return 0;
  Machine* m = &g_machine;
  int32_t code = MachineIsDead(m);
  // Work is done only between events: a native that makes an object (a
  // window sends messages as it is made) has not made it yet.
  if (code == 0 && !g_supervisor && InterpreterNestedRuns() == 0 && ScriptWorkDone(m)) code = 1;
  if (code == 0) return 0;
  LogPrintf(LogError, "Dead Vesk Machine %d (%d)\n", code, where);
  LogMachineError(code);
  // Running out of work (code 1) and ErrClosedMachine end with status 0, other errors with -1.
  HostEndMachine(code > 0 || code == ErrClosedMachine ? 0 : -1);
  return 0;
}

// Pushes address, script and environment in the order OpenChannel takes them. Resetting the height
// afterwards drops whatever is left, including a partly completed set of pushes.
int OpenScriptChannel(Machine* m, const char* address, const char* script) {
  int32_t entry = StackGetTop(m);
  int rc = Mpushstrblox(m, address) != 0 || Mpushstrblox(m, script) != 0 ||
                   StackPush(m, MachineGetRoot(m, RootSystemEnv)) != 0
               ? ErrMemory
               : OpenChannel(m);
  StackSetTop(m, entry);
  return rc;
}

// Runs the text with the host channel selected, then puts the previous channel back, so a delivery
// between events does not change what the script regards as current.
int HostMessageDeliver(Machine* m, const char* text) {
  LogPrintf(LogDebug, "receive message : %s\n", text);
  if (StackPush(m, MachineGetRoot(m, RootChannel)) != 0) return 0;
  // Taken after the push, this is the index of the saved channel's slot. The stack grows towards
  // lower indexes, so saved + 1 below is the height before the push.
  int32_t saved = StackGetTop(m);
  if (SelectChannelBySocket(m, HostChannelSocket()) == 0) ScriptRun(m, text);
  // The channel is read back from the stack and not from a local variable, because the script may
  // have allocated and moved blocks.
  MachineSetRoot(m, RootChannel, StackGetAt(m, saved, 0));
  StackSetTop(m, saved + 1);
  return 0;
}
