/*
 * Fills the frame's add-in lists from the program folder and lets add-in threads put questions to
 * the main window. Loading reports what was refused and passes names and paths to
 * ReplaceAddinLists, which ends by rebuilding the menu. A call from another thread goes through
 * the shared Channel: it is posted to the UI thread and the caller waits for its Answer, or gets 0
 * once the helper is withdrawn. The helper must be constructed on the UI thread, because it
 * records the constructing thread as that one.
 */
#include "costra/addins.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "costra/frame.h"
#include "costra/menu_commands.h"
#include "estimating/application.h"
#include "estimating/image_list.h"

namespace costra {
namespace {

constexpr int kNoInstallationText = 10395;
constexpr int kAddinNotLoadedText = 10396;
constexpr int kAddinListUnreadableText = 10397;
constexpr int kAddinErrorTitleText = 251;
constexpr int kFirstIconOfFile = 1;

// One line on the console, and in the collected log of an unattended run.
void Report(est::Application& app, int text, const std::wstring& detail) {
  const std::wstring line = app.text(text) + L" " + detail;
  app.print(line);
  app.log(L"\n" + line);
}

}  // namespace

// Shared, because a posted task may still be queued when the helper is destroyed; the task's own
// pointer keeps the mutex and the flag alive for it.
struct AddinThreadHelperKQTInterface::Channel {
  est::Window* window = nullptr;  // used on the UI thread only
  std::thread::id ui_thread;
  est::UiBackend* ui = nullptr;
  std::mutex mutex;               // guards `withdrawn` and every Answer
  std::condition_variable answered;
  bool withdrawn = false;

  struct Answer {
    bool done = false;
    int value = 0;
  };

  // Runs `call` with the window on the UI thread and answers what it
  // answered; 0 once withdrawn.
  int onUiThread(const std::shared_ptr<Channel>& self, std::function<int(est::Window*)> call) {
    // On the UI thread the call runs directly: waiting here for a posted task would block the very
    // thread that has to run it.
    if (std::this_thread::get_id() == ui_thread) return withdrawnNow() ? 0 : call(window);
    auto answer = std::make_shared<Answer>();
    if (withdrawnNow()) return 0;
    ui->postTask([self, answer, call = std::move(call)] {
      // Tested again, as the withdrawal may have come while the task was queued. The call runs
      // before the mutex is taken, since a call that led to withdrawn() would otherwise lock it
      // twice.
      const int value = self->withdrawnNow() ? 0 : call(self->window);
      {
        std::lock_guard lock(self->mutex);
        *answer = Answer{true, value};
      }
      self->answered.notify_all();
    });
    std::unique_lock lock(mutex);
    // Several threads may wait on the one condition variable, so each checks its own answer; a
    // finished answer counts even after withdrawal.
    answered.wait(lock, [this, &answer] { return answer->done || withdrawn; });
    return answer->done ? answer->value : 0;
  }

  bool withdrawnNow() {
    std::lock_guard lock(mutex);
    return withdrawn;
  }
};

AddinThreadHelperKQTInterface::AddinThreadHelperKQTInterface(est::Window* window)
    : channel_(std::make_shared<Channel>()) {
  channel_->window = window;
  channel_->ui_thread = std::this_thread::get_id();
  channel_->ui = &est::appVar()->ui();
}

AddinThreadHelperKQTInterface::~AddinThreadHelperKQTInterface() { withdrawn(); }

int AddinThreadHelperKQTInterface::IsAppEnabled() {
  return channel_->onUiThread(channel_, [](est::Window* window) { return window != nullptr && window->enabled(); });
}

int AddinThreadHelperKQTInterface::EnableApp(int flag) {
  return channel_->onUiThread(channel_, [flag](est::Window* window) {
    if (window == nullptr) return 0;
    window->enable(flag != 0);
    return 1;
  });
}

int AddinThreadHelperKQTInterface::CheckSignature(const std::wstring& path) {
  // The path is captured by copy: after a withdrawal the caller can return while the task is still
  // queued.
  return channel_->onUiThread(channel_, [path](est::Window* window) {
    return est::appVar()->checkSignature(std::filesystem::path(path), window, 0);
  });
}

void AddinThreadHelperKQTInterface::withdrawn() {
  {
    std::lock_guard lock(channel_->mutex);
    channel_->withdrawn = true;
  }
  channel_->answered.notify_all();
}

void LoadAddIns(KqtDuctFrame& frame) {
  est::Application& app = *est::appVar();
  if (!est::Plugdock::exists(app.programFolder())) {
    app.message(&frame, app.text(kNoInstallationText), app.text(kAddinErrorTitleText),
                est::kMbOk | est::kMbIconError);
    return;
  }
  const est::Plugdock::LoadResult loaded = est::Plugdock::load(app.programFolder());
  if (!loaded.ok) {
    Report(app, kAddinListUnreadableText, loaded.error);
    return;
  }
  for (const std::wstring& refused : loaded.refused) Report(app, kAddinNotLoadedText, refused);
  ReplaceAddinLists(frame, est::Plugdock::enumerate(), est::Plugdock::enumerateAssembly());
}

bool ReplaceAddinLists(KqtDuctFrame& frame, const std::vector<std::wstring>& names,
                       const std::vector<std::wstring>& paths) {
  // Refused before anything is cleared, so the old add-ins stay; an empty list therefore does not
  // empty the menu.
  if (paths.empty() || names.size() != paths.size()) return false;
  frame.addinNames.clear();
  frame.addinAssemblyPaths.clear();
  frame.addinImages.empty();
  frame.addinIcons.clear();
  for (std::size_t i = 0; i < names.size(); ++i) {
    frame.addinNames.push_back(names[i]);
    frame.addinAssemblyPaths.push_back(paths[i]);
    std::optional<est::Icon> icon = est::extractIconFrom(std::filesystem::path(paths[i]), kFirstIconOfFile);
    // The -1 holds the place of an add-in without an icon, so that index i means the same add-in
    // in names, paths and icons.
    frame.addinIcons.push_back(icon ? frame.addinImages.add(std::move(*icon)) : -1);
  }
  BuildAddinMenu(frame);
  return true;
}

}  // namespace costra
