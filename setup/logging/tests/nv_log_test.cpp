/*
 * Exercises the logging core: writing and filtering by flag, configuring from property files,
 * masking, shutdown, and the path and environment helpers. Most logger tests start a logger on a
 * file in their own temporary folder, write lines, then stop it and compare the file. The default
 * logger, the masking rules and the environment belong to the whole process, so starting and
 * stopping frames each test, and nothing can be logged once the lines have been collected.
 */
#include "logging/nv_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_logger.h"
#include "testkit/special_files.h"
#include "testkit/temp_dir.h"

namespace {

using testkit::ReadFile;

namespace NL = Norvane::Logging;

// getline does not produce an extra empty entry for the final line break, so a log of two ended
// lines gives exactly two strings.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// A logger "Bootstrap" writing "<LEVEL>|<message>" lines to a file of its own.
class LoggerFixture : public ::testing::Test {
 protected:
  void Configure(const std::string& level) { log_ = StartTestLogger(dir_, level); }
  // Stops the logger before returning its lines, so this ends the logging part of a test.
  std::vector<std::string> Logged() { return StopTestLogger(log_); }

  testkit::TempDir dir_;
  std::filesystem::path log_ = dir_.path() / "test.log";
};

// The banner is itself an INFO line, so it appears only when the configured level admits INFO.
const char kBanner[] = "INFO|======================== Start Bootstrap ========================";

TEST_F(LoggerFixture, WritesTheSixLineFlagsAndDropsEveryOtherFlag) {
  // With no logger yet, this line is dropped and not held back for later; it must be missing from
  // the result.
  NL::WriteLog(L"before the logger exists", NL::kFlagInfo);
  Configure("TRACE");
  // Only the six single flags from 1 to 32 are line levels. Sums such as 3 and 7, the 0 for off,
  // the custom levels from 64 up and -1 write nothing.
  for (int flag : {1, 2, 4, 8, 16, 32, 0, 3, 7, 64, 128, 256, -1}) {
    NL::WriteLog((L"flag " + std::to_wstring(flag)).c_str(), flag);
  }
  EXPECT_EQ(Logged(), (std::vector<std::string>{kBanner, "FATAL|flag 1", "ERROR|flag 2", "WARN|flag 4",
                                                "INFO|flag 8", "DEBUG|flag 16", "TRACE|flag 32"}));
}

TEST_F(LoggerFixture, LevelFlagsRoundTripThroughTheLogger) {
  EXPECT_EQ(NL::GetLogLevel(), -1) << "no logger yet";
  Configure("INFO");
  // Each pair is the flag set and the flag read back. 5 is no single level, so it reads back as 8,
  // the INFO flag; the others come back unchanged.
  const std::pair<int, int> cases[] = {{5, 8}, {0, 0}, {32, 32}, {16, 16}, {64, 64}, {-1, -1}};
  for (const auto& [set, read] : cases) {
    NL::SetLogLevel(set);
    EXPECT_EQ(NL::GetLogLevel(), read) << set;
  }
  NL::SetLogLevel(NL::kFlagWarning);
  NL::WriteLog(L"dropped", NL::kFlagInfo);
  NL::WriteLog(L"kept", NL::kFlagError);
  // The banner is present although the level is now WARN, because it was written at INFO during
  // configuration, before the level was raised.
  EXPECT_EQ(Logged(), (std::vector<std::string>{kBanner, "ERROR|kept"}));
}

TEST_F(LoggerFixture, PropertyFileCanNameTheCustomLevelWhichSilencesEveryLine) {
  Configure("DEBUGDEV");
  EXPECT_EQ(NL::GetLogLevel(), NL::kFlagDebugDev);
  for (int flag : {1, 2, 4, 8, 16, 32}) NL::WriteLog(L"silenced", flag);
  // Not even the banner is left: it is written after the level from the file has taken effect, and
  // this level silences all six line flags.
  EXPECT_EQ(Logged(), std::vector<std::string>{});
}

TEST_F(LoggerFixture, WideTextReachesTheFileAsValidUtf8) {
  Configure("TRACE");
  // Holds the same emoji twice, once as a single character and once as a surrogate pair, followed
  // by a lone surrogate. The first two must give the same four bytes and the last one the
  // replacement character.
  NL::WriteLog(L"\u00E9t\u00E9 \U0001F600 \xD83D\xDE00 \xD800!", NL::kFlagInfo);
  EXPECT_EQ(Logged().back(), "INFO|\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80 \xF0\x9F\x98\x80 \xEF\xBF\xBD!");
}

TEST_F(LoggerFixture, EnvironmentOfThePropertyFileIsRestoredExactly) {
  // 5000 characters, so that a restore through a short fixed buffer would show as a cut value.
  // Together with the unset LogPath, this covers both states to go back to: present and absent.
  const std::string long_value(5000, 'v');
  ::unsetenv("LogPath");
  ::setenv("AppName", long_value.c_str(), 1);
  const auto properties = dir_.WriteFile("env.properties",
                                         "log4cplus.logger.Env=TRACE, FILE\n"
                                         "log4cplus.appender.FILE=log4cplus::FileAppender\n"
                                         "log4cplus.appender.FILE.File=${LogPath}\n"
                                         "log4cplus.appender.FILE.layout=log4cplus::PatternLayout\n"
                                         "log4cplus.appender.FILE.layout.ConversionPattern=%m%n\n");

  NL::ConfigureLoggerFromFile(properties, {{L"LogPath", log_.wstring()}, {L"AppName", L"Bootstrap"}});

  EXPECT_EQ(std::getenv("LogPath"), nullptr) << "an absent variable must be absent again";
  ASSERT_NE(std::getenv("AppName"), nullptr);
  EXPECT_EQ(std::string(std::getenv("AppName")), long_value);
  // The restore must come after the file has been read. The log could be opened only if LogPath
  // was set at that time.
  EXPECT_TRUE(std::filesystem::exists(log_)) << "the file named by ${LogPath} was opened";
}

// log4cplus would open the file itself and wait for a writer of a FIFO.
TEST_F(LoggerFixture, APropertyFileThatIsNoRegularFileConfiguresNothingAtOnce) {
  const testkit::SpecialFiles special(dir_.path(), "nv.logconfig");
  ASSERT_TRUE(special.ready());
  for (const auto& entry : special.entries()) {
    // The call returns true although nothing gets configured, so its result does not tell whether
    // a logger exists. The missing log file is the evidence.
    EXPECT_TRUE(NL::ConfigureLoggerFromFile(entry.path, {{L"LogPath", log_.wstring()}})) << entry.name;
    EXPECT_FALSE(std::filesystem::exists(log_)) << entry.name;
  }
}

TEST(Masking, AppliesEveryRuleToEveryOccurrence) {
  // Each rule has a marker, the characters that end the value, and whether the mask is put in
  // quotes. With an empty set of end characters the value runs to the end of the text.
  const std::map<std::wstring, NL::MaskingRule> rules{
      {L"\"user\":", {L"\n,}", true}},
      {L"token=", {L" ,\n\t\"", false}},
      {L"secret ", {L"", false}},
  };
  // In the JSON case the value after "user": runs up to the comma, quotes included, and is
  // replaced by five stars in new quotes. The mask has the same width for "a" and "bcdefgh", so
  // the length of a value is not revealed.
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"nothing to hide", L"nothing to hide"},
      {L"{\"user\":\"abc\",\"id\":3}", L"{\"user\":\"*****\",\"id\":3}"},
      {L"token=a1 then token=a-much-longer-one, end", L"token=***** then token=*****, end"},
      {L"secret rest of the line, all of it", L"secret *****"},
      {L"ends with token=", L"ends with token=*****"},
      {L"{\"user\":\"a\"} {\"user\":\"bcdefgh\"}", L"{\"user\":\"*****\"} {\"user\":\"*****\"}"},
  };
  for (const auto& [text, masked] : cases) EXPECT_EQ(NL::MaskSensitiveText(text, rules), masked);
  EXPECT_EQ(NL::MaskSensitiveText(L"token=x", {}), L"token=x");
}

