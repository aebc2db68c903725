#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/bs_setup.h"
#include "probe_media.h"
#include "testkit/loopback_server.h"
#include "testkit/program_run.h"
#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"
#include "win/registry.h"

namespace {

namespace fs = std::filesystem;

bool LoggedContaining(const ProbeOutcome& outcome, const std::string& start, const std::string& part) {
  for (const std::string& logged : outcome.logLines) {
    if (logged.starts_with(start) && logged.find(part) != std::string::npos) return true;
  }
  return false;
}

unsigned Mode(const fs::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

std::vector<std::string> Texts(const Json::Value& array) {
  std::vector<std::string> texts;
  for (const Json::Value& item : array) texts.push_back(item.asString());
  return texts;
}

// A user id that is not ours, for folders someone else made.
constexpr uid_t kStranger = 4242;

bool CanMakeOtherUsersFiles() { return ::geteuid() == 0; }

// Stands the test process, and so the probe it starts, in a folder while it
// lives: relative places are taken from there.
class StandIn {
 public:
  explicit StandIn(const fs::path& folder) { fs::current_path(folder); }
  ~StandIn() { fs::current_path(before_); }
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

 private:
  fs::path before_ = fs::current_path();
};

void MakePrivateFolder(const fs::path& folder) {
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all);
}

// The numbered folder's name for the `count`th call of a run (names are ASCII).
std::string FolderNumber(const std::string& name, std::uint64_t count) {
  return std::to_string(BS_Setup::TempFolderNameHash(std::wstring(name.begin(), name.end())) + count);
}

// --- The folder number ------------------------------------------------------------

TEST(TempFolderNames, HashIsFnv1aOverTheUtf16LittleEndianBytes) {
  const std::pair<std::wstring, std::uint64_t> rows[] = {
      {L"abc", 14899682270663221853ULL},          {L"", 14695981039346656037ULL}, {L"a", 620337896427418084ULL},
      {L"\U0001F600", 17553360157299443082ULL},  // a surrogate pair in UTF-16
      {L"\u00E9\u4E2Dx", 6840495930107416055ULL},
  };
  for (const auto& [name, hash] : rows) EXPECT_EQ(BS_Setup::TempFolderNameHash(name), hash);
}

// --- Temporary folders, each run a run of the probe -------------------------------

class TempFolders : public ::testing::Test {
 protected:
  fs::path DownloadDest() { return media_.environment().root() / "tmp" / "tarn_download_dest"; }
  ProbeOutcome Create(const std::string& base, const std::vector<std::string>& names) const {
    std::vector<std::string> arguments{base};
    arguments.insert(arguments.end(), names.begin(), names.end());
    return media_.Run("create-temp-folder", arguments);
  }

  ProbeMedia media_;
};

TEST_F(TempFolders, EachCallOfARunGetsTheNextNumberInAPrivateFolder) {
  const ProbeOutcome outcome = Create("", {"abc", "abc", "other"});
  const fs::path first = DownloadDest() / "14899682270663221854";
  const fs::path second = DownloadDest() / "14899682270663221855";
  const fs::path third = DownloadDest() / FolderNumber("other", 3);
  EXPECT_EQ(Texts(outcome.result), (std::vector<std::string>{first.string(), second.string(), third.string()}))
      << outcome.err;
  for (const fs::path& folder : {DownloadDest(), first, second, third}) {
    EXPECT_TRUE(fs::is_directory(folder)) << folder;
    EXPECT_EQ(Mode(folder), 0700u) << folder;
    EXPECT_TRUE(Logged(outcome, Line("DEBUG", "BS_Setup::createTempFolder", {"creating folder", folder.string()})))
        << folder;
  }
}

TEST_F(TempFolders, AGivenBaseFolderTakesThePlaceOfTheTemporaryFolder) {
  const fs::path base = media_.environment().root() / "base dir";
  fs::create_directory(base);
  const ProbeOutcome outcome = Create(base.string(), {"abc"});
  const fs::path folder = base / "tarn_download_dest" / "14899682270663221854";
  EXPECT_EQ(Texts(outcome.result), std::vector<std::string>{folder.string()}) << outcome.err;
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_FALSE(fs::exists(DownloadDest()));
}

TEST_F(TempFolders, AnExistingPrivateFolderIsReusedAsItIs) {
  const fs::path folder = DownloadDest() / "14899682270663221854";
  fs::create_directories(folder);
  fs::permissions(DownloadDest(), fs::perms::owner_all);
  fs::permissions(folder, fs::perms::owner_all);
  std::ofstream(folder / "kept.txt") << "from before";

  const ProbeOutcome outcome = Create("", {"abc"});
  EXPECT_EQ(Texts(outcome.result), std::vector<std::string>{folder.string()}) << outcome.err;
  EXPECT_EQ(testkit::ReadFile(folder / "kept.txt"), "from before");
  EXPECT_FALSE(LoggedContaining(outcome, "DEBUG|", "creating folder"));
}

TEST_F(TempFolders, ARelativeBaseIsFixedInTheCallersFolder) {
  const fs::path root = media_.environment().root();
  struct Row {
    const char* name;
    std::string base;
    std::optional<std::string> tmpdir;
    fs::path expected;
  };
  const Row rows[] = {
      {"relative base", "rel base", std::nullopt, root / "rel base"},
      {"relative TMPDIR", "", "rel tmp", root / "rel tmp"},
  };
  const StandIn here(root);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::create_directory(row.expected);
    testkit::ScopedEnv tmpdir("TMPDIR", row.tmpdir ? row.tmpdir : (root / "tmp").string());
    const ProbeOutcome outcome = Create(row.base, {"abc"});
    const fs::path folder = row.expected / "tarn_download_dest" / "14899682270663221854";
    EXPECT_EQ(Texts(outcome.result), std::vector<std::string>{folder.string()}) << outcome.err;
    EXPECT_TRUE(fs::is_directory(folder));
  }
}

