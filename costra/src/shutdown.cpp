// Closing the main frame: the close request, teardown and the unloading of
// the configuration.
#include "costra/batch_folders.h"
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

// Takes the main frame from a close request to its end. kill decides whether the frame may go: it
// returns 1 to keep it open and 0 once shutDown has run. shutDown deals with a job that is still
// open, then unloads the configuration and the add-ins. UnloadConfiguration is also called by
// itself, as in WelcomeAction, and then leaves a usable frame without a configuration.
void emptyMenuList(KqtDuctFrame& frame, int first_command) { fillMenuList(frame.menu(), first_command, 0, {}, false); }

}  // namespace

int KqtDuctFrame::kill(est::Event&) {
  RefreshChildren(*this);
  if (takeoff != nullptr && takeoff->busy()) {
    // The take-off window is in the middle of an edit: close once it is done.
    PostJobCommand(*this, kJobCloseProgram, -1);
    // This comes before the forcedClose test, so a forced close waits for the edit as well.
    return 1;
  }
  closingChildren = true;
  if (forcedClose) {
    shutDown();
    return 0;
  }
  // The two calls report success in opposite ways: 0 from CloseAllChildren, non-zero from
  // CloseCurrentJob. The job is not asked about while a child stays open.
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
  // The children may already be closed when the job refuses, so an open job gets its take-off
  // window back.
  if (job.isOpen() && takeoff == nullptr) OpenTakeoffWindow(*this);
  return 1;
}

void KqtDuctFrame::shutDown() {
  // A forced close comes here without CloseCurrentJob, so its job may still be open. The prompt's
  // result is not used: the job closes either way.
  if (job.isOpen()) {
    CloseAllChildren(*this);
    SaveJobPrompt(*this, false);
    const WaitCursor wait;
    job.closeJob();
  }
  show(est::kSwHide);
  if (addinInterface) {
    // Withdrawn before the object is destroyed, or the add-ins would be left with a dangling
    // pointer.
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
  DeleteBatchMonitor(frame);
  frame.webLinks.clear();
  frame.itemsSinceBackup = 0;
  frame.webLinkCount = 0;
  frame.jobSaved = false;
  emptyMenuList(frame, kWebLinkFirstCommand);
  if (frame.processToolBar != nullptr) frame.processToolBar->reset();
  // The shared pointer to the folders is cleared before their owner frees them.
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
  emptyMenuList(frame, kRecentFirstCommand);
  est::UserInfoDatabase::logout(est::signedInUser());
  est::database().empty();
  est::profiles().empty();
  emptyMenuList(frame, kProfileFirstCommand);
  emptyMenuList(frame, kProcessFirstCommand);
  est::productDb().empty();
  programPaths().clear();
  app.setConfigurationName({});
  // Cleared before UpdateTitle, which otherwise would still add the profile to the caption.
  frame.configurationLoaded = false;
  frame.enableAll(false);
  if (frame.welcomeForm) frame.welcomeForm->unHide();
  UpdateTitle(frame);
}

}  // namespace costra
