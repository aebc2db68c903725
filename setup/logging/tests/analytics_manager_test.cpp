/*
 * Runs AnalyticsManager against an SDK whose calls are recorded, and compares those calls and the
 * log lines with what is expected. An event tracked before a session waits in the manager's queue;
 * a successful Initialize sends the queue in order, and later events go out at once. Errors are
 * collected separately and need no session. Most fixture tests use the one shared manager, whose
 * state outlives a fixture, so they rely on finding it without a session or earlier errors. Tests
 * that need their own queue or error list construct a separate manager.
 */
#include "logging/analytics_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "analytics/recorder.h"
#include "test_logger.h"
#include "testkit/temp_dir.h"
#include "win/registry.h"

namespace {

using namespace Norvane::Bootstrap;
namespace Record = QMPDesktopSDK::Record;
namespace W = Norvane::Win;

// A run's surroundings: its own registry store, logger and configuration file.
class Analytics : public ::testing::Test {
 protected:
  // The environment is set before a test touches the manager, so registry reads and writes go to a
  // store in this test's own folder. Removing NORVANE_DEPLOYMENT keeps the setting of one test out
  // of the next.
  void SetUp() override {
    ::setenv("NORVANE_REGISTRY", (dir_.path() / "registry.sqlite").c_str(), 1);
    ::unsetenv("NORVANE_DEPLOYMENT");
    log_ = StartTestLogger(dir_);
    Record::Clear();
  }
  std::filesystem::path Configuration(const std::string& json) { return dir_.WriteFile("configuration.json", json); }
  // Returns void because ASSERT_EQ needs that. A failed assertion leaves only this helper, not the
  // test that called it.
  void StoreTrustLevel(const std::wstring& level) {
    W::HKEY key{};
    ASSERT_EQ(W::RegCreateKeyEx(W::HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane\\Privacy", 0, W::KEY_ALL_ACCESS, &key,
                                nullptr),
              0);
    // The size passed on counts encoded bytes, not characters.
    auto bytes = W::EncodeRegString(level);
    ASSERT_EQ(W::RegSetValueEx(key, L"TrustLevel", W::REG_SZ, bytes.data(), static_cast<W::DWORD>(bytes.size())), 0);
    W::RegCloseKey(key);
  }
  // Keeps the order of the calls, so one comparison checks both which operations ran and in what
  // sequence.
  std::vector<std::string> Operations() {
    std::vector<std::string> operations;
    for (const auto& call : Record::Calls()) operations.push_back(call.operation);
    return operations;
  }
  std::vector<Record::Call> TrackedEvents() {
    std::vector<Record::Call> events;
    for (const auto& call : Record::Calls()) {
      if (call.operation == "TrackEvent") events.push_back(call);
    }
    return events;
  }
  // Reading the log also stops the logger, so whatever is logged afterwards is not in the result.
  // Tests therefore do this once, when the actions they check are over; Logged counts as such a
  // read.
  std::vector<std::string> LogLines() { return StopTestLogger(log_); }
  // Compares whole lines, so the expected text must include the level, the function name and the
  // trailing space.
  bool Logged(const std::string& line) {
    for (const auto& logged : LogLines()) {
      if (logged == line) return true;
    }
    return false;
  }

