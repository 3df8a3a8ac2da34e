// Partitions in a temporary directory: a start directory holding kry.ini
// and any number of partition directories beside it, the settings and the
// partition list put back afterwards.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "win/partition.h"
#include "win/settings.h"

class PartitionDirs {
 public:
  PartitionDirs()
      : root_(std::filesystem::temp_directory_path() /
              ("vesk-partitions-" + std::to_string(getpid()) + "-" + std::to_string(counter_++))),
        saved_directory_(Settings().current_directory) {
    std::filesystem::create_directories(root_ / "start");
    Write("start/kry.ini", "Socks5Pword secret\n");
    Settings().current_directory = (root_ / "start").string();
  }
  ~PartitionDirs() {
    PartitionListFree();
    PackCookieSet("");
    Settings().disks.clear();
    Settings().current_directory = saved_directory_;
    std::filesystem::remove_all(root_);
  }
  PartitionDirs(const PartitionDirs&) = delete;
  PartitionDirs& operator=(const PartitionDirs&) = delete;

  // The absolute path of a name below the temporary root.
  std::string Path(const std::string& name) const { return (root_ / name).string(); }
  // Partition directories are "<name>/" below the root.
  std::string Dir(const std::string& name) const { return Path(name) + "/"; }

  // The list built from these disk lines (directory names below the root,
  // with their quota texts).
  Partition* Build(const std::vector<DiskLine>& lines) {
    Settings().disks.clear();
    for (const DiskLine& line : lines) Settings().disks.push_back({Path(line.directory), line.quota});
    return BuildPartitionList();
  }

  void Write(const std::string& name, const std::string& content) const {
    std::filesystem::create_directories((root_ / name).parent_path());
    std::ofstream(root_ / name, std::ios::binary) << content;
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(root_ / name); }
  std::string Read(const std::string& name) const {
    std::ifstream in(root_ / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  static inline int counter_ = 0;
  std::filesystem::path root_;
  std::string saved_directory_;
};
