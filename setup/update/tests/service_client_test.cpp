#include "update/rest_client.h"
#include "update/service_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../../logging/tests/test_logger.h"
#include "../../utils/tests/log_capture.h"
#include "process/trust_level.h"
#include "testkit/loopback_server.h"
#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"
#include "update_test_env.h"
#include "utils/json_utils.h"
#include "utils/string_utils.h"
#include "win/registry.h"

namespace {

namespace fs = std::filesystem;
namespace U = Norvane::Update;
namespace JsonUtils = Norvane::KWZUtils::JsonUtils;

constexpr char kUpi2[] = "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";
constexpr const char* kCodeA = kDeployedEngineUpgradeCode;
constexpr char kCodeB[] = "{BBBBBBBB-0000-0000-0000-000000000000}";
// A manifest archive as the service sends it: binary, with NUL bytes.
const std::string kArchiveBytes("PK\x03\x04\0\x01manifest\xff\0end", 19);

Json::Value Parse(const std::string& text) {
  Json::Value value;
  std::string errors;
  JsonUtils::ParseJsonString(text, value, errors);
  return value;
}

std::string Authorization(const std::string& environment) {
  return "Basic " + Norvane::KWZUtils::StringUtils::Base64Encode(environment + "-user:" + environment + "-secret");
}

Json::Value Answer(int status, const std::string& body) {
  Json::Value answer;
  answer["status"] = status;
  answer["body"] = body;
  return answer;
}

int Count(const std::vector<LoggedLine>& lines, const LoggedLine& wanted) {
  return static_cast<int>(std::ranges::count(lines, wanted));
}
int Count(const std::vector<std::string>& lines, const std::string& wanted) {
  return static_cast<int>(std::ranges::count(lines, wanted));
}

// --- Settings from the deployment --------------------------------------------

TEST(ServiceSettings, EnvironmentNamesChooseByTheirUpperCasedText) {
  const struct {
    const char* name;
    U::ServiceEnvironment expected;
  } cases[] = {
      {"prd", U::ServiceEnvironment::Production},  {"PRD", U::ServiceEnvironment::Production},
      {"Prd", U::ServiceEnvironment::Production},  {"stg", U::ServiceEnvironment::Staging},
      {"STG", U::ServiceEnvironment::Staging},     {"sTg", U::ServiceEnvironment::Staging},
      {"prod", U::ServiceEnvironment::Development}, {"dev", U::ServiceEnvironment::Development},
      {"", U::ServiceEnvironment::Development},    {" prd", U::ServiceEnvironment::Development},
      {"pr", U::ServiceEnvironment::Development},  {"stage", U::ServiceEnvironment::Development},
  };
  for (const auto& row : cases) EXPECT_EQ(U::SelectServiceEnvironment(row.name), row.expected) << row.name;
}

TEST(ServiceSettings, DeploymentGivesBasesCredentialsFixedMembersAndUpgradeCodes) {
  UpdateTestEnvironment env;
  env.WriteDeployment("https://services.example");
  EXPECT_EQ(U::ComponentServiceBase(U::ServiceEnvironment::Production),
            "https://services.example/prd/compsvc/componentService");
  EXPECT_EQ(U::ComponentServiceBase(U::ServiceEnvironment::Staging),
            "https://services.example/stg/compsvc/componentService");
  EXPECT_EQ(U::ManifestServiceBase(U::ServiceEnvironment::Development), "https://services.example/dev");
  EXPECT_EQ(U::ServiceCredentialText(U::ServiceEnvironment::Production), "prd-user:prd-secret");
  EXPECT_EQ(U::ServiceCredentialText(U::ServiceEnvironment::Staging), "stg-user:stg-secret");
  EXPECT_EQ(U::ServiceCredentialText(U::ServiceEnvironment::Development), "dev-user:dev-secret");
  EXPECT_EQ(U::ServiceCnonce(), "qwert");
  EXPECT_EQ(U::ServiceTimestamp(), "424242");

  const struct {
    PackageType type;
    const char* platform;
    const char* expected;
  } codes[] = {
      {0, "Windows", "{AAAAAAAA-0000-0000-0000-000000000000}"},
      {0, "Linux", "{AAAAAAAA-0000-0000-0000-000000000002}"},
      {1, "Windows", "{BBBBBBBB-0000-0000-0000-000000000000}"},
      {3, "Mac", "{CCCCCCCC-0000-0000-0000-000000000001}"},
      {1, "Mac", ""},      // type 1 is a Windows package only
      {0, "windows", ""},  // platforms compare exactly
      {2, "Windows", ""},
      {4, "Windows", ""},
  };
  for (const auto& row : codes) {
    EXPECT_EQ(U::DeployedUpgradeCode(row.type, row.platform), row.expected) << row.type << " " << row.platform;
  }
}

TEST(ServiceSettings, MissingOrMalformedSettingsReadEmptyAndFixedMembersFallBack) {
  testkit::TempDir dir;
  const std::string deployments[] = {
      R"({})",
      R"({"services": [1, 2]})",
      R"({"services": {"component": "x", "credentials": {"prd": {"user": "only-user"}, "dev": "u:p"},)"
      R"( "cnonce": 5, "timestamp": null, "upgradeCodes": {"0": ["Windows"]}}})",
  };
  for (const std::string& deployment : deployments) {
    testkit::ScopedEnv file("NORVANE_DEPLOYMENT", dir.WriteFile("deployment.json", deployment).string());
    for (auto environment :
         {U::ServiceEnvironment::Production, U::ServiceEnvironment::Staging, U::ServiceEnvironment::Development}) {
      EXPECT_EQ(U::ComponentServiceBase(environment), "") << deployment;
      EXPECT_EQ(U::ManifestServiceBase(environment), "") << deployment;
      EXPECT_EQ(U::ServiceCredentialText(environment), "") << deployment;
    }
    EXPECT_EQ(U::DeployedUpgradeCode(0, "Windows"), "") << deployment;
    const std::string cnonce = U::ServiceCnonce();
    const std::string timestamp = U::ServiceTimestamp();
    EXPECT_TRUE(cnonce.size() == 5 && std::ranges::all_of(cnonce, [](char c) { return c >= 'a' && c <= 'z'; }))
        << cnonce;
    EXPECT_TRUE(timestamp.size() == 6 && std::ranges::all_of(timestamp, [](char c) { return c >= '0' && c <= '9'; }))
        << timestamp;
  }
}

TEST(ServiceSettings, Upi2MustBeABracedGuid) {
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {kUpi2, true},
      {"{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}", true},
      {"", false},
      {"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", false},
      {"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", false},
      {"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0} ", false},
      {"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1FG}", false},
      {"{0F1E2D3C4B5A-6978-8796-A5B4C3D2E1F0-}", false},
      {"{../../../../../../../../../../etc/x}", false},
      {std::string("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}\0", 39), false},
  };
  for (const auto& row : cases) EXPECT_EQ(U::IsValidUpi2(row.text), row.valid) << row.text;
}

