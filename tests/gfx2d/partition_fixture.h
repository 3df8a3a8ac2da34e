// Natives' tests on partitions of their own: directories under a temporary
// root, the first holding the P and W paths the kernel finds.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bitmap_fixture.h"
#include "win/partition.h"
#include "win/settings.h"

class PartitionTest : public BitmapTest {
 protected:
  // Partitions named by `partitions`, in order, and any other directories.
  void SetUpPartitions(const std::string& test, const std::vector<std::string>& partitions,
                       const std::vector<std::string>& others = {}) {
    root_ = std::filesystem::temp_directory_path() / ("vesk-" + test + "-" + std::to_string(getpid()));
    settings_ = Settings();
    Settings().disks.clear();
    for (const std::string& p : partitions) {
      std::filesystem::create_directories(root_ / p);
      Settings().disks.push_back({(root_ / p).string(), "100000000"});
    }
    for (const std::string& o : others) std::filesystem::create_directories(root_ / o);
    BuildPartitionList();
  }
  void TearDown() override {
    PartitionListFree();
    Settings() = settings_;
    std::filesystem::remove_all(root_);
    BitmapTest::TearDown();
  }
  std::string Path(const std::string& relative) { return (root_ / relative).string(); }
  void Write(const std::string& relative, const std::string& bytes) {
    std::ofstream(root_ / relative, std::ios::binary) << bytes;
  }
  std::filesystem::path root_;
  HostSettings settings_;
};
