#include "process/signature_utils.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../../utils/tests/log_capture.h"
#include "testkit/test_signing.h"
#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"
#include "win/code_signature.h"
#include "win/shell_link.h"

namespace {

namespace W = Norvane::Win;
namespace SU = Norvane::KWZUtils::SignatureUtils;
namespace PU = Norvane::KWZUtils::ProcessUtils;
namespace fs = std::filesystem;

using test_signing::Identity;
using test_signing::kDay;
using test_signing::Make;
using test_signing::Signed;
const std::int64_t kNow = test_signing::Now();

// A pinned root, the maker's two signers, a stranger's signer, and the deployment that names them.
class SignatureUtilsTest : public ::testing::Test {
 protected:
  SignatureUtilsTest() { WriteDeployment({"Norvane Inc", "Norvane Europe"}); }

  void WriteDeployment(const std::vector<std::string>& subjects, const std::string& revoked = "") {
    fs::remove(dir_.path() / "deployment.json");
    dir_.WriteFile("deployment.json", test_signing::Deployment(root_, subjects, revoked));
  }
  std::wstring Write(const std::string& name, const std::string& bytes) const {
    return dir_.WriteFile(name, bytes).wstring();
  }

  testkit::TempDir dir_;
  testkit::ScopedEnv env_{"NORVANE_DEPLOYMENT", (dir_.path() / "deployment.json").string()};
  Identity root_ = Make("Test Root", false, nullptr);
  Identity first_ = Make("CN=Norvane Inc, O=Norvane", true, &root_);
  Identity second_ = Make("CN=NORVANE EUROPE", true, &root_);
  Identity stranger_ = Make("CN=Other Company", true, &root_);
  const std::string program_ = std::string("\x7f" "ELF stand-in program\n", 22);
};

TEST_F(SignatureUtilsTest, OnlyTheIntactSignedProgramPasses) {
  const std::string good = Signed(program_, first_, root_);
  const Identity otherRoot = Make("Test Root", false, nullptr);
  const struct {
    const char* name;
    std::function<std::string()> bytes;
    std::function<void()> deployment;
    int expected;
  } rows[] = {
      {"as signed", [&] { return good; }, [] {}, 0},
      {"flipped byte", [&] { std::string f = good; f[5] ^= 0x20; return f; }, [] {}, 15},
      {"truncated byte", [&] { return good.substr(0, good.size() - 1); }, [] {}, 15},
      {"appended byte", [&] { return good + '\n'; }, [] {}, 15},
      {"transplanted block",
       [&] {
         const std::string donor = Signed("another signed program", first_, root_);
         return program_ + donor.substr(std::string("another signed program").size());
       },
       [] {}, 15},
      {"unsigned", [&] { return program_; }, [] {}, 15},
      {"untrusted root", [&] { return Signed(program_, Make("CN=Norvane Inc", true, &otherRoot), otherRoot); }, [] {},
       15},
      {"expired", [&] { return Signed(program_, Make("CN=Norvane Inc", true, &root_, kNow - kDay), root_); }, [] {}, 15},
      {"revoked", [&] { return good; },
       [&] { WriteDeployment({"Norvane Inc"}, W::KeyHash(first_.certificate.publicKey)); }, 15},
      {"no deployment", [&] { return good; }, [&] { fs::remove(dir_.path() / "deployment.json"); }, 15},
  };
  for (const auto& row : rows) {
    WriteDeployment({"Norvane Inc", "Norvane Europe"});
    row.deployment();
    const std::wstring path = Write(std::string("setup-") + std::to_string(&row - rows) + ".exe", row.bytes());
    EXPECT_EQ(SU::IsSignatureValid(path, false, ""), row.expected) << row.name;
    EXPECT_EQ(SU::IsSignatureValid(path, true, ""), row.expected) << row.name << ", signer not checked";
  }
}

TEST_F(SignatureUtilsTest, SignerMustBeOneOfTheRequiredSubjectsUnlessSkipped) {
  const struct {
    const char* name;
    const Identity* signer;
    std::vector<std::string> required;
    bool skip;
    int expected;
  } rows[] = {
      {"first subject", &first_, {"Norvane Inc", "Norvane Europe"}, false, 0},
      {"second subject, any letter case", &second_, {"Norvane Inc", "Norvane Europe"}, false, 0},
      {"another company", &stranger_, {"Norvane Inc", "Norvane Europe"}, false, 15},
      {"another company, signer skipped", &stranger_, {"Norvane Inc", "Norvane Europe"}, true, 0},
      {"no subjects configured", &first_, {}, false, 15},
  };
  for (const auto& row : rows) {
    WriteDeployment(row.required);
    const std::wstring path = Write(std::string("tool") + std::to_string(&row - rows), Signed(program_, *row.signer, root_));
    EXPECT_EQ(SU::IsSignatureValid(path, row.skip, ""), row.expected) << row.name;
  }
}

TEST_F(SignatureUtilsTest, SecondSubjectIsTriedAfterALoggedFailureOfTheFirst) {
  const std::wstring path = Write("setup.exe", Signed(program_, second_, root_));
  const std::string name = fs::path(path).string();
  LogCapture log;
  EXPECT_EQ(SU::IsSignatureValid(path, false, "ctx"), 0);
  const std::string tag = "[ Norvane::KWZUtils::SignatureUtils::IsSignedBySubjectName ]  ctx ";
  EXPECT_EQ(log.lines(),
            (std::vector<LoggedLine>{
                {3, tag + "CertQuery::File Name:[ " + name + " ] Subject:[ Norvane Inc ] Error occurred in "
                          "CertFindCertificateInStore. Error code: 2148081668 "},
                {3, tag + "CertQuery::File Name:[ " + name + " ] Subject:[ Norvane Europe ] Success "}}));
}

TEST_F(SignatureUtilsTest, OnlyTheSignerCountsNotOtherCertificatesInTheBlock) {
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(program_.data()), program_.size());
  const std::string file =
      program_ + W::MakeSignatureBlock(bytes, {first_.certificate, stranger_.certificate, root_.certificate}, 1,
                                       stranger_.key);
  const std::wstring path = Write("carrier.exe", file);
  EXPECT_EQ(SU::IsSignatureValid(path, false, ""), 15);
  EXPECT_FALSE(SU::IsSignedBySubjectName(path, L"norvane inc", ""));
  EXPECT_TRUE(SU::IsSignedBySubjectName(path, L"other COMPANY", ""));
}

