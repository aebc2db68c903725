/*
 * Checks reading lines from, and writing text to, real files in a temporary folder. The reading
 * tests write exact bytes, run them through linesOf and compare the wide strings and the error
 * text; the writing test goes the other way and compares bytes. Reading ends with an empty
 * optional both at the end of the file and on a failure, so error() has to be asked which it was.
 */
#include "estimating/simple_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "testkit/temp_dir.h"

namespace Norvane::Estimating {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line ends as they are on disk. An empty or missing file gives an empty string.
std::string bytesOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<std::wstring> linesOf(const fs::path& file, std::string* error = nullptr) {
  SimpleFile reader;
  EXPECT_TRUE(reader.openForReading(file));
  std::vector<std::wstring> lines;
  while (const auto line = reader.readLine()) lines.push_back(*line);
  // Copied even when empty, so a string reused between calls does not keep an older message.
  if (error != nullptr) *error = reader.error();
  return lines;
}

TEST(SimpleFileReading, LineEndsOfEitherSystemAndAByteOrderMark) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::wstring> lines;
  };
  // A line end closes a line and does not open another: two CR LF pairs give two lines, not three.
  // The byte-order mark is a literal of its own because the E of Export is a hex digit and would
  // join the \xBF escape.
  const Case cases[] = {
      {"CR LF", "Export\r\njobs/a.zqj\r\n", {L"Export", L"jobs/a.zqj"}},
      {"LF", "Export\njobs/a.zqj\n", {L"Export", L"jobs/a.zqj"}},
      {"no end on the last line", "Export\r\nlast", {L"Export", L"last"}},
      {"byte-order mark", "\xEF\xBB\xBF" "Export\r\n", {L"Export"}},
      {"empty second line", "Export\r\n\r\n", {L"Export", L""}},
      {"UTF-8 text", "\xC3\x84rger\n", {L"\u00c4rger"}},
      {"empty file", "", {}},
  };
  testkit::TempDir temp;
  for (const Case& c : cases) {
    const fs::path file = temp.path() / "package.zqp";
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the file is read.
    std::ofstream(file, std::ios::binary) << c.bytes;
    std::string error;
    EXPECT_EQ(linesOf(file, &error), c.lines) << c.name;
    EXPECT_EQ(error, "") << c.name;
  }
}

TEST(SimpleFileReading, RefusesOverlongLinesAndTextThatIsNotUtf8) {
  testkit::TempDir temp;
  const fs::path file = temp.path() / "bad.zqp";
  // The good line ahead of the overlong one is still delivered; the error comes only when reading
  // reaches the second line.
  std::ofstream(file, std::ios::binary) << "ok\n" << std::string(SimpleFile::kMaxLineBytes + 2, 'x') << "\n";
  std::string error;
  EXPECT_EQ(linesOf(file, &error), std::vector<std::wstring>{L"ok"});
  EXPECT_NE(error.find("longer than"), std::string::npos) << error;

  // The byte FF never occurs in UTF-8. Opening still succeeds, and the line is refused when it is
  // read.
  std::ofstream(file, std::ios::binary) << "\xFF\xFE\n";
  EXPECT_TRUE(linesOf(file, &error).empty());
  EXPECT_NE(error.find("not UTF-8"), std::string::npos) << error;
}

TEST(SimpleFileReading, APipeOrAFolderIsRefusedWithoutWaiting) {
  testkit::TempDir temp;
  const std::filesystem::path pipe = temp.path() / "pipe.zqp";
  // Opening a pipe to read normally waits for a writer. None ever comes here, so an open that
  // waited would hang the test.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  struct Case {
    std::filesystem::path path;
    const char* reason;
  };
  for (const Case& c : {Case{pipe, "FIFO"}, Case{temp.path(), "folder"}, Case{temp.path() / "none", "No such file"}}) {
    SimpleFile file;
    EXPECT_FALSE(file.openForReading(c.path)) << c.path;
    EXPECT_NE(file.error().find(c.reason), std::string::npos) << file.error();
    EXPECT_FALSE(file.readLine().has_value());
  }
}

TEST(SimpleFileWriting, WritesTextAsItIsAndSaysWhetherAnythingWasWritten) {
  testkit::TempDir temp;
  const fs::path file = temp.path() / "run.log";
  std::ofstream(file) << "old content";
  SimpleFile log;
  ASSERT_TRUE(log.openForWriting(file));
  // Emptying the old content on opening does not count as writing.
  EXPECT_FALSE(log.written());
  EXPECT_EQ(bytesOf(file), "");  // emptied on opening
  // The percent signs must come out untouched, which shows that the text is not taken as a format.
  // The line feed gets no CR.
  ASSERT_TRUE(log.print(L"\n100% %s %n \"\u00c4\""));
  EXPECT_TRUE(log.written());
  EXPECT_TRUE(log.close());
  EXPECT_EQ(bytesOf(file), "\n100% %s %n \"\xC3\x84\"");

  SimpleFile missing;
  EXPECT_FALSE(missing.openForWriting(temp.path() / "no" / "such" / "folder.log"));
  EXPECT_NE(missing.error(), "");
  EXPECT_FALSE(missing.print(L"x"));
}

}  // namespace
}  // namespace Norvane::Estimating