TEST_F(TempFolders, AFolderThatIsNotPrivatelyOursIsRefused) {
  const fs::path numbered = DownloadDest() / "14899682270663221854";
  const fs::path elsewhere = media_.environment().root() / "elsewhere";
  struct Row {
    const char* name;
    bool needsRoot;
    bool downloadFolderRefused;  // else the numbered folder below it
    void (*prepare)(const fs::path& downloads, const fs::path& numbered, const fs::path& elsewhere);
  };
  const Row rows[] = {
      {"a link to another folder", false, false,
       [](const fs::path& downloads, const fs::path& numbered, const fs::path& elsewhere) {
         MakePrivateFolder(downloads);
         MakePrivateFolder(elsewhere);
         fs::create_directory_symlink(elsewhere, numbered);
       }},
      {"a folder others may write", false, false,
       [](const fs::path& downloads, const fs::path& numbered, const fs::path&) {
         MakePrivateFolder(downloads);
         fs::create_directory(numbered);
         fs::permissions(numbered, fs::perms::owner_all | fs::perms::group_all);
       }},
      {"another user's folder", true, false,
       [](const fs::path& downloads, const fs::path& numbered, const fs::path&) {
         MakePrivateFolder(downloads);
         fs::create_directory(numbered);
         ASSERT_EQ(::chown(numbered.c_str(), kStranger, kStranger), 0);
       }},
      {"the download folder a link", false, true,
       [](const fs::path& downloads, const fs::path&, const fs::path& elsewhere) {
         MakePrivateFolder(elsewhere);
         fs::create_directory_symlink(elsewhere, downloads);
       }},
      {"the download folder a plain file", false, true,
       [](const fs::path& downloads, const fs::path&, const fs::path&) { std::ofstream(downloads) << "no folder"; }},
      {"another user's download folder", true, true,
       [](const fs::path& downloads, const fs::path&, const fs::path&) {
         MakePrivateFolder(downloads);
         ASSERT_EQ(::chown(downloads.c_str(), kStranger, kStranger), 0);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Only root can make a file of another user; the other rows run anyway.
    if (row.needsRoot && !CanMakeOtherUsersFiles()) continue;
    fs::remove_all(DownloadDest());
    fs::remove_all(elsewhere);
    row.prepare(DownloadDest(), numbered, elsewhere);

    const ProbeOutcome outcome = Create("", {"abc"});
    EXPECT_EQ(Texts(outcome.result), std::vector<std::string>{""}) << outcome.err;
    const fs::path refused = row.downloadFolderRefused ? DownloadDest() : numbered;
    EXPECT_TRUE(Logged(outcome, Line("ERROR", "BS_Setup::createTempFolder",
                                     {"Refusing the temporary folder", refused.string(),
                                      "as it is not a private folder of this user"})));
    if (fs::exists(elsewhere)) {
      EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing was made through the link";
    }
  }
}

// --- Downloads through the download tool ----------------------------------------------

Json::Value Answer(const std::string& body, int status = 200) {
  Json::Value answer;
  answer["status"] = status;
  answer["body"] = body;
  answer["content_type"] = "application/octet-stream";
  return answer;
}

// A media folder, a loopback server that answers as a test says, and the
// download tool in TARN: the real one, or a signed recording child that
// records its argument vector and exits as told.
class Downloads : public ::testing::Test {
 protected:
  void Serve(const Json::Value& paths, const Json::Value& tls = Json::Value()) {
    server_.reset();
    Json::Value config;
    config["paths"] = paths;
    if (!tls.isNull()) config["tls"] = tls;
    const fs::path configFile = files_.WriteFile("server.json", Json::writeString(Json::StreamWriterBuilder(), config));
    fs::remove(files_.path() / "requests.jsonl");
    server_ = std::make_unique<testkit::LoopbackServer>(files_.path() / "requests.jsonl", configFile);
    media_.environment().WriteDeployment(server_->Url(""));
  }
  void UseRecordingTool() { media_.environment().SignedProgram(Tool(), NVCHILD); }
  fs::path Tool() const { return media_.tarn() / "DownloadManager.exe"; }
  fs::path Temp() { return media_.environment().root() / "tmp"; }

  ProbeOutcome DownloadToTemp(const std::string& url, const std::string& fileName,
                              const std::string& timeout = "0") const {
    return media_.Run("download-file-to-temp", {url, fileName, "", timeout});
  }
  ProbeOutcome Download(const std::string& url, const fs::path& target, const std::string& timeout = "0") const {
    return media_.Run("download-file", {url, target.string(), timeout});
  }
  Json::Value ToolRecord() const { return ParseJson(testkit::ReadFile(record_)); }
  // A certificate for 127.0.0.1 that nobody vouches for, as the server's
  // "tls" member; null without the openssl program.
  Json::Value UntrustedTls() const {
    if (!fs::exists("/usr/bin/openssl")) return Json::Value();
    const std::string key = (files_.path() / "key.pem").string();
    const std::string certificate = (files_.path() / "cert.pem").string();
    const testkit::ProgramRun made = testkit::RunProgram(
        "/usr/bin/openssl", {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                             "-nodes", "-keyout", key, "-out", certificate, "-days", "1", "-subj", "/CN=127.0.0.1",
                             "-addext", "subjectAltName=IP:127.0.0.1"});
    EXPECT_EQ(made.exit_status, 0) << made.err;
    Json::Value tls;
    tls["cert"] = certificate;
    tls["key"] = key;
    return tls;
  }

  testkit::TempDir files_;
  ProbeMedia media_;
  std::unique_ptr<testkit::LoopbackServer> server_;
  fs::path record_ = files_.path() / "tool.json";
  testkit::ScopedEnv recordEnv_{"NVCHILD_RECORD", record_.string()};
};

TEST_F(Downloads, FileToTempIsFetchedIntoItsNumberedFolder) {
  media_.AddDownloadTool();
  Json::Value paths;
  paths["/files/product.dat"] = Answer("tarnver=2.5.0.1\n");
  Serve(paths);
  const std::string url = server_->Url("/files/product.dat");

  const ProbeOutcome outcome = DownloadToTemp(url, "product.dat");
  const fs::path expected = Temp() / "tarn_download_dest" / FolderNumber(url, 1) / "product.dat";
  EXPECT_EQ(outcome.result["code"].asInt(), 0) << outcome.err;
  EXPECT_EQ(outcome.result["path"].asString(), expected.string());
  EXPECT_EQ(testkit::ReadFile(expected), "tarnver=2.5.0.1\n");
  EXPECT_EQ(Mode(expected.parent_path()), 0700u) << "the folder the tool writes into stays private";
  EXPECT_EQ(outcome.result["workingFolder"].asString(), media_.folder().string());
  EXPECT_TRUE(outcome.errors.empty()) << outcome.errorTexts;
  EXPECT_TRUE(Logged(
      outcome, Line("INFO", "BS_Setup::downloadFileToTemp",
                    {"downloadFileToTemp: url:", url, "filename:", "product.dat", "offlineTimeoutInterval:", "0"})));
  EXPECT_TRUE(Logged(outcome, Line("INFO", "BS_Setup::downloadFile", {"downloadFile:", url})));

  const std::vector<Json::Value> requests = server_->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"].asString(), "GET");
  EXPECT_EQ(requests[0]["path"].asString(), "/files/product.dat");
  EXPECT_EQ(requests[0]["headers"]["User-Agent"].asString(), "Bootstrap/2.12.0.3");
}

TEST_F(Downloads, ToolIsGivenItsArgumentsAndTheTimeOutOnlyWhenAsked) {
  UseRecordingTool();
  struct Row {
    const char* timeout;
    std::string url;
    fs::path target;
    std::vector<std::string> extra;
  };
  const Row rows[] = {
      {"0", "http://127.0.0.1:9/product.dat", files_.path() / "plain" / "x.dat", {}},
      {"45", "http://127.0.0.1:9/some file.dat", files_.path() / "down load" / "x.dat", {"--maxtime", "45"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.timeout);
    const ProbeOutcome outcome = Download(row.url, row.target, row.timeout);
    std::vector<std::string> expected{"-u", row.url, "-p", row.target.string(), "--productname", "Bootstrap",
                                      "--productversion", "2.12.0.3"};
    expected.insert(expected.end(), row.extra.begin(), row.extra.end());
    const Json::Value record = ToolRecord();
    std::vector<std::string> received = Texts(record["argv"]);
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.front(), Tool().string());
    received.erase(received.begin());
    EXPECT_EQ(received, expected);
    EXPECT_EQ(record["cwd"].asString(), media_.folder().string()) << "run from the bootstrapper's folder";

    // The URL and the target are shown in double quotes whatever they hold.
    std::string text = "\"" + Tool().string() + "\" -u \"" + row.url + "\" -p \"" + row.target.string() +
                       "\" --productname Bootstrap --productversion 2.12.0.3";
    for (const std::string& extra : row.extra) text += " " + extra;
    EXPECT_TRUE(Logged(outcome, Line("INFO", "BS_Setup::ExecuteCommand", {"Launching process: ", text})));
  }
}

TEST_F(Downloads, ToolExitCodesAreMappedToResultsAndRecords) {
  UseRecordingTool();
  struct Row {
    const char* exit;
    int code;
    std::vector<std::string> errors;
    std::string errorTexts;
    std::string logMessage;
  };
  const std::string nonZero = "process completed with non-zero exit code: ";
  const Row rows[] = {
      {"1",
       26,
       {"BS_ERROR_706", "BS_ERROR_202"},
       nonZero + "1###network connection failure",
       "BS_ERROR_202 - Network connection failure."},
      {"106",
       26,
       {"BS_ERROR_706", "BS_ERROR_202"},
       nonZero + "106###network connection failure",
       "BS_ERROR_202 - Network connection failure."},
      {"107",
       26,
       {"BS_ERROR_706", "BS_ERROR_202"},
       nonZero + "107###network connection failure",
       "BS_ERROR_202 - Network connection failure."},
      {"152",
       26,
       {"BS_ERROR_706", "BS_ERROR_202"},
       nonZero + "152###network connection failure",
       "BS_ERROR_202 - Network connection failure."},
      {"9",
       26,
       {"BS_ERROR_706", "BS_ERROR_201"},
       nonZero + "9###proxy authentication failed",
       "BS_ERROR_201 - Proxy authentication failed."},
      {"156",
       26,
       {"BS_ERROR_706", "BS_ERROR_204"},
       nonZero + "156###Failure with receiving network data",
       "BS_ERROR_204 - Failure with receiving network data."},
      {"0", 2, {}, "", ""},
      {"3", 2, {"BS_ERROR_706"}, nonZero + "3", ""},
      // What an engine's rejected manifest means; the real tool never ends so.
      {"8", 2, {"BS_ERROR_307"}, "KWZ failed to validate manifest xml", ""},
  };
  const fs::path target = files_.path() / "product.dat";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.exit);
    testkit::ScopedEnv exit("NVCHILD_EXIT", row.exit);
    const ProbeOutcome outcome = Download("http://127.0.0.1:9/product.dat", target);
    EXPECT_EQ(outcome.result["code"].asInt(), row.code) << outcome.err;
    EXPECT_EQ(outcome.errors, row.errors);
    EXPECT_EQ(outcome.errorTexts, row.errorTexts);
    if (!row.logMessage.empty()) {
      EXPECT_TRUE(Logged(outcome, Line("ERROR", "BS_Setup::downloadFile", {row.logMessage})));
    }
  }
}