TEST_F(SignatureUtilsTest, MissingFilesFoldersAndArchives) {
  fs::create_directory(dir_.path() / "data.zip");
  fs::create_directory(dir_.path() / "folder");
  const std::wstring missing = (dir_.path() / "missing.exe").wstring();
  const struct {
    std::wstring path;
    int expected;
  } rows[] = {
      {missing, 5},
      {(dir_.path() / "folder").wstring(), 23},
      {(dir_.path() / "data.zip").wstring(), 0},
      {Write("payload.zip", "unsigned"), 0},
      {Write("Payload.ZIP", "unsigned"), 0},
      {Write("core.7z", "unsigned"), 0},
      {Write("pack.nvix", "unsigned"), 0},
      {Write("setup.exe", "unsigned"), 15},
      {Write("tool.LNK", "unsigned"), 15},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(SU::IsSignatureValid(row.path, false, ""), row.expected) << fs::path(row.path);
  }
  LogCapture log;
  SU::IsSignatureValid(missing, false, "");
  EXPECT_EQ(log.Take(), (std::vector<LoggedLine>{{3, "[ Norvane::KWZUtils::SignatureUtils::IsSignatureValid ]   File: " +
                                                         fs::path(missing).string() + " doesn't exist "}}));
}

TEST_F(SignatureUtilsTest, ProgramsAboutToRunAreNeverExemptAndAreVerifiedThroughTheirDescriptor) {
  std::wstring archive = Write("payload.zip", "unsigned");
  EXPECT_EQ(Norvane::KWZUtils::ProcessUtils::VerifyProcessSignature(archive, ""), 15);
  std::wstring signedArchive = Write("signed.zip", Signed(program_, first_, root_));
  EXPECT_EQ(Norvane::KWZUtils::ProcessUtils::VerifyProcessSignature(signedArchive, ""), 0);
  std::wstring missing = (dir_.path() / "gone.exe").wstring();
  LogCapture log;
  EXPECT_EQ(Norvane::KWZUtils::ProcessUtils::VerifyProcessSignature(missing, ""), 5);
  EXPECT_EQ(log.Take(), (std::vector<LoggedLine>{{3, "[ Norvane::KWZUtils::ProcessUtils::VerifyProcessSignature ]   Path: " +
                                                         fs::path(missing).string() + " doesn't exists "}}));

  // The descriptor keeps naming the verified file after its path is replaced.
  const std::wstring path = Write("engine", Signed(program_, first_, root_));
  const int fd = ::open(fs::path(path).c_str(), O_RDONLY | O_CLOEXEC);
  fs::remove(path);
  Write("engine", program_);
  EXPECT_EQ(SU::IsProgramSignatureValid(fd, path, false, ""), 0);
  EXPECT_EQ(SU::IsSignatureValid(path, false, ""), 15);
  ::close(fd);
  const int folder = ::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  EXPECT_EQ(SU::IsProgramSignatureValid(folder, dir_.path().wstring(), false, ""), 23);
  ::close(folder);
}

TEST_F(SignatureUtilsTest, AFailedTrustVerificationLogsItsCodeAsASignedNumber) {
  const std::wstring path = Write("setup.exe", program_);
  LogCapture log;
  EXPECT_FALSE(SU::VerifyCertificate(path, ""));
  EXPECT_FALSE(SU::IsSignedBySubjectName(path, L"Norvane", ""));
  EXPECT_EQ(log.Take(), (std::vector<LoggedLine>{
                            {3, "[ Norvane::KWZUtils::SignatureUtils::VerifyCertificate ]   WinVerifyTrust returns "
                                "error code: -2146762496 "},
                            {3, "[ Norvane::KWZUtils::SignatureUtils::IsSignedBySubjectName ]   CryptQueryObject is "
                                "not successful "}}));
  EXPECT_TRUE(SU::VerifyCertificate(Write("good.exe", Signed(program_, stranger_, root_)), ""));
}

