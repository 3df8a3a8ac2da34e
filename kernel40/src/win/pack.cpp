/*
 * Gives scripts their natives for files: finding, reading, writing, listing and deleting packs,
 * loading packages and computing signatures. The class of a name decides what is asked for: a
 * plain name needs a right, while a signed one has to equal the name computed again from its
 * signature. _checkpack and _getmodifypack turn a script's name into a full path, which the
 * natives that open packs then take. Once the cache is active, listing, refining and deleting are
 * restricted and a failed write ends the script. Arguments lie on the stack with the first
 * deepest, and a native that returns 0 without touching them gives its argument back.
 */
#include "win/pack.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "kernel/rights.h"
#include "kernel/toplevel/baselib.h"
#include "kernel/toplevel/loadpak.h"
#include "platform/files/beneath.h"
#include "win/channel.h"
#include "win/log.h"
#include "win/partition.h"

namespace {

constexpr size_t kDirectoryTextMax = 512;
constexpr size_t kCacheDirectoryMax = 16;
// Must equal the number of values pushed by _getmodifdate, because StackMakeTuple takes its size
// from the stack.
constexpr int32_t kModifyDateFields = 8;

// The i-th of nargs arguments, the first deepest.
Value Arg(const Machine* m, int32_t nargs, int32_t i) { return StackPeek(m, nargs - 1 - i); }

// A script text up to its first NUL, as every file name is read.
std::string Text(Machine* m, Value v) { return StringData(m, RefBlock(v)); }

bool HasRight(uint32_t bit) { return (Rights() & bit) != 0; }

int ReturnInt(Machine* m, int32_t nargs, int32_t n) { return NativeReturn(m, nargs, IntValue(n)); }

int ReturnText(Machine* m, int32_t nargs, const std::string& text) {
  // Without arguments there is no slot to replace, so the text is pushed as a new one.
  if (nargs == 0) return StackPushBuffer(m, text.data(), static_cast<int32_t>(text.size()));
  return NativeReturnBytes(m, nargs, text.data(), static_cast<int64_t>(text.size()));
}

// The name carries the signature of its class, computed now.
bool SignatureMatches(Machine* m, const std::string& name, PathClass cls, const void* content, size_t length,
                      std::string* expected) {
  std::string prefix;
  // The expected name is built from the cleaned prefix, the class and the content, and the whole
  // names are compared. The caller gets the expected name back, which _checkpack logs for cookies.
  return PathCleanPrefix(name.c_str(), &prefix) == 0 && SignedName(m, content, length, prefix, cls, expected) == 0 &&
         *expected == name;
}

// Takes the file; false when it could not be written whole.
bool WriteAll(FILE* raw, const char* bytes, int32_t length) {
  if (raw == nullptr) return false;
  bool whole = std::fwrite(bytes, 1, static_cast<size_t>(length), raw) == static_cast<size_t>(length);
  // The close comes first in the test so that it happens even after a short write. Its result
  // counts too, since buffered bytes may fail to reach the disk only then.
  return std::fclose(raw) == 0 && whole;
}

// A write that fails while the cache is active ends the script.
int WriteFailure(Machine* m, int32_t nargs, const std::string& what) {
  if (!CacheIsActive()) return ReturnInt(m, nargs, -1);
  LogPrintf(LogError, "file : %s\n", what.c_str());
  return ErrCannotWrite;
}

// The text names a directory below a partition root: no leading '/', only
// allowed characters (the first judged alone).
bool DirectoryTextAllowed(const std::string& text) {
  if (!text.empty() && text[0] == '/') return false;
  int previous = 0;
  for (unsigned char c : text) {
    // Each character is judged together with the one before it, so a character may be allowed
    // alone and refused in a sequence.
    if (!PathCharAllowed(c, previous)) return false;
    previous = c;
  }
  return true;
}

void DropTrailingSlash(std::string* text) {
  // Removes one slash, so "public/" and "public" list the same names and joining adds a single
  // separator.
  if (!text->empty() && text->back() == '/') text->pop_back();
}

// Gathers the names from the partitions in search order, as paths relative to a partition root. A
// name found in two partitions is listed twice.
int ListDirectory(Machine* m, bool directories) {
  Value v = StackPeek(m, 0);
  if (v == kNil) return 0;
  std::string dir = Text(m, v);
  if (dir.size() > kDirectoryTextMax) return NativeReturn(m, 1, kNil);
  // With the cache active "public" and "public/x" pass, while "publicity" and the empty text give
  // nil.
  if (CacheIsActive() && dir != "public" && dir.rfind("public/", 0) != 0) return NativeReturn(m, 1, kNil);
  if (!DirectoryTextAllowed(dir)) return NativeReturn(m, 1, kNil);
  DropTrailingSlash(&dir);
  std::vector<std::string> names;
  for (const Partition* p = SearchList(); p != nullptr; p = p->next) {
    // A partition without a path has no directory to read.
    if (p->path[0] == 0) continue;
    for (const PartitionEntry& e : PartitionEntries(p->path, dir))
      if (e.is_directory == directories) names.push_back(dir.empty() ? e.name : dir + "/" + e.name);
  }
  // The strings are pushed one by one and stay on the stack until ListFromStack takes that many
  // off and leaves the list.
  for (const std::string& name : names)
    if (StackPushBuffer(m, name.data(), static_cast<int32_t>(name.size())) != 0) return ErrMemory;
  if (ListFromStack(m, static_cast<int32_t>(names.size())) != 0) return ErrMemory;
  return NativeReturnTop(m, 1);
}

// _createpack and _appendpack.
int PackWrite(Machine* m, const char* mode) {
  Value content = Arg(m, 2, 0);
  Value path = Arg(m, 2, 1);
  if (content == kNil || path == kNil) return ReturnInt(m, 2, -1);
  std::string full = Text(m, path);
  // The path comes from the script as it is, so it is tested here before the open.
  if (!PackPathWritable(full.c_str())) return ReturnInt(m, 2, -1);
  const char* bytes;
  int32_t length;
  // The pointer leads into the machine's heap, so nothing may allocate there until the write is
  // done.
  StringGet(m, content, &bytes, &length);
  if (!WriteAll(PackFileOpen(full.c_str(), mode), bytes, length)) return WriteFailure(m, 2, full);
  return ReturnInt(m, 2, 0);
}

// A pack path opened for reading, or nullptr (also for nil).
PackFile OpenPack(Machine* m) {
  // The handle owns the file, so the natives that use it may return at any point without closing
  // it themselves.
  Value v = StackPeek(m, 0);
  if (v == kNil) return nullptr;
  return PackFile(PackFileOpen(Text(m, v).c_str(), "rb"));
}

// The current channel kept on the stack with its environment above it.
bool PushChannelAndEnv(Machine* m) {
  // Both values stay on the stack because loading allocates and may move blocks. On failure one of
  // the two may already have been pushed.
  Value channel = MachineGetRoot(m, RootChannel);
  return StackPush(m, channel) == 0 && StackPush(m, CurrentChannelEnv(m)) == 0;
}

// The environment on the top becomes that of the channel below it.
void StoreChannelEnv(Machine* m) { BlockSetField(m, RefBlock(StackPeek(m, 1)), ChnEnv, StackPeek(m, 0)); }

}  // namespace

