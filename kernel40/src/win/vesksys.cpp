/*
 * Assembles the package of system natives and implements the short ones: rights, memory figures,
 * starting further machines, opening browsers, version data and lookups in pair lists. Arguments
 * lie on the machine's stack, and a native either pushes a result, overwrites the top or has
 * NativeReturn replace its arguments. To start a machine on a path, the natives check the path,
 * narrow the rights, turn the memory size into text and pass these to StartLauncher.
 * RegisterSystemPackage completes the table from the other families' records and registers it as a
 * whole, so a name without a record fails the registration.
 */
#include "win/vesksys.h"

#include <strings.h>

#include <array>
#include <climits>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "kernel/collector.h"
#include "kernel/env.h"
#include "kernel/rights.h"
#include "kernel/toplevel/base64.h"
#include "kernel/toplevel/baselib.h"
#include "kernel/toplevel/registration.h"
#include "platform/timers/timers.h"
#include "win/channel.h"
#include "win/channel_natives.h"
#include "win/config_files.h"
#include "win/console.h"
#include "win/external_programs.h"
#include "win/launch.h"
#include "win/log.h"
#include "win/mixing.h"
#include "win/pack.h"
#include "win/partition.h"
#include "win/proxy_natives.h"
#include "win/resources.h"
#include "win/settings.h"
#include "win/vesksys_print.h"

namespace {

// The i-th of nargs arguments, the first deepest.
Value Arg(const Machine* m, int32_t nargs, int32_t i) { return StackPeek(m, nargs - 1 - i); }

// Whatever nonzero code the push gives, the caller sees ErrMemory.
int PushInt(Machine* m, int32_t n) { return StackPush(m, IntValue(n)) != 0 ? ErrMemory : 0; }

// --- new machines ------------------------------------------------------------------

// The child's rights: ours and the requested ones, never M while the cache is
// active, so that a machine kept in its cache cannot start one outside it.
std::string ChildRights(Value requested) {
  // A nil request stands for all rights, and the AND keeps a child from gaining any its parent
  // lacks: a parent with C and S that asks for C and D starts a child with C.
  uint32_t rights = Rights() & (requested == kNil ? kRightsAll : static_cast<uint32_t>(ValueInt(requested)));
  if (CacheIsActive()) rights &= ~static_cast<uint32_t>(RightM);
  char letters[kRightsLettersSize];
  RightsToLetters(letters, sizeof letters, rights);
  return letters;
}

std::string MemoryWords(const Machine* m, Value memory) {
  // A nil size gives the child this machine's own capacity, written in decimal for the launcher's
  // argument.
  return std::to_string(memory == kNil ? m->capacity : ValueInt(memory));
}

// A '"' would end the launcher's quoting, so that the rest of the path could
// be read as rights letters; a '$' would cut the path of "$path$text" short.
bool PathRefused(const std::string& path) {
  if (path.find_first_of("\"$") == std::string::npos) return false;
  LogPrintf(LogError, "(!) no machine started on a path holding '\"' or '$': %s\n", path.c_str());
  return true;
}

int StartMachine(Machine* m, int32_t nargs, const std::vector<std::string>& arguments) {
  // The launcher's result goes to the script as an integer, while the native itself reports what
  // NativeReturn gives.
  return NativeReturn(m, nargs, IntValue(StartLauncher(arguments)));
}

// --- browsers -------------------------------------------------------------------------

int OpenAddress(Machine* m, bool confirm) {
  Value address = StackPeek(m, 0);
  // The address is read but not removed, so it stays on the stack as the result of the natives
  // typed to return their argument. A nil address opens nothing and stays nil.
  if (address != kNil) LaunchURL(StringBytes(m, address).c_str(), confirm);
  return 0;
}

// --- switch ----------------------------------------------------------------------------

// (list of [key, value] pairs, key): the value of the first pair whose key is
// the same as the given one; nil pairs are passed over.
template <typename Same>
int Switch(Machine* m, Same same) {
  // The key is the second argument, hence on top, with the list below it.
  Value key = Arg(m, 2, 1);
  for (Value cell = Arg(m, 2, 0); ValueIsRef(cell); cell = ListTail(m, cell)) {
    Value pair = ListHead(m, cell);
    // The search stops at the first match, so a later pair with the same key is never reached. The
    // reference test comes first because a nil pair has no fields to read.
    if (ValueIsRef(pair) && same(BlockGetField(m, RefBlock(pair), 0), key))
      return NativeReturn(m, 2, BlockGetField(m, RefBlock(pair), 1));
  }
  // An empty list also ends here. A script cannot tell a missing key from a key whose value is
  // nil.
  return NativeReturn(m, 2, kNil);
}

// Strings up to their NUL, with or without regard to case; nil matches nil
// only.
auto SameText(Machine* m, bool fold_case) {
  // The machine pointer and the flag are captured by value, because the comparison is used after
  // this function has returned.
  return [m, fold_case](Value a, Value b) {
    // Settles nil before RefBlock is applied: two nils match, and a nil never matches a string,
    // not even an empty one.
    if (a == kNil || b == kNil) return a == b;
    const char* x = StringData(m, RefBlock(a));
    const char* y = StringData(m, RefBlock(b));
    return (fold_case ? strcasecmp(x, y) : std::strcmp(x, y)) == 0;
  };
}

}  // namespace

