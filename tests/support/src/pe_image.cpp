#include "testkit/pe_image.h"

namespace testkit {

namespace {

constexpr std::uint32_t kSectionAddress = 0x1000;
constexpr std::size_t kSectionOffset = 0x200;

void Pad4(std::string& bytes) { bytes.resize((bytes.size() + 3) & ~std::size_t{3}, '\0'); }

void AppendU16(std::string& bytes, std::uint16_t value) {
  bytes.push_back(static_cast<char>(value & 0xFF));
  bytes.push_back(static_cast<char>(value >> 8));
}

void AppendU32(std::string& bytes, std::uint32_t value) {
  AppendU16(bytes, static_cast<std::uint16_t>(value & 0xFFFF));
  AppendU16(bytes, static_cast<std::uint16_t>(value >> 16));
}

void AppendUtf16(std::string& bytes, std::string_view ascii) {
  for (char c : ascii) AppendU16(bytes, static_cast<unsigned char>(c));
  AppendU16(bytes, 0);
}

// A node: length, value length, type, key, value, children, each start 32-bit aligned.
std::string Node(std::string_view key, std::string_view value, std::uint16_t value_length, std::uint16_t type,
                 const std::vector<std::string>& children) {
  std::string node(6, '\0');
  AppendUtf16(node, key);
  Pad4(node);
  node += value;
  for (const std::string& child : children) {
    Pad4(node);
    node += child;
  }
  PutU16(node, 0, static_cast<std::uint16_t>(node.size()));
  PutU16(node, 2, value_length);
  PutU16(node, 4, type);
  return node;
}

void AppendDirectory(std::string& bytes, std::uint32_t id, std::uint32_t target) {
  bytes.append(12, '\0');
  AppendU16(bytes, 0);  // named entries
  AppendU16(bytes, 1);  // id entries
  AppendU32(bytes, id);
  AppendU32(bytes, target);
}

}  // namespace

void PutU16(std::string& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

void PutU32(std::string& bytes, std::size_t at, std::uint32_t value) {
  PutU16(bytes, at, static_cast<std::uint16_t>(value & 0xFFFF));
  PutU16(bytes, at + 2, static_cast<std::uint16_t>(value >> 16));
}

std::string VersionBlock(const std::array<std::uint16_t, 4>& file_version,
                         const std::vector<std::pair<std::string, std::string>>& strings,
                         std::string_view table_key) {
  std::string fixed;
  AppendU32(fixed, 0xFEEF04BD);
  AppendU32(fixed, 0x00010000);
  AppendU32(fixed, static_cast<std::uint32_t>(file_version[0]) << 16 | file_version[1]);
  AppendU32(fixed, static_cast<std::uint32_t>(file_version[2]) << 16 | file_version[3]);
  AppendU32(fixed, static_cast<std::uint32_t>(file_version[0]) << 16 | file_version[1]);
  AppendU32(fixed, static_cast<std::uint32_t>(file_version[2]) << 16 | file_version[3]);
  for (int i = 0; i < 7; ++i) AppendU32(fixed, 0);

  std::vector<std::string> children;
  if (!strings.empty()) {
    std::vector<std::string> entries;
    for (const auto& [key, text] : strings) {
      std::string value;
      AppendUtf16(value, text);
      entries.push_back(Node(key, value, static_cast<std::uint16_t>(text.size() + 1), 1, {}));
    }
    children.push_back(Node("StringFileInfo", {}, 0, 1, {Node(table_key, {}, 0, 1, entries)}));
  }
  return Node("VS_VERSION_INFO", fixed, static_cast<std::uint16_t>(fixed.size()), 0, children);
}

std::string PeImage(std::string_view version_block, bool pe32_plus, PeLayout* layout) {
  PeLayout where;
  std::string image(64, '\0');
  image[0] = 'M';
  image[1] = 'Z';
  where.pe_header = image.size();
  PutU32(image, 0x3C, static_cast<std::uint32_t>(where.pe_header));
  image += std::string_view("PE\0\0", 4);
  const std::uint16_t optional_size = pe32_plus ? 240 : 224;
  AppendU16(image, pe32_plus ? 0x8664 : 0x14C);
  AppendU16(image, 1);  // sections
  image.append(12, '\0');
  AppendU16(image, optional_size);
  AppendU16(image, 0x22);

  where.optional_header = image.size();
  image.append(optional_size, '\0');
  PutU16(image, where.optional_header, pe32_plus ? 0x20B : 0x10B);
  const std::size_t count_field = where.optional_header + (pe32_plus ? 108 : 92);
  PutU32(image, count_field, 16);
  where.resource_entry = count_field + 4 + 2 * 8;

  // The resource tree: type 16, name 1, language 0x409, its data entry, the block.
  std::string resources;
  AppendDirectory(resources, 16, 0x80000000u | 0x18);
  AppendDirectory(resources, 1, 0x80000000u | 0x30);
  AppendDirectory(resources, 0x409, 0x48);
  AppendU32(resources, kSectionAddress + 0x58);
  AppendU32(resources, static_cast<std::uint32_t>(version_block.size()));
  AppendU32(resources, 1200);
  AppendU32(resources, 0);
  resources += version_block;
  Pad4(resources);
  if (!version_block.empty()) {
    PutU32(image, where.resource_entry, kSectionAddress);
    PutU32(image, where.resource_entry + 4, static_cast<std::uint32_t>(resources.size()));
  }

  where.section_table = image.size();
  image += std::string_view(".rsrc\0\0\0", 8);
  AppendU32(image, static_cast<std::uint32_t>(resources.size()));
  AppendU32(image, kSectionAddress);
  AppendU32(image, static_cast<std::uint32_t>(resources.size()));
  AppendU32(image, kSectionOffset);
  image.append(16, '\0');

  image.resize(kSectionOffset, '\0');
  image += resources;
  where.resource_root = kSectionOffset;
  where.data_entry = kSectionOffset + 0x48;
  where.block = kSectionOffset + 0x58;
  if (layout != nullptr) *layout = where;
  return image;
}

}  // namespace testkit
