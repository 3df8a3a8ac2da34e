// wave.pkg: media players, each an MCI window (platform/media) under a
// script window and an "OBJTYPAVMEDIA" object whose handle is that window;
// every native is one or two messages to it. Mode changes come back to the
// parent window as kMciWndNotifyMode, whose hook runs the mode reflex.
#include <algorithm>
#include <cstdint>
#include <string>

#include "handle_block.h"
#include "kernel/log.h"
#include "native_args.h"
#include "pack_paths.h"
#include "packages.h"
#include "platform/handles/address_table.h"
#include "platform/media/mci_window.h"
#include "platform/messages/window_state.h"
#include "plugin.h"
#include "registration.h"
#include "script_strings.h"

namespace {

// No play bar, no menu, mode notifications, no error dialog, no open dialog.
constexpr uint32_t kPlayerFlags =
    kMciWndNoPlaybar | kMciWndNoMenu | kMciWndNotifyModeFlag | kMciWndNoErrorDialog | kMciWndNoOpen;

// The kernel's number for the players' object type, set by RegisterWavePackage. While it is still
// -1 PlayerWindow finds no player at all, and creation, the reflex setter and the mode hook all
// pass this same number, so registration has to run first.
int32_t media_type = -1;

// The player's window: the integer must name a player's object, so that no
// script sends these messages to another window.
WndHandle PlayerWindow(Machine* m, Value v) {
  // Both cases give 0, which OnPlayer turns into a nil answer.
  if (v == kNil || media_type < 0) return 0;
  // A player's object is registered under its window handle, so one number serves as both: finding
  // the object proves the integer is a player's, and the integer itself is then the window. A
  // negative index means no such object.
  int32_t handle = ValueInt(v);
  return Kernel()->ObjectFindByHandle(m, media_type, handle) >= 0 ? static_cast<WndHandle>(handle) : 0;
}

// Sends a message whose lparam refers to memory. The pointer travels as a 32-bit handle of the
// address table that exists only while WndSend runs, so `address` may be a local of the caller but
// the receiver can't keep the handle for later. Gives the message's answer, or -1 without sending
// when the table has no handle to give.
intptr_t SendWithAddress(WndHandle window, uint32_t message, uintptr_t wparam, void* address) {
  uint32_t handle = AddressTableAdd(address);
  intptr_t r = handle == 0 ? -1 : WndSend(window, message, wparam, static_cast<intptr_t>(handle));
  // Also reached with handle 0, when the add gave none.
  AddressTableRemove(handle);
  return r;
}

// act(window, args) on a player's window, whose answer it gives; nil
// without a player.
template <class Act>
int OnPlayer(Machine* m, int32_t count, Act act) {
  // `count` must equal the argument count in the native's row of RegisterWavePackage: the
  // arguments are indexed from the deepest one, so a wrong count would make a[0] something other
  // than the player.
  NativeArgs a{m, count};
  WndHandle w = PlayerWindow(m, a[0]);
  if (w == 0) return a.Answer(kNil);
  return act(w, a);
}

// fun [Multi] Multi: one message with 0 and kLparam.
template <uint32_t kMessage, intptr_t kLparam = 0>
int Command(Machine* m) {
  // The message's own answer is dropped: the script gets its player back even if the device did
  // not obey.
  return OnPlayer(m, 1, [](WndHandle w, const NativeArgs& a) {
    WndSend(w, kMessage, 0, kLparam);
    return a.Answer(a[0]);
  });
}

// fun [Multi I] Multi: one message with 0 and the integer.
template <uint32_t kMessage>
int CommandWith(Machine* m) {
  return OnPlayer(m, 2, [](WndHandle w, const NativeArgs& a) {
    WndSend(w, kMessage, 0, a.Int(1));
    return a.Answer(a[0]);
  });
}

// fun [Multi] I: the answer of one message with 0 and 0.
template <uint32_t kMessage>
int Query(Machine* m) {
  // The answer is narrowed to 32 bits. A script can tell an answer of 0 from a missing player,
  // because the latter gives nil.
  return OnPlayer(m, 1, [](WndHandle w, const NativeArgs& a) {
    return a.Answer(IntValue(static_cast<int32_t>(WndSend(w, kMessage, 0, 0))));
  });
}

// fun [Multi I I I I] Multi: the rectangle x, y, x + w, y + h.
template <uint32_t kMessage>
int PutRect(Machine* m) {
  // The script gives a size but the message wants corners: 10, 20, 100, 50 becomes the rectangle
  // 10, 20, 110, 70.
  return OnPlayer(m, 5, [](WndHandle w, const NativeArgs& a) {
    // Adds in 64 bits and clamps, since the script's numbers may be at the edge of the range:
    // 2147483000 + 1000 gives 2147483647 rather than a signed overflow.
    auto end = [](int32_t from, int32_t length) {
      return static_cast<int32_t>(std::clamp<int64_t>(int64_t{from} + length, INT32_MIN, INT32_MAX));
    };
    Rect r{a.Int(1), a.Int(2), end(a.Int(1), a.Int(3)), end(a.Int(2), a.Int(4))};
    SendWithAddress(w, kMessage, 0, &r);
    return a.Answer(a[0]);
  });
}

// fun [Multi] [I I I I]: [left, top, right, bottom].
template <uint32_t kMessage>
int GetRect(Machine* m) {
  // Answers corners, not a size, so the result can't be passed back to the matching setter as it
  // is: [10, 20, 110, 70] has to be set as 10, 20, 100, 50.
  return OnPlayer(m, 1, [](WndHandle w, const NativeArgs& a) {
    Rect r;
    // The window writes into r during the send, so r is read only after it.
    SendWithAddress(w, kMessage, 0, &r);
    return a.AnswerTuple({r.left, r.top, r.right, r.bottom});
  });
}

// fun [Multi] Multi: the time format by its name.
int UseFormat(Machine* m, const char* name) {
  // The cast is there only because the address table takes a plain void*. The names passed in are
  // string literals, so the receiver may read them but must not write.
  return OnPlayer(m, 1, [name](WndHandle w, const NativeArgs& a) {
    SendWithAddress(w, kMciWndSetTimeFormat, 0, const_cast<char*>(name));
    return a.Answer(a[0]);
  });
}

// These natives have no arguments, while ReturnNewString is used elsewhere with one argument slot
// left on the stack for its result. The nil pushed here supplies that slot; if the push fails, its
// code is the native's result.
int DeviceName(Machine* m, const char* name) {
  if (int r = Kernel()->StackPush(m, kNil); r != 0) return r;
  return ReturnNewString(m, reinterpret_cast<const uint8_t*>(name), std::char_traits<char>::length(name));
}

}  // namespace

