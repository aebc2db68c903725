// Drives the wxWidgets back end on a real display (a virtual one under
// xvfb-run): a UI script types a key through the display, maximises and
// photographs the frame and closes it, real dialogs are filled in and closed
// through the toolkit, and the tests check what reached the model, the UI
// record and the disk.
#include <cryptopp/filters.h>
#include <cryptopp/zlib.h>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/mstream.h>
#include <wx/popupwin.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/tokenzr.h>
#include <wx/toolbar.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "estimating/application.h"
#include "estimating/job.h"
#include "estimating/mdi.h"
#include "estimating/takeoff.h"
#include "estimating/ui_backend.h"
#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"

// The toolkit's system libraries keep their caches until the process ends;
// only those are excused from leak checks.
extern "C" const char* __lsan_default_suppressions() {
  // LeakSanitizer calls this hook by name at start-up, which is why it has C linkage and sits
  // outside the namespace. It reads one pattern per line and ignores a leak when the pattern
  // matches a module in its stack, so a leak allocated without passing through these libraries is
  // still reported.
  return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libglib-2.0.so\nleak:libgtk-3.so\nleak:libgdk-3.so\n";
}

namespace {

namespace E = Norvane::Estimating;

// These ids tie the menu, the toolbar and the key table of EstimateFrame to one handler per
// command. The tests also compare the UI record with literal text that holds 805, so a change here
// must be made there too.
constexpr int kSave = 805;
constexpr int kExit = 816;
constexpr int kKeyS = 83;
// Non-zero, so that a message loop that merely returned 0 could not pass for one that returned the
// frame's own exit code.
constexpr int kExitCode = 7;

// Sets the id and text and leaves the other fields at their defaults. Entries that open a pop-up
// are given id 0 and then have their `items` filled in by the caller.
E::MenuItem Entry(int id, std::wstring text) {
  E::MenuItem item;
  item.id = id;
  item.text = std::move(text);
  return item;
}

E::ToolButton Button(int command, int image, std::wstring text) {
  E::ToolButton button;
  button.command = command;
  button.image = image;
  button.text = std::move(text);
  return button;
}

// The application frame of a small estimate: File menu, main toolbar, Ctrl+S
// and one MDI child. Its close is refused `refusals` times.
class EstimateFrame : public E::MDIAppFrame {
 public:
  // Builds the menu, toolbar, commands and key before any window is shown. The tests then add
  // their own handlers and change the menu or toolbar before they call show().
  explicit EstimateFrame(int refusals) : MDIAppFrame(L"Estimate"), refusals_(refusals) {
    E::MenuItem file = Entry(0, L"&File");
    file.items = {Entry(kSave, L"&Save"), E::MenuItem{}, Entry(kExit, L"E&xit")};
    setMDIMenu(E::Menu({file}));
    E::ToolBar& bar = addToolBar(std::make_unique<E::ToolBar>(100, L"Main"));
    bar.addButton(Button(kSave, 2, L"Save"));
    bar.addButton(Button(kExit, 4, L"Exit"));
    // Counts runs however the command was reached: by key, by script, by menu or by toolbar. It
    // also notes whether the frame was visible at that moment, since by the time go() returns the
    // frame has been closed and the question can no longer be asked.
    setCommand(kSave, [this](E::Event&) {
      ++saves;
      visible_at_save = visible();
      return 0;
    });
    // Reports 0 when close() succeeds and 1 when it does not, so a refused close shows in the
    // command's result.
    setCommand(kExit, [this](E::Event&) { return close() ? 0 : 1; });
    setKey(kKeyS, E::kModControl, kSave);
    // The client has to be in place before a child can be created in it.
    // PostedEventsReachOnlyWindowsThatStillExist relies on this child being there, as it takes the
    // first of the client's children.
    setClient(std::make_unique<E::MDIClient>(*this, 4000)).create<E::MDIChildFrame>(L"Take-off 1", 0);
    setExitCode(kExitCode);
  }

  // A result of 1 refuses the close and 0 accepts it. The counter goes up before the comparison:
  // with one refusal the first request gives 1 <= 1 and is refused, and the second gives 2 <= 1,
  // which is false, and is accepted. With no refusals the first request is accepted.
  int kill(E::Event&) override { return ++close_requests <= refusals_ ? 1 : 0; }

  int saves = 0;
  int close_requests = 0;
  bool visible_at_save = false;

 private:
  int refusals_;
};

// What `number` means depends on the type: a key code for "key", a command id for "command", a
// duration for "wait". `modifiers` matters to the key step.
E::ScriptStep action(std::string type, int number = 0, int modifiers = 0) {
  E::ScriptStep step;
  step.type = std::move(type);
  step.number = number;
  step.modifiers = modifiers;
  return step;
}

E::ScriptStep screenshot(const std::filesystem::path& file) {
  E::ScriptStep step = action("screenshot");
  step.file = file.wstring();
  return step;
}

// Leaves the event's source at its default; a test that needs a source sets it afterwards.
E::Event EventNumbered(int id) {
  E::Event event;
  event.id = id;
  return event;
}

// The modal dialog on the screen, or null.
wxDialog* OpenModalDialog() {
  // The first modal dialog in the toolkit's list wins, so the callers make sure that no more than
  // one is open. Modeless dialogs are passed over.
  for (wxWindow* window : wxTopLevelWindows)
    if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog != nullptr && dialog->IsModal()) return dialog;
  return nullptr;
}

// Runs `act` on the next modal dialog once it is on the screen. The toolkit
// tells its modal hooks of every dialog it runs, the file chooser included,
// which is not among the top-level windows; a timer looks, not a posted
// call, since the file chooser's own modal loop serves timers but not posted
// calls. Gives up after a few seconds, leaving the test to fail on what
// `act` did not see.
class ModalWatch : public wxTimer, public wxModalDialogHook {
 public:
  // The hook is registered before the dialog is run, because Enter() is the one place where the
  // watch learns of it. The timer then fires every 50 ms. A watch is a local of the command
  // handler and has to outlive the runDialog() call it serves.
  explicit ModalWatch(std::function<void(wxDialog&)> act) : act_(std::move(act)) {
    Register();
    Start(50);
  }
  ~ModalWatch() override { Unregister(); }

 protected:
  // Called before the dialog appears, so the pointer is only kept here and used later. The first
  // dialog is kept; one opened on top of it does not take its place. Returning wxID_NONE lets the
  // dialog run as usual, where another value would become its answer without it being shown.
  int Enter(wxDialog* dialog) override {
    if (entered_ == nullptr) entered_ = dialog;
    return wxID_NONE;
  }
  void Exit(wxDialog*) override {}

 private:
  void Notify() override {
    // Having entered is not enough, since the hook runs before the window is shown. Acting then
    // would touch a dialog whose modal loop has not begun.
    const bool on_screen = entered_ != nullptr && entered_->IsShown();
    // A miss costs one try and waits for the next tick. With 100 tries at 50 ms the watch gives up
    // after about five seconds: the hundredth miss brings the count to 0 and falls through to
    // Stop() without calling `act_`.
    if (!on_screen && --tries_left_ > 0) return;
    // Stopped before `act_` runs, so that a further tick cannot run it a second time on a dialog
    // that is already ending.
    Stop();
    if (on_screen) act_(*entered_);
  }

