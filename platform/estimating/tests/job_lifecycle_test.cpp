// New jobs, their names and locks, the kinds a file name gives a job, and
// the job information and item members stored in the document.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <json/reader.h>
#include <json/value.h>

#include "estimating/job.h"
#include "estimating/job_files.h"
#include "job_test_support.h"
#include "testkit/json_text.h"
#include "testkit/temp_dir.h"

namespace Norvane::Estimating {
namespace {

namespace fs = std::filesystem;
using jobtest::ForeignHolder;
using jobtest::HostName;
using testkit::ParseJson;
using jobtest::LockLine;
using jobtest::LockOf;

// A job with one item and just five distinct members at the top level, two of them format and
// version. Leaving out kind, estimating and the newer item members lets a test see their defaults,
// and the exact bytes serve to show later that a file was not rewritten.
constexpr std::string_view kTodaysJob = R"({"format":"costra-job","version":1,"description1":"Kitchen",
  "items":[{"id":4,"code":"W-1","description":"Wall","quantity":2.5}]})";


// Copies each char to one wchar_t without decoding, so the result is right for ASCII text alone.
// That is enough for the lock holder strings it builds here.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// GoogleTest builds a new fixture object for each test, so each one gets its own temporary folder
// and the same file names can be reused without clashes.
class JobLifecycle : public ::testing::Test {
 protected:
  fs::path Path(const std::string& name) const { return dir_.path() / name; }
  fs::path Write(const std::string& name, std::string_view bytes) const { return dir_.WriteFile(name, bytes); }

  testkit::TempDir dir_;
};

// --- The document's members ---------------------------------------------------

TEST_F(JobLifecycle, ADocumentOfTodayLoadsWithEveryNewMemberAtItsDefault) {
  MerrowJob job;
  ASSERT_EQ(job.load(Write("a.zqj", kTodaysJob)), JobStatus::kOk) << job.errorText();
  const JobInfo& info = job.info();
  EXPECT_EQ(info.kind, kOrdinaryJob);
  EXPECT_FALSE(info.estimating);
  EXPECT_EQ(info.job_type, 0);
  EXPECT_EQ(info.estimate_number, 0);
  // at() throws when the list is empty, so a job that loaded without its item fails the test
  // instead of reading past the end.
  const ItemStruct& item = *job.items().at(0);
  EXPECT_EQ(item.add_flag, 0);
  // This default is 1, not 0. A reader must therefore treat an absent member as 1, and a stored 0
  // has to be written out; the round trip below uses 0 for that reason.
  EXPECT_EQ(item.takeoff_dialog_flag, 1);
  EXPECT_FALSE(item.has_pattern || item.catalogue || item.isSubAssembly());
  EXPECT_EQ(item.unit_rate, 0);
  EXPECT_TRUE(job.objects(JobObjectKind::kZone).empty());

  // Saved again, it keeps the shape it had: no member at its default is written.
  ASSERT_EQ(job.save(), JobStatus::kOk) << job.errorText();
  const Json::Value disk = ParseJson(testkit::ReadFile(job.file()));
  // JsonCpp returns member names sorted, so the expected list is alphabetical and not in file
  // order. description2 appears although the loaded text had none: it is written even when empty.
  EXPECT_EQ(disk.getMemberNames(), (std::vector<std::string>{"description1", "description2", "format", "items", "version"}));
  EXPECT_EQ(disk["items"][0].getMemberNames(), (std::vector<std::string>{"code", "description", "id", "quantity"}));
}