  testkit::TempDir dir_;
  std::filesystem::path log_;
  // A reference to the shared instance: its session, queue and errors are not recreated with the
  // fixture.
  AnalyticsManager& manager_ = AnalyticsManager::GetInstance();
};

// Has no download_id, which lets a test check that a missing value leaves no entry in the product
// metadata.
Json::Value BootstrapValues() {
  Json::Value values(Json::objectValue);
  values["target_product_name"] = "Costra";
  values["install_type"] = "media";
  return values;
}

TEST_F(Analytics, EventsBeforeTheSessionAreSentInOrderWithTheSessionAsOperationId) {
  AnalyticsEvent first;
  first["step"] = "one";
  first.Track();
  AnalyticsEvent second;
  second["step"] = "two";
  EXPECT_FALSE(second.Track()) << "queued, not sent";
  EXPECT_TRUE(Record::Calls().empty());

  // A configuration file that does not exist leaves collection switched on.
  ASSERT_TRUE(manager_.Initialize(dir_.path() / "missing.json", BootstrapValues(), true));

  // The three setup calls must come before the first event. Later lines rely on this order when
  // they read Calls()[1] as the Initialize call.
  EXPECT_EQ(Operations(), (std::vector<std::string>{"SetInstallerMode", "Initialize", "SetHostProduct", "TrackEvent",
                                                   "TrackEvent"}));
  const auto events = TrackedEvents();
  const std::string session = manager_.GetSessionId();
  ASSERT_FALSE(session.empty());
  for (std::size_t i = 0; i < events.size(); ++i) {
    const Json::Value& core = events[i].arguments["core"];
    // The events were created before a session existed, so the identifier can only have been
    // filled in when they were sent.
    EXPECT_EQ(core["Operation"]["operation_id"].asString(), session);
    EXPECT_EQ(core["Operation"]["operation_meta"]["step"].asString(), i == 0 ? "one" : "two");
    EXPECT_EQ(core["entries"]["type"].asString(), "B");
    EXPECT_EQ(core["entries"]["scope"].asString(), "C");
    EXPECT_EQ(core["Product"]["product_meta"]["target_product_name"].asString(), "Costra");
    EXPECT_EQ(core["Product"]["product_meta"]["installation_id"].asString(), manager_.GetInstallationId());
    EXPECT_FALSE(core["Product"]["product_meta"].isMember("download_id")) << "missing values leave no entry";
  }
  const Json::Value product = Record::Calls()[1].arguments["product"];
  // The master identifier is read back from the same call, so this checks how the parts are joined
  // without fixing the default identifier.
  EXPECT_EQ(product["product_id"].asString(),
            "NORVANEINSTALLSERVICE&2024&" + product["product_master_id"].asString() + "&2.12.0");
  EXPECT_EQ(product["product_build_id"].asString(), "2.12.0");
  EXPECT_EQ(product["product_id_provider"].asString(), "upi2");

  AnalyticsEvent later;
  EXPECT_TRUE(later.Track()) << "sent at once now";
  EXPECT_TRUE(Logged("INFO|[ Norvane::Bootstrap::AnalyticsManager::TrackQmpEvent ]   TrackEvent data:  " +
                     static_cast<std::string>(later) + " "));
}

TEST_F(Analytics, TheProductMasterIdentifierIsADeploymentSetting) {
  // The file and the variable must both be in place before Initialize, which builds the product
  // from this setting.
  const auto deployment = dir_.WriteFile("deployment.json", R"({"analytics":{"productId":"{11111111-2222-3333-4444-555555555555}"}})");
  ::setenv("NORVANE_DEPLOYMENT", deployment.c_str(), 1);
  ASSERT_TRUE(manager_.Initialize(dir_.path() / "missing.json", Json::Value(), true));
  EXPECT_EQ(Record::Calls()[1].arguments["product"]["product_master_id"].asString(),
            "{11111111-2222-3333-4444-555555555555}");
}

TEST_F(Analytics, ASecondInitializeChangesNothing) {
  ASSERT_TRUE(manager_.Initialize(dir_.path() / "missing.json", BootstrapValues(), true));
  const std::string id = manager_.GetInstallationId();
  const std::string text = AnalyticsManager::ProductMetadataText();
  // The second call also reports success, but it must neither create a new installation id nor add
  // the metadata again.
  ASSERT_TRUE(manager_.Initialize(dir_.path() / "missing.json", BootstrapValues(), true));
  EXPECT_EQ(manager_.GetInstallationId(), id);
  EXPECT_EQ(AnalyticsManager::ProductMetadataText(), text);
  // Searching backwards from position 0 can match only at the start, so a result of 0 means that
  // the text begins with the session entry.
  EXPECT_EQ(text.rfind("\"product_meta\":{\"tarn_session_id\":\"" + manager_.GetSessionId() + "\"", 0), 0u) << text;
}

TEST_F(Analytics, TrustLevelBitZeroSendsNothingAtAll) {
  // The value 1 has bit zero set. Initialize then fails before its first SDK call, so even the
  // event queued below stays unsent and no installation id is created.
  StoreTrustLevel(L"1");
  AnalyticsEvent event;
  event.Track();
  EXPECT_FALSE(manager_.Initialize(dir_.path() / "missing.json", BootstrapValues(), true));
  EXPECT_TRUE(Record::Calls().empty());
  EXPECT_EQ(manager_.GetInstallationId(), "");
  EXPECT_TRUE(Logged("ERROR|[ Norvane::Bootstrap::AnalyticsManager::Initialize ]   "
                     "AnalyticsManager cannot be initialized due to trust level "));
}

TEST_F(Analytics, EventsTrackedWhileCollectionIsOffAreDroppedNotQueued) {
  // Three phases: an event queued while collection is on, one tracked while it is off, and a new
  // start with it on. Only the first may arrive; the second is lost for good and not just delayed.
  AnalyticsEvent before;
  before["step"] = "queued before";
  before.Track();
  EXPECT_FALSE(manager_.Initialize(Configuration(R"({"analytics":{"disableCollection":true}})"), BootstrapValues(), true));
  EXPECT_TRUE(Record::Calls().empty()) << "nothing reaches the SDK while collection is off";
  AnalyticsEvent during;
  during["step"] = "while off";
  EXPECT_FALSE(during.Track());

  // Each Initialize reads the switch afresh, so a path without a file turns collection back on.
  ASSERT_TRUE(manager_.Initialize(dir_.path() / "missing.json", BootstrapValues(), true)) << "switched on again";
  const auto events = TrackedEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].arguments["core"]["Operation"]["operation_meta"]["step"].asString(), "queued before");
}

