// Job backups: written beside nothing the job owns, listed newest first,
// restored as the job they were taken of with its lock.
#include "estimating/job_backups.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "estimating/job.h"
#include "job_test_support.h"
#include "testkit/temp_dir.h"

namespace Norvane::Estimating {
namespace {

namespace fs = std::filesystem;
using jobtest::ForeignHolder;
using jobtest::HostName;
using jobtest::LockLine;
using jobtest::LockOf;

// Takes jobs through backup, listing, restore and removal, with the job files in a temporary
// folder and the backups in a subfolder of it. SaveJob leaves a job open, locked and ready for
// backupJob; closing it releases the lock so that another MerrowJob can restore the backup found
// by checkForBackups. Further tests hold locks from outside, plant files that are no backups, and
// give two jobs names that could clash. They check the status and also what was left on disk and
// in the open job.
constexpr wchar_t kMarker[] = L"(recovered)";

class JobBackups : public ::testing::Test {
 protected:
  fs::path Jobs() const { return dir_.path(); }
  // The fixture only names this folder. The first successful backupJob creates it, so tests that
  // plant files before that must create it themselves.
  fs::path Backups() const { return dir_.path() / "backup"; }

  // A job saved as `name` with one item, its backup folder set.
  void SaveJob(MerrowJob& job, const std::string& name, const std::wstring& description) {
    // A name may hold a subfolder, such as a/JOB0001.zqj, which has to exist before the save.
    fs::create_directories((Jobs() / name).parent_path());
    job.createNew(JobInfo{.description1 = description, .description2 = L"rev A", .estimate_number = 12});
    job.addItem(ItemStruct{.code = L"W", .quantity = 2});
    job.addObject(JobObjectKind::kZone, L"Z1");
    // ASSERT_ macros return from the function they stand in, so a failure here leaves the helper
    // while the calling test runs on.
    ASSERT_EQ(job.save(Jobs() / name), JobStatus::kOk) << job.errorText();
    job.setBackupFolder(Backups());
  }

  // The job's backup as it was named before names carried a hash of the job's path.
  fs::path BackUpUnderTheOldName(MerrowJob& job) {
    // The old scheme used the stem alone, so JOB0001.zqj in whatever folder gave
    // backup/JOB0001.zqb.
    const fs::path old = Backups() / (job.file().stem().string() + ".zqb");
    // EXPECT_ is needed here because ASSERT_ macros don't compile in a function that returns a
    // value.
    EXPECT_EQ(job.backupJob(), JobStatus::kOk) << job.errorText();
    // Only the name changes; the contents still record the path of the job they were taken of.
    fs::rename(job.backupPath(), old);
    return old;
  }

  testkit::TempDir dir_;
};

TEST_F(JobBackups, ABackupRestoresAsTheJobWithAMarkerAndItsLock) {
  MerrowJob job;
  SaveJob(job, "JOB0001.zqj", L"Kitchen");
  // The bytes are read before the unsaved item goes in, to show below that the backup didn't write
  // to the job file.
  const std::string saved = testkit::ReadFile(job.file());
  job.addItem(ItemStruct{.code = L"UNSAVED", .quantity = 5});
  // The path follows from the job's file and the backup folder, so it is known before a backup
  // exists. It is kept because the job is closed before the path is compared.
  const fs::path backup = job.backupPath();
  EXPECT_EQ(backup.parent_path(), Backups());
  EXPECT_TRUE(std::regex_match(backup.filename().string(), std::regex("JOB0001-[0-9a-f]{16}\\.zqb"))) << backup;
  ASSERT_EQ(job.backupJob(), JobStatus::kOk) << job.errorText();
  // Backing up is no save: the job file is as it was and the job still needs saving.
  EXPECT_EQ(testkit::ReadFile(job.file()), saved);
  EXPECT_TRUE(job.modified());
  // The mask 077 picks the permission bits of group and others: mode 0600 gives 0, while 0640
  // would give 040.
  EXPECT_EQ(testkit::ModeBits(job.backupPath()) & 077, 0u);
  // Closing gives up the lock, which the restore below has to take, and leaves the backup in
  // place.
  job.closeJob();

  const std::vector<BackupJobEntry> found = checkForBackups(Backups());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].backup_file, backup);
  EXPECT_EQ(found[0].job_file, Jobs() / "JOB0001.zqj");
  EXPECT_EQ(found[0].description1, L"Kitchen");
  EXPECT_EQ(found[0].description2, L"rev A");