  std::function<void(wxDialog&)> act_;
  wxDialog* entered_ = nullptr;
  int tries_left_ = 100;
};

// Every window inside `window`, however deeply nested, of type Control.
template <typename Control>
std::vector<Control*> Descendants(wxWindow& window) {
  // The result is in depth-first order: a matching control comes before what is nested in it, and
  // siblings keep the order of their parent's child list. The form tests rely on this order to
  // pair labels with fields and to expect the user before the password.
  std::vector<Control*> found;
  for (wxWindow* child : window.GetChildren()) {
    // The cast also accepts classes derived from Control. A match does not end the search, as its
    // own children are still visited.
    if (auto* control = dynamic_cast<Control*>(child)) found.push_back(control);
    for (Control* deeper : Descendants<Control>(*child)) found.push_back(deeper);
  }
  return found;
}

// The application frame's wx window, once it is on the screen.
wxTopLevelWindow* FrameWindow() {
  // Takes the first top-level window that is not a dialog, so an open dialog is not mistaken for
  // the frame. Callers check for null and return early, which leaves their results at starting
  // values that the later expectations reject.
  for (wxWindow* window : wxTopLevelWindows)
    if (auto* frame = dynamic_cast<wxTopLevelWindow*>(window); frame != nullptr && !dynamic_cast<wxDialog*>(window))
      return frame;
  return nullptr;
}

// What a PNG file holds, decoded far enough to judge its pixels.
struct Picture {
  std::string error;  // empty when the file is a PNG this reader understands
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Counted over whole pixels, alpha included, so two pixels of one colour with different
  // transparency count as two. Stays 0 when `error` is set.
  std::size_t distinct_pixels = 0;
};

// The caller must make sure that four bytes are there. For example, the bytes 00 00 04 00 give
// 1024. The cast to unsigned char matters: a byte such as 0x89 would be negative as a signed char
// and its sign bits would overwrite the higher bytes.
std::uint32_t BigEndian(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Picks whichever neighbour is nearest to left + up - corner. With left 10, up 20 and corner 15
// the estimate is 15, the distances are 5, 5 and 0, and the corner is chosen.
int Paeth(int left, int up, int corner) {
  const int estimate = left + up - corner;
  const int to_left = std::abs(estimate - left), to_up = std::abs(estimate - up),
            to_corner = std::abs(estimate - corner);
  // Ties go to left, then up, then corner. PNG fixes this order, and another one would decode some
  // pixels wrongly and spoil the pixels predicted from them.
  if (to_left <= to_up && to_left <= to_corner) return left;
  return to_up <= to_corner ? up : corner;
}

// Reverses the scanline filters in place; false on an unknown filter.
bool Unfilter(std::string& rows, std::size_t stride, std::size_t pixel_bytes, std::uint32_t height) {
  // PNG treats the row above the first one as zeros, so the first row needs no special case.
  std::vector<unsigned char> previous(stride, 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    // A row in `rows` is one filter byte followed by `stride` pixel bytes, hence the step of
    // stride + 1. The caller has checked that the buffer holds exactly `height` such rows.
    auto* line = reinterpret_cast<unsigned char*>(rows.data()) + y * (stride + 1);
    const int filter = line[0];
    unsigned char* pixels = line + 1;
    for (std::size_t x = 0; x < stride; ++x) {
      // The neighbour is the same channel of the pixel before, already restored because the row is
      // worked from left to right in place. The first pixel of a row has no such neighbour and
      // uses 0.
      const int left = x >= pixel_bytes ? pixels[x - pixel_bytes] : 0;
      const int corner = x >= pixel_bytes ? previous[x - pixel_bytes] : 0;
      const int up = previous[x];
      // Indexed by the filter number: 0 none, 1 left, 2 up, 3 average, 4 Paeth. The average is
      // taken in int, so 200 and 100 give 150 and do not wrap at 256 first.
      const int predictions[] = {0, left, up, (left + up) / 2, Paeth(left, up, corner)};
      // Must come before the lookup below, since the filter byte comes from the file and could
      // point past the end of the five predictions.
      if (filter > 4) return false;
      // The sum wraps at 256, as the format requires: 250 plus a prediction of 10 is stored as 4.
      pixels[x] = static_cast<unsigned char>(pixels[x] + predictions[filter]);
    }
    // Copied after the row is restored, because the next row is predicted from real pixel values
    // and not from filtered ones.
    std::copy(pixels, pixels + stride, previous.begin());
  }
  return true;
}

// Reads 8-bit RGB or RGBA, non-interlaced PNG: what the back end writes.
Picture ReadPng(const std::string& bytes) {
  // Failures return a Picture with just `error` set, so the tests check that first and print it.
  // Chunk checksums are not compared, and chunks other than IHDR and IDAT are skipped.
  Picture picture;
  if (bytes.size() < 8 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {"not a PNG file"};
  std::string compressed;
  std::size_t pixel_bytes = 0;
  // A chunk has 12 bytes besides its data: 4 for the length, 4 for the type and 4 for the
  // checksum. The loop condition therefore guarantees that the length and type can be read.
  for (std::size_t at = 8; at + 12 <= bytes.size();) {
    const std::uint32_t length = BigEndian(bytes, at);
    // The length comes from the file, so it is tested before the data is cut out; substr() would
    // otherwise quietly return fewer bytes than promised.
    if (at + 12 + length > bytes.size()) return {"a chunk runs past the end of the file"};
    const std::string type = bytes.substr(at + 4, 4);
    const std::string data = bytes.substr(at + 8, length);
    at += 12 + length;
    if (type == "IHDR") {
      picture.width = BigEndian(data, 0);
      picture.height = BigEndian(data, 4);
      // Colour type 2 is RGB and 6 is RGBA, which gives 3 or 4 bytes per pixel at depth 8.
      // Palettes, greyscale and 16-bit depths are turned down, as the row arithmetic below does
      // not fit them.
      const int depth = data[8], colour = data[9], interlace = data[12];
      if (depth != 8 || (colour != 2 && colour != 6) || interlace != 0)
        return {"a PNG layout this reader does not know"};
      pixel_bytes = colour == 2 ? 3 : 4;
    }
    // One zlib stream may be spread over several IDAT chunks, so the pieces are joined in file
    // order and inflated together after the loop.
    if (type == "IDAT") compressed += data;
  }
  // pixel_bytes stays 0 until an IHDR has been accepted. A zero width or height is refused as
  // well, so the code below has at least one pixel.
  if (pixel_bytes == 0 || picture.width == 0 || picture.height == 0) return {"no image header"};
  std::string rows;
  try {
    // `true` pumps the whole input through at once, so `rows` is complete when the statement ends.
    // Each filter owns the one attached to it, which is why the two `new` expressions have no
    // delete. A damaged stream throws.
    CryptoPP::StringSource(compressed, true, new CryptoPP::ZlibDecompressor(new CryptoPP::StringSink(rows)));
  } catch (const CryptoPP::Exception& error) {
    return {std::string("pixel data cannot be inflated: ") + error.what()};
  }
  const std::size_t stride = picture.width * pixel_bytes;
  // For an RGB picture 1000 pixels wide the stride is 3000 and a row takes 3001 bytes. The exact
  // match is what keeps Unfilter() and the pixel loop inside the buffer.
  if (rows.size() != (stride + 1) * picture.height) return {"pixel data has the wrong size"};
  if (!Unfilter(rows, stride, pixel_bytes, picture.height)) return {"unknown scanline filter"};
  std::set<std::string> pixels;
  for (std::uint32_t y = 0; y < picture.height; ++y)
    for (std::uint32_t x = 0; x < picture.width; ++x)
      pixels.insert(rows.substr(y * (stride + 1) + 1 + x * pixel_bytes, pixel_bytes));
  picture.distinct_pixels = pixels.size();
  return picture;
}

// Removes spaces so that the expected JSON can be written without caring how the record is spaced.
// Spaces inside values go too: "Sign in" becomes "Signin". A newline at the end of the text adds
// no extra line, so the number of lines equals the number of records.
std::vector<std::string> CompactLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    std::erase(line, ' ');
    lines.push_back(line);
  }
  return lines;
}