// --- Requests against the loopback server ------------------------------------

class ServiceClients : public ::testing::Test {
 protected:
  // Starts a server answering `paths` (path -> answer) and points every
  // service base of the deployment at it, under "/<env>".
  void Serve(const Json::Value& paths, const std::string& credentials = {}) {
    Json::Value config;
    config["paths"] = paths;
    if (!credentials.empty()) config["credentials"] = credentials;
    const std::string name = "server" + std::to_string(++servers_);
    const fs::path configFile = files_.WriteFile(name + ".json", JsonUtils::JsonToString(config));
    server_.reset();
    server_ = std::make_unique<testkit::LoopbackServer>(files_.path() / (name + ".jsonl"), configFile);
    env_.WriteDeployment(server_->Url(""));
  }

  std::vector<Json::Value> Requests() const { return server_->Requests(); }

  static void ForbidInternet() {
    namespace W = Norvane::Win;
    W::HKEY key{};
    ASSERT_EQ(W::RegCreateKeyEx(W::HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane\\Privacy", 0, W::KEY_ALL_ACCESS, &key,
                                nullptr),
              0);
    const std::vector<W::BYTE> level = W::EncodeRegDword(2);
    ASSERT_EQ(W::RegSetValueEx(key, L"TrustLevel", W::REG_DWORD, level.data(), static_cast<W::DWORD>(level.size())),
              0);
    W::RegCloseKey(key);
    ASSERT_FALSE(Norvane::KWZUtils::IsInternetAllowedByTrustLevel());
  }

  int RestDownload(const std::string& url, const fs::path& target, const std::string& upi2 = kUpi2,
                   const std::string& updates = "", const std::string& prodLangId = "") {
    return RestClient(url).DownloadManifest("prd", upi2, "Install", "WIN", "10.0.19045", "install", target.string(),
                                            true, updates, prodLangId);
  }
  static int LsvDownload(const fs::path& target, const std::string& updates = "", const std::string& deviceId = "",
                         const std::string& environment = "prd") {
    return LSVRestClient::DownloadManifest("/manifest", environment, kUpi2, "Install", "WIN", "10.0.19045", "install",
                                           target.string(), true, updates, deviceId);
  }

  UpdateTestEnvironment env_;
  testkit::TempDir files_;
  LogCapture sink_;
  std::unique_ptr<testkit::LoopbackServer> server_;
  int servers_ = 0;
};

