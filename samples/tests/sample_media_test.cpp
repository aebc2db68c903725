// The sample media folder as the build made it: every file that Setup checks
// must pass that check under the sample's deployment, and the files that
// repeat one fact (the product, the engine package's version and upgrade
// code) must agree, or a silent run of the sample stops before the engine.
#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>
#include <tinyxml.h>
#include <zlib.h>

#include "core/bootstrap_signature.h"
#include "core/bs_setup.h"
#include "testkit/json_text.h"
#include "testkit/program_run.h"
#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"
#include "utils/manifest_utils.h"
#include "win/code_signature.h"

namespace {

namespace fs = std::filesystem;
namespace W = Norvane::Win;

const fs::path kSample = SAMPLE_FOLDER;
const fs::path kMedia = kSample / "media";

using testkit::ParseJson;

// A failed load is recorded with its path and the value is still returned, because ASSERT cannot
// be used in a function with a result.
Json::Value Manifest(const fs::path& path) {
  Json::Value manifest;
  EXPECT_EQ(Norvane::KWZUtils::ManifestUtils::GetManifestJson(path.wstring(), manifest, ""), 0) << path;
  return manifest;
}

// Answers the permission bits, including set-id and sticky bits, or 0 when the path cannot be
// examined, so a missing file fails the comparisons below. lstat looks at a link itself, not at
// its target.
mode_t ModeOf(const fs::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Sets the deployment variable while the fixture is constructed, before the test body calls code
// that depends on it. The same file is also parsed here so that tests can compare its values
// directly.
class SampleMedia : public ::testing::Test {
 protected:
  testkit::ScopedEnv deployment_{"NORVANE_DEPLOYMENT", (kSample / "deployment.json").string()};
  Json::Value deploymentJson_ = ParseJson(testkit::ReadFile(kSample / "deployment.json"));
};

TEST_F(SampleMedia, DescriptorIsSignedWithTheDeployedKeyAndNamesTheMediaProduct) {
  const std::string text = testkit::ReadFile(kMedia / "TARN" / "bootstrap.json");
  Json::Value descriptor;
  std::string errors;
  ASSERT_TRUE(ParseDescriptorText(text, descriptor, errors)) << errors;
  // The check gets the raw text as well as the parsed value, so the text must be passed exactly as
  // read from the file.
  EXPECT_TRUE(BootstrapSignatureCheck(descriptor, text));
  EXPECT_EQ(descriptor["upi2"], Manifest(kMedia / "setup.xml")["Bundle"]["Identity"]["UPI2"]);
}

TEST_F(SampleMedia, BootstrapDataLoadsAndValidatesWithoutAnyRecordedError) {
  // The bootstrap data is read beside the running program: a copy of the
  // media with the core probe in the place of Setup.
  testkit::TempDir dir;
  const fs::path media = dir.path() / "media";
  fs::copy(kMedia, media, fs::copy_options::recursive);
  // The copied media already holds a Setup, so the copy must be allowed to overwrite it. Only the
  // copy changes; kMedia stays as built.
  fs::copy_file(CORE_PROBE, media / "Setup", fs::copy_options::overwrite_existing);
  // These three variables point temporary files, the registry and the system root into the test's
  // own folder. They must be set before the program starts, since it takes its environment from
  // this process.
  const testkit::ScopedEnv tmp("TMPDIR", dir.path().string());
  const testkit::ScopedEnv registry("NORVANE_REGISTRY", (dir.path() / "registry.sqlite").string());
  const testkit::ScopedEnv systemRoot("NORVANE_SYSTEM_ROOT", dir.path().string());

  const testkit::ProgramRun run =
      testkit::RunProgram((media / "Setup").string(), {"Setup", "data.initdata", "--silent"});

  // Asserted before parsing: without a successful run there may be no JSON on standard output to
  // examine.
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const Json::Value printed = ParseJson(run.out);
  const Json::Value& data = printed["result"];
  EXPECT_EQ(data["rc"], 0) << run.out;
  EXPECT_EQ(printed["errors"], Json::Value(Json::arrayValue)) << printed["errorTexts"];
  EXPECT_EQ(data["environment"], "stg");
  EXPECT_EQ(data["staticTarnVersion"], Manifest(kMedia / "TARN" / "pkg.tarn.xml")["Package"]["Identity"]["BuildNumber"]);
}

TEST_F(SampleMedia, EveryProgramIsSignedByTheDeployedSigner) {
  const W::SigningSettings settings = W::LoadSigningSettings();
  // Signatures are checked against these roots, so an empty list stops the test before the loop.
  ASSERT_FALSE(settings.trustedRoots.empty());
  for (const char* program : {"Setup", "TARN/DownloadManager.exe", "TARN/NvTARN-installer.exe"}) {
    const W::SignatureCheck check = W::VerifyFileSignature(kMedia / program, settings);
    EXPECT_EQ(check.result, W::S_OK) << program;
    // Comparing whole lists demands that the deployment names exactly one signer and that this
    // file carries it.
    EXPECT_EQ(settings.signerSubjects, std::vector<std::string>{check.signerSubject}) << program;
    EXPECT_EQ(ModeOf(kMedia / program), 0755u) << program;
  }
}

TEST_F(SampleMedia, PackageInstallerUnpacksASignedRecordingEngine) {
  testkit::TempDir dir;
  const fs::path record = dir.path() / "engine.json";
  // Set before both runs so that the unpacked engine inherits it and writes its record there.
  const testkit::ScopedEnv recordTo("NVCHILD_RECORD", record.string());
  const std::string folder = dir.path().string();

  // The list holds the full argument vector, so the program's name comes first. The same temporary
  // folder is given as the install prefix and as the XML file path.
  const testkit::ProgramRun unpack = testkit::RunProgram(
      (kMedia / "TARN" / "NvTARN-installer.exe").string(),
      {"NvTARN-installer.exe", "--mode", "unattended", "--prefix", folder, "--xmlFilePath", folder, "--useService", "0"});

  ASSERT_EQ(unpack.exit_status, 0) << unpack.err;
  const fs::path engine = dir.path() / "Installer.exe";
  // The signature is checked on the unpacked file, before it is run, and not on the installer that
  // carried it.
  EXPECT_EQ(W::VerifyFileSignature(engine, W::LoadSigningSettings()).result, W::S_OK);
  const testkit::ProgramRun run = testkit::RunProgram(engine.string(), {"Installer.exe", "--silent"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  // Index 0 is the program name, so the first real argument is at 1.
  EXPECT_EQ(ParseJson(testkit::ReadFile(record))["argv"][1].asString(), "--silent");
}

TEST_F(SampleMedia, EnginePackageVersionAndUpgradeCodeAgreeEverywhere) {
  const Json::Value identity = Manifest(kMedia / "TARN" / "pkg.tarn.xml")["Package"]["Identity"];
  std::string tarnver;
  ASSERT_EQ(BS_Setup::ReadKwzverXmlFile((kMedia / "TARN" / "tarnver.xml").wstring(), &tarnver, nullptr), 0);
  // The build number from one XML file must equal the version read from the other, as text: "1.0"
  // and "1.00" would differ.
  EXPECT_EQ(identity["BuildNumber"].asString(), tarnver);
  EXPECT_EQ(identity["UpgradeCode"], deploymentJson_["services"]["upgradeCodes"]["0"]["Windows"]);
}

TEST_F(SampleMedia, StringsHoldEveryKeyTheBootstrapperShowsInEnglish) {
  TiXmlDocument document;
  ASSERT_EQ(BS_Setup::OpenXmlFile((kMedia / "TARN" / "strings.xml").wstring(), document), 0);
  const TiXmlElement* english = document.RootElement()->FirstChildElement("Language");
  ASSERT_NE(english, nullptr);
  EXPECT_STREQ(english->Attribute("id"), "en-US");
  std::vector<std::string> keys;
  // Only the first Language element is walked, which the check above requires to be en-US.
  for (const TiXmlElement* text = english->FirstChildElement("String"); text; text = text->NextSiblingElement("String")) {
    EXPECT_FALSE(BS_Setup::GetElementText(text).empty()) << text->Attribute("id");
    keys.push_back(text->Attribute("id"));
  }
  // Comparing the full list also catches an added, repeated or reordered key, not just a missing
  // one.
  EXPECT_EQ(keys, (std::vector<std::string>{"PreparingForInstallation", "CancelingInstallation", "ErrorWhilePreparing",
                                             "ErrorNoConnection", "UnableToInstallDialogHeader", "OkButton"}));
}

TEST_F(SampleMedia, ServicesStayOnLoopbackAndSecretsAreTheOwnersAlone) {
  const Json::Value& services = deploymentJson_["services"];
  // Collects seven addresses: one for downloads, and three environments for each of two services.
  // A missing entry reads as empty text and then fails the prefix check.
  std::vector<std::string> addresses{services["download"].asString()};
  for (const char* service : {"component", "manifest"}) {
    for (const char* environment : {"prd", "stg", "dev"}) addresses.push_back(services[service][environment].asString());
  }
  // The colon after the address belongs to the prefix: it ends the host part there and requires a
  // port to follow.
  for (const std::string& address : addresses) EXPECT_EQ(address.rfind("http://127.0.0.1:", 0), 0u) << address;
  EXPECT_EQ(ModeOf(kSample / "deployment.json"), 0600u);
  // A folder needs the execute bit for its files to be reached, hence 0700 here and 0600 for the
  // files.
  EXPECT_EQ(ModeOf(kSample / "keys"), 0700u);
  for (const char* key : {"root.key", "signer.key", "descriptor-keys.json"}) {
    EXPECT_EQ(ModeOf(kSample / "keys" / key), 0600u) << key;
  }
}

TEST_F(SampleMedia, DialogPictureIsACompletePngOfTheSizeItsNameGives) {
  const std::string png = testkit::ReadFile(kMedia / "TARN" / "Norvane_dialog_512x512.png");
  ASSERT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // Reads four bytes, highest first: 00 00 02 00 gives 512. The cast to unsigned char keeps bytes
  // from 0x80 up from being sign-extended and spoiling the higher bits.
  const auto be32 = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(png[at + i]);
    return value;
  };
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string pixels;
  std::vector<std::string> kinds;
  // Chunks start after the 8-byte signature. Each has a 4-byte length, a 4-byte kind, the data and
  // a 4-byte checksum, so 12 bytes besides the data. The 13-byte IHDR at 8 puts the next chunk at
  // 33.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = be32(at);
    // Must come before the data and checksum are read: be32 indexes the string without a bounds
    // check.
    ASSERT_LE(at + 12 + length, png.size());
    const std::string kind = png.substr(at + 4, 4);
    const std::string data = png.substr(at + 8, length);
    // The checksum covers the kind and the data but not the length, so the second call continues
    // from the first one's result. IEND has no data, yet its pointer is not null; for a null
    // pointer crc32 would drop the running value.
    const auto crc = static_cast<std::uint32_t>(
        crc32(crc32(0, reinterpret_cast<const Bytef*>(kind.data()), 4), reinterpret_cast<const Bytef*>(data.data()),
              static_cast<uInt>(data.size())));
    EXPECT_EQ(crc, be32(at + 8 + length)) << kind;
    if (kind == "IHDR") {
      width = be32(at + 8);
      height = be32(at + 12);
      EXPECT_EQ(data.substr(8, 2), std::string("\x08\x02", 2)) << "8-bit RGB";
    }
    // Image data forms one zlib stream even when split over chunks, so the parts are joined before
    // they are unpacked.
    if (kind == "IDAT") pixels += data;
    kinds.push_back(kind);
    at += 12 + length;
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  EXPECT_EQ(width, 512u);
  EXPECT_EQ(height, 512u);
  // Every row: its filter byte and three bytes a pixel.
  std::string rows(std::size_t{512} * (1 + 3 * 512), '\0');
  // On entry this is the room available, 512 rows of 1537 bytes or 786944; uncompress replaces it
  // with the number written. More data than that would not give Z_OK, and less is caught by the
  // size comparison at the end.
  uLongf size = rows.size();
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(rows.data()), &size, reinterpret_cast<const Bytef*>(pixels.data()),
                       pixels.size()),
            Z_OK);
  EXPECT_EQ(size, rows.size());
}

}  // namespace
