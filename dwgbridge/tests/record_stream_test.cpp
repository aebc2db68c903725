#include "record_stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"

namespace dwgbridge {
namespace {

constexpr std::uint64_t kBlock = RecordStream::kBlockSize;

// Bytes that differ from their neighbours, so a misplaced block shows.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return bytes;
}

TEST(RecordStream, WritesEveryByteInOrderAcrossBlocks) {
  struct Case {
    const char* name;
    std::size_t total;
    std::size_t chunk;
  };
  const Case cases[] = {
      {"small writes", 3 * kBlock + 5, 13},
      {"one block exactly", kBlock, kBlock},
      {"writes larger than a block", 3 * kBlock + 17, kBlock + 3},
      {"nothing", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TempDir dir;
    const auto file = dir.path() / "records.tmp";
    const std::string bytes = pattern(c.total);
    RecordStream stream;
    ASSERT_TRUE(stream.openForWriting(file));
    for (std::size_t at = 0; at < bytes.size(); at += c.chunk) {
      const std::size_t count = std::min(c.chunk, bytes.size() - at);
      ASSERT_EQ(stream.writeBytes(bytes.data() + at, count), 1);
      EXPECT_EQ(stream.position(), at + count);
    }
    EXPECT_EQ(stream.byteTotal(), c.total);
    EXPECT_TRUE(stream.close());
    EXPECT_EQ(testkit::ReadFile(file), bytes);
  }
}

TEST(RecordStream, ReadsEveryByteAcrossBlocksAndStopsAtTheEnd) {
  const std::size_t chunks[] = {1, 7, 4096, kBlock, kBlock + 1};
  testkit::TempDir dir;
  const std::string bytes = pattern(2 * kBlock + kBlock / 2 + 3);
  const auto file = dir.WriteFile("records.tmp", bytes);
  for (std::size_t chunk : chunks) {
    SCOPED_TRACE(chunk);
    RecordStream stream;
    ASSERT_TRUE(stream.openForReading(file));
    EXPECT_EQ(stream.byteTotal(), bytes.size());
    std::string read;
    std::string part(chunk, '\0');
    while (stream.readBytes(part.data(), chunk) == 1) read += part;
    // The last, short read still hands over what was there.
    read.append(part.data(), bytes.size() - read.size());
    EXPECT_EQ(read, bytes);
    EXPECT_EQ(stream.position(), bytes.size());
    EXPECT_EQ(stream.remaining(), 0u);
    EXPECT_EQ(stream.readBytes(part.data(), 1), 0);
  }
}

TEST(RecordStream, SkipsForwardAcrossBlocksAndStopsAtTheEnd) {
  testkit::TempDir dir;
  const std::string bytes = pattern(2 * kBlock + 100);
  const auto file = dir.WriteFile("records.tmp", bytes);
  RecordStream stream;
  ASSERT_TRUE(stream.openForReading(file));
  stream.skip(kBlock + 10);
  char got[4];
  ASSERT_EQ(stream.readBytes(got, sizeof got), 1);
  EXPECT_EQ(std::string(got, sizeof got), bytes.substr(kBlock + 10, 4));
  stream.skip(~std::uint64_t{0});
  EXPECT_EQ(stream.position(), bytes.size());
  EXPECT_EQ(stream.readBytes(got, 1), 0);
}

TEST(RecordStream, OverwritesBytesInTheBufferInTheFileOrAcrossBoth) {
  struct Case {
    const char* name;
    std::size_t written;  // before the overwrite; the buffer holds what is past the last full block
    std::uint64_t offset;
  };
  const Case cases[] = {
      {"in the first block, two blocks later", 2 * kBlock + 100, 10},
      {"in the second block, after it was flushed", 2 * kBlock + 100, kBlock + kBlock / 2},
      {"in the buffer", kBlock + 100, kBlock + 20},
      {"starting where the buffer starts", kBlock + 100, kBlock},
      {"ending where the buffer starts", kBlock + 100, kBlock - 8},
      {"one byte before the buffer", kBlock + 100, kBlock - 1},
      {"three bytes before the buffer", kBlock + 100, kBlock - 3},
      {"seven bytes before the buffer", kBlock + 100, kBlock - 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TempDir dir;
    const auto file = dir.path() / "records.tmp";
    std::string expected = pattern(c.written);
    RecordStream stream;
    ASSERT_TRUE(stream.openForWriting(file));
    ASSERT_EQ(stream.writeBytes(expected.data(), expected.size()), 1);
    const std::string patch = "ABCDEFGH";
    ASSERT_EQ(stream.overwrite(c.offset, patch.data(), patch.size()), 1);
    expected.replace(c.offset, patch.size(), patch);
    EXPECT_TRUE(stream.close());
    EXPECT_EQ(testkit::ReadFile(file), expected);
  }
}

TEST(RecordStream, RefusesToOverwriteBytesNotWrittenYet) {
  testkit::TempDir dir;
  RecordStream stream;
  ASSERT_TRUE(stream.openForWriting(dir.path() / "records.tmp"));
  const std::string bytes = pattern(20);
  ASSERT_EQ(stream.writeBytes(bytes.data(), bytes.size()), 1);
  EXPECT_EQ(stream.overwrite(16, "12345678", 8), 0);
  EXPECT_EQ(stream.overwrite(~std::uint64_t{0} - 2, "12345678", 8), 0);
  EXPECT_EQ(stream.overwrite(12, "12345678", 8), 1);
}

TEST(RecordStream, ReplacesAnExistingFileWithAPrivateOne) {
  testkit::TempDir dir;
  const auto file = dir.WriteFile("records.tmp", "an older and longer exchange file");
  ::chmod(file.c_str(), 0644);
  RecordStream stream;
  ASSERT_TRUE(stream.openForWriting(file));
  ASSERT_EQ(stream.writeBytes("new", 3), 1);
  EXPECT_TRUE(stream.close());
  EXPECT_EQ(testkit::ReadFile(file), "new");

  testkit::ScopedUmask openMask(0);
  const auto fresh = dir.path() / "fresh.tmp";
  ASSERT_TRUE(stream.openForWriting(fresh));
  EXPECT_TRUE(stream.close());
  struct stat status;
  ASSERT_EQ(::stat(fresh.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
}

TEST(RecordStream, RefusesALinkOrAnythingButARegularFile) {
  testkit::TempDir dir;
  const auto target = dir.WriteFile("target", "must stay");
  const auto link = dir.path() / "link.tmp";
  std::filesystem::create_symlink(target, link);
  const auto dangling = dir.path() / "dangling.tmp";
  std::filesystem::create_symlink(dir.path() / "nowhere", dangling);
  const auto fifo = dir.path() / "fifo.tmp";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto folder = dir.path() / "folder.tmp";
  std::filesystem::create_directory(folder);

  for (const auto& name : {link, dangling, fifo, folder}) {
    SCOPED_TRACE(name.filename().string());
    RecordStream stream;
    EXPECT_FALSE(stream.openForWriting(name));
    EXPECT_EQ(stream.writeBytes("x", 1), 0);
    EXPECT_FALSE(stream.close());

    EXPECT_FALSE(stream.openForReading(name));
    char byte;
    EXPECT_EQ(stream.readBytes(&byte, 1), 0);
    EXPECT_EQ(stream.byteTotal(), 0u);
    stream.close();
  }
  EXPECT_EQ(testkit::ReadFile(target), "must stay");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "nowhere"));
}

TEST(RecordStream, AFileThatCannotBeOpenedReadsAsEmpty) {
  testkit::TempDir dir;
  RecordStream stream;
  EXPECT_FALSE(stream.openForReading(dir.path() / "missing.tmp"));
  char bytes[8];
  EXPECT_EQ(stream.readBytes(bytes, sizeof bytes), 0);
  EXPECT_EQ(stream.position(), 0u);
  EXPECT_EQ(stream.remaining(), 0u);
  EXPECT_TRUE(stream.close());
}

TEST(RecordStream, ReportsAFailedFlushAndEveryWriteAfterIt) {
  testkit::TempDir dir;
  const auto file = dir.path() / "records.tmp";
  RecordStream stream;
  ASSERT_TRUE(stream.openForWriting(file));
  testkit::ScopedFileSizeLimit limit(kBlock + kBlock / 2);
  ASSERT_TRUE(limit.active());
  const std::string block = pattern(kBlock);
  EXPECT_EQ(stream.writeBytes(block.data(), block.size()), 1);  // the first block fits
  EXPECT_EQ(stream.writeBytes(block.data(), block.size()), 0);  // the second does not
  EXPECT_EQ(stream.writeBytes("x", 1), 0);
  EXPECT_EQ(stream.flush(), 0);
  EXPECT_FALSE(stream.close());
}

TEST(RecordStream, ReportsAFinalFlushThatFails) {
  testkit::TempDir dir;
  RecordStream stream;
  ASSERT_TRUE(stream.openForWriting(dir.path() / "records.tmp"));
  testkit::ScopedFileSizeLimit limit(10);
  ASSERT_TRUE(limit.active());
  const std::string bytes = pattern(100);
  EXPECT_EQ(stream.writeBytes(bytes.data(), bytes.size()), 1);  // still only buffered
  EXPECT_FALSE(stream.close());
}

TEST(RecordStream, TheProcessWideStreamIsOneStream) {
  testkit::TempDir dir;
  const auto file = dir.path() / "records.tmp";
  ASSERT_TRUE(recordStream().openForWriting(file));
  ASSERT_EQ(recordStream().writeBytes("abc", 3), 1);
  EXPECT_EQ(&recordStream(), &recordStream());
  EXPECT_EQ(recordStream().position(), 3u);
  EXPECT_TRUE(recordStream().close());
  EXPECT_EQ(testkit::ReadFile(file), "abc");
}

}  // namespace
}  // namespace dwgbridge

namespace dwgbridge {
namespace {

// The folder is checked on the descriptor the file is then opened through,
// and the file itself must be the user's with no second name, so neither a
// swapped folder nor a link made beforehand lets the stream reach records
// that someone else can see or change.
TEST(RecordStream, OpensOnlyTheUsersOwnFileWithOneNameInAPrivateFolder) {
  enum class Plant { kNothing, kSecondLink, kFolderOthersMayEnter, kFolderOthersMayWrite, kLinkedFolder, kOtherOwner };
  struct Case {
    const char* name;
    Plant plant;
    bool opens;
  };
  const Case cases[] = {
      {"the user's own file in a private folder", Plant::kNothing, true},
      {"a file with a second link beside the folder", Plant::kSecondLink, false},
      {"a file in a folder others may enter", Plant::kFolderOthersMayEnter, false},
      {"a file in a folder others may write", Plant::kFolderOthersMayWrite, false},
      {"a file reached through a linked folder", Plant::kLinkedFolder, false},
      {"a file of another user", Plant::kOtherOwner, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TempDir dir;
    const auto folder = dir.path() / "private";
    std::filesystem::create_directory(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    const auto file = folder / "records.tmp";
    {
      RecordStream writer;
      ASSERT_TRUE(writer.openForWriting(file));
      ASSERT_EQ(writer.writeBytes("must stay", 9), 1);
      ASSERT_TRUE(writer.close());
    }
    std::filesystem::path name = file;
    switch (c.plant) {
      case Plant::kNothing:
        break;
      case Plant::kSecondLink:
        std::filesystem::create_hard_link(file, dir.path() / "elsewhere.tmp");
        break;
      case Plant::kFolderOthersMayEnter:
        std::filesystem::permissions(folder, std::filesystem::perms::group_read | std::filesystem::perms::group_exec,
                                     std::filesystem::perm_options::add);
        break;
      case Plant::kFolderOthersMayWrite:
        std::filesystem::permissions(folder, std::filesystem::perms::others_all, std::filesystem::perm_options::add);
        break;
      case Plant::kLinkedFolder:
        std::filesystem::create_directory_symlink(folder, dir.path() / "linked");
        name = dir.path() / "linked" / "records.tmp";
        break;
      case Plant::kOtherOwner:
        // Only a privileged user can hand a file to someone else.
        if (::chown(file.c_str(), 65534, 65534) != 0) continue;
        break;
    }
    RecordStream stream;
    EXPECT_EQ(stream.openForWriting(name), c.opens);
    stream.close();
    EXPECT_EQ(testkit::ReadFile(file), c.opens ? "" : "must stay") << "emptied only when opened";
    if (!c.opens) {
      EXPECT_FALSE(stream.openForReading(name));
      EXPECT_EQ(stream.byteTotal(), 0u);
      stream.close();
    }
  }
}

}  // namespace
}  // namespace dwgbridge
