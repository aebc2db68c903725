#include "estimating/takeoff.h"

#include "estimating/ui_backend.h"

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

namespace Norvane::Estimating {

QuickTakeoff::QuickTakeoff(MDIClient& client, std::wstring title, MerrowJob& job, ItemDirectories* folders,
                           std::uint32_t application_code)
    : MDIChildFrame(client, std::move(title), kTakeoffWindowKind),
      job_(job),
      folders_(folders),
      application_code_(application_code) {
  updateJob(false, nullptr, false);
}

// The rows are the job's items themselves, so refreshing some of them is
// refreshing all: the list is rebuilt, and a selection of items the job no
// longer holds is dropped with them.
void QuickTakeoff::updateJob(bool, const std::vector<const ItemStruct*>*, bool) {
  rows_.clear();
  for (const auto& item : job_.items()) rows_.push_back(item->id);
  select(selectedItems());
  notifyChanged(static_cast<int>(WindowChange::kContent));
}

void QuickTakeoff::select(const std::vector<const ItemStruct*>& items) {
  selected_.clear();
  for (const ItemStruct* item : items)
    if (job_.contains(item)) selected_.push_back(item->id);
}

std::vector<const ItemStruct*> QuickTakeoff::held(const std::vector<std::uint64_t>& ids) const {
  std::unordered_map<std::uint64_t, const ItemStruct*> by_id;
  for (const auto& item : job_.items()) by_id.emplace(item->id, item.get());
  std::vector<const ItemStruct*> items;
  for (const std::uint64_t id : ids)
    if (const auto found = by_id.find(id); found != by_id.end()) items.push_back(found->second);
  return items;
}

void QuickTakeoff::userAddsItem(ItemStruct item) {
  const ItemStruct& added = job_.addItem(std::move(item));
  updateJob(false, nullptr, false);
  auto info = std::make_shared<JobUpdateInfo>();
  info->items = {&added};
  sendJobEvent(std::move(info));
}

// A deleted item is gone and cannot be named, so the event says that the
// item list as a whole changed.
void QuickTakeoff::userDeletesItem(const ItemStruct* item) {
  if (!job_.deleteItem(item)) return;
  updateJob(false, nullptr, false);
  auto info = std::make_shared<JobUpdateInfo>();
  info->all_items = true;
  sendJobEvent(std::move(info));
}

// Sent, not posted: the frame has updated its views when the user's action
// returns, as with the core's own job events.
int QuickTakeoff::sendJobEvent(std::shared_ptr<JobEventInfo> record) {
  Event event;
  event.id = kJobEvent;
  event.record = std::move(record);
  event.source = this;
  return client().send(std::move(event));
}

void QuickTakeoff::commandPosted() { note("command-posted"); }

void QuickTakeoff::emptyJob() {
  rows_.clear();
  selected_.clear();
  taking_off_.reset();
  note("empty");
  notifyChanged(static_cast<int>(WindowChange::kContent));
}

void QuickTakeoff::waitForChanges() {
  pending_changes_ = 0;
  note("wait");
}

void QuickTakeoff::editJobItem(const ItemStruct& item, bool nested_edit) {
  note("edit:" + std::to_string(item.id) + (nested_edit ? ":nested" : ""));
}

void QuickTakeoff::addedItem(const ItemStruct& item) {
  if (job_.contains(&item) && std::find(rows_.begin(), rows_.end(), item.id) == rows_.end()) rows_.push_back(item.id);
  note("added:" + std::to_string(item.id));
  notifyChanged(static_cast<int>(WindowChange::kContent));
}

void QuickTakeoff::takeOffItem(std::unique_ptr<ItemStruct> item, const std::filesystem::path& file) {
  if (!item) return;
  note("take-off:" + file.filename().string());
  taking_off_ = std::move(item);
}

void QuickTakeoff::userPlacesItem() {
  if (!taking_off_) return;
  auto record = std::make_shared<AddItemsRecord>();
  record->items.push_back(std::move(taking_off_));
  sendJobEvent(std::move(record));
}

void QuickTakeoff::gotoTab(int tab, bool) {
  tab_ = tab;
  note("tab:" + std::to_string(tab));
}

void QuickTakeoff::cutIn(const std::vector<std::wstring>& commands, int button, bool second_form) {
  note("cut-in:" + std::to_string(button) + ":" + std::to_string(commands.size()) + (second_form ? ":1" : ":0"));
}

void QuickTakeoff::takeOffButton(const std::vector<std::wstring>& commands, int button) {
  note("button:" + std::to_string(button) + ":" + std::to_string(commands.size()));
}

}  // namespace Norvane::Estimating
