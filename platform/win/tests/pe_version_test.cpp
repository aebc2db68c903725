/*
 * Builds small PE images in memory, damages chosen fields and checks how the version resource is
 * read. ReadVersionResource takes a file through its headers, section table and resource
 * directories to the version block, while ParseVersionBlock starts at the block itself. The
 * outcome separates a missing file, an image without the resource, malformed bytes and other
 * failures, and an unsuccessful read has to give a reason. PeLayout reports where the builder put
 * each part, so most damage offsets are relative to it.
 */
#include "win/pe_version.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testkit/pe_image.h"
#include "testkit/temp_dir.h"

namespace {

namespace W = Norvane::Win;
namespace fs = std::filesystem;

using Strings = std::vector<std::pair<std::string, std::string>>;

// Compared as an ordered list of pairs, so the reader has to keep the order in which the strings
// are stored.
const Strings kStrings = {{"CompanyName", "Norvane"}, {"FileVersion", "5.1.0.42"}};

TEST(PeVersionResource, ReadsTheFixedPartAndTheStringTableOfBothImageKinds) {
  const testkit::TempDir dir;
  // PE32+ and PE32 have optional headers of different sizes, so the data directories start at
  // different offsets and each kind needs its own pass.
  for (const bool pe32_plus : {true, false}) {
    const fs::path file = dir.WriteFile("tool.exe", testkit::PeImage(testkit::VersionBlock({5, 1, 0, 42}, kStrings),
                                                                     pe32_plus));
    W::VersionResource resource;
    std::string reason;
    ASSERT_EQ(W::ReadVersionResource(file, resource, reason), W::VersionRead::kRead) << reason;
    ASSERT_TRUE(resource.fixed.has_value()) << pe32_plus;
    EXPECT_EQ(resource.fixed->signature, W::kFixedFileInfoSignature);
    // Each half packs two 16-bit numbers, the first one high: 5.1 becomes 0x00050001 and 0.42
    // becomes 42.
    EXPECT_EQ(resource.fixed->file_version_ms, (5u << 16) | 1u) << pe32_plus;
    EXPECT_EQ(resource.fixed->file_version_ls, 42u) << pe32_plus;
    ASSERT_EQ(resource.string_tables.size(), 1u);
    EXPECT_EQ(resource.string_tables[0].block, "040904b0");
    EXPECT_EQ(resource.string_tables[0].strings, kStrings);
  }
}

TEST(PeVersionResource, TellsMissingFilesImagesWithoutAResourceAndOtherFilesApart) {
  const testkit::TempDir dir;
  fs::create_directory(dir.path() / "folder");
  // A path that runs through a plain file counts as missing, just like an absent name, whereas a
  // folder exists and fails for another reason.
  const struct {
    const char* name;
    fs::path file;
    W::VersionRead result;
  } rows[] = {
      {"missing", dir.path() / "none.exe", W::VersionRead::kMissing},
      {"under a file", dir.WriteFile("plain", "x") / "tool.exe", W::VersionRead::kMissing},
      {"a folder", dir.path() / "folder", W::VersionRead::kFailed},
      {"no resource directory", dir.WriteFile("bare.exe", testkit::PeImage("")), W::VersionRead::kNoResource},
      {"a text file", dir.WriteFile("notes.txt", "MZ is not enough"), W::VersionRead::kMalformed},
      {"empty", dir.WriteFile("empty.exe", ""), W::VersionRead::kMalformed},
  };
  for (const auto& row : rows) {
    W::VersionResource resource;
    // Three empty tables act as a marker that an early clear or a partial fill of the output would
    // disturb.
    resource.string_tables.resize(3);
    std::string reason;
    EXPECT_EQ(W::ReadVersionResource(row.file, resource, reason), row.result) << row.name;
    EXPECT_FALSE(reason.empty()) << row.name;
    EXPECT_EQ(resource.string_tables.size(), 3u) << row.name << ": the resource must stay as it was";
  }
}

TEST(PeVersionResource, AnImageCutAnywhereBeforeTheEndOfItsBlockIsMalformed) {
  const std::string block = testkit::VersionBlock({1, 2, 3, 4}, kStrings);
  testkit::PeLayout layout;
  const std::string image = testkit::PeImage(block, true, &layout);
  const testkit::TempDir dir;
  // The longest cut still lacks the last byte of the block. Cuts behind the block are left out,
  // because they no longer take anything from it.
  for (std::size_t cut = 0; cut < layout.block + block.size(); ++cut) {
    const fs::path file = dir.WriteFile("cut.exe", image.substr(0, cut));
    W::VersionResource resource;
    std::string reason;
    ASSERT_EQ(W::ReadVersionResource(file, resource, reason), W::VersionRead::kMalformed) << "cut at " << cut;
  }
}

TEST(PeVersionResource, OffsetsSizesAndCountsPastTheBytesAreRefused) {
  const std::string block = testkit::VersionBlock({1, 2, 3, 4}, kStrings);
  testkit::PeLayout at;
  const std::string image = testkit::PeImage(block, true, &at);
  // Each row overwrites one field of an intact image. A resource directory has a 16-byte header
  // and 8-byte entries, so with one entry per level the levels start at 0, 0x18 and 0x30 and the
  // data entry at 0x48. The top bit of an entry's offset marks a sub-folder: 0x18 lacks it where a
  // folder is due, and 0x80000048 has it where data is due. A count of 90 sections needs 90 * 40 =
  // 3600 bytes of table. The directory count lies at 108 only in PE32+, the kind built above.
  const struct {
    const char* name;
    std::size_t offset;
    std::uint32_t value;
    bool wide;
    W::VersionRead result;
  } rows[] = {
      {"PE header offset past the end", 0x3C, 0xFFFFFFF0, true, W::VersionRead::kMalformed},
      {"no PE signature", at.pe_header, 0x12345678, true, W::VersionRead::kMalformed},
      {"section count beyond the loader's", at.pe_header + 6, 0xFFFF, false, W::VersionRead::kMalformed},
      {"section count past the bytes", at.pe_header + 6, 90, false, W::VersionRead::kMalformed},
      {"optional header of 64 KiB", at.pe_header + 20, 0xFFFF, false, W::VersionRead::kMalformed},
      {"unknown optional header magic", at.optional_header, 0x107, false, W::VersionRead::kMalformed},
      {"no data directories", at.optional_header + 108, 0, true, W::VersionRead::kNoResource},
      {"resource root in no section", at.resource_entry, 0x7FFFFFF0, true, W::VersionRead::kMalformed},
      {"section data past the end", at.section_table + 20, 0xFFFFFF00, true, W::VersionRead::kMalformed},
      {"a huge count of directory entries", at.resource_root + 14, 0xFFFF, false, W::VersionRead::kMalformed},
      {"no version type", at.resource_root + 16, 3, true, W::VersionRead::kNoResource},
      {"an empty first level", at.resource_root + 14, 0, false, W::VersionRead::kNoResource},
      {"a first-level entry that is no folder", at.resource_root + 20, 0x18, true, W::VersionRead::kMalformed},
      {"a folder where the data entry belongs", at.resource_root + 0x30 + 20, 0x80000048, true,
       W::VersionRead::kMalformed},
      {"a sub-folder offset past the section", at.resource_root + 20, 0xFFFFFFFF, true, W::VersionRead::kMalformed},
      {"block address past the section", at.data_entry, 0x00FFFFFF, true, W::VersionRead::kMalformed},
      {"block size past the section", at.data_entry + 4, 0xFFFFFFFF, true, W::VersionRead::kMalformed},
      {"block length past the data", at.block, 0xFFFF, false, W::VersionRead::kMalformed},
      {"block length below a node", at.block, 4, false, W::VersionRead::kMalformed},
      {"another root key", at.block + 6, 'X', false, W::VersionRead::kMalformed},
  };
  const testkit::TempDir dir;
  for (const auto& row : rows) {
    std::string damaged = image;
    // The width must match the field, as four bytes over a 16-bit field would damage its neighbour
    // too. The narrow rows hold at most 0xFFFF, so the cast loses nothing.
    row.wide ? testkit::PutU32(damaged, row.offset, row.value)
             : testkit::PutU16(damaged, row.offset, static_cast<std::uint16_t>(row.value));
    W::VersionResource resource;
    std::string reason;
    EXPECT_EQ(W::ReadVersionResource(dir.WriteFile("bad.exe", damaged), resource, reason), row.result) << row.name;
    EXPECT_FALSE(reason.empty()) << row.name;
  }
}

TEST(PeVersionResource, AllOnesOverAnyFieldAnswersWithAReasonOrAVersion) {
  const std::string block = testkit::VersionBlock({1, 2, 3, 4}, kStrings);
  testkit::PeLayout at;
  const std::string image = testkit::PeImage(block, true, &at);
  const testkit::TempDir dir;
  // One 16-bit word is damaged at a time, on a fresh copy. The outcome is left open because 0xFFFF
  // in padding or in a version number can still be read; what must not happen is a crash, a hang
  // or a refusal without a reason.
  for (std::size_t offset = 0; offset + 2 <= image.size(); offset += 2) {
    std::string damaged = image;
    testkit::PutU16(damaged, offset, 0xFFFF);
    W::VersionResource resource;
    std::string reason;
    const W::VersionRead read = W::ReadVersionResource(dir.WriteFile("bad.exe", damaged), resource, reason);
    if (read != W::VersionRead::kRead) {
      EXPECT_FALSE(reason.empty()) << "at " << offset;
    }
  }
}

TEST(PeVersionBlock, DamageInsideTheBlockIsFoundAndTheRestIsRead) {
  const std::string good = testkit::VersionBlock({7, 0, 0, 1}, kStrings);
  // The three 16-bit header fields take 6 bytes and the key VS_VERSION_INFO with its terminator
  // 32, which makes 38, padded to 40 (0x28). The fixed part's 52 bytes then end at 92, or 0x5C.
  const std::size_t string_file_info = 0x5C;  // after the root's key and its 52-byte fixed part
  // Offset 0 holds the node's length and offset 2 that of its value. An overlong value length is
  // tolerated, but a child that leaves its parent or is shorter than a node header is not. The
  // intact row writes back the length already there.
  const struct {
    const char* name;
    std::size_t offset;
    std::uint16_t value;
    W::VersionRead result;
    bool fixed;
  } rows[] = {
      {"intact", 0, static_cast<std::uint16_t>(good.size()), W::VersionRead::kRead, true},
      {"fixed part without its signature", 0x28, 0, W::VersionRead::kRead, false},
      {"a value longer than its node", 2, 0xFFFF, W::VersionRead::kRead, true},
      {"a child longer than its parent", string_file_info, 0x7FFF, W::VersionRead::kMalformed, true},
      {"a child shorter than a node", string_file_info, 2, W::VersionRead::kMalformed, true},
  };
  for (const auto& row : rows) {
    std::string block = good;
    testkit::PutU16(block, row.offset, row.value);
    W::VersionResource resource;
    std::string reason;
    EXPECT_EQ(W::ParseVersionBlock(block, resource, reason), row.result) << row.name << ": " << reason;
    // The fixed part is compared only after a successful read, so that column has no effect in the
    // malformed rows.
    if (row.result == W::VersionRead::kRead) {
      EXPECT_EQ(resource.fixed.has_value(), row.fixed) << row.name;
    }
  }

  // A key that runs to the end of its node without a terminator.
  std::string unterminated = testkit::VersionBlock({1, 0, 0, 0}, {});
  // Starts behind the three header fields, so the node's length stays valid and the search for the
  // key's end is what fails. The bound keeps each two-byte write inside the block.
  for (std::size_t at = 6; at + 1 < unterminated.size(); at += 2) testkit::PutU16(unterminated, at, 'A');
  W::VersionResource resource;
  std::string reason;
  EXPECT_EQ(W::ParseVersionBlock(unterminated, resource, reason), W::VersionRead::kMalformed);
  // The result alone would also fit other kinds of damage, so the reason has to name this one.
  EXPECT_NE(reason.find("has no end"), std::string::npos) << reason;
}

}  // namespace
