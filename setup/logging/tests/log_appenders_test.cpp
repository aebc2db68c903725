/*
 * Attaches appenders to named log4cplus loggers, logs through log4cplus directly and checks what
 * reaches the file, the console or the debug channel. Loggers live for the whole process, so each
 * test uses names of its own and mostly turns additivity off, which keeps lines from also going to
 * the root's appenders. The root test needs a root without appenders at its start and removes its
 * own at the end.
 */
#include "logging/log_appenders.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "logging/nv_log.h"
#include "testkit/temp_dir.h"

namespace {

namespace NL = Norvane::Logging;
namespace fs = std::filesystem;

// Takes log4cplus level numbers, not the flags that the add functions expect, and goes past the
// module's own write function.
void Log(const char* logger, int level, const std::string& text) {
  log4cplus::Logger::getInstance(logger).log(level, text);
}

TEST(Appenders, RollingFileWritesTheDefaultLayoutRollsOverAndHasALockFile) {
  testkit::TempDir dir;
  const fs::path file = dir.path() / "family.log";
  ASSERT_TRUE(NL::AddRollingFileAppender("Family.Rolling", file.c_str(), NL::kFlagWarning, 200 * 1024, 2, nullptr, false));
  Log("Family.Rolling", log4cplus::INFO_LOG_LEVEL, "below the level");
  Log("Family.Rolling", log4cplus::ERROR_LOG_LEVEL, "\xC3\xA9t\xC3\xA9");
  const std::string first = testkit::ReadFile(file);
  // regex_match has to cover the whole file, so this also proves that the INFO line was dropped: a
  // second line would break the match.
  EXPECT_TRUE(std::regex_match(first, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z \[\d+\] )"
                                                 R"(\[Family\.Rolling ERROR\] \xC3\xA9t\xC3\xA9\n)")))
      << first;
  EXPECT_TRUE(fs::exists(file.string() + ".lock")) << "the lock file is on";
  // 200 KiB is the smallest size log4cplus rolls over at.
  for (int i = 0; i < 700; ++i) Log("Family.Rolling", log4cplus::ERROR_LOG_LEVEL, std::string(1000, 'x'));
  // 700 lines of over 1000 bytes exceed 700,000 bytes, against 204,800 for each file. That makes
  // three rollovers, enough to produce a third backup if the limit of two were not kept.
  EXPECT_TRUE(fs::exists(file.string() + ".1"));
  EXPECT_TRUE(fs::exists(file.string() + ".2"));
  EXPECT_FALSE(fs::exists(file.string() + ".3")) << "at most two backups";
  EXPECT_TRUE(NL::RemoveAppenders("Family.Rolling"));
  // The size is taken after the removal, so any growth would come from the line logged next.
  const auto size = fs::file_size(file);
  Log("Family.Rolling", log4cplus::ERROR_LOG_LEVEL, "after removal");
  EXPECT_EQ(fs::file_size(file), size);
}

TEST(Appenders, ConsoleAndDebugChannelTakeTheirPatternLevelAndAdditivity) {
  struct Row {
    const char* logger;
    bool (*add)(const char*, int, const char*, bool);
    std::string (*capture)();
    void (*start)();
  };
  const Row rows[] = {
      {"Family.Console", NL::AddConsoleAppender, [] { return testing::internal::GetCapturedStdout(); },
       [] { testing::internal::CaptureStdout(); }},
      {"Family.Debug", NL::AddDebugOutputAppender, [] { return testing::internal::GetCapturedStderr(); },
       [] { testing::internal::CaptureStderr(); }},
  };
  for (const Row& row : rows) {
    ASSERT_TRUE(row.add(row.logger, NL::kFlagInfo, "<%p|%m>%n", false));
    // Capturing starts after the appender is attached and ends in row.capture(), so only the two
    // lines between can appear. The debug channel is expected on standard error.
    row.start();
    Log(row.logger, log4cplus::DEBUG_LOG_LEVEL, "dropped");
    Log(row.logger, log4cplus::INFO_LOG_LEVEL, "kept");
    std::cout.flush();
    EXPECT_EQ(row.capture(), "<INFO|kept>\n") << row.logger;
    EXPECT_FALSE(log4cplus::Logger::getInstance(row.logger).getAdditivity());
  }
}

TEST(Appenders, AnEmptyNameMeansTheRootLogger) {
  ASSERT_TRUE(NL::AddConsoleAppender("", NL::kFlagError, "%m%n", true));
  EXPECT_EQ(log4cplus::Logger::getRoot().getAllAppenders().size(), 1u);
  EXPECT_EQ(log4cplus::Logger::getRoot().getLogLevel(), log4cplus::ERROR_LOG_LEVEL);
  // A null name selects the root as the empty name does, and the removal leaves the root bare for
  // later tests.
  EXPECT_TRUE(NL::RemoveAppenders(nullptr));
  EXPECT_TRUE(log4cplus::Logger::getRoot().getAllAppenders().empty());
}

}  // namespace
