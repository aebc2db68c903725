/*
 * Writes small real files, a folder and a FIFO into a temporary directory and expects
 * IsExecutableImage to go by content alone, so an ELF, MZ or #! start counts while an .exe name
 * does not.
 */
#include "win/executable_image.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testkit/temp_dir.h"

namespace {

namespace W = Norvane::Win;
namespace fs = std::filesystem;

TEST(ExecutableImage, TheFirstBytesDecideNotTheNameOrTheMode) {
  const testkit::TempDir dir;
  // With no writer present, a plain blocking open of this FIFO would hang the test instead of
  // answering false.
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir.path() / "folder.exe");
  // The literal is split after \x7F because the E of ELF is itself a hex digit and would join the
  // escape.
  const struct {
    const char* name;
    fs::path file;
    bool executable;
  } rows[] = {
      {"native program", dir.WriteFile("tool", std::string("\x7F" "ELF\x02\x01", 6)), true},
      {"windows program", dir.WriteFile("setup.dat", "MZ\x90"), true},
      {"script", dir.WriteFile("run", "#!/bin/sh\n"), true},
      {"text named .exe", dir.WriteFile("readme.exe", "hello"), false},
      {"a cut native header", dir.WriteFile("cut", "\x7F" "EL"), false},
      {"empty", dir.WriteFile("empty.exe", ""), false},
      {"missing", dir.path() / "none.exe", false},
      {"a folder", dir.path() / "folder.exe", false},
      {"a FIFO without a writer", dir.path() / "fifo", false},
  };
  for (const auto& row : rows) EXPECT_EQ(W::IsExecutableImage(row.file), row.executable) << row.name;
}

}  // namespace