  MerrowJob restored;
  restored.setBackupFolder(Backups());
  ASSERT_EQ(restored.loadBackup(found[0].backup_file, kMarker), JobStatus::kOk) << restored.errorText();
  EXPECT_EQ(restored.file(), Jobs() / "JOB0001.zqj");
  // The marker is appended to the second description after a space.
  EXPECT_EQ(restored.info().description2, L"rev A (recovered)");
  EXPECT_EQ(restored.info().estimate_number, 12);
  // The restored contents aren't in the job file yet, so the job counts as unsaved.
  EXPECT_TRUE(restored.modified());
  EXPECT_TRUE(restored.isLocked());
  ASSERT_EQ(restored.items().size(), 2u);
  EXPECT_EQ(restored.items()[1]->code, L"UNSAVED");
  EXPECT_EQ(restored.objects(JobObjectKind::kZone), std::vector<std::wstring>{L"Z1"});
  // A second MerrowJob being turned away shows that the lock is really on the job file and not
  // just a flag in the restored object.
  MerrowJob other;
  EXPECT_EQ(other.load(Jobs() / "JOB0001.zqj"), JobStatus::kLocked);

  EXPECT_EQ(restored.backupPath(), backup) << "the name is the same in every run";
  restored.removeBackupJob();
  EXPECT_FALSE(fs::exists(backup));
  EXPECT_TRUE(checkForBackups(Backups()).empty());
}

TEST_F(JobBackups, ARestoreWhoseJobSomeoneHoldsIsRefusedAndTheOpenJobStays) {
  MerrowJob job;
  SaveJob(job, "JOB0001.zqj", L"Kitchen");
  ASSERT_EQ(job.backupJob(), JobStatus::kOk) << job.errorText();
  job.closeJob();
  // The lock is held on the original job file and not on the backup, since a restore reopens the
  // job under its own path.
  const ForeignHolder holder(LockOf(Jobs() / "JOB0001.zqj"), LockLine("ann", HostName(), 1));
  ASSERT_TRUE(holder.held());

  MerrowJob open;
  SaveJob(open, "JOB0002.zqj", L"Open");
  EXPECT_EQ(open.loadBackup(checkForBackups(Backups()).at(0).backup_file, kMarker), JobStatus::kLocked);
  const std::string named = "ann@" + HostName() + " pid 1";
  // Each char is widened on its own, which gives the right text for ASCII names.
  EXPECT_EQ(open.lockHolder(), std::wstring(named.begin(), named.end()));
  // The lock of the backup's job must be had before anything of the open job is given up;
  // otherwise the refusal would cost the user JOB0002 and its lock.
  EXPECT_EQ(open.file(), Jobs() / "JOB0002.zqj");
  EXPECT_EQ(open.info().description1, L"Open");
  EXPECT_TRUE(open.isLocked());
}

TEST_F(JobBackups, ARestoreOfTheOpenJobsOwnBackupReplacesIt) {
  MerrowJob job;
  SaveJob(job, "JOB0001.zqj", L"Kitchen");
  // This change is never saved, so finding it after the restore shows that the contents came from
  // the backup and not from the job file.
  job.info().description1 = L"Changed";
  ASSERT_EQ(job.backupJob(), JobStatus::kOk) << job.errorText();
  // The job already holds the lock that the restore needs. Its own lock must not count as someone
  // else's, and it must still be held afterwards.
  ASSERT_EQ(job.loadBackup(job.backupPath(), kMarker), JobStatus::kOk) << job.errorText();
  EXPECT_EQ(job.info().description1, L"Changed");
  EXPECT_TRUE(job.isLocked());
}

TEST_F(JobBackups, BackupsThatCannotBeTakenSayWhy) {
  MerrowJob job;
  // Two different reasons are told apart: no job is open at all, or, below, a new job has no file
  // yet and so no backup path can be formed.
  EXPECT_EQ(job.backupJob(), JobStatus::kNotOpen);
  job.createNew({});
  job.setBackupFolder(Backups());
  EXPECT_TRUE(job.backupPath().empty());
  EXPECT_EQ(job.backupJob(), JobStatus::kNotFound);
  // Setting the folder and failing to back up must not create it.
  EXPECT_FALSE(fs::exists(Backups()));
}

