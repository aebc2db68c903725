/*
 * Drives a program on an X display by running command-line tools and turning what they print into
 * plain values: window ids as decimal strings, rectangles, and records parsed from JSON lines. The
 * display and the program answer in their own time, so the fixture's methods ask the free
 * functions again and again through WaitFor rather than once. SetUp writes the settings and a job
 * and brings up the window manager; StartProgram comes after it and fills frame_, which AwaitTitle
 * and the tests then use. TearDown ends both processes.
 */
#include "desktop_session.h"

#include <fcntl.h>
#include <signal.h>
#include <json/reader.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "estimating/job.h"
#include "testkit/program_run.h"
#include "win/unique_fd.h"

namespace costra::desktop {
namespace fs = std::filesystem;
namespace est = Norvane::Estimating;
namespace win = Norvane::Win;

namespace {

// The comparison in Drawn is strict: 16 distinct colours still count as unpainted, 17 as drawn.
constexpr std::size_t kDrawnColours = 16;

// A started program that is stopped, if still running, when the object goes.
win::ChildProcess Start(const std::string& program, const std::vector<std::string>& argv, const fs::path& output) {
  // Append mode matters when SetUp starts the window manager again with the same file: what the
  // earlier attempt said stays in front of the new output.
  const win::UniqueFd out(::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
  win::SpawnOptions options;
  options.standardOutput = out.get();
  options.standardError = out.get();
  return win::SpawnProgram(program, argv, options);
}

// Reads the whole file afresh on each call, so a caller that polls sees it grow. A missing file
// means nothing has been recorded yet and gives an empty list.
std::vector<Json::Value> JsonLines(const fs::path& file, const char* member) {
  std::vector<Json::Value> found;
  if (!fs::exists(file)) return found;
  std::istringstream text(testkit::ReadFile(file));
  Json::CharReaderBuilder builder;
  for (std::string line; std::getline(text, line);) {
    Json::Value value;
    std::istringstream one(line);
    // A line caught half written does not parse and is passed over; a later poll finds it
    // complete. The parse comes first because isMember needs a parsed value.
    if (Json::parseFromStream(builder, one, &value, nullptr) && value.isMember(member)) found.push_back(value);
  }
  return found;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

// The condition is tried before the clock is read, so it runs at least once even with a limit of
// 0ms. The limit is checked between calls and does not cut short a call to `done` that is itself
// slow.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(50ms);
  }
}

// The exit status is dropped: a search that finds nothing simply comes back as empty text.
std::string Xdotool(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return testkit::RunProgram("/usr/bin/xdotool", argv).out;
}

std::set<std::string> ShownWindows() {
  const std::vector<std::string> lines = Lines(Xdotool({"search", "--onlyvisible", "--class", "costra"}));
  // The set sorts ids as text, so "10" comes before "9"; its order says nothing about age or
  // stacking.
  return {lines.begin(), lines.end()};
}

std::string TitleOf(const std::string& window) {
  std::string title = Xdotool({"getwindowname", window});
  while (!title.empty() && title.back() == '\n') title.pop_back();
  return title;
}

Geometry GeometryOf(const std::string& window) {
  const std::vector<std::string> argv = window == kScreen ? std::vector<std::string>{"xwininfo", "-root"}
                                                          : std::vector<std::string>{"xwininfo", "-id", window};
  std::istringstream lines(testkit::RunProgram("/usr/bin/xwininfo", argv).out);
  std::map<std::string, int> values;
  for (std::string line; std::getline(lines, line);) {
    const auto colon = line.find(':');
    const auto start = line.find_first_not_of(' ');
    if (colon == std::string::npos || start == std::string::npos || start > colon) continue;
    // Keeps the text before the first colon as the key: "  Width: 640" has start 2 and colon 7,
    // which stores 640 under "Width". atoi skips the blanks before the number.
    values[line.substr(start, colon - start)] = std::atoi(line.c_str() + colon + 1);
  }
  // A label that was not printed reads as 0, so a window that has gone yields an all-zero
  // rectangle. Capture, StartProgram and Activate all check for a width above 0 for this reason.
  return {values["Absolute upper-left X"], values["Absolute upper-left Y"], values["Width"], values["Height"]};
}

std::vector<std::string> StackingOrder() {
  // "_NET_CLIENT_LIST_STACKING(WINDOW): window id # 0x400007, 0x400020"
  const std::string text = testkit::RunProgram("/usr/bin/xprop", {"xprop", "-root", "_NET_CLIENT_LIST_STACKING"}).out;
  // Ids are turned from hexadecimal to decimal so that they compare equal to those of
  // ShownWindows: 0x400007 becomes "4194311". strtoul stops at the comma after each one.
  std::vector<std::string> order;
  for (std::size_t at = text.find("0x"); at != std::string::npos; at = text.find("0x", at + 2))
    order.push_back(std::to_string(std::strtoul(text.c_str() + at, nullptr, 16)));
  return order;
}

// What the capture tool saw in `area`, written to `file` unless it is "-":
// the number of distinct colours, or nothing when it failed.
std::optional<std::size_t> Capture(const Geometry& area, const std::string& file) {
  if (area.width <= 0 || area.height <= 0) return std::nullopt;
  const testkit::ProgramRun run =
      testkit::RunProgram(SCREEN_CAPTURE, {"screen-capture", std::to_string(area.x), std::to_string(area.y),
                                           std::to_string(area.width), std::to_string(area.height), file});
  if (!run.exited || run.exit_status != 0) return std::nullopt;
  return std::strtoul(run.out.c_str(), nullptr, 10);
}

bool Photograph(const Geometry& area, const fs::path& file) { return Capture(area, file.string()).has_value(); }

// Text and frames are drawn in many shades; a window not painted yet is one.
bool Drawn(const std::string& window) { return Capture(GeometryOf(window), "-").value_or(0) > kDrawnColours; }

bool Screenshot(const std::string& window, const std::string& name) {
  // The outcome is not used: a window still plain after the limit is photographed as it is.
  WaitFor([&] { return Drawn(window); });
  fs::create_directories(COSTRA_SCREENSHOT_DIR);
  const fs::path file = fs::path(COSTRA_SCREENSHOT_DIR) / name;
  // Without this, a picture left by an earlier run could pass the size check below.
  fs::remove(file);
  // The capture must succeed first, because file_size throws when the file does not exist.
  return Photograph(GeometryOf(window), file) && fs::file_size(file) > 1000;
}

// The list grows by one entry for each menu record, so a test notes its size before a key press
// and waits for a larger one. A record without items gives an entry with an empty list.
std::vector<ShownMenu> Records::menus() const {
  std::vector<ShownMenu> menus;
  for (const Json::Value& line : JsonLines(ui_, "menu")) {
    menus.push_back({line["menu"].asString(), {}});
    for (const Json::Value& item : line["items"]) menus.back().items.push_back(item.asString());
  }
  return menus;
}

// Repeats are kept in recorded order: a command run twice by the same route appears twice.
std::vector<int> Records::commands(const std::string& via) const {
  std::vector<int> commands;
  for (const Json::Value& line : JsonLines(ui_, "command"))
    if (line["via"].asString() == via) commands.push_back(line["command"].asInt());
  return commands;
}

// Members absent from a record read as an empty string or 0, so a dialog without a "text" field
// gets an empty text.
std::vector<Records::Dialog> Records::dialogs() const {
  std::vector<Dialog> dialogs;
  for (const Json::Value& line : JsonLines(dialogs_, "dialog"))
    dialogs.push_back({line["dialog"].asString(), line["title"].asString(), line["result"].asInt(),
                       line["fields"]["text"].asString()});
  return dialogs;
}

std::string Records::uiText() const { return fs::exists(ui_) ? testkit::ReadFile(ui_) : std::string(); }
std::string Records::dialogText() const { return fs::exists(dialogs_) ? testkit::ReadFile(dialogs_) : std::string(); }

void DesktopSession::SetUp() {
  // The skip returns from this function only; a derived SetUp goes on after calling it and has to
  // check IsSkipped itself, as CostraMenus does.
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display (run under xvfb-run)";
  // jobs_ lies inside config_, so this also makes the folder the settings file is written to next.
  fs::create_directories(jobs_);
  std::ofstream(settings_) << "[GENERAL]\nSUPPORT=support@example.test\n";
  {
    est::MerrowJob made;  // holds the job's lock while it lives
    made.createNew(est::JobInfo{L"Plant room", L"Level 2"});
    made.addItem(est::ItemStruct{0, L"D100", L"Duct 100", 12.5});
    ASSERT_EQ(made.save(job_), est::JobStatus::kOk);
  }
  // Append mode creates the file when it is absent and leaves any content alone.
  std::ofstream(script_file_, std::ios::app).flush();

  // A window manager that ended at once (the one of the test before was
  // still leaving the display, say) is started again; what it said is kept
  // for the failure message.
  const fs::path said = temp_.path() / "wm.txt";
  // A running window manager announces itself through this property of the root window; xprop
  // prints "window id" only when it is set.
  const auto managed = [] {
    const testkit::ProgramRun root =
        testkit::RunProgram("/usr/bin/xprop", {"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"});
    return root.out.find("window id") != std::string::npos;
  };
  bool started = false;
  for (int attempt = 0; attempt < 3 && !started; ++attempt) {
    window_manager_.emplace(Start("/usr/bin/openbox", {"openbox", "--sm-disable"}, said));
    // The wait ends on either outcome, ready or exited, so managed() is asked once more to tell
    // them apart. With the default limit of 15s, three attempts take about 45s at worst.
    started = WaitFor([&] { return managed() || window_manager_->WaitFor(0ms).has_value(); }) && managed();
  }
  ASSERT_TRUE(started) << "the window manager did not start: "
                       << (fs::exists(said) ? testkit::ReadFile(said) : std::string("(it said nothing)"));
}

void DesktopSession::TearDown() {
  // The program goes first, while its windows are still managed. After a skipped SetUp both are
  // empty and the resets do nothing.
  program_.reset();
  window_manager_.reset();
}

std::string DesktopSession::StartProgram(const std::vector<std::string>& arguments, std::size_t windows) {
  std::vector<std::string> argv{"Costra"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  program_.emplace(Start(COSTRA_PROGRAM, argv, errors_));
  // The frame is the program's widest window.
  const bool started = WaitFor([&] {
    // The count must match exactly, so a welcome page that is expected but not yet up keeps the
    // wait going. Each round then measures anew: with widths of 1000 and 400, the window of 1000
    // becomes frame_. If all widths read 0, the windows vanished between the two tools and the
    // poll continues.
    const std::set<std::string> shown = ShownWindows();
    if (shown.size() != windows) return false;
    int widest = 0;
    for (const std::string& window : shown) {
      const Geometry geometry = GeometryOf(window);
      if (geometry.width > widest) widest = geometry.width, frame_ = window;
    }
    return widest > 0;
  });
  if (!started) {
    // The function returns a string, so it cannot use a fatal assertion; callers assert on the
    // empty result instead. An exit code shown as -1 can mean that the program is still running.
    ADD_FAILURE() << "the program did not show " << windows << " window(s) (" << ShownWindows().size()
                  << " shown, ended with " << program_->WaitFor(0ms).value_or(-1) << "): " << errors()
                  << records_.dialogText();
    // Drops the id left by an earlier start, which would otherwise be returned as this one's
    // frame.
    frame_.clear();
  }
  return frame_;
}

// `before` has to be taken ahead of the action that opens the window, or the new window is already
// in it and is never reported. If several appear together, the first in text order is returned.
std::string DesktopSession::AwaitNewWindow(const std::set<std::string>& before, std::chrono::milliseconds limit) {
  std::string appeared;
  WaitFor(
      [&] {
        for (const std::string& window : ShownWindows())
          if (!before.contains(window)) return appeared = window, true;
        return false;
      },
      limit);
  return appeared;
}

bool DesktopSession::AwaitGone(const std::string& window, std::chrono::milliseconds limit) {
  // Hidden counts as gone, since ShownWindows lists visible windows only.
  return WaitFor([&] { return !ShownWindows().contains(window); }, limit);
}

bool DesktopSession::AwaitTitle(const std::string& text, std::chrono::milliseconds limit) {
  return WaitFor([&] { return TitleOf(frame_).find(text) != std::string::npos; }, limit);
}

bool DesktopSession::ProgramEnded(std::chrono::milliseconds limit) { return ProgramExit(limit).has_value(); }

// A program that was never started gives nothing, the same answer as one still running. A limit of
// 0ms makes this a single look, fit for use inside WaitFor.
std::optional<int> DesktopSession::ProgramExit(std::chrono::milliseconds limit) {
  return program_ ? program_->WaitFor(limit) : std::nullopt;
}

void DesktopSession::SignalProgram(int signal) {
  // The id is used only while attached() holds, since a process number that is no longer ours may
  // belong to another process.
  if (program_ && program_->attached()) ::kill(program_->id(), signal);
}

void DesktopSession::Type(const std::string& text) { Xdotool({"type", "--clearmodifiers", "--delay", "30", text}); }

void DesktopSession::Keys(const std::string& keys) { Xdotool({"key", "--clearmodifiers", keys}); }

// Without xdotool's own wait, which has no limit: the polling below has one.
void DesktopSession::Activate(const std::string& window) {
  Xdotool({"windowactivate", window});
  Geometry last;
  int steady = 0;
  WaitFor([&] {
    std::string active = Xdotool({"getactivewindow"});
    while (!active.empty() && active.back() == '\n') active.pop_back();
    const Geometry now = GeometryOf(window);
    const bool same =
        now.width > 0 && now.x == last.x && now.y == last.y && now.width == last.width && now.height == last.height;
    // Three matches in a row take four equal readings, at least 150ms apart from first to last
    // with the 50ms pause in WaitFor; any move starts the count again. The width check keeps the
    // zero rectangle of a missing window from matching the initial `last`.
    steady = same ? steady + 1 : 0;
    last = now;
    return active == window && steady >= 3;
  });
}

std::string DesktopSession::errors() const { return fs::exists(errors_) ? testkit::ReadFile(errors_) : std::string(); }

}  // namespace costra::desktop