// A shortcut stands for its target: both checks follow it, and only the launch
// form refuses the archive exemption and reports an unreadable shortcut as such.
TEST_F(SignatureUtilsTest, ShortcutsAreVerifiedThroughTheirTarget) {
  const fs::path good = Write("good.exe", Signed(program_, first_, root_));
  const fs::path unsignedProgram = Write("plain.exe", program_);
  const fs::path archive = Write("payload.zip", "unsigned");
  fs::create_directory(dir_.path() / "folder");
  const auto link = [&](const std::string& name, const fs::path& target) {
    EXPECT_TRUE(W::WriteShellLink(dir_.path() / name, {target, "--quiet", ""}));
    return (dir_.path() / name).wstring();
  };
  const struct {
    std::wstring path;
    int signatureValid;
    int processSignature;
    std::wstring verifiedPath;
  } rows[] = {
      {link("good.lnk", good), 0, 0, good.wstring()},
      {link("plain.lnk", unsignedProgram), 15, 15, unsignedProgram.wstring()},
      {link("archive.lnk", archive), 0, 15, archive.wstring()},
      {link("folder.lnk", dir_.path() / "folder"), 23, 23, (dir_.path() / "folder").wstring()},
      {link("dangling.lnk", dir_.path() / "gone.exe"), 5, 5, (dir_.path() / "gone.exe").wstring()},
      {Write("broken.lnk", "NVLNK1\ntarget=" + good.string() + "\n"), 5, 650, Write("broken.lnk", "x")},
      {link("signed.LNK", good), 15, 15, (dir_.path() / "signed.LNK").wstring()},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(SU::IsSignatureValid(row.path, false, ""), row.signatureValid) << fs::path(row.path);
    std::wstring variable = row.path;
    EXPECT_EQ(PU::VerifyProcessSignature(variable, ""), row.processSignature) << fs::path(row.path);
    EXPECT_EQ(variable, row.processSignature == 650 ? row.path : row.verifiedPath) << fs::path(row.path);
  }
}

TEST_F(SignatureUtilsTest, AnUnreadableShortcutIsMissingForTheFileCheckAndFailsTheLaunchCheck) {
  const std::wstring path = Write("broken.lnk", "not a shortcut");
  const std::string name = fs::path(path).string();
  const std::string read = "[ Norvane::KWZUtils::ProcessUtils::GetTargetPathFromShortcut ]  ctx Process path:  arguments:  ";
  LogCapture log;
  EXPECT_EQ(SU::IsSignatureValid(path, false, "ctx"), 5);
  EXPECT_EQ(log.Take(), (std::vector<LoggedLine>{
                            {1, read},
                            {3, "[ Norvane::KWZUtils::SignatureUtils::IsSignatureValid ]  ctx File:  doesn't exist "}}));
  std::wstring variable = path;
  EXPECT_EQ(PU::VerifyProcessSignature(variable, "ctx"), 650);
  EXPECT_EQ(log.Take(), (std::vector<LoggedLine>{
                            {1, read},
                            {3, "[ Norvane::KWZUtils::ProcessUtils::VerifyProcessSignature ]  ctx Unable to retrieve "
                                "target path from shortcut: " + name + " "}}));
}

TEST_F(SignatureUtilsTest, ShortcutReadingGivesTargetAndArgumentsAndMendsThe32BitProgramFolder) {
  fs::create_directories(dir_.path() / "Program Files" / "App");
  const fs::path native = Write("Program Files/App/app.exe", program_);
  const fs::path x86 = dir_.path() / "Program Files (x86)" / "App" / "app.exe";
  const fs::path shortcut = dir_.path() / "App.lnk";
  ASSERT_TRUE(W::WriteShellLink(shortcut, {x86, "-a \"b c\"", dir_.path()}));
  std::wstring target;
  std::wstring arguments = L"left over";
  LogCapture log;
  PU::GetTargetPathFromShortcut(shortcut.wstring(), target, arguments, "");
  EXPECT_EQ(target, native.wstring());
  EXPECT_EQ(arguments, L"-a \"b c\"");
  EXPECT_EQ(log.Take(), (std::vector<LoggedLine>{{1, "[ Norvane::KWZUtils::ProcessUtils::GetTargetPathFromShortcut ]   "
                                                         "Process path: " + native.string() + " arguments: -a \"b c\" "}}));

  // Once the 32-bit folder holds the program, the shortcut is taken as written.
  fs::create_directories(x86.parent_path());
  Write("Program Files (x86)/App/app.exe", program_);
  EXPECT_EQ(Norvane::KWZUtils::GetShortcutTargetPath(shortcut.wstring(), ""), x86.wstring());

  // A path that is no shortcut is its own target and leaves the arguments alone, without a line.
  log.Take();
  PU::GetTargetPathFromShortcut(native.wstring(), target, arguments, "");
  EXPECT_EQ(target, native.wstring());
  EXPECT_EQ(arguments, L"-a \"b c\"");
  EXPECT_TRUE(log.lines().empty());
}

}  // namespace
