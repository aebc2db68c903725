#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "embedded_payload.h"
#include "testkit/json_text.h"
#include "testkit/program_run.h"
#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"
#include "testkit/test_signing.h"
#include "win/code_signature.h"

namespace {

namespace fs = std::filesystem;
namespace W = Norvane::Win;

std::vector<std::string> UnpackArguments(const std::string& folder) {
  return {"--mode", "unattended", "--prefix", folder, "--xmlFilePath", folder, "--useService", "0"};
}

std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

using testkit::ParseJson;

class PackageInstaller : public ::testing::Test {
 protected:
  PackageInstaller() {
    fs::create_directory(prefix_);
    engine_ = test_signing::Signed(testkit::ReadFile(NVCHILD), signer_, root_);
  }

  // An installer carrying `engine`, signed after packing when `sign` is set.
  fs::path Packed(const std::string& engine, bool sign, const std::string& name = "NvTARN-installer.exe") {
    const fs::path engineFile = dir_.WriteFile(name + ".engine", engine);
    const fs::path installer = dir_.path() / name;
    const testkit::ProgramRun pack =
        testkit::RunProgram(PACKAGE_INSTALLER, {"NvTARN-installer.exe", "--pack", engineFile.string(), installer.string()});
    EXPECT_EQ(pack.exit_status, 0) << pack.err;
    if (sign) WriteProgram(installer, test_signing::Signed(testkit::ReadFile(installer), signer_, root_));
    return installer;
  }

  static void WriteProgram(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    fs::permissions(path, fs::perms::owner_all);
  }

  static testkit::ProgramRun Run(const fs::path& installer, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"NvTARN-installer.exe"};
    argv.insert(argv.end(), args.begin(), args.end());
    return testkit::RunProgram(installer.string(), argv);
  }

  W::SigningSettings Settings() const { return {{root_.certificate.publicKey}, {}, {"Norvane Inc"}}; }
  fs::path EngineFile() const { return prefix_ / "Installer.exe"; }

  testkit::TempDir dir_;
  test_signing::Identity root_ = test_signing::Make("Test Root", false, nullptr);
  test_signing::Identity signer_ = test_signing::Make("Norvane Inc", true, &root_);
  fs::path prefix_ = dir_.path() / "engine dir";
  std::string engine_;
};

