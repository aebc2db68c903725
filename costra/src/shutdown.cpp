// Closing the main frame: the close request, teardown and the unloading of
// the configuration; the enabling of commands and console words.
#include <algorithm>
#include <cwctype>

#include "costra/configuration.h"
#include "costra/frame.h"
#include "costra/job_actions.h"
#include "costra/startup.h"
#include "estimating/addins.h"
#include "estimating/application.h"
#include "estimating/product_info.h"
#include "estimating/profiles.h"
#include "estimating/user_database.h"
#include "estimating/zqw_database.h"
#include "frame_pointer.h"
#include "menu_resource.h"
#include "configuration_parts.h"
#include "wait_cursor.h"

namespace costra {
namespace {

// Commands that act on the open job.
constexpr int kJobCommands[] = {804, 805, 806, 807, 808, 809, 822};

void emptyDropDown(KqtDuctFrame& frame, int drop_down) { setMenuList(frame.menu(), drop_down, {}); }

bool needsJob(int command) { return std::find(std::begin(kJobCommands), std::end(kJobCommands), command) != std::end(kJobCommands); }

bool isRecentFileCommand(int command) {
  return command >= kRecentFirstCommand &&
         command < kRecentFirstCommand + static_cast<int>(est::MDIAppFrame::kRecentFileLimit);
}

// Whether a command can be chosen now: it has a handler and, for job
// commands, a job is open.
bool available(KqtDuctFrame& frame, int command) {
  if (isRecentFileCommand(command)) {
    return static_cast<std::size_t>(command - kRecentFirstCommand) < frame.recentFiles().size();
  }
  return frame.hasCommand(command) && (!needsJob(command) || frame.job.isOpen());
}

void collectCommands(const std::vector<est::MenuItem>& items, std::vector<int>& commands) {
  for (const est::MenuItem& item : items) {
    if (item.id != 0) commands.push_back(item.id);
    collectCommands(item.items, commands);
  }
}

std::wstring lower(std::wstring text) {
  for (auto& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

}  // namespace

int KqtDuctFrame::kill(est::Event&) {
  RefreshChildren(*this);
  if (takeoff != nullptr && takeoff->busy()) {
    // The take-off window is in the middle of an edit: close once it is done.
    PostJobCommand(*this, kJobCloseProgram, -1);
    return 1;
  }
  closingChildren = true;
  if (forcedClose) {
    shutDown();
    return 0;
  }
  if (CloseAllChildren(*this) == 0 && CloseCurrentJob(*this, true) != 0) {
    est::DockManager::preserveLayout();
    utilityBarLayoutShown = est::DockManager::isLayoutOn(kMainToolBarId);
    utilityBar.save(est::appVar()->settingsFolder() / "kqttools.map");
    SaveSettings(*this);
    shutDown();
    return 0;
  }
  RefreshChildren(*this);
  closingChildren = false;
  if (job.isOpen() && takeoff == nullptr) OpenTakeoffWindow(*this);
  return 1;
}

void KqtDuctFrame::shutDown() {
  if (job.isOpen()) {
    CloseAllChildren(*this);
    SaveJobPrompt(*this, false);
    const WaitCursor wait;
    job.closeJob();
  }
  show(est::kSwHide);
  if (addinInterface) {
    est::Plugdock::setAppInterface(nullptr);
    addinInterface.reset();
  }
  UnloadConfiguration(*this);
  est::Plugdock::unloadAllAddins();
  est::appVar()->destroyConsole();
  setMainFrame(nullptr);
}

void UnloadConfiguration(KqtDuctFrame& frame) {
  if (!frame.configurationLoaded) return;
  est::Application& app = *est::appVar();
  const WaitCursor wait;
  if (!frame.forcedClose) SaveSettings(frame);
  frame.webLinks.clear();
  frame.itemsSinceBackup = 0;
  frame.webLinkCount = 0;
  frame.jobSaved = false;
  emptyDropDown(frame, kWebLinkFirstCommand);
  if (frame.processToolBar != nullptr) frame.processToolBar->reset();
  est::setCurrentItemFolders(nullptr);
  frame.itemFolders.reset();
  frame.printSettings.reset();
  frame.batchTasks.empty();
  frame.settingsFile.reset();
  ForgetContentPassword(frame);
  frame.settings.num_pad_on = 0;
  app.destroyNumPad();
  frame.projectFolder.clear();
  frame.recentFiles().clear();
  emptyDropDown(frame, kRecentFirstCommand);
  est::UserInfoDatabase::logout(est::signedInUser());
  est::database().empty();
  est::profiles().empty();
  est::productDb().empty();
  programPaths().clear();
  app.setConfigurationName({});
  frame.configurationLoaded = false;
  frame.enableAll(false);
  if (frame.welcomeForm) frame.welcomeForm->unHide();
  UpdateTitle(frame);
}

void KqtDuctFrame::setupCommands() {
  if (!configurationLoaded) return;
  std::vector<int> commands;
  collectCommands(menu().items(), commands);
  for (int id : commands) menu().find(id)->enabled = available(*this, id);
  // A list's placeholder is a text, never a choice.
  for (int list : {kWebLinkFirstCommand, kRecentFirstCommand, kAddinDropDown}) {
    if (est::MenuItem* drop_down = menu().locateDropDown(list)) {
      for (est::MenuItem& entry : drop_down->items) entry.enabled = entry.enabled && entry.id != 0;
    }
  }
  for (const auto& bar : toolBars()) {
    for (est::ToolButton& button : bar->buttons()) button.enabled = available(*this, button.command);
  }
  dirtyCommands();
}

int KqtDuctFrame::command(est::Event& event) {
  if (isRecentFileCommand(event.id)) {
    const auto index = static_cast<std::size_t>(event.id - kRecentFirstCommand);
    if (index >= recentFiles().size()) return 0;
    return JobAction(*this, kActionOpenFile, recentFiles()[index]);
  }
  return 0;
}

int KqtDuctFrame::parseCommand(const std::wstring& line) {
  const std::wstring word = lower(line.substr(0, line.find_first_of(L" \t")));
  if (word == L"numpad") {
    ToggleNumPad(*this);
    est::appVar()->print(std::wstring(L"\nNumPad ") + (settings.num_pad_on != 0 ? L"Enabled" : L"Disabled"));
    return 1;
  }
  return 0;
}

}  // namespace costra
