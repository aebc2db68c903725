// The older fetch of the engine package against the loopback server: the
// manifest archive names the payload, the download tool fetches it, and the
// installer program, verified before it runs, unpacks its engine into a fresh
// folder. The steps run in the core probe in a media folder of the test's own.
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "probe_media.h"
#include "testkit/loopback_server.h"
#include "testkit/scoped_settings.h"
#include "testkit/test_signing.h"

namespace {

namespace fs = std::filesystem;

// The scenario hands this to the product under test and the manifest archive carries it too, so
// finding it in the logged manifest request shows that the product's own value was sent.
constexpr char kUpi2[] = "{5A6B7C8D-1E2F-3A4B-5C6D-7E8F9A0B1C2D}";
constexpr char kManifestService[] = "/prd/manifest/manifestService/manifestDownload/v2/";
// One name serves as the last part of each payload address, the name the downloaded file must
// keep, and the name of the media's installer, so the expectations move together if it changes.
constexpr char kInstallerName[] = "NvTARN-installer.exe";
constexpr char kDownloadKWZ[] = "Norvane::Setup::downloadKWZ";
constexpr char kDownloadTARNPackage[] = "Norvane::Setup::DownloadTARNPackage";

// A null or missing list gives an empty vector, so a comparison with expected strings fails
// cleanly instead of throwing.
std::vector<std::string> Strings(const Json::Value& list) {
  std::vector<std::string> strings;
  for (const Json::Value& item : list) strings.push_back(item.asString());
  return strings;
}

// The names are sorted because a folder is listed in no fixed order. A missing folder gives an
// empty list through the error code, so an empty result says that nothing lies there, not that the
// folder exists.
std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Compared without printing: the files are programs.
bool SameBytes(const fs::path& file, const std::string& bytes) {
  // The regular-file check keeps a missing file or a folder from counting as equal, even when the
  // expected bytes are empty.
  const std::string read = testkit::ReadFile(file);
  return fs::is_regular_file(file) && read == bytes;
}

// The whole argument vector, program path first, so a comparison also fails on an extra, missing
// or reordered argument. The engine folder appears twice, as the prefix and as the place of the
// XML file.
std::vector<std::string> InstallerArguments(const fs::path& program, const std::string& folder) {
  return {program.string(), "--mode", "unattended", "--prefix", folder, "--xmlFilePath", folder, "--useService", "0"};
}

// A media folder with the real download tool, a loopback server for the
// manifest service and the payloads, and an engine package's installer
// program that carries a signed recording child as its engine.
class OlderFetchRun : public ::testing::Test {
 protected:
  // The member initializers have already run here, so the signed engine exists when it is packed.
  // The result in packed_ is still unsigned; SignedInstaller signs copies of it, and one row uses
  // it as it is to stand for an unsigned program. A constructor cannot use ASSERT, hence EXPECT.
  OlderFetchRun() {
    media_.AddDownloadTool();
    const testkit::ProgramRun packed =
        testkit::RunProgram(PACKAGE_INSTALLER, {PACKAGE_INSTALLER, "--pack", engine_.string(), packed_.string()});
    EXPECT_EQ(packed.exit_status, 0) << packed.err;
  }

  fs::path Root() const { return media_.environment().root(); }
  // Download folders and engine folders are both expected as direct children of this folder, so
  // tests that look for leftovers clear it before each row.
  fs::path Downloads() const { return Root() / "tmp" / "tarn_download_dest"; }

  // The server answers `paths`; every environment's services point at it.
  void Serve(const Json::Value& paths) {
    // The order matters: the configuration is written before the server is started with it, and
    // the deployment needs the address of the running server. Tests can build payload addresses
    // only after this call, because server_ is null until then.
    Json::Value config;
    config["paths"] = paths;
    const fs::path configFile = Root() / "server.json";
    std::ofstream(configFile, std::ios::trunc) << Json::writeString(Json::StreamWriterBuilder(), config);
    server_ = std::make_unique<testkit::LoopbackServer>(Root() / "requests.jsonl", configFile);
    media_.environment().WriteDeployment(server_->Url(""));
  }
  // The answer holds only the file's path, not its bytes, so a path can be registered before its
  // file is written or replaced between requests.
  static Json::Value FileAnswer(const fs::path& file) {
    Json::Value answer;
    answer["body_file"] = file.string();
    answer["content_type"] = "application/octet-stream";
    return answer;
  }

