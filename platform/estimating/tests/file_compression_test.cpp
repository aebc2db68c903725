/*
 * Checks that files are compressed and decompressed in place, and that a refused or failed call
 * leaves the original bytes and no extra file in the folder. sample() supplies well-compressible
 * text, while deflated() and handMade() build compressed files by hand, so a test can pair any
 * declared size with any stream. The refusal table runs such files through both directions, and
 * the remaining tests cover a read-only folder, symbolic links, missing files and a folder given
 * as a file.
 */
#include "estimating/file_compression.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <string>

#include "testkit/temp_dir.h"

namespace {

namespace est = Norvane::Estimating;
namespace fs = std::filesystem;
using est::CompressionError;

// What is in the folder besides the files a test made: a temporary file
// left behind shows here.
std::size_t entriesIn(const fs::path& folder) {
  std::size_t count = 0;
  // Counts direct entries only, so a test with a single file expects 1.
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
  return count;
}

std::string sample() {
  std::string text;
  // Only 17 different lines repeat over 2000 rounds, so the text is sure to shrink.
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i % 17) + " of a job file\n";
  return text;
}

// A compressed file as the header describes it: magic, the declared size
// (little-endian), then `stream`.
std::string handMade(std::uint64_t declared, const std::string& stream) {
  // The explicit length takes the four magic bytes as they are. The loop then adds the size lowest
  // byte first: 3 becomes 03 and seven zero bytes, which makes a header of 12 bytes.
  std::string bytes("NVZ\x01", 4);
  for (int shift = 0; shift < 64; shift += 8) bytes.push_back(static_cast<char>((declared >> shift) & 0xFF));
  return bytes + stream;
}

std::string deflated(const std::string& plain) {
  // compressBound gives the worst-case length. compress2 then overwrites size with the real one,
  // and the resize cuts off the unused tail.
  uLongf size = compressBound(static_cast<uLong>(plain.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(plain.data()),
            static_cast<uLong>(plain.size()), 9);
  out.resize(size);
  return out;
}

TEST(FileCompression, CompressesInPlaceAndDecompressesBackByteEqual) {
  for (const std::string& original : {sample(), std::string(), std::string("x")}) {
    testkit::TempDir dir;
    const fs::path file = dir.WriteFile("job.zqj", original);
    ASSERT_EQ(est::compressFile(file), CompressionError::kNone);
    EXPECT_TRUE(est::isCompressedFile(file));
    // The empty and the one-character file grow, since the header and the stream's own framing
    // outweigh them, so only the long text is checked for shrinking.
    if (original.size() > 100) {
      EXPECT_LT(fs::file_size(file), original.size());
    }
    ASSERT_EQ(est::decompressFile(file), CompressionError::kNone);
    EXPECT_EQ(testkit::ReadFile(file), original);
    EXPECT_FALSE(est::isCompressedFile(file));
    EXPECT_EQ(entriesIn(dir.path()), 1u);
  }
}

struct RefusalCase {
  const char* name;
  std::string contents;
  bool compress;  // else decompress
  CompressionError error;
};

// The first row is a valid file (3 declared, "abc" inside), so being compressed already is its
// only fault. The ratio row declares 1048576 bytes from an 8-byte stream, or 131072 to 1, while
// deflate reaches roughly 1032 to 1. The rows that are one byte over sit right at the edge of the
// size checks.
const RefusalCase kRefusalCases[] = {
    {"compressing twice", handMade(3, deflated("abc")), true, CompressionError::kAlreadyCompressed},
    {"decompressing a plain file", "plain text", false, CompressionError::kNotCompressed},
    {"a stream cut short", handMade(sample().size(), deflated(sample()).substr(0, 40)), false,
     CompressionError::kCorrupt},
    {"a declared size smaller than the stream", handMade(10, deflated(sample())), false, CompressionError::kCorrupt},
    {"a declared size larger than the stream", handMade(sample().size() + 1, deflated(sample())), false,
     CompressionError::kCorrupt},
    {"a declared size above the limit", handMade(est::kMaxCompressibleBytes + 1, deflated("abc")), false,
     CompressionError::kTooLarge},
    {"a ratio no deflate stream reaches", handMade(1 << 20, std::string(8, '\0')), false, CompressionError::kCorrupt},
    {"garbage after the header", handMade(100, std::string(50, 'z')), false, CompressionError::kCorrupt},
};

TEST(FileCompression, RefusesWhatItCannotDoAndLeavesTheFileAsItWas) {
  for (const RefusalCase& row : kRefusalCases) {
    testkit::TempDir dir;
    const fs::path file = dir.WriteFile("f.dat", row.contents);
    const CompressionError error = row.compress ? est::compressFile(file) : est::decompressFile(file);
    EXPECT_EQ(error, row.error) << row.name;
    EXPECT_EQ(testkit::ReadFile(file), row.contents) << row.name;
    EXPECT_EQ(entriesIn(dir.path()), 1u) << row.name;
    EXPECT_NE(est::compressionErrorText(error), est::compressionErrorText(CompressionError::kNone)) << row.name;
  }
}

TEST(FileCompression, AFolderThatCannotTakeTheNewFileKeepsTheOriginal) {
  // Root bypasses permission bits, so the write this test needs to fail would succeed.
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  testkit::TempDir dir;
  const fs::path file = dir.WriteFile("job.zqj", sample());
  // The file stays readable, but the folder accepts no new entry.
  fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
  const CompressionError error = est::compressFile(file);
  // Write permission is restored before the checks, so the folder can be cleaned up even if one of
  // them fails.
  fs::permissions(dir.path(), fs::perms::owner_all);
  EXPECT_EQ(error, CompressionError::kCannotWrite);
  EXPECT_EQ(testkit::ReadFile(file), sample());
  EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(FileCompression, LinksAndMissingFilesAreNotTouched) {
  testkit::TempDir dir;
  const fs::path target = dir.WriteFile("real.txt", sample());
  fs::create_symlink(target, dir.path() / "link.txt");
  // Any error will do here. What counts is that the target keeps its bytes and the link stays a
  // link instead of being replaced by a regular file.
  EXPECT_NE(est::compressFile(dir.path() / "link.txt"), CompressionError::kNone);
  EXPECT_EQ(testkit::ReadFile(target), sample());
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.txt"));
  EXPECT_EQ(est::compressFile(dir.path() / "missing.txt"), CompressionError::kCannotRead);
  EXPECT_EQ(est::decompressFile(dir.path()), CompressionError::kCannotRead);
}

}  // namespace
