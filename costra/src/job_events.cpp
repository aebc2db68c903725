// The handler of job events: each record type does one operation on the
// frame's job.
#include "costra/job_events.h"

#include <charconv>
#include <cstdio>
#include <string>

#include "costra/export_process.h"
#include "costra/frame.h"
#include "costra/job_actions.h"
#include "costra/menu_commands.h"
#include "costra/printing.h"
#include "estimating/application.h"
#include "estimating/item_files.h"
#include "estimating/job_events.h"
#include "estimating/zqw_database.h"
#include "win/utf8.h"

namespace costra {
namespace {

// The two answers differ only in bit 30: 0x40000004 also contains the 4 of kNoCadAnswer. With the
// 0 that cadQuery gives when it has no window to ask, a caller has three results to tell apart, so
// a plain non-zero test does not mean yes.
constexpr int kCadAnswer = 0x40000004;
constexpr int kNoCadAnswer = 4;

est::Application& app() { return *est::appVar(); }

// The record's items that the job still holds, in order: a record posted
// earlier may name items deleted since, and only the job's own are touched.
template <typename Item>
std::vector<Item*> heldItems(const est::MerrowJob& job, const std::vector<Item*>& items) {
  // The result may be empty even when the record named items, so callers must cope with a list of
  // no items.
  std::vector<Item*> held;
  for (Item* item : items)
    if (job.contains(item)) held.push_back(item);
  return held;
}

int addItems(KqtDuctFrame& frame, est::AddItemsRecord& record) {
  // The items are moved out, so the record must not be used for them after this operation. A
  // record marked skip still counts as handled and returns 1.
  if (!record.skip) AddJobItems(frame, std::move(record.items), record.first, record.second, record.third);
  return 1;
}

int addItemFiles(KqtDuctFrame& frame, est::AddItemFilesRecord& record) {
  AddItemsFromFiles(frame, record.files);
  return 1;
}

int editItems(KqtDuctFrame& frame, est::EditItemsRecord& record) {
  // Filtering comes before counting: a record that named three items of which one is left in the
  // job takes the single-item path.
  const std::vector<est::ItemStruct*> items = heldItems(frame.job, record.items);
  if (items.size() == 1) return EditOneItem(frame, *items.front());
  return EditItemProperties(frame, items);
}

int editJobItem(KqtDuctFrame& frame, est::EditJobItemRecord& record) {
  // The membership test comes before the pointer is dereferenced; an item deleted since the record
  // was posted is passed over quietly, still with 1.
  if (frame.job.contains(record.item)) OpenJobItemEditor(frame, *record.item);
  return 1;
}

int editItemFile(KqtDuctFrame& frame, est::EditItemFileRecord& record) {
  // The record's item is moved on to the editor, so this record can serve one opening only.
  OpenItemFileEditor(frame, record.file, record.sub_item, record.mode_bits, record.catalogue_mode,
                     std::move(record.item));
  return 1;
}

int deleteThings(KqtDuctFrame& frame, est::DeleteRecord& record) {
  // A record without items and with only empty object lists ends here, which spares the takeoff
  // update and the command refresh below.
  const bool any = !record.items.empty() || std::any_of(record.objects.begin(), record.objects.end(),
                                                          [](const std::vector<int>& list) { return !list.empty(); });
  if (!any) return 1;
  if (!record.items.empty()) DeleteJobItems(frame, record.items, record.delete_mode, record.ask);
  // The position of a list in the record is its JobObjectKind, so the lists must stay in the order
  // of that enumeration: the list at index 2 is deleted as the kind whose value is 2.
  for (std::size_t kind = 0; kind < record.objects.size(); ++kind) {
    if (!record.objects[kind].empty())
      frame.job.deleteObjects(static_cast<est::JobObjectKind>(kind), record.objects[kind]);
  }
  // The update follows all deletions and runs once, however many items and kinds were removed.
  UpdateTakeoffItems(frame, nullptr, false, record.update_takeoff, false);
  frame.setupCommands();
  return 1;
}

int createItemFiles(KqtDuctFrame& frame, est::CreateItemFilesRecord& record) {
  const std::vector<const est::ItemStruct*> items = heldItems(frame.job, record.items);
  std::string error;
  int result = 0;
  // One held item goes through the single-file call, whose non-empty return becomes 1; any other
  // number, none included, goes through the list call, whose own result is returned.
  if (items.size() == 1) {
    result = est::MC_CreateItemFile(*items.front(), record.target_folder, error, &frame.job).empty() ? 0 : 1;
  } else {
    result = est::MC_CreateItemFiles(items, record.target_folder, error, &frame.job);
  }
  // The error text is tested apart from the result, so a message appears whenever the core left
  // one, whatever number is returned.
  if (!error.empty())
    app().message(&frame, Norvane::Text::Utf8ToWideLossy(error), frame.captionText, est::kMbOk | est::kMbIconError);
  return result;
}

int exportSelection(KqtDuctFrame& frame, est::ExportSelectionRecord& record) {
  ExportSelection(frame, record.items, record.mode);
  return 1;
}

int replaceItem(KqtDuctFrame& frame, est::ReplaceItemRecord& record) {
  ReplaceJobItem(frame, record.item, record.replacement, record.option);
  return 1;
}

int cadQuery(KqtDuctFrame& frame, est::CadQueryRecord& record) {
  // The children are refreshed before frame.takeoff is read; the same order is kept wherever this
  // handler uses the takeoff window.
  RefreshChildren(frame);
  if (frame.takeoff == nullptr) return 0;
  // With active_only set, a takeoff window that exists but is not the active child answers 0, just
  // as if there were none.
  if (record.active_only && frame.client()->active() != frame.takeoff) return 0;
  return frame.takeoff->canCad() ? kCadAnswer : kNoCadAnswer;
}

int databaseChanges(KqtDuctFrame& frame, est::JobUpdateInfo& record) {
  // The changed data is loaded first, so that the item and service updates below work from it.
  est::database().loadChanges();
  if (!record.items.empty() || record.all_items) {
    // A null list goes along when the record names no items; this is reached only with all_items
    // set, because of the condition above.
    UpdateTakeoffItems(frame, record.items.empty() ? nullptr : &record.items, record.first_flag, record.second_flag,
                       record.all_items);
  }
  if (record.services_changed) {
    RefreshChildren(frame);
    if (frame.takeoff != nullptr) frame.takeoff->updateServices();
  }
  return 1;
}

int jobCommand(KqtDuctFrame& frame, est::JobExecuteCommand& record) {
  return RunJobCommand(frame, record.command, record.index);
}

int takeoffSelect(KqtDuctFrame& frame, est::TakeoffSelectRecord& record) {
  // The actions run in the record's order, and the children are refreshed for each one, since an
  // earlier action may have opened the takeoff window.
  for (const int action : record.actions) {
    RefreshChildren(frame);
    switch (action) {
      case 1:
        if (frame.takeoff != nullptr) frame.takeoff->selectItems(record.items);
        break;
      case 2:
      case 3:
        // Actions 2 and 3 become tabs 1 and 2. The window is opened if need be, and the pointer is
        // tested again after that because opening may not have produced one.
        if (OpenTakeoffWindow(frame) != 0 && frame.takeoff != nullptr) frame.takeoff->gotoTab(action - 1, true);
        break;
      default:
        break;
    }
  }
  return 1;
}

int scriptButton(KqtDuctFrame& frame, est::ScriptButtonRecord& record) {
  RefreshChildren(frame);
  if (frame.takeoff == nullptr) return 1;
  // Modes 4 and 24 make the same cutIn call and differ only in its last argument; a mode not
  // listed does nothing and still returns 1.
  switch (record.mode) {
    case 2:
      frame.takeoff->takeOffButton(record.commands, record.button);
      break;
    case 4:
      frame.takeoff->cutIn(record.commands, record.button, false);
      break;
    case 24:
      frame.takeoff->cutIn(record.commands, record.button, true);
      break;
    default:
      break;
  }
  return 1;
}

int argument(const est::PrintRecord& record, const char* name) {
  // A missing argument reads as 0, so callers cannot tell it from a written 0.
  const auto found = record.arguments.find(name);
  if (found == record.arguments.end()) return 0;
  const std::string text = Norvane::Text::WideToUtf8Lossy(found->second);
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number that fits an int: "12" gives 12, while "12a", " 12", "+12", an
  // empty text and an overflowing number all give 0.
  return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

// The selection travels as the items' positions in the job; items the job no
// longer holds are left out.
int print(KqtDuctFrame& frame, est::PrintRecord& record) {
  // In the order the selection names them, which is the order they print in.
  std::vector<int> positions;
  // Positions are taken now, from the job as it stands. With a selection of items at positions 5
  // and 2 and one deleted item, the list becomes 5, 2.
  for (const est::ItemStruct* item : record.selection) {
    const std::ptrdiff_t position = frame.job.indexOf(item);
    if (position >= 0) positions.push_back(static_cast<int>(position));
  }
  // The second argument is true when the record flag is absent or 0. The last one depends on the
  // selection, not on the positions: if every selected item is gone, an empty list is passed
  // rather than the null that stands for no selection.
  BatchPrint(frame, argument(record, est::kPrintTaskSource), argument(record, est::kPrintRecordFlag) == 0,
             argument(record, est::kPrintMarkedOnly) != 0, record.selection.empty() ? nullptr : &positions);
  return 1;
}


// The record's flag is the run's quietness; an empty item list is no
// selection: the whole job.
int runProcess(KqtDuctFrame& frame, est::RunProcessRecord& record) {
  // The flag is a number in the record and any non-zero value counts as set.
  RunExportProcess(frame, record.process, record.flag != 0, record.items.empty() ? nullptr : &record.items);
  return 1;
}

// A script to edit opens in the script editor; otherwise it runs on the
// items, the record's number saying whether quietly.
int script(KqtDuctFrame& frame, est::ScriptRecord& record) {
  // The editor branch uses the script's path only; the record's items and number play no part in
  // it.
  if (record.editor) {
    OpenScriptEditor(frame, record.script.wstring());
  } else {
    RunScriptOnItems(frame, record.script, record.items, record.number != 0);
  }
  return 1;
}

// Record is deduced from the operation's parameter, so each case of the switch below ties an event
// type to its record type merely by naming the function.
template <typename Record>
int run(KqtDuctFrame& frame, const std::shared_ptr<est::JobEventInfo>& info, int (*operation)(KqtDuctFrame&, Record&)) {
  Record* record = est::recordAs<Record>(info);
  // A record that is not of the type the operation expects is skipped and reported as 1, the same
  // as an event without a record.
  return record != nullptr ? operation(frame, *record) : 1;
}

}  // namespace

int OnJobEvent(KqtDuctFrame& frame, est::Event& event) {
  // The shared pointer is held here for the whole call, so the record outlives the operation even
  // if the event lets go of it.
  const std::shared_ptr<est::JobEventInfo> info = est::jobEventRecord(event);
  if (!info) return 1;
  using Type = est::JobEventType;
  // There is no default, which lets a compiler warn when a new event type lacks a case; a value
  // outside the cases falls through to the 1 at the end.
  switch (info->type) {
    case Type::kAddItems:
      return run(frame, info, &addItems);
    case Type::kAddItemFiles:
      return run(frame, info, &addItemFiles);
    case Type::kEditItems:
      return run(frame, info, &editItems);
    case Type::kEditJobItem:
      return run(frame, info, &editJobItem);
    case Type::kEditItemFile:
      return run(frame, info, &editItemFile);
    case Type::kDelete:
      return run(frame, info, &deleteThings);
    case Type::kCreateItemFiles:
      return run(frame, info, &createItemFiles);
    case Type::kExportSelection:
      return run(frame, info, &exportSelection);
    case Type::kReplaceItem:
      return run(frame, info, &replaceItem);
    case Type::kCadQuery:
      return run(frame, info, &cadQuery);
    case Type::kDatabaseChanges:
      return run(frame, info, &databaseChanges);
    case Type::kJobCommand:
      return run(frame, info, &jobCommand);
    case Type::kTakeoffSelect:
      return run(frame, info, &takeoffSelect);
    case Type::kScriptButton:
      return run(frame, info, &scriptButton);
    case Type::kScript:
      return run(frame, info, &script);
    case Type::kPrint:
      return run(frame, info, &print);
    case Type::kRunProcess:
      return run(frame, info, &runProcess);
  }
  return 1;
}

}  // namespace costra
