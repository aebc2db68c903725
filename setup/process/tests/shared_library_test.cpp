#include "process/shared_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "../../utils/tests/log_capture.h"
#include "testkit/in_place_rewrite.h"
#include "testkit/test_signing.h"
#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"

namespace {

namespace PU = Norvane::KWZUtils::ProcessUtils;
namespace fs = std::filesystem;
using test_signing::Identity;
using test_signing::Make;
using test_signing::Signed;

struct Report {
  bool fileExists = false;
  bool signatureValid = false;
  int errorCode = -1;
  std::string errorMessage;
};

class SharedLibraryTest : public ::testing::Test {
 protected:
  SharedLibraryTest() { dir_.WriteFile("deployment.json", test_signing::Deployment(root_, {"Norvane Inc"})); }

  PU::SharedLibraryHandle Load(const fs::path& path, Report& report) {
    return PU::LoadSharedLibrary_Detailed(path, report.fileExists, report.signatureValid, report.errorCode,
                                          report.errorMessage, "ctx");
  }
  static bool Loaded() { return std::getenv("NORVANE_TEST_LIBRARY_LOADED") != nullptr; }

  testkit::TempDir dir_;
  testkit::ScopedEnv deployment_{"NORVANE_DEPLOYMENT", (dir_.path() / "deployment.json").string()};
  testkit::ScopedEnv marker_{"NORVANE_TEST_LIBRARY_LOADED", std::nullopt};
  Identity root_ = Make("Test Root", false, nullptr);
  Identity maker_ = Make("CN=Norvane Inc", true, &root_);
  Identity stranger_ = Make("CN=Other Company", true, &root_);
  const std::string library_ = testkit::ReadFile(TEST_LIBRARY);
};

TEST_F(SharedLibraryTest, SignedLibraryIsLoadedAndReleasedOnce) {
  const fs::path path = dir_.WriteFile("signed.so", Signed(library_, maker_, root_));
  Report report;
  PU::SharedLibraryHandle handle = Load(path, report);
  ASSERT_TRUE(handle) << report.errorMessage;
  EXPECT_TRUE(report.fileExists);
  EXPECT_TRUE(report.signatureValid);
  EXPECT_EQ(report.errorCode, 0);
  EXPECT_EQ(report.errorMessage, "");
  const auto answer = reinterpret_cast<int (*)()>(::dlsym(handle.get(), "NorvaneTestLibraryAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);

  PU::UnloadSharedLibrary(handle, "");
  EXPECT_FALSE(handle);
  EXPECT_EQ(::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "released";
  PU::UnloadSharedLibrary(handle, "");
  EXPECT_FALSE(handle);
}

TEST_F(SharedLibraryTest, RefusedSignatureLoadsNothing) {
  const struct {
    const char* name;
    std::string bytes;
  } rows[] = {
      {"unsigned.so", library_},
      {"stranger.so", Signed(library_, stranger_, root_)},
      {"tampered.so", [&] { std::string b = Signed(library_, maker_, root_); b[b.size() / 3] ^= 1; return b; }()},
      // An archive name earns no exemption for a file about to be loaded.
      {"library.zip", library_},
  };
  for (const auto& row : rows) {
    const fs::path path = dir_.WriteFile(row.name, row.bytes);
    Report report;
    LogCapture log;
    EXPECT_FALSE(Load(path, report)) << row.name;
    EXPECT_FALSE(Loaded()) << row.name << ": the library's code ran";
    EXPECT_EQ(::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << row.name;
    EXPECT_TRUE(report.fileExists) << row.name;
    EXPECT_FALSE(report.signatureValid) << row.name;
    EXPECT_EQ(report.errorCode, 15) << row.name;
    EXPECT_EQ(report.errorMessage, "cannot verify the digital signature for this file: " + path.string()) << row.name;
    ASSERT_FALSE(log.lines().empty()) << row.name;
    EXPECT_EQ(log.lines().back(),
              (LoggedLine{3, "[ Norvane::KWZUtils::ProcessUtils::LoadSharedLibrary_Detailed ]  ctx Error occurred "
                             "while loading library: " +
                                 path.string() + " .Error code: KWZ_STATUS_INVALID_DIGITAL_SIGNATURE "}))
        << row.name;
  }
}

TEST_F(SharedLibraryTest, EachLoadGivesTheFileThatWasVerifiedNotAnEarlierOne) {
  const fs::path first = dir_.WriteFile("first.so", Signed(library_, maker_, root_));
  const fs::path second = dir_.WriteFile("second.so", Signed(library_, maker_, root_));
  PU::SharedLibraryHandle a = PU::LoadSharedLibrary(first, "");
  ASSERT_TRUE(a);
  // The descriptor the first load went through is free again, so the second
  // load is likely to get the same number.
  PU::SharedLibraryHandle b = PU::LoadSharedLibrary(second, "");
  ASSERT_TRUE(b);
  EXPECT_NE(a.get(), b.get()) << "the second load was answered with the first library";
}

TEST_F(SharedLibraryTest, MissingFileIsReportedAsSuch) {
  const fs::path path = dir_.path() / "missing.so";
  Report report;
  LogCapture log;
  EXPECT_FALSE(Load(path, report));
  EXPECT_FALSE(report.fileExists);
  EXPECT_TRUE(report.signatureValid);
  EXPECT_EQ(report.errorCode, 2);
  EXPECT_EQ(report.errorMessage, "file does not exist: " + path.string());
  EXPECT_EQ(log.lines(), (std::vector<LoggedLine>{{3, "[ Norvane::KWZUtils::ProcessUtils::LoadSharedLibrary_Detailed ]  "
                                                      "ctx File doesn't exist: " +
                                                          path.string() + " "}}));
}

TEST_F(SharedLibraryTest, SignedFileThatIsNoLibraryFailsInTheLoader) {
  const fs::path path = dir_.WriteFile("notes.so", Signed("just some text\n", maker_, root_));
  Report report;
  LogCapture log;
  EXPECT_FALSE(Load(path, report));
  EXPECT_TRUE(report.fileExists);
  EXPECT_TRUE(report.signatureValid);
  EXPECT_EQ(report.errorCode, 193);
  EXPECT_TRUE(report.errorMessage.ends_with(" :: " + path.string())) << report.errorMessage;
  ASSERT_FALSE(log.lines().empty());
  EXPECT_EQ(log.lines().back().level, 4);
  EXPECT_NE(log.lines().back().text.find("occurred while loading shared library: " + path.string()), std::string::npos);
}

TEST_F(SharedLibraryTest, RelativePathIsTakenFromTheCurrentFolder) {
  dir_.WriteFile("signed.so", Signed(library_, maker_, root_));
  const fs::path before = fs::current_path();
  fs::current_path(dir_.path());
  PU::SharedLibraryHandle handle = PU::LoadSharedLibrary("signed.so", "");
  fs::current_path(before);
  EXPECT_TRUE(handle);
  EXPECT_TRUE(Loaded());
}

// The signed library made large, so that reading it takes a while, and a
// library of another mark that an attacker with write access puts over its
// start once the loader has begun to read it.
TEST_F(SharedLibraryTest, ARewriteDuringTheCheckNeverLoadsTheRewrittenCode) {
  const std::string content = library_ + std::string(std::size_t{64} << 20, '\0');
  const std::string signedBytes = Signed(content, maker_, root_);
  const std::string rewritten = testkit::ReadFile(REWRITTEN_LIBRARY);
  ASSERT_LT(rewritten.size(), content.size());
  testkit::ScopedEnv rewrittenMark{"NORVANE_TEST_LIBRARY_REWRITTEN", std::nullopt};
  for (const int delay : {0, 10, 40}) {
    SCOPED_TRACE(delay);
    ::unsetenv("NORVANE_TEST_LIBRARY_LOADED");
    const fs::path path = dir_.WriteFile("large-" + std::to_string(delay) + ".so", signedBytes);
    testkit::InPlaceRewrite attacker(path, rewritten, std::chrono::milliseconds(delay));
    ASSERT_TRUE(attacker.watching());
    Report report;
    PU::SharedLibraryHandle handle = Load(path, report);
    ASSERT_TRUE(attacker.Finish()) << "the file was rewritten while the load read it";
    EXPECT_EQ(std::getenv("NORVANE_TEST_LIBRARY_REWRITTEN"), nullptr) << "the rewritten code ran";
    // The copy is the loader's first read, so what it holds is the signed library.
    EXPECT_TRUE(handle) << report.errorMessage;
    EXPECT_TRUE(Loaded()) << "the signed library's initialiser ran";
    PU::UnloadSharedLibrary(handle, "");
  }
}

}  // namespace