// --- rights and memory -----------------------------------------------------------

int Native__getrights(Machine* m) { return PushInt(m, static_cast<int32_t>(Rights())); }

int Native__setrights(Machine* m) {
  Value n = StackPeek(m, 0);
  // Nil asks for no change and stays on the stack, so the result is then nil and not the current
  // rights.
  if (n == kNil) return 0;
  // Rights can be dropped but not regained: from bits 7, a call with 5 leaves 5, and a later call
  // with 7 still leaves 5.
  Rights() &= static_cast<uint32_t>(ValueInt(n));
  StackPoke(m, 0, IntValue(static_cast<int32_t>(Rights())));
  return 0;
}

int Native__sizememory(Machine* m) { return PushInt(m, m->capacity); }

int Native__freememory(Machine* m) {
  // Collecting first makes the gap reflect what is still in use, without garbage. A failed
  // collection is passed on and nothing is pushed.
  if (int rc = HeapCollect(m); rc != 0) return rc;
  return PushInt(m, StackFreeGap(m));
}

// The unsigned count is handed over as a signed integer, so it turns negative once it passes
// 2147483647.
int Native__tickcount(Machine* m) { return PushInt(m, static_cast<int32_t>(PlatformTickCount())); }

// --- new machines ------------------------------------------------------------------

int Native__newmachine(Machine* m) {
  // A script sees nil for a missing path or text and -1 for a refused path; otherwise it gets the
  // launcher's result.
  if (Arg(m, 4, 0) == kNil || Arg(m, 4, 1) == kNil) return NativeReturn(m, 4, kNil);
  std::string path = StringBytes(m, Arg(m, 4, 0));
  if (PathRefused(path)) return NativeReturn(m, 4, IntValue(-1));
  // The script goes URL-encoded: no blank, quote or '$' is left in it.
  if (StackPush(m, Arg(m, 4, 1)) != 0) return ErrMemory;
  // Works on the copy pushed above, replacing it on the stack top with its encoded form.
  if (int rc = Native_strtoweb(m); rc != 0) return rc;
  // Pulling the encoded text also brings the four arguments back to the depths at which Arg looks
  // for them below.
  std::string script = StringBytes(m, StackPull(m));
  // Path a/b with the encoded text run becomes $a/b$run. The '$' signs separate the two parts,
  // which is why neither may contain one.
  return StartMachine(m, 4, {"$" + path + "$" + script, ChildRights(Arg(m, 4, 2)), MemoryWords(m, Arg(m, 4, 3))});
}

int Native__newmachineS(Machine* m) {
  // Unlike in _newmachine, a nil path is not a failure here: the launcher is started with an empty
  // argument list.
  if (Arg(m, 3, 0) == kNil) return StartMachine(m, 3, {});
  std::string path = StringBytes(m, Arg(m, 3, 0));
  if (PathRefused(path)) return NativeReturn(m, 3, IntValue(-1));
  // With no script text to attach, the path goes as it is, without the '$' separators. The rights
  // and memory size follow in the same order as in _newmachine.
  return StartMachine(m, 3, {path, ChildRights(Arg(m, 3, 1)), MemoryWords(m, Arg(m, 3, 2))});
}

