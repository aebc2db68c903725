// Job commands: menus, toolbars and keys post them, so that the command
// handler and the take-off window finish the message they are in before the
// job changes under them; they run when the MDI client handles the job event.
#include "costra/frame.h"
#include "costra/job_actions.h"
#include "estimating/application.h"
#include "estimating/job_events.h"
#include "estimating/zqw_database.h"

namespace costra {
namespace {

constexpr int kBusyText = 5858;
constexpr int kBusyTitle = 290;

}  // namespace

// Only queues the command: it travels in the record of a kJobEvent posted to the MDI client, and
// RunJobCommand does the work later. Without a client the command is dropped. The result is 0
// either way, so it tells a caller nothing about the outcome.
int PostJobCommand(KqtDuctFrame& frame, int command, int index) {
  RefreshChildren(frame);
  if (frame.takeoff != nullptr) frame.takeoff->commandPosted();
  if (frame.client() == nullptr) return 0;
  est::Event event;
  event.id = est::kJobEvent;
  event.record = std::shared_ptr<est::JobEventInfo>(std::make_shared<est::JobExecuteCommand>(command, index));
  event.source = &frame;
  frame.client()->post(std::move(event));
  return 0;
}

int OnJobCommand(KqtDuctFrame& frame, est::Event& event) {
  for (const JobCommandOf& known : kJobCommandIdentifiers) {
    if (known.identifier == event.id) return PostJobCommand(frame, known.command, -1), 0;
  }
  // Recent-file identifiers are consecutive, so the distance from the first is the position in the
  // list: kRecentFirstCommand + 2 gives 2. Identifiers outside that range are ignored.
  const int recent = event.id - kRecentFirstCommand;
  if (recent >= 0 && recent < kRecentFileCommands) PostJobCommand(frame, kJobOpenRecent, recent);
  return 0;
}

int RunJobCommand(KqtDuctFrame& frame, int command, int index) {
  est::Application& app = *est::appVar();
  RefreshChildren(frame);
  // A busy take-off window refuses the whole command, saving and closing included; it is not
  // queued again, so the user has to repeat it.
  if (frame.takeoff != nullptr && frame.takeoff->busy()) {
    app.message(&frame, app.text(kBusyText), app.text(kBusyTitle), est::kMbOk | est::kMbIconError);
    return 0;
  }
  switch (command) {
    case kJobOpenRecent: {
      const auto& recent = frame.recentFiles();
      // The index was fixed when the command was posted but the list is read only now, so it is
      // checked against the current size.
      if (index < 0 || static_cast<std::size_t>(index) >= recent.size() || recent[index].empty()) return 0;
      RefreshChildren(frame);
      // A copy, because a reference into the list would dangle if opening the job rewrote it.
      const std::wstring file = recent[static_cast<std::size_t>(index)];
      const int action = est::database().jobOpenOption() == 1 ? kActionOpenFile : kActionOpenStartupFile;
      JobAction(frame, action, file, kStyleDefault);
      return 0;
    }
    case kJobCloseAllChildren:
      CloseAllChildren(frame);
      return 1;
    case kJobSave:
      SaveJobPrompt(frame, true);
      return 1;
    case kJobSaveAs:
      SaveJobPrompt(frame, true, true);
      return 1;
    case kJobNew:
      JobAction(frame, kActionBrowseOrWizard, {}, kStyleWizard);
      return 1;
    case kJobOpen:
      OpenJobDialog(frame);
      return 1;
    case kJobBrowse:
      JobAction(frame, kActionBrowseOrWizard, {}, kStyleJobBrowser);
      return 1;
    case kJobClose:
      // JobAction closes the open job under this action; with the welcome screen hidden it then
      // asks for the next one.
      JobAction(frame, kActionAfterChildClosed, {}, kStyleDefault);
      return 1;
    case kJobCloseProgram:
      frame.close();
      return 1;
    case kJobDestroyTakeoff:
      return frame.takeoff != nullptr ? frame.client()->destroy(*frame.takeoff) : 0;
    case kJobBackup:
      // Not forced, so nothing is written while autoSave() is off.
      BackupJob(frame, false);
      return 0;
    default:
      return 0;
  }
}

}  // namespace costra
