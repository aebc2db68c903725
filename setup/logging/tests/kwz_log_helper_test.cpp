/*
 * Runs the log helper against a temporary home folder and checks what it leaves on disk: folders,
 * log, lock and companion files, their modes and owners, and the text of the log. The fixture
 * points the environment at that home, and most tests first arrange files there, then configure,
 * write lines, and read the log back. Reading ends logging, so it comes after the last write. The
 * closing tests leave the fixture aside and check versioned folder names and mask markers through
 * free functions.
 */
#include "logging/kwz_log_helper.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "logging/log_sink.h"
#include "logging/nv_log.h"
#include "testkit/temp_dir.h"
#include "testkit/test_identity.h"

namespace {

using testkit::ReadFile;

namespace NL = Norvane::Logging;
namespace fs = std::filesystem;

// lstat reports on the entry itself, so a symbolic link yields its own mode and not that of its
// target. The struct starts zeroed and the result of the call is not checked: a missing path gives
// 0, which fails a check for a set bit but passes a check for a clear one.
mode_t ModeOf(const fs::path& path) {
  struct stat status {};
  ::lstat(path.c_str(), &status);
  return status.st_mode;
}

// A temporary home for the desktop user, with the shipped property file
// beside this test program.
class LogSetup : public ::testing::Test {
 protected:
  // The home and the identity are set before each test body, because the helper finds its folder
  // through them. LogPath and AppName are cleared so that a test can tell whether configuring left
  // them behind.
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", home_.path().c_str(), 1);
    testkit::SetTestIdentity("user");
    ::unsetenv("LogPath");
    ::unsetenv("AppName");
  }
  // The helper takes the header choice as a pointer to a bool, here to false, so a log configured
  // this way is expected to hold the banner without the header lines.
  bool Configure() {
    const bool header = false;
    return helper_.ConfigureSetupLog("Bootstrap", &header, "");
  }
  // Logging is shut down before the file is read, so the appenders are closed and the text is
  // complete. Lines written after this call are lost, so a test calls it once, after its last
  // write.
  std::string LogText() {
    NL::ShutdownLogging();
    return ReadFile(log_);
  }

  // The paths below are built from home_ in their initialisers, and members are initialised in
  // declaration order, so home_ has to stay first. It is also destroyed last, after the helper.
  testkit::TempDir home_;
  fs::path maker_ = home_.path() / "Norvane";
  fs::path tarn_ = maker_ / "TARN";
  fs::path log_ = tarn_ / "Setup.log";
  fs::path lock_ = tarn_ / "Setup.log.lock";
  NL::KWZLogHelper helper_;
};

// Starts from an empty home, so both folders, the log and its lock file have to come from the one
// configure call. Lines then arrive by two roads, the sink and the direct call, and both must end
// up in the same file under the same logger name.
TEST_F(LogSetup, FirstRunCreatesTheFilesAndLogsTheBannerFirst) {
  ASSERT_TRUE(Configure());

  for (const auto& path : {maker_, tarn_}) EXPECT_TRUE(fs::is_directory(path)) << path;
  EXPECT_TRUE(fs::is_regular_file(log_));
  EXPECT_TRUE(fs::is_regular_file(lock_));
  EXPECT_EQ(helper_.logFilePath(), log_);
  // The variables that a property file can refer to are needed only while it is being read. As
  // they were absent before, they must be absent again, not merely empty.
  EXPECT_EQ(std::getenv("LogPath"), nullptr);
  EXPECT_EQ(std::getenv("AppName"), nullptr);

  Norvane::SendToLogSink(Norvane::kLogWarning, "[ N ]   from the utilities ");
  Norvane::SendToLogSink(6, "level six is dropped");
  NL::WriteLog(L"[ Setup::init ]   direct line ", NL::kFlagInfo);

  const std::string text = LogText();
  const auto banner = text.find("======================== Start Bootstrap ========================");
  ASSERT_NE(banner, std::string::npos) << text;
  // The first line break of the whole text must be the first one after the banner's start. A line
  // ahead of the banner would put an earlier break in the text and make the two positions differ.
  EXPECT_EQ(text.find('\n'), text.find('\n', banner)) << "the banner is the first line";
  EXPECT_NE(text.find("[Bootstrap WARN] [ N ]   from the utilities "), std::string::npos) << text;
  EXPECT_NE(text.find("[Bootstrap INFO] [ Setup::init ]   direct line "), std::string::npos) << text;
  EXPECT_EQ(text.find("level six"), std::string::npos);
}

