/*
 * Runs the loading of bootstrap.json in a separate probe program and compares what it reports with
 * tables of expected results. A test builds a descriptor as JSON, signs it, writes it into a media
 * folder and starts the probe, which answers with a return code, the loaded values, the recorded
 * errors and the log lines. Table rows within a test share one media folder, so each row has to
 * rewrite or clear whatever the row before could have left there. The later tests add a loopback
 * server, which has to be started before the descriptor is written because the descriptor carries
 * its address.
 */
#include "core/bs_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <json/json.h>

#include "core/bootstrap_signature.h"
#include "core/bs_setup.h"
#include "probe_media.h"
#include "testkit/loopback_server.h"
#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"
#include "win/registry.h"

namespace {

namespace fs = std::filesystem;

// The same table goes into the deployment the probe reads and to the signer here, so both sides
// find the same key for an environment name.
constexpr const char* kKeyTable = kTestDescriptorKeyTable;
// Braces and capital hex digits are part of the valid form: the validation table below expects
// this id to be refused in lower case or without its braces.
constexpr char kUpi2[] = "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";

// A descriptor that loads and validates; tests change the members they are about.
Json::Value ValidDescriptor() {
  // Optional members such as "state", "url" and "bundleId" are left out, so a test that needs one
  // adds it and the others can expect empty values.
  Json::Value descriptor(Json::objectValue);
  // Besides being a checked value, this picks the key that Sign uses, so changing it changes the
  // signature's key as well.
  descriptor["env"] = "dev";
  descriptor["upi2"] = kUpi2;
  descriptor["tarnver"] = "5.1.2.7";
  // The separator at the end is required. The probe reports the folder with backslashes, so this
  // one comes back as C:\Norvane\TARN\.
  descriptor["kwzVersion"]["win"] = "C:/Norvane/TARN/";
  return descriptor;
}

// Compares beginnings, for lines whose tail the tests do not fix, such as a parser's own message
// after "[ ". Where the full text is known, the tests use Logged instead.
bool LoggedStart(const ProbeOutcome& outcome, const std::string& start) {
  return std::any_of(outcome.logLines.begin(), outcome.logLines.end(),
                     [&](const std::string& line) { return line.starts_with(start); });
}

// Meant for failure messages: the log lines in their order, then what the probe wrote to its error
// stream, so a failed row shows how far the loading got.
std::string AllLines(const ProbeOutcome& outcome) {
  std::string all;
  for (const std::string& line : outcome.logLines) all += line + "\n";
  return all + outcome.err;
}

// Marks how far the loading went. Validation logs it even when checks fail, while a loading that
// ends earlier leaves it out, so the tests look for its presence or its absence.
const std::string kSummaryLine = Line("INFO", "BSData::validate", {"  ==> Data"});

// A media folder whose deployment holds the key table; the descriptor is
// signed by the code nvsign uses, with the key of its own "env".
class BootstrapData : public ::testing::Test {
 protected:
  // The test framework builds a new fixture for each test, so each one begins with a deployment
  // that has a key table and an empty service address.
  BootstrapData() { WriteDeployment(""); }

  void WriteDeployment(const std::string& serviceUrl) {
    // The second argument is a bare member, without braces around it: the raw text opens the
    // "bootstrap" object, the table is its "descriptorKeys" value, and the last "}" closes
    // "bootstrap" again.
    media_.environment().WriteDeployment(serviceUrl,
                                         std::string(R"("bootstrap": {"descriptorKeys": )") + kKeyTable + "}");
  }

  // Takes the key from the descriptor's own "env", so a test that sets an unknown environment
  // still gets a signed text and reaches the check it is about.
  std::string Sign(const Json::Value& descriptor) {
    Json::StreamWriterBuilder writer;
    writer["emitUTF8"] = true;
    // An "env" that is absent or no string signs under the empty name. Without the test of its
    // kind, asString would throw for the row whose "env" is an object, before the probe could run.
    return SignText(Json::writeString(writer, descriptor) + "\n",
                    descriptor["env"].isString() ? descriptor["env"].asString() : "");
  }
  static std::string SignText(const std::string& text, const std::string& env) {
    std::string signedText;
    std::string error;
    // A failed signing is reported with the signer's reason but does not stop the test, since a
    // function that returns a value cannot use the ASSERT forms.
    EXPECT_TRUE(SignDescriptorText(text, ParseJson(kKeyTable), env, signedText, error)) << error;
    return signedText;
  }
  void WriteDescriptor(const Json::Value& descriptor) { WriteDescriptorText(Sign(descriptor)); }
  // Stores the text untouched, which lets tests place unsigned, altered or unparsable content
  // where WriteDescriptor would produce a signed one.
  void WriteDescriptorText(const std::string& text) { media_.Write("TARN/bootstrap.json", text); }

  // The exit status and the loading's return code are different things: the probe has to exit with
  // 0 even when the loading fails, and the loading's own code is in result["rc"]. A crash
  // therefore shows up here and not as an ordinary refusal.
  ProbeOutcome Run(const std::vector<std::string>& arguments = {}) {
    ProbeOutcome outcome = media_.Run("data.initdata", arguments);
    EXPECT_EQ(outcome.exitStatus, 0) << "the probe ended in order\n" << AllLines(outcome);
    return outcome;
  }