TEST_F(Downloads, RealToolFailuresGiveNoFile) {
  media_.AddDownloadTool();
  Json::Value paths;
  Json::Value truncated = Answer(std::string(4096, 'x'));
  truncated["truncate_after"] = 100;
  paths["/cut"] = truncated;
  paths["/error"] = Answer("server trouble", 500);
  paths["/file"] = Answer("never delivered");
  const Json::Value tls = UntrustedTls();
  struct Row {
    const char* name;
    const char* path;
    bool overTls;
    int code;
    std::vector<std::string> errors;
    std::string errorTexts;
  };
  const std::string nonZero = "process completed with non-zero exit code: ";
  const Row rows[] = {
      {"broken off", "/cut", false, 26, {"BS_ERROR_706", "BS_ERROR_204"},
       nonZero + "156###Failure with receiving network data"},
      {"server error", "/error", false, 2, {"BS_ERROR_706"}, nonZero + "4"},
      // Not taken for a rejected manifest.
      {"untrusted server", "/file", true, 2, {"BS_ERROR_706"}, nonZero + "60"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.overTls && tls.isNull()) continue;  // no openssl program to make a certificate with
    Serve(paths, row.overTls ? tls : Json::Value());
    std::string url = server_->Url(row.path);
    if (row.overTls) url.replace(0, 4, "https");
    const fs::path target = files_.path() / "out" / "file.dat";
    const ProbeOutcome outcome = Download(url, target);
    EXPECT_EQ(outcome.result["code"].asInt(), row.code) << outcome.err;
    EXPECT_EQ(outcome.errors, row.errors);
    EXPECT_EQ(outcome.errorTexts, row.errorTexts);
    EXPECT_FALSE(fs::exists(target));
  }
}