struct SwitchCase {
  const char* name;
  std::string json;
  bool disabled;
  // Independent of disabled: an error line is expected when the JSON can be read but has the wrong
  // shape, as with an array under analytics. Text that is not JSON at all gives neither the line
  // nor a switch-off.
  bool error_line;
};

TEST_F(Analytics, TheConfigurationSwitchTurnsCollectionOffOnlyWhenItSaysSo) {
  // The text True works like the boolean, while yes does not; anything that is not a clear true
  // leaves collection on.
  const SwitchCase cases[] = {
      {"boolean true", R"({"analytics":{"disableCollection":true}})", true, false},
      {"text True", R"({"analytics":{"disableCollection":"True"}})", true, false},
      {"boolean false", R"({"analytics":{"disableCollection":false}})", false, false},
      {"text yes", R"({"analytics":{"disableCollection":"yes"}})", false, false},
      {"analytics is an array", R"({"analytics":[1]})", false, true},
      {"root is a text", R"("analytics")", false, true},
      {"not JSON", "disableCollection=true", false, false},
  };
  // Counted from the table, so a new row needs no other change. With these rows both totals are 2.
  int error_rows = 0;
  int disabled_rows = 0;
  for (const auto& c : cases) {
    manager_.CheckAnalyticsDisabled(dir_.path() / "missing.json");  // a clean start: enabled
    EXPECT_EQ(manager_.Initialize(Configuration(c.json), Json::Value(), false), !c.disabled) << c.name;
    // Ends the session before the next row. Otherwise the next Initialize would find one open and
    // change nothing, whatever its configuration said.
    manager_.Uninitialize(false);
    error_rows += c.error_line;
    disabled_rows += c.disabled;
  }
  // Lines are counted, not just looked for, so a message logged twice fails as well as a missing
  // one. The resets through missing.json must log neither line.
  int error_lines = 0;
  int disabled_lines = 0;
  for (const auto& line : LogLines()) {
    error_lines += line == "ERROR|[ Norvane::Bootstrap::AnalyticsManager::CheckAnalyticsDisabled ]   "
                           "CONFIG JSON: Unable to parse Configuration JSON ";
    disabled_lines += line == "INFO|[ Norvane::Bootstrap::AnalyticsManager::CheckAnalyticsDisabled ]   "
                              "CONFIG JSON: Analytics collection is disabled in configuration.json ";
  }
  EXPECT_EQ(error_lines, error_rows);
  EXPECT_EQ(disabled_lines, disabled_rows);
}

