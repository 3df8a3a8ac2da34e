/*
 * Gives scripts a log with a mask, written to one file per day. A Logfile is a tuple of name,
 * mask, interval and the time of the last time line; it holds no open file. Each sentence passes
 * the mask, opens the file of its day, adds a time line if the interval has passed, and closes the
 * file again.
 */
#include "win/logger.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/env.h"
#include "kernel/toplevel/baselib.h"
#include "kernel/toplevel/registration.h"
#include "win/partition.h"

namespace {

// The i-th of nargs arguments, the first deepest.
Value Arg(const Machine* m, int32_t nargs, int32_t i) { return StackPeek(m, nargs - 1 - i); }

// Seconds from then to now, both as the time native gives them (wrapping in
// the integer).
int32_t Elapsed(Value now, Value then) {
  // Subtracts the raw values, so a low bit they share cancels, and the shift then halves the
  // difference: 200 and 210 are 5 seconds apart. Unsigned arithmetic keeps the wrap defined.
  return static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(then)) >> 1;
}

// The words of the runtime's ctime text of that time: week day, month, day,
// time, year.
int TimeWords(Machine* m, Value time, std::vector<std::string>* words) {
  int32_t entry = StackGetTop(m);
  if (StackPush(m, time) != 0) return ErrMemory;
  if (int rc = Native_ctime(m); rc != 0) {
    StackSetTop(m, entry);
    return rc;
  }
  std::istringstream text(StringBytes(m, StackPull(m)));
  for (std::string w; text >> w;) words->push_back(w);
  // Callers index words 1 to 3, so a shorter text is filled up with empty words.
  words->resize(5);
  return 0;
}

// Today's file of the log (name.Dec21), placed through the partitions and
// opened for appending; null when the name finds no writable place or the
// file cannot be opened.
FILE* OpenToday(const std::string& name, const std::vector<std::string>& words) {
  char path[kPartitionPathSize];
  if (FileWritePath(SearchList(), (name + "." + words[1] + words[2]).c_str(), 0, path) != 0) return nullptr;
  return PackFileOpen(path, "ab");
}

}  // namespace

int Native__openlog(Machine* m) {
  for (int32_t i = 0; i < 3; i++)
    if (Arg(m, 3, i) == kNil) return NativeReturn(m, 3, kNil);
  if (int rc = Native_time(m); rc != 0) return rc;
  std::vector<std::string> words;
  if (int rc = TimeWords(m, StackPeek(m, 0), &words); rc != 0) return rc;
  // Native_time has pushed the time above the three arguments, so the name is now the first of
  // four.
  FILE* f = OpenToday(StringBytes(m, Arg(m, 4, 0)), words);
  if (f == nullptr) return NativeReturn(m, 4, kNil);
  std::fputs("************ STARTED\n", f);
  std::fclose(f);
  // [name, mask, interval, now]
  if (StackPush(m, IntValue(kLogfileFields)) != 0 || StackMakeTuple(m) != 0) return ErrMemory;
  return 0;
}

int Native__setlogmask(Machine* m) {
  Value log = Arg(m, 2, 0);
  // Changes the tuple in place, so each holder of this log sees the new mask.
  if (log != kNil) BlockSetField(m, RefBlock(log), LogfileMask, Arg(m, 2, 1));
  return NativeReturn(m, 2, log);
}

int Native__getlogmask(Machine* m) {
  Value log = StackPeek(m, 0);
  if (log != kNil) StackPoke(m, 0, BlockGetField(m, RefBlock(log), LogfileMask));
  return 0;
}

// Answers 1 when written, 0 when the file could not be opened, 2 when the mask holds the sentence
// back, and nil for a nil argument or field.
int Native__logsentence(Machine* m) {
  Value log = Arg(m, 3, 0);
  if (log == kNil || Arg(m, 3, 1) == kNil || Arg(m, 3, 2) == kNil) return NativeReturn(m, 3, kNil);
  for (int32_t i = 0; i < kLogfileFields; i++)
    if (BlockGetField(m, RefBlock(log), i) == kNil) return NativeReturn(m, 3, kNil);
  // One common bit is enough: mask 6 lets 2 through but holds back 1.
  if ((ValueInt(BlockGetField(m, RefBlock(log), LogfileMask)) & ValueInt(Arg(m, 3, 2))) == 0)
    return NativeReturn(m, 3, IntValue(2));

  // Name and text are copied out before the time calls, which use the machine's stack and may
  // collect; the block is looked up again afterwards for the same reason.
  std::string name = StringBytes(m, BlockGetField(m, RefBlock(log), LogfileName));
  std::string text = StringBytes(m, Arg(m, 3, 1));
  if (int rc = Native_time(m); rc != 0) return rc;
  Value now = StackPull(m);
  std::vector<std::string> words;
  if (int rc = TimeWords(m, now, &words); rc != 0) return rc;
  FILE* f = OpenToday(name, words);
  if (f == nullptr) return NativeReturn(m, 3, IntValue(0));
  int32_t block = RefBlock(Arg(m, 3, 0));
  // Strictly more: with an interval of 60, a time line comes after 61 seconds, not 60. The stamp
  // moves only when one is written, so frequent sentences do not put it off.
  if (Elapsed(now, BlockGetField(m, block, LogfileStamp)) > ValueInt(BlockGetField(m, block, LogfileInterval))) {
    std::fprintf(f, "%s %s %s\n", words[1].c_str(), words[2].c_str(), words[3].c_str());
    BlockSetField(m, block, LogfileStamp, now);
  }
  std::fwrite(text.data(), 1, text.size(), f);
  std::fputc('\n', f);
  std::fclose(f);
  return NativeReturn(m, 3, IntValue(1));
}

namespace {

// The four arrays below are read by the same index. The last entry is the type Logfile, which has
// no function and no type text.
constexpr int32_t kLoggerEntries = 5;
constexpr const char* kNames[kLoggerEntries] = {"_openlog", "_setlogmask", "_getlogmask", "_logsentence", "Logfile"};
constexpr NativeWord kFunctions[kLoggerEntries] = {
    Native__openlog, Native__setlogmask, Native__getlogmask, Native__logsentence, {}};
constexpr int32_t kCodes[kLoggerEntries] = {3, 2, 1, 3, KindType};
constexpr const char* kTypes[kLoggerEntries] = {"fun [S I I] Logfile", "fun [Logfile I] Logfile", "fun [Logfile] I",
                                                "fun [Logfile S I] I", nullptr};

}  // namespace

int RegisterLoggerPackage(Machine* m) {
  return PackageRegister(m, "logger.pkg", kLoggerEntries, kNames, kFunctions, kCodes, kTypes);
}