// Begins with a log of mode 0444 in a folder of mode 0555, so configuring has to add the owner's
// write bit to both before an ordinary user could write there. The maker folder is checked too,
// although its mode was not altered here.
TEST_F(LogSetup, PathsBecomeOwnerWritableAndNeverGroupOrWorldWritable) {
  fs::create_directories(tarn_);
  std::ofstream(log_) << "kept\n";
  ::chmod(log_.c_str(), 0444);
  ::chmod(tarn_.c_str(), 0555);

  ASSERT_TRUE(Configure());

  // A reverse search limited to position 0 can match only at the start, so this is a prefix test:
  // the old text stays in front and new lines are appended behind it.
  EXPECT_EQ(ReadFile(log_).rfind("kept\n", 0), 0u) << "an existing log is never emptied";
  for (const auto& path : {log_, tarn_, maker_}) {
    EXPECT_TRUE(ModeOf(path) & S_IWUSR) << path;
    EXPECT_FALSE(ModeOf(path) & (S_IWGRP | S_IWOTH)) << path;
  }
}

// Calls the creation step alone. For a log that already exists it reports success, leaves the
// content as it is and does not add the lock file, unlike the first run, where both files are
// made.
TEST_F(LogSetup, AnExistingLogKeepsAMissingLockFileMissing) {
  fs::create_directories(tarn_);
  std::ofstream(log_) << "x";
  EXPECT_TRUE(helper_.CreateLogFile(log_));
  EXPECT_FALSE(fs::exists(lock_));
  EXPECT_EQ(ReadFile(log_), "x");
}

// Only the identity differs from the desktop user's case. The mode is compared exactly, with the
// file type bits masked off by 0777, so adding even the owner's write bit would fail the test.
TEST_F(LogSetup, SystemAccountChangesNoPermission) {
  testkit::SetTestIdentity("localsystem");
  fs::create_directories(tarn_);
  std::ofstream(log_) << "x";
  ::chmod(log_.c_str(), 0444);
  helper_.OpenLogPermissions(log_);
  EXPECT_EQ(ModeOf(log_) & 0777, 0444u);
}

// The marker counts by its presence, as its content here is arbitrary text. It has to be in the
// maker folder before configuring, which is when the level is chosen.
TEST_F(LogSetup, TraceMarkerRaisesTheLevelAfterTheBanner) {
  fs::create_directories(maker_);
  std::ofstream(maker_ / "hyld.trace") << "anything";
  ASSERT_TRUE(Configure());
  EXPECT_EQ(NL::GetLogLevel(), NL::kFlagTrace);
  Norvane::SendToLogSink(Norvane::kLogTrace, "a trace line");
  EXPECT_NE(LogText().find("[Bootstrap TRACE] a trace line"), std::string::npos);
}

// The counterpart to the marker test: the same line is sent with no marker in the folder, which
// shows that the marker is what lets it through.
TEST_F(LogSetup, WithoutTheTraceMarkerTraceLinesAreDropped) {
  ASSERT_TRUE(Configure());
  Norvane::SendToLogSink(Norvane::kLogTrace, "a trace line");
  EXPECT_EQ(LogText().find("a trace line"), std::string::npos);
}

// The link dangles on purpose. Its target is never created by the test, so if the target exists
// afterwards, something opened the lock file through the link.
TEST_F(LogSetup, PlantedLinkInPlaceOfTheLockFileIsNotFollowed) {
  testkit::TempDir elsewhere;
  const fs::path victim = elsewhere.path() / "victim";
  fs::create_directories(tarn_);
  fs::create_symlink(victim, lock_);

  ASSERT_TRUE(Configure());
  NL::WriteLog(L"a line", NL::kFlagInfo);
  NL::ShutdownLogging();

  EXPECT_FALSE(fs::exists(victim)) << "the link was followed";
  // symlink_status looks at the entry itself, so this holds only if the link is gone and a real
  // file has taken its place. Plain status would follow a link and could not tell the two apart.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(lock_)));
}