// Makes a record or a list of failures readable in an assertion message, one entry per line.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

class WxBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp, and the test body is then not run.
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display: run under xvfb-run -a";
    // Written before Start(), which hands this folder to the application as its program folder.
    temp_.WriteFile("costra.dic", "1\tEstimate\n2\tSave the job\n3\tExit\n");
    std::filesystem::create_directories(shots_);
  }
  // The frame is a local of the test body, so it is gone before the application is closed here.
  // GoogleTest calls TearDown after a skipped SetUp or a failed Start() too, so closeApp() is also
  // reached with no application running.
  void TearDown() override { E::closeApp(); }

  // Starts the application on the wx back end with `steps` as its script.
  void Start(std::vector<E::ScriptStep> steps) {
    // The script goes into the back end, and the back end into the options, so the application
    // ends up owning both. The tests call this before they build their frame.
    std::unique_ptr<E::UiBackend> backend = E::makeWxBackend(E::UiScript(std::move(steps)));
    ASSERT_NE(backend, nullptr) << "the display named by DISPLAY cannot be opened";
    E::AppOptions options;
    options.program_folder = temp_.path();
    options.backend = std::move(backend);
    std::string error;
    ASSERT_TRUE(E::initialiseAppUI(std::move(options), error)) << error;
  }

  // A fresh screenshot path under the build tree, where a person can look.
  std::filesystem::path Shot(const char* name) const {
    std::filesystem::create_directories(shots_);
    // Removes the picture of an earlier run; without this a screenshot step that did nothing could
    // pass on the old file.
    std::filesystem::remove(shots_ / name);
    return shots_ / name;
  }

  std::vector<std::string> UiRecord() const { return CompactLines(testkit::ReadFile(ui_record_)); }

  // The order of these members matters. They are initialised from top to bottom: the record paths
  // need temp_, and the environment variables need the paths. Both variables are in place before
  // SetUp, and so before Start() brings up the application.
  testkit::TempDir temp_;
  std::filesystem::path ui_record_ = temp_.path() / "ui-record.jsonl";
  testkit::ScopedEnv ui_record_env_{"NORVANE_UI_RECORD", ui_record_.string()};
  testkit::ScopedEnv dialog_record_env_{"NORVANE_DIALOG_RECORD", (temp_.path() / "dialogs.jsonl").string()};
  // SCREENSHOT_DIR is a macro that the build has to define. The folder lies outside temp_, so the
  // pictures are still there after the test.
  std::filesystem::path shots_ = SCREENSHOT_DIR;
};

TEST_F(WxBackendTest, TypedAcceleratorRunsItsCommandAndTheMaximisedFrameIsPhotographed) {
  const std::filesystem::path shot = Shot("wx-backend-frame.png");
  // The order of the steps is part of the test: the picture is taken after maximising, and the
  // close comes last because it ends the loop and lets go() return.
  Start({action("key", kKeyS, E::kModControl), action("maximise"), screenshot(shot), action("close")});
  EstimateFrame frame(0);
  frame.show(E::kSwShowNormal);

  EXPECT_EQ(E::appVar()->go(frame), kExitCode);

  // Exactly one run: the key was neither lost nor handled twice.
  EXPECT_EQ(frame.saves, 1);
  EXPECT_TRUE(frame.closed());
  const std::vector<std::string> record = UiRecord();
  // The "via" value shows that the command came through the key table. A script's command step is
  // recorded as "script" instead.
  EXPECT_NE(std::find(record.begin(), record.end(), R"({"command":805,"via":"key"})"), record.end()) << Joined(record);
  EXPECT_TRUE(E::appVar()->ui().failures().empty()) << Joined(E::appVar()->ui().failures());

  const E::WindowPlacement placement = frame.placement();
  EXPECT_EQ(placement.show_state, E::kSwShowMaximized);
  // Maximising keeps the restored rectangle: the opening one of a frame with
  // none stored, three quarters of the work area in its middle.
  const wxRect area = wxDisplay().GetClientArea();
  // On a work area of 1280 by 1024 at the origin this expects 960 by 768, with the left edge at
  // (1280 - 960) / 2 = 160 and the top at (1024 - 768) / 2 = 128. The divisions are whole-number
  // ones, so the order of the operations must match the one that placed the frame.
  EXPECT_EQ(placement.normal.width, area.width * 3 / 4);
  EXPECT_EQ(placement.normal.height, area.height * 3 / 4);
  EXPECT_EQ(placement.normal.left, area.x + (area.width - area.width * 3 / 4) / 2);
  EXPECT_EQ(placement.normal.top, area.y + (area.height - area.height * 3 / 4) / 2);

  const Picture picture = ReadPng(testkit::ReadFile(shot));
  ASSERT_EQ(picture.error, "") << shot;
  // The limit tells the two states apart on a display 1280 wide: the restored frame would be 960
  // wide and fail, the maximised one passes. It needs a display more than 1000 pixels wide.
  EXPECT_GT(picture.width, 1000u) << "the picture should show the frame maximised, wider than its normal size";
  // Menu text, toolbar pictures and the child's tab are drawn with many
  // shades; a blank or black capture has one or two.
  EXPECT_GT(picture.distinct_pixels, 16u) << "the menu, toolbar and child were not drawn";
}