TEST_F(JobBackups, TheListSkipsWhatIsNoBackupAndPutsTheNewestFirst) {
  fs::create_directories(Backups());
  const auto now = fs::file_time_type::clock::now();
  // The numbers are ages in hours. They are out of step with the names, so neither name order nor
  // order of creation can pass for newest first: the expected order is 1, 2, 3 hours, or JOB0002,
  // JOB0003, JOB0001.
  const std::pair<const char*, int> jobs[] = {{"JOB0001.zqj", 3}, {"JOB0002.zqj", 1}, {"JOB0003.zqj", 2}};
  std::vector<fs::path> backups;
  for (const auto& [name, hours_ago] : jobs) {
    MerrowJob job;
    // The first seven characters, without the extension, become the description by which the
    // listing is checked.
    SaveJob(job, name, std::wstring(name, name + 7));
    ASSERT_EQ(job.backupJob(), JobStatus::kOk) << job.errorText();
    // The times are set by hand because files written one after another may end up with the same
    // time or too little between them.
    fs::last_write_time(job.backupPath(), now - std::chrono::hours(hours_ago));
    backups.push_back(job.backupPath());
  }
  // Forty bytes cut the document off in the middle, so it no longer parses.
  const std::string corrupt = testkit::ReadFile(backups[0]).substr(0, 40);
  testkit::TempDir& dir = dir_;
  dir.WriteFile("backup/BROKEN.zqb", corrupt);
  dir.WriteFile("backup/AJOB.zqj", testkit::ReadFile(Jobs() / "JOB0001.zqj"));  // a job, not a backup
  // Here the extension is right and the format inside is wrong, the reverse of the job file above.
  dir.WriteFile("backup/OTHER.zqb", R"({"format":"costra-job","version":1})");
  // The link leads to JOB0002's backup; if links were followed, that job would be listed twice.
  fs::create_symlink(backups[1], Backups() / "LINK.zqb");
  fs::create_directory(Backups() / "FOLDER.zqb");

  std::vector<std::wstring> listed;
  for (const BackupJobEntry& entry : checkForBackups(Backups())) listed.push_back(entry.description1);
  EXPECT_EQ(listed, (std::vector<std::wstring>{L"JOB0002", L"JOB0003", L"JOB0001"}));
  // A folder that doesn't exist gives an empty list, not an exception.
  EXPECT_TRUE(checkForBackups(dir_.path() / "missing").empty());
}

TEST_F(JobBackups, ACorruptBackupIsRefusedWithoutTouchingTheOpenJob) {
  fs::create_directories(Backups());
  // The document is complete except that "job_file" isn't an absolute path, and the message has to
  // name that member.
  const fs::path corrupt = dir_.WriteFile("backup/JOB0009.zqb", R"({"format":"costra-job-backup","version":1,
    "job_file":"relative.zqj","job":{"format":"costra-job","version":1}})");
  MerrowJob job;
  SaveJob(job, "JOB0001.zqj", L"Kitchen");
  EXPECT_EQ(job.loadBackup(corrupt, kMarker), JobStatus::kInvalid);
  EXPECT_NE(job.errorText().find("\"job_file\""), std::string::npos) << job.errorText();
  EXPECT_EQ(job.info().description1, L"Kitchen");
  EXPECT_TRUE(job.isLocked());
  // No lock file for the refused job may turn up in the job folder.
  EXPECT_FALSE(fs::exists(Jobs() / "relative.zqj.lock"));
}

// --- The restore mark ---------------------------------------------------------------