// A link in place of the folder is treated more strictly than one in place of a file: it is not
// replaced, and configuring fails. The line written afterwards must be dropped, so the linked
// folder stays empty, and the helper reports no log path.
TEST_F(LogSetup, LinkedLogFolderMeansNoLogAtAll) {
  testkit::TempDir elsewhere;
  fs::create_directories(maker_);
  fs::create_directory_symlink(elsewhere.path(), tarn_);

  EXPECT_FALSE(Configure());
  NL::WriteLog(L"a line", NL::kFlagInfo);
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
  EXPECT_TRUE(helper_.logFilePath().empty());
}

// Opening a FIFO for writing normally waits until a reader appears. No reader exists here, so the
// test finishes only if the helper turns the pipe down without such an open.
TEST_F(LogSetup, PipeInPlaceOfTheLogMeansNoLogInsteadOfAHang) {
  fs::create_directories(tarn_);
  ASSERT_EQ(::mkfifo(log_.c_str(), 0600), 0);
  EXPECT_FALSE(Configure());
  EXPECT_TRUE(helper_.logFilePath().empty());
}

// As with the lock file, the target does not exist beforehand, so its later presence would show
// that the link was followed. Here configuring succeeds, because the link itself can be replaced
// inside a real folder.
TEST_F(LogSetup, PlantedLinkInPlaceOfTheLogIsReplacedByAFile) {
  testkit::TempDir elsewhere;
  const fs::path victim = elsewhere.path() / "victim";
  fs::create_directories(tarn_);
  fs::create_symlink(victim, log_);
  ASSERT_TRUE(Configure());
  NL::WriteLog(L"a line", NL::kFlagInfo);
  NL::ShutdownLogging();
  EXPECT_FALSE(fs::exists(victim));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(log_)));
}

// The format given with a key decides which marker is searched for and where the value ends. In
// "user=abc def" the value stops at the blank, so " def" survives. In the JSON line only the text
// between the quotes changes, and the id after it stays readable.
TEST_F(LogSetup, SensitiveKeysAreMaskedInTheirFormat) {
  ASSERT_TRUE(Configure());
  helper_.AddSensitiveKey("user", NL::KeyValue);
  helper_.AddSensitiveKey("password", NL::Json);
  NL::WriteLog(L"user=abc def", NL::kFlagInfo);
  NL::WriteLog(L"{\"password\":\"p4ss\",\"id\":1}", NL::kFlagInfo);
  const std::string text = LogText();
  EXPECT_NE(text.find("user=***** def"), std::string::npos) << text;
  EXPECT_NE(text.find("{\"password\":\"*****\",\"id\":1}"), std::string::npos) << text;
  EXPECT_EQ(text.find("p4ss"), std::string::npos);
}

// Changing owners needs root, so the test is skipped for any other user. It acts as an elevated
// process started by user 65534 and expects the entries to belong to that user, not to root.
TEST_F(LogSetup, ElevatedPreparationCreatesEverythingAsTheDesktopUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  testkit::SetTestIdentity("elevated");
  ::setenv("SUDO_UID", "65534", 1);
  // The home is handed to the desktop user first, to match a real home. TempDir made it as root,
  // and the expected ownership below starts from the maker folder, not from here.
  ASSERT_EQ(::chown(home_.path().c_str(), 65534, 65534), 0);

  fs::path out;
  // Only the preparation step is called, so no logger is configured. The resulting path comes back
  // through the last argument: maker folder, then "TARN", then "Setup.log", which is the fixture's
  // log_.
  ASSERT_TRUE(helper_.PrepareLogFile(maker_, "Setup.log", "TARN", out));

  EXPECT_EQ(out, log_);
  for (const auto& path : {maker_, tarn_, log_, lock_}) {
    struct stat status {};
    ASSERT_EQ(::lstat(path.c_str(), &status), 0) << path;
    EXPECT_EQ(status.st_uid, 65534u) << path;
    EXPECT_FALSE(status.st_mode & (S_IWGRP | S_IWOTH)) << path;
  }
}

