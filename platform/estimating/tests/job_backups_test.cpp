// Job backups: written beside nothing the job owns, listed newest first,
// restored as the job they were taken of with its lock.
#include "estimating/job_backups.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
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

constexpr wchar_t kMarker[] = L"(recovered)";

class JobBackups : public ::testing::Test {
 protected:
  fs::path Jobs() const { return dir_.path(); }
  fs::path Backups() const { return dir_.path() / "backup"; }

  // A job saved as `name` with one item, its backup folder set.
  void SaveJob(MerrowJob& job, const std::string& name, const std::wstring& description) {
    job.createNew(JobInfo{.description1 = description, .description2 = L"rev A", .estimate_number = 12});
    job.addItem(ItemStruct{.code = L"W", .quantity = 2});
    job.addObject(JobObjectKind::kZone, L"Z1");
    ASSERT_EQ(job.save(Jobs() / name), JobStatus::kOk) << job.errorText();
    job.setBackupFolder(Backups());
  }

  testkit::TempDir dir_;
};

TEST_F(JobBackups, ABackupRestoresAsTheJobWithAMarkerAndItsLock) {
  MerrowJob job;
  SaveJob(job, "JOB0001.zqj", L"Kitchen");
  const std::string saved = testkit::ReadFile(job.file());
  job.addItem(ItemStruct{.code = L"UNSAVED", .quantity = 5});
  EXPECT_EQ(job.backupPath(), Backups() / "JOB0001.zqb");
  ASSERT_EQ(job.backupJob(), JobStatus::kOk) << job.errorText();
  // Backing up is no save: the job file is as it was and the job still needs saving.
  EXPECT_EQ(testkit::ReadFile(job.file()), saved);
  EXPECT_TRUE(job.modified());
  EXPECT_EQ(testkit::ModeBits(job.backupPath()) & 077, 0u);
  job.closeJob();

  const std::vector<BackupJobEntry> found = checkForBackups(Backups());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].backup_file, Backups() / "JOB0001.zqb");
  EXPECT_EQ(found[0].job_file, Jobs() / "JOB0001.zqj");
  EXPECT_EQ(found[0].description1, L"Kitchen");
  EXPECT_EQ(found[0].description2, L"rev A");

  MerrowJob restored;
  restored.setBackupFolder(Backups());
  ASSERT_EQ(restored.loadBackup(found[0].backup_file, kMarker), JobStatus::kOk) << restored.errorText();
  EXPECT_EQ(restored.file(), Jobs() / "JOB0001.zqj");
  EXPECT_EQ(restored.info().description2, L"rev A (recovered)");
  EXPECT_EQ(restored.info().estimate_number, 12);
  EXPECT_TRUE(restored.modified());
  EXPECT_TRUE(restored.isLocked());
  ASSERT_EQ(restored.items().size(), 2u);
  EXPECT_EQ(restored.items()[1]->code, L"UNSAVED");
  EXPECT_EQ(restored.objects(JobObjectKind::kZone), std::vector<std::wstring>{L"Z1"});
  MerrowJob other;
  EXPECT_EQ(other.load(Jobs() / "JOB0001.zqj"), JobStatus::kLocked);

  restored.removeBackupJob();
  EXPECT_FALSE(fs::exists(Backups() / "JOB0001.zqb"));
  EXPECT_TRUE(checkForBackups(Backups()).empty());
}

TEST_F(JobBackups, ARestoreWhoseJobSomeoneHoldsIsRefusedAndTheOpenJobStays) {
  MerrowJob job;
  SaveJob(job, "JOB0001.zqj", L"Kitchen");
  ASSERT_EQ(job.backupJob(), JobStatus::kOk) << job.errorText();
  job.closeJob();
  const ForeignHolder holder(LockOf(Jobs() / "JOB0001.zqj"), LockLine("ann", HostName(), 1));
  ASSERT_TRUE(holder.held());

  MerrowJob open;
  SaveJob(open, "JOB0002.zqj", L"Open");
  EXPECT_EQ(open.loadBackup(Backups() / "JOB0001.zqb", kMarker), JobStatus::kLocked);
  const std::string named = "ann@" + HostName() + " pid 1";
  EXPECT_EQ(open.lockHolder(), std::wstring(named.begin(), named.end()));
  EXPECT_EQ(open.file(), Jobs() / "JOB0002.zqj");
  EXPECT_EQ(open.info().description1, L"Open");
  EXPECT_TRUE(open.isLocked());
}

