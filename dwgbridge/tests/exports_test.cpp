// The library's exports, its load and unload entries and its host services,
// seen through the library loaded as a program outside would load it.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bridge_library.h"
#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_faults.h"
#include "cadhost/kv_db_host.h"
#include "cadhost/kv_string.h"
#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using dwgbridge_test::BridgeLibrary;
using dwgbridge_test::hostText;

// Loads the bridge library afresh for each test and drives it through its exports, then checks
// return values, error text, files on disk and the state of the host. Calls leave their outcome in
// the library: the derived exchange file name and the text of the last failure stay readable
// afterwards, so a test acts first and reads them next. The entity mask is such state too, and
// gates several exports. The host services pointer is shared by the library and the test program,
// so what loading installs and unloading removes is visible here. Faults planted in the host show
// how its exceptions come out.
const fs::path kLayoutsDrawing = fs::path(NORVANE_DXF_FIXTURES) / "layouts.dxf";
// The layout blocks of the fixture in block-table order; its block "DOOR"
// stands between the first two and the last two.
constexpr char kLayoutBlocks[] = "*Model_Space|*Paper_Space|*Paper_Space0|*Paper_Space1";
constexpr std::int32_t kDefaultMask = 0x81f7f;
constexpr auto kNotLocated = static_cast<Kv::ErrorStatus>(76);  // what a failed file search answers

// Must match the name the library builds, because a test plants objects at this path before the
// library gets there. It uses the effective user id.
std::string privateFolderName() { return "dwgbridge-" + std::to_string(::geteuid()); }

// Uses lstat so that a symbolic link is reported as a link and not as the folder it points to. A
// failed lookup gives 0, which no S_ISDIR check accepts.
mode_t modeOf(const fs::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 ? status.st_mode : 0;
}

// Each test has its own temporary folder as TMPDIR before the library loads.
class BridgeExports : public ::testing::Test {
 protected:
  // `names` is a reference, so a test sees whether the export changed its pointer or left it
  // alone. A buffer handed back belongs to the caller, who returns it through FreeBuffer.
  std::int32_t pageNames(const fs::path& drawing, char16_t*& names) {
    return bridge_.GetPageNamesDWG(hostText(drawing.string()).c_str(), nullptr, &names);
  }
  // Derives the exchange file name of `drawing` without importing anything.
  void deriveName(const std::string& drawing) {
    // The drawing need not exist, since only its path is used for the name. The result is dropped;
    // tests read the outcome through exchangeFileName() or errorText().
    bridge_.ImportDWG(hostText(drawing).c_str(), nullptr, 1, nullptr, nullptr, 0, 0);
  }

  // The order of these three members matters: the folder must exist before TMPDIR names it, and
  // TMPDIR must be set before the library loads. Destruction runs backwards, so the library goes
  // first, then the variable is restored, then the folder is removed.
  testkit::TempDir temp_;
  testkit::ScopedEnv tmpdir_{"TMPDIR", temp_.path().string()};
  BridgeLibrary bridge_;
};

TEST_F(BridgeExports, StartsWithTheDefaultMaskAndAnswersVersionThreeWhateverTheMask) {
  EXPECT_EQ(bridge_.GetSupportedEntitiesDWG(), kDefaultMask);
  EXPECT_EQ(bridge_.errorText(), "") << "a clean load leaves no error";
  // Zero, a single bit and a negative value all come back exactly as set. The version export is
  // not gated by the mask, unlike those in the next test.
  for (const std::int32_t mask : {0, 128, -1, 1}) {
    bridge_.SetSupportedEntitiesDWG(mask);
    EXPECT_EQ(bridge_.GetSupportedEntitiesDWG(), mask);
    EXPECT_EQ(bridge_.GetVersionDWG(), 3) << mask;
  }
}