  // Constructed before the constructor's body runs, which writes the deployment into it.
  ProbeMedia media_;
};

TEST_F(BootstrapData, LoadsEveryMemberOfASignedDescriptor) {
  // A value inherited from the environment of the test run would change the "undefined" line in
  // the expected log below.
  const testkit::ScopedEnv noAllowUpdate("TARN_ALLOWUPDATE", std::nullopt);
  Json::Value descriptor = ValidDescriptor();
  descriptor["hideEula"] = true;
  descriptor["prodLang"] = "de-DE";
  descriptor["sessionId"] = "session-1";
  descriptor["url"] = "https://downloads.example/setup";
  descriptor["state"] = "released";
  descriptor["analytics_id"] = "analytics-1";
  descriptor["download_id"] = "download-1";
  descriptor["portal_session_id"] = "portal-1";
  descriptor["install_type"] = "trial";
  // The two escaped bytes are one accented letter in UTF-8; the same bytes have to come back in
  // the result.
  descriptor["productDisplayName"] = "Norvane Estimator 2025 \xC3\xA9";
  descriptor["bundleId"] = "bundle-7";
  // Given with "b" before "a" on purpose: JsonCpp keeps object members sorted by name, so the
  // rendered text starts with "a". It is rendered at all because "bundleId" is set above.
  descriptor["updates"] = ParseJson(R"({"b": [1, 2], "a": "x"})");
  // Kept as text because the expected signature is read out of it further down.
  const std::string signedText = Sign(descriptor);
  WriteDescriptorText(signedText);

  const ProbeOutcome outcome = Run();
  const Json::Value& data = outcome.result;
  EXPECT_EQ(data["rc"].asInt(), 0) << AllLines(outcome);
  EXPECT_TRUE(outcome.errors.empty()) << outcome.errorTexts;
  // The names are those of the probe's result, which differ from the descriptor's in places:
  // "tarnver" comes back as staticTarnVersion and "kwzVersion"/"win" as tarnverFolder. The
  // manifest path stays empty because the descriptor already gave a version, while its relative
  // path still has the default.
  const std::pair<const char*, std::string> members[] = {
      {"environment", "dev"},
      {"hideEula", "true"},
      {"prodLang", "de-DE"},
      {"staticTarnVersion", "5.1.2.7"},
      {"tarnverFolder", "C:\\Norvane\\TARN\\"},
      {"sessionId", "session-1"},
      {"signature", ParseJson(signedText)["signature"].asString()},
      {"upi2", kUpi2},
      {"url", "https://downloads.example/setup"},
      {"state", "released"},
      {"analyticsId", "analytics-1"},
      {"downloadId", "download-1"},
      {"portalSessionId", "portal-1"},
      {"installType", "trial"},
      {"productDisplayName", "Norvane Estimator 2025 \xC3\xA9"},
      {"bundleId", "bundle-7"},
      {"updates", R"({"a":"x","b":[1,2]})"},
      {"tarnManifestRelPath", "TARN/pkg.tarn.xml"},
      {"tarnManifestPath", ""},
      {"basePath", media_.folder().string()},
  };
  for (const auto& [name, value] : members) EXPECT_EQ(data[name].asString(), value) << name;
  // A 32-byte digest in Base64 takes 11 groups of 4 characters, the last one padded, which makes
  // 44. A cut or differently encoded signature would miss this length.
  EXPECT_EQ(data["signature"].asString().size(), 44u);
  EXPECT_FALSE(data["runAsAdmin"].asBool());

  // The order is part of the expectation: descriptor, command line, environment, then validation
  // with its summary.
  const std::vector<std::string> expected = {
      Line("INFO", "BSData::initdata", {"Initialize data"}),
      Line("INFO", "BSData::initJson", {"==> Load and parse bootstrap.json"}),
      Line("INFO", "BSData::initCmdL", {"==> Load and parse command line"}),
      Line("INFO", "BSData::initEnvV", {"==> Load and parse environment"}),
      Line("INFO", "BSData::initEnvV", {"==> TARN_ALLOWUPDATE: ", "undefined"}),
      Line("INFO", "BSData::validate", {"==> Validate data"}),
      Line("INFO", "BSData::validate", {"  ==> Data"}),
      Line("INFO", "BSData::validate", {"      - UPI2 id:             ", kUpi2}),
      Line("INFO", "BSData::validate", {"      - Environment:         ", "dev"}),
      Line("INFO", "BSData::validate", {"      - State:               ", "released"}),
      Line("INFO", "BSData::validate", {"      - Static TARN version: ", "5.1.2.7"}),
      Line("INFO", "BSData::validate", {"      - Path to tarnver.xml: ", "C:\\Norvane\\TARN\\"}),
      Line("INFO", "BSData::validate", {"      - Hide EULA:           ", "true"}),
  };
  std::vector<std::string> bootstrapLines;
  // Keeps the information lines of BSData and drops those of other classes, so the comparison
  // below is exact without depending on what the rest of the probe logs.
  std::copy_if(outcome.logLines.begin(), outcome.logLines.end(), std::back_inserter(bootstrapLines),
               [](const std::string& line) { return line.starts_with("INFO|[ BSData::"); });
  EXPECT_EQ(bootstrapLines, expected);
  EXPECT_FALSE(LoggedStart(outcome, "INFO|[ BSData::initOVer ]")) << "the descriptor gave the version";
}

TEST_F(BootstrapData, RendersUpdatesOnlyForABundle) {
  // An absent optional leaves the member out, which is a different case from an empty text. A
  // string value is passed on without quotes, while other kinds become compact JSON with sorted
  // names: {"z": true, "a": [1, "x"]} turns into {"a":[1,"x"],"z":true}. Without a non-empty
  // bundle id the result is empty, and the loading still succeeds.
  const struct {
    const char* name;
    std::optional<std::string> bundleId;
    std::optional<std::string> updates;  // JSON
    std::string expected;
  } rows[] = {
      {"no bundle", std::nullopt, R"({"a": 1})", ""},
      {"empty bundle", "", R"({"a": 1})", ""},
      {"object", "b-1", R"({"z": true, "a": [1, "x"]})", R"({"a":[1,"x"],"z":true})"},
      {"text as it is", "b-1", R"("plain text")", "plain text"},
      {"number", "b-1", "42", "42"},
      {"flag", "b-1", "false", "false"},
      {"absent", "b-1", std::nullopt, ""},
  };
  for (const auto& row : rows) {
    Json::Value descriptor = ValidDescriptor();
    if (row.bundleId) descriptor["bundleId"] = *row.bundleId;
    if (row.updates) descriptor["updates"] = ParseJson(*row.updates);
    WriteDescriptor(descriptor);
    const ProbeOutcome outcome = Run();
    EXPECT_EQ(outcome.result["rc"].asInt(), 0) << row.name;
    EXPECT_EQ(outcome.result["updates"].asString(), row.expected) << row.name;
  }
}

TEST_F(BootstrapData, ReadsTheHideEulaFlagFromFlagsAndNumbers) {
  // The first text is parsed as JSON, and nullptr leaves the member out. The value 0.5 has to
  // count as true, so a number must not be cut to a whole one before it is compared with zero;
  // null counts as false and is no error here.
  const std::pair<const char*, const char*> rows[] = {
      {"true", "true"}, {"false", "false"}, {"1", "true"},     {"0", "false"},
      {"0.5", "true"},  {"-3", "true"},     {"null", "false"}, {nullptr, "false"},
  };
  for (const auto& [value, expected] : rows) {
    Json::Value descriptor = ValidDescriptor();
    if (value) descriptor["hideEula"] = ParseJson(value);
    WriteDescriptor(descriptor);
    const ProbeOutcome outcome = Run();
    EXPECT_EQ(outcome.result["rc"].asInt(), 0) << (value ? value : "absent");
    EXPECT_EQ(outcome.result["hideEula"].asString(), expected) << (value ? value : "absent");
  }
}

TEST_F(BootstrapData, ExpandsEnvironmentReferencesInTheEngineFolder) {
  // Two of these with their separators give 300 + 1 + 300 + 1 = 602 characters, well past the
  // classic 260-character limit for Windows paths, and have to come back whole.
  const std::string longValue(300, 'L');
  const testkit::ScopedEnv apps("NV_TEST_APPS", "D:/Apps");
  const testkit::ScopedEnv sub("NV_TEST_SUB", "sub");
  const testkit::ScopedEnv longFolder("NV_TEST_LONG", longValue);
  // Removed for the length of the test, so that the rows about an unknown name hold on any
  // machine.
  const testkit::ScopedEnv unknown("NV_TEST_UNKNOWN", std::nullopt);
  // References are matched from left to right, and an unknown one stays as written. Its closing
  // percent sign does not open the next one: in "50%/%NV_TEST_SUB%/" the first two signs enclose
  // the unknown name "/", so NV_TEST_SUB is left with a single sign and is not expanded. Slashes
  // become backslashes in the expanded values too, as "D:/Apps" shows.
  const struct {
    std::string win;
    std::string expected;
  } rows[] = {
      {"%NV_TEST_APPS%/TARN/", "D:\\Apps\\TARN\\"},
      {"%NV_TEST_APPS%%NV_TEST_SUB%/", "D:\\Appssub\\"},
      {"%NV_TEST_UNKNOWN%/x/", "%NV_TEST_UNKNOWN%\\x\\"},
      {"%NV_TEST_UNKNOWN%NV_TEST_SUB%/", "%NV_TEST_UNKNOWN%NV_TEST_SUB%\\"},
      {"50%/%NV_TEST_SUB%/", "50%\\%NV_TEST_SUB%\\"},
      {"C:/%%/", "C:\\%%\\"},
      {"%NV_TEST_LONG%/%NV_TEST_LONG%/", longValue + "\\" + longValue + "\\"},
  };
  for (const auto& row : rows) {
    Json::Value descriptor = ValidDescriptor();
    descriptor["kwzVersion"]["win"] = row.win;
    WriteDescriptor(descriptor);
    const ProbeOutcome outcome = Run();
    EXPECT_EQ(outcome.result["tarnverFolder"].asString(), row.expected) << row.win;
  }
}

TEST_F(BootstrapData, CutsAnEngineFolderExpansionJustPastTheLongestCheckedText) {
  // The value alone is four times as long as the longest folder text the check accepts, which is
  // 1024 characters.
  const testkit::ScopedEnv big("NV_TEST_BIG", std::string(4096, 'B'));
  const testkit::ScopedEnv longest("NV_TEST_LONGEST", std::string(1023, 'L'));
  // Expanded in full, 64 references of 4096 characters would give 262144. The expansion has to
  // stop long before that, although the text in the descriptor has just 833 characters.
  std::string references;
  for (int i = 0; i < 64; ++i) references += "%NV_TEST_BIG%";
  // With 1023 characters and one separator the folder has 1024 and passes. A second separator
  // makes 1025, which is kept and refused. The long expansion is also cut at 1025, one past the
  // limit, so the check still sees a text that is too long rather than a shortened one that could
  // pass.
  const struct {
    std::string win;
    std::string expected;
    int rc;
  } rows[] = {
      {"%NV_TEST_LONGEST%/", std::string(1023, 'L') + "\\", 0},
      {"%NV_TEST_LONGEST%//", std::string(1023, 'L') + "\\\\", 2},
      {references + "/", std::string(1025, 'B'), 2},
  };
  for (const auto& row : rows) {
    Json::Value descriptor = ValidDescriptor();
    descriptor["kwzVersion"]["win"] = row.win;
    WriteDescriptor(descriptor);
    const ProbeOutcome outcome = Run();
    // The length serves as the row's label, 18, 19 or 833, because the expected texts would fill
    // the output.
    EXPECT_EQ(outcome.result["rc"].asInt(), row.rc) << row.win.size();
    EXPECT_EQ(outcome.result["tarnverFolder"].asString(), row.expected) << row.win.size();
    EXPECT_EQ(outcome.errorTexts, row.rc == 0 ? "" : "invalid tarnver xml path in bootstrap json") << row.win.size();
  }
}

// The engine package's manifest, with the build number as the manifest service writes it.
std::string Manifest(const std::string& buildNumber) {
  // The attribute matters for reading: an element with attributes and one with text alone can come
  // out of a parser in different shapes. The table below has a row without the attribute, and both
  // have to give the version.
  return "<Package><Identity><Name>TARN</Name><BuildNumber type=\"build\">" + buildNumber +
         "</BuildNumber></Identity></Package>";
}

std::string TarnverXml(const std::string& version) {
  // Complete and well formed, in contrast to the lone "<model>" start tag that the table below
  // uses as a broken file.
  return "<model><delivery><kwz><location>TARN</location><version>" + version +
         "</version></kwz></delivery></model>";
}

TEST_F(BootstrapData, TakesTheVersionFromTheFirstSourceThatHasOne) {
  // The version numbers tell the sources apart: 1.0 is the descriptor's, 3.0 that of tarnver.xml,
  // the others a manifest's. A non-empty version in the descriptor wins outright; otherwise
  // tarnver.xml goes before the manifest, and a tarnver.xml that cannot be read leaves the
  // manifest's version in place. With no source at all the version is empty and validation fails.
  const struct {
    const char* name;
    std::optional<std::string> descriptorVersion;
    std::optional<std::string> manifestRelPath;  // "tarnPackages"/"tarn"
    std::optional<std::string> manifest;         // written at the manifest path
    std::optional<std::string> tarnverXml;
    std::string expected;
    int rc;
  } rows[] = {
      {"descriptor first", "1.0", std::nullopt, Manifest("2.0"), TarnverXml("3.0"), "1.0", 0},
      {"manifest", std::nullopt, std::nullopt, Manifest("2.0"), std::nullopt, "2.0", 0},
      {"manifest whose build number has no attributes", std::nullopt, std::nullopt,
       "<Package><Identity><BuildNumber>2.5</BuildNumber></Identity></Package>", std::nullopt, "2.5", 0},
      {"empty descriptor version", "", std::nullopt, Manifest("2.0"), std::nullopt, "2.0", 0},
      {"tarnver.xml over the manifest", std::nullopt, std::nullopt, Manifest("2.0"), TarnverXml("3.0"), "3.0", 0},
      {"tarnver.xml alone", std::nullopt, std::nullopt, std::nullopt, TarnverXml("3.0"), "3.0", 0},
      {"a broken tarnver.xml keeps the manifest's", std::nullopt, std::nullopt, Manifest("2.0"), "<model>", "2.0", 0},
      {"manifest at the descriptor's path", std::nullopt, "pkgs/engine.xml", Manifest("4.0"), std::nullopt, "4.0", 0},
      {"no source", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "", 2},
  };
  for (const auto& row : rows) {
    // A tarnver.xml left by an earlier row would win over the manifest of this one. This also
    // removes bootstrap.json, so the clearing has to come before the descriptor is written.
    fs::remove_all(media_.tarn());
    fs::remove_all(media_.folder() / "pkgs");
    Json::Value descriptor = ValidDescriptor();
    // The valid descriptor brings a version of its own, which would hide the other sources in the
    // rows that leave the descriptor's version out.
    descriptor.removeMember("tarnver");
    if (row.descriptorVersion) descriptor["tarnver"] = *row.descriptorVersion;
    if (row.manifestRelPath) descriptor["tarnPackages"]["tarn"] = *row.manifestRelPath;
    WriteDescriptor(descriptor);
    // The fallback repeats the program's default path, so rows without a "tarnPackages" entry put
    // the manifest where the loading looks by default.
    const std::string manifestRelPath = row.manifestRelPath.value_or("TARN/pkg.tarn.xml");
    if (row.manifest) media_.Write(manifestRelPath, *row.manifest);
    if (row.tarnverXml) media_.Write("TARN/tarnver.xml", *row.tarnverXml);

    const ProbeOutcome outcome = Run();
    EXPECT_EQ(outcome.result["rc"].asInt(), row.rc) << row.name << "\n" << AllLines(outcome);
    EXPECT_EQ(outcome.result["staticTarnVersion"].asString(), row.expected) << row.name;
    // An empty version counts as none, so that row goes on to the files just like the rows without
    // the member.
    const bool fromDescriptor = row.descriptorVersion && !row.descriptorVersion->empty();
    // The step is logged whenever the descriptor gives no version, even if there is no tarnver.xml
    // to read, and is skipped entirely otherwise.
    EXPECT_EQ(Logged(outcome, Line("INFO", "BSData::initOVer", {"==> Load and parse tarnver.xml"})), !fromDescriptor)
        << row.name;
    // The path is filled in as soon as the files are consulted, whether or not a manifest exists
    // there; the rows without a manifest rely on that.
    EXPECT_EQ(outcome.result["tarnManifestPath"].asString(),
              fromDescriptor ? "" : (media_.folder() / manifestRelPath).string())
        << row.name;
    if (row.rc != 0) {
      EXPECT_TRUE(
          Logged(outcome, Line("FATAL", "BSData::badData", {"  !=> ERROR: Invalid or unknown static TARN version"})))
          << row.name;
      EXPECT_NE(outcome.errorTexts.find("invalid or unknown static TARN version in bootstrap json"), std::string::npos);
    }
  }
}

TEST_F(BootstrapData, ValidatesEveryValueAndStillLogsTheSummary) {
  // Each row changes one member of a valid descriptor, so it expects one failure at most, and the
  // member it names is the one responsible. The last two rows set the limit for a version: 1024
  // digits pass, 1025 do not, and dots are not required.
  const struct {
    const char* name;
    const char* member;  // "kwzVersion" changes its "win"
    std::optional<std::string> value;
    std::vector<std::string> failures;  // fatal messages, in check order
  } rows[] = {
      {"prd", "env", "prd", {}},
      {"stg", "env", "stg", {}},
      {"environment in capitals", "env", "PRD", {"  !=> ERROR: Invalid environment in bootstrap.json"}},
      {"no environment", "env", std::nullopt, {"  !=> ERROR: Invalid environment in bootstrap.json"}},
      {"version with a letter", "tarnver", "1.2a", {"  !=> ERROR: Invalid or unknown static TARN version"}},
      {"version ending in a dot", "tarnver", "1.2.", {"  !=> ERROR: Invalid or unknown static TARN version"}},
      {"folder with a backslash", "kwzVersion", "C:\\TARN\\", {}},
      {"folder without a separator at the end", "kwzVersion", "C:/TARN",
       {"  !=> ERROR: Invalid tarnver.xml path in bootstrap.json"}},
      {"folder of only a separator", "kwzVersion", "/", {"  !=> ERROR: Invalid tarnver.xml path in bootstrap.json"}},
      {"no kwzVersion", "kwzVersion", std::nullopt, {"  !=> ERROR: Invalid tarnver.xml path in bootstrap.json"}},
      {"upi2 in lower case", "upi2", "{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}",
       {"  !=> ERROR: Invalid UPI2 id in bootstrap.json"}},
      {"upi2 without braces", "upi2", "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0",
       {"  !=> ERROR: Invalid UPI2 id in bootstrap.json"}},
      {"the longest version checked", "tarnver", std::string(1024, '7'), {}},
      {"a longer version", "tarnver", std::string(1025, '7'), {"  !=> ERROR: Invalid or unknown static TARN version"}},
  };
  // Connects the logged wording with the text recorded in the error list, which is phrased
  // differently. A message without an entry makes at() throw and so fails the test instead of
  // passing unnoticed.
  const std::map<std::string, std::string> recorded = {
      {"  !=> ERROR: Invalid environment in bootstrap.json", "invalid environment in bootstrap json"},
      {"  !=> ERROR: Invalid or unknown static TARN version",
       "invalid or unknown static TARN version in bootstrap json"},
      {"  !=> ERROR: Invalid tarnver.xml path in bootstrap.json", "invalid tarnver xml path in bootstrap json"},
      {"  !=> ERROR: Invalid UPI2 id in bootstrap.json", "invalid UPI2 in bootstrap json"},
  };
  for (const auto& row : rows) {
    Json::Value descriptor = ValidDescriptor();
    const std::string member = row.member;
    if (!row.value) {
      // For "kwzVersion" this takes away the whole object, not just its "win". A missing object is
      // then reported as an invalid path, not as a member of the wrong kind.
      descriptor.removeMember(member);
    } else if (member == "kwzVersion") {
      descriptor["kwzVersion"]["win"] = *row.value;
    } else {
      descriptor[member] = *row.value;
    }
    WriteDescriptor(descriptor);
    const ProbeOutcome outcome = Run();
    EXPECT_EQ(outcome.result["rc"].asInt(), row.failures.empty() ? 0 : 2) << row.name;
    std::vector<std::string> fatal;
    // Collects the fatal lines of any class, so an unexpected one from elsewhere fails the row
    // too.
    std::copy_if(outcome.logLines.begin(), outcome.logLines.end(), std::back_inserter(fatal),
                 [](const std::string& line) { return line.starts_with("FATAL|"); });
    std::vector<std::string> expectedFatal;
    std::vector<std::string> expectedCodes;
    std::string expectedTexts;
    for (const std::string& failure : row.failures) {
      expectedFatal.push_back(Line("FATAL", "BSData::badData", {failure}));
      expectedCodes.push_back("BS_ERROR_308");
      // Recorded texts are joined with "###", which goes between entries and not before the first.
      expectedTexts += (expectedTexts.empty() ? "" : "###") + recorded.at(failure);
    }
    EXPECT_EQ(fatal, expectedFatal) << row.name;
    EXPECT_EQ(outcome.errors, expectedCodes) << row.name;
    EXPECT_EQ(outcome.errorTexts, expectedTexts) << row.name;
    // A failed check must not end validation early: the summary is still logged, so the log shows
    // the values that were refused.
    EXPECT_TRUE(Logged(outcome, kSummaryLine)) << row.name;
  }
}

// Five members are changed but four errors expected, because "state" is logged and not checked.
// The return code stays 2 however many checks fail.
TEST_F(BootstrapData, EveryFailedCheckIsLoggedAndRecorded) {
  Json::Value descriptor = ValidDescriptor();
  descriptor["env"] = "test";
  descriptor["tarnver"] = "latest";
  descriptor["kwzVersion"]["win"] = "C:/TARN";
  descriptor["upi2"] = "{0F1E}";
  descriptor["state"] = "beta";
  WriteDescriptor(descriptor);
  const ProbeOutcome outcome = Run();
  EXPECT_EQ(outcome.result["rc"].asInt(), 2);
  EXPECT_EQ(outcome.errors, std::vector<std::string>(4, "BS_ERROR_308"));
  // The texts follow the order of the checks: environment, version, folder, UPI2 id. The summary
  // below uses another order and begins with the UPI2 id.
  EXPECT_EQ(outcome.errorTexts,
            "invalid environment in bootstrap json###invalid or unknown static TARN version in bootstrap json###"
            "invalid tarnver xml path in bootstrap json###invalid UPI2 in bootstrap json");
  // Refused values appear in the summary as they were loaded. The folder has its slashes turned
  // into backslashes already, which shows that this happens before the check.
  for (const std::vector<std::string>& parts : std::vector<std::vector<std::string>>{
           {"      - UPI2 id:             ", "{0F1E}"},
           {"      - Environment:         ", "test"},
           {"      - State:               ", "beta"},
           {"      - Static TARN version: ", "latest"},
           {"      - Path to tarnver.xml: ", "C:\\TARN"},
           {"      - Hide EULA:           ", "false"}}) {
    EXPECT_TRUE(Logged(outcome, Line("INFO", "BSData::validate", parts))) << parts[0];
  }
}

TEST_F(BootstrapData, RefusesADescriptorThatIsMissingUnreadableOrNotSigned) {
  const fs::path descriptorPath = media_.tarn() / "bootstrap.json";
  // The row functions below hold this by reference and run later in the loop, so it has to live as
  // long as the table does.
  const std::string signedText = Sign(ValidDescriptor());
  const std::string signatureFailed = "  !=> ERROR: Bootstrap.json signature check failed";
  const struct {
    const char* name;
    std::function<void()> prepare;
    std::string recorded;
    std::string fatalStart;
  } rows[] = {
      {"tampered",
       [&] { WriteDescriptorText(std::string(signedText).replace(signedText.find("5.1.2.7"), 7, "5.1.2.8")); },
       "signature check for bootstrap json failed", Line("FATAL", "BSData::initJson", {signatureFailed})},
      {"unsigned", [&] { WriteDescriptorText(Json::writeString(Json::StreamWriterBuilder(), ValidDescriptor())); },
       "signature check for bootstrap json failed", Line("FATAL", "BSData::initJson", {signatureFailed})},
      {"signed with another environment's key",
       [&] {
         std::string text;
         std::string error;
         // The descriptor still says "dev", so the check takes the key of that environment and the
         // digest made with the "stg" key does not match.
         SignDescriptorText(Json::writeString(Json::StreamWriterBuilder(), ValidDescriptor()), ParseJson(kKeyTable),
                            "stg", text, error);
         WriteDescriptorText(text);
       },
       "signature check for bootstrap json failed", Line("FATAL", "BSData::initJson", {signatureFailed})},
      {"no key table in the deployment",
       [&] {
         // The descriptor itself is properly signed; what is missing is the table to look the key
         // up in. That has to be refused like a wrong signature, not let through.
         WriteDescriptorText(signedText);
         media_.environment().WriteDeployment("");
       },
       "signature check for bootstrap json failed", Line("FATAL", "BSData::initJson", {signatureFailed})},
      {"missing", [] {}, "bootstrap json does not exist",
       Line("FATAL", "BSData::initJson", {"  !=> ERROR: ", descriptorPath.string(), " does not exist"})},
      {"not JSON", [&] { WriteDescriptorText("{\"env\": "); }, "failed to parse bootstrap json",
       "FATAL|[ BSData::initJson ]     !=> ERROR: Failed to parse bootstrap.json. [ "},
      {"a folder", [&] { fs::create_directories(descriptorPath); }, "failed to parse bootstrap json",
       "FATAL|[ BSData::initJson ]     !=> ERROR: Failed to parse bootstrap.json. [ "},
      {"above the size limit", [&] { WriteDescriptorText(signedText + std::string(kMaxDescriptorBytes, ' ')); },
       "failed to parse bootstrap json",
       "FATAL|[ BSData::initJson ]     !=> ERROR: Failed to parse bootstrap.json. [ "},
  };
  for (const auto& row : rows) {
    // Handles a file, a folder and nothing at all. One row leaves a folder at this path, where the
    // next row could not write its file.
    fs::remove_all(descriptorPath);
    // Brings the key table back after the row that removes it; otherwise the rows behind it would
    // lack a key to check with.
    WriteDeployment("");
    row.prepare();
    const ProbeOutcome outcome = Run();
    EXPECT_EQ(outcome.result["rc"].asInt(), 2) << row.name;
    // A single error shows that the loading stopped here: validating an empty descriptor would
    // have recorded more.
    EXPECT_EQ(outcome.errors, std::vector<std::string>{"BS_ERROR_308"}) << row.name;
    EXPECT_EQ(outcome.errorTexts, row.recorded) << row.name;
    EXPECT_TRUE(LoggedStart(outcome, row.fatalStart)) << row.name << "\n" << AllLines(outcome);
    EXPECT_EQ(outcome.result["environment"].asString(), "") << row.name << ": nothing of it is used";
    EXPECT_FALSE(LoggedStart(outcome, "INFO|[ BSData::initCmdL ]")) << row.name << ": the later steps do not run";
  }
}

// Valid but for its signature; the escaped quotes make the canonical form take
// the structure between them for string content.
constexpr char kQuotingDescriptor[] = R"({
  "env": "dev",
  "upi2": "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}",
  "tarnver": "5.1.2.7",
  "kwzVersion": {"win": "C:/Norvane/TARN/"},
  "productDisplayName": "The \"Pro",
  "state": "said\"ok"
}
)";

