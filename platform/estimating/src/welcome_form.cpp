#include "estimating/welcome_form.h"

#include <utility>

#include "estimating/mdi.h"
#include "estimating/ui_backend.h"

namespace Norvane::Estimating {

AppWelcomeForm::AppWelcomeForm(MDIClient& client, std::wstring program, int resource, std::wstring settings_file_name,
                               std::vector<int> folder_kinds, std::wstring job_file_masks, std::wstring extra_text)
    : Window(&client, program),
      client_(client),
      program_(std::move(program)),
      resource_(resource),
      settings_file_name_(std::move(settings_file_name)),
      folder_kinds_(std::move(folder_kinds)),
      job_file_masks_(std::move(job_file_masks)),
      extra_text_(std::move(extra_text)) {}

// The form is modeless whatever `modal` asks: choices reach the frame as
// posted events either way, so the frame's loop stays the only loop.
void AppWelcomeForm::go(int) { unHide(); }

void AppWelcomeForm::hide(int) {
  hidden_ = true;
  show(kSwHide);
}

void AppWelcomeForm::unHide() {
  hidden_ = false;
  show(kSwShow);
}

// Posted, not sent: the frame acts on the choice after the form's own
// handling of the click has finished.
void AppWelcomeForm::choose(WelcomeRecord record) {
  Event event;
  event.id = kWelcomeEvent;
  event.record = std::move(record);
  event.source = this;
  client_.post(std::move(event));
}

void AppWelcomeForm::dismiss() {
  hide(0);
  choose(WelcomeRecord{configuration_file_, kWelcomeDismissed, {}});
}

IntroScreen::IntroScreen(Window* frame, std::filesystem::path image, int, std::function<int()> startup_callback,
                         std::wstring program, int)
    : Window(frame, std::move(program)), image_(std::move(image)) {
  show(kSwShowNormal);
  if (startup_callback) startup_result_ = startup_callback();
}

// Start-up runs before the loop does, so the screen shows each line only if
// the back end hears of it at once.
void IntroScreen::setInfo(std::wstring info) {
  info_ = std::move(info);
  notifyChanged(static_cast<int>(WindowChange::kContent));
}

void IntroScreen::setMessage(std::wstring message) {
  message_ = message;
  messages_.push_back(std::move(message));
  notifyChanged(static_cast<int>(WindowChange::kContent));
}

void IntroScreen::finished() {
  finished_ = true;
  show(kSwHide);
}

}  // namespace Norvane::Estimating
