/*
 * Writes small files and checks the code that the encoding detector gives for their first bytes: 1
 * for little-endian UTF-16, 2 for big-endian, 3 for marked UTF-8 and 0 for everything else.
 */
#include "utils/text_encoding.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testkit/temp_dir.h"

namespace {

namespace FileUtils = Norvane::KWZUtils::FileUtils;
namespace fs = std::filesystem;

TEST(TextFileEncoding, MarksAndTheZerosOfUtf16DecideFromTheFirstFourBytes) {
  const testkit::TempDir dir;
  // Texts with zero bytes are built with an explicit length, as the zero would otherwise end them.
  // A file under four bytes gives 0 even when it holds a whole UTF-8 mark, so the "alone" row adds
  // a line break.
  const struct {
    const char* name;
    std::string bytes;
    int encoding;
  } rows[] = {
      {"UTF-8 mark", "\xEF\xBB\xBFtext", 3},
      {"UTF-8 mark alone", "\xEF\xBB\xBF\n", 3},
      {"plain ASCII", "text file", 0},
      {"three bytes of a mark", "\xEF\xBB\xBF", 0},
      {"little-endian mark", std::string("\xFF\xFEt\0", 4), 1},
      {"little-endian mark before a zero unit", std::string("\xFF\xFE\0\0", 4), 1},
      {"big-endian mark", std::string("\xFE\xFF\0t", 4), 2},
      {"unmarked little-endian", std::string("t\0e\0", 4), 1},
      {"unmarked big-endian", std::string("\0t\0e", 4), 2},
      {"zeros only", std::string(4, '\0'), 0},
      {"one zero unit", std::string("t\0\0\0", 4), 0},
      {"UTF-8 without a mark", "gr\xC3\xBC\xC3\x9F", 0},
      {"empty", "", 0},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(FileUtils::DetectTextFileEncoding(dir.WriteFile("text", row.bytes).wstring()), row.encoding)
        << row.name;
  }
}

TEST(TextFileEncoding, WhatIsNoReadableFileIsNotRecognised) {
  const testkit::TempDir dir;
  // A plain read-open of a pipe with no writer would block, so a detector that opened it that way
  // would hang this test.
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir.path() / "folder");
  for (const fs::path& path : {dir.path() / "none.txt", dir.path() / "fifo", dir.path() / "folder"}) {
    EXPECT_EQ(FileUtils::DetectTextFileEncoding(path.wstring()), 0) << path;
  }
}

}  // namespace
