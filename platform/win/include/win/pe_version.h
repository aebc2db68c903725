// Reads the version resource of a Windows program or library (a PE image):
// the fixed file information and the string tables, in place of the system's
// version-information calls. Only the headers, the section table, the
// resource directory's three levels and the version block are read, each
// through a bounds-checked read of the open file, so a huge image costs a
// few small reads and a malformed one answers kMalformed, never a crash.
//
// Every call opens and closes its own descriptor; no state is kept, so any
// thread may call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Norvane::Win {

// The fixed part of a version resource, as the image stores it.
struct FixedFileInfo {
  std::uint32_t signature = 0;  // always kFixedFileInfoSignature
  std::uint32_t struct_version = 0;
  std::uint32_t file_version_ms = 0;  // major << 16 | minor
  std::uint32_t file_version_ls = 0;  // build << 16 | revision
  std::uint32_t product_version_ms = 0;
  std::uint32_t product_version_ls = 0;
  std::uint32_t file_flags_mask = 0;
  std::uint32_t file_flags = 0;
  std::uint32_t file_os = 0;
  std::uint32_t file_type = 0;
  std::uint32_t file_subtype = 0;
  std::uint32_t file_date_ms = 0;
  std::uint32_t file_date_ls = 0;
};

inline constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BD;

// One language's strings ("CompanyName", "FileVersion"...), in file order;
// `block` is the table's key, language and code page in hex ("040904b0").
// Texts are UTF-8; an unpaired surrogate reads as U+FFFD.
struct VersionStringTable {
  std::string block;
  std::vector<std::pair<std::string, std::string>> strings;
};

struct VersionResource {
  // Missing when the block holds no fixed part or one without the signature.
  std::optional<FixedFileInfo> fixed;
  std::vector<VersionStringTable> string_tables;
};

enum class VersionRead {
  kRead,
  kMissing,     // nothing at the path
  kNoResource,  // a well-formed image without a version resource
  kMalformed,   // not a PE image, or an offset, size or count past its bytes
  kFailed,      // no regular file, or the system could not read it
};

// The version resource of the image at `file`; on anything but kRead,
// `reason` says why and `resource` is left as it was.
VersionRead ReadVersionResource(const std::filesystem::path& file, VersionResource& resource, std::string& reason);

// The version block itself (what the resource's data entry holds): kRead or
// kMalformed.
VersionRead ParseVersionBlock(std::string_view block, VersionResource& resource, std::string& reason);

}  // namespace Norvane::Win
