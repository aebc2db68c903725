// The two ways of showing the window model: a headless back end (its own
// event queue; dialogs and message boxes answered from a script, an
// unscripted one being a failure) and a wxWidgets one (a real frame, menu
// bar, toolbar, MDI client and dialogs). Both take scripted answers first
// and record every dialog (what it was asked with and what it answered) and
// message box, without passwords, as a JSON line to the file named by
// NORVANE_DIALOG_RECORD, and every command that user input ran, every key the
// numeric pad typed and every menu a user opened with the items it showed,
// to NORVANE_UI_RECORD.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "estimating/window.h"

namespace Norvane::Estimating {

class MDIAppFrame;

// The modifier keys KeyIsPressed knows (the Windows virtual-key numbers).
inline constexpr int kVkShift = 16;
inline constexpr int kVkControl = 17;
inline constexpr int kVkMenu = 18;
inline constexpr int kVkEscape = 27;
// The bit of a script's {"keys_held": ...} setting that holds Escape down,
// beside the modifier bits (kModShift, kModControl, kModAlt).
inline constexpr int kHeldEscape = 8;

// Message box flags (the Windows values) and answers.
inline constexpr unsigned kMbOk = 0x0;
inline constexpr unsigned kMbOkCancel = 0x1;
inline constexpr unsigned kMbYesNoCancel = 0x3;
inline constexpr unsigned kMbYesNo = 0x4;
inline constexpr unsigned kMbIconError = 0x10;
inline constexpr unsigned kMbIconQuestion = 0x20;
inline constexpr unsigned kMbIconWarning = 0x30;
inline constexpr unsigned kMbIconInformation = 0x40;
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

// A dialog of the core. A request names its kind, carries its title and, as
// fields, its arguments; the answer carries the result and what the user
// chose. Kinds with a form of their own:
// - "login": fields "user", "password" (masked, never filled in from the
//   request).
// - "new-job-wizard": answer fields "description1", "description2".
// - File choosers "settings-file", "open-job", "job-browser", "save-job":
//   request fields "folder" (where the chooser starts; else beside "file"),
//   "file" (the name offered), "filters" (the filters offered, as pairs of a
//   description and ';'-separated patterns, all joined by '|':
//   "Job files|*.zqj;*.tkj|All files|*"; without it the job choosers offer
//   the job files "*.zqj", "*.tkj", "*.zqt" in either letter case, and
//   "settings-file" every file) and "filter_index" (the filter selected at
//   first, from 0). Answer fields "file" (the chosen path) and
//   "filter_index" (the filter in use). "save-job" asks before replacing a
//   file that exists.
// Any other kind is shown as a generic form, one labelled text control per
// request field in the order of the field names. The label is the name with
// '_' and '-' read as spaces and its first letter in capitals ("job_number"
// reads "Job number"). A field whose name starts with kReadOnlyFieldMark is
// shown read-only and is not answered: it tells the user something. A field
// whose name speaks of a password (any letter case) is masked and starts
// empty; a value with a line break gets a multi-line control. OK answers
// kIdOk with every editable field as the user left it; Cancel or closing
// answers kIdCancel with no fields. Whatever the kind, an answer field whose
// name speaks of a password is never recorded.
inline constexpr char kReadOnlyFieldMark = '_';
// Whether a field's name speaks of a password (in any letter case): such a
// field is masked, starts empty and is never recorded.
bool isSecretField(std::string name);

struct DialogRequest {
  std::string kind;
  std::wstring title;
  std::map<std::string, std::wstring> fields;  // what the dialog starts with
};

struct DialogAnswer {
  int result = kIdCancel;  // kIdOk or kIdCancel
  std::map<std::string, std::wstring> fields;
};

// What changed in a window, for the back end to show.
// kContent: what a window shows inside changed (a take-off window's rows).
// kEnabled: the window was enabled or disabled.
enum class WindowChange {
  kCreated, kShown, kCaption, kPlacement, kMenu, kToolBars, kChildren, kCommands, kDestroyed, kContent, kEnabled
};

// One step of a UI script. Answers are consumed in order by the dialogs and
// message boxes that match their kind; actions run, in order, whenever the
// loop has nothing else to do.
struct ScriptStep {
  // Answers: "dialog" (with dialog_kind), "message".
  // Actions: "command" (number), "key" (number, modifiers), "close",
  // "welcome" (action number, configuration file, text), "screenshot" (file),
  // "wait" (milliseconds; tasks other threads post run meanwhile), "minimise", "maximise", "restore", "activate"
  // (true: the program comes to the front, false: another one does),
  // "syscolour" (the desktop's colours changed).
  // Settings: "opengl" (result 0 refuses 3D drawing), "keys_held" (number:
  // the modifiers held down while the script runs).
  std::string type;
  std::string dialog_kind;
  int result = kIdOk;
  std::map<std::string, std::wstring> fields;
  int number = 0;
  int modifiers = 0;
  std::wstring text;
  std::wstring file;
};

class UiScript {
 public:
  UiScript() = default;
  explicit UiScript(std::vector<ScriptStep> steps) : steps_(std::move(steps)) {}
  // Reads JSON lines, one step each: {"dialog": "login", "result": 1,
  // "fields": {"user": "ann"}}, {"message": 6}, {"command": 805},
  // {"key": 83, "modifiers": 2}, {"close": true}, {"welcome": 3,
  // "config": "/c/ZQW.INI", "text": ""}, {"screenshot": "/tmp/f.png"},
  // {"wait": 200}, {"minimise": true}, {"maximise": true}, {"restore": true},
  // {"activate": false}, {"syscolour": true}, {"opengl": false},
  // {"keys_held": 1}.
  // Empty when the file cannot be read or a line is not a step; `error`
  // says which.
  static std::optional<UiScript> load(const std::filesystem::path& file, std::string& error);