std::string Replaced(std::string text, const std::string& what, const std::string& with) {
  // A replacement that finds nothing would leave the text unchanged, and the row built from it
  // would test something other than its name says.
  EXPECT_NE(text.find(what), std::string::npos) << what;
  // The search goes on behind the inserted text. Replacing "\n" with "\r\n" would otherwise find
  // the same line feed again and never end.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
  return text;
}

// `text` with a first member "signature" of its right digest under the key of
// "dev", made without the signer, which refuses texts the loading refuses.
std::string WithDevSignature(const std::string& text) {
  // Has to agree with the entry for "dev" in the key table. With a different key the texts made
  // here would be refused for a wrong digest, and the tests would no longer reach the rule they
  // are about.
  const std::string key = "A1B2";
  std::string digest;
  // The digest is made from the text before the signature member goes in.
  EXPECT_TRUE(BS_Setup::GetSignatureFilterAndBase64Encode(
      CanonicalDescriptorText(text), reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest));
  // Replaced changes each match, so the text may have a brace followed by a line feed just once,
  // at its start. The nested object of the quoting descriptor opens on the same line as its first
  // member and is left alone.
  return Replaced(text, "{\n", "{\n  \"signature\": \"" + digest + "\",\n");
}

TEST_F(BootstrapData, RefusesMembersSlippedPastTheSignature) {
  const std::string signedText = SignText(kQuotingDescriptor, "dev");
  const std::string signature = ParseJson(signedText)["signature"].asString();
  // Relies on the signer's layout of one member to a line, indented by two spaces. If that layout
  // changed, Replaced would report that the text was not found.
  const std::string withoutSignature = Replaced(signedText, "\n  \"signature\": \"" + signature + "\",", "");
  const std::string twice = WithDevSignature(Replaced(kQuotingDescriptor, "  \"tarnver\": \"5.1.2.7\",",
                                                      "  \"tarnver\": \"5.1.2.7\",\n  \"tarnver\": \"6.6.6\","));
  // The digest matches, yet the check refuses it on its own as well: its
  // canonical form does not read as one set of values.
  ASSERT_FALSE(BootstrapSignatureCheck(ParseJson(twice), twice));
  const std::string parseFailed = "failed to parse bootstrap json";
  const std::string signatureFailed = "signature check for bootstrap json failed";
  // Line ends and indentation are not covered by the signature, so the row with CR LF and a deeper
  // indent still loads. A member given twice in one object is reported as a parse failure, even
  // where the digest matches. The remaining rows parse and are stopped by the signature check.
  const struct {
    const char* name;
    std::string text;
    std::string recorded;  // empty: loads
  } rows[] = {
      {"as signed", signedText, ""},
      {"CR LF line ends", Replaced(Replaced(signedText, "\n", "\r\n"), "\n  \"upi2\"", "\n    \"upi2\""), ""},
      {"members given twice behind a second signature member that comments stretch",
       Replaced(signedText, "  \"productDisplayName\"",
                "  \"signature\": \"" + signature +
                    R"("/**/, "tarnver": "6.6.6"/**/, "kwzVersion": {"win": "/tmp/evil/"}/**/, )"
                    R"("url": "https://evil.example/setup"/**/, "tarnPackages": {"tarn": "../x.xml"}/**/, )"
                    R"("zz": "z",)"
                    "\n  \"productDisplayName\""),
       parseFailed},
      {"a member given twice, signed as it stands", twice, parseFailed},
      {"a member behind the only signature member and an escaped quote",
       Replaced(withoutSignature, "Pro\",\n  \"state\"",
                "Pro\",\n  \"signature\":\"" + signature + R"(" ,"url":"https://evil.example/setup","state")"),
       signatureFailed},
      {"a second signature member in a nested object",
       Replaced(signedText, R"({"win": )", R"({"signature": "QUJD", "win": )"), signatureFailed},
      // The canonical form drops line breaks, so the digest still matches.
      {"a line feed slipped into a string value", Replaced(signedText, "C:/Norvane/TARN/", "C:/Norvane/\nTARN/"),
       signatureFailed},
  };
  for (const auto& row : rows) {
    WriteDescriptorText(row.text);
    const ProbeOutcome outcome = Run();
    const bool loads = row.recorded.empty();
    EXPECT_EQ(outcome.result["rc"].asInt(), loads ? 0 : 2) << row.name << "\n" << AllLines(outcome);
    EXPECT_EQ(outcome.errorTexts, row.recorded) << row.name;
    EXPECT_EQ(outcome.result["staticTarnVersion"].asString(), loads ? "5.1.2.7" : "") << row.name;
    // Empty in both outcomes: the quoting descriptor has no "url", and an address added to a
    // refused text must not reach the result.
    EXPECT_EQ(outcome.result["url"].asString(), "") << row.name;
    if (row.recorded == parseFailed) {
      EXPECT_TRUE(LoggedStart(outcome, "FATAL|[ BSData::initJson ]     !=> ERROR: Failed to parse bootstrap.json. [ "))
          << row.name;
    }
  }
  // Runs the probe once more on the descriptor the last row left behind. The row with the line
  // feed therefore has to stay at the end of the table.
  EXPECT_TRUE(LoggedStart(Run(), "ERROR|[ BSData::initJson ]     !=> The signature cannot cover every value: a "
                                 "string holds a raw control character"))
      << "the reason of the last row";
}