TEST_F(WxBackendTest, RefusedCloseKeepsTheFrameOnTheScreenUntilTheNextCloseIsAccepted) {
  const std::filesystem::path shot = Shot("wx-backend-after-refused-close.png");
  // The save and the picture stand between the two closes, so both see the frame as the refused
  // close left it.
  Start({action("close"), action("command", kSave), screenshot(shot), action("close")});
  EstimateFrame frame(1);
  frame.show(E::kSwShowNormal);

  EXPECT_EQ(E::appVar()->go(frame), kExitCode);

  // Two requests show that the first close was put to the frame and refused, and that the second
  // was asked afresh.
  EXPECT_EQ(frame.close_requests, 2);
  EXPECT_EQ(frame.saves, 1);
  EXPECT_TRUE(frame.visible_at_save) << "the first close was refused, so the frame should still be shown";
  EXPECT_TRUE(frame.closed());
  const std::vector<std::string> record = UiRecord();
  EXPECT_NE(std::find(record.begin(), record.end(), R"({"command":805,"via":"script"})"), record.end())
      << Joined(record);
  EXPECT_TRUE(E::appVar()->ui().failures().empty()) << Joined(E::appVar()->ui().failures());
  // Photographed between the two closes: the frame must still be drawn there.
  const Picture picture = ReadPng(testkit::ReadFile(shot));
  ASSERT_EQ(picture.error, "") << shot;
  EXPECT_GT(picture.distinct_pixels, 16u) << "the frame was gone after the refused close";
}

TEST_F(WxBackendTest, PostedEventsReachOnlyWindowsThatStillExist) {
  constexpr int kPostAndDropChild = 900;
  constexpr int kLook = 901;
  constexpr int kFrameEvent = 43;
  constexpr int kChildEvent = 42;
  // The look is a script step of its own, so the loop has a chance to deliver the posted events
  // between the two commands.
  Start({action("command", kPostAndDropChild), action("command", kLook), action("close")});
  EstimateFrame frame(0);
  frame.show(E::kSwShowNormal);
  int frame_events = 0;
  int child_events = 0;
  // Starts at -1 so that a look that never ran cannot be confused with one that saw no events.
  int frame_events_seen = -1;
  // Starts as a real window, so the null expected at the end can only have been put there by the
  // handler.
  const E::Window* source_seen = &frame;
  frame.setHandler(kFrameEvent, [&](E::Event& event) {
    source_seen = event.source;
    return ++frame_events, 0;
  });
  frame.setCommand(kPostAndDropChild, [&](E::Event&) {
    // One event is addressed to the child itself and one goes to the frame but names the child as
    // its source. Destroying the child must drop the first, and must clear the source of the
    // second without stopping its delivery.
    E::MDIClient& client = *frame.client();
    E::MDIChildFrame& child = *client.children().front();
    child.setHandler(kChildEvent, [&](E::Event&) { return ++child_events, 0; });
    child.post(EventNumbered(kChildEvent));
    E::Event from_child = EventNumbered(kFrameEvent);
    from_child.source = &child;
    frame.post(from_child);
    // Delivery waits for the loop, by which time the child is gone.
    EXPECT_EQ(frame_events, 0);
    return client.destroy(child);
  });
  // Takes a copy of the counter at this step. Checking frame_events after go() would not show
  // whether the event arrived before the next action or later.
  frame.setCommand(kLook, [&](E::Event&) { return frame_events_seen = frame_events, 0; });

  EXPECT_EQ(E::appVar()->go(frame), kExitCode);

  EXPECT_EQ(frame_events_seen, 1) << "the frame's event should be delivered before the next script action";
  EXPECT_EQ(child_events, 0) << "an event posted to a destroyed window was delivered";
  EXPECT_EQ(source_seen, nullptr) << "the frame's event named a source that was gone";
  EXPECT_TRUE(frame.client()->children().empty());
}

TEST_F(WxBackendTest, ScriptedAnswersStandInForDialogsAndNoPasswordIsRecorded) {
  constexpr int kAsk = 902;
  E::ScriptStep message = action("message");
  message.result = E::kIdNo;
  E::ScriptStep login = action("dialog");
  login.dialog_kind = "login";
  login.fields = {{"user", L"ann"}, {"password", L"s3cret-pw"}};
  // The two answers stand before the command that asks for them, in the order in which it asks.
  Start({message, login, action("command", kAsk), action("close")});
  EstimateFrame frame(0);
  frame.show(E::kSwShowNormal);
  int message_answer = 0;
  E::DialogAnswer login_answer;
  // Unscripted, either call would show a modal dialog nobody closes.
  frame.setCommand(kAsk, [&](E::Event&) {
    message_answer =
        E::appVar()->message(&frame, L"Save the changes?", L"Estimate", E::kMbYesNoCancel | E::kMbIconQuestion);
    // The request offers just a user name, so the password in the answer must have come from the
    // script. The script step sets no result either, and the expected answer is still OK.
    login_answer = E::appVar()->ui().runDialog(&frame, E::DialogRequest{"login", L"Sign in", {{"user", L"ann"}}});
    return 0;
  });

  EXPECT_EQ(E::appVar()->go(frame), kExitCode);

  EXPECT_EQ(message_answer, E::kIdNo);
  EXPECT_EQ(login_answer.result, E::kIdOk);
  EXPECT_EQ(login_answer.fields["password"], L"s3cret-pw");
  const std::string dialogs = testkit::ReadFile(temp_.path() / "dialogs.jsonl");
  const std::vector<std::string> lines = CompactLines(dialogs);
  // One line per dialog, in the order asked. The count also shows that neither dialog was recorded
  // twice.
  ASSERT_EQ(lines.size(), 2u) << dialogs;
  EXPECT_NE(lines[0].find(R"("dialog":"message")"), std::string::npos) << dialogs;
  // 7 is the numeric value of the scripted kIdNo.
  EXPECT_NE(lines[0].find(R"("result":7)"), std::string::npos) << dialogs;
  EXPECT_NE(lines[1].find(R"("dialog":"login")"), std::string::npos) << dialogs;
  // Searches the whole raw text and not one field, so the password is caught wherever it might
  // appear.
  EXPECT_EQ(dialogs.find("s3cret-pw"), std::string::npos) << "the password reached the dialog record";
}

TEST_F(WxBackendTest, AnEventPostedBeforeARealModalDialogIsHeldUntilTheDialogReturns) {
  constexpr int kPostThenAsk = 903;
  constexpr int kLater = 44;
  Start({action("command", kPostThenAsk), action("close")});
  EstimateFrame frame(0);
  frame.show(E::kSwShowNormal);
  std::vector<std::string> order;
  // push_back() gives no value, so the comma operator supplies the handler's 0.
  frame.setHandler(kLater, [&order](E::Event&) { return order.push_back("event"), 0; });
  frame.setCommand(kPostThenAsk, [&](E::Event&) {
    frame.post(EventNumbered(kLater));
    // Queued after the post, so the dialog's own loop offers the posted event
    // for delivery before it runs this.
    wxTheApp->CallAfter([&order] {
      wxDialog* dialog = OpenModalDialog();
      order.push_back(dialog != nullptr ? "closing the dialog" : "no dialog to close");
      // Ending the modal loop is what lets runDialog() return. The cancel result tells "dialog
      // returned" apart from an answer that was filled in.
      if (dialog != nullptr) dialog->EndModal(wxID_CANCEL);
    });
    // Unscripted, so the toolkit shows it.
    const E::DialogAnswer answer = E::appVar()->ui().runDialog(&frame, {"new-job-wizard", L"New job", {}});
    order.push_back(answer.result == E::kIdCancel ? "dialog returned" : "dialog returned an answer");
    return 0;
  });

  EXPECT_EQ(E::appVar()->go(frame), kExitCode);

  // The event comes last although it was posted first. Delivered from inside the dialog's loop, it
  // would stand before "closing the dialog", and its handler would have run in the middle of the
  // command.
  EXPECT_EQ(order, (std::vector<std::string>{"closing the dialog", "dialog returned", "event"}));
  EXPECT_TRUE(E::appVar()->ui().failures().empty()) << Joined(E::appVar()->ui().failures());
}

