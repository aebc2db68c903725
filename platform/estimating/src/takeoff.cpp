#include "estimating/takeoff.h"

#include "estimating/ui_backend.h"

#include <algorithm>
#include <memory>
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
  sendJobEvent(JobUpdateInfo{false, false, {&added}});
}

// A deleted item is gone and cannot be named, so the event says that the
// item list as a whole changed.
void QuickTakeoff::userDeletesItem(const ItemStruct* item) {
  if (!job_.deleteItem(item)) return;
  updateJob(false, nullptr, false);
  sendJobEvent(JobUpdateInfo{true, false, {}});
}

// Sent, not posted: the frame has updated its views when the user's action
// returns, as with the core's own job events.
void QuickTakeoff::sendJobEvent(JobUpdateInfo info) {
  Event event;
  event.id = kJobEvent;
  event.record = std::make_shared<JobUpdateInfo>(std::move(info));
  event.source = this;
  client().send(std::move(event));
}

}  // namespace Norvane::Estimating