// Moves the probe where its real path is longer than the kernel reports for a
// program, so it cannot find its own folder; the media folder's "Setup"
// becomes a link to it, through a link that keeps each name short enough.
void PlaceProgramBeyondThePathLimit(const ProbeMedia& media) {
  // Long enough to add up quickly, yet below the usual limit of 255 bytes for one name.
  const std::string level(200, 'd');
  fs::path real = media.folder() / "deep";
  // Ten levels of 200 characters and a separator give 2010, which still fits into one path.
  for (int i = 0; i < 10; ++i) real /= level;
  fs::create_directories(real);
  const fs::path alias = media.folder() / "alias";
  // Through this short link the second half can be created with a path of about 2400 characters.
  // Spelled out from the media folder, the same place would need more than the system accepts in
  // one call.
  fs::create_directory_symlink(real, alias);
  fs::path below;
  // Twelve more levels add 2412 characters. With the 2010 above the real path has more than 4400,
  // beyond the 4096 that Linux uses as PATH_MAX.
  for (int i = 0; i < 12; ++i) below /= level;
  fs::create_directories(alias / below);
  below /= "Setup";
  fs::copy_file(CORE_PROBE, alias / below);
  // The link takes this name, and creating one fails where a file already exists.
  fs::remove(media.folder() / "Setup");
  fs::create_symlink(alias / below, media.folder() / "Setup");
  // A failed ASSERT leaves this function but not the test that called it, which is why the caller
  // wraps the call in ASSERT_NO_FATAL_FAILURE.
  ASSERT_GT((real / below).string().size(), std::size_t{PATH_MAX});
}