  // The installer program signed as the service hands it out.
  fs::path SignedInstaller(const fs::path& target) const {
    return media_.environment().SignedProgram(target, packed_);
  }
  // The manifest archive naming `address` as the payload; the server reads
  // it when asked, so it can name the server's own address.
  void WriteManifestArchive(const fs::path& archive, const std::string& address, const std::string& timeout) const {
    // An empty text leaves the whole Configuration element out, which is a different case from
    // "0", where the element is present and holds zero.
    const std::string configuration =
        timeout.empty() ? "" : "<Configuration><TimeoutInterval>" + timeout + "</TimeoutInterval></Configuration>";
    const std::string xml = std::string("<Package><Identity><UPI2>") + kUpi2 + "</UPI2></Identity>" + configuration +
                            "<Payload><File>" + address + "</File></Payload></Package>";
    // The archive is built under another name and then moved over the served one, so the previous
    // row's archive is replaced in one step and a request does not meet a half-written file.
    fs::rename(media_.environment().WriteZip("archive.zip", {{"setup.xml", xml}}), archive);
  }

  // The steps keep the order given here, and each result is later read under its step's name.
  // Tests add their own keys, such as localMedia, enginePackage or cancelWhenStarted, to the
  // returned value before they run it.
  Json::Value Scenario(int installSource, const std::vector<std::string>& steps) const {
    Json::Value scenario;
    scenario["installSource"] = installSource;
    scenario["data"]["upi2"] = kUpi2;
    scenario["data"]["environment"] = "prd";
    scenario["data"]["state"] = "Install";
    scenario["data"]["prodLang"] = "en-US";
    for (const std::string& step : steps) scenario["steps"].append(step);
    return scenario;
  }
  ProbeOutcome Run(const Json::Value& scenario) const {
    // Removing the old record first ties a record found afterwards to this run. The tests rely on
    // it: the file's existence is their evidence that the installer was started. Removing a file
    // that is not there is no error.
    fs::remove(record_);
    const fs::path file = Root() / "scenario.json";
    std::ofstream(file, std::ios::trunc) << Json::writeString(Json::StreamWriterBuilder(), scenario);
    return media_.Run("setup-run", {file.string()});
  }
  // Use this only after a run in which the installer started, since Run deletes the record of the
  // run before.
  Json::Value Recorded() const { return ParseJson(testkit::ReadFile(record_)); }

  // The engine the installer carries, and the bytes that must land as "Installer.exe".
  std::string EngineBytes() const { return testkit::ReadFile(engine_); }

