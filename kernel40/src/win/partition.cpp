/*
 * Maps pack names to files under a small set of configured directories, each with its own write
 * permission, and computes the signatures that names can carry. BuildPartitionList fills the node
 * array from the settings. Until it has run, or when it yields no partition, reads fall back to
 * the current directory and writes into partitions are refused. Look-ups classify a name first,
 * then walk the list and open the file beneath a partition, so no name reaches the file system
 * unclassified. The node array, the two list pointers and the cookie are process-wide state shared
 * by these functions.
 */
#include "win/partition.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "kernel/env.h"
#include "kernel/numbers.h"
#include "platform/dialogs/path_grants.h"
#include "platform/files/beneath.h"
#include "win/channel.h"
#include "win/log.h"
#include "win/settings.h"

namespace {

constexpr int32_t kReadOnly = -1;
// A name must show its end or its signature character within this many bytes; SuffixIndex gives -1
// for a longer one, which makes it invalid.
constexpr size_t kScanMax = 1024;
// Must stay a multiple of 16: ContentHash::Feed starts each call at slot 0, and its slot comes
// back to 0 after 16 bytes. With 1024, hashing a file in pieces gives the same text as
// ContentHashOf over the whole content.
constexpr size_t kPieceSize = 1024;
constexpr char kConfigFile[] = "kry.ini";

// Static storage, so the next pointers and the two list pointers below stay valid for the whole
// run; freeing the list only clears nodes.
Partition g_nodes[kPartitionsMax];
// The first node, or null when there are no partitions. It is the cache, and becomes part of the
// search only when g_search points to it too.
Partition* g_cache = nullptr;
Partition* g_search = nullptr;
std::string g_cookie;

void NodeClear(Partition* p) {
  p->path[0] = 0;
  p->quota = kReadOnly;
  p->next = nullptr;
}

std::string StartDirectory() {
  const std::string& dir = Settings().current_directory;
  if (!dir.empty()) return dir;
  char cwd[PATH_MAX];
  return getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".";
}

// The resolved directory, empty when it does not exist.
std::string Resolved(const std::string& path) {
  char out[PATH_MAX];
  return realpath(path.c_str(), out) != nullptr ? out : "";
}

// A writable partition there could rewrite kry.ini (which holds the SOCKS
// password), ext.ini or the boot packages.
bool HoldsStartDirectory(const char* path) {
  // Both sides end in a slash before the prefix test, so /srv/app/ holds /srv/app/data/ and
  // itself, but not /srv/apple/. Resolving first makes links and relative spellings compare equal.
  std::string dir = Resolved(path);
  std::string start = Resolved(StartDirectory());
  if (dir.empty() || start.empty()) return false;
  if (dir.back() != '/') dir += '/';
  return (start + '/').compare(0, dir.size(), dir) == 0;
}

bool IsConfigFile(const struct stat& st) {
  struct stat config {};
  std::string path = StartDirectory() + "/" + kConfigFile;
  // Compares device and inode rather than names, so the configuration file is recognised through a
  // hard link or a symbolic link as well.
  return stat(path.c_str(), &config) == 0 && config.st_dev == st.st_dev && config.st_ino == st.st_ino;
}

bool EndsWithSlash(const std::string& s) { return !s.empty() && s.back() == '/'; }

// A quota text that is not a whole literal, or a negative one, leaves the
// partition read-only; kilobytes beyond 32 bits are clamped.
int32_t QuotaOf(const std::string& text) {
  if (text.empty()) return kReadOnly;
  int32_t kilobytes;
  if (!ParseIntegerLiteral(text.c_str(), &kilobytes) || kilobytes < 0) {
    LogPrintf(LogWarning, "partition quota %s refused: read only\n", text.c_str());
    return kReadOnly;
  }
  // INT32_MAX >> 10 is 2097151, and 2097151 << 10 is 2147482624, which still fits; 2097152 would
  // reach 2^31, so it is clamped.
  return kilobytes > (INT32_MAX >> 10) ? INT32_MAX : kilobytes << 10;
}

bool PartitionCreate(Partition* node, const DiskLine& line) {
  if (line.directory.size() > kPartitionTextMax || line.quota.size() > kPartitionTextMax) {
    LogWrite(LogError, "partition line too long: refused\n");
    return false;
  }
  std::string path = line.directory;
  // Only a leading "./" is tied to the start directory: "./data" becomes the start directory plus
  // "/data". Other texts are kept as written.
  if (path.rfind("./", 0) == 0) path = StartDirectory() + path.substr(1);
  if (!EndsWithSlash(path)) path += '/';
  // The path needs one more byte for its NUL. The node is untouched up to here, so a refused line
  // leaves its slot reusable.
  if (path.size() >= kPartitionPathSize) return false;
  int32_t quota = QuotaOf(line.quota);
  if (quota != kReadOnly && HoldsStartDirectory(path.c_str())) {
    LogPrintf(LogWarning, "partition %s holds the start directory: read only\n", path.c_str());
    quota = kReadOnly;
  }
  std::memcpy(node->path, path.c_str(), path.size() + 1);
  node->quota = quota;
  node->next = nullptr;
  LogPrintf(LogTrace, "partition %s %d\n", node->path, quota);
  return true;
}

// Index of the first refused character (the signature character or the
// NUL), or -1 when none comes within the scan limit.
int SuffixIndex(const char* path) {
  // Starting as if after a slash refuses a leading '/' or '~', so an absolute path stops at index
  // 0 and PathClassOf calls it invalid.
  int previous = '/';
  for (size_t i = 0; i < kScanMax; i++) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    if (!PathCharAllowed(c, previous)) return static_cast<int>(i);
    previous = c;
  }
  return -1;
}

