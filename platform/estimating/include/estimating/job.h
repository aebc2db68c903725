// Jobs (MerrowJob, JobInfo, ItemStruct): a job is a JSON document of its
// description, its items and its other objects. A job open from a file owns
// it through the lock file beside it ("<file>.lock", naming user, host and
// process id): an open file description's write lock on that file, held
// until the job is closed or unlock() is called, so a lock file whose holder
// ended holds nothing and is simply taken over; one this user may not write
// (another user's program left it) is removed and made anew. Lock files are
// made with the permissions the users' mask allows of 0666, so users whose
// mask lets their group write share them. Saving writes a temporary
// file beside the target and renames it into place; the previous version
// becomes "<file>.bak" once the new one is in place. A job file that is a
// symbolic link is neither loaded nor saved. Documents are bounded: 16 MiB,
// 32 levels of nesting, a million items (parts included) and a million other
// objects.
//
// Item operations find items by identity: the address of the job's own item
// (stable while it is in the job) or its id. Nothing here notifies the
// shell; a caller that changed items calls notifyJobItemsUpdated.
// UI thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Norvane::Estimating {

class Pattern;

struct ItemStruct {
  std::uint64_t id = 0;       // unique in its job; 0 for an item not in a job
  std::wstring code{};         // the item's leading text field
  std::wstring description{};  // its second text field
  double quantity = 0;
  int add_flag = 0;             // how the item was added (MC_AddItems' `first`)
  int takeoff_dialog_flag = 1;  // whether take-off asks about it (MC_AddItems' `second`)
  bool has_pattern = false;
  bool catalogue = false;
  // How many parts are nested inside this item itself (NestedParts(-1)):
  // parts of its own that are not items of the job, so it cannot be deleted
  // without them. Carried as given; sub-items that are job items are not
  // counted here.
  int nested_parts = 0;
  double unit_rate = 0;
  double cost = 0;  // quantity * unit_rate once MerrowJob::updateCost ran
  // The ids of the job's items that are this sub-assembly's sub-items, in
  // order. An id that names no item of the job is kept but resolves to
  // nothing (subItem answers null).
  std::vector<std::uint64_t> sub_items{};
  // Sub-items carried by an item that is not in a job yet (read from an item
  // file, or a detached copy); MC_AddItem turns them into job items.
  std::vector<ItemStruct> parts{};
  // The catalogue number of the pattern the item was made from; 0 for none.
  int pattern_number = 0;
  // The pattern the item owns while it is being made or edited; not stored
  // in the job document (pattern_number is), and shared by copies of the
  // item until one of them takes a pattern of its own.
  std::shared_ptr<Pattern> pattern{};

  bool isSubAssembly() const { return !sub_items.empty() || !parts.empty(); }
  // InitialisePattern: takes on the owned pattern's number and, when the
  // item has no code yet, its name; completes the pattern's set-up first.
  // False when the item owns no pattern.
  bool initialisePattern();
};

// JobInfo::kind.
inline constexpr int kOrdinaryJob = 0;
inline constexpr int kJobFromTemplate = 1;  // opened from a ".zqt" template: save it under a new name
inline constexpr int kJobToRedevelop = 2;   // an older document: reDevelopJob before use

