// Items by identity: adding copies with their parts, deleting and replacing
// them with their sub-items, costs and redevelopment, merging another job,
// and the other objects.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "estimating/job.h"
#include "testkit/temp_dir.h"

namespace Norvane::Estimating {
namespace {

namespace fs = std::filesystem;

// Exercises the items of an open job, which refer to one another by id in sub_items, while an item
// outside a job carries nested parts instead. Adding turns parts into job items and ids,
// detachedCopy turns them back, and deleting, replacing, redeveloping and merging must keep the
// ids in step. The fixture opens an empty job, and helpers reduce it to lists of codes so that
// order and content can be compared at once. Tests that watch the modified flag clear it first,
// because adding items sets it.
std::vector<std::wstring> Codes(const MerrowJob& job) {
  std::vector<std::wstring> codes;
  for (const auto& item : job.items()) codes.push_back(item->code);
  return codes;
}

// The walk ends at the first null, which subItem gives past the end but also for an id the job
// doesn't hold. Codes after a lost id are therefore not listed.
std::vector<std::wstring> SubCodes(const MerrowJob& job, const ItemStruct& item) {
  std::vector<std::wstring> codes;
  for (int n = 0; const ItemStruct* sub = job.subItem(item, n); ++n) codes.push_back(sub->code);
  return codes;
}

ItemStruct Part(const wchar_t* code, std::vector<ItemStruct> parts = {}) {
  ItemStruct part{.code = code, .quantity = 1};
  part.parts = std::move(parts);
  return part;
}

class JobItems : public ::testing::Test {
 protected:
  void SetUp() override { job_.createNew({}); }
  // Returns the job's own item. The job holds its items by pointer, so tests keep such references
  // while adding more.
  ItemStruct& Add(const wchar_t* code, std::vector<std::uint64_t> sub_items = {}) {
    ItemStruct item{.code = code, .quantity = 1};
    item.sub_items = std::move(sub_items);
    return job_.addItem(std::move(item));
  }