// There is no O_TRUNC for "w", because OpenRegularFile truncates after its checks. The mode[1]
// test keeps "r" from being read past its NUL, while "r+" and "rb+" both give O_RDWR.
int OpenFlags(const char* mode) {
  if (mode[0] == 'r') return mode[1] == '+' || (mode[1] != 0 && mode[2] == '+') ? O_RDWR : O_RDONLY;
  int access = std::strchr(mode, '+') != nullptr ? O_RDWR : O_WRONLY;
  return access | O_CREAT | (mode[0] == 'a' ? O_APPEND : 0);
}

// A regular file below the directory (a directory opens for reading on this
// system), never the configuration file. "w" truncates only once the file
// has passed, so the configuration file is never emptied.
FILE* OpenRegularFile(const char* directory, const char* relative, const char* mode) {
  int fd = OpenBeneath(directory, relative, OpenFlags(mode), 0666);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || IsConfigFile(st) || (mode[0] == 'w' && ftruncate(fd, 0) != 0)) {
    close(fd);
    return nullptr;
  }
  FILE* f = fdopen(fd, mode);
  // On success the stream owns the descriptor; on failure it is still ours to close.
  if (f == nullptr) close(fd);
  return f;
}

// The text is shorter than kPartitionPathSize.
void CopyOut(const std::string& text, char* out) {
  if (out != nullptr) std::memcpy(out, text.c_str(), text.size() + 1);
}

// The partition of the search list (a writable one when asked) that holds
// the full path, and the name below it; with no partitions, a relative name
// is read from the current directory.
bool InPartitions(const char* full_path, bool writable, std::string* directory, const char** relative) {
  if (full_path == nullptr || std::strlen(full_path) >= kPartitionPathSize) return false;
  if (g_search == nullptr) {
    *directory = ".";
    *relative = full_path;
    // Classifying the name also refuses absolute names and "..".
    return !writable && PathClassOf(full_path) != PathInvalid;
  }
  for (const Partition* p = g_search; p != nullptr; p = p->next) {
    size_t n = std::strlen(p->path);
    // Partition paths end in a slash, so /p/a/ does not claim /p/ab/x. A mismatch goes on to the
    // next node: with /p/ read-only and /p/w/ writable, a write to /p/w/f skips the first and
    // takes the second.
    if (n == 0 || (writable && p->quota == kReadOnly) || std::strncmp(full_path, p->path, n) != 0) continue;
    if (PathClassOf(full_path + n) == PathInvalid) continue;
    *directory = p->path;
    *relative = full_path + n;
    return true;
  }
  return false;
}

