// A media folder prepared for the workflow object's preparation: UI strings,
// a signed descriptor, optionally the product manifest and the engine package
// of local media, an installed engine in the registry, and the component and
// manifest services on a loopback server. Init() runs the preparation in the
// probe; dialogs are recorded, not shown.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "core/bootstrap_signature.h"
#include "probe_media.h"
#include "testkit/loopback_server.h"
#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"
#include "win/registry.h"

namespace workflow_test {

namespace fs = std::filesystem;

constexpr const char* kKeyTable = kTestDescriptorKeyTable;
constexpr char kProductUpi2[] = "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";
// The deployment's upgrade code of the engine package (update_test_env.h).
constexpr const char* kEngineCode = kDeployedEngineUpgradeCode;
constexpr char kMediaUpi2[] = "{11111111-1111-1111-1111-111111111111}";
constexpr char kServerUpi2[] = "{22222222-2222-2222-2222-222222222222}";

constexpr char kEnglish[] =
    R"(<String id="ErrorWhilePreparing">Something failed.</String>)"
    R"(<String id="ErrorNoConnection">No connection.</String>)"
    R"(<String id="OkButton">Close</String>)"
    R"(<String id="UnableToInstallDialogHeader">Cannot install</String>)";
constexpr char kFixedPreparingText[] =
    "An error occurred while preparing the installation. Please contact Norvane Support.";

// Installer sources as the probe reports them.
enum : int { kUnknown = 0, kInstalled = 1, kMedia = 2, kOnline = 3 };
// Package sources as the probe reports them.
enum : int { kMachineSource = 0, kMediaSource = 1, kServerSource = 2 };

inline std::string EnginePackageXml(const std::string& upi2, const std::string& build, const std::string& more = "") {
  return "<Package><Identity><UPI2>" + upi2 + "</UPI2><UpgradeCode>" + kEngineCode + "</UpgradeCode><BuildNumber>" +
         build + "</BuildNumber></Identity>" + more + "</Package>";
}

constexpr char kProductIdentity[] =
    "<PLC>Estimating</PLC><DisplayName>Norvane Estimator</DisplayName>"
    "<UPI2>{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}</UPI2><Release>2025</Release>";

inline std::string ProductManifestXml(const std::string& configuration = "",
                                      const std::string& identity = kProductIdentity) {
  return "<Bundle><Identity>" + identity + "</Identity><Configuration>" + configuration + "</Configuration></Bundle>";
}

inline std::string AlwaysInstallProperty(const std::string& value) {
  return R"(<Properties><Property property="OSI_ALWAYS_INSTALL" defaultValue=")" + value + R"("/></Properties>)";
}

// A descriptor that loads and validates; tests change the members they are about.
inline Json::Value Descriptor(const std::string& environment = "dev", const std::string& tarnver = "1.0.0.0") {
  Json::Value descriptor(Json::objectValue);
  descriptor["env"] = environment;
  descriptor["upi2"] = kProductUpi2;
  descriptor["tarnver"] = tarnver;
  descriptor["kwzVersion"]["win"] = "C:/Norvane/TARN/";
  return descriptor;
}

inline std::string JsonText(const Json::Value& value) { return Json::writeString(Json::StreamWriterBuilder(), value); }

// One answer of the loopback server.
inline Json::Value Answer(const std::string& body, int status = 200) {
  Json::Value answer;
  answer["status"] = status;
  answer["body"] = body;
  return answer;
}

// The component service's reply offering the engine package in `build`.
inline Json::Value ComponentAnswer(const std::string& build) {
  Json::Value entry;
  entry["upgradeCode"] = kEngineCode;
  entry["upi2"] = kServerUpi2;
  entry["buildNumber"] = build;
  Json::Value reply(Json::arrayValue);
  reply.append(entry);
  return Answer(JsonText(reply));
}

inline std::string ComponentPath(const std::string& environment) {
  return "/" + environment + "/compsvc/componentService/multicomponent/latest/v1";
}
inline std::string ManifestPath(const std::string& environment, bool withBundle) {
  return "/" + environment + "/manifest/manifestService/manifestDownload/" + (withBundle ? "v3/" : "v2/");
}

inline std::string AllLines(const ProbeOutcome& outcome) {
  std::string all;
  for (const std::string& line : outcome.logLines) all += line + "\n";
  return all + outcome.err;
}

inline bool Recorded(const ProbeOutcome& outcome, const std::string& code) {
  return std::find(outcome.errors.begin(), outcome.errors.end(), code) != outcome.errors.end();
}

class WorkflowMedia {
 public:
  WorkflowMedia() {
    media_.environment().WriteDeployment("", DeploymentMore());
    WriteStrings();
    WriteDescriptor(Descriptor());
  }