// The mark tells the user the job is restored and not saved yet; in the
// document it would pile up with every restore.
TEST_F(JobBackups, TheRestoreMarkStaysOutOfTheDocumentAndGoesWithTheFirstSave) {
  MerrowJob job;
  SaveJob(job, "JOB0001.zqj", L"Kitchen");
  ASSERT_EQ(job.backupJob(), JobStatus::kOk) << job.errorText();
  const fs::path backup = job.backupPath();
  job.closeJob();

  MerrowJob restored;
  restored.setBackupFolder(Backups());
  ASSERT_EQ(restored.loadBackup(backup, kMarker), JobStatus::kOk) << restored.errorText();
  ASSERT_EQ(restored.info().description2, L"rev A (recovered)");
  // This backup is taken while the marker is showing, and the listing must still give the plain
  // "rev A".
  ASSERT_EQ(restored.backupJob(), JobStatus::kOk) << restored.errorText();
  EXPECT_EQ(checkForBackups(Backups()).at(0).description2, L"rev A");
  // Another holder on the target's lock makes the save under a new name fail, so the marker can be
  // checked after a failed save.
  const ForeignHolder holder(LockOf(Jobs() / "held.zqj"), LockLine("ann", HostName(), 1));
  ASSERT_TRUE(holder.held());
  ASSERT_EQ(restored.save(Jobs() / "held.zqj"), JobStatus::kLocked);
  EXPECT_EQ(restored.info().description2, L"rev A (recovered)") << "a failed save is no save";

  ASSERT_EQ(restored.save(), JobStatus::kOk) << restored.errorText();
  EXPECT_EQ(restored.info().description2, L"rev A");
  // The backup is written again to the same path, which the last restore in this test uses after
  // the job has been saved and reopened.
  ASSERT_EQ(restored.backupJob(), JobStatus::kOk) << restored.errorText();
  restored.closeJob();
  MerrowJob reopened;
  ASSERT_EQ(reopened.load(Jobs() / "JOB0001.zqj"), JobStatus::kOk) << reopened.errorText();
  EXPECT_EQ(reopened.info().description2, L"rev A");
  // The lock has to be free again before the backup can be restored once more.
  reopened.closeJob();
  MerrowJob again;
  ASSERT_EQ(again.loadBackup(backup, kMarker), JobStatus::kOk) << again.errorText();
  // After a second round the marker appears once; had it been stored, the text would end in two of
  // them.
  EXPECT_EQ(again.info().description2, L"rev A (recovered)");
}

TEST_F(JobBackups, ADescriptionTheUserChangedAfterARestoreIsSavedAsTheyLeftIt) {
  MerrowJob job;
  SaveJob(job, "JOB0001.zqj", L"Kitchen");
  ASSERT_EQ(job.backupJob(), JobStatus::kOk) << job.errorText();
  ASSERT_EQ(job.loadBackup(job.backupPath(), kMarker), JobStatus::kOk) << job.errorText();
  // The user's text no longer is the marked one, so the save must neither restore "rev A" nor cut
  // anything off.
  job.info().description2 = L"rev B";
  ASSERT_EQ(job.save(), JobStatus::kOk) << job.errorText();
  job.closeJob();
  ASSERT_EQ(job.load(Jobs() / "JOB0001.zqj"), JobStatus::kOk) << job.errorText();
  EXPECT_EQ(job.info().description2, L"rev B");
}

// --- Jobs whose file names are alike --------------------------------------------------

struct AlikeCase {
  const char* name;
  const char* first;  // job files, relative to the job folder
  const char* second;
};

void PrintTo(const AlikeCase& row, std::ostream* out) { *out << row.name; }

// Deriving from JobBackups gives the rows the same folders and SaveJob.
class JobsOfAlikeNames : public JobBackups, public ::testing::WithParamInterface<AlikeCase> {};

TEST_P(JobsOfAlikeNames, KeepABackupEachAndRemoveOnlyTheirOwn) {
  MerrowJob first;
  SaveJob(first, GetParam().first, L"First");
  first.addItem(ItemStruct{.code = L"UNSAVED-FIRST", .quantity = 5});
  ASSERT_EQ(first.backupJob(), JobStatus::kOk) << first.errorText();  // the first job's only copy of its work
  MerrowJob second;
  SaveJob(second, GetParam().second, L"Second");
  ASSERT_EQ(second.backupJob(), JobStatus::kOk) << second.errorText();

  // Both jobs are still open here, so their two backups have to exist side by side. Comparing the
  // recorded job files shows that neither replaced the other.
  std::set<fs::path> backed_up;
  for (const BackupJobEntry& entry : checkForBackups(Backups())) backed_up.insert(entry.job_file);
  EXPECT_EQ(backed_up, (std::set<fs::path>{first.file(), second.file()}));

  second.removeBackupJob();  // the second job closes normally
  const std::vector<BackupJobEntry> left = checkForBackups(Backups());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].job_file, first.file());
  // The item was added after the first job's save, so its code in the remaining backup shows that
  // the right contents survived.
  EXPECT_NE(testkit::ReadFile(left[0].backup_file).find("UNSAVED-FIRST"), std::string::npos);
}