// Base names of the packages of one environment, newest first.
void FeedEnvironment(Machine* m, Value env, ContentHash* hash) {
  Value sysenv = MachineGetRoot(m, RootSystemEnv);
  // The environment is a chain of pairs, package then rest. The walk ends at the system
  // environment, so its packages are not part of the signature, or at anything that is not a pair.
  for (Value cell = env;
       cell != sysenv && ValueIsRef(cell) && BlockIsTuple(m, RefBlock(cell)) && BlockSize(m, RefBlock(cell)) == 2;
       cell = BlockGetField(m, RefBlock(cell), 1)) {
    Value package = BlockGetField(m, RefBlock(cell), 0);
    if (!ValueIsRef(package)) continue;
    Value name = BlockGetField(m, RefBlock(package), PackageName);
    if (!ValueIsRef(name)) continue;
    const char* text = SoldData(m, RefBlock(name));
    const char* base = text;
    for (const char* p = text; *p != 0; p++)
      if (*p == '/' || *p == '\\') base = p + 1;
    // The NUL is fed too, so it separates one name from the next. Only names count: a package with
    // changed content but the same base name gives the same signature.
    hash->Feed(base, std::strlen(base) + 1);
  }
}

Value ChannelEnv(const Machine* m, Value channel) {
  return ChannelHoldsEnv(m, channel) ? BlockGetField(m, RefBlock(channel), ChnEnv) : kNil;
}

}  // namespace

// --- the list -------------------------------------------------------------------------

Partition* BuildPartitionList() {
  // Cleared even when the list below is kept, so each build lets a new cookie be offered.
  g_cookie.clear();
  // Rebuilding would undo the activation and any refined path. A list of one partition also counts
  // as active, so it too stays until PartitionListFree.
  if (CacheIsActive()) return g_search;
  int count = 0;
  for (const DiskLine& line : Settings().disks) {
    if (count == kPartitionsMax) break;
    // The count moves only on success, so the next line reuses the slot of a refused one and the
    // used nodes stay contiguous.
    if (PartitionCreate(&g_nodes[count], line)) count++;
  }
  for (int i = count; i < kPartitionsMax; i++) NodeClear(&g_nodes[i]);
  for (int i = 0; i + 1 < count; i++) g_nodes[i].next = &g_nodes[i + 1];
  g_cache = count > 0 ? &g_nodes[0] : nullptr;
  // With three disks, the cache is node 0 and the search runs over nodes 1 and 2. With one disk,
  // the same node serves as both.
  g_search = count > 1 ? &g_nodes[1] : g_cache;
  return g_search;
}

void PartitionListFree() {
  for (Partition& p : g_nodes) NodeClear(&p);
  g_cache = nullptr;
  g_search = nullptr;
}

Partition* CachePartition() { return g_cache; }

Partition* SearchList() { return g_search; }

bool CacheIsActive() { return g_cache != nullptr && g_search == g_cache; }

void CacheActivate() {
  LogWrite(LogDebug, "Cache Activation\n");
  // Node 0 already links to node 1, so the search now tries the cache first and then the same
  // partitions as before.
  g_search = g_cache;
}

// Moves the partition down into a subdirectory: "/c/" refined by "app" becomes "/c/app/", and a
// second call goes deeper still. All checks come before the copy, so -1 leaves the path unchanged.
int RefineAppend(Partition* partition, const char* text) {
  if (partition == nullptr || text == nullptr || text[0] == 0) return -1;
  int previous = 0;
  for (const char* p = text; *p != 0; p++) {
    if (!PathCharAllowed(static_cast<unsigned char>(*p), previous)) return -1;
    previous = static_cast<unsigned char>(*p);
  }
  std::string path = std::string(partition->path) + text;
  if (!EndsWithSlash(path)) path += '/';
  if (path.size() >= kPartitionPathSize) return -1;
  std::memcpy(partition->path, path.c_str(), path.size() + 1);
  LogPrintf(LogInfo, "refine : %s\n", partition->path);
  return 0;
}