TEST_F(ServiceClients, EachEnvironmentNameReachesItsBaseWithItsCredentialPair) {
  Json::Value paths;
  for (const std::string env : {"prd", "stg", "dev"}) {
    const std::string component = "/" + env + "/compsvc/componentService";
    paths[component + "/latest"] = Answer(200, R"({"upi2": "u-)" + env + R"(", "buildNumber": "1"})");
    paths[component + "/multi"] = Answer(200, "[]");
    paths["/" + env + "/manifest"] = Answer(200, "archive");
  }
  Serve(paths);
  const struct {
    const char* name;
    std::string env;
  } cases[] = {{"PRD", "prd"}, {"Prd", "prd"}, {"STG", "stg"}, {"prod", "dev"}, {"dev", "dev"}, {"", "dev"}};
  for (const auto& row : cases) {
    const std::size_t before = Requests().size();
    std::string upi2, build;
    EXPECT_EQ(RestClient::GetUpi2("/latest", row.name, "install", kCodeA, upi2, build, true), 0) << row.name;
    EXPECT_EQ(upi2, "u-" + row.env) << row.name;
    Json::Value result;
    EXPECT_EQ(LSVRestClient::GetUPI2List("/multi", row.name, Json::Value(Json::objectValue), result, true), 0);
    EXPECT_EQ(LsvDownload(files_.path() / "lsv.zip", "", "", row.name), 0) << row.name;
    // The bootstrapper builds this URL itself; the name still picks the pair.
    EXPECT_EQ(RestClient(server_->Url("/" + row.env + "/manifest"))
                  .DownloadManifest(row.name, kUpi2, "Install", "WIN", "10", "install",
                                    (files_.path() / "rest.zip").string(), false, "", ""),
              0)
        << row.name;

    const std::vector<Json::Value> requests = Requests();
    ASSERT_EQ(requests.size(), before + 4) << row.name;
    const std::string component = "/" + row.env + "/compsvc/componentService";
    const std::string expectedPaths[] = {component + "/latest", component + "/multi", "/" + row.env + "/manifest",
                                         "/" + row.env + "/manifest"};
    for (std::size_t i = 0; i < 4; ++i) {
      const Json::Value& request = requests[before + i];
      EXPECT_EQ(request["method"].asString(), "POST") << row.name;
      EXPECT_EQ(request["path"].asString(), expectedPaths[i]) << row.name;
      EXPECT_EQ(request["headers"]["Authorization"].asString(), Authorization(row.env)) << row.name << " " << i;
    }
  }
}

TEST_F(ServiceClients, ManifestRequestBodiesCarryUpdatesAndEachClientsOwnIdentifier) {
  Serve([] {
    Json::Value paths;
    paths["/rest"] = Answer(200, "archive");
    paths["/prd/manifest"] = Answer(200, "archive");
    return paths;
  }());
  const struct {
    const char* name;
    std::string updates;
    std::string identifier;
    std::optional<Json::Value> sentUpdates;
  } cases[] = {
      {"no updates, no identifier", "", "", std::nullopt},
      {"updates object", R"({"pkg": {"v": 2}})", "en-US", Parse(R"({"pkg": {"v": 2}})")},
      {"updates array", R"([1, "two"])", "", Parse(R"([1, "two"])")},
      {"updates not JSON", "not json {", "id-7", Json::Value("not json {")},
      {"updates a JSON scalar", "42", "", Json::Value("42")},
  };
  fs::create_directories(env_.systemRoot() / kUpi2);
  for (const auto& row : cases) {
    const std::size_t before = Requests().size();
    ASSERT_EQ(RestDownload(server_->Url("/rest"), env_.systemRoot() / kUpi2 / "m.zip", kUpi2, row.updates,
                           row.identifier),
              0)
        << row.name;
    ASSERT_EQ(LsvDownload(files_.path() / "lsv.zip", row.updates, row.identifier), 0) << row.name;
    const std::vector<Json::Value> requests = Requests();
    ASSERT_EQ(requests.size(), before + 2) << row.name;

    for (const char* member : {"prodLangId", "deviceId"}) {
      Json::Value inner;
      inner["upi2"] = kUpi2;
      inner["installType"] = "Install";
      inner["platform"] = "WIN";
      inner["osVersion"] = "10.0.19045";
      inner["state"] = "install";
      if (row.sentUpdates) inner["updates"] = *row.sentUpdates;
      if (!row.identifier.empty()) inner[member] = row.identifier;
      Json::Value expected;
      expected["manifestDownloadRequest"] = inner;
      const Json::Value& request = requests[before + (std::string(member) == "prodLangId" ? 0 : 1)];
      EXPECT_EQ(Parse(request["body"].asString()), expected) << row.name << " " << member;
      EXPECT_EQ(request["headers"]["Content-Type"].asString(), "application/json") << row.name;
    }
  }
}

