// A job's items by identity: finding, deleting, replacing and adding them
// with their sub-items, their costs, and the job's other objects.
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "decimal_text.h"
#include "estimating/job.h"
#include "job_document.h"

namespace Norvane::Estimating {
namespace {

using IdSet = std::unordered_set<std::uint64_t>;

// Adds `item` with its parts, parts first, and answers the job's item and
// how many parts went in below it. The caller has checked the depth and count.
std::pair<ItemStruct*, int> AddWithParts(MerrowJob& job, const ItemStruct& item) {
  // An item without parts keeps the sub-item ids it came with; one with parts has that list
  // replaced by the ids its parts get in this job.
  ItemStruct copy = item;
  copy.parts.clear();
  int parts_added = 0;
  if (!item.parts.empty()) {
    copy.sub_items.clear();
    for (const ItemStruct& part : item.parts) {
      const auto [added, below] = AddWithParts(job, part);
      // The id is read from the item the job now holds, not from `part`, so the link is right
      // whatever number addItem settled on.
      copy.sub_items.push_back(added->id);
      // A part counts itself and what went in below it: one with two plain parts of its own adds 1
      // + 2 = 3.
      parts_added += 1 + below;
    }
  }
  return {&job.addItem(std::move(copy)), parts_added};
}

std::optional<std::size_t> ListCount(const ItemList& items, std::size_t limit) {
  std::size_t count = 0;
  for (const auto& item : items) {
    // Each item may use only what the earlier ones left: with a limit of 10 and 7 counted, the
    // next is allowed 3.
    const std::optional<std::size_t> one = ItemCount(*item, limit - count);
    if (!one) return std::nullopt;
    count += *one;
  }
  return count;
}

// The ids that are a sub-assembly or the sub-item of one: merging never
// combines them, since another item would then share the sub-assembly's parts.
IdSet StructuralIds(const ItemList& items) {
  IdSet ids;
  for (const auto& item : items) {
    if (!item->isSubAssembly()) continue;
    ids.insert(item->id);
    ids.insert(item->sub_items.begin(), item->sub_items.end());
  }
  return ids;
}

// The NUL keeps code "AB" with description "C" apart from "A" with "BC"; without it both would
// give "ABC".
std::wstring CombineKey(const ItemStruct& item) { return item.code + L'\0' + item.description; }

// An item a merged one may give its quantity to, with the id it is compared by.
struct CombineTarget {
  ItemStruct* item;
  // For an item the job already had this is its own id; for one just merged in it is the id from
  // its file, as its own has been renumbered by the time later items are compared.
  std::uint64_t compared_id;
};

}  // namespace

ItemStruct* MerrowJob::find(std::uint64_t id) {
  return const_cast<ItemStruct*>(static_cast<const MerrowJob&>(*this).find(id));
}

const ItemStruct* MerrowJob::find(std::uint64_t id) const {
  // 0 stands for no id, which is also what detachedCopy gives its copies, so it must never match.
  if (id == 0) return nullptr;
  const auto found = std::find_if(items_.begin(), items_.end(), [&](const auto& held) { return held->id == id; });
  return found == items_.end() ? nullptr : found->get();
}

std::ptrdiff_t MerrowJob::indexOf(const ItemStruct* item) const {
  // Compares addresses without reading through `item`, so a null or foreign pointer simply answers
  // -1.
  const auto found = std::find_if(items_.begin(), items_.end(), [&](const auto& held) { return held.get() == item; });
  return found == items_.end() ? -1 : found - items_.begin();
}

// One pass over the job, so a large selection of a large job costs no more
// than reading both once.
std::vector<int> MerrowJob::positionsOf(const std::vector<const ItemStruct*>& selection) const {
  // As a set, a pointer chosen twice gives one position, and the positions come out ascending
  // whatever the order of the selection.
  const std::unordered_set<const ItemStruct*> chosen(selection.begin(), selection.end());
  std::vector<int> positions;
  for (std::size_t index = 0; index < items_.size(); ++index) {
    if (chosen.contains(items_[index].get())) positions.push_back(static_cast<int>(index));
  }
  return positions;
}

const ItemStruct* MerrowJob::subItem(const ItemStruct& item, int n) const {
  // `n` counts from 0. Null also comes back when the listed id no longer names an item in the job.
  if (n < 0 || static_cast<std::size_t>(n) >= item.sub_items.size()) return nullptr;
  return find(item.sub_items[static_cast<std::size_t>(n)]);
}

void MerrowJob::dropSubItemIds(const std::vector<std::uint64_t>& ids) {
  const IdSet gone(ids.begin(), ids.end());
  for (const auto& item : items_) std::erase_if(item->sub_items, [&](std::uint64_t id) { return gone.contains(id); });
}

// Answers how many items went, sub-items included. Example for kWithSubItems: A names B and C, C
// names E, and D, which stays, names C too. Deleting A makes B, C and E candidates; D takes C
// back, C takes E back, so only A and B go and the answer is 2.
int MerrowJob::deleteItems(const std::vector<const ItemStruct*>& items, DeleteMode mode) {
  IdSet doomed;
  for (const ItemStruct* item : items)
    if (indexOf(item) >= 0) doomed.insert(item->id);
  if (mode == DeleteMode::kWithSubItems) {
    // Every sub-item below a deleted sub-assembly is a candidate; one that a
    // remaining item names stays, and so does everything below it.
    IdSet candidates;
    std::vector<std::uint64_t> pending;
    for (const std::uint64_t id : doomed) {
      const std::vector<std::uint64_t>& below = find(id)->sub_items;
      pending.insert(pending.end(), below.begin(), below.end());
    }
    while (!pending.empty()) {
      const std::uint64_t id = pending.back();
      pending.pop_back();
      const ItemStruct* sub = find(id);
      // The insert into `candidates` doubles as the visited mark, so shared sub-items and cycles
      // are expanded once and the loop ends.
      if (sub == nullptr || doomed.contains(id) || !candidates.insert(id).second) continue;
      pending.insert(pending.end(), sub->sub_items.begin(), sub->sub_items.end());
    }
    for (const auto& item : items_)
      if (!doomed.contains(item->id) && !candidates.contains(item->id))
        pending.insert(pending.end(), item->sub_items.begin(), item->sub_items.end());
    while (!pending.empty()) {
      const std::uint64_t id = pending.back();
      pending.pop_back();
      // Erasing answers 0 for an id that was no candidate or was already taken back, which ends
      // this walk as well.
      if (candidates.erase(id) == 0) continue;
      const ItemStruct* kept = find(id);
      pending.insert(pending.end(), kept->sub_items.begin(), kept->sub_items.end());
    }
    doomed.insert(candidates.begin(), candidates.end());
  }
  if (doomed.empty()) return 0;
  // The items are destroyed here, so the caller's pointers to them dangle from now on. The ids in
  // `doomed` outlive them and let the remaining sub-item lists be cleared of them next.
  const std::size_t removed =
      std::erase_if(items_, [&](const std::unique_ptr<ItemStruct>& item) { return doomed.contains(item->id); });
  dropSubItemIds(std::vector<std::uint64_t>(doomed.begin(), doomed.end()));
  modified_ = true;
  return static_cast<int>(removed);
}

// Assigns in place, so the item's position and pointers to it stay good. With kReplaceKeepId the
// lists that name it need no change; with any other option it is renumbered and they follow.
bool MerrowJob::replaceItem(std::size_t index, const ItemStruct& replacement, int option) {
  if (index >= items_.size()) return false;
  ItemStruct& target = *items_[index];
  const std::uint64_t old_id = target.id;
  target = replacement;
  target.id = old_id;
  if (option != kReplaceKeepId) {
    // The id is free once the old item is gone; take the next one rather
    // than anything the replacement brought.
    target.id = takeNextId(0);
    // Without this, assemblies that named the old item would be left with an id that finds
    // nothing.
    for (const auto& item : items_) std::replace(item->sub_items.begin(), item->sub_items.end(), old_id, target.id);
  }
  modified_ = true;
  return true;
}

// Turns links by id into nested `parts`, the form AddWithParts turns back into links, so the copy
// no longer depends on this job's numbering.
ItemStruct MerrowJob::detachedCopy(const ItemStruct& item) const {
  std::size_t budget = kMaxItems;
  IdSet path;
  // Each level copies its sub-items below it; the ids on the way down stop a
  // cycle, the depth keeps the copy writable and the budget keeps it finite
  // whatever the items share.
  const auto detach = [&](const auto& self, const ItemStruct& from, int depth) -> ItemStruct {
    ItemStruct copy = from;
    copy.id = 0;
    copy.sub_items.clear();
    path.insert(from.id);
    for (const std::uint64_t id : from.sub_items) {
      const ItemStruct* sub = find(id);
      if (sub == nullptr || path.contains(id) || depth >= kMaxPartDepth || budget == 0) continue;
      // One budget serves the whole copy, not each level; once it is spent, further sub-items are
      // left out without an error.
      --budget;
      copy.parts.push_back(self(self, *sub, depth + 1));
    }
    // Only ids between the top item and the current one stay in `path`. A sub-item shared by two
    // assemblies is therefore copied under each, while one that leads back to itself is dropped.
    path.erase(from.id);
    return copy;
  };
  return detach(detach, item, 0);
}

// --- Costs --------------------------------------------------------------------------

void MerrowJob::updateCost(ItemStruct& item) {
  item.cost = item.quantity * item.unit_rate;
  // An item outside the job can be priced too, but leaves the job unmodified.
  if (contains(&item)) modified_ = true;
}

// The selection holds const pointers, so each is looked up to reach the job's own writable item;
// those not in the job are passed over.
void MerrowJob::updateCosts(const std::vector<const ItemStruct*>& items) {
  for (const ItemStruct* item : items)
    if (const std::ptrdiff_t index = indexOf(item); index >= 0) updateCost(*items_[static_cast<std::size_t>(index)]);
}

void MerrowJob::updateAllCosts() {
  for (const auto& item : items_) updateCost(*item);
}

// Works once per job: the kind becomes kOrdinaryJob at the end, so a second call answers false.
bool MerrowJob::reDevelopJob(std::function<void(int percent)> progress) {
  if (!open_ || info_.kind != kJobToRedevelop) return false;
  int reported = 0;
  if (progress) progress(0);
  IdSet ids;
  for (const auto& item : items_) ids.insert(item->id);
  const std::size_t count = items_.size();
  for (std::size_t index = 0; index < count; ++index) {
    ItemStruct& item = *items_[index];
    updateCost(item);
    std::erase_if(item.sub_items, [&](std::uint64_t id) { return !ids.contains(id); });
    // Rounded down and reported only when it grows: three items give 33, 66 and 100, while a
    // thousand items still give each percent once.
    const int percent = static_cast<int>((index + 1) * 100 / count);
    if (progress && percent > reported) progress(reported = percent);
  }
  // Needed for an empty job, where the loop never runs and so never divides by a zero count.
  if (progress && reported < 100) progress(100);
  info_.kind = kOrdinaryJob;
  modified_ = true;
  return true;
}

// --- Merging -------------------------------------------------------------------------

int MerrowJob::mergeIn(const MergeOptions& options, const std::filesystem::path& file, std::string& error) {
  error.clear();
  std::error_code ignored;
  const std::filesystem::path absolute = std::filesystem::absolute(file, ignored);
  const std::filesystem::path target = (ignored ? file : absolute).lexically_normal();
  const auto fail = [&](const std::string& reason) {
    error = "cannot merge job " + target.string() + ": " + reason;
    return 0;
  };
  if (!open_) return fail("no job is open");
  JobContent other;
  if (ReadJobContent(target, other, error) != JobStatus::kOk) return fail(error);
  // Both sides are counted before any combining, so a merge over the limit is refused even if
  // combining would have brought it under.
  const std::optional<std::size_t> ours = ListCount(items_, kMaxItems);
  if (!ours || !ListCount(other.items, kMaxItems - *ours))
    return fail("the job would hold more than " + decimalText(kMaxItems) + " items");

  std::unordered_map<std::wstring, std::vector<CombineTarget>> targets;
  // Without across_jobs the map starts empty, and the file's items combine only with one another.
  if (options.combine && options.across_jobs) {
    const IdSet structural = StructuralIds(items_);
    // The raw pointers kept here survive the growth of items_, which moves its unique_ptrs but not
    // the items.
    for (const auto& item : items_)
      if (!structural.contains(item->id)) targets[CombineKey(*item)].push_back({item.get(), item->id});
  }
  const IdSet merged_structural = StructuralIds(other.items);
  std::unordered_map<std::uint64_t, std::uint64_t> new_ids;
  std::vector<ItemStruct*> added;
  for (auto& incoming : other.items) {
    const bool combinable = options.combine && !merged_structural.contains(incoming->id);
    if (combinable) {
      auto& candidates = targets[CombineKey(*incoming)];
      const auto match = std::find_if(candidates.begin(), candidates.end(), [&](const CombineTarget& candidate) {
        return !options.test_item_numbers || candidate.compared_id == incoming->id;
      });
      if (match != candidates.end()) {
        // Only the quantity carries over; the receiving item keeps its rate, so 2 plus 3 at a rate
        // of 4 costs 20. The incoming item needs no entry in new_ids, as no sub-item list in its
        // file names it.
        match->item->quantity += incoming->quantity;
        updateCost(*match->item);
        continue;
      }
    }
    const std::uint64_t file_id = incoming->id;
    // Always a fresh number, since the file's ids may already be in use in this job.
    incoming->id = takeNextId(0);
    new_ids[file_id] = incoming->id;
    items_.push_back(std::move(incoming));
    added.push_back(items_.back().get());
    if (combinable) targets[CombineKey(*added.back())].push_back({added.back(), file_id});
  }
  // Sub-items named the merged job's ids; one that names nothing there goes.
  for (ItemStruct* item : added) {
    // Waits until all items are in, because an assembly may come before its sub-items in the file.
    std::vector<std::uint64_t> renamed;
    for (const std::uint64_t id : item->sub_items)
      if (const auto found = new_ids.find(id); found != new_ids.end()) renamed.push_back(found->second);
    item->sub_items = std::move(renamed);
  }
  modified_ = true;
  return 1;
}

// --- Other objects ------------------------------------------------------------------

const std::vector<std::wstring>& MerrowJob::objects(JobObjectKind kind) const {
  // Static, so the reference returned for an unknown kind stays valid.
  static const std::vector<std::wstring> kNone;
  const auto index = static_cast<std::size_t>(kind);
  return index < kJobObjectKinds ? objects_[index] : kNone;
}

void MerrowJob::addObject(JobObjectKind kind, std::wstring name) {
  const auto index = static_cast<std::size_t>(kind);
  if (index >= kJobObjectKinds) return;
  objects_[index].push_back(std::move(name));
  modified_ = true;
}

int MerrowJob::deleteObjects(JobObjectKind kind, const std::vector<int>& indexes) {
  const auto list_index = static_cast<std::size_t>(kind);
  if (list_index >= kJobObjectKinds) return 0;
  std::vector<std::wstring>& list = objects_[list_index];
  std::vector<std::size_t> doomed;
  for (const int index : indexes)
    if (index >= 0 && static_cast<std::size_t>(index) < list.size()) doomed.push_back(static_cast<std::size_t>(index));
  // Highest first, so an erase never shifts a position still to come, and each position once: {1,
  // 3, 1} becomes 3, 1.
  std::sort(doomed.begin(), doomed.end(), std::greater<>());
  doomed.erase(std::unique(doomed.begin(), doomed.end()), doomed.end());
  for (const std::size_t index : doomed) list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
  if (!doomed.empty()) modified_ = true;
  return static_cast<int>(doomed.size());
}

// --- Adding copies -------------------------------------------------------------------

ItemStruct* MC_AddItem(MerrowJob& job, const ItemStruct& item) {
  if (!job.isOpen()) return nullptr;
  // The item and everything below it are counted before the first part goes in, so a refusal adds
  // nothing.
  const std::optional<std::size_t> count = ItemCount(item, kMaxItems);
  if (!count || job.items().size() + *count > kMaxItems) return nullptr;
  return AddWithParts(job, item).first;
}

int MC_AddItems(MerrowJob& job, const std::vector<const ItemStruct*>& items, std::vector<ItemStruct*>& added,
                int second, int first) {
  int count = 0;
  for (const ItemStruct* item : items) {
    if (item == nullptr) continue;
    // The flags go on a copy, leaving the caller's item alone, and only on the item itself, not
    // its parts; -1 keeps the flag it has. An item that is refused is skipped, the rest are still
    // tried, and parts are not in the count.
    ItemStruct copy = *item;
    if (first != -1) copy.add_flag = first;
    if (second != -1) copy.takeoff_dialog_flag = second;
    if (ItemStruct* ours = MC_AddItem(job, copy)) {
      added.push_back(ours);
      ++count;
    }
  }
  return count;
}

}  // namespace Norvane::Estimating
