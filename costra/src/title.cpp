// The main window's caption: the program's caption, the open job, and with a
// configuration loaded its name, the active profile and the signed-in user.
#include <filesystem>

#include "costra/frame.h"
#include "estimating/application.h"
#include "estimating/profiles.h"
#include "estimating/user_database.h"
#include "estimating/zqw_database.h"

namespace costra {
namespace {

constexpr int kConfigurationText = 10121;
constexpr int kProfileText = 158;
constexpr int kUserText = 1871;
constexpr int kDefaultSettingsText = 4810;
constexpr std::size_t kJobTextLength = 64;

// Cuts a text to `length` characters, the last three being "..." when cut.
std::wstring truncate(std::wstring text, std::size_t length) {
  if (text.size() <= length) return text;
  text.resize(length - 3);
  return text + L"...";
}

std::wstring jobText(const KqtDuctFrame& frame) {
  if (!frame.job.isOpen()) return {};
  const est::JobInfo& info = frame.job.info();
  std::wstring text = info.description1;
  if (!text.empty()) text += L" - ";
  text += info.description2;
  return truncate(std::move(text), kJobTextLength);
}

// The active profile's name, or the default settings' while no profile is
// active.
std::wstring profileName() {
  const est::ProfileManager& manager = est::profiles();
  if (manager.activeProfile() == est::ProfileManager::kDefaultProfile) return est::appVar()->text(kDefaultSettingsText);
  return manager.activeProfileName();
}

std::wstring part(int text_number, const std::wstring& value) {
  return L" - " + est::appVar()->text(text_number) + L" \"" + value + L"\"";
}

}  // namespace

void UpdateTitle(KqtDuctFrame& frame) {
  est::Application& app = *est::appVar();
  const std::wstring job = jobText(frame);
  app.setCurrentDoc(frame.job.isOpen() ? frame.job.file().filename().wstring() : std::wstring());
  std::wstring caption = frame.captionText;
  if (!job.empty()) caption += L" (" + job + L")";
  if (frame.configurationLoaded) {
    if (!app.configurationName().empty()) caption += part(kConfigurationText, app.configurationName());
    caption += part(kProfileText, profileName());
    const est::ZqwUser& user = est::signedInUser();
    if ((user.flags & est::kUserHiddenInCaption) == 0 && !user.name.empty()) caption += part(kUserText, user.name);
  }
  est::appendToCaption(caption);
  frame.setCaption(std::move(caption));
}

}  // namespace costra