// fun [Chn ObjWin I I I I P Media] Multi
int Native__CRmulti(Machine* m) {
  // Creates a player in four steps: choose what to open, make the window, ask it whether the
  // device opened, and register the window as an object. The path in a[6] wins; a[7], a device
  // name such as _CDAUDIO answers, counts only when a[6] holds no string. Refusals before the
  // object step answer nil.
  NativeArgs a{m, 8};
  WndHandle parent = ObjectWindow(m, a[1]);
  if (a.Nil(1) || parent == 0) return a.Answer(kNil);
  std::string name;
  ScriptBytes text;
  if (StringBytes(m, a[6], &text)) {
    // Copied with its length, so that a zero byte inside the string stays in `name` and can be
    // found below. Through c_str() alone the path would silently end at that byte.
    name.assign(reinterpret_cast<const char*>(text.data), text.length);
    // Only a file the kernel finds at that path, never a URL or another file.
    if (name.find('\0') != std::string::npos || !PackPathFound(name.c_str())) {
      Log2D(LogInfo, "_CRmulti : %s is not a file of the partitions\n", name.c_str());
      return a.Answer(kNil);
    }
  } else if (StringBytes(m, a[7], &text)) {
    name.assign(reinterpret_cast<const char*>(text.data), text.length);
  } else {
    return a.Answer(kNil);
  }
  WndHandle window = MciWndCreate(parent, kPlayerFlags, name.c_str());
  if (window == 0) return a.Answer(kNil);
  // Zeroed, so that the log line prints an empty text when the window writes no message.
  char error[256] = {};
  // A window can exist although its device or file failed to open, so creation alone proves
  // nothing and the error has to be asked for. The -1 of a send that never happened counts as an
  // error too. Either way the window is destroyed here, as no object owns it yet.
  if (SendWithAddress(window, kMciWndGetError, sizeof error, error) != 0) {
    Log2D(LogDebug, "_CRmulti : %s : %s\n", name.c_str(), error);
    WndDestroy(window);
    return a.Answer(kNil);
  }
  WndMove(window, a.Int(2), a.Int(3), a.Int(4), a.Int(5), true);
  // The script's value for a player is the bare window handle, the form PlayerWindow takes back.
  Value player = IntValue(static_cast<int32_t>(window));
  MachineInterface* k = Kernel();
  // ObjectCreate expects the channel and then the object's value on top of the stack, the same
  // order CreateWindowObject uses for 2D windows.
  if (int r = k->StackPush(m, a[0]); r != 0) return r;
  if (int r = k->StackPush(m, player); r != 0) return r;
  // Registering under the window handle is what makes later lookups work. If it fails, no native
  // could reach the window any more, so it is destroyed before the kernel's code is returned.
  if (int r = k->ObjectCreate(m, media_type, static_cast<int32_t>(window), -1, -1); r != 0) {
    WndDestroy(window);
    return r;
  }
  // Drops the value ObjectCreate left, so that Answer finds the eight arguments on top again.
  k->StackPull(m);
  return a.Answer(player);
}