// --- names ----------------------------------------------------------------------------

bool PathCharAllowed(int c, int previous) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  if (c == ' ' || c == '-' || c == '_' || c >= 128) return true;
  if (c == '.') return previous != '.';
  if (c == '/' || c == '~') return previous != '/';
  return false;
}

// The first refused character decides: "d/a" is plain, "d/a#x" is content-signed, "d/a:x" is
// invalid.
PathClass PathClassOf(const char* path) {
  int i = SuffixIndex(path);
  if (i < 0) return PathInvalid;
  PathClass cls;
  switch (path[i]) {
    case 0: return PathPlain;
    case '#': cls = PathContentSigned; break;
    case '$': cls = PathEnvSigned; break;
    case '&': cls = PathMachineSigned; break;
    case ';': cls = PathCookie; break;
    default: return PathInvalid;
  }
  // The text after the mark is otherwise unchecked, so a slash there must be refused: "a#b/c"
  // would name a file in a directory "a#b".
  return std::strpbrk(path + i, "/\\") == nullptr ? cls : PathInvalid;
}

// "d/a#x" gives "d/a"; a plain name comes back whole, since the index is then that of its NUL.
int PathCleanPrefix(const char* path, std::string* prefix) {
  int i = SuffixIndex(path);
  if (i < 0) return -1;
  prefix->assign(path, static_cast<size_t>(i));
  return 0;
}

// The name needs a dot or a signature mark, and no slash after the first one: "d/a.b" passes,
// while "ab" and "d.e/a" do not.
bool CacheNameAccepted(const char* path) {
  const char* first = std::strpbrk(path, ".#;$&");
  return first != nullptr && std::strpbrk(first, "/\\") == nullptr;
}

// --- look-ups -----------------------------------------------------------------------------

int FileFind(const Partition* first, const char* path, int32_t* size, char* full_path) {
  if (full_path != nullptr) full_path[0] = 0;
  if (path == nullptr) return -1;
  PathClass cls = PathClassOf(path);
  if (cls == PathInvalid) return -1;
  // Names keep their case: this system's names are case-sensitive. With no
  // partition the name is read from the current directory.
  std::string found;
  PackFile file;
  auto open = [&](const char* directory, const char* prefix) {
    std::string full = prefix + std::string(path);
    // An overlong full path is skipped like a missing file, and the next partition is tried.
    if (full.size() < kPartitionPathSize) file.reset(OpenRegularFile(directory, path, "rb"));
    if (file) found = full;
  };
  if (first == nullptr) open(".", "");
  for (const Partition* p = first; p != nullptr && !file; p = p->next)
    if (p->path[0] != 0) open(p->path, p->path);
  if (!file) return -1;
  // Only the first file found is tested: a mismatch fails the look-up without trying later
  // partitions. The other signature classes are not verified here.
  if (cls == PathContentSigned) {
    std::string expected;
    PathCleanPrefix(path, &expected);
    expected += "#" + ContentHashOfFile(file.get());
    LogPrintf(LogDebug, "test sign %s %s\n", path, expected.c_str());
    if (std::strcmp(path, expected.c_str()) != 0) return -1;
  }
  if (size != nullptr) {
    struct stat st {};
    *size = fstat(fileno(file.get()), &st) == 0 ? static_cast<int32_t>(st.st_size) : 0;
  }
  CopyOut(found, full_path);
  return 0;
}

