// The engine-package version decision of the workflow object: which copy of
// the installer engine runs (installed, media or online), with its backup,
// and whether it runs as administrator. The decision reads the files beside
// the program, the registry and the component service, so it runs in the
// probe inside a media folder of the test's own.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/setup.h"
#include "win/utf8.h"
#include "workflow_media.h"

namespace {

using namespace workflow_test;

struct Choice {
  int source;
  std::string version;
};

void ExpectChoice(const Json::Value& packages, const std::optional<Choice>& expected, const std::string& what) {
  if (!expected) {
    EXPECT_FALSE(packages.isMember("0")) << what << ": " << JsonText(packages);
    return;
  }
  EXPECT_EQ(packages["0"]["source"].asInt(), expected->source) << what;
  EXPECT_EQ(packages["0"]["version"].asString(), expected->version) << what;
}

// --- Local media ----------------------------------------------------------------

struct LocalCase {
  const char* name;
  std::string media;                     // the media package's build
  std::optional<std::wstring> installed; // the installed engine's version
  std::optional<std::string> server;     // the service's build; none: the service fails
  std::string configuration;             // the product manifest's Configuration
  int installSource;
  Choice chosen;
  std::optional<Choice> fallback;
};

ProbeOutcome DecideOnMedia(WorkflowMedia& media, const LocalCase& row) {
  media.LocalMedia(row.media, row.configuration);
  // "prd" lets the component service be asked.
  media.WriteDescriptor(Descriptor("prd", row.media));
  if (row.installed) media.Install(*row.installed, media.InstalledFolder());
  Json::Value paths;
  paths[ComponentPath("prd")] = row.server ? ComponentAnswer(*row.server) : Answer("busy", 500);
  media.Serve(paths);
  return media.Init();
}

TEST(LocalDecision, ChoosesTheHighestCandidateAndKeepsABackup) {
  const std::string always = AlwaysInstallProperty("1");
  const LocalCase cases[] = {
      {"media only", "1.0.0.0", std::nullopt, std::nullopt, "", kMedia, {kMediaSource, "1.0.0.0"}, std::nullopt},
      {"installed higher", "1.1.0.0", L"1.2.0.0", std::nullopt, "", kInstalled, {kMachineSource, "1.2.0.0"},
       Choice{kMediaSource, "1.1.0.0"}},
      {"installed higher than the backup of an always-install product", "1.1.0.0", L"1.2.0.0", std::nullopt, always,
       kInstalled, {kMachineSource, "1.2.0.0"}, Choice{kMediaSource, "1.1.0.0"}},
      {"installed equal to the service's build", "1.0", L"2.0", "2.0", "", kInstalled, {kMachineSource, "2.0"},
       Choice{kServerSource, "2.0"}},
      {"always-install product refuses the installed engine of the backup's version", "1.0", L"2.0", "2.0", always,
       kOnline, {kServerSource, "2.0"}, Choice{kServerSource, "2.0"}},
      {"a tie keeps the media", "2.0", L"2.0", std::nullopt, "", kMedia, {kMediaSource, "2.0"},
       Choice{kMachineSource, "2.0"}},
      {"a tie keeps the installed engine ahead of the service", "1.0", L"2.0", "2.0", "", kInstalled,
       {kMachineSource, "2.0"}, Choice{kServerSource, "2.0"}},
      {"2.0 equals 2.0.0", "2.0", L"2.0.0", std::nullopt, "", kMedia, {kMediaSource, "2.0"},
       Choice{kMachineSource, "2.0.0"}},
      {"2.10 is above 2.9", "2.9", std::nullopt, "2.10", "", kOnline, {kServerSource, "2.10"},
       Choice{kMediaSource, "2.9"}},
  };
  for (const LocalCase& row : cases) {
    SCOPED_TRACE(row.name);
    WorkflowMedia media;
    const ProbeOutcome outcome = DecideOnMedia(media, row);
    const Json::Value& result = outcome.result;
    ASSERT_EQ(result["rc"].asInt(), 0) << AllLines(outcome);
    EXPECT_TRUE(result["localMedia"].asBool());
    EXPECT_EQ(result["installSource"].asInt(), row.installSource);
    ExpectChoice(result["packageSources"], row.chosen, "chosen");
    ExpectChoice(result["fallbackSources"], row.fallback, "backup");
    // The installed engine's folder is kept whatever runs; the worker step
    // replaces it for media and online packages.
    const std::string engineFolder = row.installed ? media.InstalledFolder().string() : "";
    EXPECT_EQ(result["engineFolder"].asString(), engineFolder);
    EXPECT_EQ(result["enginePath"].asString(),
              row.installed ? (media.InstalledFolder() / "Installer.exe").string() : "Installer.exe");
    BS_Setup::VersionNumber version;
    ASSERT_TRUE(BS_Setup::ParseVersionNumber(row.chosen.version, version));
    EXPECT_EQ(result["engineVersion"].asString(), BS_Setup::VersionNumberToString(version));

    const Json::Value& properties = result["properties"];
    EXPECT_EQ(properties["bootstrap_media_tarn_version"].asString(), row.media);
    EXPECT_EQ(properties["bootstrap_installed_tarn_version"].asString(),
              row.installed ? Norvane::Text::WideToUtf8Lossy(*row.installed) : "");
    EXPECT_EQ(properties["bootstrap_online_tarn_version"].asString(), row.server.value_or(""));
    EXPECT_EQ(Recorded(outcome, "BS_ERROR_318"), !row.server) << outcome.errorTexts;
    const std::string names[] = {"Unknown", "Installed TARN", "Media", "Online"};
    EXPECT_TRUE(Logged(outcome, Line("INFO", "Norvane::Setup::CompareTARNPackageVersions",
                                     {"==> TARN is to be launched by", names[row.installSource]})));
  }
}

TEST(LocalDecision, AFailingServiceIsRecordedAndTheDecisionGoesOn) {
  WorkflowMedia media;
  const ProbeOutcome outcome = DecideOnMedia(
      media, {"", "1.0.0.0", std::nullopt, std::nullopt, "", kMedia, {kMediaSource, "1.0.0.0"}, std::nullopt});
  EXPECT_EQ(outcome.result["rc"].asInt(), 0);
  EXPECT_EQ(outcome.errors, std::vector<std::string>{"BS_ERROR_318"});
  EXPECT_EQ(outcome.errorTexts, "failed to call latest component API");
  EXPECT_EQ(media.RequestsTo(ComponentPath("prd")).size(), 1u);
}

TEST(LocalDecision, UpdatesFollowTheEnvironmentTheFlagsAndTheInstallType) {
  const struct {
    const char* name;
    const char* environment;
    const char* installType;
    std::vector<std::string> arguments;
    std::optional<std::string> allowUpdate;
    bool enabled;
  } cases[] = {
      {"production", "prd", "", {}, std::nullopt, true},
      {"production without updates", "prd", "", {"--noupdate"}, std::nullopt, false},
      {"bypass in capitals", "prd", "", {"--noupdate"}, "TRUE", true},
      {"bypass other than true", "prd", "", {"--noupdate"}, "yes", false},
      {"staging install", "stg", "install", {}, std::nullopt, true},
      {"install type is exact", "stg", "Install", {}, std::nullopt, false},
      {"development", "dev", "", {}, std::nullopt, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    WorkflowMedia media;
    const testkit::ScopedEnv allowUpdate("TARN_ALLOWUPDATE", row.allowUpdate);
    media.LocalMedia("1.0.0.0");
    Json::Value descriptor = Descriptor(row.environment);
    descriptor["install_type"] = row.installType;
    media.WriteDescriptor(descriptor);
    Json::Value paths;
    paths[ComponentPath(row.environment)] = ComponentAnswer("9.0.0.0");
    media.Serve(paths);
    const ProbeOutcome outcome = media.Init(row.arguments);
    ASSERT_EQ(outcome.result["rc"].asInt(), 0) << AllLines(outcome);
    EXPECT_EQ(media.RequestsTo(ComponentPath(row.environment)).size(), row.enabled ? 1u : 0u);
    EXPECT_EQ(outcome.result["installSource"].asInt(), row.enabled ? kOnline : kMedia);
    EXPECT_TRUE(Logged(outcome, Line("DEBUG", "Norvane::Setup::IsTARNUpdateEnabled",
                                     {"==> bEnableTARNUpdate: ", row.enabled ? "1" : "0"})));
  }
}

// --- Failed decisions -------------------------------------------------------------

TEST(FailedDecision, NoEngineToRunFailsThePreparationInsteadOfGuessing) {
  const struct {
    const char* name;
    const char* mediaManifest;  // null: none
    std::optional<std::wstring> installed;
    bool withLocation;
  } cases[] = {
      {"media manifest unreadable, nothing installed", "<Package><Identity>", std::nullopt, false},
      {"media manifest missing, nothing installed", nullptr, std::nullopt, false},
      {"installed engine without a location", "<Package/>", L"2.0.0.0", false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    WorkflowMedia media;
    media.LocalMedia("");
    if (row.mediaManifest) media.media().Write("TARN/pkg.tarn.xml", row.mediaManifest);
    if (row.installed) media.Install(*row.installed, std::nullopt);
    const ProbeOutcome outcome = media.Init();
    EXPECT_EQ(outcome.result["rc"].asInt(), 2) << AllLines(outcome);
    EXPECT_EQ(outcome.result["installSource"].asInt(), kUnknown);
    EXPECT_EQ(outcome.result["enginePath"].asString(), "Unknown");
    EXPECT_TRUE(Recorded(outcome, "BS_ERROR_801")) << outcome.errorTexts;
    const std::vector<Json::Value> dialogs = media.Dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0]["content"].asString(), "Something failed.");
    EXPECT_FALSE(outcome.result["analyticsInitialized"].asBool());
  }
}

TEST(FailedDecision, AnUnreadableProductManifestStopsTheInstalledEngine) {
  WorkflowMedia media;
  media.LocalMedia("1.0.0.0");
  media.media().Write("setup.xml", "<Bundle><Configuration>");
  media.Install(L"2.0.0.0", media.InstalledFolder());
  const ProbeOutcome outcome = media.Init();
  EXPECT_EQ(outcome.result["rc"].asInt(), 2) << AllLines(outcome);
  EXPECT_EQ(outcome.errors, std::vector<std::string>{"BS_ERROR_307"});
  EXPECT_EQ(outcome.errorTexts, "failed to read manifest xml");
  const std::string path = (media.folder() / "setup.xml").string();
  EXPECT_TRUE(Logged(outcome, Line("ERROR", "Norvane::Setup::CanExecuteTARNFromInstalledLocation",
                                   {"converting manifest xml to json failed for:", path})));
  EXPECT_TRUE(Logged(outcome, Line("FATAL", "Norvane::Setup::init",
                                   {"ERROR! Preparing the installation failed. e.what()=[",
                                    "ERROR! Converting manifest xml to json failed: " + path, "]."})));
  const std::vector<Json::Value> dialogs = media.Dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0]["content"].asString(), "Something failed.");
}