TEST_F(ServiceClients, ComponentRequestsCarryTheCallersMembersAndTheFixedOnes) {
  Json::Value paths;
  paths["/dev/compsvc/componentService/latest"] = Answer(200, R"({"upi2": "{NEW}", "buildNumber": 17})");
  paths["/dev/compsvc/componentService/multi"] = Answer(200, "[]");
  Serve(paths);

  std::string upi2 = "{OLD}", build = "stale";
  ASSERT_EQ(RestClient::GetUpi2("/latest", "dev", "install", kCodeA, upi2, build, true), 0);
  EXPECT_EQ(upi2, "{NEW}");
  EXPECT_EQ(build, "17");
  std::string noUpi2;
  ASSERT_EQ(RestClient::GetUpi2("/latest", "dev", "update", kCodeB, noUpi2, build, true), 0);

  const Json::Value request = Parse(R"({"deviceId": "d1", "ignoreMissingUpgCodes": true,
                                        "components": [{"upgradeCode": "X"}], "state": "s"})");
  const Json::Value untouched = request;
  Json::Value result;
  ASSERT_EQ(LSVRestClient::GetUPI2List("/multi", "dev", request, result, true), 0);
  EXPECT_EQ(request, untouched);
  // A request that cannot take the fixed members is refused before sending.
  Json::Value unchanged;
  EXPECT_EQ(LSVRestClient::GetUPI2List("/multi", "dev", Parse(R"(["components"])"), unchanged, true), 2);
  EXPECT_TRUE(unchanged.isNull());

  const std::vector<Json::Value> requests = Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(Parse(requests[0]["body"].asString()),
            Parse(std::string(R"({"upgradeCode": ")") + kCodeA +
                  R"(", "state": "install", "upi2": "{OLD}", "cnonce": "qwert", "timestamp": "424242"})"));
  EXPECT_EQ(Parse(requests[1]["body"].asString()),
            Parse(std::string(R"({"upgradeCode": ")") + kCodeB +
                  R"(", "state": "update", "cnonce": "qwert", "timestamp": "424242"})"));
  Json::Value sent = untouched;
  sent["cnonce"] = "qwert";
  sent["timestamp"] = "424242";
  EXPECT_EQ(Parse(requests[2]["body"].asString()), sent);
}

TEST_F(ServiceClients, GetUPI2ListKeysTheReplyByUpgradeCode) {
  const struct {
    const char* name;
    std::string reply;
    int expected;
    Json::Value result;  // the caller's value afterwards; it starts as {"before": 1}
    int skipped;         // elements passed over with a line of their own
  } cases[] = {
      {"later duplicate wins",
       R"([{"upgradeCode": "A", "upi2": "1", "buildNumber": "1.0"}, {"upgradeCode": "B", "upi2": "2"},)"
       R"( {"upgradeCode": "A", "upi2": "3", "buildNumber": "3.0"}])",
       0,
       Parse(R"({"before": 1, "A": {"upgradeCode": "A", "upi2": "3", "buildNumber": "3.0"},)"
             R"( "B": {"upgradeCode": "B", "upi2": "2"}})"),
       0},
      {"elements that are not objects are skipped",
       R"([1, "A", null, [{"upgradeCode": "A"}], {"upgradeCode": "C", "upi2": "9"}])", 0,
       Parse(R"({"before": 1, "C": {"upgradeCode": "C", "upi2": "9"}})"), 4},
      {"an upgradeCode that is not text is skipped",
       R"([{"upgradeCode": 5}, {"upgradeCode": {"x": 1}}, {"upi2": "none"}, {"upgradeCode": "D"}])", 0,
       Parse(R"({"before": 1, "D": {"upgradeCode": "D"}})"), 3},
      {"an object root gives its member values", R"({"z": {"upgradeCode": "Z"}, "a": {"upgradeCode": "Y"}})", 0,
       Parse(R"({"before": 1, "Y": {"upgradeCode": "Y"}, "Z": {"upgradeCode": "Z"}})"), 0},
      {"an empty array", "[]", 0, Parse(R"({"before": 1})"), 0},
      {"a bare JSON string", R"("just text")", 2, Parse(R"({"before": 1})"), 0},
      {"invalid JSON", R"([{"upgradeCode": )", 2, Parse(R"({"before": 1})"), 0},
  };
  for (const auto& row : cases) {
    Json::Value paths;
    paths["/prd/compsvc/componentService/multi"] = Answer(200, row.reply);
    Serve(paths);
    sink_.Take();
    Json::Value result = Parse(R"({"before": 1})");
    EXPECT_EQ(LSVRestClient::GetUPI2List("/multi", "prd", Json::Value(Json::objectValue), result, true),
              row.expected)
        << row.name;
    EXPECT_EQ(result, row.result) << row.name;
    const std::vector<LoggedLine> lines = sink_.Take();
    const int skipped = static_cast<int>(std::ranges::count_if(lines, [](const LoggedLine& line) {
      return line.level == 3 && line.text.starts_with("[ LSVRestClient::GetUPI2List ]  Skipping a reply element");
    }));
    EXPECT_EQ(skipped, row.skipped) << row.name;
    const bool parseFailed = std::ranges::any_of(lines, [](const LoggedLine& line) {
      return line.level == 3 && line.text.starts_with("[ LSVRestClient::GetUPI2List ]  Failed to parse "
                                                      "GetUPI2List.SendHttpPostRequest.Response.Content: ");
    });
    EXPECT_EQ(parseFailed, row.expected != 0) << row.name;
    if (row.expected == 0) {
      EXPECT_EQ(Count(lines, {1, "[ LSVRestClient::GetUPI2List ]  " + JsonUtils::JsonToString(row.result) +
                                     " are received in Component Service Response "}),
                1)
          << row.name;
    }
  }
}

