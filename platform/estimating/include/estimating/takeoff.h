// The take-off window (QuickTakeoff): the MDI child that shows the open
// job's items and sends the job events of what the user does to them through
// the real event path (Window::send to the MDI client, event 32779).
#pragma once

#include <string>
#include <vector>

#include "estimating/job.h"
#include "estimating/mdi.h"

namespace Norvane::Estimating {

class ItemDirectories;
class PrintInfo;

// Job events carry a std::shared_ptr<JobUpdateInfo> as their record.
inline constexpr int kJobEvent = 32779;
inline constexpr int kTakeoffWindowKind = 7;

class QuickTakeoff : public MDIChildFrame {
 public:
  QuickTakeoff(MDIClient& client, std::wstring title, MerrowJob& job, ItemDirectories* folders,
               std::uint32_t application_code);

  void use(PrintInfo* print_settings) { print_settings_ = print_settings; }
  // UpdateJob: re-reads the job's items (all when `items` is null).
  void updateJob(bool second_flag, const std::vector<const ItemStruct*>* items, bool first_flag);
  void updatePage() { ++page_updates_; }
  // UpdateServices: reloads the services offered after the database
  // changed; RefreshServiceFolders: re-reads their folders after content
  // was installed. The window shows no services yet; the counts say how
  // often it was told.
  void updateServices() { ++service_updates_; }
  void refreshServiceFolders() { ++service_folder_refreshes_; }
  int serviceUpdates() const { return service_updates_; }
  int serviceFolderRefreshes() const { return service_folder_refreshes_; }
  // The service the user works in; kNoService for none.
  static constexpr int kNoService = -1;
  int currentService() const { return current_service_; }
  void setCurrentService(int service) { current_service_ = service; }
  // The current view's busy state (an edit in progress).
  bool busy() const { return busy_; }
  void setBusy(bool busy) { busy_ = busy; }
  // JobItemView::GetSelectedItems: the selected items the job still holds.
  std::vector<const ItemStruct*> selectedItems() const { return held(selected_); }
  void select(const std::vector<const ItemStruct*>& items);
  // The rows shown: one per item of the job as at the last updateJob, less
  // any item the job has dropped since.
  std::vector<const ItemStruct*> rows() const { return held(rows_); }
  int pageUpdates() const { return page_updates_; }

  // What the user does in the window: adds, edits or deletes an item of the
  // job and tells the frame by a job event.
  void userAddsItem(ItemStruct item);
  void userDeletesItem(const ItemStruct* item);

 private:
  // The job's items with these ids, in this order; an id the job no longer
  // holds is passed over.
  std::vector<const ItemStruct*> held(const std::vector<std::uint64_t>& ids) const;
  void sendJobEvent(JobUpdateInfo info);

  MerrowJob& job_;
  ItemDirectories* folders_;
  PrintInfo* print_settings_ = nullptr;
  std::uint32_t application_code_;
  bool busy_ = false;
  int page_updates_ = 0;
  int service_updates_ = 0;
  int service_folder_refreshes_ = 0;
  int current_service_ = kNoService;
  // Item ids, not addresses: the job can drop an item without telling the
  // window, and the toolkit reads the rows at any time.
  std::vector<std::uint64_t> rows_;
  std::vector<std::uint64_t> selected_;
};

}  // namespace Norvane::Estimating
