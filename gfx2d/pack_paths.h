// Files of the partitions that scripts name by P and W paths, reached only
// through the kernel's own look-ups (FileFind and FileWritePath of the
// machine interface): a P path is opened when the kernel finds its name at
// that very path, a W path is written when the kernel gives that path for
// its name. Saved files are written beside the target and renamed over it
// once complete, so a failed save keeps the old file.
#pragma once

#include <cstdio>
#include <string>

// Whether the kernel finds a name at that very P path, or the user chose
// that path in a file dialog.
bool PackPathFound(const char* full_path);
// The name (a tail of the path) by which the kernel finds the file at that
// very path, else the one for which it would write there; null for a path
// the kernel gives for no name.
const char* PackPathName(const char* full_path);
// The path of the partition where look-ups start; empty without one.
std::string FirstPartitionPath();
// The P path's file opened for reading bytes, or null.
FILE* OpenPackPath(const char* full_path);

// A new file for a W path.
class SavedFile {
 public:
  // Opens a temporary file beside the path when the kernel allows writing
  // there (or the user chose it in a save dialog); file() is null otherwise.
  explicit SavedFile(const char* full_path);
  // Removes the temporary file unless committed.
  ~SavedFile();
  SavedFile(const SavedFile&) = delete;
  SavedFile& operator=(const SavedFile&) = delete;

  FILE* file() const { return file_; }
  // Flushes, closes and renames over the target; false (the temporary file
  // removed) when any write, the close or the rename failed.
  bool Commit();

 private:
  FILE* file_ = nullptr;
  std::string target_;
  std::string temporary_;
};
