// The main frame's menu commands: which may be chosen when, what the frame
// runs itself, and the handlers bound to the others.
#include "costra/menu_commands.h"

#include <algorithm>
#include <vector>

#include "costra/export_process.h"
#include "costra/frame.h"
#include "costra/job_actions.h"
#include "costra/printing.h"
#include "desktop_message.h"
#include "estimating/addins.h"
#include "estimating/analytics_client.h"
#include "estimating/application.h"
#include "estimating/desktop.h"
#include "estimating/user_database.h"
#include "menu_dialogs.h"

namespace costra {
namespace {

constexpr int kNumPadCommand = 829;

// --- what may be chosen -------------------------------------------------------

struct CommandState {
  // A snapshot of what the conditions depend on, taken once per refresh so that all menu entries
  // and buttons are judged by the same state.
  bool job_open;
  bool may_save;
  bool has_content;
  bool report_rights;
};

CommandState commandState(const KqtDuctFrame& frame) {
  const bool open = frame.job.isOpen();
  // The values follow the order of the struct's fields. Saving needs the file's lock as well as an
  // open job, so a job whose lock is lost cannot be saved in place from the menu.
  return CommandState{open, open && frame.job.isLocked(), open && frame.job.anyDrawable(),
                      est::signedInUser().can(est::kRightDesignReports)};
}

enum class Condition { kAlways, kJobOpen, kMaySave, kMaySaveWithContent, kReportRights };

// Ties a command number to its condition. A command that is not in the table has no condition
// beyond having a handler.
struct Enabling {
  int command;
  Condition condition;
};

// Commands that may be chosen only under a condition; the others whenever a
// handler takes them.
constexpr Enabling kEnabling[] = {
    {804, Condition::kJobOpen},      {807, Condition::kJobOpen},
    {813, Condition::kJobOpen},      {815, Condition::kJobOpen},
    {808, Condition::kJobOpen},      {809, Condition::kJobOpen},
    {850, Condition::kJobOpen},      {851, Condition::kJobOpen},
    {852, Condition::kJobOpen},      {862, Condition::kJobOpen},
    {865, Condition::kJobOpen},      {805, Condition::kMaySaveWithContent},
    {806, Condition::kMaySave},      {814, Condition::kJobOpen},
    {838, Condition::kAlways},       {842, Condition::kReportRights},
    {843, Condition::kReportRights}, {866, Condition::kReportRights},
    {867, Condition::kReportRights},
};

// The switch names each condition without a default, so a compiler can point out a new one that is
// not handled; the false after it keeps an unknown value disabled.
bool holds(Condition condition, const CommandState& state) {
  switch (condition) {
    case Condition::kAlways:
      return true;
    case Condition::kJobOpen:
      return state.job_open;
    case Condition::kMaySave:
      return state.may_save;
    case Condition::kMaySaveWithContent:
      return state.may_save && state.has_content;
    case Condition::kReportRights:
      return state.report_rights;
  }
  return false;
}

// --- the frame's own commands -------------------------------------------------

int tileHorizontally(KqtDuctFrame& frame) {
  if (frame.client() != nullptr) frame.client()->tile(true);
  return 1;
}

int tileVertically(KqtDuctFrame& frame) {
  if (frame.client() != nullptr) frame.client()->tile(false);
  return 1;
}

int cascade(KqtDuctFrame& frame) {
  if (frame.client() != nullptr) frame.client()->cascade();
  return 1;
}

int arrangeIcons(KqtDuctFrame& frame) {
  if (frame.client() != nullptr) frame.client()->arrangeIcons();
  return 1;
}

int showHelp(KqtDuctFrame& frame) {
  // Help is opened while the arguments are evaluated, and its outcome goes straight to
  // ShowOpenFailure.
  ShowOpenFailure(frame, est::helpFile().wstring(), est::showHtmlHelp());
  return 1;
}

int showAnalyticsOptions(KqtDuctFrame& frame) {
  // The wrapper may be null, in which case the command does nothing.
  if (est::GenericQMP* analytics = est::qmpWrapper()) analytics->showOptions(&frame, false);
  return 0;
}

// These functions get the frame but not the event, so each serves a command that needs no further
// detail; handlers that need the event belong in kBoundCommands.
struct OwnCommand {
  int command;
  int (*run)(KqtDuctFrame&);
};

constexpr OwnCommand kOwnCommands[] = {
    {818, tileHorizontally},
    {819, tileVertically},
    {820, cascade},
    {821, arrangeIcons},
    {824, showHelp},
    {826, ShowAbout},
    {828, SendSupportRequest},
    {830, editDatabaseOnUtilityBar},
    {833, changeOwnPassword},
    {839, editFrameLayout},
    {859, showAnalyticsOptions},
    {861, downloadContent},
    {1802, quickPrint},
};

const OwnCommand* ownCommand(int command) {
  for (const OwnCommand& own : kOwnCommands) {
    // The pointer leads into the constant table, so it stays valid for the whole run.
    if (own.command == command) return &own;
  }
  return nullptr;
}

// Ranges of commands the frame runs itself: `count` commands from `first`.
struct CommandRange {
  // The count is a function because most lists change while the program runs. The run function
  // receives the distance from `first`: the third command of a range arrives as offset 2.
  int first;
  int (*count)(const KqtDuctFrame&);
  void (*run)(KqtDuctFrame&, int offset);
};

// The profile range has this fixed width, whatever the number of profiles. Its entry passes on
// offset - 1, so the first command gives -1 and the second gives 0.
constexpr int kProfileCommands = 1000;

// Tried in this order. An export process runs on the open job only.
constexpr CommandRange kRanges[] = {
    {kProcessFirstCommand, [](const KqtDuctFrame& frame) { return static_cast<int>(frame.batchTasks.tasks().size()); },
     [](KqtDuctFrame& frame, int offset) {
       // The check is repeated here although the menu is disabled without a job, so the command
       // stays harmless if it arrives another way.
       if (frame.job.isOpen()) RunExportProcess(frame, offset, false, nullptr);
     }},
    {kWebLinkFirstCommand, [](const KqtDuctFrame& frame) { return frame.webLinkCount; },
     [](KqtDuctFrame& frame, int offset) { OpenWebLink(frame, kWebLinkFirstCommand + offset); }},
    {kProfileFirstCommand, [](const KqtDuctFrame&) { return kProfileCommands; },
     [](KqtDuctFrame& frame, int offset) { SwitchProfile(frame, offset - 1); }},
    {kAddinDropDown, [](const KqtDuctFrame& frame) { return static_cast<int>(frame.addinNames.size()); },
     [](KqtDuctFrame&, int offset) { est::Plugdock::execute(static_cast<std::size_t>(offset)); }},
};

const CommandRange* rangeOf(const KqtDuctFrame& frame, int command) {
  for (const CommandRange& range : kRanges) {
    // The upper end is exclusive, so a range whose count is 0 matches nothing; where ranges
    // overlap, the earlier entry wins.
    if (command >= range.first && command < range.first + range.count(frame)) return &range;
  }
  return nullptr;
}

bool isRecentFileCommand(int command) {
  // The range is as wide as the limit, not as the current list, so command() has to check the
  // index against the real number of files.
  return command >= kRecentFirstCommand &&
         command < kRecentFirstCommand + static_cast<int>(est::MDIAppFrame::kRecentFileLimit);
}

// Whether something takes the command when it is chosen.
bool handled(const KqtDuctFrame& frame, int command) {
  return frame.hasCommand(command) || ownCommand(command) != nullptr || rangeOf(frame, command) != nullptr ||
         isRecentFileCommand(command);
}

bool available(const KqtDuctFrame& frame, int command, const CommandState& state) {
  // A command that nothing takes is disabled before its condition is looked at, so an entry in
  // kEnabling alone cannot enable it.
  if (!handled(frame, command)) return false;
  for (const Enabling& enabling : kEnabling) {
    if (enabling.command == command) return holds(enabling.condition, state);
  }
  return true;
}

// The lists keep their own entries' states.
constexpr int kListFirstCommands[] = {kProfileFirstCommand, kWebLinkFirstCommand, kProcessFirstCommand,
                                      kRecentFirstCommand, kAddinDropDown};

// A list is recognized by its drop-down number, which equals the first command of its range.
bool isList(const est::MenuItem& item) {
  return std::find(std::begin(kListFirstCommands), std::end(kListFirstCommands), item.drop_down_id) !=
         std::end(kListFirstCommands);
}

void collectFixedCommands(const std::vector<est::MenuItem>& items, std::vector<int>& commands) {
  for (const est::MenuItem& item : items) {
    // Skipping the list also skips everything below it; those entries are set by the Build
    // functions that setupCommands calls.
    if (isList(item)) continue;
    // An entry with id 0 has no command of its own, but its children are still visited.
    if (item.id != 0) commands.push_back(item.id);
    collectFixedCommands(item.items, commands);
  }
}

// Unlike OwnCommand, the handler gets the event, so one function can stand behind several commands
// and tell them apart by the event's id.
struct BoundCommand {
  int command;
  int (*handler)(KqtDuctFrame&, est::Event&);
};

constexpr BoundCommand kBoundCommands[] = {
    {812, editDatabaseCommand}, {814, compareSurvey},  {831, manageDatabase}, {834, openScriptEditor},
    {835, setUpProfiles},       {836, importProfiles}, {837, exportProfiles}, {838, editWorkshop},
    {840, editAddressBook},     {847, importData},     {856, exportData},     {860, setUpProcesses},
    {850, exportWizard},        {851, exportWizard},   {852, exportWizard},   {862, exportWizard},
    {865, exportWizard},        {808, PrintCommand},   {809, PrintCommand},   {810, SetupPrinter},
    {811, SetupPrinter},        {841, SetupPrinter},   {842, DesignReports},  {843, DesignReports},
    {866, DesignReports},       {867, DesignReports},
};

}  // namespace

int KqtDuctFrame::command(est::Event& event) {
  if (isRecentFileCommand(event.id)) {
    const auto index = static_cast<std::size_t>(event.id - kRecentFirstCommand);
    // A number within the limit but past the end of the list is ignored, which avoids reading
    // beyond the recent files.
    if (index >= recentFiles().size()) return 0;
    return JobAction(*this, kActionOpenFile, recentFiles()[index]);
  }
  int result = 0;
  // Only the frame's own commands supply a result; a range command runs and leaves it 0.
  if (const OwnCommand* own = ownCommand(event.id)) result = own->run(*this);
  if (const CommandRange* range = rangeOf(*this, event.id)) range->run(*this, event.id - range->first);
  return result;
}

void KqtDuctFrame::setupCommands() {
  // Calls that come before the configuration is loaded are ignored.
  if (!configurationLoaded) return;
  const CommandState state = commandState(*this);
  std::vector<int> commands;
  collectFixedCommands(menu().items(), commands);
  // The ids were collected from this same menu just before, which is why the found entry is used
  // without a test.
  for (int id : commands) menu().find(id)->enabled = available(*this, id, state);
  for (const auto& bar : toolBars()) {
    for (est::ToolButton& button : bar->buttons()) button.enabled = available(*this, button.command, state);
  }
  menu().checkItem(kNumPadCommand, settings.num_pad_on != 0);
  BuildRecentMenu(*this);
  // The process list needs an open job and a first process: with no batch tasks its range is
  // empty, so the first number is not handled through it.
  BuildProcessMenu(*this, state.job_open && handled(*this, kProcessFirstCommand));
  BuildProfileMenu(*this, job.items().empty());
  BuildAddinMenu(*this);
  dirtyCommands();
}

void BindMenuCommands(KqtDuctFrame& frame) {
  for (const BoundCommand& bound : kBoundCommands) {
    // The frame is captured by reference and must outlive the stored handler; the function pointer
    // is copied, so nothing refers to the loop variable.
    frame.setCommand(bound.command,
                     [&frame, handler = bound.handler](est::Event& event) { return handler(frame, event); });
  }
}

}  // namespace costra
