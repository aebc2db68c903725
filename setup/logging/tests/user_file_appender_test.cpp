#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "logging/nv_log.h"
#include "testkit/temp_dir.h"
#include "testkit/test_identity.h"

namespace {

using testkit::ReadFile;

namespace NL = Norvane::Logging;
namespace fs = std::filesystem;

// Configures the logger "Bootstrap" with the user file appender on `log`,
// rolling over at log4cplus's smallest size, and writes `lines` lines.
void ConfigureUserAppender(const testkit::TempDir& dir, const fs::path& log, int lines = 1) {
  const auto properties = dir.WriteFile("user.properties",
                                        "log4cplus.logger.Bootstrap=TRACE, FILE\n"
                                        "log4cplus.appender.FILE=Norvane::UserRollingFileAppender\n"
                                        "log4cplus.appender.FILE.File=${LogPath}\n"
                                        "log4cplus.appender.FILE.Append=true\n"
                                        "log4cplus.appender.FILE.MaxFileSize=200KB\n"
                                        "log4cplus.appender.FILE.MaxBackupIndex=2\n"
                                        "log4cplus.appender.FILE.layout=log4cplus::PatternLayout\n"
                                        "log4cplus.appender.FILE.layout.ConversionPattern=%m%n\n");
  NL::ConfigureLoggerFromFile(properties, {{L"LogPath", log.wstring()}});
  NL::LoggerConfig config;
  config.loggerName = L"Bootstrap";
  NL::InitializeDefaultLogger(config);
  const std::wstring line = L"a line " + std::wstring(100, L'x');
  for (int i = 0; i < lines; ++i) NL::WriteLog(line.c_str(), NL::kFlagInfo);
  NL::ShutdownLogging();
}

TEST(UserRollingFileAppender, AppendsToTheNamedFile) {
  testkit::SetTestIdentity("user");
  testkit::TempDir dir;
  const fs::path log = dir.WriteFile("Setup.log", "earlier run\n");
  ConfigureUserAppender(dir, log);
  EXPECT_EQ(ReadFile(log), "earlier run\n======================== Start Bootstrap ========================\na line " +
                               std::string(100, 'x') + "\n");
  EXPECT_FALSE(fs::exists(dir.path() / "Setup.log.lock")) << "no lock file of its own";
}

TEST(UserRollingFileAppender, NeverWritesThroughALinkAtTheLogPath) {
  testkit::SetTestIdentity("user");
  testkit::TempDir dir;
  const fs::path victim = dir.WriteFile("victim", "untouched");
  const fs::path log = dir.path() / "Setup.log";
  fs::create_symlink(victim, log);
  ConfigureUserAppender(dir, log);
  EXPECT_EQ(ReadFile(victim), "untouched");
}

TEST(UserRollingFileAppender, APipeAtTheLogPathNeitherHangsNorReceivesLines) {
  testkit::SetTestIdentity("user");
  testkit::TempDir dir;
  const fs::path log = dir.path() / "Setup.log";
  ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
  ConfigureUserAppender(dir, log);  // returns: nothing waits on the pipe
  EXPECT_TRUE(fs::is_fifo(log));
}

TEST(UserRollingFileAppender, ElevatedRolloverLeavesEveryFileTheDesktopUsers) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  testkit::SetTestIdentity("elevated");
  ::setenv("SUDO_UID", "65534", 1);
  testkit::TempDir users_folder;
  ASSERT_EQ(::chown(users_folder.path().c_str(), 65534, 65534), 0);
  const fs::path log = users_folder.path() / "Setup.log";

  ConfigureUserAppender(users_folder, log, 3000);  // about 320 KB: one rollover

  for (const auto& path : {log, fs::path(log.string() + ".1")}) {
    struct stat status {};
    ASSERT_EQ(::lstat(path.c_str(), &status), 0) << path;
    EXPECT_EQ(status.st_uid, 65534u) << path;
  }
}

TEST(UserRollingFileAppender, ElevatedRunCannotBeLedIntoAFolderOnlyRootMayWrite) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  testkit::SetTestIdentity("elevated");
  ::setenv("SUDO_UID", "65534", 1);
  testkit::TempDir users_folder;
  testkit::TempDir roots_folder;
  ASSERT_EQ(::chown(users_folder.path().c_str(), 65534, 65534), 0);
  fs::create_directory_symlink(roots_folder.path(), users_folder.path() / "TARN");

  ConfigureUserAppender(users_folder, users_folder.path() / "TARN" / "Setup.log");

  EXPECT_TRUE(fs::is_empty(roots_folder.path()));
}

}  // namespace
