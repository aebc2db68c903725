/*
 * Exercises MerrowJob against real files in a temporary folder: the JSON job document, the lock
 * file beside it, the backup copy and the estimate counter's lock. The usual path is that the
 * fixture writes a job, a MerrowJob loads, edits or saves it, and the test then compares the
 * status, the error text and the bytes, names and modes left on disk. Tables of refused documents,
 * file sizes, lock contents and lock modes run through suites derived from that fixture. A foreign
 * lock is played by a holder object, and another user by a forked child. The umask, armed file
 * faults and notification callbacks belong to the whole process, so a test that changes one must
 * put it back.
 */
#include "estimating/job.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <json/reader.h>
#include <json/value.h>

#include "job_test_support.h"
#include "testkit/json_text.h"
#include "testkit/temp_dir.h"
#include "win/file_faults.h"
#include "win/unique_fd.h"
#include "win/utf8.h"
#include "win/win_error.h"

namespace {

namespace fs = std::filesystem;
using Norvane::Estimating::ItemStruct;
using Norvane::Estimating::JobInfo;
using Norvane::Estimating::JobStatus;
using Norvane::Estimating::MerrowJob;
using jobtest::ForeignHolder;
using jobtest::HostName;
using testkit::ParseJson;
using jobtest::LockLine;

// The ids leave gaps and the second item has no description, so loading has to keep ids as written
// and default a missing member to empty text. Tests also compare a file's bytes with this text to
// prove that a refused or failed save did not touch it.
constexpr std::string_view kTwoItemJob = R"({"format":"costra-job","version":1,"description1":"Kitchen",
  "description2":"Phase 2",
  "items":[{"id":4,"code":"W-1","description":"Wall","quantity":2.5},{"id":9,"code":"D-2","quantity":1}]})";