TEST_F(JobBackups, ARestoreOfTheOpenJobsOwnBackupReplacesIt) {
  MerrowJob job;
  SaveJob(job, "JOB0001.zqj", L"Kitchen");
  job.info().description1 = L"Changed";
  ASSERT_EQ(job.backupJob(), JobStatus::kOk) << job.errorText();
  ASSERT_EQ(job.loadBackup(job.backupPath(), kMarker), JobStatus::kOk) << job.errorText();
  EXPECT_EQ(job.info().description1, L"Changed");
  EXPECT_TRUE(job.isLocked());
}

TEST_F(JobBackups, BackupsThatCannotBeTakenSayWhy) {
  MerrowJob job;
  EXPECT_EQ(job.backupJob(), JobStatus::kNotOpen);
  job.createNew({});
  job.setBackupFolder(Backups());
  EXPECT_TRUE(job.backupPath().empty());
  EXPECT_EQ(job.backupJob(), JobStatus::kNotFound);
  EXPECT_FALSE(fs::exists(Backups()));
}

TEST_F(JobBackups, TheListSkipsWhatIsNoBackupAndPutsTheNewestFirst) {
  fs::create_directories(Backups());
  const auto now = fs::file_time_type::clock::now();
  const std::pair<const char*, int> jobs[] = {{"JOB0001.zqj", 3}, {"JOB0002.zqj", 1}, {"JOB0003.zqj", 2}};
  for (const auto& [name, hours_ago] : jobs) {
    MerrowJob job;
    SaveJob(job, name, std::wstring(name, name + 7));
    ASSERT_EQ(job.backupJob(), JobStatus::kOk) << job.errorText();
    fs::last_write_time(job.backupPath(), now - std::chrono::hours(hours_ago));
  }
  const std::string corrupt = testkit::ReadFile(Backups() / "JOB0001.zqb").substr(0, 40);
  testkit::TempDir& dir = dir_;
  dir.WriteFile("backup/BROKEN.zqb", corrupt);
  dir.WriteFile("backup/AJOB.zqj", testkit::ReadFile(Jobs() / "JOB0001.zqj"));  // a job, not a backup
  dir.WriteFile("backup/OTHER.zqb", R"({"format":"costra-job","version":1})");
  fs::create_symlink(Backups() / "JOB0002.zqb", Backups() / "LINK.zqb");
  fs::create_directory(Backups() / "FOLDER.zqb");

  std::vector<std::wstring> listed;
  for (const BackupJobEntry& entry : checkForBackups(Backups())) listed.push_back(entry.description1);
  EXPECT_EQ(listed, (std::vector<std::wstring>{L"JOB0002", L"JOB0003", L"JOB0001"}));
  EXPECT_TRUE(checkForBackups(dir_.path() / "missing").empty());
}

TEST_F(JobBackups, ACorruptBackupIsRefusedWithoutTouchingTheOpenJob) {
  fs::create_directories(Backups());
  const fs::path corrupt = dir_.WriteFile("backup/JOB0009.zqb", R"({"format":"costra-job-backup","version":1,
    "job_file":"relative.zqj","job":{"format":"costra-job","version":1}})");
  MerrowJob job;
  SaveJob(job, "JOB0001.zqj", L"Kitchen");
  EXPECT_EQ(job.loadBackup(corrupt, kMarker), JobStatus::kInvalid);
  EXPECT_NE(job.errorText().find("\"job_file\""), std::string::npos) << job.errorText();
  EXPECT_EQ(job.info().description1, L"Kitchen");
  EXPECT_TRUE(job.isLocked());
  EXPECT_FALSE(fs::exists(Jobs() / "relative.zqj.lock"));
}

}  // namespace
}  // namespace Norvane::Estimating