TEST_F(WxBackendTest, ARealLoginDialogAnswersWhatWasTypedAndNoPasswordIsRecorded) {
  constexpr int kSignIn = 904;
  Start({action("command", kSignIn), action("close")});
  EstimateFrame frame(0);
  frame.show(E::kSwShowNormal);
  std::vector<std::wstring> offered;
  E::DialogAnswer answer;
  frame.setCommand(kSignIn, [&](E::Event&) {
    // Queued before runDialog(), which blocks; the call then runs inside the dialog's own loop,
    // while the dialog is open.
    wxTheApp->CallAfter([&offered] {
      wxDialog* dialog = OpenModalDialog();
      if (dialog == nullptr) return;
      for (wxTextCtrl* field : Descendants<wxTextCtrl>(*dialog)) {
        // Read before the field is changed, so `offered` holds what the dialog showed at first.
        offered.push_back(field->GetValue().ToStdWstring());
        // ChangeValue() sets the text without sending a text event, so the answer has to come from
        // what the control holds when the dialog ends.
        if (field->HasFlag(wxTE_PASSWORD)) field->ChangeValue(L"s3cret-pw");
      }
      dialog->EndModal(wxID_OK);
    });
    // A password is passed in on purpose: the test expects the dialog to ignore it and show an
    // empty field.
    answer = E::appVar()->ui().runDialog(&frame, {"login", L"Sign in", {{"user", L"ann"}, {"password", L"stale"}}});
    return 0;
  });

  EXPECT_EQ(E::appVar()->go(frame), kExitCode);

  EXPECT_EQ(offered, (std::vector<std::wstring>{L"ann", L""})) << "a password field must start empty";
  EXPECT_EQ(answer.result, E::kIdOk);
  // Comparing whole maps also fails on a field that was added or left out.
  EXPECT_EQ(answer.fields, (std::map<std::string, std::wstring>{{"user", L"ann"}, {"password", L"s3cret-pw"}}));
  const std::string dialogs = Joined(CompactLines(testkit::ReadFile(temp_.path() / "dialogs.jsonl")));
  EXPECT_NE(dialogs.find(R"("dialog":"login")"), std::string::npos) << dialogs;
  EXPECT_EQ(dialogs.find("s3cret-pw"), std::string::npos) << "the password reached the dialog record";
}

// A form the back end has no form of its own for: one labelled control per
// field, read-only and masked ones as the field names say.
TEST_F(WxBackendTest, AnyOtherDialogKindIsAFormOfItsFieldsAndAnswersWhatWasEdited) {
  constexpr int kAsk = 905;
  Start({action("command", kAsk), action("close")});
  EstimateFrame frame(0);
  frame.show(E::kSwShowNormal);
  struct Shown {
    std::wstring value;
    bool editable;
    bool masked;
    bool multi_line;
  };
  std::map<std::wstring, Shown> shown;  // by label
  std::wstring title;
  E::DialogAnswer answer;
  frame.setCommand(kAsk, [&](E::Event&) {
    // Kept in a named local so that it stays alive while runDialog() blocks on the next statement;
    // a temporary would be gone before the dialog opened.
    const ModalWatch watch([&](wxDialog& open) {
      wxDialog* dialog = &open;
      title = dialog->GetTitle().ToStdWstring();
      const std::vector<wxStaticText*> labels = Descendants<wxStaticText>(*dialog);
      const std::vector<wxTextCtrl*> fields = Descendants<wxTextCtrl>(*dialog);
      // Pairs the first label with the first text control and so on, which holds as long as the
      // form has one label per field, in the same order. Should the numbers differ, the loop stops
      // at the shorter list, and the count of four below catches it.
      for (std::size_t i = 0; i < labels.size() && i < fields.size(); ++i) {
        wxTextCtrl& field = *fields[i];
        // Stored before the edits below, so `shown` keeps the values the form opened with.
        shown[labels[i]->GetLabel().ToStdWstring()] = {field.GetValue().ToStdWstring(), field.IsEditable(),
                                                       field.HasFlag(wxTE_PASSWORD), field.IsMultiLine()};
        if (labels[i]->GetLabel() == "Description") field.ChangeValue("Plant room, level 3");
        if (field.HasFlag(wxTE_PASSWORD)) field.ChangeValue("s3cret-pw");
      }
      dialog->EndModal(wxID_OK);
    });
    // The labels expected below follow from these names: "_job_file" is shown as "Job file" and
    // "site_password" as "Site password". The leading underscore marks a field as read-only, and
    // the line break in the notes asks for a taller control.
    answer = E::appVar()->ui().runDialog(&frame, {"job-properties",
                                                  L"Job properties",
                                                  {{"_job_file", L"/jobs/plant.zqj"},
                                                   {"description", L"Plant room"},
                                                   {"notes", L"first line\nsecond line"},
                                                   {"site_password", L"stale"}}});
    return 0;
  });

  EXPECT_EQ(E::appVar()->go(frame), kExitCode);

  EXPECT_EQ(title, L"Job properties");
  // Asserted before the lookups, because operator[] on a map would add an empty entry for a label
  // that is not there.
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[L"Job file"].value, L"/jobs/plant.zqj");
  EXPECT_FALSE(shown[L"Job file"].editable) << "a field named with the read-only mark must not be edited";
  EXPECT_TRUE(shown[L"Description"].editable);
  EXPECT_TRUE(shown[L"Notes"].multi_line) << "a value with a line break needs a multi-line control";
  EXPECT_TRUE(shown[L"Site password"].masked);
  EXPECT_EQ(shown[L"Site password"].value, L"") << "a password field must start empty";
  EXPECT_EQ(answer.result, E::kIdOk);
  // The read-only field is absent from the answer, while the notes come back unchanged with their
  // line break.
  EXPECT_EQ(answer.fields, (std::map<std::string, std::wstring>{{"description", L"Plant room, level 3"},
                                                                {"notes", L"first line\nsecond line"},
                                                                {"site_password", L"s3cret-pw"}}));
  EXPECT_TRUE(E::appVar()->ui().failures().empty()) << Joined(E::appVar()->ui().failures());
  const std::string dialogs = testkit::ReadFile(temp_.path() / "dialogs.jsonl");
  EXPECT_NE(dialogs.find(R"("dialog":"job-properties")"), std::string::npos) << dialogs;
  EXPECT_EQ(dialogs.find("s3cret-pw"), std::string::npos) << "the password reached the dialog record";
}

