// The workflow object's preparation: the single-instance lock, the silent
// rule, the install mode, the product manifest from the media or the manifest
// service, the installer information for analytics, and the failures of the
// preparation with their dialogs and records. What looks beside the program
// runs in the probe inside a media folder of the test's own.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/setup.h"
#include "logging/analytics_manager.h"
#include "testkit/program_run.h"
#include "win/unique_fd.h"
#include "win/utf8.h"
#include "workflow_media.h"

namespace {

using namespace workflow_test;

// --- Silent mode and cancellation ------------------------------------------------

TEST(SilentMode, IsChosenByWholeArgumentsOnly) {
  const struct {
    std::vector<std::wstring> arguments;
    bool silent;
  } cases[] = {
      {{L"--silent"}, true},
      {{L"--hide_eula", L"-q"}, true},
      {{}, false},
      {{L"-Q"}, false},
      {{L"--silently"}, false},
      {{L"--manifest", L"/media/setup-quick/setup.xml"}, false},
      {{L"--session_id", L"abc--silent"}, false},
  };
  for (const auto& row : cases) {
    Norvane::Setup setup(nullptr);
    setup.arguments().Parse(row.arguments);
    setup.updateSilentMode();
    EXPECT_EQ(setup.isSilent(), row.silent) << Norvane::Text::WideToUtf8Lossy(setup.arguments().GetArgumentText());
  }
}

TEST(CancelSetup, RecordsEveryCancellationAndKeepsTheFlag) {
  Norvane::Setup setup(nullptr);
  EXPECT_FALSE(setup.isCancelled());
  setup.cancelSetup();
  EXPECT_TRUE(setup.isCancelled());
  setup.cancelSetup();
  EXPECT_TRUE(setup.isCancelled());
  const auto& analytics = Norvane::Bootstrap::AnalyticsManager::GetInstance();
  EXPECT_EQ(analytics.GetErrorCodes(), (std::vector<std::string>{"BS_ERROR_203", "BS_ERROR_203"}));
  EXPECT_EQ(analytics.JoinErrorTexts(), "user cancelled installation###user cancelled installation");
}

// --- The single-instance lock ----------------------------------------------------

class InstanceLock : public ::testing::Test {
 protected:
  fs::path LockFile() { return media_.environment().root() / "tmp" / "norvane_bs_setup.lock"; }
  ProbeOutcome Lock() const {
    ProbeOutcome outcome = media_.Run("setup.lock");
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    return outcome;
  }
  static bool Warned(const ProbeOutcome& outcome) {
    return std::any_of(outcome.logLines.begin(), outcome.logLines.end(), [](const std::string& line) {
      return line.starts_with("WARN|[ Norvane::Setup::hasRunningInstance ]   failed to get instance lock ");
    });
  }