TEST_F(Downloads, RelativePlacesAreFixedInTheCallersFolderNotTheProgramsOne) {
  media_.AddDownloadTool();
  Json::Value paths;
  paths["/product.dat"] = Answer("tarnver=2.5.0.1\n");
  Serve(paths);
  const std::string url = server_->Url("/product.dat");
  const fs::path root = media_.environment().root();
  const StandIn here(root);
  {
    SCOPED_TRACE("relative TMPDIR");
    testkit::ScopedEnv tmpdir("TMPDIR", "tmp");
    const ProbeOutcome outcome = DownloadToTemp(url, "product.dat");
    const fs::path expected = Temp() / "tarn_download_dest" / FolderNumber(url, 1) / "product.dat";
    EXPECT_EQ(outcome.result["code"].asInt(), 0) << outcome.err;
    EXPECT_EQ(outcome.result["path"].asString(), expected.string());
    EXPECT_EQ(testkit::ReadFile(expected), "tarnver=2.5.0.1\n");
    EXPECT_EQ(Mode(expected.parent_path()), 0700u);
  }
  {
    SCOPED_TRACE("relative target");
    const ProbeOutcome outcome = Download(url, "fetched.dat");
    EXPECT_EQ(outcome.result["code"].asInt(), 0) << outcome.err;
    EXPECT_EQ(testkit::ReadFile(root / "fetched.dat"), "tarnver=2.5.0.1\n");
  }
  EXPECT_FALSE(fs::exists(media_.folder() / "tmp")) << "nothing lands beside the program";
  EXPECT_FALSE(fs::exists(media_.folder() / "fetched.dat")) << "nothing lands beside the program";
}