// --- Web install --------------------------------------------------------------------

// The manifest service hands out an archive with the product manifest and,
// unless null, the engine package's manifest.
ProbeOutcome DecideOnline(WorkflowMedia& media, const char* enginePackage,
                          const std::optional<std::wstring>& installed) {
  std::vector<std::pair<std::string, std::string>> files = {{"setup.xml", ProductManifestXml()}};
  if (enginePackage) files.emplace_back("TARN/pkg.tarn.xml", enginePackage);
  Json::Value paths;
  paths[ManifestPath("dev", false)] = WorkflowMedia::ZipAnswer(media.environment().WriteZip("manifest.zip", files));
  media.Serve(paths);
  if (installed) media.Install(*installed, media.InstalledFolder());
  return media.Init();
}

TEST(WebDecision, TheInstalledEngineWinsTiesAndLosesToANewerPackage) {
  const std::string online = EnginePackageXml(kServerUpi2, "3.1");
  const struct {
    const char* name;
    std::optional<std::wstring> installed;
    int installSource;
    Choice chosen;
    std::optional<Choice> fallback;
  } cases[] = {
      {"installed equal", L"3.1", kInstalled, {kMachineSource, "3.1"}, std::nullopt},
      {"installed higher", L"3.2", kInstalled, {kMachineSource, "3.2"}, std::nullopt},
      {"installed lower", L"3.0", kOnline, {kServerSource, "3.1"}, Choice{kMachineSource, "3.0"}},
      {"nothing installed", std::nullopt, kOnline, {kServerSource, "3.1"}, std::nullopt},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    WorkflowMedia media;
    const ProbeOutcome outcome = DecideOnline(media, online.c_str(), row.installed);
    const Json::Value& result = outcome.result;
    ASSERT_EQ(result["rc"].asInt(), 0) << AllLines(outcome);
    EXPECT_FALSE(result["localMedia"].asBool());
    EXPECT_EQ(result["installSource"].asInt(), row.installSource);
    ExpectChoice(result["packageSources"], row.chosen, "chosen");
    ExpectChoice(result["fallbackSources"], row.fallback, "backup");
    EXPECT_EQ(result["enginePath"].asString(),
              row.installed ? (media.InstalledFolder() / "Installer.exe").string() : "Installer.exe");
    EXPECT_EQ(result["properties"]["bootstrap_online_tarn_version"].asString(), "3.1");
    EXPECT_TRUE(outcome.errors.empty()) << outcome.errorTexts;
  }
}