TEST_F(JobLifecycle, EveryNewMemberSurvivesASaveAndALoad) {
  MerrowJob job;
  // The values here and in the items below differ from the defaults checked above, so a member
  // that was dropped on save or ignored on load would show up as a mismatch.
  job.createNew(JobInfo{.description1 = L"Plant", .kind = kJobToRedevelop, .estimating = true, .job_type = 258,
                        .estimate_number = 41});
  ItemStruct part{.code = L"P", .quantity = 2, .unit_rate = 3};
  // A part inside a part: PP sits in P, which sits in item A, so writing and reading must both
  // recurse rather than handle one level.
  part.parts.push_back(ItemStruct{.code = L"PP", .catalogue = true});
  // Added before the assembly because addItem hands out the id that the assembly's sub_items will
  // refer to.
  const std::uint64_t sub = job.addItem(ItemStruct{.code = L"S", .quantity = 1}).id;
  ItemStruct item{.code = L"A", .description = L"Assembly", .quantity = 4, .add_flag = 7, .takeoff_dialog_flag = 0,
                  .has_pattern = true, .catalogue = true, .nested_parts = 3, .unit_rate = 1.25, .cost = 5};
  // 99 is put in without an item made for it. The list must come back as it was, with no entry
  // dropped for want of a match.
  item.sub_items = {sub, 99};
  item.parts = {part};
  // The id is kept to find the item after loading, so ids must survive the round trip as well.
  const std::uint64_t id = job.addItem(item).id;
  job.addObject(JobObjectKind::kZone, L"North");
  // The euro sign lies outside ASCII, so the name comes back equal only if the wide text is
  // encoded and decoded properly on its way through the file.
  job.addObject(JobObjectKind::kServiceLine, L"Gas \u20ac");
  ASSERT_EQ(job.save(Path("a.zqj")), JobStatus::kOk) << job.errorText();
  // Closing first means that what is checked afterwards comes from the file and not from memory.
  job.closeJob();

  ASSERT_EQ(job.load(Path("a.zqj")), JobStatus::kOk) << job.errorText();
  EXPECT_EQ(job.info().kind, kJobToRedevelop);
  EXPECT_TRUE(job.info().estimating);
  EXPECT_EQ(job.info().job_type, 258);
  EXPECT_EQ(job.info().estimate_number, 41);
  const ItemStruct* read = job.find(id);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->add_flag, 7);
  EXPECT_EQ(read->takeoff_dialog_flag, 0);
  EXPECT_TRUE(read->has_pattern && read->catalogue);
  EXPECT_EQ(read->nested_parts, 3);
  // 1.25 has an exact binary form, so comparing for equality is sound as long as the number is
  // stored without rounding.
  EXPECT_EQ(read->unit_rate, 1.25);
  EXPECT_EQ(read->cost, 5);
  EXPECT_EQ(read->sub_items, (std::vector<std::uint64_t>{sub, 99}));
  ASSERT_EQ(read->parts.size(), 1u);
  EXPECT_EQ(read->parts[0].unit_rate, 3);
  ASSERT_EQ(read->parts[0].parts.size(), 1u);
  EXPECT_TRUE(read->parts[0].parts[0].catalogue);
  EXPECT_EQ(job.objects(JobObjectKind::kZone), std::vector<std::wstring>{L"North"});
  EXPECT_EQ(job.objects(JobObjectKind::kServiceLine), std::vector<std::wstring>{L"Gas \u20ac"});
  // No shell was added, so this shows that objects of the other kinds do not turn up under the
  // wrong one.
  EXPECT_TRUE(job.objects(JobObjectKind::kShell).empty());
}

TEST_F(JobLifecycle, PartsNestedTooDeepToReadBackAreNotSaved) {
  MerrowJob job;
  job.createNew({});
  ItemStruct deep{.code = L"leaf"};
  // Each pass wraps the previous item as the single part of a new one. After 15 passes the leaf
  // lies 15 levels below the outermost item, one more than the 14 allowed. Assigning to deep again
  // makes it usable after the move.
  for (int level = 0; level < 15; ++level) {
    ItemStruct outer{.code = L"level"};
    outer.parts.push_back(std::move(deep));
    deep = std::move(outer);
  }
  job.addItem(deep);
  EXPECT_EQ(job.save(Path("a.zqj")), JobStatus::kInvalid);
  EXPECT_NE(job.errorText().find("nest more than 14 deep"), std::string::npos) << job.errorText();
  // The refusal must come before anything appears under the job's name; otherwise a file that
  // cannot be loaded would be left there.
  EXPECT_FALSE(fs::exists(Path("a.zqj")));
}

