/*
 * Finds the version resource of a PE image on disk and decodes it, without mapping or running the
 * image. ReadVersionResource drives the steps in order: ReadHeaders records the section table in
 * an Image and yields the resource root, FindVersionBlock descends the resource tree to the raw
 * block, and ParseVersionBlock turns that block into the result. Header reads use file offsets,
 * while resource reads use virtual addresses and so work only once the sections are recorded. The
 * first step that does not succeed ends the run, with its status returned and the cause in
 * `reason`.
 */
#include "win/pe_version.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "win/unique_fd.h"
#include "win/utf8.h"

namespace Norvane::Win {

namespace {

// Image layout: offsets of the fields read, in bytes.
constexpr std::size_t kDosHeaderSize = 64;
constexpr std::size_t kPeHeaderOffsetField = 0x3C;
constexpr std::size_t kCoffHeaderSize = 24;  // "PE\0\0" and the file header
constexpr std::size_t kSectionCountField = 6;
constexpr std::size_t kOptionalHeaderSizeField = 20;
constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
constexpr std::size_t kPe32DirectoryCountField = 92;
constexpr std::size_t kPe32PlusDirectoryCountField = 108;
// The directory must list more than this many entries for a resource entry to exist.
constexpr std::size_t kResourceDirectoryIndex = 2;
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::size_t kResourceDirectoryHeaderSize = 16;
constexpr std::size_t kResourceEntrySize = 8;
constexpr std::size_t kResourceDataEntrySize = 16;
constexpr std::uint32_t kVersionResourceType = 16;
// Same bit as the next constant, but in the other half of an entry: this one is tested in the
// offset field, the next in the name field.
constexpr std::uint32_t kSubdirectoryFlag = 0x80000000;
constexpr std::uint32_t kNamedEntryFlag = 0x80000000;

// The loader's own limits: an optional header of at most a page, at most 96 sections.
constexpr std::size_t kMaxOptionalHeaderSize = 4096;
constexpr std::size_t kMaxSections = 96;
// A version block's length is a 16-bit field; more data than that is never read.
constexpr std::size_t kMaxVersionBlockSize = 0xFFFF;
// Thirteen 32-bit fields, the count ReadFixed consumes.
constexpr std::size_t kFixedFileInfoSize = 52;
// Keys are short names ("CompanyName"); a longer one is taken as damage.
constexpr std::size_t kMaxKeyUnits = 256;

// Little-endian, with no bounds check: the caller must know that at + 2 bytes exist. The casts to
// unsigned char keep a byte such as 0xFF from being sign-extended where char is signed.
std::uint16_t U16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}

std::uint32_t U32(std::string_view bytes, std::size_t at) {
  // The high half is widened before the shift, since a 16-bit value promotes to int and 0x8000 <<
  // 16 does not fit there.
  return static_cast<std::uint32_t>(U16(bytes, at)) | static_cast<std::uint32_t>(U16(bytes, at + 2)) << 16;
}

// Rounds up to a multiple of four: 38 becomes 40, and 40 stays 40. The result can pass the end of
// the data, so callers clamp it or compare it with the end.
std::size_t Align4(std::size_t offset) { return (offset + 3) & ~std::size_t{3}; }

// UTF-16LE units to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::string_view bytes, std::size_t at, std::size_t units) {
  std::wstring wide;
  for (std::size_t i = 0; i < units; ++i) {
    const char32_t unit = U16(bytes, at + 2 * i);
    // The test on i + 1 keeps the look-ahead inside the range, so a high surrogate in the last
    // place falls through to the replacement below.
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units) {
      const char32_t low = U16(bytes, at + 2 * (i + 1));
      if (low >= 0xDC00 && low < 0xE000) {
        // 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. One wchar_t must be able to hold
        // the whole code point, as it does on Linux.
        wide.push_back(static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
        ++i;
        continue;
      }
    }
    wide.push_back(unit >= 0xD800 && unit < 0xE000 ? L'\uFFFD' : static_cast<wchar_t>(unit));
  }
  return Text::WideToUtf8Lossy(wide);
}

