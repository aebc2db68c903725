// The main window of the application: an MDI frame that owns the open job,
// the loaded configuration's objects, the toolbars and the take-off window.
// Every other part of the shell works on it. UI thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "estimating/addins.h"
#include "estimating/batch_list.h"
#include "estimating/image_list.h"
#include "estimating/ini_file.h"
#include "estimating/item_directories.h"
#include "estimating/job.h"
#include "estimating/mdi.h"
#include "estimating/print_info.h"
#include "estimating/processing_msg.h"
#include "estimating/spool_file_monitor.h"
#include "estimating/takeoff.h"
#include "estimating/utility_bar.h"
#include "estimating/welcome_form.h"

namespace costra {

namespace est = Norvane::Estimating;

// The one fixed application code handed unchanged to every core operation
// that takes one.
inline constexpr std::uint32_t kApplicationCode = 0x00C05701;

// Identifiers of the frame's own windows, commands and events.
inline constexpr int kMainToolBarId = 100;
inline constexpr int kToolBarCaptionText = 5460;
inline constexpr int kMdiFirstChildId = 40000;
inline constexpr int kSelectionQueryEvent = 33033;
inline constexpr int kSetupMenuCloseCode = 666;
// The lists the frame fills at run time; each list's pop-up is named by its
// first command.
inline constexpr int kProfileFirstCommand = 27000;
inline constexpr int kWebLinkFirstCommand = 28000;
inline constexpr int kProcessFirstCommand = 29000;
inline constexpr int kRecentFirstCommand = 31000;
inline constexpr int kAddinDropDown = 32000;

struct BatchCombineOptions {
  int combine = 0;
  int across_jobs = 0;
  int test_item_numbers = 0;
};

// Settings bound to the settings file while a configuration is loaded.
struct FrameSettings {
  int open_job_style = 0;
  std::wstring last_survey_job;
  std::wstring last_survey_file;
  std::wstring project_dir;          // as stored; the frame holds it absolute in projectFolder
  std::wstring new_job_type;
  std::wstring support_address;
  int num_pad_on = 0;
  std::wstring num_pad_position = L"0 0";
  int popup_at_num_pad = 0;
  int num_pad_page = 0;
  int install_content_now = 0;
  std::wstring content_user;
  std::wstring content_password;     // held unprotected; never shown, logged or printed
  std::wstring stored_content_password;   // its protected form, as the settings file holds it
  bool content_password_unreadable = false;  // the stored form could not be read back
};

class KqtDuctFrame : public est::MDIAppFrame {
 public:
  // First stage: the object, its icon, the process-wide pointer and the two
  // core callbacks.
  explicit KqtDuctFrame(std::wstring caption);
  ~KqtDuctFrame() override;

  // Window events: new system colours rebuild the toolbars (their pictures
  // are drawn for the colours); activation, size and position keep the
  // core's pop-up windows (the numeric pad) with the frame.
  void systemColorChange() override;
  void activate(bool active) override;
  int sized() override;
  int moved() override;
  int kill(est::Event& event) override;
  int command(est::Event& event) override;
  // Teardown: closes the job, withdraws the add-in interface, unloads the
  // configuration, clears the process-wide pointer and the callbacks.
  void shutDown();
  // Enabling and check marks of commands, and the lists the frame keeps
  // current (menu_commands.h); nothing while no configuration is loaded.
  void setupCommands();
  // ParseCommand: a console line (console_commands.cpp). 1 when its word was
  // handled here; otherwise the active child's answer, 1 for "explore", or 0.
  int parseCommand(const std::wstring& line);
  int childFrameClosed(est::MDIChildFrame& child);

  // Flags.
  bool configurationLoaded = false;
  bool startupFinished = false;
  bool errorReportTest = false;
  bool forcedClose = false;
  bool closingChildren = false;
  bool jobActionRunning = false;
  bool jobActionBusy = false;   // JobAction is running; a nested call is refused
  bool closingJob = false;      // CloseCurrentJob destroys the take-off window itself
  bool batchRunInProgress = false;
  bool jobSaved = false;

  std::wstring captionText;
  FrameSettings settings;
  BatchCombineOptions batchCombine;
  std::unique_ptr<est::IniFile> settingsFile;
  std::unique_ptr<est::AppWelcomeForm> welcomeForm;
  std::unique_ptr<est::ItemDirectories> itemFolders;
  std::unique_ptr<est::PrintInfo> printSettings;
  std::unique_ptr<est::AddInThreadHelperAppInterface> addinInterface;
  // The loaded add-ins, one entry each in all three lists, in the order the
  // add-in library numbers them; an icon index of -1 for none.
  std::vector<std::wstring> addinNames;
  std::vector<std::wstring> addinAssemblyPaths;
  std::vector<int> addinIcons;
  est::ImageList addinImages{32, 32};   // the pictures addinIcons point into
  est::BatchList batchTasks;
  est::ToolBar* mainToolBar = nullptr;
  est::ToolBar* processToolBar = nullptr;
  est::QuickTakeoff* takeoff = nullptr;
  int itemsSinceBackup = 0;
  int webLinkCount = 0;
  std::vector<std::wstring> webLinks;
  est::UtilityBarOptions utilityBar;
  bool utilityBarLayoutShown = false;
  std::wstring projectFolder;   // absolute, ends with a separator while loaded
  est::MerrowJob job;
  // Files the monitor found while another was being processed (a dialog
  // of that run lets the monitor's reports through); taken in turn after it.
  std::deque<std::filesystem::path> pendingBatchFiles;
  // The batch folders' processing message and monitor (batch_folders.h);
  // the monitor is declared last so that it stops before anything its
  // reports reach goes away.
  std::unique_ptr<est::ProcessingMsg> processingMsg;
  std::unique_ptr<est::SpoolFileMonitor> batchMonitor;
};

// The process-wide frame pointer; null while no frame exists.
KqtDuctFrame* mainFrame();

// Second stage: menus, toolbars, MDI client, bindings, placement, shown.
void BuildFrame(KqtDuctFrame& frame, bool batch_mode);

// Forgets the take-off window once it is no longer a child; the number of children.
int RefreshChildren(KqtDuctFrame& frame);
// Activates or creates the take-off window; 0 when no job is open.
int OpenTakeoffWindow(KqtDuctFrame& frame);
void RefreshAfterJobChange(KqtDuctFrame& frame, bool profile_changed);
void UpdateTakeoffItems(KqtDuctFrame& frame, const std::vector<const est::ItemStruct*>* items, bool active_only,
                        bool first_flag, bool second_flag);
void UpdateTakeoffItem(KqtDuctFrame& frame, const est::ItemStruct& item);
// 0 when every closable child closed, else the refusal.
int CloseAllChildren(KqtDuctFrame& frame);
void RebuildToolbars(KqtDuctFrame& frame);
void FillProcessToolbar(KqtDuctFrame& frame);
void UpdateTitle(KqtDuctFrame& frame);
// The core's callbacks.
void OnUpdateJobItems(const std::vector<const est::ItemStruct*>* items);
void OnServiceUpdate();
int OnSelectionQuery(KqtDuctFrame& frame, est::Event& event);
int OnSetupMenu(KqtDuctFrame& frame, est::Event& event);

// The record of the selection query (event 33033).
struct SelectionQuery {
  est::MerrowJob* job = nullptr;
  std::vector<const est::ItemStruct*> items;
};

}  // namespace costra
