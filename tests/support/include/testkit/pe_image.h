// Builds small Windows program images for tests of the version reader: a
// version block (fixed part and one string table) and a PE image whose one
// section holds it as the version resource, with the file offsets of the
// places a damaged file would be cut at or overwritten.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testkit {

// A VS_VERSION_INFO block: the fixed part with `file_version` (major, minor,
// build, revision) and, when `strings` is not empty, a StringFileInfo with
// one table `table_key` holding them. Keys and texts are ASCII.
std::string VersionBlock(const std::array<std::uint16_t, 4>& file_version,
                         const std::vector<std::pair<std::string, std::string>>& strings,
                         std::string_view table_key = "040904b0");

// Where the parts of a built image lie, as file offsets.
struct PeLayout {
  std::size_t pe_header = 0;        // "PE\0\0"
  std::size_t optional_header = 0;  // its magic
  std::size_t resource_entry = 0;   // the resource data directory's address and size
  std::size_t section_table = 0;
  std::size_t resource_root = 0;  // the resource directory's first level
  std::size_t data_entry = 0;     // the version resource's data entry
  std::size_t block = 0;          // the version block
};

// A PE32+ (or PE32) image with one section; it holds `version_block` as the
// version resource, or nothing at all (no resource directory) when the block
// is empty.
std::string PeImage(std::string_view version_block, bool pe32_plus = true, PeLayout* layout = nullptr);

// Little-endian writes into a built image.
void PutU16(std::string& bytes, std::size_t at, std::uint16_t value);
void PutU32(std::string& bytes, std::size_t at, std::uint32_t value);

}  // namespace testkit