// What a file chooser was told: where it starts, what it offers and which
// offer is chosen, and whether it asks before replacing a file.
struct ChooserCase {
  const char* name;
  const char* kind;
  // The folder is written as "@jobs" because the table is built before the test has its temporary
  // folder. The test swaps in the real path.
  std::map<std::string, std::wstring> fields;
  const wchar_t* wildcard = nullptr;  // null: the job-file filters
  int filter_index = 0;
  bool asks_before_replacing = false;
  bool fails = false;  // the request's filters are refused, and said to be
};

// GoogleTest finds this by its name and prints the case by name instead of dumping its bytes.
void PrintTo(const ChooserCase& c, std::ostream* out) { *out << c.name; }

// A case names what differs from the defaults. In the malformed one, "Exports|*.csv|Texts" has
// three parts where descriptions and patterns must come in pairs: a failure is expected to be
// reported, and the chooser to open with the job filter all the same.
const ChooserCase kChooserCases[] = {
    {.name = "OpenJobStartsInTheJobsFolderWithTheJobFilter", .kind = "open-job", .fields = {{"folder", L"@jobs"}}},
    {.name = "JobBrowserStartsInTheJobsFolderWithTheJobFilter",
     .kind = "job-browser",
     .fields = {{"folder", L"@jobs"}}},
    {.name = "SaveJobAsksBeforeReplacing",
     .kind = "save-job",
     .fields = {{"folder", L"@jobs"}},
     .asks_before_replacing = true},
    {.name = "TheRequestsFiltersAreOffered",
     .kind = "open-job",
     .fields = {{"folder", L"@jobs"}, {"filters", L"Exports|*.csv|Texts|*.txt"}, {"filter_index", L"1"}},
     .wildcard = L"Exports|*.csv|Texts|*.txt",
     .filter_index = 1},
    {.name = "MalformedFiltersFallBackToTheJobFilter",
     .kind = "open-job",
     .fields = {{"folder", L"@jobs"}, {"filters", L"Exports|*.csv|Texts"}},
     .fails = true},
};

class WxFileChooserTest : public WxBackendTest, public ::testing::WithParamInterface<ChooserCase> {};

TEST_P(WxFileChooserTest, StartsInTheFolderAndOffersTheFilters) {
  const ChooserCase& c = GetParam();
  constexpr int kChoose = 906;
  const std::filesystem::path jobs = temp_.path() / "JOBS";
  std::filesystem::create_directories(jobs);
  Start({action("command", kChoose), action("close")});
  EstimateFrame frame(0);
  frame.show(E::kSwShowNormal);
  E::DialogRequest request{c.kind, L"Choose", c.fields};
  // Works on the request's own copy of the fields, so the shared table keeps its "@jobs" marks.
  for (auto& [name, value] : request.fields)
    if (value == L"@jobs") value = jobs.wstring();
  bool found = false;
  wxString directory, wildcard;
  int filter_index = -1;
  bool asks = false;
  E::DialogAnswer answer;
  frame.setCommand(kChoose, [&](E::Event&) {
    const ModalWatch watch([&](wxDialog& shown) {
      auto* dialog = dynamic_cast<wxFileDialog*>(&shown);
      // Another kind of dialog is closed as well, so the command returns and the test fails on
      // `found` instead of waiting on an open window.
      if (dialog == nullptr) return shown.EndModal(wxID_CANCEL);
      found = true;
      directory = dialog->GetDirectory();
      wildcard = dialog->GetWildcard();
      filter_index = dialog->GetFilterIndex();
      asks = dialog->HasFlag(wxFD_OVERWRITE_PROMPT);
      // Cancelled after its settings are read, so the test needs no file to choose and writes
      // none.
      dialog->EndModal(wxID_CANCEL);
    });
    answer = E::appVar()->ui().runDialog(&frame, request);
    return 0;
  });

  EXPECT_EQ(E::appVar()->go(frame), kExitCode);

  ASSERT_TRUE(found) << "no file chooser was shown";
  // Both sides go through DirName() so that a trailing separator on one of them makes no
  // difference.
  EXPECT_EQ(wxFileName::DirName(directory).GetFullPath(), wxFileName::DirName(jobs.wstring()).GetFullPath());
  EXPECT_EQ(filter_index, c.filter_index);
  EXPECT_EQ(asks, c.asks_before_replacing);
  EXPECT_EQ(answer.result, E::kIdCancel);
  EXPECT_EQ(E::appVar()->ui().failures().empty(), !c.fails) << Joined(E::appVar()->ui().failures());
  if (c.wildcard != nullptr) {
    EXPECT_EQ(wildcard.ToStdWstring(), c.wildcard);
    return;
  }
  // The job filter, as the chooser matches names against it.
  wxArrayString parts = wxStringTokenize(wildcard, "|", wxTOKEN_RET_EMPTY_ALL);
  ASSERT_GE(parts.size(), 2u) << wildcard;
  const wxArrayString patterns = wxStringTokenize(parts[1], ";");
  const auto shown = [&patterns](const char* name) {
    // A name is listed when at least one pattern matches it. The last argument turns off the
    // special treatment of names that begin with a dot.
    return std::any_of(patterns.begin(), patterns.end(),
                       [name](const wxString& pattern) { return wxMatchWild(pattern, name, false); });
  };
  for (const char* job : {"plant.zqj", "PLANT.ZQJ", "plant.tkj", "PLANT.TKJ", "plant.zqt", "PLANT.ZQT"})
    EXPECT_TRUE(shown(job)) << job << " is a job file the filter hides: " << wildcard;
  // The first two end in another extension after a job one. A loose pattern such as "*.zqj*" would
  // accept them, and this loop would catch it.
  for (const char* other : {"plant.zqj.bak", "plant.zqj.lock", "plant.bak", "plant.lock", "notes.txt"})
    EXPECT_FALSE(shown(other)) << other << " is not a job file but the filter shows it: " << wildcard;
}

