// The take-off window (QuickTakeoff): the MDI child that shows the open
// job's items and sends the job events of what the user does to them through
// the real event path (Window::send to the MDI client, event 32779).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "estimating/job.h"
#include "estimating/job_events.h"
#include "estimating/mdi.h"

namespace Norvane::Estimating {

class ItemDirectories;
class PrintInfo;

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
  // was installed. The window shows no services yet; the counts (and
  // calls()) say how often it was told.
  void updateServices() { ++service_updates_, note("services"); }
  void refreshServiceFolders() { ++service_folder_refreshes_, note("service-folders"); }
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
  // Sends any job event record, as the window's own controls do.
  int sendJobEvent(std::shared_ptr<JobEventInfo> record);

  // What the shell asks of the window. Each does what the window would and
  // is noted in calls() ("name" or "name:detail"), so a test sees what the
  // shell asked and in which order.
  // The view operation that follows the busy query when a command is posted.
  void commandPosted();
  // EmptyJob: the window lets go of the job before it is destroyed.
  void emptyJob();
  // WaitForChanges: changes still being applied in the background are done
  // when it returns.
  void waitForChanges();
  void setPendingChanges(int count) { pending_changes_ = count; }
  int pendingChanges() const { return pending_changes_; }
  bool inCadMode() const { return cad_mode_; }
  void setCadMode(bool on) { cad_mode_ = on; }
  bool canCad() const { return can_cad_; }
  void setCanCad(bool can) { can_cad_ = can; }
  // EditJobItem: the item is edited in the window's own page.
  void editJobItem(const ItemStruct& item, bool nested_edit);
  // AddedItem: a row for an item the frame just added.
  void addedItem(const ItemStruct& item);
  // TakeOffItem: the window takes the item off the drawing and hands it to
  // the job with a job event when the user places it; until then it holds it.
  void takeOffItem(std::unique_ptr<ItemStruct> item, const std::filesystem::path& file);
  const ItemStruct* itemBeingTakenOff() const { return taking_off_.get(); }
  // The user places the item being taken off: it goes to the frame as an
  // add record (type 1) with the numbers 0.
  void userPlacesItem();
  void selectItems(const std::vector<const ItemStruct*>& items) { select(items), note("select"); }
  void gotoTab(int tab, bool activate);
  int tab() const { return tab_; }
  void cutIn(const std::vector<std::wstring>& commands, int button, bool second_form);
  void takeOffButton(const std::vector<std::wstring>& commands, int button);
  // The design-mode interface: its history is written into the job.
  bool hasDesignMode() const { return design_mode_; }
  void setDesignMode(bool on) { design_mode_ = on; }
  void historyToJob() { note("history"); }
  const std::vector<std::string>& calls() const { return calls_; }

 private:
  // The job's items with these ids, in this order; an id the job no longer
  // holds is passed over.
  std::vector<const ItemStruct*> held(const std::vector<std::uint64_t>& ids) const;
  void note(std::string call) { calls_.push_back(std::move(call)); }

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
  int pending_changes_ = 0;
  bool cad_mode_ = false;
  bool can_cad_ = false;
  bool design_mode_ = false;
  int tab_ = 0;
  std::unique_ptr<ItemStruct> taking_off_;
  std::vector<std::string> calls_;
};

}  // namespace Norvane::Estimating