// Rows may leave out kind and estimating, which then expect an ordinary job that is not for
// estimating. The name also becomes part of the test's name, so it must be unique and made of
// letters, digits or underscores.
struct KindCase {
  const char* name;
  const char* file;
  int kind = kOrdinaryJob;
  bool estimating = false;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// KindCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const KindCase& row, std::ostream* out) { *out << row.name; }

class JobKindsByName : public JobLifecycle, public ::testing::WithParamInterface<KindCase> {};

TEST_P(JobKindsByName, FollowTheFileOpened) {
  MerrowJob job;
  // The bytes are the same for each row and hold neither member, so the file name alone decides
  // the kind and the estimating flag.
  ASSERT_EQ(job.load(Write(GetParam().file, kTodaysJob)), JobStatus::kOk) << job.errorText();
  EXPECT_EQ(job.info().kind, GetParam().kind);
  EXPECT_EQ(job.info().estimating, GetParam().estimating);
}

// The suffix is matched without regard to case: A.ZQT is a template just as a.zqt is. Estimating
// is a flag beside the kind, so a .tkj file is still of kind 0.
INSTANTIATE_TEST_SUITE_P(Job, JobKindsByName,
                         ::testing::Values(KindCase{.name = "FamilyJob", .file = "a.zqj", .kind = 0, .estimating = false},
                                           KindCase{.name = "Template", .file = "a.zqt", .kind = 1, .estimating = false},
                                           KindCase{.name = "TemplateInCapitals", .file = "A.ZQT", .kind = 1},
                                           KindCase{.name = "EstimatingJob", .file = "a.tkj", .kind = 0, .estimating = true},
                                           KindCase{.name = "EstimatingInCapitals", .file = "a.TkJ", .estimating = true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(JobLifecycle, AJobFromATemplateSavedAsAJobOfItsOwnIsOrdinary) {
  MerrowJob job;
  const fs::path file = Write("base.zqt", kTodaysJob);
  ASSERT_EQ(job.load(file), JobStatus::kOk);
  ASSERT_EQ(job.save(Path("mine.zqj")), JobStatus::kOk) << job.errorText();
  EXPECT_EQ(job.info().kind, kOrdinaryJob);
  // The new name puts the kind back to its default, and members at their default are left out of
  // the document.
  EXPECT_FALSE(ParseJson(testkit::ReadFile(Path("mine.zqj"))).isMember("kind"));
  // Saving under another name must leave the template byte for byte as it was.
  EXPECT_EQ(testkit::ReadFile(file), kTodaysJob);
}

// --- New job names ----------------------------------------------------------------

struct NameCase {
  const char* name;
  std::vector<const char*> jobs{};     // files in the job folder
  std::vector<const char*> backups{};  // files in the backup folder
  // Has no default, so each row must set it; the comparison would otherwise read through a null
  // pointer.
  const wchar_t* expected;
};

void PrintTo(const NameCase& row, std::ostream* out) { *out << row.name; }

class UniqueJobNames : public JobLifecycle, public ::testing::WithParamInterface<NameCase> {};

TEST_P(UniqueJobNames, SkipEveryNameTakenByAJobOrABackup) {
  fs::create_directory(Path("jobs"));
  fs::create_directory(Path("backup"));
  // The files are empty, so a name counts as taken by its presence alone, whatever the file holds.
  for (const char* name : GetParam().jobs) Write(std::string("jobs/") + name, "");
  for (const char* name : GetParam().backups) Write(std::string("backup/") + name, "");
  EXPECT_EQ(MerrowJob::uniqueJobName(Path("jobs"), Path("backup")), GetParam().expected);
}

// The lowest free number wins: with 0001 and 0003 taken the answer is 0002, not 0004. A lock
// counts only when a job suffix stands before .lock. A backup may carry a dash and 16 hex digits
// after the name, in either case; a hash ending in g, or the three digits of abc, does not match,
// so those leave JOB0001 free.
INSTANTIATE_TEST_SUITE_P(
    Job, UniqueJobNames,
    ::testing::Values(
        NameCase{.name = "EmptyFolders", .expected = L"JOB0001"},
        NameCase{.name = "AFamilyJob", .jobs = {"JOB0001.zqj"}, .expected = L"JOB0002"},
        NameCase{.name = "AnotherCase", .jobs = {"job0001.TKJ"}, .expected = L"JOB0002"},
        NameCase{.name = "EveryJobKind", .jobs = {"JOB0001.rej", "JOB0002.zqt", "JOB0003.tkj"}, .expected = L"JOB0004"},
        NameCase{.name = "AGap", .jobs = {"JOB0001.zqj", "JOB0003.zqj"}, .expected = L"JOB0002"},
        NameCase{.name = "OtherFilesDoNotCount", .jobs = {"JOB0001.txt", "JOB0001.zqb"}, .expected = L"JOB0001"},
        NameCase{.name = "ABackup", .backups = {"JOB0001.zqb"}, .expected = L"JOB0002"},
        NameCase{.name = "ABackupAndAJob", .jobs = {"JOB0002.zqj"}, .backups = {"job0001.ZQB"}, .expected = L"JOB0003"},
        NameCase{.name = "ALockFile", .jobs = {"JOB0001.zqj.lock"}, .expected = L"JOB0002"},
        NameCase{.name = "ALockOfEveryJobKind",
                 .jobs = {"job0001.TKJ.LOCK", "JOB0002.zqt.lock", "JOB0003.rej.lock"},
                 .expected = L"JOB0004"},
        NameCase{.name = "OtherLocksDoNotCount",
                 .jobs = {"JOB0001.lock", "JOB0001.txt.lock", "JOB0001.zqb.lock", "JOB0001.zqj.lock.bak"},
                 .expected = L"JOB0001"},
        NameCase{.name = "ABackupNamedWithItsPathsHash",
                 .backups = {"JOB0001-0123456789abcdef.zqb", "job0002-0123456789ABCDEF.zqb"},
                 .expected = L"JOB0003"},
        NameCase{.name = "ABackupOfAnotherName",
                 .backups = {"JOB0001X-0123456789abcdef.zqb", "JOB0001-0123456789abcdeg.zqb", "JOB0001-abc.zqb"},
                 .expected = L"JOB0001"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(JobLifecycle, MissingFoldersHoldNoNamesAndAFullFolderHasNoneFree) {
  // A folder that does not exist is treated as an empty one, not as an error.
  EXPECT_EQ(MerrowJob::uniqueJobName(Path("none"), Path("none either")), L"JOB0001");
  fs::create_directory(Path("jobs"));
  // Four digits end at 9999, so this takes each number the name pattern can hold.
  for (int number = 1; number <= 9999; ++number) {
    char name[32];
    std::snprintf(name, sizeof name, "jobs/JOB%04d.zqj", number);
    Write(name, "");
  }
  // An empty name is how the caller learns that no number is free. The empty backup path is
  // accepted and adds no names.
  EXPECT_EQ(MerrowJob::uniqueJobName(Path("jobs"), {}), L"");
}

// Another program's new job, not saved yet, is only its held lock file.
TEST_F(JobLifecycle, ANewJobPassesOverANameAnotherProgramsNewJobHolds) {
  fs::create_directory(Path("jobs"));
  const ForeignHolder holder(LockOf(Path("jobs/JOB0001.zqj")), LockLine("ann", HostName(), 1));
  ASSERT_TRUE(holder.held());
  MerrowJob job;
  job.prepareNewJob({}, Path("jobs"), Path("backup"));
  // No JOB0001 job file exists, so the lock file by itself must be what moves the number on.
  EXPECT_EQ(job.info().file, Path("jobs") / "JOB0002.zqj");
  // The info passed in is the job's own, as filled by prepareNewJob; this is the usual order of
  // preparing a name and then creating the job under it.
  EXPECT_EQ(job.newJob(job.info()), JobStatus::kOk) << job.errorText();
}

TEST_F(JobLifecycle, PreparingANewJobNamesItInTheStartFolderOrElseTheJobFolder) {
  fs::create_directory(Path("start"));
  fs::create_directory(Path("jobs"));
  fs::create_directory(Path("backup"));
  Write("start/JOB0001.zqj", "");
  Write("backup/JOB0002.zqb", "");
  MerrowJob scratch;
  scratch.info().description1 = L"left over";
  scratch.prepareNewJob(Path("start"), Path("jobs"), Path("backup"));
  // The start folder holds 0001 and the backup folder 0002, so 0003 is the first number free in
  // both.
  EXPECT_EQ(scratch.info().file, Path("start") / "JOB0003.zqj");
  EXPECT_EQ(scratch.info().description1, L"");
  EXPECT_FALSE(scratch.isOpen());

  scratch.info().estimating = true;
  scratch.info().job_type = 257;
  scratch.prepareNewJob({}, Path("jobs"), Path("backup"));
  // With no start folder the job folder is used. Neither it nor the backup folder holds 0001, and
  // the one in the start folder no longer matters. The suffix follows the estimating flag set
  // above, which, like job_type, survives the preparation while the description is cleared.
  EXPECT_EQ(scratch.info().file, Path("jobs") / "JOB0001.tkj");
  EXPECT_EQ(scratch.info().job_type, 257);
  // Preparing picks a name without reserving it: no job file or lock is made until newJob is
  // called.
  EXPECT_TRUE(fs::is_empty(Path("jobs")));
}

// --- New jobs and their locks ---------------------------------------------------------

TEST_F(JobLifecycle, ANewJobHoldsTheLockOfItsFileAndWritesItOnlyWhenSaved) {
  MerrowJob job;
  ASSERT_EQ(job.newJob(JobInfo{.description1 = L"New", .file = Path("JOB0001.tkj")}), JobStatus::kOk)
      << job.errorText();
  EXPECT_TRUE(job.isOpen());
  EXPECT_TRUE(job.isEmpty());
  EXPECT_FALSE(job.anyDrawable());
  EXPECT_TRUE(job.isLocked());
  // The caller did not set this flag; it follows from the .tkj suffix.
  EXPECT_TRUE(job.info().estimating);
  EXPECT_EQ(job.file(), Path("JOB0001.tkj"));
  // Until the first save the lock file is the only trace of the job on disk.
  EXPECT_FALSE(fs::exists(Path("JOB0001.tkj")));
  EXPECT_EQ(ParseJson(testkit::ReadFile(LockOf(Path("JOB0001.tkj"))))["pid"].asInt64(), ::getpid());

  MerrowJob other;
  // Both jobs live in one process, so the lock has to keep apart job objects and not just
  // processes.
  EXPECT_EQ(other.newJob(JobInfo{.file = Path("JOB0001.tkj")}), JobStatus::kLocked);

  job.addItem(ItemStruct{.code = L"A"});
  EXPECT_TRUE(job.anyDrawable());
  ASSERT_EQ(job.save(), JobStatus::kOk) << job.errorText();
  EXPECT_EQ(ParseJson(testkit::ReadFile(Path("JOB0001.tkj")))["description1"].asString(), "New");
}

TEST_F(JobLifecycle, ANewJobWhoseLockSomeoneHoldsLeavesTheOpenJobAlone) {
  const fs::path open = Write("open.zqj", kTodaysJob);
  const ForeignHolder holder(LockOf(Path("new.zqj")), LockLine("ann", HostName(), 1));
  ASSERT_TRUE(holder.held());
  MerrowJob job;
  ASSERT_EQ(job.load(open), JobStatus::kOk);
  EXPECT_EQ(job.newJob(JobInfo{.file = Path("new.zqj")}), JobStatus::kLocked);
  // After a refusal the holder reported is that of the file asked for, although the job still open
  // is another one.
  EXPECT_EQ(job.lockHolder(), Wide("ann@" + HostName() + " pid 1"));
  EXPECT_EQ(job.file(), open);
  // The lock for the new name has to be won before the open job is given up, or a refusal would
  // cost the user the items already loaded.
  EXPECT_EQ(job.items().size(), 1u);
  EXPECT_TRUE(job.isLocked());
}

TEST_F(JobLifecycle, ANewJobWithoutAFileNeedsNoLock) {
  MerrowJob job;
  ASSERT_EQ(job.load(Write("open.zqj", kTodaysJob)), JobStatus::kOk);
  ASSERT_EQ(job.newJob(JobInfo{.description1 = L"Unnamed"}), JobStatus::kOk);
  EXPECT_TRUE(job.file().empty());
  // An open job without a file has nothing to lock, and that counts as locked. The lock of the job
  // it replaced is released, as the next check shows.
  EXPECT_TRUE(job.isLocked());
  EXPECT_FALSE(fs::exists(LockOf(Path("open.zqj"))));
  // There is no name to write to, so the save is refused; a file name must be set first.
  EXPECT_EQ(job.save(), JobStatus::kNotFound);
}

// What already stands at a new job's name.
enum class Standing { kJobFile, kEmptyFile, kFolder, kLinkToAJob, kDanglingLink, kTheOpenJobsOwnFile };

struct ExistingCase {
  const char* name;
  Standing standing;
};

void PrintTo(const ExistingCase& row, std::ostream* out) { *out << row.name; }

class NewJobOverAName : public JobLifecycle, public ::testing::WithParamInterface<ExistingCase> {};

// A new job bound to a file that exists would be saved over it.
TEST_P(NewJobOverAName, ThatExistsIsRefusedAndTheOpenJobStays) {
  const fs::path open = Write("open.zqj", kTodaysJob);
  fs::path taken = Path("JOB0001.zqj");
  switch (GetParam().standing) {
    case Standing::kJobFile: Write("JOB0001.zqj", kTodaysJob); break;
    case Standing::kEmptyFile: Write("JOB0001.zqj", ""); break;
    case Standing::kFolder: fs::create_directory(taken); break;
    // Exists follows links, so a plain existence test would report the dangling link below as
    // free. The refusal has to consider the link itself and not only its target.
    case Standing::kLinkToAJob: fs::create_symlink(open, taken); break;
    case Standing::kDanglingLink: fs::create_symlink(Path("gone.zqj"), taken); break;
    case Standing::kTheOpenJobsOwnFile: taken = open; break;
  }
  // Only regular files can be compared by content; a folder or a dangling link gives an empty
  // string that is not used later. The test follows links, so for the link to a job this reads
  // open.zqj through it.
  const std::string before = fs::is_regular_file(taken) ? testkit::ReadFile(taken) : "";
  MerrowJob job;
  ASSERT_EQ(job.load(open), JobStatus::kOk) << job.errorText();

  EXPECT_EQ(job.newJob(JobInfo{.description1 = L"New", .file = taken}), JobStatus::kInvalid);
  EXPECT_NE(job.errorText().find(taken.string()), std::string::npos) << job.errorText();
  EXPECT_NE(job.errorText().find("a job file of this name exists already"), std::string::npos) << job.errorText();
  EXPECT_EQ(job.file(), open);
  EXPECT_EQ(job.info().description1, L"Kitchen");
  EXPECT_EQ(job.items().size(), 1u);
  EXPECT_TRUE(job.isLocked());
  if (fs::is_regular_file(taken)) {
    EXPECT_EQ(testkit::ReadFile(taken), before);
  }
  // The open job rightly holds the lock of its own file, so that case is left out. For the other
  // names a refused call must leave no lock file behind.
  if (taken != open) {
    EXPECT_FALSE(fs::exists(LockOf(taken)));
  }
}

INSTANTIATE_TEST_SUITE_P(Job, NewJobOverAName,
                         ::testing::Values(ExistingCase{.name = "AJobFile", .standing = Standing::kJobFile},
                                           ExistingCase{.name = "AnEmptyFile", .standing = Standing::kEmptyFile},
                                           ExistingCase{.name = "AFolder", .standing = Standing::kFolder},
                                           ExistingCase{.name = "ALinkToAJob", .standing = Standing::kLinkToAJob},
                                           ExistingCase{.name = "ADanglingLink", .standing = Standing::kDanglingLink},
                                           ExistingCase{.name = "TheOpenJobsOwnFile",
                                                        .standing = Standing::kTheOpenJobsOwnFile}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(JobLifecycle, ANewJobOverTheOpenNewJobsOwnNameTakesItsLockAnew) {
  MerrowJob job;
  ASSERT_EQ(job.newJob(JobInfo{.description1 = L"First", .file = Path("JOB0001.zqj")}), JobStatus::kOk);
  job.addItem(ItemStruct{.code = L"A"});
  // The same object already holds this lock, so its own hold must not count as someone else's; a
  // second job object would get kLocked. The name is still free on disk because the first job was
  // never saved, and its item is dropped.
  ASSERT_EQ(job.newJob(JobInfo{.description1 = L"Second", .file = Path("JOB0001.zqj")}), JobStatus::kOk)
      << job.errorText();
  EXPECT_TRUE(job.isEmpty());
  EXPECT_EQ(job.info().description1, L"Second");
  EXPECT_TRUE(job.isLocked());
  EXPECT_FALSE(fs::exists(Path("JOB0001.zqj")));
}

TEST_F(JobLifecycle, IsLockedAsksTheDiskEachTime) {
  const fs::path file = Write("a.zqj", kTodaysJob);
  MerrowJob job;
  ASSERT_EQ(job.load(file), JobStatus::kOk);
  ASSERT_TRUE(job.isLocked());
  // Takes the lock file away behind the job's back. A remembered flag would still say locked, so
  // the answer must come from the disk.
  fs::remove(LockOf(file));
  EXPECT_FALSE(job.isLocked());
  {
    // Another holder's lock file in place of ours.
    const ForeignHolder holder(LockOf(file), LockLine("ann", HostName(), 1));
    ASSERT_TRUE(holder.held());
    EXPECT_FALSE(job.isLocked());
    EXPECT_EQ(job.lock(), JobStatus::kLocked);
    EXPECT_EQ(job.lockHolder(), Wide("ann@" + HostName() + " pid 1"));
  }
  // Its holder gone, the lock is ours to take again.
  ASSERT_EQ(job.lock(), JobStatus::kOk) << job.errorText();
  EXPECT_TRUE(job.isLocked());
  MerrowJob other;
  // Shows that the lock taken again really keeps others out, beyond what the job says of itself.
  EXPECT_EQ(other.load(file), JobStatus::kLocked);
}

TEST_F(JobLifecycle, UnlockingKeepsTheJobOpenAndLetsAnotherTakeIt) {
  const fs::path file = Write("a.zqj", kTodaysJob);
  MerrowJob job;
  ASSERT_EQ(job.load(file), JobStatus::kOk);
  job.unlock();
  EXPECT_TRUE(job.isOpen());
  EXPECT_FALSE(job.isLocked());
  EXPECT_FALSE(fs::exists(LockOf(file)));
  {
    // The inner scope ends this job's life, which releases its lock; the save further down depends
    // on that.
    MerrowJob other;
    ASSERT_EQ(other.load(file), JobStatus::kOk);
    EXPECT_EQ(job.lock(), JobStatus::kLocked);
    // Saving needs the lock, so a job that gave it up cannot write over the file while another has
    // it open.
    EXPECT_EQ(job.save(), JobStatus::kLocked);
  }
  // Saving takes the lock the job gave up.
  job.info().description2 = L"after";
  ASSERT_EQ(job.save(), JobStatus::kOk) << job.errorText();
  EXPECT_TRUE(job.isLocked());
}

TEST_F(JobLifecycle, ARenameInMemoryMovesNothingUntilSaved) {
  const fs::path file = Write("a.zqj", kTodaysJob);
  MerrowJob job;
  ASSERT_EQ(job.load(file), JobStatus::kOk);
  // Changes the name and the flags that follow from it, in memory only.
  job.parseJobFilename(Path("b.tkj"));
  EXPECT_EQ(job.file(), Path("b.tkj"));
  EXPECT_TRUE(job.info().estimating);
  // The question is now about b.tkj, whose lock is not held, while the lock of a.zqj stays in
  // place until the save has moved the job over.
  EXPECT_FALSE(job.isLocked());
  EXPECT_TRUE(fs::exists(LockOf(file)));
  EXPECT_FALSE(fs::exists(Path("b.tkj")));
  EXPECT_FALSE(fs::exists(LockOf(Path("b.tkj"))));

  ASSERT_EQ(job.save(), JobStatus::kOk) << job.errorText();
  EXPECT_TRUE(job.isLocked());
  EXPECT_TRUE(fs::exists(Path("b.tkj")));
  EXPECT_FALSE(fs::exists(LockOf(file)));
  // The save writes to the new name and leaves the old job file standing unchanged; just its lock
  // goes.
  EXPECT_EQ(testkit::ReadFile(file), kTodaysJob);
}

TEST_F(JobLifecycle, LockingWithoutAJobOrAFileSaysWhy) {
  MerrowJob job;
  // The two statuses tell the cases apart: kNotOpen when there is no job, kNotFound when a job is
  // open but has no file. With no job open isLocked is false, unlike for an open job without a
  // name.
  EXPECT_EQ(job.lock(), JobStatus::kNotOpen);
  EXPECT_FALSE(job.isLocked());
  job.createNew({});
  EXPECT_EQ(job.lock(), JobStatus::kNotFound);
}

}  // namespace
}  // namespace Norvane::Estimating