struct JobInfo {
  std::wstring description1{};
  std::wstring description2{};
  // The file a new job will be saved to (prepareNewJob, newJob); not stored
  // in the document. MerrowJob::file() is the file of the open job.
  std::filesystem::path file{};
  int kind = kOrdinaryJob;
  bool estimating = false;  // an estimating job; also set by a ".tkj" file
  // 1 "BLANK.ZQJ", 2 "TAKEOFF.ZQJ", 257 "BLANK.TKJ", 258 "TAKEOFF.TKJ";
  // 0 when not known (jobTypeFileName in job_files.h).
  int job_type = 0;
  int estimate_number = 0;  // 0: none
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

// The other objects of a job that a delete record can name. Each kind is a
// list of names, kept in the document's "objects" member.
enum class JobObjectKind { kObject, kSchematic, kDimension, kShell, kZone, kFrameLayout, kServiceLine };
inline constexpr std::size_t kJobObjectKinds = 7;

// What deleteItems does with the sub-items of a sub-assembly it deletes.
enum class DeleteMode {
  // Only the items given go; their sub-items stay in the job as items of their own.
  kItemsOnly = 0,
  // The sub-items of each deleted sub-assembly go too, at every depth,
  // except those another remaining sub-assembly still names.
  kWithSubItems = 1,
};

// replaceItem's option.
inline constexpr int kReplaceKeepId = 0;  // any other value gives the replacement a new id

struct MergeOptions {
  // An item equal in code and description to one already in the job adds its
  // quantity to that item instead of being added. Sub-assemblies and the
  // sub-items of one are always added as they are.
  bool combine = false;
  // With `combine`: items of the open job may take merged quantities too;
  // otherwise only items merged by the same call are combined.
  bool across_jobs = false;
  // With `combine`: only items whose id in the open job equals the merged
  // item's id in its file are combined.
  bool test_item_numbers = false;
};

// The lock file an open job holds, and a job document as read; private to
// the jobs' own code.
class JobLock;
struct JobContent;

class MerrowJob {
 public:
  MerrowJob();
  // Closes the job; an estimate number still reserved is given back.
  ~MerrowJob();
  MerrowJob(const MerrowJob&) = delete;
  MerrowJob& operator=(const MerrowJob&) = delete;

  // A new job without a file (info.file is ignored; see newJob).
  void createNew(JobInfo info);
  // Opens the job file, taking its lock; a job already open is closed first.
  // A lock file nobody holds (its holder ended) is taken over in place, or
  // replaced when this user may not write it (kIoError when the folder
  // refuses that).
  // A ".zqt" template opens as kind kJobFromTemplate, a ".tkj" file as an
  // estimating job.
  JobStatus load(const std::filesystem::path& file);
  // Whether the file is a job load() could read, without taking it or
  // touching an open job: kOk, or the status load() would answer with the
  // reason in `error_text`. A program asks first so that a file it cannot
  // read never costs the user the job that is open.
  static JobStatus examine(const std::filesystem::path& file, std::string& error_text);
  // Saves to `file` (its own file when empty), taking the new file's lock
  // and giving up the old one when the file changes, or taking its own
  // file's lock when the job does not hold it (after unlock() or
  // parseJobFilename()). kNotOpen without a job, kNotFound for a new job
  // saved without a file, kLocked when the lock is someone else's or the
  // job's own lock file is no longer the one it holds, kInvalid for text that
  // is not Unicode, a number that is not finite, or a job that could not be
  // read back; on any failure the file on disk, its backup and the lock held
  // are as before. On success errorText() is empty unless the previous
  // version could not be kept as the backup.
  JobStatus save(const std::filesystem::path& file = {});
  // Closes the job and gives up its lock, removing the lock file while it is
  // still the one held. An estimate number still reserved is given back.
  void closeJob();

  bool isOpen() const { return open_; }
  const std::filesystem::path& file() const { return file_; }
  JobInfo& info() { return info_; }
  const JobInfo& info() const { return info_; }
  // The items; the job owns them and their addresses are stable while they
  // are in it.
  const std::vector<std::unique_ptr<ItemStruct>>& items() const { return items_; }
  // Takes the item in as it is (parts included); an id of 0 or one the job
  // already holds is replaced by the next id (one above the largest so far).
  ItemStruct& addItem(ItemStruct item);
  // Deletes the job's own `item` and drops its id from every sub_items list;
  // false when it is not one of the job's items.
  bool deleteItem(const ItemStruct* item);
  bool contains(const ItemStruct* item) const;
  bool modified() const { return modified_; }
  void setModified(bool modified) { modified_ = modified; }
  // Who holds the lock that refused the last load or save ("user@host pid N",
  // as its lock file says, or "unknown").
  const std::wstring& lockHolder() const { return lock_holder_; }
  const std::string& errorText() const { return error_text_; }

