/*
 * Runs IsExecutable on real files and shortcuts in a temporary folder, and compares both the
 * answer and the warnings it logs. A shortcut is judged by its target, and a path that leads to
 * nothing gives false plus one warning.
 */
#include "process/executable_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../../utils/tests/log_capture.h"
#include "testkit/temp_dir.h"
#include "win/shell_link.h"

namespace {

namespace FileUtils = Norvane::KWZUtils::FileUtils;
namespace fs = std::filesystem;

TEST(IsExecutable, AProgramOrAShortcutToOneIsExecutable) {
  const testkit::TempDir dir;
  const fs::path program = dir.WriteFile("app.exe", "MZ\x90\0");
  const fs::path script = dir.WriteFile("run.sh", "#!/bin/sh\nexit 0\n");
  // The .exe name alone is not enough: this plain text must be refused, while the script passes
  // without that extension.
  const fs::path text = dir.WriteFile("readme.exe", "not a program");
  ASSERT_TRUE(Norvane::Win::WriteShellLink(dir.path() / "app.lnk", {program, "", {}}));
  ASSERT_TRUE(Norvane::Win::WriteShellLink(dir.path() / "text.lnk", {text, "", {}}));
  // The shortcut itself exists but its target is never created, so the warning has to name the
  // target and not the shortcut.
  ASSERT_TRUE(Norvane::Win::WriteShellLink(dir.path() / "gone.lnk", {dir.path() / "gone.exe", "", {}}));
  const struct {
    const char* name;
    fs::path path;
    bool executable;
    std::string missing;  // the path the warning names; empty for no line
  } rows[] = {
      {"program", program, true, ""},
      {"script", script, true, ""},
      {"text", text, false, ""},
      {"shortcut to a program", dir.path() / "app.lnk", true, ""},
      {"shortcut to text", dir.path() / "text.lnk", false, ""},
      {"shortcut to nothing", dir.path() / "gone.lnk", false, (dir.path() / "gone.exe").string()},
      {"missing", dir.path() / "none.exe", false, (dir.path() / "none.exe").string()},
  };
  for (const auto& row : rows) {
    // A new capture for each row keeps one row's lines out of the next.
    LogCapture log;
    EXPECT_EQ(FileUtils::IsExecutable(row.path.wstring(), "ctx"), row.executable) << row.name;
    std::vector<LoggedLine> warnings;
    for (const LoggedLine& line : log.Take()) {
      // Only level 3 lines are compared; lines of other levels may appear without failing the row.
      if (line.level == 3) warnings.push_back(line);
    }
    if (row.missing.empty()) {
      EXPECT_TRUE(warnings.empty()) << row.name;
    } else {
      EXPECT_EQ(warnings, (std::vector<LoggedLine>{
                              {3, "[ Norvane::KWZUtils::FileUtils::IsExecutable ]  ctx File: " + row.missing +
                                      " doesn't exists "}}))
          << row.name;
    }
  }
}

}  // namespace
