// The core's application object (InitialiseAppUI, GetAppVar, AppEntry): the
// program's name, folders and command line, the UI back end, the numbered
// texts, the console and the numeric pad. One per process, created by
// initialiseAppUI and gone after closeApp. UI thread only.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "estimating/texts.h"
#include "estimating/ui_backend.h"
#include "estimating/window.h"

namespace Norvane::Estimating {

class NumpadInfo;

struct AppOptions {
  std::wstring command_line;
  std::wstring program_name;
  // Where the program's files are ("costra.dic", "intro.bmp", "Product.png",
  // "Linkwell.exe"); the executable's folder when empty.
  std::filesystem::path program_folder;
  // The back end; chosen from the environment when null.
  std::unique_ptr<UiBackend> backend;
};

class Application {
 public:
  const std::wstring& commandLine() const { return command_line_; }
  const std::wstring& programName() const { return program_name_; }
  void setProgramName(std::wstring name) { program_name_ = std::move(name); }
  const std::filesystem::path& programFolder() const { return program_folder_; }
  // The user's settings folder of the program: Norvane/<program name> in the
  // roaming application data (win/known_folders.h), created 0700 when asked for.
  std::filesystem::path settingsFolder() const;
  // Where add-in assemblies are looked for: "AddIns" in the program folder.
  std::filesystem::path addinAssemblyFolder() const { return program_folder_ / "AddIns"; }
  // The application object's file test: a file or folder that exists.
  bool fileExists(const std::filesystem::path& path) const;
  // AppEntry::CheckSignature (path, owner, flags): 1 when the file carries a
  // signature the deployment trusts from a signer it names (when it names
  // any), else 0. Nothing is shown, so `owner` and `flags` change nothing;
  // they stay for callers written against the core. Any thread may call it.
  int checkSignature(const std::filesystem::path& path, Window* owner, int flags) const;
  // `base` with its extension replaced by the first of the image extensions
  // (".bmp", ".png", ".jpg") whose file exists; `base` when none does.
  std::filesystem::path matchImageExt(const std::filesystem::path& base) const;

  UiBackend& ui() { return *backend_; }
  const TextHolder& texts() const { return texts_; }
  std::wstring text(int number) const { return texts_.text(number); }
  // ProductInfo::SetViewLanguage: the texts shown from now on are those of
  // `language` (TextHolder::setLanguage).
  bool setViewLanguage(const std::wstring& language, std::string& error) { return texts_.setLanguage(language, error); }

  void setIgnorePrtPrompts() { ignore_print_prompts_ = true; }
  void setIgnoreJobPrompts() { ignore_job_prompts_ = true; }
  bool ignorePrintPrompts() const { return ignore_print_prompts_; }
  bool ignoreJobPrompts() const { return ignore_job_prompts_; }

  // The document the title names (AppEntry::SetCurrentDoc); empty for none.
  void setCurrentDoc(std::wstring name) { current_doc_ = std::move(name); }
  const std::wstring& currentDoc() const { return current_doc_; }
  // The loaded configuration's name, shown in the caption; empty for none.
  void setConfigurationName(std::wstring name) { configuration_name_ = std::move(name); }
  const std::wstring& configurationName() const { return configuration_name_; }

  // Message box owned by `owner`; answers kIdOk, kIdCancel, kIdYes or kIdNo.
  // While yes-to-all is locked nothing is shown: the answer is Yes (OK for a
  // box without Yes), and the text goes to the collected log when one is set.
  int message(Window* owner, const std::wstring& text, const std::wstring& title, unsigned flags);

  // Unattended runs (AppEntry::LockYesToAll, UnlockYesToAll): nested locks
  // count, so an inner run's unlock leaves the outer run unattended.
  void lockYesToAll() { ++yes_to_all_; }
  void unlockYesToAll() {
    if (yes_to_all_ > 0) --yes_to_all_;
  }
  bool yesToAllLocked() const { return yes_to_all_ > 0; }
  // AppEntry::SetSuppressedLog: the text that collects the messages not shown
  // and the lines of log(); null stops collecting. Not owned: the caller
  // keeps it alive while it is set.
  void setSuppressedLog(std::wstring* log) { suppressed_log_ = log; }
  std::wstring* suppressedLog() const { return suppressed_log_; }
  // AppEntry::Log: appends `text` as it is (never as a format) to the
  // collected log; nothing while none is set.
  void log(const std::wstring& text) {
    if (suppressed_log_ != nullptr) suppressed_log_->append(text);
  }

  // The console: lines the program prints, and the handler that gets every
  // line the user types (the frame's ParseCommand). Printed lines also go to
  // standard output in the headless back end.
  void createConsole(Window& owner, std::function<int(const std::wstring&)> parse_command);
  bool hasConsole() const { return console_open_; }
  void print(const std::wstring& text);
  const std::vector<std::wstring>& consoleLines() const { return console_lines_; }
  // Hands a typed line to the console's handler; -1 without a console.
  int typeConsoleLine(const std::wstring& line);
  void destroyConsole();