TEST_F(LoggerFixture, RulesAddedLaterMaskEveryLineAndTheFirstRuleOfAMarkerStays) {
  Configure("TRACE");
  NL::AddMaskingRule(L"pwd=", L" ", false);
  // Has the same marker but no end character, so it would mask " ok" as well. That " ok" survives
  // below shows that the first rule stayed in force.
  NL::AddMaskingRule(L"pwd=", L"", true);
  // An empty marker would match at every position, so such a rule must have no effect on the
  // lines.
  NL::AddMaskingRule(L"", L"", false);
  NL::WriteLog(L"login pwd=hunter2 ok", NL::kFlagInfo);
  NL::WriteLog(L"debug lines are masked too pwd=x", NL::kFlagDebug);
  EXPECT_EQ(Logged(), (std::vector<std::string>{kBanner, "INFO|login pwd=***** ok",
                                                "DEBUG|debug lines are masked too pwd=*****"}));
}

// Four threads write through one logger while a masking rule is active. Lines of different threads
// may mix in any order, but a line must not be split, and those of one thread must stay in
// sequence.
TEST_F(LoggerFixture, LinesOfFourThreadsStayWholeAndMasked) {
  Configure("TRACE");
  NL::AddMaskingRule(L"key=", L" ", false);
  constexpr int kThreads = 4, kLines = 1000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        // The secret grows from 1 to 40 characters and starts over, so masking changes the line
        // length by a varying amount. Leftovers of a longer value would break the match below.
        const std::wstring line = L"thread " + std::to_wstring(t) + L" line " + std::to_wstring(i) +
                                  L" key=" + std::wstring(static_cast<std::size_t>(i % 40 + 1), L's') + L" end";
        NL::WriteLog(line.c_str(), NL::kFlagInfo);
      }
    });
  }
  for (auto& thread : threads) thread.join();

  std::vector<std::string> lines = Logged();
  // One banner and 4 times 1000 lines make 4001. A lost or split line already changes this count.
  ASSERT_EQ(lines.size(), 1u + kThreads * kLines);
  std::vector<int> next(kThreads, 0);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    int t = -1, n = -1;
    char tail[32] = {};
    // The format contains the masked text literally, so an unmasked key stops the scan before the
    // third value. %31s leaves room for the terminating NUL in the 32 characters of tail.
    ASSERT_EQ(std::sscanf(lines[i].c_str(), "INFO|thread %d line %d key=***** %31s", &t, &n, tail), 3) << lines[i];
    ASSERT_STREQ(tail, "end") << lines[i];
    ASSERT_TRUE(t >= 0 && t < kThreads) << lines[i];
    // next holds the line number due from each thread. Comparing and advancing together catches a
    // missing, repeated or swapped line.
    EXPECT_EQ(n, next[t]++) << "lines of one thread keep their order";
  }
}

