#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "logging/nv_log.h"
#include "testkit/temp_dir.h"

namespace {

using testkit::ReadFile;

namespace NL = Norvane::Logging;
namespace fs = std::filesystem;

// Configures the logger "Bootstrap" with the user file appender on `log`.
void ConfigureUserAppender(const testkit::TempDir& dir, const fs::path& log) {
  const auto properties = dir.WriteFile("user.properties",
                                        "log4cplus.logger.Bootstrap=TRACE, FILE\n"
                                        "log4cplus.appender.FILE=Norvane::UserRollingFileAppender\n"
                                        "log4cplus.appender.FILE.File=${LogPath}\n"
                                        "log4cplus.appender.FILE.Append=true\n"
                                        "log4cplus.appender.FILE.layout=log4cplus::PatternLayout\n"
                                        "log4cplus.appender.FILE.layout.ConversionPattern=%m%n\n");
  NL::ConfigureLoggerFromFile(properties, {{L"LogPath", log.wstring()}});
  NL::LoggerConfig config;
  config.loggerName = L"Bootstrap";
  NL::InitializeDefaultLogger(config);
  NL::WriteLog(L"a line", NL::kFlagInfo);
  NL::ShutdownLogging();
}

TEST(UserRollingFileAppender, AppendsToTheNamedFile) {
  ::setenv("NORVANE_TEST_IDENTITY", "user", 1);
  testkit::TempDir dir;
  const fs::path log = dir.WriteFile("Setup.log", "earlier run\n");
  ConfigureUserAppender(dir, log);
  EXPECT_EQ(ReadFile(log),
            "earlier run\n======================== Start Bootstrap ========================\na line\n");
  EXPECT_FALSE(fs::exists(dir.path() / "Setup.log.lock")) << "no lock file of its own";
}

TEST(UserRollingFileAppender, NeverWritesThroughALinkAtTheLogPath) {
  ::setenv("NORVANE_TEST_IDENTITY", "user", 1);
  testkit::TempDir dir;
  const fs::path victim = dir.WriteFile("victim", "untouched");
  const fs::path log = dir.path() / "Setup.log";
  fs::create_symlink(victim, log);
  ConfigureUserAppender(dir, log);
  EXPECT_EQ(ReadFile(victim), "untouched");
}

TEST(UserRollingFileAppender, ElevatedRunCannotBeLedIntoAFolderOnlyRootMayWrite) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  ::setenv("NORVANE_TEST_IDENTITY", "elevated", 1);
  ::setenv("SUDO_UID", "65534", 1);
  testkit::TempDir users_folder;
  testkit::TempDir roots_folder;
  ASSERT_EQ(::chown(users_folder.path().c_str(), 65534, 65534), 0);
  fs::create_directory_symlink(roots_folder.path(), users_folder.path() / "TARN");

  ConfigureUserAppender(users_folder, users_folder.path() / "TARN" / "Setup.log");

  EXPECT_TRUE(fs::is_empty(roots_folder.path()));
}

}  // namespace
