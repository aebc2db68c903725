// File kinds by extension, and link files.
#include "estimating/job_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "testkit/temp_dir.h"

namespace Norvane::Estimating {
namespace {

namespace fs = std::filesystem;

// Checks how file names are sorted into kinds by extension, which template belongs to a job type,
// and how a link file is turned into the path it names. The first group needs no files on disk,
// while the link tests build a small folder tree. A link row gives the bytes of the link and
// either the target it must resolve to or a fragment of the refusal.
struct ExtCase {
  const char* file;
  std::wstring_view ext;
  bool matches;
};

TEST(FileKinds, ExtensionsMatchWithoutRegardToCase) {
  // Only the last extension of the last path element counts, so x.zqj.bak and dir.zqt/file don't
  // match. A name that merely starts with a dot, like .zqj, has no extension, and an empty
  // extension matches just the names without one.
  const ExtCase cases[] = {
      {"a/JOB1.zqj", kFamilyJobExt, true},    {"JOB1.ZQJ", kFamilyJobExt, true},  {"x.TkJ", kEstimatingJobExt, true},
      {"x.zqj.bak", kFamilyJobExt, false},     {"x.zq", kFamilyJobExt, false},     {"xzqj", kFamilyJobExt, false},
      {".zqj", kFamilyJobExt, false},          {"noext", L"", true},               {"x.zqi", L"", false},
      {"dir.zqt/file", kJobTemplateExt, false}, {"\xC3\xA9.LNK", kLinkFileExt, true},
  };
  for (const ExtCase& row : cases) EXPECT_EQ(matchFileExt(row.file, row.ext), row.matches) << row.file;
}

TEST(FileKinds, ReplacingTheExtensionKeepsTheFolderAndStem) {
  EXPECT_EQ(replaceFileExt("a/JOB1.zqj", kBackupJobExt), fs::path("a/JOB1.zqb"));
  EXPECT_EQ(replaceFileExt("a/JOB1", kItemFileExt), fs::path("a/JOB1.zqi"));
  // An empty extension strips the last one and leaves the inner dot: x.y.zqj becomes x.y.
  EXPECT_EQ(replaceFileExt("a/x.y.zqj", L""), fs::path("a/x.y"));
}

TEST(FileKinds, JobTypesNameTheirTemplates) {
  // Types 257 and 258 are 256 more than 1 and 2 and name the same stems with the other extension.
  // The remaining numbers, 256 itself included, have no template.
  const std::pair<int, const wchar_t*> types[] = {
      {1, L"BLANK.ZQJ"}, {2, L"TAKEOFF.ZQJ"}, {257, L"BLANK.TKJ"}, {258, L"TAKEOFF.TKJ"}, {0, L""}, {3, L""}, {256, L""}};
  for (const auto& [type, file] : types) {
    EXPECT_EQ(jobTypeFileName(type), file) << type;
    // A type is known exactly when it has a template name, so the two functions must change
    // together.
    EXPECT_EQ(isKnownJobType(type), *file != L'\0') << type;
  }
}

struct LinkCase {
  const char* name;
  std::string bytes;
  const char* target;    // relative to the test folder; null: refused
  const char* mentions;  // what a refusal names
};

void PrintTo(const LinkCase& row, std::ostream* out) { *out << row.name; }

class LinkFiles : public ::testing::TestWithParam<LinkCase> {};

// The test folder holds items/a.zqi and links/; the link is links/x.lnk.
TEST_P(LinkFiles, NameTheirTargetOrNothing) {
  testkit::TempDir dir;
  fs::create_directories(dir.path() / "links");
  fs::create_directories(dir.path() / "items");
  dir.WriteFile("items/a.zqi", "{}");
  std::string bytes = GetParam().bytes;
  // The temporary folder isn't known when the rows are built, so an absolute target is written as
  // $DIR and filled in here.
  if (const std::size_t at = bytes.find("$DIR"); at != std::string::npos) bytes.replace(at, 4, dir.path().string());
  const fs::path link = dir.WriteFile("links/x.lnk", bytes);
  std::string error;
  const std::optional<fs::path> target = resolveLinkFile(link, error);
  if (GetParam().target == nullptr) {
    EXPECT_FALSE(target.has_value());
    // The message names the link, the file the user picked, and not just the missing target.
    EXPECT_NE(error.find(link.string()), std::string::npos) << error;
    EXPECT_NE(error.find(GetParam().mentions), std::string::npos) << error;
    return;
  }
  ASSERT_TRUE(target.has_value()) << error;
  // Paths compare by their text, so the result must be normalised: a leftover links/.. in it would
  // fail although it leads to the same file.
  EXPECT_EQ(*target, dir.path() / GetParam().target);
  EXPECT_TRUE(error.empty());
}

// The first line is 15 bytes, so 4096 - 15 fillers make exactly 4096, which is still accepted,
// while Oversize has 5015. A byte order mark, a carriage return and backslashes are tolerated. A
// blank first line is refused even though the second names a real file.
INSTANTIATE_TEST_SUITE_P(
    Job, LinkFiles,
    ::testing::Values(
        LinkCase{"Relative", "../items/a.zqi\n", "items/a.zqi", nullptr},
        LinkCase{"Absolute", "$DIR/items/a.zqi", "items/a.zqi", nullptr},
        LinkCase{"OnlyTheFirstLineCounts", "\xEF\xBB\xBF../items/a.zqi\r\nignored\n", "items/a.zqi", nullptr},
        LinkCase{"Backslashes", "..\\items\\a.zqi\r\n", "items/a.zqi", nullptr},
        LinkCase{"MissingTarget", "../items/gone.zqi\n", nullptr, "cannot be found"},
        LinkCase{"Empty", "", nullptr, "names no file"},
        LinkCase{"BlankFirstLine", "  \n../items/a.zqi\n", nullptr, "names no file"},
        LinkCase{"NotUtf8", "../items/\xFF.zqi\n", nullptr, "not a UTF-8 file name"},
        LinkCase{"Oversize", "../items/a.zqi\n" + std::string(5000, '#'), nullptr, "larger than"},
        LinkCase{"JustWithinTheSize", "../items/a.zqi\n" + std::string(4096 - 15, '#'), "items/a.zqi", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LinkFile, ThatIsMissingOrALinkItselfIsRefused) {
  testkit::TempDir dir;
  std::string error;
  EXPECT_FALSE(resolveLinkFile(dir.path() / "none.lnk", error));
  EXPECT_NE(error.find("none.lnk"), std::string::npos) << error;
  // The file names itself, so its target exists. Read through the symbolic link it would resolve,
  // which leaves the symbolic link as the one reason to refuse.
  const fs::path real = dir.WriteFile("real.lnk", "real.lnk\n");
  fs::create_symlink(real, dir.path() / "sym.lnk");
  EXPECT_FALSE(resolveLinkFile(dir.path() / "sym.lnk", error));
  EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
}

}  // namespace
}  // namespace Norvane::Estimating