int Native__cacheActivate(Machine* m) {
  CacheActivate();
  return StackPush(m, IntValue(0));
}

int Native__refine(Machine* m) {
  Value text = StackPeek(m, 0);
  // The text goes to the head of the search list. The argument stays on the stack as the result,
  // whether or not it was used.
  if (text != kNil && !CacheIsActive()) RefineAppend(SearchList(), Text(m, text).c_str());
  return 0;
}

int Native__refine_nth(Machine* m) {
  Value text = Arg(m, 2, 0);
  Value n = Arg(m, 2, 1);
  if (text != kNil && n != kNil && ValueInt(n) >= 0) {
    Partition* p = SearchList();
    // Follows the list n steps: 0 is the head, 1 the partition after it.
    for (int32_t i = ValueInt(n); p != nullptr && i > 0; i--) p = p->next;
    RefineAppend(p, Text(m, text).c_str());
  }
  return NativeReturn(m, 2, text);
}

// Turns a name into the full path of an existing file, or nil. The class decides which proof comes
// before the look-up.
int Native__checkpack(Machine* m) {
  Value v = StackPeek(m, 0);
  if (v == kNil) return 0;
  std::string name = Text(m, v);
  PathClass cls = PathClassOf(name.c_str());
  std::string expected;
  switch (cls) {
    case PathPlain:
      if (!HasRight(RightR)) return NativeReturn(m, 1, kNil);
      break;
    case PathEnvSigned:
    case PathMachineSigned:
    case PathCookie: {
      // These classes sign no content, hence the null pointer and length 0.
      bool matches = SignatureMatches(m, name, cls, nullptr, 0, &expected);
      if (cls == PathCookie) LogPrintf(LogDebug, "cookies test : %s - %s\n", expected.c_str(), name.c_str());
      if (!matches) return NativeReturn(m, 1, kNil);
      break;
    }
    default:  // content signatures are checked by the look-up, which refuses invalid names
      break;
  }
  char full[kPartitionPathSize];
  if (FileFind(SearchList(), name.c_str(), nullptr, full) != 0) return NativeReturn(m, 1, kNil);
  return ReturnText(m, 1, full);
}