INSTANTIATE_TEST_SUITE_P(Kinds, WxFileChooserTest, ::testing::ValuesIn(kChooserCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The pixels and transparency of a picture, to tell pictures apart.
std::string PixelsOf(const wxBitmap& bitmap) {
  const wxImage image = bitmap.ConvertToImage();
  // The length is given explicitly because pixel data may contain zero bytes and has no
  // terminator. A 24 by 24 picture gives 1728 colour bytes, and 576 more when it has transparency.
  std::string pixels(reinterpret_cast<const char*>(image.GetData()), image.GetWidth() * image.GetHeight() * 3);
  if (image.HasAlpha())
    pixels.append(reinterpret_cast<const char*>(image.GetAlpha()), image.GetWidth() * image.GetHeight());
  return pixels;
}

TEST_F(WxBackendTest, EveryToolbarImageHasAPictureOfItsOwnAndTheFrameHasAnIcon) {
  constexpr int kLook = 907;
  constexpr int kImages = 30;  // past the last image of the core's list
  Start({action("command", kLook), action("close")});
  EstimateFrame frame(0);
  E::ToolBar& bar = *frame.toolBar(100);
  // Drops the two buttons of the frame's constructor, so that a tool's position on the bar equals
  // its image number.
  bar.reset();
  // The buttons share one command, as the test is about their pictures and presses none of them.
  for (int image = 0; image < kImages; ++image) bar.addButton(Button(kSave, image, L"Tool " + std::to_wstring(image)));
  frame.show(E::kSwShowNormal);
  std::map<std::string, int> pictures;  // pixels to the first image that showed them
  std::vector<std::string> alike;
  int tools = 0;
  std::size_t icons = 0;
  std::size_t icon_shades = 0;
  frame.setCommand(kLook, [&](E::Event&) {
    wxTopLevelWindow* window = FrameWindow();
    const auto shown_bar = window != nullptr ? Descendants<wxToolBar>(*window) : std::vector<wxToolBar*>{};
    // Leaves `tools` at 0, which the count of 30 below turns into a failure.
    if (shown_bar.empty()) return 0;
    tools = static_cast<int>(shown_bar.front()->GetToolsCount());
    for (int i = 0; i < tools; ++i) {
      const wxToolBarToolBase* tool = shown_bar.front()->GetToolByPos(i);
      // emplace() keeps the first entry when the pixels are already known and returns it. If
      // images 3 and 7 looked the same, the message would read "images 3 and 7".
      const auto [first, added] = pictures.emplace(PixelsOf(tool->GetNormalBitmap()), i);
      if (!added) alike.push_back("images " + std::to_string(first->second) + " and " + std::to_string(i));
    }
    const wxIconBundle bundle = window->GetIcons();
    icons = bundle.GetIconCount();
    if (icons > 0) {
      const std::string pixels = PixelsOf(wxBitmap(bundle.GetIconByIndex(0)));
      // Counts distinct byte values over the colour and transparency data, not distinct colours. A
      // plain one-colour icon has at most four of them.
      icon_shades = std::set<char>(pixels.begin(), pixels.end()).size();
    }
    return 0;
  });

  EXPECT_EQ(E::appVar()->go(frame), kExitCode);

  EXPECT_EQ(tools, kImages);
  EXPECT_TRUE(alike.empty()) << "toolbar images share a picture: " << Joined(alike);
  EXPECT_GT(icons, 0u) << "the frame has no icon";
  EXPECT_GT(icon_shades, 8u) << "the frame's icon is blank";
}

// A plain picture of one colour, as PNG bytes.
E::Icon PlainPicture(unsigned char red, unsigned char green, unsigned char blue) {
  wxImage image(24, 24);
  image.SetRGB(wxRect(0, 0, 24, 24), red, green, blue);
  // The picture is encoded in memory, which needs the toolkit's PNG handler. Both callers run
  // after Start().
  wxMemoryOutputStream out;
  EXPECT_TRUE(image.SaveFile(out, wxBITMAP_TYPE_PNG));
  std::string png(out.GetSize(), '\0');
  out.CopyTo(png.data(), png.size());
  return E::Icon{png};
}

// The colour at the middle of a menu entry's picture; "none" without one.
std::string MiddleColour(const wxMenuItem* entry) {
  if (entry == nullptr || !entry->GetBitmap().IsOk()) return "none";
  const wxImage image = entry->GetBitmap().ConvertToImage();
  // The middle is read because the 24-pixel picture goes into a list of 32-pixel images, and a
  // border or a blended edge would not show the plain colour.
  const int x = image.GetWidth() / 2;
  const int y = image.GetHeight() / 2;
  return std::to_string(image.GetRed(x, y)) + "," + std::to_string(image.GetGreen(x, y)) + "," +
         std::to_string(image.GetBlue(x, y));
}

TEST_F(WxBackendTest, AMenuEntryShowsThePictureOfItsPopupsOwnImagesAndFollowsANewList) {
  constexpr int kLook = 907;
  constexpr int kAddins = 32000;
  // The second command looks and then changes the list, and the third looks again, so the change
  // has a turn of the loop in which to reach the screen.
  Start({action("command", kLook), action("command", kLook + 1), action("command", kLook + 2), action("close")});
  EstimateFrame frame(0);
  E::MenuItem addins = Entry(0, L"&Add-ins");
  // The id links the pop-up to its image list: setDropDownImages() below is called with the same
  // number.
  addins.drop_down_id = kAddins;
  addins.items = {Entry(kAddins, L"Pricing"), Entry(kAddins + 1, L"Quantities")};
  addins.items[0].icon = 0;  // the pop-up's first picture; the second entry has none
  E::Menu menu = frame.menu();
  std::vector<E::MenuItem> top = menu.items();
  top[0].items[0].icon = 2;  // "Save": a picture of the core's own list
  top.push_back(addins);
  frame.setMDIMenu(E::Menu(top));
  auto red = std::make_shared<E::ImageList>(32, 32);
  red->add(PlainPicture(255, 0, 0));
  // Set on the frame's menu after setMDIMenu() has replaced it; images given to the old menu would
  // not belong to the one shown. The result is asserted because the rest of the test depends on
  // it.
  ASSERT_TRUE(frame.menu().setDropDownImages(kAddins, red));
  frame.show(E::kSwShowNormal);

  std::vector<std::string> seen;
  auto look = [&seen](E::Event&) {
    wxTopLevelWindow* window = FrameWindow();
    wxMenuBar* bar = window != nullptr ? dynamic_cast<wxFrame*>(window)->GetMenuBar() : nullptr;
    if (bar == nullptr || bar->GetMenuCount() < 2) return 0;
    // The File menu is at position 0 and the add-ins, pushed after it, at position 1, hence the
    // check for two menus above.
    const wxMenu* shown = bar->GetMenu(1);
    seen.push_back(MiddleColour(shown->FindItemByPosition(0)) + " " + MiddleColour(shown->FindItemByPosition(1)) +
                   " save:" + (bar->GetMenu(0)->FindItemByPosition(0)->GetBitmap().IsOk() ? "picture" : "none"));
    return 0;
  };
  frame.setCommand(kLook, look);
  frame.setCommand(kLook + 1, [&](E::Event& event) {
    // Looks before changing anything, so this entry in `seen` still shows the red picture.
    look(event);
    auto green = std::make_shared<E::ImageList>(32, 32);
    green->add(PlainPicture(0, 255, 0));
    frame.menu().setDropDownImages(kAddins, green);
    // The menu itself is not set again; after the list is exchanged, the next look must find the
    // green picture.
    frame.dirtyCommands();
    return 0;
  });
  frame.setCommand(kLook + 2, look);

  EXPECT_EQ(E::appVar()->go(frame), kExitCode);

  // Guards seen[0], as a look that finds no menu adds nothing.
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[0], "255,0,0 none save:picture");
  EXPECT_EQ(seen.back(), "0,255,0 none save:picture") << "a new list shows its own picture";
}

TEST_F(WxBackendTest, TheTakeoffWindowShowsEachColumnWholeWithQuantitiesOnTheRight) {
  constexpr int kLook = 908;
  Start({action("command", kLook), action("close")});
  E::MerrowJob job;
  job.createNew(E::JobInfo{L"Plant room", L"Level 2"});
  // The two items put the widest text in different places: a long code and description in the
  // first, a long quantity in the second. A width fitted to the headings or to the first row alone
  // would fail.
  job.addItem(E::ItemStruct{0, L"RD-400-300-F", L"Rectangular duct 400 x 300 with flanged joints", 18.5});
  job.addItem(E::ItemStruct{0, L"B90", L"Bend", 1234567.25});
  EstimateFrame frame(0);
  frame.client()->create<E::QuickTakeoff>(L"Take-off", job, nullptr, 0u);
  frame.show(E::kSwShowNormal);
  struct Column {
    int width;
    int widest_text;
    int align;
  };
  std::vector<Column> columns;
  frame.setCommand(kLook, [&](E::Event&) {
    wxTopLevelWindow* window = FrameWindow();
    const auto lists = window != nullptr ? Descendants<wxListCtrl>(*window) : std::vector<wxListCtrl*>{};
    if (lists.empty()) return 0;
    wxListCtrl& list = *lists.front();
    wxClientDC dc(&list);
    // Text is measured in the list's own font; with another font the widths would not compare with
    // what the list draws.
    dc.SetFont(list.GetFont());
    for (int column = 0; column < list.GetColumnCount(); ++column) {
      wxListItem heading;
      // The mask chooses what GetColumn() fills in, here the heading text and the alignment that
      // are read below.
      heading.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_FORMAT);
      list.GetColumn(column, heading);
      // Starts from the heading, so a column whose cells are narrower must still fit its title.
      int widest = dc.GetTextExtent(heading.GetText()).x;
      for (long row = 0; row < list.GetItemCount(); ++row)
        widest = std::max(widest, dc.GetTextExtent(list.GetItemText(row, column)).x);
      columns.push_back({list.GetColumnWidth(column), widest, heading.GetAlign()});
    }
    return 0;
  });

  EXPECT_EQ(E::appVar()->go(frame), kExitCode);

  ASSERT_EQ(columns.size(), 3u) << "code, description and quantity";
  for (std::size_t i = 0; i < columns.size(); ++i)
    EXPECT_GT(columns[i].width, columns[i].widest_text) << "column " << i << " cuts its text";
  EXPECT_EQ(columns[2].align, wxLIST_FORMAT_RIGHT) << "quantities line up on the right";
}

