/*
 * Holds the program's single Application, which initialiseAppUI builds from a program folder, a
 * dictionary and a UI backend, and which appVar hands out until closeApp destroys it. Messages go
 * to the backend unless every question is being answered with yes; then they are logged and given
 * a fixed answer. The application remembers the popup and enabled settings of the numeric pad
 * itself, so they can be set while no pad exists.
 */
#include "estimating/application.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cwctype>

#include <cstdio>
#include <string_view>
#include <system_error>
#include <utility>

#include "code_file_check.h"
#include "estimating/num_pad_layout.h"
#include "win/folder_levels.h"
#include "win/known_folders.h"
#include "win/utf8.h"

namespace Norvane::Estimating {
namespace {

constexpr char kDictionaryName[] = "costra.dic";
constexpr std::string_view kImageExtensions[] = {".bmp", ".png", ".jpg"};

// Null until initialiseAppUI succeeds and again after closeApp.
std::unique_ptr<Application>& Instance() {
  static std::unique_ptr<Application> instance;
  return instance;
}

// A program name becomes one folder name; one that could name another folder
// ("..", "a/b") or none is refused.
bool IsFolderName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

// Creates the folder on demand with mode 0700. The result is empty when there is no home folder,
// the program name is not a single folder name or creation fails; test for that before appending a
// file name, or the path becomes relative to the working directory.
std::filesystem::path Application::settingsFolder() const {
  const std::string program = Text::WideToUtf8Lossy(program_name_);
  const std::filesystem::path home = Win::RoamingAppDataFolder();
  if (home.empty() || !IsFolderName(program)) return {};
  const std::filesystem::path folder = home / "Norvane" / program;
  std::error_code error;
  Win::CreateFolderLevels(folder, 0700, error);
  return error ? std::filesystem::path() : folder;
}

bool Application::fileExists(const std::filesystem::path& path) const {
  // With an error code the query does not throw; a path that cannot be examined counts as absent.
  std::error_code error;
  return std::filesystem::exists(path, error);
}

int Application::checkSignature(const std::filesystem::path& path, Window*, int) const {
  std::wstring reason;
  return VerifyCodeFile(path, reason) ? 1 : 0;
}

// The order of the extensions decides: with both plan.bmp and plan.png present, plan.bmp is
// returned. Without a match the base comes back unchanged, so the result need not exist.
std::filesystem::path Application::matchImageExt(const std::filesystem::path& base) const {
  for (const std::string_view extension : kImageExtensions) {
    std::filesystem::path candidate = base;
    candidate.replace_extension(extension);
    if (fileExists(candidate)) return candidate;
  }
  return base;
}

int Application::message(Window* owner, const std::wstring& text, const std::wstring& title, unsigned flags) {
  if (yesToAllLocked()) {
    log(L"\n" + text);
    // The low four bits hold the button set, as in a Win32 message box; the other flags are masked
    // off before comparing.
    const unsigned buttons = flags & 0xF;
    return buttons == kMbYesNo || buttons == kMbYesNoCancel ? kIdYes : kIdOk;
  }
  return backend_->messageBox(owner, text, title, flags);
}

void Application::createConsole(Window&, std::function<int(const std::wstring&)> parse_command) {
  console_open_ = true;
  parse_command_ = std::move(parse_command);
}

// Headless, standard output is the only console a person can watch.
void Application::print(const std::wstring& text) {
  console_lines_.push_back(text);
  if (std::string_view(backend_->name()) != "headless") return;
  const std::string line = Text::WideToUtf8Lossy(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  // Redirected output is usually buffered in blocks, so without the flush a watcher would see
  // lines late.
  std::fflush(stdout);
}

int Application::typeConsoleLine(const std::wstring& line) {
  if (!console_open_ || !parse_command_) return -1;
  return parse_command_(line);
}

void Application::destroyConsole() {
  console_open_ = false;
  parse_command_ = nullptr;
}

Application::NumPad::NumPad(int x, int y, std::filesystem::path layout_file, std::filesystem::path folder, bool popup,
                            int page)
    : Window(nullptr, L"Numeric pad"),
      x(x),
      y(y),
      layout_file(std::move(layout_file)),
      folder(std::move(folder)),
      popup(popup),
      page(page) {}

void Application::NumPad::resize(const NumpadInfo& layout) {
  rows = layout.rows();
  columns = layout.columns();
  notifyChanged(static_cast<int>(WindowChange::kPlacement));
}

void Application::createNumPad(int x, int y, std::filesystem::path layout_file, std::filesystem::path folder, bool popup,
                               int page) {
  num_pad_ = std::make_unique<NumPad>(x, y, std::move(layout_file), std::move(folder), popup, page);
  // A new pad takes over the state of the last enableUI call, so the two may come in either order.
  num_pad_->enabled = popup_ui_active_;
  popup_at_num_pad_ = popup;
}

void Application::showNumPad() {
  if (num_pad_) num_pad_->show(kSwShow);
}

std::wstring Application::operatingSystem() const {
  utsname name{};
  if (uname(&name) != 0) return L"unknown";
  return Text::Utf8ToWideLossy(std::string(name.sysname) + " " + name.release + " " + name.machine);
}

void Application::setPopupAtNumPad(bool popup) {
  popup_at_num_pad_ = popup;
  if (!num_pad_) return;
  num_pad_->popup = popup;
  num_pad_->placementChanged();
}

// Sets or queries the flag and returns its state as 1 or 0. "Off" is folded to "OFF" and gives 0,
// an empty argument only reads, and other text returns -1 with the flag unchanged.
int Application::ownership(const std::wstring& argument) {
  std::wstring word = argument;
  for (wchar_t& c : word) c = static_cast<wchar_t>(std::towupper(c));
  if (word == L"1" || word == L"ON") {
    ownership_ = true;
  } else if (word == L"0" || word == L"OFF") {
    ownership_ = false;
  } else if (!word.empty()) {
    return -1;
  }
  return ownership_ ? 1 : 0;
}

void Application::enableUI(std::uintptr_t window, bool active) {
  popup_owner_ = window;
  popup_ui_active_ = active;
  if (!num_pad_) return;
  num_pad_->enabled = active;
  num_pad_->placementChanged();
}

void Application::repositionPopupUI(const Window& owner) {
  if (!num_pad_ || !num_pad_->popup) return;
  const Rect area = owner.placement().normal;
  // std::clamp needs a lower bound no greater than the upper one, which an area without width or
  // height would break.
  if (area.width <= 0 || area.height <= 0) return;
  // Only the pad's origin is held inside the owner: with left 100 and width 800, x may be 100 to
  // 899, so 1200 becomes 899.
  num_pad_->x = std::clamp(num_pad_->x, area.left, area.left + area.width - 1);
  num_pad_->y = std::clamp(num_pad_->y, area.top, area.top + area.height - 1);
  num_pad_->placementChanged();
}

bool initialiseAppUI(AppOptions options, std::string& error) {
  if (Instance()) {
    error = "the application is already initialised";
    return false;
  }
  std::filesystem::path folder = options.program_folder.empty() ? Win::ModuleDirectory() : options.program_folder;
  if (folder.empty()) {
    error = "the program folder cannot be found";
    return false;
  }
  // The constructor is private: only this function makes the one instance.
  std::unique_ptr<Application> app(new Application);
  if (!app->texts_.load(folder / kDictionaryName, error)) return false;
  app->backend_ = options.backend ? std::move(options.backend) : makeBackendFromEnvironment(error);
  if (!app->backend_) return false;
  app->command_line_ = std::move(options.command_line);
  app->program_name_ = std::move(options.program_name);
  app->program_folder_ = std::move(folder);
  // Published last, so a failure above leaves no half-built instance and initialisation can be
  // tried again.
  Instance() = std::move(app);
  return true;
}

Application* appVar() { return Instance().get(); }

// Pointers obtained from appVar dangle after this; initialiseAppUI may then make a new instance.
void closeApp() { Instance().reset(); }

}  // namespace Norvane::Estimating
