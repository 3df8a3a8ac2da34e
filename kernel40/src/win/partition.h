// Partitions: the directories that scripts' relative file names are looked
// up in, built from the `disk` lines of kry.ini. The first is the cache; the
// search list starts at the second until the cache is activated, then at the
// cache. Names may end in a signature (#content, $environment, &machine,
// ;cookie) that must match before the name is valid.
//
// Paths keep '/' as their separator on every side: the full paths that the
// look-ups give and the partition paths that natives compare them with.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "kernel/machine.h"

// Partition paths, and the full-path buffers the look-ups fill (a text of at
// most 1023 bytes and its NUL).
constexpr int32_t kPartitionPathSize = 1024;
constexpr int kPartitionsMax = 32;
// Longest directory or quota text of a `disk` line; longer lines are refused.
constexpr size_t kPartitionTextMax = 127;
constexpr size_t kPackCookieMax = 62;

// Plug-ins walk the list through the service "FirstPack", so it is a plain
// record. Nodes live for the whole process: a rebuild rewrites them in place,
// so a head a plug-in kept stays a valid node.
struct Partition {
  char path[kPartitionPathSize];  // ends with '/'; empty in a node out of use
  int32_t quota;                  // bytes, or -1 when not writable
  Partition* next;
};

enum PathClass : int {
  PathInvalid = -1,
  PathPlain = 0,
  PathContentSigned = 1,  // name#ContentHash
  PathEnvSigned = 2,      // name$EnvSignature
  PathMachineSigned = 3,  // name&MachineSignature
  PathCookie = 4,         // name;PackCookie
};

// --- the list -------------------------------------------------------------------------
// Empties the cookie; unless the cache is active, rebuilds the list from the
// `disk` lines of the settings (the first 32 accepted). The search list.
Partition* BuildPartitionList();
// Teardown: no list, no cache.
void PartitionListFree();
Partition* CachePartition();
// What "FirstPack", VeskWritable and interface slot 33 give.
Partition* SearchList();
// The search list starts at the cache; never true without partitions.
bool CacheIsActive();
// One-way for the life of the machine: the cache becomes the head of the
// search list.
void CacheActivate();

// Appends a sub-directory to a partition's path; 0, or -1 for no partition,
// an empty or refused text or a path of 1024 bytes or more.
int RefineAppend(Partition* partition, const char* text);

// --- names ----------------------------------------------------------------------------
// Whether c may follow previous in a relative path (0: c comes first).
bool PathCharAllowed(int c, int previous);
// The class of a relative path. A signature holding '/' or '\' makes it
// PathInvalid, so a signed name is always one file of its directory.
PathClass PathClassOf(const char* path);
// The characters before the signature character; -1 when there is none
// within 1024 characters.
int PathCleanPrefix(const char* path, std::string* prefix);
// While the cache is active only names with a suffix or a signature in
// their last component may be written there.
bool CacheNameAccepted(const char* path);

// --- look-ups (interface slots 26 and 27) -------------------------------------------------
// Finds a readable file for the relative path, from `first` along the list
// (with no partition: from the current directory, the name unchanged); a
// content-signed name must match the file. 0 with the full path (and the
// size) written, -1 with the full path empty.
int FileFind(const Partition* first, const char* path, int32_t* size, char* full_path);
// The full path where the relative path may be written: the first writable
// partition from `first`, directories created. 0, -1 (name refused) or -2
// (no writable partition, which is also the answer without partitions).
int FileWritePath(const Partition* first, const char* path, int32_t count, char* full_path);
// Creates every directory that ends before a '/' of the path.
void MakeDirectories(const char* full_path);

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using PackFile = std::unique_ptr<FILE, FileCloser>;

// A full path given back by a script (a P or a W) opened again: it must lie
// in a partition of the search list (a writable one for any mode but "r..."),
// be a regular file and not the configuration file; or be a path the user
// chose in a file dialog (a save answer for writing). nullptr otherwise.
FILE* PackFileOpen(const char* full_path, const char* mode);
// The same test without opening (writable partitions only).
bool PackPathWritable(const char* full_path);
// Removes a file of a writable partition of the search list; 0 or -1.
int PackFileRemove(const char* full_path);

// The entries of a directory below a partition (empty: its root) in the
// order the system lists them, each with whether it is a directory. Files
// open below the partition only: a link that leads out is refused or left
// out, one that stays in works.
struct PartitionEntry {
  std::string name;
  bool is_directory;
};
std::vector<PartitionEntry> PartitionEntries(const char* partition_path, const std::string& directory);

// --- signatures ---------------------------------------------------------------------------
// The 16-character content hash. Each Feed is one piece; pieces of multiples
// of 16 bytes give the text of feeding them as one.
class ContentHash {
 public:
  void Feed(const void* bytes, size_t count);
  std::string Text() const;

 private:
  uint8_t h_[16] = {};
  uint8_t a_ = 0;
};
std::string ContentHashOf(const void* bytes, size_t count);
// The hash of the rest of the file, read in 1024-byte pieces.
std::string ContentHashOfFile(FILE* file);

// Base names of the environment's packages, newest first, up to the system
// environment.
std::string EnvSignature(Machine* m, Value env);
// The environments of every channel of the channel list, in list order.
std::string MachineSignature(Machine* m);
// A channel (provisional ones included) has an environment field.
bool ChannelHoldsEnv(const Machine* m, Value channel);
// The environment of the current channel, nil without one.
Value CurrentChannelEnv(const Machine* m);

// The signed name of that class for the name (class 0 copies it); 0, or -1
// for PathInvalid. The content only counts for PathContentSigned.
int SignedName(Machine* m, const void* content, size_t length, const std::string& name, PathClass cls,
               std::string* out);

// The ';' signature text. _setCookies offers one, which is taken only while
// the cookie is empty and it has 1 to 62 bytes; machine start sets "__".
const std::string& PackCookie();
void PackCookieOffer(const std::string& text);
void PackCookieSet(const std::string& text);
