// The welcome page (AppWelcomeForm) and the intro screen (IntroScreen).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "estimating/window.h"

namespace Norvane::Estimating {

class MDIClient;

inline constexpr int kWelcomeEvent = 32800;
// The action of a welcome record when the user closed the page without
// choosing anything.
inline constexpr int kWelcomeDismissed = 0;

// The record of event 32800: what the user chose on the welcome page.
struct WelcomeRecord {
  std::wstring configuration_file;
  int action = 0;
  std::wstring text;
};

// The welcome page: offers the known configurations and the actions (new
// job by wizard, job browser, new blank job, open a recent file, restore a
// backup, open dialog, database editor, database manager); a choice is
// posted to the MDI client as event 32800 with a WelcomeRecord.
class AppWelcomeForm : public Window {
 public:
  AppWelcomeForm(MDIClient& client, std::wstring program, int resource, std::wstring settings_file_name,
                 std::vector<int> folder_kinds, std::wstring job_file_masks, std::wstring extra_text);
  // Go: runs the form; modeless with 0.
  void go(int modal);
  void hide(int how);
  void unHide();
  bool hidden() const { return hidden_; }
  // A choice of the user (by the back end or a script).
  void choose(WelcomeRecord record);
  // The user closed the page without choosing: it hides, and the frame is
  // told by a record of action kWelcomeDismissed.
  void dismiss();
  // The configuration the page offers for its actions (the settings file
  // the program was started with); empty when the page offers none.
  void setConfigurationFile(std::wstring file) { configuration_file_ = std::move(file); }
  const std::wstring& configurationFile() const { return configuration_file_; }
  const std::wstring& jobFileMasks() const { return job_file_masks_; }
  const std::vector<int>& folderKinds() const { return folder_kinds_; }
  const std::wstring& settingsFileName() const { return settings_file_name_; }
  const std::wstring& extraText() const { return extra_text_; }

 private:
  MDIClient& client_;
  std::wstring program_;
  int resource_;
  std::wstring settings_file_name_;
  std::vector<int> folder_kinds_;
  std::wstring job_file_masks_;
  std::wstring extra_text_;
  std::wstring configuration_file_;
  bool hidden_ = true;
};

// The intro screen shown while the program starts: an image, an info line and
// a message; the start-up callback runs when it is created.
class IntroScreen : public Window {
 public:
  IntroScreen(Window* frame, std::filesystem::path image, int flags, std::function<int()> startup_callback,
              std::wstring program, int style);
  void setInfo(std::wstring info);
  void setMessage(std::wstring message);
  void finished();
  bool isFinished() const { return finished_; }
  const std::wstring& info() const { return info_; }
  const std::wstring& message() const { return message_; }
  const std::filesystem::path& image() const { return image_; }
  // Every message shown, in order.
  const std::vector<std::wstring>& messages() const { return messages_; }
  int startupResult() const { return startup_result_; }

 private:
  std::filesystem::path image_;
  std::wstring info_;
  std::wstring message_;
  std::vector<std::wstring> messages_;
  bool finished_ = false;
  int startup_result_ = 0;
};

}  // namespace Norvane::Estimating
