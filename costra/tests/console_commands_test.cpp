/*
 * Drives the console of the estimating program in-process and checks what each typed word prints,
 * what it answers and what it changes in the database, the job, the pattern cache, the menu or
 * files on disk. A test first prepares the files, jobs, users or dictionaries that start-up reads,
 * then calls loaded() with the dialog answers it wants given, then types lines through type(). An
 * answer of 1 means the word was handled, and 0 that the console did not take it. Dialogs are
 * checked afterwards from the record that dialogs() reads back. Tables of cases call TearDown()
 * and loaded() for each row, so state that outlives a session, such as the pattern cache and the
 * dialog record, has to be cleared or counted from a starting value.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "costra/frame.h"
#include "estimating/application.h"
#include "estimating/file_compression.h"
#include "estimating/pattern_cache.h"
#include "estimating/user_database.h"
#include "estimating/zqw_database.h"
#include "shell_fixture.h"
#include "testkit/temp_dir.h"
#include "win/unique_fd.h"

namespace costra::testing {
namespace {

namespace fs = std::filesystem;

// Adds the one step these tests share to the fixture: typing a line and getting back only what
// that line printed.
class ConsoleCommandsTest : public ShellFixture {
 protected:
  // Types `line` at the console; what it printed, and its answer.
  std::wstring type(const std::wstring& line, int* result = nullptr) {
    // The console keeps its earlier lines, so the count taken before typing marks where this
    // command's output starts. Lines added after it are joined without a separator, which is why
    // the expected texts carry their own leading newline.
    const std::size_t before = est::appVar()->consoleLines().size();
    const int answer = est::appVar()->typeConsoleLine(line);
    if (result != nullptr) *result = answer;
    std::wstring printed;
    const auto& lines = est::appVar()->consoleLines();
    for (std::size_t i = before; i < lines.size(); ++i) printed += lines[i];
    return printed;
  }
};

// One console session of one or more lines. Earlier lines only set up state, as in "shownormals 1"
// before "shownormals NO", where the switch must be on for turning it off to mean something.
struct WordCase {
  const char* name;
  std::vector<std::wstring> lines;  // typed in order; the last one's output is checked
  std::wstring printed;
};

// Each row starts from a freshly loaded program, so a row that types a toggle once sees the
// start-up state. Results of calc are printed to four decimals: (1+2)^2/4 is 9/4, shown as 2.2500,
// which also shows the power binding before the division. "ownership sideways" prints nothing, yet
// the test still expects the answer 1, because the word itself is known.
const WordCase kWordCases[] = {
    {"calc alone lists the variables", {L"calc"}, L"\nCalc: Vars : 1=3.1416 "},
    {"calc with pi after", {L"calc 2*Pi"}, L"\nResult = 6.2832"},
    {"calc with pi first", {L"calc Pi*2"}, L"\nResult = 6.2832"},
    {"calc arithmetic", {L"calc (1+2)^2/4"}, L"\nResult = 2.2500"},
    {"calc division by zero", {L"calc 1/0"}, L"\nError in calc: \"Division by zero\" (3)"},
    {"calc nested too deeply", {L"calc " + std::wstring(100, L'(') + L"1" + std::wstring(100, L')')},
     L"\nError in calc: \"Expression nested too deeply\" (6)"},
    {"shownormals NO", {L"shownormals 1", L"shownormals NO"}, L"\nShowNormals Disabled"},
    {"shownormals 0", {L"shownormals 1", L"shownormals 0"}, L"\nShowNormals Disabled"},
    {"shownormals OFF", {L"shownormals 1", L"shownormals OFF"}, L"\nShowNormals Disabled"},
    {"shownormals anything else", {L"shownormals maybe"}, L"\nShowNormals Enabled"},
    {"shownormals alone reports", {L"shownormals yes", L"shownormals"}, L"\nShowNormals Enabled"},
    {"numpad on", {L"numpad"}, L"\nNumPad Enabled"},
    {"numpad off again", {L"numpad", L"NUMPAD"}, L"\nNumPad Disabled"},
    {"popupatnumpad inverts the file's YES", {L"popupatnumpad"}, L"\nPopupAtNumPad Disabled"},
    {"popupatnumpad twice", {L"popupatnumpad", L"popupatnumpad"}, L"\nPopupAtNumPad Enabled"},
    {"show3dextents reports", {L"show3dextents"}, L"\n3D Extents disabled"},
    {"show3dextents on", {L"show3dextents 1"}, L"\n3D Extents enabled"},
    {"show3dextents off", {L"show3dextents 5", L"show3dextents 0"}, L"\n3D Extents disabled"},
    {"debug nodes on", {L"DBGNODES1"}, L"\nDebug Nodes Enabled\n"},
    {"debug nodes off", {L"DBGNODES1", L"DBGNODES0"}, L"\nDebug Nodes Disabled\n"},
    {"ownership on", {L"ownership on"}, L"\nOwnership is On"},
    {"ownership asked", {L"ownership 1", L"ownership"}, L"\nOwnership is On"},
    {"ownership not understood", {L"ownership sideways"}, L""},
    {"breaklock without a job", {L"BREAKLOCK"}, L"\nNo Lock to Break"},
    {"logout in a single-user database", {L"logout"}, L"\nNot a multi-user environment"},
    {"compress without a match", {L"compress nothing*.here"}, L"\nFile(s) not found"},
};

// Only the last line's output and answer survive the inner loop, since both variables are
// overwritten for each line typed.
TEST_F(ConsoleCommandsTest, WordsPrintTheirLinesAndAnswerOne) {
  for (const WordCase& row : kWordCases) {
    SCOPED_TRACE(row.name);
    loaded();
    std::wstring printed;
    int result = 0;
    for (const std::wstring& line : row.lines) printed = type(line, &result);
    EXPECT_EQ(printed, row.printed);
    EXPECT_EQ(result, 1);
    // Ends this row's session so that the next loaded() starts anew. GoogleTest calls TearDown()
    // again after the body, so it has to bear being run twice in a row.
    TearDown();
  }
}

// Checks the state behind the printed lines: a switch that only reported itself as changed would
// pass the table above but fail here. The numeric pad is switched on before popupatnumpad because
// the check of its popup flag goes through numPad(), which must not be null by then.
TEST_F(ConsoleCommandsTest, SwitchesReachTheObjectsThatKeepThem) {
  KqtDuctFrame& frame = loaded();
  type(L"shownormals on");
  EXPECT_TRUE(est::database().showNormals());
  type(L"shownormals NO");
  EXPECT_FALSE(est::database().showNormals());
  type(L"DBGNODES1");
  EXPECT_TRUE(est::database().debugNodes());
  type(L"numpad");
  EXPECT_NE(est::appVar()->numPad(), nullptr);
  type(L"popupatnumpad");
  EXPECT_EQ(frame.settings.popup_at_num_pad, 0);
  EXPECT_FALSE(est::appVar()->numPad()->popup);
  type(L"show3dextents 2");
  EXPECT_TRUE(est::appVar()->show3DExtents());
}

// Only the start of the line is compared, as the rest depends on the machine: rfind with position
// 0 finds the text at the very beginning or not at all. Wrapping the wide string in fs::path lets
// it be written to the narrow failure message.
TEST_F(ConsoleCommandsTest, PlatformNamesTheOperatingSystem) {
  loaded();
  const std::wstring printed = type(L"OSVER");
  EXPECT_EQ(printed.rfind(L"\nPlatform: Linux ", 0), 0u) << fs::path(printed);
}

// The result starts at -1, a value neither outcome gives, so a 0 proves that the console wrote an
// answer. The check for nothing opened comes before "explore", so that what is opened afterwards
// can only be its doing.
TEST_F(ConsoleCommandsTest, AnUnknownWordWithoutAWindowAnswersZeroAndExploreOpensTheConfiguration) {
  loaded();
  int result = -1;
  EXPECT_EQ(type(L"frobnicate now", &result), L"");
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(openedByDesktop().empty());
  type(L"explore", &result);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(openedByDesktop(), std::vector<std::string>{config_.string()});
}

// The word counts as known only while a numeric pad exists. Without one it answers 0, like a word
// the console has never heard of, and no dialog opens.
TEST_F(ConsoleCommandsTest, EditNumpadWithoutAPadIsAnUnknownWord) {
  loaded();
  int result = -1;
  type(L"EditNumpad", &result);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(dialogs("numpad-setup").empty());
}

// One answer to the numpad-setup dialog, with the file and the pad's size expected afterwards.
struct NumPadEditCase {
  const char* name;
  int result;
  std::wstring layout;
  std::string saved;  // the file afterwards
  int rows;
  int columns;
  std::wstring printed;
};

// An accepted layout sets the pad's size from its text: "7 8 9" and "4 5 6" make 2 rows of 3
// columns. In the other two rows the pad stays 4 by 4, and a layout of blanks is turned down even
// with OK, with a printed line as the reason.
const NumPadEditCase kNumPadEditCases[] = {
    {"OK saves and resizes", est::kIdOk, L"7 8 9\n4 5 6\n", "7 8 9\n4 5 6\n", 2, 3, L""},
    {"Cancel leaves the file", est::kIdCancel, L"7 8 9\n", "1 2\n", 4, 4, L""},
    {"a layout without keys is refused", est::kIdOk, L"  \n", "1 2\n", 4, 4,
     L"\nT9869 the layout has no key"},
};

TEST_F(ConsoleCommandsTest, EditNumpadSavesAndResizesOnlyALayoutAnsweredWithOk) {
  for (const NumPadEditCase& row : kNumPadEditCases) {
    SCOPED_TRACE(row.name);
    loaded({dialogAnswer("numpad-setup", row.result, {{"layout", row.layout}})});
    // The known text "1 2" lets a file left alone be told from one rewritten with the dialog's
    // layout.
    std::ofstream(config_ / "numpad.npl") << "1 2\n";
    type(L"numpad");
    int result = 0;
    EXPECT_EQ(type(L"EditNumpad", &result), row.printed);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(testkit::ReadFile(config_ / "numpad.npl"), row.saved);
    EXPECT_EQ(est::appVar()->numPad()->rows, row.rows);
    EXPECT_EQ(est::appVar()->numPad()->columns, row.columns);
    EXPECT_TRUE(backendFailures().empty());
    TearDown();
  }
}

// A catalogue of two patterns in the configuration's database.
void addPatternCatalogue() {
  // Dropping the tables first lets this run again on a database that still holds them from an
  // earlier row. Pattern 13 gets no dimensions on purpose, for the case with an empty dimension
  // list.
  const char* sql =
      "DROP TABLE IF EXISTS patterns; DROP TABLE IF EXISTS pattern_dimensions;"
      "CREATE TABLE patterns(number INTEGER PRIMARY KEY, name TEXT NOT NULL);"
      "CREATE TABLE pattern_dimensions(pattern INTEGER, position INTEGER, name TEXT, default_value REAL);"
      "INSERT INTO patterns VALUES (12, 'Straight duct'), (13, 'Bend');"
      "INSERT INTO pattern_dimensions VALUES (12, 0, 'Width', 508), (12, 1, 'Depth', 254);";
  // The cache lives as long as the process, which may have run other cases.
  est::pat3DManager().purge();
  // A failed ASSERT returns from this helper only, and the calling test carries on with its next
  // line.
  ASSERT_EQ(sqlite3_exec(est::database().connection(), sql, nullptr, nullptr, nullptr), SQLITE_OK);
}

// One MAKEPAT line, with the fields the take-off dialog should be asked with. An empty file means
// that no dialog may open.
struct MakePatternCase {
  const char* name;
  std::wstring line;
  bool imperial;
  std::wstring printed;
  std::string file;  // of the take-off dialog; "" when none opens
  std::string dimensions;
};

// The stored dimensions are in millimetres and are divided by 25.4 for an imperial configuration:
// 508 becomes 20 and 254 becomes 10. Text that is not a number is read as pattern 0, which the
// catalogue does not have, so it ends in the same message as an unknown number.
const MakePatternCase kMakePatternCases[] = {
    {"known pattern", L"MAKEPAT 12", false, L"", "Straight duct.itm", "Width=508\nDepth=254"},
    {"known pattern in inches", L"MAKEPAT 12", true, L"", "Straight duct.itm", "Width=20\nDepth=10"},
    {"pattern without dimensions", L"MAKEPAT 13", false, L"", "Bend.itm", ""},
    {"unknown number", L"MAKEPAT 99", false, L"\nInvalid pattern 99", "", ""},
    {"not a number", L"MAKEPAT twelve", false, L"\nInvalid pattern 0", "", ""},
};

TEST_F(ConsoleCommandsTest, MakepatOpensTheTakeoffDialogOnAnItemOfTheCataloguesPattern) {
  for (const MakePatternCase& row : kMakePatternCases) {
    SCOPED_TRACE(row.name);
    loaded({dialogAnswer("takeoff-dialog", est::kIdOk)});
    addPatternCatalogue();
    // Written for both values, not just for inches, so a row never depends on the unit the row
    // before it chose.
    ASSERT_TRUE(est::database().setOption(L"IMPERIAL", row.imperial ? L"1" : L"0"));
    // The dialog record is not deleted between these rows, so it keeps growing. The test compares
    // with the count from before the command and reads the newest entry with back().
    const std::size_t before = dialogs("takeoff-dialog").size();
    int result = 0;
    EXPECT_EQ(type(row.line, &result), row.printed);
    EXPECT_EQ(result, 1);
    const std::vector<Json::Value> takeoff = dialogs("takeoff-dialog");
    ASSERT_EQ(takeoff.size(), before + (row.file.empty() ? 0u : 1u));
    if (!row.file.empty()) {
      const Json::Value& fields = takeoff.back()["request"];
      EXPECT_EQ(fields["mode"].asString(), "9");
      EXPECT_EQ(fields["file"].asString(), row.file);
      EXPECT_EQ(fields["job"].asString(), "");
      EXPECT_EQ(fields["dimensions"].asString(), row.dimensions);
    }
    TearDown();
  }
}

// With no pattern tables made, the lookup ends in the message for an unknown number and no dialog
// opens.
TEST_F(ConsoleCommandsTest, MakepatWithoutACatalogueKnowsNoPattern) {
  loaded();
  EXPECT_EQ(type(L"MAKEPAT 12"), L"\nInvalid pattern 12");
  EXPECT_TRUE(dialogs("takeoff-dialog").empty());
}

// The empty report at the start relies on addPatternCatalogue() having purged the cache, which is
// shared by the whole process. With a single pattern made, its own size and the total are the same
// 192.
TEST_F(ConsoleCommandsTest, CacheReportListsWhatMakepatMadeAndCachePurgeEmptiesItWithoutAJob) {
  loaded({dialogAnswer("takeoff-dialog", est::kIdOk)});
  addPatternCatalogue();
  EXPECT_EQ(type(L"CacheReport"), L"\nT9864 0\nT9865 0");
  type(L"MAKEPAT 12");
  EXPECT_EQ(type(L"CacheReport"), L"\nT9864 1\n  #12 Straight duct: 192 T9866\nT9865 192");
  int result = 0;
  type(L"CachePurge", &result);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(type(L"CacheReport"), L"\nT9864 0\nT9865 0");
}

TEST_F(ConsoleCommandsTest, CachePurgeWithAJobOpenPassesToTheJobWindowsAndKeepsTheCache) {
  const fs::path job = makeJob("plant.zqj", L"Plant", L"");
  KqtDuctFrame& frame = loaded();
  ASSERT_EQ(frame.job.load(job), est::JobStatus::kOk);
  // Purging before putting one pattern in makes the final count exactly 1, whatever earlier tests
  // left in the cache.
  est::pat3DManager().purge();
  est::pat3DManager().put({12, L"Straight duct", {{0, 0, 0}}});
  int result = -1;
  type(L"CachePurge", &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(est::pat3DManager().count(), 1u);
}

TEST_F(ConsoleCommandsTest, CrashandburnIsNoWordOutsideAnErrorReportTest) {
  KqtDuctFrame& frame = loaded();
  ASSERT_FALSE(frame.errorReportTest);
  int result = -1;
  EXPECT_EQ(type(L"CRASHANDBURN", &result), L"");
  EXPECT_EQ(result, 0);
}

// In the "threadsafe" style the child process runs this test again from its start, loaded()
// included, and only the child executes the typed line. The empty pattern accepts whatever the
// child writes to its error output, so only the abnormal end counts.
TEST_F(ConsoleCommandsTest, CrashandburnEndsTheProgramAbnormallyInAnErrorReportTest) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  KqtDuctFrame& frame = loaded();
  frame.errorReportTest = true;
  EXPECT_DEATH(type(L"CRASHANDBURN"), "");
}

// A tree of files under the configuration folder, each with text that
// compresses well.
std::vector<fs::path> makeTree(const fs::path& root) {
  // The order matters to callers: the Escape test expects the first entry, data/a.txt, to be the
  // one file compressed. Two files lie below data, so runs with and without -s give different
  // counts, and keep.dat has an extension that *.txt must pass over.
  std::vector<fs::path> files;
  for (const char* name : {"data/a.txt", "data/b.txt", "data/sub/c.txt", "data/sub/deeper/d.txt"}) {
    const fs::path file = root / name;
    fs::create_directories(file.parent_path());
    std::ofstream out(file);
    for (int i = 0; i < 300; ++i) out << name << " line " << i << "\n";
    files.push_back(file);
  }
  std::ofstream(root / "data" / "keep.dat") << "not matched";
  return files;
}

// The -s switch is typed before the pattern once and after it once, so both places are covered.
// The second compress leaves it out and meets only a.txt and b.txt, both compressed already, hence
// 0 files. The contents are read before compressing, to be compared byte for byte at the end.
TEST_F(ConsoleCommandsTest, CompressWithSubfoldersCountsEveryFileAndDecompressBringsThemBack) {
  loaded();
  const std::vector<fs::path> files = makeTree(config_);
  std::vector<std::string> originals;
  for (const fs::path& file : files) originals.push_back(testkit::ReadFile(file));

  std::wstring printed = type(L"compress -s data/*.txt");
  EXPECT_NE(printed.find(L"\n" + files[0].wstring() + L": Ok"), std::wstring::npos) << fs::path(printed);
  EXPECT_TRUE(printed.ends_with(L"\n4 files Compressed")) << fs::path(printed);
  for (const fs::path& file : files) EXPECT_TRUE(est::isCompressedFile(file)) << file;
  EXPECT_EQ(testkit::ReadFile(config_ / "data" / "keep.dat"), "not matched");

  printed = type(L"compress data/*.txt");
  EXPECT_NE(printed.find(L": File already compressed"), std::wstring::npos) << fs::path(printed);
  EXPECT_TRUE(printed.ends_with(L"\n0 files Compressed")) << fs::path(printed);

  printed = type(L"decompress data/*.txt -s");
  EXPECT_TRUE(printed.ends_with(L"\n4 files Decompressed")) << fs::path(printed);
  for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(testkit::ReadFile(files[i]), originals[i]) << files[i];
}

// Escape is scripted as held from the start, yet one file is still finished: the key stops the run
// between files and does not leave one half done.
TEST_F(ConsoleCommandsTest, EscapeStopsCompressingAfterTheFileInHand) {
  est::ScriptStep escape;
  escape.type = "keys_held";
  escape.number = est::kHeldEscape;
  loaded({escape});
  const std::vector<fs::path> files = makeTree(config_);
  const std::wstring printed = type(L"compress -s data/*.txt");
  EXPECT_TRUE(printed.ends_with(L"\n1 files Compressed - Aborted")) << fs::path(printed);
  EXPECT_TRUE(est::isCompressedFile(files[0]));
  for (std::size_t i = 1; i < files.size(); ++i) EXPECT_FALSE(est::isCompressedFile(files[i])) << files[i];
}

// Holds the lock file of a job as another program would: its own open file
// description with a write lock.
class ForeignLock {
 public:
  ForeignLock(const fs::path& lock, const std::string& record)
      : fd_(::open(lock.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {
    // Zeroed, start and length cover the whole file, and the process id is 0 as F_OFD_SETLK
    // demands. An ordinary record lock belongs to the process and would not conflict with the
    // program under test, which runs in this same process; a lock on the open file description
    // does.
    struct flock request {};
    request.l_type = F_WRLCK;
    request.l_whence = SEEK_SET;
    // True only once the record is fully written and the lock taken, in that order, so a test that
    // checks held() knows there is an owner to be named in the question.
    held_ = fd_ && ::write(fd_.get(), record.data(), record.size()) == static_cast<ssize_t>(record.size()) &&
            ::fcntl(fd_.get(), F_OFD_SETLK, &request) == 0;
  }
  bool held() const { return held_; }

 private:
  Norvane::Win::UniqueFd fd_;
  bool held_ = false;
};

constexpr char kForeignRecord[] = R"({"user":"bob","host":"elsewhere.invalid","pid":77})";

// The question names the owner from the record in the lock file, so its text must match
// kForeignRecord field by field. After Yes the job holds the lock itself; after No it stays
// without one.
TEST_F(ConsoleCommandsTest, BreakLockAsksAboutAnotherUsersLockAndBreaksItOnYes) {
  struct Case {
    const char* name;
    int answer;
    std::wstring printed;
    bool ours_after;
  };
  const Case cases[] = {
      {"yes", est::kIdYes, L"\nLock Broken", true},
      {"no", est::kIdNo, L"", false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    const fs::path job = makeJob("plant.zqj", L"Plant", L"");
    KqtDuctFrame& frame = loaded({messageAnswer(row.answer)});
    ASSERT_EQ(frame.job.load(job), est::JobStatus::kOk);
    // Loading the job took its own lock on this file. Removing the name leaves that lock on the
    // old file, and the holder below creates a new, unlocked one at the same path that it can
    // lock.
    fs::remove(job.string() + ".lock");
    const ForeignLock holder(job.string() + ".lock", kForeignRecord);
    ASSERT_TRUE(holder.held());

    EXPECT_EQ(type(L"BREAKLOCK"), row.printed);
    const auto messages = dialogs("message");
    ASSERT_EQ(messages.size(), 1u) << dialogRecord();
    EXPECT_EQ(messages[0]["fields"]["text"].asString(), "Job Locked by user bob@elsewhere.invalid pid 77\n\nBreak it?");
    EXPECT_EQ(messages[0]["title"].asString(), "T274");
    EXPECT_EQ(messages[0]["flags"].asUInt(), 52u);
    EXPECT_EQ(frame.job.isLocked(), row.ours_after);
    frame.job.closeJob();
    TearDown();
    // Clears the record of dialogs so that the next row again finds exactly one message.
    fs::remove(temp_.path() / "dialogs.jsonl");
  }
}

// Two different causes give the same line. With its own lock there is nothing foreign to break;
// with a foreign lock but without the right, the user is not even asked, which the empty list of
// messages shows.
TEST_F(ConsoleCommandsTest, BreakLockFindsNoLockWithoutTheRightOrWithItsOwn) {
  const fs::path job = makeJob("plant.zqj", L"Plant", L"");
  KqtDuctFrame& frame = loaded();
  ASSERT_EQ(frame.job.load(job), est::JobStatus::kOk);
  EXPECT_EQ(type(L"BREAKLOCK"), L"\nNo Lock to Break");  // its own lock

  fs::remove(job.string() + ".lock");
  const ForeignLock holder(job.string() + ".lock", kForeignRecord);
  ASSERT_TRUE(holder.held());
  est::signedInUser().access &= ~est::kRightBreakLocks;
  EXPECT_EQ(type(L"BREAKLOCK"), L"\nNo Lock to Break");
  EXPECT_TRUE(dialogs("message").empty());
  EXPECT_FALSE(frame.job.isLocked());
}

// The rights are checked before the question is asked: without them no message appears, and with
// them a No stops the command. In both cases the word still answers 1, and the option written
// beforehand must survive.
TEST_F(ConsoleCommandsTest, GuardedWordsDoNothingWithoutTheRightsOrWithNo) {
  struct Case {
    const char* name;
    std::wstring line;
    bool rights;
    std::vector<est::ScriptStep> answers;
    std::size_t questions;
  };
  const Case cases[] = {
      {"wipecosts without rights", L"wipecosts", false, {}, 0},
      {"wipecosts answered No", L"wipecosts save", true, {messageAnswer(est::kIdNo)}, 1},
      {"EDITCFG without rights", L"EDITCFG", false, {}, 0},
      {"EDITCFG answered No", L"EDITCFG", true, {messageAnswer(est::kIdNo)}, 1},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    loaded(row.answers);
    // Leaves the user this single right and takes away the others, so the rows show that the right
    // to break locks does not open these words.
    if (!row.rights) est::signedInUser().access = est::kRightBreakLocks;
    ASSERT_TRUE(est::database().setOption(L"UNSHARED", L"kept"));
    int result = 0;
    EXPECT_EQ(type(row.line, &result), L"");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(dialogs("message").size(), row.questions) << dialogRecord();
    EXPECT_TRUE(dialogs("config-editor").empty());
    EXPECT_EQ(est::database().option(L"UNSHARED").value_or(L""), L"kept");
    EXPECT_TRUE(backendFailures().empty());
    TearDown();
    fs::remove(temp_.path() / "dialogs.jsonl");
  }
}

// Both effects are set up after the job is loaded: an option that is not shared yet, and a new
// rate on the first item. Afterwards the option is gone and the cost follows the rate, 12.5 * 4 =
// 50.
TEST_F(ConsoleCommandsTest, WipecostsAnsweredYesDropsUnsharedChangesAndRecomputesCosts) {
  const fs::path job = makeJob("plant.zqj", L"Plant", L"");
  KqtDuctFrame& frame = loaded({messageAnswer(est::kIdYes)});
  ASSERT_EQ(frame.job.load(job), est::JobStatus::kOk);
  ASSERT_TRUE(est::database().setOption(L"UNSHARED", L"gone"));
  est::ItemStruct& item = *frame.job.items().front();
  item.unit_rate = 4;
  type(L"wipecosts");
  EXPECT_FALSE(est::database().option(L"UNSHARED").has_value());
  EXPECT_DOUBLE_EQ(item.cost, 12.5 * 4);
  EXPECT_EQ(dialogs("message")[0]["fields"]["text"].asString(), "T9860");
}

// The answers are used in order, Yes to the question and then OK to the editor. The last check
// makes sure the mark for an open editor is taken back once the dialog has ended.
TEST_F(ConsoleCommandsTest, EditcfgAnsweredYesOpensTheConfigurationEditor) {
  loaded({messageAnswer(est::kIdYes), dialogAnswer("config-editor", est::kIdOk)});
  type(L"EDITCFG");
  ASSERT_EQ(dialogs("config-editor").size(), 1u) << dialogRecord();
  EXPECT_FALSE(est::appVar()->configEditorOpen());
}

// Stands for a window that will not close: a non-zero answer from queryClose() holds up whatever
// needs all windows gone.
class RefusingWindow : public est::MDIChildFrame {
 public:
  using est::MDIChildFrame::MDIChildFrame;
  int queryClose() override { return 1; }
};

// The languages come from the dictionary files beside the program, named by the part between
// "costra." and ".dic", which is why the files are written before loaded(). English is listed
// first without a file made for it here.
TEST_F(ConsoleCommandsTest, LanguageListsTheDictionarysLanguages) {
  std::ofstream(program_ / "costra.de.dic") << "20802\tNeu\n";
  std::ofstream(program_ / "costra.fr.dic") << "20802\tNouveau\n";
  loaded();
  EXPECT_EQ(type(L"language"), L"\nLanguages:\n  # 0 = en\n  # 1 = de\n  # 2 = fr");
}

// A refused change must leave nothing half done: the language, the menu text and the running flag
// are all as before. Menu item 802 shows text 20802, and "T20802" is what appears while the
// language in use has no entry for it.
TEST_F(ConsoleCommandsTest, LanguageChangeRebuildsTheMenuOrChangesNothingWhileAWindowRefusesToClose) {
  std::ofstream(program_ / "costra.de.dic") << "20802\tNeu\n";
  KqtDuctFrame& frame = loaded();
  auto& refusing = frame.client()->create<RefusingWindow>(L"held", 7);
  EXPECT_EQ(type(L"language de"), L"\nFailed to close all windows immediately - try again");
  EXPECT_EQ(est::appVar()->texts().language(), L"en");
  EXPECT_EQ(frame.menu().find(802)->text, L"T20802");
  EXPECT_FALSE(frame.jobActionRunning);

  // Removes the refusing window, so that it cannot hold up the closing of the frame when the test
  // ends.
  frame.client()->destroyChildren(7);
  (void)refusing;
}

// The same change with no window in the way. Item 802 now reads "Neu" from the German dictionary,
// which shows the menu was built again and not merely left in place.
TEST_F(ConsoleCommandsTest, LanguageChangeMakesTheMenuAnewInTheNewLanguage) {
  std::ofstream(program_ / "costra.de.dic") << "20802\tNeu\n";
  KqtDuctFrame& frame = loaded();
  EXPECT_EQ(type(L"language de"), L"\nLanguage changed to de [de]");
  EXPECT_EQ(frame.menu().find(802)->text, L"Neu");
  // Built as start-up builds it: without the content download, whose helper is missing.
  EXPECT_EQ(frame.menu().find(861), nullptr);
  EXPECT_FALSE(frame.jobActionRunning);
}

TEST_F(ConsoleCommandsTest, LogoutSwitchesUserOrClosesWhenTheSignInFails) {
  addUser(L"ann", L"correct horse");
  addUser(L"bob", L"battery staple");
  const auto login = [](const std::wstring& user, const std::wstring& password) {
    return dialogAnswer("login", est::kIdOk, {{"user", user}, {"password", password}});
  };
  // The first answer signs in during start-up and the second is left for logout, so the order of
  // the two decides who is the user before and after.
  KqtDuctFrame& frame = loaded({login(L"ann", L"correct horse"), login(L"bob", L"battery staple")});
  EXPECT_EQ(type(L"logout"), L"\nSwitched to user \"bob\"");
  EXPECT_EQ(est::signedInUser().name, L"bob");
  EXPECT_FALSE(frame.closed());
  TearDown();

  // A second session with the users added above. Cancelling the sign-in leaves nobody to work as,
  // so the frame is closed by force and nothing is printed.
  KqtDuctFrame& second = loaded({login(L"ann", L"correct horse"), dialogAnswer("login", est::kIdCancel)});
  EXPECT_EQ(type(L"logout"), L"");
  EXPECT_TRUE(second.forcedClose);
  EXPECT_TRUE(second.closed());
}

}  // namespace
}  // namespace costra::testing