TEST_F(ServiceClients, GetUpi2ReadsTheReplyOnlyWhenItIsAnObject) {
  const struct {
    const char* name;
    std::string reply;
    int expected;
    std::string upi2;
    std::string build;
  } cases[] = {
      {"object", R"({"upi2": "{N}", "buildNumber": "2.1", "extra": 1})", 0, "{N}", "2.1"},
      {"object without the members", R"({"other": 1})", 0, "", ""},
      {"array", R"([{"upi2": "{N}"}])", 2, "{OLD}", "before"},
      {"bare string", R"("text")", 2, "{OLD}", "before"},
      {"invalid JSON", "{", 2, "{OLD}", "before"},
  };
  testkit::TempDir logs;
  const fs::path log = StartTestLogger(logs);
  for (const auto& row : cases) {
    Json::Value paths;
    paths["/stg/compsvc/componentService/latest"] = Answer(200, row.reply);
    Serve(paths);
    std::string upi2 = "{OLD}", build = "before";
    EXPECT_EQ(RestClient::GetUpi2("/latest", "stg", "install", kCodeA, upi2, build, false), row.expected) << row.name;
    EXPECT_EQ(upi2, row.upi2) << row.name;
    EXPECT_EQ(build, row.build) << row.name;
  }
  const std::vector<std::string> lines = StopTestLogger(log);
  const int parseFailures = static_cast<int>(std::ranges::count_if(lines, [](const std::string& line) {
    return line.starts_with(
        "WARN|[ RestClient::GetUpi2 ]   Failed to parse GetUpi2.SendHttpPostRequest.Response.Content: ");
  }));
  EXPECT_EQ(parseFailures, 3);
  EXPECT_EQ(Count(lines, R"(DEBUG|[ RestClient::GetUpi2 ]   component service response: {"other": 1} )"), 1);
}

TEST_F(ServiceClients, AnAnswerOutside2xxFillsTheWholeErrorRecord) {
  Json::Value paths;
  paths["/prd/compsvc/componentService/multi"] = Answer(500, "server broke");
  paths["/dev/compsvc/componentService/multi"] = Answer(200, "[]");
  Serve(paths, "prd-user:prd-secret");
  const struct {
    const char* name;
    const char* environment;
    std::string endpoint;
    Json::Value before;
    Json::Value expected;
  } cases[] = {
      {"server error", "prd", "/multi", Json::Value(),
       Parse(R"({"component_service_error_code": 8, "component_service_response_code": 500,)"
             R"( "component_service_context": "server broke"})")},
      {"no such path, into the caller's object", "prd", "/absent", Parse(R"({"kept": true})"),
       Parse(R"({"kept": true, "component_service_error_code": 8, "component_service_response_code": 404,)"
             R"( "component_service_context": "no such path"})")},
      {"wrong credential pair, into an array", "dev", "/multi", Parse("[1]"),
       Parse(R"({"component_service_error_code": 8, "component_service_response_code": 401,)"
             R"( "component_service_context": "credentials required"})")},
  };
  for (const auto& row : cases) {
    sink_.Take();
    Json::Value result = row.before;
    EXPECT_EQ(LSVRestClient::GetUPI2List(row.endpoint, row.environment, Json::Value(Json::objectValue), result, true),
              2)
        << row.name;
    EXPECT_EQ(result, row.expected) << row.name;
    EXPECT_EQ(Count(sink_.lines(), {3, "[ LSVRestClient::SendPOSTRequest ]  SendPOSTRequest failed. Error code: 8  "}),
              1)
        << row.name;
  }

  // The error record is filled only by a failure.
  Json::Value record = Parse(R"({"untouched": 1})");
  const HttpResponseHandle answer =
      LSVRestClient(server_->Url("/dev/compsvc/componentService/multi"))
          .SendPOSTRequest("prd", Json::Value(Json::objectValue), true, record);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->responseCode, 200);
  EXPECT_EQ(record, Parse(R"({"untouched": 1})"));
}

