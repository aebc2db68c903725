// Loading a configuration, signing in, the numeric pad and writing the
// settings file.
#include "costra/configuration.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "costra/addins.h"
#include "costra/frame.h"
#include "costra/menu_commands.h"
#include "costra/startup.h"
#include "estimating/application.h"
#include "estimating/configuration_paths.h"
#include "estimating/product_info.h"
#include "estimating/profiles.h"
#include "estimating/registry_key.h"
#include "estimating/secret_protection.h"
#include "estimating/user_database.h"
#include "estimating/zqw_database.h"
#include "configuration_parts.h"
#include "menu_resource.h"
#include "wait_cursor.h"
#include "win/utf8.h"

namespace costra {
namespace {

constexpr wchar_t kSettingsFileName[] = L"ZQW.INI";
constexpr wchar_t kNumPadLayout[] = L"numpad.npl";
constexpr wchar_t kPrintSettingsFile[] = L"PRINT96.INI";
constexpr int kBackupFolderKind = 40;
constexpr int kDataFolderKind = 9;
constexpr int kNumPadFolderKind = 34;
constexpr int kItemFolderKind = 38;
constexpr int kSignInText = 1870;
constexpr int kDatabaseSettingsPart = 16;
// Handed to PrintInfo when a configuration loads; the order is passed on as it stands here.
const std::vector<int> kPrintJobTypes = {8, 9, 2, 14, 16, 0};

std::wstring wide(const std::string& text) { return Norvane::Text::Utf8ToWideLossy(text); }

// Binds each key to a variable in the frame by address. Later read() and write() calls take no
// values, so they work through these pointers: bind before reading, and keep the variables in
// place while the file object is used.
void defineSettings(est::IniFile& file, KqtDuctFrame& frame) {
  FrameSettings& s = frame.settings;
  // The order of the words matters: callers test these options against zero, so the word for off
  // comes first.
  const std::vector<std::wstring> no_yes = {L"NO", L"YES"};
  file.defineItem(est::IniStrOpt{L"GENERAL", L"OPEN JOB STYLE", &s.open_job_style, {L"ICON", L"DETAIL"}});
  file.defineItem(est::IniString{L"SURVEYING", L"LASTSURVEYJOB", &s.last_survey_job, L""});
  file.defineItem(est::IniString{L"SURVEYING", L"LASTZQJSURVEY", &s.last_survey_file, L""});
  file.defineItem(est::IniString{L"GENERAL", L"PROJECT DIR", &s.project_dir, L""});
  file.defineItem(est::IniStringList{L"RECENT FILES", &frame.recentFiles()});
  file.defineItem(est::IniString{L"GENERAL", L"NEWJOBTYPE", &s.new_job_type, L""});
  file.defineItem(est::IniString{L"GENERAL", L"SUPPORT", &s.support_address, L""});
  file.defineItem(est::IniStrOpt{L"GENERAL", L"NUMPAD", &s.num_pad_on, {L"OFF", L"ON"}});
  file.defineItem(est::IniString{L"GENERAL", L"NUMPAD POSITION", &s.num_pad_position, L"0 0"});
  file.defineItem(est::IniStrOpt{L"GENERAL", L"POPUPATNUMPAD", &s.popup_at_num_pad, no_yes});
  file.defineItem(est::IniInteger{L"GENERAL", L"NUMPADPAGE", &s.num_pad_page, 0});
  file.defineItem(est::IniStrOpt{L"BATCHING", L"COMBINE", &frame.batchCombine.combine, no_yes});
  file.defineItem(est::IniStrOpt{L"BATCHING", L"ACROSSJOBS", &frame.batchCombine.across_jobs, no_yes});
  file.defineItem(est::IniStrOpt{L"BATCHING", L"TESTITEMNO", &frame.batchCombine.test_item_numbers, no_yes});
  file.defineItem(est::IniStrOpt{L"CONTENT", L"INSTALLNOW", &s.install_content_now, no_yes});
  file.defineItem(est::IniString{L"CONTENT", L"USER", &s.content_user, L""});
  file.defineItem(est::IniString{L"CONTENT", L"PWD", &s.stored_content_password, L""});
}

// The content password from its stored form: a protected value is
// unprotected, a plain one used as it stands (it is protected at the next
// save), an unreadable one is no password.
void readContentPassword(FrameSettings& s) {
  est::UnprotectedSecret secret = est::unprotectSecret(s.stored_content_password);
  // The flag lets storeContentPassword tell a stored value that failed to open from a password
  // that is really empty; both leave content_password without text.
  s.content_password_unreadable =
      secret.status == est::SecretStatus::kUnreadable || secret.status == est::SecretStatus::kNoKey;
  s.content_password = std::move(secret.secret);
}

void storeContentPassword(FrameSettings& s) {
  // A stored value that could not be read (a key that went missing) stays
  // as it is until the password is changed: it may be readable again later.
  if (s.content_password_unreadable && s.content_password.empty()) return;
  // A password that cannot be protected is not written at all, never in clear.
  if (s.content_password.empty() ||
      est::protectSecret(s.content_password, s.stored_content_password) != est::SecretStatus::kOk) {
    // Reached for an empty password, where the || skips protectSecret, and for one that could not
    // be protected. Either way the next write carries no password.
    s.stored_content_password.clear();
  }
}

// Reads "x y" as storeNumPad writes it: "120 45" gives {120, 45}, "120" gives {120, 0}, and an
// empty or non-numeric text gives {0, 0}.
std::pair<int, int> numPadPosition(const std::wstring& text) {
  std::wistringstream in(text);
  int x = 0;
  int y = 0;
  in >> x;
  if (!in) return {0, 0};
  in >> y;
  // A number too large for int fails but still stores the nearest limit in y, so y has to be
  // reset.
  if (!in) y = 0;
  return {x, y};
}

// A pad that is on is on the screen, whether switched on now or by the
// settings the configuration loaded.
void openNumPad(KqtDuctFrame& frame) {
  const auto [x, y] = numPadPosition(frame.settings.num_pad_position);
  const auto& paths = programPaths();
  est::Application& app = *est::appVar();
  // The layout file comes from the configuration's own folder. Place, page and popup choice come
  // from the settings, so these must have been read before the pad is made.
  app.createNumPad(x, y, paths.folder() / kNumPadLayout, paths.directory(kNumPadFolderKind).value_or(""),
                   frame.settings.popup_at_num_pad != 0, frame.settings.num_pad_page);
  app.showNumPad();
}

// Keeps the pad's place and page in the settings.
void storeNumPad(KqtDuctFrame& frame) {
  // The values come from the live pad, so this has to run before the pad is destroyed; without a
  // pad the settings keep what they had.
  est::Application::NumPad* pad = est::appVar()->numPad();
  if (pad == nullptr) return;
  frame.settings.num_pad_position = std::to_wstring(pad->x) + L" " + std::to_wstring(pad->y);
  frame.settings.num_pad_page = pad->page;
}

// Paths in the settings may be relative to the job folder, while the running program uses absolute
// ones. WriteSettings turns the project folder and recent files back before saving.
void makePathsAbsolute(KqtDuctFrame& frame) {
  const auto base = JobFolder();
  FrameSettings& s = frame.settings;
  // An empty project directory means the job folder itself. The result goes to projectFolder,
  // which is what WriteSettings later converts, not to project_dir.
  frame.projectFolder =
      est::terminatePath(s.project_dir.empty() ? base.wstring() : est::relToAbsPath(s.project_dir, base));
  if (!s.last_survey_file.empty()) s.last_survey_file = est::relToAbsPath(s.last_survey_file, base);
  for (auto& file : frame.recentFiles()) file = est::relToAbsPath(file, base);
}

}  // namespace

void ForgetContentPassword(KqtDuctFrame& frame) {
  FrameSettings& s = frame.settings;
  // Overwrites the characters first, because clear() only sets the length to zero and would leave
  // them in the buffer.
  std::fill(s.content_password.begin(), s.content_password.end(), L'\0');
  s.content_password.clear();
  s.stored_content_password.clear();
  // If this stayed set, storeContentPassword would take the emptied password for an unreadable one
  // and leave the stored text alone.
  s.content_password_unreadable = false;
}

std::filesystem::path BackupFolder() {
  return programPaths().directory(kBackupFolderKind).value_or(JobFolder() / "BACKUP");
}

void AddRecentFile(KqtDuctFrame& frame, const std::wstring& file) {
  frame.addRecentFile(file);
  BuildRecentMenu(frame);
}

// Returns 1 only when every required step succeeded. A configuration is loaded once per flag:
// configurationLoaded is set as soon as the settings file is accepted, so a later failure returns
// 0 with the flag still set, and another call then returns 0 at once.
int LoadConfiguration(KqtDuctFrame& frame, const std::wstring& settings_file) {
  if (frame.configurationLoaded) return 0;
  est::Application& app = *est::appVar();
  est::ZqwPaths& paths = programPaths();
  std::string error;
  // Comes first because the folder and every directory looked up below come from the paths object
  // this call sets up.
  if (!paths.useIniFile(&frame, kSettingsFileName, kConfigurationFolderKinds, kProgramName, settings_file, error)) {
    std::fprintf(stderr, "Costra: %s\n", error.c_str());
    return 0;
  }
  WaitCursor wait;
  frame.configurationLoaded = true;
  frame.enableAll(true);
  if (frame.welcomeForm) frame.welcomeForm->hide(1);

  const std::filesystem::path folder = paths.folder();
  if (!est::database().initialise(folder, error)) {
    app.message(&frame, wide(error), frame.captionText, est::kMbOk | est::kMbIconError);
    return 0;
  }
  est::database().setIsCached(est::detectIsCachedConfig(folder));
  app.setConfigurationName(folder.filename().wstring());

  // The console is made before the settings are read, so that a read error can be printed to it.
  // The handler holds the frame by reference, so the frame must outlive its use.
  app.createConsole(frame, [&frame](const std::wstring& line) { return frame.parseCommand(line); });
  app.print(frame.captionText + L" Console\n");

  frame.settingsFile = std::make_unique<est::IniFile>(folder / kSettingsFileName);
  defineSettings(*frame.settingsFile, frame);
  // A settings file that cannot be read is reported but does not stop the load.
  if (frame.settingsFile->read() != est::IniStatus::kOk) app.print(wide(frame.settingsFile->errorText()) + L"\n");
  readContentPassword(frame.settings);

  frame.webLinks = est::RegistryKey(est::appRegKey(kProgramName), est::kRegistryRead).readTextList(L"WebLinks");
  if (frame.settings.num_pad_on != 0) openNumPad(frame);
  frame.webLinkCount = BuildWebLinkMenu(frame);
  // Must follow read(), which fills the relative paths, and precede BuildRecentMenu, so that the
  // menu is built from absolute ones.
  makePathsAbsolute(frame);
  BuildRecentMenu(frame);

  if (SignIn(frame, true) == 0) return 0;
  const std::wstring& user = est::signedInUser().name;
  // Needs the name that SignIn has just filled in. The last active profile is tried only after the
  // profiles themselves have loaded.
  if (!est::profiles().load(est::database(), &frame, true) ||
      !est::profiles().loadLastActive(est::database(), user, &frame)) {
    return 0;
  }
  // ApplyViewLanguage asks the product database for its language, so this load has to come first.
  est::productDb().load(est::database());
  ApplyViewLanguage(frame);

  frame.itemFolders =
      std::make_unique<est::ItemDirectories>(paths.directory(kItemFolderKind).value_or(folder / "ITEMS"));
  frame.itemFolders->read();
  // Passes a bare pointer while the frame keeps ownership; replacing itemFolders means setting the
  // current folders again.
  est::setCurrentItemFolders(frame.itemFolders.get());
  frame.printSettings = std::make_unique<est::PrintInfo>(folder / kPrintSettingsFile, kPrintJobTypes, 0);
  frame.batchTasks.load(est::database());
  LoadAddIns(frame);
  FillProcessToolbar(frame);
  UpdateTitle(frame);
  frame.setupCommands();
  return 1;
}

void ApplyViewLanguage(KqtDuctFrame& frame) {
  est::Application& app = *est::appVar();
  // A copy, taken before the switch, so that the old and new language can be compared afterwards.
  const std::wstring before = app.texts().language();
  std::string error;
  if (!app.setViewLanguage(est::productDb().viewLanguage(), error)) {
    app.print(wide(error) + L"\n");
    return;
  }
  if (app.texts().language() == before) return;
  // Nothing is open in the menus while a configuration loads, so the menu
  // can be made anew in the new language.
  RebuildMenusInLanguage(frame);
}

// The main menu is installed first, then its web links and recent files are filled in again. The
// language must already be set, since the new captions are looked up in it.
void RebuildMenusInLanguage(KqtDuctFrame& frame) {
  InstallMainMenu(frame);
  frame.webLinkCount = BuildWebLinkMenu(frame);
  BuildRecentMenu(frame);
  if (frame.mainToolBar != nullptr) frame.mainToolBar->setCaption(est::appVar()->text(kToolBarCaptionText));
  RebuildToolbars(frame);
}

// Returns 1 when a user is signed in and 0 otherwise. A single-user database needs no login: the
// user gets all access bits and counts as signed in.
int SignIn(KqtDuctFrame& frame, bool interactive) {
  est::UserInfoDatabase users(est::database());
  est::ZqwUser& user = est::signedInUser();
  if (users.singleUser()) {
    est::ZqwUser record;
    record.access = est::kSingleUserTemplate;
    user.setAccess(~0u, ~0u, record);
    user.signed_in = true;
    return 1;
  }
  // The previous user is logged out before the lock is tried, so a failed lock or a cancelled
  // login does not leave that user signed in.
  est::UserInfoDatabase::logout(user);
  if (!users.lockUsers()) return 0;
  UpdateTitle(frame);
  const std::wstring title = frame.captionText + L" " + est::appVar()->text(kSignInText);
  const bool signed_in = est::login(&frame, title, users, user, 3, kProgramName, interactive);
  // Runs whatever the login answered, so a refused login does not keep the user list locked.
  users.unlockUsers();
  return signed_in ? 1 : 0;
}

int ToggleNumPad(KqtDuctFrame& frame) {
  est::Application& app = *est::appVar();
  FrameSettings& s = frame.settings;
  s.num_pad_on = s.num_pad_on != 0 ? 0 : 1;
  if (s.num_pad_on == 0) {
    // Must precede destroyNumPad: storeNumPad reads the live pad and does nothing once it is gone.
    storeNumPad(frame);
    app.destroyNumPad();
  } else {
    openNumPad(frame);
  }
  frame.dirtyCommands();
  return 0;
}

void WriteSettings(KqtDuctFrame& frame) {
  // Settings belong to a signed-in user: a configuration whose sign-in failed
  // or was cancelled leaves the file as it was.
  if (!frame.configurationLoaded || frame.settingsFile == nullptr || !est::signedInUser().signed_in) return;
  FrameSettings& s = frame.settings;
  // A pad still open has not stored its place yet; one that was switched off did so in
  // ToggleNumPad.
  if (s.num_pad_on != 0) storeNumPad(frame);
  const auto base = JobFolder();
  if (!s.last_survey_file.empty()) s.last_survey_file = est::relToAbsPath(s.last_survey_file, base);
  s.project_dir = est::absToRelPath(frame.projectFolder, base);
  // The settings file is bound to the list itself, so the list must hold relative paths during
  // write(). This copy brings the absolute ones back afterwards, even when the write fails.
  const std::vector<std::wstring> absolute_recent = frame.recentFiles();
  for (auto& file : frame.recentFiles()) file = est::absToRelPath(file, base);
  storeContentPassword(frame.settings);

  if (frame.settingsFile->write() != est::IniStatus::kOk) {
    est::appVar()->print(std::wstring(L"cannot save settings: ") + wide(frame.settingsFile->errorText()) + L"\n");
  }
  frame.recentFiles() = absolute_recent;
  // The database part is saved only when a data folder is configured and exists.
  if (const auto data = programPaths().directory(kDataFolderKind); data && est::appVar()->fileExists(*data)) {
    est::database().save(kDatabaseSettingsPart);
  }
}

}  // namespace costra
