// A machine's volume sources laid out in a folder as the kernel lays them
// out: a mount table, disk folders with their "removable" mark and their
// partitions inside, links to them named by device numbers, and label links.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "win/volumes.h"

namespace testkit {

class VolumeSourcesFolder {
 public:
  explicit VolumeSourcesFolder(const std::filesystem::path& root) : root_(root) {
    sources_.mount_table = root / "mountinfo";
    sources_.block_devices = root / "block";
    sources_.labels = root / "by-label";
    std::filesystem::create_directories(sources_.block_devices);
    std::filesystem::create_directories(sources_.labels);
  }

  const Norvane::Win::VolumeSources& sources() const { return sources_; }

  // A disk reached by `number` ("8:0", empty for none) and its partitions,
  // each a (number, name) pair reached by its own number.
  void AddDisk(const std::string& name, bool removable, const std::string& number,
               const std::vector<std::pair<std::string, std::string>>& partitions = {}) const {
    const std::filesystem::path disk = root_ / "devices" / name;
    std::filesystem::create_directories(disk);
    std::ofstream(disk / "removable") << (removable ? "1\n" : "0\n");
    if (!number.empty()) std::filesystem::create_symlink(disk, sources_.block_devices / number);
    for (const auto& [partition_number, partition] : partitions) {
      std::filesystem::create_directories(disk / partition);
      std::ofstream(disk / partition / "partition") << "1\n";
      std::filesystem::create_symlink(disk / partition, sources_.block_devices / partition_number);
    }
  }

  // A label link, its name escaped as the system escapes it ("Data\x20Disk").
  void AddLabel(const std::string& link_name, const std::string& device) const {
    std::filesystem::create_symlink("../../" + device, sources_.labels / link_name);
  }

  void WriteMountTable(const std::string& text) const { std::ofstream(sources_.mount_table) << text; }

 private:
  std::filesystem::path root_;
  Norvane::Win::VolumeSources sources_;
};

}  // namespace testkit