TEST_F(BridgeExports, RefusesTheWorkingExportsWhileTheMaskIsZero) {
  const fs::path target = temp_.path() / "export.dxf";
  struct Row {
    const char* name;
    std::function<std::int32_t()> observe;  // what the export did
    std::int32_t refused;
    std::int32_t working;
  };
  // Each lambda reduces an export to one number, so the same row can run under both masks. Null
  // output pointers are harmless here: FreeBuffer is also called with null when the listing was
  // refused.
  const std::vector<Row> rows = {
      {"ImportDWG derives the exchange file name",
       [&] {
         deriveName("/jobs/plan.dwg");
         return static_cast<std::int32_t>(!bridge_.exchangeFileName().empty());
       },
       0, 1},
      {"ExportDWG saves a drawing",
       [&] {
         bridge_.ExportDWG(hostText(target.string()).c_str(), 2018);
         return static_cast<std::int32_t>(fs::exists(target));
       },
       0, 1},
      {"GetPageNamesDWG counts the layouts",
       [&] {
         char16_t* names = nullptr;
         const std::int32_t count = pageNames(kLayoutsDrawing, names);
         bridge_.FreeBuffer(names);
         return count;
       },
       0, 4},
      {"IsPasswordedDWG answers 1", [&] { return bridge_.IsPasswordedDWG(); }, 0, 1},
  };
  // The refused pass has to come first. The working pass leaves out.dxf's counterpart, export.dxf,
  // on disk and a derived name in the library, and either would make a refusal look like success.
  bridge_.SetSupportedEntitiesDWG(0);
  for (const Row& row : rows) EXPECT_EQ(row.observe(), row.refused) << row.name << " with the mask 0";
  EXPECT_EQ(bridge_.GetVersionDWG(), 3);
  EXPECT_EQ(bridge_.exchangeFileName(), "");
  bridge_.SetSupportedEntitiesDWG(2);
  for (const Row& row : rows) EXPECT_EQ(row.observe(), row.working) << row.name << " with the mask 2";
}

TEST_F(BridgeExports, ExchangeFileNameIsEmptyUntilACallDerivesIt) {
  // The pointer is valid even before a name exists; emptiness shows as a terminator in the first
  // unit, not as null.
  ASSERT_NE(bridge_.GetTempFilenameDWG(), nullptr);
  EXPECT_EQ(bridge_.GetTempFilenameDWG()[0], u'\0');
  EXPECT_FALSE(fs::exists(temp_.path() / privateFolderName())) << "the folder is made when a name is derived";
}

TEST_F(BridgeExports, ExchangeFileNameIsTheDrawingsBaseNameInAPrivateFolder) {
  struct Row {
    std::int32_t mask;
    const char* drawing;
    const char* fileName;
  };
  // The ending depends on the whole mask: 128 alone gives .png, while 129, which also contains
  // that bit, gives .tmp. Only the last extension is cut, so Plan.v2.dwg keeps "Plan.v2";
  // backslashes separate folders as slashes do; and a dot in a folder name is not taken for an
  // extension.
  const Row rows[] = {
      {kDefaultMask, "/jobs/site/Plan.dwg", "Plan.tmp"},
      {128, "/jobs/site/Plan.dwg", "Plan.png"},
      {129, "/jobs/site/Plan.dwg", "Plan.tmp"},
      {kDefaultMask, "/jobs/site/Plan.v2.dwg", "Plan.v2.tmp"},
      {kDefaultMask, "C:\\Jobs\\Site\\Duct run.dwg", "Duct run.tmp"},
      {128, "relative/NoExtension", "NoExtension.png"},
      {kDefaultMask, "/jobs/dotted.folder/plan", "plan.tmp"},
  };
  const fs::path folder = temp_.path() / privateFolderName();
  for (const Row& row : rows) {
    bridge_.SetSupportedEntitiesDWG(row.mask);
    deriveName(row.drawing);
    EXPECT_EQ(bridge_.exchangeFileName(), (folder / row.fileName).string()) << row.drawing << " mask " << row.mask;
  }
  EXPECT_TRUE(S_ISDIR(modeOf(folder)));
  // Masking with 0777 drops the file type bits, leaving just the permissions to compare.
  EXPECT_EQ(modeOf(folder) & 0777, 0700u) << "the exchange folder is the user's alone";
}

