// The machine an update test runs on: a private system root, registry store,
// temporary folder and deployment file, and a resource folder (with a blank
// in its name) holding signed copies of the download manager and 7-Zip
// programs. Further signed programs (the recording child as a package
// installer, say) are made on request.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "testkit/program_run.h"
#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"
#include "testkit/test_signing.h"

// The engine package's upgrade code on "Windows" in the deployment it writes.
inline constexpr char kDeployedEngineUpgradeCode[] = "{AAAAAAAA-0000-0000-0000-000000000000}";

class UpdateTestEnvironment {
 public:
  UpdateTestEnvironment() {
    namespace fs = std::filesystem;
    for (const char* folder : {"system root", "tmp", "res dir"}) fs::create_directory(dir_.path() / folder);
    resourceFolder_ = dir_.path() / "res dir";
    SignedProgram(resourceFolder_ / "DownloadManager.exe", DOWNLOAD_MANAGER);
    SignedProgram(resourceFolder_ / "7za.exe", SEVENZIP_SHIM);
    WriteDeployment("");
  }

  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path systemRoot() const { return dir_.path() / "system root"; }
  const std::filesystem::path& resourceFolder() const { return resourceFolder_; }

  // A signed copy of `source` at `target`, executable by its owner.
  std::filesystem::path SignedProgram(const std::filesystem::path& target, const std::filesystem::path& source) const {
    return SignedFile(target, testkit::ReadFile(source));
  }
  // `content` signed, at `target`, executable by its owner.
  std::filesystem::path SignedFile(const std::filesystem::path& target, const std::string& content) const {
    std::filesystem::create_directories(target.parent_path());
    WriteExecutable(target, test_signing::Signed(content, signer_, root_));
    return target;
  }
  // An unsigned copy, which no launcher may start.
  std::filesystem::path UnsignedProgram(const std::filesystem::path& target, const std::filesystem::path& source) const {
    std::filesystem::create_directories(target.parent_path());
    WriteExecutable(target, testkit::ReadFile(source));
    return target;
  }

  // A zip archive holding the named files (name, content), written by Python's
  // zipfile, so the archives tests serve are made by another program.
  std::filesystem::path WriteZip(const std::string& name,
                                 const std::vector<std::pair<std::string, std::string>>& files) const {
    const std::filesystem::path archive = dir_.path() / name;
    std::vector<std::string> argv = {
        "python3", "-c",
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    for i in range(2, len(sys.argv), 2): z.writestr(sys.argv[i], sys.argv[i + 1])\n",
        archive.string()};
    for (const auto& [file, content] : files) {
      argv.push_back(file);
      argv.push_back(content);
    }
    const testkit::ProgramRun run = testkit::RunProgram("/usr/bin/python3", argv);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    return archive;
  }

  // Rewrites the deployment: signing as above, every service base of every
  // environment at `serviceUrl` (component bases with "/compsvc/componentService"),
  // one credential pair per environment ("<env>-user" : "<env>-secret"), and
  // upgrade codes for types 0, 1 and 3. `more` adds members.
  void WriteDeployment(const std::string& serviceUrl, const std::string& more = "") const {
    std::string services = R"("services": {"component": {)";
    std::string manifest = R"("manifest": {)";
    std::string credentials = R"("credentials": {)";
    const char* environments[] = {"prd", "stg", "dev"};
    for (int i = 0; i < 3; ++i) {
      const std::string env = environments[i];
      const std::string comma = i ? ", " : "";
      services += comma + "\"" + env + "\": \"" + serviceUrl + (serviceUrl.empty() ? "" : "/" + env) +
                  "/compsvc/componentService\"";
      manifest += comma + "\"" + env + "\": \"" + serviceUrl + (serviceUrl.empty() ? "" : "/" + env) + "\"";
      credentials += comma + "\"" + env + R"(": {"user": ")" + env + R"(-user", "password": ")" + env + R"(-secret"})";
    }
    services += "}, " + manifest + "}, " + credentials + "}, " +
                R"("cnonce": "qwert", "timestamp": "424242", )" +
                R"("upgradeCodes": {"0": {"Windows": ")" + kDeployedEngineUpgradeCode + R"(",)" +
                R"( "Mac": "{AAAAAAAA-0000-0000-0000-000000000001}", "Linux": "{AAAAAAAA-0000-0000-0000-000000000002}"},)" +
                R"( "1": {"Windows": "{BBBBBBBB-0000-0000-0000-000000000000}"},)" +
                R"( "3": {"Windows": "{CCCCCCCC-0000-0000-0000-000000000000}", "Mac": "{CCCCCCCC-0000-0000-0000-000000000001}",)" +
                R"( "Linux": "{CCCCCCCC-0000-0000-0000-000000000002}"}}})";
    dir_.WriteFile("deployment.json",
                   test_signing::Deployment(root_, {"Norvane Inc"}, "", services + (more.empty() ? "" : ", " + more)));
  }

 private:
  static void WriteExecutable(const std::filesystem::path& target, const std::string& bytes) {
    std::ofstream(target, std::ios::binary | std::ios::trunc) << bytes;
    std::filesystem::permissions(target, std::filesystem::perms::owner_all);
  }

  testkit::TempDir dir_;
  std::filesystem::path resourceFolder_;
  test_signing::Identity root_ = test_signing::Make("Test Root", false, nullptr);
  test_signing::Identity signer_ = test_signing::Make("Norvane Inc", true, &root_);
  testkit::ScopedEnv deployment_{"NORVANE_DEPLOYMENT", (dir_.path() / "deployment.json").string()};
  testkit::ScopedEnv systemRoot_{"NORVANE_SYSTEM_ROOT", (dir_.path() / "system root").string()};
  testkit::ScopedEnv registry_{"NORVANE_REGISTRY", (dir_.path() / "registry.sqlite").string()};
  testkit::ScopedEnv tmp_{"TMPDIR", (dir_.path() / "tmp").string()};
  testkit::ScopedEnv systemDrive_{"SystemDrive", std::nullopt};
};
