// The machine's volumes, from the kernel's mount table, in place of the
// system's drive-letter and volume calls. A volume is a mount: its mount
// point stands for the drive root ("C:\"), its source device for the device
// name behind the letter ("\Device\HarddiskVolume3"). Where the files are
// read from is a parameter (VolumeSources), so tests give fixtures.
//
// The mount table comes from outside the program's control: its size, its
// line count and its line length are bounded, and a damaged line refuses the
// whole table rather than yield a half-understood one. Nothing is cached;
// any thread may call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Norvane::Win {

struct MountEntry {
  std::filesystem::path mount_point;  // absolute, escapes such as \040 decoded
  std::string source;                 // "/dev/sda1", "server:/export", "tmpfs"
  std::string fs_type;                // "ext4", "nfs4"
  unsigned major = 0;                 // the device numbers of the mounted file system
  unsigned minor = 0;
};

struct VolumeSources {
  std::filesystem::path mount_table = "/proc/self/mountinfo";
  // Block devices by number ("8:1"), each with a "removable" attribute (a
  // partition's sits in its disk's folder, one level up).
  std::filesystem::path block_devices = "/sys/dev/block";
  // Links named after volume labels, each to its device.
  std::filesystem::path labels = "/dev/disk/by-label";
};

enum class MountTableRead {
  kRead,
  kRefused,  // too large, too many lines, a line too long or damaged
  kFailed,   // the file cannot be opened or read
};

// The table's lines in file order; `reason` says why on anything but kRead.
MountTableRead ReadMountTable(const std::filesystem::path& mount_table, std::vector<MountEntry>& entries,
                              std::string& reason);
// The same over the table's text.
MountTableRead ParseMountTable(std::string_view text, std::vector<MountEntry>& entries, std::string& reason);

// The mount that holds `path` (absolute): the longest mount point that is
// the path or one of its ancestors, element by element; of mounts on the
// same point the later one, which hides the others. Null when none holds it.
const MountEntry* MountOfPath(const std::vector<MountEntry>& entries, const std::filesystem::path& path);

// The drive types of the system's drive-type query, with their numbers.
enum class DriveType {
  kUnknown = 0,    // a virtual file system (proc, overlay, cgroup...)
  kNoRootDir = 1,  // unused here: every mount has a root
  kRemovable = 2,
  kFixed = 3,
  kRemote = 4,
  kCdRom = 5,
  kRamDisk = 6,
};

// What kind of drive holds the mount: remote by its file-system type, RAM
// and optical likewise, a block device by its "removable" attribute; a
// source that is no device is kUnknown.
DriveType DriveTypeOf(const MountEntry& mount, const VolumeSources& sources);

// The label of the mount's device (escapes such as \x20 decoded); empty
// when it has none.
std::string VolumeLabel(const MountEntry& mount, const VolumeSources& sources);

// The bytes the calling user may still write on the volume at the mount
// point; nothing when the file system cannot be asked.
std::optional<std::uint64_t> FreeBytesForCaller(const std::filesystem::path& mount_point);

}  // namespace Norvane::Win