// Gives -2 when no partition is writable and -1 when the name is refused. The first writable
// partition is taken, and the size argument is not consulted. The file itself is not created, only
// its directories.
int FileWritePath(const Partition* first, const char* path, int32_t, char* full_path) {
  if (path == nullptr) return -1;
  if (CacheIsActive() && !CacheNameAccepted(path)) return -1;
  if (full_path != nullptr) full_path[0] = 0;
  if (PathClassOf(path) == PathInvalid) return -1;
  const Partition* target = nullptr;
  for (const Partition* p = first; p != nullptr && target == nullptr; p = p->next)
    if (p->path[0] != 0 && p->quota != kReadOnly) target = p;
  if (target == nullptr) return -2;
  std::string full = target->path + std::string(path);
  if (full.size() >= kPartitionPathSize) return -1;
  // Directories are made, and the name resolved, below the partition: a
  // link that leads out refuses the name.
  MakeDirectories(target->path);
  if (MakeDirectoriesBeneath(target->path, path) != 0) return -1;
  // O_PATH yields a descriptor to examine without opening the file for reading or writing. ENOENT
  // is the normal case of a new file; any other failure refuses the name.
  int fd = OpenBeneath(target->path, path, O_PATH);
  struct stat st {};
  bool refused = fd < 0 ? errno != ENOENT : fstat(fd, &st) == 0 && IsConfigFile(st);
  if (fd >= 0) close(fd);
  if (refused) return -1;
  CopyOut(full, full_path);
  return 0;
}

void MakeDirectories(const char* full_path) {
  std::string path = full_path;
  // Makes each prefix that ends before a slash: "/a/b/" makes /a and /a/b, but "/a/b" makes only
  // /a. Results are ignored because existing directories fail too.
  for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
    mkdir(path.substr(0, at).c_str(), 0777);
}

FILE* PackFileOpen(const char* full_path, const char* mode) {
  std::string directory;
  const char* relative = nullptr;
  bool write = mode[0] != 'r' || std::strchr(mode, '+') != nullptr;
  if (InPartitions(full_path, write, &directory, &relative)) return OpenRegularFile(directory.c_str(), relative, mode);
  // A file the user chose in a file dialog, at that very path: the name in
  // its directory.
  if (!DialogPathGranted(full_path, write)) return nullptr;
  const char* slash = std::strrchr(full_path, '/');
  if (slash == nullptr || slash[1] == 0) return nullptr;
  // For "/f" the directory is "/" itself, not an empty text; for "/d/f" it is "/d".
  directory.assign(full_path, slash == full_path ? 1 : static_cast<size_t>(slash - full_path));
  return OpenRegularFile(directory.c_str(), slash + 1, mode);
}

// Applies the same two routes as PackFileOpen does for writing, but opens nothing, so a later open
// can still fail.
bool PackPathWritable(const char* full_path) {
  std::string directory;
  const char* relative = nullptr;
  return InPartitions(full_path, true, &directory, &relative) || DialogPathGranted(full_path, true);
}

int PackFileRemove(const char* full_path) {
  std::string directory;
  const char* relative = nullptr;
  // A dialog grant is not enough to delete: the file must lie in a writable partition.
  if (!InPartitions(full_path, true, &directory, &relative)) return -1;
  return UnlinkBeneath(directory.c_str(), relative);
}

std::vector<PartitionEntry> PartitionEntries(const char* partition_path, const std::string& directory) {
  std::vector<PartitionEntry> entries;
  int fd = OpenBeneath(partition_path, directory.c_str(), O_RDONLY | O_DIRECTORY);
  // fdopendir takes over the descriptor, which closedir then closes; the explicit close serves
  // only its failure. An unreadable directory gives an empty list, just like an empty one.
  DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
  if (dir == nullptr) {
    if (fd >= 0) close(fd);
    return entries;
  }
  std::string prefix = directory.empty() ? "" : directory + "/";
  for (dirent* e; (e = readdir(dir)) != nullptr;) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // A link counts as what it reaches below the partition; one that leads
    // out is not listed.
    int entry = OpenBeneath(partition_path, (prefix + name).c_str(), O_PATH);
    struct stat st {};
    bool known = entry >= 0 && fstat(entry, &st) == 0;
    if (entry >= 0) close(entry);
    if (known) entries.push_back({name, S_ISDIR(st.st_mode)});
  }
  closedir(dir);
  return entries;
}

// --- signatures ---------------------------------------------------------------------------

