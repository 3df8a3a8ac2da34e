// DLG.pkg's files by handle and path helpers on partitions of the test's
// own: only paths the kernel finds open; reads never ask for more than the
// file holds.
#include <string>

#include "partition_fixture.h"

namespace {

// Checks reading, seeking and closing files by handle, and the helpers that cut paths down,
// against partitions the fixture fills with known bytes. Open keeps the handle in a slot that
// later calls pass back as an argument, and Check runs a table of calls in order. The file
// position carries over from row to row, so the rows of a table on one file cannot be reordered.
class RawFiles : public PartitionTest {
 protected:
  void SetUp() override {
    PartitionTest::SetUp();
    // The search list starts at the second partition.
    SetUpPartitions("raw-files", {"cache", "first", "second"}, {"outside", "second/sub"});
    std::string bytes;
    // The letters repeat every 26 bytes, so content tells the position: byte 90 is 90 % 26 = 12,
    // the letter m, and the last byte, 99, is v.
    for (int i = 0; i < 100; i++) bytes += static_cast<char>('a' + i % 26);
    Write("first/f.bin", bytes);
    Write("second/sub/x.txt", "x");
    Write("outside/o.txt", "o");
  }
  int32_t Open(const std::string& path) { return Keep(CallNative(m, N("_FILEOpen"), {kChannel, path})); }
  // ShowCall shows a string in quotes, so this tells a string result from a number or from nil.
  std::string Q(const std::string& s) { return "\"" + s + "\""; }
  // Cases whose results are built strings.
  struct Case {
    const char* what;
    NativeFunction f;
    std::vector<Arg> args;
    std::string expected;
  };
  void Check(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(ShowCall(m, c.f, c.args), c.expected) << c.what;
  }
};
INSTANTIATE_NATIVE_TEST(RawFiles);

TEST_P(RawFiles, SeekTellSizeAndRead) {
  int32_t f = Open(Path("first/f.bin"));
  ASSERT_NE(At(f), kNil);
  Arg file = Arg::Held(f);
  NativeFunction seek = N("_FILESeek"), tell = N("_FILETell"), size = N("_FILESize"), read = N("_FILERead");
  // Origin 0 counts from the start and 1 from the current position; 5 and nil both count from the
  // end, as -10 gives 90 and -1 gives 99. The huge count returns just the 100 bytes there are:
  // three alphabets and a to v.
  Check({
      {"read from the start", read, {file, I(3)}, Q("abc")},
      {"from the start", seek, {file, I(10), I(0)}, "10"},
      {"from here", seek, {file, I(5), I(1)}, "15"},
      {"origin 5 from the end", seek, {file, I(-10), I(5)}, "90"},
      {"size keeps the position", size, {file}, "100"},
      {"tell", tell, {file}, "90"},
      {"100 bytes 10 before the end", read, {file, I(100)}, Q("mnopqrstuv")},
      {"at the end", read, {file, I(5)}, Q("")},
      {"nil origin from the end", seek, {file, I(-1), kNilArg}, "99"},
      {"before the start", seek, {file, I(-200), I(0)}, "-1"},
      {"nil offset", seek, {file, kNilArg, I(0)}, "nil"},
      {"back", seek, {file, I(0), I(0)}, "0"},
      {"a huge count",
       read,
       {file, I((1 << 30) - 1)},
       Q(std::string("abcdefghijklmnopqrstuvwxyz") + "abcdefghijklmnopqrstuvwxyz" + "abcdefghijklmnopqrstuvwxyz" +
         "abcdefghijklmnopqrstuv")},
      {"negative count", read, {file, I(-1)}, "nil"},
      {"nil count", read, {file, kNilArg}, "nil"},
  });
  NativeFunction close = N("_FILEClose");
  EXPECT_EQ(ShowCall(m, close, {file}), "0");
  // Closing zeroes field 0 of the handle's block. The script still holds the block, and every
  // later call on it must answer nil.
  EXPECT_EQ(BlockGetField0(m, RefBlock(At(f))), 0);
  for (NativeFunction n : {close, tell, size}) EXPECT_EQ(ShowCall(m, n, {file}), "nil");
  EXPECT_EQ(ShowCall(m, read, {file, I(1)}), "nil");
  EXPECT_EQ(ShowCall(m, seek, {file, I(0), I(0)}), "nil");
  for (NativeFunction n : {close, tell, size}) EXPECT_EQ(ShowCall(m, n, {kNilArg}), "nil");
}

TEST_P(RawFiles, OpensOnlyFilesTheKernelFinds) {
  LogCapture log;
  // In turn: a file outside the partitions, a directory, a missing name, a name that exists only
  // in first, and a path that leaves its partition through "..".
  for (const std::string& path : {Path("outside/o.txt"), Path("second/sub"), Path("first/none"), Path("cache/f.bin"),
                                  Path("first/../outside/o.txt")})
    EXPECT_EQ(CallNative(m, N("_FILEOpen"), {kChannel, path}), kNil) << path;
  EXPECT_EQ(CallNative(m, N("_FILEOpen"), {kNilArg, Path("first/f.bin")}), kNil);
  EXPECT_EQ(CallNative(m, N("_FILEOpen"), {kChannel, kNilArg}), kNil);
  EXPECT_NE(log.at(LogDebug).find("\nOpening the file " + Path("outside/o.txt") + " : -1\n\n"), std::string::npos);
  // The channel's end closes its files.
  int32_t f = Open(Path("second/sub/x.txt"));
  ASSERT_NE(At(f), kNil);
  // Above 2, so it cannot be one of the three standard streams.
  EXPECT_GT(BlockGetField0(m, RefBlock(At(f))), 2);
  ObjectDestroyChannelObjects(m, kChannel.word);
  EXPECT_EQ(BlockGetField0(m, RefBlock(At(f))), 0);
  // The channel has already closed the file, so a second close is refused.
  EXPECT_EQ(ShowCall(m, N("_FILEClose"), {Arg::Held(f)}), "nil");
}

TEST_P(RawFiles, PathHelpers) {
  NativeFunction name = N("_GetFileNameFromP"), wname = N("_GetFileNameFromW"), vesk = N("_PtoVesk");
  // _PtoVesk removes the partition's own prefix and turns backslashes into slashes, so
  // second/sub\x.txt becomes sub/x.txt. The file need not exist, as new.txt shows, but a path
  // under no partition of the search list gives nil.
  Check({
      {"both separators", name, {"a/b\\c.txt"}, Q("c.txt")},
      {"no separator", name, {"plain"}, Q("plain")},
      {"a directory", wname, {"dir/"}, Q("")},
      {"nil", name, {kNilArg}, "nil"},
      {"second partition", vesk, {Path("second/sub/x.txt")}, Q("sub/x.txt")},
      {"backslashes", vesk, {Path("second/sub\\x.txt")}, Q("sub/x.txt")},
      {"first partition", vesk, {Path("first/f.bin")}, Q("f.bin")},
      {"a new file where the kernel writes", vesk, {Path("first/new.txt")}, Q("new.txt")},
      {"letters compared exactly", vesk, {Path("FIRST/f.bin")}, "nil"},
      {"outside", vesk, {Path("outside/o.txt")}, "nil"},
      {"too long", vesk, {Path("first/" + std::string(1100, 'a'))}, "nil"},
      {"nil", vesk, {kNilArg}, "nil"},
  });
}

}  // namespace