TEST_F(PackageInstaller, UnpacksItsEngineByteForByteSoItsSignatureHolds) {
  // A narrow file-creation mask must not take the engine's execute bits.
  const testkit::ScopedUmask mask(077);
  for (const bool sign : {true, false}) {
    SCOPED_TRACE(sign ? "signed installer" : "unsigned installer");
    fs::remove_all(prefix_);
    fs::create_directory(prefix_);
    const fs::path installer = Packed(engine_, sign, sign ? "signed.exe" : "unsigned.exe");
    EXPECT_EQ(W::VerifyFileSignature(installer, Settings()).result, sign ? W::S_OK : W::TRUST_E_NOSIGNATURE);

    const testkit::ProgramRun run = Run(installer, UnpackArguments(prefix_.string()));

    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(testkit::ReadFile(EngineFile()), engine_);
    const W::SignatureCheck check = W::VerifyFileSignature(EngineFile(), Settings());
    EXPECT_EQ(check.result, W::S_OK);
    EXPECT_EQ(check.signerSubject, "Norvane Inc");
    struct stat status {};
    ASSERT_EQ(::lstat(EngineFile().c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0755u);
    EXPECT_EQ(Entries(prefix_), std::vector<std::string>{"Installer.exe"});
  }
}

TEST_F(PackageInstaller, TakesOnlyTheBootstrappersEightArguments) {
  const fs::path installer = Packed(engine_, true);
  const std::string folder = prefix_.string();
  struct Row {
    const char* name;
    std::vector<std::string> args;
  };
  auto with = [&](std::size_t index, const std::string& value) {
    std::vector<std::string> args = UnpackArguments(folder);
    args[index] = value;
    return args;
  };
  std::vector<std::string> nine = UnpackArguments(folder);
  nine.push_back("--silent");
  std::vector<std::string> seven = UnpackArguments(folder);
  seven.pop_back();
  const Row rows[] = {
      {"none", {}},
      {"seven", seven},
      {"nine", nine},
      {"mode in capitals", with(0, "--Mode")},
      {"attended", with(1, "attended")},
      {"empty prefix", [&] {
         std::vector<std::string> args = with(3, "");
         args[5] = "";
         return args;
       }()},
      {"prefix and manifest folder differ", with(5, (dir_.path() / "elsewhere").string())},
      {"service on", with(7, "1")},
      {"single-dash option", with(2, "-prefix")},
      {"pack with a missing operand", {"--pack", folder}},
  };
  for (const Row& row : rows) {
    const testkit::ProgramRun run = Run(installer, row.args);
    EXPECT_EQ(run.exit_status, 2) << row.name;
    EXPECT_NE(run.err.find("usage: NvTARN-installer.exe --mode unattended --prefix DIR"), std::string::npos)
        << row.name;
    EXPECT_TRUE(Entries(prefix_).empty()) << row.name;
  }
}

TEST_F(PackageInstaller, RecordsWhatItReceivedAlsoWhenItRefusesIt) {
  const fs::path installer = Packed(engine_, true);
  const fs::path record = dir_.path() / "record.json";
  const testkit::ScopedEnv recordTo("NVTARN_INSTALLER_RECORD", record.string());
  const std::vector<std::vector<std::string>> calls = {UnpackArguments(prefix_.string()), {"--mode", "odd one"}};
  for (const auto& args : calls) {
    fs::remove(record);
    const testkit::ProgramRun run = Run(installer, args);
    const Json::Value recorded = ParseJson(testkit::ReadFile(record));
    std::vector<std::string> argv;
    for (const Json::Value& arg : recorded["argv"]) argv.push_back(arg.asString());
    std::vector<std::string> expected{"NvTARN-installer.exe"};
    expected.insert(expected.end(), args.begin(), args.end());
    EXPECT_EQ(argv, expected) << run.err;
    EXPECT_EQ(recorded["cwd"].asString(), fs::current_path().string());
  }
}

TEST_F(PackageInstaller, ExitsAsItIsToldWithoutWritingTheEngine) {
  const fs::path installer = Packed(engine_, true);
  const struct {
    const char* value;
    int status;
  } rows[] = {{"8", 8}, {"0", 0}, {"5", 5}, {"eight", 1}, {"", 1}, {"8 ", 1}};
  for (const auto& row : rows) {
    const testkit::ScopedEnv exitWith("NVTARN_INSTALLER_EXIT", row.value);
    const testkit::ProgramRun run = Run(installer, UnpackArguments(prefix_.string()));
    EXPECT_EQ(run.exit_status, row.status) << "'" << row.value << "' " << run.err;
    EXPECT_TRUE(Entries(prefix_).empty()) << row.value;
  }
}

TEST_F(PackageInstaller, HoldsTheExtractionUntilTheWaitFifoEnds) {
  const fs::path installer = Packed(engine_, true);
  const fs::path fifo = dir_.path() / "hold";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const testkit::ScopedEnv wait("NVTARN_INSTALLER_WAIT", fifo.string());
  testkit::ProgramRun run;
  std::thread installing([&] { run = Run(installer, UnpackArguments(prefix_.string())); });

  // Opening the writing end returns once the installer has opened the FIFO;
  // it cannot get past its read until this end is closed.
  const int hold = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(hold, 0);
  EXPECT_FALSE(fs::exists(EngineFile()));
  EXPECT_EQ(::write(hold, "go", 2), 2);
  ::close(hold);
  installing.join();

  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(testkit::ReadFile(EngineFile()), engine_);
}

TEST_F(PackageInstaller, AProgramWithoutAnEngineFailsClearly) {
  const fs::path bare = dir_.path() / "bare.exe";
  const fs::path signedBare = dir_.path() / "signed bare.exe";
  WriteProgram(bare, testkit::ReadFile(PACKAGE_INSTALLER));
  WriteProgram(signedBare, test_signing::Signed(testkit::ReadFile(PACKAGE_INSTALLER), signer_, root_));
  for (const fs::path& installer : {bare, signedBare}) {
    const testkit::ProgramRun run = Run(installer, UnpackArguments(prefix_.string()));
    EXPECT_EQ(run.exit_status, 1) << installer;
    EXPECT_NE(run.err.find("carries no engine"), std::string::npos) << run.err;
    EXPECT_TRUE(Entries(prefix_).empty()) << installer;
  }
}

TEST_F(PackageInstaller, ReplacesLinksAtItsFileNamesWithoutWritingThroughThem) {
  const fs::path installer = Packed(engine_, true);
  const fs::path victim = dir_.WriteFile("victim", "keep me");
  const fs::path partialVictim = dir_.WriteFile("partial victim", "keep me too");
  fs::create_symlink(victim, EngineFile());
  fs::create_symlink(partialVictim, prefix_ / ".Installer.exe.partial");

  const testkit::ProgramRun run = Run(installer, UnpackArguments(prefix_.string()));

  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(testkit::ReadFile(victim), "keep me");
  EXPECT_EQ(testkit::ReadFile(partialVictim), "keep me too");
  EXPECT_FALSE(fs::is_symlink(EngineFile()));
  EXPECT_EQ(testkit::ReadFile(EngineFile()), engine_);
  EXPECT_EQ(Entries(prefix_), std::vector<std::string>{"Installer.exe"});
}

TEST_F(PackageInstaller, AMissingFolderIsNamedAndNothingIsMade) {
  const fs::path installer = Packed(engine_, true);
  const fs::path missing = dir_.path() / "no such folder";
  const testkit::ProgramRun run = Run(installer, UnpackArguments(missing.string()));
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.err.find(missing.string()), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(missing));
}

