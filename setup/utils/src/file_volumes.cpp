// FileUtils: volumes and the volume of a path.
#include "utils/file_volumes.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "core/bs_constants.h"
#include "logging/log_sink.h"
#include "utils/file_system_util.h"
#include "win/utf8.h"

namespace Norvane::KWZUtils::FileUtils {

namespace {

namespace fs = std::filesystem;

// The drive-root buffer of the system's volume listing, terminator included.
constexpr std::size_t kMaxDriveRootLength = 260;

std::string Tag(const char* function) {
  return MakeLogTag((std::string("Norvane::KWZUtils::FileUtils::") + function).c_str());
}

// A later mount on the same point hides this one.
bool IsHidden(const std::vector<Win::MountEntry>& entries, std::size_t index) {
  // With entries 1 and 4 on the same mount point, 1 is hidden and 4 is kept; the last entry has
  // nothing after it and stays visible.
  return std::any_of(entries.begin() + static_cast<std::ptrdiff_t>(index) + 1, entries.end(),
                     [&](const Win::MountEntry& later) { return later.mount_point == entries[index].mount_point; });
}

// The root name of a Windows path ("C:", "\\server"), empty for any other text.
std::wstring WindowsRootName(const std::wstring& path) {
  std::wstring text = path;
  std::replace(text.begin(), text.end(), L'/', L'\\');
  const bool letter = text.size() >= 2 && text[1] == L':' &&
                      ((text[0] >= L'A' && text[0] <= L'Z') || (text[0] >= L'a' && text[0] <= L'z'));
  if (letter) return text.substr(0, 2);
  // "\\server\share" gives "\\server": the search starts after the two leading separators, and
  // with no further one the whole text is the root. A third separator in a row leaves no server
  // name, so such a path has no root here.
  if (text.starts_with(L"\\\\") && text.size() > 2 && text[2] != L'\\') return text.substr(0, text.find(L'\\', 2));
  return {};
}

}  // namespace

Json::Value GetListOfVolumes(const std::string& context) { return GetListOfVolumes(Win::VolumeSources{}, context); }

Json::Value GetListOfVolumes(const Win::VolumeSources& sources, const std::string& context) {
  const std::string tag = Tag("GetListOfVolumes");
  // Stays null until the first append, so a refused mount table and a machine with no qualifying
  // volume both yield null rather than an empty array.
  Json::Value volumes;
  std::vector<Win::MountEntry> entries;
  std::string reason;
  if (Win::ReadMountTable(sources.mount_table, entries, reason) != Win::MountTableRead::kRead) {
    WriteJoinedLog(kLogWarning, tag, context, "Refused", sources.mount_table, ":", reason);
    return volumes;
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Win::MountEntry& mount = entries[i];
    const std::string root = mount.mount_point.string();
    // Passes a drive type whose two low bits are both set; among 0 to 6 that is 3 alone.
    const bool fixed = (static_cast<int>(Win::DriveTypeOf(mount, sources)) & 3) == 3;
    // A root of 259 bytes still passes, as the limit counts a terminator.
    if (!fixed || IsHidden(entries, i) || root.size() >= kMaxDriveRootLength || !Text::Utf8ToWide(root) ||
        !Text::Utf8ToWide(mount.source)) {
      WriteJoinedLog(kLogDebug, tag, context, "Ignored volume:", root);
      continue;
    }
    std::string label = Win::VolumeLabel(mount, sources);
    if (label.empty() || !Text::Utf8ToWide(label)) label = root;
    Json::Value record(Json::objectValue);
    record["path"] = root;
    record["label"] = label;
    record["identifier"] = mount.source;
    // Unknown free space is written as 0, which a reader of the record cannot tell from a full
    // volume.
    record["freeMemory"] = Json::UInt64(Win::FreeBytesForCaller(mount.mount_point).value_or(0));
    volumes.append(record);
    WriteJoinedLog(kLogDebug, tag, context, "Retrieved volume:", root);
  }
  return volumes;
}

int GetVolumeNameOfPath(const std::wstring& path, std::wstring& volume, const std::string& context) {
  if (!FileSystemUtil::IsFileExists(path, context)) {
    WriteJoinedLog(kLogWarning, Tag("GetVolumeNameOfPath"), context, "File path :", path, "doesn't exist.");
    return KWZ_STATUS_INVALID_FILE_PATH;
  }
  // A drive or server prefix is answered from the text alone; only other paths need the mount
  // table. `volume` is written just before a success return, so a failed call leaves it unchanged.
  if (std::wstring root = WindowsRootName(path); !root.empty()) {
    volume = std::move(root);
    return KWZ_STATUS_SUCCESS;
  }
  std::error_code error;
  // Links are resolved first, so a link on one volume to a file on another gives the volume that
  // holds the file.
  const fs::path real = fs::canonical(FileSystemUtil::ToPath(path, context), error);
  std::vector<Win::MountEntry> entries;
  std::string reason;
  if (error || Win::ReadMountTable(Win::VolumeSources{}.mount_table, entries, reason) != Win::MountTableRead::kRead) {
    return KWZ_STATUS_INVALID_FILE_PATH;
  }
  const Win::MountEntry* mount = Win::MountOfPath(entries, real);
  // No matching mount and a mount point that converts to empty text end in the same status.
  const std::wstring point = mount == nullptr ? std::wstring() : FileSystemUtil::ToWide(mount->mount_point, context);
  if (point.empty()) return KWZ_STATUS_INVALID_FILE_PATH;
  volume = point;
  return KWZ_STATUS_SUCCESS;
}

int GetVolumeNameOfPath(const std::filesystem::path& path, std::wstring& volume, const std::string& context) {
  return GetVolumeNameOfPath(FileSystemUtil::ToWide(path, context), volume, context);
}

}  // namespace Norvane::KWZUtils::FileUtils