  // The numeric pad: a small window of keys (digits, point, minus, Enter,
  // Back, Tab, Escape) that types into whichever window has the input focus,
  // as a key pressed on the keyboard would. Its window stands at (x, y) on
  // the screen, and (x, y) follows the user moving it. Created hidden; on the
  // screen from showNumPad until destroyNumPad.
  class NumPad : public Window {
   public:
    NumPad(int x, int y, std::filesystem::path layout_file, std::filesystem::path folder, bool popup, int page);
    int x = 0;
    int y = 0;
    std::filesystem::path layout_file;
    std::filesystem::path folder;
    bool popup = false;
    int page = 0;
    // Whether the window that owns the pad is active (EnableUI); a shown pad
    // is kept out of sight while another program is in front.
    bool enabled = true;
    // The pad's keys stand in this many rows and columns, as its layout
    // says; the back ends size the pad to them.
    int rows = 4;
    int columns = 4;
    // Tells the back end that where or whether the pad shows changed.
    void placementChanged() { notifyChanged(static_cast<int>(WindowChange::kShown)); }
    // Resize: the pad takes the layout's rows and columns.
    void resize(const NumpadInfo& layout);
  };
  void createNumPad(int x, int y, std::filesystem::path layout_file, std::filesystem::path folder, bool popup, int page);
  NumPad* numPad() { return num_pad_.get(); }
  void showNumPad();
  void destroyNumPad() { num_pad_.reset(); }
  // EnableUI: the core's pop-up windows follow whether `window`, their owner,
  // is the active window.
  void enableUI(std::uintptr_t window, bool active);
  std::uintptr_t popupOwner() const { return popup_owner_; }
  // RepositionPopupUI: a pad that pops up at the numeric pad is kept inside
  // `owner`'s rectangle once the owner was moved or resized, so it never
  // ends up off the screen the owner is on.
  void repositionPopupUI(const Window& owner);

  // Whether the program is the active application (EnableUI's last word):
  // true until a back end says another program came to the front.
  bool isActiveApplication() const { return popup_ui_active_; }
  // AppEntry::OS: the operating system's name, release and machine.
  std::wstring operatingSystem() const;
  // Whether a pad pops up at the numeric pad; a pad that exists follows.
  void setPopupAtNumPad(bool popup);
  bool popupAtNumPad() const { return popup_at_num_pad_; }
  // Whether the configuration editor is open, so that what it edits is not
  // changed under it.
  void setConfigEditorOpen(bool open) { config_editor_open_ = open; }
  bool configEditorOpen() const { return config_editor_open_; }
  // Show3DExt: whether 3D views draw the extents box of each shape.
  void setShow3DExtents(bool on) { show_3d_extents_ = on; }
  bool show3DExtents() const { return show_3d_extents_; }
  // OwnerShip: whether items record who made them. "" asks; "1"/"ON" and
  // "0"/"OFF" (any letter case) switch it. The state afterwards (1 or 0),
  // or -1 for any other argument, the state unchanged.
  int ownership(const std::wstring& argument);

  // Options read once at start-up (AppEntry::ReadAllConsoleOptions).
  void readAllConsoleOptions() { console_options_read_ = true; }
  bool consoleOptionsRead() const { return console_options_read_; }

  // AppEntry::Go: the message loop on `frame`.
  int go(class MDIAppFrame& frame) { return backend_->run(frame); }

 private:
  friend bool initialiseAppUI(AppOptions options, std::string& error);
  Application() = default;

  std::wstring command_line_;
  std::wstring program_name_;
  std::filesystem::path program_folder_;
  std::unique_ptr<UiBackend> backend_;
  TextHolder texts_;
  bool ignore_print_prompts_ = false;
  bool ignore_job_prompts_ = false;
  std::wstring current_doc_;
  std::wstring configuration_name_;
  bool console_open_ = false;
  std::function<int(const std::wstring&)> parse_command_;
  std::vector<std::wstring> console_lines_;
  std::unique_ptr<NumPad> num_pad_;
  std::uintptr_t popup_owner_ = 0;
  bool popup_ui_active_ = true;
  bool console_options_read_ = false;
  bool popup_at_num_pad_ = false;
  bool show_3d_extents_ = false;
  bool config_editor_open_ = false;
  bool ownership_ = false;
  int yes_to_all_ = 0;
  std::wstring* suppressed_log_ = nullptr;
};

// InitialiseAppUI: makes the application object (reads the dictionary of the
// program folder, chooses the back end). False with `error` when the back
// end cannot start or the dictionary cannot be read.
bool initialiseAppUI(AppOptions options, std::string& error);
// GetAppVar: the application object, or null.
Application* appVar();
// CloseApp: the application object is gone.
void closeApp();

}  // namespace Norvane::Estimating