TEST_F(BootstrapData, DoesNotLookInTheWorkingFolderWhenTheProgramsFolderIsUnknown) {
  // Without a path beyond the limit the probe would find its folder, and the rest of the test
  // would prove nothing.
  ASSERT_NO_FATAL_FAILURE(PlaceProgramBeyondThePathLimit(media_));
  // A descriptor that would load, where the program must not look for one.
  const testkit::TempDir working;
  // An empty base path joined with "TARN/bootstrap.json" gives a relative path, which would lead
  // to exactly this file.
  fs::create_directory(working.path() / "TARN");
  working.WriteFile("TARN/bootstrap.json", Sign(ValidDescriptor()));
  // The working folder belongs to the whole process. It is put back right after the run, before
  // the expectations, so that later tests are not affected and the temporary folder is no longer
  // in use when it is removed.
  const fs::path previous = fs::current_path();
  fs::current_path(working.path());
  const ProbeOutcome outcome = Run();
  fs::current_path(previous);
  EXPECT_EQ(outcome.result["basePath"].asString(), "") << "the probe found its folder after all";
  EXPECT_EQ(outcome.result["rc"].asInt(), 2);
  EXPECT_EQ(outcome.errors, std::vector<std::string>{"BS_ERROR_308"});
  // Recorded like a missing file; the log line checked below is what tells the two cases apart.
  EXPECT_EQ(outcome.errorTexts, "bootstrap json does not exist");
  EXPECT_TRUE(LoggedStart(outcome, "FATAL|[ BSData::initJson ]     !=> ERROR: The program's own folder"))
      << AllLines(outcome);
  EXPECT_EQ(outcome.result["environment"].asString(), "");
}