// The pad is pressed with the mouse, as a user would; its key reaches the
// frame, where Enter is one of the frame's keys.
TEST_F(WxBackendTest, TheNumericPadStandsWhereItWasPutAndTypesIntoTheFocusedWindow) {
  constexpr int kOpenPad = 909;
  constexpr int kPressEnter = 910;
  constexpr int kClosePad = 911;
  constexpr int kLookAgain = 912;
  constexpr int kEnterCommand = 913;
  constexpr int kKeyEnter = 0x0D;
  // The pad and the mouse work through the display, so their effects arrive some time after a
  // command returns. The waits let the pad appear, the click travel to the frame and the pad
  // disappear before the next command looks.
  Start({action("command", kOpenPad), action("wait", 300), action("command", kPressEnter), action("wait", 500),
         action("command", kClosePad), action("wait", 300), action("command", kLookAgain), action("close")});
  EstimateFrame frame(0);
  frame.show(E::kSwShowNormal);
  int entered = 0;
  frame.setCommand(kEnterCommand, [&entered](E::Event&) { return ++entered, 0; });
  // Ties the key code 13, which the UI record is also checked for, to a command that nothing else
  // in this test runs.
  frame.setKey(kKeyEnter, 0, kEnterCommand);
  wxPoint pad_at(-1, -1);
  bool pressed = false;
  bool pad_left = true;
  // Looks for the pad among the frame's descendants and returns it only while shown, so a hidden
  // pad counts as gone. The cast of nullptr gives both returns the same type, which the lambda
  // needs.
  const auto shownPad = [] {
    wxTopLevelWindow* window = FrameWindow();
    for (wxPopupWindow* pad : window != nullptr ? Descendants<wxPopupWindow>(*window) : std::vector<wxPopupWindow*>{})
      if (pad->IsShown()) return pad;
    return static_cast<wxPopupWindow*>(nullptr);
  };
  frame.setCommand(kOpenPad, [&](E::Event&) {
    E::appVar()->createNumPad(200, 150, temp_.path() / "numpad.npl", temp_.path(), false, 0);
    E::appVar()->showNumPad();
    return 0;
  });
  frame.setCommand(kPressEnter, [&](E::Event&) {
    wxPopupWindow* pad = shownPad();
    if (pad == nullptr) return 0;
    // Read from the window on the screen and not from the numbers passed in, so the position check
    // tests where the pad really stands.
    pad_at = pad->GetScreenPosition();
    for (wxButton* button : Descendants<wxButton>(*pad)) {
      if (button->GetLabel() != "Enter") continue;
      // The user works in the frame, then reaches for the pad.
      FrameWindow()->SetFocus();
      wxUIActionSimulator mouse;
      // The button's top-left corner on the screen plus half its size gives its centre. A button
      // at (210, 300) of 60 by 40 is pressed at (240, 320).
      mouse.MouseMove(button->GetScreenRect().GetPosition() + button->GetSize() / 2);
      mouse.MouseClick();
      // Says that the click was sent, not that it arrived; `entered` and the UI record show that.
      pressed = true;
    }
    return 0;
  });
  frame.setCommand(kClosePad, [&](E::Event&) {
    E::appVar()->destroyNumPad();
    return 0;
  });
  frame.setCommand(kLookAgain, [&](E::Event&) {
    // Asked in a later step than the one that destroys the pad, with a wait between them.
    pad_left = shownPad() == nullptr;
    return 0;
  });

  EXPECT_EQ(E::appVar()->go(frame), kExitCode);

  EXPECT_EQ(pad_at, wxPoint(200, 150)) << "the pad did not open where it was put";
  ASSERT_TRUE(pressed) << "the pad has no Enter key";
  // Exactly one: a press handled both by the pad and by the frame would count twice.
  EXPECT_EQ(entered, 1) << "the pad's Enter did not reach the frame";
  const std::vector<std::string> record = UiRecord();
  EXPECT_NE(std::find(record.begin(), record.end(), R"({"key":13,"via":"numpad"})"), record.end()) << Joined(record);
  EXPECT_TRUE(pad_left) << "the pad stayed on the screen after it was destroyed";
  EXPECT_TRUE(E::appVar()->ui().failures().empty()) << Joined(E::appVar()->ui().failures());
}

// Each case runs in its own process, so the toolkit has not been started yet.
TEST(WxBackendStart, IsNotMadeWithoutADisplay) {
  // Both variables are removed because the toolkit can open either kind of display, and one left
  // in place might still let the back end start. This test is outside the fixture, so it also runs
  // where DISPLAY was never set.
  testkit::ScopedEnv display("DISPLAY", std::nullopt);
  testkit::ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
  EXPECT_EQ(E::makeWxBackend(E::UiScript()), nullptr);
}

}  // namespace