// --- console, browsers, version ---------------------------------------------------------

int Native__showconsole(Machine* m) {
  ConsoleShow();
  return PushInt(m, 0);
}

int Native__hideconsole(Machine* m) {
  ConsoleHide();
  return PushInt(m, 0);
}

// The user is asked whatever the machine's standing, unlike in the two variants below.
int Native__openbrowserhttp(Machine* m) { return OpenAddress(m, true); }

// Confirmation is skipped only when the supervisor flag of the channels is set.
int Native__openbrowserhttpP(Machine* m) { return OpenAddress(m, !Channels().supervisor); }

// Asks as _openbrowserhttpP does: any other machine may run untrusted
// scripts. Gives 0, not its string argument, which its integer type would
// let a script turn into a forged reference.
int Native__openbrowserhttpM(Machine* m) {
  if (StackPeek(m, 0) == kNil) return 0;
  OpenAddress(m, !Channels().supervisor);
  // OpenAddress has left the address on top, so this overwrites exactly that argument. A nil
  // argument returned earlier and stays nil.
  StackPoke(m, 0, IntValue(0));
  return 0;
}

int Native__version(Machine* m) { return PushInt(m, kVersion); }

int Native__versionname(Machine* m) { return Mpushstrblox(m, kVersionName) != 0 ? ErrMemory : 0; }

int Native__isFirstVesk(Machine* m) { return PushInt(m, Settings().first_instance); }

int Native__platform(Machine* m) { return PushInt(m, 1); }

// No display is attached, so there is no display mode to read.
int Native__screendepth(Machine* m) { return PushInt(m, 0); }

int Native__starterScript(Machine* m) {
  const std::string& text = Settings().starter_script;
  // The text goes with its explicit size, so its length does not depend on a terminating NUL.
  return StackPushBuffer(m, text.data(), static_cast<int32_t>(text.size())) != 0 ? ErrMemory : 0;
}

// --- small helpers ----------------------------------------------------------------------

int Native__test_exist(Machine* m) {
  Value name = StackPeek(m, 0);
  if (name == kNil) return 0;
  // The search begins in the current channel's environment, so the same name can give different
  // answers on different channels. Any index from 0 up counts as found.
  bool found = EnvFind(m, CurrentChannelEnv(m), StringBytes(m, name).c_str()) >= 0;
  StackPoke(m, 0, IntValue(found ? 1 : 0));
  return 0;
}

int Native__setLogMask(Machine* m) {
  Value n = StackPeek(m, 0);
  // Nil stores -1 as the mask. The argument is left in place and becomes the result.
  Settings().echo = n == kNil ? -1 : ValueInt(n);
  return 0;
}

// The argument is already the result: the conversion from W to P exists in the type text alone,
// and the value stays the same.
int Native__WtoP(Machine* m) { return 0; }

// Drops its argument and gives nil, so that scripts calling it still get a result.
int Native__setuser(Machine* m) { return NativeReturn(m, 1, kNil); }

int Native_switch(Machine* m) {
  // Compares the values themselves, so two separately built strings with equal text do not match;
  // switchstr and switchstri compare the text.
  return Switch(m, [](Value a, Value b) { return a == b; });
}

int Native_switchstr(Machine* m) { return Switch(m, SameText(m, false)); }

int Native_switchstri(Machine* m) { return Switch(m, SameText(m, true)); }

// --- the table --------------------------------------------------------------------------