TEST(WebDecision, AnOnlinePackageItCannotUseFailsThePreparation) {
  const std::string withDependencies =
      EnginePackageXml(kServerUpi2, "3.1", "<Dependencies><Dependency upi2=\"{X}\"/></Dependencies>");
  const struct {
    const char* name;
    std::optional<std::string> enginePackage;
    int rc;
    const char* line;
  } cases[] = {
      {"dependencies", withDependencies, 3050,
       "Online manifest of TARN is incompatible with Bootstrap. Stopping execution"},
      {"engine manifest missing", std::nullopt, 5, "Unable to parse online manifest of TARN. Stopping execution"},
      {"engine manifest empty", "", 2, "Unable to parse online manifest of TARN. Stopping execution"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    WorkflowMedia media;
    const ProbeOutcome outcome = DecideOnline(media, row.enginePackage ? row.enginePackage->c_str() : nullptr, L"1.0");
    EXPECT_EQ(outcome.result["rc"].asInt(), row.rc) << AllLines(outcome);
    EXPECT_EQ(outcome.result["installSource"].asInt(), kUnknown);
    EXPECT_TRUE(Logged(outcome, Line("ERROR", "Norvane::Setup::CompareTARNPackageVersions", {row.line})));
    EXPECT_TRUE(Recorded(outcome, "BS_ERROR_801")) << outcome.errorTexts;
    const std::vector<Json::Value> dialogs = media.Dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0]["content"].asString(), "Something failed.");
  }
}