TEST_F(Downloads, AnEarlierFileIsRemovedFirstAndItsFolderKept) {
  const fs::path folder = files_.path() / "target dir";
  const fs::path target = folder / "product.dat";
  Json::Value paths;
  paths["/product.dat"] = Answer("fresh");
  Serve(paths);
  struct Row {
    const char* name;
    bool realTool;
    int code;
    std::optional<std::string> content;
  };
  // The recording tool ends with 0 and writes nothing: only the removal tells
  // a stale file from a download.
  const Row rows[] = {{"real tool", true, 0, "fresh"}, {"tool that writes nothing", false, 2, std::nullopt}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.realTool ? media_.AddDownloadTool() : UseRecordingTool();
    fs::create_directories(folder);
    std::ofstream(folder / "neighbour.txt") << "stays";
    std::ofstream(target) << "stale";

    const ProbeOutcome outcome = Download(server_->Url("/product.dat"), target);
    EXPECT_EQ(outcome.result["code"].asInt(), row.code) << outcome.err;
    EXPECT_EQ(fs::exists(target), row.content.has_value());
    if (row.content) {
      EXPECT_EQ(testkit::ReadFile(target), *row.content);
    }
    EXPECT_EQ(testkit::ReadFile(folder / "neighbour.txt"), "stays");
    EXPECT_TRUE(Logged(outcome, Line("DEBUG", "BS_Setup::downloadFile",
                                     {"specific download file fullpath, [", target.string(),
                                      " removed. Number of files removed = [", "1", "]."})));
  }
}