  void add(ScriptStep step) { steps_.push_back(std::move(step)); }
  // The first unused answer for a dialog kind ("message" for message boxes).
  std::optional<ScriptStep> takeAnswer(const std::string& kind);
  // The next unused action, in order.
  std::optional<ScriptStep> takeAction();
  bool hasActions() const;
  // The last step of a setting type ("opengl"); settings are never used up.
  std::optional<ScriptStep> setting(const std::string& type) const;

 private:
  std::vector<ScriptStep> steps_;
  std::vector<bool> used_;
};

class UiBackend {
 public:
  virtual ~UiBackend() = default;

  virtual const char* name() const = 0;  // "headless" or "wx"
  UiScript& script() { return script_; }

  virtual void changed(Window& window, WindowChange what) = 0;
  virtual int messageBox(Window* owner, const std::wstring& text, const std::wstring& title, unsigned flags) = 0;
  virtual DialogAnswer runDialog(Window* owner, const DialogRequest& request) = 0;
  // Queues an event for `target`; delivered by the loop, after any modal
  // dialog ends, unless the target is destroyed first.
  virtual void post(Window& target, Event event) = 0;
  // Runs `task` on the UI thread from the loop, after the events posted
  // before it; the one call here that any thread may make. Tasks still
  // queued when the loop has ended are dropped unrun.
  virtual void postTask(std::function<void()> task) = 0;
  // The message loop; ends when quit() is called (its code is the result)
  // or, headless, when the queue and the script's actions are spent with the
  // frame still open, or when posted events keep coming so that the script
  // cannot go on (failures: the result is 3 and the dialog record says so).
  // Headless, a held loop whose script is spent waits for tasks other
  // threads post instead of ending, and SIGTERM or SIGINT closes the frame.
  virtual int run(MDIAppFrame& frame) = 0;
  virtual void quit(int exit_code) = 0;
  // Held by whatever hands the loop work from another thread (a folder
  // monitor) for as long as it runs; holds count. UI thread only.
  void holdOpen() { ++holds_; }
  void releaseOpen() {
    if (holds_ > 0) --holds_;
  }
  bool heldOpen() const { return holds_ > 0; }
  // Whether 3D drawing can be used; a headless script can refuse it with
  // {"opengl": false}.
  virtual bool initialiseOpenGl() = 0;
  virtual void setWaitCursor(bool on) = 0;
  // KeyIsPressed: whether a modifier key or Escape is held down now
  // (kVkShift, kVkControl, kVkMenu, kVkEscape); a headless script holds keys
  // with its {"keys_held": MODIFIERS} setting (kModShift, kModControl,
  // kModAlt, kHeldEscape).
  virtual bool keyIsPressed(int virtual_key) const;
  // Anything the back end reports as failed (an unscripted dialog, a script
  // error); empty when all went as scripted.
  const std::vector<std::string>& failures() const { return failures_; }

 protected:
  void recordDialog(const DialogRequest& request, const DialogAnswer& answer) const;
  void recordMessage(const std::wstring& text, const std::wstring& title, unsigned flags, int answer) const;
  void recordCommand(int command, const char* via) const;
  // {"key": number, "via": via}: a key (a model key number) that user input
  // other than the keyboard typed, such as the numeric pad's.
  void recordKey(int key, const char* via) const;
  // {"menu": title, "items": [texts]}: what a menu showed as it opened, so a
  // test can tell which menu a user's click or key opened.
  void recordMenuShown(const std::wstring& title, const std::vector<std::wstring>& items) const;
  // A script's command, run as a menu choice: recorded, the menu set up as it
  // would be when it opens, then chosen.
  void runScriptedCommand(MDIAppFrame& frame, int command);
  // Adds a failure and records it in the dialog record as {"failure": what}.
  void fail(std::string what);
  UiScript script_;
  std::vector<std::string> failures_;

 private:
  int holds_ = 0;
};

std::unique_ptr<UiBackend> makeHeadlessBackend(UiScript script);
// Needs a display; null when wxWidgets cannot start.
std::unique_ptr<UiBackend> makeWxBackend(UiScript script);
// NORVANE_UI ("headless" or "wx"; default wx when DISPLAY is set, else
// headless), with the script of NORVANE_UI_SCRIPT when set. Null with
// `error` when the script cannot be read or the chosen back end cannot start.
std::unique_ptr<UiBackend> makeBackendFromEnvironment(std::string& error);

}  // namespace Norvane::Estimating