  // The declaration order carries meaning: the paths and the signed engine below are made through
  // media_, and recordEnv_ needs record_. Destruction goes the other way, so the server goes
  // before the media folder whose files it serves.
  ProbeMedia media_;
  fs::path engine_ = media_.environment().SignedProgram(Root() / "engine source" / "Installer.exe", NVCHILD);
  fs::path packed_ = Root() / "packed installer";
  fs::path record_ = Root() / "installer.json";
  testkit::ScopedEnv recordEnv_{"NVTARN_INSTALLER_RECORD", record_.string()};
  std::unique_ptr<testkit::LoopbackServer> server_;
};

// --- downloadKWZ then extractKWZ ----------------------------------------------------

TEST_F(OlderFetchRun, ManifestNamesThePayloadThatIsFetchedCopiedAndRunIntoAFreshEngineFolder) {
  struct Row {
    const char* name;
    bool localMedia;
    std::string timeoutText;  // empty: no time-out element
    unsigned keptTimeout;     // in both engine-package records
    unsigned downloadTimeout; // handed to the download tool; 0 for none
  };
  // The kept time-out and the one given to the download tool can differ. "45" is used for both;
  // "0" counts as no usable value and becomes 180 for both; in the web row without the element,
  // 180 is kept in the records while the tool gets 0.
  const Row rows[] = {
      {.name = "media-own-timeout", .localMedia = true, .timeoutText = "45", .keptTimeout = 45, .downloadTimeout = 45},
      {.name = "media-zero-timeout", .localMedia = true, .timeoutText = "0", .keptTimeout = 180, .downloadTimeout = 180},
      {.name = "web-no-timeout", .localMedia = false, .timeoutText = "", .keptTimeout = 180, .downloadTimeout = 0},
  };
  Json::Value paths;
  const fs::path archive = Root() / "manifest.zip";
  // The archive does not exist yet. Each row writes it after Serve, because its payload address
  // contains the server's own address.
  paths[kManifestService] = FileAnswer(archive);
  for (const Row& row : rows) {
    paths[std::string("/pkg/") + row.name + "/" + kInstallerName] =
        FileAnswer(SignedInstaller(Root() / "served" / row.name / kInstallerName));
  }
  Serve(paths);

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = std::string("/pkg/") + row.name + "/" + kInstallerName;
    const std::string address = server_->Url(path);
    WriteManifestArchive(archive, address, row.timeoutText);
    // The request log grows over all rows, so each row counts from here. With two requests a row,
    // the second row starts at 2 and finds its own at indexes 2 and 3.
    const std::size_t requestsBefore = server_->Requests().size();
    Json::Value scenario = Scenario(3, {"downloadKWZ", "extractKWZ"});
    scenario["localMedia"] = row.localMedia;

    const ProbeOutcome outcome = Run(scenario);
    EXPECT_EQ(outcome.result["downloadKWZ"].asInt(), 0) << outcome.err;
    EXPECT_EQ(outcome.result["extractKWZ"].asInt(), 0) << outcome.err;
    EXPECT_EQ(outcome.errors, std::vector<std::string>{}) << outcome.errorTexts;

    // The payload landed whole in a private numbered folder, under its name.
    const Json::Value& state = outcome.result["state"];
    const Json::Value& package = state["enginePackage"];
    const fs::path downloaded = package["installerProgram"].asString();
    const fs::path downloadFolder = package["downloadFolder"].asString();
    EXPECT_EQ(downloaded.filename(), kInstallerName);
    EXPECT_EQ(downloaded.parent_path(), downloadFolder);
    EXPECT_EQ(downloadFolder.parent_path(), Downloads());
    // Together with the comparison of the copy below, this forms a chain: served file equals
    // download, download equals copy, so the program that runs has the bytes the server gave.
    EXPECT_TRUE(SameBytes(downloaded, testkit::ReadFile(Root() / "served" / row.name / kInstallerName)));
    EXPECT_EQ(package["downloadUrl"].asString(), address);
    EXPECT_EQ(package["timeoutSeconds"].asUInt(), row.keptTimeout);
    EXPECT_TRUE(Logged(outcome, Line("INFO", kDownloadKWZ, {"OfflineTimeoutInterval = ", std::to_string(row.keptTimeout)})));
    EXPECT_TRUE(Logged(outcome, Line("INFO", "BS_Setup::downloadFileToTemp",
                                     {"downloadFileToTemp: url:", address, "filename:", kInstallerName,
                                      "offlineTimeoutInterval:", std::to_string(row.downloadTimeout)})));

    // The copy in "TARN" beside the download ran, into the new engine folder.
    const fs::path copy = downloadFolder / "TARN" / kInstallerName;
    EXPECT_TRUE(SameBytes(copy, testkit::ReadFile(downloaded)));
    EXPECT_TRUE(Logged(outcome, Line("INFO", "Norvane::Setup::extractKWZ",
                                     {"Copying ", downloaded.string(), " to ", copy.string()})));
    const fs::path engineFolder = state["engineFolder"].asString();
    EXPECT_EQ(engineFolder.parent_path(), Downloads());
    // The engine gets a sibling folder of its own, so the installer and its copy do not lie among
    // the unpacked files.
    EXPECT_NE(engineFolder, downloadFolder);
    EXPECT_EQ(state["enginePath"].asString(), (engineFolder / "Installer.exe").string());
    EXPECT_EQ(state["installSourceLocation"].asString(), copy.parent_path().string());
    // The first argument is the path of the copy, which shows that the copy was started and not
    // the downloaded file itself.
    EXPECT_EQ(Strings(Recorded()["argv"]), InstallerArguments(copy, engineFolder.string()));
    EXPECT_TRUE(SameBytes(engineFolder / "Installer.exe", EngineBytes()));
    EXPECT_EQ(Entries(engineFolder), std::vector<std::string>{"Installer.exe"});

    // One manifest request for the product's upi2, then one plain fetch.
    const std::vector<Json::Value> requests = server_->Requests();
    // This is an ASSERT because the lines below index the two new entries; with fewer requests
    // they would read past the end.
    ASSERT_EQ(requests.size(), requestsBefore + 2);
    EXPECT_EQ(requests[requestsBefore]["method"].asString(), "POST");
    EXPECT_EQ(requests[requestsBefore]["path"].asString(), kManifestService);
    EXPECT_EQ(ParseJson(requests[requestsBefore]["body"].asString())["manifestDownloadRequest"]["upi2"].asString(),
              kUpi2);
    EXPECT_EQ(requests[requestsBefore + 1]["method"].asString(), "GET");
    EXPECT_EQ(requests[requestsBefore + 1]["path"].asString(), path);
  }
}