TEST_F(Analytics, SdkFailuresAreLoggedAndKeepTheQueue) {
  AnalyticsEvent queued;
  queued["step"] = "waiting";
  queued.Track();
  // Listed in the order in which Initialize makes these calls, so each row gets one step further
  // than the one before. The SetHostProduct message carries no error code.
  const std::pair<const char*, const char*> failures[] = {
      {"SetInstallerMode", "ERROR|[ Norvane::Bootstrap::AnalyticsManager::Initialize ]   SetInstallerMode failed with error code:  7 "},
      {"Initialize", "ERROR|[ Norvane::Bootstrap::AnalyticsManager::Initialize ]   QMPDesktopSDK::Initialize failed with error code:  7 "},
      {"SetHostProduct", "ERROR|[ Norvane::Bootstrap::AnalyticsManager::Initialize ]   QMPDesktopSDK::SetHostProduct failed "},
  };
  for (const auto& [operation, line] : failures) {
    Record::SetFailure(operation, 7);
    EXPECT_FALSE(manager_.Initialize(dir_.path() / "missing.json", BootstrapValues(), true)) << operation;
    // Code 0 lets the operation succeed again, so the next row meets only its own failure.
    Record::SetFailure(operation, 0);
  }
  EXPECT_TRUE(TrackedEvents().empty()) << "nothing is sent before a session";
  ASSERT_TRUE(manager_.Initialize(dir_.path() / "missing.json", BootstrapValues(), true));
  // Exactly one event: three failed attempts neither lost it nor queued it again.
  ASSERT_EQ(TrackedEvents().size(), 1u) << "the queued event waited";

  Record::SetFailure("TrackEvent", 9);
  AnalyticsEvent refused;
  EXPECT_FALSE(refused.Track());
  // The session must survive a refused shutdown, so IsInitialized stays true after Uninitialize.
  Record::SetFailure("UnInitialize", 4);
  manager_.Uninitialize(true);
  EXPECT_TRUE(manager_.IsInitialized()) << "a failed UnInitialize keeps the session";

  // Read once into a variable, because fetching the lines stops the logger.
  const auto lines = LogLines();
  for (const auto& [operation, line] : failures) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  }
  for (const char* line :
       {"ERROR|[ Norvane::Bootstrap::AnalyticsManager::TrackQmpEvent ]   QMPDesktopSDK TrackEvent failed. error code: 9 ",
        "ERROR|[ Norvane::Bootstrap::AnalyticsManager::Uninitialize ]   QMPDesktopSDK::UnInitialize failed with error code: 4 "}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  }
}

TEST_F(Analytics, SummaryOfAFailedRunCarriesItsCodesAndTexts) {
  // Errors are recorded before Initialize and must still be there for the summary afterwards.
  manager_.TrackError("BS_ERROR_308", "failed to parse bootstrap json");
  manager_.TrackError("BS_ERROR_703", "failed to validate the signature of file");
  ASSERT_TRUE(manager_.Initialize(dir_.path() / "missing.json", Json::Value(), true));

  // Built as the end of a run builds it.
  AnalyticsEvent summary;
  summary["bootstrap_execution_time"] = 1.25;
  summary["bootstrap_execution"] = "fail";
  // Codes are joined with a comma and a space, texts with ###. Both keep the order of recording,
  // so the first code belongs to the first text.
  summary["bootstrap_error_code"] = manager_.JoinErrorCodes();
  summary["bootstrap_error_context"] = manager_.JoinErrorTexts();
  summary["operation_errors"] = manager_.GetErrorCodes();
  ASSERT_TRUE(summary.Track());

  // The summary was tracked last, so it is the last recorded event.
  const Json::Value operation = TrackedEvents().back().arguments["core"]["Operation"];
  EXPECT_EQ(operation["operation_meta"]["bootstrap_error_code"].asString(), "BS_ERROR_308, BS_ERROR_703");
  EXPECT_EQ(operation["operation_meta"]["bootstrap_error_context"].asString(),
            "failed to parse bootstrap json###failed to validate the signature of file");
  EXPECT_EQ(operation["operation_meta"]["bootstrap_execution_time"].asString(), "1.250000");
  EXPECT_EQ(operation["operation_errors"][1].asString(), "BS_ERROR_703");
  // The status was not set, so this is the letter of the default OP_ENDED: a failed run is told by
  // bootstrap_execution and its codes, not by the status.
  EXPECT_EQ(operation["operation_status"].asString(), "E");
}

TEST(AnalyticsErrors, RecordsFromTwoThreadsStayPaired) {
  auto& manager = AnalyticsManager::GetInstance();
  // Holds only if nothing earlier in the same process has recorded an error in the shared manager.
  EXPECT_FALSE(manager.HasErrors());
  EXPECT_EQ(manager.JoinErrorCodes(), "");
  // Both threads write to one flat list in which codes and texts alternate. If another record
  // could slip in between a code and its text, the following entries would change places.
  std::thread worker([&] {
    for (int i = 0; i < 500; ++i) manager.TrackError("BS_ERROR_102", "worker");
  });
  for (int i = 0; i < 500; ++i) manager.TrackError("BS_ERROR_203", "main");
  worker.join();
  const auto codes = manager.GetErrorCodes();
  // 500 records from each thread make 1000 codes, so a lost record shows here.
  ASSERT_EQ(codes.size(), 1000u);
  const std::string texts = manager.JoinErrorTexts();
  // Neither thread uses BS_ERROR in its text, so finding it among the texts proves that a pair was
  // split.
  EXPECT_EQ(texts.find("BS_ERROR"), std::string::npos) << "a code landed among the texts";
}