TEST_F(ServiceClients, ARefusedConnectionFillsOnlyTheErrorCode) {
  Serve(Json::Value(Json::objectValue));
  server_.reset();  // the deployment now names a port nobody listens on
  Json::Value result;
  EXPECT_EQ(LSVRestClient::GetUPI2List("/multi", "prd", Json::Value(Json::objectValue), result, true), 2);
  Json::Value expected;
  expected["component_service_error_code"] = NvHttpLib::kHttpConnectFailed;
  EXPECT_EQ(result, expected);

  std::string upi2 = "{OLD}", build;
  EXPECT_EQ(RestClient::GetUpi2("/latest", "prd", "install", kCodeA, upi2, build, true), 2);
  EXPECT_EQ(upi2, "{OLD}");
  const fs::path target = files_.path() / "m.zip";
  EXPECT_EQ(LsvDownload(target), 2);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(Count(sink_.lines(), {4, "[ LSVRestClient::DownloadManifest ]  No response received from POST request "}),
            1);
}

TEST_F(ServiceClients, AnErrorPageIsNeverSavedAsTheManifest) {
  Json::Value paths;
  paths["/prd/manifest"] = Answer(500, "<html>maintenance</html>");
  Serve(paths);
  testkit::TempDir logs;
  const fs::path log = StartTestLogger(logs);

  const fs::path restTarget = env_.systemRoot() / "Norvane" / "WI" / kUpi2 / (std::string(kUpi2) + ".zip");
  fs::create_directories(restTarget.parent_path());
  EXPECT_EQ(RestDownload(server_->Url("/absent"), restTarget), 2);
  EXPECT_FALSE(fs::exists(restTarget));

  const fs::path lsvTarget = files_.WriteFile("kept.zip", "old bytes");
  EXPECT_EQ(LsvDownload(lsvTarget), 2);
  EXPECT_EQ(testkit::ReadFile(lsvTarget), "old bytes");
  ASSERT_EQ(Requests().size(), 2u);

  const std::vector<std::string> lines = StopTestLogger(log);
  EXPECT_EQ(Count(lines, "WARN|[ RestClient::SendPOSTRequest ]   SendPOSTRequest failed. Error code: 8  "), 1);
  EXPECT_EQ(Count(lines, "ERROR|[ RestClient::DownloadManifest ]   No response received from POST request "), 1);
}

TEST_F(ServiceClients, TheManifestIsSavedByteForByte) {
  const fs::path body = files_.WriteFile("archive.bin", kArchiveBytes);
  Json::Value answer;
  answer["body_file"] = body.string();
  answer["content_type"] = "application/zip";
  Json::Value paths;
  paths["/rest"] = answer;
  paths["/prd/manifest"] = answer;
  Serve(paths);

  const fs::path restTarget = env_.systemRoot() / kUpi2 / "m.zip";
  fs::create_directories(restTarget.parent_path());
  EXPECT_EQ(RestDownload(server_->Url("/rest"), restTarget), 0);
  EXPECT_EQ(testkit::ReadFile(restTarget), kArchiveBytes);
  const fs::path lsvTarget = files_.WriteFile("replaced.zip", "old bytes");
  EXPECT_EQ(LsvDownload(lsvTarget), 0);
  EXPECT_EQ(testkit::ReadFile(lsvTarget), kArchiveBytes);

  // A target that cannot be written.
  EXPECT_EQ(LsvDownload(files_.path() / "no such folder" / "m.zip"), 2);
  EXPECT_EQ(Count(sink_.lines(), {4, "[ LSVRestClient::DownloadManifest ]  Failed to save response to file "}), 1);
}