// --- extractKWZ: what runs, and what a run's outcome makes of the step -------------

TEST_F(OlderFetchRun, OnlyAVerifiedInstallerRunsAndItsOutcomeDecidesTheStep) {
  const fs::path mediaInstaller = media_.tarn() / kInstallerName;
  // The cancelled row gives this one path to both sides: the installer through
  // NVTARN_INSTALLER_WAIT, and the probe through cancelWhenStarted together with the record file.
  // That lets the cancel fall while the installer is running.
  const fs::path fifo = Root() / "installer.wait";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // This signer is issued by a root made on the spot, so the program is properly signed but its
  // chain ends at a root that is not pinned. It must be refused like an unsigned one.
  const test_signing::Identity strangeRoot = test_signing::Make("Test Root", false, nullptr);
  const test_signing::Identity strangeSigner = test_signing::Make("Norvane Inc", true, &strangeRoot);

  struct Row {
    const char* name;
    // Puts the media's installer program in place.
    std::function<void()> prepare;
    const char* exitCode;  // the installer's, when it runs; null: it unpacks
    bool cancelWhileRunning;
    int result;
    bool runs;
    bool engineLands;
  };
  const std::string signedBytes = testkit::ReadFile(SignedInstaller(Root() / "signed"));
  // The file is rewritten for each row, so a changed or unsigned program does not carry over. The
  // execute permission matters: without it a refused row could pass merely because the program
  // cannot be started.
  const auto install = [&](const std::string& bytes) {
    std::ofstream(mediaInstaller, std::ios::binary | std::ios::trunc) << bytes;
    fs::permissions(mediaInstaller, fs::perms::owner_all);
  };
  // Result 2 covers both an installer that fails and one that is refused, so the runs column tells
  // them apart. The cancelled row gives 27 although its engine lands: the installer still finishes
  // its work, and the cancel decides only the step's result.
  const Row rows[] = {
      {.name = "signed", .prepare = [&] { install(signedBytes); }, .exitCode = nullptr, .cancelWhileRunning = false,
       .result = 0, .runs = true, .engineLands = true},
      {.name = "installer fails", .prepare = [&] { install(signedBytes); }, .exitCode = "1",
       .cancelWhileRunning = false, .result = 2, .runs = true, .engineLands = false},
      {.name = "cancelled while it runs", .prepare = [&] { install(signedBytes); }, .exitCode = nullptr,
       .cancelWhileRunning = true, .result = 27, .runs = true, .engineLands = true},
      {.name = "a byte changed after signing",
       .prepare = [&] {
         std::string bytes = signedBytes;
         // Only the copy is changed, by one bit a third of the way in; for 3000 bytes that is
         // index 1000. The size stays the same, so a check of the length alone would miss it.
         bytes[bytes.size() / 3] ^= 0x01;
         install(bytes);
       },
       .exitCode = nullptr, .cancelWhileRunning = false, .result = 2, .runs = false, .engineLands = false},
      {.name = "a root nobody pinned",
       .prepare = [&] { install(test_signing::Signed(testkit::ReadFile(packed_), strangeSigner, strangeRoot)); },
       .exitCode = nullptr, .cancelWhileRunning = false, .result = 2, .runs = false, .engineLands = false},
      {.name = "unsigned", .prepare = [&] { install(testkit::ReadFile(packed_)); }, .exitCode = nullptr,
       .cancelWhileRunning = false, .result = 2, .runs = false, .engineLands = false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.prepare();
    fs::remove_all(Downloads());
    // Both settings live only for this pass of the loop, so one row's exit code or wait does not
    // reach the next. An empty optional stands for a row without the variable.
    testkit::ScopedEnv exitCode("NVTARN_INSTALLER_EXIT",
                                row.exitCode ? std::optional<std::string>(row.exitCode) : std::nullopt);
    testkit::ScopedEnv wait("NVTARN_INSTALLER_WAIT",
                            row.cancelWhileRunning ? std::optional<std::string>(fifo.string()) : std::nullopt);
    Json::Value scenario = Scenario(2, {"extractKWZ"});
    if (row.cancelWhileRunning) {
      scenario["cancelWhenStarted"]["record"] = record_.string();
      scenario["cancelWhenStarted"]["fifo"] = fifo.string();
    }

    const ProbeOutcome outcome = Run(scenario);
    EXPECT_EQ(outcome.result["extractKWZ"].asInt(), row.result) << outcome.err;
    const Json::Value& state = outcome.result["state"];
    // The state names a fresh engine folder and engine path in all rows, refused ones included. A
    // filled-in enginePath is therefore no sign that an engine was unpacked; only the folder's
    // content shows that.
    const fs::path engineFolder = state["engineFolder"].asString();
    EXPECT_EQ(engineFolder.parent_path(), Downloads());
    EXPECT_EQ(state["enginePath"].asString(), (engineFolder / "Installer.exe").string());
    EXPECT_EQ(state["installSourceLocation"].asString(), media_.tarn().string());
    EXPECT_FALSE(fs::exists(media_.tarn() / "TARN")) << "a media installer is run where it lies";
    EXPECT_EQ(state["cancelled"].asBool(), row.cancelWhileRunning);
    EXPECT_EQ(fs::exists(record_), row.runs);
    if (row.runs) {
      EXPECT_EQ(Strings(Recorded()["argv"]), InstallerArguments(mediaInstaller, engineFolder.string()));
    }
    if (row.engineLands) {
      EXPECT_TRUE(SameBytes(engineFolder / "Installer.exe", EngineBytes()));
    } else {
      EXPECT_EQ(Entries(engineFolder), std::vector<std::string>{}) << "nothing half-written is left";
    }
  }
}

// --- DownloadTARNPackage from the kept address --------------------------------------

TEST_F(OlderFetchRun, KeptAddressIsFetchedWholeOrNotAtAllAndOnlyAVerifiedPackageRuns) {
  struct Row {
    const char* name;
    Json::Value answer;
    int downloadResult;
    std::vector<std::string> errors;
    int extractResult;
    bool runs;
  };
  const std::string good = "/pkg/good/NvTARN-installer.exe";
  std::string tampered = testkit::ReadFile(SignedInstaller(Root() / "to tamper"));
  // One bit in the middle is flipped in memory; the signed file on disk stays whole and serves as
  // the body of the server-error and truncated answers below.
  tampered[tampered.size() / 2] ^= 0x20;
  std::ofstream(Root() / "tampered", std::ios::binary) << tampered;
  // The body is a complete, properly signed installer, so only the status 500 can make this fetch
  // fail. A fetch that ignored the status would be caught here.
  Json::Value serverError = FileAnswer(Root() / "to tamper");
  serverError["status"] = 500;
  Json::Value redirect;
  redirect["status"] = 302;
  redirect["body"] = "";
  Json::Value truncated = FileAnswer(Root() / "to tamper");
  truncated["truncate_after"] = 1000;
  // The download tool's own exit code is recorded first (706), then the fetch's failure.
  const std::vector<std::string> failed{"BS_ERROR_706", "BS_ERROR_502"};
  // The tampered row shows where the signature counts: the download itself succeeds with 0, and
  // the extraction then refuses with 2 and BS_ERROR_703. In the failed downloads the extraction
  // also gives 2 but adds no error of its own, since the lists are compared exactly and in order.
  Row rows[] = {
      {.name = "good", .answer = FileAnswer(SignedInstaller(Root() / "good")), .downloadResult = 0, .errors = {},
       .extractResult = 0, .runs = true},
      {.name = "tampered", .answer = FileAnswer(Root() / "tampered"), .downloadResult = 0, .errors = {"BS_ERROR_703"},
       .extractResult = 2, .runs = false},
      {.name = "server-error", .answer = serverError, .downloadResult = 2, .errors = failed, .extractResult = 2,
       .runs = false},
      {.name = "redirect", .answer = redirect, .downloadResult = 2, .errors = failed, .extractResult = 2,
       .runs = false},
      {.name = "truncated", .answer = truncated, .downloadResult = 2, .errors = {"BS_ERROR_706", "BS_ERROR_204", "BS_ERROR_502"},
       .extractResult = 2, .runs = false},
  };
  Json::Value paths;
  for (Row& row : rows) {
    const std::string path = std::string("/pkg/") + row.name + "/" + kInstallerName;
    // The target is the good row's installer, so following the redirect would fetch a valid
    // package and show up as a successful download and a second request.
    if (std::string(row.name) == "redirect") row.answer["headers"]["Location"] = good;
    paths[path] = row.answer;
  }
  Serve(paths);

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = std::string("/pkg/") + row.name + "/" + kInstallerName;
    const std::string address = server_->Url(path);
    const std::size_t requestsBefore = server_->Requests().size();
    fs::remove_all(Downloads());
    // The extraction is asked for even when the download fails, to show that it then ends with 2
    // and starts nothing. The address comes straight from the scenario, so no manifest is
    // requested.
    Json::Value scenario = Scenario(3, {"DownloadTARNPackage", "extractKWZ"});
    scenario["enginePackage"]["downloadUrl"] = address;
    scenario["enginePackage"]["timeoutSeconds"] = 30;

    const ProbeOutcome outcome = Run(scenario);
    EXPECT_EQ(outcome.result["DownloadTARNPackage"].asInt(), row.downloadResult) << outcome.err;
    EXPECT_EQ(outcome.result["extractKWZ"].asInt(), row.extractResult) << outcome.err;
    EXPECT_EQ(outcome.errors, row.errors) << outcome.errorTexts;
    EXPECT_TRUE(Logged(outcome, Line("INFO", kDownloadTARNPackage, {"Downloading TARN from:", address})));
    EXPECT_TRUE(Logged(outcome, Line("INFO", "BS_Setup::downloadFileToTemp",
                                     {"downloadFileToTemp: url:", address, "filename:", kInstallerName,
                                      "offlineTimeoutInterval:", "30"})));
    const Json::Value& state = outcome.result["state"];
    EXPECT_EQ(state["engineFetchFailed"].asBool(), row.downloadResult != 0);
    EXPECT_EQ(fs::exists(record_), row.runs);

    // Exactly one request: a redirect is not followed.
    const std::vector<Json::Value> requests = server_->Requests();
    ASSERT_EQ(requests.size(), requestsBefore + 1);
    EXPECT_EQ(requests.back()["path"].asString(), path);

    const fs::path downloaded = state["enginePackage"]["installerProgram"].asString();
    if (row.downloadResult != 0) {
      EXPECT_TRUE(downloaded.empty());
      EXPECT_EQ(state["engineFolder"].asString(), "Unknown") << "nothing was extracted";
      EXPECT_EQ(state["enginePath"].asString(), "Unknown");
      // The folder the tool wrote into holds no partial file.
      for (const std::string& folder : Entries(Downloads())) {
        // The numbered folder itself may remain after a failed fetch; what must not remain is a
        // file in it. If no folder was left at all, the loop has nothing to check.
        EXPECT_EQ(Entries(Downloads() / folder), std::vector<std::string>{}) << folder;
      }
      continue;
    }
    EXPECT_EQ(downloaded.parent_path().string(), state["enginePackage"]["downloadFolder"].asString());
    // The comparison is with the file this row served, so the tampered package must arrive with
    // its changed byte intact; the fetch neither repairs nor rejects it.
    EXPECT_TRUE(SameBytes(downloaded, testkit::ReadFile(row.answer["body_file"].asString())));
    // The names come sorted, "N" before "T". The "TARN" folder is expected for the tampered
    // package too, so the copy is made even when the program is then refused.
    EXPECT_EQ(Entries(downloaded.parent_path()), (std::vector<std::string>{kInstallerName, "TARN"}));
    const fs::path engineFolder = state["engineFolder"].asString();
    if (row.runs) {
      EXPECT_EQ(Strings(Recorded()["argv"]),
                InstallerArguments(downloaded.parent_path() / "TARN" / kInstallerName, engineFolder.string()));
      EXPECT_TRUE(SameBytes(engineFolder / "Installer.exe", EngineBytes()));
    } else {
      EXPECT_EQ(Entries(engineFolder), std::vector<std::string>{}) << "a refused package writes no engine";
    }
  }
}

}  // namespace
