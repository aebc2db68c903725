// The back end without a display: the model's state is all there is to show,
// dialogs and message boxes take their answers from the script, and the
// loop delivers posted events and then the script's actions, one at a time.

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "estimating/mdi.h"
#include "estimating/ui_backend.h"
#include "estimating/welcome_form.h"
#include "stop_signals.h"
#include "win/replace_file.h"
#include "win/utf8.h"

namespace Norvane::Estimating {
namespace {

// What the loop ends with when it cannot go on as scripted: the script is
// spent with the frame still open, or posted events never let the next
// action run.
constexpr int kFailedRunExitCode = 3;

// A handler that posts to itself would keep the loop from ever reaching the
// script's next action; this many deliveries in a row end the run instead.
constexpr int kDeliveriesPerAction = 100000;

// An unscripted message box gets the answer that changes the least.
struct UnscriptedAnswer {
  unsigned buttons;
  int answer;
};
constexpr UnscriptedAnswer kUnscriptedAnswers[] = {
    {kMbOk, kIdOk}, {kMbOkCancel, kIdCancel}, {kMbYesNoCancel, kIdCancel}, {kMbYesNo, kIdNo}};
constexpr unsigned kButtonsMask = 0xF;

int UnscriptedMessageAnswer(unsigned flags) {
  for (const UnscriptedAnswer& entry : kUnscriptedAnswers) {
    if (entry.buttons == (flags & kButtonsMask)) return entry.answer;
  }
  return kIdCancel;
}

void DumpMenu(const std::vector<MenuItem>& items, const std::string& indent, std::string& out) {
  for (const MenuItem& item : items) {
    if (item.separator()) {
      out += indent + "----\n";
      continue;
    }
    out += indent + Text::WideToUtf8Lossy(item.text);
    if (item.id != 0) out += " (" + std::to_string(item.id) + ")";
    if (!item.enabled) out += " [disabled]";
    if (item.checked) out += " [checked]";
    out += "\n";
    DumpMenu(item.items, indent + "  ", out);
  }
}

void DumpButtons(const std::vector<ToolButton>& buttons, const std::string& indent, std::string& out) {
  for (const ToolButton& button : buttons) {
    out += indent + std::to_string(button.command) + " " + Text::WideToUtf8Lossy(button.text);
    if (!button.enabled) out += " [disabled]";
    out += "\n";
    DumpButtons(button.popup_buttons, indent + "  ", out);
  }
}

// The frame as text: what a screenshot would show a person reading a run.
std::string DumpFrame(const MDIAppFrame& frame) {
  std::string out = "caption: " + Text::WideToUtf8Lossy(frame.caption()) + "\nmenu:\n";
  DumpMenu(frame.menu().items(), "  ", out);
  for (const auto& bar : frame.toolBars()) {
    out += "toolbar " + std::to_string(bar->id()) + " " + Text::WideToUtf8Lossy(bar->caption()) + ":\n";
    DumpButtons(bar->buttons(), "  ", out);
  }
  out += "children:\n";
  if (const MDIClient* client = frame.client()) {
    for (const auto& child : client->children()) {
      out += "  " + Text::WideToUtf8Lossy(child->caption()) + " (kind " + std::to_string(child->kind()) + ")";
      out += child.get() == client->active() ? " [active]\n" : "\n";
    }
  }
  return out;
}

class HeadlessBackend final : public UiBackend {
 public:
  explicit HeadlessBackend(UiScript script) : wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    script_ = std::move(script);
  }
  ~HeadlessBackend() override {
    if (wake_fd_ >= 0) ::close(wake_fd_);
  }

  const char* name() const override { return "headless"; }

  // The model holds all there is to show.
  void changed(Window&, WindowChange) override {}

  int messageBox(Window*, const std::wstring& text, const std::wstring& title, unsigned flags) override {
    const std::optional<ScriptStep> answer = script_.takeAnswer("message");
    if (!answer) fail("unscripted message box " + Text::WideToUtf8Lossy(title) + ": " + Text::WideToUtf8Lossy(text));
    const int result = answer ? answer->result : UnscriptedMessageAnswer(flags);
    recordMessage(text, title, flags, result);
    return result;
  }

  DialogAnswer runDialog(Window*, const DialogRequest& request) override {
    const std::optional<ScriptStep> step = script_.takeAnswer(request.kind);
    if (!step) fail("unscripted dialog " + request.kind + ": " + Text::WideToUtf8Lossy(request.title));
    DialogAnswer answer;
    if (step) answer = DialogAnswer{step->result, step->fields};
    recordDialog(request, answer);
    return answer;
  }

  void post(Window& target, Event event) override { queue_.emplace_back(target, std::move(event)); }

  void postTask(std::function<void()> task) override {
    {
      const std::lock_guard lock(tasks_mutex_);
      tasks_.push_back(std::move(task));
    }
    wakeLoop(wake_fd_);
  }

  int run(MDIAppFrame& frame) override {
    const StopSignals signals(wake_fd_);
    int deliveries = 0;
    while (!exit_code_) {
      if (StopSignals::take()) {
        frame.close();
        continue;
      }
      if (deliverNext()) {
        if (++deliveries < kDeliveriesPerAction || exit_code_) continue;
        fail("posted events kept coming: " + std::to_string(kDeliveriesPerAction) +
             " delivered without reaching the next script action");
        return kFailedRunExitCode;
      }
      deliveries = 0;
      const std::optional<ScriptStep> action = script_.takeAction();
      if (!action && heldOpen()) {
        waitForWork(-1);
        continue;
      }
      if (!action) {
        fail("script ended with the frame open");
        return kFailedRunExitCode;
      }
      perform(frame, *action);
    }
    return *exit_code_;
  }