TEST_F(BridgeExports, RefusesAnExchangeFolderThatIsNotPrivate) {
  struct Row {
    const char* name;
    std::function<void(const fs::path& folder)> plant;
    const char* reason;
  };
  const std::vector<Row> rows = {
      {"a link to a private folder",
       [&](const fs::path& folder) {
         fs::create_directory(temp_.path() / "elsewhere");
         // The link's target gets exactly the owner's rights, so its permissions cannot be the
         // cause of the refusal. What remains is that the path itself is a link.
         fs::permissions(temp_.path() / "elsewhere", fs::perms::owner_all, fs::perm_options::replace);
         fs::create_directory_symlink(temp_.path() / "elsewhere", folder);
       },
       "is not a folder"},
      {"a file", [](const fs::path& folder) { std::ofstream(folder) << "x"; }, "is not a folder"},
      {"a folder others may enter",
       [](const fs::path& folder) {
         fs::create_directory(folder);
         // Mode 0750: the owner has full rights, so the group's bits alone must trigger the
         // refusal. The next row does the same with 0707 for other users.
         fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                         fs::perm_options::replace);
       },
       "is open to other users"},
      {"a folder others may write",
       [](const fs::path& folder) {
         fs::create_directory(folder);
         fs::permissions(folder, fs::perms::owner_all | fs::perms::others_all, fs::perm_options::replace);
       },
       "is open to other users"},
  };
  int index = 0;
  for (const Row& row : rows) {
    // Runs while TMPDIR still names the fixture's folder. Without a name in place here, the later
    // check for an empty one would pass even if a refusal kept the old name.
    deriveName("/jobs/earlier.dwg");
    ASSERT_NE(bridge_.exchangeFileName(), "") << "a name from before, which the refusal must not leave behind";
    // A numbered folder per row keeps one row's planted object out of the next row's way.
    const fs::path tmp = temp_.path() / ("tmp" + std::to_string(++index));
    fs::create_directory(tmp);
    // Changes TMPDIR after the library has loaded, so the test relies on the variable being read
    // again at each derivation. It is restored at the end of each pass, before the next row
    // derives its earlier name.
    const testkit::ScopedEnv tmpdir("TMPDIR", tmp.string());
    const fs::path folder = tmp / privateFolderName();
    row.plant(folder);
    const fs::path target = tmp / "out.dxf";
    bridge_.ExportDWG(hostText(target.string()).c_str(), 2018);

    EXPECT_EQ(bridge_.exchangeFileName(), "") << row.name;
    EXPECT_FALSE(fs::exists(target)) << row.name << ": nothing is exported without a trusted exchange file";
    const std::string error = bridge_.errorText();
    // rfind with position 0 matches at the start only, so this checks that the message begins with
    // the text.
    EXPECT_EQ(error.rfind("Cannot derive the exchange file name for " + target.string() + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(row.reason), std::string::npos) << row.name << ": " << error;
  }
}

TEST_F(BridgeExports, AnExchangeFileNameThatDoesNotFitItsFieldIsRefused) {
  // Folders deep enough that "<tmp>/dwgbridge-<uid>/<base>.tmp" reaches the
  // 260 units of the field with a short base name.
  const fs::path tmp = temp_.path() / std::string(80, 'a') / std::string(80, 'b');
  fs::create_directories(tmp);
  const testkit::ScopedEnv tmpdir("TMPDIR", tmp.string());
  const std::size_t fixedUnits = (tmp / privateFolderName()).string().size() + 1 + 4;  // "/" and ".tmp"
  // Guards the subtraction below, which is unsigned and would wrap to a huge length if the
  // temporary folder were already too deep.
  ASSERT_LT(fixedUnits, 259u);
  // With a folder path of 200 units, fixedUnits is 205 and the longest base name is 54: 205 + 54 =
  // 259, and the terminator fills unit 260.
  const std::size_t fitting = 259 - fixedUnits;  // the longest base name that leaves room for the terminator

  struct Row {
    std::size_t baseUnits;
    bool fits;
  };
  // One unit more makes 260 characters and leaves no room for the terminator. The row with 40 more
  // shows that a clear overrun is refused as well, not cut short.
  for (const Row row : {Row{fitting, true}, Row{fitting + 1, false}, Row{fitting + 40, false}}) {
    const std::string drawing = "/jobs/" + std::string(row.baseUnits, 'p') + ".dwg";
    deriveName(drawing);
    const std::string name = bridge_.exchangeFileName();
    if (row.fits) {
      EXPECT_EQ(name.size(), 259u);
      EXPECT_EQ(name, (tmp / privateFolderName() / (std::string(row.baseUnits, 'p') + ".tmp")).string());
    } else {
      EXPECT_EQ(name, "") << row.baseUnits;
      EXPECT_NE(bridge_.errorText().find("longer than 259 characters"), std::string::npos) << bridge_.errorText();
    }
  }
}

