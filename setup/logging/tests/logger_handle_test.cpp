/*
 * Checks the conversion between level flags and names, and the handles that wrap log4cplus
 * loggers. Handles for the same name refer to one shared logger, so a level set through one is
 * seen through the others, while an empty handle answers with neutral values. Listing the loggers
 * depends on the module's default logger, so the last test asks both before and after starting it.
 */
#include "logging/logger_handle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <log4cplus/logger.h>

#include "logging/log_appenders.h"
#include "test_logger.h"
#include "testkit/temp_dir.h"

namespace {

namespace NL = Norvane::Logging;

TEST(LevelNames, NamesAndFlagsConvertBothWaysWithTheCustomLevels) {
  struct Row {
    int flag;
    const wchar_t* name;
  };
  const Row rows[] = {{1, L"FATAL"},     {2, L"ERROR"}, {4, L"WARN"},  {8, L"INFO"},  {16, L"DEBUG"},
                      {32, L"TRACE"},    {0, L"OFF"},   {64, L"DEBUGDEV"}, {128, L"TEST"}, {256, L"PERF"}};
  for (const Row& row : rows) {
    EXPECT_EQ(NL::LogLevelToName(row.flag), row.name) << row.flag;
    EXPECT_EQ(NL::LogLevelFromName(row.name), row.flag) << row.flag;
  }
  // 3 is the sum of the flags for FATAL and ERROR. Flags are not combined into sets, so it counts
  // as unknown and falls back to INFO.
  EXPECT_EQ(NL::LogLevelToName(3), L"INFO") << "an unknown flag is INFO's";
  // log4cplus's level manager reads names in any letter case.
  EXPECT_EQ(NL::LogLevelFromName(L"debugdev"), 64);
  // Going from name to flag has no such fallback: unknown names give -1, which stays distinct from
  // 0 for OFF.
  for (const wchar_t* unknown : {L"", L"NOISE", L"DEBUG DEV"}) EXPECT_EQ(NL::LogLevelFromName(unknown), -1);
}

TEST(LoggerHandles, EveryFormWrapsItsLoggerAndCopiesShareIt) {
  const NL::LoggerHandle empty;
  EXPECT_EQ(empty.GetName(), L"");
  EXPECT_FALSE(empty.IsLogLevelEnabled(NL::kFlagFatal));
  EXPECT_EQ(empty.GetLogLevel(), -1);

  NL::LoggerHandle named(L"Handles.Named");
  // Set once, through this handle only. The copy and the wrapped handle below must report the same
  // level without being told.
  named.SetLogLevel(NL::kFlagWarning);
  const NL::LoggerHandle copy = named;
  const NL::LoggerHandle wrapped(log4cplus::Logger::getInstance("Handles.Named"));
  // The Root tag selects the constructor for the root logger, which has no name to look up.
  const NL::LoggerHandle root{NL::LoggerHandle::Root{}};
  struct Row {
    const char* form;
    // A reference, so each row tests the very handle made above and not another copy of it.
    const NL::LoggerHandle& handle;
    const wchar_t* name;
  };
  const Row rows[] = {{"by name", named, L"Handles.Named"},
                      {"copy", copy, L"Handles.Named"},
                      {"from log4cplus", wrapped, L"Handles.Named"},
                      {"root", root, L"root"}};
  for (const Row& row : rows) EXPECT_EQ(row.handle.GetName(), row.name) << row.form;
  // The root is left out because its level was not set here. WARN lets the more severe ERROR
  // through and holds back INFO.
  for (const NL::LoggerHandle* handle : std::vector<const NL::LoggerHandle*>{&named, &copy, &wrapped}) {
    EXPECT_EQ(handle->GetLogLevel(), NL::kFlagWarning);
    EXPECT_TRUE(handle->IsLogLevelEnabled(NL::kFlagError));
    EXPECT_FALSE(handle->IsLogLevelEnabled(NL::kFlagInfo));
  }
  NL::LoggerHandle assigned;
  assigned = root;
  EXPECT_EQ(assigned.GetName(), L"root");
  assigned = empty;
  EXPECT_EQ(assigned.GetName(), L"") << "assigning an empty handle drops the logger";
}

TEST(LoggerHandles, AllLoggersAreListedOnlyOnceTheDefaultLoggerExists) {
  testkit::TempDir dir;
  log4cplus::Logger::getInstance("Listed.Early");
  // Starts with three handles, so that the empty result below proves the call clears the vector
  // rather than leaving it alone.
  std::vector<NL::LoggerHandle> handles(3);
  // The logger created above exists in log4cplus, yet nothing is listed. The default logger must
  // therefore not be running when this test begins.
  EXPECT_EQ(NL::GetAllLoggers(handles), 0);
  EXPECT_TRUE(handles.empty());

  const auto log = StartTestLogger(dir);
  const int count = NL::GetAllLoggers(handles);
  ASSERT_EQ(count, static_cast<int>(handles.size()));
  std::vector<std::wstring> names;
  for (const auto& handle : handles) names.push_back(handle.GetName());
  // Looks only for these two names, since loggers created by other tests in the same process may
  // be listed too.
  for (const wchar_t* expected : {L"Listed.Early", L"Bootstrap"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << "missing a logger";
  }
  StopTestLogger(log);
}

}  // namespace
