/*
 * Tests writing and reading shell links, which are stored as small text files. The format is a
 * magic line followed by target, arguments and workdir lines in that order, each ended by a line
 * feed. One test writes a link, compares the exact bytes and reads it back; the others feed the
 * writer links it must refuse and the reader files that deviate from the format. WriteShellLink
 * tests true on success, and ReadShellLink gives a value only for a valid file.
 */
#include "win/shell_link.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <string>

#include "testkit/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Norvane::Win::kMaxShellLinkSize;
using Norvane::Win::ReadShellLink;
using Norvane::Win::ShellLink;
using Norvane::Win::WriteShellLink;
using namespace std::string_literals;

TEST(ShellLink, WrittenLinksReadBackAndLeaveNoTemporaryFileBehind) {
  const testkit::TempDir dir;
  const fs::path file = dir.path() / "App.lnk";
  // The target holds a blank and a non-ASCII character, and the arguments hold quotes and an
  // equals sign. The expected bytes show that all of them are stored without escaping.
  const ShellLink link{"/opt/Program Files/App/app \xC3\xA9.exe", "--mode \"a b\" =x", "/opt/work"};
  ASSERT_TRUE(WriteShellLink(file, link));
  EXPECT_EQ(testkit::ReadFile(file),
            "NVLNK1\ntarget=/opt/Program Files/App/app \xC3\xA9.exe\narguments=--mode \"a b\" =x\nworkdir=/opt/work\n");
  const auto read = ReadShellLink(file);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->target, link.target);
  EXPECT_EQ(read->arguments, link.arguments);
  EXPECT_EQ(read->workingFolder, link.workingFolder);

  // Replacing keeps one file, readable by all and writable by its owner alone.
  ::umask(0);
  // A umask of 0 removes no bits, so the 0644 checked below has to come from the writer and not
  // from the process mask.
  ASSERT_TRUE(WriteShellLink(file, {"/bin/other", "", ""}));
  ::umask(022);
  EXPECT_EQ(ReadShellLink(file)->target, fs::path("/bin/other"));
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0644));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(ShellLink, LinksTheFormatCannotHoldAreRefusedAndNothingIsWritten) {
  // The format has no escapes, so a line break in a value would start a new line:
  // "a\nworkdir=/tmp" would read as arguments "a" plus a forged workdir. The s suffix keeps the
  // NUL and the byte after it in the string.
  const struct {
    const char* name;
    ShellLink link;
  } rows[] = {
      {"relative target", {"bin/app", "", ""}},
      {"empty target", {"", "", ""}},
      {"relative working folder", {"/bin/app", "", "work"}},
      {"line break in arguments", {"/bin/app", "a\nworkdir=/tmp", ""}},
      {"carriage return in target", {"/bin/app\r", "", ""}},
      {"NUL in arguments", {"/bin/app", "a\0b"s, ""}},
      {"invalid UTF-8 in target", {"/bin/\xFF", "", ""}},
  };
  const testkit::TempDir dir;
  for (const auto& row : rows) {
    EXPECT_FALSE(WriteShellLink(dir.path() / "x.lnk", row.link)) << row.name;
  }
  // A missing parent folder is an error and is not created, which the check for an empty folder
  // confirms.
  EXPECT_FALSE(WriteShellLink(dir.path() / "missing" / "x.lnk", {"/bin/app", "", ""}));
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(ShellLink, AnythingButTheExactFormatReadsAsNoLink) {
  const std::string good = "NVLNK1\ntarget=/bin/app\narguments=-v\nworkdir=\n";
  // Rows deviate from the valid text in ways a lenient reader might let pass. In the size row the
  // arguments alone are kMaxShellLinkSize bytes long, so the whole file is over the cap although
  // its lines are well formed.
  const struct {
    const char* name;
    std::string bytes;
  } rows[] = {
      {"empty file", ""},
      {"other magic", "NVLNK2\ntarget=/bin/app\narguments=-v\nworkdir=\n"},
      {"magic with trailing text", "NVLNK1x\ntarget=/bin/app\narguments=-v\nworkdir=\n"},
      {"lines out of order", "NVLNK1\narguments=-v\ntarget=/bin/app\nworkdir=\n"},
      {"missing line", "NVLNK1\ntarget=/bin/app\narguments=-v\n"},
      {"last line unterminated", good.substr(0, good.size() - 1)},
      {"extra line", good + "target=/bin/evil\n"},
      {"CRLF line ends", "NVLNK1\r\ntarget=/bin/app\r\narguments=-v\r\nworkdir=\r\n"},
      {"NUL inside", "NVLNK1\ntarget=/bin/app\0/x\narguments=-v\nworkdir=\n"s},
      {"invalid UTF-8", "NVLNK1\ntarget=/bin/\xC0\xAF\narguments=-v\nworkdir=\n"},
      {"relative target", "NVLNK1\ntarget=app\narguments=-v\nworkdir=\n"},
      {"empty target", "NVLNK1\ntarget=\narguments=-v\nworkdir=\n"},
      {"over the size cap",
       "NVLNK1\ntarget=/bin/app\narguments=" + std::string(kMaxShellLinkSize, 'a') + "\nworkdir=\n"},
  };
  const testkit::TempDir dir;
  // The unchanged text must be accepted first, otherwise the refusals below would prove nothing.
  // It also shows that an empty workdir is valid.
  ASSERT_TRUE(ReadShellLink(dir.WriteFile("good.lnk", good)));
  for (const auto& row : rows) {
    EXPECT_FALSE(ReadShellLink(dir.WriteFile("bad.lnk", row.bytes))) << row.name;
  }
  EXPECT_FALSE(ReadShellLink(dir.path() / "missing.lnk"));
  EXPECT_FALSE(ReadShellLink(dir.path()));
  // Nobody writes to this FIFO, so a plain blocking open for reading would hang here instead of
  // returning no link.
  const fs::path fifo = dir.path() / "fifo.lnk";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(ReadShellLink(fifo));
}

}  // namespace