TEST_F(PackageInstaller, PackingFromAPackedCopyReplacesThePayloadInsteadOfNesting) {
  const fs::path first = Packed("first engine", true, "first.exe");
  const fs::path second = dir_.path() / "second.exe";
  const fs::path engine = dir_.WriteFile("second engine", engine_);

  const testkit::ProgramRun pack = Run(first, {"--pack", engine.string(), second.string()});

  ASSERT_EQ(pack.exit_status, 0) << pack.err;
  const std::uintmax_t program = fs::file_size(PACKAGE_INSTALLER);
  EXPECT_EQ(fs::file_size(second), program + engine_.size() + package_installer::kPayloadFooterSize);
  const testkit::ProgramRun run = Run(second, UnpackArguments(prefix_.string()));
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(testkit::ReadFile(EngineFile()), engine_);
}

TEST_F(PackageInstaller, PackingNeverOverwritesAndLeavesNothingWhenTheEngineIsMissing) {
  const fs::path engine = dir_.WriteFile("engine", engine_);
  const fs::path existing = dir_.WriteFile("existing.exe", "already here");
  const fs::path target = dir_.path() / "new.exe";
  const testkit::ProgramRun over = Run(PACKAGE_INSTALLER, {"--pack", engine.string(), existing.string()});
  EXPECT_EQ(over.exit_status, 1);
  EXPECT_EQ(testkit::ReadFile(existing), "already here");
  const testkit::ProgramRun missing =
      Run(PACKAGE_INSTALLER, {"--pack", (dir_.path() / "no engine").string(), target.string()});
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_NE(missing.err.find("no engine"), std::string::npos) << missing.err;
  EXPECT_FALSE(fs::exists(target));
}

TEST(PayloadLayout, FindsThePayloadBeforeAnySignatureAndRefusesAFooterThatOverreaches) {
  const test_signing::Identity root = test_signing::Make("Test Root", false, nullptr);
  const test_signing::Identity signer = test_signing::Make("Norvane Inc", true, &root);
  const std::string program = "program bytes";
  const std::string payload = "the engine";
  const std::string packed = program + payload + package_installer::PayloadFooter(payload.size());
  std::string overreaching = program + package_installer::PayloadFooter(program.size() + 1);
  struct Row {
    const char* name;
    std::string bytes;
    std::optional<package_installer::PayloadLayout> expected;
  };
  const Row rows[] = {
      {"packed", packed, package_installer::PayloadLayout{program.size(), payload.size(), true}},
      {"packed and signed", test_signing::Signed(packed, signer, root),
       package_installer::PayloadLayout{program.size(), payload.size(), true}},
      {"empty payload", program + package_installer::PayloadFooter(0),
       package_installer::PayloadLayout{program.size(), 0, true}},
      {"no payload", program, package_installer::PayloadLayout{program.size(), 0, false}},
      {"shorter than a footer", "tiny", package_installer::PayloadLayout{4, 0, false}},
      {"signed without payload", test_signing::Signed(program, signer, root),
       package_installer::PayloadLayout{program.size(), 0, false}},
      {"footer overreaches", overreaching, std::nullopt},
  };
  for (const Row& row : rows) {
    testkit::TempDir dir;
    const fs::path file = dir.WriteFile("program", row.bytes);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    std::string error;
    const auto layout = package_installer::ReadPayloadLayout(fd, error);
    ::close(fd);
    ASSERT_EQ(layout.has_value(), row.expected.has_value()) << row.name << ": " << error;
    if (!layout) {
      EXPECT_NE(error.find("claims more bytes"), std::string::npos) << row.name;
      continue;
    }
    EXPECT_EQ(layout->programSize, row.expected->programSize) << row.name;
    EXPECT_EQ(layout->payloadSize, row.expected->payloadSize) << row.name;
    EXPECT_EQ(layout->hasPayload, row.expected->hasPayload) << row.name;
  }
}

}  // namespace