// One node of the version block: length, value length, type, key, value,
// children. Offsets are into the block, whose start is 32-bit aligned.
struct Node {
  std::size_t end = 0;
  std::string key;
  std::size_t value_start = 0;
  std::size_t value_bytes = 0;
  std::size_t value_units = 0;  // for a text value
  std::size_t children_start = 0;
};

// Reads the node at `at`, which must end by `limit`.
bool ReadNode(std::string_view block, std::size_t at, std::size_t limit, Node& node, std::string& reason) {
  if (at + 6 > limit) {
    reason = "a version node is cut short at offset " + std::to_string(at);
    return false;
  }
  const std::size_t length = U16(block, at);
  // The minimum of 6 covers the three header fields and also guarantees that ForEachChild moves
  // forward with each node.
  if (length < 6 || at + length > limit) {
    reason = "a version node at offset " + std::to_string(at) + " claims " + std::to_string(length) +
             " bytes where " + std::to_string(limit - at) + " remain";
    return false;
  }
  node.end = at + length;
  const std::size_t value_length = U16(block, at + 2);
  const bool text = U16(block, at + 4) == 1;
  std::size_t units = 0;
  const std::size_t key_start = at + 6;
  // Each unit's bounds are tested before it is read. The loop stops at the terminating zero or at
  // the node's end, and the check after it tells the two apart.
  while (key_start + 2 * units + 2 <= node.end && U16(block, key_start + 2 * units) != 0) {
    if (++units > kMaxKeyUnits) {
      reason = "a version key at offset " + std::to_string(at) + " is longer than " + std::to_string(kMaxKeyUnits);
      return false;
    }
  }
  if (key_start + 2 * units + 2 > node.end) {
    reason = "a version key at offset " + std::to_string(at) + " has no end";
    return false;
  }
  node.key = Utf16ToUtf8(block, key_start, units);
  // For the root, the key's 15 units start at 6, its terminator ends at 38, and the value starts
  // at 40. A node may end right after its key with no padding, so the clamp keeps the subtraction
  // below from wrapping around.
  node.value_start = std::min(Align4(key_start + 2 * units + 2), node.end);
  // Writers disagree on whether a text's length counts units or bytes; the node's end bounds it either way.
  node.value_bytes = std::min(text ? 2 * value_length : value_length, node.end - node.value_start);
  // Rounds down, so an odd last byte is never read as half a unit.
  node.value_units = text ? node.value_bytes / 2 : 0;
  // With a 52-byte value at 40, the root's children start at 92. A node without children gets its
  // own end here, which makes ForEachChild loop zero times.
  node.children_start = std::min(Align4(node.value_start + node.value_bytes), node.end);
  return true;
}

// Calls `visit` for each child of `parent`; false at the first damaged child.
template <typename Visit>
bool ForEachChild(std::string_view block, const Node& parent, std::string& reason, Visit visit) {
  // Also stops with false when `visit` returns false, which lets nested walks pass damage outward.
  // The children must fill the parent: leftover bytes after the last child's padding are read as
  // another node and can fail.
  for (std::size_t at = parent.children_start; at < parent.end;) {
    Node child;
    if (!ReadNode(block, at, parent.end, child, reason)) return false;
    if (!visit(child)) return false;
    // Padding between siblings is not part of a child's length. After the last child this may step
    // past parent.end, which simply ends the loop.
    at = Align4(child.end);
  }
  return true;
}

// The caller must have checked that 52 bytes are present from `at`.
FixedFileInfo ReadFixed(std::string_view block, std::size_t at) {
  FixedFileInfo info;
  // The order of this array is the order of the fields on disk; moving an entry would assign the
  // wrong value.
  std::uint32_t* fields[] = {&info.signature,       &info.struct_version,    &info.file_version_ms,
                             &info.file_version_ls, &info.product_version_ms, &info.product_version_ls,
                             &info.file_flags_mask, &info.file_flags,        &info.file_os,
                             &info.file_type,       &info.file_subtype,      &info.file_date_ms,
                             &info.file_date_ls};
  for (std::uint32_t* field : fields) {
    *field = U32(block, at);
    at += 4;
  }
  return info;
}

