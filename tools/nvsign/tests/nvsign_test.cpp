#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/bootstrap_signature.h"
#include "testkit/program_run.h"
#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"
#include "win/code_signature.h"

namespace {

namespace W = Norvane::Win;
namespace fs = std::filesystem;

testkit::ProgramRun Nvsign(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"nvsign"};
  argv.insert(argv.end(), args.begin(), args.end());
  return testkit::RunProgram(NVSIGN_PROGRAM, argv);
}

void Ok(const std::vector<std::string>& args) {
  const testkit::ProgramRun run = Nvsign(args);
  ASSERT_TRUE(run.exited && run.exit_status == 0) << args[0] << ": " << run.err;
}

// Keys and certificates of one root, one intermediate and one leaf per signer subject, made by the tool.
class NvsignPki : public ::testing::Test {
 protected:
  std::string In(const std::string& name) const { return (dir_.path() / name).string(); }

  void MakeRootAndIntermediate() {
    Ok({"key", In("root.key")});
    Ok({"cert", "--key", In("root.key"), "--subject", "Test Root", "--ca", "--out", In("root.nvc")});
    Ok({"key", In("ca.key")});
    Ok({"cert", "--key", In("ca.key"), "--subject", "Test CA", "--ca", "--issuer-cert", In("root.nvc"),
        "--issuer-key", In("root.key"), "--out", In("ca.nvc")});
  }
  void MakeLeaf(const std::string& name, const std::vector<std::string>& extra) {
    Ok({"key", In(name + ".key")});
    std::vector<std::string> args{"cert",        "--key",      In(name + ".key"),   "--subject",
                                  "CN=" + name,  "--issuer-cert", In("ca.nvc"),     "--issuer-key",
                                  In("ca.key"), "--out",       In(name + ".nvc")};
    args.insert(args.end(), extra.begin(), extra.end());
    Ok(args);
  }
  void Sign(const std::string& file, const std::string& leaf) {
    Ok({"sign", "--key", In(leaf + ".key"), "--cert", In(leaf + ".nvc"), "--chain", In("ca.nvc"), "--chain",
        In("root.nvc"), file});
  }

  testkit::TempDir dir_;
};

TEST_F(NvsignPki, SignedFilesVerifyUnderTheDeploymentItWrites) {
  MakeRootAndIntermediate();
  struct Row {
    const char* leaf;
    std::vector<std::string> options;
    W::HRESULT expected;
  };
  const Row rows[] = {
      {"good", {"--code-signing"}, W::S_OK},
      {"expired", {"--code-signing", "--not-before", "-10", "--not-after", "-1"}, W::CERT_E_EXPIRED},
      {"revoked", {"--code-signing"}, W::CRYPT_E_REVOKED},
      {"plain", {}, W::CERT_E_WRONG_USAGE},
  };
  for (const Row& row : rows) MakeLeaf(row.leaf, row.options);
  Ok({"deployment", "--root", In("root.nvc"), "--revoke", In("revoked.nvc"), "--subject", "CN=good", "--out",
      In("deployment.json")});
  testkit::ScopedEnv env("NORVANE_DEPLOYMENT", In("deployment.json"));
  const W::SigningSettings settings = W::LoadSigningSettings();
  EXPECT_EQ(settings.signerSubjects, std::vector<std::string>{"CN=good"});
  for (const Row& row : rows) {
    const fs::path file = dir_.WriteFile(std::string(row.leaf) + ".bin", "program bytes");
    Sign(file.string(), row.leaf);
    const W::SignatureCheck check = W::VerifyFileSignature(file, settings);
    EXPECT_EQ(check.result, row.expected) << row.leaf;
    EXPECT_EQ(check.signerSubject, std::string("CN=") + row.leaf);
    EXPECT_EQ(testkit::ReadFile(file).substr(0, 13), "program bytes") << "the block is appended";
  }
}