// A manager of its own keeps the run's one manager untouched.
TEST(AnalyticsErrors, NumericCodesAndRawRecordsJoinTheFlatList) {
  AnalyticsManager manager;
  manager.TrackError(-7, "negative");
  manager.TrackError(703, "signature");
  // AddErrors takes the entries as they are, so the caller must pass code and text in turn. The
  // joins below take entries 1, 3 and 5 as codes and entries 2, 4 and 6 as texts.
  manager.AddErrors({"BS_ERROR_308", "as given"});
  EXPECT_EQ(manager.GetErrors(),
            (std::vector<std::string>{"-7", "negative", "703", "signature", "BS_ERROR_308", "as given"}));
  EXPECT_EQ(manager.JoinErrorCodes(), "-7, 703, BS_ERROR_308");
  EXPECT_EQ(manager.JoinErrorTexts(), "negative###signature###as given");
  EXPECT_FALSE(AnalyticsManager::GetInstance().HasErrors()) << "another instance shares no records";
}

TEST_F(Analytics, AManagerOfItsOwnQueuesCopiesAndReportsItsSwitch) {
  AnalyticsManager manager;
  AnalyticsEvent first;
  first["step"] = "one";
  AnalyticsEvent second;
  second["step"] = "two";
  // False means only that the event was not sent; the queue read below shows that it was kept.
  EXPECT_FALSE(manager.TrackQmpEvent(first));
  EXPECT_FALSE(manager.TrackQmpEvent(second));
  // The queue must hold its own copy, so a change after tracking may not reach the waiting event.
  first["step"] = "changed after tracking";
  const auto queued = manager.GetQueuedEvents();
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(ToNarrowText(queued[0].GetMeta("step")), "one");
  EXPECT_EQ(ToNarrowText(queued[1].GetMeta("step")), "two");

  EXPECT_FALSE(manager.IsDisabled());
  // The switch can be read without a session, and turning it off leaves the two events already
  // queued in place.
  manager.CheckAnalyticsDisabled(Configuration(R"({"analytics":{"disableCollection":true}})"));
  EXPECT_TRUE(manager.IsDisabled());
  EXPECT_FALSE(manager.TrackQmpEvent(second));
  EXPECT_EQ(manager.GetQueuedEvents().size(), 2u) << "an event while switched off is dropped";
  EXPECT_TRUE(TrackedEvents().empty());

  QMPDesktopSDK::Facet::Core core;
  AnalyticsManager::SetCoreFacetTypeAndScope(core);
  const Json::Value data = core.Data().ToJson();
  EXPECT_EQ(data["type"].asString(), "B");
  EXPECT_EQ(data["scope"].asString(), "C");
}

TEST(AnalyticsHelpers, JoinsAndShortVersions) {
  // Quotes are put around the separator but not at the two outer ends, so the result is complete
  // only inside an outer pair of quotes.
  EXPECT_EQ(AnalyticsManager::JoinKeyValuePairs({{"a", "1"}, {"b", "2"}}, "###"), "a:1\"###\"b:2");
  EXPECT_EQ(AnalyticsManager::JoinKeyValuePairs({}, "###"), "");
  // At most three parts are kept: 1.2.3.4.5 becomes 1.2.3, while 2.12 is neither padded nor
  // rejected.
  const std::pair<const char*, const char*> versions[] = {
      {"2.12.0.3", "2.12.0"}, {"2.12", "2.12"}, {"1.2.3.4.5", "1.2.3"}, {"", ""}, {"1.2.3", "1.2.3"}};
  for (const auto& [version, expected] : versions) EXPECT_EQ(AnalyticsManager::ShortBuildVersion(version), expected);
  auto& manager = AnalyticsManager::GetInstance();
  // A property that was never set reads as empty text, not as an error.
  EXPECT_EQ(manager.GetProperty("bootstrap_media_tarn_version"), "");
  manager.SetProperty("bootstrap_media_tarn_version", "3.1");
  EXPECT_EQ(manager.GetProperty("bootstrap_media_tarn_version"), "3.1");
}

}  // namespace