TEST_F(Downloads, OnlyAFileOrALinkAtTheTargetIsRemoved) {
  UseRecordingTool();
  const fs::path target = files_.path() / "target dir" / "product.dat";
  const fs::path precious = files_.path() / "precious.txt";
  struct Row {
    const char* name;
    void (*prepare)(const fs::path& target, const fs::path& precious);
    bool removable;
  };
  const Row rows[] = {
      {"a dangling link",
       [](const fs::path& target, const fs::path& precious) {
         fs::create_symlink(precious.parent_path() / "nowhere", target);
       },
       true},
      {"a link to a file elsewhere",
       [](const fs::path& target, const fs::path& precious) { fs::create_symlink(precious, target); }, true},
      {"an empty folder", [](const fs::path& target, const fs::path&) { fs::create_directory(target); }, false},
      {"a folder with a file",
       [](const fs::path& target, const fs::path&) {
         fs::create_directory(target);
         std::ofstream(target / "inside.txt") << "inside";
       },
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(target.parent_path());
    fs::remove(record_);
    fs::create_directories(target.parent_path());
    std::ofstream(precious) << "mine";
    row.prepare(target, precious);

    const ProbeOutcome outcome = Download("http://127.0.0.1:9/product.dat", target);
    // The recording tool writes nothing, so no row ends with a download.
    EXPECT_EQ(outcome.result["code"].asInt(), 2) << outcome.err;
    EXPECT_EQ(testkit::ReadFile(precious), "mine");
    if (row.removable) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
      EXPECT_TRUE(fs::exists(record_)) << "the tool ran";
      EXPECT_TRUE(Logged(outcome, Line("DEBUG", "BS_Setup::downloadFile",
                                       {"specific download file fullpath, [", target.string(),
                                        " removed. Number of files removed = [", "1", "]."})));
    } else {
      EXPECT_TRUE(fs::is_directory(target)) << "a folder at the target is not ours to clear";
      EXPECT_FALSE(fs::exists(record_)) << "the tool never ran";
      EXPECT_TRUE(Logged(outcome, Line("ERROR", "BS_Setup::downloadFile",
                                       {"Refusing to download over", target.string(), "as it is no file"})));
    }
  }
}

TEST_F(Downloads, AToolWithoutAValidSignatureNeverRuns) {
  struct Row {
    const char* name;
    bool present;
    int code;
  };
  const Row rows[] = {{"unsigned", true, 15}, {"missing", false, 5}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove(Tool());
    if (row.present) media_.environment().UnsignedProgram(Tool(), NVCHILD);
    const ProbeOutcome outcome = Download("http://127.0.0.1:9/x", files_.path() / "x");
    EXPECT_EQ(outcome.result["code"].asInt(), row.code) << outcome.err;
    EXPECT_EQ(outcome.errors, std::vector<std::string>{"BS_ERROR_703"});
    EXPECT_FALSE(fs::exists(record_));
  }
}

TEST_F(Downloads, AFileNameThatLeavesTheFolderIsRefused) {
  UseRecordingTool();
  for (const std::string name : {"", ".", "..", "../escape.dat", "sub/file.dat"}) {
    SCOPED_TRACE(name);
    const ProbeOutcome outcome = DownloadToTemp("http://127.0.0.1:9/x", name);
    EXPECT_EQ(outcome.result["code"].asInt(), 2) << outcome.err;
    EXPECT_EQ(outcome.result["path"].asString(), "");
    EXPECT_FALSE(fs::exists(record_)) << "the tool never ran";
  }
}

// --- The manifest fetch -------------------------------------------------------------------

constexpr char kUpi2[] = "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";
constexpr char kRequestPath[] = "/manifest/manifestService/manifestDownload/v3/";

class ManifestFetch : public Downloads {
 protected:
  fs::path Folder() { return media_.environment().systemRoot() / "Norvane" / "WI" / kUpi2; }
  fs::path Archive() { return Folder() / (std::string(kUpi2) + ".zip"); }