  // --- New jobs -------------------------------------------------------------

  // NewJob's preparation, on a scratch MerrowJob that is not open: info()
  // becomes a new job's information (the `estimating` and `job_type` set
  // before are kept) whose `file` is uniqueJobName in `start_folder` (in
  // `job_folder` when `start_folder` is empty) with ".tkj" for an
  // estimating job, else ".zqj". `file` is empty when no free name was found.
  void prepareNewJob(const std::filesystem::path& start_folder, const std::filesystem::path& job_folder,
                     const std::filesystem::path& backup_folder);
  // "JOB0001", "JOB0002", ... up to "JOB9999": the first name for which
  // neither a file with any of kJobFileExts nor the lock file of one
  // ("<name><ext>.lock", held or left behind: another program's new job not
  // saved yet is only that) exists in `folder`, and no backup of a job of
  // that name (kBackupJobExt, named with or without the hash backupPath()
  // gives it) in `backup_folder`, without regard to case; empty when all are
  // taken or a folder cannot be read (a missing folder is empty).
  static std::wstring uniqueJobName(const std::filesystem::path& folder,
                                    const std::filesystem::path& backup_folder);
  // Opens a new empty job named info.file, taking that file's lock; the
  // file itself is written only by save(). A ".tkj" name makes the job an
  // estimating one. An empty info.file makes a job without a file. kLocked
  // (lockHolder() names who) when another holder has the lock, kInvalid
  // ("a job file of this name exists already") when anything at all, a
  // link or a folder included, is at info.file; on any failure the job open
  // before stays open, untouched. A new job not saved yet whose own name is
  // given again is closed first, so its lock can be taken anew.
  JobStatus newJob(JobInfo info);

  // --- State and the lock ---------------------------------------------------

  bool isEmpty() const { return items_.empty(); }
  // Whether the job has something that can be drawn: at least one item.
  bool anyDrawable() const { return !items_.empty(); }
  // Whether the job is open and either has no file or the lock file of
  // file() on disk is still the one this job holds (asked of the disk each
  // time, so a lock file removed or replaced under the job answers false).
  bool isLocked() const;
  // Gives up the lock, keeping the job open; the lock file is removed while
  // it is still ours.
  void unlock();
  // Takes the lock of file() again: kOk when held (already, or now),
  // kNotOpen without a job, kNotFound for a job without a file, kLocked
  // naming the holder.
  JobStatus lock();
  // GetLockUser of the job's lock file: who the lock file of file() names
  // ("user@host pid N"), or "unknown"; empty without a file.
  std::wstring lockUser() const;
  // BreakLock: removes the lock file of file(), whoever holds it, and takes
  // the lock; the former holder's isLocked() then answers false. kOk when
  // the job holds its lock afterwards; kNotOpen, kNotFound (no file),
  // kIoError (errorText() says why) when the lock file cannot be removed,
  // kLocked when another holder took it again first.
  JobStatus breakLock();
  // Renames the job in memory: file() becomes `file` (absolute); a ".tkj"
  // name makes it an estimating job. Nothing on disk changes and the lock is
  // not moved: isLocked() answers false until save() or lock() takes the
  // new file's lock.
  void parseJobFilename(const std::filesystem::path& file);

  // --- Costs and redevelopment ----------------------------------------------

  // cost = quantity * unit_rate. A product that is not finite is stored as
  // it is, and save() refuses it naming the member. Marks the job modified
  // when `item` is one of its items.
  void updateCost(ItemStruct& item);
  // updateCost for each of the job's own items among `items` (others are
  // passed over).
  void updateCosts(const std::vector<const ItemStruct*>& items);
  void updateAllCosts();
  // Converts a job of kind kJobToRedevelop to kOrdinaryJob: every cost is
  // recomputed, and sub-item ids that name no item of the job are dropped.
  // `progress` (may be empty) hears 0 first and 100 last, rising. False,
  // with nothing changed, when no job is open or it is of another kind.
  bool reDevelopJob(std::function<void(int percent)> progress);