int Native__PLAYmulti(Machine* m) { return Command<kMciPlay>(m); }
int Native__PAUSEmulti(Machine* m) { return Command<kMciPause>(m); }

// Stops and closes the device and the window; the object stays.
int Native__DSmulti(Machine* m) {
  // The order matters: the first two messages reach the device through the window, so the window
  // itself is closed last. Unlike most commands here it answers 1 instead of the player.
  return OnPlayer(m, 1, [](WndHandle w, const NativeArgs& a) {
    for (uint32_t message : {kMciStop, kMciClose, kMsgClose}) WndSend(w, message, 0, 0);
    return a.Answer(IntValue(1));
  });
}

// The source rectangle is the part of the picture that is shown, the destination the area of the
// window it is drawn into. Neither moves the window; _SETmultiXYwin does that.
int Native__SETmultiXYsource(Machine* m) { return PutRect<kMciWndPutSource>(m); }
int Native__GETmultiXYsource(Machine* m) { return GetRect<kMciWndGetSource>(m); }
int Native__SETmultiXYdest(Machine* m) { return PutRect<kMciWndPutDest>(m); }
int Native__GETmultiXYdest(Machine* m) { return GetRect<kMciWndGetDest>(m); }

// Passes width and height on as a size, so the corner arithmetic of PutRect isn't needed.
int Native__SETmultiXYwin(Machine* m) {
  return OnPlayer(m, 5, [](WndHandle w, const NativeArgs& a) {
    WndMove(w, a.Int(1), a.Int(2), a.Int(3), a.Int(4), true);
    return a.Answer(a[0]);
  });
}

int Native__GETmultiXYwin(Machine* m) {
  return OnPlayer(m, 1, [](WndHandle w, const NativeArgs& a) {
    // The object outlives the window after _DSmulti, so having found the object does not prove
    // that the window is still there.
    if (!WndExists(w)) return a.Answer(kNil);
    Rect r = WndWindowRect(w);
    return a.AnswerTuple({r.left, r.top, r.right, r.bottom});
  });
}

int Native__EJECTmulti(Machine* m) { return Command<kMciWndEject>(m); }
int Native__PLAYmultiFrom(Machine* m) { return CommandWith<kMciWndPlayFrom>(m); }

// Two messages in a fixed order: the seek sets the starting point, and play-to runs from wherever
// the device then stands. For 1000 and 5000 it seeks to 1000, then plays up to 5000; the other way
// round, the seek would disturb the playback just started.
int Native__PLAYmultiFromTo(Machine* m) {
  return OnPlayer(m, 3, [](WndHandle w, const NativeArgs& a) {
    WndSend(w, kMciSeek, 0, a.Int(1));
    WndSend(w, kMciWndPlayTo, 0, a.Int(2));
    return a.Answer(a[0]);
  });
}

