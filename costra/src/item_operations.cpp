// The item operations behind the job events: adding items (also from item
// files) with the automatic backup, editing them in the property pages, the
// take-off dialog or the sub-assembly editor, deleting them with their
// sub-items, replacing one, and reading an item file.
#include <algorithm>
#include <set>

#include "costra/frame.h"
#include "costra/job_actions.h"
#include "costra/job_events.h"
#include "estimating/application.h"
#include "estimating/item_files.h"
#include "estimating/job_files.h"
#include "estimating/local_settings.h"
#include "estimating/user_database.h"
#include "job_dialogs.h"
#include "job_steps.h"
#include "wait_cursor.h"
#include "win/utf8.h"

namespace costra {
namespace {

namespace fs = std::filesystem;

constexpr int kWarningTitle = 274;
constexpr int kItemText = 239;
constexpr int kHasNestedPartsText = 755;
constexpr int kEditNestedText = 3337;
constexpr int kEditNestedTitle = 251;
constexpr int kCannotDeleteText = 754;
constexpr int kKeptBackText = 1729;
constexpr int kCannotDeleteTitle = 757;
constexpr int kDeleteVerbText = 266;
constexpr int kRemoveVerbText = 2977;
constexpr int kDeleteQuestionText = 267;
constexpr int kDeleteTitle = 268;
constexpr int kSomeKeptText = 916;
constexpr int kItemsText = 808;
constexpr int kNoTakeoffDialogText = 750;
constexpr int kExtraButtonText = 1772;
constexpr int kNotANumberText = 2110;
constexpr int kItemFilesUnreadableText = 2111;
constexpr int kOutsideItemFoldersText = 2113;
constexpr int kItemPropertiesTitle = 1773;
constexpr int kExportTitle = 1774;
constexpr int kLocalExtraButtonSetting = 8;
constexpr std::uint32_t kRightEditShared = 2;
constexpr unsigned kJobEditorFlags = 0x800FD7FF;
constexpr unsigned kFileEditorFlags = 0x8006D37E;
constexpr int kModeBitsForTakeoff = 2;

est::Application& app() { return *est::appVar(); }

// The result has ten characters, such as 0x8006D37E for the file editor's flags. The buffer size
// is given in wide characters, not bytes, as swprintf expects.
std::wstring hex(unsigned value) {
  wchar_t text[16];
  std::swprintf(text, sizeof text / sizeof text[0], L"0x%08X", value);
  return text;
}

// The automatic backup after items were added: every n items when the
// installation saves automatically.
void autoBackup(KqtDuctFrame& frame) {
  const est::LocalSettings settings;
  const int every = settings.autoSaveItems();
  // A setting of 0 switches the backup off. With 5, a count of 4 waits, while 5 or a batch that
  // jumps to 8 triggers it, since the comparison is not for equality.
  if (!settings.autoSave() || every == 0 || frame.itemsSinceBackup < every) return;
  // The backup-now command, which reports its own failure; the count
  // restarts either way.
  BackupNow(frame);
  frame.itemsSinceBackup = 0;
}

// The pointers are borrowed from the job; deleting or replacing items makes the list stale.
std::vector<const est::ItemStruct*> allItems(const est::MerrowJob& job) {
  std::vector<const est::ItemStruct*> items;
  for (const auto& item : job.items()) items.push_back(item.get());
  return items;
}

// Runs an item dialog over `item`; true when it completed and what it
// answered was stored.
bool editInDialog(KqtDuctFrame& frame, const char* kind, est::ItemStruct& item,
                  std::map<std::string, std::wstring> fields) {
  // The item's values join the fields the caller supplied, so one call carries both the dialog's
  // settings and its data.
  describeItem(item, fields);
  const est::DialogAnswer answer = runDialog(frame, kind, app().text(kItemPropertiesTitle), std::move(fields));
  // Cancelling leaves before anything is stored. A value that is not a number also gives false,
  // after a message naming the field, so callers update costs and windows only on true.
  if (answer.result != est::kIdOk) return false;
  std::string bad;
  if (storeItem(answer, item, bad)) return true;
  app().message(&frame, app().text(kNotANumberText) + L" " + Norvane::Text::Utf8ToWideLossy(bad),
                app().text(kWarningTitle), est::kMbOk | est::kMbIconError);
  return false;
}

// The job items at `indexes`, each once, in order; indexes the job does not
// have are passed over.
std::vector<const est::ItemStruct*> itemsAt(const est::MerrowJob& job, const std::vector<int>& indexes) {
  std::vector<const est::ItemStruct*> items;
  for (const int index : indexes) {
    if (index < 0 || static_cast<std::size_t>(index) >= job.items().size()) continue;
    const est::ItemStruct* item = job.items()[static_cast<std::size_t>(index)].get();
    // The linear search keeps the caller's order while dropping repeats: indexes 4, 1, 4 give the
    // items at 4 and 1.
    if (std::find(items.begin(), items.end(), item) == items.end()) items.push_back(item);
  }
  return items;
}

// Each sub-assembly's sub-items of the job come before it, at every depth:
// a sub-item later in the list moves up, one not in it joins it, one already
// earlier stays where it is.
std::vector<const est::ItemStruct*> subItemsFirst(const est::MerrowJob& job,
                                                  const std::vector<const est::ItemStruct*>& items) {
  // Three records are kept: the result, the items already in it, and those whose sub-items are
  // being walked. If A contains B and B contains C, the list A, C comes out as C, B, A; the C that
  // follows in the input is then passed over.
  std::vector<const est::ItemStruct*> ordered;
  std::set<const est::ItemStruct*> placed;
  std::set<const est::ItemStruct*> visiting;
  // The lambda receives itself as an argument, because it cannot name itself for the recursion.
  const auto place = [&](const auto& self, const est::ItemStruct* item) -> void {
    // An item still being visited is skipped, so sub-assemblies that contain each other cannot
    // recurse forever.
    if (placed.count(item) || !visiting.insert(item).second) return;
    for (int n = 0; n < static_cast<int>(item->sub_items.size()); ++n) {
      // A sub-item the job cannot supply is null and is left out.
      if (const est::ItemStruct* sub = job.subItem(*item, n)) self(self, sub);
    }
    visiting.erase(item);
    placed.insert(item);
    ordered.push_back(item);
  };
  for (const est::ItemStruct* item : items) place(place, item);
  return ordered;
}

std::wstring nestedWarning(const est::ItemStruct& item) {
  return app().text(kCannotDeleteText) + L" '" + item.code + L" (" + item.description + L")' " +
         app().text(kHasNestedPartsText) + L".\n\n" + app().text(kKeptBackText);
}

// The warning about an item whose nested parts keep it; with `offer_all`
// the user may let the answer stand for the rest. True when they did.
bool warnNested(KqtDuctFrame& frame, const est::ItemStruct& item, bool offer_all) {
  const unsigned flags = est::kMbOk | est::kMbIconWarning;
  if (!offer_all) {
    app().message(&frame, nestedWarning(item), app().text(kCannotDeleteTitle), flags);
    return false;
  }
  // The answer counts as given for the rest only when the dialog returns a non-zero "all"; a
  // missing or unreadable field means no.
  const est::DialogAnswer answer = runDialog(frame, dialog::kMessageAll, app().text(kCannotDeleteTitle),
                                             {{"text", nestedWarning(item)}, {"flags", std::to_wstring(flags)}});
  return numberField(answer, "all").value_or(0) != 0;
}

bool confirmDeletion(KqtDuctFrame& frame, const std::vector<const est::ItemStruct*>& items, int delete_mode,
                     bool some_kept) {
  // The wording depends on both values: the remove verb appears only for delete_mode 0 on a saved
  // job, the delete verb in the other cases.
  const int verb = delete_mode != 0 || !frame.jobSaved ? kDeleteVerbText : kRemoveVerbText;
  std::wstring object;
  // A single item is named by its code, several by their number, with a leading text if some were
  // kept back.
  if (items.size() == 1) {
    object = app().text(kItemText) + L" \"" + items.front()->code + L"\"";
  } else {
    object = (some_kept ? app().text(kSomeKeptText) : std::wstring()) + std::to_wstring(items.size()) + L" " +
             app().text(kItemsText);
  }
  const int answer =
      app().message(&frame, app().text(verb) + L" " + object + L".\n\n" + app().text(kDeleteQuestionText),
                    app().text(kDeleteTitle), est::kMbYesNo | est::kMbIconWarning);
  return answer == est::kIdYes;
}

// The file a name stands for: a link file's target (empty when it names
// nothing), any other name itself.
fs::path followLink(const fs::path& file) {
  if (!est::matchFileExt(file, est::kLinkFileExt)) return file;
  std::string error;
  // The reason for a failed resolution is dropped here; callers recognise it by the empty path.
  return est::resolveLinkFile(file, error).value_or(fs::path());
}

// Whether `file` lies in the configuration's item folders (or beside the
// file the user chose), where an edit may be written back: a link from
// outside content must not turn an edit into a write anywhere else.
bool mayWriteBack(KqtDuctFrame& frame, const fs::path& chosen, const fs::path& file) {
  std::error_code error;
  // Links and ".." parts are resolved before comparing, so the test looks at the real location and
  // not at the spelling. It also works for a file that does not exist, and a path that cannot be
  // resolved is refused.
  const fs::path target = fs::weakly_canonical(file, error);
  if (error) return false;
  // The first root is the folder of the file as chosen, not of the link's target. A link in
  // C:\Work may therefore lead to C:\Work\Sub, but one leading to D:\Other passes only if the item
  // folders include that place.
  std::vector<fs::path> roots{fs::weakly_canonical(chosen.parent_path(), error)};
  if (frame.itemFolders) roots.push_back(fs::weakly_canonical(frame.itemFolders->root(), error));
  return std::any_of(roots.begin(), roots.end(), [&](const fs::path& root) { return LiesWithin(target, root); });
}

// Writes an item edited from its file back to that file.
void saveEditedFile(KqtDuctFrame& frame, const est::ItemStruct& item, const fs::path& chosen, const fs::path& file) {
  if (file.empty()) return;
  std::string error;
  if (!mayWriteBack(frame, chosen, file)) {
    app().message(&frame, app().text(kOutsideItemFoldersText) + L"\n" + file.wstring(), frame.captionText,
                  est::kMbOk | est::kMbIconWarning);
    return;
  }
  if (!est::saveItemFile(item, file, error))
    app().message(&frame, Norvane::Text::Utf8ToWideLossy(error), frame.captionText, est::kMbOk | est::kMbIconError);
}

}  // namespace

void AddJobItem(KqtDuctFrame& frame, std::unique_ptr<est::ItemStruct> item) {
  if (!item) return;
  // The lock is refreshed before the job is changed. The object handed in is destroyed on return,
  // so the code below works with the pointer MC_AddItem gives back.
  RefreshJobLock(frame);
  est::ItemStruct* added = nullptr;
  {
    // The block ends the wait cursor before the backup, which may have a failure to report to the
    // user.
    const WaitCursor wait;
    added = est::MC_AddItem(frame.job, *item);
  }
  if (added != nullptr) {
    RefreshChildren(frame);
    // The window is told of the item only while it is the active child; RefreshChildren above
    // makes sure that the pointer and the client are valid.
    if (frame.takeoff != nullptr && frame.client()->active() == frame.takeoff) frame.takeoff->addedItem(*added);
    ++frame.itemsSinceBackup;
    autoBackup(frame);
  }
  frame.setupCommands();
}

void AddJobItems(KqtDuctFrame& frame, std::vector<std::unique_ptr<est::ItemStruct>> items, int first, int second,
                 int third) {
  // An entry the sender left empty is no item: it neither counts as the one
  // item nor reaches the job.
  std::erase(items, nullptr);
  // One item takes the simple path only if first and third are 0 and second is 0 or the item's
  // add_flag is 1. With second at 3 and add_flag at 0 it goes through MC_AddItems. The third value
  // has no other use here.
  if (items.size() == 1 && first == 0 && third == 0 && (second == 0 || items.front()->add_flag == 1)) {
    AddJobItem(frame, std::move(items.front()));
    return;
  }
  RefreshJobLock(frame);
  // Only pointers are passed on; the items vector stays the owner until this function ends.
  std::vector<const est::ItemStruct*> given;
  for (const auto& item : items) given.push_back(item.get());
  std::vector<est::ItemStruct*> added;
  int count = 0;
  {
    const WaitCursor wait;
    // The two options go over in reverse order, second before first.
    count = est::MC_AddItems(frame.job, given, added, second, first);
  }
  if (count > 0) {
    const std::vector<const est::ItemStruct*> all = allItems(frame.job);
    UpdateTakeoffItems(frame, &all, true, true, false);
    // The count grows by what was really added, so one large batch can reach the backup limit at
    // once.
    frame.itemsSinceBackup += count;
    autoBackup(frame);
    frame.setupCommands();
  }
}

void AddItemsFromFiles(KqtDuctFrame& frame, const std::vector<fs::path>& files) {
  std::vector<std::unique_ptr<est::ItemStruct>> items;
  std::vector<std::string> errors;
  {
    const WaitCursor wait;
    est::MC_AddItemFiles(files, items, &errors);
  }
  // Unreadable files are reported together in one message and do not keep the readable ones from
  // being added.
  if (!errors.empty()) {
    std::wstring text = app().text(kItemFilesUnreadableText);
    for (const std::string& error : errors) text += L"\n" + Norvane::Text::Utf8ToWideLossy(error);
    app().message(&frame, text, frame.captionText, est::kMbOk | est::kMbIconWarning);
  }
  // One file with one item goes to the take-off window, not straight into the job. Opening that
  // window is a side effect, so it stands after the two counts; if it cannot be opened, the item
  // is added like any other.
  if (files.size() == 1 && items.size() == 1 && OpenTakeoffWindow(frame) != 0 && frame.takeoff != nullptr) {
    frame.takeoff->takeOffItem(std::move(items.front()), files.front());
    return;
  }
  if (!items.empty()) AddJobItems(frame, std::move(items), 0, 0, 0);
}

int EditOneItem(KqtDuctFrame& frame, est::ItemStruct& item) {
  EditItemProperties(frame, {&item});
  return 0;
}

// Returns 1 only when a change to several items went through. A single edit gives 0 even after it
// was stored, so the result does not tell callers whether one item changed.
int EditItemProperties(KqtDuctFrame& frame, const std::vector<est::ItemStruct*>& items) {
  // Only the first pointer is tested; the others must not be null, as they are dereferenced below.
  if (items.empty() || items.front() == nullptr) return 0;
  if (items.size() == 1) {
    est::ItemStruct& item = *items.front();
    if (editInDialog(frame, dialog::kItemPropertyPages, item, {{"items", L"1"}})) {
      frame.job.updateCost(item);
      frame.job.setModified(true);
      UpdateTakeoffItem(frame, item);
    }
    return 0;
  }
  // Either the local setting or the user's right enables the button. The right is one bit: access
  // 6 contains 2 and passes, access 5 does not.
  const bool extra_enabled = est::LocalSettings().isLocal(kLocalExtraButtonSetting) ||
                             (est::signedInUser().access & kRightEditShared) != 0;
  // The pages show what all the items share; a value they do not share is
  // shown empty. What the user changes there goes into every item.
  std::map<std::string, std::wstring> shared;
  describeItem(*items.front(), shared);
  for (const est::ItemStruct* item : items) {
    std::map<std::string, std::wstring> own;
    describeItem(*item, own);
    // If a field holds 300 in one item and 400 in another, it becomes empty and stays so. A field
    // an item lacks reads as empty and is cleared likewise.
    for (auto& [name, value] : shared)
      if (own[name] != value) value.clear();
  }
  // The dialog gets a copy, so that shared keeps what was shown and can be compared with the
  // answer.
  std::map<std::string, std::wstring> fields = shared;
  fields["items"] = std::to_wstring(items.size());
  fields["extra_button"] = app().text(kExtraButtonText);
  fields["extra_button_enabled"] = extra_enabled ? L"1" : L"0";
  est::DialogAnswer answer = runDialog(frame, dialog::kItemPropertyPages, app().text(kItemPropertiesTitle), fields);
  if (answer.result != est::kIdOk) return 0;
  est::DialogAnswer changes{answer.result, {}};
  for (const auto& [name, value] : answer.fields) {
    const auto asked = shared.find(name);
    // Only fields the user altered are taken over. One shown empty and left empty is no change, so
    // the differing values survive; typing 350 there puts 350 into each item.
    if (asked != shared.end() && asked->second != value) changes.fields[name] = value;
  }
  // The changes are tried on a copy of the first item, so a bad number is found before a real item
  // is touched and no list is left half edited.
  est::ItemStruct trial = *items.front();
  std::string bad;
  if (!storeItem(changes, trial, bad)) {
    app().message(&frame, app().text(kNotANumberText) + L" " + Norvane::Text::Utf8ToWideLossy(bad),
                  app().text(kWarningTitle), est::kMbOk | est::kMbIconError);
    return 0;
  }
  std::vector<const est::ItemStruct*> changed;
  for (est::ItemStruct* item : items) {
    // The result is not looked at, as the same changes were accepted on the trial item.
    storeItem(changes, *item, bad);
    changed.push_back(item);
  }
  // Costs are worked out in one call after all items have their new values.
  frame.job.updateCosts(changed);
  frame.job.setModified(true);
  UpdateTakeoffItems(frame, &changed, true, true, false);
  return 1;
}

void OpenJobItemEditor(KqtDuctFrame& frame, est::ItemStruct& item) {
  bool nested_edit = false;
  // Nested parts need the user's consent; anything but OK leaves without a backup or an editor.
  // The job lock is refreshed only for items without them.
  if (item.nested_parts > 0) {
    const std::wstring text = app().text(kItemText) + L" \"" + item.description + L"\" " +
                              app().text(kHasNestedPartsText) + L"\n\n" + app().text(kEditNestedText);
    if (app().message(&frame, text, app().text(kEditNestedTitle), est::kMbOkCancel | est::kMbIconError) != est::kIdOk)
      return;
    nested_edit = true;
  } else {
    RefreshJobLock(frame);
  }
  RefreshChildren(frame);
  // The backup is made before any editor opens, so it holds the state before the edit.
  BackupJob(frame, false);
  if (frame.takeoff == nullptr) return;
  // Outside CAD mode the take-off window does the editing itself, and storing and refreshing are
  // not done here. In CAD mode the dialogs below take over.
  if (!frame.takeoff->inCadMode()) {
    frame.takeoff->editJobItem(item, nested_edit);
    return;
  }
  const std::wstring nested = nested_edit ? L"1" : L"0";
  // Holding Shift opens the take-off dialog for a sub-assembly too; for other items the key makes
  // no difference.
  if (!item.isSubAssembly() || app().ui().keyIsPressed(est::kVkShift)) {
    if (!editInDialog(frame, dialog::kTakeoff, item, {{"mode", L"3"}, {"file", L""}, {"index", L"-1"}, {"nested", nested}}))
      return;
    const std::vector<const est::ItemStruct*> one{&item};
    frame.job.updateCosts(one);
    frame.job.setModified(true);
    UpdateTakeoffItems(frame, &one, true, true, false);
    return;
  }
  if (!editInDialog(frame, dialog::kSubAssemblyEditor, item, {{"flags", hex(kJobEditorFlags)}, {"nested", nested}}))
    return;
  frame.job.setModified(true);
  // The refresh covers the sub-assembly and its direct sub-items, not deeper levels. It passes
  // false for active_only, so the window is updated even when another child is in front.
  std::vector<const est::ItemStruct*> list{&item};
  for (int n = 0; n < static_cast<int>(item.sub_items.size()); ++n) {
    if (const est::ItemStruct* sub = frame.job.subItem(item, n)) list.push_back(sub);
  }
  UpdateTakeoffItems(frame, &list, false, true, false);
}

std::unique_ptr<est::ItemStruct> LoadItemFile(const fs::path& file) {
  const fs::path name = followLink(file);
  // The extension and the existence are tested on the link's target. A dead link, a wrong type, a
  // missing file and a failed load all give null, and no message is shown.
  if (name.empty() || !est::matchFileExt(name, est::kItemFileExt) || !est::appVar()->fileExists(name)) return nullptr;
  std::string error;
  return est::loadItemFile(name, error);
}

// Returns 1 once an editor was shown, even if the user cancelled it, and 0 when there is no item
// or no suitable dialog. An item passed in is used in place of the file's content.
int OpenItemFileEditor(KqtDuctFrame& frame, const fs::path& file, int sub_item, int mode_bits, bool catalogue_mode,
                       std::unique_ptr<est::ItemStruct> item) {
  // The edited item goes back to the item file, never over a link to it.
  const fs::path item_file = followLink(file);
  if (!item) item = LoadItemFile(file);
  if (!item) return 0;
  // The sub-item number counts from one: 3 selects parts[2]. Zero, a negative number or one past
  // the end selects the whole item and resets index to 0.
  int index = sub_item;
  est::ItemStruct* target = item.get();
  if (index > 0 && static_cast<std::size_t>(index - 1) < item->parts.size()) {
    target = &item->parts[static_cast<std::size_t>(index - 1)];
  } else {
    index = 0;
  }
  const bool shift = app().ui().keyIsPressed(est::kVkShift);
  const bool no_takeoff_dialog = item->takeoff_dialog_flag == 0;
  // Shift reverses the item's own preference. With takeoff_dialog_flag 0 the sub-assembly editor
  // opens without Shift and the take-off dialog with it; with any other flag it is the other way
  // round.
  if (item->isSubAssembly() && index == 0 && shift != no_takeoff_dialog) {
    if (editInDialog(frame, dialog::kSubAssemblyEditor, *item,
                     {{"flags", hex(kFileEditorFlags)}, {"file", file.wstring()}, {"nested", L"0"}}))
      saveEditedFile(frame, *item, file, item_file);
    return 1;
  }
  // Bit 2 is the only mode bit the take-off dialog accepts: a value of 2 leaves nothing after
  // masking, while 3 leaves 1 and is refused.
  if (!target->has_pattern || (mode_bits & ~kModeBitsForTakeoff) != 0) {
    app().message(&frame, app().text(kNoTakeoffDialogText), frame.captionText, est::kMbOk | est::kMbIconInformation);
    return 0;
  }
  // The catalogue mode wins over the item's own catalogue mark.
  const int mode = catalogue_mode ? 6 : target->catalogue ? 2 : 1;
  // The target may be a part inside the item. The edit changes it in place, and the whole item is
  // then written, as the file holds it.
  if (editInDialog(frame, dialog::kTakeoff, *target,
                   {{"mode", std::to_wstring(mode)}, {"file", file.wstring()}, {"index", std::to_wstring(index)},
                    {"nested", L"0"}}))
    saveEditedFile(frame, *item, file, item_file);
  return 1;
}

int DeleteJobItems(KqtDuctFrame& frame, const std::vector<int>& indexes, int delete_mode, bool ask) {
  // Duplicates and unknown indexes are gone before the sub-items are added, so a deletion can
  // cover more items than the user selected.
  std::vector<const est::ItemStruct*> list = subItemsFirst(frame.job, itemsAt(frame.job, indexes));

  bool apply_to_all = false;
  bool some_kept = false;
  const bool offer_all = list.size() > 1;
  // The walk runs backwards so that a sub-assembly, which stands after its sub-items, is met
  // before them. Items with nested parts are taken off the list and so stay in the job.
  for (auto it = list.rbegin(); it != list.rend();) {
    const est::ItemStruct* item = *it;
    if (item->nested_parts == 0) {
      ++it;
      continue;
    }
    some_kept = true;
    // Once the user has answered for all, further items are kept back without another warning.
    if (!apply_to_all) apply_to_all = warnNested(frame, *item, offer_all);
    // The base of the next reverse position is the current element. Erasing it returns the element
    // behind, and reversing that leads to the one in front: removing b from a, b, c continues with
    // a.
    it = std::make_reverse_iterator(list.erase(std::next(it).base()));
  }
  // An answer given for all also replaces this question. A refusal returns 0, the same as when
  // nothing is left to delete.
  if (!list.empty() && !apply_to_all && ask && !confirmDeletion(frame, list, delete_mode, some_kept)) return 0;
  if (list.empty()) return 0;
  // The take-off pointer is checked first, then the window is waited for while the listed items
  // still exist.
  RefreshChildren(frame);
  if (frame.takeoff != nullptr) frame.takeoff->waitForChanges();
  // The list holds every sub-item already, at every depth; the job's own
  // sweep of sub-items would take the items just kept back for their nested
  // parts along with their sub-assembly.
  const bool sweep = delete_mode == 0 && !some_kept;
  return frame.job.deleteItems(list, sweep ? est::DeleteMode::kWithSubItems : est::DeleteMode::kItemsOnly);
}

int ReplaceJobItem(KqtDuctFrame& frame, const est::ItemStruct* item, const est::ItemStruct& replacement, int option) {
  // An item the job does not hold gives a negative index and ends here with nothing changed.
  const std::ptrdiff_t index = frame.job.indexOf(item);
  if (index < 0 || !frame.job.replaceItem(static_cast<std::size_t>(index), replacement, option)) return 0;
  // The item is fetched again by its index, because the pointer passed in may no longer be valid
  // after the replacement.
  const std::vector<const est::ItemStruct*> one{frame.job.items()[static_cast<std::size_t>(index)].get()};
  UpdateTakeoffItems(frame, &one, true, true, false);
  return 1;
}

void ExportSelection(KqtDuctFrame& frame, const std::vector<int>& indexes, int mode) {
  std::vector<std::wstring> lines;
  // The indexes go to the wizard as text, unchecked: 2 and 5 give a selection count of "2" and two
  // joined entries. An empty selection still opens it, with a count of "0", and its answer is not
  // used.
  for (const int index : indexes) lines.push_back(std::to_wstring(index));
  runDialog(frame, dialog::kExportDataWizard, app().text(kExportTitle),
            {{dialog::kJob, frame.job.file().wstring()},
             {dialog::kMode, std::to_wstring(mode)},
             {dialog::kSelection, std::to_wstring(lines.size())},
             {"items", joinLines(lines)}});
}

}  // namespace costra