int Native__setCookies(Machine* m) {
  Value v = StackPeek(m, 0);
  // Offers the text and returns it unchanged; the script is not told whether it was taken.
  if (v != kNil) PackCookieOffer(Text(m, v));
  return 0;
}

// Stores the content under a script's name and returns 0, or -1 when the name, the content, a
// right or the signature is refused.
int Native__storepack(Machine* m) {
  Value content = Arg(m, 2, 0);
  Value v = Arg(m, 2, 1);
  if (v == kNil) return ReturnInt(m, 2, -1);
  std::string name = Text(m, v);
  PathClass cls = PathClassOf(name.c_str());
  uint32_t needed = 0;
  // Plain names need RightW and content-signed ones RightK. The other valid classes need no right,
  // only a name that matches its signature.
  if (cls == PathPlain) needed = RightW;
  if (cls == PathContentSigned) needed = RightK;
  if (cls == PathInvalid || content == kNil || (needed != 0 && !HasRight(needed))) return ReturnInt(m, 2, -1);
  // Nothing below allocates, so the content stays where it is.
  const char* bytes;
  int32_t length;
  StringGet(m, content, &bytes, &length);
  std::string expected;
  // Tested before FileWritePath, so a name that does not match never gets as far as a place in the
  // partitions.
  if (!SignatureMatches(m, name, cls, bytes, static_cast<size_t>(length), &expected)) return ReturnInt(m, 2, -1);
  char full[kPartitionPathSize];
  int rc = FileWritePath(SearchList(), name.c_str(), 0, full);
  // A -1 is a refusal the script can handle. Other failures are treated like a failed write, which
  // is fatal while the cache is active.
  if (rc == -1) return ReturnInt(m, 2, -1);
  if (rc != 0 || !WriteAll(PackFileOpen(full, "wb"), bytes, length)) return WriteFailure(m, 2, rc == 0 ? full : name);
  return ReturnInt(m, 2, 0);
}

// Gives the full path at which a name may be written, for _createpack and _appendpack; it does not
// write the file's content itself.
int Native__getmodifypack(Machine* m) {
  Value v = StackPeek(m, 0);
  if (v == kNil) return 0;
  std::string name = Text(m, v);
  PathClass cls = PathClassOf(name.c_str());
  std::string expected;
  if (cls == PathPlain && !HasRight(RightW)) return NativeReturn(m, 1, kNil);
  // Content-signed names are verified when they are read.
  if (cls != PathContentSigned && !SignatureMatches(m, name, cls, nullptr, 0, &expected))
    return NativeReturn(m, 1, kNil);
  char full[kPartitionPathSize];
  int rc = FileWritePath(SearchList(), name.c_str(), 0, full);
  if (rc == -1) return NativeReturn(m, 1, kNil);
  if (rc != 0) {
    LogPrintf(LogError, "file : %s\n", name.c_str());
    return ErrCannotWrite;
  }
  return ReturnText(m, 1, full);
}

int Native__createpack(Machine* m) { return PackWrite(m, "wb"); }

int Native__appendpack(Machine* m) { return PackWrite(m, "a+b"); }

// Takes the size from the open file, allocates a string of that size and reads straight into it,
// so no second copy of the content is made.
int Native__getpack(Machine* m) {
  PackFile f = OpenPack(m);
  struct stat st {};
  if (!f || fstat(fileno(f.get()), &st) != 0) return NativeReturn(m, 1, kNil);
  int32_t b = StringAlloc(m, st.st_size);
  if (b < 0) return ErrMemory;
  // The count is the size measured before, so a file that has grown since cannot run past the
  // string.
  size_t n = std::fread(StringData(m, b), 1, static_cast<size_t>(st.st_size), f.get());
  // A file that shrank since gives what it still holds.
  BlockSetField0(m, b, static_cast<int32_t>(n));
  StringData(m, b)[n] = 0;
  return NativeReturn(m, 1, RefValue(b));
}