// A name built from the stem alone would clash in both rows, and one built from the full file name
// would still clash in the first. Only the folder tells a/JOB0001.zqj from b/JOB0001.zqj.
INSTANTIATE_TEST_SUITE_P(
    Job, JobsOfAlikeNames,
    ::testing::Values(AlikeCase{.name = "OneNameInTwoFolders", .first = "a/JOB0001.zqj", .second = "b/JOB0001.zqj"},
                      AlikeCase{.name = "OneStemWithTwoExtensions", .first = "X.zqj", .second = "X.tkj"}),
    [](const auto& info) { return std::string(info.param.name); });

// Where two paths' hashes agree, or a file was put there by hand.
TEST_F(JobBackups, AnotherJobsBackupUnderThisJobsNameIsLeftAlone) {
  MerrowJob mine;
  SaveJob(mine, "JOB0001.zqj", L"Mine");
  MerrowJob other;
  SaveJob(other, "JOB0002.zqj", L"Other");
  ASSERT_EQ(other.backupJob(), JobStatus::kOk) << other.errorText();
  // The other job's backup now sits under the very name that the next backup of this job would
  // use.
  fs::rename(other.backupPath(), mine.backupPath());
  const std::string foreign = testkit::ReadFile(mine.backupPath());

  // Before writing, the job recorded in the existing backup is compared with this one. The refusal
  // names the job it belongs to, so the user can find it.
  EXPECT_EQ(mine.backupJob(), JobStatus::kIoError);
  EXPECT_NE(mine.errorText().find((Jobs() / "JOB0002.zqj").string()), std::string::npos) << mine.errorText();
  EXPECT_EQ(testkit::ReadFile(mine.backupPath()), foreign);
  // Removal makes the same check and leaves the file, without reporting a status.
  mine.removeBackupJob();
  EXPECT_EQ(testkit::ReadFile(mine.backupPath()), foreign);
}

TEST_F(JobBackups, ABackupUnderTheOldNameIsListedRestoredAndGoesWithItsJob) {
  MerrowJob job;
  SaveJob(job, "a/JOB0001.zqj", L"Kitchen");
  job.addItem(ItemStruct{.code = L"UNSAVED", .quantity = 5});
  const fs::path old = BackUpUnderTheOldName(job);
  job.closeJob();
  MerrowJob namesake;  // a job of the same name in another folder
  // Its stem is the same, so the old scheme would give it the same backup name as the first job.
  SaveJob(namesake, "b/JOB0001.zqj", L"Namesake");

  const std::vector<BackupJobEntry> found = checkForBackups(Backups());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].backup_file, old);
  // The folder can't be told from the old name; the job's path comes from the contents of the
  // backup.
  EXPECT_EQ(found[0].job_file, Jobs() / "a" / "JOB0001.zqj");
  // The namesake tries both a removal and a backup, and neither may touch a backup that records
  // another job.
  namesake.removeBackupJob();
  ASSERT_EQ(namesake.backupJob(), JobStatus::kOk) << namesake.errorText();
  EXPECT_TRUE(fs::exists(old)) << "the namesake's backup replaced or removed it";

  MerrowJob restored;
  restored.setBackupFolder(Backups());
  ASSERT_EQ(restored.loadBackup(old, kMarker), JobStatus::kOk) << restored.errorText();
  EXPECT_EQ(restored.items().size(), 2u);
  // The removal also covers the old name, provided that backup records this job. Otherwise the
  // restored work would be offered again after a normal close.
  restored.removeBackupJob();
  EXPECT_FALSE(fs::exists(old));
}

TEST_F(JobBackups, ABackupUnderTheOldNameGivesWayToTheJobsNextBackup) {
  MerrowJob job;
  SaveJob(job, "JOB0001.zqj", L"Kitchen");
  const fs::path old = BackUpUnderTheOldName(job);
  job.addItem(ItemStruct{.code = L"LATER", .quantity = 1});
  ASSERT_EQ(job.backupJob(), JobStatus::kOk) << job.errorText();
  // Once the new backup is there the old one goes, so the list shows the job once and with its
  // latest contents.
  EXPECT_FALSE(fs::exists(old));
  const std::vector<BackupJobEntry> found = checkForBackups(Backups());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].backup_file, job.backupPath());
}

}  // namespace
}  // namespace Norvane::Estimating