  ProbeMedia& media() { return media_; }
  UpdateTestEnvironment& environment() { return media_.environment(); }
  fs::path folder() const { return media_.folder(); }

  void WriteStrings() const {
    media_.Write("TARN/strings.xml", std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<BootstrapStrings>"
                                                 "<Language id=\"en-US\">") +
                                         kEnglish + "</Language></BootstrapStrings>");
  }

  void WriteDescriptor(const Json::Value& descriptor) const {
    Json::StreamWriterBuilder writer;
    writer["emitUTF8"] = true;
    std::string signedText;
    std::string error;
    const std::string environment = descriptor["env"].isString() ? descriptor["env"].asString() : "";
    EXPECT_TRUE(SignDescriptorText(Json::writeString(writer, descriptor) + "\n", ParseJson(kKeyTable), environment,
                                   signedText, error))
        << error;
    media_.Write("TARN/bootstrap.json", signedText);
  }

  // Local media: the product manifest, the engine package's installer and its
  // manifest (no manifest when `build` is empty).
  void LocalMedia(const std::string& build, const std::string& configuration = "") const {
    media_.Write("setup.xml", ProductManifestXml(configuration));
    media_.Write("TARN/NvTARN-installer.exe", "installer");
    if (!build.empty()) media_.Write("TARN/pkg.tarn.xml", EnginePackageXml(kMediaUpi2, build));
  }

  // The installed engine's registry values; no location when it is empty.
  void Install(const std::wstring& version, const std::optional<fs::path>& location) const {
    namespace W = Norvane::Win;
    W::HKEY key{};
    ASSERT_EQ(W::RegCreateKeyEx(W::HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane\\TARN", 0, W::KEY_ALL_ACCESS, &key, nullptr),
              0);
    const auto set = [&](const wchar_t* name, const std::wstring& text) {
      const std::vector<W::BYTE> data = W::EncodeRegString(text);
      EXPECT_EQ(W::RegSetValueEx(key, name, W::REG_SZ, data.data(), static_cast<W::DWORD>(data.size())), 0);
    };
    set(L"Version", version);
    if (location) set(L"Location", location->wstring());
    W::RegCloseKey(key);
  }
  fs::path InstalledFolder() { return environment().systemRoot() / "Program Files" / "Norvane" / "NvTARN"; }

  // The services of every environment on one loopback server answering `paths`.
  void Serve(const Json::Value& paths) {
    Json::Value config;
    config["paths"] = paths;
    const fs::path configFile = files_.WriteFile("server.json", JsonText(config));
    server_.reset();
    fs::remove(files_.path() / "requests.jsonl");
    server_ = std::make_unique<testkit::LoopbackServer>(files_.path() / "requests.jsonl", configFile);
    media_.environment().WriteDeployment(server_->Url(""), DeploymentMore());
  }
  // The manifest archive with `files`, served for every environment.
  static Json::Value ZipAnswer(const fs::path& archive) {
    Json::Value answer;
    answer["body_file"] = archive.string();
    answer["content_type"] = "application/zip";
    return answer;
  }
  std::vector<Json::Value> RequestsTo(const std::string& path) const {
    std::vector<Json::Value> found;
    if (!server_) return found;
    for (const Json::Value& request : server_->Requests()) {
      if (request["path"].asString() == path) found.push_back(request);
    }
    return found;
  }

  ProbeOutcome Init(const std::vector<std::string>& arguments = {}) const {
    ProbeOutcome outcome = media_.Run("setup.init", arguments);
    EXPECT_EQ(outcome.exitStatus, 0) << "the probe ended in order\n" << AllLines(outcome);
    return outcome;
  }

  // The dialogs recorded so far, one JSON object each.
  std::vector<Json::Value> Dialogs() const {
    std::vector<Json::Value> dialogs;
    std::istringstream lines(testkit::ReadFile(dialogRecord_));
    for (std::string line; std::getline(lines, line);) dialogs.push_back(ParseJson(line));
    return dialogs;
  }

 private:
  static std::string DeploymentMore() { return std::string(R"("bootstrap": {"descriptorKeys": )") + kKeyTable + "}"; }

  testkit::TempDir files_;
  ProbeMedia media_;
  std::unique_ptr<testkit::LoopbackServer> server_;
  fs::path dialogRecord_ = files_.path() / "dialogs.jsonl";
  testkit::ScopedEnv dialogs_{"NORVANE_DIALOG_RECORD", dialogRecord_.string()};
  testkit::ScopedEnv locale_{"LC_ALL", "C.utf8"};
  testkit::ScopedEnv allowUpdate_{"TARN_ALLOWUPDATE", std::nullopt};
};

}  // namespace workflow_test
