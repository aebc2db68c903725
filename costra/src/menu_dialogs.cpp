// What the menu commands that open the core's dialogs do with them.
#include "menu_dialogs.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "configuration_parts.h"
#include "costra/export_process.h"
#include "costra/frame.h"
#include "costra/job_actions.h"
#include "costra/menu_commands.h"
#include "costra/startup.h"
#include "estimating/application.h"
#include "estimating/configuration_paths.h"
#include "estimating/core_dialogs.h"
#include "estimating/product_info.h"
#include "estimating/profiles.h"
#include "estimating/user_database.h"
#include "estimating/zqw_database.h"
#include "job_steps.h"
#include "win/utf8.h"

namespace costra {
namespace {

namespace dialog = est::CoreDialog;
using Fields = std::map<std::string, std::wstring>;

// The command for which EditDatabase opens the editor at kUtilityBarPage; with other commands the
// start page is left empty.
constexpr int kCustomiseToolbarCommand = 830;
constexpr int kUtilityBarPage = 72;
constexpr int kReleaseNumber = 36;
constexpr int kScriptFolderKind = 37;

// Text numbers, not wording: app().text() looks them up when a dialog or message is about to be
// shown.
constexpr int kMessageTitleText = 274;
constexpr int kVersionText = 717;
constexpr int kProcessSetupTitleText = 3455;
constexpr int kDatabaseEditorTitleText = 3782;
constexpr int kAddressBookTitleText = 4136;
constexpr int kWorkshopTitleText = 1664;
constexpr int kSurveyFileTitleText = 4186;
constexpr int kSurveyComparisonTitleText = 4187;
constexpr int kSharedDatabaseText = 4681;
constexpr int kJobNotAttachedText = 4825;
constexpr int kScriptFilterText = 5314;
constexpr int kScriptFileTitleText = 5315;
constexpr int kAboutTitleText = 9820;
constexpr int kSupportTitleText = 9821;
constexpr int kDatabaseManagerTitleText = 9822;
constexpr int kProfileSetupTitleText = 9823;
constexpr int kImportProfilesTitleText = 9824;
constexpr int kExportProfilesTitleText = 9825;
constexpr int kExportWizardTitleText = 9826;
constexpr int kImportDataTitleText = 9827;
constexpr int kExportDataTitleText = 9828;
constexpr int kFrameLayoutTitleText = 9829;
constexpr int kChangePasswordTitleText = 9830;
constexpr int kScriptEditorTitleText = 9831;
constexpr int kContentTitleText = 9832;
constexpr int kQuickPrintTitleText = 9833;

// Dereferences the pointer directly, so the application object must exist whenever a command here
// runs.
est::Application& app() { return *est::appVar(); }

// Dialog fields are plain text, so a yes or no travels as "1" or "0"; EditDatabase compares an
// answer with the same "1".
std::wstring flag(bool on) { return on ? L"1" : L"0"; }

// The open job's file; empty for no job or one that has no file yet.
std::wstring jobFile(const KqtDuctFrame& frame) {
  return frame.job.isOpen() ? frame.job.file().wstring() : std::wstring();
}

std::wstring databaseFile() { return est::database().file().wstring(); }

// The one way the commands here reach a core dialog by its kind. The title is a text number looked
// up for this call, and the fields are moved into the request. Callers read the result and the
// answered fields from what comes back.
est::DialogAnswer runCoreDialog(KqtDuctFrame& frame, const char* kind, int title, Fields fields) {
  return app().ui().runDialog(&frame, est::DialogRequest{kind, app().text(title), std::move(fields)});
}

// A field the dialog did not answer reads as empty text, so callers treat a missing and an empty
// field alike and need no check of their own.
std::wstring answered(const est::DialogAnswer& answer, const char* field) {
  const auto found = answer.fields.find(field);
  return found == answer.fields.end() ? std::wstring() : found->second;
}

// A whole decimal number (a sign allowed), nothing for any other text.
std::optional<int> number(const std::wstring& text) {
  // from_chars takes a leading minus but no plus and no blanks, so "-1" gives -1 while "+1" and "
  // 1" give nothing.
  const std::string digits = Norvane::Text::WideToUtf8Lossy(text);
  int value = 0;
  const char* end = digits.data() + digits.size();
  const auto [stop, error] = std::from_chars(digits.data(), end, value);
  // The stop position must be the end of the text: "12a" reads as 12 but stops early and is
  // refused. A number too large for int comes back as an error and is refused too.
  if (digits.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

// The utility-bar items shown, "17,8,23", in the bar's order.
std::wstring shownItems(const est::UtilityBarOptions& bar) {
  std::wstring text;
  for (const est::UtilityBarItem& item : bar.items()) {
    if (!item.shown) continue;
    // The comma goes in before an item once something is written, so hidden items leave no gap and
    // no comma stands at either end.
    if (!text.empty()) text += L",";
    text += std::to_wstring(item.item);
  }
  return text;
}

// Shows exactly the items `text` lists; numbers it cannot read name nothing.
void showOnly(est::UtilityBarOptions& bar, const std::wstring& text) {
  std::vector<int> listed;
  // The test is <= so that the piece after the last comma is read as well. With "17,8" the first
  // pass takes 17 and moves start to 3; the second finds no comma, takes 8 and moves start to 5,
  // past the size of 4. Empty text gives one empty piece, which names no item.
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t comma = std::min(text.find(L',', start), text.size());
    if (const std::optional<int> item = number(text.substr(start, comma - start))) listed.push_back(*item);
    start = comma + 1;
  }
  // Runs over a copy, so setShown may change the bar's own list during the loop. The bar's items
  // decide what is visited: a listed number the bar does not have is ignored, and the order in the
  // text does not reorder the bar.
  for (const est::UtilityBarItem& item : std::vector<est::UtilityBarItem>(bar.items())) {
    bar.setShown(item.item, std::find(listed.begin(), listed.end(), item.item) != listed.end());
  }
}

}  // namespace

// Goes through EditDatabase with the customise command, so the editor opens at the utility-bar
// page. The result is dropped, since this command answers 0 whatever the user did.
int editDatabaseOnUtilityBar(KqtDuctFrame& frame) {
  EditDatabase(frame, kCustomiseToolbarCommand);
  return 0;
}

// Does not use runCoreDialog: est::changePassword works on a user table opened over the current
// database, which lives just for this call, and on the signed-in user.
int changeOwnPassword(KqtDuctFrame& frame) {
  est::UserInfoDatabase users(est::database());
  est::changePassword(&frame, app().text(kChangePasswordTitleText), users, est::signedInUser());
  return 0;
}

// The dialog's result is not looked at, so the windows and the takeoff's services are refreshed
// after a cancel too.
int editFrameLayout(KqtDuctFrame& frame) {
  runCoreDialog(frame, dialog::kFrameLayoutEditor, kFrameLayoutTitleText, {{dialog::kJob, jobFile(frame)}});
  RefreshChildren(frame);
  if (frame.takeoff != nullptr) frame.takeoff->updateServices();
  return 0;
}

// The content password is not handed to the dialog: requests are recorded.
int downloadContent(KqtDuctFrame& frame) {
  // Without item folders the dialog gets an empty folder rather than the command being refused.
  const std::wstring items = frame.itemFolders != nullptr ? frame.itemFolders->root().wstring() : std::wstring();
  const est::DialogAnswer answer =
      runCoreDialog(frame, dialog::kContentDownload, kContentTitleText,
                    {{dialog::kUser, frame.settings.content_user}, {dialog::kItemsFolder, items}});
  // New content can have arrived only after OK, so a cancel leaves the windows and the service
  // folders as they are.
  if (answer.result != est::kIdOk) return 0;
  RefreshChildren(frame);
  if (frame.takeoff != nullptr) frame.takeoff->refreshServiceFolders();
  return 0;
}

int quickPrint(KqtDuctFrame& frame) {
  // Both the client window and its active child can be absent; either case ends the command before
  // a dialog opens.
  const est::MDIChildFrame* active = frame.client() != nullptr ? frame.client()->active() : nullptr;
  if (active == nullptr) return 0;
  runCoreDialog(frame, dialog::kQuickPrint, kQuickPrintTitleText, {{dialog::kWindow, active->caption()}});
  return 0;
}

// Hands on the event's own id, because EditDatabase picks the start page by it.
int editDatabaseCommand(KqtDuctFrame& frame, est::Event& event) { return EditDatabase(frame, event.id); }

// Order matters after OK: the tasks are loaded from the database first, the toolbars are then
// rebuilt, and a process the user asked to run starts last, when the new list is in place.
int setUpProcesses(KqtDuctFrame& frame, est::Event&) {
  const est::DialogAnswer answer = runCoreDialog(frame, dialog::kProcessSetup, kProcessSetupTitleText,
                                                 {{dialog::kJobOpen, flag(frame.job.isOpen())}});
  if (answer.result != est::kIdOk) return 0;
  frame.batchTasks.load(est::database());
  // The main toolbar's process pop-up holds copies of the process toolbar's
  // buttons, so both are filled again.
  RebuildToolbars(frame);
  const std::optional<int> run = number(answered(answer, dialog::kRunProcess));
  // A missing or unreadable answer and a negative number such as "-1" both mean that nothing is to
  // be run; the command still answers 1.
  if (run && *run >= 0) RunExportProcess(frame, *run, false, nullptr);
  return 1;
}

// Two dialogs in a row: the first picks the survey file, the second compares it with the open job.
// The file and the survey job chosen are kept in the frame's settings as the starting values for
// next time.
int compareSurvey(KqtDuctFrame& frame, est::Event&) {
  FrameSettings& settings = frame.settings;
  const std::wstring start = settings.last_survey_file.empty() ? jobFile(frame) : settings.last_survey_file;
  const est::DialogAnswer chosen =
      runCoreDialog(frame, dialog::kSurveyFileChooser, kSurveyFileTitleText, {{dialog::kFile, start}});
  // A cancel and an OK without a file both become empty text, so one test ends the command for
  // either.
  const std::wstring file = chosen.result == est::kIdOk ? answered(chosen, dialog::kFile) : std::wstring();
  if (file.empty()) return 0;
  // Remembered before the file is looked for, so the chooser starts from this choice next time
  // even when the file is not there.
  settings.last_survey_file = file;
  // The comparison opens the survey file first; without it there is nothing
  // to compare.
  if (!app().fileExists(file)) return 0;
  const est::DialogAnswer answer = runCoreDialog(
      frame, dialog::kSurveyComparison, kSurveyComparisonTitleText,
      {{dialog::kJob, jobFile(frame)}, {dialog::kSurveyFile, file}, {dialog::kSurveyJob, settings.last_survey_job}});
  // The dialog's result is not asked: a survey job it names is remembered even without OK, and an
  // empty answer keeps the earlier one.
  if (const std::wstring job = answered(answer, dialog::kSurveyJob); !job.empty()) settings.last_survey_job = job;
  return 1;
}

// An open job without items is closed before the manager runs and a new one is started afterwards,
// while a job with items stays open throughout. Without the rights asked for, the command ends
// before any of this.
int manageDatabase(KqtDuctFrame& frame, est::Event&) {
  if (!est::signedInUser().can(est::kRightEditSetup | est::kRightManageDatabase)) return 0;
  const bool shared = est::database().isShared();
  if (shared) {
    app().message(&frame, app().text(kSharedDatabaseText), app().text(kMessageTitleText),
                  est::kMbOk | est::kMbIconWarning);
  }
  // Decided once, before the close, because the job's state is different afterwards and the last
  // step must still know whether a job was closed here.
  const bool close_first = frame.job.isOpen() && frame.job.items().empty();
  // A close that answers 0 ends the command before the manager opens, with no new job started.
  if (close_first && CloseCurrentJob(frame, false) == 0) return 0;
  const est::DialogAnswer answer =
      runCoreDialog(frame, dialog::kDatabaseManager, kDatabaseManagerTitleText,
                    {{dialog::kDatabase, databaseFile()}, {dialog::kExclusive, flag(!frame.job.isOpen() && shared)}});
  // The manager may have changed prices, so the costs are worked out before the windows and the
  // takeoff are refreshed; the other way round they would show the old figures.
  if (answer.result == est::kIdOk) {
    frame.job.updateAllCosts();
    RefreshChildren(frame);
    if (frame.takeoff != nullptr) frame.takeoff->updateJob(false, nullptr, true);
  }
  // Stands outside the OK test: the job was closed before the dialog, so a cancel needs a new one
  // as well.
  if (close_first) JobAction(frame, kActionNewJob);
  return 1;
}

// Edits are made by the dialog on the database file it is given; nothing in the frame is
// refreshed, and the answer is 1 after a cancel too.
int editAddressBook(KqtDuctFrame& frame, est::Event&) {
  runCoreDialog(frame, dialog::kAddressBook, kAddressBookTitleText, {{dialog::kDatabase, databaseFile()}});
  return 1;
}

// The dialog is told whether the job is empty because SwitchProfile does nothing while the job has
// items. Users without the setup right get the dialog read-only instead of being refused.
int setUpProfiles(KqtDuctFrame& frame, est::Event&) {
  const est::DialogAnswer answer =
      runCoreDialog(frame, dialog::kProfileSetup, kProfileSetupTitleText,
                    {{dialog::kReadOnly, flag(!est::signedInUser().can(est::kRightEditSetup))},
                     {dialog::kJobEmpty, flag(frame.job.items().empty())},
                     {dialog::kSwitchTo, L""}});
  if (answer.result != est::kIdOk) return 0;
  // The choice arrives as an index, and no number means no switch. SwitchProfile can still
  // decline, for instance when a child window stays open, and the command answers 1 all the same.
  if (const std::optional<int> index = number(answered(answer, dialog::kSwitchTo))) SwitchProfile(frame, *index);
  return 1;
}

int importProfiles(KqtDuctFrame& frame, est::Event&) {
  const est::DialogAnswer answer =
      runCoreDialog(frame, dialog::kImportProfiles, kImportProfilesTitleText, {{dialog::kDatabase, databaseFile()}});
  if (answer.result != est::kIdOk) return 0;
  // The profiles changed under the manager: it reads them again, with the
  // user's remembered choice, when the profile menu is next built.
  est::profiles().empty();
  frame.setupCommands();
  UpdateTitle(frame);
  return 1;
}

int exportProfiles(KqtDuctFrame& frame, est::Event&) {
  runCoreDialog(frame, dialog::kExportProfiles, kExportProfilesTitleText, {{dialog::kDatabase, databaseFile()}});
  return 1;
}

int editWorkshop(KqtDuctFrame& frame, est::Event&) {
  runCoreDialog(frame, dialog::kWorkshop, kWorkshopTitleText,
                {{dialog::kDatabase, databaseFile()}, {dialog::kJob, jobFile(frame)}});
  return 1;
}

// The empty name makes OpenScriptEditor ask the user for a file first.
int openScriptEditor(KqtDuctFrame& frame, est::Event&) { return OpenScriptEditor(frame, {}); }

int importData(KqtDuctFrame& frame, est::Event&) {
  // Importing may change what an estimating job prices: its lock is asked
  // of the disk again first.
  if (frame.job.isOpen() && frame.job.info().estimating) RefreshJobLock(frame);
  runCoreDialog(frame, dialog::kImportData, kImportDataTitleText, {{dialog::kDatabase, databaseFile()}});
  return 1;
}

int exportData(KqtDuctFrame& frame, est::Event&) {
  runCoreDialog(frame, dialog::kExportData, kExportDataTitleText, {{dialog::kDatabase, databaseFile()}});
  return 1;
}

// The export wizard's mode for each of its commands.
struct WizardMode {
  // The id of the menu command, compared with the event's id.
  int command;
  int mode;
};
// Looked up by command, so the order of the rows is free: command 862 opens the wizard in mode 5,
// for example. A wizard command without a row here opens nothing.
constexpr WizardMode kWizardModes[] = {{850, 0}, {851, 4}, {852, 1}, {862, 5}, {865, 6}};

int exportWizard(KqtDuctFrame& frame, est::Event& event) {
  for (const WizardMode& wizard : kWizardModes) {
    if (wizard.command != event.id) continue;
    runCoreDialog(
        frame, dialog::kExportDataWizard, kExportWizardTitleText,
        {{dialog::kJob, jobFile(frame)}, {dialog::kMode, std::to_wstring(wizard.mode)}, {dialog::kSelection, L"0"}});
    return 1;
  }
  // Reached when no row matches the event: no dialog was shown and the command counts as not
  // carried out.
  return 0;
}

int ShowAbout(KqtDuctFrame& frame) {
  runCoreDialog(frame, dialog::kAbout, kAboutTitleText,
                {{dialog::kVersion, kProductVersion},
                 {dialog::kRelease, std::to_wstring(kReleaseNumber)},
                 {dialog::kProduct, est::productDb().name()},
                 {dialog::kJob, jobFile(frame)},
                 {dialog::kCommandLine, app().commandLine()},
                 {dialog::kTest, flag(frame.errorReportTest)}});
  UpdateTitle(frame);
  return 0;
}

int SendSupportRequest(KqtDuctFrame& frame) {
  // A job is worth attaching only when it has items. If it is unsaved, the user is asked to save
  // it first, and any answer but 1 leads to the error message and a request without the job; the
  // request itself goes ahead.
  bool attach = frame.job.isOpen() && !frame.job.items().empty();
  if (attach && !frame.jobSaved && SaveJobPrompt(frame, true, true) != 1) {
    app().message(&frame, app().text(kJobNotAttachedText), app().text(kMessageTitleText),
                  est::kMbOk | est::kMbIconError);
    attach = false;
  }
  const std::wstring version = L" " + app().text(kVersionText) + L" " + std::to_wstring(kReleaseNumber) + L" (" +
                               kProductVersion + L")" + L"(U)";
  // The date and time are those at which this source was compiled, not the moment of the request,
  // so they identify the build.
  const std::wstring request =
      version + L" : " + Norvane::Text::Utf8ToWideLossy(__DATE__) + L" " + Norvane::Text::Utf8ToWideLossy(__TIME__);
  runCoreDialog(frame, dialog::kSupportMail, kSupportTitleText,
                {{dialog::kAddress, frame.settings.support_address},
                 {dialog::kJob, attach ? jobFile(frame) : std::wstring()},
                 {dialog::kRequest, request}});
  return 0;
}

// Runs the database editor and brings the frame up to date with its changes. The toolbar part
// follows only when the editor reports a change to it. Each path answers 1, a cancel included.
int EditDatabase(KqtDuctFrame& frame, int command) {
  RefreshChildren(frame);
  const int service = frame.takeoff != nullptr ? frame.takeoff->currentService() : est::QuickTakeoff::kNoService;
  // The docking layout is preserved, and its visibility noted, before the editor opens, so that
  // the state from before can be put back once the toolbar changes are applied.
  est::DockManager::preserveLayout();
  const bool layout_shown = est::DockManager::isLayoutOn(kMainToolBarId);
  const std::wstring start_page = command == kCustomiseToolbarCommand ? std::to_wstring(kUtilityBarPage) : L"";
  const est::DialogAnswer answer = runCoreDialog(frame, dialog::kDatabaseEditor, kDatabaseEditorTitleText,
                                                 {{dialog::kService, std::to_wstring(service)},
                                                  {dialog::kStartPage, start_page},
                                                  {dialog::kToolbarShown, shownItems(frame.utilityBar)}});
  if (answer.result != est::kIdOk) return 1;
  RefreshChildren(frame);
  if (frame.takeoff != nullptr) {
    frame.takeoff->updateServices();
    frame.takeoff->updateJob(false, nullptr, true);
  }
  // Anything but "1", a missing field included, leaves the utility bar, the layout and the saved
  // file untouched.
  if (answered(answer, dialog::kToolbarChanged) != L"1") return 1;
  // Comes before the rebuild and the save, as both work from the items the bar now shows.
  showOnly(frame.utilityBar, answered(answer, dialog::kToolbarShown));
  if (layout_shown) {
    est::DockManager::showLayout(kMainToolBarId);
  } else {
    est::DockManager::hideLayout(kMainToolBarId);
  }
  RebuildToolbars(frame);
  frame.utilityBarLayoutShown = false;
  frame.utilityBar.save(app().settingsFolder() / "kqttools.map");
  return 1;
}

// A name passed in goes straight to the editor; an empty one brings up the file chooser first, and
// leaving that without a file answers 0.
int OpenScriptEditor(KqtDuctFrame& frame, const std::wstring& file) {
  std::wstring chosen = file;
  if (chosen.empty()) {
    // When no script folder is configured, the chooser starts in the program's own folder.
    const auto folder = programPaths().directory(kScriptFolderKind).value_or(programPaths().folder());
    const est::DialogAnswer answer =
        runCoreDialog(frame, dialog::kScriptFileChooser, kScriptFileTitleText,
                      {{dialog::kFolder, est::terminatePath(folder.wstring())},
                       {dialog::kFilter, app().text(kScriptFilterText) + L"|*.COD;*.cod"}});
    if (answer.result != est::kIdOk) return 0;
    chosen = answered(answer, dialog::kFile);
    if (chosen.empty()) return 0;
  }
  runCoreDialog(frame, dialog::kScriptEditor, kScriptEditorTitleText, {{dialog::kFile, chosen}});
  // Asked after the editor returns, so a name for which no file exists by then answers 0.
  return app().fileExists(chosen) ? 1 : 0;
}

}  // namespace costra