TEST_F(BridgeExports, GetErrorDescCopiesTheTextOnlyWhenItFitsWithItsTerminator) {
  // Filled with x so that the terminator must have been written by the call. Size 1 is just enough
  // for an empty text.
  char16_t empty[4] = {u'x', u'x', u'x', u'x'};
  EXPECT_EQ(bridge_.GetErrorDesc(empty, 1), 0) << "after a clean load";
  EXPECT_EQ(empty[0], u'\0');

  // Makes the next drawing read throw, which leaves a text of known length for the size checks
  // below.
  KvDbFaults::throwOnNextRead();
  char16_t* names = nullptr;
  EXPECT_EQ(pageNames(kLayoutsDrawing, names), 0);
  EXPECT_EQ(names, nullptr);

  const std::u16string expected = u"\nUnknown Error";  // 14 units
  struct Row {
    const char* name;
    bool withBuffer;
    std::uint32_t size;
    std::int32_t status;
    std::u16string text;
  };
  // The text has 14 units and needs 15 with its terminator. Sizes 13 and 14 therefore answer 34
  // and leave an empty string, never a shortened text, while size 0 answers 22 and leaves the
  // buffer untouched.
  const Row rows[] = {
      {"null buffer", false, 64, 22, u""},
      {"size 0", true, 0, 22, u"????"},
      {"no room for the terminator", true, 14, 34, u""},
      {"one unit short", true, 13, 34, u""},
      {"exactly fits", true, 15, 0, expected},
      {"ample", true, 64, 0, expected},
  };
  for (const Row& row : rows) {
    std::u16string buffer(64, u'?');
    const std::int32_t status = bridge_.GetErrorDesc(row.withBuffer ? buffer.data() : nullptr, row.size);
    EXPECT_EQ(status, row.status) << row.name;
    if (!row.withBuffer) continue;
    // With size 0 nothing is written, not even a terminator, so reading up to one would return all
    // 64 question marks. Four units are enough to show they are unchanged.
    const std::u16string copied = row.size == 0 ? buffer.substr(0, 4) : std::u16string(buffer.c_str());
    EXPECT_EQ(copied, row.text) << row.name;
  }
}

TEST_F(BridgeExports, IsPasswordedDWGReadsNoneOfItsArguments) {
  EXPECT_EQ(bridge_.IsPasswordedDWG(), 1);
  EXPECT_EQ(bridge_.IsPasswordedDWG(u"/no/such/drawing.dwg", 7, nullptr), 1);
  EXPECT_EQ(bridge_.IsPasswordedDWG(nullptr), 1);
}

TEST_F(BridgeExports, GetPageNamesDWGJoinsTheLayoutBlocksInTableOrder) {
  char16_t* names = nullptr;
  // The count covers layout blocks only: DOOR lies between them in the table but is neither
  // counted nor named.
  EXPECT_EQ(pageNames(kLayoutsDrawing, names), 4);
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(kvStringToUtf8(names), kLayoutBlocks);
  bridge_.FreeBuffer(names);
  bridge_.FreeBuffer(nullptr);
  EXPECT_EQ(kvdbHostApplicationServices()->workingDatabase(), nullptr) << "the working database is restored";
}

TEST_F(BridgeExports, GetPageNamesDWGLeavesThePointerAloneWhenTheDrawingCannotBeRead) {
  std::ifstream fixture(kLayoutsDrawing, std::ios::binary);
  const std::string drawing((std::istreambuf_iterator<char>(fixture)), std::istreambuf_iterator<char>());
  // Without this check a missing fixture would go unnoticed: the half drawing would be empty and
  // would be refused for the wrong reason.
  ASSERT_FALSE(drawing.empty());
  // The noise is built with an explicit length of 10, because a plain literal would end at its
  // first zero byte.
  const std::vector<std::pair<const char*, fs::path>> rows = {
      {"a missing file", temp_.path() / "missing.dxf"},
      {"a folder", temp_.path()},
      {"bytes that are no drawing", temp_.WriteFile("noise.dxf", std::string("\x89PNG\r\n\x1a\n\0\0", 10))},
      {"a drawing cut in half", temp_.WriteFile("half.dxf", drawing.substr(0, drawing.size() / 2))},
  };
  for (const auto& [name, path] : rows) {
    // A recognisable pointer instead of null shows that the export does not even reset it on
    // failure. It points to the stack, so it must not go to FreeBuffer.
    char16_t sentinel[] = u"untouched";
    char16_t* names = sentinel;
    EXPECT_EQ(pageNames(path, names), 0) << name;
    EXPECT_EQ(names, sentinel) << name;
    // The caller can tell its user why.
    const std::string lead = "Cannot open drawing " + path.string() + ": ";
    const std::string error = bridge_.errorText();
    EXPECT_EQ(error.rfind(lead, 0), 0u) << name << ": " << error;
    // Some reason must follow the lead; its wording is left open.
    EXPECT_GT(error.size(), lead.size()) << name;
  }
}

