#include "win/frames.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "kernel/comm.h"
#include "kernel/compiler/lexer.h"
#include "kernel/toplevel/script.h"
#include "platform/timers/timers.h"
#include "win/channel.h"
#include "win/log.h"
#include "win/settings.h"
#include "win/sockets.h"
#include "win/timer.h"

namespace {

enum InputPhase : int32_t { PhaseLengthLow = 0, PhaseLengthHigh = 1, PhaseText = 2 };

constexpr char kSystemPrefix[] = "__@";
constexpr char kProxyRequest[] = "__@ProxyHttpRequestAuthentication";
constexpr char kProxyAnswer[] = "__@ProxyHttpAuthentication";
// Reads of the bytes a peer sent before it closed; far beyond any socket
// buffer, only there to bound the loop.
constexpr int kCloseDrainReads = 1 << 16;

constexpr int32_t kFrameWatchPeriodMs = 1000;
// The frame clock: milliseconds in 30 bits, differences taken in the same.
constexpr uint32_t kFrameClockMask = 0x3fffffff;

HostMessageCallback g_host_callback = nullptr;
int32_t g_frame_watch = -1;
SystemMessageHandler g_request_side = nullptr;
SystemMessageHandler g_answer_side = nullptr;

Value Field(const Machine* m, Value tuple, int32_t i) { return BlockGetField(m, RefBlock(tuple), i); }

int32_t RecordInt(const Machine* m, int32_t record, int32_t field) { return ValueInt(BlockGetField(m, record, field)); }

int NilEnvironment() {
  LogWrite(LogError, "Nil environment\n");
  return ERROR_AT_LINE(ErrSyntax);
}

// The bytes of a function name, one look-up a byte in every frame's check.
constexpr std::array<bool, 256> kIdentifierBytes = [] {
  std::array<bool, 256> bytes{};
  for (int c = 0; c < 256; c++)
    bytes[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  return bytes;
}();

enum class Verdict { kRun, kDrop, kClose };

// A whole frame with "__" in its length bytes: size is L + 2. The text must
// end with its NUL and hold no other NUL and no line feed (one command, and
// none that runs a function without the "__" in front), and its function
// name must fit the command reader's.
Verdict CheckFrame(const uint8_t* frame, int32_t size) {
  if (frame[size - 1] != 0) {
    LogWrite(LogInfo, "#HACK : message without its NUL\n");
    return Verdict::kClose;
  }
  int32_t name = 0;
  while (name < size && kIdentifierBytes[frame[name]]) name++;
  if (name > kIdentifierMax) {
    LogPrintf(LogInfo, "#HACK : function name of %d bytes\n", name);
    return Verdict::kClose;
  }
  // Two library scans, many bytes a step, instead of one byte by byte.
  size_t text = static_cast<size_t>(size - 1);
  const char* chars = reinterpret_cast<const char*>(frame);
  if (std::memchr(chars, '\n', text) != nullptr || strnlen(chars, text) != text) {
    LogWrite(LogInfo, "#HACK : line break or NUL inside a message\n");
    return Verdict::kDrop;
  }
  return Verdict::kRun;
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Runs a checked message text in the channel of channel_slot.
int RunMessage(Machine* m, int32_t channel_slot, const std::string& text, bool system_allowed) {
  MachineSetRoot(m, RootChannel, StackGetAt(m, channel_slot, 0));
  if (!StartsWith(text, kSystemPrefix)) return ScriptRun(m, text.c_str());
  SystemMessageHandler handler = nullptr;
  if (system_allowed && Channels().supervisor && StartsWith(text, kProxyRequest))
    handler = g_request_side;
  else if (system_allowed && StartsWith(text, kProxyAnswer))
    handler = g_answer_side;
  if (handler == nullptr) {
    LogWrite(LogInfo, "#HACK : system message dropped\n");
    return 0;
  }
  return handler(m, text.c_str());
}

int LogBadSize(int32_t length) {
  LogPrintf(LogInfo, "#HACK : bad size %x\n", static_cast<unsigned>(2 * (length + 2)));
  return 0;
}

bool ChannelClosed(const Machine* m, int32_t channel_slot) {
  return ChannelGetSocket(m, StackGetAt(m, channel_slot, 0)) < 0;
}

int CloseSlotChannel(Machine* m, int32_t channel_slot) {
  MachineSetRoot(m, RootChannel, StackGetAt(m, channel_slot, 0));
  return CloseCurrentChannel(m);
}

int ReceiveDatagram(Machine* m, int32_t channel_slot, const uint8_t* bytes, int32_t count, uint32_t address, int port) {
  char peer[kAddressBufferSize];
  FormatAddressPort(peer, sizeof peer, address, port);
  if (Mpushstrblox(m, peer) != 0) return ErrMemory;
  ChannelPopPeerName(m, StackGetAt(m, channel_slot, 0));
  if (count < 2 || count > kChannelReadSize || count != (bytes[0] | (bytes[1] << 8)) + 2) return 0;
  if (count - 2 < kFrameLengthMin) return LogBadSize(count - 2);
  uint8_t frame[kChannelReadSize];
  std::memcpy(frame, bytes, static_cast<size_t>(count));
  frame[0] = frame[1] = '_';
  if (CheckFrame(frame, count) != Verdict::kRun) return 0;
  return RunMessage(m, channel_slot, reinterpret_cast<const char*>(frame), false);
}

int Fail(Machine* m, int rc) {
  if (rc != 0) m->error = rc;
  return rc;
}

int32_t FrameClock() { return static_cast<int32_t>(PlatformTickCount() & kFrameClockMask); }

// The first channel with a frame under way, and whether its time is up;
// nil when no frame is under way.
Value FrameUnderWay(const Machine* m, bool* late) {
  uint32_t limit_ms = static_cast<uint32_t>(Settings().frame_time_limit) * 1000;
  Value found = kNil;
  for (Value c = MachineGetRoot(m, RootChannels); c != kNil; c = Field(m, c, 1)) {
    Value channel = Field(m, c, 0);
    int32_t record = ChannelRecord(m, channel);
    if (record < 0 || RecordInt(m, record, ConnSocket) < 0 || RecordInt(m, record, ConnInputPhase) == PhaseLengthLow ||
        ChannelIsDatagram(m, channel))
      continue;
    uint32_t elapsed = static_cast<uint32_t>(FrameClock() - RecordInt(m, record, ConnFrameStart)) & kFrameClockMask;
    *late = elapsed >= limit_ms;
    if (*late) return channel;
    found = channel;
  }
  return found;
}

int FrameWatchTick(int32_t index, uintptr_t context) {
  Machine* m = reinterpret_cast<Machine*>(context);
  bool late = false;
  Value channel;
  while ((channel = FrameUnderWay(m, &late)) != kNil && late) {
    LogPrintf(LogError, "(!) channel of socket %d closed: a frame still unfinished after %d s\n",
              ChannelGetSocket(m, channel), Settings().frame_time_limit);
    MachineSetRoot(m, RootChannel, channel);
    if (int rc = CloseCurrentChannel(m); rc != 0) return Fail(m, rc);
  }
  if (channel == kNil) {
    DeletePeriodicTimer(index);
    g_frame_watch = -1;
  }
  return 0;
}

// A frame begins: its time runs from now, and the watch looks at it.
void FrameBegins(Machine* m, int32_t record) {
  BlockSetField(m, record, ConnFrameStart, IntValue(FrameClock()));
  if (g_frame_watch < 0)
    g_frame_watch = StartPeriodicTimer(kFrameWatchPeriodMs, reinterpret_cast<uintptr_t>(m), FrameWatchTick);
}

// The size L + 2 of a frame whose length bytes and text are all in the
// count bytes, its length within the bounds; 0 otherwise.
int32_t WholeFrameSize(const uint8_t* bytes, int32_t count) {
  if (count < 2) return 0;
  int32_t length = bytes[0] | (bytes[1] << 8);
  if (length < kFrameLengthMin || length > kFrameLengthMax || length + 2 > count) return 0;
  return length + 2;
}

// Checks a whole frame, "__" in its length bytes, and runs it: 0 or the
// message's error. A channel the check or the message closed ends the
// reading at the reader's next step.
int RunFrame(Machine* m, int32_t channel_slot, std::string* text) {
  Verdict verdict = CheckFrame(reinterpret_cast<const uint8_t*>(text->data()), static_cast<int32_t>(text->size()));
  if (verdict == Verdict::kClose) return CloseSlotChannel(m, channel_slot);
  if (verdict == Verdict::kDrop) return 0;
  text->pop_back();  // the NUL
  return RunMessage(m, channel_slot, *text, true);
}

// The reader: length low byte, length high byte, then the text into an
// input buffer of exactly L + 2 bytes whose first two hold "__".
int ReceiveStream(Machine* m, int32_t channel_slot, const uint8_t* bytes, int32_t count) {
  for (int32_t i = 0; i < count;) {
    // A message may have closed the channel: the rest is not its to run.
    int32_t record = ChannelRecord(m, StackGetAt(m, channel_slot, 0));
    Value socket = record < 0 ? kNil : BlockGetField(m, record, ConnSocket);
    if (socket == kNil || ValueInt(socket) < 0) return 0;
    switch (RecordInt(m, record, ConnInputPhase)) {
      case PhaseLengthLow:
        FrameBegins(m, record);
        if (int32_t size = WholeFrameSize(bytes + i, count - i); size > 0) {
          // All of it is here: read from the bytes, with no input buffer.
          BlockSetField(m, record, ConnInputLength, IntValue(size));
          BlockSetField(m, record, ConnInputPosition, IntValue(size));
          std::string text(static_cast<size_t>(size), '_');
          std::memcpy(text.data() + 2, bytes + i + 2, static_cast<size_t>(size - 2));
          i += size;
          if (int rc = RunFrame(m, channel_slot, &text); rc != 0) return rc;
          break;
        }
        BlockSetField(m, record, ConnInputLength, IntValue(bytes[i++]));
        BlockSetField(m, record, ConnInputPhase, IntValue(PhaseLengthHigh));
        break;
      case PhaseLengthHigh: {
        int32_t length = RecordInt(m, record, ConnInputLength) + 256 * bytes[i++];
        BlockSetField(m, record, ConnInputPhase, IntValue(PhaseLengthLow));
        if (length < kFrameLengthMin || length > kFrameLengthMax) {
          LogBadSize(length);
          return CloseSlotChannel(m, channel_slot);
        }
        int32_t buffer = BlockAlloc(m, (length + 2 + 3) / 4, kRawBlock);
        if (buffer < 0) return ErrMemory;
        BlockData(m, buffer)[0] = BlockData(m, buffer)[1] = '_';
        record = ChannelRecord(m, StackGetAt(m, channel_slot, 0));
        BlockSetField(m, record, ConnInputBuffer, RefValue(buffer));
        BlockSetField(m, record, ConnInputLength, IntValue(length + 2));
        BlockSetField(m, record, ConnInputPosition, IntValue(2));
        BlockSetField(m, record, ConnInputPhase, IntValue(PhaseText));
        break;
      }
      default: {
        int32_t size = RecordInt(m, record, ConnInputLength);
        int32_t position = RecordInt(m, record, ConnInputPosition);
        int32_t buffer = RefBlock(BlockGetField(m, record, ConnInputBuffer));
        int32_t n = std::min(count - i, size - position);
        std::memcpy(BlockData(m, buffer) + position, bytes + i, static_cast<size_t>(n));
        i += n;
        position += n;
        BlockSetField(m, record, ConnInputPosition, IntValue(position));
        if (position < size) break;
        // The reader starts over before the message runs, whatever it does.
        std::string text(reinterpret_cast<const char*>(BlockData(m, buffer)), static_cast<size_t>(size));
        BlockSetField(m, record, ConnInputBuffer, kNil);
        BlockSetField(m, record, ConnInputPhase, IntValue(PhaseLengthLow));
        if (int rc = RunFrame(m, channel_slot, &text); rc != 0) return rc;
        break;
      }
    }
  }
  return 0;
}

// Runs "_connected" for a channel still new; false when that closed it.
bool ConfirmConnection(Machine* m, int32_t channel_slot, int* rc) {
  int32_t record = ChannelRecord(m, StackGetAt(m, channel_slot, 0));
  if (RecordInt(m, record, ConnState) != StateNew) return true;
  *rc = ScriptRun(m, "_connected");
  if (*rc != 0 || ChannelClosed(m, channel_slot)) return false;
  BlockSetField(m, ChannelRecord(m, StackGetAt(m, channel_slot, 0)), ConnState, IntValue(StateConnected));
  return true;
}

// A peer that leaves more than the bound unread loses its channel; the
// queue goes with it, so the heap and the other channels are spared.
int CloseOverfullChannel(Machine* m, int32_t record, int32_t socket) {
  LogPrintf(LogError, "(!) channel of socket %d closed: its peer left over %d bytes unread\n", socket,
            Settings().channel_queue_max);
  BlockSetField(m, record, ConnOutputQueue, kNil);
  BlockSetField(m, record, ConnOutputTail, kNil);
  BlockSetField(m, record, ConnQueuedWords, IntValue(0));
  BlockSetField(m, record, ConnSentCount, IntValue(0));
  return CloseCurrentChannel(m);
}

// Sends a message at once when nothing waits before it on a connected
// stream channel that may take it: true when the peer took all of it. A part
// sent is counted, for the queue to send the rest.
bool SendAtOnce(Machine* m, Value comm) {
  Value channel = MachineGetRoot(m, RootChannel);
  int32_t record = channel == kNil ? -1 : ChannelRecord(m, channel);
  if (record < 0 || BlockGetField(m, record, ConnOutputQueue) != kNil ||
      RecordInt(m, record, ConnState) != StateConnected)
    return false;
  int32_t socket = RecordInt(m, record, ConnSocket);
  int32_t queued = RecordInt(m, record, ConnQueuedWords);
  Value limit = BlockGetField(m, record, ConnOutputLimit);
  if (socket < 0 || 4 * (static_cast<int64_t>(queued) + BlockSize(m, RefBlock(comm))) > Settings().channel_queue_max ||
      (limit != kNil && 2 + queued > ValueInt(limit)))
    return false;
  int32_t total = CommLength(m, comm) + 2;
  int n = SocketSend(socket, BlockData(m, RefBlock(comm)), total);
  if (n > 0 && n < total) BlockSetField(m, record, ConnSentCount, IntValue(n));
  return n == total;
}

}  // namespace

void SetHostMessageCallback(HostMessageCallback callback) { g_host_callback = callback; }

void FrameWatchReset() { g_frame_watch = -1; }
HostMessageCallback GetHostMessageCallback() { return g_host_callback; }

void SetSystemMessageHandlers(SystemMessageHandler request_side, SystemMessageHandler answer_side) {
  g_request_side = request_side;
  g_answer_side = answer_side;
}

int ChannelReceive(Machine* m, const uint8_t* bytes, int32_t count, uint32_t address, int port) {
  Value channel = MachineGetRoot(m, RootChannel);
  if (channel == kNil) return Fail(m, NilEnvironment());
  if (ChannelRecord(m, channel) < 0) return 0;
  int32_t entry = StackGetTop(m);
  if (StackPush(m, channel) != 0) return Fail(m, ErrMemory);
  int32_t slot = StackGetTop(m);
  int rc = 0;
  // Looked up again after the push, which may have moved the blocks.
  if (RecordInt(m, ChannelRecord(m, StackGetAt(m, slot, 0)), ConnState) == StateDatagram)
    rc = ReceiveDatagram(m, slot, bytes, count, address, port);
  else if (ConfirmConnection(m, slot, &rc))
    rc = ReceiveStream(m, slot, bytes, count);
  StackSetTop(m, entry);
  return Fail(m, rc);
}

int QueueChannelMessage(Machine* m) {
  int32_t entry = StackGetTop(m);
  // The queue's cell is readied first, with the room its block takes (the
  // same requests, failing the same way, as making it): a message sent in
  // part always finds its place in the queue.
  if (StackPush(m, kNil) != 0 || StackPush(m, IntValue(2)) != 0 || HeapEnsure(m, 2, 2 + kBlockHeaderWords) != 0) {
    StackSetTop(m, entry + 1);
    return ErrMemory;
  }
  if (SendAtOnce(m, StackPeek(m, 2))) {
    StackSetTop(m, entry + 1);
    return 0;
  }
  if (StackMakeTuple(m) != 0) {
    StackSetTop(m, entry + 1);
    return ErrMemory;
  }
  Value cell = StackPull(m);
  StackSetTop(m, entry + 1);
  Value channel = MachineGetRoot(m, RootChannel);
  if (channel == kNil) return NilEnvironment();
  int32_t record = ChannelRecord(m, channel);
  if (record < 0) return 0;
  int32_t socket = RecordInt(m, record, ConnSocket);
  if (socket < 0) {
    Value comm = Field(m, cell, 0);
    if (socket == kBootChannelSocket && g_host_callback != nullptr && CommLength(m, comm) > 0) {
      std::string text(reinterpret_cast<const char*>(BlockData(m, RefBlock(comm))) + 2,
                       static_cast<size_t>(CommLength(m, comm)));
      g_host_callback(text.c_str());
    }
    return 0;
  }
  int32_t queued = RecordInt(m, record, ConnQueuedWords);
  int32_t words = BlockSize(m, RefBlock(Field(m, cell, 0)));
  if (4 * (static_cast<int64_t>(queued) + words) > Settings().channel_queue_max)
    return CloseOverfullChannel(m, record, socket);
  int32_t waiting = 2 + queued;
  Value tail = BlockGetField(m, record, ConnOutputTail);
  if (tail == kNil)
    BlockSetField(m, record, ConnOutputQueue, cell);
  else
    BlockSetField(m, RefBlock(tail), 1, cell);
  BlockSetField(m, record, ConnOutputTail, cell);
  BlockSetField(m, record, ConnQueuedWords, IntValue(queued + words));
  Value limit = BlockGetField(m, record, ConnOutputLimit);
  if (limit != kNil && waiting > ValueInt(limit)) {
    LogPrintf(LogInfo, "problemSock %d\n", socket);
    return 0;
  }
  if (RecordInt(m, record, ConnState) != StateConnected) return 0;
  return FlushChannelOutput(m);
}

int FlushChannelOutput(Machine* m) {
  Value channel = MachineGetRoot(m, RootChannel);
  if (channel == kNil) return Fail(m, NilEnvironment());
  int32_t record = ChannelRecord(m, channel);
  if (record < 0 || RecordInt(m, record, ConnSocket) < 0 || ChannelIsDatagram(m, channel)) return 0;
  int32_t entry = StackGetTop(m);
  if (StackPush(m, channel) != 0) return Fail(m, ErrMemory);
  int32_t slot = StackGetTop(m);
  int rc = 0;
  if (ConfirmConnection(m, slot, &rc)) {
    record = ChannelRecord(m, StackGetAt(m, slot, 0));
    BlockSetField(m, record, ConnState, IntValue(StateConnected));
    int32_t socket = RecordInt(m, record, ConnSocket);
    for (Value queue; (queue = BlockGetField(m, record, ConnOutputQueue)) != kNil;) {
      Value comm = Field(m, queue, 0);
      int32_t total = CommLength(m, comm) + 2;
      int32_t sent = RecordInt(m, record, ConnSentCount);
      int n = SocketSend(socket, BlockData(m, RefBlock(comm)) + sent, total - sent);
      if (n < 0) {
        LogPrintf(LogInfo, "problemSock %d\n", socket);
        break;
      }
      if (n == 0) {
        LogWrite(LogWarning, "UNCOMPLETED WRITE\n");
        BlockSetField(m, record, ConnState, IntValue(StateWriteBlocked));
        break;
      }
      if (sent + n < total) {
        BlockSetField(m, record, ConnSentCount, IntValue(sent + n));
      } else {
        BlockSetField(m, record, ConnSentCount, IntValue(0));
        BlockSetField(m, record, ConnOutputQueue, Field(m, queue, 1));
        if (Field(m, queue, 1) == kNil) BlockSetField(m, record, ConnOutputTail, kNil);
        int32_t left = RecordInt(m, record, ConnQueuedWords) - BlockSize(m, RefBlock(comm));
        BlockSetField(m, record, ConnQueuedWords, IntValue(left));
      }
    }
  }
  StackSetTop(m, entry);
  return Fail(m, rc);
}

int DispatchSocketEvent(Machine* m, int32_t socket, uint32_t event, int error) {
  if (error != 0) {
    LogPrintf(LogWarning, "Error #%d on socket #%d\n", error, socket);
    if (SelectChannelBySocket(m, socket) == 0) CloseCurrentChannel(m);
    return -1;
  }
  uint8_t buffer[kChannelReadSize + 1];
  uint32_t address = 0;
  int port = 0;
  switch (event) {
    case kSockEventRead: {
      LogPrintf(LogDebug, "READ %d\n", socket);
      int count = SocketReceiveFrom(socket, buffer, kChannelReadSize, &address, &port);
      if (SelectChannelBySocket(m, socket) != 0) return 0;
      // A datagram over the buffer, or an empty one, is no end of the channel.
      if (count < 0 && ChannelIsDatagram(m, MachineGetRoot(m, RootChannel))) {
        LogPrintf(LogInfo, "datagram dropped: empty or over %d bytes\n", kChannelReadSize);
        return 0;
      }
      if (count < 0) {
        CloseCurrentChannel(m);
        LogWrite(LogWarning, "READ_CLOSE\n");
        return -1;
      }
      ChannelReceive(m, buffer, count, address, port);
      LogWrite(LogDebug, "READ_OK\n");
      return 0;
    }
    case kSockEventWrite:
      LogPrintf(LogDebug, "WRITE %d\n", socket);
      if (SelectChannelBySocket(m, socket) != 0) return 0;
      FlushChannelOutput(m);
      LogWrite(LogDebug, "WRITE_OK\n");
      return 0;
    case kSockEventAccept:
      LogPrintf(LogDebug, "ACCEPT %d\n", socket);
      if (SelectServerBySocket(m, socket) != 0) return 0;
      AcceptConnection(m, socket);
      LogWrite(LogDebug, "ACCEPT_OK\n");
      return 0;
    case kSockEventClose: {
      LogPrintf(LogDebug, "CLOSE %d\n", socket);
      if (SelectChannelBySocket(m, socket) != 0) return -1;
      int32_t entry = StackGetTop(m);
      if (StackPush(m, MachineGetRoot(m, RootChannel)) != 0) return -1;
      int32_t slot = StackGetTop(m);
      // Everything the peer sent before it closed is read and run.
      for (int reads = 0; reads < kCloseDrainReads && !ChannelClosed(m, slot); reads++) {
        int count = SocketReceiveFrom(socket, buffer, kChannelReadSize, &address, &port);
        if (count <= 0) break;
        MachineSetRoot(m, RootChannel, StackGetAt(m, slot, 0));
        if (ChannelReceive(m, buffer, count, address, port) != 0) break;
      }
      if (!ChannelClosed(m, slot)) CloseSlotChannel(m, slot);
      StackSetTop(m, entry);
      return -1;
    }
    default: return 0;
  }
}