void ContentHash::Feed(const void* bytes, size_t count) {
  // Bytes are signed, so 0xFF counts as -1. Reading them as unsigned would change the signature of
  // content with bytes above 127.
  const auto* p = static_cast<const int8_t*>(bytes);
  unsigned k = 0;
  for (size_t i = 0; i < count; i++) {
    int32_t d = p[i];
    // Each byte stirs all 16 slots, starting at slot k. For example, with a_ at 3 and a byte of
    // 100, v is 301, v >> 8 is 1, and a_ becomes 302 mod 256 = 46.
    for (unsigned j = 0; j < 16; j++) {
      h_[(k + j) & 15] = static_cast<uint8_t>(h_[(k + j) & 15] + a_);
      int32_t v = d * a_ + 1;
      a_ = static_cast<uint8_t>(v + (v >> 8));
    }
    k = (k + 15) & 15;
  }
}

std::string ContentHash::Text() const {
  std::string text(16, '0');
  for (int i = 0; i < 16; i++) {
    // Takes bits 2 to 6 of a slot, giving 0 to 31, written as 0-9 then a-v: 183 >> 2 is 45, & 31
    // is 13, hence 'd'. These characters are all allowed in names.
    int c = (h_[i] >> 2) & 31;
    text[i] = static_cast<char>(c < 10 ? '0' + c : 'a' + c - 10);
  }
  return text;
}

std::string ContentHashOf(const void* bytes, size_t count) {
  ContentHash hash;
  hash.Feed(bytes, count);
  return hash.Text();
}

std::string ContentHashOfFile(FILE* file) {
  ContentHash hash;
  char piece[kPieceSize];
  // Reads from the stream's current position and leaves it at the end, so the caller must pass a
  // file at its start to hash all of it.
  for (size_t n; (n = std::fread(piece, 1, sizeof piece, file)) > 0;) hash.Feed(piece, n);
  return hash.Text();
}

std::string EnvSignature(Machine* m, Value env) {
  ContentHash hash;
  FeedEnvironment(m, env, &hash);
  return hash.Text();
}

std::string MachineSignature(Machine* m) {
  ContentHash hash;
  // One hash runs through all the channels, so their order in the list affects the signature as
  // well as their packages.
  for (Value c = MachineGetRoot(m, RootChannels); ValueIsRef(c); c = BlockGetField(m, RefBlock(c), 1))
    FeedEnvironment(m, ChannelEnv(m, BlockGetField(m, RefBlock(c), 0)), &hash);
  return hash.Text();
}

bool ChannelHoldsEnv(const Machine* m, Value channel) {
  // The size test guarantees that the ChnEnv field exists before ChannelEnv reads it.
  return ValueIsRef(channel) && BlockIsTuple(m, RefBlock(channel)) && BlockSize(m, RefBlock(channel)) > ChnEnv;
}

Value CurrentChannelEnv(const Machine* m) { return ChannelEnv(m, MachineGetRoot(m, RootChannel)); }

// Only the content class uses the content and length. Its result is built as FileFind rebuilds it,
// so with a plain name "a" the stored file passes that test as "a#" plus 16 characters. An invalid
// class leaves out untouched.
int SignedName(Machine* m, const void* content, size_t length, const std::string& name, PathClass cls,
               std::string* out) {
  switch (cls) {
    case PathPlain: *out = name; return 0;
    case PathContentSigned: *out = name + "#" + ContentHashOf(content, length); return 0;
    case PathEnvSigned: *out = name + "$" + EnvSignature(m, CurrentChannelEnv(m)); return 0;
    case PathMachineSigned: *out = name + "&" + MachineSignature(m); return 0;
    case PathCookie: *out = name + ";" + g_cookie; return 0;
    default: return -1;
  }
}

const std::string& PackCookie() { return g_cookie; }

void PackCookieOffer(const std::string& text) {
  // The first acceptable offer wins; later ones are ignored until the cookie is cleared by
  // BuildPartitionList or emptied by PackCookieSet.
  if (g_cookie.empty() && !text.empty() && text.size() <= kPackCookieMax) g_cookie = text;
}

// Unlike an offer, this replaces a cookie already held.
void PackCookieSet(const std::string& text) { g_cookie = text; }