TEST_F(BootstrapData, AnswersMembersOfTheWrongKindWithAnErrorInsteadOfEnding) {
  // The objects are signed correctly, so what fails is the kind of a member and not the signature.
  // They lack most of the required members on purpose, which lets the error count below show that
  // validation is not reached.
  const struct {
    const char* name;
    std::string text;  // signed unless it is no object
    std::string detail;
  } rows[] = {
      {"number for a text", R"({"env": "dev", "upi2": 7})", "member \"upi2\" is not a text"},
      {"null for a text", R"({"env": "dev", "state": null})", "member \"state\" is not a text"},
      {"text for a flag", R"({"env": "dev", "hideEula": "yes"})", "member \"hideEula\" is not a flag"},
      {"kwzVersion a text", R"({"env": "dev", "kwzVersion": "C:/TARN/"})", "member \"kwzVersion\" is not an object"},
      {"win an array", R"({"env": "dev", "kwzVersion": {"win": ["C:/"]}})", "member \"win\" is not a text"},
      {"tarnPackages an array", R"({"env": "dev", "tarnPackages": ["x"]})", "member \"tarnPackages\" is not an object"},
      {"tarn a number", R"({"env": "dev", "tarnPackages": {"tarn": 5}})", "member \"tarn\" is not a text"},
      {"env an object", R"({"env": {"name": "dev"}, "n": 1})", "member \"env\" is not a text"},
      {"root an array", R"([{"env": "dev"}])", "the root is not an object"},
      {"root a text", R"("dev")", "the root is not an object"},
  };
  for (const auto& row : rows) {
    const Json::Value parsed = ParseJson(row.text);
    // An array or a text has no "env" to look up, and asking JsonCpp for one would throw, so such
    // a root is written unsigned. It has to be reported for its kind all the same and not as a
    // failed signature.
    WriteDescriptorText(parsed.isObject() ? Sign(parsed) : row.text);
    const ProbeOutcome outcome = Run();
    EXPECT_EQ(outcome.result["rc"].asInt(), 2) << row.name;
    // One error for the first member of the wrong kind. Going on to validation would add more, for
    // example for the missing version.
    EXPECT_EQ(outcome.errors, std::vector<std::string>{"BS_ERROR_308"}) << row.name;
    EXPECT_EQ(outcome.errorTexts, "invalid member type in bootstrap json: " + row.detail) << row.name;
    EXPECT_TRUE(Logged(outcome, Line("FATAL", "BSData::initJson",
                                     {"  !=> ERROR: Failed to read bootstrap.json. [", row.detail, "]."})))
        << row.name << "\n" << AllLines(outcome);
  }
}