int Native__PLAYmultiReverse(Machine* m) { return Command<kMciWndPlayReverse>(m); }
int Native__PLAYmultiTo(Machine* m) { return CommandWith<kMciWndPlayTo>(m); }

// Whatever isn't 0 becomes 1, and the getter normalises in the same way, so setting 5 reads back
// as 1.
int Native__SETmultiRepeat(Machine* m) {
  return OnPlayer(m, 2, [](WndHandle w, const NativeArgs& a) {
    WndSend(w, kMciWndSetRepeat, 0, a.Int(1) != 0 ? 1 : 0);
    return a.Answer(a[0]);
  });
}

int Native__GETmultiRepeat(Machine* m) {
  return OnPlayer(m, 1, [](WndHandle w, const NativeArgs& a) {
    return a.Answer(IntValue(WndSend(w, kMciWndGetRepeat, 0, 0) != 0 ? 1 : 0));
  });
}

// The seek message takes either a position or one of these two constants in lparam, so the same
// message also serves _SEEKmulti.
int Native__SETmultiEnd(Machine* m) { return Command<kMciSeek, kMciSeekEnd>(m); }
int Native__SETmultiHome(Machine* m) { return Command<kMciSeek, kMciSeekStart>(m); }
// End, length, position and start are counted in the current time format, so numbers read before
// and after a format change can't be compared: two seconds are 2000 in "ms" but 50 in "frames" at
// 25 frames a second.
int Native__GETmultiEnd(Machine* m) { return Query<kMciWndGetEnd>(m); }
int Native__GETmultiLength(Machine* m) { return Query<kMciWndGetLength>(m); }
int Native__GETmultiPosition(Machine* m) { return Query<kMciWndGetPosition>(m); }
int Native__GETmultiStart(Machine* m) { return Query<kMciWndGetStart>(m); }
int Native__SEEKmulti(Machine* m) { return CommandWith<kMciSeek>(m); }
int Native__STEPmulti(Machine* m) { return CommandWith<kMciStep>(m); }
int Native__GETmultiSpeed(Machine* m) { return Query<kMciWndGetSpeed>(m); }
int Native__GETmultiVolume(Machine* m) { return Query<kMciWndGetVolume>(m); }
int Native__GETmultiZoom(Machine* m) { return Query<kMciWndGetZoom>(m); }
int Native__SETmultiSpeed(Machine* m) { return CommandWith<kMciWndSetSpeed>(m); }
int Native__SETmultiVolume(Machine* m) { return CommandWith<kMciWndSetVolume>(m); }
int Native__SETmultiZoom(Machine* m) { return CommandWith<kMciWndSetZoom>(m); }
int Native__GETmultiTimeFormat(Machine* m) { return Query<kMciWndGetTimeFormat>(m); }
// The format is set by name but read back as a number, which a script compares with the FORMAT_
// constants registered below.
int Native__SETmultiUseFrames(Machine* m) { return UseFormat(m, "frames"); }
int Native__SETmultiUseTime(Machine* m) { return UseFormat(m, "ms"); }
int Native__SETmultiUseTracks(Machine* m) { return UseFormat(m, "track"); }
int Native__SETmultiUseSamples(Machine* m) { return UseFormat(m, "samples"); }
int Native__SETmultiUseBytes(Machine* m) { return UseFormat(m, "bytes"); }
int Native__GETmultiCanEject(Machine* m) { return Query<kMciWndCanEject>(m); }
int Native__GETmultiCanPlay(Machine* m) { return Query<kMciWndCanPlay>(m); }
int Native__GETmultiMode(Machine* m) { return Query<kMciWndGetMode>(m); }

// [player, function, parameter] -> the player.
int Native__SETmultiReflexMode(Machine* m) { return Kernel()->ObjectSetReflex(m, media_type, 0); }

// These strings are the Media values for the last argument of _CRmulti, used when its path is nil.
int Native__CDAUDIO(Machine* m) { return DeviceName(m, "CDAUDIO"); }
int Native__DIGITALVIDEO(Machine* m) { return DeviceName(m, "DIGITALVIDEO"); }
int Native__VCR(Machine* m) { return DeviceName(m, "VCR"); }
int Native__VIDEODISC(Machine* m) { return DeviceName(m, "VIDEODISC"); }