TEST_F(BridgeExports, AHostExceptionWhileListingAnswersTheCountReached) {
  // The third layout block, *Paper_Space0, has the handle 50 in the fixture.
  KvDbFaults::throwOnOpenOnce(KvDbHandle(0x50));
  char16_t* names = nullptr;
  // The two names joined before the exception are still delivered, with a count that matches them.
  // The buffer is as real as after a full listing and has to be freed, so a caller must look at
  // the error text to notice the shortfall.
  EXPECT_EQ(pageNames(kLayoutsDrawing, names), 2);
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(kvStringToUtf8(names), "*Model_Space|*Paper_Space");
  bridge_.FreeBuffer(names);
  EXPECT_EQ(bridge_.errorText(), "\nUnknown Error");
  EXPECT_EQ(kvdbHostApplicationServices()->workingDatabase(), nullptr) << "the working database is restored";
}

TEST_F(BridgeExports, InstallsItsOwnHostServicesAndRemovesThemAtUnload) {
  KvDbHostApplicationServices* services = kvdbHostApplicationServices();
  ASSERT_NE(services, nullptr);
  EXPECT_EQ(kvStringToUtf8(services->getAlternateFontName()), "txt.shx");
  bridge_.unload();
  // From here on `services` must not be used, as the object it points to belonged to the library.
  EXPECT_EQ(kvdbHostApplicationServices(), nullptr);
}

TEST_F(BridgeExports, ProgramFolderQueriesAnswerTheProgramsPathFromTheirCaches) {
  KvDbHostApplicationServices* services = kvdbHostApplicationServices();
  ASSERT_NE(services, nullptr);
  // The link resolves to the executable itself, so the expected answer ends in the program's file
  // name although the queries speak of a folder.
  const std::string program = fs::read_symlink("/proc/self/exe").string();
  using Query = Kv::ErrorStatus (KvDbHostApplicationServices::*)(const KvChar*&);
  for (const Query query : {&KvDbHostApplicationServices::getRoamableRootFolder,
                            &KvDbHostApplicationServices::getLocalRootFolder}) {
    const KvChar* first = nullptr;
    const KvChar* second = nullptr;
    EXPECT_EQ((services->*query)(first), Kv::eOk);
    EXPECT_EQ((services->*query)(second), Kv::eOk);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(kvStringToUtf8(first), program);
    // Compares addresses, not text: both answers must be the same stored string.
    EXPECT_EQ(second, first) << "the second query answers the cache";
  }
}

// Runs a test from another current folder and goes back after.
class ScopedCurrentFolder {
 public:
  // before_ is initialised ahead of the body, so it holds the old folder when the change happens.
  explicit ScopedCurrentFolder(const fs::path& folder) : before_(fs::current_path()) { fs::current_path(folder); }
  ~ScopedCurrentFolder() { fs::current_path(before_); }

 private:
  fs::path before_;
};