  // The manifest service of every environment answering the same.
  void ServeManifest(const Json::Value& answer) {
    Json::Value paths;
    for (const char* environment : {"prd", "stg", "dev"}) paths[std::string("/") + environment + kRequestPath] = answer;
    Serve(paths);
  }
  static Json::Value ZipAnswer(const fs::path& archive) {
    Json::Value answer;
    answer["body_file"] = archive.string();
    answer["content_type"] = "application/zip";
    return answer;
  }
  ProbeOutcome Fetch(const std::string& upi2 = kUpi2, const std::string& environment = "prd") const {
    return media_.Run("download-manifest", {upi2, environment, "Install", "1", kRequestPath, "", "en-US"});
  }
  static void ForbidInternet() {
    namespace W = Norvane::Win;
    W::HKEY key{};
    ASSERT_EQ(
        W::RegCreateKeyEx(W::HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane\\Privacy", 0, W::KEY_ALL_ACCESS, &key, nullptr),
        0);
    const std::vector<W::BYTE> level = W::EncodeRegDword(2);
    ASSERT_EQ(W::RegSetValueEx(key, L"TrustLevel", W::REG_DWORD, level.data(), static_cast<W::DWORD>(level.size())), 0);
    W::RegCloseKey(key);
  }
};

TEST_F(ManifestFetch, ArchiveIsUnpackedIntoTheFolderOfTheUpi2AndRemoved) {
  ServeManifest(ZipAnswer(media_.environment().WriteZip("manifest.zip", {{"setup.xml", "<Package/>"}, {"setup_ext.xml", "<Ext/>"}})));
  const ProbeOutcome outcome = Fetch();
  EXPECT_EQ(outcome.result["code"].asInt(), 0) << outcome.err;
  EXPECT_EQ(outcome.result["folder"].asString(), Folder().string());
  EXPECT_EQ(testkit::ReadFile(Folder() / "setup.xml"), "<Package/>");
  EXPECT_EQ(testkit::ReadFile(Folder() / "setup_ext.xml"), "<Ext/>");
  EXPECT_FALSE(fs::exists(Archive()));
  EXPECT_EQ(Mode(Folder()), 0700u) << "unpacked files wait in a private folder";
  EXPECT_TRUE(outcome.errors.empty()) << outcome.errorTexts;
  const std::string function = "BS_Setup::downloadAndUnzipManifest";
  EXPECT_TRUE(Logged(outcome, Line("DEBUG", function, {"downloadAndUnzipManifest: upi2:", kUpi2, "env:", "prd"})));
  EXPECT_TRUE(Logged(outcome, Line("INFO", function, {"Manifest downloaded. [", Archive().string(), "]."})));
  EXPECT_TRUE(Logged(outcome, Line("INFO", function, {"Files are extracted to [", Folder().string(), "]."})));

  const std::vector<Json::Value> requests = server_->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"].asString(), "POST");
  const Json::Value body = ParseJson(requests[0]["body"].asString())["manifestDownloadRequest"];
  EXPECT_EQ(body["upi2"].asString(), kUpi2);
  EXPECT_EQ(body["installType"].asString(), "Install");
  EXPECT_EQ(body["platform"].asString(), "WIN");
  EXPECT_EQ(body["state"].asString(), "Install");
  EXPECT_EQ(body["prodLangId"].asString(), "en-US");
}

TEST_F(ManifestFetch, OnlyDevAndStgNameTheirOwnService) {
  ServeManifest(ZipAnswer(media_.environment().WriteZip("manifest.zip", {{"setup.xml", "<Package/>"}})));
  const std::pair<const char*, const char*> rows[] = {{"dev", "/dev"},  {"stg", "/stg"}, {"prd", "/prd"},
                                                      {"prod", "/prd"}, {"STG", "/prd"}, {"", "/prd"}};
  for (const auto& [environment, service] : rows) {
    SCOPED_TRACE(environment);
    const std::size_t before = server_->Requests().size();
    EXPECT_EQ(Fetch(kUpi2, environment).result["code"].asInt(), 0);
    const std::vector<Json::Value> requests = server_->Requests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back()["path"].asString(), std::string(service) + kRequestPath);
  }
}