namespace {

// A row whose native and type text its family's room gives.
constexpr int32_t kElsewhere = INT32_MIN;
// Only the name matters in such a row. The marker sits in the code field, where other rows have
// their argument count or kind, and the whole record is replaced at registration.
constexpr NativeRecord Elsewhere(const char* name) { return {name, kElsewhere, {}, nullptr}; }
constexpr NativeRecord Type(const char* name) { return {name, KindType, {}, nullptr}; }
constexpr NativeRecord Constant(const char* name, Value v, const char* type) { return {name, KindVariable, v, type}; }

// Rows reach the registration in this order. In a native's row the number must agree with both the
// type text and the count its code uses: _newmachine has 4, four argument types, and reads Arg(m,
// 4, i). A row marked Elsewhere needs a record of exactly the same name in one of the families
// searched by FindElsewhere.
constexpr NativeRecord kSystemPackage[] = {
    Elsewhere("_script"),
    Elsewhere("_scriptc"),
    Elsewhere("_load"),
    Elsewhere("_channel"),
    {"Env", 0, {}, nullptr},
    Elsewhere("_closemachine"),
    Elsewhere("_envchannel"),
    Elsewhere("_setenv"),
    Elsewhere("_openchannel"),
    Elsewhere("_setserver"),
    Elsewhere("_closeserver"),
    Elsewhere("_closechannel"),
    Elsewhere("_killchannel"),
    Elsewhere("_checkpack"),
    Elsewhere("_storepack"),
    Elsewhere("_getpack"),
    Elsewhere("_loadhard"),
    Type("I"),
    Type("S"),
    Type("F"),
    Elsewhere("_waitingfifo"),
    Elsewhere("_sizewaitingfifo"),
    Elsewhere("_channeltime"),
    Type("Comm"),
    Elsewhere("_on"),
    Type("P"),
    Elsewhere("_getlongname"),
    Elsewhere("_servertime"),
    Elsewhere("_channelname"),
    Type("Srv"),
    Type("Chn"),
    Elsewhere("_channelIP"),
    Elsewhere("_channelport"),
    Elsewhere("_gethostbyname"),
    Elsewhere("_getnamebyIP"),
    Elsewhere("_fooS"),
    Elsewhere("_fooI"),
    Elsewhere("_hostname"),
    Elsewhere("_hostIP"),
    Elsewhere("_refine"),
    Constant("C_Rights", IntValue(RightC), "I"),
    Constant("S_Rights", IntValue(RightS), "I"),
    Constant("D_Rights", IntValue(RightD), "I"),
    Constant("M_Rights", IntValue(RightM), "I"),
    Constant("R_Rights", IntValue(RightR), "I"),
    Constant("W_Rights", IntValue(RightW), "I"),
    Constant("K_Rights", IntValue(RightK), "I"),
    {"_getrights", 0, Native__getrights, "fun [] I"},
    {"_setrights", 1, Native__setrights, "fun [I] I"},
    {"_sizememory", 0, Native__sizememory, "fun [] I"},
    {"_newmachine", 4, Native__newmachine, "fun [S S I I] I"},
    Constant("_masterchannel", kNil, "Chn"),
    Elsewhere("_setsocklife"),
    {"_showconsole", 0, Native__showconsole, "fun [] I"},
    {"_hideconsole", 0, Native__hideconsole, "fun [] I"},
    Elsewhere("_signenv"),
    Elsewhere("_signmachine"),
    {"_openbrowserhttp", 1, Native__openbrowserhttp, "fun [S] S"},
    {"_version", 0, Native__version, "fun [] I"},
    Elsewhere("_getress"),
    Elsewhere("_setress"),
    Elsewhere("_loadressini"),
    Type("W"),
    Elsewhere("_getmodifypack"),
    Elsewhere("_createpack"),
    Elsewhere("_appendpack"),
    {"_WtoP", 1, Native__WtoP, "fun [W] P"},
    Elsewhere("_removepkg"),
    Elsewhere("_setsizefifo"),
    Elsewhere("_chgchn"),
    Elsewhere("_fooSList"),
    Elsewhere("_saveressini"),
    Elsewhere("_loadkryini"),
    Elsewhere("_savekryini"),
    Elsewhere("_defineproxy"),
    {"_openbrowserhttpP", 1, Native__openbrowserhttpP, "fun [P] P"},
    Elsewhere("_setUDP"),
    Elsewhere("_sendUDP"),
    Elsewhere("_fooIList"),
    {"_newmachineS", 3, Native__newmachineS, "fun [P I I] I"},
    Elsewhere("_setchannel"),
    Elsewhere("_envfirstname"),
    {"_freememory", 0, Native__freememory, "fun [] I"},
    {"_tickcount", 0, Native__tickcount, "fun [] I"},
    Elsewhere("_onX"),
    Elsewhere("_setX"),
    {"_versionname", 0, Native__versionname, "fun [] S"},
    Elsewhere("_cacheActivate"),
    Elsewhere("_setCookies"),
    {"_starterScript", 0, Native__starterScript, "fun [] S"},
    Elsewhere("_sendUDPchn"),
    Elsewhere("_listoffiles"),
    Elsewhere("_listofsubdir"),
    Elsewhere("_username"),
    Elsewhere("_computername"),
    Elsewhere("_copyFile"),
    Elsewhere("execch"),
    {"switch", 2, Native_switch, "fun [[[u0 u1] r1] u0] u1"},
    {"switchstr", 2, Native_switchstr, "fun [[[S u0] r1] S] u0"},
    {"switchstri", 2, Native_switchstri, "fun [[[S u0] r1] S] u0"},
    Elsewhere("_reduceCapacity"),
    Elsewhere("_fileSign"),
    {"_test_exist", 1, Native__test_exist, "fun [S] I"},
    {"_setLogMask", 1, Native__setLogMask, "fun [I] I"},
    Elsewhere("_fileSize"),
    {"_isFirstVesk", 0, Native__isFirstVesk, "fun [] I"},
    {"_platform", 0, Native__platform, "fun [] I"},
    {"_screendepth", 0, Native__screendepth, "fun [] I"},
    Elsewhere("_refine_nth"),
    Elsewhere("_movecache"),
    Elsewhere("_hostIPall"),
    Elsewhere("_setLocalIPnumber"),
    Elsewhere("_autodetectproxy"),
    Elsewhere("_definesocks"),
    Elsewhere("_startExe"),
    Elsewhere("_refreshExe"),
    Elsewhere("_getExe"),
    Elsewhere("_addExe"),
    Elsewhere("_delExe"),
    Elsewhere("_deletepack"),
    Elsewhere("_mix8"),
    Elsewhere("_mix16"),
    Elsewhere("_definesocksVersion"),
    Elsewhere("_definesocksAuthentication"),
    {"base64_encode", 1, Native_base64_encode, "fun [S] S"},
    {"base64_decode", 1, Native_base64_decode, "fun [S] S"},
    {"_setuser", 1, Native__setuser, "fun [S] I"},
    Elsewhere("_getmodifdate"),
    {"_openbrowserhttpM", 1, Native__openbrowserhttpM, "fun [S] I"},
};
// RegisterSystemPackage sizes its array and its loop by this constant. Were it larger than the
// table, the loop would read past the end; were it smaller, the last rows would be lost.
static_assert(std::size(kSystemPackage) == kSystemPackageEntries);

// The record of that name in the families' tables, or null.
const NativeRecord* FindElsewhere(const char* name) {
  // Families are searched in the order listed and the first record of that name wins, so a name
  // present in two of them takes the earlier one. The comparison regards case.
  for (std::span<const NativeRecord> family :
       {ChannelNatives(), PackNatives(), SystemPrintNatives(), ResourceNatives(), ConfigFileNatives(), ProxyNatives(),
        ExternalProgramNatives(), MixNatives()})
    for (const NativeRecord& r : family)
      if (std::strcmp(r.name, name) == 0) return &r;
  return nullptr;
}

}  // namespace

int RegisterSystemPackage(Machine* m) {
  // A local copy is filled in because kSystemPackage is constant.
  std::array<NativeRecord, kSystemPackageEntries> table;
  for (size_t i = 0; i < table.size(); i++) {
    table[i] = kSystemPackage[i];
    if (table[i].code != kElsewhere) continue;
    const NativeRecord* r = FindElsewhere(table[i].name);
    // One unresolved name stops everything before the package is registered, so no row can reach
    // scripts with the marker as its argument count.
    if (r == nullptr) return ERROR_AT_LINE(ErrSyntax);
    // Takes over the argument count, native and type text together, so they cannot disagree with
    // the family's own table.
    table[i] = *r;
  }
  return PackageRegisterRecords(m, "vesksys.pkg", kSystemPackageEntries, table.data());
}