namespace {

// The player's object is gone: so is its window.
int ReleaseMediaObject(Machine*, int32_t handle, Value) {
  // One byte more than the class name needs: for a name of n letters the buffer takes n + 1
  // letters and the terminator. A longer class name that merely starts the same way is therefore
  // cut to n + 1 letters and doesn't compare equal.
  char name[sizeof kMciWindowClass + 1] = {};
  WndHandle window = static_cast<WndHandle>(handle);
  // _DSmulti may have closed the window long ago, and the handle may by now be nobody's or another
  // window's. Only a window of the player class is closed.
  if (WndGetClassName(window, name, sizeof name) > 0 && std::string(name) == kMciWindowClass) {
    WndSend(window, kMsgClose, 0, 0);
  }
  return 0;
}

// wparam the player's window, lparam its new mode: reflex 0 with the mode.
int HandleMciNotifyMode(Machine* m, uint32_t, uint32_t, uint32_t wparam, int32_t lparam, int32_t*) {
  // No such player, or no reflex: handled.
  if (Kernel()->ReflexBegin(m, media_type, static_cast<int32_t>(wparam), 0) != 0) return 0;
  if (Kernel()->StackPush(m, IntValue(lparam)) != 0) return -1;
  return Kernel()->ReflexCall(m, 1);
}

Value Constant(int32_t value) { return IntValue(value); }

// Signatures shared by many rows. The types in the brackets must agree in number with the row's
// argument count and with the count the native gives OnPlayer: kPlayerRect has five, as PutRect
// does.
constexpr const char* kPlayer = "fun [Multi] Multi";
constexpr const char* kPlayerInt = "fun [Multi] I";
constexpr const char* kPlayerSet = "fun [Multi I] Multi";
constexpr const char* kPlayerRect = "fun [Multi I I I I] Multi";
constexpr const char* kPlayerGetRect = "fun [Multi] [I I I I]";

}  // namespace