  // --- Estimate numbers -----------------------------------------------------

  // The counter file of a folder: the last number handed out, in decimal.
  static constexpr const char* kEstimateCounterFile = "ESTNO.DAT";
  // Reserves the next estimate number of `folder`'s counter (created when
  // missing): it is counted at once, under a lock of "ESTNO.DAT.lock" held
  // only while the counter is read and replaced, so two programs, or two
  // jobs of one program, never get the same number. A reservation still
  // held by this job is given back first. 0 on failure (the counter is not
  // a number, its lock stays held by another, it cannot be written), with
  // errorText().
  int lockNewEstimateNo(const std::filesystem::path& folder);
  // Ends the reservation. An unused number is given back when no later
  // number has been handed out since, so it may be handed out again.
  void unlockNewEstimateNo(bool used);
  // Gives the open job a fresh number of its file's folder, in
  // info().estimate_number, and marks it modified; 0 (nothing changed) when
  // no job is open, it has no file, or lockNewEstimateNo fails.
  int getNewEstimateNo();

  // --- Backups --------------------------------------------------------------

  void setBackupFolder(const std::filesystem::path& folder);
  const std::filesystem::path& backupFolder() const { return backup_folder_; }
  // The backup of the open job in the backup folder: its file's stem, "-",
  // the 16 hex digits of the FNV-1a (64-bit) hash of its absolute path and
  // kBackupJobExt ("JOB0001-0123456789abcdef.zqb"), the same in every run,
  // so jobs of one name in other folders or with other extensions have
  // backups of their own; empty without a backup folder or a job file.
  std::filesystem::path backupPath() const;
  // Writes the open job to backupPath() (atomically, creating the backup
  // folder), recording the original job file, and then removes this job's
  // backup under the name backups had before they carried the hash
  // ("<file's stem>.zqb"). The job's file, lock and modified flag are
  // untouched. kNotOpen without a job, kNotFound when backupPath() is empty,
  // kInvalid for a job save() would refuse, kIoError when the backup cannot
  // be written or something other than a backup of this job (another job's
  // backup, a file that is no backup this program can read) has its name:
  // that is left alone.
  JobStatus backupJob();
  // Removes this job's backup, under either name backupJob speaks of, only
  // where the backup there records this job's file; anything else is left
  // alone.
  void removeBackupJob();
  // Opens the backup `backup_file` as the job: file() is the original job
  // file, whose lock is taken (kLocked, lockHolder() naming who, when
  // someone holds it); description2 gains " " + `backup_marker` so the shell
  // can tell a restored job that was not saved yet, until a save succeeds
  // and drops it from info() too (save() and backupJob() write description2
  // without it, so it never piles up over restores); modified() is true. On
  // any failure the job open before stays open, untouched (unless it was
  // open from that original file: it is closed first, so its lock can be
  // taken anew).
  JobStatus loadBackup(const std::filesystem::path& backup_file, const std::wstring& backup_marker);

  // --- Items by identity ----------------------------------------------------

  // The job's item with id `id`; null when there is none.
  ItemStruct* find(std::uint64_t id);
  const ItemStruct* find(std::uint64_t id) const;
  // The position of the job's own item `item` in items(); -1 when it is not
  // one of them.
  std::ptrdiff_t indexOf(const ItemStruct* item) const;
  // The positions in items() of the job's own items among `selection`, in
  // the job's order, each once; pointers that are no item of the job are
  // left out.
  std::vector<int> positionsOf(const std::vector<const ItemStruct*>& selection) const;
  // The `n`th sub-item of `item` (0-based, through item.sub_items); null
  // when `n` is out of range or that id names no item of the job.
  const ItemStruct* subItem(const ItemStruct& item, int n) const;
  // Deletes the job's own items among `items`, in the given order (others
  // and repeats are passed over), as `mode` says, and drops every deleted id
  // from every sub_items list. Answers how many items went.
  int deleteItems(const std::vector<const ItemStruct*>& items, DeleteMode mode = DeleteMode::kItemsOnly);
  // Copies `replacement` over the item at `index`, in place, so its address
  // stays. kReplaceKeepId keeps the item's id; any other option gives it a
  // new id, and every sub_items list naming the old id names the new one.
  // `parts` are copied as they are (MC_AddItem turns parts into items).
  // False, with nothing changed, when `index` is out of range.
  bool replaceItem(std::size_t index, const ItemStruct& replacement, int option = kReplaceKeepId);
  // A copy of the job's `item` to carry outside the job (into an item file,
  // or another job): id 0, its sub-items copied into `parts` at every depth
  // and `sub_items` empty. A sub-item met again below itself is left out, so
  // a cycle of sub-assemblies ends.
  ItemStruct detachedCopy(const ItemStruct& item) const;