// Returns bare names, without recursion, in a set, so directory order does not matter. Comparing
// the whole set makes a stray temporary, lock or backup file fail the test.
std::set<std::string> FolderNames(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

class JobFiles : public ::testing::Test {
 protected:
  // Builds the path and creates nothing, so it also serves for files that must not exist yet.
  fs::path Job(const std::string& name = "a.job") const { return dir_.path() / name; }
  // The suffix is added to the whole name rather than replacing the extension: a.job is locked by
  // a.job.lock.
  fs::path LockOf(const fs::path& job) const { return job.string() + ".lock"; }
  fs::path Write(const std::string& name, std::string_view bytes) const { return dir_.WriteFile(name, bytes); }

  // GoogleTest builds a new fixture for each test and each table row, so no two of them share this
  // folder.
  testkit::TempDir dir_;
};

TEST_F(JobFiles, RoundTripKeepsDescriptionsItemsAndTheNextId) {
  MerrowJob job;
  job.createNew(JobInfo{L"Küche \u20ac", L"Phase 2"});
  job.addItem(ItemStruct{0, L"W-1", L"Wall \"north\"", 2.5});
  // This item takes id 2 and is deleted before the save, which leaves a gap: the next item must
  // still get id 3, and the file must hold ids 1 and 3 without renumbering. The reference is to
  // the stored item, and its address is what deleteItem looks for.
  ItemStruct& dropped = job.addItem(ItemStruct{0, L"X", L"gone", 1});
  job.addItem(ItemStruct{0, L"\u6728-3", L"Timber", 0.1});
  ASSERT_TRUE(job.deleteItem(&dropped));
  ASSERT_EQ(job.save(Job()), JobStatus::kOk) << job.errorText();
  EXPECT_FALSE(job.modified());
  job.closeJob();

  // The file is read with a separate JSON parser first, so that a mistake made alike in saving and
  // loading cannot cancel itself out.
  const Json::Value disk = ParseJson(testkit::ReadFile(Job()));
  EXPECT_EQ(disk["format"].asString(), "costra-job");
  EXPECT_EQ(disk["version"].asInt(), 1);
  // The literal is split after \xBC because the c of "che" is a hexadecimal digit and would
  // otherwise be read as part of the escape.
  EXPECT_EQ(disk["description1"].asString(),
            "K\xC3\xBC"
            "che \xE2\x82\xAC");
  ASSERT_EQ(disk["items"].size(), 2u);
  EXPECT_EQ(disk["items"][1]["id"].asUInt64(), 3u);

  ASSERT_EQ(job.load(Job()), JobStatus::kOk) << job.errorText();
  EXPECT_EQ(job.info().description1, L"Küche \u20ac");
  EXPECT_EQ(job.info().description2, L"Phase 2");
  ASSERT_EQ(job.items().size(), 2u);
  const ItemStruct& first = *job.items()[0];
  const ItemStruct& second = *job.items()[1];
  EXPECT_EQ(first.id, 1u);
  EXPECT_EQ(first.code, L"W-1");
  EXPECT_EQ(first.description, L"Wall \"north\"");
  EXPECT_EQ(first.quantity, 2.5);
  EXPECT_EQ(second.id, 3u);
  EXPECT_EQ(second.code, L"\u6728-3");
  // An exact comparison on purpose: 0.1 has no finite binary form, so the saved text must carry
  // enough digits to read back as the same double.
  EXPECT_EQ(second.quantity, 0.1);
  // The counter is rebuilt from the file: the largest saved id is 3, so the next is 4.
  EXPECT_EQ(job.addItem(ItemStruct{}).id, 4u);
}

TEST_F(JobFiles, LoadedIdsAreKeptAndTheNextIdFollowsTheLargest) {
  MerrowJob job;
  ASSERT_EQ(job.load(Write("a.job", kTwoItemJob)), JobStatus::kOk) << job.errorText();
  EXPECT_EQ(job.info().description1, L"Kitchen");
  ASSERT_EQ(job.items().size(), 2u);
  EXPECT_EQ(job.items()[0]->id, 4u);
  EXPECT_EQ(job.items()[1]->description, L"");
  EXPECT_FALSE(job.modified());
  // A caller's id that is already taken is replaced, so ids stay unique.
  const ItemStruct& added = job.addItem(ItemStruct{9, L"", L"", 0});
  // The replacement is the largest id plus one, 9 + 1 = 10, and not the first free number such as
  // 1 or 5.
  EXPECT_EQ(added.id, 10u);
  EXPECT_TRUE(job.contains(&added));
  EXPECT_TRUE(job.modified());
  EXPECT_EQ(job.addItem(ItemStruct{}).id, 11u);
}

TEST_F(JobFiles, ItemsKeepTheirAddressesAsTheJobGrows) {
  MerrowJob job;
  job.createNew({});
  const ItemStruct* first = &job.addItem(ItemStruct{0, L"first", L"", 1});
  // A hundred additions would force a plain vector of items to reallocate, which would leave the
  // pointer taken above dangling.
  for (int i = 0; i < 100; ++i) job.addItem(ItemStruct{});
  EXPECT_TRUE(job.contains(first));
  EXPECT_EQ(first->code, L"first");
  // Membership goes by address, so an item that was never added is refused by both contains and
  // deleteItem, whatever its fields hold.
  const ItemStruct stranger;
  EXPECT_FALSE(job.contains(&stranger));
  EXPECT_FALSE(job.deleteItem(&stranger));
  EXPECT_TRUE(job.deleteItem(first));
  EXPECT_EQ(job.items().size(), 100u);
}

struct BadDocument {
  const char* name;
  std::string bytes;
  const char* mentions;  // what the error text must name
};

// Failures name the row rather than dumping its bytes.
void PrintTo(const BadDocument& row, std::ostream* out) { *out << row.name; }

// The arrays sit inside the outer object, so the document is depth + 1 levels deep. Nested(31)
// makes 32 levels, which the reader accepts as JSON, and Nested(32) makes 33, which it refuses for
// its depth.
std::string Nested(int depth) {
  return R"({"format":"costra-job","version":1,"items":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

// Joins the folder fixture to the table of documents, so that every row gets a folder of its own.
class RefusedDocuments : public JobFiles, public ::testing::WithParamInterface<BadDocument> {};

TEST_P(RefusedDocuments, AreInvalidNamingTheFileAndTheMemberAndLeaveNoLock) {
  const fs::path file = Write("bad.job", GetParam().bytes);
  MerrowJob job;
  EXPECT_EQ(job.load(file), JobStatus::kInvalid);
  EXPECT_FALSE(job.isOpen());
  // The text must name both the file and the offending member, since a user may have several jobs
  // at hand and the status alone says neither.
  EXPECT_NE(job.errorText().find(file.string()), std::string::npos) << job.errorText();
  EXPECT_NE(job.errorText().find(GetParam().mentions), std::string::npos) << job.errorText();
  // A load that fails must give up whatever lock it took, or the bad file would look as if it were
  // in use.
  EXPECT_FALSE(fs::exists(LockOf(file)));
}

// Leaves the object open after a comma: a row appends at least one member and the closing brace.
const std::string kHead = R"({"format":"costra-job","version":1,)";

// Joins count zeros with commas, so ListOfZeros(3) is 0,0,0. The count must be at least 1, because
// 0 would still yield one element.
std::string ListOfZeros(std::size_t count) {
  std::string list = "0";
  for (std::size_t i = 1; i < count; ++i) list += ",0";
  return list;
}

// The expected text is a path to the member, with list positions counted from 0: in DuplicateIds
// the ids are 3, 5, 3 and the blame falls on items[2], the repeat, not on the first use.
// TooManyItems holds zeros, which are no items either, yet expects the message about the count, so
// the count has to be judged before the elements. In DescriptionNotUtf8 the byte C3 announces a
// two-byte character but 28 cannot continue one.
INSTANTIATE_TEST_SUITE_P(
    Job, RefusedDocuments,
    ::testing::Values(
        BadDocument{"Garbage", "this is no job", "not a JSON document"},
        BadDocument{"TrailingGarbage", kHead + R"("items":[]} {})", "not a JSON document"},
        BadDocument{"NotAnObject", "[1,2]", "not a JSON object"},
        BadDocument{"OtherFormat", R"({"format":"other","version":1})", "\"format\""},
        BadDocument{"NewerVersion", R"({"format":"costra-job","version":2})", "\"version\""},
        BadDocument{"UnknownMember", kHead + R"("extra":{"ignored":true}})", "unknown member \"extra\""},
        BadDocument{"UnknownItemMember", kHead + R"("items":[{"id":1},{"id":2,"colour":"red"}]})",
                    "unknown member \"items[1].colour\""},
        BadDocument{"TooManyItems", kHead + R"("items":[)" + ListOfZeros(1000001) + "]}", "more than 1000000 items"},
        BadDocument{"DescriptionNotText", kHead + R"("description1":5})", "\"description1\""},
        BadDocument{"DescriptionNotUtf8", kHead + "\"description2\":\"\xC3\x28\"}",
                    "\"description2\" is not valid UTF-8"},
        BadDocument{"ItemsNotAList", kHead + R"("items":{}})", "\"items\""},
        BadDocument{"ItemNotAnObject", kHead + R"("items":[7]})", "items[0]"},
        BadDocument{"IdText", kHead + R"("items":[{"id":"1"}]})", "\"items[0].id\""},
        BadDocument{"IdMissing", kHead + R"("items":[{"code":"A"}]})", "\"items[0].id\""},
        BadDocument{"IdZero", kHead + R"("items":[{"id":0}]})", "\"items[0].id\""},
        BadDocument{"IdFraction", kHead + R"("items":[{"id":1.5}]})", "\"items[0].id\""},
        BadDocument{"CodeNotText", kHead + R"("items":[{"id":1,"code":[]}]})", "\"items[0].code\""},
        BadDocument{"QuantityText", kHead + R"("items":[{"id":1},{"id":2,"quantity":"3"}]})", "\"items[1].quantity\""},
        BadDocument{"QuantityBool", kHead + R"("items":[{"id":1,"quantity":true}]})", "\"items[0].quantity\""},
        BadDocument{"DuplicateIds", kHead + R"("items":[{"id":3},{"id":5},{"id":3}]})", "\"items[2].id\" repeats id 3"},
        BadDocument{"DuplicateMember", kHead + R"("items":[],"items":[]})", "not a JSON document"},
        BadDocument{"DepthBomb", Nested(100000), "levels of nesting"},
        BadDocument{"JustTooDeep", Nested(32), "levels of nesting"},
        BadDocument{"KindUnknown", kHead + R"("kind":3})", "\"kind\""},
        BadDocument{"JobTypeUnknown", kHead + R"("job_type":3})", "\"job_type\""},
        BadDocument{"EstimateNumberNegative", kHead + R"("estimate_number":-1})", "\"estimate_number\""},
        BadDocument{"EstimatingText", kHead + R"("estimating":"yes"})", "\"estimating\""},
        BadDocument{"UnitRateText", kHead + R"("items":[{"id":1,"unit_rate":"2"}]})", "\"items[0].unit_rate\""},
        BadDocument{"SubItemZero", kHead + R"("items":[{"id":1,"sub_items":[0]}]})", "\"items[0].sub_items[0]\""},
        BadDocument{"SubItemsNotAList", kHead + R"("items":[{"id":1,"sub_items":2}]})", "\"items[0].sub_items\""},
        BadDocument{"PartsNotAList", kHead + R"("items":[{"id":1,"parts":{}}]})", "\"items[0].parts\""},
        BadDocument{"UnknownPartMember", kHead + R"("items":[{"id":1,"parts":[{"code":"A","colour":1}]}]})",
                    "unknown member \"items[0].parts[0].colour\""},
        BadDocument{"NestedPartsNegative", kHead + R"("items":[{"id":1,"nested_parts":-2}]})",
                    "\"items[0].nested_parts\""},
        BadDocument{"UnknownObjectKind", kHead + R"("objects":{"windows":[]}})", "unknown member \"objects.windows\""},
        BadDocument{"ObjectNotText", kHead + R"("objects":{"zones":["A",1]}})", "\"objects.zones[1]\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(JobFiles, NestingWithinTheLimitIsJudgedByTheFormatRatherThanTheDepth) {
  // One level less than the JustTooDeep row. The document now parses, and is refused because its
  // first item is a list instead of an object.
  const fs::path file = Write("deep.job", Nested(31));
  MerrowJob job;
  EXPECT_EQ(job.load(file), JobStatus::kInvalid);
  EXPECT_NE(job.errorText().find("items[0]"), std::string::npos) << job.errorText();
  EXPECT_EQ(job.errorText().find("levels of nesting"), std::string::npos) << job.errorText();
}

TEST_F(JobFiles, MissingFilesAndFoldersAreRefused) {
  MerrowJob job;
  EXPECT_EQ(job.load(Job("missing.job")), JobStatus::kNotFound);
  // A missing folder on the way counts as a missing file, not as an input error of another kind.
  EXPECT_EQ(job.load(Job("no/such/folder.job")), JobStatus::kNotFound);
  fs::create_directory(Job("folder.job"));
  // A folder does exist under that name, so the answer is kInvalid rather than kNotFound.
  EXPECT_EQ(job.load(Job("folder.job")), JobStatus::kInvalid);
  EXPECT_NE(job.errorText().find("not a regular file"), std::string::npos) << job.errorText();
  EXPECT_FALSE(job.isOpen());
  // Asking for something that cannot be loaded must not leave a lock file behind as its only
  // trace.
  for (const char* name : {"missing.job.lock", "folder.job.lock"}) EXPECT_FALSE(fs::exists(Job(name)));
}

// 16 * 1048576 = 16777216, the number the error text has to quote. The limit itself is still
// allowed.
constexpr std::uintmax_t kMaxJobBytes = std::uintmax_t{16} << 20;

// One file size and the status its load should give.
struct SizeCase {
  const char* name;
  std::uintmax_t size;
  bool padded;  // spaces after the document rather than a hole of zero bytes
  JobStatus status;
};

void PrintTo(const SizeCase& row, std::ostream* out) { *out << row.name; }

class JobSizes : public JobFiles, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(JobSizes, AboveTheLimitAreRefusedBeforeTheyAreRead) {
  std::string bytes(kTwoItemJob);
  // JSON allows white space after the document, so a file padded with spaces to exactly the limit
  // is still a valid job. That leaves size as the one reason for refusing the file that is a byte
  // longer.
  if (GetParam().padded) bytes.resize(GetParam().size, ' ');
  const fs::path file = Write("big.job", bytes);
  // A hole costs no disk, and reading through one would take far longer than the test.
  if (!GetParam().padded) fs::resize_file(file, GetParam().size);
  MerrowJob job;
  EXPECT_EQ(job.load(file), GetParam().status) << job.errorText();
  if (GetParam().status != JobStatus::kOk) {
    EXPECT_NE(job.errorText().find("larger than 16777216 bytes"), std::string::npos) << job.errorText();
  }
  // In the row that loads, the job is open and holds its lock until here. In the refused rows no
  // lock may exist in the first place, so one check serves both.
  job.closeJob();
  EXPECT_FALSE(fs::exists(LockOf(file)));
}

// The first two rows pin the boundary from both sides. The last is a sparse file of 2^40 bytes,
// which would stall the test if load read the contents before looking at the size.
INSTANTIATE_TEST_SUITE_P(Job, JobSizes,
                         ::testing::Values(SizeCase{"AtTheLimit", kMaxJobBytes, true, JobStatus::kOk},
                                           SizeCase{"JustAbove", kMaxJobBytes + 1, true, JobStatus::kInvalid},
                                           SizeCase{"AHugeHole", std::uintmax_t{1} << 40, false, JobStatus::kInvalid}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(JobFiles, AnOpenJobHoldsItsLockUntilClosed) {
  const fs::path file = Write("a.job", kTwoItemJob);
  // Held by pointer so that the test can choose the moment of destruction.
  auto job = std::make_unique<MerrowJob>();
  ASSERT_EQ(job->load(file), JobStatus::kOk);
  // The lock file is itself a small JSON record of host, pid and user, from which a refused load
  // tells who holds the job.
  const Json::Value lock = ParseJson(testkit::ReadFile(LockOf(file)));
  EXPECT_EQ(lock["host"].asString(), HostName());
  EXPECT_EQ(lock["pid"].asInt64(), ::getpid());
  EXPECT_FALSE(lock["user"].asString().empty());

  // Another job of this very process opens the lock file anew, and so is refused.
  auto second = std::make_unique<MerrowJob>();
  EXPECT_EQ(second->load(file), JobStatus::kLocked);
  const std::string holder = lock["user"].asString() + "@" + HostName() + " pid " + std::to_string(::getpid());
  // Widening byte by byte is right for ASCII text only, where each byte is one character.
  EXPECT_EQ(second->lockHolder(), std::wstring(holder.begin(), holder.end()));
  EXPECT_NE(second->errorText().find("locked by " + holder), std::string::npos) << second->errorText();
  EXPECT_FALSE(second->isOpen());

  job->closeJob();
  EXPECT_FALSE(fs::exists(LockOf(file)));
  // The same object that was refused may try again: the refusal leaves no state that stands in the
  // way of a later load.
  ASSERT_EQ(second->load(file), JobStatus::kOk);
  // This job is already closed while the second one now holds the same path. Destroying it must
  // not remove a lock that is no longer its own.
  job.reset();
  EXPECT_TRUE(fs::exists(LockOf(file)));
  // The destructor gives the lock up as closeJob does.
  second.reset();
  EXPECT_FALSE(fs::exists(LockOf(file)));
}

struct LockContent {
  const char* name;
  std::string bytes;
  std::string holder;  // as a live holder's lock names it
};

void PrintTo(const LockContent& row, std::ostream* out) { *out << row.name; }

// Each row is used twice, once with a live holder and once without, because the hold and not the
// content decides whether a load is refused. The content only supplies the holder's name: text
// that is no record, a negative pid or an overlong record all come out as "unknown".
const LockContent kLockContents[] = {
    {"ARecord", LockLine("ann", HostName(), 1), "ann@" + HostName() + " pid 1"},
    {"ARecordOfAnotherHost", LockLine("cy", "elsewhere.invalid", INT_MAX),
     "cy@elsewhere.invalid pid " + std::to_string(INT_MAX)},
    {"Garbage", "locked!", "unknown"},
    {"Empty", "", "unknown"},
    {"NegativePid", LockLine("dee", HostName(), -5), "unknown"},
    {"TooLong", LockLine(std::string(5000, 'e'), HostName(), 1), "unknown"},
};

class LockFiles : public JobFiles, public ::testing::WithParamInterface<LockContent> {};

TEST_P(LockFiles, HeldByAnotherRefuseTheLoadNamingTheirHolderAndAreLeftAlone) {
  const fs::path file = Write("a.job", kTwoItemJob);
  // Must outlive the load, since the hold is what makes the lock count as taken.
  const ForeignHolder holder(LockOf(file), GetParam().bytes);
  ASSERT_TRUE(holder.held());
  MerrowJob job;
  EXPECT_EQ(job.load(file), JobStatus::kLocked);
  EXPECT_FALSE(job.isOpen());
  EXPECT_EQ(job.lockHolder(), std::wstring(GetParam().holder.begin(), GetParam().holder.end()));
  // Even a lock file with unreadable content stays byte for byte as it was while someone holds it.
  EXPECT_EQ(testkit::ReadFile(LockOf(file)), GetParam().bytes);
}

TEST_P(LockFiles, LeftWithoutAHolderAreTakenOverInPlace) {
  const fs::path file = Write("a.job", kTwoItemJob);
  // The same bytes, but with nobody holding the file. One row names pid 1 on this very host, and
  // it is taken over all the same, so the recorded pid is no proof of a holder.
  Write("a.job.lock", GetParam().bytes);
  MerrowJob job;
  ASSERT_EQ(job.load(file), JobStatus::kOk) << job.errorText();
  EXPECT_EQ(ParseJson(testkit::ReadFile(LockOf(file)))["pid"].asInt64(), ::getpid());
  // Nothing may be left over from the takeover, such as a renamed copy of the old lock.
  EXPECT_EQ(FolderNames(dir_.path()), (std::set<std::string>{"a.job", "a.job.lock"}));
  job.closeJob();
  EXPECT_FALSE(fs::exists(LockOf(file)));
}

INSTANTIATE_TEST_SUITE_P(Job, LockFiles, ::testing::ValuesIn(kLockContents),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(JobFiles, BreakingALockTakenFromUnderTheJobNamesItsHolderAndTakesItBack) {
  const fs::path file = Write("a.job", kTwoItemJob);
  MerrowJob job;
  ASSERT_EQ(job.load(file), JobStatus::kOk);
  EXPECT_EQ(job.breakLock(), JobStatus::kOk);  // its own lock: nothing to break
  // Removing the name does not close the job's own open lock file. The holder below then makes a
  // new file under the same name, so the job's hold is on a file that can no longer be reached by
  // path.
  fs::remove(LockOf(file));
  auto holder = std::make_unique<ForeignHolder>(LockOf(file), LockLine("ann", HostName(), 1));
  ASSERT_TRUE(holder->held());
  // The answer follows the file now found at the path, not merely the fact that the job once took
  // a lock.
  EXPECT_FALSE(job.isLocked());
  EXPECT_EQ(job.lockUser(), L"ann@" + Norvane::Text::Utf8ToWideLossy(HostName()) + L" pid 1");

  EXPECT_EQ(job.breakLock(), JobStatus::kOk) << job.errorText();
  EXPECT_TRUE(job.isLocked());
  EXPECT_EQ(ParseJson(testkit::ReadFile(LockOf(file)))["pid"].asInt64(), ::getpid());
  // The former holder goes away only after its lock was broken, and its release must not disturb
  // the lock the job has taken back.
  holder.reset();
  EXPECT_TRUE(job.isLocked());

  MerrowJob closed;
  EXPECT_EQ(closed.breakLock(), JobStatus::kNotOpen);
}

// --- Lock files in a folder several users share ---------------------------------------

class UmaskScope {
 public:
  // umask sets the new mask and returns the old one in a single call, and there is no way to read
  // it without setting it. The mask belongs to the process, so the destructor restores it for the
  // tests that follow.
  explicit UmaskScope(mode_t mask) : previous_(::umask(mask)) {}
  ~UmaskScope() { ::umask(previous_); }
  // A copy would restore the mask a second time, possibly after someone else had changed it.
  UmaskScope(const UmaskScope&) = delete;
  UmaskScope& operator=(const UmaskScope&) = delete;

 private:
  mode_t previous_;
};

// A umask in force while the lock is made, and the permission bits the lock file should end up
// with.
struct LockModeCase {
  const char* name;
  bool counter;  // the estimate counter's lock rather than a job's
  mode_t umask;
  mode_t mode;
};

void PrintTo(const LockModeCase& row, std::ostream* out) { *out << row.name; }

class LockFileModes : public JobFiles, public ::testing::WithParamInterface<LockModeCase> {};

// Lock files are their owner's alone whatever the group's mask allows; a
// mask that allows less makes them private.
TEST_P(LockFileModes, AreNeverWritableByOthers) {
  const fs::path file = Write("a.job", kTwoItemJob);
  // Set after the job file is written, so that it bears on the lock alone, and declared before the
  // job, so that the job is destroyed while the mask still applies.
  const UmaskScope mask(GetParam().umask);
  MerrowJob job;
  if (GetParam().counter) {
    // The folder has no counter yet, so the first estimate number handed out is 1.
    ASSERT_EQ(job.lockNewEstimateNo(dir_.path()), 1) << job.errorText();
    EXPECT_EQ(testkit::ModeBits(dir_.path() / "ESTNO.DAT.lock"), GetParam().mode);
  } else {
    ASSERT_EQ(job.load(file), JobStatus::kOk) << job.errorText();
    EXPECT_EQ(testkit::ModeBits(LockOf(file)), GetParam().mode);
  }
}

// The expected modes are 0644 with the mask's bits removed: 0644 & ~002 = 0644 and 0644 & ~077 =
// 0600. A lock created with 0666 would come out as 0664 under the first mask and let the group
// write to it.
INSTANTIATE_TEST_SUITE_P(
    Job, LockFileModes,
    ::testing::Values(
        LockModeCase{.name = "AJobsLockIsItsOwnersAloneUnderASharedGroupsMask", .counter = false, .umask = 002, .mode = 0644},
        LockModeCase{.name = "AJobsLockUnderAPrivateMask", .counter = false, .umask = 077, .mode = 0600},
        LockModeCase{.name = "TheCountersLockIsItsOwnersAloneUnderASharedGroupsMask", .counter = true, .umask = 002, .mode = 0644},
        LockModeCase{.name = "TheCountersLockUnderAPrivateMask", .counter = true, .umask = 077, .mode = 0600}),
    [](const auto& info) { return std::string(info.param.name); });

// What a load in another process answered.
struct LoadAnswer {
  // The defaults describe a failure: a default answer has pid -1, which the test takes to mean
  // that the child gave no usable reply.
  JobStatus status = JobStatus::kNotOpen;
  std::string holder{};
  std::string error{};
  pid_t pid = -1;
  bool user_switched = true;  // false: root could not become kNobody here
};

// An unprivileged account ("nobody").
constexpr uid_t kNobody = 65534;
// The child's exit code for this one case, kept apart from 0 for a delivered answer and 1 for an
// answer that could not be written.
constexpr int kCannotSwitchUser = 2;

// Loads `file` in a child process as a user who may not write the lock
// files the test made: root, who may write any file, gives up root for
// kNobody there. The child ends without closing the job, as a program
// that ended would, so the lock file it took stays behind.
LoadAnswer LoadAsAnotherUser(const fs::path& file) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  const pid_t child = ::fork();
  if (child < 0) return {};
  if (child == 0) {
    ::close(pipe_fds[0]);
    // The order matters: the groups go first and the user last, because a process that has given
    // up root may no longer change its groups. Setting the real, effective and saved ids together
    // leaves no way back to root. When the tests do not run as root, the child stays the same
    // user.
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
                             ::setresuid(kNobody, kNobody, kNobody) != 0))
      ::_exit(kCannotSwitchUser);
    auto* job = new MerrowJob;  // never closed
    const JobStatus status = job->load(file);
    // Three fields divided by line breaks: status number, holder, error text. The error text comes
    // last so that it may contain line breaks itself. The child leaves through _exit, which skips
    // the exit handlers and the stream buffers it inherited from the test program.
    const std::string answer = std::to_string(static_cast<int>(status)) + "\n" +
                               Norvane::Text::WideToUtf8Lossy(job->lockHolder()) + "\n" + job->errorText();
    ::_exit(Norvane::Win::WriteAll(pipe_fds[1], answer) ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  std::string bytes;
  char buffer[4096];
  // Reading ends when no write end of the pipe is open, which is why the parent closes its own
  // copy first. It also reads before it waits: a child with more to say than the pipe can hold
  // would otherwise block while the parent waited for it to end.
  for (ssize_t got; (got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
    bytes.append(buffer, static_cast<std::size_t>(got));
  ::close(pipe_fds[0]);
  int wait_status = 0;
  // A child killed by a signal has no exit code to judge, so it counts as a failure.
  if (::waitpid(child, &wait_status, 0) != child || !WIFEXITED(wait_status)) return {};
  if (WEXITSTATUS(wait_status) == kCannotSwitchUser) return LoadAnswer{.user_switched = false};
  if (WEXITSTATUS(wait_status) != 0) return {};
  LoadAnswer answer;
  answer.pid = child;
  const std::size_t first = bytes.find('\n');
  // With "5\nann@h pid 1\nbusy" the breaks are at 1 and 13, so the holder is the 13 - 1 - 1 = 11
  // characters from position 2. If the first break is missing, npos + 1 wraps to 0 and this search
  // fails too, so the one check below covers both.
  const std::size_t second = bytes.find('\n', first + 1);
  if (second == std::string::npos) return {};
  answer.status = static_cast<JobStatus>(std::stoi(bytes.substr(0, first)));
  answer.holder = bytes.substr(first + 1, second - first - 1);
  answer.error = bytes.substr(second + 1);
  return answer;
}

// Whether the foreign lock is held and whether its folder can be written to, with the outcome
// these two decide.
struct ForeignLockCase {
  const char* name;
  bool held;
  bool folder_writable;  // whether the user who loads may write in the job's folder
  JobStatus status;
  const char* mentions = "";  // what the refusal says
};

void PrintTo(const ForeignLockCase& row, std::ostream* out) { *out << row.name; }

class LockFilesOfAnotherUser : public JobFiles, public ::testing::WithParamInterface<ForeignLockCase> {};

// The lock file is one the loading user cannot open for writing: another
// user's program made it and may have ended.
TEST_P(LockFilesOfAnotherUser, AreReplacedWhenNobodyHoldsThem) {
  const ForeignLockCase& row = GetParam();
  const fs::path folder = dir_.path() / "shared";
  fs::create_directory(folder);
  const fs::path file = Write("shared/a.job", kTwoItemJob);
  const fs::path lock = LockOf(file);
  const std::string theirs = LockLine("ann", HostName(), 1);
  // Optional, because only some rows have a holder, and declared at this level so that the hold
  // lasts until the child has answered.
  std::optional<ForeignHolder> holder;
  if (row.held) {
    holder.emplace(lock, theirs);
    ASSERT_TRUE(holder->held());
  } else {
    Write("shared/a.job.lock", theirs);
  }
  using P = fs::perms;
  const P readable = P::owner_read | P::group_read | P::others_read;
  const P searchable = P::owner_exec | P::group_exec | P::others_exec;
  // The other user has to pass through the temporary folder to reach the job, which takes search
  // permission on it.
  fs::permissions(dir_.path(), P::owner_all | searchable);
  fs::permissions(file, readable | P::owner_write);
  // Mode 0444 denies writing even to the file's owner, so the case also holds when the tests do
  // not run as root and the child is the same user.
  fs::permissions(lock, readable);
  // Replacing a file needs write permission on its folder, not on the file itself. This is what
  // separates the row that succeeds from the one that ends in kIoError.
  fs::permissions(folder, row.folder_writable ? P::all : readable | searchable);

  const LoadAnswer answer = LoadAsAnotherUser(file);
  // Restored before any check can leave the test early, so the folder does not stay read-only.
  fs::permissions(folder, P::owner_all);
  // A container may not map that account; root itself may write any file.
  if (!answer.user_switched) GTEST_SKIP() << "root cannot become an unprivileged user here";
  ASSERT_GT(answer.pid, 0) << "the other user's process failed";
  EXPECT_EQ(answer.status, row.status) << answer.error;
  if (row.status == JobStatus::kOk) {
    // The child ended without closing its job, so the lock file is still there and must carry the
    // child's pid in place of pid 1.
    EXPECT_EQ(ParseJson(testkit::ReadFile(lock))["pid"].asInt64(), answer.pid);
    return;
  }
  EXPECT_EQ(testkit::ReadFile(lock), theirs);
  // The mode is checked along with the bytes: a lock that was replaced by an equal copy or had its
  // permissions changed would show here.
  EXPECT_EQ(testkit::ModeBits(lock), 0444u);
  if (row.held) {
    EXPECT_EQ(answer.holder, "ann@" + HostName() + " pid 1");
  }
  EXPECT_NE(answer.error.find(row.mentions), std::string::npos) << answer.error;
}

INSTANTIATE_TEST_SUITE_P(
    Job, LockFilesOfAnotherUser,
    ::testing::Values(ForeignLockCase{.name = "LeftBehind", .held = false, .folder_writable = true,
                                      .status = JobStatus::kOk},
                      ForeignLockCase{.name = "StillHeld", .held = true, .folder_writable = true,
                                      .status = JobStatus::kLocked, .mentions = "locked by ann@"},
                      ForeignLockCase{.name = "LeftBehindInAFolderTheUserMayNotWrite", .held = false,
                                      .folder_writable = false, .status = JobStatus::kIoError,
                                      .mentions = "cannot replace the lock"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(JobFiles, ALockFileRemovedUnderTheJobRefusesItsSave) {
  const fs::path file = Write("a.job", kTwoItemJob);
  MerrowJob job;
  ASSERT_EQ(job.load(file), JobStatus::kOk);
  fs::remove(LockOf(file));
  job.info().description1 = L"Mine";
  EXPECT_EQ(job.save(), JobStatus::kLocked);
  // There is no lock file left to read a name from, so the holder is unknown, yet the save is
  // refused because the job can no longer show that the file is its own.
  EXPECT_EQ(job.lockHolder(), L"unknown");
  EXPECT_EQ(testkit::ReadFile(file), kTwoItemJob);
  EXPECT_TRUE(job.isOpen());
}

TEST_F(JobFiles, ALockTakenByAnotherAfterOursWasRemovedRefusesTheSaveAndOutlivesTheClose) {
  const fs::path file = Write("a.job", kTwoItemJob);
  MerrowJob job;
  ASSERT_EQ(job.load(file), JobStatus::kOk);
  fs::remove(LockOf(file));
  const std::string theirs = LockLine("ann", HostName(), 1);
  const ForeignHolder holder(LockOf(file), theirs);
  ASSERT_TRUE(holder.held());
  // The job still has its old lock file open, but the path now leads to another holder's file.
  // Saving on the strength of the old one would overwrite work the other may be doing.
  EXPECT_EQ(job.save(), JobStatus::kLocked);
  const std::string named = "ann@" + HostName() + " pid 1";
  EXPECT_EQ(job.lockHolder(), std::wstring(named.begin(), named.end()));
  EXPECT_EQ(testkit::ReadFile(file), kTwoItemJob);
  job.closeJob();
  // Closing must leave the other holder's lock in place, so the job may remove a lock file only if
  // it is its own.
  EXPECT_EQ(testkit::ReadFile(LockOf(file)), theirs);
}

TEST_F(JobFiles, SavingKeepsThePreviousVersionAsBackup) {
  const fs::path file = Write("a.job", kTwoItemJob);
  MerrowJob job;
  ASSERT_EQ(job.load(file), JobStatus::kOk);
  job.info().description1 = L"Second";
  ASSERT_EQ(job.save(), JobStatus::kOk) << job.errorText();
  // A plain success leaves no message behind.
  EXPECT_TRUE(job.errorText().empty()) << job.errorText();
  EXPECT_EQ(testkit::ReadFile(file.string() + ".bak"), kTwoItemJob);
  const std::string second = testkit::ReadFile(file);
  EXPECT_EQ(ParseJson(second)["description1"].asString(), "Second");
  // 022 selects the write bits of the group and of others, and neither may be set.
  EXPECT_EQ(testkit::ModeBits(file) & 022, 0u);

  job.info().description1 = L"Third";
  ASSERT_EQ(job.save(), JobStatus::kOk) << job.errorText();
  // The backup is one step deep: after the third version is saved it holds the second, and the
  // original text is gone.
  EXPECT_EQ(testkit::ReadFile(file.string() + ".bak"), second);
  EXPECT_EQ(FolderNames(dir_.path()), (std::set<std::string>{"a.job", "a.job.bak", "a.job.lock"}));
}

TEST_F(JobFiles, AFailedSaveLeavesTheFileAndItsBackupInPlace) {
  const fs::path file = Write("a.job", kTwoItemJob);
  MerrowJob job;
  ASSERT_EQ(job.load(file), JobStatus::kOk);
  job.info().description1 = L"Kept";
  // This first save succeeds in order to create a backup, so that the failing one has both a file
  // and a backup to lose.
  ASSERT_EQ(job.save(), JobStatus::kOk) << job.errorText();
  const std::string kept = testkit::ReadFile(file);
  job.info().description1 = L"Lost";
  namespace W = Norvane::Win;
  // Makes the save fail at the rename that puts the new text in place, after the earlier steps
  // have been done.
  W::ArmFileFault(W::FileOperation::kRename, W::ERROR_ACCESS_DENIED, file);
  EXPECT_EQ(job.save(), JobStatus::kIoError);
  // Cleared at once, so that no later file operation or test meets the armed fault.
  W::ClearFileFaults();
  EXPECT_NE(job.errorText().find(file.string()), std::string::npos) << job.errorText();
  EXPECT_EQ(testkit::ReadFile(file), kept);
  // The backup still holds the original and not "Kept": a failed save must not move the backup on,
  // or the older version would be lost for nothing.
  EXPECT_EQ(testkit::ReadFile(file.string() + ".bak"), kTwoItemJob);
  EXPECT_EQ(FolderNames(dir_.path()), (std::set<std::string>{"a.job", "a.job.bak", "a.job.lock"}));
  EXPECT_TRUE(job.isOpen());
  EXPECT_EQ(job.file(), file);
}

TEST_F(JobFiles, ASaveIntoAFolderThatCannotBeWrittenLeavesTheOldFile) {
  // Permission bits do not stop root, so the save would succeed there.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
  const fs::path folder = dir_.path() / "ro";
  fs::create_directory(folder);
  const fs::path file = folder / "a.job";
  {
    // The inner scope ends the writer and with it its lock. Otherwise the save below would be
    // refused as locked before it met the folder's permissions.
    MerrowJob writer;
    writer.createNew(JobInfo{L"First", L""});
    ASSERT_EQ(writer.save(file), JobStatus::kOk);
  }
  const std::string before = testkit::ReadFile(file);
  MerrowJob job;
  job.createNew(JobInfo{L"Second", L""});
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(job.save(file), JobStatus::kIoError);
  fs::permissions(folder, fs::perms::owner_all);
  EXPECT_EQ(testkit::ReadFile(file), before);
  // Neither a lock nor a partly written file may remain from the attempt.
  EXPECT_EQ(FolderNames(folder), (std::set<std::string>{"a.job"}));
}

TEST_F(JobFiles, SavingUnderANewNameMovesTheLock) {
  const fs::path first = Write("a.job", kTwoItemJob);
  MerrowJob job;
  ASSERT_EQ(job.load(first), JobStatus::kOk);
  const std::string lock = testkit::ReadFile(LockOf(first));
  ASSERT_EQ(job.save(Job("b.job")), JobStatus::kOk) << job.errorText();
  EXPECT_EQ(job.file(), Job("b.job"));
  EXPECT_FALSE(fs::exists(LockOf(first)));
  // The record at the new name equals the old one, as user, host and pid have not changed.
  EXPECT_EQ(testkit::ReadFile(LockOf(Job("b.job"))), lock);
  // Saving under a new name leaves the old file as it was, with the text it had when loaded.
  EXPECT_EQ(testkit::ReadFile(first), kTwoItemJob);
  // The moved lock is held: another job can open the old name but not the new.
  MerrowJob other;
  EXPECT_EQ(other.load(Job("b.job")), JobStatus::kLocked);
  EXPECT_EQ(other.load(first), JobStatus::kOk) << other.errorText();
  other.closeJob();
  job.closeJob();
  EXPECT_FALSE(fs::exists(LockOf(Job("b.job"))));
}

TEST_F(JobFiles, SavingUnderANameSomeoneHoldsIsRefused) {
  const fs::path first = Write("a.job", kTwoItemJob);
  const std::string theirs = LockLine("ann", HostName(), 1);
  const ForeignHolder holder(LockOf(Job("b.job")), theirs);
  ASSERT_TRUE(holder.held());
  MerrowJob job;
  ASSERT_EQ(job.load(first), JobStatus::kOk);
  EXPECT_EQ(job.save(Job("b.job")), JobStatus::kLocked);
  const std::string named = "ann@" + HostName() + " pid 1";
  EXPECT_EQ(job.lockHolder(), std::wstring(named.begin(), named.end()));
  // The lock is settled before any job data is written, so the refused name gets no file.
  EXPECT_FALSE(fs::exists(Job("b.job")));
  EXPECT_EQ(testkit::ReadFile(LockOf(Job("b.job"))), theirs);
  // The job goes on under its old name with its old lock, so an ordinary save is still possible
  // after the refusal.
  EXPECT_EQ(job.file(), first);
  EXPECT_TRUE(fs::exists(LockOf(first)));
}

TEST_F(JobFiles, AFailedSaveUnderANewNameKeepsTheOldLock) {
  const fs::path first = Write("a.job", kTwoItemJob);
  MerrowJob job;
  ASSERT_EQ(job.load(first), JobStatus::kOk);
  namespace W = Norvane::Win;
  W::ArmFileFault(W::FileOperation::kRename, W::ERROR_ACCESS_DENIED, Job("b.job"));
  EXPECT_EQ(job.save(Job("b.job")), JobStatus::kIoError);
  W::ClearFileFaults();
  // A lock taken for the new name has to be given up again when the save fails, while the old one
  // is released only once the new file is in place.
  EXPECT_FALSE(fs::exists(LockOf(Job("b.job"))));
  EXPECT_TRUE(fs::exists(LockOf(first)));
  EXPECT_EQ(job.file(), first);
}

TEST_F(JobFiles, AJobFileThatIsASymbolicLinkIsNeitherLoadedNorSaved) {
  const fs::path real = Write("real.job", kTwoItemJob);
  const fs::path link = Job("link.job");
  fs::create_symlink(real, link);
  MerrowJob job;
  EXPECT_EQ(job.load(link), JobStatus::kInvalid);
  EXPECT_NE(job.errorText().find("symbolic link"), std::string::npos) << job.errorText();
  EXPECT_FALSE(job.isOpen());

  ASSERT_EQ(job.load(real), JobStatus::kOk);
  job.info().description1 = L"Through the link";
  // The job is open under its real name here, so this checks the save's own test for links. A
  // rename onto the link would replace it with a regular file and leave the real job out of date.
  EXPECT_EQ(job.save(link), JobStatus::kInvalid);
  EXPECT_NE(job.errorText().find("symbolic link"), std::string::npos) << job.errorText();
  EXPECT_EQ(job.file(), real);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(testkit::ReadFile(real), kTwoItemJob);
  // No lock file for the link's name either: both refusals leave the folder as it was apart from
  // the open job's own lock.
  EXPECT_EQ(FolderNames(dir_.path()), (std::set<std::string>{"link.job", "real.job", "real.job.lock"}));
}

TEST_F(JobFiles, SavesThatCannotHappenSayWhy) {
  MerrowJob job;
  EXPECT_EQ(job.save(Job()), JobStatus::kNotOpen);
  job.createNew(JobInfo{L"New", L""});
  // The job is open but has never had a file, so a save without a name has nowhere to go.
  EXPECT_EQ(job.save(), JobStatus::kNotFound);

  const fs::path file = Write("a.job", kTwoItemJob);
  ASSERT_EQ(job.load(file), JobStatus::kOk);
  // 0xD800 is half of a surrogate pair and has no UTF-8 form of its own, so the text cannot be
  // written.
  job.info().description2 = std::wstring(1, static_cast<wchar_t>(0xD800));
  EXPECT_EQ(job.save(), JobStatus::kInvalid);
  EXPECT_NE(job.errorText().find("description2"), std::string::npos) << job.errorText();
  // Cleared so that the next refusal can come only from the quantity.
  job.info().description2.clear();
  // JSON has no way to write infinity. Saved as something else, it would yield a file that does
  // not load as the same job.
  job.items()[0]->quantity = std::numeric_limits<double>::infinity();
  EXPECT_EQ(job.save(), JobStatus::kInvalid);
  EXPECT_NE(job.errorText().find("items[0].quantity"), std::string::npos) << job.errorText();
  EXPECT_EQ(testkit::ReadFile(file), kTwoItemJob);
  // The missing backup shows that the values are checked before any file is touched.
  EXPECT_FALSE(fs::exists(file.string() + ".bak"));
}

// What the shell's callbacks received.
std::vector<const std::vector<const ItemStruct*>*> g_item_updates;
// Kept outside the test because the callbacks are lambdas without captures and can reach only such
// variables.
int g_service_updates = 0;

TEST(JobCallbacks, NotifyReachesTheCallbacksWhileTheyAreSet) {
  using namespace Norvane::Estimating;
  const std::vector<const ItemStruct*> changed;
  // Notifying while no callback is set must simply do nothing.
  notifyJobItemsUpdated(&changed);
  notifyServicesUpdated();
  EXPECT_TRUE(g_item_updates.empty());

  setUpdateJobCallback([](const std::vector<const ItemStruct*>* items) { g_item_updates.push_back(items); });
  setServiceUpdateCallback([] { ++g_service_updates; });
  notifyJobItemsUpdated(&changed);
  notifyJobItemsUpdated(nullptr);
  notifyServicesUpdated();
  // The pointers are compared, not the lists: the callback gets the caller's own pointer, and null
  // is passed on rather than filtered out.
  EXPECT_EQ(g_item_updates, (std::vector<const std::vector<const ItemStruct*>*>{&changed, nullptr}));
  EXPECT_EQ(g_service_updates, 1);

  // Besides testing that null switches the calls off, this takes the test's lambdas out of state
  // that the whole process shares.
  setUpdateJobCallback(nullptr);
  setServiceUpdateCallback(nullptr);
  notifyJobItemsUpdated(&changed);
  notifyServicesUpdated();
  EXPECT_EQ(g_item_updates.size(), 2u);
  EXPECT_EQ(g_service_updates, 1);
}

}  // namespace