  ProbeMedia media_;
};

TEST_F(InstanceLock, ASecondBootstrapperFindsTheLockHeld) {
  const fs::path fifo = media_.environment().root() / "first.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string program = (media_.folder() / "Setup").string();
  testkit::ProgramRun first;
  std::thread firstInstance([&] { first = testkit::RunProgram(program, {program, "setup.lock", fifo.string()}); });
  {
    // Opening the pipe waits until the first instance holds the lock and
    // waits for the pipe's end.
    const Norvane::Win::UniqueFd holdFirst(::open(fifo.c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(holdFirst);
    const ProbeOutcome second = Lock();
    EXPECT_TRUE(second.result["held"].asBool());
    EXPECT_FALSE(Warned(second));
  }
  firstInstance.join();
  EXPECT_EQ(first.exit_status, 0) << first.err;
  EXPECT_FALSE(ParseJson(first.out)["result"]["held"].asBool()) << first.out;

  // The first instance has ended: its lock is gone, its file stays and is
  // locked again.
  EXPECT_TRUE(fs::is_regular_file(LockFile()));
  const ProbeOutcome third = Lock();
  EXPECT_FALSE(third.result["held"].asBool());
  EXPECT_FALSE(Warned(third));
}

TEST_F(InstanceLock, AnUnusableLockFileIsWarnedAboutAndTheRunGoesOn) {
  const fs::path elsewhere = media_.environment().root() / "elsewhere";
  const struct {
    const char* name;
    std::function<void()> prepare;
    std::optional<std::string> tmpdir;
  } cases[] = {
      {"a folder in its place", [&] { fs::create_directory(LockFile()); }, std::nullopt},
      {"a link in its place", [&] { fs::create_symlink(elsewhere, LockFile()); }, std::nullopt},
      {"no temporary folder", [] {}, (media_.environment().root() / "missing").string()},
      {"another user's file in its place",
       [&] {
         std::ofstream(LockFile()).put('x');
         ASSERT_EQ(::chown(LockFile().c_str(), 65534, 65534), 0);
       },
       std::nullopt},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    if (std::string(row.name).starts_with("another user") && ::geteuid() != 0) continue;  // chown needs root
    fs::remove(LockFile());
    row.prepare();
    std::optional<testkit::ScopedEnv> tmpdir;
    if (row.tmpdir) tmpdir.emplace("TMPDIR", *row.tmpdir);
    const ProbeOutcome outcome = Lock();
    EXPECT_FALSE(outcome.result["held"].asBool());
    EXPECT_TRUE(Warned(outcome)) << AllLines(outcome);
    EXPECT_FALSE(fs::exists(elsewhere)) << "nothing is created through a planted link";
  }
}

TEST_F(InstanceLock, TheLockFileIsPrivate) {
  EXPECT_FALSE(Lock().result["held"].asBool());
  struct stat status {};
  ASSERT_EQ(::stat(LockFile().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
}

// --- Install mode and the product manifest on the media --------------------------

TEST(InstallMode, LocalMediaNeedsTheProductManifestAndTheEngineInstaller) {
  const struct {
    const char* name;
    bool productManifest;
    bool engineInstaller;
    bool localMedia;
  } cases[] = {
      {"both", true, true, true},
      {"no engine installer", true, false, false},
      {"no product manifest", false, true, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    WorkflowMedia media;
    if (row.productManifest) media.media().Write("setup.xml", ProductManifestXml());
    if (row.engineInstaller) media.media().Write("TARN/NvTARN-installer.exe", "installer");
    media.media().Write("TARN/pkg.tarn.xml", EnginePackageXml(kMediaUpi2, "1.0.0.0"));
    const ProbeOutcome outcome = media.Init();
    EXPECT_EQ(outcome.result["localMedia"].asBool(), row.localMedia);
    EXPECT_TRUE(Logged(outcome, Line("INFO", "Norvane::Setup::setLocalMediaInstallMode",
                                     {" -- Executing", row.localMedia ? "local media" : "web", "installation"})));
    // Without a manifest service the web install cannot go on.
    EXPECT_EQ(outcome.result["rc"].asInt() == 0, row.localMedia) << AllLines(outcome);
  }
}

TEST(InstallMode, TheMediaManifestAndItsExtensionAreTakenFromBesideTheProgram) {
  WorkflowMedia media;
  media.LocalMedia("1.0.0.0");
  media.media().Write("setup_ext.xml", "<Extension/>");
  const ProbeOutcome outcome = media.Init();
  ASSERT_EQ(outcome.result["rc"].asInt(), 0) << AllLines(outcome);
  EXPECT_EQ(outcome.result["manifestPath"].asString(), (media.folder() / "setup.xml").string());
  EXPECT_EQ(outcome.result["extensionManifestPath"].asString(), (media.folder() / "setup_ext.xml").string());
  EXPECT_EQ(outcome.result["basePath"].asString(), media.folder().string());
}

// --- The product manifest from the manifest service -----------------------------

class WebManifest : public ::testing::Test {
 protected:
  fs::path DownloadFolder() { return media_.environment().systemRoot() / "Norvane" / "WI" / kProductUpi2; }
  void ServeArchive(bool withBundle, const std::vector<std::pair<std::string, std::string>>& files) {
    Json::Value paths;
    paths[ManifestPath("dev", withBundle)] =
        WorkflowMedia::ZipAnswer(media_.environment().WriteZip("manifest.zip", files));
    media_.Serve(paths);
  }
  void UseBundle(const std::string& bundleId) {
    Json::Value descriptor = Descriptor();
    descriptor["bundleId"] = bundleId;
    media_.WriteDescriptor(descriptor);
  }

  WorkflowMedia media_;
};

TEST(WebManifestFolder, IsTheProductsFolderOrItsBundleFolder) {
  const struct {
    const char* name;
    std::string bundle;
  } cases[] = {{"no bundle", ""}, {"bundle", "bundle-7"}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    WorkflowMedia media;
    const bool withBundle = !row.bundle.empty();
    const std::string prefix = withBundle ? row.bundle + "/" : "";
    Json::Value descriptor = Descriptor();
    if (withBundle) descriptor["bundleId"] = row.bundle;
    media.WriteDescriptor(descriptor);
    Json::Value paths;
    paths[ManifestPath("dev", withBundle)] = WorkflowMedia::ZipAnswer(media.environment().WriteZip(
        "manifest.zip", {{prefix + "setup.xml", ProductManifestXml()},
                         {prefix + "setup_ext.xml", "<Extension/>"},
                         {prefix + "TARN/pkg.tarn.xml", EnginePackageXml(kServerUpi2, "3.1")}}));
    media.Serve(paths);
    const ProbeOutcome outcome = media.Init();
    ASSERT_EQ(outcome.result["rc"].asInt(), 0) << AllLines(outcome);
    EXPECT_EQ(media.RequestsTo(ManifestPath("dev", withBundle)).size(), 1u);
    fs::path folder = media.environment().systemRoot() / "Norvane" / "WI" / kProductUpi2;
    if (withBundle) folder /= row.bundle;
    EXPECT_EQ(fs::path(outcome.result["manifestPath"].asString()), folder / "setup.xml");
    EXPECT_EQ(fs::path(outcome.result["extensionManifestPath"].asString()), folder / "setup_ext.xml");
    EXPECT_EQ(fs::path(outcome.result["basePath"].asString()), folder);
    EXPECT_EQ(fs::path(outcome.result["tarnManifestPath"].asString()), folder / "TARN" / "pkg.tarn.xml");
    EXPECT_EQ(outcome.result["installSource"].asInt(), kOnline);
    EXPECT_TRUE(outcome.errors.empty()) << outcome.errorTexts;
  }
}

TEST_F(WebManifest, AnArchiveWithoutTheProductManifestFails) {
  ServeArchive(false, {{"readme.txt", "nothing here"}});
  const ProbeOutcome outcome = media_.Init();
  EXPECT_EQ(outcome.result["rc"].asInt(), 5);
  const std::string path = (DownloadFolder() / "setup.xml").string();
  EXPECT_TRUE(
      Logged(outcome, Line("FATAL", "Norvane::Setup::resolveManifest", {"ERROR! File, [", path, "] does not exist."})));
  EXPECT_EQ(outcome.errors, std::vector<std::string>{"BS_ERROR_307"});
  EXPECT_EQ(outcome.errorTexts, "manifest xml path does not exist");
  const std::vector<Json::Value> dialogs = media_.Dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0]["content"].asString(), "Something failed.");
}

TEST_F(WebManifest, ABundleIdThatIsNoPlainFolderNameIsRefusedBeforeAnyRequest) {
  for (const char* bundle : {"..", "../elsewhere", "a/b", "a\\b"}) {
    SCOPED_TRACE(bundle);
    ServeArchive(true, {{"setup.xml", ProductManifestXml()}});
    UseBundle(bundle);
    const ProbeOutcome outcome = media_.Init();
    EXPECT_EQ(outcome.result["rc"].asInt(), 2);
    EXPECT_TRUE(media_.RequestsTo(ManifestPath("dev", true)).empty());
    EXPECT_TRUE(Recorded(outcome, "BS_ERROR_307")) << outcome.errorTexts;
    EXPECT_EQ(outcome.result["manifestPath"].asString(), "");
  }
}

// --- Failures of the preparation ----------------------------------------------------

void ForbidInternet() {
  namespace W = Norvane::Win;
  W::HKEY key{};
  ASSERT_EQ(
      W::RegCreateKeyEx(W::HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane\\Privacy", 0, W::KEY_ALL_ACCESS, &key, nullptr), 0);
  const std::vector<W::BYTE> level = W::EncodeRegDword(2);
  ASSERT_EQ(W::RegSetValueEx(key, L"TrustLevel", W::REG_DWORD, level.data(), static_cast<W::DWORD>(level.size())), 0);
  W::RegCloseKey(key);
}

TEST(PreparationFailure, ShowsItsDialogUnlessSilentAndRecordsWhy) {
  const struct {
    const char* name;
    std::function<void(WorkflowMedia&)> prepare;
    std::vector<std::string> arguments;
    int rc;
    std::optional<std::string> dialog;  // none: no dialog
    std::string recorded;
  } cases[] = {
      {"no UI strings", [](WorkflowMedia& m) { fs::remove(m.folder() / "TARN" / "strings.xml"); }, {}, 2,
       kFixedPreparingText, "BS_ERROR_103"},
      {"no UI strings, silent", [](WorkflowMedia& m) { fs::remove(m.folder() / "TARN" / "strings.xml"); }, {"-q"}, 2,
       std::nullopt, "BS_ERROR_103"},
      {"no descriptor", [](WorkflowMedia& m) { fs::remove(m.folder() / "TARN" / "bootstrap.json"); }, {}, 2,
       "Something failed.", "BS_ERROR_308"},
      {"no descriptor, silent", [](WorkflowMedia& m) { fs::remove(m.folder() / "TARN" / "bootstrap.json"); },
       {"--silent"}, 2, std::nullopt, "BS_ERROR_308"},
      {"internet forbidden", [](WorkflowMedia&) { ForbidInternet(); }, {}, 26, "No connection.", ""},
      {"manifest service failing", [](WorkflowMedia& m) { m.Serve(Json::Value(Json::objectValue)); }, {}, 2,
       "Something failed.", ""},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    WorkflowMedia media;
    row.prepare(media);
    const ProbeOutcome outcome = media.Init(row.arguments);
    EXPECT_EQ(outcome.result["rc"].asInt(), row.rc) << AllLines(outcome);
    const std::vector<Json::Value> dialogs = media.Dialogs();
    ASSERT_EQ(dialogs.size(), row.dialog ? 1u : 0u);
    if (row.dialog) {
      EXPECT_EQ(dialogs[0]["content"].asString(), *row.dialog);
    }
    // Whatever failed, the run's summary must not read as a success.
    EXPECT_FALSE(outcome.errors.empty());
    if (!row.recorded.empty()) {
      EXPECT_TRUE(Recorded(outcome, row.recorded)) << outcome.errorTexts;
    }
    EXPECT_FALSE(outcome.result["analyticsInitialized"].asBool());
  }
}

// --- Analytics: the bootstrap values and the installer information --------------

// The first event sent to the analytics service.
Json::Value FirstEvent(const ProbeOutcome& outcome) {
  for (const Json::Value& call : outcome.result["analyticsCalls"]) {
    if (call["operation"].asString() == "TrackEvent") return call["arguments"]["core"];
  }
  return Json::Value();
}

TEST(Analytics, TheBootstrapValuesAreTheFirstEventOfTheSession) {
  WorkflowMedia media;
  media.LocalMedia("1.0.0.0");
  Json::Value descriptor = Descriptor("dev", "1.0.0.0");
  descriptor["state"] = "released";
  descriptor["prodLang"] = "de-DE";
  descriptor["url"] = "https://downloads.example/setup";
  descriptor["sessionId"] = "session-1";
  media.WriteDescriptor(descriptor);
  const ProbeOutcome outcome = media.Init();
  ASSERT_EQ(outcome.result["rc"].asInt(), 0) << AllLines(outcome);
  ASSERT_TRUE(outcome.result["analyticsInitialized"].asBool());
  const std::string signature =
      ParseJson(testkit::ReadFile(media.folder() / "TARN" / "bootstrap.json"))["signature"].asString();
  EXPECT_EQ(FirstEvent(outcome)["Operation"]["operation_meta"]["bootstrap_json"].asString(),
            "upi2:" + std::string(kProductUpi2) + "\"###\"signature:" + signature +
                "\"###\"state:released\"###\"env:dev\"###\"prodLang:de-DE\"###\"url:https://downloads.example/"
                "setup\"###\"tarnver:1.0.0.0");
}

TEST(Analytics, TheInstallerInformationIsReadUpToTheFirstBadElement) {
  const std::string ids = "<PLC>Estimating</PLC><DisplayName>Norvane Estimator</DisplayName>";
  const std::vector<std::string> members = {"target_product_line_name", "target_product_name", "target_product_id",
                                            "target_product_release_id"};
  const struct {
    const char* name;
    std::string manifest;
    std::vector<std::string> values;  // of the members above, in order; "" for none
    std::vector<std::string> errors;
  } cases[] = {
      {"whole identity", ProductManifestXml(), {"Estimating", "Norvane Estimator", kProductUpi2, "2025"}, {}},
      {"root is not a bundle", "<Package><Identity><PLC>x</PLC></Identity></Package>", {"", "", "", ""},
       {"BS_ERROR_307"}},
      {"comment beside the UPI2", ProductManifestXml("", ids + "<UPI2>{A}<!-- note --></UPI2><Release>1</Release>"),
       {"Estimating", "Norvane Estimator", "", ""},
       {}},
      {"no release", ProductManifestXml("", ids + "<UPI2>{A}</UPI2>"), {"Estimating", "Norvane Estimator", "{A}", ""},
       {}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    WorkflowMedia media;
    media.LocalMedia("1.0.0.0");
    media.media().Write("setup.xml", row.manifest);
    Json::Value descriptor = Descriptor();
    descriptor["analytics_id"] = "analytics-1";
    descriptor["download_id"] = "download-1";
    descriptor["portal_session_id"] = "portal-1";
    descriptor["install_type"] = "trial";
    media.WriteDescriptor(descriptor);
    const ProbeOutcome outcome = media.Init();
    ASSERT_EQ(outcome.result["rc"].asInt(), 0) << AllLines(outcome);
    EXPECT_EQ(outcome.errors, row.errors) << outcome.errorTexts;
    const Json::Value meta = FirstEvent(outcome)["Product"]["product_meta"];
    for (std::size_t i = 0; i < members.size(); ++i) {
      EXPECT_EQ(meta[members[i]].asString(), row.values[i]) << members[i] << ": " << JsonText(meta);
    }
    EXPECT_EQ(meta["analytics_id"].asString(), "analytics-1");
    EXPECT_EQ(meta["download_id"].asString(), "download-1");
    EXPECT_EQ(meta["portal_session_id"].asString(), "portal-1");
    EXPECT_EQ(meta["install_type"].asString(), "trial");
  }
}

}  // namespace