TEST_F(ServiceClients, RestClientEmptiesOnlyTheUpi2sOwnFolder) {
  Json::Value paths;
  paths["/rest"] = Answer(200, "archive");
  Serve(paths);
  const fs::path wi = env_.systemRoot() / "Norvane" / "WI";
  const fs::path elsewhere = files_.path() / "elsewhere";
  fs::create_directories(elsewhere);
  const fs::path linked = files_.path() / "linked";
  fs::create_directories(linked / kUpi2);
  fs::create_directory_symlink(elsewhere, linked / kUpi2 / kUpi2);

  const struct {
    const char* name;
    fs::path folder;   // the target's folder
    fs::path stale;    // a file the folder held before
    bool emptied;
  } cases[] = {
      {"the upi2's own folder", wi / kUpi2, wi / kUpi2 / "old" / "setup.xml", true},
      {"a folder of another name", wi / "shared", wi / "shared" / "keep.txt", false},
      {"a link in the upi2's place", linked / kUpi2 / kUpi2, elsewhere / "keep.txt", false},
      {"a folder named after another upi2", wi / "{11111111-2222-3333-4444-555555555555}",
       wi / "{11111111-2222-3333-4444-555555555555}" / "keep.txt", false},
  };
  for (const auto& row : cases) {
    fs::create_directories(row.stale.parent_path());
    std::ofstream(row.stale) << "stale";
    const std::size_t before = Requests().size();
    EXPECT_EQ(RestDownload(server_->Url("/rest"), row.folder / "m.zip"), 0) << row.name;
    EXPECT_EQ(Requests().size(), before + 1) << row.name;
    EXPECT_EQ(fs::exists(row.stale), !row.emptied) << row.name;
    EXPECT_TRUE(fs::is_directory(row.folder)) << row.name;
    EXPECT_EQ(testkit::ReadFile(row.folder / "m.zip"), "archive") << row.name;
  }
}

TEST_F(ServiceClients, RestClientRefusesAUpi2ThatIsNotABracedGuid) {
  Json::Value paths;
  paths["/rest"] = Answer(200, "archive");
  Serve(paths);
  testkit::TempDir logs;
  const fs::path log = StartTestLogger(logs);
  const std::string bad[] = {"", "..", "WI", "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}x", "0F1E2D3C"};
  for (const std::string& upi2 : bad) {
    // The folder a lax check would have emptied: the one named by the text.
    const fs::path folder = files_.path() / "WI" / upi2;
    fs::create_directories(folder);
    std::ofstream(folder / "keep.txt") << "keep";
    EXPECT_EQ(RestDownload(server_->Url("/rest"), folder / "m.zip", upi2), 2) << upi2;
    EXPECT_TRUE(fs::exists(folder / "keep.txt")) << upi2;
    EXPECT_FALSE(fs::exists(folder / "m.zip")) << upi2;
  }
  EXPECT_TRUE(Requests().empty());
  const std::vector<std::string> lines = StopTestLogger(log);
  for (const std::string& upi2 : bad) {
    EXPECT_EQ(
        Count(lines, "ERROR|[ RestClient::DownloadManifest ]   Refusing the request: upi2 is not a braced GUID: " +
                         upi2 + " "),
        1)
        << upi2;
  }
}

TEST_F(ServiceClients, ATrustLevelForbiddingTheInternetStopsEveryRequest) {
  Json::Value paths;
  paths["/rest"] = Answer(200, "archive");
  paths["/prd/manifest"] = Answer(200, "archive");
  paths["/prd/compsvc/componentService/multi"] = Answer(200, "[]");
  paths["/prd/compsvc/componentService/latest"] = Answer(200, "{}");
  Serve(paths);
  ForbidInternet();
  testkit::TempDir logs;
  const fs::path log = StartTestLogger(logs);

  // The bootstrapper's client still empties the upi2's folder first.
  const fs::path folder = env_.systemRoot() / "Norvane" / "WI" / kUpi2;
  fs::create_directories(folder);
  std::ofstream(folder / "stale.xml") << "stale";
  EXPECT_EQ(RestDownload(server_->Url("/rest"), folder / "m.zip"), kRestRefusedByTrust);
  EXPECT_TRUE(fs::is_empty(folder));
  std::string upi2 = "{OLD}", build;
  EXPECT_EQ(RestClient::GetUpi2("/latest", "prd", "install", kCodeA, upi2, build, true), kRestRefusedByTrust);
  EXPECT_EQ(upi2, "{OLD}");
  EXPECT_FALSE(RestClient(server_->Url("/rest")).SendPOSTRequest("prd", Json::Value(), true));

  Json::Value result = Parse(R"({"before": 1})");
  EXPECT_EQ(LSVRestClient::GetUPI2List("/multi", "prd", Json::Value(Json::objectValue), result, true),
            kRestRefusedByTrust);
  EXPECT_EQ(result, Parse(R"({"before": 1})"));
  EXPECT_EQ(LsvDownload(files_.path() / "lsv.zip"), kRestRefusedByTrust);
  EXPECT_FALSE(fs::exists(files_.path() / "lsv.zip"));
  Json::Value record;
  EXPECT_FALSE(
      LSVRestClient::ForManifestService("prd", "/manifest").SendPOSTRequest("prd", Json::Value(), true, record));
  EXPECT_TRUE(record.isNull());

  EXPECT_TRUE(Requests().empty());
  const std::vector<std::string> lines = StopTestLogger(log);
  for (const char* operation : {"DownloadManifest", "GetUpi2", "SendPOSTRequest"}) {
    EXPECT_EQ(Count(lines, std::string("ERROR|[ RestClient::") + operation +
                               " ]   Internet connection not allowed by trust "),
              1)
        << operation;
  }
  for (const char* operation : {"GetUPI2List", "DownloadManifest", "SendPOSTRequest"}) {
    EXPECT_EQ(Count(sink_.lines(), {4, std::string("[ LSVRestClient::") + operation +
                                           " ]  Internet connection not allowed by trust "}),
              1)
        << operation;
  }
}