  // --- Merging --------------------------------------------------------------

  // Adds the items of the job file `file` (read with load()'s checks, its
  // lock neither taken nor needed) as `options` say, with new ids and their
  // sub_items following them. 1 when merged (modified() then true), 0 with
  // `error` naming the file and the reason; then the open job is untouched.
  // The merged job's descriptions and other objects are not taken.
  int mergeIn(const MergeOptions& options, const std::filesystem::path& file, std::string& error);

  // --- Other objects --------------------------------------------------------

  const std::vector<std::wstring>& objects(JobObjectKind kind) const;
  void addObject(JobObjectKind kind, std::wstring name);
  // Deletes the objects of `kind` at `indexes` (indexes out of range and
  // repeats are passed over), highest index first so each index means what
  // the caller meant. Answers how many went.
  int deleteObjects(JobObjectKind kind, const std::vector<int>& indexes);

 private:
  JobStatus takeLock(const std::filesystem::path& file, std::unique_ptr<JobLock>& lock);
  // Makes `content`, read from a document, the open job of `file` under
  // `lock`; a job open before is closed first.
  void adopt(JobContent&& content, const std::filesystem::path& file, std::unique_ptr<JobLock> lock, bool modified);
  std::uint64_t takeNextId(std::uint64_t wanted);
  // info() as the document holds it: without the restore mark.
  JobInfo documentInfo() const;
  void dropSubItemIds(const std::vector<std::uint64_t>& ids);

  bool open_ = false;
  bool modified_ = false;
  std::filesystem::path file_;
  std::unique_ptr<JobLock> lock_;  // held while the job is open from a file
  JobInfo info_;
  std::vector<std::unique_ptr<ItemStruct>> items_;
  std::array<std::vector<std::wstring>, kJobObjectKinds> objects_;
  std::uint64_t next_id_ = 1;
  std::filesystem::path backup_folder_;
  // What loadBackup appended to description2 while the restored job is not
  // saved yet; empty otherwise.
  std::wstring restored_mark_;
  // The estimate number reserved by lockNewEstimateNo, and its folder.
  int reserved_estimate_ = 0;
  std::filesystem::path reserved_estimate_folder_;
  std::wstring lock_holder_;
  std::string error_text_;
};

// Adds a copy of `item` to the job (the job owns its copy; `item` stays the
// caller's) and answers the job's item, or null when the job is not open or
// would hold more than a million items. Its `parts` become job items added
// before it, at every depth (children before parents: a nested
// sub-assembly's parts come before it, and it keeps its sub-items), and its
// `sub_items` become their ids in order; nested_parts is kept as given. An
// item without parts keeps its `sub_items` as given.
ItemStruct* MC_AddItem(MerrowJob& job, const ItemStruct& item);
// MC_AddItem for each of `items` (null entries are passed over), appending
// the job's copy of each to `added`. `first` becomes each copy's add_flag
// and `second` its takeoff_dialog_flag; -1 keeps the item's own. Answers how
// many were added.
int MC_AddItems(MerrowJob& job, const std::vector<const ItemStruct*>& items, std::vector<ItemStruct*>& added,
                int second, int first);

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