// Bounds-checked reads of an open image, with its sections for RVA lookups.
class Image {
 public:
  // The descriptor is borrowed and never closed here, so it must stay open as long as the image is
  // read.
  Image(int fd, std::uint64_t size) : fd_(fd), size_(size) {}

  bool Read(std::uint64_t offset, std::size_t count, std::string& bytes, std::string& reason) const {
    // Comparing against the remainder avoids the overflow that offset + count could cause, and the
    // first test keeps the subtraction from wrapping. It also runs before the buffer is sized, so
    // a bogus count cannot ask for more memory than the file's size.
    if (offset > size_ || count > size_ - offset) {
      reason = std::to_string(count) + " bytes at offset " + std::to_string(offset) + " lie past the end of the " +
               std::to_string(size_) + "-byte file";
      return false;
    }
    bytes.assign(count, '\0');
    std::size_t done = 0;
    while (done < count) {
      const ssize_t got = ::pread(fd_, bytes.data() + done, count - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      // Zero means the file ended early, for example because it shrank after its size was taken;
      // treating it as an error keeps the loop from spinning.
      if (got <= 0) {
        reason = "the file could not be read at offset " + std::to_string(offset + done);
        return false;
      }
      done += static_cast<std::size_t>(got);
    }
    return true;
  }

  // ReadAt searches sections in the order they were added, and the first that fits wins.
  void AddSection(std::uint32_t address, std::uint32_t raw_size, std::uint32_t raw_offset) {
    sections_.push_back({address, raw_size, raw_offset});
  }

  // Reads `count` bytes at the relative virtual address, from the section that holds all of them.
  bool ReadAt(std::uint64_t rva, std::size_t count, std::string& bytes, std::string& reason) const {
    for (const Section& section : sections_) {
      if (rva < section.address) continue;
      const std::uint64_t into = rva - section.address;
      // Only bytes stored in the file count. With a section at address 0x4000 and raw offset
      // 0x1200, address 0x4010 reads file offset 0x1210. The sum is done in 64 bits, so it cannot
      // wrap.
      if (into + count > section.raw_size) continue;
      return Read(section.raw_offset + into, count, bytes, reason);
    }
    reason = std::to_string(count) + " bytes at address " + std::to_string(rva) + " lie in no section";
    return false;
  }

 private:
  struct Section {
    std::uint32_t address;
    std::uint32_t raw_size;
    std::uint32_t raw_offset;
  };
  int fd_;
  std::uint64_t size_;
  std::vector<Section> sections_;
};

// kAbsent is an ordinary answer that becomes kNoResource; kMalformed means the tree could not be
// read.
enum class Lookup { kFound, kAbsent, kMalformed };

// The entry of the resource directory at `directory` (relative to the
// resource root) with the id `id`, or its first entry when `id` is empty;
// `target` is the entry's offset field.
Lookup FindResourceEntry(const Image& image, std::uint32_t root, std::uint32_t directory,
                         std::optional<std::uint32_t> id, std::uint32_t& target, std::string& reason) {
  std::string header;
  if (!image.ReadAt(std::uint64_t{root} + directory, kResourceDirectoryHeaderSize, header, reason)) return Lookup::kMalformed;
  // Named entries and id entries are counted separately but stored as one run. Two 16-bit counts
  // keep the table at or below 131070 entries.
  const std::size_t count = std::size_t{U16(header, 12)} + U16(header, 14);
  if (count == 0) return Lookup::kAbsent;
  std::string entries;
  if (!image.ReadAt(std::uint64_t{root} + directory + kResourceDirectoryHeaderSize, count * kResourceEntrySize, entries, reason)) {
    return Lookup::kMalformed;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t name = U32(entries, i * kResourceEntrySize);
    // A named entry holds a string offset in this field, so it must not be compared with an id.
    // Without an id, the first entry is taken whether named or not.
    if (id && ((name & kNamedEntryFlag) != 0 || name != *id)) continue;
    target = U32(entries, i * kResourceEntrySize + 4);
    return Lookup::kFound;
  }
  return Lookup::kAbsent;
}

// Walks type, name and language down to the version block's data entry.
VersionRead FindVersionBlock(const Image& image, std::uint32_t root, std::string& block, std::string& reason) {
  std::uint32_t offset = 0;
  // Only the type is fixed. Name and language take the first entry, so an image with several
  // languages yields just one of them.
  const std::optional<std::uint32_t> wanted[] = {kVersionResourceType, std::nullopt, std::nullopt};
  for (std::size_t level = 0; level < 3; ++level) {
    // `offset` is passed by value as the directory and by reference as the result, so reusing the
    // variable is well defined.
    const Lookup found = FindResourceEntry(image, root, offset, wanted[level], offset, reason);
    if (found == Lookup::kMalformed) return VersionRead::kMalformed;
    if (found == Lookup::kAbsent) {
      reason = "the image has no version resource";
      return VersionRead::kNoResource;
    }
    const bool subdirectory = (offset & kSubdirectoryFlag) != 0;
    // The first two levels must lead to another directory and the third to a data entry; this also
    // bounds the walk, so a looping tree cannot trap it.
    if (subdirectory != (level < 2)) {
      reason = "the version resource's directory has " + std::string(subdirectory ? "too many" : "too few") + " levels";
      return VersionRead::kMalformed;
    }
    // Clears the flag to leave a plain offset from the root: 0x80000018 becomes 0x18.
    offset &= ~kSubdirectoryFlag;
  }
  std::string data_entry;
  if (!image.ReadAt(std::uint64_t{root} + offset, kResourceDataEntrySize, data_entry, reason)) return VersionRead::kMalformed;
  // Unlike the offsets above, this is an address in the image and is not added to the root.
  const std::uint32_t data_address = U32(data_entry, 0);
  const std::size_t data_size = std::min<std::size_t>(U32(data_entry, 4), kMaxVersionBlockSize);
  if (!image.ReadAt(data_address, data_size, block, reason)) return VersionRead::kMalformed;
  return VersionRead::kRead;
}

// Reads the headers and sections of the image and finds the resource root's address.
VersionRead ReadHeaders(Image& image, std::uint32_t& resource_root, std::string& reason) {
  std::string dos;
  if (!image.Read(0, kDosHeaderSize, dos, reason) || dos.compare(0, 2, "MZ") != 0) {
    reason = "not a PE image: " + (reason.empty() ? std::string("no MZ signature") : reason);
    return VersionRead::kMalformed;
  }
  const std::uint32_t pe_offset = U32(dos, kPeHeaderOffsetField);
  std::string coff;
  if (!image.Read(pe_offset, kCoffHeaderSize, coff, reason)) return VersionRead::kMalformed;
  if (coff.compare(0, 4, std::string_view("PE\0\0", 4)) != 0) {
    reason = "not a PE image: no PE signature at offset " + std::to_string(pe_offset);
    return VersionRead::kMalformed;
  }
  const std::size_t sections = U16(coff, kSectionCountField);
  const std::size_t optional_size = U16(coff, kOptionalHeaderSizeField);
  // Checked before either table is read. The lower bound of 2 guarantees that the magic can be
  // read.
  if (sections > kMaxSections || optional_size > kMaxOptionalHeaderSize || optional_size < 2) {
    reason = "the image's header claims " + std::to_string(sections) + " sections and an optional header of " +
             std::to_string(optional_size) + " bytes";
    return VersionRead::kMalformed;
  }
  std::string optional;
  if (!image.Read(std::uint64_t{pe_offset} + kCoffHeaderSize, optional_size, optional, reason)) {
    return VersionRead::kMalformed;
  }
  const std::uint16_t magic = U16(optional, 0);
  if (magic != kPe32Magic && magic != kPe32PlusMagic) {
    reason = "the optional header's magic " + std::to_string(magic) + " is neither PE32 nor PE32+";
    return VersionRead::kMalformed;
  }
  const std::size_t count_field = magic == kPe32Magic ? kPe32DirectoryCountField : kPe32PlusDirectoryCountField;
  // Gives 112 for PE32 (92 + 4 + 16) and 128 for PE32+ (108 + 4 + 16).
  const std::size_t entry_field = count_field + 4 + kResourceDirectoryIndex * 8;
  // The order matters: each size test guards the U32 that follows it. A short header, a short
  // directory or a zero address means no resources rather than damage.
  if (optional.size() < count_field + 4 || U32(optional, count_field) <= kResourceDirectoryIndex ||
      optional.size() < entry_field + 8 || U32(optional, entry_field) == 0) {
    reason = "the image has no resource directory";
    return VersionRead::kNoResource;
  }
  resource_root = U32(optional, entry_field);

  std::string table;
  // The section table follows the optional header at its declared size, whatever the magic says.
  if (!image.Read(std::uint64_t{pe_offset} + kCoffHeaderSize + optional_size, sections * kSectionHeaderSize, table,
                  reason)) {
    return VersionRead::kMalformed;
  }
  for (std::size_t i = 0; i < sections; ++i) {
    const std::size_t at = i * kSectionHeaderSize;
    // Virtual address, raw size and raw offset, in the order AddSection takes them.
    image.AddSection(U32(table, at + 12), U32(table, at + 16), U32(table, at + 20));
  }
  return VersionRead::kRead;
}

}  // namespace