// Each row pairs one configure method with the log it should choose and the extra files it should
// make beside that log. All rows share one home, so the files of earlier rows are still there when
// later rows run.
TEST_F(LogSetup, EachProgramOfTheFamilyGetsItsOwnLogAndCompanions) {
  struct Row {
    const char* name;
    bool (*configure)(NL::KWZLogHelper&);
    fs::path log;  // under the maker folder
    std::vector<const char*> companions;
  };
  // Static storage lets the lambdas below name this variable without capturing it. A capturing
  // lambda would not convert to the plain function pointer in Row.
  static const bool kNoHeader = false;
  const Row rows[] = {
      {"installer", [](NL::KWZLogHelper& h) { return h.ConfigureInstallerLog("A", &kNoHeader, ""); },
       "TARN/Installer.log", {}},
      {"repair", [](NL::KWZLogHelper& h) { return h.ConfigureRepairLog("A", &kNoHeader, ""); }, "TARN/Repair.log",
       {"RepairUI.log", "RepairUIRenderer.log"}},
      {"installer ui", [](NL::KWZLogHelper& h) { return h.ConfigureInstallerUiLog("A", &kNoHeader, ""); },
       "TARN/InstallerHost.log", {"InstallerUI.log"}},
      {"service host", [](NL::KWZLogHelper& h) { return h.ConfigureServiceHostLog("A", &kNoHeader, ""); },
       "Services/ServiceHost.log", {}},
      {"add-in", [](NL::KWZLogHelper& h) { return h.ConfigureAddinLog("A", &kNoHeader, "", "addin.logconfig"); },
       "TARN/Addin.log", {}},
      {"by name", [](NL::KWZLogHelper& h) { return h.ConfigureLogByName("Costra", &kNoHeader, "", nullptr); },
       "TARN/Costra.log", {}},
  };
  for (const Row& row : rows) {
    // A fresh helper for each row keeps the path of the previous row from passing for the result
    // of this one.
    NL::KWZLogHelper helper;
    EXPECT_TRUE(row.configure(helper)) << row.name;
    EXPECT_EQ(helper.logFilePath(), maker_ / row.log) << row.name;
    EXPECT_TRUE(fs::is_regular_file(maker_ / row.log)) << row.name;
    // Companions are looked for in the folder of the log itself. For the repair row, that puts
    // RepairUI.log and RepairUIRenderer.log next to TARN/Repair.log.
    for (const char* companion : row.companions) {
      EXPECT_TRUE(fs::is_regular_file((maker_ / row.log).parent_path() / companion)) << row.name << companion;
    }
  }
}

// Logger names, property file names and config folders come from the caller. A name that contains
// path parts, and a config folder that is missing or empty, must make the configure call fail.
TEST_F(LogSetup, NamesFromTheCallerCannotLeadTheLogElsewhere) {
  const bool no = false, yes = true;
  struct Row {
    const char* name;
    // The two flags are passed in as pointers because the lambdas cannot capture the locals and
    // still convert to function pointers.
    bool (*configure)(NL::KWZLogHelper&, const bool*, const bool*);
  };
  const Row rows[] = {
      {"climbing logger name", [](NL::KWZLogHelper& h, const bool* n, const bool* y) {
         return h.ConfigureLogByName("../../escaped", n, "", y); }},
      {"logger name with a folder", [](NL::KWZLogHelper& h, const bool* n, const bool* y) {
         return h.ConfigureLogByName("sub/name", n, "", y); }},
      {"property file path", [](NL::KWZLogHelper& h, const bool* n, const bool*) {
         return h.ConfigureAddinLog("A", n, "", "../../etc/passwd"); }},
      {"missing config folder", [](NL::KWZLogHelper& h, const bool*, const bool*) {
         return h.ConfigureInstallLog("A", "App", "/nonexistent/folder"); }},
      {"empty config folder", [](NL::KWZLogHelper& h, const bool*, const bool*) {
         return h.ConfigureInstallLog("A", "App", ""); }},
  };
  for (const Row& row : rows) {
    NL::KWZLogHelper helper;
    EXPECT_FALSE(row.configure(helper, &no, &yes)) << row.name;
    // A failed call must also leave no path behind, so a caller cannot take an unusable log for a
    // working one.
    EXPECT_TRUE(helper.logFilePath().empty()) << row.name;
  }
  EXPECT_FALSE(fs::exists(home_.path().parent_path() / "escaped.log"));
}

