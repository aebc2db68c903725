#include "win/volumes.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>

#include "win/unique_fd.h"

namespace Norvane::Win {

namespace fs = std::filesystem;

namespace {

// A machine with thousands of mounts (containers) stays well inside these.
constexpr std::size_t kMaxMountTableBytes = std::size_t{8} << 20;
constexpr std::size_t kMaxMountLines = 65536;
// Four escaped paths of the system's longest path length, and room for the options.
constexpr std::size_t kMaxMountLineBytes = 4 * 4 * 4096 + 4096;
// A label folder with more links than this is not the system's.
constexpr std::size_t kMaxLabelLinks = 4096;

constexpr std::array<std::string_view, 12> kRemoteTypes = {
    "nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "ceph", "glusterfs", "9p", "fuse.sshfs", "davfs"};
constexpr std::array<std::string_view, 2> kOpticalTypes = {"iso9660", "udf"};
constexpr std::array<std::string_view, 2> kRamTypes = {"tmpfs", "ramfs"};

template <std::size_t N>
bool Contains(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

// The kernel writes space, tab, newline and backslash in paths as \ooo.
std::string DecodeOctalEscapes(std::string_view field) {
  std::string decoded;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && IsOctal(field[i + 1]) && IsOctal(field[i + 2]) && IsOctal(field[i + 3])) {
      decoded.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
      i += 3;
      continue;
    }
    decoded.push_back(field[i]);
  }
  return decoded;
}

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Device-link names write unsafe bytes as \xHH.
std::string DecodeHexEscapes(std::string_view name) {
  std::string decoded;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && IsHex(name[i + 2]) &&
        IsHex(name[i + 3])) {
      unsigned value = 0;
      std::from_chars(name.data() + i + 2, name.data() + i + 4, value, 16);
      decoded.push_back(static_cast<char>(value));
      i += 3;
      continue;
    }
    decoded.push_back(name[i]);
  }
  return decoded;
}

std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t start = line.find_first_not_of(' ', at);
    if (start == std::string_view::npos) break;
    const std::size_t end = std::min(line.find(' ', start), line.size());
    fields.push_back(line.substr(start, end - start));
    at = end;
  }
  return fields;
}

bool ParseNumber(std::string_view text, unsigned& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// One line: id parent major:minor root mount-point options [optional...] - type source super-options.
bool ParseLine(std::string_view line, MountEntry& entry) {
  const std::vector<std::string_view> fields = SplitFields(line);
  const auto separator = std::find(fields.begin(), fields.end(), "-");
  if (fields.size() < 6 || separator == fields.end() || separator - fields.begin() < 6 ||
      fields.end() - separator < 3) {
    return false;
  }
  const std::string_view device = fields[2];
  const std::size_t colon = device.find(':');
  if (colon == std::string_view::npos || !ParseNumber(device.substr(0, colon), entry.major) ||
      !ParseNumber(device.substr(colon + 1), entry.minor)) {
    return false;
  }
  entry.mount_point = DecodeOctalEscapes(fields[4]);
  if (!entry.mount_point.is_absolute()) return false;
  entry.fs_type = DecodeOctalEscapes(separator[1]);
  entry.source = DecodeOctalEscapes(separator[2]);
  return true;
}

// The first line of a small sysfs attribute file.
std::optional<std::string> ReadAttribute(const fs::path& file) {
  const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return std::nullopt;
  std::array<char, 64> buffer{};
  const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
  if (got <= 0) return std::nullopt;
  std::string text(buffer.data(), static_cast<std::size_t>(got));
  return text.substr(0, text.find('\n'));
}

bool IsRemovable(const MountEntry& mount, const VolumeSources& sources) {
  const fs::path device = sources.block_devices / (std::to_string(mount.major) + ":" + std::to_string(mount.minor));
  // A partition has no attribute of its own; its disk is the folder above it.
  const std::optional<std::string> removable =
      fs::exists(device / "partition") ? ReadAttribute(device / ".." / "removable") : ReadAttribute(device / "removable");
  return removable == "1";
}

}  // namespace

