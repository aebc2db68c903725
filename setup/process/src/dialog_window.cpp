#include "dialog_window.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/hyperlink.h>
#include <wx/init.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/wrapsizer.h>
#include <wx/wx.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <string_view>
#include <thread>

namespace Norvane::KWZUtils::DialogWindow {
namespace {

struct Segment {
  std::wstring text;
  std::wstring target;  // empty for plain text
};

// Splits content at its <a href="target">text</a> anchors; a malformed anchor stays plain text.
std::vector<Segment> SplitLinks(std::wstring_view content) {
  std::vector<Segment> segments;
  constexpr std::wstring_view kOpen = L"<a href=\"";
  while (!content.empty()) {
    const std::size_t open = content.find(kOpen);
    const std::size_t targetEnd = open == content.npos ? open : content.find(L"\">", open + kOpen.size());
    const std::size_t close = targetEnd == content.npos ? targetEnd : content.find(L"</a>", targetEnd + 2);
    if (close == content.npos) {
      segments.push_back({std::wstring(content), {}});
      break;
    }
    if (open > 0) segments.push_back({std::wstring(content.substr(0, open)), {}});
    segments.push_back({std::wstring(content.substr(targetEnd + 2, close - targetEnd - 2)),
                        std::wstring(content.substr(open + kOpen.size(), targetEnd - open - kOpen.size()))});
    content.remove_prefix(close + 4);
  }
  return segments;
}

wxArtID ArtOf(Icon icon) {
  switch (icon) {
    case Icon::kInformation: return wxART_INFORMATION;
    case Icon::kWarning: return wxART_WARNING;
    case Icon::kError: break;
  }
  return wxART_ERROR;
}

// Runs on the GUI thread only.
void ShowModal(const Dialog& dialog, DialogCallback callback) {
  wxDialog window(nullptr, wxID_ANY, dialog.title);
  const auto notify = [&](unsigned notification, std::uintptr_t first, std::intptr_t second) {
    if (callback) callback(&window, notification, first, second, 0);
  };
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticBitmap(&window, wxID_ANY, wxArtProvider::GetBitmap(ArtOf(dialog.icon), wxART_MESSAGE_BOX)), 0,
           wxALL, 10);
  auto* texts = new wxBoxSizer(wxVERTICAL);
  auto* header = new wxStaticText(&window, wxID_ANY, dialog.header);
  header->SetFont(header->GetFont().Bold().Larger());
  texts->Add(header, 0, wxBOTTOM, 8);
  auto* body = new wxWrapSizer(wxHORIZONTAL);
  for (const Segment& segment : SplitLinks(dialog.content)) {
    if (segment.target.empty()) {
      auto* text = new wxStaticText(&window, wxID_ANY, segment.text);
      text->Wrap(420);
      body->Add(text);
      continue;
    }
    auto* link = new wxHyperlinkCtrl(&window, wxID_ANY, segment.text, segment.target);
    // Not skipped: the handler decides what a link does, no browser is started.
    link->Bind(wxEVT_HYPERLINK, [notify, target = segment.target](wxHyperlinkEvent&) {
      notify(kDialogHyperlinkClicked, 0, reinterpret_cast<std::intptr_t>(target.c_str()));
    });
    body->Add(link);
  }
  texts->Add(body);
  row->Add(texts, 1, wxALL, 10);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  for (std::size_t i = 0; i < dialog.buttons.size(); ++i) {
    auto* button = new wxButton(&window, static_cast<int>(i + 1), dialog.buttons[i]);
    if (i == 0) button->SetDefault();
    buttons->Add(button, 0, wxLEFT, 6);
  }
  window.Bind(wxEVT_BUTTON, [&](wxCommandEvent& event) {
    notify(kDialogButtonClicked, static_cast<std::uintptr_t>(event.GetId()), 0);
    window.EndModal(event.GetId());
  });
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(row, 1, wxEXPAND);
  column->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 10);
  window.SetSizerAndFit(column);
  window.CallAfter([notify] { notify(kDialogCreated, 0, 0); });
  window.ShowModal();
}

// The application object the helper's own GUI thread made; any other one
// belongs to a program that runs the toolkit itself.
std::atomic<wxAppConsole*> helperApp{nullptr};

// A program with a toolkit of its own shows the dialog on its main thread:
// a second toolkit would take over its application object. Other threads wait
// until the main loop has shown and closed the dialog, so the program keeps
// that loop running while they may ask.
bool ShowOnProgramToolkit(const Dialog& dialog, DialogCallback callback) {
  if (wxIsMainThread()) {
    ShowModal(dialog, callback);
    return true;
  }
  std::packaged_task<void()> job([&] { ShowModal(dialog, callback); });
  std::future<void> closed = job.get_future();
  wxTheApp->CallAfter([&job] { job(); });
  closed.get();
  return true;
}

// The toolkit belongs to one thread for the life of the process; callers on
// any thread hand it their dialog and wait until it is closed.
class GuiThread {
 public:
  GuiThread() : started_(start_.get_future().share()) { std::thread([this] { Run(); }).detach(); }

  bool Show(const Dialog& dialog, DialogCallback callback) {
    if (!started_.get()) return false;
    // A handler of a shown dialog runs on this thread; queueing its dialog
    // would wait for the very thread that is waiting.
    if (std::this_thread::get_id() == gui_thread_) {
      ShowModal(dialog, callback);
      return true;
    }
    std::packaged_task<void()> job([&] { ShowModal(dialog, callback); });
    std::future<void> closed = job.get_future();
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
    closed.get();
    return true;
  }

 private:
  void Run() {
    gui_thread_ = std::this_thread::get_id();
    static wxChar name[] = wxT("setup");
    wxChar* argv[] = {name, nullptr};
    int argc = 1;
    auto* app = new wxApp;
    helperApp.store(app);
    wxApp::SetInstance(app);
    const bool started = wxEntryStart(argc, argv);
    start_.set_value(started);
    while (started) {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return !jobs_.empty(); });
      std::packaged_task<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
    }
  }

  std::promise<bool> start_;
  std::thread::id gui_thread_;  // set before started_ is ready, read only after it
  std::shared_future<bool> started_;
  std::mutex mutex_;  // guards jobs_
  std::condition_variable wake_;
  std::deque<std::packaged_task<void()>> jobs_;
};

}  // namespace

bool Show(const Dialog& dialog, DialogCallback callback) {
  if (wxTheApp != nullptr && wxTheApp != helperApp.load()) return ShowOnProgramToolkit(dialog, callback);
  // Never destroyed: the detached GUI thread uses it until the process ends.
  static GuiThread* const gui = new GuiThread;
  return gui->Show(dialog, callback);
}

}  // namespace Norvane::KWZUtils::DialogWindow