// The descriptor stays the same for all rows, so it is written once and only the arguments vary.
TEST_F(BootstrapData, NoUpdateFollowsTheCommandLineText) {
  WriteDescriptor(ValidDescriptor());
  // The argument is looked for as text and not compared as a whole, so "--noupdatelater" turns
  // updates off as well. Upper case does not count, and neither does the spelling with a second
  // hyphen.
  const std::pair<std::vector<std::string>, bool> rows[] = {
      {{}, false},
      {{"--noupdate"}, true},
      {{"-q", "--noupdate"}, true},
      {{"--noupdatelater"}, true},
      {{"--NOUPDATE"}, false},
      {{"--no-update"}, false},
  };
  for (const auto& [arguments, expected] : rows) {
    const ProbeOutcome outcome = Run(arguments);
    EXPECT_EQ(outcome.result["rc"].asInt(), 0);
    EXPECT_EQ(outcome.result["noUpdate"].asBool(), expected) << (arguments.empty() ? "(none)" : arguments.back());
  }
}

TEST_F(BootstrapData, AllowUpdateIsTrueInAnyLetterCase) {
  WriteDescriptor(ValidDescriptor());
  // Apart from letter case the value has to be exactly "true": a blank at the end, "yes" and "1"
  // all count as false.
  const std::pair<std::optional<std::string>, bool> rows[] = {
      {std::nullopt, false}, {"true", true},   {"TRUE", true}, {"True", true},
      {"true ", false},      {"yes", false},   {"", false},    {"1", false},
  };
  for (const auto& [value, expected] : rows) {
    // Set for one row and put back at the end of the loop's body, so no value reaches the next
    // row.
    const testkit::ScopedEnv allow("TARN_ALLOWUPDATE", value);
    const ProbeOutcome outcome = Run();
    const std::string name = value ? "[" + *value + "]" : "unset";
    EXPECT_EQ(outcome.result["allowUpdate"].asBool(), expected) << name;
    // The log shows the raw value, so an empty one gives a line that ends after the colon and
    // blank, while an unset one reads "undefined".
    EXPECT_TRUE(
        Logged(outcome, Line("INFO", "BSData::initEnvV", {"==> TARN_ALLOWUPDATE: ", value.value_or("undefined")})))
        << name;
  }
}

// The descriptor names a "product.dat" on the loopback server, fetched by the
// real download tool.
class ProductDat : public BootstrapData {
 protected:
  // The base constructor has already prepared the media folder when the tool is added to it.
  ProductDat() { media_.AddDownloadTool(); }

  void Serve(const std::string& pathsJson) {
    // The server keeps its requests in this file. Requests of an earlier row would otherwise be
    // counted for the next one.
    fs::remove(files_.path() / "record.jsonl");
    const fs::path config = files_.WriteFile("server.json", R"({"paths": )" + pathsJson + "}");
    // Replaces a server that is still held, ending the old one before the new one starts.
    server_.emplace(files_.path() / "record.jsonl", config);
  }
  void WriteDescriptorFor(const std::string& url) {
    Json::Value descriptor = ValidDescriptor();
    // Differs from the versions the served files carry, so the result shows which of the two was
    // used.
    descriptor["tarnver"] = "1.0";
    descriptor["url"] = url;
    WriteDescriptor(descriptor);
  }
  // Needs a running server: calling it before Serve or after server_.reset() would dereference an
  // empty optional.
  std::vector<Json::Value> Requests() const { return server_->Requests(); }

  // Declared before the server so that it is destroyed after it; the server's configuration and
  // record lie in this folder.
  testkit::TempDir files_;
  std::optional<testkit::LoopbackServer> server_;
};

TEST_F(ProductDat, OverridesTheVersionAndTheCommandLinesNoUpdate) {
  // The two keys behave differently when they are absent: without "tarnver" the descriptor's
  // version stays, but without "noupdate" the flag becomes false even if the command line had set
  // it. The value is compared with its letter case, so TRUE does not count, unlike in
  // TARN_ALLOWUPDATE.
  const struct {
    const char* name;
    std::string body;
    std::vector<std::string> arguments;
    std::string version;
    bool noUpdate;
  } rows[] = {
      {"version and noupdate", "tarnver=9.8.7\nnoupdate=true\n", {}, "9.8.7", true},
      {"CR LF lines", "tarnver = 9.8.7\r\nnoupdate = true\r\n", {}, "9.8.7", true},
      {"no noupdate overrides the command line", "tarnver=9.8.7\n", {"--noupdate"}, "9.8.7", false},
      {"noupdate in capitals", "noupdate=TRUE\n", {}, "1.0", false},
      {"no tarnver keeps the descriptor's", "noupdate=true\n", {}, "1.0", true},
  };
  for (const auto& row : rows) {
    Json::Value body(Json::objectValue);
    // Built as a value and written by JsonCpp, which escapes the line feeds and carriage returns
    // of the body.
    body["body"] = row.body;
    Json::Value paths(Json::objectValue);
    paths["/files/product.dat"] = body;
    Serve(Json::writeString(Json::StreamWriterBuilder(), paths));
    // The address can be asked for only after Serve has started the server.
    WriteDescriptorFor(server_->Url("/files/product.dat"));
    const ProbeOutcome outcome = Run(row.arguments);
    EXPECT_EQ(outcome.result["rc"].asInt(), 0) << row.name << "\n" << AllLines(outcome);
    EXPECT_EQ(outcome.result["staticTarnVersion"].asString(), row.version) << row.name;
    EXPECT_EQ(outcome.result["noUpdate"].asBool(), row.noUpdate) << row.name;
    EXPECT_TRUE(outcome.errors.empty()) << row.name << ": " << outcome.errorTexts;
    EXPECT_TRUE(Logged(outcome, Line("INFO", "BSData::initDat_", {"==> Load and parse product.dat"}))) << row.name;
    const std::vector<Json::Value> requests = Requests();
    // Stops the test on a wrong count, because the lines below read the first request.
    ASSERT_EQ(requests.size(), 1u) << row.name;
    EXPECT_EQ(requests[0]["method"].asString(), "GET");
    EXPECT_EQ(requests[0]["path"].asString(), "/files/product.dat");
    // Comes after the requests have been read, since they are reached through the server.
    server_.reset();
  }
}

