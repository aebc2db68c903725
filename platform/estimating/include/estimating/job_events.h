// Job events (event 32779 on the MDI client): the core and its windows (the
// take-off window above all) never change the open job themselves; they send
// the main frame a record saying what to do, and the frame does it on its
// job. A record is a JobEventInfo of one type, carried in the event as a
// std::shared_ptr<JobEventInfo>; the handler owns it, and items a record
// hands over (owned pointers below) are the shell's from then on. Pointers to
// items that are not owned name items of the open job.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "estimating/job.h"
#include "estimating/window.h"

namespace Norvane::Estimating {

inline constexpr int kJobEvent = 32779;

// The record types.
enum class JobEventType : int {
  kAddItems = 1,
  kAddItemFiles = 2,
  kEditItems = 3,
  kEditJobItem = 4,
  kEditItemFile = 5,
  kDelete = 7,
  kCreateItemFiles = 9,
  kExportSelection = 20,
  kReplaceItem = 21,
  kPrint = 22,
  kCadQuery = 24,
  kDatabaseChanges = 25,
  kRunProcess = 29,
  kScript = 30,
  kJobCommand = 31,
  kTakeoffSelect = 32,
  kScriptButton = 33,
};

struct JobEventInfo {
  explicit JobEventInfo(JobEventType record_type) : type(record_type) {}
  virtual ~JobEventInfo() = default;
  JobEventType type;
};

// The record an event carries, or null when it carries none or another kind.
std::shared_ptr<JobEventInfo> jobEventRecord(const Event& event);
// `record` as the record type it says it is, or null.
template <typename Record>
Record* recordAs(const std::shared_ptr<JobEventInfo>& record) {
  return dynamic_cast<Record*>(record.get());
}

// 1: items to add to the job; the numbers are the core's add options.
struct AddItemsRecord : JobEventInfo {
  AddItemsRecord() : JobEventInfo(JobEventType::kAddItems) {}
  std::vector<std::unique_ptr<ItemStruct>> items;
  int first = 0;
  bool skip = false;
  int second = 0;
  int third = 0;
};

// 2: item files to add.
struct AddItemFilesRecord : JobEventInfo {
  AddItemFilesRecord() : JobEventInfo(JobEventType::kAddItemFiles) {}
  std::vector<std::filesystem::path> files;
};

// 3: items of the job to edit in the property pages.
struct EditItemsRecord : JobEventInfo {
  EditItemsRecord() : JobEventInfo(JobEventType::kEditItems) {}
  std::vector<ItemStruct*> items;
};

// 4: an item of the job to edit in its editor.
struct EditJobItemRecord : JobEventInfo {
  EditJobItemRecord() : JobEventInfo(JobEventType::kEditJobItem) {}
  ItemStruct* item = nullptr;
};

// 5: an item file to edit; `item` is the file's item when the sender read it
// already (handed over), else null and the file is read.
struct EditItemFileRecord : JobEventInfo {
  EditItemFileRecord() : JobEventInfo(JobEventType::kEditItemFile) {}
  std::unique_ptr<ItemStruct> item;
  std::filesystem::path file;
  bool catalogue_mode = false;
  int mode_bits = 0;
  int sub_item = 0;
};

// 7: what to delete: item indexes, and the indexes of each kind of the job's
// other objects (JobObjectKind order).
struct DeleteRecord : JobEventInfo {
  DeleteRecord() : JobEventInfo(JobEventType::kDelete) {}
  std::vector<int> items;
  std::array<std::vector<int>, kJobObjectKinds> objects;
  int delete_mode = 0;
  bool ask = true;
  bool update_takeoff = true;
};

// 9: items of the job to write as item files into `target_folder`; the
// numbers are the core's item-file options.
struct CreateItemFilesRecord : JobEventInfo {
  CreateItemFilesRecord() : JobEventInfo(JobEventType::kCreateItemFiles) {}
  std::vector<const ItemStruct*> items;
  std::filesystem::path target_folder;
  int number1 = 0;
  int number2 = 0;
  int number3 = 0;
};

// 20: items (by index) to export with the export wizard.
struct ExportSelectionRecord : JobEventInfo {
  ExportSelectionRecord() : JobEventInfo(JobEventType::kExportSelection) {}
  std::vector<int> items;
  int mode = 0;
};

// 21: an item of the job and what replaces it.
struct ReplaceItemRecord : JobEventInfo {
  ReplaceItemRecord() : JobEventInfo(JobEventType::kReplaceItem) {}
  const ItemStruct* item = nullptr;
  ItemStruct replacement;
  int option = kReplaceKeepId;
};

// 22: a print request and the items it prints. The arguments, as decimal
// text: kPrintTaskSource (255: the print settings as they are), kPrintRecordFlag
// ("1": print without setting the tasks up) and kPrintMarkedOnly ("1": only
// the marked tasks); an absent or unreadable argument counts as 0.
inline constexpr char kPrintTaskSource[] = "task_source";
inline constexpr char kPrintRecordFlag[] = "record";
inline constexpr char kPrintMarkedOnly[] = "marked_only";
struct PrintRecord : JobEventInfo {
  PrintRecord() : JobEventInfo(JobEventType::kPrint) {}
  std::map<std::string, std::wstring> arguments;
  std::vector<const ItemStruct*> selection;
};

// 24: whether the take-off window can work in the drawing.
struct CadQueryRecord : JobEventInfo {
  CadQueryRecord() : JobEventInfo(JobEventType::kCadQuery) {}
  bool active_only = false;
};

// 25: what changed in the job or the databases (the core's callbacks send
// it): the items changed (`all_items` when the whole list did), whether the
// services changed, and how the take-off window is to update.
struct JobUpdateInfo : JobEventInfo {
  JobUpdateInfo() : JobEventInfo(JobEventType::kDatabaseChanges) {}
  bool all_items = false;  // the force flag: update even without items named
  bool services_changed = false;
  std::vector<const ItemStruct*> items;
  bool first_flag = true;
  bool second_flag = true;
};

// 29: an export process to run on items.
struct RunProcessRecord : JobEventInfo {
  RunProcessRecord() : JobEventInfo(JobEventType::kRunProcess) {}
  int process = -1;
  int flag = 0;
  std::vector<const ItemStruct*> items;
};

// 30: a script to run on items, or to open in the script editor.
struct ScriptRecord : JobEventInfo {
  ScriptRecord() : JobEventInfo(JobEventType::kScript) {}
  std::filesystem::path script;
  int number = 0;
  bool editor = false;
  std::vector<const ItemStruct*> items;
};

// 31: a job command posted to run later (JobExecuteCommand).
struct JobExecuteCommand : JobEventInfo {
  JobExecuteCommand(int job_command, int list_index)
      : JobEventInfo(JobEventType::kJobCommand), command(job_command), index(list_index) {}
  int command;
  int index;
};

// 32: items and what to do with them in the take-off window, in order
// (1 select, 2 show tab 1, 3 show tab 2).
struct TakeoffSelectRecord : JobEventInfo {
  TakeoffSelectRecord() : JobEventInfo(JobEventType::kTakeoffSelect) {}
  std::vector<const ItemStruct*> items;
  std::vector<int> actions;
};

// 33: a script button of the take-off window was pressed.
struct ScriptButtonRecord : JobEventInfo {
  ScriptButtonRecord() : JobEventInfo(JobEventType::kScriptButton) {}
  std::vector<std::wstring> commands;
  int button = 0;
  int mode = 0;
};

}  // namespace Norvane::Estimating
