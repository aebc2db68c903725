// Item files: one item with its parts, read with the bounds of a job, and
// new files named from the item's code without overwriting another.
#include "estimating/item_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "estimating/job.h"
#include "testkit/temp_dir.h"

namespace Norvane::Estimating {
namespace {

namespace fs = std::filesystem;

// Saves, loads and names item files in a temporary folder that the fixture makes for each test.
// Assembly() builds the nested item that several tests write, and loadItemFile or the raw bytes on
// disk then show what was kept. Refused files run through one parameterised test, where a row
// gives the bytes and a fragment of the expected message. Errors come back through a string
// argument, which the assertions print on failure.
std::set<std::string> FolderNames(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// The item nests two levels deep: AS-1 holds P1 and P2, and P1 holds P1a. Its id and sub_items are
// set to non-empty values on purpose, so that a test can tell they were left out of the file.
ItemStruct Assembly() {
  ItemStruct item{.id = 7, .code = L"AS-1", .description = L"Assembly \u00e9", .quantity = 2, .catalogue = true,
                  .unit_rate = 4.5};
  item.sub_items = {3, 4};  // ids of some job, which mean nothing in a file
  ItemStruct part{.code = L"P1", .quantity = 1};
  part.parts.push_back(ItemStruct{.code = L"P1a", .has_pattern = true});
  item.parts = {part, ItemStruct{.code = L"P2"}};
  return item;
}

class ItemFiles : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so file names used in one test can't
  // collide with those of another.
  testkit::TempDir dir_;
};

TEST_F(ItemFiles, AnItemSurvivesASaveAndALoadWithItsPartsButNotItsJobsIds) {
  const fs::path file = dir_.path() / "as.zqi";
  std::string error;
  ASSERT_TRUE(saveItemFile(Assembly(), file, error)) << error;
  const std::unique_ptr<ItemStruct> read = loadItemFile(file, error);
  ASSERT_NE(read, nullptr) << error;
  EXPECT_EQ(read->code, L"AS-1");
  EXPECT_EQ(read->description, L"Assembly \u00e9");
  EXPECT_EQ(read->quantity, 2);
  EXPECT_TRUE(read->catalogue);
  EXPECT_EQ(read->unit_rate, 4.5);
  EXPECT_TRUE(read->sub_items.empty());
  ASSERT_EQ(read->parts.size(), 2u);
  EXPECT_EQ(read->parts[0].code, L"P1");
  ASSERT_EQ(read->parts[0].parts.size(), 1u);
  EXPECT_TRUE(read->parts[0].parts[0].has_pattern);
  EXPECT_EQ(read->parts[1].code, L"P2");
  // The item was saved with id 7; 0 is the value of an item that no job has numbered.
  EXPECT_EQ(read->id, 0u);
  // Looking at the bytes shows that the ids were never written, not merely ignored by the load.
  // The quotes around id keep longer names that contain those letters from matching.
  EXPECT_EQ(testkit::ReadFile(file).find("sub_items"), std::string::npos);
  EXPECT_EQ(testkit::ReadFile(file).find("\"id\""), std::string::npos);
}

TEST_F(ItemFiles, OtherExtensionsAreNeitherLoadedNorSaved) {
  std::string error;
  EXPECT_FALSE(saveItemFile(Assembly(), dir_.path() / "as.zqj", error));
  EXPECT_NE(error.find("not an item file"), std::string::npos) << error;
  ASSERT_TRUE(saveItemFile(Assembly(), dir_.path() / "as.zqi", error)) << error;
  // The copy holds a valid item, so its refusal can come only from the extension.
  fs::copy_file(dir_.path() / "as.zqi", dir_.path() / "as.txt");
  EXPECT_EQ(loadItemFile(dir_.path() / "as.txt", error), nullptr);
  EXPECT_NE(error.find("not an item file"), std::string::npos) << error;
  // The refused save must leave nothing behind: no as.zqj appears in the folder.
  EXPECT_EQ(FolderNames(dir_.path()), (std::set<std::string>{"as.txt", "as.zqi"}));
}

struct BadItemFile {
  const char* name;
  std::string bytes;
  const char* mentions;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in
// failures in place of the object's raw bytes.
void PrintTo(const BadItemFile& row, std::ostream* out) { *out << row.name; }

class RefusedItemFiles : public ItemFiles, public ::testing::WithParamInterface<BadItemFile> {};

// A refusal is a null result plus a message that holds both the path and the row's fragment, so a
// user who loads several files can tell which one failed and why.
TEST_P(RefusedItemFiles, NameTheFileAndTheReason) {
  const fs::path file = dir_.WriteFile("bad.zqi", GetParam().bytes);
  std::string error;
  EXPECT_EQ(loadItemFile(file, error), nullptr);
  EXPECT_NE(error.find(file.string()), std::string::npos) << error;
  EXPECT_NE(error.find(GetParam().mentions), std::string::npos) << error;
}

// Each level wraps the item in an object and an array, so DeepItem(1) has the item {"parts":[{}]}.
// At 20 levels, 42 brackets and braces are open at the deepest point, counting the outer object
// and the innermost item.
std::string DeepItem(int levels) {
  std::string text = R"({"format":"costra-item","version":1,"item":)";
  for (int i = 0; i < levels; ++i) text += R"({"parts":[)";
  text += "{}";
  for (int i = 0; i < levels; ++i) text += "]}";
  return text + "}";
}

// The text stops after a comma with its object still open; a row must add at least one member and
// the closing brace.
const std::string kItemHead = R"({"format":"costra-item","version":1,)";

// Rows differ in the layer that refuses them. ItemMissing repeats "version", which is reported as
// no JSON document before the absent item matters. Oversize is a well-formed document followed by
// 1,048,576 spaces, so its length alone is at fault.
INSTANTIATE_TEST_SUITE_P(
    Job, RefusedItemFiles,
    ::testing::Values(BadItemFile{"AJob", R"({"format":"costra-job","version":1})", "\"format\""},
                      BadItemFile{"NoItem", kItemHead + "\"x\":1}", "unknown member \"x\""},
                      BadItemFile{"ItemMissing", kItemHead + "\"version\":1}", "not a JSON document"},
                      BadItemFile{"SubItemsInAFile", kItemHead + R"("item":{"sub_items":[1]}})",
                                  "unknown member \"item.sub_items\""},
                      BadItemFile{"PartNotAnObject", kItemHead + R"("item":{"parts":[3]}})", "item.parts[0]"},
                      BadItemFile{"TooDeep", DeepItem(20), "levels of nesting"},
                      BadItemFile{"Oversize", kItemHead + R"("item":{}})" + std::string(1 << 20, ' '), "larger than"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ItemFiles, NewFilesAreNamedFromTheCodeAndNeverReplaceAnother) {
  std::string error;
  // The bytes are no item at all, so the comparison at the end would show it if they were
  // replaced.
  dir_.WriteFile("AS-1.zqi", "someone else's");
  ItemStruct odd{.code = L" ../We:ird*/ "};
  // Numbering starts at 2 when the plain name is taken, and the second call finds _2 taken as well
  // and moves on to _3.
  EXPECT_EQ(MC_CreateItemFile(Assembly(), dir_.path(), error), L"AS-1_2.zqi") << error;
  EXPECT_EQ(MC_CreateItemFile(Assembly(), dir_.path(), error), L"AS-1_3.zqi") << error;
  EXPECT_EQ(MC_CreateItemFile(odd, dir_.path(), error), L"_We_ird__.zqi") << error;
  // Nothing is left of a code made of dots, so the fixed name ITEM stands in.
  EXPECT_EQ(MC_CreateItemFile(ItemStruct{.code = L"..."}, dir_.path(), error), L"ITEM.zqi") << error;
  EXPECT_EQ(testkit::ReadFile(dir_.path() / "AS-1.zqi"), "someone else's");
  EXPECT_EQ(FolderNames(dir_.path()),
            (std::set<std::string>{"AS-1.zqi", "AS-1_2.zqi", "AS-1_3.zqi", "_We_ird__.zqi", "ITEM.zqi"}));
  std::string read_error;
  const std::unique_ptr<ItemStruct> read = loadItemFile(dir_.path() / "AS-1_2.zqi", read_error);
  ASSERT_NE(read, nullptr) << read_error;
  EXPECT_EQ(read->parts.size(), 2u);
}

TEST_F(ItemFiles, AJobsSubAssemblyIsWrittenWithItsSubItemsAsParts) {
  MerrowJob job;
  job.createNew({});
  const ItemStruct& sub = job.addItem(ItemStruct{.code = L"S"});
  ItemStruct assembly{.code = L"A"};
  // The id exists only once the job has added the sub-item, so the sub-item has to go in first.
  assembly.sub_items = {sub.id};
  const ItemStruct& held = job.addItem(assembly);
  std::string error;
  std::vector<std::wstring> names;
  // The job is passed so that ids in sub_items can be looked up and written as parts. The null
  // entry is passed over: three pointers give two files, and names gets an entry for each file
  // written, in the order given.
  EXPECT_EQ(MC_CreateItemFiles({&held, nullptr, &sub}, dir_.path(), error, &job, &names), 2) << error;
  EXPECT_EQ(names, (std::vector<std::wstring>{L"A.zqi", L"S.zqi"}));
  const std::unique_ptr<ItemStruct> read = loadItemFile(dir_.path() / "A.zqi", error);
  ASSERT_NE(read, nullptr) << error;
  ASSERT_EQ(read->parts.size(), 1u);
  EXPECT_EQ(read->parts[0].code, L"S");
}

TEST_F(ItemFiles, WritingIntoAMissingFolderFailsAndSaysWhere) {
  std::string error;
  EXPECT_EQ(MC_CreateItemFile(Assembly(), dir_.path() / "none", error), L"");
  EXPECT_NE(error.find("none"), std::string::npos) << error;
  // A list with nothing but a null is no error; it writes no files and returns 0.
  EXPECT_EQ(MC_CreateItemFiles({nullptr}, dir_.path(), error), 0);
}

TEST_F(ItemFiles, LoadingSeveralResolvesLinksAndPassesTheUnreadableOver) {
  std::string error;
  ASSERT_TRUE(saveItemFile(Assembly(), dir_.path() / "as.zqi", error)) << error;
  ASSERT_TRUE(saveItemFile(ItemStruct{.code = L"B"}, dir_.path() / "b.zqi", error)) << error;
  // The upper-case extension still marks a link, and its target is looked up from the folder of
  // the link.
  dir_.WriteFile("to-b.LNK", "b.zqi\n");
  dir_.WriteFile("to-nothing.lnk", "gone.zqi\n");
  // This target exists, so the link itself resolves and the refusal is about the kind of file it
  // leads to.
  dir_.WriteFile("to-a-job.lnk", "job.zqj\n");
  dir_.WriteFile("job.zqj", R"({"format":"costra-job","version":1})");
  std::vector<std::unique_ptr<ItemStruct>> items;
  std::vector<std::string> errors;
  const std::vector<fs::path> names = {dir_.path() / "as.zqi", dir_.path() / "to-nothing.lnk",
                                       dir_.path() / "to-b.LNK", dir_.path() / "to-a-job.lnk"};
  // Two of the four names fail without stopping the rest. Items and errors each keep the order of
  // the names, but their indexes don't line up with it: items[1] comes from names[2].
  EXPECT_EQ(MC_AddItemFiles(names, items, &errors), 2);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]->code, L"AS-1");
  EXPECT_EQ(items[1]->code, L"B");
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].find("cannot be found"), std::string::npos) << errors[0];
  EXPECT_NE(errors[1].find("not an item file"), std::string::npos) << errors[1];
}

}  // namespace
}  // namespace Norvane::Estimating