  void quit(int exit_code) override { exit_code_ = exit_code; }

  bool initialiseOpenGl() override {
    const std::optional<ScriptStep> opengl = script_.setting("opengl");
    return !opengl || opengl->result != 0;
  }

  // There is no cursor to change.
  void setWaitCursor(bool) override {}

 private:
  // Delivers the oldest queued event; false when the queue is empty. A
  // dialog here never runs the loop, so nothing can be delivered while one
  // is open.
  bool deliverNext() {
    if (runNextTask()) return true;
    if (queue_.empty()) return false;
    PostedEvent next = std::move(queue_.front());
    queue_.pop_front();
    next.deliver();
    return true;
  }

  void perform(MDIAppFrame& frame, const ScriptStep& step) {
    using Action = void (HeadlessBackend::*)(MDIAppFrame&, const ScriptStep&);
    struct Named {
      std::string_view type;
      Action action;
    };
    static constexpr Named kActions[] = {
        {"command", &HeadlessBackend::runCommand}, {"key", &HeadlessBackend::pressKey},
        {"close", &HeadlessBackend::closeFrame},   {"welcome", &HeadlessBackend::chooseWelcome},
        {"screenshot", &HeadlessBackend::dump},    {"minimise", &HeadlessBackend::minimise},
        {"maximise", &HeadlessBackend::maximise},  {"restore", &HeadlessBackend::restore},
        {"activate", &HeadlessBackend::activate},  {"syscolour", &HeadlessBackend::systemColours},
        {"wait", &HeadlessBackend::wait},
    };
    for (const Named& named : kActions) {
      if (named.type == step.type) (this->*named.action)(frame, step);
    }
  }

  void runCommand(MDIAppFrame& frame, const ScriptStep& step) {
    runScriptedCommand(frame, step.number);
  }

  void pressKey(MDIAppFrame& frame, const ScriptStep& step) {
    const int command = frame.commandForKey(step.number, step.modifiers);
    if (command == 0) {
      fail("key " + std::to_string(step.number) + " with modifiers " + std::to_string(step.modifiers) +
           " is bound to no command");
      return;
    }
    recordCommand(command, "key");
    frame.choose(command);
  }

  void closeFrame(MDIAppFrame& frame, const ScriptStep&) { frame.close(); }

  void chooseWelcome(MDIAppFrame& frame, const ScriptStep& step) {
    MDIClient* client = frame.client();
    if (client == nullptr) {
      fail("welcome choice " + std::to_string(step.number) + " without an MDI client");
      return;
    }
    Event event;
    event.id = kWelcomeEvent;
    event.record = WelcomeRecord{step.file, step.number, step.text};
    post(*client, std::move(event));
  }

  void dump(MDIAppFrame& frame, const ScriptStep& step) {
    if (const std::error_code error = Win::ReplaceFileContents(step.file, DumpFrame(frame), 0644))
      fail("cannot write screenshot " + Text::WideToUtf8Lossy(step.file) + ": " + error.message());
  }

  void minimise(MDIAppFrame& frame, const ScriptStep&) { frame.show(kSwShowMinimized); }
  void maximise(MDIAppFrame& frame, const ScriptStep&) { frame.show(kSwShowMaximized); }
  void restore(MDIAppFrame& frame, const ScriptStep&) { frame.show(kSwRestore); }
  // What the toolkit reports when another program comes to the front (or the
  // program comes back), and when the user changes the desktop's colours.
  void activate(MDIAppFrame& frame, const ScriptStep& step) { frame.activate(step.result != 0); }
  void systemColours(MDIAppFrame& frame, const ScriptStep&) { frame.systemColorChange(); }

  // Lets the time pass with what other threads hand the loop running
  // meanwhile; a quit or a stop signal ends the wait early.
  void wait(MDIAppFrame&, const ScriptStep& step) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(step.number);
    while (!exit_code_ && !StopSignals::pending()) {
      if (deliverNext()) continue;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return;
      waitForWork(static_cast<int>(left.count()));
    }
  }

  // Sleeps until a task is posted, a stop signal comes or `timeout_ms`
  // passes (-1: no limit).
  void waitForWork(int timeout_ms) {
    if (wake_fd_ < 0) return;
    pollfd wake{wake_fd_, POLLIN, 0};
    if (::poll(&wake, 1, timeout_ms) <= 0) return;
    std::uint64_t count = 0;
    [[maybe_unused]] const auto got = ::read(wake_fd_, &count, sizeof count);
  }

  // Runs the oldest task another thread posted; false when there is none.
  // The task runs outside the lock, so it may post again.
  bool runNextTask() {
    std::function<void()> task;
    {
      const std::lock_guard lock(tasks_mutex_);
      if (tasks_.empty()) return false;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    if (task) task();
    return true;
  }

  std::deque<PostedEvent> queue_;
  std::mutex tasks_mutex_;  // guards tasks_, which other threads fill
  std::deque<std::function<void()>> tasks_;
  std::optional<int> exit_code_;
  int wake_fd_;
};

}  // namespace

std::unique_ptr<UiBackend> makeHeadlessBackend(UiScript script) { return std::make_unique<HeadlessBackend>(std::move(script)); }

}  // namespace Norvane::Estimating