TEST_F(NvsignPki, KeysArePrivateAndNeverReplaced) {
  const testkit::ProgramRun made = Nvsign({"key", In("a.key")});
  ASSERT_EQ(made.exit_status, 0) << made.err;
  struct stat status {};
  ASSERT_EQ(::stat(In("a.key").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  const std::string key = testkit::ReadFile(In("a.key"));
  EXPECT_EQ(key.size(), 65u) << "64 hex digits and a line end";
  EXPECT_EQ(made.out.size(), 65u) << "the public key in hex";
  const testkit::ProgramRun again = Nvsign({"key", In("a.key")});
  EXPECT_EQ(again.exit_status, 1);
  EXPECT_EQ(testkit::ReadFile(In("a.key")), key);
}

TEST_F(NvsignPki, WrongArgumentsExitWithTwoAndBadInputWithOne) {
  const struct {
    std::vector<std::string> args;
    int status;
  } rows[] = {
      {{}, 2},
      {{"frobnicate"}, 2},
      {{"key"}, 2},
      {{"cert", "--subject", "x", "--out", In("x.nvc")}, 2},
      {{"cert", "--key"}, 2},
      {{"sign", "--key", In("missing.key"), "--cert", In("missing.nvc"), In("f")}, 1},
      {{"deployment", "--root", In("missing.nvc")}, 1},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(Nvsign(row.args).exit_status, row.status) << (row.args.empty() ? "(none)" : row.args[0]);
  }
}

// Keys "1A2B", "C3" and "D4E5F" in the columns for "dev", "stg" and the rest.
constexpr char kKeyTable[] = "[[6699, 195, 871007], [0, 0, 0], [0, 0, 0], [0, 0, 0], [0, 0, 0], [0, 0, 0]]";

bool SignatureChecks(const std::string& text) {
  Json::Value descriptor;
  std::istringstream stream(text);
  return Json::parseFromStream(Json::CharReaderBuilder(), stream, &descriptor, nullptr) &&
         BootstrapSignatureCheck(descriptor, text);
}

TEST(NvsignDescriptor, SignsSoThatTheBootstrapperAcceptsTheDescriptor) {
  const testkit::TempDir dir;
  const fs::path deployment = dir.WriteFile(
      "deployment.json", std::string(R"({"signing": {}, "bootstrap": {"descriptorKeys": )") + kKeyTable + "}}");
  const fs::path tableOnly = dir.WriteFile("table.json", kKeyTable);
  const testkit::ScopedEnv env("NORVANE_DEPLOYMENT", deployment.string());
  const struct {
    const char* name;
    std::string descriptor;
    std::vector<std::string> options;
    bool accepted;
  } rows[] = {
      {"dev, keys from the deployment",
       "{\n  \"env\": \"dev\",\n  \"n\": 1\n}\n",
       {"--keys", deployment.string()},
       true},
      {"stg, keys from the table", R"({"env": "stg", "name": "a b"})", {"--keys", tableOnly.string()}, true},
      {"no env, the third key", R"({"n": 1})", {"--keys", deployment.string()}, true},
      {"signed for another environment", R"({"env": "prd"})", {"--keys", deployment.string(), "--env", "dev"}, false},
  };
  for (const auto& row : rows) {
    const fs::path descriptor = dir.WriteFile("bootstrap.json", row.descriptor);
    std::vector<std::string> args{"descriptor"};
    args.insert(args.end(), row.options.begin(), row.options.end());
    args.push_back(descriptor.string());
    const testkit::ProgramRun run = Nvsign(args);
    ASSERT_EQ(run.exit_status, 0) << row.name << ": " << run.err;
    EXPECT_TRUE(run.out.find("\"signature\": \"") != std::string::npos) << row.name;
    EXPECT_EQ(CanonicalDescriptorText(run.out), CanonicalDescriptorText(row.descriptor)) << row.name;
    EXPECT_EQ(SignatureChecks(run.out), row.accepted) << row.name;
    EXPECT_EQ(testkit::ReadFile(descriptor), row.descriptor) << row.name << ": the input is left as it was";
  }
}

TEST(NvsignDescriptor, WritesANewFileAndRefusesWhatItCannotSign) {
  const testkit::TempDir dir;
  const fs::path keys = dir.WriteFile("table.json", kKeyTable);
  const fs::path plain = dir.WriteFile("plain.json", R"({"env": "dev"})");
  const fs::path out = dir.path() / "signed.json";
  ASSERT_EQ(Nvsign({"descriptor", "--keys", keys.string(), "--out", out.string(), plain.string()}).exit_status, 0);
  const std::string written = testkit::ReadFile(out);
  EXPECT_TRUE(written.starts_with(R"({"signature": ")")) << written;

  const fs::path notJson = dir.WriteFile("bad.json", "{ nope");
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
  } rows[] = {
      {"no key table", {"descriptor", plain.string()}, 2},
      {"two descriptors", {"descriptor", "--keys", keys.string(), plain.string(), plain.string()}, 2},
      {"already signed", {"descriptor", "--keys", keys.string(), out.string()}, 1},
      {"key table not JSON", {"descriptor", "--keys", notJson.string(), plain.string()}, 1},
      {"descriptor not JSON", {"descriptor", "--keys", keys.string(), notJson.string()}, 1},
      {"output exists", {"descriptor", "--keys", keys.string(), "--out", out.string(), plain.string()}, 1},
  };
  for (const auto& row : rows) EXPECT_EQ(Nvsign(row.args).exit_status, row.status) << row.name;
  EXPECT_EQ(testkit::ReadFile(out), written);
}

}  // namespace