int Native__deletepack(Machine* m) {
  Value v = StackPeek(m, 0);
  // Returning 0 here leaves the path as the result, which tells the script that nothing was
  // deleted; nil comes back once the removal has been asked for.
  if (v == kNil || CacheIsActive()) return 0;
  std::string full = Text(m, v);
  if (!PackPathWritable(full.c_str())) return 0;
  PackFileRemove(full.c_str());
  return NativeReturn(m, 1, kNil);
}

// Finds the file, loads it into the environment held on the stack and stores that in the channel
// only on success. After a failure the channel keeps its earlier environment.
int Native__load(Machine* m) {
  if (!ChannelHoldsEnv(m, MachineGetRoot(m, RootChannel))) return ERROR_AT_LINE(ErrSyntax);
  int32_t entry = StackGetTop(m);
  int rc = PushChannelAndEnv(m) ? 0 : ErrMemory;
  // Addressed from the entry height, because the two pushes have moved the top.
  Value v = StackGetAt(m, entry, 0);
  if (rc == 0 && v != kNil) {
    std::string name = Text(m, v);
    char full[kPartitionPathSize];
    if (FileFind(SearchList(), name.c_str(), nullptr, full) != 0) {
      LogPrintf(LogAlways, "%s : not found\n", name.c_str());
      rc = ErrNotFound;
    } else if ((rc = PackageLoad(m, full, name.c_str())) == 0) {
      StoreChannelEnv(m);
    }
  }
  // Drops the channel and environment again, so that the poke hits the argument's slot. This runs
  // for errors as well, and a nil name loads nothing and gives 0.
  StackSetTop(m, entry);
  StackPoke(m, 0, IntValue(0));
  return rc;
}

int Native__getlongname(Machine* m) {
  Value content = Arg(m, 3, 0);
  Value name = Arg(m, 3, 1);
  Value sample = Arg(m, 3, 2);
  if (content == kNil || name == kNil || sample == kNil) return NativeReturn(m, 3, kNil);
  const char* bytes;
  int32_t length;
  StringGet(m, content, &bytes, &length);
  std::string signed_name;
  // The sample contributes only its class; its own prefix and signature are not used.
  if (SignedName(m, bytes, static_cast<size_t>(length), Text(m, name), PathClassOf(Text(m, sample).c_str()),
                 &signed_name) != 0)
    return NativeReturn(m, 3, kNil);
  return ReturnText(m, 3, signed_name);
}

int Native__fileSign(Machine* m) {
  PackFile f = OpenPack(m);
  if (!f) return NativeReturn(m, 1, kNil);
  // The hash is taken from the open file, so the content does not have to fit into the machine's
  // heap.
  return ReturnText(m, 1, "#" + ContentHashOfFile(f.get()));
}

int Native__fileSize(Machine* m) {
  PackFile f = OpenPack(m);
  struct stat st {};
  if (!f || fstat(fileno(f.get()), &st) != 0) return NativeReturn(m, 1, kNil);
  return ReturnInt(m, 1, static_cast<int32_t>(st.st_size));
}

int Native__getmodifdate(Machine* m) {
  PackFile f = OpenPack(m);
  struct stat st {};
  struct tm t {};
  // gmtime_r gives the time in UTC, so the fields do not depend on the host's time zone.
  if (!f || fstat(fileno(f.get()), &st) != 0 || gmtime_r(&st.st_mtim.tv_sec, &t) == nullptr)
    return NativeReturn(m, 1, kNil);
  f.reset();
  // The C library counts years from 1900 and months from 0, so 124 becomes 2024 and month 0
  // becomes 1. The weekday stays 0 for Sunday, and 250000000 nanoseconds become 250 milliseconds.
  const int32_t fields[kModifyDateFields] = {
      t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_wday,
      t.tm_hour,        t.tm_min,     t.tm_sec,  static_cast<int32_t>(st.st_mtim.tv_nsec / 1000000)};
  for (int32_t field : fields)
    if (StackPush(m, IntValue(field)) != 0) return ErrMemory;
  if (StackPush(m, IntValue(kModifyDateFields)) != 0 || StackMakeTuple(m) != 0) return ErrMemory;
  return NativeReturnTop(m, 1);
}