TEST_F(LoggerFixture, NothingIsWrittenAfterShutdown) {
  Configure("TRACE");
  NL::WriteLog(L"last", NL::kFlagInfo);
  NL::ShutdownLogging();
  NL::WriteLog(L"after", NL::kFlagInfo);
  // A second shutdown must be harmless, since several places may each end logging on their way
  // out.
  NL::ShutdownLogging();
  EXPECT_EQ(Lines(ReadFile(log_)), (std::vector<std::string>{kBanner, "INFO|last"}));
}

TEST(PathHelpers, OverlongPathsAreRefusedNotCut) {
  const std::string part(100, 'p');
  std::filesystem::path path = "/" + part;
  EXPECT_TRUE(NL::AppendPath(path, part));
  const std::filesystem::path before = path;
  // "/" and 100 letters make 101 characters, and a separator and 100 more make 202. Another
  // separator and 57 letters would reach 260, one over the limit; the refused call must leave the
  // path as it was.
  EXPECT_FALSE(NL::AppendPath(path, std::string(57, 'q'))) << "260 characters";
  EXPECT_EQ(path, before);
  EXPECT_TRUE(NL::AppendPath(path, std::string(56, 'q'))) << "259 characters";
  std::filesystem::path wide = "/" + part;
  // 157 two-byte characters: 315 bytes, but only 259 characters.
  std::string accents;
  for (int i = 0; i < 157; ++i) accents += "\xC3\xA9";
  // 101 characters, a separator and 157 accented letters make exactly 259. Counted in bytes the
  // path would be well over the limit, so the check has to count characters.
  EXPECT_TRUE(NL::AppendPath(wide, accents));
  EXPECT_FALSE(NL::AppendPath(wide, "q")) << "one more character is one too many";
}