  MerrowJob job_;
};

// --- Adding copies ------------------------------------------------------------------

TEST_F(JobItems, AnAddedItemIsTheJobsOwnCopyWithItsPartsAddedChildrenFirst) {
  // A(B(C, D), E): a sub-assembly nested in another keeps its own sub-items.
  const ItemStruct given = Part(L"A", {Part(L"B", {Part(L"C"), Part(L"D")}), Part(L"E")});
  // A parent can list its children only once they have ids, which is why C and D go in before B,
  // and B and E before A. The item returned is thus the last one in the job.
  ItemStruct* added = MC_AddItem(job_, given);
  ASSERT_NE(added, nullptr);
  EXPECT_NE(added, &given);
  EXPECT_EQ(Codes(job_), (std::vector<std::wstring>{L"C", L"D", L"B", L"E", L"A"}));
  EXPECT_EQ(added, job_.items().back().get());
  EXPECT_TRUE(added->parts.empty());
  EXPECT_EQ(SubCodes(job_, *added), (std::vector<std::wstring>{L"B", L"E"}));
  // Parts that became job items are sub-items, not nested parts.
  EXPECT_EQ(added->nested_parts, 0);
  const ItemStruct& nested = *job_.subItem(*added, 0);
  EXPECT_EQ(SubCodes(job_, nested), (std::vector<std::wstring>{L"C", L"D"}));
  EXPECT_EQ(nested.nested_parts, 0);
  // What was given is the caller's still, untouched.
  EXPECT_EQ(given.parts.size(), 2u);
  EXPECT_EQ(given.id, 0u);
}

TEST_F(JobItems, AnItemWithoutPartsKeepsItsSubItemsAsGiven) {
  const ItemStruct& wall = Add(L"W");
  ItemStruct copy{.code = L"A"};
  copy.sub_items = {wall.id};
  const ItemStruct* added = MC_AddItem(job_, copy);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->sub_items, std::vector<std::uint64_t>{wall.id});
}

TEST_F(JobItems, NothingIsAddedToAClosedJobOrWithPartsTooDeep) {
  ItemStruct deep = Part(L"leaf");
  // Fifteen wraps around the leaf make sixteen levels. Since children are added first, the depth
  // has to be checked before anything goes in, or the refusal would leave some of them in the job.
  for (int level = 0; level < 15; ++level) deep = Part(L"level", {deep});
  EXPECT_EQ(MC_AddItem(job_, deep), nullptr);
  EXPECT_TRUE(job_.isEmpty());
  MerrowJob closed;
  EXPECT_EQ(MC_AddItem(closed, Part(L"A")), nullptr);
  EXPECT_TRUE(closed.isEmpty());
}

TEST_F(JobItems, AddingSeveralSetsTheFlagsAskedForAndPassesNullsOver) {
  const ItemStruct first{.code = L"A", .add_flag = 3, .takeoff_dialog_flag = 4};
  const ItemStruct second = Part(L"B", {Part(L"B1")});
  std::vector<ItemStruct*> added;
  // The last two arguments are the takeoff dialog flag and the add flag, and -1 leaves the item's
  // own value. The result counts the items handed in, so B1, which comes along as a part, isn't
  // counted.
  EXPECT_EQ(MC_AddItems(job_, {&first, nullptr, &second}, added, -1, 9), 2);
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(added[0]->code, L"A");
  EXPECT_EQ(added[0]->add_flag, 9);
  EXPECT_EQ(added[0]->takeoff_dialog_flag, 4);
  EXPECT_EQ(added[1]->code, L"B");
  EXPECT_EQ(Codes(job_), (std::vector<std::wstring>{L"A", L"B1", L"B"}));

  // The vector is appended to, not cleared, so the new item is at index 2.
  EXPECT_EQ(MC_AddItems(job_, {&first}, added, 0, -1), 1);
  EXPECT_EQ(added[2]->add_flag, 3);
  EXPECT_EQ(added[2]->takeoff_dialog_flag, 0);
}

// --- Identity ---------------------------------------------------------------------------

TEST_F(JobItems, ItemsAreFoundByIdAndByAddress) {
  const ItemStruct& a = Add(L"A");
  ItemStruct& b = Add(L"B", {a.id, 777});
  EXPECT_EQ(job_.find(b.id), &b);
  // Id 0 stands for an item without a number and never finds one.
  EXPECT_EQ(job_.find(0), nullptr);
  EXPECT_EQ(job_.find(12345), nullptr);
  EXPECT_EQ(job_.indexOf(&b), 1);
  // The copy is equal in every field, id included, and still isn't found: indexOf compares
  // addresses.
  const ItemStruct stranger = b;
  EXPECT_EQ(job_.indexOf(&stranger), -1);
  EXPECT_EQ(job_.subItem(b, 0), &a);
  EXPECT_EQ(job_.subItem(b, 1), nullptr);  // an id the job does not hold
  EXPECT_EQ(job_.subItem(b, 2), nullptr);
  EXPECT_EQ(job_.subItem(b, -1), nullptr);
}

struct DeleteCase {
  const char* name;
  std::vector<const wchar_t*> deleted;
  DeleteMode mode;
  std::vector<std::wstring> remaining;
};

void PrintTo(const DeleteCase& row, std::ostream* out) { *out << row.name; }

class DeletingItems : public JobItems, public ::testing::WithParamInterface<DeleteCase> {};

// A(B(C), D) and E(D): D is shared, X stands alone.
TEST_P(DeletingItems, RemovesThemByIdentityAndTheirIdsFromEverySubItemList) {
  // Ids are kept instead of references, because the items may be deleted further on.
  const std::uint64_t c = Add(L"C").id;
  const std::uint64_t b = Add(L"B", {c}).id;
  const std::uint64_t d = Add(L"D").id;
  Add(L"A", {b, d});
  Add(L"E", {d});
  Add(L"X");
  std::vector<const ItemStruct*> doomed;
  for (const wchar_t* code : GetParam().deleted)
    for (const auto& item : job_.items())
      if (item->code == code) doomed.push_back(item.get());
  // It shares a code with an item of the job but isn't held by it, so it must be neither removed
  // nor counted. In the row without codes it is the whole request.
  const ItemStruct stranger{.code = L"A"};
  doomed.push_back(&stranger);
  job_.setModified(false);

  const int removed = job_.deleteItems(doomed, GetParam().mode);
  EXPECT_EQ(Codes(job_), GetParam().remaining);
  // Six items were added, so what is missing from the remaining list is the expected count,
  // sub-items included.
  EXPECT_EQ(removed, static_cast<int>(6 - GetParam().remaining.size()));
  EXPECT_EQ(job_.modified(), removed > 0);
  for (const auto& item : job_.items())
    for (const std::uint64_t id : item->sub_items) EXPECT_NE(job_.find(id), nullptr) << "a deleted id stayed";
}

// With sub-items, deleting A takes B and C but leaves D, because E still lists it; when E and A
// both go, D has no owner left and goes too. With kItemsOnly the sub-items stay in the job.
INSTANTIATE_TEST_SUITE_P(
    Job, DeletingItems,
    ::testing::Values(
        DeleteCase{"ASubItemOnly", {L"C"}, DeleteMode::kItemsOnly, {L"B", L"D", L"A", L"E", L"X"}},
        DeleteCase{"AnAssemblyOnly", {L"A"}, DeleteMode::kItemsOnly, {L"C", L"B", L"D", L"E", L"X"}},
        DeleteCase{"AnAssemblyWithItsSubItems", {L"A"}, DeleteMode::kWithSubItems, {L"D", L"E", L"X"}},
        DeleteCase{"BothOwnersOfTheSharedItem", {L"E", L"A"}, DeleteMode::kWithSubItems, {L"X"}},
        DeleteCase{"RepeatsCountOnce", {L"X", L"X"}, DeleteMode::kItemsOnly, {L"C", L"B", L"D", L"A", L"E"}},
        DeleteCase{"NothingOfTheJob", {}, DeleteMode::kWithSubItems, {L"C", L"B", L"D", L"A", L"E", L"X"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(JobItems, DeletingOneItemDropsItsIdFromEverySubItemList) {
  const ItemStruct& a = Add(L"A");
  const ItemStruct& b = Add(L"B");
  // A's id is listed twice, before and after B's, so dropping just the first match would leave one
  // behind.
  const ItemStruct& owner = Add(L"O", {a.id, b.id, a.id});
  const std::uint64_t b_id = b.id;
  ASSERT_TRUE(job_.deleteItem(&a));
  EXPECT_EQ(owner.sub_items, std::vector<std::uint64_t>{b_id});
}

TEST_F(JobItems, DeletingWithSubItemsEndsOnACycle) {
  ItemStruct& a = Add(L"A");
  const ItemStruct& b = Add(L"B", {a.id});
  // A can list B only now, since B's id didn't exist when A was added. Each then lists the other,
  // and the walk must visit each once.
  a.sub_items = {b.id};
  EXPECT_EQ(job_.deleteItems({&a}, DeleteMode::kWithSubItems), 2);
  EXPECT_TRUE(job_.isEmpty());
}

TEST_F(JobItems, ReplacingKeepsTheAddressAndEitherTheIdOrTheReferences) {
  const ItemStruct& a = Add(L"A");
  const ItemStruct& owner = Add(L"O", {a.id});
  const std::uint64_t old_id = a.id;
  // The replacement brings an id of its own, 500, which must not displace the kept one.
  ItemStruct replacement{.id = 500, .code = L"A2", .quantity = 3};

  // With the id kept, the owner's list needs no change to go on naming this item.
  ASSERT_TRUE(job_.replaceItem(0, replacement, kReplaceKeepId));
  EXPECT_EQ(job_.items()[0].get(), &a);
  EXPECT_EQ(a.code, L"A2");
  EXPECT_EQ(a.id, old_id);
  EXPECT_EQ(owner.sub_items, std::vector<std::uint64_t>{old_id});

  // The item gets a new id here, and the owner's list has to be rewritten to it or subItem would
  // find nothing.
  ASSERT_TRUE(job_.replaceItem(0, replacement, 1));
  EXPECT_NE(a.id, old_id);
  EXPECT_NE(a.id, owner.id);
  EXPECT_EQ(job_.subItem(owner, 0), &a);

  // Two items have the indexes 0 and 1, so 2 is just past the end.
  EXPECT_FALSE(job_.replaceItem(2, replacement, kReplaceKeepId));
  EXPECT_EQ(job_.items().size(), 2u);
}

TEST_F(JobItems, ADetachedCopyCarriesItsSubItemsAsPartsAndEndsCycles) {
  ItemStruct& c = Add(L"C");
  const ItemStruct& b = Add(L"B", {c.id, 404});
  const ItemStruct& a = Add(L"A", {b.id, c.id});
  c.sub_items = {a.id};  // a cycle through A
  // The copy follows ids down from A. The unknown 404 is dropped, and under C the id of A is
  // dropped because A is already on the path, which ends the cycle.
  const ItemStruct copy = job_.detachedCopy(a);
  EXPECT_EQ(copy.id, 0u);
  EXPECT_TRUE(copy.sub_items.empty());
  ASSERT_EQ(copy.parts.size(), 2u);
  EXPECT_EQ(copy.parts[0].code, L"B");
  ASSERT_EQ(copy.parts[0].parts.size(), 1u);
  EXPECT_EQ(copy.parts[0].parts[0].code, L"C");
  EXPECT_TRUE(copy.parts[0].parts[0].parts.empty());
  // C is reached through B and directly, and each place gets a copy. Only an item on its own path
  // is cut, not one that was merely seen before.
  EXPECT_EQ(copy.parts[1].code, L"C");

  // Added back, the copy is a sub-assembly of its own.
  MerrowJob other;
  other.createNew({});
  const ItemStruct* added = MC_AddItem(other, copy);
  ASSERT_NE(added, nullptr);
  // Shared items come back separate: the one C of the first job is two items here.
  EXPECT_EQ(Codes(other), (std::vector<std::wstring>{L"C", L"B", L"C", L"A"}));
}

// --- Costs and redevelopment ------------------------------------------------------------

TEST_F(JobItems, CostsFollowQuantityTimesRate) {
  ItemStruct& a = job_.addItem(ItemStruct{.quantity = 2, .unit_rate = 1.5});
  ItemStruct& b = job_.addItem(ItemStruct{.quantity = 4, .unit_rate = 10});
  ItemStruct outside{.quantity = 3, .unit_rate = 3};
  job_.setModified(false);
  // The cost is computed for an item outside the job too, but the job has not changed and stays
  // unmodified.
  job_.updateCost(outside);
  EXPECT_EQ(outside.cost, 9);
  EXPECT_FALSE(job_.modified());
  job_.updateCosts({&b, &outside});
  // Adding an item does not compute its cost, and updateCosts touches just the items it is given.
  EXPECT_EQ(a.cost, 0);
  EXPECT_EQ(b.cost, 40);
  EXPECT_TRUE(job_.modified());
  job_.updateAllCosts();
  EXPECT_EQ(a.cost, 3);
}

TEST_F(JobItems, RedevelopingAnOlderJobRecomputesCostsAndDropsLostSubItems) {
  job_.info().kind = kJobToRedevelop;
  const ItemStruct& a = job_.addItem(ItemStruct{.quantity = 2, .unit_rate = 5});
  // No item has the id 999, so redevelopment must drop it while keeping the valid one.
  ItemStruct& b = Add(L"B", {a.id, 999});
  job_.setModified(false);
  std::vector<int> heard;
  ASSERT_TRUE(job_.reDevelopJob([&](int percent) { heard.push_back(percent); }));
  EXPECT_EQ(job_.info().kind, kOrdinaryJob);
  EXPECT_EQ(a.cost, 10);
  EXPECT_EQ(b.sub_items, std::vector<std::uint64_t>{a.id});
  EXPECT_TRUE(job_.modified());
  // Progress starts at 0 and rises after each item, so two items give 50 and 100.
  EXPECT_EQ(heard, (std::vector<int>{0, 50, 100}));

  // Nothing is left to redevelop.
  EXPECT_FALSE(job_.reDevelopJob({}));
  MerrowJob closed;
  EXPECT_FALSE(closed.reDevelopJob({}));
}

// --- Other objects ------------------------------------------------------------------------

TEST_F(JobItems, DeletingObjectsTakesTheHighestIndexFirstAndPassesBadOnesOver) {
  for (const wchar_t* name : {L"s0", L"s1", L"s2", L"s3", L"s4"}) job_.addObject(JobObjectKind::kSchematic, name);
  job_.addObject(JobObjectKind::kDimension, L"d0");
  // Indexes refer to the list before the call. Deleting 1 first would move s4 to index 3 and
  // remove the wrong one, so 3 goes first. The repeated 1 counts once, and -1, 5 and 99 are out of
  // range for five names.
  EXPECT_EQ(job_.deleteObjects(JobObjectKind::kSchematic, {1, 3, 1, -1, 5, 99}), 2);
  EXPECT_EQ(job_.objects(JobObjectKind::kSchematic), (std::vector<std::wstring>{L"s0", L"s2", L"s4"}));
  EXPECT_EQ(job_.objects(JobObjectKind::kDimension), std::vector<std::wstring>{L"d0"});
  EXPECT_EQ(job_.deleteObjects(JobObjectKind::kFrameLayout, {0}), 0);
}

// --- Merging --------------------------------------------------------------------------------

constexpr std::string_view kOtherJob = R"({"format":"costra-job","version":1,"description1":"Other",
  "items":[{"id":1,"code":"W","description":"Wall","quantity":2,"unit_rate":3},
           {"id":2,"code":"W","description":"Wall","quantity":5},
           {"id":7,"code":"N","description":"New","quantity":1},
           {"id":8,"code":"W","description":"Wall","quantity":1},
           {"id":9,"code":"S","description":"Set","quantity":1,"sub_items":[8,7,55]}]})";

struct MergeCase {
  const char* name;
  MergeOptions options;
  // What the job holds after the merge: each item's code and quantity.
  std::vector<std::pair<std::wstring, double>> items;
};

void PrintTo(const MergeCase& row, std::ostream* out) { *out << row.name; }

class MergingJobs : public JobItems, public ::testing::WithParamInterface<MergeCase> {};

// The open job holds W "Wall" 10 with id 1; the merged job two more walls
// with ids 1 and 2, and a wall that is the sub-item of a set.
TEST_P(MergingJobs, AddOrCombineAsAsked) {
  testkit::TempDir dir;
  const fs::path file = dir.WriteFile("other.zqj", kOtherJob);
  job_.addItem(ItemStruct{.id = 1, .code = L"W", .description = L"Wall", .quantity = 10, .unit_rate = 2});
  job_.setModified(false);
  std::string error;
  // The result is 1 for success and 0 for failure, not a number of items.
  ASSERT_EQ(job_.mergeIn(GetParam().options, file, error), 1) << error;
  EXPECT_TRUE(job_.modified());
  std::vector<std::pair<std::wstring, double>> held;
  for (const auto& item : job_.items()) held.emplace_back(item->code, item->quantity);
  EXPECT_EQ(held, GetParam().items);
  // The set names the merged items by their new ids; the lost id is dropped.
  const ItemStruct& set = *job_.items().back();
  // The set listed 8, 7 and 55 in its own file. The first two follow their items to new ids, and
  // 55, which names nothing, goes.
  ASSERT_EQ(set.sub_items.size(), 2u);
  // The wall used by the set keeps its quantity of 1 in every row: an item that others list is not
  // combined, or the set would end up with a different quantity.
  EXPECT_EQ(job_.subItem(set, 0)->quantity, 1);
  EXPECT_EQ(job_.subItem(set, 1)->code, L"N");
  // Only items come over; the description "Other" stays behind.
  EXPECT_EQ(job_.info().description1, L"");
  // The merged file is neither changed nor locked.
  EXPECT_EQ(testkit::ReadFile(file), kOtherJob);
  EXPECT_FALSE(fs::exists(file.string() + ".lock"));
}

// Combining among the merged gives 2 + 5 = 7 beside the open job's 10, and across jobs 10 + 2 + 5
// = 17. Where ids must agree, the wall with id 1 joins for 12 and the one with id 2 stays apart.
// Ids are unique within one file, so that test alone combines nothing among the merged.
INSTANTIATE_TEST_SUITE_P(
    Job, MergingJobs,
    ::testing::Values(
        MergeCase{.name = "AddEverything",
                  .options = {},
                  .items = {{L"W", 10}, {L"W", 2}, {L"W", 5}, {L"N", 1}, {L"W", 1}, {L"S", 1}}},
        MergeCase{.name = "CombineAmongMerged",
                  .options = {.combine = true},
                  .items = {{L"W", 10}, {L"W", 7}, {L"N", 1}, {L"W", 1}, {L"S", 1}}},
        MergeCase{.name = "CombineAcrossJobs",
                  .options = {.combine = true, .across_jobs = true},
                  .items = {{L"W", 17}, {L"N", 1}, {L"W", 1}, {L"S", 1}}},
        MergeCase{.name = "CombineAcrossJobsWhereIdsAgree",
                  .options = {.combine = true, .across_jobs = true, .test_item_numbers = true},
                  .items = {{L"W", 12}, {L"W", 5}, {L"N", 1}, {L"W", 1}, {L"S", 1}}},
        MergeCase{.name = "IdsNeverAgreeAmongMerged",
                  .options = {.combine = true, .test_item_numbers = true},
                  .items = {{L"W", 10}, {L"W", 2}, {L"W", 5}, {L"N", 1}, {L"W", 1}, {L"S", 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(JobItems, CombinedQuantitiesRecomputeTheCost) {
  testkit::TempDir dir;
  job_.addItem(ItemStruct{.code = L"W", .description = L"Wall", .quantity = 10, .unit_rate = 2});
  std::string error;
  ASSERT_EQ(job_.mergeIn({.combine = true, .across_jobs = true}, dir.WriteFile("o.zqj", kOtherJob), error), 1);
  // The quantities add up to 17 and the open job's rate of 2 stays, which gives 34. The rate of 3
  // on the merged wall neither prevents the match nor enters the cost.
  EXPECT_EQ(job_.items()[0]->cost, 34);
}

struct BadMerge {
  const char* name;
  std::string bytes;  // empty: no file at all
  const char* mentions;
};

void PrintTo(const BadMerge& row, std::ostream* out) { *out << row.name; }

class RefusedMerges : public JobItems, public ::testing::WithParamInterface<BadMerge> {};

TEST_P(RefusedMerges, LeaveTheOpenJobUntouched) {
  testkit::TempDir dir;
  const fs::path file = dir.path() / "other.zqj";
  // Empty bytes stand for a file that doesn't exist, not for an empty one.
  if (!GetParam().bytes.empty()) dir.WriteFile("other.zqj", GetParam().bytes);
  Add(L"MINE");
  job_.setModified(false);
  std::string error;
  EXPECT_EQ(job_.mergeIn({.combine = true, .across_jobs = true}, file, error), 0);
  EXPECT_NE(error.find(file.string()), std::string::npos) << error;
  EXPECT_NE(error.find(GetParam().mentions), std::string::npos) << error;
  // The other file has to be read and checked in full before the first item is added; in the row
  // CorruptHalfway a good item comes before the repeated id.
  EXPECT_EQ(Codes(job_), std::vector<std::wstring>{L"MINE"});
  EXPECT_FALSE(job_.modified());
}

INSTANTIATE_TEST_SUITE_P(
    Job, RefusedMerges,
    ::testing::Values(
        BadMerge{"Missing", "", "no such file"},
        BadMerge{"Garbage", "{not json", "not a job file"},
        BadMerge{"CorruptHalfway",
                 R"({"format":"costra-job","version":1,"items":[{"id":1,"code":"OK"},{"id":1,"code":"again"}]})",
                 "repeats id 1"},
        BadMerge{"AnotherDocument", R"({"format":"costra-item","version":1})", "\"format\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JobMerge, NeedsAnOpenJob) {
  testkit::TempDir dir;
  MerrowJob job;
  std::string error;
  // The file is a valid job, so the missing open job is the sole reason for the refusal, and the
  // merge must not open one in its place.
  EXPECT_EQ(job.mergeIn({}, dir.WriteFile("o.zqj", kOtherJob), error), 0);
  EXPECT_NE(error.find("no job is open"), std::string::npos) << error;
  EXPECT_FALSE(job.isOpen());
}

}  // namespace
}  // namespace Norvane::Estimating