// Gets the object type before anything can use it, then installs the mode hook and the table. The
// kernel calls ReleaseMediaObject when a player's object goes.
int RegisterWavePackage(Machine* m) {
  media_type = Kernel()->ObjectTypeRegister(1, 1, ReleaseMediaObject, "OBJTYPAVMEDIA");
  // One hook serves every player, as the message carries the player's window in wparam.
  Kernel()->WindowMessageHook(kMciWndNotifyMode, HandleMciNotifyMode);
  // Rows with -3 name types for the signatures, rows with -1 hold constant values, and the rest
  // give a native with its argument count.
  const NativeRecord rows[] = {
      {"Multi", -3, {}, nullptr},
      {"Media", -3, {}, nullptr},
      {"MEDIA_MODE_NOTREADY", -1, NativeWord(Constant(kMciModeNotReady)), "I"},
      {"MEDIA_MODE_STOP", -1, NativeWord(Constant(kMciModeStop)), "I"},
      {"MEDIA_MODE_PLAY", -1, NativeWord(Constant(kMciModePlay)), "I"},
      {"MEDIA_MODE_SEEK", -1, NativeWord(Constant(kMciModeSeek)), "I"},
      {"MEDIA_MODE_PAUSE", -1, NativeWord(Constant(kMciModePause)), "I"},
      {"MEDIA_MODE_OPEN", -1, NativeWord(Constant(kMciModeOpen)), "I"},
      {"FORMAT_MILLISECONDS", -1, NativeWord(Constant(kMciFormatMilliseconds)), "I"},
      {"FORMAT_FRAMES", -1, NativeWord(Constant(kMciFormatFrames)), "I"},
      {"FORMAT_BYTES", -1, NativeWord(Constant(kMciFormatBytes)), "I"},
      {"FORMAT_SAMPLES", -1, NativeWord(Constant(kMciFormatSamples)), "I"},
      {"FORMAT_TRACKS", -1, NativeWord(Constant(kMciFormatTracks)), "I"},
      {"_CRmulti", 8, Native__CRmulti, "fun [Chn ObjWin I I I I P Media] Multi"},
      {"_PLAYmulti", 1, Native__PLAYmulti, kPlayer},
      {"_PAUSEmulti", 1, Native__PAUSEmulti, kPlayer},
      {"_DSmulti", 1, Native__DSmulti, kPlayerInt},
      {"_SETmultiXYsource", 5, Native__SETmultiXYsource, kPlayerRect},
      {"_GETmultiXYsource", 1, Native__GETmultiXYsource, kPlayerGetRect},
      {"_SETmultiXYdest", 5, Native__SETmultiXYdest, kPlayerRect},
      {"_GETmultiXYdest", 1, Native__GETmultiXYdest, kPlayerGetRect},
      {"_SETmultiXYwin", 5, Native__SETmultiXYwin, kPlayerRect},
      {"_GETmultiXYwin", 1, Native__GETmultiXYwin, kPlayerGetRect},
      {"_EJECTmulti", 1, Native__EJECTmulti, kPlayer},
      {"_PLAYmultiFrom", 2, Native__PLAYmultiFrom, kPlayerSet},
      {"_PLAYmultiFromTo", 3, Native__PLAYmultiFromTo, "fun [Multi I I] Multi"},
      {"_PLAYmultiReverse", 1, Native__PLAYmultiReverse, kPlayer},
      {"_PLAYmultiTo", 2, Native__PLAYmultiTo, kPlayerSet},
      {"_SETmultiRepeat", 2, Native__SETmultiRepeat, kPlayerSet},
      {"_GETmultiRepeat", 1, Native__GETmultiRepeat, kPlayerInt},
      {"_SETmultiEnd", 1, Native__SETmultiEnd, kPlayer},
      {"_GETmultiEnd", 1, Native__GETmultiEnd, kPlayerInt},
      {"_GETmultiLength", 1, Native__GETmultiLength, kPlayerInt},
      {"_GETmultiPosition", 1, Native__GETmultiPosition, kPlayerInt},
      {"_GETmultiStart", 1, Native__GETmultiStart, kPlayerInt},
      {"_SETmultiHome", 1, Native__SETmultiHome, kPlayer},
      {"_SEEKmulti", 2, Native__SEEKmulti, kPlayerSet},
      {"_STEPmulti", 2, Native__STEPmulti, kPlayerSet},
      {"_GETmultiSpeed", 1, Native__GETmultiSpeed, kPlayerInt},
      {"_GETmultiVolume", 1, Native__GETmultiVolume, kPlayerInt},
      {"_GETmultiZoom", 1, Native__GETmultiZoom, kPlayerInt},
      {"_SETmultiSpeed", 2, Native__SETmultiSpeed, kPlayerSet},
      {"_SETmultiVolume", 2, Native__SETmultiVolume, kPlayerSet},
      {"_SETmultiZoom", 2, Native__SETmultiZoom, kPlayerSet},
      {"_GETmultiTimeFormat", 1, Native__GETmultiTimeFormat, kPlayerInt},
      {"_SETmultiUseFrames", 1, Native__SETmultiUseFrames, kPlayer},
      {"_SETmultiUseTime", 1, Native__SETmultiUseTime, kPlayer},
      {"_SETmultiUseTracks", 1, Native__SETmultiUseTracks, kPlayer},
      {"_SETmultiUseSamples", 1, Native__SETmultiUseSamples, kPlayer},
      {"_SETmultiUseBytes", 1, Native__SETmultiUseBytes, kPlayer},
      {"_GETmultiCanEject", 1, Native__GETmultiCanEject, kPlayerInt},
      {"_GETmultiCanPlay", 1, Native__GETmultiCanPlay, kPlayerInt},
      {"_GETmultiMode", 1, Native__GETmultiMode, kPlayerInt},
      {"_SETmultiReflexMode", 3, Native__SETmultiReflexMode, "fun [Multi fun [Multi u0 I] u1 u0] Multi"},
      {"_CDAUDIO", 0, Native__CDAUDIO, "fun [] Media"},
      {"_DIGITALVIDEO", 0, Native__DIGITALVIDEO, "fun [] Media"},
      {"_VCR", 0, Native__VCR, "fun [] Media"},
      {"_VIDEODISC", 0, Native__VIDEODISC, "fun [] Media"},
  };
  // Two type names, 11 constants and 45 natives; adding or dropping a row means changing this
  // number too.
  static_assert(sizeof rows / sizeof rows[0] == 58);
  return RegisterPackage2D(m, "wave.pkg", rows);
}