// Uses a property file of its own, in a folder chosen by the caller, to show that this file is
// really the one read. It appends ".copy" to ${LogPath}, so output in Install.log.copy can come
// only from it.
TEST_F(LogSetup, InstallLogReadsTheGivenFolderAndByNameMakesTheMakerFolder) {
  const auto configFolder = home_.path() / "config";
  fs::create_directories(configFolder);
  const auto log = home_.path() / "install-file.log";
  std::ofstream(configFolder / "nv.logconfig") << "log4cplus.logger.Inst=INFO, F\n"
                                                  "log4cplus.appender.F=log4cplus::FileAppender\n"
                                                  "log4cplus.appender.F.File=${LogPath}.copy\n"
                                                  "log4cplus.appender.F.layout=log4cplus::PatternLayout\n"
                                                  "log4cplus.appender.F.layout.ConversionPattern=%c %m%n\n";
  ASSERT_TRUE(helper_.ConfigureInstallLog("Inst", "Installer", configFolder.string()));
  EXPECT_EQ(helper_.logFilePath(), tarn_ / "Install.log");
  NL::WriteLog(L"installing", NL::kFlagInfo);
  NL::ShutdownLogging();
  // The pattern "%c %m%n" prints the logger name, a blank and the message, which gives "Inst
  // installing". Logging was shut down just before, so the file is complete.
  EXPECT_NE(ReadFile(tarn_.string() + "/Install.log.copy").find("Inst installing"), std::string::npos);
  (void)log;
}

// Level names are matched by exact letter case here: "Trace" is accepted, while "trace" and
// "TRACE" are refused.
TEST_F(LogSetup, LevelsByNameAreExactAndUnknownNamesChangeNothing) {
  ASSERT_TRUE(Configure());
  const std::pair<const char*, int> rows[] = {{"Trace", 32}, {"Off", 0}, {"Warn", 4}, {"DebugDev", 64}, {"Perf", 256}};
  for (const auto& [name, flag] : rows) {
    EXPECT_TRUE(NL::KWZLogHelper::SetLogLevelByName(name)) << name;
    EXPECT_EQ(NL::KWZLogHelper::GetLogLevel(), flag) << name;
  }
  // The last accepted row was Perf, so 256 has to stay in force through all the refusals. Changing
  // the order of the rows above changes the number expected here.
  for (const char* unknown : {"trace", "TRACE", "", "Verbose"}) {
    EXPECT_FALSE(NL::KWZLogHelper::SetLogLevelByName(unknown)) << unknown;
    EXPECT_EQ(NL::KWZLogHelper::GetLogLevel(), 256) << unknown;
  }
  NL::KWZLogHelper::SetLogLevel(NL::kFlagDebug);
  EXPECT_EQ(NL::GetLogLevel(), NL::kFlagDebug);
  EXPECT_EQ(NL::KWZLogHelper::GetLogFolder(), tarn_);
}