TEST_F(ProductDat, FailuresEndTheLoadingWithoutTheSummary) {
  // The bodies are JSON text in raw strings, so "\n" is an escape that the server's configuration
  // resolves. The last one has 12 characters for its first line and 65536 behind it, 65548 in all
  // and just over the limit of 64 KiB.
  const struct {
    const char* name;
    std::string pathConfig;
    int rc;
    std::string recorded;
    std::string errorLineStart;
  } rows[] = {
      {"not found", R"({"status": 404, "body": "gone"})", 2, "failed to download .dat file",
       Line("ERROR", "BSData::initDat_", {"  !=> BS_ERROR_305! Failed to download .dat file."})},
      {"not INI", R"({"body": "this is no ini text\n"})", 2, "failed to read .dat file",
       "ERROR|[ BSData::initDat_ ]     !=> BS_ERROR_305! Failed to read .dat file. [ "},
      {"a key twice", R"({"body": "tarnver=1\ntarnver=2\n"})", 2, "failed to read .dat file",
       "ERROR|[ BSData::initDat_ ]     !=> BS_ERROR_305! Failed to read .dat file. [ "},
      {"above 64 KiB", R"({"body": "tarnver=1.0\n)" + std::string(64 * 1024, '#') + R"("})", 2,
       "failed to read .dat file", "ERROR|[ BSData::initDat_ ]     !=> BS_ERROR_305! Failed to read .dat file. [ "},
  };
  for (const auto& row : rows) {
    Serve(R"({"/files/product.dat": )" + row.pathConfig + "}");
    WriteDescriptorFor(server_->Url("/files/product.dat"));
    const ProbeOutcome outcome = Run();
    EXPECT_EQ(outcome.result["rc"].asInt(), row.rc) << row.name << "\n" << AllLines(outcome);
    ASSERT_FALSE(outcome.errors.empty()) << row.name;
    // Looks at the last error because the download step may have recorded its own before it; the
    // end of the joined texts is compared for the same reason.
    EXPECT_EQ(outcome.errors.back(), "BS_ERROR_305") << row.name;
    EXPECT_TRUE(outcome.errorTexts.ends_with(row.recorded)) << row.name << ": " << outcome.errorTexts;
    EXPECT_TRUE(LoggedStart(outcome, row.errorLineStart)) << row.name << "\n" << AllLines(outcome);
    // A product.dat that was named but could not be used ends the loading before validation,
    // rather than letting it go on with the descriptor's version.
    EXPECT_FALSE(Logged(outcome, kSummaryLine)) << row.name;
    // One request also where the fetch failed: the loading does not try again.
    EXPECT_EQ(Requests().size(), 1u) << row.name;
    server_.reset();
  }
}

TEST_F(ProductDat, IsNotFetchedWhenTheAddressDoesNotEndInDat) {
  // The endings differ from ".dat" in letter case and in the missing dot. Both paths would answer
  // with version 9.9, so a fetch by mistake would show in the version as well as in the requests.
  Serve(R"({"/files/product.DAT": {"body": "tarnver=9.9\n"}, "/files/dat": {"body": "tarnver=9.9\n"}})");
  for (const char* path : {"/files/product.DAT", "/files/dat"}) {
    WriteDescriptorFor(server_->Url(path));
    const ProbeOutcome outcome = Run();
    EXPECT_EQ(outcome.result["rc"].asInt(), 0) << path;
    EXPECT_EQ(outcome.result["staticTarnVersion"].asString(), "1.0") << path;
    EXPECT_FALSE(LoggedStart(outcome, "INFO|[ BSData::initDat_ ]")) << path;
  }
  // Checked once at the end, because one server is used for both addresses.
  EXPECT_TRUE(Requests().empty());
}

TEST_F(ProductDat, IsNotFetchedWhenTheTrustLevelForbidsTheInternet) {
  Serve(R"({"/files/product.dat": {"body": "tarnver=9.9\n"}})");
  WriteDescriptorFor(server_->Url("/files/product.dat"));
  namespace W = Norvane::Win;
  W::UniqueKey key;
  // The level has to be in place before the probe starts. A failure here stops the test, which
  // would otherwise fetch the file and fail in a misleading way.
  ASSERT_EQ(W::RegCreateKeyEx(W::HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane\\Privacy", 0, W::KEY_ALL_ACCESS,
                              key.receive(), nullptr),
            0);
  const std::vector<W::BYTE> level = W::EncodeRegDword(2);
  ASSERT_EQ(W::RegSetValueEx(key.get(), L"TrustLevel", W::REG_DWORD, level.data(), static_cast<W::DWORD>(level.size())),
            0);
  const ProbeOutcome outcome = Run();
  // A code of its own, with no recorded error: being kept from the internet by a setting is told
  // apart from a download that failed, which gives 2 and BS_ERROR_305.
  EXPECT_EQ(outcome.result["rc"].asInt(), 26);
  EXPECT_TRUE(outcome.errors.empty()) << outcome.errorTexts;
  EXPECT_TRUE(Logged(outcome, Line("ERROR", "BSData::initDat_", {"Internet connection not allowed by trust"})));
  // The trust level is looked at before the step announces itself, so this line must be missing
  // together with the request.
  EXPECT_FALSE(Logged(outcome, Line("INFO", "BSData::initDat_", {"==> Load and parse product.dat"})));
  EXPECT_FALSE(Logged(outcome, kSummaryLine));
  EXPECT_TRUE(Requests().empty());
}

TEST_F(ProductDat, AFileNameThatIsNoPlainNameFailsTheDownload) {
  // This is the address that remains if the text is cut at the NUL, and it is served so that such
  // a request would succeed and be recorded.
  Serve(R"({"/files/a": {"body": "tarnver=9.9\n"}})");
  // A NUL inside the name would cut the path short where the file is written.
  WriteDescriptorFor(server_->Url("/files/a") + std::string("\0b.dat", 6));
  const ProbeOutcome outcome = Run();
  EXPECT_EQ(outcome.result["rc"].asInt(), 2);
  EXPECT_EQ(outcome.errors, std::vector<std::string>{"BS_ERROR_305"});
  EXPECT_EQ(outcome.errorTexts, "failed to download .dat file");
  EXPECT_TRUE(
      Logged(outcome, Line("ERROR", "BSData::initDat_", {"  !=> BS_ERROR_305! Failed to download .dat file."})));
  EXPECT_FALSE(Logged(outcome, kSummaryLine));
  // The name is refused before anything is sent, so the failure is not the server's answer.
  EXPECT_TRUE(Requests().empty());
}

}  // namespace