TEST_F(ServiceClients, LinesNameTheRequestButNeverTheCredentials) {
  Json::Value paths;
  paths["/rest"] = Answer(200, "archive");
  paths["/stg/manifest"] = Answer(200, "archive");
  paths["/stg/compsvc/componentService/multi"] = Answer(200, R"([{"upgradeCode": "A"}])");
  paths["/stg/compsvc/componentService/latest"] = Answer(401, "denied");
  Serve(paths, "stg-user:stg-secret");
  testkit::TempDir logs;
  const fs::path log = StartTestLogger(logs);

  const fs::path restTarget = env_.systemRoot() / kUpi2 / "m.zip";
  fs::create_directories(restTarget.parent_path());
  ASSERT_EQ(RestClient(server_->Url("/rest"))
                .DownloadManifest("STG", kUpi2, "Install", "WIN", "10", "install", restTarget.string(), true, "", "de"),
            0);
  Json::Value result;
  ASSERT_EQ(LSVRestClient::GetUPI2List("/multi", "stg", Json::Value(Json::objectValue), result, true), 0);
  ASSERT_EQ(LsvDownload(files_.path() / "lsv.zip", "", "", "stg"), 0);
  std::string upi2, build;
  EXPECT_EQ(RestClient::GetUpi2("/latest", "stg", "install", kCodeA, upi2, build, true), 2);
  ASSERT_EQ(Requests().size(), 4u);

  const std::vector<std::string> lines = StopTestLogger(log);
  const std::string body =
      std::string(R"({"manifestDownloadRequest":{"installType":"Install","osVersion":"10","platform":"WIN",)") +
      R"("prodLangId":"de","state":"install","upi2":")" + kUpi2 + R"("}})";
  const std::vector<std::string> restLines = {
      "DEBUG|[ RestClient::DownloadManifest ]   DownloadManifest to " + restTarget.string() + " ",
      "DEBUG|[ RestClient::DownloadManifest ]   Post request to Manifest service: " + body + " ",
      "DEBUG|[ RestClient::SendPOSTRequest ]   Executing POST request to " + server_->Url("/rest") +
          " with request body:  " + body + " ",
      "WARN|[ RestClient::SendPOSTRequest ]   SendPOSTRequest failed. Error code: 8  ",
  };
  for (const std::string& line : restLines) EXPECT_EQ(Count(lines, line), 1) << line;
  const std::vector<LoggedLine>& sinkLines = sink_.lines();
  EXPECT_EQ(Count(sinkLines, {1, "[ LSVRestClient::SendPOSTRequest ]  Executing POST request to " +
                                     server_->Url("/stg/compsvc/componentService/multi") +
                                     R"( with request body:  {"cnonce":"qwert","timestamp":"424242"} )"}),
            1);

  // The library's own lines come through each client's handler.
  const auto isLibraryLine = [](const std::string& text, const std::string& tag) {
    return text.find(tag + "[NvHttpLib]  POST ") != std::string::npos;
  };
  EXPECT_TRUE(std::ranges::any_of(lines, [&](const std::string& line) {
    return line.starts_with("INFO|") && isLibraryLine(line, "[ RestClient::NvHttpLibLogHandler ]   ");
  }));
  EXPECT_TRUE(std::ranges::any_of(sinkLines, [&](const LoggedLine& line) {
    return line.level == 2 && isLibraryLine(line.text, "[ LSVRestClient::NvHttpLibLogHandler ]  ");
  }));

  const std::string secrets[] = {"stg-secret", "stg-user:", Authorization("stg").substr(6)};
  for (const std::string& secret : secrets) {
    for (const std::string& line : lines) EXPECT_EQ(line.find(secret), std::string::npos) << line;
    for (const LoggedLine& line : sinkLines) EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;
  }
}

}  // namespace