TEST(PathHelpers, LastComponentsAreRemovedUpToTheRoot) {
  // Trailing separators do not count as a component: "/a/b/" loses b and becomes "/a". A lone
  // relative name leaves an empty path and still counts as a removal.
  const std::pair<const char*, const char*> rows[] = {
      {"/a/b/c", "/a/b"}, {"/a/b/", "/a"}, {"/a//", "/"}, {"/a", "/"}, {"name", ""}};
  for (const auto& [given, expected] : rows) {
    std::filesystem::path path = given;
    EXPECT_TRUE(NL::RemoveLastPathComponent(path)) << given;
    EXPECT_EQ(path, expected) << given;
  }
  // At the root or on an empty path there is nothing to remove, and the false result is what lets
  // a loop climbing upward come to an end.
  for (const char* unchanged : {"/", ""}) {
    std::filesystem::path path = unchanged;
    EXPECT_FALSE(NL::RemoveLastPathComponent(path)) << unchanged;
    EXPECT_EQ(path, unchanged);
  }
}

TEST(PathHelpers, FoldersAreMadeWhenMissingAndNeverGroupWritable) {
  testkit::TempDir home;
  ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
  ::setenv("NORVANE_TEST_IDENTITY", "user", 1);
  ::umask(0);
  // The umask was just set to 0, so it removes no permission bits. The 0755 expected below must
  // therefore come from the creating code itself.
  const auto maker = NL::CreateUserMakerFolder();
  EXPECT_EQ(maker, home.path() / "Norvane");
  EXPECT_EQ(NL::GetUserMakerFolder(), maker);
  // Neither "a" nor "b" exists yet, so the folder in between has to be created too, and with the
  // same mode.
  const auto deep = home.path() / "a" / "b";
  EXPECT_TRUE(NL::EnsureFolderExists(deep));
  for (const auto& folder : {maker, home.path() / "a", deep}) {
    EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms(0755)) << folder;
  }
  EXPECT_TRUE(NL::EnsureFolderExists(deep)) << "an existing folder is fine";
  const auto file = home.WriteFile("file", "x");
  // Fails in two ways: a file stands where a parent folder is needed, and then a file stands at
  // the requested place itself. An existing entry is accepted only if it is a folder.
  EXPECT_FALSE(NL::EnsureFolderExists(file / "below"));
  EXPECT_FALSE(NL::EnsureFolderExists(file));
  EXPECT_EQ(NL::GetModulePath().parent_path(), NL::GetModuleDirectory());
  // Ties the test to the name of its executable; renaming the build target means changing this
  // string.
  EXPECT_EQ(NL::GetModulePath().filename(), "setup_logging_tests");
}

TEST_F(LoggerFixture, VariablesSetForGoodAndAPropertyFileWithoutThem) {
  // Unlike the variables passed along with a property file, these remain set after the call. The
  // wide values arrive in the environment as UTF-8.
  NL::SetEnvironmentVariables({{L"NvLogKept", L"\u00e9"}, {L"LogPath", log_.wstring()}});
  ASSERT_NE(std::getenv("NvLogKept"), nullptr);
  EXPECT_STREQ(std::getenv("NvLogKept"), "\u00e9");
  const auto properties = dir_.WriteFile("plain.properties",
                                         "log4cplus.logger.Plain=INFO, FILE\n"
                                         "log4cplus.appender.FILE=log4cplus::FileAppender\n"
                                         "log4cplus.appender.FILE.File=${LogPath}\n"
                                         "log4cplus.appender.FILE.layout=log4cplus::PatternLayout\n"
                                         "log4cplus.appender.FILE.layout.ConversionPattern=%m%n\n");
  // Called without variables, so ${LogPath} can be resolved only from the environment prepared
  // above.
  EXPECT_TRUE(NL::ConfigureLoggerFromFile(properties));
  ::unsetenv("NvLogKept");
  EXPECT_TRUE(std::filesystem::exists(log_)) << "the file named by the lasting variable was opened";
}

// Both an empty part and an empty base are refused, and in both cases the path keeps its former
// value.
TEST(PathHelpers, AppendPathRefusesEmptyParts) {
  std::filesystem::path path = "/base";
  EXPECT_TRUE(NL::AppendPath(path, "TARN"));
  EXPECT_EQ(path, "/base/TARN");
  EXPECT_FALSE(NL::AppendPath(path, ""));
  EXPECT_EQ(path, "/base/TARN");
  std::filesystem::path empty;
  EXPECT_FALSE(NL::AppendPath(empty, "x"));
  EXPECT_TRUE(empty.empty());
}

}  // namespace