// Adds a package that is already in the host environment to the current channel's environment,
// without looking for a file. An unknown name is an error, while nil or a channel without an
// environment gives 0.
int Native__loadhard(Machine* m) {
  Value v = StackPeek(m, 0);
  if (v == kNil || !ChannelHoldsEnv(m, MachineGetRoot(m, RootChannel))) return ReturnInt(m, 1, 0);
  int32_t entry = StackGetTop(m);
  if (!PushChannelAndEnv(m)) return ErrMemory;
  int32_t package = PackageListFind(m, MachineGetRoot(m, RootHostEnv), Text(m, StackGetAt(m, entry, 0)).c_str());
  if (package < 0) {
    StackSetTop(m, entry);
    return ErrNotFound;
  }
  // The found package is pushed at once, above the environment it joins; the enlarged environment
  // is then on the top for StoreChannelEnv.
  if (StackPush(m, RefValue(package)) != 0 || EnvAddPackage(m) != 0) return ErrMemory;
  StoreChannelEnv(m);
  StackSetTop(m, entry);
  StackPoke(m, 0, IntValue(0));
  return 0;
}

int Native__signenv(Machine* m) { return ReturnText(m, 1, EnvSignature(m, StackPeek(m, 0))); }

int Native__signmachine(Machine* m) { return ReturnText(m, 0, MachineSignature(m)); }

int Native__listoffiles(Machine* m) { return ListDirectory(m, false); }

int Native__listofsubdir(Machine* m) { return ListDirectory(m, true); }

int Native__username(Machine* m) { return ReturnText(m, 0, ""); }

int Native__computername(Machine* m) { return ReturnText(m, 0, ""); }

// Moves the entries at the cache's root into a subdirectory. Each way out returns 0 with the
// argument left as the result, so the script cannot tell a refusal from a move.
int Native__movecache(Machine* m) {
  Value v = StackPeek(m, 0);
  const Partition* cache = CachePartition();
  // Moving files is writing: a read-only cache keeps its layout.
  if (v == kNil || cache == nullptr || cache->quota == -1) return 0;
  std::string name = Text(m, v);
  if (name.size() > kDirectoryTextMax) return 0;
  // A name of 20 characters is cut to its first 16, but one beyond 512 is refused before this. The
  // tests below see the cut name, and the slash is dropped after the cut, which may itself end on
  // one.
  name.resize(std::min(name.size(), kCacheDirectoryMax));
  if (name.empty() || !DirectoryTextAllowed(name)) return 0;
  DropTrailingSlash(&name);
  // Below the cache only: a name that is a link leading out moves nothing.
  if (MakeDirectoriesBeneath(cache->path, (name + "/").c_str()) != 0) return 0;
  for (const PartitionEntry& e : PartitionEntries(cache->path, ""))
    if (e.name != name) RenameBeneath(cache->path, e.name.c_str(), (name + "/" + e.name).c_str());
  return 0;
}

namespace {

// Name, number of arguments, function and type text. The number has to match both the type and the
// depths the function passes to Arg and NativeReturn, or the stack height is wrong after the call.
constexpr NativeRecord kPackNatives[] = {
    {"_cacheActivate", 0, Native__cacheActivate, "fun [] I"},
    {"_refine", 1, Native__refine, "fun [S] S"},
    {"_refine_nth", 2, Native__refine_nth, "fun [S I] S"},
    {"_checkpack", 1, Native__checkpack, "fun [S] P"},
    {"_setCookies", 1, Native__setCookies, "fun [S] S"},
    {"_storepack", 2, Native__storepack, "fun [S S] I"},
    {"_getmodifypack", 1, Native__getmodifypack, "fun [S] W"},
    {"_createpack", 2, Native__createpack, "fun [S W] I"},
    {"_appendpack", 2, Native__appendpack, "fun [S W] I"},
    {"_getpack", 1, Native__getpack, "fun [P] S"},
    {"_deletepack", 1, Native__deletepack, "fun [P] P"},
    {"_load", 1, Native__load, "fun [S] I"},
    {"_getlongname", 3, Native__getlongname, "fun [S S S] S"},
    {"_fileSign", 1, Native__fileSign, "fun [P] S"},
    {"_fileSize", 1, Native__fileSize, "fun [P] I"},
    {"_getmodifdate", 1, Native__getmodifdate, "fun [P] [I I I I I I I I]"},
    {"_loadhard", 1, Native__loadhard, "fun [S] I"},
    {"_signenv", 1, Native__signenv, "fun [Env] S"},
    {"_signmachine", 0, Native__signmachine, "fun [] S"},
    {"_listoffiles", 1, Native__listoffiles, "fun [S] [S r1]"},
    {"_listofsubdir", 1, Native__listofsubdir, "fun [S] [S r1]"},
    {"_username", 0, Native__username, "fun [] S"},
    {"_computername", 0, Native__computername, "fun [] S"},
    {"_movecache", 1, Native__movecache, "fun [S] S"},
};

}  // namespace

std::span<const NativeRecord> PackNatives() { return kPackNatives; }