TEST_F(ManifestFetch, AFailedRequestOrABrokenArchiveIsReported) {
  struct Row {
    const char* name;
    Json::Value answer;
    std::string errorText;
    std::string logLine;
    bool archiveKept;
  };
  const std::string function = "BS_Setup::downloadAndUnzipManifest";
  const Row rows[] = {
      {"service error", Answer("<html>trouble</html>", 500), "failed to download manifest xml",
       Line("ERROR", function, {"BS_ERROR_307! Failed to download manifest file."}), false},
      {"not a zip", Answer("this is no zip archive"), "failed to unzip manifest xml",
       Line("ERROR", function, {"ERROR! Failed to unzip the manifest file,[", Archive().string(), "]."}), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ServeManifest(row.answer);
    const ProbeOutcome outcome = Fetch();
    EXPECT_EQ(outcome.result["code"].asInt(), 2) << outcome.err;
    EXPECT_EQ(outcome.result["folder"].asString(), "untouched");
    EXPECT_EQ(outcome.errors, std::vector<std::string>{"BS_ERROR_307"});
    EXPECT_EQ(outcome.errorTexts, row.errorText);
    EXPECT_TRUE(Logged(outcome, row.logLine));
    EXPECT_EQ(fs::exists(Archive()), row.archiveKept);
    EXPECT_FALSE(fs::exists(Folder() / "setup.xml"));
    fs::remove_all(media_.environment().systemRoot() / "Norvane");
  }
}

TEST_F(ManifestFetch, NoRequestLeavesWhileTheTrustLevelForbidsTheInternet) {
  ServeManifest(ZipAnswer(media_.environment().WriteZip("manifest.zip", {{"setup.xml", "<Package/>"}})));
  ForbidInternet();
  const ProbeOutcome outcome = Fetch();
  EXPECT_EQ(outcome.result["code"].asInt(), 26) << outcome.err;
  EXPECT_EQ(outcome.errors, std::vector<std::string>{"BS_ERROR_307"});
  EXPECT_TRUE(server_->Requests().empty());
}

TEST_F(ManifestFetch, AUpi2ThatIsNoGuidTouchesNoFolder) {
  ServeManifest(ZipAnswer(media_.environment().WriteZip("manifest.zip", {{"setup.xml", "<Package/>"}})));
  for (const std::string& upi2 :
       std::vector<std::string>{"", "..", "../escape", "{not-a-guid}", std::string(kUpi2) + "/.."}) {
    SCOPED_TRACE(upi2);
    const ProbeOutcome outcome = Fetch(upi2);
    EXPECT_EQ(outcome.result["code"].asInt(), 2) << outcome.err;
    EXPECT_EQ(outcome.errors, std::vector<std::string>{"BS_ERROR_307"});
  }
  EXPECT_TRUE(server_->Requests().empty());
  EXPECT_TRUE(fs::is_empty(media_.environment().systemRoot()));
}

TEST_F(ManifestFetch, AManifestFolderThatIsNotPrivatelyOursIsRefused) {
  ServeManifest(ZipAnswer(media_.environment().WriteZip("manifest.zip", {{"setup.xml", "<Package/>"}})));
  const fs::path elsewhere = files_.path() / "elsewhere";
  fs::create_directories(Folder().parent_path());
  fs::create_directory(elsewhere);
  std::ofstream(elsewhere / "precious.txt") << "mine";
  struct Row {
    const char* name;
    bool needsRoot;
    void (*prepare)(const fs::path& folder, const fs::path& elsewhere);
  };
  const Row rows[] = {
      {"link", false,
       [](const fs::path& folder, const fs::path& elsewhere) { fs::create_directory_symlink(elsewhere, folder); }},
      {"a plain file", false, [](const fs::path& folder, const fs::path&) { std::ofstream(folder) << "theirs"; }},
      {"another user's folder", true,
       [](const fs::path& folder, const fs::path&) {
         fs::create_directory(folder);
         std::ofstream(folder / "theirs.txt") << "theirs";
         ASSERT_EQ(::chown(folder.c_str(), kStranger, kStranger), 0);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Only root can make a file of another user; the other rows run anyway.
    if (row.needsRoot && !CanMakeOtherUsersFiles()) continue;
    fs::remove_all(Folder());
    row.prepare(Folder(), elsewhere);
    const ProbeOutcome outcome = Fetch();
    EXPECT_EQ(outcome.result["code"].asInt(), 2) << outcome.err;
    EXPECT_TRUE(Logged(outcome, Line("ERROR", "BS_Setup::downloadAndUnzipManifest",
                                     {"Refusing the manifest folder", Folder().string(),
                                      "as it is not a private folder of this user"})));
    if (row.needsRoot) {
      EXPECT_EQ(testkit::ReadFile(Folder() / "theirs.txt"), "theirs");
    }
  }
  EXPECT_TRUE(server_->Requests().empty());
  EXPECT_EQ(testkit::ReadFile(elsewhere / "precious.txt"), "mine");
  EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1)
      << "nothing was unpacked through the link";
}

}  // namespace
