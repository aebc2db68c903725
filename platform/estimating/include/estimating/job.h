// Jobs (MerrowJob, JobInfo, ItemStruct): a job is a JSON document of its
// description and items. A job open from a file owns it through the lock
// file beside it ("<file>.lock", naming user, host and process id): an open
// file description's write lock on that file, held until the job is closed,
// so a lock file whose holder ended holds nothing and is simply taken over.
// Saving writes a temporary file beside the target and renames it into
// place; the previous version becomes "<file>.bak" once the new one is in
// place. A job file that is a symbolic link is neither loaded nor saved.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace Norvane::Estimating {

struct ItemStruct {
  std::uint64_t id = 0;       // unique in its job
  std::wstring code;
  std::wstring description;
  double quantity = 0;
};

struct JobInfo {
  std::wstring description1;
  std::wstring description2;
};

enum class JobStatus {
  kOk,
  kNotFound,
  kLocked,        // another holder has the lock, or ours was lost; lockHolder() says who
  kInvalid,       // not a job document (a member it does not know, more than a
                  // million items), too large (16 MiB) or too deep, not a
                  // regular file, or a symbolic link
  kIoError,
  kNotOpen,
};

// The lock file an open job holds; private to the jobs' own code.
class JobLock;

class MerrowJob {
 public:
  MerrowJob();
  ~MerrowJob();
  MerrowJob(const MerrowJob&) = delete;
  MerrowJob& operator=(const MerrowJob&) = delete;

  // A new job without a file.
  void createNew(JobInfo info);
  // Opens the job file, taking its lock; a job already open is closed first.
  // A lock file nobody holds (its holder ended) is taken over in place.
  JobStatus load(const std::filesystem::path& file);
  // Whether the file is a job load() could read, without taking it or
  // touching an open job: kOk, or the status load() would answer with the
  // reason in `error_text`. A program asks first so that a file it cannot
  // read never costs the user the job that is open.
  static JobStatus examine(const std::filesystem::path& file, std::string& error_text);
  // Saves to `file` (its own file when empty), taking the new file's lock
  // and giving up the old one when the file changes. kNotOpen without a job,
  // kNotFound for a new job saved without a file, kLocked when the job's own
  // lock file is no longer the one it holds, kInvalid for text that is not
  // Unicode, a quantity that is not finite, or a job that could not be read
  // back; on any failure the file on disk, its backup and the lock held are
  // as before. On success errorText() is empty unless the previous version
  // could not be kept as the backup.
  JobStatus save(const std::filesystem::path& file = {});
  // Closes the job and gives up its lock, removing the lock file while it is
  // still the one held.
  void closeJob();

  bool isOpen() const { return open_; }
  const std::filesystem::path& file() const { return file_; }
  JobInfo& info() { return info_; }
  const JobInfo& info() const { return info_; }
  // The items; the job owns them and their addresses are stable while they
  // are in it.
  const std::vector<std::unique_ptr<ItemStruct>>& items() const { return items_; }
  // Takes the item in; an id of 0 or one the job already holds is replaced
  // by the next id (one above the largest so far).
  ItemStruct& addItem(ItemStruct item);
  bool deleteItem(const ItemStruct* item);
  bool contains(const ItemStruct* item) const;
  bool modified() const { return modified_; }
  void setModified(bool modified) { modified_ = modified; }
  // Who holds the lock that refused the last load or save ("user@host pid N",
  // as its lock file says, or "unknown").
  const std::wstring& lockHolder() const { return lock_holder_; }
  const std::string& errorText() const { return error_text_; }

 private:
  JobStatus takeLock(const std::filesystem::path& file, std::unique_ptr<JobLock>& lock);

  bool open_ = false;
  bool modified_ = false;
  std::filesystem::path file_;
  std::unique_ptr<JobLock> lock_;  // held while the job is open from a file
  JobInfo info_;
  std::vector<std::unique_ptr<ItemStruct>> items_;
  std::uint64_t next_id_ = 1;
  std::wstring lock_holder_;
  std::string error_text_;
};

// The record of a job event (event 32779): what changed in the open job.
struct JobUpdateInfo {
  bool all_items = false;
  bool services_changed = false;
  std::vector<const ItemStruct*> items;
};

// The core's callbacks into the shell: items it updated (null: all), and a
// change of the services; null removes them.
using UpdateJobCallback = void (*)(const std::vector<const ItemStruct*>* items);
using ServiceUpdateCallback = void (*)();
void setUpdateJobCallback(UpdateJobCallback callback);
void setServiceUpdateCallback(ServiceUpdateCallback callback);
// What the core calls when it changed items or services.
void notifyJobItemsUpdated(const std::vector<const ItemStruct*>* items);
void notifyServicesUpdated();

}  // namespace Norvane::Estimating