MountTableRead ParseMountTable(std::string_view text, std::vector<MountEntry>& entries, std::string& reason) {
  std::vector<MountEntry> read;
  std::size_t number = 0;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    ++number;
    if (number > kMaxMountLines) {
      reason = "the mount table has more than " + std::to_string(kMaxMountLines) + " lines";
      return MountTableRead::kRefused;
    }
    if (line.size() > kMaxMountLineBytes) {
      reason = "line " + std::to_string(number) + " of the mount table is longer than " +
               std::to_string(kMaxMountLineBytes) + " bytes";
      return MountTableRead::kRefused;
    }
    if (line.find_first_not_of(' ') == std::string_view::npos) continue;
    MountEntry entry;
    if (!ParseLine(line, entry)) {
      reason = "line " + std::to_string(number) + " of the mount table cannot be read";
      return MountTableRead::kRefused;
    }
    read.push_back(std::move(entry));
  }
  entries = std::move(read);
  return MountTableRead::kRead;
}

MountTableRead ReadMountTable(const fs::path& mount_table, std::vector<MountEntry>& entries, std::string& reason) {
  // The kernel's tables report a size of 0, so the bound is applied while reading.
  const UniqueFd fd(::open(mount_table.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) {
    reason = "cannot open " + mount_table.string() + ": " + std::strerror(errno);
    return MountTableRead::kFailed;
  }
  std::string text;
  std::array<char, 1 << 16> chunk;
  for (;;) {
    const ssize_t got = ::read(fd.get(), chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      reason = "cannot read " + mount_table.string() + ": " + std::strerror(errno);
      return MountTableRead::kFailed;
    }
    if (got == 0) break;
    if (text.size() + static_cast<std::size_t>(got) > kMaxMountTableBytes) {
      reason = mount_table.string() + " is larger than " + std::to_string(kMaxMountTableBytes) + " bytes";
      return MountTableRead::kRefused;
    }
    text.append(chunk.data(), static_cast<std::size_t>(got));
  }
  return ParseMountTable(text, entries, reason);
}

const MountEntry* MountOfPath(const std::vector<MountEntry>& entries, const fs::path& path) {
  const fs::path normal = path.lexically_normal();
  const MountEntry* best = nullptr;
  std::size_t best_depth = 0;
  for (const MountEntry& entry : entries) {
    const fs::path point = entry.mount_point.lexically_normal();
    auto [point_end, path_at] = std::mismatch(point.begin(), point.end(), normal.begin(), normal.end());
    // "/a/" ends in an empty element; it still holds "/a/b".
    if (point_end != point.end() && !(std::next(point_end) == point.end() && point_end->empty())) continue;
    const std::size_t depth = static_cast<std::size_t>(std::distance(point.begin(), point_end));
    if (best == nullptr || depth >= best_depth) {
      best = &entry;
      best_depth = depth;
    }
  }
  return best;
}

DriveType DriveTypeOf(const MountEntry& mount, const VolumeSources& sources) {
  if (Contains(kRemoteTypes, mount.fs_type)) return DriveType::kRemote;
  if (Contains(kRamTypes, mount.fs_type)) return DriveType::kRamDisk;
  if (!mount.source.starts_with("/dev/")) return DriveType::kUnknown;
  if (Contains(kOpticalTypes, mount.fs_type)) return DriveType::kCdRom;
  return IsRemovable(mount, sources) ? DriveType::kRemovable : DriveType::kFixed;
}

std::string VolumeLabel(const MountEntry& mount, const VolumeSources& sources) {
  const std::string device = fs::path(mount.source).filename().string();
  if (!mount.source.starts_with("/dev/") || device.empty()) return {};
  std::error_code error;
  fs::directory_iterator links(sources.labels, error);
  std::size_t seen = 0;
  for (; !error && links != fs::directory_iterator() && seen < kMaxLabelLinks; links.increment(error), ++seen) {
    std::error_code link_error;
    const fs::path target = fs::read_symlink(links->path(), link_error);
    if (!link_error && target.filename() == device) return DecodeHexEscapes(links->path().filename().string());
  }
  return {};
}

std::optional<std::uint64_t> FreeBytesForCaller(const fs::path& mount_point) {
  struct statvfs status;
  if (::statvfs(mount_point.c_str(), &status) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(status.f_bavail) * status.f_frsize;
}

}  // namespace Norvane::Win