// Covers three cases: a missing file in an existing folder is created, an existing file keeps its
// text, and a file in a missing folder is skipped without creating that folder.
TEST_F(LogSetup, CompanionFilesAreMadeOnlyInAnExistingFolderAndNeverEmptied) {
  fs::create_directories(tarn_);
  std::ofstream(tarn_ / "kept.log") << "kept";
  ::chmod((tarn_ / "kept.log").c_str(), 0444);
  helper_.PrepareCompanionLogFile(tarn_ / "new.log");
  helper_.PrepareCompanionLogFile(tarn_ / "kept.log");
  helper_.PrepareCompanionLogFile(maker_ / "absent" / "new.log");
  EXPECT_TRUE(fs::is_regular_file(tarn_ / "new.log"));
  EXPECT_EQ(ReadFile(tarn_ / "kept.log"), "kept");
  // The file started as 0444. The expected 0644 adds write permission for the owner and nothing
  // for group or others.
  EXPECT_EQ(ModeOf(tarn_ / "kept.log") & 0777, 0644u);
  EXPECT_FALSE(fs::exists(maker_ / "absent"));
}

// Differs from the fixture's Configure only in passing true for the header. The lines are searched
// for one by one, so their order among themselves is not fixed by this test.
TEST_F(LogSetup, HeaderLinesFollowTheBannerWhenAsked) {
  const bool header = true;
  ASSERT_TRUE(helper_.ConfigureSetupLog("Bootstrap", &header, ""));
  const std::string text = LogText();
  for (const char* line : {"Version : 2.12.0.3", "OS-Name : Windows", "OS-Version : ", "OS-Locale : ",
                           "Running-Mode : user", "Build-Mode : Release"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
  EXPECT_LT(text.find("Start Bootstrap"), text.find("Version : 2.12.0.3"));
  // The runs of '=' around the banner's title are shorter than 66, so the banner cannot satisfy
  // this search; a separate ruler must be present at the end of a line.
  EXPECT_NE(text.find(std::string(66, '=') + "\n"), std::string::npos);
}

TEST(VersionedFolders, NamesAreCleanedVersionedAndConfined) {
  testkit::TempDir base;
  struct Row {
    const wchar_t* displayName;
    std::string version;
    const char* folder;  // nullptr: refused
  };
  const Row rows[] = {
      {L"Costra Suite 2024", "1.2", "Costra_Suite_2024_1.2"},
      {L"Costra (beta) \u00e9dition!", "3.0", "Costra_beta_\u00e9dition_3.0"},
      {L"Costra 1.2", "1.2", "Costra_1.2"},
      {L"..", "", nullptr},
      {L"Costra", "../../x", nullptr},
      {L"Costra", std::string(300, '9'), nullptr},
  };
  for (const Row& row : rows) {
    // A recognisable starting value shows that a refusal leaves the output argument alone.
    fs::path out = "untouched";
    const bool made = NL::CreateVersionedFolder({row.displayName, row.version}, base.path(), out);
    if (!row.folder) {
      EXPECT_FALSE(made) << row.version;
      EXPECT_EQ(out, "untouched");
      continue;
    }
    ASSERT_TRUE(made) << row.folder;
    EXPECT_EQ(out, base.path() / row.folder);
    EXPECT_TRUE(fs::is_directory(out));
    EXPECT_FALSE(ModeOf(out) & (S_IWGRP | S_IWOTH));
  }
}

// The named builders must agree with the general one. The markers differ in where they stop: the
// JSON marker ends at the colon, before the value's opening quote, whereas the escaped one
// includes that quote.
TEST(MaskMarkers, EachFormatHasItsMarker) {
  EXPECT_EQ(NL::BuildJsonMaskMarker("k"), NL::BuildMaskMarker("k", NL::Json));
  EXPECT_EQ(NL::BuildEscapedJsonMaskMarker("k"), NL::BuildMaskMarker("k", NL::EscapedJson));
  EXPECT_EQ(NL::BuildKeyValueMaskMarker("k"), NL::BuildMaskMarker("k", NL::KeyValue));
  EXPECT_EQ(NL::BuildMaskMarker("k", NL::Json), "\"k\":");
  EXPECT_EQ(NL::BuildMaskMarker("k", NL::EscapedJson), "\\\"k\\\":\\\"");
  EXPECT_EQ(NL::BuildMaskMarker("k", NL::KeyValue), "k=");
  // 9 is none of the known formats, and then the key itself serves as the marker.
  EXPECT_EQ(NL::BuildMaskMarker("k", 9), "k");
}

}  // namespace
