// The lists the main frame keeps in its menu, and what choosing an entry of
// the web-link and profile lists does.
#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <memory>
#include <string_view>

#include "configuration_parts.h"
#include "costra/frame.h"
#include "costra/menu_commands.h"
#include "desktop_message.h"
#include "estimating/application.h"
#include "estimating/job_files.h"
#include "estimating/configuration_paths.h"
#include "estimating/desktop.h"
#include "estimating/profiles.h"
#include "estimating/user_database.h"
#include "estimating/zqw_database.h"
#include "menu_resource.h"

namespace costra {
namespace {

constexpr int kDefaultSettingsText = 4810;

// Job files whose extension the recent-file list leaves out, with the text
// that then says what kind of job it is (0 for none).
struct KindOfJobFile {
  std::wstring_view extension;
  int text;
};
constexpr KindOfJobFile kJobFileKinds[] = {
    {est::kRejectedJobExt, 0}, {est::kEstimatingJobExt, 2961}, {est::kJobTemplateExt, 4389}};

std::wstring_view trimmed(std::wstring_view text) {
  const auto blank = [](wchar_t c) { return c == L' ' || c == L'\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// "n description": the file relative to the job folder (as it is when it lies
// elsewhere), a job kind's extension left out and the kind said instead.
// Paths keep this system's own separators: a "/" is not shown as "\".
std::wstring recentFileText(int number, const std::filesystem::path& file, const std::filesystem::path& job_folder) {
  std::filesystem::path description = est::absToRelPath(file.wstring(), job_folder);
  if (description.empty()) description = file;
  std::wstring suffix;
  for (const KindOfJobFile& kind : kJobFileKinds) {
    if (!est::matchFileExt(description, kind.extension)) continue;
    description.replace_extension();
    if (kind.text != 0) suffix = L" (" + est::appVar()->text(kind.text) + L")";
  }
  return std::to_wstring(number) + L" " + description.wstring() + suffix;
}

}  // namespace

WebLink parseWebLink(const std::wstring& entry) {
  const std::wstring_view text(entry);
  const std::size_t equals = text.find(L'=');
  if (equals == std::wstring_view::npos) return WebLink{std::wstring(trimmed(text)), {}};
  return WebLink{std::wstring(trimmed(text.substr(0, equals))), std::wstring(trimmed(text.substr(equals + 1)))};
}

// Every entry counts, with or without an address, so that menu entry n and
// web link n are always the same link.
int BuildWebLinkMenu(KqtDuctFrame& frame) {
  std::vector<std::wstring> names;
  std::vector<bool> openable;
  for (const std::wstring& entry : frame.webLinks) {
    if (static_cast<int>(names.size()) == kWebLinkLimit) break;
    const WebLink link = parseWebLink(entry);
    names.push_back(link.name.empty() ? link.address : link.name);
    openable.push_back(!link.address.empty());
  }
  const int count = fillMenuList(frame.menu(), kWebLinkFirstCommand, kWebLinkLimit, names, true);
  for (int n = 0; n < count; ++n) frame.menu().find(kWebLinkFirstCommand + n)->enabled = openable[n];
  frame.dirtyCommands();
  return count;
}

void OpenWebLink(KqtDuctFrame& frame, int command) {
  const int n = command - kWebLinkFirstCommand;
  if (n < 0 || n >= frame.webLinkCount || static_cast<std::size_t>(n) >= frame.webLinks.size()) return;
  const WebLink link = parseWebLink(frame.webLinks[static_cast<std::size_t>(n)]);
  if (link.address.empty()) return;
  ShowOpenFailure(frame, link.address, est::openAddress(link.address));
}

int BuildRecentMenu(KqtDuctFrame& frame) {
  const std::filesystem::path job_folder = JobFolder();
  std::vector<std::wstring> texts;
  for (const std::wstring& file : frame.recentFiles()) {
    texts.push_back(recentFileText(static_cast<int>(texts.size()) + 1, file, job_folder));
  }
  fillMenuList(frame.menu(), kRecentFirstCommand, static_cast<int>(est::MDIAppFrame::kRecentFileLimit), texts, true);
  frame.dirtyCommands();
  return static_cast<int>(frame.recentFiles().size());
}

void BuildProfileMenu(KqtDuctFrame& frame, bool enabled) {
  est::ProfileManager& manager = est::profiles();
  if (manager.mustRead() && manager.load(est::database(), &frame, true)) {
    manager.loadLastActive(est::database(), est::signedInUser().name, &frame);
  }
  std::vector<std::wstring> texts{est::appVar()->text(kDefaultSettingsText)};
  texts.insert(texts.end(), manager.names().begin(), manager.names().end());
  fillMenuList(frame.menu(), kProfileFirstCommand, est::Menu::kNoLimit, texts, enabled);
  // Every entry is a check item, so the toolkit keeps them as they are when
  // only the active one changes.
  const int checked = kProfileFirstCommand + 1 + manager.activeProfile();
  if (est::MenuItem* list = frame.menu().locateDropDown(kProfileFirstCommand)) {
    for (est::MenuItem& entry : list->items) {
      entry.checkable = entry.id != 0;
      entry.checked = entry.id == checked;
    }
  }
  frame.dirtyCommands();
}

void BuildProcessMenu(KqtDuctFrame& frame, bool enabled) {
  frame.batchTasks.sortTasks();
  std::vector<std::wstring> names;
  for (const est::BatchTask& task : frame.batchTasks.tasks()) names.push_back(task.name);
  fillMenuList(frame.menu(), kProcessFirstCommand, est::Menu::kNoLimit, names, enabled);
  frame.dirtyCommands();
}

void BuildAddinMenu(KqtDuctFrame& frame) {
  fillMenuList(frame.menu(), kAddinDropDown, est::Menu::kNoLimit, frame.addinNames, !frame.addinNames.empty(),
               &frame.addinIcons);
  // The menu keeps its own copy: the frame's list is replaced when add-ins
  // load again, while a menu on the screen still shows the old pictures.
  frame.menu().setDropDownImages(kAddinDropDown, std::make_shared<const est::ImageList>(frame.addinImages));
  frame.dirtyCommands();
}

void SwitchProfile(KqtDuctFrame& frame, int index) {
  if (!frame.job.items().empty() || CloseAllChildren(frame) != 0) return;
  if (!est::profiles().setCurrentProfile(est::database(), est::signedInUser().name, index)) return;
  RefreshAfterJobChange(frame, true);
  UpdateTitle(frame);
}

}  // namespace costra
