/*
 * Seeds a temporary registry with the version values of an imagined machine and checks the version
 * text, status codes and log lines that the OS helpers give back. Whether the version includes the
 * build is a switch that outlives a single test, so the test that turns it on turns it off at its
 * end, and later tests rely on the short form. The error block test needs no registry, only the
 * log capture.
 */
#include "utils/os_utils.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "log_capture.h"
#include "temp_registry.h"

namespace {

namespace OSUtils = Norvane::KWZUtils::OSUtils;
namespace Win = Norvane::Win;

constexpr char kContext[] = "ctx";
const std::wstring kVersionKey = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// The values of the version key a machine holds; an empty optional is a value it lacks.
struct VersionKey {
  std::optional<Win::DWORD> major;
  std::optional<Win::DWORD> minor;
  std::optional<std::wstring> build;
  std::optional<std::wstring> current;

  void SeedInto(TempRegistry& registry) const {
    // Creates the key even if no value follows, so a machine with an empty key differs from one
    // without the key.
    registry.CreateKey(Win::HKEY_LOCAL_MACHINE, kVersionKey);
    if (major) registry.SetDword(Win::HKEY_LOCAL_MACHINE, kVersionKey, L"CurrentMajorVersionNumber", *major);
    if (minor) registry.SetDword(Win::HKEY_LOCAL_MACHINE, kVersionKey, L"CurrentMinorVersionNumber", *minor);
    if (build) registry.SetString(Win::HKEY_LOCAL_MACHINE, kVersionKey, L"CurrentBuild", *build);
    if (current) registry.SetString(Win::HKEY_LOCAL_MACHINE, kVersionKey, L"CurrentVersion", *current);
  }
};

TEST(OSVersion, ReadFromTheSeededVersionKeyWithAndWithoutTheBuild) {
  // The numbers win over the text: the first row holds "6.3" and still gives 10.0. A missing minor
  // counts as 0, while a major of 0 sends the read to the text and its minor 3 is ignored. The old
  // text is translated only in the short form, so "6.3" gives "8.1" but "6.3.9600" with the build.
  // A missing build leaves the dot, as in "10.0.", and with no version at all the build is dropped
  // too.
  const struct Case {
    const char* name;
    VersionKey key;
    const char* plain;
    const char* with_build;
  } cases[] = {
      {"numbers", {10, 0, L"19045", L"6.3"}, "10.0", "10.0.19045"},
      {"numbers without a build", {10, 0, std::nullopt, std::nullopt}, "10.0", "10.0."},
      {"major without minor", {11, std::nullopt, L"22631", std::nullopt}, "11.0", "11.0.22631"},
      {"old text 6.3", {std::nullopt, std::nullopt, L"9600", L"6.3"}, "8.1", "6.3.9600"},
      {"old text 6.2", {std::nullopt, std::nullopt, L"9200", L"6.2"}, "8.0", "6.2.9200"},
      {"old text 6.1", {std::nullopt, std::nullopt, L"7601", L"6.1"}, "7.0", "6.1.7601"},
      {"old text outside the table", {std::nullopt, std::nullopt, L"6002", L"6.0"}, "0.0", "6.0.6002"},
      {"major 0 counts as missing", {0, 3, L"7601", L"6.1"}, "7.0", "6.1.7601"},
      {"nothing readable", {std::nullopt, std::nullopt, L"1", std::nullopt}, "0.0", "0.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each row, so a value the row lacks cannot be left over from the row before.
    TempRegistry registry;
    c.key.SeedInto(registry);
    // Needed in each row, because the previous one ended with the build switched on.
    OSUtils::SetOSVersionWithBuild(false);
    EXPECT_EQ(OSUtils::GetOSVersion(kContext), c.plain);
    OSUtils::SetOSVersionWithBuild(true);
    EXPECT_TRUE(OSUtils::GetOSVersionWithBuild());
    EXPECT_EQ(OSUtils::GetOSVersion(kContext), c.with_build);
  }
  // A failed EXPECT does not leave the test, so this reset still runs after a mismatch.
  OSUtils::SetOSVersionWithBuild(false);
  EXPECT_FALSE(OSUtils::GetOSVersionWithBuild());
}

TEST(OSVersion, AMachineWithoutTheKeyIsZeroZeroAndLogsNothing) {
  TempRegistry registry;
  LogCapture log;
  EXPECT_EQ(OSUtils::GetOSVersion(kContext), "0.0");
  EXPECT_TRUE(log.lines().empty());
}

TEST(OSVersion, NumberValuesLargerThanThirtyTwoBitsAreNotRead) {
  TempRegistry registry;
  // The value 10 would fit in 32 bits; it is the eight-byte type that keeps it from being read.
  registry.SetValue(Win::HKEY_LOCAL_MACHINE, kVersionKey, L"CurrentMajorVersionNumber", Win::REG_QWORD,
                    Win::EncodeRegQword(10));
  registry.SetString(Win::HKEY_LOCAL_MACHINE, kVersionKey, L"CurrentVersion", L"6.3");
  // Starts at 7 to show that a refused read leaves the caller's number alone.
  Win::DWORD number = 7;
  EXPECT_EQ(OSUtils::ReadCurrentVersionNumber("CurrentMajorVersionNumber", number, ""), 0u);
  EXPECT_EQ(number, 7u);
  // With the major number unread, the version falls back to the text "6.3", which translates to
  // 8.1.
  EXPECT_EQ(OSUtils::GetOSVersion(""), "8.1");
}

TEST(OSVersion, ValueReaderAnswersTheRegistryCode) {
  TempRegistry registry;
  std::vector<Win::BYTE> buffer(1024);
  EXPECT_EQ(OSUtils::ReadCurrentVersionValue("CurrentBuild", buffer, ""), -1) << "no key: all ones";

  registry.SetString(Win::HKEY_LOCAL_MACHINE, kVersionKey, L"CurrentBuild", L"19045");
  // 600 characters and the terminator, at two bytes each, make the 1202 bytes.
  registry.SetString(Win::HKEY_LOCAL_MACHINE, kVersionKey, L"Huge", std::wstring(600, L'9'));
  EXPECT_EQ(OSUtils::ReadCurrentVersionValue("CurrentBuild", buffer, ""), 0);
  // A successful read shrinks the buffer to the bytes of the value.
  EXPECT_EQ(buffer, Win::EncodeRegString(L"19045"));
  // The buffer's size is the room offered to the read, so it has to be grown back before the next
  // one.
  buffer.assign(1024, 0);
  // 2 is the Windows code for a value that is not found, and 234 below is the one for more data
  // than fits.
  EXPECT_EQ(OSUtils::ReadCurrentVersionValue("Missing", buffer, ""), 2);
  EXPECT_EQ(OSUtils::ReadCurrentVersionValue("Huge", buffer, ""), 234) << "1202 bytes do not fit in 1024";
  // The text reader turns the failure into empty text, so its callers cannot tell a missing value
  // from one that is too large.
  EXPECT_EQ(OSUtils::ReadCurrentVersionText("Huge", buffer, ""), "");
  EXPECT_EQ(OSUtils::ReadCurrentVersionText("CurrentBuild", buffer, ""), "19045");
}

TEST(OSVersionCheck, UnsupportedListAndMinimumOnVersionTen) {
  TempRegistry registry;
  VersionKey{10, 0, L"19045", std::nullopt}.SeedInto(registry);
  // Status 751 means below the minimum and 750 means listed as unsupported, which wins when both
  // apply. Parts compare as numbers: 9.9 is below 10.0, though as text it would sort after it. The
  // machine reads as "10.0", so a minimum of 10.0.1 is not met. Blanks and empty list entries are
  // ignored, and "10" matches 10.0 while "10.0-a" does not. A minimum of "abc" sets no bar.
  const struct Case {
    const char* minimum;
    const char* unsupported;
    int status;
  } cases[] = {
      {"10.0", "", 0},
      {"10.0.1", "", 751},
      {"11", "", 751},
      {" 10.1", "", 751},
      {"9.9", "", 0},
      {"", " 6.1 , 10.0 ", 750},
      {"11", "10.0", 750},
      {"", "10.0-a", 0},
      {"", ",,10", 750},
      {"", "6.1,8.1", 0},
      {"abc", "", 0},
      {"", "", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OSUtils::CheckOSVersion(c.minimum, c.unsupported, kContext), c.status)
        << "minimum '" << c.minimum << "' unsupported '" << c.unsupported << "'";
  }
}

TEST(OSNames, ArchitectureAndSystemType) {
#if defined(__x86_64__)
  // Compiled only for x86-64, since the name depends on the processor the test is built for.
  EXPECT_EQ(OSUtils::GetProcessorArchitectureName(), "ARCHTYPE_X86_64");
#endif
  EXPECT_EQ(OSUtils::GetOSTypeName(), "OSTYPE_WIN64");
}

TEST(WinApiErrorBlock, FiveFramedLinesOrSixWhenTheCodeHasNoText) {
  const std::string tag = "[ Norvane::KWZUtils::OSUtils::LogWinAPIError ]  ctx ";
  const std::string start = "------------------------------START WIN API ERROR---------------------------- ";
  const std::string end = "-----------------------------END WINDOWS API ERROR---------------------------- ";
  LogCapture log;

  OSUtils::LogWinAPIError(L"CreateFileW", 5, kContext);
  // The system's text for code 5 ends in a line break, which stays inside the logged line ahead of
  // the closing blank.
  EXPECT_EQ(log.Take(), (std::vector<LoggedLine>{
                            {3, tag + start},
                            {3, tag + "ERROR: API        = CreateFileW "},
                            {3, tag + "error code        = 5 "},
                            {3, tag + "message           = Access is denied.\r\n "},
                            {3, tag + end},
                        }));

  OSUtils::LogWinAPIError(L"GetThing", 99999, kContext);
  // The system has no text for 99999, so the lookup fails with 317. That failure is logged before
  // the block starts, and the block still appears in full with an empty message.
  EXPECT_EQ(log.Take(), (std::vector<LoggedLine>{
                            {3, tag + "LogWinAPIError failed with FormatMessage error 317 "},
                            {3, tag + start},
                            {3, tag + "ERROR: API        = GetThing "},
                            {3, tag + "error code        = 99999 "},
                            {3, tag + "message           =  "},
                            {3, tag + end},
                        }));
}

}  // namespace