VersionRead ParseVersionBlock(std::string_view block, VersionResource& resource, std::string& reason) {
  Node root;
  if (!ReadNode(block, 0, block.size(), root, reason)) return VersionRead::kMalformed;
  if (root.key != "VS_VERSION_INFO") {
    reason = "the version block's key is \"" + root.key + "\", not VS_VERSION_INFO";
    return VersionRead::kMalformed;
  }
  // Built aside and moved out at the end, so a damaged block leaves `resource` untouched.
  VersionResource read;
  // Missing or unrecognized fixed data is not an error; the strings are still read.
  if (root.value_bytes >= kFixedFileInfoSize && U32(block, root.value_start) == kFixedFileInfoSignature) {
    read.fixed = ReadFixed(block, root.value_start);
  }
  const bool complete = ForEachChild(block, root, reason, [&](const Node& info) {
    // Other children are skipped, though ReadNode has already checked their framing.
    if (info.key != "StringFileInfo") return true;
    return ForEachChild(block, info, reason, [&](const Node& table) {
      // The reference stays valid because the walk inside it adds strings but no further tables.
      VersionStringTable& strings = read.string_tables.emplace_back();
      strings.block = table.key;
      return ForEachChild(block, table, reason, [&](const Node& entry) {
        // Stops at the first zero unit. This drops the terminator, and whatever follows it when a
        // length given in bytes was doubled as if it counted units.
        std::size_t units = 0;
        while (units < entry.value_units && U16(block, entry.value_start + 2 * units) != 0) ++units;
        strings.strings.emplace_back(entry.key, Utf16ToUtf8(block, entry.value_start, units));
        return true;
      });
    });
  });
  if (!complete) return VersionRead::kMalformed;
  resource = std::move(read);
  return VersionRead::kRead;
}

VersionRead ReadVersionResource(const std::filesystem::path& file, VersionResource& resource, std::string& reason) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the check for a regular file
  // then turns it away.
  const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) {
    reason = std::strerror(errno);
    return errno == ENOENT || errno == ENOTDIR ? VersionRead::kMissing : VersionRead::kFailed;
  }
  struct stat status;
  if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    reason = "not a regular file";
    return VersionRead::kFailed;
  }
  // `fd` is declared first and so outlives the image that borrows it.
  Image image(fd.get(), static_cast<std::uint64_t>(status.st_size));
  std::uint32_t resource_root = 0;
  VersionRead headers = ReadHeaders(image, resource_root, reason);
  if (headers != VersionRead::kRead) return headers;
  std::string block;
  const VersionRead found = FindVersionBlock(image, resource_root, block, reason);
  if (found != VersionRead::kRead) return found;
  return ParseVersionBlock(block, resource, reason);
}

}  // namespace Norvane::Win