// --- Run as administrator -------------------------------------------------------

TEST(RunAsAdmin, FollowsTheProductManifestsSwitch) {
  const struct {
    const char* configuration;
    bool runAsAdmin;
  } cases[] = {
      {"<AdditionalBundleInfo><runTARNAsAdmin>True</runTARNAsAdmin></AdditionalBundleInfo>", true},
      {"<AdditionalBundleInfo><runTARNAsAdmin>true</runTARNAsAdmin></AdditionalBundleInfo>", true},
      {"<AdditionalBundleInfo><runTARNAsAdmin>yes</runTARNAsAdmin></AdditionalBundleInfo>", false},
      {"<AdditionalBundleInfo><runTARNAsAdmin>1</runTARNAsAdmin></AdditionalBundleInfo>", false},
      {"<AdditionalBundleInfo><other>true</other></AdditionalBundleInfo>", false},
      {"", false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.configuration);
    WorkflowMedia media;
    media.LocalMedia("1.0.0.0", row.configuration);
    const ProbeOutcome outcome = media.Init();
    ASSERT_EQ(outcome.result["rc"].asInt(), 0) << AllLines(outcome);
    EXPECT_EQ(outcome.result["runAsAdmin"].asBool(), row.runAsAdmin);
  }
}

// --- The dependency rule ------------------------------------------------------------

TEST(PackageDependencies, OnlyNamedDependenciesCount) {
  const struct {
    const char* manifest;
    bool dependencies;
  } cases[] = {
      {"{}", false},
      {R"({"Package": "text"})", false},
      {R"({"Package": {"Identity": {}}})", false},
      {R"({"Package": {"Dependencies": null}})", false},
      {R"({"Package": {"Dependencies": ""}})", false},
      {R"({"Package": {"Dependencies": {}}})", false},
      {R"({"Package": {"Dependencies": []}})", false},
      {R"({"Package": {"Dependencies": {"Dependency": []}}})", false},
      {R"({"Package": {"Dependencies": {"Dependency": {"upi2": "{X}"}}}})", true},
      {R"({"Package": {"Dependencies": {"Dependency": [{"upi2": "{X}"}, {"upi2": "{Y}"}]}}})", true},
      {R"({"Package": {"Dependencies": "{X}"}})", true},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(Norvane::Setup::DoesTARNPackageContainDependencies(ParseJson(row.manifest)), row.dependencies)
        << row.manifest;
  }
}

}  // namespace
