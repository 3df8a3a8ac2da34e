#include "support/fuzz_machine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/heap_check.h"
#include "kernel/collector.h"
#include "kernel/toplevel/baselib.h"
#include "kernel/toplevel/loadpak.h"
#include "platform/sockets/sockets.h"
#include "win/channel.h"
#include "win/log.h"
#include "win/machine_start.h"

namespace {

// VESK_FUZZ_LOG=1 shows the machine's log on standard error, for reading
// what an input does.
const bool g_log_shown = [] {
  if (std::getenv("VESK_FUZZ_LOG") != nullptr)
    LogAddTap(
        +[](void*, int, const char* text) { std::fputs(text, stderr); }, nullptr);
  return true;
}();

constexpr long kCheckEvery = 16;
// Bytes of each input kept for a heap fault's report (libFuzzer's inputs
// stay far below).
constexpr size_t kKeptInputMax = 1 << 16;

// The peer environment stays in this slot below every input's values.
int32_t g_peer_env_slot = 0;

}  // namespace

void FuzzFail(const char* what) {
  std::fprintf(stderr, "fuzz: %s\n", what);
  std::abort();
}

Machine* FuzzMachine() {
  static Machine* m = [] {
    Machine* started = ProcessMachine();
    if (MachineInit(started, kMachineStartWords) != 0) FuzzFail("the machine does not start");
    return started;
  }();
  return m;
}

NativeFunction FuzzNative(Machine* m, const char* name) {
  Value f = SystemEnvFind(m, name);
  if (f == -1 || !ValueIsRef(f)) FuzzFail(name);
  NativeFunction native = NativeEntryFunction(m, RefBlock(BlockGetField(m, RefBlock(f), FunCode)));
  if (native == nullptr) FuzzFail(name);
  return native;
}

void FuzzCallOnBytes(Machine* m, NativeFunction f, std::string_view bytes) {
  int32_t before = StackGetTop(m);
  if (StackPushBuffer(m, bytes.data(), static_cast<int32_t>(bytes.size())) != 0) FuzzFail("no room for the input");
  // Running out of heap is an answer a native may give; nothing else is.
  int rc = f(m);
  FUZZ_CHECK(rc == 0 || rc == ErrMemory);
  if (rc != 0) {
    m->error = 0;
    StackSetTop(m, before - 1);
    StackPoke(m, 0, kNil);
  }
  FUZZ_CHECK(StackGetTop(m) == before - 1);
}

bool FuzzPopBytes(Machine* m, std::string* bytes) {
  Value v = StackPull(m);
  if (v == kNil) return false;
  *bytes = StringBytes(m, v);
  return true;
}

void FuzzCheckHeap(Machine* m, std::string_view input) {
  // A collection and a check cost far more than most inputs: they run on a
  // stride, and the inputs between two checks are kept for the report. The
  // room for them is taken once: libFuzzer reads an input that allocates
  // more than it frees as a leak to look for.
  static const long every = [] {
    const char* text = std::getenv("VESK_FUZZ_CHECK_EVERY");
    long n = text != nullptr ? std::strtol(text, nullptr, 10) : kCheckEvery;
    return n > 0 ? n : 1;
  }();
  static std::vector<std::vector<char>> since_check(static_cast<size_t>(every), std::vector<char>(kKeptInputMax));
  static std::vector<size_t> sizes(static_cast<size_t>(every));
  static long kept = 0;
  sizes[kept] = std::min(input.size(), kKeptInputMax);
  std::copy_n(input.data(), sizes[kept], since_check[kept].data());
  if (++kept < every) return;
  kept = 0;
  FUZZ_CHECK(HeapCollect(m) == 0);
  std::string fault = HeapFault(m, false);
  if (fault.empty()) return;
  for (long i = 0; i < every; i++) {
    char name[32];
    std::snprintf(name, sizeof name, "heap-fault-%02ld", i);
    std::ofstream(name, std::ios::binary).write(since_check[i].data(), static_cast<std::streamsize>(sizes[i]));
  }
  FuzzFail(fault.c_str());
}

int32_t FuzzPeerOpen(Machine** machine) {
  static Machine* m = [] {
    Machine* started = FuzzMachine();
    if (StackPush(started, MachineGetRoot(started, RootSystemEnv)) != 0 ||
        PackageLoad(started, VESK_FUZZ_PEER, "peer.pkg") != 0)
      FuzzFail("peer.pkg does not load");
    g_peer_env_slot = StackGetTop(started);
    return started;
  }();
  *machine = m;
  // [address nil, script nil, env] -> [Chn], an unplugged channel moved to
  // a socket of its own.
  if (StackPush(m, kNil) != 0 || StackPush(m, kNil) != 0 || StackPush(m, StackGetAt(m, g_peer_env_slot, 0)) != 0 ||
      OpenChannel(m) != 0)
    FuzzFail("no channel");
  int32_t slot = StackGetTop(m);
  ChannelListRemove(m, StackGetAt(m, slot, 0));
  Sock s = SockOpen(SockType::kStream);
  if (s < 0) FuzzFail("no socket");
  ChannelSetSocket(m, StackGetAt(m, slot, 0), s);
  MachineSetRoot(m, RootChannel, StackGetAt(m, slot, 0));
  if (ChannelListAdd(m) != 0) FuzzFail("no room for the channel");
  return slot;
}

void FuzzPeerEnd(int32_t slot, std::string_view input) {
  Machine* m = FuzzMachine();
  // A peer may leave the machine's error set (a division by zero in a
  // function it called ends the machine); the next input starts clean.
  m->error = 0;
  Value channel = StackGetAt(m, slot, 0);
  if (ChannelGetSocket(m, channel) >= 0) {
    MachineSetRoot(m, RootChannel, channel);
    CloseCurrentChannel(m);
    m->error = 0;
  }
  MachineSetRoot(m, RootChannel, kNil);
  StackSetTop(m, slot + 1);
  FuzzCheckHeap(m, input);
}