TEST_F(BridgeExports, FindFileSearchesTheProgramFolderTheCurrentFolderAndPath) {
  const fs::path current = temp_.path() / "current";
  const fs::path onPath = temp_.path() / "on path";
  fs::create_directories(current);
  fs::create_directories(onPath);
  // Each file holds its own name, but only its presence matters to the search. both.fmp is also
  // put on PATH below, to show that the current folder wins.
  for (const char* name : {"shapes.shx", "arial.ttf", "both.fmp", "plain.txt", "no_extension"})
    std::ofstream(current / name) << name;
  for (const char* name : {"hatch.pat", "both.fmp", "drawing.dwg"}) std::ofstream(onPath / name) << name;
  const ScopedCurrentFolder inCurrent(current);
  // The missing folder and the empty entry come before the real one, so the search has to get past
  // both to find hatch.pat.
  const testkit::ScopedEnv path("PATH", "/nonexistent::" + onPath.string());
  const fs::path program = fs::read_symlink("/proc/self/exe");

  struct Row {
    std::string name;
    KvDbHost::FindFileHint hint;
    int bufferLength;
    Kv::ErrorStatus status;
    fs::path found;
  };
  const std::string arial = (current / "arial.ttf").string();
  // The full path plus its terminator; a buffer of this size succeeds and one unit less fails in
  // the last two rows.
  const int arialUnits = static_cast<int>(arial.size()) + 1;
  // The hint supplies the extension a bare name lacks: "arial" is found as arial.ttf with the
  // TrueType hint and not at all with the default one. A name found as it stands, such as
  // plain.txt, ignores a hint that does not match. Absolute paths are answered directly.
  const std::vector<Row> rows = {
      {"shapes", KvDbHost::kShapeFile, 512, Kv::eOk, current / "shapes.shx"},
      {"arial", KvDbHost::kTrueTypeFile, 512, Kv::eOk, arial},
      {"hatch", KvDbHost::kPatternFile, 512, Kv::eOk, onPath / "hatch.pat"},
      {"drawing", KvDbHost::kReferencedDrawing, 512, Kv::eOk, onPath / "drawing.dwg"},
      {"both", KvDbHost::kFontMapFile, 512, Kv::eOk, current / "both.fmp"},
      {"plain.txt", KvDbHost::kTrueTypeFile, 512, Kv::eOk, current / "plain.txt"},
      {"no_extension", KvDbHost::kDefault, 512, Kv::eOk, current / "no_extension"},
      {"arial", KvDbHost::kDefault, 512, kNotLocated, {}},
      {"missing", KvDbHost::kTrueTypeFile, 512, kNotLocated, {}},
      {program.filename().string(), KvDbHost::kDefault, 512, Kv::eOk, program},
      {(onPath / "hatch.pat").string(), KvDbHost::kDefault, 512, Kv::eOk, onPath / "hatch.pat"},
      {(onPath / "absent.pat").string(), KvDbHost::kPatternFile, 512, kNotLocated, {}},
      {"arial", KvDbHost::kTrueTypeFile, arialUnits, Kv::eOk, arial},
      {"arial", KvDbHost::kTrueTypeFile, arialUnits - 1, kNotLocated, {}},
  };
  KvDbHostApplicationServices* services = kvdbHostApplicationServices();
  ASSERT_NE(services, nullptr);
  for (const Row& row : rows) {
    std::u16string buffer(512, u'?');
    const std::u16string name = hostText(row.name);
    EXPECT_EQ(services->findFile(buffer.data(), row.bufferLength, name.c_str(), nullptr, row.hint), row.status)
        << row.name << " hint " << row.hint << " buffer " << row.bufferLength;
    if (row.status == Kv::eOk) {
      EXPECT_EQ(kvStringToUtf8(buffer.c_str()), row.found.string()) << row.name;
    } else {
      EXPECT_EQ(buffer[0], u'?') << row.name << ": nothing is written when the search fails";
    }
  }
}

// Does without the fixture, which would load the library before the test could install its
// services.
TEST(BridgeLoad, KeepsTheHostServicesTheProgramInstalledBeforeLoading) {
  testkit::TempDir temp;
  const testkit::ScopedEnv tmpdir("TMPDIR", temp.path().string());
  // Declared outside the inner block so that it outlives the library, which sees it as the
  // installed services.
  KvDbHostApplicationServices own;
  ASSERT_EQ(kvdbSetHostApplicationServices(&own), Kv::eOk);
  {
    BridgeLibrary bridge;
    EXPECT_EQ(kvdbHostApplicationServices(), &own);
    EXPECT_EQ(bridge.GetSupportedEntitiesDWG(), kDefaultMask) << "no set-up of its own, so nothing failed";
    bridge.unload();
    EXPECT_EQ(kvdbHostApplicationServices(), &own) << "unloading leaves the program's services installed";
  }
  // Clears the host's pointer before `own` goes out of scope; otherwise it would dangle for
  // whatever runs next in this process.
  kvdbSetHostApplicationServices(nullptr);
}

}  // namespace
